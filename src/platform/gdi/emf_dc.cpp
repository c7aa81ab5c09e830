// The device context of the EMF player; see emf_dc.h.
//
// Map of this file:
//   1. stock objects and colours
//   2. construction: the playback transform from frame to target
//   3. mapping modes, window/viewport and world transform
//   4. save/restore and simple state
//   5. objects: create, select, delete
//   6. pens and brushes as Qt sees them
//   7. lines, shapes and paths
//   8. clipping and regions
//   9. text
//  10. bitmaps
#include "platform/gdi/emf_dc.h"
#include "platform/gdi/player.h"

#include "platform/gdi/raster_ops.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <QLinearGradient>
#include <QPainterPathStroker>
#include <QPolygonF>

namespace emf {

namespace {

// Saves nested deeper than this are ignored; no real page comes near it.
constexpr size_t kMaxSaveDepth = 4096;
// The object table never grows beyond this, whatever a damaged header claims.
constexpr uint32_t kMaxObjects = 65536;
// Paths longer than this (target pixels) are stroked solid: dashing them would take
// forever and shows nothing on the page anyway.
constexpr double kMaxDashedExtent = 200000;

// ---------------------------------------------------------------- 1. stock objects

std::shared_ptr<const TPenObject> StockPen(uint32_t style, uint32_t color) {
  auto p = std::make_shared<TPenObject>();
  p->Style = style;
  p->Color = color;
  return p;
}

std::shared_ptr<const TBrushObject> StockBrush(uint32_t style, uint32_t color) {
  auto b = std::make_shared<TBrushObject>();
  b->Style = style;
  b->Color = color;
  return b;
}

std::shared_ptr<const TFontObject> StockFont(const char* face, int32_t height, uint8_t pitch) {
  auto f = std::make_shared<TFontObject>();
  f->LogFont.Height = height;
  f->LogFont.Weight = FW_NORMAL;
  f->LogFont.PitchAndFamily = pitch;
  f->LogFont.CharSet = ANSI_CHARSET;
  f->LogFont.SetFaceUtf8(face);
  return f;
}

TObject Stock(uint32_t index) {
  static const auto white = StockBrush(BS_SOLID, 0xFFFFFF);
  static const auto ltgray = StockBrush(BS_SOLID, 0xC0C0C0);
  static const auto gray = StockBrush(BS_SOLID, 0x808080);
  static const auto dkgray = StockBrush(BS_SOLID, 0x404040);
  static const auto black = StockBrush(BS_SOLID, 0x000000);
  static const auto null = StockBrush(BS_NULL, 0);
  static const auto whitePen = StockPen(PS_SOLID, 0xFFFFFF);
  static const auto blackPen = StockPen(PS_SOLID, 0x000000);
  static const auto nullPen = StockPen(PS_NULL, 0);
  static const auto fixed = StockFont("Courier New", -13, fonts::FIXED_PITCH | fonts::FF_MODERN);
  static const auto var = StockFont("Arial", -13, fonts::VARIABLE_PITCH | fonts::FF_SWISS);
  static const auto system = StockFont("Arial", 16, fonts::VARIABLE_PITCH | fonts::FF_SWISS);
  static const auto gui = StockFont("Arial", -11, fonts::VARIABLE_PITCH | fonts::FF_SWISS);
  switch (index) {
    case WHITE_BRUSH: case DC_BRUSH: return white;
    case LTGRAY_BRUSH: return ltgray;
    case GRAY_BRUSH: return gray;
    case DKGRAY_BRUSH: return dkgray;
    case BLACK_BRUSH: return black;
    case NULL_BRUSH: return null;
    case WHITE_PEN: return whitePen;
    case BLACK_PEN: case DC_PEN: return blackPen;
    case NULL_PEN: return nullPen;
    case OEM_FIXED_FONT: case ANSI_FIXED_FONT: case SYSTEM_FIXED_FONT: return fixed;
    case ANSI_VAR_FONT: return var;
    case SYSTEM_FONT: case DEVICE_DEFAULT_FONT: return system;
    case DEFAULT_GUI_FONT: return gui;
    default: return std::monostate{};
  }
}

bool Finite(const QTransform& t) {
  for (qreal v : {t.m11(), t.m12(), t.m21(), t.m22(), t.dx(), t.dy()})
    if (!std::isfinite(v) || std::abs(v) > 1e12) return false;
  return true;
}

QTransform Linear(const QTransform& t) {
  return QTransform(t.m11(), t.m12(), t.m21(), t.m22(), 0, 0);
}

double Scale(const QTransform& t) { return std::sqrt(std::abs(t.m11() * t.m22() - t.m12() * t.m21())); }

QRectF Normalized(QRectF r) { return r.normalized(); }

}  // namespace

const fonts::TResolvedFont& TFontObject::Get() const {
  if (!Resolved) Resolved = fonts::Resolve(LogFont);
  return *Resolved;
}

// ---------------------------------------------------------------- 2. construction

TEmfDC::TEmfDC(TEmfDevice& device, const TEmfHeaderInfo& header, const QRectF& target,
               uint32_t handleCount)
    : device_(device), header_(header) {
  // A damaged header may give no reference device; take a 96 dpi screen then.
  if (header_.Device.cx <= 0 || header_.Device.cy <= 0 || header_.Millimeters.cx <= 0 ||
      header_.Millimeters.cy <= 0) {
    header_.Device = {1024, 768};
    header_.Millimeters = {271, 203};
  }
  const QRectF picture = PictureRectInPixels(header_);
  playback_ = QTransform::fromTranslate(-picture.left(), -picture.top()) *
              QTransform::fromScale(target.width() / picture.width(), target.height() / picture.height()) *
              QTransform::fromTranslate(target.left(), target.top());
  if (!Finite(playback_)) playback_ = QTransform::fromTranslate(target.left(), target.top());
  const QRect t = target.toAlignedRect();
  const int margin = std::clamp(std::max(t.width(), t.height()) * 4, 10000, 1 << 22);
  everything_ = t.adjusted(-margin, -margin, margin, margin);
  const int near = std::clamp(std::max(t.width(), t.height()), 64, 1 << 16);
  clipBounds_ = t.adjusted(-near, -near, near, near);
  targetPixels_ = t;
  farBounds_ = t.adjusted(-(1 << 18), -(1 << 18), 1 << 18, 1 << 18);

  objects_.resize(std::min(std::max<uint32_t>(handleCount, 1), kMaxObjects));
  s_.Pen = std::get<std::shared_ptr<const TPenObject>>(Stock(BLACK_PEN));
  s_.Brush = std::get<std::shared_ptr<const TBrushObject>>(Stock(WHITE_BRUSH));
  s_.Font = std::get<std::shared_ptr<const TFontObject>>(Stock(SYSTEM_FONT));
  UpdatePage();
  device_.Begin(target);
}

TEmfDC::~TEmfDC() {
  // A page cut short by an exception still hands the painter back as it came.
  try {
    Finish();
  } catch (...) {
  }
}

void TEmfDC::Finish() {
  if (finished_) return;
  finished_ = true;
  saved_.clear();
  device_.End();
}

// ---------------------------------------------------------------- 3. mapping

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
    s_.WindowExt = {mmx * perMm, mmy * perMm};
    s_.ViewportExt = {dx, -dy};
  }
  const double sx = s_.ViewportExt.width() / s_.WindowExt.width();
  const double sy = s_.ViewportExt.height() / s_.WindowExt.height();
  page_ = QTransform::fromTranslate(-s_.WindowOrg.x(), -s_.WindowOrg.y()) *
          QTransform::fromScale(sx, sy) *
          QTransform::fromTranslate(s_.ViewportOrg.x(), s_.ViewportOrg.y());
  if (!Finite(page_)) page_ = QTransform();
  MarkTransformChanged();
}

