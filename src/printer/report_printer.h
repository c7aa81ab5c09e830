#pragma once
// TReportPrinter: the object one run of a report is generated into, and from which the
// viewer shows, saves and prints the pages. It owns a printer object of its own with its
// device settings, the page store, the job state and the page counters, the scale that
// turns report units into device pixels, and it tells its windows about progress.
//
// Report unit (`Native`): a tenth of a millimetre, 254 to the inch. Positions become
// device pixels after the unprintable margin is subtracted, (value - margin) * scale;
// sizes take no margin. Everything here runs on the GUI thread.
//
// Split by concern over three files:
//   report_printer.cpp: the object (construction, destruction, Release, ResetToIdle),
//     opening the preview (StartPreview) and the close request to the report, the
//     conversions and the scales behind them, page geometry, page images, settings;
//   report_printer_jobs.cpp: the job protocol the report engine drives (jobs, pages,
//     pages ready, progress, whether a preview shows the printer);
//   report_printer_files.cpp: opening and saving report files, printing the stored
//     pages, and the print-setup and export pass-throughs.
// The preview factory that StartPreview goes through is in preview_interface.h, the
// page store in report_page_list.h, the texts in report_printer_strings.h.
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>

#include "platform/gdi/canvas.h"
#include "platform/gdi/metafile.h"
#include "platform/messages.h"
#include "platform/numbers.h"
#include "platform/print/printer.h"
#include "printer/export_filters.h"
#include "printer/printer_settings.h"
#include "printer/report_error.h"
#include "printer/report_page_list.h"
#include "printer/report_stream.h"

// Messages between the printer and its windows.
constexpr uint32_t WM_REPORTPROGRESS = 0x400;       // WParam: percent done
constexpr uint32_t WM_REPORTPAGEREADY = 0x401;      // WParam: pages ready
constexpr uint32_t WM_REPORTPRINTREPORT = 0x402;    // print request to the owner report
constexpr uint32_t WM_REPORTPREVIEWCLOSED = 0x404;  // sent; LParam: the printer

enum TReportJobState : uint8_t { jsIdle = 0, jsGenerating = 1, jsComplete = 2 };
enum TReportOutputTarget : uint8_t { otPageStore = 0, otPrinter = 1 };

class TReportPrinter;
using TReportAfterPrintEvent = std::function<void(TReportPrinter& sender)>;
using TReportAfterPreviewEvent = std::function<void(TReportPrinter& sender)>;
using TReportNotifyEvent = std::function<void(TReportPrinter& sender)>;
// The print-setup handler gets the Sender of the command that ran it, unchanged.
using TReportPrintSetupEvent = std::function<void(void* sender)>;
using TReportExportHandler = std::function<void(TReportExporter& exporter)>;

// Stays in memory up to this many bytes, then moves to a temporary file.
constexpr int32_t kPageStreamMemoryLimit = 100000;

class TReportPrinter {
 public:
  // Makes the printer object (on the printer the application-wide one has selected),
  // the settings (bound to it and read from it when printers are installed; a printer
  // that cannot list its papers leaves the paper list empty, and construction goes on)
  // and an empty page store. A failure part-way releases what was made.
  TReportPrinter();
  // Returns to idle when needed, then frees the printer object, the settings and the
  // page store, in this order.
  ~TReportPrinter();
  TReportPrinter(const TReportPrinter&) = delete;
  TReportPrinter& operator=(const TReportPrinter&) = delete;

  // Frees `printer`, or, while its stored pages are printing further up the call stack
  // (a window closed while the print loop handled messages), asks that print to stop
  // and frees it the moment the print has returned. Whoever releases a printer that a
  // print may be using goes through here.
  static void Release(std::unique_ptr<TReportPrinter> printer);

  // --- object, units and page geometry --------------------------------------------
  void ResetToIdle();
  // Sends WM_REPORTPREVIEWCLOSED to the owner report, whose handler may free this
  // printer before the call returns: touch nothing of it afterwards.
  void RequestPreviewClose();
  // Opens the preview for this printer: the OnPreview handler when one is set,
  // otherwise a window made through PreviewInterfaceClass (printer/preview_interface.h).
  void StartPreview();

  int32_t ToDeviceX(Extended x) const;
  int32_t ToDeviceY(Extended y) const;
  int32_t ToDeviceWidth(Extended w) const;
  int32_t ToDeviceHeight(Extended h) const;
  int32_t OrientedWidth() const;
  int32_t OrientedLength() const;
  int32_t ActiveHardMarginLeft() const;
  int32_t ActiveHardMarginTop() const;

  // A copy of stored page `pageNum`, owned by the caller; nullptr outside a job or a
  // loaded file, outside 1 .. PageTotal, or for the page still being drawn.
  std::unique_ptr<TMetafile> PageImage(int32_t pageNum);
  TCanvas* GetPageCanvas() const { return PageCanvas; }

  void SetDeviceIndex(int32_t index);
  // Selects the installed printer named `device`, wherever the printer list read for
  // this object puts it, as SetDeviceIndex does; raises EPrinter naming it when no such
  // printer is installed any more, before anything changes.
  void SetDeviceName(const std::string& device);
  void SetPageCompression(bool compress);
  void SetTarget(TReportOutputTarget target) { Target = target; }

