// TReportPrinter: construction, destruction and release, the return to idle, opening
// the preview and telling the report it closed, the conversions from report units to
// device pixels and their scales, the page geometry, page images and the settings.
#include "printer/report_printer.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "platform/errors.h"
#include "platform/print/device_context.h"
#include "platform/screen.h"
#include "platform/strings.h"
#include "printer/preview_interface.h"

TReportPrinter::TReportPrinter() {
  // A printer object of our own, never the application-wide one, so that what a report
  // chooses (paper, copies, printer) never leaks into other printing.
  FHasPrinters = !Printer().Printers().empty();
  FDevicePrinter = std::make_unique<TPrinter>();
  // A cancel asked for while the printer object handles messages at a page break or
  // at the end of the document stops the document there.
  FDevicePrinter->AbortQuery = [this] { return FCancelRequested; };
  FDeviceSettings = std::make_unique<TPrinterSettings>();
  if (FHasPrinters) {
    // A printer that cannot list its papers ends the read at the paper list, with the
    // earlier values kept: a report printer still comes into being (the preview of a
    // report needs no printer at all).
    auto readDevice = [this](const std::function<void()>& read) {
      try {
        read();
      } catch (const ERangeError&) {
      }
    };
    readDevice([this] { FDeviceSettings->SetDevicePrinter(FDevicePrinter.get()); });
    int32_t globalIndex = Printer().PrinterIndex();
    if (globalIndex < static_cast<int32_t>(FDevicePrinter->Printers().size()) &&
        globalIndex != FDevicePrinter->PrinterIndex()) {
      // Selecting another printer replaces the device mode the settings read; they
      // read the selected printer again, or every guarded setter would refuse.
      FDevicePrinter->SetPrinterIndex(globalIndex);
      readDevice([this] { FDeviceSettings->ReadFromDevice(); });
    }
  }
  // The margins as the device reports them, whatever the target.
  FHardMarginTop = FDeviceSettings->HardMarginTop();
  FHardMarginLeft = FDeviceSettings->HardMarginLeft();
  FPageStore = std::make_unique<TReportPageList>();
}

TReportPrinter::~TReportPrinter() {
  // A print loop further up the stack checks this after handling messages and then
  // leaves without touching us; its document goes with the printer object.
  *FAlive = false;
  if (State != jsIdle) ResetToIdle();
  // An open page's recording canvas refers to its metafile: it goes first.
  FMetafileCanvas.reset();
  PageCanvas = nullptr;
  FDevicePrinter.reset();
  FDeviceSettings.reset();
  FPageStore.reset();
}

void TReportPrinter::Release(std::unique_ptr<TReportPrinter> printer) {
  if (!printer) return;
  if (printer->PrintingStoredPages()) {
    // The print loop below us still uses the printer: stop it after the page it is on
    // and let the outermost run free the printer when it returns.
    printer->FReleasePending = true;
    printer->RequestCancel();
    printer.release();  // owned by the running print from here on
    return;
  }
  printer.reset();
}

void TReportPrinter::ResetToIdle() {
  if (State == jsGenerating) FCancelRequested = true;
  if (FPageStream != nullptr) {
    TReportStream* stream = FPageStream;
    FPageStream = nullptr;
    if (FPageStore->FData == stream)
      FPageStore->FData = nullptr;
    else
      FPageStore->TakeStream(nullptr);  // both references end up empty, nothing leaks
    delete stream;
  }
  FPageStore->ResetCount();
  State = jsIdle;
}

void TReportPrinter::StartPreview() {
  // A report that brings its own preview shows it itself.
  if (OnPreview) {
    OnPreview(*this);
    return;
  }
  // The factory lives for this call only, also when the window fails to open; the
  // window belongs to whoever the factory gave it to, so it is not kept here.
  std::unique_ptr<TReportPreviewInterface> factory = PreviewInterfaceClass();
  if (factory) factory->ShowPreview(*this);
}

void TReportPrinter::RequestPreviewClose() {
  if (FOwnerReport == 0) return;
  SendMessage(FOwnerReport, WM_REPORTPREVIEWCLOSED, 0, reinterpret_cast<LPARAM>(this));
}

namespace {
// RoundToInt32 for the conversions, which run for every item a report draws. rintl
// rounds in the current mode, to nearest with halves to even as RoundToInt32 does, but
// without saving and restoring the floating-point environment around it (about twenty
// times faster); the inexact flag it may raise is never looked at. Anything that does
// not fit goes through RoundToInt32, which raises.
inline int32_t RoundDevice(Extended v) {
  if (v > -2147483648.5L && v < 2147483647.5L) return static_cast<int32_t>(std::rintl(v));
  return RoundToInt32(v);
}
}  // namespace