void TEmfDC::MarkTransformChanged() {
  toTargetDirty_ = true;
  penDirty_ = true;
}

const QTransform& TEmfDC::ToTarget() const {
  if (toTargetDirty_) {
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
  if (std::abs(sx) < std::abs(sy))
    viewport.setHeight(std::copysign(std::abs(window.height() * sx), viewport.height()));
  else if (std::abs(sy) < std::abs(sx))
    viewport.setWidth(std::copysign(std::abs(window.width() * sy), viewport.width()));
}
bool UsableExtent(QSizeF e) {
  return e.width() != 0 && e.height() != 0 && std::isfinite(e.width()) && std::isfinite(e.height());
}
}  // namespace

void TEmfDC::SetMapMode(uint32_t mode) {
  if (mode < MM_TEXT || mode > MM_ANISOTROPIC) return;
  s_.MapMode = mode;
  UpdatePage();
  if (mode == MM_ISOTROPIC) {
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
  QTransform next;
  switch (mode) {
    case MWT_IDENTITY: next = QTransform(); break;
    // Left-multiplying applies the new transform first: it acts in logical space.
    case MWT_LEFTMULTIPLY: next = xf * s_.World; break;
    case MWT_RIGHTMULTIPLY: next = s_.World * xf; break;
    case MWT_SET: next = xf; break;
    default: return;
  }
  SetWorldTransform(next);
}

void TEmfDC::SetGraphicsMode(uint32_t mode) {
  if (mode == GM_COMPATIBLE || mode == GM_ADVANCED) s_.GraphicsMode = mode;
}

// ---------------------------------------------------------------- 4. save/restore

void TEmfDC::SaveDC() {
  if (saved_.size() < kMaxSaveDepth) saved_.push_back(s_);
}

void TEmfDC::RestoreDC(int32_t which) {
  // Negative: that many levels back; positive: an absolute level (1 = the first save).
  // Anything out of range leaves the state alone, so a stray restore never pops below
  // the start of the page.
  size_t level;
  if (which < 0) {
    const size_t back = size_t(-int64_t(which));
    if (back > saved_.size()) return;
    level = saved_.size() - back;
  } else if (which > 0) {
    if (size_t(which) > saved_.size()) return;
    level = size_t(which) - 1;
  } else {
    return;
  }
  s_ = std::move(saved_[level]);
  saved_.resize(level);
  figureOpen_ = false;
  UpdatePage();
  penDirty_ = brushDirty_ = true;
  ApplyClip();
  ApplyRop2();
}

void TEmfDC::SetRop2(uint32_t r) {
  if (r >= R2_BLACK && r <= R2_WHITE) s_.Rop2 = r;
  ApplyRop2();
}

void TEmfDC::ApplyRop2() {
  if (deviceRop2_ == s_.Rop2) return;
  deviceRop2_ = s_.Rop2;
  device_.SetRop2(s_.Rop2);
}

void TEmfDC::SetMiterLimit(double m) {
  if (std::isfinite(m) && m >= 1 && m < 1e6) s_.MiterLimit = m;
  penDirty_ = true;
}

// ---------------------------------------------------------------- 5. objects

void TEmfDC::CreateObject(uint32_t index, TObject object) {
  // Index 0 stands for the metafile itself and is never an object.
  if (index == 0 || index >= kMaxObjects) return;
  if (index >= objects_.size()) objects_.resize(index + 1);
  objects_[index] = std::move(object);
}

void TEmfDC::SelectObject(uint32_t index) {
  TObject obj = (index & kStockFlag) ? Stock(index & ~kStockFlag)
                : index < objects_.size() ? objects_[index] : TObject{};
  if (auto* p = std::get_if<std::shared_ptr<const TPenObject>>(&obj)) {
    s_.Pen = *p;
    penDirty_ = true;
  } else if (auto* b = std::get_if<std::shared_ptr<const TBrushObject>>(&obj)) {
    s_.Brush = *b;
    brushDirty_ = true;
  } else if (auto* f = std::get_if<std::shared_ptr<const TFontObject>>(&obj)) {
    s_.Font = *f;
  } else if (auto* pal = std::get_if<std::shared_ptr<TPaletteObject>>(&obj)) {
    s_.Palette = *pal;
  }
}

void TEmfDC::DeleteObject(uint32_t index) {
  // A selected object stays in use until something else is selected (the state holds
  // its own reference), as Windows keeps it.
  if (!(index & kStockFlag) && index < objects_.size()) objects_[index] = std::monostate{};
}

std::shared_ptr<const TBrushObject> TEmfDC::BrushAt(uint32_t index) const {
  TObject obj = (index & kStockFlag) ? Stock(index & ~kStockFlag)
                : index < objects_.size() ? objects_[index] : TObject{};
  if (auto* b = std::get_if<std::shared_ptr<const TBrushObject>>(&obj)) return *b;
  return nullptr;
}

std::shared_ptr<TPaletteObject> TEmfDC::PaletteAt(uint32_t index) const {
  if (index & kStockFlag || index >= objects_.size()) return nullptr;
  if (auto* p = std::get_if<std::shared_ptr<TPaletteObject>>(&objects_[index])) return *p;
  return nullptr;
}

void TEmfDC::SelectPalette(uint32_t index) {
  if (index == (kStockFlag | DEFAULT_PALETTE)) {
    s_.Palette.reset();
    return;
  }
  if (auto p = PaletteAt(index)) s_.Palette = p;
}

std::span<const QRgb> TEmfDC::PaletteColors() const {
  if (!s_.Palette) return {};
  return s_.Palette->Entries;
}

QColor TEmfDC::Color(uint32_t c) const {
  // 0x01000000 | index: an entry of the selected palette.
  if ((c >> 24) == 1) {
    const uint32_t i = c & 0xFFFF;
    if (s_.Palette && i < s_.Palette->Entries.size()) return QColor::fromRgb(s_.Palette->Entries[i]);
    return Qt::black;
  }
  return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

// ---------------------------------------------------------------- 6. pens and brushes

bool TEmfDC::HasPen() const { return s_.Pen && (s_.Pen->Style & PS_STYLE_MASK) != PS_NULL; }
bool TEmfDC::HasBrush() const { return s_.Brush && s_.Brush->Style != BS_NULL; }

namespace {
bool Cosmetic(const TPenObject& p) {
  if (p.Extended) return (p.Style & PS_TYPE_MASK) == PS_COSMETIC;
  return p.Width <= 0;
}
}  // namespace

double TEmfDC::PenWidthTarget() const {
  const TPenObject& p = *s_.Pen;
  if (Cosmetic(p)) return 1.0;
  // A geometric pen is at least one pixel wide wherever the page is shown.
  return std::max(1.0, p.Width * Scale(ToTarget()));
}

QPen TEmfDC::CurrentPen() {
  if (!penDirty_ && pen_ && penFor_ == s_.Pen.get()) return *pen_;
  const TPenObject& p = *s_.Pen;
  const uint32_t style = p.Style & PS_STYLE_MASK;
  QPen pen;
  if (style == PS_NULL) {
    pen = QPen(Qt::NoPen);
  } else {
    const bool cosmetic = Cosmetic(p);
    const double width = PenWidthTarget();
    pen = QPen(Color(p.Color), width);
    if (cosmetic) {
      pen.setCapStyle(Qt::FlatCap);
      pen.setJoinStyle(Qt::MiterJoin);
    } else if (p.Extended) {
      switch (p.Style & PS_ENDCAP_MASK) {
        case PS_ENDCAP_SQUARE: pen.setCapStyle(Qt::SquareCap); break;
        case PS_ENDCAP_FLAT: pen.setCapStyle(Qt::FlatCap); break;
        default: pen.setCapStyle(Qt::RoundCap); break;
      }
      switch (p.Style & PS_JOIN_MASK) {
        case PS_JOIN_BEVEL: pen.setJoinStyle(Qt::BevelJoin); break;
        case PS_JOIN_MITER: pen.setJoinStyle(Qt::MiterJoin); break;
        default: pen.setJoinStyle(Qt::RoundJoin); break;
      }
    } else {
      pen.setCapStyle(Qt::RoundCap);
      pen.setJoinStyle(Qt::RoundJoin);
    }
    // Qt counts the miter limit from the join point, in pen widths; Windows counts the
    // whole miter length.
    pen.setMiterLimit(s_.MiterLimit / 2);
    // Dashes: cosmetic pens count in pixels, geometric ones in pen widths. A plain pen
    // wider than a pixel draws solid, as Windows draws it.
    QList<qreal> dashes;
    const bool dashable = p.Extended || width <= 1.0;
    if (dashable) {
      switch (style) {
        case PS_DASH: dashes = cosmetic ? QList<qreal>{18, 6} : QList<qreal>{3, 1}; break;
        case PS_DOT: dashes = cosmetic ? QList<qreal>{3, 3} : QList<qreal>{1, 1}; break;
        case PS_DASHDOT: dashes = cosmetic ? QList<qreal>{9, 6, 3, 6} : QList<qreal>{3, 1, 1, 1}; break;
        case PS_DASHDOTDOT:
          dashes = cosmetic ? QList<qreal>{9, 3, 3, 3, 3, 3} : QList<qreal>{3, 1, 1, 1, 1, 1};
          break;
        case PS_ALTERNATE: dashes = {1, 1}; break;
        case PS_USERSTYLE: {
          const double unit = cosmetic ? 1.0 : Scale(ToTarget()) / width;
          double total = 0;
          for (double d : p.Dashes) {
            dashes.push_back(std::max(0.01, d * unit));
            total += d;
          }
          if (dashes.size() % 2) dashes.push_back(dashes.back());
          if (!(total > 0)) dashes.clear();
          break;
        }
        default: break;
      }
    }
    if (!dashes.isEmpty()) pen.setDashPattern(dashes);
  }
  pen_ = pen;
  penFor_ = s_.Pen.get();
  penDirty_ = false;
  return pen;
}

QBrush TEmfDC::MakeBrush(const TBrushObject& b) const {
  switch (b.Style) {
    case BS_SOLID: return QBrush(Color(b.Color));
    case BS_NULL: return QBrush(Qt::NoBrush);
    case BS_HATCHED: {
      Qt::BrushStyle st = Qt::HorPattern;
      switch (b.Hatch) {
        case HS_VERTICAL: st = Qt::VerPattern; break;
        case HS_FDIAGONAL: st = Qt::FDiagPattern; break;  // down from left to right
        case HS_BDIAGONAL: st = Qt::BDiagPattern; break;  // up from left to right
        case HS_CROSS: st = Qt::CrossPattern; break;
        case HS_DIAGCROSS: st = Qt::DiagCrossPattern; break;
        default: break;
      }
      return QBrush(Color(b.Color), st);
    }
    default:
      if (b.Mono && !b.MonoMask.isNull()) {
        // Mono patterns take the DC's colours at the time they are used.
        const QRgb fg = Color(s_.TextColor).rgb(), bg = Color(s_.BkColor).rgb();
        QImage img(b.MonoMask.size(), QImage::Format_RGB32);
        for (int y = 0; y < img.height(); ++y) {
          const QRgb* in = reinterpret_cast<const QRgb*>(b.MonoMask.constScanLine(y));
          QRgb* out = reinterpret_cast<QRgb*>(img.scanLine(y));
          for (int x = 0; x < img.width(); ++x) out[x] = qRed(in[x]) > 127 ? bg : fg;
        }
        return QBrush(img);
      }
      if (!b.Pattern.isNull()) return QBrush(b.Pattern);
      return QBrush(Color(b.Color));
  }
}

QBrush TEmfDC::CurrentBrush() {
  if (!brushDirty_ && brush_ && brushFor_ == s_.Brush.get()) return *brush_;
  brush_ = MakeBrush(*s_.Brush);
  // Patterns start at the brush origin, a point of the device.
  if (brush_->style() == Qt::TexturePattern && !s_.BrushOrg.isNull()) {
    const QPointF at = playback_.map(s_.BrushOrg) - playback_.map(QPointF(0, 0));
    if (std::isfinite(at.x()) && std::isfinite(at.y())) brush_->setTransform(QTransform::fromTranslate(at.x(), at.y()));
  }
  brushFor_ = s_.Brush.get();
  brushDirty_ = false;
  return *brush_;
}

// ---------------------------------------------------------------- 7. lines and shapes

QPainterPath TEmfDC::ToTargetPath(const QPainterPath& logical) const { return ToTarget().map(logical); }

void TEmfDC::Shape(const QPainterPath& path, bool fill, bool stroke, QSizeF edgeTrim) {
  if (s_.InPath) {
    s_.Path.addPath(path);
    figureOpen_ = false;
    return;
  }
  ApplyClip();
  // Geometry reaching far past the page is cut to the page's neighbourhood first: the
  // rasterizer takes seconds over coordinates in the millions.
  const QRectF extent = path.controlPointRect();
  if (!(extent.left() >= farBounds_.left() && extent.right() <= farBounds_.right() &&
        extent.top() >= farBounds_.top() && extent.bottom() <= farBounds_.bottom())) {
    FarShape(path, fill, stroke);
    return;
  }
  const bool trimmed = edgeTrim.width() > 0 || edgeTrim.height() > 0;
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
    inside.setFillRule(path.fillRule());
    if (s_.Brush->Style == BS_HATCHED && s_.BkMode == OPAQUE)
      device_.FillPath(inside, QBrush(Color(s_.BkColor)));
    device_.FillPath(inside, CurrentBrush());
  }
  if (stroke && HasPen()) {
    QPen pen = CurrentPen();
    pen.setStyle(Qt::SolidLine);
    QPainterPathStroker stroker(pen);
    QPainterPath outline = stroker.createStroke(path);
    outline.setFillRule(Qt::WindingFill);
    device_.FillPath(outline.intersected(page), QBrush(pen.color()));
  }
}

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
void AddPolyline(QPainterPath& path, const QTransform& m, std::span<const QPointF> pts, bool move) {
  for (size_t i = 0; i < pts.size(); ++i) {
    if (i == 0 && move) path.moveTo(m.map(pts[i]));
    else path.lineTo(m.map(pts[i]));
  }
}
void AddBeziers(QPainterPath& path, const QTransform& m, std::span<const QPointF> pts) {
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
    if (n > pts.size() - at) break;
    Polyline(pts.subspan(at, n));
    at += n;
  }
}

