// TQtCanvas: the canvas on a QPainter, drawing as the Windows device contexts the pages
// were designed for: rectangles leave out their right column and bottom row, lines
// their end point, one-pixel pens are exactly one pixel, text hangs from its top-left
// corner, and the background mode follows the brush (opaque in the brush colour when
// the brush is solid, transparent otherwise).
#include "platform/gdi/canvas.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygon>
#include <QString>
#include <cmath>
#include <numeric>

#include "platform/gdi/fonts.h"
#include "platform/gdi/player.h"
#include "platform/numbers.h"
#include "platform/scope_guard.h"

// ---------------------------------------------------------------------------------------
// Shared helpers

TColor ColorToRGB(TColor color) {
  if ((color & 0xFF000000) == clSystemColor) {
    // The classic desktop scheme, 0x00BBGGRR, by system colour index.
    static const TColor scheme[] = {
        0xC8C8C8, 0x000000, 0xD1B499, 0xDBCDBF, 0xF0F0F0, 0xFFFFFF, 0x646464, 0x000000,
        0x000000, 0x000000, 0xB4B4B4, 0xFCF7F4, 0xABABAB, 0xFF9933, 0xFFFFFF, 0xF0F0F0,
        0xA0A0A0, 0x6D6D6D, 0x000000, 0x544E43, 0xFFFFFF, 0x696969, 0xE3E3E3, 0x000000,
        0xE1FFFF, 0x000000, 0xCC6600, 0xEAD1B9, 0xF2E4D7, 0xFF9933, 0xF0F0F0,
    };
    uint32_t index = color & 0xFF;
    return index < std::size(scheme) ? scheme[index] : 0x000000;
  }
  return color & 0x00FFFFFF;
}

std::u16string ToUtf16(const std::string& text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toStdU16String();
}

TSize MeasureText(const TFont& font, const std::string& text) {
  fonts::TResolvedFont rf = fonts::Resolve(fonts::FromTFont(font));
  std::vector<int32_t> adv = fonts::CharAdvances(rf, ToUtf16(text));
  int64_t cx = std::accumulate(adv.begin(), adv.end(), int64_t{0});
  return TSize{static_cast<int32_t>(cx), static_cast<int32_t>(std::lround(rf.Height()))};
}

int32_t TFont::Size() const { return -MulDiv(Height, 72, PixelsPerInch); }

void TFont::SetSize(int32_t points) { Height = -MulDiv(points, PixelsPerInch, 72); }

// ---------------------------------------------------------------------------------------
// TQtCanvas

