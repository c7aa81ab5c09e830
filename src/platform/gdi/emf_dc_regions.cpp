// The EMF player's device context: clipping and regions.
#include "platform/gdi/emf_dc_internal.h"

namespace emf {

using namespace dc_detail;

// Turns rectangles and paths into regions in target coordinates, combines them into the clip and
// paints record regions. A new region reaches s_.Clip through CombineClip, and ApplyClip then
// intersects it with s_.MetaClip and hands the result to the device. The painting methods call
// ApplyClip before they draw, so the device works with the clip of the current state. An unset
// s_.Clip means no clip at all, while a set but empty region hides everything, and the code keeps
// these two cases apart.
QRegion TEmfDC::RegionFromRects(std::span<const QRect> rects, const QTransform& xf) const {
  QRegion region;
  if (rects.empty()) return region;
  if (xf.m12() == 0 && xf.m21() == 0) {
    // Region rectangles are exclusive on the right and bottom, which carries over to
    // rounded target edges.
    std::vector<QRect> out;
    out.reserve(rects.size());
    for (const QRect& r : rects) {
      QRectF f = xf.mapRect(QRectF(QPointF(r.left(), r.top()), QPointF(double(r.left()) + r.width(),
                                                                          double(r.top()) + r.height())));
      const double l = std::clamp(std::round(f.left()), double(everything_.left()), double(everything_.right()));
      const double t = std::clamp(std::round(f.top()), double(everything_.top()), double(everything_.bottom()));
      const double rr = std::clamp(std::round(f.right()), double(everything_.left()), double(everything_.right()));
      const double b = std::clamp(std::round(f.bottom()), double(everything_.top()), double(everything_.bottom()));
      if (rr > l && b > t) out.emplace_back(int(l), int(t), int(rr - l), int(b - t));
    }
    if (!out.empty()) region.setRects(out.data(), int(out.size()));
    return region;
  }
  const QPolygonF bound{QRectF(clipBounds_)};
  for (const QRect& r : rects) {
    const QRectF f(QPointF(r.left(), r.top()), QSizeF(r.width(), r.height()));
    region |= QRegion(xf.map(QPolygonF(f)).intersected(bound).toPolygon());
  }
  return region;
}

QRegion TEmfDC::RegionFromPath(const QPainterPath& path) const {
  QRegion region;
  const bool winding = path.fillRule() == Qt::WindingFill;
  const QPolygonF bound{QRectF(clipBounds_)};
  for (const QPolygonF& poly : path.toSubpathPolygons()) {
    // Scan-converting a polygon costs its height in rows: cut it to the page first.
    const QRectF b = poly.boundingRect();
    const QPolygonF cut = clipBounds_.contains(b.toAlignedRect()) ? poly : poly.intersected(bound);
    QRegion r(cut.toPolygon(), winding ? Qt::WindingFill : Qt::OddEvenFill);
    // Under the odd-even rule the subpaths are XORed, so a square inside a larger square leaves a
    // hole.
    region = winding ? region | r : region ^ r;
  }
  return region;
}

// Expects r in target coordinates. An unknown mode leaves the clip as it was.
void TEmfDC::CombineClip(const QRegion& r, uint32_t mode) {
  if (!s_.Clip) {
    // Without a clip the whole page is visible, and stays so when something is added.
    switch (mode) {
      case RGN_AND: case RGN_COPY: s_.Clip = r; break;
      // The missing clip counts as everything_. For r inside it, XOR and DIFF give the same
      // result, the page less r.
      case RGN_DIFF: case RGN_XOR: s_.Clip = QRegion(everything_) - r; break;
      default: break;
    }
  } else {
    switch (mode) {
      case RGN_AND: s_.Clip = *s_.Clip & r; break;
      case RGN_OR: s_.Clip = *s_.Clip | r; break;
      case RGN_XOR: s_.Clip = *s_.Clip ^ r; break;
      case RGN_DIFF: s_.Clip = *s_.Clip - r; break;
      case RGN_COPY: s_.Clip = r; break;
      default: break;
    }
  }
  ApplyClip();
}

void TEmfDC::ApplyClip() {
  std::optional<QRegion> effective = s_.Clip;
  // The two regions are joined in a local copy, so s_.Clip keeps what the records set and can
  // later be combined, moved or reset on its own.
  if (s_.MetaClip) effective = effective ? *effective & *s_.MetaClip : *s_.MetaClip;
  // Skips the device call when the remembered clip equals the new one, which makes it cheap to
  // call this before each drawing.
  if (deviceClip_ && *deviceClip_ == effective) return;
  deviceClip_ = effective;
  device_.SetClip(effective);
}

namespace {
// A logical rectangle as region rectangle, its edges kept where QRect arithmetic cannot
// overflow (far beyond any page).
QRect ClipRect(QRectF r) {
  // With edges within 2^28 of zero a width is at most 2^29, or 536870912, which still fits an int.
  constexpr double kLimit = 1 << 28;
  r = r.normalized();
  // Rounds outwards, so edges at 10.2 and 19.5 become 10 and 20.
  const double l = std::clamp(std::floor(r.left()), -kLimit, kLimit);
  const double t = std::clamp(std::floor(r.top()), -kLimit, kLimit);
  const double rr = std::clamp(std::ceil(r.right()), -kLimit, kLimit);
  const double b = std::clamp(std::ceil(r.bottom()), -kLimit, kLimit);
  return QRect(int(l), int(t), int(rr - l), int(b - t));
}
}  // namespace

// A rectangle without area yields an empty region, and the clip then hides everything instead of
// being dropped.
void TEmfDC::IntersectClipRect(QRectF r) {
  const QRect ri = ClipRect(r);
  CombineClip(RegionFromRects(std::span(&ri, 1), ToTarget()), RGN_AND);
}

void TEmfDC::ExcludeClipRect(QRectF r) {
  const QRect ri = ClipRect(r);
  CombineClip(RegionFromRects(std::span(&ri, 1), ToTarget()), RGN_DIFF);
}

void TEmfDC::OffsetClip(QPointF d) {
  if (!s_.Clip) return;
  // An offset is a vector, so the mapping's translation has to drop out: at scale 2 with a shift
  // of 100, an offset of 5 gives 110 - 100 = 10.
  const QPointF v = ToTarget().map(d) - ToTarget().map(QPointF(0, 0));
  // Must come before lround and translate, which need finite values that fit an int.
  if (!std::isfinite(v.x()) || !std::isfinite(v.y()) || std::abs(v.x()) > 1e7 || std::abs(v.y()) > 1e7) return;
  s_.Clip->translate(int(std::lround(v.x())), int(std::lround(v.y())));
  ApplyClip();
}

// Moves the current clip into the meta clip and leaves s_.Clip unset. The effective clip stays the
// same, but a later RGN_COPY or RGN_OR can no longer show anything outside the meta clip.
void TEmfDC::SetMetaRegion() {
  if (!s_.Clip) return;
  s_.MetaClip = s_.MetaClip ? *s_.MetaClip & *s_.Clip : *s_.Clip;
  s_.Clip.reset();
  ApplyClip();
}

void TEmfDC::SelectClipRegion(std::span<const QRect> rects, uint32_t mode, bool present) {
  // A copy without a region removes the clip. A region that is present but holds no rectangles
  // goes on to CombineClip and hides everything.
  if (mode == RGN_COPY && !present) {
    s_.Clip.reset();
    ApplyClip();
    return;
  }
  // These rectangles go through playback_ and not ToTarget(), because a clip region is given in
  // device units, whereas the clip rectangles above are logical.
  CombineClip(RegionFromRects(rects, playback_), mode);
}

void TEmfDC::SelectClipPath(uint32_t mode) {
  if (s_.InPath) EndPath();
  if (!s_.PathDone) return;
  // The copy has to be taken before AbortPath empties s_.Path. The path is already in target
  // coordinates and is not mapped again.
  QPainterPath path = s_.Path;
  path.setFillRule(s_.PolyFillMode == WINDING ? Qt::WindingFill : Qt::OddEvenFill);
  AbortPath();
  CombineClip(RegionFromPath(path), mode);
}

namespace {
QPainterPath RectsPath(std::span<const QRect> rects) {
  QPainterPath path;
  for (const QRect& r : rects) path.addRect(QRectF(r.left(), r.top(), r.width(), r.height()));
  // With the winding rule overlapping rectangles stay filled, where odd-even would leave their
  // overlap empty.
  path.setFillRule(Qt::WindingFill);
  return path;
}
}  // namespace

void TEmfDC::FillRegion(std::span<const QRect> rects, uint32_t brushIndex) {
  auto brush = BrushAt(brushIndex);
  if (!brush || brush->Style == BS_NULL || rects.empty()) return;
  ApplyClip();
  device_.FillPath(ToTargetPath(RectsPath(rects)), MakeBrush(*brush));
}

void TEmfDC::FrameRegion(std::span<const QRect> rects, uint32_t brushIndex, QSizeF size) {
  auto brush = BrushAt(brushIndex);
  if (!brush || brush->Style == BS_NULL || rects.empty()) return;
  const double w = std::abs(size.width()), h = std::abs(size.height());
  // The frame is the region less the region shrunk by the frame's width and height.
  QPainterPath outer = RectsPath(rects);
  QPainterPath inner;
  for (const QRect& r : rects) {
    const QRectF f = QRectF(r.left(), r.top(), r.width(), r.height()).adjusted(w, h, -w, -h);
    // A rectangle no larger than twice the frame adds nothing to the inner path and is painted
    // solid. With a frame of 5 by 3, a 100 by 50 rectangle leaves 90 by 44 open, while one 10 wide
    // leaves nothing.
    if (f.width() > 0 && f.height() > 0) inner.addRect(f);
  }
  ApplyClip();
  device_.FillPath(ToTargetPath(outer.subtracted(inner)), MakeBrush(*brush));
}

void TEmfDC::PaintRegion(std::span<const QRect> rects) {
  if (!HasBrush() || rects.empty()) return;
  ApplyClip();
  device_.FillPath(ToTargetPath(RectsPath(rects)), CurrentBrush());
}

void TEmfDC::InvertRegion(std::span<const QRect> rects) {
  if (rects.empty()) return;
  ApplyClip();
  // DSTINVERT depends on the destination alone, so the brush's colour has no effect.
  device_.PatBlt(ToTargetPath(RectsPath(rects)), QBrush(Qt::black), DSTINVERT);
}
}  // namespace emf
