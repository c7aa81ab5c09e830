#pragma once
// The spooler behind the printer object: which printers exist, their default settings,
// their device geometry for a given DEVMODE, their paper list, and documents. One
// process-wide backend is current (CUPS unless a test put another in place).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/print/device_context.h"
#include "platform/print/devmode.h"

class QPainter;

struct TPrinterEntry {
  std::string Device;  // the queue's name
  std::string Driver;  // its make and model
  std::string Port;    // its device address
};

// What a person chose in the Print dialog about the job itself, beyond the DEVMODE's
// paper and copies: each choice the spooler carries out as a job option. `Default`
// and the plain values (first page first, every page, one page a sheet) send nothing,
// so that the queue's own default stands.
enum class TChoice : uint8_t { Default, On, Off };
enum class TSides : uint8_t { Default, OneSided, LongEdge, ShortEdge };
enum class TPageSet : uint8_t { All, Odd, Even };
enum class TColorChoice : uint8_t { Default, Color, Monochrome };

struct TJobOptions {
  TChoice Collate = TChoice::Default;  // copies collated
  TSides Sides = TSides::Default;
  bool Reverse = false;                // last page first
  TPageSet PageSet = TPageSet::All;
  int32_t NumberUp = 1;                // pages on each sheet
  std::string NumberUpLayout;          // how they are laid out ("lrtb", ...); "" = the queue's way
  TColorChoice Color = TColorChoice::Default;

  bool operator==(const TJobOptions&) const = default;
};

// One document on its way to a printer. Painting happens on Painter() in device pixels
// with the origin at the printable area's top-left.
class TPrintJob {
 public:
  virtual ~TPrintJob() = default;
  virtual QPainter* Painter() = 0;
  // Ends the page and starts the next one.
  virtual void NewPage() = 0;
  // Ends the last page and hands the document to the spooler; raises EPrinter when
  // the spooler refuses it.
  virtual void EndDoc() = 0;
  // Abandons the document: nothing reaches the printer.
  virtual void Abort() = 0;
};

class TPrintBackend {
 public:
  virtual ~TPrintBackend() = default;
  // The installed printers; empty when there are none or the spooler cannot be reached.
  virtual std::vector<TPrinterEntry> Printers() = 0;
  // Position of the system's default printer in Printers(); -1 when there is none.
  virtual int32_t DefaultPrinter() = 0;
  // The driver's default settings of the named printer; false when it cannot be opened.
  virtual bool DefaultDevMode(const std::string& device, DEVMODEA& out) = 0;
  // The device geometry of the named printer with these settings (nullptr: its
  // defaults); false when the printer cannot be opened.
  virtual bool Metrics(const std::string& device, const DEVMODEA* devMode, TDeviceMetrics& out) = 0;
  // The Windows paper codes the printer offers, or -1 when it cannot list them.
  virtual int32_t PaperCodes(const std::string& device, const std::string& port,
                             const DEVMODEA* devMode, std::vector<uint16_t>& out) = 0;
  // Opens a document and its first page, to be printed with these job options;
  // raises EPrinter when that fails.
  virtual std::unique_ptr<TPrintJob> StartDoc(const std::string& device, const DEVMODEA* devMode,
                                              const std::string& title, const TJobOptions& options,
                                              const TDeviceMetrics& metrics) = 0;
  // Drops whatever answers the backend keeps for the present stretch of work: the
  // next question goes to the spooler afresh.
  virtual void Forget() {}
};

// The current backend (made on first use: CUPS).
TPrintBackend& PrintBackend();
// Puts `backend` in place (nullptr: CUPS again on next use) and hands back the old one.
std::unique_ptr<TPrintBackend> SetPrintBackend(std::unique_ptr<TPrintBackend> backend);
std::unique_ptr<TPrintBackend> CreateCupsBackend();
