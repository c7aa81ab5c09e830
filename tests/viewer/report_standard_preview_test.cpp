// The preview window, driven as a user drives it: real key presses and clicks, the real
// file dialogs typed into, and a report stand-in that frees the printer when told the
// preview closed.
#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>

#include "platform/app.h"
#include "printer/export_filters.h"
#include "printer/preview_interface.h"
#include "printer/report_printer.h"
#include "printer/report_printer_fixture.h"
#include "support/modal_watch.h"
#include "support/test_files.h"
#include "support/test_paths.h"
#include "viewer/report_standard_preview.h"
#include "viewer/standard_preview_interface.h"

namespace {

namespace fs = std::filesystem;
using testui::OnModal;

// A folder of this test's own: ctest runs the tests of this file side by side, each in
// a process of its own, and a shared folder would be emptied under another test.
fs::path TestFolder() {
  return testpaths::EmptyOutput(std::string("preview_window/") +
                                ::testing::UnitTest::GetInstance()->current_test_info()->name());
}

// Goes to the folder of `file`, types its name into the dialog's name box and clicks
// the dialog's default button (Open or Save). Only the name is typed: while a whole path
// is typed the dialog selects each folder it passes, and a selection wins over the text.
// The completer is taken off: its list pops up whenever the folder holds a match and
// would take the click's place.
void TypeFileName(QFileDialog* dialog, const fs::path& file) {
  auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
  ASSERT_NE(edit, nullptr);
  dialog->setDirectory(QString::fromStdString(file.parent_path().string()));
  edit->setCompleter(nullptr);
  edit->setFocus();
  edit->selectAll();
  QTest::keyClicks(edit, QString::fromStdString(file.filename().string()));
  for (QPushButton* button : dialog->findChildren<QPushButton*>())
    if (button->isDefault() && button->isVisible()) {
      QTest::mouseClick(button, Qt::LeftButton);
      return;
    }
  ADD_FAILURE() << "the dialog has no default button";
}

uint32_t U32At(const testfiles::Bytes& bytes, size_t at) {
  uint32_t v = 0;
  std::memcpy(&v, bytes.data() + at, 4);
  return v;
}

// Where page k's record starts, read by hand from the bytes of an uncompressed file: the
// first record starts at 128, and each record's second field is the start of the next.
size_t RecordStart(const testfiles::Bytes& bytes, int k) {
  size_t at = 128;
  for (int i = 1; i < k; ++i) at = U32At(bytes, at + 4);
  return at;
}

// The EMF of page k as the file holds it: its record's payload starts 8 bytes in, and an
// EMF's length is its header's nBytes.
std::vector<uint8_t> RawPage(const fs::path& file, int k) {
  testfiles::Bytes bytes = testfiles::ReadFile(file);
  size_t at = RecordStart(bytes, k) + 8;
  uint32_t length = U32At(bytes, at + 48);
  return {bytes.begin() + at, bytes.begin() + at + length};
}

// The report as far as the preview is concerned: it is told, synchronously, that the
// preview closed, and frees its printer then. It notes what the printer looked like.
class TReportStub : public TMessageWindow {
 public:
  TReportStub() {
    OnMessage(WM_REPORTPREVIEWCLOSED, [this](TMessage& m) {
      auto* sender = reinterpret_cast<TReportPrinter*>(m.LParam);
      ++Closes;
      SenderWasPrinter = sender == Printer.get();
      ListenerAtClose = Printer ? Printer->Listener : 0;
      ShowingAtClose = Printer && Printer->PreviewShowing;
      TReportPrinter::Release(std::move(Printer));
    });
  }
  std::unique_ptr<TReportPrinter> Printer;
  int Closes = 0;
  bool SenderWasPrinter = false;
  HWND ListenerAtClose = 1;
  bool ShowingAtClose = true;
};

class ReportStandardPreviewTest : public rptest::TReportPrinterTest {
 protected:
  void SetUp() override {
    rptest::TReportPrinterTest::SetUp();
    StartExportFilterLibrary();
    report_.Printer = std::make_unique<TReportPrinter>();
    report_.Printer->FOwnerReport = report_.Handle();
  }

  void TearDown() override {
    testui::StopWatchers();
    window_.reset();
    report_.Printer.reset();
    rptest::TReportPrinterTest::TearDown();
  }

  TReportPrinter& Printer() { return *report_.Printer; }

  TReportStandardPreview& Open() {
    window_ = std::make_unique<TReportStandardPreview>(report_.Printer.get());
    window_->ShowAndRefresh();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    return *window_;
  }

