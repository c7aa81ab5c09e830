// What Qt's real print dialog offers in Print setup, on the cups-pdf queue that
// scripts/cups-setup.sh makes: the pages it shows and takes, the button that confirms
// it, and the job choices that have to reach the job CUPS receives. The job's options
// are read back from the scheduler (Get-Job-Attributes), not from our own records.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include <cups/cups.h>

#include "engine/report.h"
#include "platform/print/printer.h"
#include "support/cups_queue_test.h"
#include "support/dialog_clicks.h"
#include "support/modal_watch.h"
#include "viewer/print_run_fixture.h"
#include "viewer/print_setup.h"

namespace {

using testui::ButtonLabelled;
using testui::ChooseItem;
using testui::Click;
using testui::ShowTabOf;

// The CUPS job with this title on the queue: its attributes as the scheduler keeps
// them, each as text ("" for an attribute it does not have).
class TCupsJob {
 public:
  TCupsJob(const std::string& queue, const std::string& title) {
    std::string uri = "ipp://localhost/printers/" + queue;
    ipp_t* request = ippNewRequest(IPP_OP_GET_JOBS);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "which-jobs", nullptr, "all");
    const char* wanted[] = {"job-id", "job-name"};
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 2, nullptr, wanted);
    int id = 0;
    if (ipp_t* response = cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/")) {
      // One group of attributes a job, in no fixed order within it.
      int groupId = 0;
      bool groupNamed = false;
      for (ipp_attribute_t* a = ippFirstAttribute(response);; a = ippNextAttribute(response)) {
        const char* name = a != nullptr ? ippGetName(a) : nullptr;
        if (name == nullptr) {
          if (groupNamed) id = groupId;
          groupId = 0;
          groupNamed = false;
          if (a == nullptr) break;
          continue;
        }
        if (std::string(name) == "job-id") groupId = ippGetInteger(a, 0);
        if (std::string(name) == "job-name" && title == ippGetString(a, 0, nullptr)) groupNamed = true;
      }
      ippDelete(response);
    }
    if (id == 0) return;
    request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.c_str());
    ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", id);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr, "all");
    if (ipp_t* response = cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/")) {
      for (ipp_attribute_t* a = ippFirstAttribute(response); a != nullptr; a = ippNextAttribute(response)) {
        if (ippGetName(a) == nullptr || ippGetGroupTag(a) != IPP_TAG_JOB) continue;
        char text[1024];
        ippAttributeString(a, text, sizeof text);
        attributes_[ippGetName(a)] = text;
      }
      ippDelete(response);
    }
    found_ = true;
  }

  bool Found() const { return found_; }
  std::string operator[](const std::string& name) const {
    auto it = attributes_.find(name);
    return it == attributes_.end() ? std::string() : it->second;
  }

 private:
  bool found_ = false;
  std::map<std::string, std::string> attributes_;
};

class PrintChoicesOnCups : public viewertest::TPrintDialogOnCups {
 protected:
  void SetUp() override {
    TPrintDialogOnCups::SetUp();
    if (!IsSkipped()) report.PrinterSettings.DeviceIndex = queueIndex_;
  }

  // Types `pages` into the free-form pages field and presses OK.
  static void EnterPages(QWidget* dialog, const QString& pages) {
    if (QPushButton* more = ButtonLabelled(dialog, "Options >>")) Click(more);
    ShowTabOf(dialog, "copiesTab");
    Click(dialog->findChild<QRadioButton*>("pagesRadioButton"));
    auto* edit = dialog->findChild<QLineEdit*>("pagesLineEdit");
    ASSERT_TRUE(edit->isEnabled());
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(edit, pages);
    Click(ButtonLabelled(dialog, "OK"));
  }

};

