#pragma once
// The report component: a report's page, printer choices, options and events, its
// bands and their controls, and the generation that draws them into a report printer.
//
// The report never decides how it is previewed or printed: that is the program's
// driver, which the engine reaches through TReportDriver (installed once with
// SetReportDriver). The engine calls the driver's ApplyPrinterValues at the start of
// every generation, and hands the two messages the printer sends the report's own
// window (WM_REPORTPREVIEWCLOSED, WM_REPORTPRINTREPORT) to the driver.
//
// Lengths: the page keeps them in tenths of a millimetre (`Native`) and shows them in
// the report's Units; a generation switches Units to Native for its length.
// Everything runs on the GUI thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/gdi/canvas.h"
#include "platform/messages.h"
#include "platform/numbers.h"
#include "printer/printer_settings.h"
#include "printer/report_printer.h"
#include "printer/report_printer_settings.h"

class TCustomReport;

enum TReportUnits : uint8_t { MM, Inches, Pixels, Native };

// Tenths of a millimetre in `units`, and back (Pixels at 96 per inch, the design unit).
Extended NativeToUnits(Extended native, TReportUnits units);
Extended UnitsToNative(Extended value, TReportUnits units);

enum TReportOption : uint8_t { FirstPageHeader = 1, LastPageFooter = 2, Compression = 4 };
using TReportOptions = uint8_t;  // TReportOption bits

// The lines around a band or control; all off draws nothing.
struct TReportFrame {
  TColor Color = clBlack;
  bool DrawTop = false;
  bool DrawBottom = false;
  bool DrawLeft = false;
  bool DrawRight = false;
  bool Any() const { return DrawTop || DrawBottom || DrawLeft || DrawRight; }
};

// The sheet a report is laid out on. Width, Length and the margins read and write in
// the owning report's Units; Values holds them in tenths of a millimetre, in the
// order the template stores them.
class TReportPage {
 public:
  enum TValue : uint8_t { vBottomMargin, vLength, vTopMargin, vWidth, vLeftMargin, vRightMargin, vColumnSpace };

  TReportPaperSize PaperSize = TReportPaperSize::A4;
  TPrinterOrientation Orientation = poPortrait;
  int32_t Columns = 1;
  TReportUnits Units = MM;
  Extended Values[7] = {100, 2970, 100, 2100, 100, 100, 0};

  // A standard paper size lays its sheet out anew for the orientation: width and
  // length are the size's, swapped for landscape. Default and Custom keep theirs.
  void SetOrientation(TPrinterOrientation value);

  Extended Width() const { return Get(vWidth); }
  Extended Length() const { return Get(vLength); }
  Extended TopMargin() const { return Get(vTopMargin); }
  Extended BottomMargin() const { return Get(vBottomMargin); }
  Extended LeftMargin() const { return Get(vLeftMargin); }
  Extended RightMargin() const { return Get(vRightMargin); }
  Extended ColumnSpace() const { return Get(vColumnSpace); }
  void SetWidth(Extended v) { Set(vWidth, v); }
  void SetLength(Extended v) { Set(vLength, v); }
  void SetTopMargin(Extended v) { Set(vTopMargin, v); }
  void SetBottomMargin(Extended v) { Set(vBottomMargin, v); }
  void SetLeftMargin(Extended v) { Set(vLeftMargin, v); }
  void SetRightMargin(Extended v) { Set(vRightMargin, v); }

 private:
  Extended Get(TValue v) const { return NativeToUnits(Values[v], Units); }
  void Set(TValue v, Extended value) { Values[v] = UnitsToNative(value, Units); }
};

// The report's printer choices as the report publishes them.
class TPublishedPrinterSettings : public TReportPrinterSettings {};

// A control printed inside a band. Size is in tenths of a millimetre relative to the
// band's corner.
class TReportPrintable {
 public:
  virtual ~TReportPrintable() = default;
  std::string Name;
  Extended SizeLeft = 0, SizeTop = 0, SizeWidth = 0, SizeHeight = 0;
  TReportFrame Frame;
  TColor Color = clWindow;
  // Draws the control with its box's corner at (left, top), tenths of a millimetre on
  // the sheet, on the printer's open page.
  virtual void Print(TCustomReport& report, Extended left, Extended top) = 0;
};

enum TAlignment : uint8_t { taLeftJustify, taRightJustify, taCenter };

