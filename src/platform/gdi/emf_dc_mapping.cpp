// The EMF player's device context: mapping modes, window and viewport, world transform.
#include "platform/gdi/emf_dc_internal.h"

namespace emf {

using namespace dc_detail;

// Maintains the transform from logical to target coordinates. The setters change the mapping state
// in s_; UpdatePage then derives page_ from mode, origins and extents, and MarkTransformChanged
// invalidates the cached product, which ToTarget multiplies out on its next call. Window and
// viewport extents can be set only in the isotropic and anisotropic modes, since UpdatePage
// dictates them in the others. Zero extents, zero denominators and singular world matrices leave
// the state as it was.
void TEmfDC::UpdatePage() {
  const double mmx = header_.Millimeters.cx, mmy = header_.Millimeters.cy;
  const double dx = header_.Device.cx, dy = header_.Device.cy;
  // Logical units per millimetre of each fixed mapping mode.
  double perMm = 0;
  switch (s_.MapMode) {
    case MM_LOMETRIC: perMm = 10; break;
    case MM_HIMETRIC: perMm = 100; break;
    case MM_LOENGLISH: perMm = 100 / 25.4; break;
    case MM_HIENGLISH: perMm = 1000 / 25.4; break;
    case MM_TWIPS: perMm = 1440 / 25.4; break;
    default: break;
  }
  if (s_.MapMode == MM_TEXT) {
    s_.WindowExt = {1, 1};
    s_.ViewportExt = {1, 1};
  } else if (perMm > 0) {
    // The window spans the whole reference device in logical units. At 320 mm and 1280 pixels,
    // MM_LOMETRIC gives 3200 units, so sx = 0.4 pixels per unit. The negative viewport height
    // makes y grow upwards.
    s_.WindowExt = {mmx * perMm, mmy * perMm};
    s_.ViewportExt = {dx, -dy};
  }
  const double sx = s_.ViewportExt.width() / s_.WindowExt.width();
  const double sy = s_.ViewportExt.height() / s_.WindowExt.height();
  // Qt applies the left factor first: with window origin 100, scale 2 and viewport origin 10, x =
  // 150 becomes 50, then 100, then 110.
  page_ = QTransform::fromTranslate(-s_.WindowOrg.x(), -s_.WindowOrg.y()) *
          QTransform::fromScale(sx, sy) *
          QTransform::fromTranslate(s_.ViewportOrg.x(), s_.ViewportOrg.y());
  // A header with zero millimetres makes the window extent zero and the scale infinite; the
  // identity stands in then.
  if (!Finite(page_)) page_ = QTransform();
  MarkTransformChanged();
}

void TEmfDC::MarkTransformChanged() {
  toTargetDirty_ = true;
  // Pen widths are in logical units, so a new scale also outdates the pen.
  penDirty_ = true;
}

const QTransform& TEmfDC::ToTarget() const {
  if (toTargetDirty_) {
    // The order is fixed: world, page, then playback. Callers get a reference to this cache, so
    // its values change when ToTarget recomputes it.
    toTarget_ = s_.World * page_ * playback_;
    toTargetDirty_ = false;
  }
  return toTarget_;
}

namespace {
// Makes the viewport extent give both axes the same scale, the smaller one, keeping
// the directions, as MM_ISOTROPIC wants.
void Isotropic(QSizeF& window, QSizeF& viewport) {
  const double sx = viewport.width() / window.width();
  const double sy = viewport.height() / window.height();
  if (!std::isfinite(sx) || !std::isfinite(sy)) return;
  // Window 100 x 100 with viewport 400 x -200 has scales 4 and -2; the width shrinks to 200 and
  // the height keeps its sign.
  if (std::abs(sx) < std::abs(sy))
    viewport.setHeight(std::copysign(std::abs(window.height() * sx), viewport.height()));
  else if (std::abs(sy) < std::abs(sx))
    viewport.setWidth(std::copysign(std::abs(window.width() * sy), viewport.width()));
}
bool UsableExtent(QSizeF e) {
  // Negative extents pass, as they only flip an axis; a zero window extent would divide by zero in
  // UpdatePage.
  return e.width() != 0 && e.height() != 0 && std::isfinite(e.width()) && std::isfinite(e.height());
}
}  // namespace

void TEmfDC::SetMapMode(uint32_t mode) {
  if (mode < MM_TEXT || mode > MM_ANISOTROPIC) return;
  s_.MapMode = mode;
  UpdatePage();
  if (mode == MM_ISOTROPIC) {
    // The extents carried over from the earlier mode may scale the axes differently, so the
    // viewport is adjusted and the page built again.
    Isotropic(s_.WindowExt, s_.ViewportExt);
    UpdatePage();
  }
}

void TEmfDC::SetWindowOrg(QPointF p) { s_.WindowOrg = p; UpdatePage(); }
void TEmfDC::SetViewportOrg(QPointF p) { s_.ViewportOrg = p; UpdatePage(); }

void TEmfDC::SetWindowExt(QSizeF e) {
  if (s_.MapMode != MM_ISOTROPIC && s_.MapMode != MM_ANISOTROPIC) return;
  if (!UsableExtent(e)) return;
  s_.WindowExt = e;
  if (s_.MapMode == MM_ISOTROPIC) Isotropic(s_.WindowExt, s_.ViewportExt);
  UpdatePage();
}

void TEmfDC::SetViewportExt(QSizeF e) {
  if (s_.MapMode != MM_ISOTROPIC && s_.MapMode != MM_ANISOTROPIC) return;
  if (!UsableExtent(e)) return;
  s_.ViewportExt = e;
  if (s_.MapMode == MM_ISOTROPIC) Isotropic(s_.WindowExt, s_.ViewportExt);
  UpdatePage();
}

void TEmfDC::ScaleWindowExt(int32_t xNum, int32_t xDenom, int32_t yNum, int32_t yDenom) {
  if (xDenom == 0 || yDenom == 0) return;
  // The product is formed in floating point, so it cannot overflow an integer. A zero numerator
  // yields a zero extent, which SetWindowExt ignores.
  SetWindowExt({s_.WindowExt.width() * xNum / xDenom, s_.WindowExt.height() * yNum / yDenom});
}

void TEmfDC::ScaleViewportExt(int32_t xNum, int32_t xDenom, int32_t yNum, int32_t yDenom) {
  if (xDenom == 0 || yDenom == 0) return;
  SetViewportExt({s_.ViewportExt.width() * xNum / xDenom, s_.ViewportExt.height() * yNum / yDenom});
}

void TEmfDC::SetWorldTransform(const QTransform& xf) {
  if (!Finite(xf) || !xf.isInvertible()) return;
  s_.World = xf;
  MarkTransformChanged();
}

void TEmfDC::ModifyWorldTransform(const QTransform& xf, uint32_t mode) {
  // An empty result leaves the world transform alone; any other still has to pass the checks of
  // SetWorldTransform.
  if (const auto next = ModifiedWorld(s_.World, xf, mode)) SetWorldTransform(*next);
}

void TEmfDC::SetGraphicsMode(uint32_t mode) {
  if (mode == GM_COMPATIBLE || mode == GM_ADVANCED) s_.GraphicsMode = mode;
}
}  // namespace emf