  // A generated report of `pages` pages, each page shown as it becomes ready.
  TReportStandardPreview& OpenGenerated(int32_t pages) {
    TReportStandardPreview& w = Open();
    rptest::GenerateJob(Printer(), pages);
    Application().ProcessMessages();
    return w;
  }

  QString Counter() const { return window_->StatusBar->PanelText(1); }
  QString Progress() const { return window_->StatusBar->PanelText(0); }

  void Click(QToolButton* button) {
    ASSERT_TRUE(button->isEnabled());
    QTest::mouseClick(button, Qt::LeftButton);
    Application().ProcessMessages();
  }

  // Opens `file` as the user does: the Open button, the name typed into the dialog.
  void OpenFile(const fs::path& file) {
    auto typed = OnModal<QFileDialog>([&](QFileDialog* d) { TypeFileName(d, file); });
    Click(window_->LoadReport);
    EXPECT_TRUE(*typed);
  }

  void PressKey(Qt::Key key) {
    QTest::keyClick(window_->ReportPreview, key);
    Application().ProcessMessages();
  }

  // The page the window shows, as its image holds it.
  std::vector<uint8_t> ShownPage() const {
    TReportPreviewImage* image = window_->ReportPreview->FImage;
    return image->FHasImage ? image->FShownImage->Bytes() : std::vector<uint8_t>{};
  }

