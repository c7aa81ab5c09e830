// TReportPrinter: opening and saving report files, printing the stored pages, and the
// pass-through commands (print setup, export).
#include "platform/app.h"
#include "printer/report_printer.h"

void TReportPrinter::OpenReportFile(const std::string& fileName) {
  // A file opened while the stored pages print (the print handles messages between
  // pages) takes the store from under that print: its document is abandoned rather
  // than finished with another file's pages, and the print leaves at its next page.
  if (PrintingStoredPages()) {
    ++FStoredPrintRun;
    if (FDevicePrinter->Printing()) FDevicePrinter->Abort();
  }
  // 1-2: the old pages go, and with the old store the file it may hold open.
  if (State != jsIdle) ResetToIdle();
  FPageStore = std::make_unique<TReportPageList>();
  // 3-5
  FPageStore->OpenFile(fileName);
  PageTotal = FPageStore->FCount;
  SetScreenScale();
  // 6: a page that cannot be read stops here, with the printer idle.
  if (PageTotal > 0) GuessPaper();
  // 7-8
  FPageStream = FPageStore->FData;
  State = jsComplete;
  FPrintSetupHandler = nullptr;
  FExportHandler = nullptr;
  FLoadedFromFile = true;
}

// The paper and orientation the report was made with, guessed from page 1's size in
// whole units of 4 mm. Every size is tried and every match applied, so the highest
// matching size that the device offers wins. The orientation is that of the last match
// whose size was taken, so that the sheet chosen lies as the page does (a tall page on
// Ledger, a sheet across, is landscape); when the device offers none of the matching
// sizes, that of the last match.
void TReportPrinter::GuessPaper() {
  Extended width, height;
  {
    std::unique_ptr<TMetafile> page = FPageStore->FetchPage(1);
    if (!page) return;
    width = page->Width();
    height = page->Height();
  }
  int32_t w = TruncToInt32(CheckedDiv(CheckedDiv(width, FScaleX), 40.0L));
  int32_t h = TruncToInt32(CheckedDiv(CheckedDiv(height, FScaleX), 40.0L));
  bool matched = false, taken = false;
  TPrinterOrientation lastMatch = poPortrait, lastTaken = poPortrait;
  auto match = [&](TReportPaperSize size, TPrinterOrientation orientation) {
    SetPaperSize(size);
    matched = true;
    lastMatch = orientation;
    if (GetPaperSize() == size) {
      taken = true;
      lastTaken = orientation;
    }
  };
  for (int i = Ord(TReportPaperSize::Letter); i <= Ord(TReportPaperSize::ESheet); ++i) {
    auto size = static_cast<TReportPaperSize>(i);
    int32_t pw = TruncToInt32(PaperDimensions[i].Width / 4.0L);
    int32_t pl = TruncToInt32(PaperDimensions[i].Length / 4.0L);
    if (pw == w && pl == h) match(size, poPortrait);
    if (pw == h && pl == w) match(size, poLandscape);
  }
  if (matched) SetOrientation(taken ? lastTaken : lastMatch);
}

void TReportPrinter::SaveReportFile(const std::string& fileName) {
  if (State != jsComplete) return;
  FPageStore->SaveAs(fileName);
}

void TReportPrinter::PrintStoredPages() {
  if (FOwnerReport != 0 && !FLoadedFromFile) {
    // The report generates itself again onto a printer once this command is over.
    PostMessage(FOwnerReport, WM_REPORTPRINTREPORT, 0, 0);
    return;
  }
  if (State != jsComplete || !FHasPrinters || FReleasePending) return;

  // The print handles messages between pages, so windows may close this printer or
  // start another print meanwhile. Each run has a number; a run that finds a newer
  // one (which abandoned its document) or finds the printer destroyed leaves quietly.
  // A release asked for meanwhile is carried out once the outermost run has returned.
  std::shared_ptr<bool> alive = FAlive;
  uint32_t run = ++FStoredPrintRun;
  ++FStoredPrintDepth;
  struct TRunGuard {
    TReportPrinter* printer;
    std::shared_ptr<bool> alive;
    ~TRunGuard() {
      if (!*alive) return;
      if (--printer->FStoredPrintDepth == 0 && printer->FReleasePending) delete printer;
    }
  } guard{this, alive};
  PrintStoredRange(alive, run);
}

void TReportPrinter::PrintStoredRange(const std::shared_ptr<bool>& alive, uint32_t run) {
  // Only a cancel asked for while this print runs stops it; one left over from an
  // earlier job or print would otherwise abandon every later print after one page.
  FCancelRequested = false;
  FDevicePrinter->Title = JobTitle;
  if (FDevicePrinter->Printing()) FDevicePrinter->Abort();  // an interrupted run's document
  FDeviceSettings->WriteToDevice();
  FDevicePrinter->BeginDoc();

  // A bound of 0 leaves that end open, as in a printer job; a stored print never starts
  // with a sheet for a page 0 that does not exist.
  int32_t first = FirstPage > 0 ? FirstPage : 1;
  int32_t last = LastPage > 0 ? LastPage : PageTotal;

  auto ours = [&] { return *alive && run == FStoredPrintRun && FDevicePrinter->Printing(); };
  try {
    // Counted wider than a page number, so that a range ending at the last number
    // there is ends there instead of wrapping round.
    for (int64_t next = first; next <= last; ++next) {
      const int32_t i = static_cast<int32_t>(next);
      Application().ProcessMessages();
      if (!*alive || run != FStoredPrintRun) return;  // destroyed, or superseded by a newer run
      {
        std::unique_ptr<TMetafile> page = PageImage(i);
        if (page) {
          TRect area{0, 0, FDevicePrinter->PageWidth(), FDevicePrinter->PageHeight()};
          FDevicePrinter->Canvas().StretchDraw(area, *page);
        }
      }
      if (i < last) {
        FDevicePrinter->NewPage();  // the printer object handles messages here as well
        if (!*alive || run != FStoredPrintRun) return;
      }
      if (FCancelRequested) {
        if (ours()) FDevicePrinter->Abort();
        return;
      }
    }
  } catch (...) {
    // The document is ended before the error goes on; should ending fail as well, the
    // first error is the one the user sees.
    if (ours()) {
      try {
        FDevicePrinter->EndDoc();
      } catch (...) {
      }
    }
    throw;
  }
  if (ours()) FDevicePrinter->EndDoc();
}

void TReportPrinter::RunPrintSetup(void* sender) {
  if (FPrintSetupHandler) FPrintSetupHandler(sender);
}

void TReportPrinter::RunExport(TReportExporter& exporter) {
  if (FExportHandler) FExportHandler(exporter);
}
