#pragma once
// A print backend that answers the same question once per stretch of work. Opening a
// report printer asks the spooler the same things many times over (the printer list,
// the default printer, its defaults, its geometry, its papers), and each answer from
// CUPS costs milliseconds of round trips and a downloaded PPD. Within one stretch of
// code that handles no events, nothing the user does can come between those questions,
// so the first answer serves them all; as soon as the application handles its events
// again (its message loop, a dialog, a print run between pages) the answers are
// forgotten and the next question goes to the spooler afresh.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/print/print_backend.h"

class TSpoolerSnapshot : public TPrintBackend {
 public:
  explicit TSpoolerSnapshot(std::unique_ptr<TPrintBackend> spooler);
  ~TSpoolerSnapshot() override;

  std::vector<TPrinterEntry> Printers() override;
  int32_t DefaultPrinter() override;
  bool DefaultDevMode(const std::string& device, DEVMODEA& out) override;
  bool Metrics(const std::string& device, const DEVMODEA* devMode, TDeviceMetrics& out) override;
  int32_t PaperCodes(const std::string& device, const std::string& port, const DEVMODEA* devMode,
                     std::vector<uint16_t>& out) override;
  std::unique_ptr<TPrintJob> StartDoc(const std::string& device, const DEVMODEA* devMode, const std::string& title,
                                      const TJobOptions& options, const TDeviceMetrics& metrics) override;

  // Forgets every answer kept, here and in the spooler behind.
  void Forget() override;

 private:
  // Whether answers may be kept now: only with an application whose event handling
  // will end the stretch.
  bool Keeping();

  struct TPaperAnswer {
    int32_t Count = 0;
    std::vector<uint16_t> Codes;
  };
  struct TDevModeAnswer {
    bool Ok = false;
    DEVMODEA DevMode{};
  };
  struct TMetricsAnswer {
    bool Ok = false;
    TDeviceMetrics Metrics{};
  };

  std::unique_ptr<TPrintBackend> spooler_;
  class TForgetter;
  std::unique_ptr<TForgetter> forgetter_;
  bool forgetPosted_ = false;
  std::optional<std::vector<TPrinterEntry>> printers_;
  std::optional<int32_t> defaultPrinter_;
  std::map<std::string, TDevModeAnswer> devModes_;
  std::map<std::string, TMetricsAnswer> metrics_;
  std::map<std::string, TPaperAnswer> papers_;
};