  TReportStub report_;
  std::unique_ptr<TReportStandardPreview> window_;
};

TEST_F(ReportStandardPreviewTest, StartsZoomedToWidthWithPrintingOffUntilTheFirstPageOfACompletedJob) {
  TReportStandardPreview& w = Open();
  EXPECT_EQ(w.windowTitle(), QString::fromUtf8("Visualizador de Impressão"));
  EXPECT_TRUE(w.windowState() & Qt::WindowMaximized);
  EXPECT_TRUE(w.ZoomToWidth->isChecked());
  EXPECT_FALSE(w.ZoomFit->isChecked());
  EXPECT_FALSE(w.Zoom100->isChecked());
  EXPECT_FALSE(w.PrintSetup->isEnabled());
  EXPECT_FALSE(w.Print->isEnabled());
  EXPECT_EQ(Progress(), "0%");
  EXPECT_EQ(w.StatusBar->Panel(0)->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
  EXPECT_EQ(Counter(), "Page 1 of 0");
  EXPECT_EQ(Printer().Listener, w.ReportPreview->Handle());

  // Pages that are ready while the job still runs change the counter only.
  Printer().StartJob();
  Printer().AdvancePage();
  rptest::DrawMarkedPage(Printer(), 1);
  Printer().AdvancePage();
  rptest::DrawMarkedPage(Printer(), 2);
  Application().ProcessMessages();
  EXPECT_EQ(Counter(), "Page 1 of 2");
  EXPECT_FALSE(w.PrintSetup->isEnabled());
  EXPECT_FALSE(w.Print->isEnabled());

  Printer().FinishJob();
  Application().ProcessMessages();
  EXPECT_EQ(Counter(), "Page 1 of 2");
  EXPECT_TRUE(w.PrintSetup->isEnabled());
  EXPECT_TRUE(w.Print->isEnabled());
  EXPECT_TRUE(w.ReportPreview->FImage->FHasImage);
}

TEST_F(ReportStandardPreviewTest, ACompletedOnePageJobReadsPageOneOfOne) {
  TReportStandardPreview& w = OpenGenerated(1);
  EXPECT_EQ(Counter(), "Page 1 of 1");
  EXPECT_TRUE(w.PrintSetup->isEnabled());
  EXPECT_TRUE(w.Print->isEnabled());
}

TEST_F(ReportStandardPreviewTest, AWindowMadeForACompletedPrinterCanPrintAtOnce) {
  rptest::GenerateJob(Printer(), 1);
  TReportStandardPreview& w = Open();
  EXPECT_TRUE(w.Print->isEnabled());
  EXPECT_FALSE(w.PrintSetup->isEnabled());
}

TEST_F(ReportStandardPreviewTest, ToolBarHoldsItsButtonsInOrderWithCaptionsAccessKeysAndHints) {
  TReportStandardPreview& w = Open();
  struct Row {
    QToolButton* button;
    const char* caption;
    const char* hint;
  };
  const Row rows[] = {{w.ZoomFit, "I&nteira", "Página Inteira"},
                      {w.Zoom100, "&100%", "100%"},
                      {w.ZoomToWidth, "&Largura", "Largura da Página"},
                      {w.FirstPage, "&Primeira", "Primeira Página"},
                      {w.PreviousPage, "&Anterior", "Página Anterior"},
                      {w.ToolButton2, "P&róxima", "Próxima Página"},
                      {w.LastPage, "Ú&ltima", "Última Página"},
                      {w.PrintSetup, "&Configurar", "Configurar Impressora"},
                      {w.Print, "&Imprimir", "Imprimir"},
                      {w.SaveReport, "&Salvar", "Salvar Relatório"},
                      {w.LoadReport, "A&brir", "Abrir Relatório"},
                      {w.ExitButton, "&Fechar", ""}};
  // The tool bar's items in order: what its layout places left to right, also those a
  // narrow screen moves into the overflow menu.
  std::vector<QWidget*> items;
  for (QAction* a : w.ToolBar1->actions()) items.push_back(w.ToolBar1->widgetForAction(a));
  auto at = [&](QWidget* x) { return std::find(items.begin(), items.end(), x) - items.begin(); };
  ASSERT_EQ(items.size(), 18u);
  int index = 0;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.caption);
    EXPECT_EQ(r.button->text(), QString::fromUtf8(r.caption));
    EXPECT_EQ(r.button->toolTip(), QString::fromUtf8(r.hint));
    EXPECT_EQ(r.button->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
    EXPECT_FALSE(r.button->icon().pixmap(16, 16).isNull());
    EXPECT_GT(at(r.button), index);
    index = static_cast<int>(at(r.button));
  }
  // Dividers, 8 pixels wide, before the zoom group, between the groups and at the end.
  const std::vector<QWidget*> dividers = {w.ToolButton1, w.Separator1, w.Separator2, w.Separator3, w.Separator4};
  const int expectedAt[] = {0, 4, 9, 12, 15};
  for (size_t i = 0; i < dividers.size(); ++i) {
    EXPECT_EQ(at(dividers[i]), expectedAt[i]);
    EXPECT_EQ(dividers[i]->minimumWidth(), 8);
    EXPECT_EQ(dividers[i]->maximumWidth(), 8);
  }
  EXPECT_EQ(at(w.ExitButton), 16);
  // The control fills what the bars leave.
  EXPECT_EQ(w.ReportPreview->y(), w.ToolBar1->geometry().bottom() + 1);
  EXPECT_EQ(w.ReportPreview->geometry().bottom() + 1, w.StatusBar->y());
  EXPECT_EQ(w.ReportPreview->width(), w.width());
}

TEST_F(ReportStandardPreviewTest, ZoomButtonsFormOneGroupAndTheOneDownStaysDown) {
  TReportStandardPreview& w = OpenGenerated(1);
  Click(w.ZoomFit);
  EXPECT_TRUE(w.ZoomFit->isChecked());
  EXPECT_FALSE(w.ZoomToWidth->isChecked());
  EXPECT_EQ(w.ReportPreview->ZoomMode, zmFitPage);
  Click(w.Zoom100);
  EXPECT_TRUE(w.Zoom100->isChecked());
  EXPECT_FALSE(w.ZoomFit->isChecked());
  EXPECT_EQ(w.ReportPreview->Zoom, 100);
  EXPECT_EQ(w.ReportPreview->ZoomMode, zmCustom);
  Click(w.Zoom100);
  EXPECT_TRUE(w.Zoom100->isChecked());
  Click(w.ZoomToWidth);
  EXPECT_TRUE(w.ZoomToWidth->isChecked());
  EXPECT_EQ(w.ReportPreview->ZoomMode, zmFitWidth);
}

TEST_F(ReportStandardPreviewTest, AccessKeysClickTheirButtons) {
  TReportStandardPreview& w = OpenGenerated(3);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
  QTest::keyClick(&w, Qt::Key_N, Qt::AltModifier);  // I&nteira
  QTest::qWait(300);                                // a shortcut clicks with a short delay
  EXPECT_TRUE(w.ZoomFit->isChecked());
  EXPECT_EQ(w.ReportPreview->ZoomMode, zmFitPage);
  QTest::keyClick(&w, Qt::Key_R, Qt::AltModifier);  // P&róxima
  QTest::qWait(300);
  EXPECT_EQ(Counter(), "Page 2 of 3");
  // &Largura and Ú&ltima share their letter: the first of them in the bar takes it,
  // every time.
  for (int press = 0; press < 2; ++press) {
    Click(w.Zoom100);
    QTest::keyClick(&w, Qt::Key_L, Qt::AltModifier);
    QTest::qWait(300);
    EXPECT_TRUE(w.ZoomToWidth->isChecked());
    EXPECT_EQ(Counter(), "Page 2 of 3");
  }
}

TEST_F(ReportStandardPreviewTest, PagingKeysFollowTheTableAndTheControlDoesNotScrollAwayFromTheTop) {
  struct Case {
    Qt::Key key;
    Qt::KeyboardModifiers shift;
    int32_t from;
    int32_t to;
  };
  const Case cases[] = {
      {Qt::Key_PageDown, Qt::ControlModifier, 1, 5},
      {Qt::Key_PageDown, Qt::ControlModifier | Qt::ShiftModifier, 1, 2},
      {Qt::Key_PageDown, Qt::NoModifier, 2, 3},
      {Qt::Key_PageDown, Qt::AltModifier, 2, 3},
      {Qt::Key_PageUp, Qt::ControlModifier, 4, 1},
      {Qt::Key_PageUp, Qt::ControlModifier | Qt::AltModifier, 4, 3},
      {Qt::Key_PageUp, Qt::NoModifier, 4, 3},
      {Qt::Key_PageDown, Qt::ControlModifier | Qt::KeypadModifier, 1, 5},
      {Qt::Key_End, Qt::NoModifier, 2, 5},
      {Qt::Key_End, Qt::ShiftModifier | Qt::ControlModifier, 2, 5},
      {Qt::Key_Home, Qt::NoModifier, 4, 1},
      {Qt::Key_Home, Qt::AltModifier | Qt::ShiftModifier, 4, 1},
      {Qt::Key_PageDown, Qt::NoModifier, 5, 5},
      {Qt::Key_PageUp, Qt::NoModifier, 1, 1},
  };
  TReportStandardPreview& w = OpenGenerated(5);
  ASSERT_EQ(QApplication::focusWidget(), w.ReportPreview);
  // Fitted to the width, the page is taller than the control, so it could scroll.
  ASSERT_GT(w.ReportPreview->verticalScrollBar()->maximum(), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "key " << std::hex << c.key << " shift " << c.shift << " from " << c.from);
    w.ReportPreview->SetPageNumber(c.from);
    ASSERT_EQ(w.ReportPreview->PageNumber, c.from);
    QTest::keyClick(w.ReportPreview, c.key, c.shift);
    Application().ProcessMessages();
    EXPECT_EQ(w.ReportPreview->PageNumber, c.to);
    EXPECT_EQ(Counter(), QString("Page %1 of 5").arg(c.to));
    EXPECT_EQ(w.ReportPreview->verticalScrollBar()->value(), 0);
  }
  // Sent to the window itself (no child has it), a key pages just the same, once.
  w.ReportPreview->SetPageNumber(1);
  QTest::keyClick(&w, Qt::Key_PageDown);
  EXPECT_EQ(w.ReportPreview->PageNumber, 2);
  // Other keys still reach the control: the arrows scroll it.
  QTest::keyClick(w.ReportPreview, Qt::Key_Down);
  EXPECT_GT(w.ReportPreview->verticalScrollBar()->value(), 0);
}

