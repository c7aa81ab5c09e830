#pragma once
// The spooler's first answers, asked on a thread of its own while the application is
// still connecting to the display and building its window. Start-up needs the printer
// list, the default printer and that printer's attributes before it can lay out its
// first page, and each of those is a round trip to CUPS; asked ahead, they cost the
// window nothing. Only libcups is used on the worker (it keeps its connection state per
// thread); no toolkit object is touched there.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <cups/cups.h>

#include "platform/print/print_backend.h"

struct TSpoolerPrefetch {
  TSpoolerPrefetch() = default;
  ~TSpoolerPrefetch();
  TSpoolerPrefetch(const TSpoolerPrefetch&) = delete;
  TSpoolerPrefetch& operator=(const TSpoolerPrefetch&) = delete;

  std::vector<TPrinterEntry> Printers;  // as TPrintBackend::Printers answers
  int32_t DefaultPrinter = -1;          // as TPrintBackend::DefaultPrinter answers
  // The queue start-up opens first (the default, else the first one), as libcups
  // describes it; null when there is none.
  std::string Device;
  cups_dest_t* Dest = nullptr;
  cups_dinfo_t* Info = nullptr;
};

// Asks the spooler now, on a worker; call before the application object exists.
// Does nothing when a prefetch is already under way.
void StartSpoolerPrefetch();

// The answers of the prefetch started, handed out once. Waits for the worker for a
// bounded time; null when none was started, they were taken already, or the spooler
// was too slow to answer (the caller then asks it directly).
std::unique_ptr<TSpoolerPrefetch> TakeSpoolerPrefetch();

// What the worker does, on the calling thread.
std::unique_ptr<TSpoolerPrefetch> AskSpoolerAhead();
