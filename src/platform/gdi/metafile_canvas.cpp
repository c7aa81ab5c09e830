// TMetafileCanvas: records what is drawn as EMF records that any reader plays as we
// drew it.
//
//   - The canvas state (pen, brush, font, background, text colour) is turned into
//     records only when a drawing call needs it and it changed since the last call.
//   - Objects live in the metafile's object table from their creation until the next
//     object of their kind replaces them; the null pen and brush are stock objects.
//     Before deleting the last ones the stock defaults are selected back, so no object
//     is deleted while it is selected.
//   - Text is EMR_EXTTEXTOUTW with the advance of every character, taken from the same
//     resolved font the player draws with, so every reader places each glyph where we
//     measured it.
//   - When the canvas goes, EMR_EOF ends the records and the header goes in front: the
//     bounds of what was drawn, the frame from the picture's pixel size through the
//     screen's physical size, the screen's sizes, and the counts.
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <numeric>
#include <optional>

#include "platform/checked.h"
#include "platform/gdi/canvas.h"
#include "platform/gdi/emf_records.h"
#include "platform/gdi/emf_writer.h"
#include "platform/gdi/fonts.h"
#include "platform/gdi/player.h"
#include "platform/screen.h"

using namespace emf;

namespace {

int32_t HalfWidth(const TPen& pen) {
  if (pen.Style == psClear || pen.Width <= 1) return 0;
  return (pen.Width + 1) / 2;
}

TRect PointsBox(const std::vector<TPoint>& points) {
  TRect r{points[0].X, points[0].Y, points[0].X, points[0].Y};
  for (const TPoint& p : points) {
    r.Left = std::min(r.Left, p.X);
    r.Top = std::min(r.Top, p.Y);
    r.Right = std::max(r.Right, p.X);
    r.Bottom = std::max(r.Bottom, p.Y);
  }
  return r;
}

bool FitsInt16(const std::vector<TPoint>& points) {
  return std::all_of(points.begin(), points.end(), [](const TPoint& p) {
    return p.X >= INT16_MIN && p.X <= INT16_MAX && p.Y >= INT16_MIN && p.Y <= INT16_MAX;
  });
}

}  // namespace

class TMetafileCanvas::Recorder {
 public:
  explicit Recorder(TSize pixelSize) {
    TScreenMetrics m = Screen().Metrics();
    device_.PixelSize = pixelSize;
    device_.HorzRes = m.HorzRes;
    device_.VertRes = m.VertRes;
    device_.HorzSize = m.HorzSize;
    device_.VertSize = m.VertSize;
  }

  EmfWriter& W() { return w_; }

  // --- objects -------------------------------------------------------------------------

  void UsePen(const TPen& pen) {
    if (pen_ && *pen_ == pen) return;
    pen_ = pen;
    if (pen.Style == psClear) {
      Replace(penHandle_, 0, kStockFlag | NULL_PEN);
      return;
    }
    uint32_t h = Alloc();
    RecordBuilder r(EMR_CREATEPEN);
    r.U32(h);
    r.U32(static_cast<uint32_t>(pen.Style));  // the pen styles carry the record's numbers
    r.Point(std::max(pen.Width, 0), 0);
    r.U32(ColorToRGB(pen.Color));
    w_.Add(r);
    Replace(penHandle_, h, h);
  }

  void UseBrush(const TBrush& brush) {
    if (brush_ && *brush_ == brush) return;
    brush_ = brush;
    if (brush.Style == bsClear) {
      Replace(brushHandle_, 0, kStockFlag | NULL_BRUSH);
      return;
    }
    uint32_t h = Alloc();
    RecordBuilder r(EMR_CREATEBRUSHINDIRECT);
    r.U32(h);
    if (brush.Style == bsSolid) {
      r.U32(BS_SOLID).U32(ColorToRGB(brush.Color)).U32(0);
    } else {
      r.U32(BS_HATCHED).U32(ColorToRGB(brush.Color)).U32(static_cast<uint32_t>(brush.Style - bsHorizontal));
    }
    w_.Add(r);
    Replace(brushHandle_, h, h);
  }

  void UseFont(const fonts::LogFontW& lf) {
    if (font_ && *font_ == lf) return;
    font_ = lf;
    uint32_t h = Alloc();
    RecordBuilder r(EMR_EXTCREATEFONTINDIRECTW);
    r.U32(h);
    std::vector<uint8_t> elw;
    lf.Write(elw);
    // The rest of the extended logical font (full name, style, version fields, panose)
    // stays empty: readers take the face from the logical font.
    elw.resize(kExtLogFontWSize, 0);
    r.Bytes(elw.data(), elw.size());
    w_.Add(r);
    Replace(fontHandle_, h, h);
  }