TEST_F(ReportStandardPreviewTest, EveryPressOfItsOwnPagesOnceAndOtherWindowsKeysNever) {
  TReportStandardPreview& w = OpenGenerated(5);
  ASSERT_EQ(QApplication::focusWidget(), w.ReportPreview);
  // Presses that follow one another without a release in between (a key held down while
  // another goes down) are presses all the same, wherever in the window they land.
  QTest::keyPress(w.ReportPreview, Qt::Key_PageDown);
  QTest::keyPress(&w, Qt::Key_PageDown);
  QTest::keyPress(w.ReportPreview, Qt::Key_PageDown);
  QTest::keyRelease(w.ReportPreview, Qt::Key_PageDown);
  Application().ProcessMessages();
  EXPECT_EQ(Counter(), "Page 4 of 5");

  // Keys typed into another window of the program stay there.
  QWidget other;
  auto* edit = new QLineEdit(&other);
  other.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
  for (Qt::Key key : {Qt::Key_Home, Qt::Key_PageUp, Qt::Key_End, Qt::Key_Escape}) {
    QTest::keyClick(edit, key);
    QTest::keyClick(&other, key);
  }
  Application().ProcessMessages();
  EXPECT_EQ(Counter(), "Page 4 of 5");
  EXPECT_TRUE(w.isVisible());
  EXPECT_EQ(report_.Closes, 0);
}

TEST_F(ReportStandardPreviewTest, PagingButtonsMoveThroughThePagesAndRewriteTheCounterAtTheEnds) {
  TReportStandardPreview& w = OpenGenerated(3);
  Click(w.ToolButton2);
  EXPECT_EQ(Counter(), "Page 2 of 3");
  Click(w.LastPage);
  EXPECT_EQ(Counter(), "Page 3 of 3");
  Click(w.ToolButton2);
  EXPECT_EQ(Counter(), "Page 3 of 3");
  Click(w.PreviousPage);
  EXPECT_EQ(Counter(), "Page 2 of 3");
  Click(w.FirstPage);
  EXPECT_EQ(Counter(), "Page 1 of 3");
}

