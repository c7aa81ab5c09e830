// The QPainter backend of the EMF player: draws what the device context hands it, in
// the painter's own coordinates (whatever transform the painter had on entry stays
// underneath). Pens, brushes and composition modes are set only when they change.
#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

#include <QFontMetricsF>
#include <QGlyphRun>
#include <QHash>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPathStroker>
#include <QRawFont>

#include "platform/gdi/emf_device.h"
#include "platform/gdi/raster_ops.h"

namespace emf {

namespace {

// Resolved raw fonts kept per font; a page uses a handful.
constexpr int kMaxRawFonts = 64;

// The rectangle a path of one closed axis-aligned four-sided figure covers, if it is one.
std::optional<QRectF> AxisAlignedRect(const QPainterPath& path) {
  const int n = path.elementCount();
  if (n != 5 && n != 4) return std::nullopt;
  QPointF p[5];
  for (int i = 0; i < n; ++i) {
    const QPainterPath::Element e = path.elementAt(i);
    if (i == 0 ? !e.isMoveTo() : !e.isLineTo()) return std::nullopt;
    p[i] = e;
  }
  if (n == 5 && p[4] != p[0]) return std::nullopt;
  const bool a = p[0].y() == p[1].y() && p[1].x() == p[2].x() && p[2].y() == p[3].y() && p[3].x() == p[0].x();
  const bool b = p[0].x() == p[1].x() && p[1].y() == p[2].y() && p[2].x() == p[3].x() && p[3].y() == p[0].y();
  if (!a && !b) return std::nullopt;
  return QRectF(p[0], p[2]).normalized();
}

// `path` squeezed towards its top-left corner so that its bounding box ends `trim`
// earlier on the right and bottom; a box narrower than the trim stays as it is.
QPainterPath Trimmed(const QPainterPath& path, QSizeF trim) {
  const QRectF b = path.boundingRect();
  const double sx = b.width() > trim.width() ? (b.width() - trim.width()) / b.width() : 1;
  const double sy = b.height() > trim.height() ? (b.height() - trim.height()) / b.height() : 1;
  if (sx == 1 && sy == 1) return path;
  const QTransform t = QTransform::fromTranslate(-b.left(), -b.top()) * QTransform::fromScale(sx, sy) *
                       QTransform::fromTranslate(b.left(), b.top());
  return t.map(path);
}

// An image and the transform that puts it on the device.
struct TPlacedImage {
  QImage Image;  // null when nothing of it can show
  QTransform ToDevice;
};

// Qt's raster engine draws an image under a scale-only transform with a scaling blitter
// that miscounts the rows and columns of a mirrored axis and then reads outside the
// image (a blit with a negative width or height, which damaged and sound records alike
// give, crashes it at some zooms). Such an image is handed over unmirrored: the part of
// it that can reach `visible` (device coordinates; nullopt for no limit) is copied out
// flipped, and the transform flipped with it, so every pixel lands where it was. Other
// transforms go to Qt as they are; it draws rotations and perspective by other means.
TPlacedImage Unmirrored(const QImage& image, const QTransform& toDevice, const std::optional<QRectF>& visible) {
  if (toDevice.type() != QTransform::TxScale || (toDevice.m11() > 0 && toDevice.m22() > 0)) return {image, toDevice};
  bool invertible = false;
  const QTransform back = toDevice.inverted(&invertible);
  if (!invertible) return {};
  QRect part = image.rect();
  if (visible) {
    // One pixel more on every side, for what smooth scaling blends in at the edges.
    const QRectF reach = back.mapRect(*visible).intersected(QRectF(image.rect()));
    if (reach.isEmpty()) return {};
    part = reach.toAlignedRect().adjusted(-1, -1, 1, 1) & image.rect();
  }
  const bool flipX = toDevice.m11() < 0, flipY = toDevice.m22() < 0;
  const QTransform flip(flipX ? -1 : 1, 0, 0, flipY ? -1 : 1, flipX ? part.width() : 0, flipY ? part.height() : 0);
  return {image.copy(part).mirrored(flipX, flipY),
          flip * QTransform::fromTranslate(part.left(), part.top()) * toDevice};
}

// The device pixels that `r` touches, inside `bounds`; coordinates far outside are
// brought near the bounds first, so that no conversion to int overflows.
QRect PixelsInside(const QRectF& r, const QRect& bounds) {
  const double x0 = bounds.left() - 1.0, y0 = bounds.top() - 1.0;
  const double x1 = bounds.right() + 2.0, y1 = bounds.bottom() + 2.0;
  const QRectF near(QPointF(std::clamp(r.left(), x0, x1), std::clamp(r.top(), y0, y1)),
                    QPointF(std::clamp(r.right(), x0, x1), std::clamp(r.bottom(), y0, y1)));
  return near.toAlignedRect() & bounds;
}

// Polygons cut to a rectangle (Sutherland and Hodgman, one edge after the other). Every
// point inside the rectangle keeps its winding number, so a fill of the cut polygons
// there is the fill of the whole; what lies outside becomes runs along the edges.
QPolygonF CutPolygon(const QPolygonF& polygon, const QRectF& r) {
  QPolygonF in = polygon, out;
  auto edge = [&](auto inside, auto cross) {
    out.clear();
    if (in.isEmpty()) return;
    QPointF prev = in.back();
    for (const QPointF& cur : in) {
      if (inside(cur)) {
        if (!inside(prev)) out.push_back(cross(prev, cur));
        out.push_back(cur);
      } else if (inside(prev)) {
        out.push_back(cross(prev, cur));
      }
      prev = cur;
    }
    std::swap(in, out);
  };
  auto atX = [](QPointF a, QPointF b, double x) { return QPointF(x, a.y() + (b.y() - a.y()) * (x - a.x()) / (b.x() - a.x())); };
  auto atY = [](QPointF a, QPointF b, double y) { return QPointF(a.x() + (b.x() - a.x()) * (y - a.y()) / (b.y() - a.y()), y); };
  edge([&](QPointF q) { return q.x() >= r.left(); }, [&](QPointF a, QPointF b) { return atX(a, b, r.left()); });
  edge([&](QPointF q) { return q.x() <= r.right(); }, [&](QPointF a, QPointF b) { return atX(a, b, r.right()); });
  edge([&](QPointF q) { return q.y() >= r.top(); }, [&](QPointF a, QPointF b) { return atY(a, b, r.top()); });
  edge([&](QPointF q) { return q.y() <= r.bottom(); }, [&](QPointF a, QPointF b) { return atY(a, b, r.bottom()); });
  return in;
}

// `path` (flattened through `toDevice`) cut to `r`, in device coordinates.
QPainterPath CutPath(const QPainterPath& path, const QTransform& toDevice, const QRectF& r, Qt::FillRule rule) {
  QPainterPath out;
  out.setFillRule(rule);
  for (const QPolygonF& figure : path.toSubpathPolygons(toDevice)) {
    const QPolygonF cut = CutPolygon(figure, r);
    if (cut.size() < 3) continue;
    out.addPolygon(cut);
    out.closeSubpath();
  }
  return out;
}

// The part of a segment inside `r` (Liang and Barsky), as fractions of its length.
std::optional<std::pair<double, double>> SegmentInside(QPointF a, QPointF b, const QRectF& r) {
  double t0 = 0, t1 = 1;
  const double dx = b.x() - a.x(), dy = b.y() - a.y();
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {a.x() - r.left(), r.right() - a.x(), a.y() - r.top(), r.bottom() - a.y()};
  for (int i = 0; i < 4; ++i) {
    if (p[i] == 0) {
      if (q[i] < 0) return std::nullopt;
      continue;
    }
    const double t = q[i] / p[i];
    if (p[i] < 0) t0 = std::max(t0, t);
    else t1 = std::min(t1, t);
    if (t0 > t1) return std::nullopt;
  }
  return std::make_pair(t0, t1);
}

// A run of a dashed line that stays near the device, and how far along its figure it
// starts (the dash pattern goes on from there).
struct TDashRun {
  QPolygonF Points;
  double Start = 0;
};

// The runs of each figure of `polylines` inside `r`. The pattern starts again with each
// figure, closed or not, as Qt starts it.
std::vector<TDashRun> RunsInside(const QList<QPolygonF>& polylines, const QRectF& r) {
  std::vector<TDashRun> runs;
  for (const QPolygonF& line : polylines) {
    double along = 0;
    bool open = false;  // the last run ends at the current point
    for (qsizetype i = 1; i < line.size(); ++i) {
      const QPointF a = line[i - 1], b = line[i];
      const double length = std::hypot(b.x() - a.x(), b.y() - a.y());
      const auto part = SegmentInside(a, b, r);
      if (!part) {
        open = false;
      } else {
        const QPointF from = a + (b - a) * part->first, to = a + (b - a) * part->second;
        if (!open || part->first > 0) runs.push_back({QPolygonF{from}, along + length * part->first});
        runs.back().Points.push_back(to);
        open = part->second >= 1;
      }
      along += length;
    }
  }
  return runs;
}

class TQPainterDevice final : public TEmfDevice {
 public:
  explicit TQPainterDevice(QPainter& painter) : p_(painter) {}

