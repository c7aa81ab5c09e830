// What the preview control costs on screen, in a 1920 x 1080 control on the offscreen
// platform, with every corpus page stored in one report file:
//   - a page change (fetch from the file, play, first paint) at 100 % and fitted to
//     the width; goal: median within one 16 ms frame, none over 100 ms;
//   - one scroll step (a wheel notch, 60 px) at 400 % and at 2000 %; goal under 8 ms;
//   - the peak memory of the process while a page at 2000 % is scrolled end to end;
//     goal under 150 MB.
// Google Benchmark times the first two over all pages; the summary after it gives each
// page's figure, the median and the worst.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QScrollBar>

#include "platform/app.h"
#include "platform/files.h"
#include "platform/gdi/metafile.h"
#include "platform/print/print_backend.h"
#include "platform/print/scripted_backend.h"
#include "platform/screen.h"
#include "printer/report_page_list.h"
#include "printer/report_printer.h"
#include "viewer/report_preview.h"
#include "viewer/report_preview_tiles.h"
#include "support/test_paths.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;
double Ms(Clock::time_point since) { return std::chrono::duration<double, std::milli>(Clock::now() - since).count(); }

struct TCorpus {
  std::vector<std::string> Names;
  std::string File;
};

// Every corpus page that a report file can hold, in one file.
TCorpus WriteCorpusFile() {
  TCorpus c;
  TReportPageList store;
  store.TakeStream(new TReportStream(kPageStreamMemoryLimit));
  for (const char* folder : {"real", "mapping"}) {
    for (const fs::path& f : testpaths::CorpusFiles(folder)) {
      std::ifstream in(f, std::ios::binary);
      std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      if (!TMetafile::IsValidEmf(bytes.data(), bytes.size())) continue;
      TMetafile mf;
      mf.LoadFromBytes(std::move(bytes));
      store.AppendPage(mf);
      c.Names.push_back(std::string(folder) + "/" + f.filename().string());
    }
  }
  store.FinishFile();
  c.File = (fs::temp_directory_path() / "preview_bench.qrp").string();
  store.SaveAs(c.File);
  return c;
}

TCorpus* gCorpus = nullptr;
TReportPrinter* gPrinter = nullptr;
TReportPreview* gPreview = nullptr;

void Settle() { Application().ProcessMessages(); }

// The page shown before `n`, so that every change really fetches and plays.
void Away(int32_t n) {
  gPreview->SetPageNumber(n == 1 ? 2 : 1);
  Settle();
}

double TimePageChange(int32_t n) {
  Away(n);
  const auto t0 = Clock::now();
  gPreview->SetPageNumber(n);  // fetches, renders what is on screen and paints it, at once
  return Ms(t0);
}

void SetFit(bool fitWidth) {
  if (fitWidth) gPreview->FitWidth(); else gPreview->SetZoom(100);
  Settle();
}

void BM_PageChange(benchmark::State& state) {
  SetFit(state.range(0) != 0);
  const int32_t pages = gPrinter->PageTotal;
  int32_t n = 1;
  for (auto _ : state) {
    state.PauseTiming();
    Away(n);
    state.ResumeTiming();
    gPreview->SetPageNumber(n);
    n = n % pages + 1;
  }
}
BENCHMARK(BM_PageChange)->Arg(0)->Arg(1)->ArgNames({"fit_width"})->Unit(benchmark::kMillisecond);

// One wheel notch down and the paint that follows it.
double TimeScrollStep(int step) {
  QScrollBar* bar = gPreview->verticalScrollBar();
  const auto t0 = Clock::now();
  bar->setValue(bar->value() + step);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
  QCoreApplication::processEvents();
  return Ms(t0);
}

void ShowForScrolling(int32_t page, int32_t zoom) {
  // From the top, where the page change draws it, so that the steps below find
  // nothing rendered yet.
  gPreview->verticalScrollBar()->setValue(0);
  Settle();
  gPreview->SetPageNumber(page);
  gPreview->SetZoom(zoom);
  Settle();
  // Start a third of the way down and centred across, where a page has its content.
  gPreview->horizontalScrollBar()->setValue(gPreview->horizontalScrollBar()->maximum() / 2);
  gPreview->verticalScrollBar()->setValue(gPreview->verticalScrollBar()->maximum() / 3);
  Settle();
}

constexpr int kNotch = 60;