TEST_F(ReportStandardPreviewTest, ClosingDetachesTheControlBeforeTheReportFreesThePrinter) {
  enum How { EscKey, ExitButton, CloseBox };
  for (How how : {EscKey, ExitButton, CloseBox}) {
    SCOPED_TRACE(how);
    report_.Printer = std::make_unique<TReportPrinter>();
    report_.Printer->FOwnerReport = report_.Handle();
    report_.Closes = 0;
    rptest::GenerateJob(Printer(), 2);
    TReportPrinter* printer = report_.Printer.get();
    // Owned by the application as the preview factory leaves it, freed after closing.
    QPointer<TReportStandardPreview> w = TReportStandardPreview::CreateWithPrinter(Application(), printer);
    w->ShowAndRefresh();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.data()));
    Application().ProcessMessages();
    ASSERT_EQ(printer->Listener, w->ReportPreview->Handle());

    if (how == EscKey) QTest::keyClick(w->ReportPreview, Qt::Key_Escape);
    if (how == ExitButton) QTest::mouseClick(w->ExitButton, Qt::LeftButton);
    if (how == CloseBox) w->close();

    EXPECT_EQ(report_.Closes, 1);
    EXPECT_TRUE(report_.SenderWasPrinter);
    EXPECT_EQ(report_.ListenerAtClose, 0u);
    EXPECT_FALSE(report_.ShowingAtClose);
    EXPECT_EQ(report_.Printer, nullptr);
    ASSERT_FALSE(w.isNull());
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(w->ReportPreview->Source, nullptr);
    // A page-ready message queued for the detached control and a second close find no
    // printer to touch; then the application frees the window.
    PostMessage(w->ReportPreview->Handle(), WM_REPORTPAGEREADY, 2);
    w->close();
    EXPECT_EQ(report_.Closes, 1);
    Application().ProcessMessages();
    EXPECT_TRUE(w.isNull());
  }
}

TEST_F(ReportStandardPreviewTest, AWindowClosedWhileAZoomHandlesMessagesIsFreedOnlyAfterTheZoom) {
  rptest::GenerateJob(Printer(), 1);
  QPointer<TReportStandardPreview> w = TReportStandardPreview::CreateWithPrinter(Application(), report_.Printer.get());
  w->ShowAndRefresh();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w.data()));
  Application().ProcessMessages();
  // A message already queued when the zoom starts closes the window: the zoom handles
  // it, and its release, before fitting the page.
  TMessageWindow closer;
  closer.OnMessage(WM_USER + 7, [&](TMessage&) { w->close(); });
  PostMessage(closer.Handle(), WM_USER + 7);
  QTest::mouseClick(w->ZoomFit, Qt::LeftButton);
  ASSERT_FALSE(w.isNull());
  EXPECT_EQ(report_.Closes, 1);
  EXPECT_EQ(w->ReportPreview->ZoomMode, zmFitPage);
  Application().ProcessMessages();
  EXPECT_TRUE(w.isNull());
}

