// Cancel in the printing progress window, pressed during a real print run on the
// cups-pdf queue (scripts/cups-setup.sh makes it): the cancelled run leaves no PDF.
#include <gtest/gtest.h>

#include "viewer/print_cancel_fixture.h"
#include "viewer/print_run_fixture.h"

namespace {

class PrintCancelOnCups : public viewertest::TPrintRunOnCups {};

TEST_F(PrintCancelOnCups, ACancelledRunSendsNothingToTheQueue) {
  TIntroReport report;
  TReportPrinter* preview = viewertest::GenerateIntoPreview(report);
  canceltest::TCancelDuringFirstBand user(report);
  bool printed = false;
  report.AfterPrint = [&](TCustomReport&) { printed = true; };
  report.PrinterSettings.DeviceName = queue_;

  // The titles only serve to find the PDFs.
  const std::string cancelled = pdfout::UniqueTitle("qrpe2e", "cancelled");
  report.ReportTitle = cancelled;
  PostMessage(report.Handle(), WM_REPORTPRINTREPORT);
  Application().ProcessMessages();
  EXPECT_TRUE(user.Clicked) << "Cancel was pressed while the run went on";
  EXPECT_FALSE(printed);
  EXPECT_EQ(report.FCurrentPrinter.get(), preview) << "the preview printer is the report's again";

  // The queue prints its jobs in turn: once a run sent after the cancelled one has
  // come out, the cancelled one would have come out before it.
  const std::string after = pdfout::UniqueTitle("qrpe2e", "after");
  report.ReportTitle = after;
  PostMessage(report.Handle(), WM_REPORTPRINTREPORT);
  Application().ProcessMessages();
  EXPECT_TRUE(printed);
  EXPECT_TRUE(boxes_.empty()) << (boxes_.empty() ? "" : boxes_[0]);
  EXPECT_FALSE(pdfout::WaitForPdf(out_, after).empty()) << "no PDF for the run after the cancelled one";
  EXPECT_TRUE(pdfout::FindPdf(out_, cancelled).empty()) << "the cancelled run reached the queue";
}

}  // namespace
