#pragma once
// The sheet and printable area, in device pixels, of a PDF document laid out with a
// page layout at a resolution: what the toolkit's PDF printer answers for it, worked
// out from the layout alone, without making a printer.
#include <QPageLayout>
#include <QRect>
#include <cstdint>

#include "platform/print/device_context.h"

TDeviceMetrics PdfPageMetrics(const QPageLayout& layout, int32_t dpi);
