// The page metrics worked out from a layout are the ones the toolkit's PDF printer
// reports for that layout, for made-up layouts and for every paper of the real queue.
#include "platform/print/pdf_page_metrics.h"

#include <gtest/gtest.h>

#include <QPrinter>
#include <QPrinterInfo>

#include "support/pdf_output.h"

namespace {

// The printer a job draws into, set up as the jobs set theirs up.
void ExpectAsThePrinterReports(const QPageLayout& layout, int32_t dpi) {
  SCOPED_TRACE(testing::Message() << layout.pageSize().key().toStdString() << " orientation "
                                  << layout.orientation() << " at " << dpi << " dpi");
  QPrinter printer(QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setResolution(dpi);
  printer.setPageLayout(layout);
  printer.setFullPage(false);
  const QRect paper = printer.paperRect(QPrinter::DevicePixel).toRect();
  const QRect page = printer.pageRect(QPrinter::DevicePixel).toRect();

  const TDeviceMetrics m = PdfPageMetrics(layout, dpi);
  EXPECT_EQ(m.DpiX, printer.resolution());
  EXPECT_EQ(m.DpiY, printer.resolution());
  EXPECT_EQ(m.Sheet, (TSize{paper.width(), paper.height()}));
  EXPECT_EQ(m.Offset, (TPoint{page.x(), page.y()}));
  EXPECT_EQ(m.Printable, (TSize{page.width(), page.height()}));
}

TEST(PdfPageMetrics, MatchThePdfPrinterForPapersMarginsAndResolutions) {
  const QPageSize custom(QSizeF(101.3, 203.7), QPageSize::Millimeter, QStringLiteral("Custom"),
                         QPageSize::ExactMatch);
  for (const QPageSize& size : {QPageSize(QPageSize::A4), QPageSize(QPageSize::Letter), QPageSize(QPageSize::Legal),
                                QPageSize(QPageSize::A5), custom})
    for (QPageLayout::Orientation orientation : {QPageLayout::Portrait, QPageLayout::Landscape})
      for (const QMarginsF& margins : {QMarginsF(), QMarginsF(4.23, 4.23, 4.23, 4.23), QMarginsF(3.1, 7.77, 12.5, 0.4)})
        for (QPageLayout::Mode mode : {QPageLayout::StandardMode, QPageLayout::FullPageMode})
          for (int32_t dpi : {72, 203, 600, 1200}) {
            QPageLayout layout(size, orientation, margins, QPageLayout::Millimeter);
            layout.setMode(mode);
            ExpectAsThePrinterReports(layout, dpi);
          }
}

TEST(PdfPageMetrics, MatchThePdfPrinterForEveryPaperOfTheQueue) {
  pdfout::TPdfQueue q = pdfout::PdfQueueFromEnvironment();
  if (!q.Missing.empty()) GTEST_SKIP() << q.Missing;
  const QPrinterInfo info = QPrinterInfo::printerInfo(QString::fromStdString(q.Queue));
  ASSERT_FALSE(info.isNull());
  ASSERT_FALSE(info.supportedPageSizes().isEmpty());
  for (const QPageSize& size : info.supportedPageSizes())
    for (QPageLayout::Orientation orientation : {QPageLayout::Portrait, QPageLayout::Landscape}) {
      // The queue's own printable area for the paper, as the backend takes it.
      QPrinter native(info, QPrinter::HighResolution);
      native.setPageSize(size);
      native.setPageOrientation(orientation);
      QPageLayout layout = native.pageLayout();
      layout.setMinimumMargins(QMarginsF());
      for (int32_t dpi : {150, 300, 600}) ExpectAsThePrinterReports(layout, dpi);
    }
}

}  // namespace
