#pragma once
// The Print setup command: the print dialog on the application-wide printer object,
// starting from the driver's defaults of the report's printer with the report's
// orientation and copies, and on OK the chosen printer, copies, orientation and page
// range stored in the report for its next print. Nothing is printed or regenerated.
#include "engine/report.h"

// The report's print-setup handler (the printer's FPrintSetupHandler); `sender` is not
// used. Errors of the printer object pass to the caller, with the report unchanged.
void ShowPrintSetupDialog(TCustomReport& report, void* sender);
