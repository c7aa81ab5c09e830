#include "printer/printer_settings.h"

#include <algorithm>
#include <vector>

#include "platform/errors.h"
#include "platform/print/device_context.h"
#include "platform/scope_guard.h"
#include "platform/strings.h"

TReportPaperSize PaperSizeFromCode(int32_t code) {
  for (int i = 0; i < kPaperSizeCount; ++i)
    if (PaperCodes[i] == code) return static_cast<TReportPaperSize>(i);
  return TReportPaperSize::Default;
}

TReportBin BinFromCode(int32_t code) {
  for (int i = 0; i < kBinCount; ++i)
    if (BinCodes[i] == code) return static_cast<TReportBin>(i);
  return TReportBin::First;
}

int32_t PixelsToNative(int32_t pixels, int32_t dpi) {
  // Division first, then the multiplication, in extended precision: the rounding of
  // halves (63.5 -> 64, 190.5 -> 190) depends on exactly this order.
  return RoundToInt32(CheckedMul(CheckedDiv(static_cast<Extended>(pixels), static_cast<Extended>(dpi)), 254.0L));
}

namespace {
// The block behind `handle` as a DEVMODE, or nullptr when there is none big enough.
DEVMODEA* LockDevMode(HGLOBAL handle) {
  if (handle == 0 || GlobalSize(handle) < sizeof(DEVMODEA)) return nullptr;
  return static_cast<DEVMODEA*>(GlobalLock(handle));
}


// The escape's point when the device confirms that it answers it.
bool QueryPoint(HDC dc, int32_t escape, TPoint& out) {
  uint16_t asked = static_cast<uint16_t>(escape);
  if (Escape(dc, QUERYESCSUPPORT, sizeof asked, &asked, nullptr) == 0) return false;
  return Escape(dc, escape, 0, nullptr, &out) > 0;
}

// The escape's point in report units; zero both ways when the device does not answer.
void QueryNativePoint(HDC dc, int32_t escape, int32_t dpiX, int32_t dpiY, int32_t& x, int32_t& y) {
  TPoint p;
  if (QueryPoint(dc, escape, p)) {
    x = PixelsToNative(p.X, dpiX);
    y = PixelsToNative(p.Y, dpiY);
  } else {
    x = 0;
    y = 0;
  }
}
}  // namespace

TPrinterSettings::TPrinterSettings() = default;
TPrinterSettings::~TPrinterSettings() = default;

void TPrinterSettings::SetDevicePrinter(TPrinter* printer) {
  FDevicePrinter = printer;
  if (printer != nullptr && !printer->Printers().empty()) ReadFromDevice();
}

DEVMODEA* TPrinterSettings::LiveDevMode() const {
  // The printer object may have replaced its block since it was taken (restoring the
  // driver's defaults does); a freed block is never read.
  if (FDevMode == nullptr || !GlobalIsValid(FDevModeHandle) || GlobalSize(FDevModeHandle) < sizeof(DEVMODEA))
    return nullptr;
  return FDevMode;
}

bool TPrinterSettings::DevModeHas(uint32_t bits) const {
  if (FDevicePrinter == nullptr) return false;
  const DEVMODEA* dm = LiveDevMode();
  return dm != nullptr && (dm->dmFields & bits) == bits;
}

void TPrinterSettings::MarkDevModeField(uint32_t bits) {
  if (DEVMODEA* dm = LiveDevMode()) dm->dmFields |= bits;
}

void TPrinterSettings::ReadFromDevice() {
  if (FDevicePrinter == nullptr) return;

  // The DEVMODE. GetPrinter selects the default printer first when none is, so a
  // handle of 0 here means the printer has no DEVMODE: asking again would not change it.
  FDevicePrinter->GetPrinter(FDeviceName, FDriverName, FPortName, FDevModeHandle);
  FDevMode = LockDevMode(FDevModeHandle);
  // The lock ends however the reading ends.
  TScopeGuard unlock([handle = FDevModeHandle, locked = FDevMode != nullptr] {
    if (locked) GlobalUnlock(handle);
  });

  // Resolution.
  HDC dc = FDevicePrinter->Handle();
  FDpiX = GetDeviceCaps(dc, LOGPIXELSX);
  FDpiY = GetDeviceCaps(dc, LOGPIXELSY);

  // Copies, paper source, duplex: what the DEVMODE says, or the defaults without one.
  Copies = DevModeHas(DM_COPIES) ? FDevMode->dmCopies : 1;
  FOutputBin = DevModeHas(DM_DEFAULTSOURCE) ? BinFromCode(FDevMode->dmDefaultSource) : TReportBin::First;
  Duplex = DevModeHas(DM_DUPLEX) && FDevMode->dmDuplex != DMDUP_SIMPLEX;

  // Unprintable margins.
  QueryNativePoint(dc, GETPRINTINGOFFSET, FDpiX, FDpiY, FHardMarginLeft, FHardMarginTop);

  // Paper size.
  FPaperSize = DevModeHas(DM_PAPERSIZE) ? PaperSizeFromCode(FDevMode->dmPaperSize) : TReportPaperSize::Default;

  // Physical sheet.
  QueryNativePoint(dc, GETPHYSPAGESIZE, FDpiX, FDpiY, FSheetWidth, FSheetLength);

  // Paper list. A device that cannot list its papers leaves the list as it was.
  const DEVMODEA* dm = LiveDevMode();
  int32_t n = DeviceCapabilitiesA(FDeviceName.c_str(), FPortName.c_str(), DC_PAPERS, nullptr, dm);
  if (n < 0) throw ERangeError(strings::SRangeError);
  std::vector<uint16_t> codes(static_cast<size_t>(n), 0);
  FPaperAvailable.fill(false);
  int32_t got = DeviceCapabilitiesA(FDeviceName.c_str(), FPortName.c_str(), DC_PAPERS, codes.data(), dm,
                                    codes.size());
  size_t count = got < 0 ? 0 : std::min(static_cast<size_t>(got), codes.size());
  for (size_t i = 0; i < count; ++i) {
    for (int s = Ord(TReportPaperSize::Letter); s <= Ord(TReportPaperSize::Custom); ++s) {
      if (PaperCodes[s] == codes[i]) {
        FPaperAvailable[s] = true;
        break;
      }
    }
  }
  FPaperAvailable[Ord(TReportPaperSize::Custom)] = true;
  // The guard ends the lock; FDevMode keeps pointing at the block.
}

