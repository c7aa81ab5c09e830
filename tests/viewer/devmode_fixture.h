#pragma once
// Reading and writing the DEVMODE that a global memory block holds, as a scripted
// print dialog sees and changes it.
#include <cstring>

#include "platform/print/devmode.h"
#include "platform/print/global_memory.h"

namespace devmodetest {
inline DEVMODEA ReadDevMode(HGLOBAL h) {
  DEVMODEA dm{};
  if (void* p = GlobalLock(h)) {
    std::memcpy(&dm, p, sizeof dm);
    GlobalUnlock(h);
  }
  return dm;
}

inline void WriteDevMode(HGLOBAL h, const DEVMODEA& dm) {
  if (void* p = GlobalLock(h)) {
    std::memcpy(p, &dm, sizeof dm);
    GlobalUnlock(h);
  }
}
}  // namespace devmodetest