void TEmfDC::PolyPolygon(std::span<const QPointF> pts, std::span<const uint32_t> counts) {
  QPainterPath path;
  size_t at = 0;
  for (uint32_t n : counts) {
    if (n > pts.size() - at) break;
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
      i += 2;
    } else {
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
  const QSizeF pixel(std::abs(playback_.m11()), std::abs(playback_.m22()));
  if (!std::isfinite(pixel.width()) || !std::isfinite(pixel.height())) return none;
  return pixel;
}

void TEmfDC::Rectangle(QRectF box) {
  box = InsideFrame(box);
  QPainterPath path;
  path.addPolygon(ToTarget().map(QPolygonF(box)));
  path.closeSubpath();
  Shape(path, true, true, BoxEdgeTrim());
}

void TEmfDC::RoundRect(QRectF box, QSizeF corner) {
  box = InsideFrame(box);
  QPainterPath path;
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
  if (box.width() <= 0 || box.height() <= 0) return;
  const double a1 = EllipseAngle(box, start);
  const double a2 = EllipseAngle(box, end);
  // The arc direction is what one sees on the page: a y-flipping mapping turns the
  // logical sense around.
  bool ccw = s_.ArcDirection != AD_CLOCKWISE;
  if (ToTarget().determinant() < 0) ccw = !ccw;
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
    s_.Position = path.currentPosition();
    return;
  }
  Shape(target, kind != ArcKind::Arc, true);
}