  void Begin(const QRectF&) override {
    p_.save();
    base_ = p_.worldTransform();
    raster_ = p_.paintEngine() && p_.paintEngine()->type() == QPaintEngine::Raster;
    Reset();
  }

  void End() override { p_.restore(); }

  void SetClip(const std::optional<QRegion>& clip) override {
    // Back to the caller's state (and its clip), then narrow it down.
    p_.restore();
    p_.save();
    Reset();
    if (clip) p_.setClipRegion(*clip, Qt::IntersectClip);
  }

  void SetRop2(uint32_t rop2) override {
    rop2_ = rop2;
    ApplyRop2();
  }

  void SetEdgeTrim(QSizeF trim) override { trim_ = trim; }
  bool Trimming() const { return trim_.width() > 0 || trim_.height() > 0; }

  void FillPath(const QPainterPath& shape, const QBrush& brush) override {
    if (rop2_ == R2_NOP || brush.style() == Qt::NoBrush) return;
    const QPainterPath path = Trimming() ? Trimmed(shape, trim_) : shape;
    UseTransform(base_);
    UsePen(QPen(Qt::NoPen));
    UseBrush(brush);
    // Rectangles fill whole pixels, as on Windows: tiles of adjacent rectangles (cells,
    // opaque text boxes, bitmaps drawn as rectangles) then meet without seams.
    if (const auto r = AxisAlignedRect(path)) {
      const QRectF snapped(QPointF(std::round(r->left()), std::round(r->top())),
                           QPointF(std::round(r->right()), std::round(r->bottom())));
      if (snapped.isEmpty()) p_.drawPath(path);
      else p_.fillRect(snapped, brush);
      return;
    }
    DrawBounded(path);
  }

