#include "platform/print/pdf_page_metrics.h"

#include <QRect>

TDeviceMetrics PdfPageMetrics(const QPageLayout& layout, int32_t dpi) {
  // The document is drawn inside the margins (not full page), as the jobs are begun.
  QPageLayout standard = layout;
  standard.setMode(QPageLayout::StandardMode);
  const QRect paper = standard.fullRectPixels(dpi);
  const QRect page = standard.paintRectPixels(dpi);
  TDeviceMetrics out;
  out.DpiX = dpi;
  out.DpiY = dpi;
  out.Sheet = {paper.width(), paper.height()};
  out.Offset = {page.x(), page.y()};
  out.Printable = {page.width(), page.height()};
  out.HasPrintingOffset = true;
  out.HasPhysPageSize = true;
  return out;
}
