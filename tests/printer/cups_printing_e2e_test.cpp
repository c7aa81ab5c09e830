// Printing through a real CUPS queue of cups-pdf (scripts/cups-setup.sh makes it and
// exports QRP_PDF_QUEUE and QRP_PDF_OUT): the queue's settings as the printer
// settings read them, and documents as they come out of the spooler.
#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <filesystem>

#include "platform/print/printer.h"
#include "printer/printer_settings.h"
#include "support/cups_queue_test.h"

namespace fs = std::filesystem;
using PS = TReportPaperSize;
using pdfout::PdfInfo;
using pdfout::RenderPage;

namespace {

class CupsQueue : public pdfout::TCupsQueueTest {
 protected:
  void SetUp() override {
    TCupsQueueTest::SetUp();
    if (IsSkipped()) return;
    printer_ = std::make_unique<TPrinter>();
    printer_->SetPrinterIndex(queueIndex_);
  }
  void TearDown() override {
    printer_.reset();
    TCupsQueueTest::TearDown();
  }

  static std::string UniqueTitle(const std::string& what) { return pdfout::UniqueTitle("qrpe2e", what); }
  fs::path FindPdf(const std::string& title) const { return pdfout::FindPdf(out_, title); }
  fs::path WaitForPdf(const std::string& title) const { return pdfout::WaitForPdf(out_, title); }

  // Starts a document on the queue, on `paper` in `orientation`, under a title no other
  // run used; answers the title.
  std::string BeginDocument(PS paper, TPrinterOrientation orientation, const std::string& what) {
    TPrinterSettings s;
    s.SetDevicePrinter(printer_.get());
    s.SetPaperSize(paper);
    s.SetOrientation(orientation);
    s.WriteToDevice();
    const std::string title = UniqueTitle(what);
    printer_->Title = title;
    printer_->BeginDoc();
    return title;
  }

  static bool Dark(const QImage& img, double xInch, double yInch, int dpi) {
    int x = static_cast<int>(xInch * dpi), y = static_cast<int>(yInch * dpi);
    if (x < 0 || y < 0 || x >= img.width() || y >= img.height()) return false;
    return qGray(img.pixel(x, y)) < 100;
  }

  std::unique_ptr<TPrinter> printer_;
};

}  // namespace

TEST_F(CupsQueue, TheQueueIsListedWithItsMakeAndModelAndAddress) {
  const TPrinterEntry& e = printer_->PrinterEntries()[queueIndex_];
  EXPECT_NE(e.Driver.find("CUPS-PDF"), std::string::npos) << e.Driver;
  EXPECT_EQ(e.Port.rfind("cups-pdf:", 0), 0u) << e.Port;
}

TEST_F(CupsQueue, SettingsAreReadFromTheQueue) {
  TPrinterSettings s;
  s.SetDevicePrinter(printer_.get());
  EXPECT_EQ(s.DeviceName(), queue_);
  EXPECT_EQ(s.PaperSize(), PS::A4) << "the queue's default paper";
  EXPECT_EQ(s.DpiX(), 300) << "the queue's default resolution, not Qt's 1200";
  EXPECT_EQ(s.DpiY(), 300);
  // The imageable area leaves about 3.5 mm on each side.
  EXPECT_NEAR(s.HardMarginLeft(), 35, 2);
  EXPECT_NEAR(s.HardMarginTop(), 35, 2);
  s.SetPaperSize(PS::Default);
  EXPECT_NEAR(s.SheetWidth(), 2100, 2);
  EXPECT_NEAR(s.SheetLength(), 2970, 2);
  for (PS p : {PS::Letter, PS::Legal, PS::Ledger, PS::A3, PS::A4, PS::A5, PS::Env10, PS::Custom})
    EXPECT_TRUE(s.PaperAvailable(p)) << Ord(p);
  EXPECT_FALSE(s.PaperAvailable(PS::Note)) << "the queue has no Note paper";
  EXPECT_TRUE(s.DevModeHas(DM_COPIES));
  EXPECT_TRUE(s.DevModeHas(DM_ORIENTATION));
  EXPECT_FALSE(s.DevModeHas(DM_DUPLEX)) << "cups-pdf prints one-sided only";
}

