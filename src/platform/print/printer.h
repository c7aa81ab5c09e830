#pragma once
// TPrinter: the printer object. It selects one of the installed printers, holds that
// printer's settings as a DEVMODE block, answers a device context for them and runs
// documents (BeginDoc / NewPage / EndDoc / Abort) whose pages are painted on Canvas().
//
// The printer list is read from the current print backend when first asked for
// (Refresh reads it again). A printer object starts with no printer selected; the
// first thing that needs one selects the system's default printer.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/gdi/canvas.h"
#include "platform/print/device_context.h"
#include "platform/print/global_memory.h"
#include "platform/print/print_backend.h"

enum TPrinterOrientation : uint8_t { poPortrait, poLandscape };

class QImage;
class QPainter;

class TPrinter {
 public:
  TPrinter();
  ~TPrinter();
  TPrinter(const TPrinter&) = delete;
  TPrinter& operator=(const TPrinter&) = delete;

  // Device names of the installed printers, in the spooler's order.
  const std::vector<std::string>& Printers();
  const std::vector<TPrinterEntry>& PrinterEntries();
  // Reads the printer list again; the selection is dropped (the default printer is
  // selected again when next needed).
  void Refresh();

  // Position of the selected printer in Printers(); selects the default printer when
  // none is selected yet ("There is no default printer currently selected" without
  // printers).
  int32_t PrinterIndex();
  // -1 selects the default printer; 0 .. count-1 that printer; anything else raises
  // "Printer index out of range" before anything changes. Selecting another printer
  // replaces the DEVMODE by the new printer's defaults.
  void SetPrinterIndex(int32_t value);

  // The selected printer's names and its DEVMODE handle, which stays this object's
  // (0 when it has none).
  void GetPrinter(std::string& device, std::string& driver, std::string& port, HGLOBAL& devMode);
  // Selects the printer with that device name (and port, where the entry has one; the
  // driver is not compared), adding an entry when none matches. Takes over `devMode`
  // and frees the block held before, unless it is that same block; with 0 it builds
  // the driver's defaults (none when the printer cannot be opened).
  void SetPrinter(const std::string& device, const std::string& driver, const std::string& port,
                  HGLOBAL devMode);

  // A device context of the selected printer made with its DEVMODE; during a document,
  // the document's. Stays valid until the selection or the DEVMODE is changed through
  // this object, or the document ends.
  HDC Handle();
  // The drawing surface: during a document it paints on the current page in device
  // pixels with the origin at the printable area's top-left; otherwise on a scratch
  // surface at the printer's resolution (for measuring text).
  TCanvas& Canvas();

  std::string Title;  // the document's name in the spooler's queue
  TJobOptions JobOptions;  // what the next document asks of the spooler besides the DEVMODE
  bool Printing() const { return job_ != nullptr; }
  bool Aborted() const { return aborted_; }
  int32_t PageNumber() const { return pageNumber_; }

  // Outside their document state these raise "Printing in progress" (BeginDoc) and
  // "Printer is not currently printing" (the others); so do the setters while printing.
  // NewPage and EndDoc handle pending messages first; a handler may free this printer
  // object (its owner closed), and then they return at once without touching it.
  void BeginDoc();
  void NewPage();
  void EndDoc();
  void Abort();
  // The spooler's abort procedure: asked each time NewPage or EndDoc has handled the
  // pending messages. True abandons the document there, as Abort does, so that a
  // cancel clicked during that handling is not followed by the page or the document
  // going to the spooler.
  std::function<bool()> AbortQuery;

  // The printable area in device pixels (HORZRES, VERTRES).
  int32_t PageWidth();
  int32_t PageHeight();

  // Read and write the DEVMODE; "Operation not supported on selected printer" when
  // the selected printer has no DEVMODE.
  int32_t Copies();
  void SetCopies(int32_t value);
  TPrinterOrientation Orientation();
  void SetOrientation(TPrinterOrientation value);

 private:
  void LoadPrinters();
  void SelectDefault();
  void CheckPrinting(bool wanted) const;
  void FreeDeviceContext();
  void ReplaceDevMode(HGLOBAL devMode);
  DEVMODEA* LockedDevMode();  // nullptr without a DEVMODE; pair with GlobalUnlock
  bool CopyDevMode(DEVMODEA& out);  // false without a DEVMODE
  // The selected printer's DEVMODE, a copy to read or changed in place (not while
  // printing); "Operation not supported on selected printer" without one.
  DEVMODEA SelectedDevMode();
  void ChangeDevMode(const std::function<void(DEVMODEA&)>& change);
  // Ends the document state (canvas detached, its device context freed) and hands
  // back the job for the caller to end or abandon.
  std::unique_ptr<TPrintJob> LeaveDocument();
  TDeviceMetrics CurrentMetrics();
  void AttachCanvas();

  bool loaded_ = false;
  std::vector<TPrinterEntry> entries_;
  std::vector<std::string> names_;
  int32_t index_ = -1;
  HGLOBAL devMode_ = 0;
  HDC dc_ = 0;
  std::unique_ptr<TPrintJob> job_;
  HDC jobDc_ = 0;
  bool aborted_ = false;
  int32_t pageNumber_ = 0;
  std::unique_ptr<TQtCanvas> canvas_;
  std::unique_ptr<QImage> scratch_;
  std::unique_ptr<QPainter> scratchPainter_;
  // False once the destructor ran: what pumps messages checks it before going on.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The application-wide printer object, made on first use.
TPrinter& Printer();
// Puts `printer` in place of the application-wide one (nullptr: a new one is made on
// next use) and hands back the old one.
std::unique_ptr<TPrinter> SetGlobalPrinter(std::unique_ptr<TPrinter> printer);
