#include "platform/print/print_backend.h"

namespace {
class CupsBackend : public TPrintBackend {
 public:
  std::vector<TPrinterEntry> Printers() override { return {}; }
  int32_t DefaultPrinter() override { return -1; }
  bool DefaultDevMode(const std::string&, DEVMODEA&) override { return false; }
  bool Metrics(const std::string&, const DEVMODEA*, TDeviceMetrics&) override { return false; }
  int32_t PaperCodes(const std::string&, const std::string&, const DEVMODEA*, std::vector<uint16_t>&) override { return -1; }
  std::unique_ptr<TPrintJob> StartDoc(const std::string&, const DEVMODEA*, const std::string&, const TDeviceMetrics&) override { return nullptr; }
};
}  // namespace

std::unique_ptr<TPrintBackend> CreateCupsBackend() { return std::make_unique<CupsBackend>(); }
