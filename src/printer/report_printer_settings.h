#pragma once
// A report's own printer choices: which printer, how many copies, which source, which
// pages, and the two-sided wish. It never talks to a printer; the report driver copies
// the choices into the report printer before every generation.
#include <cstdint>
#include <string>

#include "platform/print/print_backend.h"
#include "printer/printer_settings.h"

class TReportPrinterSettings {
 public:
  int32_t Copies = 1;
  // Kept with the report but passed on to nobody: two-sided printing follows the
  // printer's own settings.
  bool Duplex = false;
  TReportBin OutputBin = TReportBin::Auto;
  int32_t DeviceIndex = -1;  // position in the printer list; -1 = the default printer
  // The queue chosen in Print setup, stored with DeviceIndex. Queues come and go while
  // the program runs, so a position read from one printer list names another queue in
  // a list read later: when set, this name, not the position, picks the printer that
  // prints. Empty: DeviceIndex alone decides.
  std::string DeviceName;
  int32_t FirstPage = 0;     // 0 = from the first page
  int32_t LastPage = 0;      // 0 = up to the last page
  // The print dialog's choices about the job (two-sided, collation, order, page set,
  // pages a sheet, colour); the page set counts the report's pages.
  TJobOptions JobOptions;
};
