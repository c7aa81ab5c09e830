#pragma once
// The program's side of a report: how it is previewed and printed. A report gets a
// fresh report printer, opens the preview window on it, generates into its page store
// and runs the program's message loop until the preview is over. Two messages from the
// printer reach the report afterwards: the preview closed (the report lets its printer
// go, which ends the loop) and a print request before any file was opened (the report
// is generated once more, straight onto a printer, with a progress window).
//
// The report engine reaches these operations through the driver that
// InstallReportDriver puts in place; everything runs on the GUI thread.
#include <memory>

#include "engine/report.h"

// Puts the program's driver in place of the engine's idle one (once, at start-up).
void InstallReportDriver();

// Acquire a printer, open the preview, generate into the page store, then handle
// messages until the printer is gone, no longer shown, or a quit message arrived.
void RunPreview(TCustomReport& report);

// When the report is idle: a new printer becomes its FCurrentPrinter, carrying over the
// Listener of the one before, and true. The printer held before is handed to the
// caller in `previous` (nothing is released). When a generation runs: false, and
// nothing changes.
bool AcquirePrinter(TCustomReport& report, std::unique_ptr<TReportPrinter>& previous);

// Copies the report's printer choices into FCurrentPrinter, in an order that lets the
// later choices overwrite the defaults a newly selected printer brings. The two-sided
// wish is kept with the report only.
void ApplyPrinterValues(TCustomReport& report);

// The preview window closed: the report lets its printer go, or, while a generation
// runs further up the call stack, cancels that generation and keeps the printer.
void WMReportPreviewClosed(TCustomReport& report, TMessage& message);

// Print before any file was opened.
void WMReportPrintReport(TCustomReport& report, TMessage& message);
// Generates the report once more onto a printer of its own, with the progress window;
// afterwards the preview printer is the report's printer again, however it ended.
// Does nothing while a generation runs, or when no printer is installed.
void PrintToPrinter(TCustomReport& report);
