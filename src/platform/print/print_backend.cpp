#include "platform/print/print_backend.h"

namespace {
std::unique_ptr<TPrintBackend>& Current() {
  static std::unique_ptr<TPrintBackend> backend;
  return backend;
}
}  // namespace

TPrintBackend& PrintBackend() {
  auto& b = Current();
  if (!b) b = CreateCupsBackend();
  return *b;
}

std::unique_ptr<TPrintBackend> SetPrintBackend(std::unique_ptr<TPrintBackend> backend) {
  auto old = std::move(Current());
  Current() = std::move(backend);
  return old;
}
