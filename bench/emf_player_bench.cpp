// Plays every page of the EMF corpus into an image of its frame size at 96 pixels per
// inch, one benchmark per page, and prints the median and the slowest page at the end.
// Goal: median under 2 ms, none over 200 ms.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include "platform/gdi/emf_decoder.h"
#include "platform/gdi/metafile.h"
#include "platform/gdi/player.h"
#include "support/test_paths.h"

namespace fs = std::filesystem;

namespace {

struct TPage {
  std::string Name;
  std::vector<uint8_t> Bytes;
  QSize Size;
};

std::vector<TPage> LoadCorpus() {
  std::vector<TPage> pages;
  for (const char* folder : {"real", "mapping"}) {
    for (const fs::path& f : testpaths::CorpusFiles(folder)) {
      std::ifstream in(f, std::ios::binary);
      std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      TPage page;
      page.Name = std::string(folder) + "/" + f.filename().string();
      // The player takes what TMetafile would refuse (a chain that stops short of
      // nBytes, say), so the bytes are timed as they are.
      TEmfHeaderInfo header;
      uint32_t headerSize = 0;
      if (!emf::ReadEmfHeader(bytes.data(), bytes.size(), header, headerSize)) continue;
      page.Bytes = std::move(bytes);
      // The frame at 96 dpi: 0.01 mm to pixels.
      const auto& fr = header.Frame;
      page.Size = QSize(std::max(1, int((double(fr.Right) - fr.Left) * 96 / 2540.0 + 0.5)),
                        std::max(1, int((double(fr.Bottom) - fr.Top) * 96 / 2540.0 + 0.5)));
      if (page.Size.width() > 20000 || page.Size.height() > 20000) continue;
      pages.push_back(std::move(page));
    }
  }
  return pages;
}

double PlayOnce(const TPage& page, QImage& img) {
  img.fill(Qt::white);
  const auto t0 = std::chrono::steady_clock::now();
  {
    QPainter p(&img);
    PlayEnhMetafile(p, page.Bytes.data(), page.Bytes.size(), QRectF(QPointF(0, 0), QSizeF(page.Size)));
  }
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  static std::vector<TPage> pages = LoadCorpus();
  for (const TPage& page : pages) {
    benchmark::RegisterBenchmark(page.Name.c_str(), [&page](benchmark::State& state) {
      QImage img(page.Size, QImage::Format_RGB32);
      for (auto _ : state) PlayOnce(page, img);
    })->Unit(benchmark::kMillisecond);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  // The summary the goal speaks of: each page's best of three plays.
  std::vector<std::pair<double, std::string>> times;
  for (const TPage& page : pages) {
    QImage img(page.Size, QImage::Format_RGB32);
    double best = 1e300;
    for (int i = 0; i < 3; ++i) best = std::min(best, PlayOnce(page, img));
    times.emplace_back(best, page.Name);
  }
  if (times.empty()) return 0;
  std::sort(times.begin(), times.end());
  std::printf("\nEMF player: %zu pages, median %.2f ms, slowest %.2f ms (%s)\n", times.size(),
              times[times.size() / 2].first, times.back().first, times.back().second.c_str());
  for (size_t i = times.size() >= 5 ? times.size() - 5 : 0; i < times.size(); ++i)
    std::printf("  %8.2f ms  %s\n", times[i].first, times[i].second.c_str());
  return 0;
}