// Lines of text, one paragraph each, in one font and alignment. Without AutoStretch
// the box keeps its height and what falls below it is not printed.
class TReportRichText : public TReportPrintable {
 public:
  TAlignment Alignment = taLeftJustify;
  bool AutoStretch = false;
  TFont Font;  // Height in pixels at 96 per inch, as designed
  std::vector<std::string> Lines;  // UTF-8
  void Print(TCustomReport& report, Extended left, Extended top) override;
};

enum TReportBandType : uint8_t { rbTitle, rbPageHeader, rbDetail, rbPageFooter, rbSummary };

class TReportBand {
 public:
  std::string Name;
  TReportBandType BandType = rbTitle;
  Extended SizeLength = 0, SizeWidth = 0;  // tenths of a millimetre
  TColor Color = clWhite;
  TReportFrame Frame;
  bool AlignToBottom = false;
  bool ForceNewColumn = false;
  bool ForceNewPage = false;
  std::vector<std::unique_ptr<TReportPrintable>> Controls;
};

// The program's operations on a report: how it is previewed and printed. The engine
// holds one, which does nothing until the program installs its own.
class TReportDriver {
 public:
  virtual ~TReportDriver() = default;
  // Copies the report's printer choices into its current printer.
  virtual void ApplyPrinterValues(TCustomReport& report) {}
  virtual void WMReportPreviewClosed(TCustomReport& report, TMessage& message) {}
  virtual void WMReportPrintReport(TCustomReport& report, TMessage& message) {}
};
// Installs `driver` (not owned; nullptr: the one that does nothing) and hands back the
// one in force before.
TReportDriver* SetReportDriver(TReportDriver* driver);
TReportDriver& ReportDriver();

using TReportNotifyEventR = std::function<void(TCustomReport& sender)>;

class TCustomReport {
 public:
  TCustomReport();
  // Releases the printer it still holds (after a quit, the preview never gave it back).
  virtual ~TCustomReport();
  TCustomReport(const TCustomReport&) = delete;
  TCustomReport& operator=(const TCustomReport&) = delete;

  // The window the printer posts and sends the report's messages to: made on first
  // use, never shown.
  HWND Handle();

  // Generates the report into FCurrentPrinter (only when idle): Native units, the
  // driver's ApplyPrinterValues, job title, compression, then the job. `prepareOnly`
  // is kept for callers that pass it; the engine always generates in full.
  virtual void GenerateReport(bool prepareOnly);
  // While a generation runs: marks it cancelled and asks the printer to stop.
  void CancelGeneration();

  // The report's export operation, handed to the printer as its export handler.
  void ExportWithFilter(TReportExporter& exporter);

  TReportUnits Units() const { return Page.Units; }
  void SetUnits(TReportUnits units) { Page.Units = units; }

  // --- fields the driver reads and writes ----------------------------------------
  std::unique_ptr<TReportPrinter> FCurrentPrinter;  // owned; none before a preview
  bool FIdle = true;
  bool FGenerationCancelled = false;

  // --- published ------------------------------------------------------------------
  std::string Name;
  std::string ReportTitle;
  bool ShowProgress = true;
  bool PrintIfEmpty = true;
  TReportOptions Options = FirstPageHeader | LastPageFooter;
  TReportPage Page;
  TPublishedPrinterSettings PrinterSettings;
  TFont Font;
  TReportFrame Frame;
  // The expression constants, name and value; the engine keeps PAGENUMBER,
  // COLUMNNUMBER and REPORTTITLE up to date while it generates.
  std::vector<std::pair<std::string, std::string>> Functions;
  std::vector<std::unique_ptr<TReportBand>> Bands;

  TReportNotifyEventR OnPreview;
  TReportNotifyEventR AfterPreview;
  TReportNotifyEventR AfterPrint;

  // The value of an expression constant; "" when there is none of that name.
  std::string FunctionValue(const std::string& name) const;
  void SetFunctionValue(const std::string& name, const std::string& value);

 private:
  void DrawPages();
  void DrawFrame(const TReportFrame& frame, Extended left, Extended top, Extended width, Extended height);

  std::unique_ptr<TMessageWindow> window_;
};

class TReport : public TCustomReport {};

// Builds a report from a template: its properties, bands and controls. Text in the
// template is Windows-1252; trailing blanks are kept. Raises EReportError on a
// template it cannot read.
void LoadReportTemplate(TCustomReport& report, const std::string& templateBytes);