void BM_ScrollStep(benchmark::State& state) {
  const int32_t zoom = static_cast<int32_t>(state.range(0));
  const int32_t pages = gPrinter->PageTotal;
  int32_t page = 1;
  ShowForScrolling(page, zoom);
  int steps = 0;
  for (auto _ : state) {
    if (++steps == 40) {
      state.PauseTiming();
      page = page % pages + 1;
      ShowForScrolling(page, zoom);
      steps = 0;
      state.ResumeTiming();
    }
    TimeScrollStep(kNotch);
  }
}
BENCHMARK(BM_ScrollStep)->Arg(400)->Arg(2000)->ArgNames({"zoom"})->Unit(benchmark::kMillisecond);

struct TFigures {
  std::vector<std::pair<double, std::string>> times;
  void Print(const char* what) {
    if (times.empty()) return;
    std::sort(times.begin(), times.end());
    std::printf("%-34s %5zu samples: median %7.2f ms, 99th %7.2f ms, worst %7.2f ms (%s)\n", what,
                times.size(), times[times.size() / 2].first, times[times.size() * 99 / 100].first,
                times.back().first, times.back().second.c_str());
  }
};

long PeakRssKb() {
  std::ifstream in("/proc/self/status");
  std::string key;
  long value = 0;
  while (in >> key) {
    if (key == "VmHWM:") {
      in >> value;
      return value;
    }
    in.ignore(1 << 12, '\n');
  }
  return -1;
}

void ResetPeakRss() { std::ofstream("/proc/self/clear_refs") << "5"; }

void Summary() {
  const int32_t pages = gPrinter->PageTotal;
  auto name = [](int32_t n) { return gCorpus->Names[n - 1]; };
  for (bool fit : {false, true}) {
    SetFit(fit);
    TFigures f;
    for (int32_t n = 1; n <= pages; ++n) {
      double best = 1e300;
      for (int i = 0; i < 3; ++i) best = std::min(best, TimePageChange(n));
      f.times.emplace_back(best, name(n));
    }
    f.Print(fit ? "page change, fit width" : "page change, 100 %");
  }
  for (int32_t zoom : {400, 2000}) {
    TFigures all, rendering;
    for (int32_t n = 1; n <= pages; ++n) {
      ShowForScrolling(n, zoom);
      for (int i = 0; i < 20; ++i) {
        const int64_t before = PreviewRenderStats().Replays;
        const double t = TimeScrollStep(kNotch);
        all.times.emplace_back(t, name(n));
        if (PreviewRenderStats().Replays != before) rendering.times.emplace_back(t, name(n));
      }
    }
    const std::string z = std::to_string(zoom) + " %";
    all.Print(("scroll step, " + z).c_str());
    rendering.Print(("  of them uncovering tiles, " + z).c_str());
  }
  // The whole page at 2000 %, row after row, a screen at a time.
  gPreview->SetPageNumber(1);
  gPreview->SetZoom(2000);
  Settle();
  ResetPeakRss();
  PreviewRenderStats().Reset();
  const long before = PeakRssKb();
  QScrollBar* h = gPreview->horizontalScrollBar();
  QScrollBar* v = gPreview->verticalScrollBar();
  const auto t0 = Clock::now();
  for (int y = 0; y <= v->maximum(); y += v->pageStep())
    for (int x = 0; x <= h->maximum(); x += h->pageStep()) {
      h->setValue(x);
      v->setValue(y);
      Settle();
    }
  std::printf("whole page at 2000 %% (%s): %lld replays in %.0f ms; peak RSS %.1f MB (%.1f MB before), "
              "tiles at most %.1f MB\n",
              name(1).c_str(), static_cast<long long>(PreviewRenderStats().Replays), Ms(t0), PeakRssKb() / 1024.0,
              before / 1024.0, PreviewRenderStats().PeakTileBytes / 1048576.0);
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  Screen().Fix(TScreenMetrics{96, 1920, 1080, 508, 286});
  TScriptedPrinter printer;
  printer.Device = "Bench";
  SetPrintBackend(std::make_unique<TScriptedBackend>(std::vector<TScriptedPrinter>{printer}));
  {
    TCorpus corpus = WriteCorpusFile();
    gCorpus = &corpus;
    auto p = std::make_unique<TReportPrinter>();
    p->OpenReportFile(corpus.File);
    gPrinter = p.get();
    auto preview = std::make_unique<TReportPreview>();
    gPreview = preview.get();
    preview->OnResize = nullptr;
    preview->resize(1920, 1080);
    preview->show();
    preview->SetSource(p.get());
    Settle();
    std::printf("%d corpus pages, page size %d x %d px at 100 %%\n", p->PageTotal,
                p->ToDeviceWidth(p->OrientedWidth()), p->ToDeviceHeight(p->OrientedLength()));

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Summary();

    preview->SetSource(nullptr);
    preview.reset();
    p.reset();
    fs::remove(corpus.File);
  }
  SetPrintBackend(nullptr);
  return 0;
}
