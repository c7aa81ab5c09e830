#pragma once
// The device side of printing: the paper and bin vocabulary of the whole program, and
// TPrinterSettings, which reads one printer object's settings (DEVMODE, resolution,
// printable area, sheet, paper list), lets the report printer change paper, orientation,
// copies and source within what the device supports, and writes the choices back into
// the DEVMODE just before a job starts.
#include <array>
#include <cstdint>
#include <string>

#include "platform/numbers.h"
#include "platform/print/devmode.h"
#include "platform/print/global_memory.h"
#include "platform/print/printer.h"

enum class TReportPaperSize : uint8_t {
  Default, Letter, LetterSmall, Tabloid, Ledger, Legal, Statement, Executive, A3, A4, A4Small,
  A5, B4, B5, Folio, Quarto, Size10X14, Size11X17, Note, Env9, Env10, Env11, Env12, Env14,
  CSheet, DSheet, ESheet, Custom
};
inline constexpr int kPaperSizeCount = 28;

enum class TReportBin : uint8_t {
  First, Upper, Lower, Middle, Manual, Envelope, EnvManual, Auto, Tractor, SmallFormat,
  LargeFormat, LargeCapacity, Cassette, Last
};
inline constexpr int kBinCount = 14;

inline constexpr int Ord(TReportPaperSize s) { return static_cast<int>(s); }
inline constexpr int Ord(TReportBin b) { return static_cast<int>(b); }

struct TPaperDimension {
  Extended Width;   // millimetres
  Extended Length;  // millimetres
};

// Width x length of every size, indexed by ordinal. Default and Custom have no real
// row: their entries are zero and are never looked up (their sheet is stored instead).
// The figures are deliberate, also where a paper's common size differs (Note, Env12,
// the C/D/E sheets): recorded pages and the paper guess on opening depend on them.
inline constexpr std::array<TPaperDimension, kPaperSizeCount> PaperDimensions{{
    {0.0L, 0.0L},      // Default
    {215.9L, 279.4L},  // Letter
    {215.9L, 279.4L},  // LetterSmall
    {279.4L, 431.8L},  // Tabloid
    {431.8L, 279.4L},  // Ledger
    {215.9L, 355.6L},  // Legal
    {139.7L, 215.9L},  // Statement
    {190.5L, 254.0L},  // Executive
    {297.0L, 420.0L},  // A3
    {210.0L, 297.0L},  // A4
    {210.0L, 297.0L},  // A4Small
    {148.0L, 210.0L},  // A5
    {250.0L, 354.0L},  // B4
    {182.0L, 257.0L},  // B5
    {215.9L, 330.2L},  // Folio
    {215.0L, 275.0L},  // Quarto
    {254.0L, 355.6L},  // Size10X14
    {279.4L, 431.8L},  // Size11X17
    {215.9L, 279.0L},  // Note
    {98.43L, 225.4L},  // Env9
    {104.8L, 241.3L},  // Env10
    {114.3L, 263.5L},  // Env11
    {101.6L, 279.4L},  // Env12
    {127.0L, 292.1L},  // Env14
    {100.0L, 100.0L},  // CSheet
    {100.0L, 100.0L},  // DSheet
    {100.0L, 100.0L},  // ESheet
    {0.0L, 0.0L},      // Custom
}};

// DEVMODE paper codes: the ordinal itself up to ESheet, DMPAPER_USER for Custom.
inline constexpr std::array<int32_t, kPaperSizeCount> PaperCodes{
    0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 256};

// DEVMODE paper source codes. Upper shares First's code and Last Cassette's, so a code
// read back names the first of them.
inline constexpr std::array<int32_t, kBinCount> BinCodes{1, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 14, 14};

// The first size whose code matches; Default when none does.
TReportPaperSize PaperSizeFromCode(int32_t code);
// The first bin whose code matches; First when none does.
TReportBin BinFromCode(int32_t code);
// Device pixels to 0.1 mm: pixels / dpi * 254, rounded half to even.
int32_t PixelsToNative(int32_t pixels, int32_t dpi);

class TPrinterSettings {
 public:
  TPrinterSettings();
  ~TPrinterSettings();
  TPrinterSettings(const TPrinterSettings&) = delete;
  TPrinterSettings& operator=(const TPrinterSettings&) = delete;

  // Binds the settings to `printer` (not owned) and reads the device when the printer
  // has at least one installed printer.
  void SetDevicePrinter(TPrinter* printer);
  TPrinter* DevicePrinter() const { return FDevicePrinter; }

  void ReadFromDevice();
  // Callers invoke it only on a bound printer with printers installed.
  void WriteToDevice();

  TPrinterOrientation Orientation() const { return FOrientation; }
  TReportBin OutputBin() const { return FOutputBin; }
  TReportPaperSize PaperSize() const { return FPaperSize; }
  bool PaperAvailable(TReportPaperSize size) const;
  // Regardless of orientation; for Default and Custom the stored sheet.
  int32_t SheetWidth() const;
  int32_t SheetLength() const;
  int32_t DpiX() const { return FDpiX; }
  int32_t DpiY() const { return FDpiY; }
  int32_t HardMarginTop() const { return FHardMarginTop; }
  int32_t HardMarginLeft() const { return FHardMarginLeft; }

  // Each setter takes its value only when the device supports it.
  void SetCopies(int32_t value);
  void SetOrientation(TPrinterOrientation value);
  void SetOutputBin(TReportBin value);
  void SetPaperSize(TReportPaperSize value);
  void SetSheetWidth(int32_t value);
  void SetSheetLength(int32_t value);

  bool DevModeHas(uint32_t bits) const;
  void MarkDevModeField(uint32_t bits);

  // The names and DEVMODE handle as last taken from the printer object.
  const std::string& DeviceName() const { return FDeviceName; }
  const std::string& DriverName() const { return FDriverName; }
  const std::string& PortName() const { return FPortName; }
  HGLOBAL DevModeHandle() const { return FDevModeHandle; }

  int32_t Copies = 0;
  bool Duplex = false;

 private:
  DEVMODEA* LiveDevMode() const;  // FDevMode while its block still exists

  std::string FDeviceName;
  std::string FDriverName;
  std::string FPortName;
  HGLOBAL FDevModeHandle = 0;
  DEVMODEA* FDevMode = nullptr;
  TPrinterOrientation FOrientation = poPortrait;
  TReportBin FOutputBin = TReportBin::First;
  TReportPaperSize FPaperSize = TReportPaperSize::A4;
  std::array<bool, kPaperSizeCount> FPaperAvailable{};  // the Default entry stays False
  int32_t FSheetWidth = 0;
  int32_t FSheetLength = 0;
  int32_t FDpiX = 0;
  int32_t FDpiY = 0;
  int32_t FHardMarginTop = 0;
  int32_t FHardMarginLeft = 0;
  TPrinter* FDevicePrinter = nullptr;
};

// Makes `printer` drop its DEVMODE and take its driver's defaults for the printer it
// has selected.
void RestoreDriverDefaults(TPrinter& printer);