  // The background follows the brush: opaque in the brush's colour when it is solid,
  // transparent otherwise (text cells, hatch gaps and dash gaps alike).
  void UseBackground(const TBrush& brush) {
    uint32_t mode = brush.Style == bsSolid ? OPAQUE : TRANSPARENT;
    if (bkMode_ != mode) {
      w_.OneU32(EMR_SETBKMODE, mode);
      bkMode_ = mode;
    }
    if (mode == OPAQUE) {
      TColor c = ColorToRGB(brush.Color);
      if (bkColor_ != c) {
        w_.OneU32(EMR_SETBKCOLOR, c);
        bkColor_ = c;
      }
    }
  }

  void UseTextColor(TColor color) {
    TColor c = ColorToRGB(color);
    if (textColor_ != c) {
      w_.OneU32(EMR_SETTEXTCOLOR, c);
      textColor_ = c;
    }
    if (!textAlign_) {
      // Top-left reference point, no current-position update: said once so that a
      // reader with other defaults still hangs the text from (x, y).
      w_.OneU32(EMR_SETTEXTALIGN, TA_TOP | TA_LEFT | TA_NOUPDATECP);
      textAlign_ = true;
    }
  }

  void Forget() {
    pen_.reset();
    brush_.reset();
    font_.reset();
    bkMode_.reset();
    bkColor_.reset();
    textColor_.reset();
    textAlign_ = false;
  }

  // --- table ---------------------------------------------------------------------------

  // Takes every object handle a caller wants to use on its own (a replayed metafile's
  // objects), so that none collides with ours.
  uint32_t Alloc() {
    for (uint32_t i = 1; i < used_.size(); ++i)
      if (!used_[i]) {
        used_[i] = true;
        return i;
      }
    used_.push_back(true);
    return static_cast<uint32_t>(used_.size() - 1);
  }
  void Free(uint32_t h) {
    if (h > 0 && h < used_.size()) used_[h] = false;
  }
  uint16_t TableSize() const { return static_cast<uint16_t>(std::min<size_t>(used_.size(), 0xFFFF)); }

  // Selects `select` (a handle or a stock object) in place of the object in `slot`,
  // then deletes the object it replaced.
  void Replace(uint32_t& slot, uint32_t newHandle, uint32_t select) {
    w_.OneU32(EMR_SELECTOBJECT, select);
    if (slot != 0) {
      w_.OneU32(EMR_DELETEOBJECT, slot);
      Free(slot);
    }
    slot = newHandle;
  }

  std::vector<uint8_t> Finish() {
    if (penHandle_ != 0) Replace(penHandle_, 0, kStockFlag | BLACK_PEN);
    if (brushHandle_ != 0) Replace(brushHandle_, 0, kStockFlag | WHITE_BRUSH);
    if (fontHandle_ != 0) Replace(fontHandle_, 0, kStockFlag | SYSTEM_FONT);
    return w_.Finish(device_, TableSize());
  }

  const HeaderDevice& Device() const { return device_; }
  // Records the records of `mf` placed into `target`; false (and nothing recorded)
  // when the metafile needs more than this form can carry.
  bool Replay(const TMetafile& mf, const TRect& target);
  // Records `mf` played into `target` as a bitmap.
  void Picture(const TMetafile& mf, const TRect& target);
  // EMR_EXTTEXTOUTW of a text at (x, y), clipped to `clip` when given.
  void Text(const TFont& font, const TBrush& brush, const TRect* clip, int32_t x, int32_t y,
            const std::string& text);
  TPoint pos;

 private:
  // A picture on its way into our records.
  struct TReplay {
    QTransform place;               // its frame onto the target
    QTransform world;               // its own world transform
    std::vector<uint32_t> map;      // its object index -> ours (0: none)
    std::vector<uint32_t> mine;     // ours taken for it
    std::vector<QTransform> saved;  // its world transform at each of its saves
    uint32_t Ours(uint32_t inner) const { return inner < map.size() ? map[inner] : 0; }
  };
  bool Carriable(const TMetafile& mf) const;
  void ReplayRecord(TReplay& p, uint32_t type, checked::Reader r);
  void ReplayObject(TReplay& p, uint32_t type, checked::Reader r);
  void ReplayState(TReplay& p, uint32_t type, checked::Reader r);
  void EndReplay(const TReplay& p);
  void AddPlacedBounds(const TRect& bounds, const QTransform& place);

