// Report printer figures: the unit conversions every drawn item goes through, a preview
// job recording pages into the page store, and opening a report file, which reads the
// header and page 1 only and so should not grow with the number of pages.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <cstdlib>
#include <map>
#include <string>

#include "platform/files.h"
#include "platform/gdi/canvas.h"
#include "platform/print/print_backend.h"
#include "platform/print/printer.h"
#include "platform/print/scripted_backend.h"
#include "platform/screen.h"
#include "printer/report_printer.h"

namespace {

// The items of a busy report page, drawn through the conversions.
void DrawPage(TReportPrinter& p) {
  TCanvas& c = *p.GetPageCanvas();
  for (int row = 0; row < 40; ++row) {
    Extended y = 200 + row * 60;
    for (int col = 0; col < 6; ++col) {
      Extended x = 100 + col * 300;
      c.Rectangle(p.ToDeviceX(x), p.ToDeviceY(y), p.ToDeviceX(x) + p.ToDeviceWidth(280),
                  p.ToDeviceY(y) + p.ToDeviceHeight(50));
    }
  }
}

void BM_Conversions(benchmark::State& state) {
  TReportPrinter p;
  p.StartJob();
  Extended v = 0;
  int64_t sum = 0;
  for (auto _ : state) {
    sum += p.ToDeviceX(v) + p.ToDeviceY(v) + p.ToDeviceWidth(v) + p.ToDeviceHeight(v);
    v += 0.37L;
    if (v > 3000) v = 0;
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations() * 4);
  p.FinishJob();
}
BENCHMARK(BM_Conversions);

// A preview job of `pages` busy pages, recorded into the page store.
void RecordJob(TReportPrinter& p, int pages) {
  p.StartJob();
  for (int i = 0; i < pages; ++i) {
    p.AdvancePage();
    DrawPage(p);
  }
  p.FinishJob();
}

void BM_PreviewJob(benchmark::State& state) {
  const int pages = static_cast<int>(state.range(0));
  for (auto _ : state) {
    TReportPrinter p;
    RecordJob(p, pages);
    benchmark::DoNotOptimize(p.FPageStore->FCount);
  }
  state.SetItemsProcessed(state.iterations() * pages);  // pages per second
}
BENCHMARK(BM_PreviewJob)->Arg(10)->Arg(200)->Unit(benchmark::kMillisecond);

// A saved report of `pages` busy pages, made once per run under a temporary name of
// its own (a file another build left behind might be in an older layout) and removed
// at exit.
std::string ReportFile(int pages) {
  static std::map<int, std::string> names;
  std::string& name = names[pages];
  if (!name.empty()) return name;
  TReportPrinter p;
  RecordJob(p, pages);
  name = MakeTempFileName();
  p.SaveReportFile(name);
  static bool cleanup = (std::atexit([] {
    for (const auto& [count, n] : names) DeleteFile(n);
  }), true);
  (void)cleanup;
  return name;
}

void BM_OpenReportFile(benchmark::State& state) {
  std::string path = ReportFile(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    TReportPrinter p;
    p.OpenReportFile(path);
    benchmark::DoNotOptimize(p.PageTotal);
  }
}
BENCHMARK(BM_OpenReportFile)->Arg(1)->Arg(2000)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QGuiApplication app(argc, argv);
  Screen().Fix(TScreenMetrics{96, 1024, 768, 271, 203});
  // One scripted A4 printer, so that the figures do not depend on the machine's queues.
  TScriptedPrinter printer;
  printer.Device = "Bench";
  SetPrintBackend(std::make_unique<TScriptedBackend>(std::vector<TScriptedPrinter>{printer}));
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  SetGlobalPrinter(nullptr);
  SetPrintBackend(nullptr);
  return 0;
}