  void StrokePath(const QPainterPath& shape, const QPen& pen) override {
    if (rop2_ == R2_NOP || pen.style() == Qt::NoPen) return;
    const QPainterPath path = Trimming() ? Trimmed(shape, trim_) : shape;
    UseTransform(base_);
    UseBrush(QBrush(Qt::NoBrush));
    UsePen(pen);
    // Windows centres a line on the pixel its coordinate names; Qt puts pixel centres
    // at half coordinates. Half a pixel down and right makes a one-pixel line cover
    // that pixel instead of half of two.
    const QPainterPath line = path.translated(0.5, 0.5);
    const std::optional<QRectF> view = ViewInTarget();
    // How far a stroke reaches beyond its line: half the width, a miter's spike, a
    // square cap's corner.
    const double reach = pen.widthF() * std::max({1.0, pen.miterLimit(), M_SQRT2}) + 2;
    if (!view || Near(line.controlPointRect().adjusted(-reach, -reach, reach, reach), *view)) {
      p_.drawPath(line);
      return;
    }
    // A line reaching far past the device: Qt's rasterizer would walk every scan line
    // its outline spans, on the device or not (a polygon of a few hundred points took
    // seconds). The outline is made here, as Qt makes it, and only what can show is
    // filled. A dashed line is cut first to the runs near the device, each keeping its
    // place in the pattern, since its dashes all along would be as many figures.
    QPainterPath outline;
    outline.setFillRule(Qt::WindingFill);
    if (pen.style() == Qt::SolidLine) {
      outline = QPainterPathStroker(pen).createStroke(line);
    } else {
      const QRectF near = view->adjusted(-reach, -reach, reach, reach);
      const double unit = pen.widthF() > 0 ? pen.widthF() : 1.0;
      for (const TDashRun& run : RunsInside(line.toSubpathPolygons(), near)) {
        QPen part = pen;
        part.setDashOffset(pen.dashOffset() + run.Start / unit);
        QPainterPath piece;
        piece.addPolygon(run.Points);
        outline.addPath(QPainterPathStroker(part).createStroke(piece));
      }
    }
    outline.setFillRule(Qt::WindingFill);
    UsePen(QPen(Qt::NoPen));
    UseBrush(pen.brush());
    DrawBounded(outline);
  }

