// The Print setup command through Qt's real print dialog on a real CUPS queue of
// cups-pdf (scripts/cups-setup.sh makes it and exports QRP_PDF_QUEUE): the test works
// the dialog's widgets with mouse and key events, as a user would, and reads what the
// command stored in the report.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/report.h"
#include "platform/app.h"
#include "platform/print/print_backend.h"
#include "platform/print/printer.h"
#include "platform/windows.h"
#include "support/cups_queue_test.h"
#include "support/dialog_clicks.h"
#include "support/ink.h"
#include "support/modal_watch.h"
#include "viewer/print_dialog.h"
#include "viewer/print_run_fixture.h"
#include "viewer/print_setup.h"

namespace {

using testui::ButtonLabelled;
using testui::Click;
using testui::Key;
using testui::ShowTabOf;

// Runs `step` on the modal dialog of class `className` once it is up; every step sets
// up the next one before it presses a button that opens or closes a dialog.
void WhenModal(const char* className, std::function<void(QWidget*)> step) {
  testui::OnModal(className, std::move(step), testui::kPrintDialogWaitMs);
}

// Where page 1 of the PDF has ink, rendered by poppler at a coarse resolution.
QRect InkBounds(const std::filesystem::path& pdf) { return testink::InkBox(pdfout::RenderPage(pdf, 1, 30), 160); }

class PrintSetupOnCups : public viewertest::TPrintDialogOnCups {
 protected:
  // The intro report, generated: one page.
  void SetUp() override {
    TPrintDialogOnCups::SetUp();
    if (!IsSkipped()) Generated(1);
  }

  // In the print dialog: the queue, landscape (in the properties), 2 copies and pages 1
  // to 1, then Print.
  void ChooseQueueLandscapeTwoCopiesPageOne(bool* landscapeChosen) {
    WhenModal("QPrintDialog", [=, this](QWidget* dialog) {
      // Centred across the screen, a third of the free height above it (give or take
      // the frame the window system adds once the window is up).
      QRect frame = dialog->frameGeometry();
      EXPECT_NEAR(frame.left(), (GetSystemMetrics(SM_CXSCREEN) - frame.width()) / 2, 4);
      EXPECT_NEAR(frame.top(), (GetSystemMetrics(SM_CYSCREEN) - frame.height()) / 3, 4);
      ChooseQueue(dialog);
      auto* pages = dialog->findChild<QSpinBox*>("from");
      ASSERT_NE(pages, nullptr);
      EXPECT_EQ(pages->minimum(), 1);
      EXPECT_EQ(pages->maximum(), 1);
      ShowCopiesPage(dialog);
      TypeCopies(dialog, 2);
      // The queue leaves copies uncollated, which cups-pdf prints once: collated, the
      // PDF holds both.
      Click(dialog->findChild<QCheckBox*>("collate"));
      Click(dialog->findChild<QRadioButton*>("printRange"));

      WhenModal("QPrintPropertiesDialog", [=](QWidget* properties) {
        ShowTabOf(properties, "pageSetup");
        Click(properties->findChild<QRadioButton*>("landscape"));
        *landscapeChosen = properties->findChild<QRadioButton*>("landscape")->isChecked();
        WhenModal("QPrintDialog", [](QWidget* back) { Click(ButtonLabelled(back, "OK")); });
        Click(ButtonLabelled(properties, "OK"));
      });
      Click(dialog->findChild<QPushButton*>("properties"));
    });
  }

  // In the print dialog: picks the queue from the printer list with the keyboard.
  void ChooseQueue(QWidget* dialog) {
    testui::ChooseItem(dialog->findChild<QComboBox*>("printers"), QString::fromStdString(queue_));
  }

  // Opens the options and their copies page.
  static void ShowCopiesPage(QWidget* dialog) {
    if (QPushButton* more = ButtonLabelled(dialog, "Options >>")) Click(more);
    ShowTabOf(dialog, "copiesTab");
  }

  void TypeCopies(QWidget* dialog, int copies) {
    auto* spin = dialog->findChild<QSpinBox*>("copies");
    ASSERT_NE(spin, nullptr);
    spin->setFocus();
    Key(spin, Qt::Key_A, Qt::ControlModifier);
    Key(spin, Qt::Key_0 + copies, Qt::NoModifier, QString::number(copies));
    EXPECT_EQ(spin->value(), copies);
  }

};

}  // namespace

