/*
 * Supplies the fallback preview factory, which opens no window, and makes it the initial
 * PreviewInterfaceClass.
 */
#include "printer/preview_interface.h"

QWidget* TReportPreviewInterface::ShowPreview(TReportPrinter&) { return nullptr; }

QWidget* TReportPreviewInterface::ShowPreviewModal(TReportPrinter&) { return nullptr; }

TReportPreviewInterfaceClass PreviewInterfaceClass = &MakePreviewInterface<TReportPreviewInterface>;
