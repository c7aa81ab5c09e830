#include "viewer/report_driver.h"

#include <utility>

#include "platform/app.h"
#include "platform/scope_guard.h"
#include "viewer/print_setup.h"
#include "viewer/report_progress_form.h"

namespace {

class TViewerReportDriver : public TReportDriver {
 public:
  void ApplyPrinterValues(TCustomReport& report) override { ::ApplyPrinterValues(report); }
  void WMReportPreviewClosed(TCustomReport& report, TMessage& message) override {
    ::WMReportPreviewClosed(report, message);
  }
  void WMReportPrintReport(TCustomReport& report, TMessage& message) override {
    ::WMReportPrintReport(report, message);
  }
};

bool PreviewOver(const TCustomReport& report) {
  return report.FCurrentPrinter == nullptr || !report.FCurrentPrinter->PreviewShowing ||
         Application().Terminated();
}

}  // namespace

void InstallReportDriver() {
  static TViewerReportDriver driver;
  SetReportDriver(&driver);
}

bool AcquirePrinter(TCustomReport& report, std::unique_ptr<TReportPrinter>& previous) {
  if (!report.FIdle) return false;
  HWND listener = report.FCurrentPrinter ? report.FCurrentPrinter->Listener : 0;
  auto printer = std::make_unique<TReportPrinter>();
  printer->Listener = listener;
  printer->OnPreviewClosed = [&report](TReportPrinter&) {
    if (report.AfterPreview) report.AfterPreview(report);
  };
  printer->OnPrinted = [&report](TReportPrinter&) {
    if (report.AfterPrint) report.AfterPrint(report);
  };
  previous = std::move(report.FCurrentPrinter);
  report.FCurrentPrinter = std::move(printer);
  return true;
}

void RunPreview(TCustomReport& report) {
  Application().ProcessMessages();
  std::unique_ptr<TReportPrinter> previous;
  if (!AcquirePrinter(report, previous)) return;
  // A report previews once; should it hold a printer all the same, that one goes.
  TReportPrinter::Release(std::move(previous));

  TReportPrinter& printer = *report.FCurrentPrinter;
  printer.SetTarget(otPageStore);
  printer.FOwnerReport = report.Handle();
  printer.FPrintSetupHandler = [&report](void* sender) { ShowPrintSetupDialog(report, sender); };
  printer.FExportHandler = [&report](TReportExporter& exporter) { report.ExportWithFilter(exporter); };
  printer.JobTitle = report.ReportTitle;
  if (report.OnPreview) printer.OnPreview = [&report](TReportPrinter&) { report.OnPreview(report); };
  printer.StartPreview();

  report.GenerateReport(false);
  if (report.FGenerationCancelled) {
    TReportPrinter::Release(std::move(report.FCurrentPrinter));
    return;
  }
  do {
    Application().HandleMessage();
  } while (!PreviewOver(report));
}

void WMReportPreviewClosed(TCustomReport& report, TMessage& /*message*/) {
  if (!report.FIdle) {
    report.CancelGeneration();
    return;
  }
  // Release waits for a print of stored pages that is still running under us.
  TReportPrinter::Release(std::move(report.FCurrentPrinter));
}

void ApplyPrinterValues(TCustomReport& report) {
  TReportPrinter* printer = report.FCurrentPrinter.get();
  if (printer == nullptr) return;
  const TPublishedPrinterSettings& settings = report.PrinterSettings;
  // The queue chosen by name goes to that queue or nowhere: its position in today's
  // list may belong to another one.
  if (settings.DeviceName.empty())
    printer->SetDeviceIndex(settings.DeviceIndex);
  else
    printer->SetDeviceName(settings.DeviceName);
  printer->SetPaperSize(report.Page.PaperSize);
  if (printer->GetPaperSize() == TReportPaperSize::Custom) {
    // The page's own sheet, in tenths of a millimetre whatever the report's Units.
    printer->SetSheetWidth(RoundToInt32(report.Page.Values[TReportPage::vWidth]));
    printer->SetSheetLength(RoundToInt32(report.Page.Values[TReportPage::vLength]));
  }
  printer->SetOrientation(report.Page.Orientation);
  printer->SetCopies(settings.Copies);
  printer->SetOutputBin(settings.OutputBin);
  printer->FirstPage = settings.FirstPage;
  printer->LastPage = settings.LastPage;
  // The spooler counts odd and even pages in the document it gets, which begins at
  // the range's first page: from an even page on, the report's odd pages are its even.
  TJobOptions options = settings.JobOptions;
  if (settings.FirstPage > 0 && settings.FirstPage % 2 == 0 && options.PageSet != TPageSet::All)
    options.PageSet = options.PageSet == TPageSet::Odd ? TPageSet::Even : TPageSet::Odd;
  printer->SetJobOptions(options);
}

void WMReportPrintReport(TCustomReport& report, TMessage& /*message*/) { PrintToPrinter(report); }

void PrintToPrinter(TCustomReport& report) {
  std::unique_ptr<TReportPrinter> preview;
  if (!AcquirePrinter(report, preview)) return;
  if (!report.FCurrentPrinter->FHasPrinters) {
    TReportPrinter::Release(std::move(report.FCurrentPrinter));
    report.FCurrentPrinter = std::move(preview);
    return;
  }
  std::unique_ptr<TReportProgressForm> progress;
  TScopeGuard cleanup([&] {
    TReportPrinter::Release(std::move(report.FCurrentPrinter));
    report.FCurrentPrinter = std::move(preview);
    progress.reset();
  });
  TReportPrinter& printer = *report.FCurrentPrinter;
  printer.SetTarget(otPrinter);
  progress = std::make_unique<TReportProgressForm>();
  progress->FSource = &printer;
  if (report.ShowProgress) progress->show();
  printer.Listener = progress->Handle();
  report.GenerateReport(false);
}
