// The report driver: printers acquired and handed back, the report's printer choices
// copied onto a printer, the preview's close, and printing the generated report onto a
// printer with its progress window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QTest>
#include <QTimer>
#include <functional>

#include "printer/report_printer_fixture.h"
#include "viewer/intro_report.h"
#include "viewer/print_cancel_fixture.h"
#include "viewer/report_driver.h"
#include "viewer/report_progress_form.h"

namespace {

using canceltest::ProgressForms;

// Drives the report driver with an intro report, scripted printers and a recording window in the
// preview's place. StartPreviewPrinter leaves a finished one-page printer in FCurrentPrinter; a
// print run puts another printer there for its duration and then restores the first. Runs start by
// a direct PrintToPrinter call or by a posted WM_REPORTPRINTREPORT, which is handled once messages
// are pumped. FIdle is false during a run, and requests arriving then are turned away or, for a
// close, become a cancel. What exists just during a run is checked from inside AfterPrint.
class ReportDriver : public rptest::TReportPrinterTest {
 protected:
  // The base fixture comes up before the driver is installed, and TearDown undoes the two in
  // reverse order.
  void SetUp() override {
    rptest::TReportPrinterTest::SetUp();
    InstallReportDriver();
  }
  void TearDown() override {
    SetReportDriver(nullptr);
    rptest::TReportPrinterTest::TearDown();
  }
  // The preview printer, holding the intro page, as the start-up leaves it.
  TReportPrinter* StartPreviewPrinter() {
    report_.FCurrentPrinter = std::make_unique<TReportPrinter>();
    // Listener and owner are set before GenerateReport, which draws on the printer it finds in
    // FCurrentPrinter.
    report_.FCurrentPrinter->Listener = previewWindow_.Handle();
    report_.FCurrentPrinter->FOwnerReport = report_.Handle();
    report_.FCurrentPrinter->PreviewShowing = true;
    report_.GenerateReport(false);
    // The report keeps ownership. Tests hold this pointer to check that the very same printer
    // comes back after a run.
    return report_.FCurrentPrinter.get();
  }
  const std::vector<TScriptedDocument>& Documents() const { return backend_->Documents(); }