  void DrawText(const TTextRun& run) override {
    if (rop2_ == R2_NOP || run.Positions.empty()) return;
    const bool clipped = !run.Clip.isEmpty();
    if (clipped) {
      p_.save();
      p_.setTransform(base_);
      p_.setClipPath(run.Clip, Qt::IntersectClip);
    }
    const QTransform toDevice = run.ToTarget * base_;
    // How large an em comes out on the device, along and across the baseline. Text
    // too small to see is left out; text so large or so distorted that a glyph image
    // would be huge is filled as outlines (the glyph cache fails on such transforms).
    const double em = run.Font.pixelSize() > 0 ? run.Font.pixelSize() : 12;
    // A font's width widens its glyphs along the baseline before any transform does.
    const int stretch = run.Font.stretch();
    const double widen = stretch > 0 ? stretch / 100.0 : 1.0;
    const double along = std::hypot(toDevice.m11(), toDevice.m12()) * em * widen;
    const double across = std::hypot(toDevice.m21(), toDevice.m22()) * em;
    if (!(along >= 0.3 && across >= 0.3)) {
      if (clipped) {
        p_.restore();
        Reset();
      }
      return;
    }
    const bool outlines = along > 1024 || across > 1024 || along > 16 * across || across > 16 * along;
    QPainterPath outline;
    UseTransform(toDevice);
    UsePen(QPen(run.Color));
    const QRawFont& raw = RawFont(run.Font);
    QList<quint32> glyphs;
    QList<QPointF> positions;
    glyphs.reserve(qsizetype(run.Positions.size()));
    positions.reserve(qsizetype(run.Positions.size()));
    if (!run.Glyphs.empty()) {
      for (size_t i = 0; i < run.Glyphs.size() && i < run.Positions.size(); ++i) {
        glyphs.push_back(run.Glyphs[i]);
        positions.push_back(run.Positions[i]);
      }
    } else {
      // One glyph per code point; characters the face lacks go through Qt's own font
      // fallback, one by one, at their place.
      const QString& text = run.Text;
      size_t k = 0;
      for (qsizetype i = 0; i < text.size() && k < run.Positions.size(); ++k) {
        const qsizetype len = (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) ? 2 : 1;
        const QChar* chars = text.constData() + i;
        i += len;
        if (len == 1 && (chars[0] == u' ' || chars[0].category() == QChar::Other_Control)) continue;
        quint32 glyph = 0;
        int count = 1;
        if (raw.isValid() && raw.glyphIndexesForChars(chars, int(len), &glyph, &count) && glyph != 0) {
          glyphs.push_back(glyph);
          positions.push_back(run.Positions[k]);
        } else if (outlines) {
          outline.addText(run.Positions[k], run.Font, QString(chars, len));
        } else {
          p_.setFont(run.Font);
          p_.drawText(run.Positions[k], QString(chars, len));
        }
      }
    }
    if (outlines) {
      if (raw.isValid())
        for (qsizetype i = 0; i < glyphs.size(); ++i) outline.addPath(raw.pathForGlyph(glyphs[i]).translated(positions[i]));
      UsePen(QPen(Qt::NoPen));
      UseBrush(QBrush(run.Color));
      p_.drawPath(outline);
    } else if (!glyphs.isEmpty() && raw.isValid()) {
      QGlyphRun gr;
      gr.setRawFont(raw);
      gr.setGlyphIndexes(glyphs);
      gr.setPositions(positions);
      p_.drawGlyphRun(QPointF(0, 0), gr);
    }
    // Underline and strike-out span the whole run, spaces included, as on Windows.
    if ((run.Underline || run.StrikeOut) && run.Width != 0) {
      const QFontMetricsF fm(run.Font);
      const double thickness = std::max(fm.lineWidth(), em / 20);
      const QRectF span(QPointF(run.Start, 0), QSizeF(run.Width, thickness));
      if (run.Underline) p_.fillRect(span.normalized().translated(0, run.Baseline + fm.underlinePos()), run.Color);
      if (run.StrikeOut)
        p_.fillRect(span.normalized().translated(0, run.Baseline - fm.strikeOutPos() - thickness / 2), run.Color);
    }
    if (clipped) {
      p_.restore();
      Reset();
    }
  }