void TEmfDC::AngleArc(QPointF center, double radius, double startDeg, double sweepDeg) {
  if (!std::isfinite(radius) || !std::isfinite(startDeg) || !std::isfinite(sweepDeg)) return;
  radius = std::abs(radius);
  sweepDeg = std::clamp(sweepDeg, -3600.0, 3600.0);
  const QRectF box(center.x() - radius, center.y() - radius, 2 * radius, 2 * radius);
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

void TEmfDC::SetPixel(QPointF p, uint32_t colorRef) {
  if (s_.InPath) return;
  ApplyClip();
  const QPointF t = ToTargetPoint(p);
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

void TEmfDC::EndPath() {
  if (!s_.InPath) return;
  s_.InPath = false;
  s_.PathDone = true;
}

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
  if (s_.InPath) EndPath();
  if (!s_.PathDone) return;
  QPainterPath path = s_.Path;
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

void TEmfDC::FlattenPath() {
  if (!s_.PathDone && !s_.InPath) return;
  QPainterPath flat;
  for (const QPolygonF& poly : s_.Path.toSubpathPolygons()) flat.addPolygon(poly);
  s_.Path = flat;
  figureOpen_ = false;
}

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

// ---------------------------------------------------------------- 8. clipping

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
    region = winding ? region | r : region ^ r;
  }
  return region;
}

