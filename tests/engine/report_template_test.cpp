// Building a report from a template: properties, bands and controls, and the text as
// the template's 8-bit code page writes it.
#include <gtest/gtest.h>

#include "engine/report.h"
#include "printer/report_error.h"

namespace {

// Puts the given properties into a small but complete template: reportProps before the band,
// textProps at the end of the text control. Each argument must be empty or whole lines ending in a
// newline, or it would run into the line after it.
std::string Wrap(const std::string& reportProps, const std::string& textProps) {
  return "object R: TReport\n" + reportProps +
         "  object B: TReportBand\n"
         "    Size.Values = (\n      500.5\n      1800)\n"
         "    BandType = rbTitle\n"
         "    object T: TReportRichText\n"
         "      Size.Values = (\n        400\n        10\n        20\n        1500)\n" +
         textProps +
         "    end\n"
         "  end\n"
         "end\n";
}

TEST(ReportTemplate, BuildsTheObjectTreeWithItsValues) {
  TReport r;
  LoadReportTemplate(r, Wrap("  Page.PaperSize = Letter\n  Page.Orientation = poLandscape\n"
                             "  Page.Values = (\n    50\n    2794\n    60\n    2159\n    70\n    80\n    0)\n"
                             "  Options = [FirstPageHeader, Compression]\n  Units = Inches\n"
                             "  PrinterSettings.Copies = 3\n  PrinterSettings.OutputBin = Manual\n"
                             "  Functions.Strings = (\n    'PAGENUMBER'\n    'X')\n"
                             "  Functions.DATA = (\n    '0'\n    '''''')\n",
                             "      Alignment = taCenter\n      Font.Height = -19\n      Font.Color = clNavy\n"
                             "      Font.Name = 'Arial'\n      Font.Style = [fsBold]\n"));
  EXPECT_EQ(r.Name, "R");
  EXPECT_EQ(r.Page.PaperSize, TReportPaperSize::Letter);
  EXPECT_EQ(r.Page.Orientation, poLandscape);
  EXPECT_EQ(r.Units(), Inches);
  // Width() converts to the report's units: 2159 tenths of a millimetre are 8.5 inches. The fourth
  // of the listed values is kept as written, although the template also asks for landscape;
  // loading does not turn the sheet.
  EXPECT_DOUBLE_EQ(static_cast<double>(r.Page.Width()), 2159.0 / 254.0);
  // The raw values stay in tenths of a millimetre even with Units set to Inches.
  EXPECT_EQ(r.Page.Values[TReportPage::vTopMargin], 60);
  EXPECT_EQ(r.Options, FirstPageHeader | Compression);
  EXPECT_EQ(r.PrinterSettings.Copies, 3);
  EXPECT_EQ(r.PrinterSettings.OutputBin, TReportBin::Manual);
  // Names and DATA pair up by position, so X takes the second entry. Of its six quotes the outer
  // two delimit the string and the inner four stand for two.
  EXPECT_EQ(r.FunctionValue("X"), "''");
  ASSERT_EQ(r.Bands.size(), 1u);
  EXPECT_EQ(r.Bands[0]->SizeLength, 500.5L);
  ASSERT_EQ(r.Bands[0]->Controls.size(), 1u);
  auto* t = dynamic_cast<TReportRichText*>(r.Bands[0]->Controls[0].get());
  ASSERT_NE(t, nullptr);
  // The control's four values are height, left, top and width, in that order; the band's two are
  // length and width.
  EXPECT_EQ(t->SizeHeight, 400);
  EXPECT_EQ(t->SizeLeft, 10);
  EXPECT_EQ(t->SizeTop, 20);
  EXPECT_EQ(t->SizeWidth, 1500);
  EXPECT_EQ(t->Alignment, taCenter);
  EXPECT_EQ(t->Font.Height, -19);
  EXPECT_EQ(t->Font.Color, clNavy);
  EXPECT_EQ(t->Font.Style, fsBold);
}

TEST(ReportTemplate, TextIsWindows1252WithQuotesCodesAndTrailingBlanksKept) {
  TReport r;
  // 0xE7 0xE3 written as bytes, 0x80 (the euro sign) and 0xF3 as codes.
  LoadReportTemplate(r, Wrap("", "      Lines.Strings = (\n        ''\n        'a\xE7\xE3o '\n"
                                 "        '\".qrp\" it''s'#128#243\n        '  ')\n"));
  auto* t = dynamic_cast<TReportRichText*>(r.Bands[0]->Controls[0].get());
  ASSERT_NE(t, nullptr);
  // The lines are held as UTF-8, so byte E7 becomes U+00E7 and code 128 becomes U+20AC, not
  // U+0080. The doubled quote becomes one, and the codes after the closing quote join the same
  // line.
  std::vector<std::string> want{"", "a\u00E7\u00E3o ", "\".qrp\" it's\u20AC\u00F3", "  "};
  EXPECT_EQ(t->Lines, want);
}

// Each case breaks one thing, noted beside it, so a failure names the check that was lost. The
// last has a complete report followed by stray text.
TEST(ReportTemplate, DamagedTemplatesAreRefusedWithAReportError) {
  const std::vector<std::string> bad{
      "",
      "object R: TReport\n",                                       // no end
      "object R: TReport\n  Lines = 'open\nend\n",                 // string not closed
      "object R: TReport\n  NoSuchProperty = 1\nend\n",           // unknown property
      "object R: TReport\n  Page.Values = (\n    1\n    2)\nend\n",  // too few values
      "object R: TReport\n  Units = Furlongs\nend\n",              // unknown value
      "object R: TReport\n  object X: TReportShape\n  end\nend\n",  // unknown band class
      "object R: TReport\nend\ntrailing",
  };
  for (const std::string& t : bad) {
    // A new report for each text, so that nothing an earlier load left behind can affect the next.
    TReport r;
    EXPECT_THROW(LoadReportTemplate(r, t), EReportError) << t;
  }
}

}  // namespace

namespace {

// Turning the page: a standard size takes its own sheet in the new orientation, a
// custom sheet keeps the width and length it was given.
TEST(ReportPage, AStandardSizeTakesItsSheetInTheNewOrientation) {
  // Landscape does not always mean wider than long: A4 turns to 2970 by 2100, but Ledger, whose
  // upright sheet is the wide one, turns to 2794 by 4318.
  struct Case {
    TReportPaperSize size;
    TPrinterOrientation orientation;
    Extended width, length;
  } cases[] = {
      {TReportPaperSize::A4, poLandscape, 2970, 2100},
      {TReportPaperSize::A4, poPortrait, 2100, 2970},
      {TReportPaperSize::Ledger, poLandscape, 2794, 4318},
      {TReportPaperSize::Custom, poLandscape, 1234, 567},
  };
  for (const Case& c : cases) {
    TReportPage page;
    // Start values that match none of the standard sheets: a standard size has to replace both,
    // and Custom has to leave both alone.
    page.Values[TReportPage::vWidth] = 1234;
    page.Values[TReportPage::vLength] = 567;
    page.PaperSize = c.size;
    // The size must be set first, since turning the page picks the sheet by it.
    page.SetOrientation(c.orientation);
    EXPECT_EQ(page.Orientation, c.orientation);
    EXPECT_NEAR(static_cast<double>(page.Values[TReportPage::vWidth]), static_cast<double>(c.width), 1e-9) << Ord(c.size);
    EXPECT_NEAR(static_cast<double>(page.Values[TReportPage::vLength]), static_cast<double>(c.length), 1e-9) << Ord(c.size);
  }
}

}  // namespace
