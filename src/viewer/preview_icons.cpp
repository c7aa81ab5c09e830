/*
 * Makes icons through two engines that put off their work until a picture is wanted. One keeps SVG
 * text, then recolours and renders it anew for every paint or pixmap, holding no finished picture
 * of its own. The other stands in for a style's tool bar overflow picture: the first drawing or
 * size question fetches the real icon, and later ones go to that same icon. A proxy style set on
 * the application hands out the second kind and passes other requests through.
 */
#include "viewer/preview_icons.h"

#include <QFile>
#include <QGuiApplication>
#include <QIconEngine>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QPointer>
#include <QProxyStyle>
#include <QStyleOption>
#include <QSvgRenderer>
#include <QApplication>

namespace {

class TPaletteIconEngine : public QIconEngine {
 public:
  explicit TPaletteIconEngine(QByteArray svg) : svg_(std::move(svg)) {}

  QIconEngine* clone() const override { return new TPaletteIconEngine(svg_); }

  QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override { return size; }

  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
    // The state plays no part, so the on and off pictures of a checkable button look alike.
    QSvgRenderer renderer(Coloured(mode));
    renderer.render(painter, rect);
  }

  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised memory, which would show wherever the drawing leaves gaps.
    image.fill(Qt::transparent);
    {
      // The inner scope ends the painter before the image is moved out below.
      QPainter painter(&image);
      painter.setRenderHint(QPainter::Antialiasing);
      paint(&painter, QRect(QPoint(0, 0), size), mode, state);
    }
    return QPixmap::fromImage(std::move(image));
  }

  QString key() const override { return QStringLiteral("TPaletteIconEngine"); }

 private:
  // The drawing with its role colours replaced by the application palette's, read
  // each time, so that a change of desktop theme shows at the next repaint.
  QByteArray Coloured(QIcon::Mode mode) const {
    QPalette palette = QGuiApplication::palette();
    // Normal, Active and Selected share the Active group, so only disabling a picture changes its
    // colours.
    QPalette::ColorGroup group = mode == QIcon::Disabled ? QPalette::Disabled : QPalette::Active;
    QColor ink = palette.color(group, QPalette::WindowText);
    QColor paper = palette.color(group, QPalette::Base);
    QColor accent = mode == QIcon::Disabled ? palette.color(group, QPalette::Mid)
                                            : palette.color(group, QPalette::Highlight);
    // The replacements work on a copy, since svg_ must keep its placeholders for the next palette.
    QByteArray svg = svg_;
    // QColor::name() gives #rrggbb without alpha, so a pure red ink is written as #ff0000. The
    // match is exact, letter case included.
    svg.replace("currentColor", ink.name().toLatin1());
    svg.replace("#ffffff", paper.name().toLatin1());
    svg.replace("#3584e4", accent.name().toLatin1());
    return svg;
  }

  QByteArray svg_;
};

// A standard picture of the style behind, asked for on first use.
class TDeferredIconEngine : public QIconEngine {
 public:
  TDeferredIconEngine(QPointer<QStyle> style, QStyle::StandardPixmap which, Qt::LayoutDirection direction)
      : style_(std::move(style)), which_(which), direction_(direction) {}

  // A clone starts unmade and asks the style for itself, even when this engine already holds its
  // icon.
  QIconEngine* clone() const override { return new TDeferredIconEngine(style_, which_, direction_); }
  QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    return Icon().actualSize(size, mode, state);
  }
  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
    Icon().paint(painter, rect, Qt::AlignCenter, mode, state);
  }
  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    return Icon().pixmap(size, mode, state);
  }
  QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override {
    return Icon().pixmap(size, scale, mode, state);
  }
  QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
    return Icon().availableSizes(mode, state);
  }
  // Asked on every paint of the button, drawn or not: the style always has these
  // pictures, so the answer needs no picture made.
  bool isNull() override { return made_ && icon_.isNull(); }
  QString key() const override { return QStringLiteral("TDeferredIconEngine"); }

 private:
  QIcon& Icon() {
    if (!made_) {
      // Set before the style is asked, so an empty answer is kept too and not asked for again.
      made_ = true;
      QStyleOption option;
      option.direction = direction_;
      // The QPointer turns null once the style is deleted; icon_ then stays null and isNull()
      // starts to answer true.
      if (style_) icon_ = style_->standardIcon(which_, &option);
    }
    return icon_;
  }

  QPointer<QStyle> style_;
  QStyle::StandardPixmap which_;
  Qt::LayoutDirection direction_;
  bool made_ = false;
  QIcon icon_;
};

class TDeferringStyle : public QProxyStyle {
 public:
  QIcon standardIcon(StandardPixmap which, const QStyleOption* option, const QWidget* widget) const override {
    // These pictures depend only on the layout direction, kept here for the later ask.
    if (which == SP_ToolBarHorizontalExtensionButton || which == SP_ToolBarVerticalExtensionButton)
      return QIcon(new TDeferredIconEngine(QPointer<QStyle>(baseStyle()), which,
                                           option ? option->direction : QGuiApplication::layoutDirection()));
    return QProxyStyle::standardIcon(which, option, widget);
  }
};

}  // namespace

void DeferToolBarOverflowIcons() {
  // A repeated call finds the proxy in place and does not wrap it in another.
  if (dynamic_cast<TDeferringStyle*>(QApplication::style()) != nullptr) return;
  // Given no base style, the proxy falls back on the desktop's own; the application takes
  // ownership of it.
  QApplication::setStyle(new TDeferringStyle);
}

QIcon PaletteIcon(const QString& resource) {
  QFile file(resource);
  // A resource that cannot be opened gives a null icon, not an error.
  if (!file.open(QIODevice::ReadOnly)) return QIcon();
  return QIcon(new TPaletteIconEngine(file.readAll()));
}