namespace {

QColor ToQColor(TColor c) {
  TColor rgb = ColorToRGB(c);
  return QColor(rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF);
}

bool NullPen(const TPen& pen) { return pen.Style == psClear; }
bool ThinSolidPen(const TPen& pen) {
  return pen.Width <= 1 && (pen.Style == psSolid || pen.Style == psInsideFrame);
}

// A pen as Windows strokes it: cosmetic one-pixel lines with flat ends (so a line
// leaves out its end point) and the cosmetic dash patterns; wider pens with round
// ends and joins, and drawn solid whatever their style.
QPen ToQPen(const TPen& pen) {
  if (NullPen(pen)) return QPen(Qt::NoPen);
  QPen p(ToQColor(pen.Color));
  if (pen.Width <= 1) {
    p.setWidth(1);
    p.setCosmetic(true);
    p.setCapStyle(Qt::FlatCap);
    p.setJoinStyle(Qt::MiterJoin);
    QList<qreal> dashes;
    switch (pen.Style) {
      case psDash: dashes = {18, 6}; break;
      case psDot: dashes = {3, 3}; break;
      case psDashDot: dashes = {9, 6, 3, 6}; break;
      case psDashDotDot: dashes = {9, 3, 3, 3, 3, 3}; break;
      default: break;
    }
    if (!dashes.isEmpty()) p.setDashPattern(dashes);
  } else {
    p.setWidth(pen.Width);
    p.setCapStyle(Qt::RoundCap);
    p.setJoinStyle(Qt::RoundJoin);
  }
  return p;
}

QBrush ToQBrush(const TBrush& brush) {
  QColor c = ToQColor(brush.Color);
  switch (brush.Style) {
    case bsSolid: return QBrush(c);
    case bsClear: return QBrush(Qt::NoBrush);
    case bsHorizontal: return QBrush(c, Qt::HorPattern);
    case bsVertical: return QBrush(c, Qt::VerPattern);
    case bsFDiagonal: return QBrush(c, Qt::FDiagPattern);
    case bsBDiagonal: return QBrush(c, Qt::BDiagPattern);
    case bsCross: return QBrush(c, Qt::CrossPattern);
    case bsDiagCross: return QBrush(c, Qt::DiagCrossPattern);
  }
  return QBrush(Qt::NoBrush);
}

// The outline rectangle of a figure inside the box [l, r) x [t, b). Aliased painting
// puts a one-pixel stroke at integer coordinates on the pixel to their right and below,
// so the outermost column and row are l and r - 1; a wide pen is centred there (an
// inside-frame pen keeps its outer edge on the box).
QRectF OutlineRect(const TPen& pen, int32_t l, int32_t t, int32_t r, int32_t b) {
  if (pen.Width > 1 && pen.Style == psInsideFrame) {
    qreal h = pen.Width / 2.0;
    return QRectF(l + h, t + h, (r - l) - pen.Width, (b - t) - pen.Width);
  }
  return QRectF(l, t, (r - l) - 1, (b - t) - 1);
}

}  // namespace

TQtCanvas::TQtCanvas(QPainter* painter) : painter_(painter) {}

TQtCanvas::~TQtCanvas() = default;

void TQtCanvas::SetPainter(QPainter* painter) { painter_ = painter; }

namespace {
// Pen, brush and background set on the painter for one drawing call; the guard taken
// from here takes them off again, so that whoever owns the painter finds it as it was.
[[nodiscard]] auto Apply(QPainter& p, const TPen& pen, const TBrush& brush) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing, false);
  p.setPen(ToQPen(pen));
  p.setBrush(ToQBrush(brush));
  if (brush.Style == bsSolid) {
    p.setBackgroundMode(Qt::OpaqueMode);
    p.setBackground(ToQColor(brush.Color));
  } else {
    p.setBackgroundMode(Qt::TransparentMode);
  }
  return TScopeGuard([&p] { p.restore(); });
}
}  // namespace

void TQtCanvas::MoveTo(int32_t x, int32_t y) { penPos_ = TPoint{x, y}; }

void TQtCanvas::LineTo(int32_t x, int32_t y) {
  if (painter_ != nullptr && !NullPen(Pen)) {
    const auto applied = Apply(*painter_, Pen, Brush);
    // Qt leaves out the right or bottom end of a line whichever way it runs; a
    // level or upright line going left or up must lose its end point instead.
    if (ThinSolidPen(Pen) && (penPos_.X == x || penPos_.Y == y) && !(penPos_.X == x && penPos_.Y == y)) {
      const int32_t l = std::min(penPos_.X, x), r = std::max(penPos_.X, x);
      const int32_t t = std::min(penPos_.Y, y), b = std::max(penPos_.Y, y);
      QRect run = penPos_.Y == y ? QRect(l, y, r - l, 1) : QRect(x, t, 1, b - t);
      if (x < penPos_.X) run.translate(1, 0);
      if (y < penPos_.Y) run.translate(0, 1);
      painter_->fillRect(run, ToQColor(Pen.Color));
      penPos_ = TPoint{x, y};
      return;
    }
    // Integer coordinates and flat caps: the pixels from the start up to, not
    // including, the end point.
    painter_->drawLine(QPoint(penPos_.X, penPos_.Y), QPoint(x, y));
  }
  penPos_ = TPoint{x, y};
}

