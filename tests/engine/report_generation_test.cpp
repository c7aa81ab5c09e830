// Generating a report into a report printer: the order in which the engine drives the
// printer and the program, how a generation ends (normally, failed, cancelled), the
// rich-text layout, and the report's own window.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

#include "engine/report.h"
#include "engine/report_fixture.h"
#include "printer/report_printer_fixture.h"

using reporttest::TextRecords;
using reporttest::TProbe;
using reporttest::TTestDriver;

namespace {

// A report with one band holding one probe, whose OnPrint lets a test run code in the middle of a
// generation. The driver records what the engine asks of the program, and the listener window
// receives the messages the printer posts.
class ReportGeneration : public rptest::TReportPrinterTest {
 protected:
  void SetUp() override {
    rptest::TReportPrinterTest::SetUp();
    report_.FCurrentPrinter = std::make_unique<TReportPrinter>();
    report_.FCurrentPrinter->Listener = listener_.Handle();
    auto band = std::make_unique<TReportBand>();
    band->SizeLength = 500;
    band->SizeWidth = 1900;
    auto probe = std::make_unique<TProbe>();
    // The control moves into the band below; this raw pointer stays usable for as long as the band
    // keeps it.
    probe_ = probe.get();
    band->Controls.push_back(std::move(probe));
    report_.Bands.push_back(std::move(band));
  }
  TReportPrinter& P() { return *report_.FCurrentPrinter; }
  // Page-ready messages are posted, so the queue must be pumped before the listener has anything
  // to show.
  std::vector<WPARAM> PagesReadyPosted() {
    Application().ProcessMessages();
    return listener_.Values(WM_REPORTPAGEREADY);
  }