  void DrawImage(const QImage& image, const QTransform& imageToTarget, uint32_t rop, qreal opacity,
                 bool smooth, const QBrush& pattern) override {
    if (image.isNull()) return;
    const auto comp = gdi::RopAsComposition(rop);
    if (!comp && BlitThroughRop3(image, imageToTarget * base_, rop, smooth, pattern)) return;
    QPainter::CompositionMode mode = QPainter::CompositionMode_SourceOver;
    if (comp) {
      if (comp->Operand == gdi::TRopComposition::None) return;
      if (comp->Operand == gdi::TRopComposition::Black || comp->Operand == gdi::TRopComposition::White) {
        QPainterPath area;
        area.addPolygon(imageToTarget.map(QPolygonF(QRectF(image.rect()))));
        FillWith(area, QBrush(comp->Operand == gdi::TRopComposition::Black ? Qt::black : Qt::white), comp->Mode);
        return;
      }
      if (!comp->RasterOp || raster_) mode = comp->Mode;
    }
    const TPlacedImage placed = Unmirrored(image, imageToTarget * base_, DeviceRect());
    if (placed.Image.isNull()) return;
    UseTransform(placed.ToDevice);
    p_.setCompositionMode(mode);
    p_.setOpacity(opacity);
    p_.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
    p_.drawImage(QPointF(0, 0), placed.Image);
    p_.setOpacity(1.0);
    ApplyRop2();
  }

  void PatBlt(const QPainterPath& area, const QBrush& brush, uint32_t rop) override {
    const auto comp = gdi::RopAsComposition(rop);
    if (!comp) {
      FillWith(area, brush, QPainter::CompositionMode_SourceOver);
      return;
    }
    switch (comp->Operand) {
      case gdi::TRopComposition::None: return;
      case gdi::TRopComposition::Black: FillWith(area, QBrush(Qt::black), QPainter::CompositionMode_SourceOver); return;
      case gdi::TRopComposition::White: FillWith(area, QBrush(Qt::white), QPainter::CompositionMode_SourceOver); return;
      default:
        if (comp->RasterOp && !raster_) return;  // an inversion we cannot do here is left out
        FillWith(area, comp->Mode == QPainter::RasterOp_NotDestination ? QBrush(Qt::black) : brush, comp->Mode);
        return;
    }
  }

