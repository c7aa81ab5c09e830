#include "viewer/preview_icons.h"

#include <QFile>
#include <QGuiApplication>
#include <QIconEngine>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QSvgRenderer>

namespace {

class TPaletteIconEngine : public QIconEngine {
 public:
  explicit TPaletteIconEngine(QByteArray svg) : svg_(std::move(svg)) {}

  QIconEngine* clone() const override { return new TPaletteIconEngine(svg_); }

  QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override { return size; }

  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
    QSvgRenderer renderer(Coloured(mode));
    renderer.render(painter, rect);
  }

  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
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
    QPalette::ColorGroup group = mode == QIcon::Disabled ? QPalette::Disabled : QPalette::Active;
    QColor ink = palette.color(group, QPalette::WindowText);
    QColor paper = palette.color(group, QPalette::Base);
    QColor accent = mode == QIcon::Disabled ? palette.color(group, QPalette::Mid)
                                            : palette.color(group, QPalette::Highlight);
    QByteArray svg = svg_;
    svg.replace("currentColor", ink.name().toLatin1());
    svg.replace("#ffffff", paper.name().toLatin1());
    svg.replace("#3584e4", accent.name().toLatin1());
    return svg;
  }

  QByteArray svg_;
};

}  // namespace

QIcon PaletteIcon(const QString& resource) {
  QFile file(resource);
  if (!file.open(QIODevice::ReadOnly)) return QIcon();
  return QIcon(new TPaletteIconEngine(file.readAll()));
}