void TQtCanvas::Rectangle(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  if (painter_ == nullptr) return;
  if (right < left) std::swap(left, right);
  if (bottom < top) std::swap(top, bottom);
  const auto applied = Apply(*painter_, Pen, Brush);
  QBrush brush = ToQBrush(Brush);
  if (NullPen(Pen)) {
    // Without an outline the filled area is one pixel smaller each way.
    if (brush.style() != Qt::NoBrush && right - left > 1 && bottom - top > 1)
      painter_->fillRect(QRect(left, top, right - left - 1, bottom - top - 1), brush);
    return;
  }
  if (ThinSolidPen(Pen)) {
    // Exact pixels: the interior in the brush, the border rows and columns in the pen.
    if (right - left <= 0 || bottom - top <= 0) return;
    if (brush.style() != Qt::NoBrush && right - left > 2 && bottom - top > 2)
      painter_->fillRect(QRect(left + 1, top + 1, right - left - 2, bottom - top - 2), brush);
    QColor pc = ToQColor(Pen.Color);
    painter_->fillRect(QRect(left, top, right - left, 1), pc);
    painter_->fillRect(QRect(left, bottom - 1, right - left, 1), pc);
    painter_->fillRect(QRect(left, top, 1, bottom - top), pc);
    painter_->fillRect(QRect(right - 1, top, 1, bottom - top), pc);
    return;
  }
  QRectF box = OutlineRect(Pen, left, top, right, bottom);
  if (Pen.Width > 1) {
    QPen p = ToQPen(Pen);
    p.setJoinStyle(Qt::MiterJoin);
    painter_->setPen(p);
  }
  painter_->drawRect(box);
}

void TQtCanvas::RoundRect(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t cornerW,
                          int32_t cornerH) {
  if (painter_ == nullptr) return;
  const auto applied = Apply(*painter_, Pen, Brush);
  QRectF box = OutlineRect(Pen, left, top, right, bottom);
  painter_->drawRoundedRect(box, std::abs(cornerW) / 2.0, std::abs(cornerH) / 2.0);
}

void TQtCanvas::Ellipse(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  if (painter_ == nullptr) return;
  const auto applied = Apply(*painter_, Pen, Brush);
  painter_->drawEllipse(OutlineRect(Pen, left, top, right, bottom));
}

void TQtCanvas::FillRect(const TRect& rect) {
  if (painter_ == nullptr || Brush.Style == bsClear) return;
  if (rect.Right <= rect.Left || rect.Bottom <= rect.Top) return;
  const auto applied = Apply(*painter_, Pen, Brush);
  painter_->fillRect(QRect(rect.Left, rect.Top, rect.Width(), rect.Height()), ToQBrush(Brush));
}

namespace {
QPolygonF ToPolygon(const std::vector<TPoint>& points) {
  QPolygonF poly;
  poly.reserve(static_cast<qsizetype>(points.size()));
  for (const TPoint& p : points) poly << QPointF(p.X, p.Y);
  return poly;
}
}  // namespace

void TQtCanvas::Polygon(const std::vector<TPoint>& points) {
  if (painter_ == nullptr || points.size() < 2) return;
  const auto applied = Apply(*painter_, Pen, Brush);
  painter_->drawPolygon(ToPolygon(points), Qt::OddEvenFill);
}

void TQtCanvas::Polyline(const std::vector<TPoint>& points) {
  if (painter_ == nullptr || points.size() < 2 || NullPen(Pen)) return;
  const auto applied = Apply(*painter_, Pen, Brush);
  painter_->drawPolyline(ToPolygon(points));
}