// Each step in extended precision: the margin converts exactly, the difference and the
// product round to nearest, and the result goes to the nearest integer, halves to even.
int32_t TReportPrinter::ToDeviceX(Extended x) const {
  return RoundDevice(CheckedMul(x - static_cast<Extended>(FHardMarginLeft), FScaleX));
}

int32_t TReportPrinter::ToDeviceY(Extended y) const {
  return RoundDevice(CheckedMul(y - static_cast<Extended>(FHardMarginTop), FScaleY));
}

int32_t TReportPrinter::ToDeviceWidth(Extended w) const { return RoundDevice(CheckedMul(w, FScaleX)); }

int32_t TReportPrinter::ToDeviceHeight(Extended h) const { return RoundDevice(CheckedMul(h, FScaleY)); }

namespace {
int32_t TableNative(Extended millimetres) { return RoundToInt32(millimetres * 10.0L); }
}  // namespace

// Default is the sheet the device reported, so it turns with the orientation; Custom
// is the sheet the report asked for, already in the orientation the report meant.
int32_t TReportPrinter::OrientedWidth() const {
  TReportPaperSize size = GetPaperSize();
  bool portrait = GetOrientation() == poPortrait;
  if (size == TReportPaperSize::Custom) return GetSheetWidth();
  if (size == TReportPaperSize::Default) return portrait ? GetSheetWidth() : GetSheetLength();
  const TPaperDimension& d = PaperDimensions[Ord(size)];
  return TableNative(portrait ? d.Width : d.Length);
}

int32_t TReportPrinter::OrientedLength() const {
  TReportPaperSize size = GetPaperSize();
  bool portrait = GetOrientation() == poPortrait;
  if (size == TReportPaperSize::Custom) return GetSheetLength();
  if (size == TReportPaperSize::Default) return portrait ? GetSheetLength() : GetSheetWidth();
  const TPaperDimension& d = PaperDimensions[Ord(size)];
  return TableNative(portrait ? d.Length : d.Width);
}

int32_t TReportPrinter::ActiveHardMarginLeft() const {
  return Target == otPrinter ? FDeviceSettings->HardMarginLeft() : 0;
}

int32_t TReportPrinter::ActiveHardMarginTop() const {
  return Target == otPrinter ? FDeviceSettings->HardMarginTop() : 0;
}

std::unique_ptr<TMetafile> TReportPrinter::PageImage(int32_t pageNum) {
  if (State != jsGenerating && State != jsComplete) return nullptr;
  if (pageNum < 1 || pageNum > PageTotal) return nullptr;
  return FPageStore->FetchPage(pageNum);
}

void TReportPrinter::SetDeviceIndex(int32_t index) {
  if (!FHasPrinters) return;
  FDevicePrinter->SetPrinterIndex(index);  // refuses a bad index before changing anything
  RestoreDriverDefaults(*FDevicePrinter);
  FDeviceSettings->ReadFromDevice();
}

void TReportPrinter::SetDeviceName(const std::string& device) {
  if (!FHasPrinters) return;
  const std::vector<std::string>& names = FDevicePrinter->Printers();
  auto it = std::find(names.begin(), names.end(), device);
  if (it == names.end()) throw EPrinter(strings::Format(strings::SPrinterNotInstalled, device));
  SetDeviceIndex(static_cast<int32_t>(it - names.begin()));
}

void TReportPrinter::SetPageCompression(bool compress) { FPageStore->FCompressPages = compress; }

// A resolution over 254, rounded once to extended precision and kept.
Extended TReportPrinter::ScreenScale() {
  return CheckedDiv(static_cast<Extended>(Screen().PixelsPerInch()), 254.0L);
}

void TReportPrinter::SetScreenScale() {
  FScaleY = ScreenScale();
  FScaleX = FScaleY;
}

void TReportPrinter::SetPrinterScale() {
  HDC dc = FDevicePrinter->Handle();
  FScaleX = CheckedDiv(static_cast<Extended>(GetDeviceCaps(dc, LOGPIXELSX)), 254.0L);
  FScaleY = CheckedDiv(static_cast<Extended>(GetDeviceCaps(dc, LOGPIXELSY)), 254.0L);
}
