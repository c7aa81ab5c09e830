// The report printer on a real CUPS queue of cups-pdf (scripts/cups-setup.sh makes it
// and exports QRP_PDF_QUEUE and QRP_PDF_OUT): a report generated straight onto the
// printer and the stored pages of a report file, checked on the rasterised PDF.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <filesystem>

#include "platform/gdi/player.h"
#include "platform/print/device_context.h"
#include "report_printer_fixture.h"
#include "support/cups_queue_test.h"

namespace fs = std::filesystem;
using namespace rptest;
using pdfout::PdfPages;

namespace {

constexpr int kRasterDpi = 100;

class ReportPrinterCups : public pdfout::TCupsQueueTest {
 protected:
  void SetUp() override {
    TCupsQueueTest::SetUp();
    if (IsSkipped()) return;
    Screen().Fix(Screen96());
    Application().ExceptionBox = [this](const std::string&, const std::string& text) { boxes_.push_back(text); };
  }

  void TearDown() override {
    Application().ProcessMessages();
    Application().ExceptionBox = nullptr;
    TCupsQueueTest::TearDown();
    Screen().Unfix();
  }

  // A report printer on the queue, with A4 upright pages.
  std::unique_ptr<TReportPrinter> QueuePrinter(const std::string& title) {
    auto p = std::make_unique<TReportPrinter>();
    p->SetDeviceIndex(queueIndex_);
    p->SetPaperSize(TReportPaperSize::A4);
    p->SetOrientation(poPortrait);
    p->JobTitle = title;
    return p;
  }

  static std::string UniqueTitle(const std::string& what) { return pdfout::UniqueTitle("qrprp", what); }
  fs::path WaitForPdf(const std::string& title, int seconds = 60) const {
    return pdfout::WaitForPdf(out_, title, seconds);
  }

  // The PDF's pages as grey images at kRasterDpi.
  static std::vector<QImage> Rasterise(const fs::path& pdf) {
    fs::path dir = testpaths::EmptyOutput("report_printer_e2e/" + pdf.stem().string());
    pdfout::Run("pdftoppm", {"-r", QString::number(kRasterDpi), "-gray", "-png", QString::fromStdString(pdf.string()),
                             QString::fromStdString((dir / "page").string())},
                120000);
    QStringList files = QDir(QString::fromStdString(dir.string())).entryList({"page*.png"}, QDir::Files, QDir::Name);
    std::vector<QImage> pages;
    for (const QString& f : files) pages.push_back(QImage(QDir(QString::fromStdString(dir.string())).filePath(f)));
    return pages;
  }

  // The sheets of the job's PDF once cups-pdf has written it; none when it never does.
  std::vector<QImage> PrintedSheets(const std::string& title) const {
    fs::path pdf = WaitForPdf(title);
    if (pdf.empty()) {
      ADD_FAILURE() << "no PDF for " << title << " in " << out_;
      return {};
    }
    std::vector<QImage> sheets = Rasterise(pdf);
    EXPECT_EQ(PdfPages(pdf), static_cast<int>(sheets.size())) << "pages as poppler counts them";
    return sheets;
  }

  static bool Dark(const QImage& img, int x, int y) { return qGray(img.pixel(x, y)) < 128; }

  // The marks of DrawMarkedPage, read back on a sheet rasterised at kRasterDpi: the
  // inch square at one inch, and the page's own half-inch square.
  static void ExpectMarks(const QImage& sheet, int pageNumber, const std::string& what) {
    const int d = kRasterDpi;
    EXPECT_TRUE(Dark(sheet, d + d / 2, d + d / 2)) << what;
    EXPECT_TRUE(Dark(sheet, d + 5, d + 5)) << what;
    EXPECT_TRUE(Dark(sheet, 2 * d - 5, 2 * d - 5)) << what;
    EXPECT_FALSE(Dark(sheet, d - 5, d - 5)) << what;
    EXPECT_FALSE(Dark(sheet, 2 * d + 5, d + d / 2)) << what;
    for (int n = 1; n <= 5; ++n)
      EXPECT_EQ(Dark(sheet, n * d + d / 4, 3 * d + d / 4), n == pageNumber) << what << " mark " << n;
  }

  std::vector<std::string> boxes_;
};

}  // namespace

