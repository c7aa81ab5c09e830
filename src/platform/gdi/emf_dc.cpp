// The device context of the EMF player; see emf_dc.h. This part holds the state: stock
// objects, construction (the playback transform from frame to target), save/restore and
// simple state, the object table, and pens and brushes as Qt sees them. The other concerns
// live beside it, along the decoder's record families:
//   emf_dc_mapping.cpp  mapping modes, window/viewport and world transform
//   emf_dc_shapes.cpp   lines, shapes and the path bracket
//   emf_dc_regions.cpp  clipping and regions
//   emf_dc_text.cpp     text
//   emf_dc_bitmaps.cpp  bitmaps and gradient fills
#include "platform/gdi/emf_dc_internal.h"

#include "platform/gdi/player.h"

namespace emf {

using namespace dc_detail;

namespace {

// Saves nested deeper than this are ignored; no real page comes near it.
constexpr size_t kMaxSaveDepth = 4096;
// The object table never grows beyond this, whatever a damaged header claims.
constexpr uint32_t kMaxObjects = 65536;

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
}  // namespace emf
