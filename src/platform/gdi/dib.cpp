#include "platform/gdi/dib.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstdio>
#include <cstring>
#include <mutex>

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>
#include <QtGlobal>

#include "platform/checked.h"
#include "platform/gdi/emf_format.h"

namespace gdi {

namespace {

// BI_ALPHABITFIELDS: four masks after a 40-byte header (written by a few mobile systems).
constexpr uint32_t kBiAlphaBitfields = 6;

constexpr QRgb kOpaqueBlack = 0xFF000000u;

// One channel of a bit-field pixel: where its bits lie and how to widen them to 8 bits.
struct TChannel {
  uint32_t Mask = 0;
  int Shift = 0;
  int Bits = 0;

  explicit TChannel(uint32_t mask) : Mask(mask) {
    if (mask == 0) return;
    Shift = std::countr_zero(mask);
    // Only the lowest run of set bits counts; a mask with holes is taken up to its
    // first gap, which keeps the arithmetic below well defined.
    Bits = std::countr_one(mask >> Shift);
    Mask = (Bits >= 32 ? 0xFFFFFFFFu : ((1u << Bits) - 1)) << Shift;
  }

  // The channel's value widened to 8 bits by repeating its bits from the top, so that
  // the largest value maps to 255 (5 bits 0x1F → 0xFF, 0x10 → 0x84).
  uint8_t Value(uint32_t pixel) const {
    if (Bits == 0) return 0;
    uint32_t v = (pixel & Mask) >> Shift;
    if (Bits >= 8) return static_cast<uint8_t>(v >> (Bits - 8));
    uint32_t out = 0;
    int filled = 0;
    while (filled < 8) {
      out = (out << Bits) | v;
      filled += Bits;
    }
    return static_cast<uint8_t>(out >> (filled - 8));
  }
};

// A blank image: transparent where pixels may be missing or carry alpha, else opaque black.
QImage NewImage(int32_t width, int32_t height, bool transparent) {
  QImage image(width, height,
               transparent ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
  if (!image.isNull()) image.fill(transparent ? 0u : kOpaqueBlack);
  return image;
}

// A premultiplied pixel from bytes that claim to be premultiplied already; colour values
// above alpha are clamped so the image stays valid for Qt's composition.
inline QRgb PremultipliedFromBytes(uint8_t b, uint8_t g, uint8_t r, uint8_t a) {
  return qRgba(std::min(r, a), std::min(g, a), std::min(b, a), a);
}

// The colour table padded to 2^bits entries with black, so that any index a scan line
// holds is a valid look-up.
std::vector<QRgb> FullTable(const TDibInfo& info, const TDibOptions& options) {
  size_t entries = info.BitCount <= 8 ? size_t{1} << info.BitCount : 0;
  std::vector<QRgb> table(entries, kOpaqueBlack);
  for (size_t i = 0; i < entries && i < info.ColorTable.size(); ++i) table[i] = info.ColorTable[i];
  if (info.BitCount == 1 && options.MonoColors) {
    table[0] = options.MonoColors->first;
    table[1] = options.MonoColors->second;
  }
  return table;
}

// Decodes one uncompressed scan line of `info` from `src` (Stride() bytes) into `dst`.
class TRowDecoder {
 public:
  TRowDecoder(const TDibInfo& info, const TDibOptions& options)
      : info_(info),
        table_(FullTable(info, options)),
        red_(info.RedMask),
        green_(info.GreenMask),
        blue_(info.BlueMask),
        alpha_(info.AlphaMask),
        useAlpha_(options.Alpha == TDibAlpha::Premultiplied) {
    transparent_ = useAlpha_ && (info.Compression == emf::BI_RGB ? info.BitCount == 32
                                                                 : info.AlphaMask != 0);
    if (info.BitCount == 16 && uint64_t(info.Width) * uint64_t(info.Height) >= 65536) {
      // Every 16-bit value once: faster than masking each pixel of a large image.
      lut16_.resize(65536);
      for (uint32_t v = 0; v < 65536; ++v) lut16_[v] = BitfieldPixel(v);
    }
    fast32_ = info.BitCount == 32 && info.RedMask == 0x00FF0000 && info.GreenMask == 0x0000FF00 &&
              info.BlueMask == 0x000000FF;
  }

  // True when the decoded pixels may carry alpha below 255.
  bool Transparent() const { return transparent_; }

  void Decode(const uint8_t* src, QRgb* dst) const {
    const int32_t w = info_.Width;
    switch (info_.BitCount) {
      case 1:
        for (int32_t x = 0; x < w; ++x) dst[x] = table_[(src[x >> 3] >> (7 - (x & 7))) & 1];
        break;
      case 4:
        for (int32_t x = 0; x < w; ++x) dst[x] = table_[(src[x >> 1] >> ((x & 1) ? 0 : 4)) & 0x0F];
        break;
      case 8:
        for (int32_t x = 0; x < w; ++x) dst[x] = table_[src[x]];
        break;
      case 16:
        if (!lut16_.empty()) {
          for (int32_t x = 0; x < w; ++x) dst[x] = lut16_[checked::LoadU16(src + 2 * x)];
        } else {
          for (int32_t x = 0; x < w; ++x) dst[x] = BitfieldPixel(checked::LoadU16(src + 2 * x));
        }
        break;
      case 24:
        for (int32_t x = 0; x < w; ++x, src += 3) dst[x] = qRgb(src[2], src[1], src[0]);
        break;
      case 32:
        if (fast32_ && !Transparent()) {
          for (int32_t x = 0; x < w; ++x) dst[x] = kOpaqueBlack | (checked::LoadU32(src + 4 * x) & 0xFFFFFF);
        } else if (fast32_ && info_.AlphaMask == 0xFF000000) {
          for (int32_t x = 0; x < w; ++x, src += 4)
            dst[x] = PremultipliedFromBytes(src[0], src[1], src[2], src[3]);
        } else {
          for (int32_t x = 0; x < w; ++x) dst[x] = BitfieldPixel(checked::LoadU32(src + 4 * x));
        }
        break;
    }
  }

 private:
  QRgb BitfieldPixel(uint32_t v) const {
    uint8_t r = red_.Value(v), g = green_.Value(v), b = blue_.Value(v);
    if (!Transparent()) return qRgb(r, g, b);
    return PremultipliedFromBytes(b, g, r, alpha_.Value(v));
  }

  const TDibInfo& info_;
  std::vector<QRgb> table_;
  TChannel red_, green_, blue_, alpha_;
  bool useAlpha_;
  bool transparent_ = false;
  bool fast32_ = false;
  std::vector<QRgb> lut16_;
};

// Uncompressed bits: rows in memory order, bottom-up unless the header said otherwise.
TDib DecodeUncompressed(TDib dib, std::span<const uint8_t> bits, const TDibOptions& options) {
  const TDibInfo& info = dib.Info;
  const size_t stride = info.Stride();
  const uint32_t height = static_cast<uint32_t>(info.Height);

  // The scan lines the bits carry: all of them, or the band of a banded record.
  uint32_t first = 0, count = height;
  if (options.ScanCount != 0) {
    if (options.StartScan >= height) return dib;
    first = options.StartScan;
    count = std::min(options.ScanCount, height - first);
  }
  const size_t rowsPresent = std::min<size_t>(count, bits.size() / stride);
  const bool banded = count != height;
  dib.Partial = rowsPresent < count;
  if (rowsPresent == 0) return dib;

  TRowDecoder rows(info, options);
  dib.Image = NewImage(info.Width, info.Height, rows.Transparent() || banded || dib.Partial);
  if (dib.Image.isNull()) return dib;
  for (size_t i = 0; i < rowsPresent; ++i) {
    const size_t memoryRow = first + i;
    const int32_t y = info.TopDown ? static_cast<int32_t>(memoryRow)
                                   : info.Height - 1 - static_cast<int32_t>(memoryRow);
    rows.Decode(bits.data() + i * stride, reinterpret_cast<QRgb*>(dib.Image.scanLine(y)));
  }
  return dib;
}

// BI_RLE8 / BI_RLE4: runs and absolute stretches of indices, with end-of-line,
// end-of-bitmap and delta escapes, always bottom-up. Pixels no code sets stay transparent
// so the destination shows through, as it does on Windows.
TDib DecodeRle(TDib dib, std::span<const uint8_t> bits, const TDibOptions& options) {
  const TDibInfo& info = dib.Info;
  const bool rle4 = info.Compression == emf::BI_RLE4;
  const std::vector<QRgb> table = FullTable(info, options);
  dib.Image = NewImage(info.Width, info.Height, true);
  if (dib.Image.isNull()) return dib;

  const int64_t width = info.Width, height = info.Height;
  int64_t x = 0, y = 0;  // y counts from the bottom line
  bool outside = false;  // a code set a pixel off the bitmap
  uchar* const base = dib.Image.bits();  // one detach check, not one a pixel
  const qsizetype bytesPerLine = dib.Image.bytesPerLine();
  auto put = [&](uint8_t index) {
    if (x < width && y < height)
      reinterpret_cast<QRgb*>(base + (height - 1 - y) * bytesPerLine)[x] = table[index];
    else
      outside = true;
    ++x;
  };

  checked::Reader r(bits.data(), bits.size());
  bool ended = false, truncated = false;
  // Every pass consumes at least two bytes, so the loop ends with the data.
  while (!ended && !truncated && r.Has(2)) {
    const uint8_t count = r.U8();
    const uint8_t value = r.U8();
    if (count > 0) {
      // A run: the same index, or for RLE4 the two nibbles in turn.
      for (int i = 0; i < count; ++i) put(rle4 ? ((i & 1) ? value & 0x0F : value >> 4) : value);
      continue;
    }
    switch (value) {
      case 0:  // end of line
        x = 0;
        ++y;
        break;
      case 1:  // end of bitmap
        ended = true;
        break;
      case 2:  // delta: move right and up
        if (!r.Has(2)) {
          truncated = true;
          break;
        }
        x += r.U8();
        y += r.U8();
        break;
      default: {  // absolute: `value` indices follow, padded to a 16-bit boundary
        const size_t bytes = rle4 ? (value + 1u) / 2 : value;
        const size_t have = std::min(bytes, r.Remaining());
        const uint8_t* p = r.Data() + r.Pos();
        for (int i = 0; i < value; ++i) {
          const size_t byte = rle4 ? size_t(i) / 2 : size_t(i);
          if (byte >= have) break;
          put(rle4 ? ((i & 1) ? p[byte] & 0x0F : p[byte] >> 4) : p[byte]);
        }
        truncated = have < bytes;
        r.Skip(std::min((bytes + 1) & ~size_t{1}, r.Remaining()));
        break;
      }
    }
  }
  // Data that stops before its end-of-bitmap code, or codes that run off the bitmap,
  // leave an image that is only partly right.
  dib.Partial = !ended || truncated || outside;
  return dib;
}

// Qt's PNG reader passes libpng's complaints about a damaged file on as warnings, which
// would land on stderr for every broken picture of a report; the decoder copes with such
// files itself. While one lives, those warnings are dropped and every other message goes
// on to the handler that was there before. Nested and concurrent readers share one
// installation.
class TQuietImageReading {
 public:
  TQuietImageReading() {
    std::lock_guard lock(mutex_);
    if (depth_++ == 0) previous_.store(qInstallMessageHandler(&Filter));
  }
  ~TQuietImageReading() {
    std::lock_guard lock(mutex_);
    if (--depth_ == 0) qInstallMessageHandler(previous_.exchange(nullptr));
  }
  TQuietImageReading(const TQuietImageReading&) = delete;
  TQuietImageReading& operator=(const TQuietImageReading&) = delete;

 private:
  static void Filter(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type == QtWarningMsg && message.startsWith(QLatin1String("libpng"))) return;
    if (const QtMessageHandler next = previous_.load()) next(type, context, message);
    else std::fputs(qPrintable(qFormatLogMessage(type, context, message) + u'\n'), stderr);
  }

  static inline std::mutex mutex_;
  static inline int depth_ = 0;
  static inline std::atomic<QtMessageHandler> previous_{nullptr};
};

// Reads an image file through Qt, refusing anything past the pixel cap.
QImage ReadImageFile(const QByteArray& bytes, const char* format) {
  const TQuietImageReading quiet;
  QBuffer buffer;
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, format);
  reader.setAllocationLimit(static_cast<int>(std::max<uint64_t>(1, kMaxDibPixels * 4 / (1024 * 1024))));
  const QSize size = reader.size();
  if (size.isValid() && uint64_t(size.width()) * uint64_t(size.height()) > kMaxDibPixels) return {};
  QImage image;
  if (!reader.read(&image)) return {};
  return image;
}

uint32_t LoadU32BE(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

// The CRC-32 of PNG chunks (polynomial 0xEDB88320, reflected).
uint32_t Crc32(const uint8_t* data, size_t size) {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  uint32_t c = 0xFFFFFFFFu;
  for (size_t i = 0; i < size; ++i) c = table[(c ^ data[i]) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

// An embedded PNG, checked chunk by chunk before libpng sees it: libpng reports a
// damaged chunk on stderr, past any handler of ours, so damage is dealt with here. An
// ancillary chunk that fails its checksum is left out; at a chunk that is cut short,
// garbled or a critical one that fails its checksum, the file ends, with a fresh IEND
// (writers have been seen to cut the last chunk short; the pixels before it are whole).
// `repaired` tells whether anything was changed; empty when no sound IDAT chunk is left.
QByteArray CheckedPng(std::span<const uint8_t> png, bool& repaired) {
  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  static const uint8_t kEnd[12] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
  repaired = false;
  if (png.size() < 8 || std::memcmp(png.data(), kSignature, 8) != 0) return {};
  QByteArray out(reinterpret_cast<const char*>(png.data()), 8);
  size_t pos = 8;
  bool sawData = false, sawEnd = false;
  while (checked::InRange(pos, 12, png.size())) {
    const uint32_t length = LoadU32BE(png.data() + pos);
    const uint8_t* type = png.data() + pos + 4;
    const bool letters = std::all_of(type, type + 4, [](uint8_t c) {
      return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    });
    if (!letters || !checked::InRange(pos, size_t{12} + length, png.size())) break;
    const bool sound = Crc32(type, size_t{4} + length) == LoadU32BE(type + 4 + length);
    const bool critical = type[0] >= 'A' && type[0] <= 'Z';
    if (!sound && critical) break;
    if (std::memcmp(type, "IEND", 4) == 0) {
      sawEnd = true;
      break;
    }
    if (sound) {
      sawData = sawData || std::memcmp(type, "IDAT", 4) == 0;
      out.append(reinterpret_cast<const char*>(png.data() + pos), static_cast<qsizetype>(size_t{12} + length));
    } else {
      repaired = true;
    }
    pos += size_t{12} + length;
  }
  if (!sawData) return {};
  repaired = repaired || !sawEnd;
  out.append(reinterpret_cast<const char*>(kEnd), sizeof kEnd);
  return out;
}

// BI_JPEG / BI_PNG: the bits are a complete image file.
TDib DecodeEmbedded(TDib dib, std::span<const uint8_t> bits) {
  if (bits.empty()) {
    dib.Partial = true;
    return dib;
  }
  QImage image;
  if (dib.Info.Compression == emf::BI_PNG) {
    bool repaired = false;
    const QByteArray checkedPng = CheckedPng(bits, repaired);
    if (!checkedPng.isEmpty()) image = ReadImageFile(checkedPng, "png");
    dib.Partial = repaired;
  } else {
    image = ReadImageFile(QByteArray(reinterpret_cast<const char*>(bits.data()), static_cast<qsizetype>(bits.size())),
                          "jpeg");
  }
  if (image.isNull()) {
    dib.Partial = true;
    return dib;
  }
  dib.Image = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                            : QImage::Format_RGB32);
  return dib;
}

bool DepthFitsCompression(uint16_t bits, uint32_t compression) {
  switch (compression) {
    case emf::BI_RGB:
      return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
    case emf::BI_RLE8: return bits == 8;
    case emf::BI_RLE4: return bits == 4;
    case emf::BI_BITFIELDS:
    case kBiAlphaBitfields: return bits == 16 || bits == 32;
    case emf::BI_JPEG:
    case emf::BI_PNG: return true;
    default: return false;
  }
}

}  // namespace

size_t TDibInfo::Stride() const {
  if (Compression == emf::BI_JPEG || Compression == emf::BI_PNG) return 0;
  // Width and depth are bounded by the cap, so this cannot overflow.
  return ((static_cast<size_t>(Width) * BitCount + 31) / 32) * 4;
}

std::optional<TDibInfo> ParseDibInfo(std::span<const uint8_t> bytes, uint32_t usage,
                                     std::span<const QRgb> palette) {
  checked::Reader r(bytes.data(), bytes.size());
  TDibInfo info;
  info.HeaderSize = r.U32();
  if (!r.Ok() || info.HeaderSize > bytes.size()) return std::nullopt;

  bool core = false;
  uint32_t clrUsed = 0;
  if (info.HeaderSize == kBitmapCoreHeaderSize) {
    core = true;
    info.Width = r.U16();
    info.Height = r.U16();
    info.Planes = r.U16();
    info.BitCount = r.U16();
    info.Compression = emf::BI_RGB;
  } else if (info.HeaderSize >= kBitmapInfoHeaderSize) {
    info.Width = r.I32();
    const int32_t height = r.I32();
    info.Planes = r.U16();
    info.BitCount = r.U16();
    info.Compression = r.U32();
    info.SizeImage = r.U32();
    r.Skip(8);  // resolution
    clrUsed = r.U32();
    r.Skip(4);  // important colours
    if (height == INT32_MIN) return std::nullopt;
    info.TopDown = height < 0;
    info.Height = height < 0 ? -height : height;
    if (info.HeaderSize >= 52) {
      info.RedMask = r.U32();
      info.GreenMask = r.U32();
      info.BlueMask = r.U32();
    }
    if (info.HeaderSize >= 56) info.AlphaMask = r.U32();
  } else {
    return std::nullopt;
  }
  if (!r.Ok()) return std::nullopt;

  if (info.Width <= 0 || info.Height <= 0) return std::nullopt;
  if (uint64_t(info.Width) * uint64_t(info.Height) > kMaxDibPixels) return std::nullopt;
  if (!DepthFitsCompression(info.BitCount, info.Compression)) return std::nullopt;
  // Run-length data is always stored bottom-up; a top-down RLE bitmap is malformed.
  if (info.TopDown && (info.Compression == emf::BI_RLE8 || info.Compression == emf::BI_RLE4))
    return std::nullopt;

  r.Seek(info.HeaderSize);
  // With a 40-byte header the masks follow it, in front of any colour table.
  if (info.HeaderSize < 52 && (info.Compression == emf::BI_BITFIELDS ||
                               info.Compression == kBiAlphaBitfields)) {
    info.RedMask = r.U32();
    info.GreenMask = r.U32();
    info.BlueMask = r.U32();
    if (info.Compression == kBiAlphaBitfields) info.AlphaMask = r.U32();
    if (!r.Ok()) return std::nullopt;
  }
  if (info.Compression == emf::BI_RGB) {
    // Fixed layouts; only 32 bits has room for an alpha byte.
    if (info.BitCount == 16) {
      info.RedMask = 0x7C00, info.GreenMask = 0x03E0, info.BlueMask = 0x001F, info.AlphaMask = 0;
    } else if (info.BitCount == 32) {
      info.RedMask = 0x00FF0000, info.GreenMask = 0x0000FF00, info.BlueMask = 0x000000FF;
      info.AlphaMask = 0xFF000000;
    } else {
      info.RedMask = info.GreenMask = info.BlueMask = info.AlphaMask = 0;
    }
  }

  if (info.BitCount >= 1 && info.BitCount <= 8) {
    const uint32_t full = 1u << info.BitCount;
    info.ColorsDeclared = (clrUsed == 0 || clrUsed > full) ? full : clrUsed;
    if (usage == DIB_PAL_INDICES) return info;
    const size_t entrySize = usage == emf::DIB_PAL_COLORS ? 2 : (core ? 3 : 4);
    const size_t available = r.Remaining() / entrySize;
    const size_t n = std::min<size_t>(info.ColorsDeclared, available);
    info.ColorTable.reserve(n);
    for (size_t i = 0; i < n; ++i) {
      if (usage == emf::DIB_PAL_COLORS) {
        const uint16_t index = r.U16();
        info.ColorTable.push_back(index < palette.size() ? (palette[index] | kOpaqueBlack)
                                                         : kOpaqueBlack);
      } else {
        const uint8_t b = r.U8(), g = r.U8(), red = r.U8();
        if (!core) r.U8();
        info.ColorTable.push_back(qRgb(red, g, b));
      }
    }
  }
  return info;
}

TDib DecodeDib(std::span<const uint8_t> infoBytes, std::span<const uint8_t> bits, uint32_t usage,
               std::span<const QRgb> palette, const TDibOptions& options) {
  TDib dib;
  std::optional<TDibInfo> info = ParseDibInfo(infoBytes, usage, palette);
  if (!info) return dib;
  dib.Info = std::move(*info);
  switch (dib.Info.Compression) {
    case emf::BI_RLE8:
    case emf::BI_RLE4: return DecodeRle(std::move(dib), bits, options);
    case emf::BI_JPEG:
    case emf::BI_PNG: return DecodeEmbedded(std::move(dib), bits);
    default: return DecodeUncompressed(std::move(dib), bits, options);
  }
}

TDibPart DibSubRect(const QImage& image, int32_t x, int32_t y, int32_t cx, int32_t cy,
                    bool fromBottom) {
  TDibPart part;
  // 64-bit throughout: the record's values are arbitrary.
  int64_t left = x, top = y, w = cx, h = cy;
  if (w < 0) left += w, w = -w;
  if (h < 0) top += h, h = -h;
  part.Requested = QSize(static_cast<int>(std::min<int64_t>(w, INT32_MAX)),
                         static_cast<int>(std::min<int64_t>(h, INT32_MAX)));
  if (image.isNull() || w == 0 || h == 0) return part;
  if (fromBottom) top = int64_t(image.height()) - (top + h);

  const int64_t l = std::max<int64_t>(left, 0), t = std::max<int64_t>(top, 0);
  const int64_t r = std::min<int64_t>(left + w, image.width());
  const int64_t b = std::min<int64_t>(top + h, image.height());
  if (l >= r || t >= b) return part;
  part.Image = image.copy(QRect(int(l), int(t), int(r - l), int(b - t)));
  part.Offset = QPoint(int(l - left), int(t - top));
  return part;
}

}  // namespace gdi
