/*
 * Opens the standard preview window for a printer, either returning at once or pumping messages
 * until it is closed.
 */
#include "viewer/standard_preview_interface.h"

#include <QPointer>

#include "platform/app.h"
#include "viewer/report_standard_preview.h"

QWidget* TReportStandardPreviewInterface::ShowPreview(TReportPrinter& printer) {
  TReportStandardPreview* window = TReportStandardPreview::CreateWithPrinter(Application(), &printer);
  window->ShowAndRefresh();
  return window;
}

QWidget* TReportStandardPreviewInterface::ShowPreviewModal(TReportPrinter& printer) {
  // The application frees the window after it closes, possibly inside the loop below. QPointer
  // then turns null, which ends the loop and makes the result nullptr.
  QPointer<TReportStandardPreview> window = TReportStandardPreview::CreateWithPrinter(Application(), &printer);
  window->setWindowModality(Qt::ApplicationModal);
  window->ShowAndRefresh();
  while (window != nullptr && window->isVisible()) Application().HandleMessage();
  return window.data();
}

void UseStandardPreviewInterface() {
  PreviewInterfaceClass = &MakePreviewInterface<TReportStandardPreviewInterface>;
}
