// What a page full of bitmaps costs: decoding a scanned-page-sized DIB in each common
// depth and compression, and the raster operations a blit runs over it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/gdi/dib.h"
#include "platform/gdi/emf_format.h"
#include "platform/gdi/raster_ops.h"

namespace {

constexpr int32_t kWidth = 2480, kHeight = 1754;  // A4 landscape at 300 dpi, roughly

std::vector<uint8_t> Header(uint16_t bits, uint32_t compression) {
  std::vector<uint8_t> h(40, 0);
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) h[at + i] = uint8_t(v >> (8 * i));
  };
  put32(0, 40);
  put32(4, kWidth);
  put32(8, kHeight);
  h[12] = 1;
  h[14] = uint8_t(bits);
  put32(16, compression);
  if (bits <= 8) {
    for (uint32_t i = 0; i < (1u << bits); ++i) {
      h.push_back(uint8_t(i * 7)), h.push_back(uint8_t(i * 13)), h.push_back(uint8_t(i * 29)),
          h.push_back(0);
    }
  }
  return h;
}

std::vector<uint8_t> Bits(uint16_t bits) {
  const size_t stride = ((size_t(kWidth) * bits + 31) / 32) * 4;
  std::vector<uint8_t> b(stride * kHeight);
  for (size_t i = 0; i < b.size(); ++i) b[i] = uint8_t(i * 2654435761u >> 13);
  return b;
}

// Runs of 8 pixels across every line, end of line after each: a typical RLE8 page.
std::vector<uint8_t> Rle8Bits() {
  std::vector<uint8_t> b;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; x += 8) b.push_back(uint8_t(std::min(8, kWidth - x))), b.push_back(uint8_t(x + y));
    b.push_back(0), b.push_back(0);
  }
  b.push_back(0), b.push_back(1);
  return b;
}

void BM_DecodeDib(benchmark::State& state) {
  const uint16_t bits = uint16_t(state.range(0));
  const auto header = Header(bits, emf::BI_RGB);
  const auto data = Bits(bits);
  for (auto _ : state) benchmark::DoNotOptimize(gdi::DecodeDib(header, data, emf::DIB_RGB_COLORS));
  state.SetItemsProcessed(state.iterations() * int64_t(kWidth) * kHeight);
}
BENCHMARK(BM_DecodeDib)->Arg(1)->Arg(4)->Arg(8)->Arg(16)->Arg(24)->Arg(32)->Unit(benchmark::kMillisecond);

void BM_DecodeRle8(benchmark::State& state) {
  const auto header = Header(8, emf::BI_RLE8);
  const auto data = Rle8Bits();
  for (auto _ : state) benchmark::DoNotOptimize(gdi::DecodeDib(header, data, emf::DIB_RGB_COLORS));
  state.SetItemsProcessed(state.iterations() * int64_t(kWidth) * kHeight);
}
BENCHMARK(BM_DecodeRle8)->Unit(benchmark::kMillisecond);

// A named ROP runs its own loop; 0xE2 (DSPDxax) goes through the generic evaluation.
void BM_ApplyRop3(benchmark::State& state) {
  const uint32_t rop = uint32_t(state.range(0));
  const QImage source = gdi::DecodeDib(Header(24, emf::BI_RGB), Bits(24), emf::DIB_RGB_COLORS).Image;
  QImage dest(source.size(), QImage::Format_RGB32);
  dest.fill(0xFF808080);
  gdi::TRopPattern pattern;
  pattern.Color = 0xFF336699;
  for (auto _ : state) {
    gdi::ApplyRop3(dest, &source, pattern, rop);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * int64_t(kWidth) * kHeight);
}
BENCHMARK(BM_ApplyRop3)->Arg(emf::SRCCOPY)->Arg(emf::SRCAND)->Arg(0x00E20746)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
