// What recording and drawing a page of text costs: a page of report text recorded as
// an EMF (the intro page is one such page), the same text drawn straight on an image,
// and resolving a logical font with and without the cache.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <cstdlib>
#include <string>

#include "platform/gdi/canvas.h"
#include "platform/gdi/fonts.h"

namespace {

// Sixty lines of 80 characters in two fonts, with a rule under every tenth line.
void DrawTextPage(TCanvas& c) {
  const std::string line = "Caso necessite utilizar um relatório gerado em outro computador, grave-o aqui. ";
  c.Brush.Style = bsClear;
  for (int i = 0; i < 60; ++i) {
    c.Font.Height = (i % 2) ? -13 : -19;
    c.Font.Color = (i % 2) ? clBlack : clNavy;
    c.TextOut(40, 40 + i * 17, line);
    if (i % 10 == 9) {
      c.MoveTo(40, 56 + i * 17);
      c.LineTo(750, 56 + i * 17);
    }
  }
}

void BM_RecordTextPage(benchmark::State& state) {
  size_t bytes = 0;
  for (auto _ : state) {
    TMetafile mf(794, 1123);
    {
      TMetafileCanvas c(mf);
      DrawTextPage(c);
    }
    bytes = mf.Bytes().size();
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["emf_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_RecordTextPage)->Unit(benchmark::kMillisecond);

void BM_DrawTextPageOnImage(benchmark::State& state) {
  QImage img(794, 1123, QImage::Format_RGB32);
  for (auto _ : state) {
    img.fill(Qt::white);
    QPainter p(&img);
    TQtCanvas c(&p);
    DrawTextPage(c);
  }
}
BENCHMARK(BM_DrawTextPageOnImage)->Unit(benchmark::kMillisecond);

void BM_ResolveFontCached(benchmark::State& state) {
  fonts::LogFontW lf;
  lf.Height = -19;
  lf.SetFace(u"Arial");
  fonts::Resolve(lf);
  for (auto _ : state) benchmark::DoNotOptimize(fonts::Resolve(lf).PixelSize);
}
BENCHMARK(BM_ResolveFontCached);

void BM_ResolveFontFresh(benchmark::State& state) {
  fonts::LogFontW lf;
  lf.SetFace(u"Times New Roman");
  int32_t h = 1;
  for (auto _ : state) {
    // A new height every time, so the cache never answers (it forgets past its limit).
    lf.Height = -(h++ % 100000 + 1);
    benchmark::DoNotOptimize(fonts::Resolve(lf).PixelSize);
  }
}
BENCHMARK(BM_ResolveFontFresh)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
