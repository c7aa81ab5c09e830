// Printing the generated report through a real CUPS queue of cups-pdf
// (scripts/cups-setup.sh makes it): before any file is opened, Print gives one PDF page
// with the intro text where the intro page puts it.
#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <filesystem>

#include "platform/app.h"
#include "platform/print/print_backend.h"
#include "platform/print/printer.h"
#include "platform/screen.h"
#include "printer/pdf_output_fixture.h"
#include "support/test_paths.h"
#include "viewer/intro_report.h"
#include "viewer/report_driver.h"

namespace fs = std::filesystem;

namespace {

class PrintReportOnCups : public ::testing::Test {
 protected:
  void SetUp() override {
    pdfout::TPdfQueue q = pdfout::PdfQueueFromEnvironment();
    if (!q.Missing.empty()) GTEST_SKIP() << q.Missing;
    out_ = q.Out;
    old_ = SetPrintBackend(CreateCupsBackend());
    SetGlobalPrinter(nullptr);
    Screen().Fix(TScreenMetrics{96, 1024, 768, 271, 203});
    TPrinter probe;
    const auto& names = probe.Printers();
    auto it = std::find(names.begin(), names.end(), q.Queue);
    if (it == names.end()) GTEST_SKIP() << "the queue " << q.Queue << " is not installed";
    index_ = static_cast<int32_t>(it - names.begin());
    Application().ExceptionBox = [this](const std::string&, const std::string& text) { boxes_.push_back(text); };
    InstallReportDriver();
  }
  void TearDown() override {
    SetReportDriver(nullptr);
    Application().ExceptionBox = nullptr;
    SetGlobalPrinter(nullptr);
    if (old_) SetPrintBackend(std::move(old_));
    Screen().Unfix();
  }

  fs::path out_;
  int32_t index_ = -1;
  std::vector<std::string> boxes_;
  std::unique_ptr<TPrintBackend> old_;
};

TEST_F(PrintReportOnCups, OnePdfPageWithTheTextWhereTheIntroPagePutsIt) {
  TIntroReport report;
  report.FCurrentPrinter = std::make_unique<TReportPrinter>();
  TReportPrinter* preview = report.FCurrentPrinter.get();
  report.FCurrentPrinter->FOwnerReport = report.Handle();
  report.GenerateReport(false);

  // The title only serves to find the PDF; the intro report's own is empty.
  const std::string title = pdfout::UniqueTitle("qrpe2e", "intro");
  report.ReportTitle = title;
  report.PrinterSettings.DeviceIndex = index_;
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
  fs::path base = testpaths::Output("print") / (pdf.stem().string() + "-intro");
  pdfout::Run("pdftoppm", {"-gray", "-r", QString::number(dpi), "-singlefile", QString::fromStdString(pdf.string()),
                           QString::fromStdString(base.string())});
  QImage img(QString::fromStdString(base.string() + ".pgm"));
  ASSERT_FALSE(img.isNull());
  int64_t sumX = 0, n = 0;
  int top = img.height(), bottom = 0, left = img.width(), right = 0;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x)
      if (qGray(img.pixel(x, y)) < 160) {
        sumX += x, ++n;
        top = std::min(top, y), bottom = std::max(bottom, y);
        left = std::min(left, x), right = std::max(right, x);
      }
  ASSERT_GT(n, 1000);
  auto mm = [&](double px) { return px * 25.4 / dpi; };
  EXPECT_NEAR(mm((left + right) / 2.0), 96.91, 1.5) << "centred in the box";
  EXPECT_NEAR(mm(top), 16.35 + 5.8 + 1.0, 1.5) << "below the empty first line";
  EXPECT_LT(mm(bottom), 16.35 + 48.95) << "inside the box";
  EXPECT_GT(mm(left), 20.58);
  EXPECT_LT(mm(right), 20.58 + 152.66);
}

}  // namespace
