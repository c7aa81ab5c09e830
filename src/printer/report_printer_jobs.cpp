// TReportPrinter: the job protocol. A job records every page as a metafile into the
// page store (otPageStore), or draws the pages of the print range straight on the
// printer and records the others into throw-away metafiles (otPrinter).
#include <climits>

#include "platform/print/device_context.h"
#include "platform/scope_guard.h"
#include "printer/report_printer.h"
#include "printer/report_printer_strings.h"

void TReportPrinter::StartJob() {
  // A printer that is not idle is refused before anything changes: a running job keeps
  // its pending cancel, its page count and the device settings it started with.
  if (State != jsIdle) throw EReportError(reportstrings::SNotReady);
  PagesReady = 0;
  FCancelRequested = false;
  if (Target == otPrinter) FDeviceSettings->WriteToDevice();
  FHardMarginTop = ActiveHardMarginTop();
  FHardMarginLeft = ActiveHardMarginLeft();
  // A page left open by a job that was reset to idle goes now, its recording
  // canvas before the metafile it records into.
  PageCanvas = nullptr;
  FMetafileCanvas.reset();
  FPageMetafile.reset();
  FOpenPage = TOpenPage::None;
  CurrentPageNumber = 0;
  PageTotal = 0;
  State = jsGenerating;
  if (Target == otPageStore) {
    auto* stream = new TReportStream(kPageStreamMemoryLimit);
    FPageStore->TakeStream(stream);
    FPageStream = stream;
    SetScreenScale();
  } else {
    SetPrinterScale();
  }
}

bool TReportPrinter::PageInRange() const {
  if (FirstPage > 0 && FirstPage > PageTotal) return false;
  if (LastPage > 0 && LastPage < PageTotal) return false;
  return true;
}

void TReportPrinter::StartPageMetafile() {
  // Sized with the scale in force now; then drawn at screen resolution.
  int32_t width = ToDeviceWidth(OrientedWidth());
  int32_t height = ToDeviceHeight(OrientedLength());
  FPageMetafile = std::make_unique<TMetafile>(width, height);
  FMetafileCanvas = std::make_unique<TMetafileCanvas>(*FPageMetafile);
  PageCanvas = FMetafileCanvas.get();
  FOpenPage = TOpenPage::Metafile;
  SetScreenScale();
}

void TReportPrinter::StartPrinterPage() {
  if (!FDevicePrinter->Printing()) {
    FDevicePrinter->Title = JobTitle;
    FDevicePrinter->BeginDoc();
    PageCanvas = &FDevicePrinter->Canvas();
  } else {
    // The page was started by the break after the previous one; the device forgot
    // the pen, brush and font with it.
    PageCanvas = &FDevicePrinter->Canvas();
    PageCanvas->Refresh();
  }
  FOpenPage = TOpenPage::Printer;
  SetPrinterScale();
}

void TReportPrinter::ClosePageMetafile() {
  PageCanvas = nullptr;
  FMetafileCanvas.reset();  // completes the recording
}

void TReportPrinter::FinishPrinterPage() {
  PageCanvas = nullptr;
  // One break per boundary inside the range, none after its last page.
  if (FDevicePrinter->Printing() && PageTotal != LastPage) FDevicePrinter->NewPage();
}

// Closes whatever page is open. The page counts as closed before anything can fail:
// its canvas and metafile are released and it is never appended twice.
void TReportPrinter::CloseOpenPage(bool appendToStore) {
  TOpenPage open = FOpenPage;
  FOpenPage = TOpenPage::None;
  if (open == TOpenPage::Metafile) {
    ClosePageMetafile();
    std::unique_ptr<TMetafile> page = std::move(FPageMetafile);
    if (appendToStore) FPageStore->AppendPage(*page);
  } else if (open == TOpenPage::Printer) {
    FinishPrinterPage();
  }
}

namespace {
// The next page number or count; a count at the top of its range stays there rather
// than wrap to a negative one.
int32_t NextCount(int32_t n) { return n < INT32_MAX ? n + 1 : n; }
}  // namespace

void TReportPrinter::AdvancePage() {
  if (State != jsGenerating) throw EReportError(reportstrings::SIllegalNewPage);
  // No page after the last number there is; refused before the open page is closed.
  if (PageTotal == INT32_MAX || CurrentPageNumber == INT32_MAX) throw EReportError(reportstrings::SIllegalNewPage);
  if (CurrentPageNumber > 0 && FOpenPage != TOpenPage::None) {
    // A throw-away page of a printer job is discarded unread.
    CloseOpenPage(Target == otPageStore);
    SetPagesReady(NextCount(PagesReady));
  }
  PageTotal += 1;
  CurrentPageNumber += 1;
  if (Target == otPageStore || !PageInRange())
    StartPageMetafile();
  else
    StartPrinterPage();
}

// The job ends whatever closing its last page does: a failure there still leaves the
// printer complete, and is passed on afterwards. A store job keeps its last page, also
// a partial one; a printer job drops a throw-away page, leaves its last printer page to
// the document's end, and ends or abandons the document.
std::exception_ptr TReportPrinter::CloseLastPage(bool abandonDocument) {
  try {
    if (Target == otPrinter) {
      if (FOpenPage == TOpenPage::Metafile) CloseOpenPage(false);
      FOpenPage = TOpenPage::None;
      PageCanvas = nullptr;
      if (FDevicePrinter->Printing()) {
        if (abandonDocument)
          FDevicePrinter->Abort();
        else
          FDevicePrinter->EndDoc();
      }
    } else {
      CloseOpenPage(true);
    }
  } catch (...) {
    return std::current_exception();
  }
  return nullptr;
}

void TReportPrinter::FinishJob() {
  if (State != jsGenerating) return;
  // The listener is told of the last page even when closing it failed. A printer job
  // whose document failed, or was abandoned at its end, is not reported as printed.
  std::exception_ptr failure = CloseLastPage(false);
  SetPagesReady(NextCount(PagesReady));
  State = jsComplete;
  if (Target == otPageStore) {
    FPageStore->FinishFile();
  } else if (!failure && !FDevicePrinter->Aborted() && OnPrinted) {
    OnPrinted(*this);
  }
  if (failure) std::rethrow_exception(failure);
}

void TReportPrinter::AbortJob() {
  if (State != jsGenerating) return;
  std::exception_ptr failure = CloseLastPage(true);
  State = jsComplete;
  if (Target == otPageStore && FPageStore->FData != nullptr) FPageStore->FinishFile();
  if (failure) std::rethrow_exception(failure);
}

void TReportPrinter::SetPagesReady(int32_t value) {
  PagesReady = value;
  if (Listener != 0) PostMessage(Listener, WM_REPORTPAGEREADY, static_cast<WPARAM>(static_cast<uint32_t>(value)), 0);
}

void TReportPrinter::ReportProgress(int32_t value) {
  Progress = value;
  if (Listener != 0) PostMessage(Listener, WM_REPORTPROGRESS, static_cast<WPARAM>(static_cast<uint32_t>(value)), 0);
}

void TReportPrinter::SetPreviewShowing(bool value) {
  if (PreviewShowing && !value) {
    if (State == jsGenerating) RequestCancel();
    TScopeGuard clear([this] { PreviewShowing = false; });  // false even when the event raises
    if (OnPreviewClosed) OnPreviewClosed(*this);
    return;
  }
  PreviewShowing = value;
}
