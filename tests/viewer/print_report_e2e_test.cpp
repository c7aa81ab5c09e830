// Printing the generated report through a real CUPS queue of cups-pdf
// (scripts/cups-setup.sh makes it): before any file is opened, Print gives one PDF page
// with the intro text where the intro page puts it.
#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <filesystem>

#include "support/ink.h"
#include "viewer/print_run_fixture.h"

namespace fs = std::filesystem;

namespace {

class PrintReportOnCups : public viewertest::TPrintRunOnCups {};

TEST_F(PrintReportOnCups, OnePdfPageWithTheTextWhereTheIntroPagePutsIt) {
  TIntroReport report;
  TReportPrinter* preview = viewertest::GenerateIntoPreview(report);

  // The title only serves to find the PDF; the intro report's own is empty.
  const std::string title = pdfout::UniqueTitle("qrpe2e", "intro");
  report.ReportTitle = title;
  report.PrinterSettings.DeviceIndex = queueIndex_;
  PostMessage(report.Handle(), WM_REPORTPRINTREPORT);
  Application().ProcessMessages();
  EXPECT_TRUE(boxes_.empty()) << (boxes_.empty() ? "" : boxes_[0]);
  EXPECT_EQ(report.FCurrentPrinter.get(), preview) << "the preview printer is the report's again";
  EXPECT_NE(preview->PageImage(1), nullptr) << "and still holds the intro page";

  fs::path pdf = pdfout::WaitForPdf(out_, title);
  ASSERT_FALSE(pdf.empty()) << "no PDF for " << title;
  EXPECT_EQ(pdfout::PdfPages(pdf), 1);
  EXPECT_NE(pdfout::PdfInfo(pdf, "Page size").find("595"), std::string::npos) << "A4 portrait";

  // The ink at 300 dpi: centred on the text box's middle, 96.91 mm from the sheet's left
  // edge; the first line of text one line below the box's top, 16.35 mm down.
  const int dpi = 300;
  QImage img = pdfout::RenderPage(pdf, 1, dpi);
  ASSERT_FALSE(img.isNull());
  const int darkerThan = 160;
  ASSERT_GT(testink::InkedPixels(img, darkerThan), 1000);
  const QRect ink = testink::InkBox(img, darkerThan);
  auto mm = [&](double px) { return px * 25.4 / dpi; };
  EXPECT_NEAR(mm((ink.left() + ink.right()) / 2.0), 96.91, 1.5) << "centred in the box";
  EXPECT_NEAR(mm(ink.top()), 16.35 + 5.8 + 1.0, 1.5) << "below the empty first line";
  EXPECT_LT(mm(ink.bottom()), 16.35 + 48.95) << "inside the box";
  EXPECT_GT(mm(ink.left()), 20.58);
  EXPECT_LT(mm(ink.right()), 20.58 + 152.66);
}

}  // namespace
