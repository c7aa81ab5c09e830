// The printing progress window: its form, the progress it shows in steps of 5 percent
// as the printer counts them, and its Cancel button.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include "printer/report_printer_fixture.h"
#include "viewer/report_progress_form.h"

namespace {

// Exercises the progress form without running a print job. SetUp points the form at the fixture's
// own printer, and tests then set that printer's figure by hand and send the form its window
// messages directly. What comes back is read from the gauge, the label and the printer's cancel
// flag. Since the form takes its percentage from the printer, a test must set the figure before it
// sends the message.
class ProgressForm : public rptest::TReportPrinterTest {
 protected:
  void SetUp() override {
    rptest::TReportPrinterTest::SetUp();
    form_.FSource = &printer_;
  }
  // A WM_REPORTPROGRESS carrying `wparam` while the printer's figure is `progress`;
  // answers whether a message posted before it was handled meanwhile.
  bool Progress(int32_t progress, WPARAM wparam) {
    printer_.Progress = progress;
    rptest::TRecordingWindow other;
    // Posted, so it waits in the queue while SendMessage below calls the form's handler directly.
    // It can reach the other window during that call only if the handler itself pumps messages.
    PostMessage(other.Handle(), WM_USER + 9);
    SendMessage(form_.Handle(), WM_REPORTPROGRESS, wparam);
    // Read before ProcessMessages, which would deliver the waiting message in any case and make
    // the answer true every time.
    bool pumped = !other.Got.empty();
    Application().ProcessMessages();
    return pumped;
  }
  // Declared before form_, so it is destroyed after the form whose FSource points to it.
  TReportPrinter printer_;
  TReportProgressForm form_;
};

TEST_F(ProgressForm, IsASmallDialogThatStaysOnTop) {
  EXPECT_EQ(form_.windowTitle(), "Printing progress");
  EXPECT_EQ(form_.size(), QSize(149, 97));
  EXPECT_TRUE(form_.windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_FALSE(form_.windowFlags() & Qt::WindowMaximizeButtonHint);
  EXPECT_FALSE(form_.windowFlags() & Qt::WindowMinimizeButtonHint);
  EXPECT_EQ(form_.minimumSize(), form_.maximumSize()) << "not sizeable";
  EXPECT_EQ(form_.Info->geometry(), QRect(0, 44, 145, 13));
  EXPECT_TRUE(form_.Info->alignment() & Qt::AlignHCenter);
  EXPECT_TRUE(form_.Info->text().isEmpty());
  EXPECT_EQ(form_.CancelButton->geometry(), QRect(36, 60, 75, 25));
  EXPECT_EQ(form_.CancelButton->text(), "Cancel");
  EXPECT_EQ(form_.Gauge->geometry(), QRect(16, 18, 114, 16));
  EXPECT_EQ(form_.Gauge->minimum(), 0);
  EXPECT_EQ(form_.Gauge->maximum(), 100);
  EXPECT_EQ(form_.Gauge->value(), 0);
  EXPECT_EQ(form_.CancelButton->nextInFocusChain(), form_.Gauge) << "Cancel first, then the gauge";

  // An off-centre start, so the checks below hold only if showing the form centres it on the
  // screen.
  form_.move(316, 272);
  form_.show();
  QRect area = form_.screen()->availableGeometry();
  EXPECT_NEAR(form_.frameGeometry().center().x(), area.center().x(), 2);
  EXPECT_NEAR(form_.frameGeometry().center().y(), area.center().y(), 2);
}

TEST_F(ProgressForm, ShowsThePrintersFigureInStepsOfFive) {
  struct TCase {
    int32_t progress;
    WPARAM wparam;
    int want;  // gauge afterwards; -1: unchanged
    const char* text;
  };
  const TCase cases[] = {
      {0, 0, 0, "0%  Completed"},
      {100, 100, 100, "100%  Completed"},
      {3, 3, -1, nullptr},
      {47, 47, -1, nullptr},
      {99, 99, -1, nullptr},
      {51, 50, -1, nullptr},               // the message's figure is not read
      {50, 51, 50, "50%  Completed"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.progress);
    // Neither 20 nor "before" is a result any case expects, so a skipped update cannot pass for a
    // real one.
    form_.Gauge->setValue(20);
    form_.Info->setText("before");
    bool pumped = Progress(c.progress, c.wparam);
    if (c.want < 0) {
      EXPECT_EQ(form_.Gauge->value(), 20);
      EXPECT_EQ(form_.Info->text(), "before");
      EXPECT_FALSE(pumped) << "nothing shown, nothing pumped";
    } else {
      EXPECT_EQ(form_.Gauge->value(), c.want);
      EXPECT_EQ(form_.Info->text(), c.text);
      EXPECT_TRUE(pumped) << "the window repaints and Cancel is heard at once";
    }
  }
}

TEST_F(ProgressForm, CancelAsksThePrinterToStopAndLeavesTheWindowOpen) {
  form_.show();
  QTest::mouseClick(form_.CancelButton, Qt::LeftButton);
  EXPECT_TRUE(printer_.FCancelRequested);
  EXPECT_TRUE(form_.isVisible());
}

TEST_F(ProgressForm, APageReadyMessageChangesNothing) {
  // 40 is a multiple of five, so handling this message as progress would move the gauge and fail
  // the test.
  printer_.Progress = 40;
  SendMessage(form_.Handle(), WM_REPORTPAGEREADY, 1);
  EXPECT_EQ(form_.Gauge->value(), 0);
  EXPECT_TRUE(form_.Info->text().isEmpty());
}

}  // namespace
