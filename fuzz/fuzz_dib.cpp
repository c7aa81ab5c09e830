// Fuzzes the DIB decoder and the raster operations that run on what it decodes.
// Input: one byte of options, two bytes giving the length of the BITMAPINFO part, the
// BITMAPINFO bytes, then the bits.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/gdi/dib.h"
#include "platform/gdi/raster_ops.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const uint8_t flags = data[0];
  const size_t infoSize = std::min<size_t>(size - 3, data[1] | (data[2] << 8));
  // Separate allocations, so any read past either part is caught.
  const std::vector<uint8_t> info(data + 3, data + 3 + infoSize);
  const std::vector<uint8_t> bits(data + 3 + infoSize, data + size);

  gdi::TDibOptions options;
  if (flags & 1) options.Alpha = gdi::TDibAlpha::Premultiplied;
  if (flags & 2) options.MonoColors = {{0xFF000000, 0xFFFFFFFF}};
  if (flags & 4) {
    options.StartScan = flags >> 5;
    options.ScanCount = 1 + ((flags >> 3) & 3);
  }
  const std::vector<QRgb> palette(flags & 8 ? 3 : 0, 0xFF123456);
  const gdi::TDib dib = gdi::DecodeDib(info, bits, flags & 16 ? 1 : 0, palette, options);
  if (dib.Image.isNull()) return 0;

  // A small part through a ROP that reads all three operands, and a mask blit.
  const gdi::TDibPart part = gdi::DibSubRect(dib.Image, flags, -int(flags), 16, 16, flags & 32);
  if (part.Image.isNull()) return 0;
  QImage dest(part.Image.size(), QImage::Format_RGB32);
  dest.fill(0xFF808080);
  gdi::TRopPattern pattern;
  pattern.Image = part.Image;
  pattern.Origin = QPoint(-int(flags), flags);
  gdi::ApplyRop3(dest, &part.Image, pattern, uint32_t(flags) << 16);
  gdi::ApplyRop4(dest, &part.Image, pattern, part.Image, 0xCCAA0000u ^ (uint32_t(flags) << 24));
  gdi::ApplyColorKey(part.Image, 0xFF000000);
  gdi::AlphaBlend(dest, part.Image, {0, 0, flags, gdi::AC_SRC_ALPHA});
  return 0;
}
