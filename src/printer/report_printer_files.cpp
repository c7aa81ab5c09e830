// TReportPrinter: opening and saving report files, printing the stored pages, and the
// pass-through commands (print setup, export).
#include <optional>

#include "platform/app.h"
#include "platform/errors.h"
#include "platform/scope_guard.h"
#include "platform/strings.h"
#include "printer/report_printer.h"

namespace {
// Page 1's width and height in whole units of 4 mm, at `scale` device pixels per 0.1 mm:
// what the paper guess compares with the paper table.
struct TPageUnits {
  int32_t Width, Height;
};

TPageUnits PageOneUnits(TReportPageList& store, Extended scale) {
  Extended width, height;
  {
    std::unique_ptr<TMetafile> page = store.FetchPage(1);
    if (!page) throw EReadError(strings::SReadError);
    width = page->Width();
    height = page->Height();
  }
  return {TruncToInt32(CheckedDiv(CheckedDiv(width, scale), 40.0L)),
          TruncToInt32(CheckedDiv(CheckedDiv(height, scale), 40.0L))};
}
}  // namespace

void TReportPrinter::OpenReportFile(const std::string& fileName) {
  // The file is opened, and its page 1 measured, in a store of its own. Only once all of
  // that has worked does it take the place of what the printer holds: a file that cannot
  // be read leaves the report already open, its pages, counts, state and handlers, as
  // it was, and a print of it goes on.
  auto store = std::make_unique<TReportPageList>();
  store->OpenFile(fileName);
  const Extended scale = ScreenScale();
  std::optional<TPageUnits> pageOne;
  if (store->FCount > 0) pageOne = PageOneUnits(*store, scale);

  // A file opened while the stored pages print (the print handles messages between
  // pages) takes the store from under that print: its document is abandoned rather
  // than finished with another file's pages, and the print leaves at its next page.
  if (PrintingStoredPages()) {
    ++FStoredPrintRun;
    if (FDevicePrinter->Printing()) FDevicePrinter->Abort();
  }
  // The old pages go, and with the old store the file it may hold open.
  if (State != jsIdle) ResetToIdle();
  FPageStore = std::move(store);
  PageTotal = FPageStore->FCount;
  // Conversions give screen pixels from now on, as the preview lays the pages out.
  SetScreenScale();
  if (pageOne) GuessPaper(pageOne->Width, pageOne->Height);
  FPageStream = FPageStore->FData;
  State = jsComplete;
  // Print setup and export belong to a report that generates itself, which a file is not.
  FPrintSetupHandler = nullptr;
  FExportHandler = nullptr;
  FLoadedFromFile = true;
}

// The paper and orientation the report was made with, guessed from page 1's size `w` x
// `h` in whole units of 4 mm. Every size is tried and every match applied, so the
// highest matching size that the device offers wins. The orientation is that of the
// last match whose size was taken, so that the sheet chosen lies as the page does (a
// tall page on Ledger, a sheet across, is landscape); when the device offers none of
// the matching sizes, that of the last match.
void TReportPrinter::GuessPaper(int32_t w, int32_t h) {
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
  TScopeGuard leave([this, alive] {
    if (!*alive) return;
    if (--FStoredPrintDepth == 0 && FReleasePending) delete this;
  });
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
