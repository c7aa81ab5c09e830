#pragma once
// Device-independent bitmaps (DIBs) as bitmap records and pattern brushes carry them:
// a BITMAPINFO (header and colour table) and the bits, each handed in as the bytes the
// record really holds. Decoding never reads outside those bytes and never allocates
// more than kMaxDibPixels pixels, whatever the header claims.
//
// What is understood:
//   headers   BITMAPCOREHEADER (12 bytes), BITMAPINFOHEADER (40), its 52- and 56-byte
//             variants with masks, BITMAPV4HEADER (108), BITMAPV5HEADER (124); any
//             larger header is read as far as V5 goes
//   depths    1, 4, 8 (colour table), 16, 24, 32 (direct colour)
//   compress  BI_RGB, BI_BITFIELDS (16 and 32 bits), BI_RLE8, BI_RLE4, BI_JPEG, BI_PNG
//   order     bottom-up (positive height) and top-down (negative height)
//   colours   DIB_RGB_COLORS (RGBQUAD / RGBTRIPLE table), DIB_PAL_COLORS (16-bit indices
//             into the logical palette the caller passes in)
//
// The decoded QImage is always top-down, in Format_RGB32 when every pixel is opaque and
// Format_ARGB32_Premultiplied when some are not (alpha taken on request, pixels that RLE
// skips, scan lines a banded record does not carry). It has the header's size, except for
// BI_JPEG / BI_PNG, which keep the size of the embedded file (a PNG whose last chunk is
// damaged is decoded from its whole chunks, and marked Partial).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QRgb>

namespace gdi {

// No bitmap larger than this is decoded (width × height); a header that claims more
// is taken as damaged. Fuzzing builds cap far lower: the checks are the same, and an
// input that claims a large bitmap then costs microseconds, not megabytes of memory to
// fill.
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
constexpr uint64_t kMaxDibPixels = 64ull * 1024;
#else
constexpr uint64_t kMaxDibPixels = 64ull * 1024 * 1024;
#endif

// Header sizes that are recognised.
constexpr uint32_t kBitmapCoreHeaderSize = 12;
constexpr uint32_t kBitmapInfoHeaderSize = 40;
constexpr uint32_t kBitmapV4HeaderSize = 108;
constexpr uint32_t kBitmapV5HeaderSize = 124;

// DIB_PAL_INDICES: no colour table; the bits index the device palette directly.
constexpr uint32_t DIB_PAL_INDICES = 2;

// What the BITMAPINFO says, checked: dimensions inside the cap, a depth and compression
// that go together, the colour table resolved to colours.
struct TDibInfo {
  uint32_t HeaderSize = 0;
  int32_t Width = 0;
  int32_t Height = 0;    // rows, always positive
  bool TopDown = false;  // the header's height was negative
  uint16_t Planes = 1;
  uint16_t BitCount = 0;
  uint32_t Compression = 0;  // emf::Compression
  uint32_t SizeImage = 0;    // as the header states it (0 is common for BI_RGB)
  // Channel masks of BI_BITFIELDS (and the defaults 555 / 888 for BI_RGB at 16 / 32 bits);
  // AlphaMask only where a V4/V5 header or a 56-byte header gives one.
  uint32_t RedMask = 0, GreenMask = 0, BlueMask = 0, AlphaMask = 0;
  // The colour table, resolved: RGBQUADs or palette indices turned into opaque colours.
  // For 1-bit images this is what a caller looks at to decide whether the blit uses the
  // DIB's own two colours or, as Windows does for monochrome sources in some blits and
  // for mono pattern brushes, the DC's text (bit 0) and background (bit 1) colours.
  std::vector<QRgb> ColorTable;
  // Colours the header declares (biClrUsed, or 2^BitCount when zero) — may be more than
  // ColorTable holds when the bytes ran short; missing entries decode as black.
  uint32_t ColorsDeclared = 0;

  // Bytes of one uncompressed scan line (rounded up to 4), 0 for BI_JPEG / BI_PNG.
  size_t Stride() const;
};

// How 32-bit BI_RGB (and bit fields with an alpha mask) treat the fourth byte.
enum class TDibAlpha : uint8_t {
  Ignore,         // opaque: every blit except an alpha blend
  Premultiplied,  // EMR_ALPHABLEND with AC_SRC_ALPHA: the bytes are premultiplied BGRA
};

struct TDibOptions {
  TDibAlpha Alpha = TDibAlpha::Ignore;
  // For 1-bit images: the colours of bit 0 and bit 1 in place of the colour table
  // (typically the DC's text and background colours, opaque).
  std::optional<std::pair<QRgb, QRgb>> MonoColors;
  // EMR_SETDIBITSTODEVICE carries only some scan lines: ScanCount lines starting at
  // StartScan, counted from the first line in memory (the bottom one for bottom-up
  // DIBs). The image keeps the full height; lines not carried stay transparent.
  // ScanCount 0 means the bits hold the whole image.
  uint32_t StartScan = 0;
  uint32_t ScanCount = 0;
};

struct TDib {
  QImage Image;  // null when nothing could be decoded
  TDibInfo Info;
  // The bits ran short, an RLE code ran off the image, or an embedded image failed
  // halfway: the image holds what could be decoded, the rest transparent.
  bool Partial = false;
};

// Reads and checks the header and colour table. Nothing when the header is too short,
// its size is unknown, its dimensions are zero, negative in width, or past the cap, or
// depth and compression do not go together. `palette` is the logical palette selected
// in the DC, used with DIB_PAL_COLORS (an index past its end gives black).
std::optional<TDibInfo> ParseDibInfo(std::span<const uint8_t> info, uint32_t usage,
                                     std::span<const QRgb> palette = {});

// Decodes a DIB: the BITMAPINFO bytes, the bits bytes, the colour usage of the record
// (DIB_RGB_COLORS / DIB_PAL_COLORS) and the logical palette for DIB_PAL_COLORS.
TDib DecodeDib(std::span<const uint8_t> info, std::span<const uint8_t> bits, uint32_t usage,
               std::span<const QRgb> palette = {}, const TDibOptions& options = {});

// The part of a decoded image that a record's source rectangle (x, y, cx, cy) covers,
// clipped to the image. `fromBottom`: y counts from the bottom edge, as the DIB records
// (EMR_STRETCHDIBITS, EMR_SETDIBITSTODEVICE) do for bottom-up DIBs, and (x, y) is then
// the rectangle's lower-left corner. Negative cx / cy are taken as mirrored rectangles
// of |cx| × |cy| and normalised (the caller handles the mirroring).
struct TDibPart {
  QImage Image;   // null when the rectangle misses the image
  QPoint Offset;  // where Image lies inside the requested (normalised) rectangle
  QSize Requested;  // |cx| × |cy|
};
TDibPart DibSubRect(const QImage& image, int32_t x, int32_t y, int32_t cx, int32_t cy,
                    bool fromBottom);

// Colours of a COLORREF (0x00BBGGRR) as an opaque QRgb, for MonoColors and the like.
inline QRgb ColorRefToRgb(uint32_t colorRef) {
  return qRgb(colorRef & 0xFF, (colorRef >> 8) & 0xFF, (colorRef >> 16) & 0xFF);
}

}  // namespace gdi