  TIntroReport report_;
  rptest::TRecordingWindow previewWindow_;
};

TEST_F(ReportDriver, AcquirePrinterHandsBackThePreviousPrinterAndKeepsItsListener) {
  std::unique_ptr<TReportPrinter> previous;
  ASSERT_TRUE(AcquirePrinter(report_, previous));
  EXPECT_EQ(previous, nullptr);
  EXPECT_EQ(report_.FCurrentPrinter->Listener, HWND{0});
  TReportPrinter* first = report_.FCurrentPrinter.get();
  // Gives the first printer a listener, so that the second acquisition has something to carry
  // over.
  first->Listener = previewWindow_.Handle();

  ASSERT_TRUE(AcquirePrinter(report_, previous));
  EXPECT_EQ(previous.get(), first) << "handed to the caller, not released";
  // The first printer is still alive in `previous`, so a different address does prove a new
  // object.
  EXPECT_NE(report_.FCurrentPrinter.get(), first);
  EXPECT_EQ(report_.FCurrentPrinter->Listener, previewWindow_.Handle());

  // The printer's events reach the report's, with the report as sender.
  std::vector<TCustomReport*> seen;
  report_.AfterPreview = [&](TCustomReport& r) { seen.push_back(&r); };
  report_.AfterPrint = [&](TCustomReport& r) { seen.push_back(&r); };
  report_.FCurrentPrinter->OnPreviewClosed(*report_.FCurrentPrinter);
  report_.FCurrentPrinter->OnPrinted(*report_.FCurrentPrinter);
  EXPECT_EQ(seen, (std::vector<TCustomReport*>{&report_, &report_}));

  // A busy report refuses: the current printer stays and the out parameter remains empty.
  report_.FIdle = false;
  TReportPrinter* current = report_.FCurrentPrinter.get();
  std::unique_ptr<TReportPrinter> none;
  EXPECT_FALSE(AcquirePrinter(report_, none));
  EXPECT_EQ(report_.FCurrentPrinter.get(), current);
  EXPECT_EQ(none, nullptr);
  report_.FIdle = true;
}

TEST_F(ReportDriver, PrinterValuesReachThePrinterAfterItsSelection) {
  TScriptedPrinter second = rptest::Printer300("Second");
  // A3 is offered and Legal is not, which the two cases below rely on: A3 is taken over, while
  // Legal leaves the printer on A4.
  second.Papers = {DMPAPER_LETTER, DMPAPER_A4, DMPAPER_A3};
  UsePrinters({rptest::Printer300("First"), second});
  struct TCase {
    TReportPaperSize paper;
    TPrinterOrientation orientation;
    TReportPaperSize wantPaper;
  };
  for (TCase c : {TCase{TReportPaperSize::A3, poLandscape, TReportPaperSize::A3},
                  TCase{TReportPaperSize::Legal, poPortrait, TReportPaperSize::A4}}) {  // not offered: kept
    TIntroReport r;
    r.FCurrentPrinter = std::make_unique<TReportPrinter>();
    TReportPrinter& p = *r.FCurrentPrinter;
    // Selecting printer 1 brings in that printer's defaults, so paper, orientation, copies and bin
    // have to be applied after it. In the other order the defaults would replace them.
    r.PrinterSettings.DeviceIndex = 1;
    r.PrinterSettings.Copies = 3;
    r.PrinterSettings.OutputBin = TReportBin::Manual;
    r.PrinterSettings.FirstPage = 2;
    r.PrinterSettings.LastPage = 5;
    r.PrinterSettings.Duplex = true;
    r.Page.PaperSize = c.paper;
    r.Page.SetOrientation(c.orientation);
    ApplyPrinterValues(r);
    EXPECT_EQ(p.FDeviceSettings->DeviceName(), "Second");
    EXPECT_EQ(p.GetPaperSize(), c.wantPaper);
    EXPECT_EQ(p.GetOrientation(), c.orientation) << "the selection's defaults were overwritten";
    EXPECT_EQ(p.FDeviceSettings->Copies, 3);
    EXPECT_EQ(p.FDeviceSettings->OutputBin(), TReportBin::Manual);
    EXPECT_EQ(p.FirstPage, 2);
    EXPECT_EQ(p.LastPage, 5);
    EXPECT_FALSE(p.FDeviceSettings->Duplex) << "the two-sided wish stays with the report";
  }
}

TEST_F(ReportDriver, ACustomPageGivesItsSheetInTenthsOfAMillimetreRoundedHalfToEven) {
  TIntroReport r;
  r.FCurrentPrinter = std::make_unique<TReportPrinter>();
  r.Page.PaperSize = TReportPaperSize::Custom;
  r.SetUnits(Native);
  // Both values are exact halves. Rounding half up would make 1500.5 into 1501, and cutting off
  // the fraction would make 2001.5 into 2001; the expected 1500 and 2002 rule out both.
  r.Page.SetWidth(1500.5L);
  r.Page.SetLength(2001.5L);
  ApplyPrinterValues(r);
  EXPECT_EQ(r.FCurrentPrinter->GetPaperSize(), TReportPaperSize::Custom);
  EXPECT_EQ(r.FCurrentPrinter->GetSheetWidth(), 1500);
  EXPECT_EQ(r.FCurrentPrinter->GetSheetLength(), 2002);
}

TEST_F(ReportDriver, ClosingThePreviewReleasesThePrinterOrCancelsARunningGeneration) {
  StartPreviewPrinter();
  report_.FIdle = false;  // as inside a generation further up
  // SendMessage returns after the message is handled, so the results can be checked without
  // pumping. The same message is sent twice, and FIdle alone decides between cancelling and
  // releasing.
  SendMessage(report_.Handle(), WM_REPORTPREVIEWCLOSED);
  EXPECT_NE(report_.FCurrentPrinter, nullptr) << "a printer in use is not released";
  EXPECT_TRUE(report_.FGenerationCancelled);
  EXPECT_TRUE(report_.FCurrentPrinter->FCancelRequested);
  report_.FIdle = true;
  SendMessage(report_.Handle(), WM_REPORTPREVIEWCLOSED);
  EXPECT_EQ(report_.FCurrentPrinter, nullptr);
}

TEST_F(ReportDriver, PrintingGeneratesTheIntroPageOntoThePrinterWithTheProgressWindow) {
  TReportPrinter* preview = StartPreviewPrinter();
  std::vector<std::string> during;
  // The callback runs inside the print run, when the progress window and the run's own printer
  // still exist; both are gone from view once ProcessMessages returns.
  report_.AfterPrint = [&](TCustomReport& r) {
    auto forms = ProgressForms();
    ASSERT_EQ(forms.size(), 1u);
    EXPECT_TRUE(forms[0]->isVisible());
    EXPECT_EQ(forms[0]->FSource, r.FCurrentPrinter.get());
    EXPECT_EQ(r.FCurrentPrinter->Listener, forms[0]->Handle()) << "the progress window listens now";
    EXPECT_NE(r.FCurrentPrinter.get(), preview);
    EXPECT_FALSE(r.FIdle);
    during.push_back("printed");
  };
  PostMessage(report_.Handle(), WM_REPORTPRINTREPORT);
  Application().ProcessMessages();
  EXPECT_EQ(during, std::vector<std::string>{"printed"});
  EXPECT_EQ(report_.FCurrentPrinter.get(), preview) << "the preview printer is the report's again";
  EXPECT_EQ(preview->PageTotal, 1) << "and still holds the intro page";
  EXPECT_NE(preview->PageImage(1), nullptr);
  EXPECT_TRUE(ProgressForms().empty()) << "the progress window lives as long as the run";
  EXPECT_TRUE(boxes_.empty());

  ASSERT_EQ(Documents().size(), 1u);
  const TScriptedDocument& doc = Documents()[0];
  EXPECT_TRUE(doc.Ended);
  ASSERT_EQ(doc.Pages.size(), 1u);
  EXPECT_EQ(doc.DevMode.dmPaperSize, DMPAPER_A4);
  EXPECT_EQ(doc.DevMode.dmOrientation, DMORIENT_PORTRAIT);
  // Navy ink of the second line, centred on the box's middle: 96.91 mm from the sheet's
  // edge, 1144.6 px at 300 dpi, less the 75 px unprintable margin.
  const QImage& page = doc.Pages[0];
  // Sums the x positions of the navy pixels and counts them, so that their mean gives the middle
  // of the line. The rows are limited to 150 to 259 to pick out the second line.
  int64_t sumX = 0, n = 0;
  for (int y = 150; y < 260; ++y)
    for (int x = 0; x < page.width(); ++x) {
      QColor c = page.pixelColor(x, y);
      if (c.blue() > 80 && c.red() < 80 && c.green() < 80) sumX += x, ++n;
    }
  // Demands enough ink for a meaningful mean, and keeps the division below from running with a
  // count of zero.
  ASSERT_GT(n, 500);
  // 1144.6 - 75 puts the middle at 1069.6 px; the 25 px allowed either way are about 2 mm at 300
  // dpi.
  EXPECT_NEAR(static_cast<double>(sumX) / n, 1144.6 - 75, 25.0);
}

TEST_F(ReportDriver, WithShowProgressOffTheWindowStaysHiddenYetGetsTheMessages) {
  StartPreviewPrinter();
  report_.ShowProgress = false;
  bool checked = false;
  report_.AfterPrint = [&](TCustomReport& r) {
    auto forms = ProgressForms();
    ASSERT_EQ(forms.size(), 1u);
    EXPECT_FALSE(forms[0]->isVisible());
    // The progress reaches the hidden window as a message, so the queue is pumped before its gauge
    // and text are read.
    r.FCurrentPrinter->ReportProgress(50);
    Application().ProcessMessages();
    EXPECT_EQ(forms[0]->Gauge->value(), 50);
    EXPECT_EQ(forms[0]->Info->text(), "50%  Completed");
    checked = true;
  };
  PrintToPrinter(report_);
  // Without this, a callback that was not called would let the test pass with nothing checked.
  EXPECT_TRUE(checked);
}

TEST_F(ReportDriver, WithoutPrintersAPrintRequestDoesNothing) {
  // The printers go before the preview is generated, which shows that the preview itself needs
  // none.
  UsePrinters({});
  TReportPrinter* preview = StartPreviewPrinter();
  bool printed = false;
  report_.AfterPrint = [&](TCustomReport&) { printed = true; };
  PostMessage(report_.Handle(), WM_REPORTPRINTREPORT);
  Application().ProcessMessages();
  EXPECT_EQ(report_.FCurrentPrinter.get(), preview);
  // The listener is still the preview's window, so no progress window was put in its place.
  EXPECT_EQ(preview->Listener, previewWindow_.Handle());
  EXPECT_FALSE(printed);
  EXPECT_TRUE(boxes_.empty()) << "no message";
  EXPECT_TRUE(report_.FIdle);
}

TEST_F(ReportDriver, WhileAGenerationRunsPrintRequestsDoNothingAndACloseCancels) {
  TReportPrinter* preview = StartPreviewPrinter();
  // A second print request, handled while the first run pumps messages.
  PostMessage(report_.Handle(), WM_REPORTPRINTREPORT);
  // The posted request is still queued when this call starts, so the run's own pumping meets it
  // while FIdle is false. Had it printed, there would be two documents.
  PrintToPrinter(report_);
  EXPECT_EQ(Documents().size(), 1u) << "the nested request printed nothing";
  EXPECT_TRUE(Documents()[0].Ended);

  // The preview closing during the run.
  PostMessage(report_.Handle(), WM_REPORTPREVIEWCLOSED);
  // On an idle report this message would release the printer. Arriving during the run, it sets the
  // cancel flag instead and the preview printer survives.
  PrintToPrinter(report_);
  EXPECT_EQ(report_.FCurrentPrinter.get(), preview) << "the close did not release a printer";
  EXPECT_TRUE(report_.FGenerationCancelled);
  ASSERT_EQ(Documents().size(), 2u);
  EXPECT_TRUE(Documents()[1].Aborted) << "the cancelled run abandoned its document";
  EXPECT_FALSE(Documents()[1].Ended);
}

TEST_F(ReportDriver, CancelInTheProgressWindowAbandonsThePrintRun) {
  TReportPrinter* preview = StartPreviewPrinter();
  canceltest::TCancelDuringFirstBand user(report_);
  bool printed = false;
  report_.AfterPrint = [&](TCustomReport&) { printed = true; };
  PostMessage(report_.Handle(), WM_REPORTPRINTREPORT);
  Application().ProcessMessages();
  // Comes first because the checks below mean nothing if the click did not happen.
  ASSERT_TRUE(user.Clicked) << "Cancel was pressed while the run went on";

  EXPECT_FALSE(user.SecondBandPrinted) << "the drawing stopped";
  ASSERT_EQ(Documents().size(), 1u);
  EXPECT_TRUE(Documents()[0].Aborted);
  EXPECT_FALSE(Documents()[0].Ended) << "nothing reached the spooler";
  // Abort is the last call on the document, so no later call tried to end it.
  EXPECT_EQ(DocumentCalls().back(), "Abort");
  EXPECT_FALSE(printed) << "a cancelled run is not reported as printed";
  EXPECT_TRUE(boxes_.empty());
  EXPECT_EQ(report_.FCurrentPrinter.get(), preview) << "the preview printer is the report's again";
  // The cancel struck the run's printer and not the preview's, which keeps its finished state, its
  // page and its listener.
  EXPECT_EQ(preview->State, jsComplete);
  EXPECT_EQ(preview->PageTotal, 1);
  EXPECT_EQ(preview->Listener, previewWindow_.Handle());
  EXPECT_TRUE(ProgressForms().empty());
  EXPECT_TRUE(report_.FIdle);

  // The cancel belonged to that run: the next one prints the whole report.
  PrintToPrinter(report_);
  ASSERT_EQ(Documents().size(), 2u);
  EXPECT_TRUE(Documents()[1].Ended);
  EXPECT_TRUE(user.SecondBandPrinted);
  EXPECT_TRUE(printed);
}

TEST_F(ReportDriver, CancelPressedWhileTheDocumentEndsStillAbandonsIt) {
  TReportPrinter* preview = StartPreviewPrinter();
  bool printed = false;
  report_.AfterPrint = [&](TCustomReport&) { printed = true; };
  // The user's click comes in the last moment it can: while the printer object handles
  // messages on its way to ending the document, after the page was closed.
  bool clicked = false;
  // The watcher captures itself by reference and rearms a zero timer, so it looks again each time
  // messages are handled. The variable has to outlive the last timer.
  std::function<void()> watch = [&] {
    TReportPrinter* p = report_.FCurrentPrinter.get();
    std::vector<TReportProgressForm*> forms = ProgressForms();
    // These conditions together pick the moment wanted: the run's own printer is current and still
    // generating, no page is open, and its progress window is there to click.
    if (p != nullptr && p != preview && p->State == jsGenerating && p->PageCanvas == nullptr && forms.size() == 1) {
      QTest::mouseClick(forms[0]->CancelButton, Qt::LeftButton);
      clicked = true;
      return;
    }
    // Rearming stops once the preview printer is back and a document has been started. Before the
    // run the preview printer is current too, so the document list is what tells the two moments
    // apart.
    if (p != preview || Documents().empty()) QTimer::singleShot(0, watch);
  };
  // Armed ahead of the print request, so the watcher is already waiting when the run begins.
  QTimer::singleShot(0, watch);
  PostMessage(report_.Handle(), WM_REPORTPRINTREPORT);
  Application().ProcessMessages();
  ASSERT_TRUE(clicked) << "no message was handled while the document ended";

  ASSERT_EQ(Documents().size(), 1u);
  EXPECT_TRUE(Documents()[0].Aborted);
  EXPECT_FALSE(Documents()[0].Ended) << "nothing reached the spooler";
  EXPECT_FALSE(printed);
  EXPECT_TRUE(boxes_.empty());
  EXPECT_EQ(report_.FCurrentPrinter.get(), preview);
}

TEST_F(ReportDriver, AFailedPrintRunPutsThePreviewPrinterBackAndShowsTheError) {
  TReportPrinter* preview = StartPreviewPrinter();
  backend_->Script()[0].StartDocFails = true;
  PostMessage(report_.Handle(), WM_REPORTPRINTREPORT);
  Application().ProcessMessages();
  // The run was started by a message, so its error ends up in a message box instead of reaching
  // this test as an exception.
  EXPECT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(report_.FCurrentPrinter.get(), preview);
  EXPECT_TRUE(ProgressForms().empty());
  // If the failed run left the report busy, the print below would be refused without a word.
  EXPECT_TRUE(report_.FIdle);
  backend_->Script()[0].StartDocFails = false;
  // Counting from here makes the check independent of whether the failed start left a document in
  // the list.
  const size_t before = Documents().size();
  PrintToPrinter(report_);
  EXPECT_EQ(Documents().size(), before + 1) << "a later print runs";
}

}  // namespace