  EmfWriter w_;
  HeaderDevice device_;
  std::vector<bool> used_{true};  // entry 0 is the metafile itself
  uint32_t penHandle_ = 0, brushHandle_ = 0, fontHandle_ = 0;
  std::optional<TPen> pen_;
  std::optional<TBrush> brush_;
  std::optional<fonts::LogFontW> font_;
  std::optional<uint32_t> bkMode_;
  std::optional<TColor> bkColor_;
  std::optional<TColor> textColor_;
  bool textAlign_ = false;
};

TMetafileCanvas::TMetafileCanvas(TMetafile& target)
    : rec_(std::make_unique<Recorder>(TSize{target.Width(), target.Height()})), target_(target) {}

TMetafileCanvas::~TMetafileCanvas() {
  try {
    std::vector<uint8_t> bytes = rec_->Finish();
    target_.LoadFromBytes(std::move(bytes));
  } catch (...) {
    // A destructor must not throw; the writer only produces what the container
    // accepts, so this is out of memory at worst, and the metafile stays as it was.
  }
}

void TMetafileCanvas::MoveTo(int32_t x, int32_t y) {
  rec_->W().PointRecord(EMR_MOVETOEX, x, y);
  rec_->pos = TPoint{x, y};
}

void TMetafileCanvas::LineTo(int32_t x, int32_t y) {
  rec_->UsePen(Pen);
  rec_->UseBackground(Brush);
  rec_->W().PointRecord(EMR_LINETO, x, y);
  if (Pen.Style != psClear) {
    int32_t hw = HalfWidth(Pen);
    TPoint a = rec_->pos;
    rec_->W().AddBounds(std::min(a.X, x) - hw, std::min(a.Y, y) - hw, std::max(a.X, x) + hw,
                        std::max(a.Y, y) + hw);
  }
  rec_->pos = TPoint{x, y};
}

namespace {
// The pixels a figure in the box [l, r) x [t, b) covers, inclusive: one less each way
// without a pen, the pen's outer half beyond the box for wide pens.
void FigureBounds(EmfWriter& w, const TPen& pen, int32_t l, int32_t t, int32_t r, int32_t b) {
  if (r < l) std::swap(l, r);
  if (b < t) std::swap(t, b);
  if (pen.Style == psClear) {
    if (r - l >= 2 && b - t >= 2) w.AddBounds(l, t, r - 2, b - 2);
    return;
  }
  if (r - l < 1 || b - t < 1) return;
  int32_t hw = pen.Style == psInsideFrame ? 0 : HalfWidth(pen);
  w.AddBounds(l - hw, t - hw, r - 1 + hw, b - 1 + hw);
}
}  // namespace

void TMetafileCanvas::Rectangle(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  rec_->UsePen(Pen);
  rec_->UseBrush(Brush);
  rec_->UseBackground(Brush);
  rec_->W().RectRecord(EMR_RECTANGLE, TRect{left, top, right, bottom});
  FigureBounds(rec_->W(), Pen, left, top, right, bottom);
}

void TMetafileCanvas::RoundRect(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t cornerW,
                                int32_t cornerH) {
  rec_->UsePen(Pen);
  rec_->UseBrush(Brush);
  rec_->UseBackground(Brush);
  RecordBuilder r(EMR_ROUNDRECT);
  r.Rect(TRect{left, top, right, bottom}).I32(cornerW).I32(cornerH);
  rec_->W().Add(r);
  FigureBounds(rec_->W(), Pen, left, top, right, bottom);
}

void TMetafileCanvas::Ellipse(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  rec_->UsePen(Pen);
  rec_->UseBrush(Brush);
  rec_->UseBackground(Brush);
  rec_->W().RectRecord(EMR_ELLIPSE, TRect{left, top, right, bottom});
  FigureBounds(rec_->W(), Pen, left, top, right, bottom);
}

void TMetafileCanvas::FillRect(const TRect& rect) {
  if (Brush.Style == bsClear || rect.Right <= rect.Left || rect.Bottom <= rect.Top) return;
  // A rectangle without outline fills one pixel less each way, so the box grows by
  // one to fill exactly [Left, Right) x [Top, Bottom).
  TPen nullPen;
  nullPen.Style = psClear;
  rec_->UsePen(nullPen);
  rec_->UseBrush(Brush);
  rec_->UseBackground(Brush);
  rec_->W().RectRecord(EMR_RECTANGLE, TRect{rect.Left, rect.Top, rect.Right + 1, rect.Bottom + 1});
  rec_->W().AddBounds(rect.Left, rect.Top, rect.Right - 1, rect.Bottom - 1);
}