TEST_F(ReportStandardPreviewTest, OpeningAMissingFileShowsTheMessageAndChangesNothing) {
  TReportStandardPreview& w = OpenGenerated(2);
  QTest::keyClick(w.ReportPreview, Qt::Key_PageDown);
  fs::path missing = TestFolder() / "missing.QRP";

  QString dialogTitle, nameFilter, boxTitle, boxText, buttonText;
  QMessageBox::Icon icon = QMessageBox::Critical;
  int buttons = 0;
  QPoint boxCentre, screenCentre;
  auto typed = OnModal<QFileDialog>([&](QFileDialog* d) {
    dialogTitle = d->windowTitle();
    nameFilter = d->selectedNameFilter();
    TypeFileName(d, missing);
  });
  auto told = OnModal<QMessageBox>([&](QMessageBox* box) {
    boxTitle = box->windowTitle();
    boxText = box->text();
    icon = box->icon();
    buttons = box->buttons().size();
    buttonText = box->buttons().value(0) ? box->buttons().value(0)->text() : QString();
    boxCentre = box->frameGeometry().center();
    screenCentre = box->screen()->availableGeometry().center();
    QTest::keyClick(box, Qt::Key_Return);
  });
  Click(w.LoadReport);

  EXPECT_TRUE(*typed);
  ASSERT_TRUE(*told);
  EXPECT_EQ(dialogTitle, "Load report");
  EXPECT_EQ(nameFilter, "Report file (*.QRP)");
  EXPECT_EQ(boxText, "File does not exist");
  EXPECT_EQ(boxTitle, QString::fromStdString(Application().Title()));
  EXPECT_EQ(icon, QMessageBox::NoIcon);
  EXPECT_EQ(buttons, 1);
  EXPECT_EQ(buttonText, "OK");
  EXPECT_LE((boxCentre - screenCentre).manhattanLength(), 2);
  EXPECT_EQ(Counter(), "Page 2 of 2");
  EXPECT_TRUE(w.PrintSetup->isEnabled());
  EXPECT_EQ(Printer().PageTotal, 2);
  EXPECT_FALSE(Printer().FLoadedFromFile);
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(ReportStandardPreviewTest, OpeningAReportFileShowsItsFirstPageAlsoWhenPageOneWasShowing) {
  TReportStandardPreview& w = OpenGenerated(1);
  ASSERT_EQ(w.ReportPreview->PageNumber, 1);
  ASSERT_TRUE(w.PrintSetup->isEnabled());
  fs::path file = testpaths::Data("three-pages-raw.qrp");
  auto typed = OnModal<QFileDialog>([&](QFileDialog* d) { TypeFileName(d, file); });
  Click(w.LoadReport);

  ASSERT_TRUE(*typed);
  EXPECT_EQ(Counter(), "Page 1 of 3");
  EXPECT_FALSE(w.PrintSetup->isEnabled());
  EXPECT_TRUE(w.Print->isEnabled());
  ASSERT_TRUE(w.ReportPreview->FImage->FHasImage);
  EXPECT_EQ(w.ReportPreview->FImage->FShownImage->Bytes(), RawPage(file, 1));
  QTest::keyClick(w.ReportPreview, Qt::Key_End);
  EXPECT_EQ(Counter(), "Page 3 of 3");
  EXPECT_TRUE(boxes_.empty());
}

// Some files look ordinary but never end when read (/proc/kmsg): the dialog lists a
// folder holding one by the names alone, without reading into them, so it does not
// freeze while the user passes through.
TEST_F(ReportStandardPreviewTest, BrowsingAFolderOfFilesThatNeverEndDoesNotFreeze) {
  TReportStandardPreview& w = OpenGenerated(1);
  auto typed = OnModal<QFileDialog>([&](QFileDialog* d) { TypeFileName(d, "/proc/none.QRP"); });
  auto told = OnModal<QMessageBox>([&](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Return); });
  Click(w.LoadReport);

  ASSERT_TRUE(*typed);
  EXPECT_TRUE(*told);
  EXPECT_EQ(Counter(), "Page 1 of 1");
}

TEST_F(ReportStandardPreviewTest, AFileThatFailsToOpenGoesToTheErrorBoxAndTheWindowStaysUsable) {
  TReportStandardPreview& w = OpenGenerated(2);
  fs::path damaged = TestFolder() / "short.QRP";
  testfiles::WriteFile(damaged, {3, 0, 0x31, 1});
  auto typed = OnModal<QFileDialog>([&](QFileDialog* d) { TypeFileName(d, damaged); });
  Click(w.LoadReport);

  ASSERT_TRUE(*typed);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0], "Stream read error.");
  EXPECT_EQ(Counter(), "Page 1 of 2");
  EXPECT_TRUE(w.PrintSetup->isEnabled());
  Click(w.ToolButton2);  // still answers
  EXPECT_TRUE(w.isVisible());
}

