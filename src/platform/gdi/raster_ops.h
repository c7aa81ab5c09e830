#pragma once
// Raster operations of the bitmap records, on images of one size:
//   - ternary raster operations (ROP3) combining source, pattern and destination, by
//     their 8-bit index: the named ones run through fast loops, every other index
//     through a bitwise evaluation of its truth table;
//   - the two-ROP3 form of EMR_MASKBLT, chosen per pixel by a monochrome mask;
//   - the colour key of EMR_TRANSPARENTBLT and the BLENDFUNCTION of EMR_ALPHABLEND;
//   - for the player's fast path, the ROPs that one QPainter composition mode does.
//
// Images are Format_RGB32 or Format_ARGB32_Premultiplied (others are converted first).
// Raster operations work on the colour bits as Windows does (alpha is not an operand);
// the result is opaque.
#include <cstdint>
#include <optional>

#include <QImage>
#include <QPainter>
#include <QPoint>
#include <QRgb>

namespace gdi {

// The 8-bit index of a ternary raster operation (bits 16 to 23 of a dwRop).
constexpr uint8_t Rop3Index(uint32_t rop) { return static_cast<uint8_t>(rop >> 16); }

// Which operands a raster operation reads: the source bitmap, the pattern (brush), the
// destination. A record whose ROP reads no source carries no bitmap and must not need one.
bool RopUsesSource(uint32_t rop);
bool RopUsesPattern(uint32_t rop);
bool RopUsesDestination(uint32_t rop);

// The pattern operand: the brush's solid colour, or a pattern brush's image tiled over
// the destination. Origin is the pattern pixel that lies under destination pixel (0, 0),
// i.e. the destination's device position minus the brush origin.
struct TRopPattern {
  QRgb Color = 0xFF000000;
  QImage Image;  // when not null, tiled; Color is then unused
  QPoint Origin;
};

// dest := rop(source, pattern, dest) for every pixel of dest that the source covers
// (all of dest when the ROP reads no source). Source pixels with alpha 0 (pixels an RLE
// bitmap skips) leave dest as it is. `source` may be null when the ROP does not read it.
void ApplyRop3(QImage& dest, const QImage* source, const TRopPattern& pattern, uint32_t rop);

// EMR_MASKBLT: where the mask bit is 1 the foreground ROP (bits 16 to 23 of rop4) is
// applied, where it is 0 the background ROP (bits 24 to 31). The mask is a 1-bit DIB
// decoded with MonoColors {black, white}: a pixel that is not black is a 1. Pixels past
// the mask take the foreground ROP, as a blit without a mask would.
void ApplyRop4(QImage& dest, const QImage* source, const TRopPattern& pattern, const QImage& mask,
               uint32_t rop4);

// The result of one ROP3 index on three 32-bit colour words, bit by bit.
uint32_t EvaluateRop3(uint8_t index, uint32_t pattern, uint32_t source, uint32_t dest);

// A ROP that one QPainter composition mode does: draw the operand (the source bitmap,
// the brush, or a black or white fill) with Mode. Nothing for ROPs that need source and
// pattern together, or for which Qt has no mode. The RasterOp_ modes only work on the
// raster paint engine (QImage targets; the result there is opaque, as GDI's is);
// elsewhere fall back to ApplyRop3 on an image.
struct TRopComposition {
  enum TOperand : uint8_t { Source, Pattern, Black, White, None };
  TOperand Operand = None;  // None: the ROP leaves the destination as it is
  QPainter::CompositionMode Mode = QPainter::CompositionMode_SourceOver;
  bool RasterOp = false;  // Mode is one of the RasterOp_ modes
};
std::optional<TRopComposition> RopAsComposition(uint32_t rop);

// EMR_TRANSPARENTBLT: a copy of `source` in which every pixel whose colour equals `key`
// (red, green, blue; alpha is not compared) is transparent. Key the source before
// stretching it (with nearest-neighbour sampling the result is the same, and no key
// colour gets blended into its neighbours).
QImage ApplyColorKey(const QImage& source, QRgb key);

// BLENDFUNCTION of EMR_ALPHABLEND, as the record's 32-bit field holds it.
constexpr uint8_t AC_SRC_OVER = 0x00;
constexpr uint8_t AC_SRC_ALPHA = 0x01;
struct TBlendFunction {
  uint8_t BlendOperation = AC_SRC_OVER;
  uint8_t BlendFlags = 0;
  uint8_t SourceConstantAlpha = 255;
  uint8_t AlphaFormat = 0;  // AC_SRC_ALPHA: the source carries premultiplied alpha
  static TBlendFunction FromU32(uint32_t v) {
    return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
            static_cast<uint8_t>(v >> 24)};
  }
};

// The source of an alpha blend as a premultiplied image that, drawn with SourceOver on
// any painter (stretched as needed), gives the blend: the constant alpha applied to
// every channel, and the source's own alpha used only with AC_SRC_ALPHA (decode its DIB
// with TDibAlpha::Premultiplied). A null image when BlendOperation is not AC_SRC_OVER,
// which Windows refuses.
QImage PrepareAlphaBlendSource(const QImage& source, const TBlendFunction& blend);

// dest := source blended over dest, for images of one size (the part they share).
void AlphaBlend(QImage& dest, const QImage& source, const TBlendFunction& blend);

}  // namespace gdi