namespace {
void PolyRecord(EmfWriter& w, uint32_t type16, uint32_t type32, const std::vector<TPoint>& points,
                const TRect& box) {
  bool small = FitsInt16(points);
  RecordBuilder r(small ? type16 : type32);
  r.Rect(box).U32(static_cast<uint32_t>(points.size()));
  for (const TPoint& p : points) {
    if (small)
      r.I16(static_cast<int16_t>(p.X)).I16(static_cast<int16_t>(p.Y));
    else
      r.I32(p.X).I32(p.Y);
  }
  w.Add(r);
}
}  // namespace

void TMetafileCanvas::Polygon(const std::vector<TPoint>& points) {
  if (points.size() < 2) return;
  rec_->UsePen(Pen);
  rec_->UseBrush(Brush);
  rec_->UseBackground(Brush);
  TRect box = PointsBox(points);
  PolyRecord(rec_->W(), EMR_POLYGON16, EMR_POLYGON, points, box);
  int32_t hw = HalfWidth(Pen);
  rec_->W().AddBounds(box.Left - hw, box.Top - hw, box.Right + hw, box.Bottom + hw);
}

void TMetafileCanvas::Polyline(const std::vector<TPoint>& points) {
  if (points.size() < 2) return;
  rec_->UsePen(Pen);
  rec_->UseBackground(Brush);
  TRect box = PointsBox(points);
  PolyRecord(rec_->W(), EMR_POLYLINE16, EMR_POLYLINE, points, box);
  if (Pen.Style != psClear) {
    int32_t hw = HalfWidth(Pen);
    rec_->W().AddBounds(box.Left - hw, box.Top - hw, box.Right + hw, box.Bottom + hw);
  }
}

namespace {

// The device pixels a text cell covers, inclusive, turned by the escapement about its
// reference point.
TRect TextBox(int32_t x, int32_t y, int64_t width, int32_t height, int32_t escapement) {
  if (escapement % 3600 == 0)
    return TRect{x, y, static_cast<int32_t>(x + width - 1), y + height - 1};
  double a = escapement / 10.0 * M_PI / 180.0;
  double c = std::cos(a), s = std::sin(a);
  double xs[4], ys[4];
  const double px[4] = {0, static_cast<double>(width), static_cast<double>(width), 0};
  const double py[4] = {0, 0, static_cast<double>(height), static_cast<double>(height)};
  for (int i = 0; i < 4; ++i) {
    // Counter-clockwise on the screen, where y grows downwards.
    xs[i] = x + px[i] * c + py[i] * s;
    ys[i] = y - px[i] * s + py[i] * c;
  }
  return TRect{static_cast<int32_t>(std::floor(*std::min_element(xs, xs + 4))),
               static_cast<int32_t>(std::floor(*std::min_element(ys, ys + 4))),
               static_cast<int32_t>(std::ceil(*std::max_element(xs, xs + 4))),
               static_cast<int32_t>(std::ceil(*std::max_element(ys, ys + 4)))};
}

}  // namespace

void TMetafileCanvas::TextOut(int32_t x, int32_t y, const std::string& text) {
  rec_->Text(Font, Brush, nullptr, x, y, text);
  // The pen moves to the end of the text, as the class library's canvas does.
  MoveTo(x + TextWidth(text), y);
}

void TMetafileCanvas::TextRect(const TRect& clip, int32_t x, int32_t y, const std::string& text) {
  rec_->Text(Font, Brush, &clip, x, y, text);
}