namespace {

// Draws text as the text records place it: glyph after glyph at the recorded advances,
// the cell's top-left corner at (x, y), rotated by the font's escapement around it.
void DrawTextAt(QPainter& p, const TFont& font, const TBrush& brush, int32_t x, int32_t y,
                const std::string& text, const TRect* clip) {
  fonts::TResolvedFont rf = fonts::Resolve(fonts::FromTFont(font));
  std::u16string u16 = ToUtf16(text);
  std::vector<int32_t> adv = fonts::CharAdvances(rf, u16);
  int64_t total = std::accumulate(adv.begin(), adv.end(), int64_t{0});
  qreal cell = std::round(rf.Height());

  p.save();
  p.setRenderHint(QPainter::Antialiasing, false);
  if (clip != nullptr) p.setClipRect(QRect(clip->Left, clip->Top, clip->Width(), clip->Height()), Qt::IntersectClip);
  p.translate(x, y);
  if (font.Escapement != 0) p.rotate(-font.Escapement / 10.0);
  if (brush.Style == bsSolid) p.fillRect(QRectF(0, 0, static_cast<qreal>(total), cell), ToQColor(brush.Color));
  p.setFont(rf.Font);
  p.setPen(ToQColor(font.Color));
  p.setRenderHint(QPainter::TextAntialiasing, true);
  qreal px = 0;
  for (size_t i = 0; i < u16.size(); ++i) {
    size_t n = (QChar::isHighSurrogate(u16[i]) && i + 1 < u16.size() && QChar::isLowSurrogate(u16[i + 1])) ? 2 : 1;
    QString glyph = QString::fromUtf16(u16.data() + i, static_cast<qsizetype>(n));
    p.drawText(QPointF(px, rf.Ascent), glyph);
    for (size_t k = 0; k < n; ++k) px += adv[i + k];
    i += n - 1;
  }
  p.restore();
}

}  // namespace

void TQtCanvas::TextOut(int32_t x, int32_t y, const std::string& text) {
  if (painter_ != nullptr) DrawTextAt(*painter_, Font, Brush, x, y, text, nullptr);
  // The pen moves to the end of the text, as the class library's canvas does.
  penPos_ = TPoint{x + TextWidth(text), y};
}

void TQtCanvas::TextRect(const TRect& clip, int32_t x, int32_t y, const std::string& text) {
  if (painter_ != nullptr) DrawTextAt(*painter_, Font, Brush, x, y, text, &clip);
}

TSize TQtCanvas::TextExtent(const std::string& text) { return MeasureText(Font, text); }

void TQtCanvas::StretchDraw(const TRect& rect, const TMetafile& metafile) {
  if (painter_ == nullptr || metafile.Empty()) return;
  painter_->save();
  PlayEnhMetafile(*painter_, metafile, QRectF(rect.Left, rect.Top, rect.Width(), rect.Height()));
  painter_->restore();
}

void TQtCanvas::Refresh() {
  // Pen, brush and font are applied afresh by every drawing call.
}

namespace fonts {

LogFontW FromTFont(const TFont& font) {
  LogFontW lf;
  lf.Height = font.Height;
  lf.Width = 0;
  lf.Escapement = font.Escapement;
  lf.Orientation = font.Escapement;
  lf.Weight = (font.Style & fsBold) ? 700 : 400;
  lf.Italic = (font.Style & fsItalic) ? 1 : 0;
  lf.Underline = (font.Style & fsUnderline) ? 1 : 0;
  lf.StrikeOut = (font.Style & fsStrikeOut) ? 1 : 0;
  lf.CharSet = font.Charset;
  lf.OutPrecision = 0;   // OUT_DEFAULT_PRECIS
  lf.ClipPrecision = 0;  // CLIP_DEFAULT_PRECIS
  lf.Quality = 0;        // DEFAULT_QUALITY
  switch (font.Pitch) {
    case fpFixed: lf.PitchAndFamily = FIXED_PITCH; break;
    case fpVariable: lf.PitchAndFamily = VARIABLE_PITCH; break;
    default: lf.PitchAndFamily = DEFAULT_PITCH; break;
  }
  lf.SetFaceUtf8(font.Name);
  return lf;
}

}  // namespace fonts
