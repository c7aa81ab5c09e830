#pragma once
// A print backend that plays printers from a script, for tests: chosen names,
// resolutions, sheets, offsets, paper lists, declared DEVMODE fields and failures.
// Every call made on it is recorded, and every document's pages are kept as images.
#include <QImage>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/print/print_backend.h"

struct TScriptedPrinter {
  std::string Device = "Scripted";
  std::string Driver = "Scripted Driver";
  std::string Port = "scripted:/";
  int32_t DpiX = 300;
  int32_t DpiY = 300;
  TSize Sheet{2550, 3300};  // portrait, device pixels
  TPoint Offset{75, 75};
  TSize Printable{};        // {0, 0}: the sheet less the offset on every side
  bool PrintingOffsetEscape = true;
  bool PhysPageSizeEscape = true;
  bool CanOpen = true;      // false: the driver builds no DEVMODE (its geometry still answers)
  DEVMODEA DevMode = DefaultDevMode();  // the driver's defaults; dmDeviceName is filled in
  std::vector<uint16_t> Papers{DMPAPER_LETTER, DMPAPER_A4};
  bool PaperListFails = false;  // DC_PAPERS answers -1
  bool StartDocFails = false;
  bool EndDocFails = false;

  // A DEVMODE declaring orientation, paper size, copies, source and duplex:
  // portrait, A4, 1 copy, upper bin, simplex.
  static DEVMODEA DefaultDevMode();
};

struct TScriptedDocument {
  std::string Device;
  std::string Title;
  DEVMODEA DevMode{};  // the settings the document was started with
  TJobOptions Options;  // the job options it was started with
  std::vector<QImage> Pages;  // one per page, printable area, white to begin with
  bool Ended = false;
  bool Aborted = false;
};

class TScriptedBackend : public TPrintBackend {
 public:
  explicit TScriptedBackend(std::vector<TScriptedPrinter> printers = {}, int32_t defaultPrinter = 0);
  ~TScriptedBackend() override;

  // The script; tests may change it between calls.
  std::vector<TScriptedPrinter>& Script();
  int32_t& DefaultIndex();

  // "Printers", "DefaultPrinter", "DefaultDevMode <device>", "Metrics <device>",
  // "PaperCodes <device>", "StartDoc <device> <title>", "NewPage", "EndDoc", "Abort".
  const std::vector<std::string>& Calls() const;
  void ClearCalls();
  const std::vector<TScriptedDocument>& Documents() const;

  std::vector<TPrinterEntry> Printers() override;
  int32_t DefaultPrinter() override;
  bool DefaultDevMode(const std::string& device, DEVMODEA& out) override;
  bool Metrics(const std::string& device, const DEVMODEA* devMode, TDeviceMetrics& out) override;
  int32_t PaperCodes(const std::string& device, const std::string& port, const DEVMODEA* devMode,
                     std::vector<uint16_t>& out) override;
  std::unique_ptr<TPrintJob> StartDoc(const std::string& device, const DEVMODEA* devMode,
                                      const std::string& title, const TJobOptions& options,
                                      const TDeviceMetrics& metrics) override;

  struct State;

 private:
  const TScriptedPrinter* Find(const std::string& device) const;
  std::shared_ptr<State> state_;
};