TEST_F(CupsQueue, TwoPagesOnLetterComeOutWhereTheyWereDrawn) {
  const std::string title = BeginDocument(PS::Letter, poPortrait, "letter");
  const int32_t dpi = GetDeviceCaps(printer_->Handle(), LOGPIXELSX);
  ASSERT_EQ(dpi, 300);
  TPoint offset;
  ASSERT_EQ(Escape(printer_->Handle(), GETPRINTINGOFFSET, 0, nullptr, &offset), 1);
  EXPECT_NEAR(printer_->PageWidth(), 2550 - 2 * offset.X, 2);
  TCanvas& c = printer_->Canvas();
  c.Brush.Color = clBlack;
  c.FillRect({0, 0, 300, 300});  // one inch at the printable area's corner
  printer_->NewPage();
  printer_->Canvas().Brush.Color = clBlack;
  printer_->Canvas().FillRect({900, 1200, 1200, 1500});
  printer_->EndDoc();

  fs::path pdf = WaitForPdf(title);
  ASSERT_FALSE(pdf.empty()) << "no PDF for " << title << " in " << out_;
  EXPECT_EQ(PdfInfo(pdf, "Pages"), "2");
  EXPECT_EQ(PdfInfo(pdf, "Page size").rfind("612 x 792 pts", 0), 0u) << PdfInfo(pdf, "Page size");

  const int r = 50;
  const double margin = offset.X / 300.0;
  QImage p1 = RenderPage(pdf, 1, r);
  QImage p2 = RenderPage(pdf, 2, r);
  ASSERT_FALSE(p1.isNull());
  ASSERT_FALSE(p2.isNull());
  EXPECT_TRUE(Dark(p1, margin + 0.5, margin + 0.5, r));
  EXPECT_FALSE(Dark(p1, margin + 1.2, margin + 0.5, r));
  EXPECT_FALSE(Dark(p1, margin + 3.5, margin + 4.5, r));
  EXPECT_TRUE(Dark(p2, margin + 3.5, margin + 4.5, r));
  EXPECT_FALSE(Dark(p2, margin + 0.5, margin + 0.5, r));
}

TEST_F(CupsQueue, LandscapeA4IsTurnedOnTheSheet) {
  const std::string title = BeginDocument(PS::A4, poLandscape, "landscape");
  const int32_t w = printer_->PageWidth(), h = printer_->PageHeight();
  EXPECT_GT(w, h);
  TPoint offset;
  Escape(printer_->Handle(), GETPRINTINGOFFSET, 0, nullptr, &offset);
  TCanvas& c = printer_->Canvas();
  c.Brush.Color = clBlack;
  c.FillRect({0, 0, 300, 300});          // the landscape page's top-left inch
  c.FillRect({w - 600, 0, w - 300, 300});  // and an inch near its top-right
  printer_->NewPage();
  printer_->EndDoc();

  fs::path pdf = WaitForPdf(title);
  ASSERT_FALSE(pdf.empty()) << "no PDF for " << title;
  EXPECT_EQ(PdfInfo(pdf, "Pages"), "2");
  std::string size = PdfInfo(pdf, "Page size");
  EXPECT_NE(size.find("(A4)"), std::string::npos) << size;
  const int r = 50;
  QImage p1 = RenderPage(pdf, 1, r);
  ASSERT_FALSE(p1.isNull());
  const double m = offset.X / 300.0;
  const double sheetW = 8.27, sheetH = 11.69;  // A4 in inches
  if (p1.width() > p1.height()) {
    // Kept as a landscape sheet.
    EXPECT_TRUE(Dark(p1, m + 0.5, m + 0.5, r));
    EXPECT_TRUE(Dark(p1, sheetH - m - 1.5, m + 0.5, r));
  } else {
    // A landscape page on a portrait sheet: the page's top edge runs up the sheet's left.
    EXPECT_TRUE(Dark(p1, m + 0.5, sheetH - m - 0.5, r));
    EXPECT_TRUE(Dark(p1, m + 0.5, m + 1.5, r));
    EXPECT_FALSE(Dark(p1, sheetW - m - 0.5, m + 0.5, r));
  }
}

TEST_F(CupsQueue, AnAbortedDocumentNeverReachesTheSpooler) {
  const std::string aborted = UniqueTitle("aborted");
  printer_->Title = aborted;
  printer_->BeginDoc();
  printer_->Canvas().FillRect({0, 0, 100, 100});
  printer_->Abort();
  EXPECT_FALSE(printer_->Printing());

  // The queue runs its jobs in order: once a later job is out, an earlier one would be too.
  const std::string later = UniqueTitle("after");
  printer_->Title = later;
  printer_->BeginDoc();
  printer_->EndDoc();
  ASSERT_FALSE(WaitForPdf(later).empty());
  EXPECT_TRUE(FindPdf(aborted).empty());
}