void TMetafileCanvas::Recorder::Text(const TFont& font, const TBrush& brush, const TRect* clipRect,
                                     int32_t x, int32_t y, const std::string& text) {
  const bool clipped = clipRect != nullptr;
  const TRect clip = clipped ? *clipRect : TRect{};
  std::u16string u16 = ToUtf16(text);
  if (u16.empty()) return;
  fonts::LogFontW lf = fonts::FromTFont(font);
  fonts::TResolvedFont rf = fonts::Resolve(lf);
  std::vector<int32_t> dx = fonts::CharAdvances(rf, u16);
  int64_t total = std::accumulate(dx.begin(), dx.end(), int64_t{0});
  int32_t cell = static_cast<int32_t>(std::lround(rf.Height()));

  UseFont(lf);
  UseTextColor(font.Color);
  UseBackground(brush);

  TRect box = TextBox(x, y, total, cell, font.Escapement);
  if (clipped) {
    box.Left = std::max(box.Left, clip.Left);
    box.Top = std::max(box.Top, clip.Top);
    box.Right = std::min(box.Right, clip.Right - 1);
    box.Bottom = std::min(box.Bottom, clip.Bottom - 1);
  }
  bool visible = box.Left <= box.Right && box.Top <= box.Bottom && total > 0;

  const uint32_t n = static_cast<uint32_t>(u16.size());
  const uint32_t offString = kExtTextOutWFixed;
  const uint32_t offDx = offString + ((n * 2 + 3) & ~3u);
  const auto& dev = device_;
  // Scale of page units to 0.01 mm; readers in the compatible graphics mode may use it.
  float scaleX = dev.HorzRes > 0 ? static_cast<float>(dev.HorzSize * 100.0 / dev.HorzRes) : 0.0f;
  float scaleY = dev.VertRes > 0 ? static_cast<float>(dev.VertSize * 100.0 / dev.VertRes) : 0.0f;

  // A clipped text also clips its opaque cell; the clip region says so to every reader,
  // also to those that apply the text's own clipping rectangle to the glyphs alone.
  if (clipped) {
    w_.Simple(EMR_SAVEDC);
    w_.RectRecord(EMR_INTERSECTCLIPRECT, clip);
  }
  RecordBuilder r(EMR_EXTTEXTOUTW);
  r.Rect(visible ? box : TRect{0, 0, -1, -1});
  r.U32(GM_COMPATIBLE).F32(scaleX).F32(scaleY);
  r.Point(x, y);
  r.U32(n).U32(offString);
  r.U32(clipped ? uint32_t{ETO_CLIPPED} : 0u);
  r.Rect(clipped ? clip : TRect{0, 0, -1, -1});
  r.U32(offDx);
  for (char16_t c : u16) r.I16(static_cast<int16_t>(c));
  r.Pad4();
  for (int32_t d : dx) r.I32(d);
  w_.Add(r);
  // The saved state is the one selected above, so what this recorder tracks stays true.
  if (clipped) w_.OneU32(EMR_RESTOREDC, static_cast<uint32_t>(-1));
  if (visible) w_.AddBounds(box.Left, box.Top, box.Right, box.Bottom);
}

TSize TMetafileCanvas::TextExtent(const std::string& text) { return MeasureText(Font, text); }

void TMetafileCanvas::StretchDraw(const TRect& rect, const TMetafile& metafile) {
  if (metafile.Empty() || rect.Right == rect.Left || rect.Bottom == rect.Top) return;
  if (rec_->Replay(metafile, rect)) return;
  rec_->Picture(metafile, rect);
}

void TMetafileCanvas::Refresh() {
  // Records every piece of state again at the next drawing call.
  rec_->Forget();
}

// ---------------------------------------------------------------------------------------
// Stretch-drawing a metafile
//
// The inner metafile's own records go into ours, bracketed by SAVEDC / RESTOREDC, with a
// world transform that puts its frame onto the target rectangle, so that the picture stays
// vector and text stays text. What that needs:
//   - its object indices are moved to free entries of our table, and objects it leaves
//     alive are deleted after it;
//   - its world transforms are composed with the placement (and re-issued as SET);
//   - its saves and restores cannot reach below the bracket;
//   - its comments (EMF+ and others) are left out: the ordinary records draw the page.
// Mapping modes, window and viewport records and device-unit clip regions would have to
// be applied after the placement, which a world transform cannot express; a metafile with
// any of them, or with a record not known here, is recorded as a bitmap instead.