TEST_F(PrintChoicesOnCups, TheDialogOpensOnTheRangeInForceAndConfirmsWithOk) {
  Generated(5);
  report.PrinterSettings.FirstPage = 2;
  report.PrinterSettings.LastPage = 3;
  bool shownAsRange = false;
  int from = 0, to = 0;
  bool printButton = true;
  testui::OnModal<QPrintDialog>([&](QPrintDialog* dialog) {
    shownAsRange = dialog->findChild<QRadioButton*>("printRange")->isChecked();
    from = dialog->findChild<QSpinBox*>("from")->value();
    to = dialog->findChild<QSpinBox*>("to")->value();
    // The dialog only chooses; its button says so.
    printButton = ButtonLabelled(dialog, "Print") != nullptr;
    Click(ButtonLabelled(dialog, "OK"));
  }, testui::kPrintDialogWaitMs);
  ShowPrintSetupDialog(report, nullptr);
  ASSERT_FALSE(TimedOut());
  EXPECT_TRUE(shownAsRange);
  EXPECT_EQ(from, 2);
  EXPECT_EQ(to, 3);
  EXPECT_FALSE(printButton);
  // OK without a change keeps the range.
  EXPECT_EQ(report.PrinterSettings.FirstPage, 2);
  EXPECT_EQ(report.PrinterSettings.LastPage, 3);
}

TEST_F(PrintChoicesOnCups, FreeFormPagesAreTakenAsOneRunInsideTheReportOrRefused) {
  struct Case {
    int32_t pageTotal;
    const char* pages;
    bool refused;
    int32_t first, last;  // stored when taken
  } cases[] = {
      {1, "2", true, 0, 0},      // past the end of the one-page intro report
      {1, "1", false, 1, 1},
      {5, "1,3", true, 0, 0},    // two runs: the settings keep one first and one last page
      {5, "1-2,5", true, 0, 0},
      {5, "3-2", true, 0, 0},    // no run at all
      {5, "2-4", false, 2, 4},
      {5, "4-6", true, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pages);
    Generated(c.pageTotal);
    report.PrinterSettings.FirstPage = 0;
    report.PrinterSettings.LastPage = 0;
    std::string message;
    bool stillOpen = false;
    testui::OnModal<QPrintDialog>([&](QPrintDialog* dialog) {
      if (c.refused) {
        testui::OnModal<QMessageBox>([&, dialog](QMessageBox* box) {
          message = box->text().toStdString();
          Click(ButtonLabelled(box, "OK"));
          QTimer::singleShot(50, [&, dialog] {
            stillOpen = dialog->isVisible();
            Click(ButtonLabelled(dialog, "Cancel"));
          });
        });
      }
      EnterPages(dialog, QString::fromLatin1(c.pages));
    }, testui::kPrintDialogWaitMs);
    ShowPrintSetupDialog(report, nullptr);
    ASSERT_FALSE(TimedOut());
    if (c.refused) {
      EXPECT_FALSE(message.empty());
      EXPECT_TRUE(stillOpen);
    }
    EXPECT_EQ(report.PrinterSettings.FirstPage, c.first);
    EXPECT_EQ(report.PrinterSettings.LastPage, c.last);
  }
}