 private:
  // A ROP that no composition mode does, worked out on the pixels: the destination under
  // the blit is copied out of the painter's image, combined with the source (stretched
  // to it) and the pattern, and drawn back through the clip. Only for an image device
  // and a blit that stays axis-aligned; false leaves the caller's plain copy.
  bool BlitThroughRop3(const QImage& image, const QTransform& toDevice, uint32_t rop, bool smooth,
                       const QBrush& pattern) {
    if (!raster_ || !p_.device() || p_.device()->devType() != QInternal::Image) return false;
    auto* target = static_cast<QImage*>(p_.device());
    if (target->devicePixelRatio() != 1.0 || target->depth() != 32) return false;
    if (toDevice.m12() != 0 || toDevice.m21() != 0 || toDevice.type() == QTransform::TxProject) return false;
    const QRect area = PixelsInside(toDevice.mapRect(QRectF(image.rect())), target->rect());
    if (area.isEmpty()) return false;
    QImage dest = target->copy(area).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // The source in the destination's pixels; what it does not cover stays transparent
    // and so leaves the destination alone.
    QImage source(area.size(), QImage::Format_ARGB32_Premultiplied);
    source.fill(Qt::transparent);
    const TPlacedImage placed =
        Unmirrored(image, toDevice * QTransform::fromTranslate(-area.left(), -area.top()), QRectF(source.rect()));
    if (!placed.Image.isNull()) {
      QPainter sp(&source);
      sp.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
      sp.setTransform(placed.ToDevice);
      sp.drawImage(QPointF(0, 0), placed.Image);
    }
    gdi::TRopPattern pat;
    if (pattern.style() == Qt::TexturePattern) {
      pat.Image = pattern.textureImage();
      const QPointF origin = (pattern.transform() * base_).map(QPointF(0, 0));
      pat.Origin = area.topLeft() - origin.toPoint();
    } else if (pattern.style() != Qt::NoBrush) {
      pat.Color = pattern.color().rgb();
    }
    gdi::ApplyRop3(dest, &source, pat, rop);
    UseTransform(QTransform());
    p_.setCompositionMode(QPainter::CompositionMode_SourceOver);
    p_.drawImage(area.topLeft(), dest);
    ApplyRop2();
    return true;
  }

  // Where the painter's device lies in its own coordinates; nullopt when a window or
  // viewport of the caller's stands between them.
  std::optional<QRectF> DeviceRect() const {
    if (p_.viewTransformEnabled() || !p_.device()) return std::nullopt;
    return QRectF(0, 0, p_.device()->width(), p_.device()->height());
  }

  void Reset() {
    p_.setRenderHint(QPainter::Antialiasing, rop2_ == R2_COPYPEN);
    p_.setRenderHint(QPainter::TextAntialiasing, true);
    pen_.reset();
    brush_.reset();
    transform_.reset();
    ApplyRop2();
  }

  void ApplyRop2() {
    QPainter::CompositionMode mode = QPainter::CompositionMode_SourceOver;
    if (raster_) {
      switch (rop2_) {
        case R2_BLACK: mode = QPainter::RasterOp_ClearDestination; break;
        case R2_WHITE: mode = QPainter::RasterOp_SetDestination; break;
        case R2_NOT: mode = QPainter::RasterOp_NotDestination; break;
        case R2_XORPEN: mode = QPainter::RasterOp_SourceXorDestination; break;
        case R2_NOTXORPEN: mode = QPainter::RasterOp_NotSourceXorDestination; break;
        case R2_MASKPEN: mode = QPainter::RasterOp_SourceAndDestination; break;
        case R2_MERGEPEN: mode = QPainter::RasterOp_SourceOrDestination; break;
        case R2_NOTCOPYPEN: mode = QPainter::RasterOp_NotSource; break;
        case R2_MASKPENNOT: mode = QPainter::RasterOp_SourceAndNotDestination; break;
        case R2_MASKNOTPEN: mode = QPainter::RasterOp_NotSourceAndDestination; break;
        case R2_MERGENOTPEN: mode = QPainter::RasterOp_NotSourceOrDestination; break;
        case R2_MERGEPENNOT: mode = QPainter::RasterOp_SourceOrNotDestination; break;
        case R2_NOTMERGEPEN: mode = QPainter::RasterOp_NotSourceAndNotDestination; break;
        case R2_NOTMASKPEN: mode = QPainter::RasterOp_NotSourceOrNotDestination; break;
        default: break;
      }
    }
    p_.setCompositionMode(mode);
    // Raster operations on partly covered pixels give noise; they draw aliased.
    p_.setRenderHint(QPainter::Antialiasing, mode == QPainter::CompositionMode_SourceOver);
  }