void TEmfDC::CombineClip(const QRegion& r, uint32_t mode) {
  if (!s_.Clip) {
    // Without a clip the whole page is visible, and stays so when something is added.
    switch (mode) {
      case RGN_AND: case RGN_COPY: s_.Clip = r; break;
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
  if (s_.MetaClip) effective = effective ? *effective & *s_.MetaClip : *s_.MetaClip;
  if (deviceClip_ && *deviceClip_ == effective) return;
  deviceClip_ = effective;
  device_.SetClip(effective);
}

namespace {
// A logical rectangle as region rectangle, its edges kept where QRect arithmetic cannot
// overflow (far beyond any page).
QRect ClipRect(QRectF r) {
  constexpr double kLimit = 1 << 28;
  r = r.normalized();
  const double l = std::clamp(std::floor(r.left()), -kLimit, kLimit);
  const double t = std::clamp(std::floor(r.top()), -kLimit, kLimit);
  const double rr = std::clamp(std::ceil(r.right()), -kLimit, kLimit);
  const double b = std::clamp(std::ceil(r.bottom()), -kLimit, kLimit);
  return QRect(int(l), int(t), int(rr - l), int(b - t));
}
}  // namespace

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
  const QPointF v = ToTarget().map(d) - ToTarget().map(QPointF(0, 0));
  if (!std::isfinite(v.x()) || !std::isfinite(v.y()) || std::abs(v.x()) > 1e7 || std::abs(v.y()) > 1e7) return;
  s_.Clip->translate(int(std::lround(v.x())), int(std::lround(v.y())));
  ApplyClip();
}

void TEmfDC::SetMetaRegion() {
  if (!s_.Clip) return;
  s_.MetaClip = s_.MetaClip ? *s_.MetaClip & *s_.Clip : *s_.Clip;
  s_.Clip.reset();
  ApplyClip();
}

void TEmfDC::SelectClipRegion(std::span<const QRect> rects, uint32_t mode, bool present) {
  if (mode == RGN_COPY && !present) {
    s_.Clip.reset();
    ApplyClip();
    return;
  }
  CombineClip(RegionFromRects(rects, playback_), mode);
}

void TEmfDC::SelectClipPath(uint32_t mode) {
  if (s_.InPath) EndPath();
  if (!s_.PathDone) return;
  QPainterPath path = s_.Path;
  path.setFillRule(s_.PolyFillMode == WINDING ? Qt::WindingFill : Qt::OddEvenFill);
  AbortPath();
  CombineClip(RegionFromPath(path), mode);
}

namespace {
QPainterPath RectsPath(std::span<const QRect> rects) {
  QPainterPath path;
  for (const QRect& r : rects) path.addRect(QRectF(r.left(), r.top(), r.width(), r.height()));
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
  device_.PatBlt(ToTargetPath(RectsPath(rects)), QBrush(Qt::black), DSTINVERT);
}

void TEmfDC::GradientRect(QRectF r, QColor a, QColor b, bool vertical) {
  // The colours run from the first vertex to the second, whichever side each lies on.
  const QPointF from = r.topLeft(), to = vertical ? QPointF(r.left(), r.bottom()) : QPointF(r.right(), r.top());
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
  if (!(extent.left() >= farBounds_.left() && extent.right() <= farBounds_.right() &&
        extent.top() >= farBounds_.top() && extent.bottom() <= farBounds_.bottom()))
    return;
  const QRect box = extent.toAlignedRect() & targetPixels_;
  if (box.isEmpty()) return;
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
      const double w0 = ((t[1].y() - t[2].y()) * (px - t[2].x()) + (t[2].x() - t[1].x()) * (py - t[2].y())) / det;
      const double w1 = ((t[2].y() - t[0].y()) * (px - t[2].x()) + (t[0].x() - t[2].x()) * (py - t[2].y())) / det;
      const double w2 = 1 - w0 - w1;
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

// ---------------------------------------------------------------- 9. text

namespace {
bool SameFace(const std::u16string& asked, const QString& got) {
  return QString::fromStdU16String(asked).compare(got, Qt::CaseInsensitive) == 0;
}
}  // namespace

void TEmfDC::Text(const TTextItem& item) {
  const TFontObject& fontObj = *s_.Font;
  const fonts::TResolvedFont& font = fontObj.Get();
  const bool glyphIndices = item.Options & ETO_GLYPH_INDEX;
  const QTransform& m = ToTarget();
  const QPointF ref = (s_.TextAlign & TA_UPDATECP) ? s_.Position : item.Reference;

  ApplyClip();
  if ((item.Options & ETO_OPAQUE) && !item.Rect.isEmpty()) {
    QPainterPath box;
    box.addPolygon(m.map(QPolygonF(Normalized(item.Rect))));
    box.closeSubpath();
    device_.FillPath(box, QBrush(Color(s_.BkColor)));
  }

  // Text space: x along the baseline, y down, in logical units, the reference point at
  // the origin. In the compatible graphics mode text stays upright whatever the axes
  // do; the advanced mode lets the world transform turn and mirror it.
  const double esc = fontObj.LogFont.Escapement / 10.0;
  QTransform toTarget;
  const QTransform lin = Linear(m);
  const QTransform at = QTransform::fromTranslate(m.map(ref).x(), m.map(ref).y());
  if (item.GraphicsMode == GM_ADVANCED || s_.GraphicsMode == GM_ADVANCED) {
    const QTransform flip = lin.determinant() < 0 ? QTransform::fromScale(1, -1) : QTransform();
    toTarget = QTransform().rotate(-esc) * flip * lin * at;
  } else {
    const double sx = std::hypot(lin.m11(), lin.m12());
    const double sy = std::hypot(lin.m21(), lin.m22());
    toTarget = QTransform::fromScale(sx, sy) * QTransform().rotate(-esc) * at;
  }
  if (!Finite(toTarget)) return;

  // Advances: the record's own, else the local font's.
  const size_t n = item.Text.size();
  std::vector<int32_t> adv;
  if (item.Dx.size() >= n) adv.assign(item.Dx.begin(), item.Dx.begin() + n);
  else if (!glyphIndices) adv = fonts::CharAdvances(font, item.Text);
  else adv.assign(n, 0);
  double width = 0;
  for (int32_t a : adv) width += a;

  double x0 = 0;
  if ((s_.TextAlign & TA_CENTER) == TA_CENTER) x0 = -width / 2;
  else if ((s_.TextAlign & TA_CENTER) == TA_RIGHT) x0 = -width;
  double baseline = 0;
  if ((s_.TextAlign & TA_BASELINE) == TA_BASELINE) baseline = 0;
  else if ((s_.TextAlign & TA_BASELINE) == TA_BOTTOM) baseline = -font.Descent;
  else baseline = font.Ascent;

  if (s_.BkMode == OPAQUE && n > 0) {
    QPainterPath cell;
    cell.addPolygon(toTarget.map(QPolygonF(QRectF(x0, baseline - font.Ascent, width, font.Height()))));
    cell.closeSubpath();
    device_.FillPath(cell, QBrush(Color(s_.BkColor)));
  }

  // Glyph indices name glyphs of the writer's font; they mean the same here only when
  // that very face is installed. Otherwise nothing is drawn rather than wrong glyphs.
  const bool drawable = n > 0 && (!glyphIndices || SameFace(fontObj.LogFont.Face(), font.Family));
  if (glyphIndices && n > 0 && !drawable) NoteSkipped();
  if (drawable) {
    TTextRun run;
    run.ToTarget = toTarget;
    run.Font = font.Font;
    run.Color = Color(s_.TextColor);
    run.Underline = fontObj.LogFont.Underline;
    run.StrikeOut = fontObj.LogFont.StrikeOut;
    run.Start = x0;
    run.Width = width;
    run.Baseline = baseline;
    double x = x0, y = baseline;
    if (glyphIndices) {
      run.Glyphs.reserve(n);
      for (size_t i = 0; i < n; ++i) {
        run.Glyphs.push_back(item.Text[i]);
        run.Positions.emplace_back(x, y);
        x += adv[i];
        if (i < item.Dy.size()) y -= item.Dy[i];
      }
    } else {
      run.Text = QString::fromStdU16String(item.Text);
      for (size_t i = 0; i < n; ++i) {
        // The second half of a surrogate pair shares its glyph with the first.
        const bool low = QChar::isLowSurrogate(item.Text[i]) && i > 0 && QChar::isHighSurrogate(item.Text[i - 1]);
        if (!low) run.Positions.emplace_back(x, y);
        x += adv[i];
        if (i < item.Dy.size()) y -= item.Dy[i];
      }
    }
    if (item.Options & ETO_CLIPPED) {
      run.Clip.addPolygon(m.map(QPolygonF(Normalized(item.Rect))));
      run.Clip.closeSubpath();
    }
    device_.DrawText(run);
  }

  if (s_.TextAlign & TA_UPDATECP) {
    double end = 0;
    if ((s_.TextAlign & TA_CENTER) == TA_RIGHT) end = -width;
    else if ((s_.TextAlign & TA_CENTER) == TA_LEFT) end = width;
    bool ok = false;
    const QTransform back = m.inverted(&ok);
    if (ok) s_.Position = back.map(toTarget.map(QPointF(end, 0)));
  }
}

// ---------------------------------------------------------------- 10. bitmaps

void TEmfDC::Blit(const TBlit& blit) {
  if (s_.InPath) return;
  ApplyClip();
  const QRectF d = blit.Dest;
  if (blit.Source.isNull()) {
    QPainterPath area;
    area.addPolygon(ToTarget().map(QPolygonF(Normalized(d))));
    area.closeSubpath();
    device_.PatBlt(area, HasBrush() ? CurrentBrush() : QBrush(Qt::NoBrush), blit.Rop);
    return;
  }
  QTransform imageToLogical;
  if (blit.Parallelogram) {
    const auto& p = *blit.Parallelogram;
    const double w = blit.Source.width(), h = blit.Source.height();
    imageToLogical = QTransform((p[1].x() - p[0].x()) / w, (p[1].y() - p[0].y()) / w, (p[2].x() - p[0].x()) / h,
                                (p[2].y() - p[0].y()) / h, p[0].x(), p[0].y());
    if (!imageToLogical.isInvertible()) return;
  } else {
    if (d.width() == 0 || d.height() == 0) return;
    imageToLogical = QTransform::fromScale(d.width() / blit.Source.width(), d.height() / blit.Source.height()) *
                     QTransform::fromTranslate(d.left(), d.top());
  }
  const QTransform imageToTarget = imageToLogical * ToTarget();
  if (!Finite(imageToTarget)) return;
  const QBrush pattern = gdi::RopUsesPattern(blit.Rop) && HasBrush() ? CurrentBrush() : QBrush();
  device_.DrawImage(blit.Source, imageToTarget, blit.Rop, blit.Opacity, s_.StretchMode == HALFTONE, pattern);
}

}  // namespace emf
