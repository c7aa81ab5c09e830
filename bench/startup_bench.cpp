// Start-up to the first page on screen: the intro report built from its template, a
// fresh report printer (which asks the spooler for its printers), the preview window
// opened on it, the intro page generated and painted. The toolkit's own start (the
// QApplication, the display connection) comes before and is not counted.
//   startup_bench --benchmark_filter=...   spooler:0 a scripted one, spooler:1 CUPS
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEvent>
#include <memory>

#include "platform/app.h"
#include "platform/print/print_backend.h"
#include "platform/print/printer.h"
#include "platform/print/scripted_backend.h"
#include "viewer/intro_report.h"
#include "viewer/report_driver.h"
#include "viewer/report_standard_preview.h"
#include "viewer/standard_preview_interface.h"

namespace {

TReportStandardPreview* PreviewWindow() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* p = dynamic_cast<TReportStandardPreview*>(w); p != nullptr && p->isVisible()) return p;
  return nullptr;
}

// Notes the first paint of the page image that has its page.
class TPaintWatch : public QObject {
 public:
  bool Painted = false;
  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* image = static_cast<TReportPreviewImage*>(watched);
    if (event->type() == QEvent::Paint && image->FHasImage) Painted = true;
    return false;
  }
};

void BM_StartupToFirstPage(benchmark::State& state) {
  if (state.range(0) == 0) {
    TScriptedPrinter p;
    p.Device = "Bench";
    SetPrintBackend(std::make_unique<TScriptedBackend>(std::vector<TScriptedPrinter>{p}));
  } else {
    SetPrintBackend(CreateCupsBackend());
  }
  SetGlobalPrinter(nullptr);
  for (auto _ : state) {
    // What the program does up to its message loop, then the loop until the page shows.
    auto report = std::make_unique<TIntroReport>();
    std::unique_ptr<TReportPrinter> none;
    AcquirePrinter(*report, none);
    TReportPrinter& printer = *report->FCurrentPrinter;
    printer.SetTarget(otPageStore);
    printer.FOwnerReport = report->Handle();
    printer.StartPreview();
    TReportStandardPreview* window = PreviewWindow();
    TPaintWatch watch;
    if (window != nullptr) window->ReportPreview->FImage->installEventFilter(&watch);
    report->GenerateReport(false);
    while (window != nullptr && !watch.Painted) Application().HandleMessage();

    state.PauseTiming();
    if (window != nullptr) {
      window->ReportPreview->FImage->removeEventFilter(&watch);
      window->close();
    }
    Application().ProcessMessages();
    report.reset();
    Application().ProcessMessages();
    state.ResumeTiming();
  }
  SetPrintBackend(nullptr);
}
BENCHMARK(BM_StartupToFirstPage)->Arg(0)->Arg(1)->ArgNames({"spooler"})->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // On the desktop when there is one, else offscreen.
  if (qgetenv("QT_QPA_PLATFORM").isEmpty() && qgetenv("DISPLAY").isEmpty()) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  InstallReportDriver();
  UseStandardPreviewInterface();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  Application().DestroyComponents();
  return 0;
}