TEST_F(ReportPrinterCups, GeneratedJobPrintsExactlyTheRangeAtThePrintersResolution) {
  std::string title = UniqueTitle("job");
  auto p = QueuePrinter(title);
  p->SetTarget(otPrinter);
  p->FirstPage = 2;
  bool printed = false;
  p->OnPrinted = [&](TReportPrinter&) { printed = true; };
  int32_t dpi = GetDeviceCaps(p->FDevicePrinter->Handle(), LOGPIXELSX);
  ASSERT_GT(dpi, 0);
  GenerateJob(*p, 3);
  EXPECT_TRUE(printed);
  EXPECT_EQ(p->FScaleX, static_cast<Extended>(dpi) / 254.0L);  // the last page was a printer page
  EXPECT_TRUE(boxes_.empty());

  std::vector<QImage> sheets = PrintedSheets(title);
  ASSERT_EQ(sheets.size(), 2u);
  ExpectMarks(sheets[0], 2, "sheet 1");
  ExpectMarks(sheets[1], 3, "sheet 2");
}

TEST_F(ReportPrinterCups, StoredPagesOfTheRangeComeOutAsThePlayerDrawsThem) {
  std::string path = WriteGeneratedFile("e2e-five.qrp", 5);
  std::string title = UniqueTitle("stored");
  auto p = QueuePrinter(title);
  p->OpenReportFile(path);
  ASSERT_EQ(p->PageTotal, 5);
  p->FirstPage = 2;
  p->LastPage = 3;
  p->PrintStoredPages();
  EXPECT_TRUE(boxes_.empty());

  std::vector<QImage> sheets = PrintedSheets(title);
  ASSERT_EQ(sheets.size(), 2u);

  // What the player makes of the page stretched over the printable area, on a sheet.
  TDeviceMetrics m;
  ASSERT_TRUE(DeviceContextMetrics(p->FDevicePrinter->Handle(), m));
  auto expected = [&](int32_t pageNum) {
    QImage img(sheets[0].size(), QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter painter(&img);
    auto scale = [&](int32_t v, int32_t dpi) { return v * static_cast<double>(kRasterDpi) / dpi; };
    QRectF area(scale(m.Offset.X, m.DpiX), scale(m.Offset.Y, m.DpiY), scale(m.Printable.cx, m.DpiX),
                scale(m.Printable.cy, m.DpiY));
    auto page = p->PageImage(pageNum);
    EXPECT_TRUE(PlayEnhMetafile(painter, *page, area));
    painter.end();
    return img;
  };
  auto differing = [](const QImage& a, const QImage& b) {
    int w = std::min(a.width(), b.width()), h = std::min(a.height(), b.height()), n = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) n += Dark(a, x, y) != Dark(b, x, y);
    return static_cast<double>(n) / (w * h);
  };
  auto dark = [](const QImage& a) {
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
      for (int x = 0; x < a.width(); ++x) n += Dark(a, x, y);
    return n;
  };
  QImage two = expected(2), three = expected(3);
  ASSERT_GT(dark(two), 5000);  // there is something to compare
  EXPECT_LT(differing(sheets[0], two), 0.004);
  EXPECT_LT(differing(sheets[1], three), 0.004);
  EXPECT_GT(differing(sheets[0], three), 0.004);  // and the comparison tells pages apart
}

TEST_F(ReportPrinterCups, StoredPagesWithAnOpenRangePrintEveryPage) {
  std::string path = WriteGeneratedFile("e2e-five-all.qrp", 5);
  std::string title = UniqueTitle("all");
  auto p = QueuePrinter(title);
  p->OpenReportFile(path);
  p->PrintStoredPages();
  fs::path pdf = WaitForPdf(title);
  ASSERT_FALSE(pdf.empty()) << "no PDF for " << title;
  EXPECT_EQ(PdfPages(pdf), 5);
}

TEST_F(ReportPrinterCups, CancelBetweenStoredPagesSendsNothing) {
  std::string path = WriteGeneratedFile("e2e-three-cancel.qrp", 3);
  std::string title = UniqueTitle("cancel");
  auto p = QueuePrinter(title);
  p->OpenReportFile(path);
  TMessageWindow window;
  window.OnMessage(WM_USER + 9, [&](TMessage&) { p->RequestCancel(); });
  PostMessage(window.Handle(), WM_USER + 9);
  p->PrintStoredPages();
  EXPECT_FALSE(p->FDevicePrinter->Printing());
  EXPECT_TRUE(WaitForPdf(title, 8).empty());
}