TEST_F(PrintSetupOnCups, QueueLandscapeTwoCopiesAndPageOneAreStoredInTheReport) {
  bool landscapeChosen = false;
  ChooseQueueLandscapeTwoCopiesPageOne(&landscapeChosen);
  ShowPrintSetupDialog(report, nullptr);
  ASSERT_FALSE(TimedOut());
  EXPECT_TRUE(landscapeChosen);
  EXPECT_EQ(report.PrinterSettings.DeviceIndex, queueIndex_);
  EXPECT_EQ(report.PrinterSettings.Copies, 2);
  EXPECT_EQ(report.Page.Orientation, poLandscape);
  EXPECT_EQ(report.PrinterSettings.FirstPage, 1);
  EXPECT_EQ(report.PrinterSettings.LastPage, 1);

  // The next run opens where this one ended.
  WhenModal("QPrintDialog", [&](QWidget* dialog) {
    auto* printers = dialog->findChild<QComboBox*>("printers");
    EXPECT_EQ(printers->currentText().toStdString(), queue_);
    EXPECT_EQ(dialog->findChild<QSpinBox*>("copies")->value(), 2);
    Click(ButtonLabelled(dialog, "Cancel"));
  });
  ShowPrintSetupDialog(report, nullptr);
  ASSERT_FALSE(TimedOut());
  EXPECT_EQ(report.PrinterSettings.Copies, 2);
  EXPECT_EQ(report.Page.Orientation, poLandscape);
}

TEST_F(PrintSetupOnCups, AllPagesStoresNoRange) {
  report.PrinterSettings.FirstPage = 1;
  report.PrinterSettings.LastPage = 1;
  WhenModal("QPrintDialog", [&](QWidget* dialog) {
    ChooseQueue(dialog);
    ShowCopiesPage(dialog);
    Click(dialog->findChild<QRadioButton*>("printAll"));
    Click(ButtonLabelled(dialog, "OK"));
  });
  ShowPrintSetupDialog(report, nullptr);
  ASSERT_FALSE(TimedOut());
  EXPECT_EQ(report.PrinterSettings.DeviceIndex, queueIndex_);
  EXPECT_EQ(report.PrinterSettings.FirstPage, 0);
  EXPECT_EQ(report.PrinterSettings.LastPage, 0);
  EXPECT_EQ(report.Page.Orientation, poPortrait);
  EXPECT_EQ(report.PrinterSettings.Copies, 1);
}

TEST_F(PrintSetupOnCups, TheNextPrintOfTheIntroReportIsALandscapePdfWithTwoCopies) {
  viewertest::TPrintableIntro intro("qrpsetup");
  intro.Generate();
  ASSERT_EQ(intro.FCurrentPrinter->State, jsComplete);
  ASSERT_EQ(intro.FCurrentPrinter->PageTotal, 1);

  bool landscapeChosen = false;
  ChooseQueueLandscapeTwoCopiesPageOne(&landscapeChosen);
  ShowPrintSetupDialog(intro, nullptr);
  ASSERT_FALSE(TimedOut());
  ASSERT_TRUE(landscapeChosen);
  ASSERT_EQ(intro.PrinterSettings.Copies, 2);

  PrintToPrinter(intro);
  std::filesystem::path pdf = pdfout::WaitForPdf(out_, intro.ReportTitle);
  ASSERT_FALSE(pdf.empty()) << "no PDF for " << intro.ReportTitle;
  EXPECT_EQ(pdfout::PdfPages(pdf), 2) << "two copies of the one page";
  // The spooler lays a landscape page across the A4 sheet: its lines, which run along
  // the page's width, run down the sheet, so the ink is higher than it is wide.
  QRect ink = InkBounds(pdf);
  ASSERT_FALSE(ink.isEmpty());
  EXPECT_GT(ink.height(), 2 * ink.width()) << "ink " << ink.width() << " x " << ink.height();
}

TEST_F(PrintSetupOnCups, TheHelpButtonOpensTheDialogsHelpTopic) {
  std::vector<int32_t> topics;
  Application().OnHelp = [&](int32_t topic) { topics.push_back(topic); };
  struct TNoHelp {
    ~TNoHelp() { Application().OnHelp = nullptr; }
  } noHelp;
  TReportPrintDialog dialog;
  dialog.Options = poPageNums | poHelp;
  dialog.HelpContext = 12;
  WhenModal("QPrintDialog", [&](QWidget* d) {
    QPushButton* help = ButtonLabelled(d, "Help");
    ASSERT_NE(help, nullptr);
    Click(help);
    Click(ButtonLabelled(d, "Cancel"));
  });
  EXPECT_FALSE(dialog.Execute());
  ASSERT_FALSE(TimedOut());
  EXPECT_EQ(topics, std::vector<int32_t>{12});
}
