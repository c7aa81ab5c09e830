// The EMF decoder: the play loop and one handler per record type; see emf_decoder.h.
//
// Map of this file (the header and the record chain are read by emf_records.cpp):
//   1. readers of record values (points, rectangles, regions, texts, bitmaps)
//   2. handlers: state and mapping
//   3. handlers: objects
//   4. handlers: lines, shapes and paths
//   5. handlers: clipping and regions
//   6. handlers: text
//   7. handlers: bitmaps
//   8. the handler table and the play loop
//
// Every handler reads its fixed fields first and does nothing when they do not fit
// (`r.Ok()`); counts are cut to what the record really holds.
#include "platform/gdi/emf_decoder.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <span>
#include <vector>

#include "platform/gdi/dib.h"
#include "platform/gdi/emf_dc.h"
#include "platform/gdi/emf_format.h"
#include "platform/gdi/raster_ops.h"

namespace emf {

namespace {

// ---------------------------------------------------------------- 1. value readers

QPointF PointL(checked::Reader& r) {
  const int32_t x = r.I32();
  const int32_t y = r.I32();
  return QPointF(x, y);
}
QPointF PointS(checked::Reader& r) {
  const int16_t x = r.I16();
  const int16_t y = r.I16();
  return QPointF(x, y);
}
QRectF RectL(checked::Reader& r) {
  const double l = r.I32(), t = r.I32(), rr = r.I32(), b = r.I32();
  return QRectF(QPointF(l, t), QPointF(rr, b));
}
QSizeF SizeL(checked::Reader& r) {
  const double cx = r.I32(), cy = r.I32();
  return QSizeF(cx, cy);
}

// `count` points of 8 (or 4, `small`) bytes each, cut to what the record holds.
std::vector<QPointF> Points(checked::Reader& r, uint32_t count, bool small) {
  const size_t each = small ? 4 : 8;
  const size_t n = std::min<size_t>(count, r.Remaining() / each);
  std::vector<QPointF> pts;
  pts.reserve(n);
  for (size_t i = 0; i < n; ++i) pts.push_back(small ? PointS(r) : PointL(r));
  return pts;
}

// RGNDATA: a 32-byte header (dwSize, iType, nCount, nRgnSize, rcBound) and nCount
// rectangles, within `cb` bytes.
std::vector<QRect> RegionRects(checked::Reader& r, uint32_t cb) {
  std::vector<QRect> rects;
  checked::Reader rgn = r.Sub(r.Pos(), std::min<size_t>(cb, r.Remaining()));
  if (!rgn.Ok()) return rects;
  const uint32_t headerSize = rgn.U32();
  rgn.U32();  // iType
  const uint32_t count = rgn.U32();
  rgn.U32();  // nRgnSize
  rgn.Skip(16);
  if (!rgn.Ok() || headerSize < 32) return rects;
  if (headerSize > 32) rgn.Seek(std::min<size_t>(headerSize, rgn.Size()));
  const size_t n = std::min<size_t>(count, rgn.Remaining() / 16);
  rects.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    // Edges are kept where QRect arithmetic cannot overflow, far beyond any page.
    constexpr int64_t kLimit = 1 << 28;
    const int64_t l = std::clamp<int64_t>(rgn.I32(), -kLimit, kLimit);
    const int64_t t = std::clamp<int64_t>(rgn.I32(), -kLimit, kLimit);
    const int64_t rr = std::clamp<int64_t>(rgn.I32(), -kLimit, kLimit);
    const int64_t b = std::clamp<int64_t>(rgn.I32(), -kLimit, kLimit);
    if (rr <= l || b <= t) continue;
    rects.emplace_back(int(l), int(t), int(rr - l), int(b - t));
  }
  return rects;
}

// A span of `length` bytes at `offset` from the record's start, empty when it does not
// fit inside the record.
std::span<const uint8_t> Block(const checked::Reader& r, uint32_t offset, uint32_t length) {
  if (length == 0 || !checked::InRange(offset, length, r.Size())) return {};
  return std::span<const uint8_t>(r.Data() + offset, length);
}

// Windows-1252 for the bytes of ANSI text; the C1 controls of Latin-1 are where it
// differs.
char16_t Cp1252(uint8_t b) {
  static constexpr std::array<char16_t, 32> k80 = {
      0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
  return (b >= 0x80 && b < 0xA0) ? k80[b - 0x80] : char16_t(b);
}

// The EMRTEXT at `at` inside the record: reference, string, options, rectangle, dx.
bool ReadEmrText(const checked::Reader& rec, size_t at, bool wide, TTextItem& item) {
  checked::Reader r = rec;
  if (!r.Seek(at)) return false;
  item.Reference = PointL(r);
  const uint32_t chars = r.U32();
  const uint32_t offString = r.U32();
  item.Options = r.U32();
  if (!(item.Options & ETO_NO_RECT)) item.Rect = RectL(r);
  const uint32_t offDx = r.U32();
  if (!r.Ok()) return false;
  // The string must lie inside the record; a shorter one is cut to what is there.
  const size_t unit = wide ? 2 : 1;
  size_t n = chars;
  if (offString > rec.Size()) n = 0;
  else n = std::min<size_t>(n, (rec.Size() - offString) / unit);
  item.Text.resize(n);
  const uint8_t* s = rec.Data() + std::min<size_t>(offString, rec.Size());
  for (size_t i = 0; i < n; ++i)
    item.Text[i] = wide ? char16_t(checked::LoadU16(s + 2 * i)) : Cp1252(s[i]);
  const bool pdy = item.Options & ETO_PDY;
  const size_t dxBytes = n * (pdy ? 8 : 4);
  if (n > 0 && offDx != 0 && checked::InRange(offDx, dxBytes, rec.Size())) {
    const uint8_t* d = rec.Data() + offDx;
    item.Dx.resize(n);
    if (pdy) item.Dy.resize(n);
    for (size_t i = 0; i < n; ++i) {
      if (pdy) {
        item.Dx[i] = int32_t(checked::LoadU32(d + 8 * i));
        item.Dy[i] = int32_t(checked::LoadU32(d + 8 * i + 4));
      } else {
        item.Dx[i] = int32_t(checked::LoadU32(d + 4 * i));
      }
      // Advances beyond any page are damage, not layout.
      item.Dx[i] = std::clamp(item.Dx[i], -(1 << 24), 1 << 24);
    }
  }
  return true;
}

// ---------------------------------------------------------------- 2. state and mapping

template <void (TEmfDC::*Verb)(uint32_t)>
void OnU32(TEmfDC& dc, checked::Reader& r) {
  const uint32_t v = r.U32();
  if (r.Ok()) (dc.*Verb)(v);
}

template <void (TEmfDC::*Verb)(QPointF)>
void OnPoint(TEmfDC& dc, checked::Reader& r) {
  const QPointF p = PointL(r);
  if (r.Ok()) (dc.*Verb)(p);
}

template <void (TEmfDC::*Verb)(QSizeF)>
void OnSize(TEmfDC& dc, checked::Reader& r) {
  const QSizeF s = SizeL(r);
  if (r.Ok()) (dc.*Verb)(s);
}

template <void (TEmfDC::*Verb)(int32_t, int32_t, int32_t, int32_t)>
void OnScale(TEmfDC& dc, checked::Reader& r) {
  const int32_t xn = r.I32(), xd = r.I32(), yn = r.I32(), yd = r.I32();
  if (r.Ok()) (dc.*Verb)(xn, xd, yn, yd);
}

template <void (TEmfDC::*Verb)()>
void OnNoArgs(TEmfDC& dc, checked::Reader&) {
  (dc.*Verb)();
}

void OnRestoreDC(TEmfDC& dc, checked::Reader& r) {
  const int32_t v = r.I32();
  if (r.Ok()) dc.RestoreDC(v);
}

void OnSetWorldTransform(TEmfDC& dc, checked::Reader& r) {
  const QTransform xf = ReadXForm(r);
  if (r.Ok()) dc.SetWorldTransform(xf);
}

void OnModifyWorldTransform(TEmfDC& dc, checked::Reader& r) {
  const QTransform xf = ReadXForm(r);
  const uint32_t mode = r.U32();
  if (r.Ok()) dc.ModifyWorldTransform(xf, mode);
}

void OnSetMiterLimit(TEmfDC& dc, checked::Reader& r) {
  const uint32_t v = r.U32();
  if (!r.Ok()) return;
  // Writers disagree on whether this is an integer or a float; a float's bits read as
  // an integer are enormous, which tells them apart.
  if (v < 0x10000) {
    dc.SetMiterLimit(v);
  } else {
    float f;
    std::memcpy(&f, &v, 4);
    dc.SetMiterLimit(f);
  }
}

// ---------------------------------------------------------------- 3. objects

void OnCreatePen(TEmfDC& dc, checked::Reader& r) {
  const uint32_t index = r.U32();
  auto pen = std::make_shared<TPenObject>();
  pen->Style = r.U32();
  pen->Width = std::min<int64_t>(std::abs(int64_t(r.I32())), 1 << 24);
  r.I32();  // the y of the width point is not used
  pen->Color = r.U32();
  if (r.Ok()) dc.CreateObject(index, std::shared_ptr<const TPenObject>(pen));
}

void OnExtCreatePen(TEmfDC& dc, checked::Reader& r) {
  const uint32_t index = r.U32();
  r.Skip(16);  // offBmi, cbBmi, offBits, cbBits: a pattern for the pen's brush
  auto pen = std::make_shared<TPenObject>();
  pen->Extended = true;
  pen->Style = r.U32();
  pen->Width = r.U32();
  pen->BrushStyle = r.U32();
  pen->Color = r.U32();
  pen->Hatch = r.U32();
  const uint32_t entries = r.U32();
  if (!r.Ok()) return;
  if (pen->Width > (1u << 24)) pen->Width = 1u << 24;
  if (pen->BrushStyle == BS_NULL) pen->Style = (pen->Style & ~PS_STYLE_MASK) | PS_NULL;
  if ((pen->Style & PS_STYLE_MASK) == PS_USERSTYLE) {
    const size_t n = std::min<size_t>({entries, r.Remaining() / 4, 64});
    for (size_t i = 0; i < n; ++i) pen->Dashes.push_back(double(r.U32()));
  }
  dc.CreateObject(index, std::shared_ptr<const TPenObject>(pen));
}

void OnCreateBrushIndirect(TEmfDC& dc, checked::Reader& r) {
  const uint32_t index = r.U32();
  auto brush = std::make_shared<TBrushObject>();
  brush->Style = r.U32();
  brush->Color = r.U32();
  brush->Hatch = r.U32();
  if (!r.Ok()) return;
  // Only these three are valid here; anything else draws solid.
  if (brush->Style != BS_SOLID && brush->Style != BS_NULL && brush->Style != BS_HATCHED)
    brush->Style = BS_SOLID;
  dc.CreateObject(index, std::shared_ptr<const TBrushObject>(brush));
}

// EMR_CREATEMONOBRUSH and EMR_CREATEDIBPATTERNBRUSHPT: ihBrush, iUsage, offBmi, cbBmi,
// offBits, cbBits.
void CreatePatternBrush(TEmfDC& dc, checked::Reader& r, bool mono) {
  const uint32_t index = r.U32();
  const uint32_t usage = r.U32();
  const uint32_t offBmi = r.U32(), cbBmi = r.U32(), offBits = r.U32(), cbBits = r.U32();
  if (!r.Ok()) return;
  auto brush = std::make_shared<TBrushObject>();
  brush->Style = BS_DIBPATTERNPT;
  gdi::TDibOptions options;
  // A monochrome brush takes the DC's text and background colours when it is used.
  if (mono) {
    options.MonoColors = std::make_pair(qRgb(0, 0, 0), qRgb(255, 255, 255));
    brush->Mono = true;
  }
  gdi::TDib dib = gdi::DecodeDib(Block(r, offBmi, cbBmi), Block(r, offBits, cbBits), usage,
                                 dc.PaletteColors(), options);
  if (dib.Image.isNull()) {
    brush->Style = BS_SOLID;
    brush->Color = 0x808080;  // a pattern that cannot be read still shows as a fill
    brush->Mono = false;
  } else {
    // Patterns repeat every few pixels; a huge one is damage and would only cost time.
    QImage img = dib.Image.width() > 256 || dib.Image.height() > 256
                     ? dib.Image.copy(0, 0, std::min(256, dib.Image.width()), std::min(256, dib.Image.height()))
                     : dib.Image;
    if (brush->Mono) brush->MonoMask = img.convertToFormat(QImage::Format_RGB32);
    else brush->Pattern = img.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  }
  dc.CreateObject(index, std::shared_ptr<const TBrushObject>(brush));
}

void OnCreateMonoBrush(TEmfDC& dc, checked::Reader& r) { CreatePatternBrush(dc, r, true); }
void OnCreateDibPatternBrush(TEmfDC& dc, checked::Reader& r) { CreatePatternBrush(dc, r, false); }

void OnExtCreateFontIndirectW(TEmfDC& dc, checked::Reader& r) {
  const uint32_t index = r.U32();
  if (!r.Ok()) return;
  auto font = std::make_shared<TFontObject>();
  // Only the LOGFONTW at the start counts; a record cut short leaves the rest zero.
  const size_t n = std::min<size_t>(r.Remaining(), fonts::LogFontW::kSize);
  if (n < 28) {  // not even the numeric fields
    dc.Report(TFault::FieldsPastRecord);
    return;
  }
  font->LogFont.Read(r.Data() + r.Pos(), n);
  // Sizes past this are damage; a font engine asked for them only wastes memory.
  font->LogFont.Height = std::clamp(font->LogFont.Height, -(1 << 16), 1 << 16);
  font->LogFont.Width = std::clamp(font->LogFont.Width, -(1 << 16), 1 << 16);
  dc.CreateObject(index, std::shared_ptr<const TFontObject>(font));
}

void OnCreatePalette(TEmfDC& dc, checked::Reader& r) {
  const uint32_t index = r.U32();
  r.U16();  // version
  const uint16_t count = r.U16();
  if (!r.Ok()) return;
  auto pal = std::make_shared<TPaletteObject>();
  const size_t n = std::min<size_t>(count, r.Remaining() / 4);
  for (size_t i = 0; i < n; ++i) {
    const uint8_t red = r.U8(), green = r.U8(), blue = r.U8();
    r.U8();  // flags
    pal->Entries.push_back(qRgb(red, green, blue));
  }
  dc.CreateObject(index, pal);
}

void OnSetPaletteEntries(TEmfDC& dc, checked::Reader& r) {
  const uint32_t index = r.U32();
  const uint32_t start = r.U32();
  const uint32_t count = r.U32();
  if (!r.Ok()) return;
  auto pal = dc.PaletteAt(index);
  if (!pal || start >= 4096) return;
  const size_t n = std::min<size_t>({count, r.Remaining() / 4, 4096 - size_t(start)});
  if (pal->Entries.size() < start + n) pal->Entries.resize(start + n, qRgb(0, 0, 0));
  for (size_t i = 0; i < n; ++i) {
    const uint8_t red = r.U8(), green = r.U8(), blue = r.U8();
    r.U8();
    pal->Entries[start + i] = qRgb(red, green, blue);
  }
}

void OnResizePalette(TEmfDC& dc, checked::Reader& r) {
  const uint32_t index = r.U32();
  const uint32_t count = r.U32();
  if (!r.Ok()) return;
  if (auto pal = dc.PaletteAt(index)) pal->Entries.resize(std::min<uint32_t>(count, 4096), qRgb(0, 0, 0));
}

// ---------------------------------------------------------------- 4. lines and shapes

// Bounds, count, points: POLYLINE, POLYGON, POLYBEZIER and their -TO and 16-bit forms.
template <void (TEmfDC::*Verb)(std::span<const QPointF>), bool Small>
void OnPoly(TEmfDC& dc, checked::Reader& r) {
  r.Skip(16);
  const uint32_t count = r.U32();
  if (!r.Ok()) return;
  const std::vector<QPointF> pts = Points(r, count, Small);
  (dc.*Verb)(pts);
}

// Bounds, number of polygons, total points, counts, points.
template <void (TEmfDC::*Verb)(std::span<const QPointF>, std::span<const uint32_t>), bool Small>
void OnPolyPoly(TEmfDC& dc, checked::Reader& r) {
  r.Skip(16);
  const uint32_t polys = r.U32();
  const uint32_t total = r.U32();
  if (!r.Ok()) return;
  const size_t nPolys = std::min<size_t>(polys, r.Remaining() / 4);
  std::vector<uint32_t> counts(nPolys);
  for (auto& c : counts) c = r.U32();
  const std::vector<QPointF> pts = Points(r, total, Small);
  (dc.*Verb)(pts, counts);
}

template <bool Small>
void OnPolyDraw(TEmfDC& dc, checked::Reader& r) {
  r.Skip(16);
  const uint32_t count = r.U32();
  if (!r.Ok()) return;
  // Each point comes with one type byte after all the points.
  const size_t each = Small ? 5 : 9;
  const size_t n = std::min<size_t>(count, r.Remaining() / each);
  const std::vector<QPointF> pts = Points(r, uint32_t(n), Small);
  const uint8_t* types = r.Bytes(n);
  if (!types) return;
  dc.PolyDraw(pts, std::span<const uint8_t>(types, n));
}

template <void (TEmfDC::*Verb)(QRectF)>
void OnBox(TEmfDC& dc, checked::Reader& r) {
  const QRectF box = RectL(r);
  if (r.Ok()) (dc.*Verb)(box);
}

void OnRoundRect(TEmfDC& dc, checked::Reader& r) {
  const QRectF box = RectL(r);
  const QSizeF corner = SizeL(r);
  if (r.Ok()) dc.RoundRect(box, corner);
}

template <TEmfDC::ArcKind Kind>
void OnArc(TEmfDC& dc, checked::Reader& r) {
  const QRectF box = RectL(r);
  const QPointF start = PointL(r);
  const QPointF end = PointL(r);
  if (r.Ok()) dc.Arc(Kind, box, start, end);
}

void OnAngleArc(TEmfDC& dc, checked::Reader& r) {
  const QPointF center = PointL(r);
  const uint32_t radius = r.U32();
  const float start = r.F32();
  const float sweep = r.F32();
  if (r.Ok()) dc.AngleArc(center, radius, start, sweep);
}

void OnSetPixel(TEmfDC& dc, checked::Reader& r) {
  const QPointF p = PointL(r);
  const uint32_t color = r.U32();
  if (r.Ok()) dc.SetPixel(p, color);
}

// ---------------------------------------------------------------- 5. clipping, regions

void OnExtSelectClipRgn(TEmfDC& dc, checked::Reader& r) {
  const uint32_t cb = r.U32();
  const uint32_t mode = r.U32();
  if (!r.Ok()) return;
  // Only RGN_COPY may come without a region (it then resets the clip).
  const bool present = cb >= 32 && r.Remaining() >= 32;
  if (!present && mode != RGN_COPY) return;
  const std::vector<QRect> rects = present ? RegionRects(r, cb) : std::vector<QRect>{};
  dc.SelectClipRegion(rects, mode, present);
}

void OnFillRgn(TEmfDC& dc, checked::Reader& r) {
  r.Skip(16);
  const uint32_t cb = r.U32();
  const uint32_t brush = r.U32();
  if (!r.Ok()) return;
  dc.FillRegion(RegionRects(r, cb), brush);
}

void OnFrameRgn(TEmfDC& dc, checked::Reader& r) {
  r.Skip(16);
  const uint32_t cb = r.U32();
  const uint32_t brush = r.U32();
  const QSizeF size = SizeL(r);
  if (!r.Ok()) return;
  dc.FrameRegion(RegionRects(r, cb), brush, size);
}

template <void (TEmfDC::*Verb)(std::span<const QRect>)>
void OnRgn(TEmfDC& dc, checked::Reader& r) {
  r.Skip(16);
  const uint32_t cb = r.U32();
  if (!r.Ok()) return;
  (dc.*Verb)(RegionRects(r, cb));
}

// ---------------------------------------------------------------- 6. text

template <bool Wide>
void OnExtTextOut(TEmfDC& dc, checked::Reader& r) {
  r.Skip(16);
  const uint32_t mode = r.U32();
  r.F32();  // exScale, eyScale: the writer's scaling for the compatible mode
  r.F32();
  if (!r.Ok()) return;
  TTextItem item;
  item.GraphicsMode = mode;
  if (ReadEmrText(r, r.Pos(), Wide, item)) dc.Text(item);
}

template <bool Wide>
void OnPolyTextOut(TEmfDC& dc, checked::Reader& r) {
  r.Skip(16);
  const uint32_t mode = r.U32();
  r.F32();
  r.F32();
  const uint32_t strings = r.U32();
  if (!r.Ok()) return;
  // Each EMRTEXT is 40 bytes (36 without its rectangle); at most as many as fit.
  size_t at = r.Pos();
  for (uint32_t i = 0; i < strings && at + 36 <= r.Size(); ++i) {
    TTextItem item;
    item.GraphicsMode = mode;
    if (!ReadEmrText(r, at, Wide, item)) break;
    dc.Text(item);
    at += (item.Options & ETO_NO_RECT) ? 36 : 40;
  }
}

void OnSmallTextOut(TEmfDC& dc, checked::Reader& r) {
  TTextItem item;
  item.Reference = PointL(r);
  const uint32_t chars = r.U32();
  item.Options = r.U32();
  item.GraphicsMode = r.U32();
  r.F32();
  r.F32();
  if (!(item.Options & ETO_NO_RECT)) item.Rect = RectL(r);
  if (!r.Ok()) return;
  const bool small = item.Options & ETO_SMALL_CHARS;
  const size_t n = std::min<size_t>(chars, r.Remaining() / (small ? 1 : 2));
  item.Text.resize(n);
  for (size_t i = 0; i < n; ++i) item.Text[i] = small ? Cp1252(r.U8()) : char16_t(r.U16());
  dc.Text(item);
}

// ---------------------------------------------------------------- 7. bitmaps

// The source of a bitmap record: the decoded image cut to the source rectangle, or
// nothing (a null image) when the record has no bitmap.
struct TSource {
  QImage Image;
  QPoint Offset;  // where Image starts inside the requested source rectangle
  QSize Requested;
  bool Present = false;  // the record carries a bitmap at all
  bool Failed = false;   // it does, but it could not be read
};

TSource ReadSource(TEmfDC& dc, const checked::Reader& r, uint32_t offBmi, uint32_t cbBmi, uint32_t offBits,
                   uint32_t cbBits, uint32_t usage, int32_t x, int32_t y, int32_t cx, int32_t cy,
                   bool dibCoordinates, const gdi::TDibOptions& options = {}) {
  TSource src;
  if (cbBmi == 0) return src;
  src.Present = true;
  gdi::TDib dib = gdi::DecodeDib(Block(r, offBmi, cbBmi), Block(r, offBits, cbBits), usage, dc.PaletteColors(),
                                 options);
  if (dib.Image.isNull()) {
    src.Failed = true;
    return src;
  }
  // DIB records count the source rectangle from the bottom of a bottom-up bitmap.
  gdi::TDibPart part = gdi::DibSubRect(dib.Image, x, y, cx, cy, dibCoordinates && !dib.Info.TopDown);
  if (part.Image.isNull()) {
    src.Failed = true;
    return src;
  }
  src.Image = part.Image;
  if (cx < 0) src.Image = src.Image.mirrored(true, false);
  if (cy < 0) src.Image = src.Image.mirrored(false, true);
  src.Offset = part.Offset;
  src.Requested = part.Requested;
  return src;
}

// Hands a decoded source to the DC, the destination cut in step with a source that the
// bitmap's edge cut short.
void BlitSource(TEmfDC& dc, const TSource& src, QRectF dest, uint32_t rop, qreal opacity = 1.0) {
  TBlit blit;
  blit.Rop = rop;
  blit.Opacity = opacity;
  if (src.Present) {
    if (src.Failed || src.Requested.isEmpty()) return;
    const double sx = dest.width() / src.Requested.width();
    const double sy = dest.height() / src.Requested.height();
    dest = QRectF(dest.left() + src.Offset.x() * sx, dest.top() + src.Offset.y() * sy,
                  src.Image.width() * sx, src.Image.height() * sy);
    blit.Source = src.Image;
  }
  blit.Dest = dest;
  dc.Blit(blit);
}

// EMR_BITBLT and EMR_STRETCHBLT share their layout up to cbBitsSrc; STRETCHBLT adds the
// source size.
// The fields that BITBLT, STRETCHBLT, MASKBLT, ALPHABLEND and TRANSPARENTBLT share, in
// their order: bounds (passed over), destination, the raster operation (a blend function
// or colour key in the last two), source origin, source transform and background (passed
// over), and the source bitmap's colour usage and where its header and bits lie.
struct TBlitFields {
  int32_t xDest, yDest, cxDest, cyDest;
  uint32_t op;
  int32_t xSrc, ySrc;
  uint32_t usage, offBmi, cbBmi, offBits, cbBits;
};

TBlitFields ReadBlitFields(checked::Reader& r) {
  TBlitFields f{};
  r.Skip(16);
  f.xDest = r.I32();
  f.yDest = r.I32();
  f.cxDest = r.I32();
  f.cyDest = r.I32();
  f.op = r.U32();
  f.xSrc = r.I32();
  f.ySrc = r.I32();
  r.Skip(24 + 4);
  f.usage = r.U32();
  f.offBmi = r.U32();
  f.cbBmi = r.U32();
  f.offBits = r.U32();
  f.cbBits = r.U32();
  return f;
}

template <bool Stretch>
void OnBitBlt(TEmfDC& dc, checked::Reader& r) {
  const TBlitFields f = ReadBlitFields(r);
  int32_t cxSrc = f.cxDest, cySrc = f.cyDest;
  if (Stretch) {
    cxSrc = r.I32();
    cySrc = r.I32();
  }
  if (!r.Ok()) return;
  const QRectF dest(f.xDest, f.yDest, f.cxDest, f.cyDest);
  if (!gdi::RopUsesSource(f.op)) {
    BlitSource(dc, TSource{}, dest, f.op);
    return;
  }
  const TSource src = ReadSource(dc, r, f.offBmi, f.cbBmi, f.offBits, f.cbBits, f.usage, f.xSrc, f.ySrc, cxSrc, cySrc, false);
  if (!src.Present) return;  // a source ROP with no source draws nothing
  BlitSource(dc, src, dest, f.op);
}

void OnStretchDIBits(TEmfDC& dc, checked::Reader& r) {
  r.Skip(16);
  const int32_t xDest = r.I32(), yDest = r.I32(), xSrc = r.I32(), ySrc = r.I32();
  const int32_t cxSrc = r.I32(), cySrc = r.I32();
  const uint32_t offBmi = r.U32(), cbBmi = r.U32(), offBits = r.U32(), cbBits = r.U32();
  const uint32_t usage = r.U32();
  const uint32_t rop = r.U32();
  const int32_t cxDest = r.I32(), cyDest = r.I32();
  if (!r.Ok()) return;
  const QRectF dest(xDest, yDest, cxDest, cyDest);
  if (!gdi::RopUsesSource(rop)) {
    BlitSource(dc, TSource{}, dest, rop);
    return;
  }
  const TSource src = ReadSource(dc, r, offBmi, cbBmi, offBits, cbBits, usage, xSrc, ySrc, cxSrc, cySrc, true);
  if (src.Present) BlitSource(dc, src, dest, rop);
}

void OnSetDIBitsToDevice(TEmfDC& dc, checked::Reader& r) {
  r.Skip(16);
  const int32_t xDest = r.I32(), yDest = r.I32(), xSrc = r.I32(), ySrc = r.I32();
  const int32_t cxSrc = r.I32(), cySrc = r.I32();
  const uint32_t offBmi = r.U32(), cbBmi = r.U32(), offBits = r.U32(), cbBits = r.U32();
  const uint32_t usage = r.U32();
  const uint32_t startScan = r.U32(), scans = r.U32();
  if (!r.Ok()) return;
  gdi::TDibOptions options;
  options.StartScan = startScan;
  options.ScanCount = scans;
  const TSource src =
      ReadSource(dc, r, offBmi, cbBmi, offBits, cbBits, usage, xSrc, ySrc, cxSrc, cySrc, true, options);
  if (src.Present) BlitSource(dc, src, QRectF(xDest, yDest, cxSrc, cySrc), SRCCOPY);
}

// The source with its pixels transparent where the mask has 0-bits (black); pixels
// past the mask stay.
QImage Masked(const TSource& src, const TSource& mask) {
  QImage img = src.Image.convertToFormat(QImage::Format_ARGB32);
  const QImage m = mask.Image.convertToFormat(QImage::Format_RGB32);
  for (int y = 0; y < img.height(); ++y) {
    QRgb* line = reinterpret_cast<QRgb*>(img.scanLine(y));
    const int my = y + src.Offset.y() - mask.Offset.y();
    if (my < 0 || my >= m.height()) continue;
    const QRgb* mline = reinterpret_cast<const QRgb*>(m.constScanLine(my));
    for (int x = 0; x < img.width(); ++x) {
      const int mx = x + src.Offset.x() - mask.Offset.x();
      if (mx >= 0 && mx < m.width() && qRed(mline[mx]) <= 127) line[x] = 0;
    }
  }
  return img.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

void OnMaskBlt(TEmfDC& dc, checked::Reader& r) {
  const TBlitFields f = ReadBlitFields(r);
  const int32_t xMask = r.I32(), yMask = r.I32();
  const uint32_t usageMask = r.U32();
  const uint32_t offBmiMask = r.U32(), cbBmiMask = r.U32(), offBitsMask = r.U32(), cbBitsMask = r.U32();
  if (!r.Ok()) return;
  const QRectF dest(f.xDest, f.yDest, f.cxDest, f.cyDest);
  const uint32_t fore = f.op & 0x00FFFFFF;
  TSource src = ReadSource(dc, r, f.offBmi, f.cbBmi, f.offBits, f.cbBits, f.usage, f.xSrc, f.ySrc, f.cxDest, f.cyDest, false);
  if (!src.Present) {
    BlitSource(dc, TSource{}, dest, fore);
    return;
  }
  if (src.Failed) return;
  // The common case: the background operation keeps the destination, so the mask
  // makes the source's 0-bits transparent.
  const uint8_t back = uint8_t(f.op >> 24);
  if (cbBmiMask != 0 && back == 0xAA) {
    gdi::TDibOptions mo;
    mo.MonoColors = std::make_pair(qRgb(0, 0, 0), qRgb(255, 255, 255));
    const TSource mask = ReadSource(dc, r, offBmiMask, cbBmiMask, offBitsMask, cbBitsMask, usageMask, xMask, yMask,
                                    f.cxDest, f.cyDest, false, mo);
    if (!mask.Failed && mask.Present) src.Image = Masked(src, mask);
  }
  BlitSource(dc, src, dest, fore);
}

// EMR_PLGBLT: the source onto a parallelogram. A mask, when there is one, makes its
// 0-bits transparent.
void OnPlgBlt(TEmfDC& dc, checked::Reader& r) {
  r.Skip(16);
  std::array<QPointF, 3> corners;
  for (auto& c : corners) c = PointL(r);
  const int32_t xSrc = r.I32(), ySrc = r.I32(), cxSrc = r.I32(), cySrc = r.I32();
  r.Skip(24);
  r.U32();
  const uint32_t usage = r.U32();
  const uint32_t offBmi = r.U32(), cbBmi = r.U32(), offBits = r.U32(), cbBits = r.U32();
  const int32_t xMask = r.I32(), yMask = r.I32();
  const uint32_t usageMask = r.U32();
  const uint32_t offBmiMask = r.U32(), cbBmiMask = r.U32(), offBitsMask = r.U32(), cbBitsMask = r.U32();
  if (!r.Ok()) return;
  TSource src = ReadSource(dc, r, offBmi, cbBmi, offBits, cbBits, usage, xSrc, ySrc, cxSrc, cySrc, false);
  if (!src.Present || src.Failed || src.Image.isNull()) return;
  if (cbBmiMask != 0) {
    gdi::TDibOptions mo;
    mo.MonoColors = std::make_pair(qRgb(0, 0, 0), qRgb(255, 255, 255));
    const TSource mask = ReadSource(dc, r, offBmiMask, cbBmiMask, offBitsMask, cbBitsMask, usageMask, xMask, yMask,
                                    cxSrc, cySrc, false, mo);
    if (mask.Present && !mask.Failed) src.Image = Masked(src, mask);
  }
  // Only the whole source maps onto the parallelogram; a source the bitmap's edge cut
  // short is stretched over it.
  TBlit blit;
  blit.Source = src.Image;
  blit.Parallelogram = corners;
  dc.Blit(blit);
}

// EMR_ALPHABLEND and EMR_TRANSPARENTBLT: the STRETCHBLT layout with a blend function or
// a colour key in place of the raster operation.
void OnAlphaBlend(TEmfDC& dc, checked::Reader& r) {
  const TBlitFields f = ReadBlitFields(r);
  const int32_t cxSrc = r.I32(), cySrc = r.I32();
  if (!r.Ok()) return;
  const auto blend = gdi::TBlendFunction::FromU32(f.op);
  gdi::TDibOptions options;
  if (blend.AlphaFormat & gdi::AC_SRC_ALPHA) options.Alpha = gdi::TDibAlpha::Premultiplied;
  TSource src = ReadSource(dc, r, f.offBmi, f.cbBmi, f.offBits, f.cbBits, f.usage, f.xSrc, f.ySrc, cxSrc, cySrc, false, options);
  if (!src.Present || src.Failed) return;
  src.Image = gdi::PrepareAlphaBlendSource(src.Image, blend);
  if (src.Image.isNull()) return;
  BlitSource(dc, src, QRectF(f.xDest, f.yDest, f.cxDest, f.cyDest), SRCCOPY);
}

void OnTransparentBlt(TEmfDC& dc, checked::Reader& r) {
  const TBlitFields f = ReadBlitFields(r);
  const int32_t cxSrc = r.I32(), cySrc = r.I32();
  if (!r.Ok()) return;
  TSource src = ReadSource(dc, r, f.offBmi, f.cbBmi, f.offBits, f.cbBits, f.usage, f.xSrc, f.ySrc, cxSrc, cySrc, false);
  if (!src.Present || src.Failed) return;
  src.Image = gdi::ApplyColorKey(src.Image, gdi::ColorRefToRgb(f.op));
  BlitSource(dc, src, QRectF(f.xDest, f.yDest, f.cxDest, f.cyDest), SRCCOPY);
}

// EMR_GRADIENTFILL: vertices and rectangles or triangles. Rectangles become linear
// gradients; triangles blend their corners' colours.
void OnGradientFill(TEmfDC& dc, checked::Reader& r);

// ---------------------------------------------------------------- 8. table and loop

struct TEntry {
  uint32_t Type;
  THandler Handler;
};

using D = TEmfDC;
constexpr TEntry kHandlers[] = {
    {EMR_POLYBEZIER, &OnPoly<&D::PolyBezier, false>},
    {EMR_POLYGON, &OnPoly<&D::Polygon, false>},
    {EMR_POLYLINE, &OnPoly<&D::Polyline, false>},
    {EMR_POLYBEZIERTO, &OnPoly<&D::PolyBezierTo, false>},
    {EMR_POLYLINETO, &OnPoly<&D::PolylineTo, false>},
    {EMR_POLYPOLYLINE, &OnPolyPoly<&D::PolyPolyline, false>},
    {EMR_POLYPOLYGON, &OnPolyPoly<&D::PolyPolygon, false>},
    {EMR_SETWINDOWEXTEX, &OnSize<&D::SetWindowExt>},
    {EMR_SETWINDOWORGEX, &OnPoint<&D::SetWindowOrg>},
    {EMR_SETVIEWPORTEXTEX, &OnSize<&D::SetViewportExt>},
    {EMR_SETVIEWPORTORGEX, &OnPoint<&D::SetViewportOrg>},
    {EMR_SETBRUSHORGEX, &OnPoint<&D::SetBrushOrg>},
    {EMR_SETPIXELV, &OnSetPixel},
    {EMR_SETMAPMODE, &OnU32<&D::SetMapMode>},
    {EMR_SETBKMODE, &OnU32<&D::SetBkMode>},
    {EMR_SETPOLYFILLMODE, &OnU32<&D::SetPolyFillMode>},
    {EMR_SETROP2, &OnU32<&D::SetRop2>},
    {EMR_SETSTRETCHBLTMODE, &OnU32<&D::SetStretchMode>},
    {EMR_SETTEXTALIGN, &OnU32<&D::SetTextAlign>},
    {EMR_SETTEXTCOLOR, &OnU32<&D::SetTextColor>},
    {EMR_SETBKCOLOR, &OnU32<&D::SetBkColor>},
    {EMR_OFFSETCLIPRGN, &OnPoint<&D::OffsetClip>},
    {EMR_MOVETOEX, &OnPoint<&D::MoveTo>},
    {EMR_SETMETARGN, &OnNoArgs<&D::SetMetaRegion>},
    {EMR_EXCLUDECLIPRECT, &OnBox<&D::ExcludeClipRect>},
    {EMR_INTERSECTCLIPRECT, &OnBox<&D::IntersectClipRect>},
    {EMR_SCALEVIEWPORTEXTEX, &OnScale<&D::ScaleViewportExt>},
    {EMR_SCALEWINDOWEXTEX, &OnScale<&D::ScaleWindowExt>},
    {EMR_SAVEDC, &OnNoArgs<&D::SaveDC>},
    {EMR_RESTOREDC, &OnRestoreDC},
    {EMR_SETWORLDTRANSFORM, &OnSetWorldTransform},
    {EMR_MODIFYWORLDTRANSFORM, &OnModifyWorldTransform},
    {EMR_SELECTOBJECT, &OnU32<&D::SelectObject>},
    {EMR_CREATEPEN, &OnCreatePen},
    {EMR_CREATEBRUSHINDIRECT, &OnCreateBrushIndirect},
    {EMR_DELETEOBJECT, &OnU32<&D::DeleteObject>},
    {EMR_ANGLEARC, &OnAngleArc},
    {EMR_ELLIPSE, &OnBox<&D::Ellipse>},
    {EMR_RECTANGLE, &OnBox<&D::Rectangle>},
    {EMR_ROUNDRECT, &OnRoundRect},
    {EMR_ARC, &OnArc<D::ArcKind::Arc>},
    {EMR_CHORD, &OnArc<D::ArcKind::Chord>},
    {EMR_PIE, &OnArc<D::ArcKind::Pie>},
    {EMR_SELECTPALETTE, &OnU32<&D::SelectPalette>},
    {EMR_CREATEPALETTE, &OnCreatePalette},
    {EMR_SETPALETTEENTRIES, &OnSetPaletteEntries},
    {EMR_RESIZEPALETTE, &OnResizePalette},
    {EMR_LINETO, &OnPoint<&D::LineTo>},
    {EMR_ARCTO, &OnArc<D::ArcKind::ArcTo>},
    {EMR_POLYDRAW, &OnPolyDraw<false>},
    {EMR_SETARCDIRECTION, &OnU32<&D::SetArcDirection>},
    {EMR_SETMITERLIMIT, &OnSetMiterLimit},
    {EMR_BEGINPATH, &OnNoArgs<&D::BeginPath>},
    {EMR_ENDPATH, &OnNoArgs<&D::EndPath>},
    {EMR_CLOSEFIGURE, &OnNoArgs<&D::CloseFigure>},
    {EMR_FILLPATH, &OnNoArgs<&D::FillPath>},
    {EMR_STROKEANDFILLPATH, &OnNoArgs<&D::StrokeAndFillPath>},
    {EMR_STROKEPATH, &OnNoArgs<&D::StrokePath>},
    {EMR_FLATTENPATH, &OnNoArgs<&D::FlattenPath>},
    {EMR_WIDENPATH, &OnNoArgs<&D::WidenPath>},
    {EMR_SELECTCLIPPATH, &OnU32<&D::SelectClipPath>},
    {EMR_ABORTPATH, &OnNoArgs<&D::AbortPath>},
    {EMR_FILLRGN, &OnFillRgn},
    {EMR_FRAMERGN, &OnFrameRgn},
    {EMR_INVERTRGN, &OnRgn<&D::InvertRegion>},
    {EMR_PAINTRGN, &OnRgn<&D::PaintRegion>},
    {EMR_EXTSELECTCLIPRGN, &OnExtSelectClipRgn},
    {EMR_BITBLT, &OnBitBlt<false>},
    {EMR_STRETCHBLT, &OnBitBlt<true>},
    {EMR_MASKBLT, &OnMaskBlt},
    {EMR_PLGBLT, &OnPlgBlt},
    {EMR_SETDIBITSTODEVICE, &OnSetDIBitsToDevice},
    {EMR_STRETCHDIBITS, &OnStretchDIBits},
    {EMR_EXTCREATEFONTINDIRECTW, &OnExtCreateFontIndirectW},
    {EMR_EXTTEXTOUTA, &OnExtTextOut<false>},
    {EMR_EXTTEXTOUTW, &OnExtTextOut<true>},
    {EMR_POLYBEZIER16, &OnPoly<&D::PolyBezier, true>},
    {EMR_POLYGON16, &OnPoly<&D::Polygon, true>},
    {EMR_POLYLINE16, &OnPoly<&D::Polyline, true>},
    {EMR_POLYBEZIERTO16, &OnPoly<&D::PolyBezierTo, true>},
    {EMR_POLYLINETO16, &OnPoly<&D::PolylineTo, true>},
    {EMR_POLYPOLYLINE16, &OnPolyPoly<&D::PolyPolyline, true>},
    {EMR_POLYPOLYGON16, &OnPolyPoly<&D::PolyPolygon, true>},
    {EMR_POLYDRAW16, &OnPolyDraw<true>},
    {EMR_CREATEMONOBRUSH, &OnCreateMonoBrush},
    {EMR_CREATEDIBPATTERNBRUSHPT, &OnCreateDibPatternBrush},
    {EMR_EXTCREATEPEN, &OnExtCreatePen},
    {EMR_POLYTEXTOUTA, &OnPolyTextOut<false>},
    {EMR_POLYTEXTOUTW, &OnPolyTextOut<true>},
    {EMR_SMALLTEXTOUT, &OnSmallTextOut},
    {EMR_ALPHABLEND, &OnAlphaBlend},
    {EMR_TRANSPARENTBLT, &OnTransparentBlt},
    {EMR_GRADIENTFILL, &OnGradientFill},
};

constexpr uint32_t kMaxType = 128;

struct TTable {
  std::array<THandler, kMaxType> ByType{};
  TTable() {
    for (const TEntry& e : kHandlers) ByType[e.Type] = e.Handler;
  }
};

void OnGradientFill(TEmfDC& dc, checked::Reader& r) {
  r.Skip(16);
  const uint32_t nVer = r.U32();
  const uint32_t nTri = r.U32();
  const uint32_t mode = r.U32();
  if (!r.Ok()) return;
  enum : uint32_t { GRADIENT_FILL_RECT_H = 0, GRADIENT_FILL_RECT_V = 1, GRADIENT_FILL_TRIANGLE = 2 };
  struct TVertex {
    QPointF P;
    QColor C;
  };
  const size_t nv = std::min<size_t>(nVer, r.Remaining() / 16);
  std::vector<TVertex> v(nv);
  for (auto& x : v) {
    x.P = PointL(r);
    const uint16_t red = r.U16(), green = r.U16(), blue = r.U16();
    r.U16();  // alpha is not used by the fill
    x.C = QColor(red >> 8, green >> 8, blue >> 8);
  }
  const size_t per = mode == GRADIENT_FILL_TRIANGLE ? 12 : 8;
  const size_t n = std::min<size_t>(nTri, r.Remaining() / per);
  for (size_t i = 0; i < n; ++i) {
    if (mode == GRADIENT_FILL_TRIANGLE) {
      const uint32_t a = r.U32(), b = r.U32(), c = r.U32();
      if (a >= nv || b >= nv || c >= nv) continue;
      dc.GradientTriangle({v[a].P, v[b].P, v[c].P}, {v[a].C, v[b].C, v[c].C});
    } else {
      const uint32_t a = r.U32(), b = r.U32();
      if (a >= nv || b >= nv) continue;
      dc.GradientRect(QRectF(v[a].P, v[b].P), v[a].C, v[b].C, mode == GRADIENT_FILL_RECT_V);
    }
  }
}

// The types the format defines; anything else is damage.
bool IsRecordType(uint32_t type) {
  return type >= EMR_HEADER && type <= EMR_CREATECOLORSPACEW && type != 69 && type != 107 && type != 117;
}

}  // namespace

THandler HandlerFor(uint32_t type) {
  static const TTable table;
  return type < kMaxType ? table.ByType[type] : nullptr;
}

size_t PlayRecords(TEmfDC& dc, const uint8_t* data, size_t size, size_t start) {
  TRecordChain chain(data, size, start);
  TRecord rec;
  size_t handled = 0;
  while (chain.Next(rec)) {
    dc.AtRecord(rec.Offset, rec.Type);
    if (THandler h = HandlerFor(rec.Type)) {
      try {
        h(dc, rec.Data);
      } catch (...) {
        dc.Report(TFault::Stopped);
        throw;
      }
      // Handlers read their fixed fields first and do nothing when those do not fit.
      if (!rec.Data.Ok()) dc.Report(TFault::FieldsPastRecord);
      ++handled;
    } else if (!IsRecordType(rec.Type)) {
      dc.Report(TFault::UnknownType);
    }
    if (rec.Type == EMR_EOF) break;
  }
  if (chain.Broken()) dc.Report(*chain.Break());
  return handled;
}

}  // namespace emf
