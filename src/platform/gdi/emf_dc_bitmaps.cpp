// The EMF player's device context: bitmaps and gradient fills.
#include "platform/gdi/emf_dc_internal.h"

#include "platform/gdi/raster_ops.h"

#include <QLinearGradient>

namespace emf {

using namespace dc_detail;

// Draws bitmaps, pattern blits and gradients on the device. Each method calls ApplyClip before it
// draws, maps its logical geometry through ToTarget and hands the device a path or an image. Blit
// builds a matrix from source pixels to target coordinates, while a gradient triangle is rendered
// into an image that already has target pixels. Inside a path bracket Blit draws nothing. Geometry
// that is degenerate or not finite is dropped before it reaches the device.
void TEmfDC::Blit(const TBlit& blit) {
  if (s_.InPath) return;
  ApplyClip();
  const QRectF d = blit.Dest;
  if (blit.Source.isNull()) {
    QPainterPath area;
    // Mapped as a polygon, so a rotated or sheared rectangle keeps its true outline.
    area.addPolygon(ToTarget().map(QPolygonF(Normalized(d))));
    area.closeSubpath();
    device_.PatBlt(area, HasBrush() ? CurrentBrush() : QBrush(Qt::NoBrush), blit.Rop);
    return;
  }
  QTransform imageToLogical;
  if (blit.Parallelogram) {
    const auto& p = *blit.Parallelogram;
    const double w = blit.Source.width(), h = blit.Source.height();
    // Pixel (0,0) lands on p[0], (w,0) on p[1] and (0,h) on p[2]. With w = 10, p[0].x = 100 and
    // p[1].x = 300, each source column advances 20 logical units in x.
    imageToLogical = QTransform((p[1].x() - p[0].x()) / w, (p[1].y() - p[0].y()) / w, (p[2].x() - p[0].x()) / h,
                                (p[2].y() - p[0].y()) / h, p[0].x(), p[0].y());
    if (!imageToLogical.isInvertible()) return;
  } else {
    if (d.width() == 0 || d.height() == 0) return;
    // The signs of the size are kept, which mirrors the image: left 300 and width -200 with a 100
    // pixel source scale by -2, so column 0 is at 300 and column 100 at 100.
    imageToLogical = QTransform::fromScale(d.width() / blit.Source.width(), d.height() / blit.Source.height()) *
                     QTransform::fromTranslate(d.left(), d.top());
  }
  const QTransform imageToTarget = imageToLogical * ToTarget();
  if (!Finite(imageToTarget)) return;
  const QBrush pattern = gdi::RopUsesPattern(blit.Rop) && HasBrush() ? CurrentBrush() : QBrush();
  device_.DrawImage(blit.Source, imageToTarget, blit.Rop, blit.Opacity, s_.StretchMode == HALFTONE, pattern);
}

void TEmfDC::GradientRect(QRectF r, QColor a, QColor b, bool vertical) {
  // The colours run from the first vertex to the second, whichever side each lies on.
  const QPointF from = r.topLeft(), to = vertical ? QPointF(r.left(), r.bottom()) : QPointF(r.right(), r.top());
  // The end points must be taken before this: a rectangle with left 100 and width -100 still has
  // colour a at x = 100.
  r = Normalized(r);
  if (r.isEmpty()) return;
  ApplyClip();
  const QTransform& m = ToTarget();
  QLinearGradient g(m.map(from), m.map(to));
  g.setColorAt(0, a);
  g.setColorAt(1, b);
  QPainterPath path;
  path.addPolygon(m.map(QPolygonF(r)));
  path.closeSubpath();
  device_.FillPath(path, QBrush(g));
}

void TEmfDC::GradientTriangle(std::array<QPointF, 3> p, std::array<QColor, 3> c) {
  ApplyClip();
  const QTransform& m = ToTarget();
  std::array<QPointF, 3> t;
  for (int i = 0; i < 3; ++i) {
    t[i] = m.map(p[i]);
    if (!std::isfinite(t[i].x()) || !std::isfinite(t[i].y())) return;
  }
  // Only the part on the target is rendered, one image pixel per target unit.
  const QRectF extent = QPolygonF({t[0], t[1], t[2]}).boundingRect();
  // Written as a negated test so that NaN fails too. Staying within farBounds_ also keeps the
  // conversion to integer pixels below in range.
  if (!(extent.left() >= farBounds_.left() && extent.right() <= farBounds_.right() &&
        extent.top() >= farBounds_.top() && extent.bottom() <= farBounds_.bottom()))
    return;
  const QRect box = extent.toAlignedRect() & targetPixels_;
  if (box.isEmpty()) return;
  // Twice the signed area; the corners (0,0), (10,0), (0,10) give 100. The winding may make it
  // negative, which the divisions below cancel out.
  const double det = (t[1].y() - t[2].y()) * (t[0].x() - t[2].x()) + (t[2].x() - t[1].x()) * (t[0].y() - t[2].y());
  if (!(std::abs(det) > 1e-9)) return;  // no area, nothing to fill
  if (int64_t(box.width()) * box.height() > kMaxGradientPixels) {
    // Too large to render here: one mean colour, as a last resort.
    QPainterPath path;
    path.addPolygon(QPolygonF({t[0], t[1], t[2]}));
    path.closeSubpath();
    device_.FillPath(path, QBrush(QColor((c[0].red() + c[1].red() + c[2].red()) / 3,
                                         (c[0].green() + c[1].green() + c[2].green()) / 3,
                                         (c[0].blue() + c[1].blue() + c[2].blue()) / 3)));
    return;
  }
  // Each pixel whose centre lies in the triangle takes the corners' colours weighted by
  // its barycentric coordinates; the rest stays transparent.
  QImage img(box.size(), QImage::Format_ARGB32_Premultiplied);
  img.fill(0);
  constexpr double kEdge = 1e-9;
  for (int y = 0; y < box.height(); ++y) {
    QRgb* line = reinterpret_cast<QRgb*>(img.scanLine(y));
    const double py = box.top() + y + 0.5;
    for (int x = 0; x < box.width(); ++x) {
      const double px = box.left() + x + 0.5;
      // For the triangle (0,0), (10,0), (0,10), the pixel centre (2.5,2.5) gives w0 = (-25 + 75) /
      // 100 = 0.5 and w1 = 25 / 100 = 0.25, leaving 0.25 for w2.
      const double w0 = ((t[1].y() - t[2].y()) * (px - t[2].x()) + (t[2].x() - t[1].x()) * (py - t[2].y())) / det;
      const double w1 = ((t[2].y() - t[0].y()) * (px - t[2].x()) + (t[0].x() - t[2].x()) * (py - t[2].y())) / det;
      const double w2 = 1 - w0 - w1;
      // The small tolerance keeps centres that lie on an edge from being lost to rounding.
      if (w0 < -kEdge || w1 < -kEdge || w2 < -kEdge) continue;
      auto mix = [&](int a, int b, int cc) {
        return std::clamp(int(std::lround(w0 * a + w1 * b + w2 * cc)), 0, 255);
      };
      line[x] = qRgb(mix(c[0].red(), c[1].red(), c[2].red()), mix(c[0].green(), c[1].green(), c[2].green()),
                     mix(c[0].blue(), c[1].blue(), c[2].blue()));
    }
  }
  device_.DrawImage(img, QTransform::fromTranslate(box.left(), box.top()), SRCCOPY, 1.0, false, QBrush());
}
}  // namespace emf
