#include "printer/preview_interface.h"

#include "printer/report_printer.h"

QWidget* TReportPreviewInterface::ShowPreview(TReportPrinter&) { return nullptr; }

QWidget* TReportPreviewInterface::ShowPreviewModal(TReportPrinter&) { return nullptr; }

TReportPreviewInterfaceClass PreviewInterfaceClass = &MakePreviewInterface<TReportPreviewInterface>;

void TReportPrinter::StartPreview() {
  // A report that brings its own preview shows it itself.
  if (OnPreview) {
    OnPreview(*this);
    return;
  }
  // The factory lives for this call only, also when the window fails to open; the
  // window belongs to whoever the factory gave it to, so it is not kept here.
  std::unique_ptr<TReportPreviewInterface> factory = PreviewInterfaceClass();
  if (factory) factory->ShowPreview(*this);
}