TEST_F(ReportStandardPreviewTest, AFileThatFailsToOpenLeavesTheOpenReportShownSavedAndPrintedAsBefore) {
  TReportStandardPreview& w = OpenGenerated(1);
  const fs::path folder = TestFolder();
  const fs::path seven = folder / "seven.QRP";
  fs::copy_file(rptest::WriteGeneratedFile("window-failed-open-seven.qrp", 7), seven);
  OpenFile(seven);
  PressKey(Qt::Key_PageDown);
  PressKey(Qt::Key_PageDown);
  ASSERT_EQ(Counter(), "Page 3 of 7");

  // Shorter than a header; and 160 KB that claim a thousand million pages.
  testfiles::Bytes tooMany = testfiles::ReadFile(seven);
  tooMany.resize(160 * 1024, 0x5A);
  const uint32_t claim = 1000000000;
  std::memcpy(tooMany.data() + 8, &claim, 4);
  const testfiles::Bytes damaged[] = {{3, 0, 0x31, 1}, tooMany};
  for (const testfiles::Bytes& bytes : damaged) {
    SCOPED_TRACE(bytes.size());
    boxes_.clear();
    const fs::path bad = folder / "damaged.QRP";
    testfiles::WriteFile(bad, bytes);
    OpenFile(bad);
    ASSERT_EQ(boxes_, std::vector<std::string>{"Stream read error."});
    EXPECT_EQ(Counter(), "Page 3 of 7");
    EXPECT_EQ(ShownPage(), RawPage(seven, 3));
    EXPECT_FALSE(w.PrintSetup->isEnabled());
    EXPECT_TRUE(w.Print->isEnabled());
    // The pages after and before still come.
    Click(w.ToolButton2);
    EXPECT_EQ(Counter(), "Page 4 of 7");
    EXPECT_EQ(ShownPage(), RawPage(seven, 4));
    Click(w.PreviousPage);
    EXPECT_EQ(ShownPage(), RawPage(seven, 3));
  }
  EXPECT_EQ(boxes_.size(), 1u);

  // Saved, the report is the file that was open, byte for byte.
  const fs::path copy = folder / "copy.QRP";
  auto typed = OnModal<QFileDialog>([&](QFileDialog* d) { TypeFileName(d, copy); });
  Click(w.SaveReport);
  ASSERT_TRUE(*typed);
  EXPECT_EQ(testfiles::ReadFile(copy), testfiles::ReadFile(seven));
  // Printed, it gives its seven pages.
  const size_t documents = backend_->Documents().size();
  Click(w.Print);
  ASSERT_EQ(backend_->Documents().size(), documents + 1);
  EXPECT_TRUE(backend_->Documents().back().Ended);
  EXPECT_EQ(backend_->Documents().back().Pages.size(), 7u);
}

TEST_F(ReportStandardPreviewTest, APageThatCannotBeReadLeavesThePageShownBeforeUnderItsNumber) {
  TReportStandardPreview& w = OpenGenerated(1);
  const fs::path folder = TestFolder();
  const fs::path sound = rptest::WriteGeneratedFile("window-truncated-seven.qrp", 7);
  // Cut in the middle of page 4's record: pages 1 to 3 are whole, the header still
  // claims seven.
  testfiles::Bytes bytes = testfiles::ReadFile(sound);
  const size_t fourth = RecordStart(bytes, 4);
  bytes.resize(fourth + (U32At(bytes, fourth + 4) - fourth) / 2);
  const fs::path truncated = folder / "truncated.QRP";
  testfiles::WriteFile(truncated, bytes);
  OpenFile(truncated);
  ASSERT_EQ(Counter(), "Page 1 of 7");
  PressKey(Qt::Key_PageDown);
  PressKey(Qt::Key_PageDown);
  ASSERT_EQ(Counter(), "Page 3 of 7");
  const QImage before = w.ReportPreview->FImage->grab().toImage();

  PressKey(Qt::Key_PageDown);
  EXPECT_EQ(boxes_, std::vector<std::string>{"Stream read error."});
  EXPECT_EQ(Counter(), "Page 3 of 7");
  EXPECT_EQ(w.ReportPreview->PageNumber, 3);
  EXPECT_EQ(ShownPage(), RawPage(sound, 3));
  EXPECT_EQ(w.ReportPreview->FImage->grab().toImage(), before);
  // Paging on from there works as ever.
  PressKey(Qt::Key_PageUp);
  EXPECT_EQ(Counter(), "Page 2 of 7");
  EXPECT_EQ(ShownPage(), RawPage(sound, 2));
}

TEST_F(ReportStandardPreviewTest, SavingWithoutExtensionWritesNameDotQrpAndReplacesAnExistingFile) {
  TReportStandardPreview& w = OpenGenerated(2);
  fs::path folder = TestFolder();
  fs::path saved = folder / "saved.QRP";
  testfiles::WriteFile(saved, testfiles::Bytes(5000, 0xEE));

  QString dialogTitle, nameFilter;
  auto typed = OnModal<QFileDialog>([&](QFileDialog* d) {
    dialogTitle = d->windowTitle();
    nameFilter = d->selectedNameFilter();
    TypeFileName(d, folder / "saved");
  });
  Click(w.SaveReport);

  ASSERT_TRUE(*typed);
  EXPECT_EQ(dialogTitle, "Save report");
  EXPECT_EQ(nameFilter, "Report file(*.QRP)");
  EXPECT_FALSE(fs::exists(folder / "saved"));
  testfiles::Bytes bytes = testfiles::ReadFile(saved);
  ASSERT_GE(bytes.size(), 128u);
  EXPECT_LT(bytes.size(), 5000u);
  EXPECT_EQ(bytes[0], 3);
  int32_t pages = 0;
  std::memcpy(&pages, bytes.data() + 8, 4);
  EXPECT_EQ(pages, 2);
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(ReportStandardPreviewTest, ASaveThatFailsGoesToTheErrorBoxAndTheWindowStaysUsable) {
  TReportStandardPreview& w = OpenGenerated(2);
  // No file can be made in /proc, whoever runs the test.
  auto typed = OnModal<QFileDialog>([&](QFileDialog* d) { TypeFileName(d, "/proc/report"); });
  Click(w.SaveReport);

  ASSERT_TRUE(*typed);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0], "Cannot create file /proc/report.QRP.");
  Click(w.ToolButton2);
  EXPECT_EQ(Counter(), "Page 2 of 2");
}