void TPrinterSettings::WriteToDevice() {
  if (FDevicePrinter == nullptr) return;
  FDevicePrinter->GetPrinter(FDeviceName, FDriverName, FPortName, FDevModeHandle);
  FDevMode = LockDevMode(FDevModeHandle);
  // Without a DEVMODE there is nothing to write into and nothing to hand back.
  if (FDevMode == nullptr) return;
  TScopeGuard unlock([handle = FDevModeHandle] { GlobalUnlock(handle); });  // however the writing ends
  DEVMODEA* dm = FDevMode;

  if (FPaperSize == TReportPaperSize::Custom) {
    if (DevModeHas(DM_PAPERLENGTH)) {
      MarkDevModeField(DM_PAPERLENGTH);
      dm->dmPaperLength = static_cast<int16_t>(SheetLength());
    }
    if (DevModeHas(DM_PAPERWIDTH)) {
      MarkDevModeField(DM_PAPERWIDTH);
      dm->dmPaperWidth = static_cast<int16_t>(SheetWidth());
    }
  }
  if (Duplex) {
    MarkDevModeField(DM_DUPLEX);
    dm->dmDuplex = DMDUP_HORIZONTAL;
  }
  if (DevModeHas(DM_PAPERSIZE) && FPaperSize != TReportPaperSize::Default) {
    MarkDevModeField(DM_PAPERSIZE);
    dm->dmPaperSize = static_cast<int16_t>(PaperCodes[Ord(FPaperSize)]);
  }
  MarkDevModeField(DM_COPIES);
  dm->dmCopies = static_cast<int16_t>(static_cast<uint16_t>(Copies & 0xFFFF));
  MarkDevModeField(DM_DEFAULTSOURCE);
  dm->dmDefaultSource = static_cast<int16_t>(BinCodes[Ord(FOutputBin)] | (dm->dmDefaultSource & 0x0100));
  MarkDevModeField(DM_ORIENTATION);
  dm->dmOrientation = FOrientation == poLandscape ? DMORIENT_LANDSCAPE : DMORIENT_PORTRAIT;

  FDevicePrinter->SetPrinter(FDeviceName, FDriverName, FPortName, FDevModeHandle);
}

bool TPrinterSettings::PaperAvailable(TReportPaperSize size) const {
  if (size == TReportPaperSize::Default) return false;
  return FPaperAvailable[Ord(size)];
}

int32_t TPrinterSettings::SheetWidth() const {
  if (FPaperSize == TReportPaperSize::Default || FPaperSize == TReportPaperSize::Custom) return FSheetWidth;
  return RoundToInt32(PaperDimensions[Ord(FPaperSize)].Width * 10.0L);
}

int32_t TPrinterSettings::SheetLength() const {
  if (FPaperSize == TReportPaperSize::Default || FPaperSize == TReportPaperSize::Custom) return FSheetLength;
  return RoundToInt32(PaperDimensions[Ord(FPaperSize)].Length * 10.0L);
}

void TPrinterSettings::SetCopies(int32_t value) {
  if (DevModeHas(DM_COPIES)) Copies = value;
}

void TPrinterSettings::SetOrientation(TPrinterOrientation value) {
  if (DevModeHas(DM_ORIENTATION)) FOrientation = value;
}

void TPrinterSettings::SetOutputBin(TReportBin value) {
  if (DevModeHas(DM_DEFAULTSOURCE)) FOutputBin = value;
}

void TPrinterSettings::SetPaperSize(TReportPaperSize value) {
  if (value == TReportPaperSize::Default || PaperAvailable(value)) FPaperSize = value;
}

void TPrinterSettings::SetSheetWidth(int32_t value) {
  if (FPaperSize == TReportPaperSize::Custom) FSheetWidth = value;
}

void TPrinterSettings::SetSheetLength(int32_t value) {
  if (FPaperSize == TReportPaperSize::Custom) FSheetLength = value;
}

void RestoreDriverDefaults(TPrinter& printer) {
  std::string device, driver, port;
  HGLOBAL devMode = 0;
  printer.GetPrinter(device, driver, port, devMode);
  printer.SetPrinter(device, driver, port, 0);
}
