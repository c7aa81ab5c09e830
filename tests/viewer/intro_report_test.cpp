// The intro report: its template as the program carries it, and the one page it gives,
// checked in the EMF as any reader of the file would see it.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <algorithm>

#include "engine/report_fixture.h"
#include "gdi/emf_walk_fixture.h"
#include "platform/gdi/player.h"
#include "printer/report_printer_fixture.h"
#include "viewer/intro_report.h"
#include "viewer/report_driver.h"

using reporttest::TextRecords;

namespace {

// The seven lines, as the report's text holds them (UTF-8 here).
const std::vector<std::string> kLines{
    "",
    "Este aplicativo possibilita a visualiza\u00E7\u00E3o e impress\u00E3o de relat\u00F3rios ",
    "\".qrp\" em computadores que n\u00E3o possuem o Corvane instalado.",
    "",
    "Caso necessite utilizar um relat\u00F3rio gerado no Corvane em outro ",
    "computador, grave o relat\u00F3rio (em um disquete, por exemplo) e ",
    "utilize este aplicativo para abrir o arquivo \".qrp\" gerado. ",
};

// Needed because the records hold UTF-16 while kLines is UTF-8: the "ç" of "visualização" is two
// bytes in kLines but one unit in a record.
std::u16string U16(const std::string& s) { return ToUtf16(s); }

// Checks the template alone: nothing is generated, so no driver or printer is set up here.
TEST(IntroReportTemplate, CarriesTheReportAsDesigned) {
  TIntroReport r;
  EXPECT_EQ(r.Name, "IntroReport");
  EXPECT_EQ(r.ReportRichText1->Lines, kLines);
  EXPECT_EQ(r.Page.PaperSize, TReportPaperSize::A4);
  EXPECT_EQ(r.Page.Orientation, poPortrait);
  EXPECT_EQ(r.Units(), MM);
  EXPECT_EQ(r.Page.Width(), 210);
  EXPECT_EQ(r.Page.Length(), 297);
  for (Extended m : {r.Page.TopMargin(), r.Page.BottomMargin(), r.Page.LeftMargin(), r.Page.RightMargin()})
    EXPECT_EQ(m, 10);
  // Equality, not a bit test: one option more or less than these two fails.
  EXPECT_EQ(r.Options, FirstPageHeader | LastPageFooter) << "pages stay uncompressed";
  EXPECT_TRUE(r.ShowProgress);
  EXPECT_TRUE(r.ReportTitle.empty());
  EXPECT_EQ(r.PrinterSettings.Copies, 1);
  EXPECT_EQ(r.PrinterSettings.OutputBin, TReportBin::Auto);
  EXPECT_EQ(r.Functions.size(), 4u);
  EXPECT_EQ(r.FunctionValue("STRINGSBAND1"), "''");
  EXPECT_EQ(r.ReportBand1->BandType, rbTitle);
  EXPECT_EQ(r.ReportRichText1->Alignment, taCenter);
  EXPECT_FALSE(r.ReportRichText1->AutoStretch);
  EXPECT_EQ(r.ReportRichText1->Font.Name, "Arial");
  // A negative height is in pixels: 19 at 96 per inch is 19 * 72 / 96 = 14.25 points, hence the
  // size 14 below.
  EXPECT_EQ(r.ReportRichText1->Font.Height, -19);
  EXPECT_EQ(r.ReportRichText1->Font.Size(), 14);
  EXPECT_EQ(r.ReportRichText1->Font.Color, clNavy);
  EXPECT_FALSE(r.Frame.Any() || r.ReportBand1->Frame.Any() || r.ReportRichText1->Frame.Any());
}

// Each test gets a fresh fixture, so its own report, already generated by SetUp. The tests then
// only read the finished page.
class IntroPage : public rptest::TReportPrinterTest {
 protected:
  void SetUp() override {
    rptest::TReportPrinterTest::SetUp();
    InstallReportDriver();
    // The report owns this printer, and it has to be there before GenerateReport: Page() reads the
    // result from it.
    report_.FCurrentPrinter = std::make_unique<TReportPrinter>();
    report_.GenerateReport(false);
  }
  void TearDown() override {
    // Undoes SetUp in reverse, the driver before the base fixture. report_ and its printer are
    // still alive here; they go with the fixture object, after TearDown.
    SetReportDriver(nullptr);
    rptest::TReportPrinterTest::TearDown();
  }
  // A copy of the page's bytes, empty when the printer has no page 1, so a missing page shows up
  // as a failed expectation instead of a null dereference.
  std::vector<uint8_t> Page() {
    auto page = report_.FCurrentPrinter->PageImage(1);
    return page ? page->Bytes() : std::vector<uint8_t>{};
  }
  TIntroReport report_;
};

// 96 pixels per inch: tenths of a millimetre to pixels.
double Px(double tenths) { return tenths * 96.0 / 254.0; }

TEST_F(IntroPage, IsOnePageOfTheSevenLinesCentredInTheirBox) {
  EXPECT_EQ(report_.FCurrentPrinter->PageTotal, 1);
  EXPECT_EQ(report_.FCurrentPrinter->FPageStore->FCount, 1);
  std::vector<uint8_t> emf = Page();
  auto recs = TextRecords(emf);
  // The empty lines draw nothing; every other line is one record, blanks included.
  ASSERT_EQ(recs.size(), 5u);
  // For each record, the index of its text in kLines. The assertion above stops the test on
  // another count, which keeps lineOf[i], recs[0] and recs[1] in range.
  const std::vector<size_t> lineOf{1, 2, 4, 5, 6};
  // In pixels the box starts at about (77.8, 61.8) and measures 577.0 x 185.0.
  const double boxLeft = Px(205.8), boxTop = Px(163.5), boxWidth = Px(1526.6), boxHeight = Px(489.5);
  const int32_t lineHeight = recs[1].Y - recs[0].Y;
  EXPECT_GT(lineHeight, 18);
  for (size_t i = 0; i < recs.size(); ++i) {
    const auto& r = recs[i];
    SCOPED_TRACE(kLines[lineOf[i]]);
    EXPECT_EQ(r.Text, U16(kLines[lineOf[i]]));
    EXPECT_EQ(r.Face, u"Arial");
    EXPECT_EQ(r.FontHeight, -19);
    EXPECT_EQ(r.Color, clNavy);
    // The first line is empty, and so is the fourth: each text stands one line lower.
    EXPECT_NEAR(r.Y, boxTop + lineHeight * lineOf[i], 1.0);
    EXPECT_NEAR(r.X + r.InkAdvance() / 2.0, boxLeft + boxWidth / 2, 1.0) << "centred";
    EXPECT_GE(r.X, boxLeft - 1) << "narrower than the box: nothing wraps";
    EXPECT_LE(r.X + r.Advance(), boxLeft + boxWidth + 1);
    EXPECT_LE(r.Y + lineHeight, boxTop + boxHeight) << "lower than the box: nothing is cut";
  }
  EXPECT_EQ(reporttest::LineRecords(emf), 0) << "no frame lines";
}

TEST_F(IntroPage, IsASoundA4PortraitEmf) {
  std::vector<uint8_t> emf = Page();
  ASSERT_FALSE(emf.empty());
  auto recs = emftest::Walk(emf);
  // Guards front() and back(), and makes sure that header and end are two different records.
  ASSERT_GE(recs.size(), 2u);
  EXPECT_EQ(recs.front().type, uint32_t{emf::EMR_HEADER});
  EXPECT_EQ(recs.back().type, uint32_t{emf::EMR_EOF});
  EXPECT_EQ(recs.back().offset + recs.back().size, emf.size()) << "the record chain covers the file";
  EXPECT_EQ(recs.front().U32(emf, 48), emf.size()) << "nBytes";
  EXPECT_EQ(recs.front().U32(emf, 52), recs.size()) << "nRecords";
  EXPECT_EQ(emftest::CheckObjects(emf), "") << "every object deleted, none used dead";

  // Bounds: exactly what the text records cover.
  TRect bounds = reporttest::ReadRect(recs.front(), emf, 8);
  auto texts = TextRecords(emf);
  // Starts inside out, so that the first text's bounds replace all four sides.
  TRect ink{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
  for (const auto& t : texts) {
    EXPECT_EQ(t.Dx.size(), t.Text.size()) << "an advance for every character";
    // The right edge is inclusive: bounds from 100 to 109 span 10 pixels, hence the + 1.
    EXPECT_EQ(t.Bounds.Right - t.Bounds.Left + 1, t.Advance()) << "a record's bounds span its advances";
    ink.Left = std::min(ink.Left, t.Bounds.Left);
    ink.Top = std::min(ink.Top, t.Bounds.Top);
    ink.Right = std::max(ink.Right, t.Bounds.Right);
    ink.Bottom = std::max(ink.Bottom, t.Bounds.Bottom);
  }
  EXPECT_EQ(bounds, ink);

  // Frame: the A4 sheet, 210 x 297 mm, through the screen's size (1024 px = 271 mm).
  TRect frame = reporttest::ReadRect(recs.front(), emf, 24);
  EXPECT_EQ(frame.Left, 0);
  EXPECT_EQ(frame.Top, 0);
  EXPECT_NEAR(frame.Right, 794 * 27100.0 / 1024, 2.0);
  EXPECT_NEAR(frame.Bottom, 1123 * 20300.0 / 768, 2.0);
  EXPECT_NEAR(frame.Right / 100.0, 210.0, 2.5);
  EXPECT_NEAR(frame.Bottom / 100.0, 297.0, 2.5);
}

TEST_F(IntroPage, ASavedIntroPageReopensAsTheSamePage) {
  std::vector<uint8_t> before = Page();
  // Emptied first, so a file left by an earlier run cannot be the one that reopens.
  const std::string file = (testpaths::EmptyOutput("intro") / "intro.qrp").string();
  report_.FCurrentPrinter->SaveReportFile(file);
  // A second printer, which knows the page only through the file.
  TReportPrinter reopened;
  reopened.OpenReportFile(file);
  EXPECT_EQ(reopened.PageTotal, 1);
  EXPECT_EQ(reopened.GetPaperSize(), TReportPaperSize::A4);
  EXPECT_EQ(reopened.GetOrientation(), poPortrait);
  auto page = reopened.PageImage(1);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->Bytes(), before);
  // And it plays: navy ink where the second line stands.
  QImage img(794, 1123, QImage::Format_RGB32);
  img.fill(Qt::white);
  {
    // The inner block ends the painter before the pixels are read.
    QPainter painter(&img);
    PlayEnhMetafile(painter, *page, QRectF(0, 0, 794, 1123));
  }
  int navy = 0;
  // The box's left and top edges, 77.8 and 61.8, rounded, its full width, and three lines of about
  // 22 pixels: the empty first line and the two texts below it. Navy is (0, 0, 128), so white
  // fails on red and black on blue.
  for (int y = 62; y < 62 + 3 * 22; ++y)
    for (int x = 78; x < 78 + 577; ++x)
      if (img.pixelColor(x, y).blue() > 90 && img.pixelColor(x, y).red() < 90) ++navy;
  EXPECT_GT(navy, 200);
}

}  // namespace
