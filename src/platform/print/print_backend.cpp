#include "platform/print/print_backend.h"

#include "platform/print/spooler_snapshot.h"

namespace {
std::unique_ptr<TPrintBackend>& Current() {
  static std::unique_ptr<TPrintBackend> backend;
  return backend;
}
}  // namespace

TPrintBackend& PrintBackend() {
  auto& b = Current();
  // The spooler's answers are kept for one stretch of work: opening a report printer
  // asks the same questions many times over.
  if (!b) b = std::make_unique<TSpoolerSnapshot>(CreateCupsBackend());
  return *b;
}

std::unique_ptr<TPrintBackend> SetPrintBackend(std::unique_ptr<TPrintBackend> backend) {
  auto old = std::move(Current());
  Current() = std::move(backend);
  return old;
}
