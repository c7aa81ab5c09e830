/*
 * Combines bitmaps pixel by pixel, for ternary raster operations, colour keying and constant or
 * per-pixel alpha. Both raster entry points reduce their code to 8-bit indices and share one loop,
 * which brings the images to a 32-bit format, picks a row kernel per index and writes the kernel's
 * output back row by row. RopAsComposition touches no pixels; it only tells a caller which
 * operations a single painter mode can do instead. The keying and blending functions leave their
 * source alone and return a new image, and AlphaBlend lets QPainter do the final mixing. No state
 * is kept between calls.
 */
#include "platform/gdi/raster_ops.h"

#include <algorithm>
#include <vector>

#include "platform/gdi/emf_format.h"

namespace gdi {

namespace {

constexpr uint32_t kAlpha = 0xFF000000u;

// The formats the loops read and write directly.
bool IsDirect(const QImage& image) {
  const auto f = image.format();
  return f == QImage::Format_RGB32 || f == QImage::Format_ARGB32 ||
         f == QImage::Format_ARGB32_Premultiplied;
}

// An image already in a direct format comes back as a shallow copy sharing its pixels, so only
// foreign formats pay for a conversion. A null image stays null.
QImage Direct(const QImage& image) {
  return IsDirect(image) ? image : image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// ROP3 index bit m holds the result for pattern bit (m >> 2), source bit (m >> 1) & 1
// and destination bit m & 1; the named constants follow from P = 0xF0, S = 0xCC, D = 0xAA.
// Evaluated as a tree of bitwise selects, so all 32 bits of a pixel go at once.
inline uint32_t Select(uint32_t sel, uint32_t one, uint32_t zero) { return (sel & one) | (~sel & zero); }
// Spreads one truth table bit over a whole word, so that Select can use it as the answer for 32
// bit positions at once.
inline uint32_t Bit(uint8_t index, int m) { return ((index >> m) & 1) ? 0xFFFFFFFFu : 0u; }

// One row through one operation: out[x] = f(p[x], s[x], d[x]).
using TRowKernel = void (*)(uint32_t* out, const uint32_t* p, const uint32_t* s, const uint32_t* d,
                            int n, uint8_t index);

// The operation is a template parameter so that it can be inlined into the loop. The unnamed index
// parameter is there only to match TRowKernel, since the operation is already fixed by the type.
template <typename Op>
void RowLoop(uint32_t* out, const uint32_t* p, const uint32_t* s, const uint32_t* d, int n, uint8_t) {
  Op op;
  for (int x = 0; x < n; ++x) out[x] = op(p[x], s[x], d[x]);
}

// Works for all 256 indices. For each bit position, D picks within pairs of table bits, S picks
// between the pairs and P picks the half. With index 0xCC and P=1, S=1, D=0, the path ends at b6,
// bit 6 of 11001100, which is 1: the source bit, as a plain copy should give.
void GenericRow(uint32_t* out, const uint32_t* p, const uint32_t* s, const uint32_t* d, int n,
                uint8_t index) {
  const uint32_t b0 = Bit(index, 0), b1 = Bit(index, 1), b2 = Bit(index, 2), b3 = Bit(index, 3),
                 b4 = Bit(index, 4), b5 = Bit(index, 5), b6 = Bit(index, 6), b7 = Bit(index, 7);
  for (int x = 0; x < n; ++x) {
    const uint32_t D = d[x], S = s[x], P = p[x];
    const uint32_t p1 = Select(S, Select(D, b7, b6), Select(D, b5, b4));
    const uint32_t p0 = Select(S, Select(D, b3, b2), Select(D, b1, b0));
    out[x] = Select(P, p1, p0);
  }
}

// Each functor must agree with its index's truth table, because KernelFor uses it in place of
// GenericRow. The void casts mark unused operands, and the parentheses around such an expression
// keep its commas from splitting the macro argument.
#define QRP_ROP(name, expr)                                                   \
  struct name {                                                               \
    uint32_t operator()(uint32_t P, uint32_t S, uint32_t D) const { return expr; } \
  }
QRP_ROP(OpBlackness, (void(P), void(S), void(D), 0u));
QRP_ROP(OpWhiteness, (void(P), void(S), void(D), 0xFFFFFFFFu));
QRP_ROP(OpSrcCopy, (void(P), void(D), S));
QRP_ROP(OpNotSrcCopy, (void(P), void(D), ~S));
QRP_ROP(OpSrcPaint, (void(P), S | D));
QRP_ROP(OpSrcAnd, (void(P), S & D));
QRP_ROP(OpSrcInvert, (void(P), S ^ D));
QRP_ROP(OpSrcErase, (void(P), S & ~D));
QRP_ROP(OpNotSrcErase, (void(P), ~(S | D)));
QRP_ROP(OpMergeCopy, (void(D), P & S));
QRP_ROP(OpMergePaint, (void(P), ~S | D));
QRP_ROP(OpPatCopy, (void(S), void(D), P));
QRP_ROP(OpPatPaint, P | ~S | D);
QRP_ROP(OpPatInvert, (void(S), P ^ D));
QRP_ROP(OpDstInvert, (void(P), void(S), ~D));
#undef QRP_ROP

// The named cases only save time: an index dropped from this list still gives the same pixels
// through GenericRow.
TRowKernel KernelFor(uint8_t index) {
  switch (index) {
    case Rop3Index(emf::BLACKNESS): return RowLoop<OpBlackness>;
    case Rop3Index(emf::WHITENESS): return RowLoop<OpWhiteness>;
    case Rop3Index(emf::SRCCOPY): return RowLoop<OpSrcCopy>;
    case Rop3Index(emf::NOTSRCCOPY): return RowLoop<OpNotSrcCopy>;
    case Rop3Index(emf::SRCPAINT): return RowLoop<OpSrcPaint>;
    case Rop3Index(emf::SRCAND): return RowLoop<OpSrcAnd>;
    case Rop3Index(emf::SRCINVERT): return RowLoop<OpSrcInvert>;
    case Rop3Index(emf::SRCERASE): return RowLoop<OpSrcErase>;
    case Rop3Index(emf::NOTSRCERASE): return RowLoop<OpNotSrcErase>;
    case Rop3Index(emf::MERGECOPY): return RowLoop<OpMergeCopy>;
    case Rop3Index(emf::MERGEPAINT): return RowLoop<OpMergePaint>;
    case Rop3Index(emf::PATCOPY): return RowLoop<OpPatCopy>;
    case Rop3Index(emf::PATPAINT): return RowLoop<OpPatPaint>;
    case Rop3Index(emf::PATINVERT): return RowLoop<OpPatInvert>;
    case Rop3Index(emf::DSTINVERT): return RowLoop<OpDstInvert>;
    default: return GenericRow;
  }
}

// Fills `row` with the pattern as it lies under destination row y.
class TPatternRows {
 public:
  // A solid colour fills the row once here, and Row then hands out that same buffer for every y. A
  // tile is converted up front so that Row can copy its words directly.
  TPatternRows(const TRopPattern& pattern, int width) : row_(static_cast<size_t>(width)) {
    if (!pattern.Image.isNull()) tile_ = Direct(pattern.Image);
    origin_ = pattern.Origin;
    if (tile_.isNull()) std::fill(row_.begin(), row_.end(), pattern.Color);
  }
  // The pointer refers to the object's own buffer, and with a tile the next call overwrites it, so
  // use one row before asking for another.
  const uint32_t* Row(int y) {
    if (tile_.isNull()) return row_.data();
    const int tw = tile_.width(), th = tile_.height();
    // The sum is widened to 64 bits so that a large origin cannot overflow int before the wrap.
    const int ty = Mod(int64_t(y) + origin_.y(), th);
    const uint32_t* src = reinterpret_cast<const uint32_t*>(tile_.constScanLine(ty));
    int tx = Mod(origin_.x(), tw);
    for (size_t x = 0; x < row_.size(); ++x) {
      row_[x] = src[tx];
      if (++tx == tw) tx = 0;
    }
    return row_.data();
  }

 private:
  // Keeps the result in 0 to m-1 for negative v too, where % alone gives a negative remainder: v =
  // -3, m = 8 gives -3, then 5, then 5. m must be above zero.
  static int Mod(int64_t v, int m) { return static_cast<int>(((v % m) + m) % m); }
  std::vector<uint32_t> row_;
  QImage tile_;
  QPoint origin_;
};

// An operand matters if flipping its bit changes some table entry. Source is bit 1 of the entry
// number, so entries two apart are compared; pattern and destination compare entries four and one
// apart. For 0xCC, the shift by 2 gives 0x33 and the XOR 0xFF, so source is used; the shift by 4
// leaves the low nibble of the XOR at 0, so pattern is not.
bool IndexUsesSource(uint8_t i) { return ((i >> 2) ^ i) & 0x33; }
bool IndexUsesPattern(uint8_t i) { return ((i >> 4) ^ i) & 0x0F; }
bool IndexUsesDestination(uint8_t i) { return ((i >> 1) ^ i) & 0x55; }

// The shared loop of ApplyRop3 and ApplyRop4: `foreground` everywhere, or with a mask
// `background` where the mask is black.
void Apply(QImage& dest, const QImage* source, const TRopPattern& pattern, const QImage* mask,
           uint8_t foreground, uint8_t background) {
  if (dest.isNull()) return;
  // This replaces the caller's image, so its format may differ after the call.
  if (!IsDirect(dest)) dest = dest.convertToFormat(QImage::Format_ARGB32_Premultiplied);

  const bool usesSource = IndexUsesSource(foreground) || (mask && IndexUsesSource(background));
  QImage src;
  int width = dest.width(), height = dest.height();
  if (usesSource) {
    // An operation that needs a source but gets none draws nothing.
    if (!source || source->isNull()) return;
    src = Direct(*source);
    width = std::min(width, src.width());
    height = std::min(height, src.height());
  }
  QImage maskImage = mask && !mask->isNull() ? Direct(*mask) : QImage();

  const TRowKernel fore = KernelFor(foreground), back = KernelFor(background);
  TPatternRows patterns(pattern, width);
  // Kernels read all three rows whatever the operation, so one without a source still needs a
  // readable row of full width.
  std::vector<uint32_t> zeros(usesSource ? 0 : size_t(width), 0u);
  // Results go to side buffers, not straight into dest: the background kernel must still see the
  // old destination, and skipped pixels must keep it.
  std::vector<uint32_t> outFore(static_cast<size_t>(width));
  std::vector<uint32_t> outBack(maskImage.isNull() ? 0 : static_cast<size_t>(width));

  for (int y = 0; y < height; ++y) {
    uint32_t* d = reinterpret_cast<uint32_t*>(dest.scanLine(y));
    const uint32_t* s = usesSource ? reinterpret_cast<const uint32_t*>(src.constScanLine(y)) : zeros.data();
    const uint32_t* p = patterns.Row(y);
    fore(outFore.data(), p, s, d, width, foreground);
    const uint32_t* m = nullptr;
    int maskWidth = 0;
    // Below the mask's last row m stays null, which leaves the foreground result in place.
    if (!maskImage.isNull() && y < maskImage.height()) {
      back(outBack.data(), p, s, d, width, background);
      m = reinterpret_cast<const uint32_t*>(maskImage.constScanLine(y));
      maskWidth = maskImage.width();
    }
    for (int x = 0; x < width; ++x) {
      // Pixels an RLE bitmap leaves out are not part of the source.
      if (usesSource && (s[x] >> 24) == 0) continue;
      // Only colour bits are compared, because black in an opaque mask is 0xFF000000, not 0.
      const bool useBack = m && x < maskWidth && (m[x] & 0x00FFFFFF) == 0;
      // Kernels work on the alpha byte as well, so it has to be set again: inverting 0xFF102030
      // gives 0x00EFDFCF, which would otherwise be fully transparent.
      d[x] = (useBack ? outBack[x] : outFore[x]) | kAlpha;
    }
  }
}

// a * b / 255 rounded to nearest without a division, for a and b up to 255. For 200 and 128: t =
// 25728, t >> 8 = 100, and (25728 + 100) >> 8 = 100.
inline uint8_t MulDiv255(uint32_t a, uint32_t b) {
  const uint32_t t = a * b + 128;
  return static_cast<uint8_t>((t + (t >> 8)) >> 8);
}

}  // namespace

bool RopUsesSource(uint32_t rop) { return IndexUsesSource(Rop3Index(rop)); }
bool RopUsesPattern(uint32_t rop) { return IndexUsesPattern(Rop3Index(rop)); }
bool RopUsesDestination(uint32_t rop) { return IndexUsesDestination(Rop3Index(rop)); }

// Runs the generic kernel on a row of one pixel. Unlike ApplyRop3 it does not force alpha, so all
// 32 bits are the plain result.
uint32_t EvaluateRop3(uint8_t index, uint32_t pattern, uint32_t source, uint32_t dest) {
  uint32_t out = 0;
  GenericRow(&out, &pattern, &source, &dest, 1, index);
  return out;
}

void ApplyRop3(QImage& dest, const QImage* source, const TRopPattern& pattern, uint32_t rop) {
  const uint8_t index = Rop3Index(rop);
  Apply(dest, source, pattern, nullptr, index, index);
}

void ApplyRop4(QImage& dest, const QImage* source, const TRopPattern& pattern, const QImage& mask,
               uint32_t rop4) {
  // Rop3Index drops the top byte, so 0xAACC0000 splits into foreground 0xCC (copy the source) and
  // background 0xAA (keep the destination).
  Apply(dest, source, pattern, &mask, Rop3Index(rop4), static_cast<uint8_t>(rop4 >> 24));
}

std::optional<TRopComposition> RopAsComposition(uint32_t rop) {
  using M = QPainter::CompositionMode;
  using O = TRopComposition;
  auto raster = [](O::TOperand operand, M mode) { return TRopComposition{operand, mode, true}; };
  switch (Rop3Index(rop)) {
    case 0xAA: return TRopComposition{O::None, M::CompositionMode_SourceOver, false};
    // SourceOver rather than Source, so that transparent source pixels leave the destination
    // alone, as in ApplyRop3.
    case Rop3Index(emf::SRCCOPY): return TRopComposition{O::Source, M::CompositionMode_SourceOver, false};
    case Rop3Index(emf::PATCOPY): return TRopComposition{O::Pattern, M::CompositionMode_SourceOver, false};
    case Rop3Index(emf::BLACKNESS): return TRopComposition{O::Black, M::CompositionMode_Source, false};
    case Rop3Index(emf::WHITENESS): return TRopComposition{O::White, M::CompositionMode_Source, false};
    case Rop3Index(emf::SRCPAINT): return raster(O::Source, M::RasterOp_SourceOrDestination);
    case Rop3Index(emf::SRCAND): return raster(O::Source, M::RasterOp_SourceAndDestination);
    case Rop3Index(emf::SRCINVERT): return raster(O::Source, M::RasterOp_SourceXorDestination);
    case Rop3Index(emf::SRCERASE): return raster(O::Source, M::RasterOp_SourceAndNotDestination);
    case Rop3Index(emf::NOTSRCCOPY): return raster(O::Source, M::RasterOp_NotSource);
    case Rop3Index(emf::NOTSRCERASE): return raster(O::Source, M::RasterOp_NotSourceAndNotDestination);
    case Rop3Index(emf::MERGEPAINT): return raster(O::Source, M::RasterOp_NotSourceOrDestination);
    case Rop3Index(emf::PATINVERT): return raster(O::Pattern, M::RasterOp_SourceXorDestination);
    // The mode ignores the operand's colour; drawing the pattern only marks which pixels are
    // inverted.
    case Rop3Index(emf::DSTINVERT): return raster(O::Pattern, M::RasterOp_NotDestination);
    default: return std::nullopt;
  }
}

QImage ApplyColorKey(const QImage& source, QRgb key) {
  QImage out = source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  const uint32_t rgb = key & 0x00FFFFFF;
  for (int y = 0; y < out.height(); ++y) {
    uint32_t* row = reinterpret_cast<uint32_t*>(out.scanLine(y));
    for (int x = 0; x < out.width(); ++x) {
      const uint32_t px = row[x];
      const uint32_t a = px >> 24;
      if (a == 0) continue;
      // The key is a plain colour, while a translucent pixel is stored premultiplied: 0x80008000
      // has to become green 255 before it can match key 0x00FF00.
      const uint32_t colour = a == 255 ? px : qUnpremultiply(px);
      if ((colour & 0x00FFFFFF) == rgb) row[x] = 0;
    }
  }
  return out;
}

QImage PrepareAlphaBlendSource(const QImage& source, const TBlendFunction& blend) {
  if (blend.BlendOperation != AC_SRC_OVER || source.isNull()) return {};
  const uint32_t sca = blend.SourceConstantAlpha;
  const bool perPixel = blend.AlphaFormat & AC_SRC_ALPHA;
  // With nothing to scale and no alpha to discard, a format conversion is enough.
  if (sca == 255 && !perPixel && !source.hasAlphaChannel())
    return source.convertToFormat(QImage::Format_RGB32);
  QImage out = source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  for (int y = 0; y < out.height(); ++y) {
    uint32_t* row = reinterpret_cast<uint32_t*>(out.scanLine(y));
    for (int x = 0; x < out.width(); ++x) {
      const uint32_t px = row[x];
      // Without AC_SRC_ALPHA the source counts as opaque: its colour bytes as stored.
      const uint32_t a = perPixel ? px >> 24 : 255;
      // Colour and alpha are scaled together to keep the pixel premultiplied: an opaque channel of
      // 200 with constant alpha 128 becomes 100 with alpha 128.
      row[x] = qRgba(MulDiv255(qRed(px), sca), MulDiv255(qGreen(px), sca), MulDiv255(qBlue(px), sca),
                     MulDiv255(a, sca));
    }
  }
  return out;
}

void AlphaBlend(QImage& dest, const QImage& source, const TBlendFunction& blend) {
  const QImage prepared = PrepareAlphaBlendSource(source, blend);
  // A refused blend operation arrives here as a null image and leaves dest unchanged.
  if (prepared.isNull() || dest.isNull()) return;
  QPainter painter(&dest);
  painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
  painter.drawImage(0, 0, prepared);
}

}  // namespace gdi
