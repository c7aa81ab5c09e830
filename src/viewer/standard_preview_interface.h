#pragma once
// The viewer's preview factory: it opens the standard preview window for a printer.
// The printer library cannot see the viewer's windows, so the program puts this
// factory into PreviewInterfaceClass once at start-up, before any report exists.
#include "printer/preview_interface.h"

class TReportStandardPreviewInterface : public TReportPreviewInterface {
 public:
  // A preview window for `printer`, owned by the application (which frees it once it
  // has been closed), bound to the printer, shown maximized with its page counter.
  QWidget* ShowPreview(TReportPrinter& printer) override;
  // The same window, shown modally; returns once it has been closed. The window is
  // returned while it still exists, otherwise nullptr.
  QWidget* ShowPreviewModal(TReportPrinter& printer) override;
};

// Makes the printers open their previews through TReportStandardPreviewInterface.
void UseStandardPreviewInterface();