  // Declared before report_, so it is installed before the report is made and removed only after
  // the report is gone.
  TTestDriver driver_;
  TReport report_;
  TProbe* probe_ = nullptr;
  rptest::TRecordingWindow listener_;
};

TEST_F(ReportGeneration, DrivesTheProgramAndThePrinterInOrder) {
  report_.ReportTitle = "Sales";
  report_.Options |= Compression;
  report_.FGenerationCancelled = true;  // left over from an earlier run
  std::vector<std::string> seen;
  // Runs inside GenerateReport. The units are already Native and the old cancel flag is cleared,
  // but the printer has neither state nor title yet, so a driver can still change its settings
  // here.
  driver_.OnApply = [&](TCustomReport& r) {
    EXPECT_EQ(r.Units(), Native);
    EXPECT_FALSE(r.FIdle);
    EXPECT_FALSE(r.FGenerationCancelled);
    EXPECT_EQ(P().State, jsIdle) << "the printer values come before the job";
    EXPECT_EQ(P().JobTitle, "");
  };
  probe_->OnPrint = [&](TCustomReport& r, Extended left, Extended top) {
    EXPECT_EQ(P().State, jsGenerating);
    EXPECT_EQ(P().CurrentPageNumber, 1) << "a page is opened before anything is drawn";
    EXPECT_NE(P().PageCanvas, nullptr);
    EXPECT_EQ(P().JobTitle, "Sales");
    EXPECT_TRUE(P().FPageStore->FCompressPages);
    EXPECT_EQ(left, 100);  // the margins, in tenths of a millimetre
    EXPECT_EQ(top, 100);
    EXPECT_EQ(r.FunctionValue("PAGENUMBER"), "1");
    // The value is an expression, so text comes back with its quotes, while the page number above
    // is bare digits.
    EXPECT_EQ(r.FunctionValue("REPORTTITLE"), "'Sales'");
  };
  report_.GenerateReport(false);
  EXPECT_EQ(driver_.Calls, std::vector<std::string>{"apply"});
  EXPECT_TRUE(report_.FIdle);
  EXPECT_EQ(report_.Units(), MM);
  EXPECT_EQ(P().State, jsComplete);
  EXPECT_EQ(P().PageTotal, 1);
  EXPECT_EQ(PagesReadyPosted(), std::vector<WPARAM>{1}) << "FinishJob ended the job";
}

// The exception reaches the caller, but only after the job has been finished and the units and
// idle flag put back. With FIdle left false, the next GenerateReport would return without doing
// anything.
TEST_F(ReportGeneration, AFailedDrawingStillEndsTheJobAndRestoresTheReport) {
  probe_->OnPrint = [](TCustomReport&, Extended, Extended) { throw std::runtime_error("drawing failed"); };
  EXPECT_THROW(report_.GenerateReport(false), std::runtime_error);
  EXPECT_EQ(P().State, jsComplete);
  EXPECT_EQ(PagesReadyPosted(), std::vector<WPARAM>{1}) << "ended with FinishJob, not AbortJob";
  EXPECT_EQ(report_.Units(), MM);
  EXPECT_TRUE(report_.FIdle) << "a later generation can run";
}

// The state ends as jsComplete, just as after a normal run. What tells a cancelled job apart is
// the missing page-ready message and that OnPrinted is not called.
TEST_F(ReportGeneration, ACancelledGenerationEndsWithAbortJob) {
  bool printed = false;
  P().OnPrinted = [&](TReportPrinter&) { printed = true; };
  probe_->OnPrint = [](TCustomReport& r, Extended, Extended) { r.CancelGeneration(); };
  report_.GenerateReport(false);
  EXPECT_TRUE(report_.FGenerationCancelled);
  // Cancelling the report passes the request on to its printer, so both flags are raised.
  EXPECT_TRUE(P().FCancelRequested);
  EXPECT_EQ(P().State, jsComplete);
  EXPECT_TRUE(PagesReadyPosted().empty()) << "AbortJob posts no last page-ready";
  EXPECT_EQ(P().FPageStore->FCount, 1) << "the partial page stays in the store";
  EXPECT_FALSE(printed);
}

TEST_F(ReportGeneration, ACancelAskedOfThePrinterAlsoEndsWithAbortJob) {
  // The progress window's Cancel asks the printer, not the report.
  for (TReportOutputTarget target : {otPrinter, otPageStore}) {
    SCOPED_TRACE(target);
    // A new printer for each target, so no job state or pages carry over. It needs the listener
    // set again, as SetUp did for the first one.
    report_.FCurrentPrinter = std::make_unique<TReportPrinter>();
    P().Listener = listener_.Handle();
    P().SetTarget(target);
    auto band = std::make_unique<TReportBand>();
    // The second band shows where the engine stops: the first band's probe asks for the cancel,
    // and this one must then never be drawn.
    auto second = std::make_unique<TProbe>();
    bool secondDrawn = false;
    second->OnPrint = [&](TCustomReport&, Extended, Extended) { secondDrawn = true; };
    band->Controls.push_back(std::move(second));
    report_.Bands.push_back(std::move(band));
    bool printed = false;
    P().OnPrinted = [&](TReportPrinter&) { printed = true; };
    probe_->OnPrint = [](TCustomReport& r, Extended, Extended) { r.FCurrentPrinter->RequestCancel(); };
    // Drops what set-up or an earlier round recorded, so the calls and messages checked below
    // belong to this target alone.
    backend_->ClearCalls();
    listener_.Got.clear();

    report_.GenerateReport(false);
    EXPECT_FALSE(secondDrawn);
    EXPECT_EQ(P().State, jsComplete);
    EXPECT_TRUE(PagesReadyPosted().empty()) << "AbortJob posts no last page-ready";
    EXPECT_FALSE(printed);
    EXPECT_TRUE(report_.FIdle);
    // On a printer the started document is aborted and not ended. A page store is judged by the
    // page it keeps.
    if (target == otPrinter)
      EXPECT_EQ(DocumentCalls(), (std::vector<std::string>{"StartDoc Office ", "Abort"}));
    else
      EXPECT_EQ(P().FPageStore->FCount, 1) << "the partial page stays in the store";
    // The band's probe refers to variables of this round, so it must go before they do. The next
    // round then starts with the fixture's single band again.
    report_.Bands.pop_back();
  }
}

// If the inner call got through, it would apply the printer values and print the probe again,
// without end. One print and one driver call show that it returns before either.
TEST_F(ReportGeneration, NothingHappensWhileAGenerationRuns) {
  int prints = 0;
  probe_->OnPrint = [&](TCustomReport& r, Extended, Extended) {
    ++prints;
    r.GenerateReport(false);  // nested, as a message handler further down would
  };
  report_.GenerateReport(false);
  EXPECT_EQ(prints, 1);
  EXPECT_EQ(driver_.Calls.size(), 1u);
}

// Unlike a cancel from within OnPrint, this raises neither the report's flag nor the printer's.
TEST_F(ReportGeneration, CancelWhileIdleDoesNothing) {
  report_.CancelGeneration();
  EXPECT_FALSE(report_.FGenerationCancelled);
  EXPECT_FALSE(P().FCancelRequested);
}

TEST_F(ReportGeneration, MessagesArePumpedWhileDrawingOntoAPrinterOnly) {
  for (TReportOutputTarget target : {otPageStore, otPrinter}) {
    report_.FCurrentPrinter = std::make_unique<TReportPrinter>();
    P().SetTarget(target);
    rptest::TRecordingWindow w;
    bool handledDuringGeneration = false;
    probe_->OnPrint = [&](TCustomReport&, Extended, Extended) { PostMessage(w.Handle(), WM_USER + 7); };
    // Looks at the window while the job is ending. A check after GenerateReport alone could not
    // tell when the message was handled.
    P().OnPrinted = [&](TReportPrinter&) { handledDuringGeneration = !w.Got.empty(); };
    report_.GenerateReport(false);
    if (target == otPrinter)
      EXPECT_TRUE(handledDuringGeneration) << "handled before the job ended";
    else
      EXPECT_TRUE(w.Got.empty()) << "a page-store generation handles no message";
    // In the page-store round the message is still queued; it is delivered here while w exists.
    Application().ProcessMessages();
  }
}

TEST_F(ReportGeneration, TheReportsWindowHandsItsTwoMessagesToTheDriver) {
  HWND h = report_.Handle();
  EXPECT_EQ(h, report_.Handle()) << "made once";
  SendMessage(h, WM_REPORTPREVIEWCLOSED, 0, 42);
  EXPECT_EQ(driver_.Calls, std::vector<std::string>{"closed 42"}) << "sent: handled at once";
  PostMessage(h, WM_REPORTPRINTREPORT);
  // Still just the sent message: the posted one waits for the pump.
  EXPECT_EQ(driver_.Calls.size(), 1u);
  Application().ProcessMessages();
  EXPECT_EQ(driver_.Calls.back(), "print");
}

// Rich text: a box of four lines' height at 96 pixels per inch.
class RichTextLayout : public rptest::TReportPrinterTest {
 protected:
  // Prints a copy of the control, so the caller can change its own and call again. The report is
  // gone on return, so the records are read out first; without a page the result is empty.
  std::vector<reporttest::TTextRecord> Generate(TReportRichText& text) {
    TReport report;
    report.FCurrentPrinter = std::make_unique<TReportPrinter>();
    auto band = std::make_unique<TReportBand>();
    band->SizeLength = 1000;
    band->SizeWidth = 1900;
    auto owned = std::make_unique<TReportRichText>(text);
    band->Controls.push_back(std::move(owned));
    report.Bands.push_back(std::move(band));
    report.GenerateReport(false);
    std::unique_ptr<TMetafile> page = report.FCurrentPrinter->PageImage(1);
    EXPECT_NE(page, nullptr);
    return page ? TextRecords(page->Bytes()) : std::vector<reporttest::TTextRecord>{};
  }
};

TEST_F(RichTextLayout, LinesAreAlignedInTheBoxAndWhatFallsBelowItIsNotPrinted) {
  TReportRichText t;
  t.SizeLeft = 254;  // 1 inch: 96 px from the margin of 10 mm (38 px)
  t.SizeTop = 254;
  t.SizeWidth = 1016;  // 4 inches, 384 px
  t.Font.Height = -19;
  t.Font.Color = clNavy;
  t.Lines = {"", "Centre ", "x", "", "last", "cut off", "cut off too"};
  TFont f = t.Font;
  const int32_t lineHeight = MeasureText(f, "Wg").cy;
  // Pixels to tenths of a millimetre: with a line height of 22, five lines are 110 px, or about
  // 291.
  t.SizeHeight = 5 * lineHeight * 254.0L / 96.0L;  // five lines fit
  for (TAlignment a : {taLeftJustify, taCenter, taRightJustify}) {
    t.Alignment = a;
    auto recs = Generate(t);
    ASSERT_EQ(recs.size(), 3u) << "the empty lines draw nothing, the last two fall below";
    // The margin of 100 is 37.8 px, rounded to 38, so the box runs from 134 to 518.
    const int32_t left = 38 + 96, top = 38 + 96, right = left + 384;
    EXPECT_EQ(recs[0].Text, u"Centre ") << "the trailing blank stays in the text";
    for (size_t i = 0; i < recs.size(); ++i) {
      const auto& r = recs[i];
      EXPECT_EQ(r.Y, top + lineHeight * (i == 0 ? 1 : i == 1 ? 2 : 4)) << "every line keeps its height";
      EXPECT_EQ(r.Color, clNavy);
      EXPECT_EQ(r.FontHeight, -19);
      if (a == taLeftJustify) {
        EXPECT_EQ(r.X, left);
      } else if (a == taRightJustify) {
        // The trailing blank does not count for alignment: the "e" of "Centre " ends at 518 and
        // the blank hangs outside the box.
        EXPECT_EQ(r.X + r.InkAdvance(), right);
      } else {
        // The middle is 326; one pixel is allowed for halving an odd width.
        EXPECT_NEAR(r.X + r.InkAdvance() / 2.0, (left + right) / 2.0, 1.0);
      }
    }
  }
}

}  // namespace