TEST_F(PrintChoicesOnCups, ChoicesMadeInTheDialogAreTheOptionsOfTheJobCupsReceives) {
  viewertest::TPrintableIntro intro("qrpchoice");
  intro.PrinterSettings.DeviceIndex = report.PrinterSettings.DeviceIndex;
  intro.Generate();
  ASSERT_EQ(intro.FCurrentPrinter->State, jsComplete);

  bool duplexOffered = true, jobTabOffered = true;
  testui::OnModal<QPrintDialog>([&](QPrintDialog* dialog) {
    if (QPushButton* more = ButtonLabelled(dialog, "Options >>")) Click(more);
    ShowTabOf(dialog, "copiesTab");
    auto* copies = dialog->findChild<QSpinBox*>("copies");
    copies->setFocus();
    QTest::keyClick(copies, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(copies, "2");
    Click(dialog->findChild<QCheckBox*>("collate"));
    Click(dialog->findChild<QCheckBox*>("reverse"));
    // (Qt's dialog refuses odd or even pages together with several pages a sheet.)
    // cups-pdf prints one side only: two-sided is not to be had.
    ShowTabOf(dialog, "optionsTab");
    duplexOffered = dialog->findChild<QRadioButton*>("duplexLong")->isEnabled() ||
                    dialog->findChild<QRadioButton*>("duplexShort")->isEnabled();
    Click(dialog->findChild<QRadioButton*>("grayscale"));

    testui::OnModal("QPrintPropertiesDialog", [&](QWidget* properties) {
      auto* tabs = properties->findChild<QTabWidget*>("tabs");
      for (int i = 0; i < tabs->count(); ++i)
        if (tabs->widget(i)->inherits("QCupsJobWidget")) jobTabOffered = tabs->isTabVisible(i);
      ChooseItem(properties->findChild<QComboBox*>("pagesPerSheetCombo"), "2 (2x1)");
      testui::OnModal<QPrintDialog>([](QPrintDialog* back) { Click(ButtonLabelled(back, "OK")); },
                                    testui::kPrintDialogWaitMs);
      Click(ButtonLabelled(properties, "OK"));
    }, testui::kPrintDialogWaitMs);
    Click(dialog->findChild<QPushButton*>("properties"));
  }, testui::kPrintDialogWaitMs);
  ShowPrintSetupDialog(intro, nullptr);
  ASSERT_FALSE(TimedOut());
  EXPECT_FALSE(duplexOffered);
  EXPECT_FALSE(jobTabOffered);
  ASSERT_EQ(intro.PrinterSettings.Copies, 2);

  PrintToPrinter(intro);
  TCupsJob job(queue_, intro.ReportTitle);
  ASSERT_TRUE(job.Found()) << "no job " << intro.ReportTitle;
  // The collate box starts unticked (the queue's way); ticking it is the choice sent.
  EXPECT_EQ(job["multiple-document-handling"], "separate-documents-collated-copies");
  EXPECT_EQ(job["outputorder"], "reverse");
  EXPECT_EQ(job["page-set"], "");
  EXPECT_EQ(job["number-up"], "2");
  EXPECT_EQ(job["print-color-mode"], "monochrome");
  EXPECT_TRUE(job["sides"].empty() || job["sides"] == "one-sided") << job["sides"];
  pdfout::WaitForPdf(out_, intro.ReportTitle);  // the job runs out before the next test
}

// Each choice the printer object carries reaches CUPS as the option that means it, and
// a choice left at its default sends nothing, so the queue's own default stands.
TEST_F(PrintChoicesOnCups, EachJobChoiceIsSentAsItsCupsOption) {
  struct Case {
    const char* what;
    std::function<void(TJobOptions&)> choose;
    const char* attribute;
    const char* value;  // "" = not sent
  } cases[] = {
      {"nothing chosen: collation", [](TJobOptions&) {}, "multiple-document-handling", ""},
      {"nothing chosen: order", [](TJobOptions&) {}, "outputorder", ""},
      {"uncollated", [](TJobOptions& o) { o.Collate = TChoice::Off; }, "multiple-document-handling",
       "separate-documents-uncollated-copies"},
      {"long edge", [](TJobOptions& o) { o.Sides = TSides::LongEdge; }, "sides", "two-sided-long-edge"},
      {"short edge", [](TJobOptions& o) { o.Sides = TSides::ShortEdge; }, "sides", "two-sided-short-edge"},
      {"even pages", [](TJobOptions& o) { o.PageSet = TPageSet::Even; }, "page-set", "even"},
      {"four up, top to bottom",
       [](TJobOptions& o) {
         o.NumberUp = 4;
         o.NumberUpLayout = "tblr";
       },
       "number-up-layout", "tblr"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TPrinter printer;
    printer.SetPrinterIndex(report.PrinterSettings.DeviceIndex);
    printer.SetCopies(2);
    c.choose(printer.JobOptions);
    printer.Title = pdfout::UniqueTitle("qrpoption", "page");
    printer.BeginDoc();
    printer.Canvas().TextOut(100, 100, "x");
    printer.EndDoc();
    TCupsJob job(queue_, printer.Title);
    ASSERT_TRUE(job.Found());
    EXPECT_EQ(job[c.attribute], c.value);
  }
}

}  // namespace