  TReportPaperSize GetPaperSize() const { return FDeviceSettings->PaperSize(); }
  TPrinterOrientation GetOrientation() const { return FDeviceSettings->Orientation(); }
  int32_t GetSheetWidth() const { return FDeviceSettings->SheetWidth(); }
  int32_t GetSheetLength() const { return FDeviceSettings->SheetLength(); }
  void SetPaperSize(TReportPaperSize size) { FDeviceSettings->SetPaperSize(size); }
  void SetOrientation(TPrinterOrientation orientation) { FDeviceSettings->SetOrientation(orientation); }
  void SetCopies(int32_t copies) { FDeviceSettings->SetCopies(copies); }
  void SetOutputBin(TReportBin bin) { FDeviceSettings->SetOutputBin(bin); }
  // What the next document asks of the spooler besides the device settings.
  void SetJobOptions(const TJobOptions& options) { FDevicePrinter->JobOptions = options; }
  void SetSheetWidth(int32_t width) { FDeviceSettings->SetSheetWidth(width); }
  void SetSheetLength(int32_t length) { FDeviceSettings->SetSheetLength(length); }

  // --- jobs and pages -----------------------------------------------------------
  // The report engine calls StartJob once, AdvancePage before every page (the first
  // included), draws on GetPageCanvas() through the conversions, and ends with exactly
  // one FinishJob, or AbortJob when it was cancelled.
  void StartJob();
  void AdvancePage();
  void FinishJob();
  void AbortJob();
  void RequestCancel() { FCancelRequested = true; }
  void SetPagesReady(int32_t value);
  void ReportProgress(int32_t value);
  void SetPreviewShowing(bool value);

  // --- report files, stored-page printing and commands --------------------------
  void OpenReportFile(const std::string& fileName);
  void SaveReportFile(const std::string& fileName);
  void PrintStoredPages();
  void RunPrintSetup(void* sender);
  void RunExport(TReportExporter& exporter);

  // True while PrintStoredPages runs (possibly further up the call stack).
  bool PrintingStoredPages() const { return FStoredPrintDepth > 0; }

  // --- fields, in their declared order ------------------------------------------
  std::unique_ptr<TPrinter> FDevicePrinter;             // never the global Printer()
  std::unique_ptr<TPrinterSettings> FDeviceSettings;    // of FDevicePrinter
  TReportStream* FPageStream = nullptr;                 // the store's stream, not owned
  TReportAfterPrintEvent OnPrinted;
  TReportAfterPreviewEvent OnPreviewClosed;
  int32_t PagesReady = 0;
  bool FCancelRequested = false;
  TCanvas* PageCanvas = nullptr;  // the open page's canvas; nullptr between pages
  TReportOutputTarget Target = otPageStore;
  int32_t FirstPage = 0;  // 0 = from the first page
  int32_t LastPage = 0;   // 0 = to the last page
  int32_t FHardMarginLeft = 0;
  HWND Listener = 0;      // gets WM_REPORTPROGRESS and WM_REPORTPAGEREADY; not owned
  HWND FOwnerReport = 0;  // gets WM_REPORTPRINTREPORT and WM_REPORTPREVIEWCLOSED
  std::unique_ptr<TMetafile> FPageMetafile;  // the page being recorded
  TReportExportHandler FExportHandler;
  TReportNotifyEvent OnPreview;
  TReportPrintSetupEvent FPrintSetupHandler;
  int32_t PageTotal = 0;
  int32_t CurrentPageNumber = 0;
  bool FHasPrinters = false;
  int32_t Progress = 0;
  std::string JobTitle;
  int32_t FHardMarginTop = 0;
  bool PreviewShowing = false;
  TReportJobState State = jsIdle;
  Extended FScaleX = 1.0L;
  Extended FScaleY = 1.0L;
  std::unique_ptr<TReportPageList> FPageStore;
  bool FLoadedFromFile = false;

 private:
  enum class TOpenPage : uint8_t { None, Metafile, Printer };

  static Extended ScreenScale();
  void SetScreenScale();
  void SetPrinterScale();
  bool PageInRange() const;
  void StartPageMetafile();
  void StartPrinterPage();
  void ClosePageMetafile();
  void FinishPrinterPage();
  void CloseOpenPage(bool appendToStore);
  std::exception_ptr CloseLastPage(bool abandonDocument);
  void GuessPaper(int32_t w, int32_t h);
  void PrintStoredRange(const std::shared_ptr<bool>& alive, uint32_t run);

  // Which kind of page is open, so that nothing is closed or released twice, also
  // after a step that failed half-way.
  TOpenPage FOpenPage = TOpenPage::None;
  // The recording canvas of a metafile page (PageCanvas points at it meanwhile).
  std::unique_ptr<TMetafileCanvas> FMetafileCanvas;
  // Stored-page printing: how deep it is nested, which run owns the document, whether
  // a release waits for it, and a flag the print loop checks after handling messages.
  int32_t FStoredPrintDepth = 0;
  uint32_t FStoredPrintRun = 0;
  bool FReleasePending = false;
  std::shared_ptr<bool> FAlive = std::make_shared<bool>(true);
};