TEST_F(ReportStandardPreviewTest, ProgressShowsOnlyStepsOfFiveAboveTheLastShownAndClearsAtZeroAndHundred) {
  Open();
  Printer().StartJob();
  struct Step {
    int32_t progress;
    const char* shown;
  };
  const Step steps[] = {{3, "0%"}, {5, "5%"}, {7, "5%"}, {12, "12%"}, {100, ""}, {50, ""}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.progress);
    Printer().ReportProgress(s.progress);
    Application().ProcessMessages();
    EXPECT_EQ(Progress(), s.shown);
  }
  EXPECT_EQ(window_->FLastShownProgress, 100);
  Printer().AbortJob();
}

TEST_F(ReportStandardPreviewTest, ProgressZeroClearsTheField) {
  Open();
  Printer().ReportProgress(0);
  Application().ProcessMessages();
  EXPECT_EQ(Progress(), "");
}

// --- the preview factory ------------------------------------------------------------

class PreviewInterfaceTest : public ReportStandardPreviewTest {
 protected:
  void TearDown() override {
    PreviewInterfaceClass = saved_;
    Application().DestroyComponents();
    ReportStandardPreviewTest::TearDown();
  }

  static std::vector<TReportStandardPreview*> Windows() {
    std::vector<TReportStandardPreview*> found;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* p = dynamic_cast<TReportStandardPreview*>(w)) found.push_back(p);
    return found;
  }

  TReportPreviewInterfaceClass saved_ = PreviewInterfaceClass;
};

TEST_F(PreviewInterfaceTest, TheStandardFactoryLeavesOneMaximizedWindowBoundToThePrinter) {
  UseStandardPreviewInterface();
  Printer().StartPreview();
  std::vector<TReportStandardPreview*> windows = Windows();
  ASSERT_EQ(windows.size(), 1u);
  TReportStandardPreview* w = windows[0];
  EXPECT_TRUE(w->isVisible());
  EXPECT_TRUE(w->windowState() & Qt::WindowMaximized);
  EXPECT_TRUE(Application().Owns(w));
  EXPECT_EQ(Printer().Listener, w->ReportPreview->Handle());
  EXPECT_TRUE(Printer().PreviewShowing);
  EXPECT_EQ(w->StatusBar->PanelText(1), "Page 1 of 0");
}

TEST_F(PreviewInterfaceTest, TheModalPreviewReturnsOnceItsWindowHasBeenClosed) {
  bool wasModal = false;
  auto closed = OnModal<QWidget>([&](QWidget* w) {
    wasModal = dynamic_cast<TReportStandardPreview*>(w) != nullptr;
    QTest::keyClick(w, Qt::Key_Escape);
  });
  TReportStandardPreviewInterface factory;
  factory.ShowPreviewModal(Printer());
  EXPECT_TRUE(*closed);
  EXPECT_TRUE(wasModal);
  EXPECT_EQ(report_.Closes, 1);
  Application().ProcessMessages();
  EXPECT_TRUE(Windows().empty());
}

TEST_F(PreviewInterfaceTest, TheBaseFactoryOpensNothingAndTheReportsOwnPreviewComesFirst) {
  PreviewInterfaceClass = &MakePreviewInterface<TReportPreviewInterface>;
  TReportPreviewInterface base;
  EXPECT_EQ(base.ShowPreview(Printer()), nullptr);
  EXPECT_EQ(base.ShowPreviewModal(Printer()), nullptr);
  Printer().StartPreview();
  EXPECT_TRUE(Windows().empty());
  EXPECT_FALSE(Printer().PreviewShowing);

  UseStandardPreviewInterface();
  int own = 0;
  Printer().OnPreview = [&](TReportPrinter& sender) { own += &sender == &Printer(); };
  Printer().StartPreview();
  EXPECT_EQ(own, 1);
  EXPECT_TRUE(Windows().empty());
}

}  // namespace