  void FillWith(const QPainterPath& area, const QBrush& brush, QPainter::CompositionMode mode) {
    if (brush.style() == Qt::NoBrush) return;
    UseTransform(base_);
    UsePen(QPen(Qt::NoPen));
    UseBrush(brush);
    p_.setCompositionMode(mode);
    DrawBounded(area);
    ApplyRop2();
  }

  // The device in target coordinates (its bounding box, when the caller turned the
  // painter), one pixel wider all round; nullopt when that is not known.
  std::optional<QRectF> ViewInTarget() const {
    const std::optional<QRectF> device = DeviceRect();
    bool invertible = false;
    const QTransform back = base_.inverted(&invertible);
    if (!device || !invertible) return std::nullopt;
    return back.mapRect(device->adjusted(-1, -1, 1, 1));
  }

  // Whether `extent` stays near `view`: within the view's own size of it on every side.
  static bool Near(const QRectF& extent, const QRectF& view) {
    const QRectF around = view.adjusted(-view.width(), -view.height(), view.width(), view.height());
    return extent.left() >= around.left() && extent.right() <= around.right() && extent.top() >= around.top() &&
           extent.bottom() <= around.bottom();
  }

  // Fills `path` (target coordinates) with the current pen, brush and mode. A path that
  // reaches far past the device is cut to it first: the rasterizer's work follows the
  // outline's whole extent, and a page of such figures would stall the viewer.
  void DrawBounded(const QPainterPath& path) {
    const std::optional<QRectF> view = ViewInTarget();
    if (!view || Near(path.controlPointRect(), *view)) {
      p_.drawPath(path);
      return;
    }
    // Cut in device pixels, where curves flatten finely enough, and drawn back through
    // the painter's own transform, so that pattern brushes keep their place.
    const QPainterPath cut = CutPath(path, base_, DeviceRect()->adjusted(-2, -2, 2, 2), path.fillRule());
    p_.drawPath(base_.inverted().map(cut));
  }

  void UsePen(const QPen& pen) {
    if (pen_ && *pen_ == pen) return;
    p_.setPen(pen);
    pen_ = pen;
  }
  void UseBrush(const QBrush& brush) {
    if (brush_ && *brush_ == brush) return;
    p_.setBrush(brush);
    brush_ = brush;
  }
  void UseTransform(const QTransform& t) {
    if (transform_ && *transform_ == t) return;
    p_.setTransform(t);
    transform_ = t;
  }

  const QRawFont& RawFont(const QFont& font) {
    const QString key = font.key();
    auto it = raw_.find(key);
    if (it != raw_.end()) return *it;
    if (raw_.size() >= kMaxRawFonts) raw_.clear();
    return *raw_.insert(key, QRawFont::fromFont(font));
  }

  QPainter& p_;
  QTransform base_;
  bool raster_ = false;
  uint32_t rop2_ = R2_COPYPEN;
  QSizeF trim_{0, 0};
  std::optional<QPen> pen_;
  std::optional<QBrush> brush_;
  std::optional<QTransform> transform_;
  QHash<QString, QRawFont> raw_;
};

}  // namespace

std::unique_ptr<TEmfDevice> MakeQPainterDevice(QPainter& painter) {
  return std::make_unique<TQPainterDevice>(painter);
}

}  // namespace emf
