// The Print setup command through Qt's real print dialog on a real CUPS queue of
// cups-pdf (scripts/cups-setup.sh makes it and exports QRP_PDF_QUEUE): the test works
// the dialog's widgets with mouse and key events, as a user would, and reads what the
// command stored in the report.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPrintDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <algorithm>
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
#include "support/ink.h"
#include "support/modal_watch.h"
#include "viewer/intro_report.h"
#include "viewer/print_dialog.h"
#include "viewer/print_setup.h"
#include "viewer/report_driver.h"

namespace {

void Click(QWidget* w, QPoint at) {
  QPoint global = w->mapToGlobal(at);
  QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(w, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(w, &release);
}
void Click(QWidget* w) { Click(w, w->rect().center()); }
// A radio button answers clicks on its circle and its label only, not on the rest of
// its row.
void Click(QRadioButton* r) { Click(r, QPoint(r->height() / 2, r->height() / 2)); }

void Key(QWidget* w, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& text = {}) {
  QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
  QApplication::sendEvent(w, &press);
  QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
  QApplication::sendEvent(w, &release);
}

// The dialog's button with this text, access-key marks aside.
QPushButton* Button(QWidget* dialog, const QString& text) {
  for (QPushButton* b : dialog->findChildren<QPushButton*>())
    if (b->text().remove('&') == text) return b;
  return nullptr;
}

// Runs `step` on the modal dialog of class `className` once it is up; every step sets
// up the next one before it presses a button that opens or closes a dialog. Qt's print
// dialog asks CUPS about every queue before it shows, which takes its time on a busy
// machine.
void WhenModal(const char* className, std::function<void(QWidget*)> step) {
  testui::OnModal(className, std::move(step), 60000);
}

// Where page 1 of the PDF has ink, rendered by poppler at a coarse resolution.
QRect InkBounds(const std::filesystem::path& pdf) { return testink::InkBox(pdfout::RenderPage(pdf, 1, 30), 160); }

class PrintSetupOnCups : public pdfout::TCupsQueueTest {
 protected:
  void SetUp() override {
    TCupsQueueTest::SetUp();
    if (IsSkipped()) return;
    SetGlobalPrinter(std::make_unique<TPrinter>());
    // The intro report, generated: one page.
    report.FCurrentPrinter = std::make_unique<TReportPrinter>();
    report.FCurrentPrinter->State = jsComplete;
    report.FCurrentPrinter->PageTotal = 1;
  }
  void TearDown() override {
    report.FCurrentPrinter.reset();
    TCupsQueueTest::TearDown();
  }

  // Whether a dialog stayed up unanswered and had to be closed (the test has failed).
  static bool TimedOut() { return !testui::ClosedDialogs().empty(); }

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
        ShowPage(properties, "pageSetup");
        Click(properties->findChild<QRadioButton*>("landscape"));
        *landscapeChosen = properties->findChild<QRadioButton*>("landscape")->isChecked();
        WhenModal("QPrintDialog", [](QWidget* back) { Click(Button(back, "OK")); });
        Click(Button(properties, "OK"));
      });
      Click(dialog->findChild<QPushButton*>("properties"));
    });
  }

  // In the print dialog: picks the queue from the printer list with the keyboard.
  void ChooseQueue(QWidget* dialog) {
    auto* printers = dialog->findChild<QComboBox*>("printers");
    ASSERT_NE(printers, nullptr);
    int at = printers->findText(QString::fromStdString(queue_));
    ASSERT_GE(at, 0);
    printers->setFocus();
    Key(printers, Qt::Key_Home);
    for (int i = 0; i < at; ++i) Key(printers, Qt::Key_Down);
    EXPECT_EQ(printers->currentIndex(), at);
  }

  // Clicks the tab of the page that holds the widget named `inner`.
  static void ShowPage(QWidget* dialog, const char* inner) {
    auto* tabs = dialog->findChild<QTabWidget*>("tabs");
    ASSERT_NE(tabs, nullptr);
    QWidget* w = dialog->findChild<QWidget*>(inner);
    ASSERT_NE(w, nullptr);
    int page = -1;
    for (int i = 0; i < tabs->count() && page < 0; ++i)
      if (tabs->widget(i) == w || tabs->widget(i)->isAncestorOf(w)) page = i;
    ASSERT_GE(page, 0);
    Click(tabs->tabBar(), tabs->tabBar()->tabRect(page).center());
    EXPECT_EQ(tabs->currentIndex(), page);
  }

  // Opens the options and their copies page.
  static void ShowCopiesPage(QWidget* dialog) {
    if (QPushButton* more = Button(dialog, "Options >>")) Click(more);
    ShowPage(dialog, "copiesTab");
  }

  void TypeCopies(QWidget* dialog, int copies) {
    auto* spin = dialog->findChild<QSpinBox*>("copies");
    ASSERT_NE(spin, nullptr);
    spin->setFocus();
    Key(spin, Qt::Key_A, Qt::ControlModifier);
    Key(spin, Qt::Key_0 + copies, Qt::NoModifier, QString::number(copies));
    EXPECT_EQ(spin->value(), copies);
  }

  TReport report;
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
    Click(Button(dialog, "Cancel"));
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
    Click(Button(dialog, "OK"));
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
  InstallReportDriver();
  struct TUninstall {
    ~TUninstall() { SetReportDriver(nullptr); }
  } uninstall;
  TIntroReport intro;
  intro.ReportTitle = pdfout::UniqueTitle("qrpsetup", "intro");
  intro.ShowProgress = false;
  // The preview printer holding the intro page, as the start-up leaves it.
  intro.FCurrentPrinter = std::make_unique<TReportPrinter>();
  intro.FCurrentPrinter->FOwnerReport = intro.Handle();
  intro.GenerateReport(false);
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
    QPushButton* help = Button(d, "Help");
    ASSERT_NE(help, nullptr);
    Click(help);
    Click(Button(d, "Cancel"));
  });
  EXPECT_FALSE(dialog.Execute());
  ASSERT_FALSE(TimedOut());
  EXPECT_EQ(topics, std::vector<int32_t>{12});
}
