/*
 * Reports the screen's figures from a fixed set if there is one, else from Qt's primary screen,
 * read anew on each call. Without a GUI application or a screen, the struct's defaults are
 * returned.
 */
#include "platform/screen.h"

#include <QGuiApplication>
#include <QScreen>
#include <cmath>

TScreenMetrics TScreen::Metrics() const {
  if (fixed_) return fixedMetrics_;
  TScreenMetrics m;
  QScreen* s = qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::primaryScreen() : nullptr;
  if (s == nullptr) return m;
  m.PixelsPerInch = static_cast<int32_t>(std::lround(s->logicalDotsPerInch()));
  QSize px = s->size() * s->devicePixelRatio();
  m.HorzRes = px.width();
  m.VertRes = px.height();
  QSizeF mm = s->physicalSize();
  // With no physical width reported, it is derived from the resolution: 1920 pixels at 96 per inch
  // give 1920 * 254 / 960 = 508 mm.
  m.HorzSize = mm.width() > 0 ? static_cast<int32_t>(std::lround(mm.width())) : m.HorzRes * 254 / (m.PixelsPerInch * 10);
  m.VertSize = mm.height() > 0 ? static_cast<int32_t>(std::lround(mm.height())) : m.VertRes * 254 / (m.PixelsPerInch * 10);
  if (m.PixelsPerInch <= 0) m.PixelsPerInch = 96;
  return m;
}

void TScreen::Fix(const TScreenMetrics& m) {
  fixed_ = true;
  fixedMetrics_ = m;
}

void TScreen::Unfix() { fixed_ = false; }

TScreen& Screen() {
  static TScreen screen;
  return screen;
}