namespace {

enum class Treat { Copy, Drop, Object, State, Unsupported };

Treat TreatmentOf(uint32_t type) {
  switch (type) {
    case EMR_HEADER: case EMR_EOF: case EMR_GDICOMMENT:
      return Treat::Drop;
    case EMR_CREATEPEN: case EMR_EXTCREATEPEN: case EMR_CREATEBRUSHINDIRECT:
    case EMR_EXTCREATEFONTINDIRECTW: case EMR_CREATEMONOBRUSH: case EMR_CREATEDIBPATTERNBRUSHPT:
    case EMR_CREATEPALETTE: case EMR_SELECTOBJECT: case EMR_DELETEOBJECT: case EMR_SELECTPALETTE:
    case EMR_SETPALETTEENTRIES: case EMR_RESIZEPALETTE:
      return Treat::Object;
    case EMR_SAVEDC: case EMR_RESTOREDC: case EMR_SETWORLDTRANSFORM: case EMR_MODIFYWORLDTRANSFORM:
    case EMR_SETMAPMODE:
      return Treat::State;
    case EMR_POLYBEZIER: case EMR_POLYGON: case EMR_POLYLINE: case EMR_POLYBEZIERTO:
    case EMR_POLYLINETO: case EMR_POLYPOLYLINE: case EMR_POLYPOLYGON: case EMR_SETBRUSHORGEX:
    case EMR_SETPIXELV: case EMR_SETMAPPERFLAGS: case EMR_SETBKMODE: case EMR_SETPOLYFILLMODE:
    case EMR_SETROP2: case EMR_SETSTRETCHBLTMODE: case EMR_SETTEXTALIGN: case EMR_SETCOLORADJUSTMENT:
    case EMR_SETTEXTCOLOR: case EMR_SETBKCOLOR: case EMR_MOVETOEX: case EMR_EXCLUDECLIPRECT:
    case EMR_INTERSECTCLIPRECT: case EMR_ANGLEARC: case EMR_ELLIPSE: case EMR_RECTANGLE:
    case EMR_ROUNDRECT: case EMR_ARC: case EMR_CHORD: case EMR_PIE: case EMR_REALIZEPALETTE:
    case EMR_EXTFLOODFILL: case EMR_LINETO: case EMR_ARCTO: case EMR_POLYDRAW:
    case EMR_SETARCDIRECTION: case EMR_SETMITERLIMIT: case EMR_BEGINPATH: case EMR_ENDPATH:
    case EMR_CLOSEFIGURE: case EMR_FILLPATH: case EMR_STROKEANDFILLPATH: case EMR_STROKEPATH:
    case EMR_FLATTENPATH: case EMR_WIDENPATH: case EMR_SELECTCLIPPATH: case EMR_ABORTPATH:
    case EMR_BITBLT: case EMR_STRETCHBLT: case EMR_MASKBLT: case EMR_PLGBLT:
    case EMR_SETDIBITSTODEVICE: case EMR_STRETCHDIBITS: case EMR_EXTTEXTOUTA: case EMR_EXTTEXTOUTW:
    case EMR_POLYBEZIER16: case EMR_POLYGON16: case EMR_POLYLINE16: case EMR_POLYBEZIERTO16:
    case EMR_POLYLINETO16: case EMR_POLYPOLYLINE16: case EMR_POLYPOLYGON16: case EMR_POLYDRAW16:
    case EMR_POLYTEXTOUTA: case EMR_POLYTEXTOUTW: case EMR_SETICMMODE: case EMR_SMALLTEXTOUT:
    case EMR_ALPHABLEND: case EMR_TRANSPARENTBLT: case EMR_GRADIENTFILL:
    case EMR_SETTEXTJUSTIFICATION:
      return Treat::Copy;
    default:
      return Treat::Unsupported;
  }
}

// Of the object records, those that make an object (the others name one).
bool Creates(uint32_t type) {
  return type != EMR_SELECTOBJECT && type != EMR_DELETEOBJECT && type != EMR_SELECTPALETTE &&
         type != EMR_SETPALETTEENTRIES && type != EMR_RESIZEPALETTE;
}

// Walks the records after the header up to EMR_EOF, while `f` says go on; false when
// `f` stopped it or the chain is broken.
template <typename F>
bool EachRecord(const TMetafile& mf, F&& f) {
  const std::vector<uint8_t>& b = mf.Bytes();
  TEmfHeaderInfo header;
  uint32_t headerSize = 0;
  if (!ReadEmfHeader(b.data(), b.size(), header, headerSize)) return false;
  TRecordChain chain(b.data(), b.size(), headerSize);
  TRecord rec;
  while (chain.Next(rec)) {
    if (!f(rec.Type, rec.Data)) return false;
    if (rec.Type == EMR_EOF) return true;
  }
  return !chain.Broken();
}

std::vector<uint8_t> CopyOf(const checked::Reader& r) { return std::vector<uint8_t>(r.Data(), r.Data() + r.Size()); }

void XFormRecord(EmfWriter& w, const QTransform& x) {
  RecordBuilder r(EMR_SETWORLDTRANSFORM);
  r.F32(float(x.m11())).F32(float(x.m12())).F32(float(x.m21())).F32(float(x.m22())).F32(float(x.dx())).F32(float(x.dy()));
  w.Add(r);
}

// The placement: the picture's frame, in its reference pixels, onto the target.
std::optional<QTransform> Placement(const TEmfHeaderInfo& header, const TRect& target) {
  const QRectF frame = PictureRectInPixels(header);
  const double m11 = target.Width() / frame.width();
  const double m22 = target.Height() / frame.height();
  const QTransform place(m11, 0, 0, m22, target.Left - frame.left() * m11, target.Top - frame.top() * m22);
  if (!AllFinite(place)) return std::nullopt;
  return place;
}

}  // namespace

