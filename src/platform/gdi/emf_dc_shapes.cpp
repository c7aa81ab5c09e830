// The EMF player's device context: lines, shapes and the path bracket.
#include "platform/gdi/emf_dc_internal.h"

#include <numbers>

#include <QPainterPathStroker>

namespace emf {

using namespace dc_detail;

// Maps logical lines, curves and boxes to target coordinates and either draws them or collects
// them in a path. Most drawing ends in Shape, which appends to s_.Path between BeginPath and
// EndPath and otherwise fills and strokes on the device. The collected path is kept in target
// coordinates, so a later change of mapping does not move it. FillPath, StrokePath and
// StrokeAndFillPath end an open bracket, take the path out of the state and draw it through Shape.
// s_.Position stays logical, and figureOpen_ tells whether the next connected line or curve
// continues the last figure or must first start one at that position.
QPainterPath TEmfDC::ToTargetPath(const QPainterPath& logical) const { return ToTarget().map(logical); }

// Expects path in target coordinates. Inside a path bracket the fill, stroke and trim arguments
// are ignored, since the operation that uses the path later decides how it is drawn.
void TEmfDC::Shape(const QPainterPath& path, bool fill, bool stroke, QSizeF edgeTrim) {
  if (s_.InPath) {
    s_.Path.addPath(path);
    // The shape is a figure of its own, so a following LineTo must start afresh at s_.Position and
    // not run on from the shape's last point.
    figureOpen_ = false;
    return;
  }
  ApplyClip();
  // Geometry reaching far past the page is cut to the page's neighbourhood first: the
  // rasterizer takes seconds over coordinates in the millions.
  const QRectF extent = path.controlPointRect();
  // Written as a negated test for lying inside, so that an edge that is NaN, for which each
  // comparison is false, also goes to FarShape.
  if (!(extent.left() >= farBounds_.left() && extent.right() <= farBounds_.right() &&
        extent.top() >= farBounds_.top() && extent.bottom() <= farBounds_.bottom())) {
    FarShape(path, fill, stroke);
    return;
  }
  const bool trimmed = edgeTrim.width() > 0 || edgeTrim.height() > 0;
  // The trim is state of the device and covers both the fill and the stroke. It has to be set back
  // to zero at the end, or the next shape would be trimmed too.
  if (trimmed) device_.SetEdgeTrim(edgeTrim);
  if (fill && HasBrush()) {
    QBrush brush = CurrentBrush();
    // Hatches on an opaque background fill the gaps with the background colour.
    if (s_.Brush->Style == BS_HATCHED && s_.BkMode == OPAQUE)
      device_.FillPath(path, QBrush(Color(s_.BkColor)));
    device_.FillPath(path, brush);
  }
  if (stroke && HasPen()) {
    QPen pen = CurrentPen();
    const QRectF b = path.controlPointRect();
    // The number of dashes grows with the length of the line, so very large shapes get a solid
    // pen.
    if (pen.style() == Qt::CustomDashLine && (b.width() > kMaxDashedExtent || b.height() > kMaxDashedExtent))
      pen.setStyle(Qt::SolidLine);
    device_.StrokePath(path, pen);
  }
  if (trimmed) device_.SetEdgeTrim(QSizeF(0, 0));
}

void TEmfDC::FarShape(const QPainterPath& path, bool fill, bool stroke) {
  QPainterPath page;
  page.addRect(QRectF(clipBounds_));
  if (fill && HasBrush()) {
    QPainterPath inside = path.intersected(page);
    // The intersection is a new path, so the fill rule is carried over to it explicitly.
    inside.setFillRule(path.fillRule());
    if (s_.Brush->Style == BS_HATCHED && s_.BkMode == OPAQUE)
      device_.FillPath(inside, QBrush(Color(s_.BkColor)));
    device_.FillPath(inside, CurrentBrush());
  }
  if (stroke && HasPen()) {
    QPen pen = CurrentPen();
    pen.setStyle(Qt::SolidLine);
    QPainterPathStroker stroker(pen);
    // The stroke is turned into an outline first and cut to the page afterwards. Cutting the path
    // itself first would add edges along the page border, and those would be stroked as well.
    QPainterPath outline = stroker.createStroke(path);
    outline.setFillRule(Qt::WindingFill);
    device_.FillPath(outline.intersected(page), QBrush(pen.color()));
  }
}

// Starts a figure only when something is about to be connected to it. MoveTo followed by two
// LineTo calls thus gives one moveTo and two lineTo elements, and a MoveTo with nothing after it
// leaves no trace in the path.
void TEmfDC::OpenFigureAtPosition() {
  if (figureOpen_) return;
  s_.Path.moveTo(ToTargetPoint(s_.Position));
  figureOpen_ = true;
}

void TEmfDC::MoveTo(QPointF p) {
  s_.Position = p;
  figureOpen_ = false;
}

void TEmfDC::LineTo(QPointF p) {
  if (s_.InPath) {
    OpenFigureAtPosition();
    s_.Path.lineTo(ToTargetPoint(p));
  } else {
    QPainterPath path(ToTargetPoint(s_.Position));
    path.lineTo(ToTargetPoint(p));
    Shape(path, false, true);
  }
  s_.Position = p;
}

namespace {
// With move unset the first point is joined to the path's current point, which the caller must
// have set.
void AddPolyline(QPainterPath& path, const QTransform& m, std::span<const QPointF> pts, bool move) {
  for (size_t i = 0; i < pts.size(); ++i) {
    if (i == 0 && move) path.moveTo(m.map(pts[i]));
    else path.lineTo(m.map(pts[i]));
  }
}
void AddBeziers(QPainterPath& path, const QTransform& m, std::span<const QPointF> pts) {
  // Takes whole groups of three points, two controls and an end point. One or two points left over
  // are dropped.
  for (size_t i = 0; i + 2 < pts.size(); i += 3)
    path.cubicTo(m.map(pts[i]), m.map(pts[i + 1]), m.map(pts[i + 2]));
}
}  // namespace

void TEmfDC::Polyline(std::span<const QPointF> pts) {
  if (pts.size() < 2) return;
  if (s_.InPath) {
    AddPolyline(s_.Path, ToTarget(), pts, true);
    figureOpen_ = false;
    return;
  }
  QPainterPath path;
  AddPolyline(path, ToTarget(), pts, true);
  Shape(path, false, true);
}

void TEmfDC::PolylineTo(std::span<const QPointF> pts) {
  if (pts.empty()) return;
  if (s_.InPath) {
    OpenFigureAtPosition();
    AddPolyline(s_.Path, ToTarget(), pts, false);
  } else {
    QPainterPath path(ToTargetPoint(s_.Position));
    AddPolyline(path, ToTarget(), pts, false);
    Shape(path, false, true);
  }
  // The -To forms move the current position to their last point, while Polyline and PolyBezier
  // leave it alone.
  s_.Position = pts.back();
}

void TEmfDC::Polygon(std::span<const QPointF> pts) {
  if (pts.size() < 2) return;
  QPainterPath path;
  AddPolyline(path, ToTarget(), pts, true);
  path.closeSubpath();
  path.setFillRule(s_.PolyFillMode == WINDING ? Qt::WindingFill : Qt::OddEvenFill);
  Shape(path, true, true);
}

void TEmfDC::PolyPolyline(std::span<const QPointF> pts, std::span<const uint32_t> counts) {
  size_t at = 0;
  for (uint32_t n : counts) {
    // at never exceeds pts.size(), so the subtraction cannot wrap, whereas at + n could. With 10
    // points and 6 used, a count of 5 is more than the 4 left and ends the loop.
    if (n > pts.size() - at) break;
    Polyline(pts.subspan(at, n));
    at += n;
  }
}

// All polygons go into one path and are filled together, so that the fill rule can make one
// polygon a hole in another. Drawn one by one they would cover each other.
void TEmfDC::PolyPolygon(std::span<const QPointF> pts, std::span<const uint32_t> counts) {
  QPainterPath path;
  size_t at = 0;
  for (uint32_t n : counts) {
    if (n > pts.size() - at) break;
    // A polygon of fewer than two points is not drawn, but its points are still passed over to
    // keep the next ones aligned.
    if (n >= 2) {
      AddPolyline(path, ToTarget(), pts.subspan(at, n), true);
      path.closeSubpath();
    }
    at += n;
  }
  path.setFillRule(s_.PolyFillMode == WINDING ? Qt::WindingFill : Qt::OddEvenFill);
  Shape(path, true, true);
}

void TEmfDC::PolyBezier(std::span<const QPointF> pts) {
  if (pts.size() < 4) return;
  if (s_.InPath) {
    s_.Path.moveTo(ToTargetPoint(pts[0]));
    AddBeziers(s_.Path, ToTarget(), pts.subspan(1));
    figureOpen_ = false;
    return;
  }
  QPainterPath path(ToTargetPoint(pts[0]));
  AddBeziers(path, ToTarget(), pts.subspan(1));
  Shape(path, false, true);
}

void TEmfDC::PolyBezierTo(std::span<const QPointF> pts) {
  // Rounds down to whole curves: of 8 points 6 are used, and the position ends at pts[5].
  const size_t n = pts.size() / 3 * 3;
  if (n == 0) return;
  if (s_.InPath) {
    OpenFigureAtPosition();
    AddBeziers(s_.Path, ToTarget(), pts.first(n));
  } else {
    QPainterPath path(ToTargetPoint(s_.Position));
    AddBeziers(path, ToTarget(), pts.first(n));
    Shape(path, false, true);
  }
  s_.Position = pts[n - 1];
}

void TEmfDC::PolyDraw(std::span<const QPointF> pts, std::span<const uint8_t> types) {
  enum : uint8_t { PT_CLOSEFIGURE = 1, PT_LINETO = 2, PT_BEZIERTO = 4, PT_MOVETO = 6 };
  const QTransform& m = ToTarget();
  QPainterPath path(m.map(s_.Position));
  const size_t n = std::min(pts.size(), types.size());
  // Kept in logical coordinates, because closing a figure sets s_.Position back to it. Until the
  // first PT_MOVETO it is the position on entry.
  QPointF start = s_.Position;
  for (size_t i = 0; i < n; ++i) {
    const uint8_t t = types[i] & ~PT_CLOSEFIGURE;
    if (t == PT_MOVETO) {
      path.moveTo(m.map(pts[i]));
      start = pts[i];
    } else if (t == PT_LINETO) {
      path.lineTo(m.map(pts[i]));
    } else if (t == PT_BEZIERTO && i + 2 < n) {
      path.cubicTo(m.map(pts[i]), m.map(pts[i + 1]), m.map(pts[i + 2]));
      // Steps to the curve's end point, so the position and the close flag below are taken from
      // the third point of the group.
      i += 2;
    } else {
      // An unknown type, or a curve with fewer than three points left, is skipped and does not
      // move the position.
      continue;
    }
    s_.Position = pts[i];
    if (types[i] & PT_CLOSEFIGURE) {
      path.closeSubpath();
      s_.Position = start;
    }
  }
  if (s_.InPath) {
    s_.Path.addPath(path);
    figureOpen_ = false;
  } else {
    Shape(path, false, true);
  }
}

QRectF TEmfDC::InsideFrame(QRectF box) const {
  box = Normalized(box);
  const TPenObject& p = *s_.Pen;
  if ((p.Style & PS_STYLE_MASK) != PS_INSIDEFRAME || Cosmetic(p) || p.Width <= 1) return box;
  // Half the pen width moves the stroke's outer edge onto the box. The limit of half the box keeps
  // the result from turning inside out: a pen of 6 in a box of 100 by 4 gives 2, not 3, and the
  // height becomes 0.
  const double h = std::min({p.Width / 2, box.width() / 2, box.height() / 2});
  return box.adjusted(h, h, -h, -h);
}

QSizeF TEmfDC::BoxEdgeTrim() const {
  // In the compatible mode Windows leaves out the right and bottom edge of a box in
  // device pixels: Rectangle(0, 0, 10, 10) with a one-pixel pen covers pixels 0 to 9.
  // The advanced mode keeps both edges. An EMF does not record the mode, but a world
  // transform could only have been set in the advanced one.
  const QSizeF none(0, 0);
  if (s_.GraphicsMode != GM_COMPATIBLE || !s_.World.isIdentity()) return none;
  if (page_.m12() != 0 || page_.m21() != 0 || playback_.m12() != 0 || playback_.m21() != 0) return none;
  // One recorded device pixel measured in target units: when playback_ scales by 1.5, the trim is
  // 1.5 on each axis.
  const QSizeF pixel(std::abs(playback_.m11()), std::abs(playback_.m22()));
  if (!std::isfinite(pixel.width()) || !std::isfinite(pixel.height())) return none;
  return pixel;
}

void TEmfDC::Rectangle(QRectF box) {
  box = InsideFrame(box);
  QPainterPath path;
  // Mapping the corners as a polygon keeps a rotated or sheared box exact, where mapping it as a
  // rectangle would give its bounding box.
  path.addPolygon(ToTarget().map(QPolygonF(box)));
  path.closeSubpath();
  Shape(path, true, true, BoxEdgeTrim());
}

void TEmfDC::RoundRect(QRectF box, QSizeF corner) {
  box = InsideFrame(box);
  QPainterPath path;
  // The corner size is that of the whole ellipse, so 20 by 10 gives radii of 10 and 5.
  path.addRoundedRect(box, std::abs(corner.width()) / 2, std::abs(corner.height()) / 2);
  Shape(ToTargetPath(path), true, true, BoxEdgeTrim());
}

void TEmfDC::Ellipse(QRectF box) {
  box = InsideFrame(box);
  QPainterPath path;
  path.addEllipse(box);
  Shape(ToTargetPath(path), true, true, BoxEdgeTrim());
}

namespace {
// The parametric angle (degrees, Qt's counter-clockwise on a y-down page) where the ray
// from the centre of `box` through `p` meets the ellipse.
double EllipseAngle(const QRectF& box, QPointF p) {
  const QPointF c = box.center();
  const double rx = box.width() / 2, ry = box.height() / 2;
  // Dividing by the radii turns the ellipse into a circle, and the minus sign turns y upwards. In
  // a box of 200 by 100 at the origin, the point (100, 0) gives 90 degrees and (200, 100) gives
  // -45. Both radii must be above zero.
  return std::atan2(-(p.y() - c.y()) / ry, (p.x() - c.x()) / rx) * 180 / std::numbers::pi;
}
}  // namespace

namespace {
// Appends `src` to the open figure of `dst`, joined by a line to its first point
// (QPainterPath::connectPath drops a figure that holds only its starting point).
void AppendConnected(QPainterPath& dst, const QPainterPath& src) {
  const int n = src.elementCount();
  for (int i = 0; i < n; ++i) {
    const QPainterPath::Element e = src.elementAt(i);
    // A cubic curve occupies three consecutive elements, the first marked as the curve and the
    // next two holding its remaining points.
    if (e.isCurveTo() && i + 2 < n) {
      dst.cubicTo(e, src.elementAt(i + 1), src.elementAt(i + 2));
      i += 2;
    } else {
      dst.lineTo(e);
    }
  }
}
}  // namespace

void TEmfDC::Arc(ArcKind kind, QRectF box, QPointF start, QPointF end) {
  box = InsideFrame(box);
  // EllipseAngle divides by the radii, so an empty box must be turned away first.
  if (box.width() <= 0 || box.height() <= 0) return;
  const double a1 = EllipseAngle(box, start);
  const double a2 = EllipseAngle(box, end);
  // The arc direction is what one sees on the page: a y-flipping mapping turns the
  // logical sense around.
  bool ccw = s_.ArcDirection != AD_CLOCKWISE;
  if (ToTarget().determinant() < 0) ccw = !ccw;
  // The loops bring the sweep into the range above 0 up to 360, so equal angles draw the whole
  // ellipse. From 90 to 0 degrees the counter-clockwise sweep is -90 + 360 = 270, and the
  // clockwise one is 90, negated below because Qt counts clockwise as negative.
  double sweep = ccw ? a2 - a1 : a1 - a2;
  while (sweep <= 0) sweep += 360;
  while (sweep > 360) sweep -= 360;
  if (!ccw) sweep = -sweep;

  QPainterPath path;
  if (kind == ArcKind::Pie) {
    path.moveTo(box.center());
    path.arcTo(box, a1, sweep);
    path.closeSubpath();
  } else {
    path.arcMoveTo(box, a1);
    path.arcTo(box, a1, sweep);
    if (kind == ArcKind::Chord) path.closeSubpath();
  }
  QPainterPath target = ToTargetPath(path);
  if (kind == ArcKind::ArcTo) {
    QPainterPath withLine(ToTargetPoint(s_.Position));
    AppendConnected(withLine, target);
    if (s_.InPath) {
      OpenFigureAtPosition();
      AppendConnected(s_.Path, target);
    } else {
      Shape(withLine, false, true);
    }
    // Read from the logical path and not from target, since s_.Position is logical.
    s_.Position = path.currentPosition();
    return;
  }
  Shape(target, kind != ArcKind::Arc, true);
}

void TEmfDC::AngleArc(QPointF center, double radius, double startDeg, double sweepDeg) {
  if (!std::isfinite(radius) || !std::isfinite(startDeg) || !std::isfinite(sweepDeg)) return;
  radius = std::abs(radius);
  // At most ten full turns either way, which bounds the number of curve segments a damaged record
  // can ask for.
  sweepDeg = std::clamp(sweepDeg, -3600.0, 3600.0);
  const QRectF box(center.x() - radius, center.y() - radius, 2 * radius, 2 * radius);
  // Qt counts angles counter-clockwise on a y-down page. A mirroring mapping would reverse that on
  // the target, so both angles change sign.
  const double flip = ToTarget().determinant() < 0 ? -1 : 1;
  QPainterPath arc;
  arc.arcMoveTo(box, startDeg * flip);
  arc.arcTo(box, startDeg * flip, sweepDeg * flip);
  QPainterPath target = ToTargetPath(arc);
  if (s_.InPath) {
    OpenFigureAtPosition();
    AppendConnected(s_.Path, target);
  } else {
    QPainterPath path(ToTargetPoint(s_.Position));
    AppendConnected(path, target);
    Shape(path, false, true);
  }
  s_.Position = arc.currentPosition();
}

// Does not go through Shape: it applies the clip itself and adds nothing to an open path.
void TEmfDC::SetPixel(QPointF p, uint32_t colorRef) {
  if (s_.InPath) return;
  ApplyClip();
  const QPointF t = ToTargetPoint(p);
  // The square is never smaller than one target unit, so a pixel does not vanish when playback
  // shrinks the picture.
  const double size = std::max(1.0, Scale(playback_));
  QPainterPath path;
  path.addRect(QRectF(t, QSizeF(size, size)));
  device_.FillPath(path, QBrush(Color(colorRef)));
}

void TEmfDC::BeginPath() {
  s_.Path = QPainterPath();
  s_.InPath = true;
  s_.PathDone = false;
  figureOpen_ = false;
}

// Without an open bracket this changes nothing, so a path that was finished earlier stays usable.
void TEmfDC::EndPath() {
  if (!s_.InPath) return;
  s_.InPath = false;
  s_.PathDone = true;
}

// s_.Position is left as it is, so a line that follows starts a new figure there and not at the
// closed figure's starting point.
void TEmfDC::CloseFigure() {
  if (!s_.InPath) return;
  s_.Path.closeSubpath();
  figureOpen_ = false;
}

void TEmfDC::AbortPath() {
  s_.Path = QPainterPath();
  s_.InPath = false;
  s_.PathDone = false;
  figureOpen_ = false;
}

void TEmfDC::FillPath() {
  // Ending the bracket clears s_.InPath. Were it still set, Shape would append the path to s_.Path
  // instead of drawing it.
  if (s_.InPath) EndPath();
  if (!s_.PathDone) return;
  QPainterPath path = s_.Path;
  // Using a path consumes it: a second fill or stroke finds PathDone unset and does nothing. The
  // copy above must come first.
  AbortPath();
  path.setFillRule(s_.PolyFillMode == WINDING ? Qt::WindingFill : Qt::OddEvenFill);
  // Filling closes every open figure; QPainterPath fills them closed already.
  Shape(path, true, false);
}

void TEmfDC::StrokePath() {
  if (s_.InPath) EndPath();
  if (!s_.PathDone) return;
  QPainterPath path = s_.Path;
  AbortPath();
  Shape(path, false, true);
}

void TEmfDC::StrokeAndFillPath() {
  if (s_.InPath) EndPath();
  if (!s_.PathDone) return;
  QPainterPath path = s_.Path;
  AbortPath();
  path.setFillRule(s_.PolyFillMode == WINDING ? Qt::WindingFill : Qt::OddEvenFill);
  Shape(path, true, true);
}

// Works on an open as well as a finished path. The curves are already in target coordinates, so
// they are split into lines at the size at which they are drawn.
void TEmfDC::FlattenPath() {
  if (!s_.PathDone && !s_.InPath) return;
  QPainterPath flat;
  for (const QPolygonF& poly : s_.Path.toSubpathPolygons()) flat.addPolygon(poly);
  s_.Path = flat;
  figureOpen_ = false;
}

// Replaces the path by the outline of its stroke with the current pen. Without a pen the path
// stays as it is.
void TEmfDC::WidenPath() {
  if (!s_.PathDone && !s_.InPath) return;
  if (!HasPen()) return;
  const QPen pen = CurrentPen();
  QPainterPathStroker stroker(pen);
  stroker.setWidth(pen.widthF());
  QPainterPath wide = stroker.createStroke(s_.Path);
  wide.setFillRule(Qt::WindingFill);
  s_.Path = wide;
  figureOpen_ = false;
}
}  // namespace emf
