#pragma once
// What the viewer's end-to-end printing tests set up around a report: the cups-pdf
// queue, the report driver that carries out Print, a fixed screen and the error boxes a
// run shows, or the application-wide printer that Qt's print dialog lists.
#include <memory>
#include <string>
#include <vector>

#include "engine/report.h"
#include "platform/app.h"
#include "platform/print/printer.h"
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

// Gives `report` a fresh preview printer and generates the report into it, as the
// start-up does; answers that printer.
inline TReportPrinter* GenerateIntoPreview(TCustomReport& report) {
  report.FCurrentPrinter = std::make_unique<TReportPrinter>();
  TReportPrinter* preview = report.FCurrentPrinter.get();
  preview->FOwnerReport = report.Handle();
  report.GenerateReport(false);
  return preview;
}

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
  void Generate() { GenerateIntoPreview(*this); }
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

// A test of Qt's print dialog opened for `report` by the Print setup command, with an
// application-wide printer that lists the CUPS queues, as the running program has.
class TPrintDialogOnCups : public pdfout::TCupsQueueTest {
 protected:
  void SetUp() override {
    TCupsQueueTest::SetUp();
    if (IsSkipped()) return;
    SetGlobalPrinter(std::make_unique<TPrinter>());
  }
  void TearDown() override {
    report.FCurrentPrinter.reset();
    TCupsQueueTest::TearDown();
  }

  // The report's printer holds `pages` finished pages, as after its generation.
  void Generated(int32_t pages) {
    report.FCurrentPrinter = std::make_unique<TReportPrinter>();
    report.FCurrentPrinter->State = jsComplete;
    report.FCurrentPrinter->PageTotal = pages;
  }

  TReport report;
};

}  // namespace viewertest