bool TMetafileCanvas::Recorder::Replay(const TMetafile& mf, const TRect& target) {
  if (!Carriable(mf)) return false;
  const std::optional<QTransform> place = Placement(mf.Header(), target);
  if (!place) return false;
  TReplay p;
  p.place = *place;
  w_.Simple(EMR_SAVEDC);
  XFormRecord(w_, p.place);
  EachRecord(mf, [&](uint32_t type, checked::Reader r) {
    ReplayRecord(p, type, r);
    return true;
  });
  EndReplay(p);
  AddPlacedBounds(mf.Header().Bounds, p.place);
  return true;
}

// Everything must be of a kind this form carries, and every creation may take a new
// entry of our table, which must stay within the header's 16-bit handle count.
bool TMetafileCanvas::Recorder::Carriable(const TMetafile& mf) const {
  size_t creations = 0;
  const bool supported = EachRecord(mf, [&creations](uint32_t type, checked::Reader r) {
    const Treat t = TreatmentOf(type);
    if (t == Treat::Unsupported) return false;
    if (t == Treat::Object && Creates(type)) ++creations;
    if (type == EMR_SETMAPMODE) return r.U32() == MM_TEXT;
    return true;
  });
  return supported && used_.size() + creations < 0xFFFF;
}

// One record of the picture, rewritten where it names objects, transforms or saved
// states.
void TMetafileCanvas::Recorder::ReplayRecord(TReplay& p, uint32_t type, checked::Reader r) {
  switch (TreatmentOf(type)) {
    case Treat::Drop: break;
    case Treat::Copy: w_.Add(CopyOf(r)); break;
    case Treat::Object: ReplayObject(p, type, r); break;
    default: ReplayState(p, type, r); break;
  }
}

// Its objects move to free entries of our table.
void TMetafileCanvas::Recorder::ReplayObject(TReplay& p, uint32_t type, checked::Reader r) {
  if (r.Size() < 12) return;
  const uint32_t index = r.U32();
  std::vector<uint8_t> rec = CopyOf(r);
  if (Creates(type)) {
    if (index == 0 || (index & kStockFlag) || index > 0xFFFF) return;
    if (index >= p.map.size()) p.map.resize(index + 1, 0);
    const uint32_t h = Alloc();
    p.mine.push_back(h);
    p.map[index] = h;
    checked::StoreU32(rec.data() + 8, h);
    w_.Add(std::move(rec));
    return;
  }
  if (index & kStockFlag) {
    w_.Add(std::move(rec));
    return;
  }
  const uint32_t h = p.Ours(index);
  if (h == 0) return;  // no such object: the reader would ignore it too
  checked::StoreU32(rec.data() + 8, h);
  w_.Add(std::move(rec));
  if (type == EMR_DELETEOBJECT) {
    p.map[index] = 0;
    Free(h);
    p.mine.erase(std::find(p.mine.begin(), p.mine.end(), h));
  }
}

// Its world transforms are composed with the placement (and re-issued as SET); its
// saves and restores cannot reach below the bracket.
void TMetafileCanvas::Recorder::ReplayState(TReplay& p, uint32_t type, checked::Reader r) {
  switch (type) {
    case EMR_SAVEDC:
      p.saved.push_back(p.world);
      w_.Add(CopyOf(r));
      break;
    case EMR_RESTOREDC: {
      const int32_t n = r.I32();
      const int64_t depth = static_cast<int64_t>(p.saved.size());
      // A relative restore counts back from the top; an absolute one names a save of
      // the inner picture, which lies one deeper in ours.
      const int64_t back = n < 0 ? -int64_t{n} : depth - n + 1;
      if (n == 0 || back < 1 || back > depth) break;  // would reach below the bracket
      p.world = p.saved[static_cast<size_t>(depth - back)];
      p.saved.resize(static_cast<size_t>(depth - back));
      w_.OneU32(EMR_RESTOREDC, static_cast<uint32_t>(static_cast<int32_t>(-back)));
      break;
    }
    case EMR_SETWORLDTRANSFORM: {
      const QTransform x = ReadXForm(r);
      if (!r.Ok() || !AllFinite(x)) break;
      p.world = x;
      XFormRecord(w_, p.world * p.place);
      break;
    }
    case EMR_MODIFYWORLDTRANSFORM: {
      const QTransform x = ReadXForm(r);
      const uint32_t mode = r.U32();
      if (!r.Ok() || !AllFinite(x)) break;
      const std::optional<QTransform> next = ModifiedWorld(p.world, x, mode);
      if (!next) break;
      p.world = *next;
      XFormRecord(w_, p.world * p.place);
      break;
    }
    case EMR_SETMAPMODE:
      w_.Add(CopyOf(r));  // MM_TEXT, as Carriable checked
      break;
    default: break;
  }
}

