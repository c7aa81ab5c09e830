#pragma once
// What the end-to-end print runs of the viewer set up around a report: the cups-pdf
// queue, a fixed screen, the report driver that carries out Print, and the error boxes
// a run shows, kept for the test to read.
#include <memory>
#include <string>
#include <vector>

#include "platform/app.h"
#include "platform/screen.h"
#include "support/cups_queue_test.h"
#include "support/pdf_output.h"
#include "viewer/intro_report.h"
#include "viewer/report_driver.h"

namespace viewertest {

// The report driver in place for as long as this lives.
struct TReportDriverInstalled {
  TReportDriverInstalled() { InstallReportDriver(); }
  ~TReportDriverInstalled() { SetReportDriver(nullptr); }
  TReportDriverInstalled(const TReportDriverInstalled&) = delete;
  TReportDriverInstalled& operator=(const TReportDriverInstalled&) = delete;
};

// The intro report with the report driver installed around it (the driver goes only
// after the report), a title of its own to find its PDF by, and no progress window.
// Generate() fills the preview printer with its page, as the start-up leaves it; a test
// sets what the generation should see before.
class TPrintableIntro : private TReportDriverInstalled, public TIntroReport {
 public:
  explicit TPrintableIntro(const std::string& titlePrefix) {
    ReportTitle = pdfout::UniqueTitle(titlePrefix, "intro");
    ShowProgress = false;
  }
  void Generate() {
    FCurrentPrinter = std::make_unique<TReportPrinter>();
    FCurrentPrinter->FOwnerReport = Handle();
    GenerateReport(false);
  }
};

// A test that sends report runs to the queue as the viewer's Print command does. The
// screen is fixed so that the pages come out the same on any machine.
class TPrintRunOnCups : public pdfout::TCupsQueueTest {
 protected:
  void SetUp() override {
    TCupsQueueTest::SetUp();
    if (IsSkipped()) return;
    Screen().Fix(TScreenMetrics{96, 1024, 768, 271, 203});
    Application().ExceptionBox = [this](const std::string&, const std::string& text) { boxes_.push_back(text); };
    InstallReportDriver();
  }
  void TearDown() override {
    SetReportDriver(nullptr);
    Application().ExceptionBox = nullptr;
    TCupsQueueTest::TearDown();
    Screen().Unfix();
  }

  std::vector<std::string> boxes_;  // the texts of the error boxes shown
};

}  // namespace viewertest
