// The program as a whole, in this process: it shows the intro page in the preview
// window and ends when the window closes or a quit message arrives; the clean-up order
// at exit. And the program itself on a machine without a display.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTest>
#include <functional>
#include <unistd.h>

#include "platform/app.h"
#include "printer/report_printer_fixture.h"
#include "support/modal_watch.h"
#include "viewer/intro_report.h"
#include "viewer/program.h"
#include "viewer/report_standard_preview.h"

namespace {

TReportStandardPreview* PreviewWindow() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* p = dynamic_cast<TReportStandardPreview*>(w); p != nullptr && p->isVisible()) return p;
  return nullptr;
}

bool AnyPreviewWindow() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (dynamic_cast<TReportStandardPreview*>(w) != nullptr) return true;
  return false;
}

// The intro report, telling what was left when it was destroyed.
struct TExit {
  bool reportDestroyed = false;
  bool printerHeldAtDestruction = false;
  bool windowLeftAtDestruction = false;
};
class TWatchedIntroReport : public TIntroReport {
 public:
  explicit TWatchedIntroReport(TExit& exit) : exit_(exit) {}
  ~TWatchedIntroReport() override {
    exit_.reportDestroyed = true;
    exit_.printerHeldAtDestruction = FCurrentPrinter != nullptr;
    exit_.windowLeftAtDestruction = AnyPreviewWindow();
  }

 private:
  TExit& exit_;
};

// Runs `step` once the preview window shows its first page. The start-up generates the
// intro report first, which takes its time on a busy machine.
void WhenThePageShows(std::function<void(TReportStandardPreview&)> step) {
  testui::WhenReady(
      [] {
        TReportStandardPreview* w = PreviewWindow();
        return w != nullptr && w->ReportPreview->FImage != nullptr && w->ReportPreview->FImage->FHasImage;
      },
      [step] { step(*PreviewWindow()); }, 60000);
}

class Program : public rptest::TReportPrinterTest {};

TEST_F(Program, ShowsTheIntroPageFittedToTheWidthAndEscEndsItCleanly) {
  TExit exit;
  bool shown = false;
  WhenThePageShows([&](TReportStandardPreview& w) {
    shown = true;
    EXPECT_TRUE(w.windowState() & Qt::WindowMaximized);
    EXPECT_EQ(w.ReportPreview->ZoomMode, zmFitWidth);
    ASSERT_NE(w.ReportPreview->Source, nullptr);
    EXPECT_EQ(w.ReportPreview->Source->PageTotal, 1);
    EXPECT_TRUE(QRegularExpression("^\\S+ 1 \\S+ 1$").match(w.StatusBar->PanelText(1)).hasMatch())
        << w.StatusBar->PanelText(1).toStdString();
    EXPECT_EQ(IntroReport->FCurrentPrinter.get(), w.ReportPreview->Source);
    QTest::keyClick(&w, Qt::Key_Escape);
  });
  int rc = VistrelMain([&] { return std::make_unique<TWatchedIntroReport>(exit); });
  EXPECT_TRUE(shown);
  EXPECT_EQ(rc, 0);
  EXPECT_TRUE(exit.reportDestroyed);
  EXPECT_FALSE(exit.printerHeldAtDestruction) << "the close released the printer before the loop ended";
  EXPECT_FALSE(exit.windowLeftAtDestruction) << "the window goes before the report";
  EXPECT_FALSE(AnyPreviewWindow());
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(Program, AQuitMessageEndsItWhileTheWindowShows) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // In a child of its own: the quit stays received for the rest of that process.
  EXPECT_EXIT(
      {
        TExit exit;
        bool shown = false;
        WhenThePageShows([&](TReportStandardPreview&) {
          shown = true;
          Application().Terminate();
        });
        int rc = VistrelMain([&] { return std::make_unique<TWatchedIntroReport>(exit); });
        // The printer still held at the end says the window was never closed: the quit
        // alone ended the loop.
        std::fprintf(stderr, "rc %d shown %d held %d window left %d\n", rc, shown, exit.printerHeldAtDestruction,
                     exit.windowLeftAtDestruction);
        // Straight out: the toolkit and its font caches are still up in this child.
        _exit(rc == 0 && shown && exit.printerHeldAtDestruction && !exit.windowLeftAtDestruction ? 0 : 3);
      },
      ::testing::ExitedWithCode(0), "rc 0 shown 1 held 1 window left 0");
}

TEST_F(Program, ClosingTheWindowWhileTheIntroReportPrintsCancelsThePrintAndEndsTheProgram) {
  TExit exit;
  bool pressed = false;
  WhenThePageShows([&](TReportStandardPreview& w) {
    pressed = true;
    ASSERT_TRUE(w.Print->isEnabled());
    QTest::mouseClick(w.Print, Qt::LeftButton);
    // Esc waits in the queue: the print run's message pumping meets it.
    QCoreApplication::postEvent(&w, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
    QCoreApplication::postEvent(&w, new QKeyEvent(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier));
  });
  int rc = VistrelMain([&] { return std::make_unique<TWatchedIntroReport>(exit); });
  EXPECT_TRUE(pressed);
  EXPECT_EQ(rc, 0);
  ASSERT_EQ(backend_->Documents().size(), 1u);
  EXPECT_TRUE(backend_->Documents()[0].Aborted) << "the run was cancelled, not finished";
  EXPECT_FALSE(backend_->Documents()[0].Ended);
  EXPECT_TRUE(exit.printerHeldAtDestruction) << "the close did not release the printer in use";
  EXPECT_FALSE(exit.windowLeftAtDestruction);
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(Program, AStartUpThatFailsIsShownInTheExceptionBoxAndEndsWithAnError) {
  struct TBrokenReport : TIntroReport {
    void GenerateReport(bool) override { throw EReportError("Report printer not ready"); }
  };
  std::vector<std::pair<std::string, std::string>> boxes;
  Application().ExceptionBox = [&](const std::string& caption, const std::string& text) {
    boxes.emplace_back(caption, text);
  };
  int rc = VistrelMain([] { return std::make_unique<TBrokenReport>(); });
  EXPECT_NE(rc, 0);
  // Captioned with the executable's own name: the program sets no title.
  const std::string title = TApplication::DefaultTitle(QCoreApplication::applicationFilePath().toStdString());
  EXPECT_EQ(boxes, (std::vector<std::pair<std::string, std::string>>{{title, "Report printer not ready."}}));
  EXPECT_FALSE(AnyPreviewWindow()) << "cleaned up all the same";
}

#ifdef QRP_VISTREL
// Without a display the program says so in one line and fails; the toolkit's own abort
// text does not reach the user.
TEST(ProgramWithoutDisplay, SaysSoInOneLineAndFails) {
  for (const char* display : {"", ":97"}) {
    SCOPED_TRACE(display);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("QT_QPA_PLATFORM");
    env.remove("WAYLAND_DISPLAY");
    env.remove("DISPLAY");
    if (*display) env.insert("DISPLAY", display);
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(QRP_VISTREL), {});
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << "no abort";
    EXPECT_NE(p.exitCode(), 0);
    QString err = QString::fromUtf8(p.readAllStandardError());
    QStringList lines = err.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 1) << err.toStdString();
    EXPECT_TRUE(lines[0].contains("display")) << lines[0].toStdString();
  }
}
#endif

}  // namespace