// Back to our own state, then the objects the picture left behind go.
void TMetafileCanvas::Recorder::EndReplay(const TReplay& p) {
  w_.OneU32(EMR_RESTOREDC, static_cast<uint32_t>(static_cast<int32_t>(-(static_cast<int64_t>(p.saved.size()) + 1))));
  for (uint32_t h : p.mine) {
    w_.OneU32(EMR_DELETEOBJECT, h);
    Free(h);
  }
}

// Our bounds grow by the picture's bounds, placed.
void TMetafileCanvas::Recorder::AddPlacedBounds(const TRect& ib, const QTransform& place) {
  if (ib.Right < ib.Left || ib.Bottom < ib.Top) return;
  auto X = [&](double x) { return x * place.m11() + place.dx(); };
  auto Y = [&](double y) { return y * place.m22() + place.dy(); };
  double x0 = X(ib.Left), x1 = X(ib.Right + 1.0), y0 = Y(ib.Top), y1 = Y(ib.Bottom + 1.0);
  if (x0 > x1) std::swap(x0, x1);
  if (y0 > y1) std::swap(y0, y1);
  auto clampI = [](double v) { return static_cast<int32_t>(std::clamp(v, -2.0e9, 2.0e9)); };
  w_.AddBounds(clampI(std::floor(x0)), clampI(std::floor(y0)), clampI(std::ceil(x1) - 1), clampI(std::ceil(y1) - 1));
}

void TMetafileCanvas::Recorder::Picture(const TMetafile& mf, const TRect& target) {
  // The picture played into an image of the target's size (at most kMaxSide pixels a
  // side; the record stretches it the rest of the way) on white, as on a sheet of paper,
  // and recorded as a 24-bit bitmap: the one form every reader draws alike.
  constexpr int64_t kMaxSide = 4096;
  const int64_t dw = std::abs(int64_t{target.Width()}), dh = std::abs(int64_t{target.Height()});
  const int32_t sw = static_cast<int32_t>(std::clamp<int64_t>(dw, 1, kMaxSide));
  const int32_t sh = static_cast<int32_t>(std::clamp<int64_t>(dh, 1, kMaxSide));
  QImage img(sw, sh, QImage::Format_RGB32);
  if (img.isNull()) return;
  img.fill(Qt::white);
  {
    QPainter p(&img);
    PlayEnhMetafile(p, mf, QRectF(0, 0, sw, sh));
  }
  const uint32_t stride = (static_cast<uint32_t>(sw) * 3 + 3) & ~3u;
  const uint32_t bitsSize = stride * static_cast<uint32_t>(sh);
  constexpr uint32_t kFixed = 80, kInfo = 40;

  RecordBuilder r(EMR_STRETCHDIBITS);
  const TRect box{std::min(target.Left, target.Right), std::min(target.Top, target.Bottom),
                  std::max(target.Left, target.Right) - 1, std::max(target.Top, target.Bottom) - 1};
  r.Rect(box);
  r.I32(target.Left).I32(target.Top);  // destination
  r.I32(0).I32(0).I32(sw).I32(sh);     // source rectangle
  r.U32(kFixed).U32(kInfo).U32(kFixed + kInfo).U32(bitsSize);
  r.U32(DIB_RGB_COLORS).U32(SRCCOPY);
  r.I32(target.Width()).I32(target.Height());
  // BITMAPINFOHEADER: bottom-up rows, 24 bits, no compression.
  r.U32(kInfo).I32(sw).I32(sh).I16(1).I16(24).U32(BI_RGB).U32(bitsSize);
  r.I32(3780).I32(3780).U32(0).U32(0);  // 96 dpi, no colour table
  std::vector<uint8_t> row(stride, 0);
  for (int32_t y = sh - 1; y >= 0; --y) {
    const QRgb* src = reinterpret_cast<const QRgb*>(img.constScanLine(y));
    for (int32_t x = 0; x < sw; ++x) {
      row[3 * x] = static_cast<uint8_t>(qBlue(src[x]));
      row[3 * x + 1] = static_cast<uint8_t>(qGreen(src[x]));
      row[3 * x + 2] = static_cast<uint8_t>(qRed(src[x]));
    }
    r.Bytes(row.data(), row.size());
  }
  w_.Add(r);
  w_.AddBounds(box.Left, box.Top, box.Right, box.Bottom);
}
