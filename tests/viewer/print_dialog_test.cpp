// The print dialog component on scripted printers and a scripted common dialog: the
// record it hands the dialog, what it takes back, the task-modal run, the hook that
// centres and subclasses the dialog's window, and the help hook.
#include "viewer/print_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QWidget>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "platform/app.h"
#include "platform/errors.h"
#include "platform/print/devmode.h"
#include "viewer/devmode_fixture.h"
#include "platform/print/print_dlg.h"
#include "platform/print/scripted_backend.h"
#include "platform/screen.h"
#include "platform/windows.h"

namespace {

using devmodetest::ReadDevMode;
using devmodetest::WriteDevMode;

TScriptedPrinter MakePrinter(const std::string& device, const std::string& driver, const std::string& port) {
  TScriptedPrinter p;
  p.Device = device;
  p.Driver = driver;
  p.Port = port;
  return p;
}

// A fresh application-wide printer object on scripted printers, and a scripted common
// dialog in place of Qt's.
class PrintDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    UsePrinters({MakePrinter("Alpha", "Alpha Driver", "usb://alpha"), MakePrinter("Beta", "Beta Driver", "usb://beta")});
    oldDialog_ = SetPrintDlgFunction([this](PRINTDLGA& pd) {
      // Copied before the script runs, so `seen` keeps the record as Execute passed it, whatever
      // the script changes afterwards.
      seen = pd;
      seenDevNamesValid = ReadDevNames(pd.hDevNames, seenNames);
      // The block's contents are read now because a cancelled Execute frees the block before the
      // test can look at it.
      if (pd.hDevMode != 0) seenDevMode = ReadDevMode(pd.hDevMode);
      // Zero is the dialog's answer for Cancel, so a test without a script sees Execute return
      // false.
      return script ? script(pd) : 0;
    });
  }
  // The printer object made on the scripted printers is dropped while their backend is still
  // installed; only then does the earlier backend come back.
  void TearDown() override {
    SetPrintDlgFunction(std::move(oldDialog_));
    SetGlobalPrinter(nullptr);
    SetPrintBackend(std::move(oldBackend_));
    Screen().Unfix();
  }

  // A test may call this again to swap the printers SetUp installed. Each call makes a new global
  // printer object, so nothing selected on the former printers carries over, and `backend` points
  // at the new list.
  void UsePrinters(std::vector<TScriptedPrinter> printers) {
    auto b = std::make_unique<TScriptedBackend>(std::move(printers), 0);
    backend = b.get();
    auto old = SetPrintBackend(std::move(b));
    // Once `oldBackend_` holds the backend from before the test, a later call leaves it alone. The
    // scripted backend being replaced then stays in `old` and dies at the end of this function,
    // after its printer object has been replaced.
    if (!oldBackend_) oldBackend_ = std::move(old);
    SetGlobalPrinter(std::make_unique<TPrinter>());
  }

  // The dialog answers OK with the names of printer `index` and the DEVMODE `dm`.
  static void ChooseOk(PRINTDLGA& pd, const TScriptedPrinter& p, const DEVMODEA& dm) {
    // The names block is replaced and its predecessor freed here, since the record can hold only
    // one handle. The settings block is instead overwritten in place, so its handle stays the one
    // Execute passed, unless there was none.
    if (pd.hDevNames != 0) GlobalFree(pd.hDevNames);
    pd.hDevNames = MakeDevNamesBlock({p.Driver, p.Device, p.Port, 0});
    if (pd.hDevMode == 0) pd.hDevMode = GlobalAlloc(GHND, sizeof(DEVMODEA));
    WriteDevMode(pd.hDevMode, dm);
  }

  TScriptedBackend* backend = nullptr;
  std::function<int32_t(PRINTDLGA&)> script;
  // These four fields describe the record on entry to the latest dialog call. `seenDevMode` keeps
  // its former value when a record comes without settings.
  PRINTDLGA seen{};
  TDevNames seenNames;
  bool seenDevNamesValid = false;
  DEVMODEA seenDevMode{};

 private:
  TPrintDlgFunction oldDialog_;
  std::unique_ptr<TPrintBackend> oldBackend_;
};

}  // namespace

// The two hook flags, 0x3000, are in every expected value. An option left out adds its restricting
// flag: the second case, with no options, gets PD_HIDEPRINTTOFILE (0x100000), PD_NOWARNING (0x80),
// PD_NOPAGENUMS (8) and PD_NOSELECTION (4), which makes 0x10308C. The range, collation and
// print-to-file bits come on top, as in the third case, where 0x20, 0x10 and 1 are among them.
TEST_F(PrintDialogTest, TheRecordCarriesTheFlagsOfTheProperties) {
  struct Case {
    TPrintDialogOptions options;
    TPrintRange range;
    bool collate, toFile;
    uint32_t flags;
  };
  const Case cases[] = {
      {poPageNums | poWarning, prAllPages, false, false, 0x103004},
      {0, prAllPages, false, false, 0x10308C},
      {poPrintToFile | poSelection | poHelp | poDisablePrintToFile, prSelection, true, true, 0x838B9},
      {poPageNums | poSelection | poWarning | poPrintToFile, prPageNums, false, false, 0x3002},
  };
  for (const Case& c : cases) {
    TReportPrintDialog d;
    d.Options = c.options;
    d.PrintRange = c.range;
    d.Collate = c.collate;
    d.PrintToFile = c.toFile;
    EXPECT_FALSE(d.Execute());
    EXPECT_EQ(seen.Flags, c.flags) << std::hex << int(c.options) << " range " << int(c.range);
  }
}

TEST_F(PrintDialogTest, TheRecordStartsFromACopyOfThePrinterObjectsSettingsAndItsNames) {
  std::string device, driver, port;
  HGLOBAL own = 0;
  // Beta, the second printer, is selected so that the names expected below can only come from the
  // printer object's current choice.
  Printer().SetPrinterIndex(1);
  Printer().SetCopies(4);
  Printer().GetPrinter(device, driver, port, own);

  TReportPrintDialog d;
  d.Execute();
  // The size of the byte-packed 32-bit record: six 4-byte fields, five 16-bit numbers and eight
  // more 4-byte fields, 24 + 10 + 32.
  EXPECT_EQ(seen.lStructSize, 66u);
  EXPECT_EQ(seen.hwndOwner, Application().Handle());
  // The printer object's 4 copies travel inside the DEVMODE; the record's own count stays 0.
  EXPECT_EQ(seen.nCopies, 0);
  EXPECT_EQ(seen.lpfnPrintHook, &PrintDialogHook);
  EXPECT_EQ(seen.lpfnSetupHook, &PrintDialogHook);
  EXPECT_EQ(seen.hDC, 0u);
  EXPECT_NE(seen.hDevMode, own) << "the dialog gets a copy, never the printer object's block";
  EXPECT_EQ(+seenDevMode.dmCopies, 4);
  ASSERT_TRUE(seenDevNamesValid);
  EXPECT_EQ(seenNames.Device, "Beta");
  EXPECT_EQ(seenNames.Driver, "Beta Driver");
  EXPECT_EQ(seenNames.Port, "usb://beta");
  EXPECT_EQ(d.FDeviceBuf, "Beta");
  // Cancelled: the copies are freed, the printer object's block is still its own.
  EXPECT_FALSE(GlobalIsValid(seen.hDevMode));
  EXPECT_FALSE(GlobalIsValid(seen.hDevNames));
  EXPECT_TRUE(GlobalIsValid(own));
}

// Each offset counts from the start of the block and each name ends in a zero byte. The four
// 16-bit offsets take 8 bytes, "Driver08" with its zero 9, so the device is at 17; "P2" takes 3,
// so the port is at 20; "LPT1:" takes 6, which ends the block at 26.
TEST_F(PrintDialogTest, TheNamesBlockHoldsDriverDeviceAndPortAfterTheFourOffsets) {
  UsePrinters({MakePrinter("P2", "Driver08", "LPT1:")});
  script = [](PRINTDLGA& pd) {
    EXPECT_EQ(GlobalSize(pd.hDevNames), 26u);
    const char* p = static_cast<const char*>(GlobalLock(pd.hDevNames));
    DEVNAMES head;
    std::memcpy(&head, p, sizeof head);
    EXPECT_EQ(head.wDriverOffset, 8);
    EXPECT_EQ(head.wDeviceOffset, 17);
    EXPECT_EQ(head.wOutputOffset, 20);
    EXPECT_EQ(head.wDefault, 0);
    // The length 18 is given explicitly because the text has zero bytes inside, at the first of
    // which a plain C string would end.
    EXPECT_EQ(std::string(p + 8, 26 - 8), std::string("Driver08\0P2\0LPT1:\0", 18));
    GlobalUnlock(pd.hDevNames);
    return 0;
  };
  TReportPrintDialog d;
  d.Execute();
}

TEST_F(PrintDialogTest, NamesOfAnyLengthAreKeptWholeAndThoseTooLongForTheBlockGiveNone) {
  std::string longName(300, 'n');
  UsePrinters({MakePrinter(longName, "D", "p")});
  TReportPrintDialog d;
  d.Execute();
  EXPECT_EQ(d.FDeviceBuf, longName);
  ASSERT_TRUE(seenDevNamesValid);
  EXPECT_EQ(seenNames.Device, longName);

  // With driver "D" the device starts at 10, and the port would start at 10 + 70001 = 70011, more
  // than a 16-bit offset holds. Only the names are left out then: the settings still go to the
  // dialog and FDeviceBuf still has the whole name.
  std::string huge(70000, 'h');
  UsePrinters({MakePrinter(huge, "D", "p")});
  TReportPrintDialog e;
  e.Execute();
  EXPECT_EQ(e.FDeviceBuf, huge);
  EXPECT_EQ(seen.hDevNames, 0u) << "16-bit offsets cannot reach past 65535 bytes";
  EXPECT_NE(seen.hDevMode, 0u);
}

TEST_F(PrintDialogTest, APrinterWithoutSettingsPassesNeitherNamesNorSettings) {
  TScriptedPrinter closed = MakePrinter("Closed", "Closed Driver", "usb://closed");
  // A printer that cannot be opened yields no settings block, and its names are withheld too,
  // although they are known and short enough.
  closed.CanOpen = false;
  UsePrinters({closed});
  TReportPrintDialog d;
  d.Execute();
  EXPECT_EQ(seen.hDevMode, 0u);
  EXPECT_EQ(seen.hDevNames, 0u);
}

// Going out, 65537 becomes 1, 70000 becomes 70000 - 65536 = 4464, 65536 becomes 0 and 131071
// becomes 65535. Coming back, 40000 must not be read as a signed 16-bit number, which would give
// -25536.
TEST_F(PrintDialogTest, PageNumbersTravelAsTheirLow16BitsAndComeBackUnsigned) {
  script = [](PRINTDLGA& pd) {
    // Clears both range bits, selection and page numbers, before setting one of them.
    pd.Flags = (pd.Flags & ~3u) | PD_PAGENUMS;
    pd.nFromPage = 40000;
    pd.nToPage = 65535;
    pd.nCopies = 2;
    return 1;
  };
  TReportPrintDialog d;
  d.FromPage = 65537;
  d.ToPage = 70000;
  d.MinPage = 65536;
  d.MaxPage = 131071;
  ASSERT_TRUE(d.Execute());
  EXPECT_EQ(seen.nFromPage, 1);
  EXPECT_EQ(seen.nToPage, 4464);
  EXPECT_EQ(seen.nMinPage, 0);
  EXPECT_EQ(seen.nMaxPage, 65535);
  EXPECT_EQ(d.FromPage, 40000);
  EXPECT_EQ(d.ToPage, 65535);
  EXPECT_EQ(d.PrintRange, prPageNums);
}

// Selection wins when both range bits are set, and all pages is the absence of both, as
// PD_ALLPAGES is 0.
TEST_F(PrintDialogTest, TheReturnedFlagsGiveRangeCollationAndPrintToFile) {
  struct Case {
    uint32_t flags;
    TPrintRange range;
    bool collate, toFile;
  };
  const Case cases[] = {
      {PD_SELECTION | PD_PAGENUMS, prSelection, false, false},
      {PD_PAGENUMS | PD_COLLATE, prPageNums, true, false},
      {PD_ALLPAGES | PD_PRINTTOFILE, prAllPages, false, true},
  };
  for (const Case& c : cases) {
    script = [&](PRINTDLGA& pd) {
      pd.Flags = c.flags;
      pd.nCopies = 1;
      return 1;
    };
    TReportPrintDialog d;
    d.PrintRange = prPageNums;
    // Collation and print-to-file start as the opposite of what is expected, so a property Execute
    // failed to write would show.
    d.Collate = !c.collate;
    d.PrintToFile = !c.toFile;
    ASSERT_TRUE(d.Execute());
    EXPECT_EQ(d.PrintRange, c.range) << std::hex << c.flags;
    EXPECT_EQ(d.Collate, c.collate) << std::hex << c.flags;
    EXPECT_EQ(d.PrintToFile, c.toFile) << std::hex << c.flags;
  }
}

// A dialog answer of 1 means the count is to be found in the settings: 1 with dmCopies 3 gives 3.
// Another answer overrides them: 2 with dmCopies 1 gives 2, and the printer object must report 2
// as well.
TEST_F(PrintDialogTest, CopiesComeFromTheSettingsWhenTheDialogAnswersOneElseFromTheDialog) {
  struct Case {
    uint16_t nCopies;
    int16_t dmCopies;
    int32_t copies;
  };
  for (const Case& c : {Case{1, 3, 3}, Case{2, 1, 2}}) {
    script = [&](PRINTDLGA& pd) {
      DEVMODEA dm = ReadDevMode(pd.hDevMode);
      dm.dmCopies = c.dmCopies;
      WriteDevMode(pd.hDevMode, dm);
      pd.nCopies = c.nCopies;
      return 1;
    };
    TReportPrintDialog d;
    ASSERT_TRUE(d.Execute());
    EXPECT_EQ(d.Copies, c.copies);
    EXPECT_EQ(Printer().Copies(), c.copies);
  }
}

TEST_F(PrintDialogTest, OkSelectsTheChosenPrinterWithTheReturnedSettings) {
  HGLOBAL returned = 0, names = 0;
  script = [&](PRINTDLGA& pd) {
    DEVMODEA dm = ReadDevMode(pd.hDevMode);
    dm.dmOrientation = DMORIENT_LANDSCAPE;
    ChooseOk(pd, backend->Script()[1], dm);
    // Noted inside the script, because the record belongs to Execute and the test cannot reach it
    // afterwards. `names` is the block ChooseOk just made, not the one in `seen`.
    returned = pd.hDevMode;
    names = pd.hDevNames;
    pd.nCopies = 1;
    return 1;
  };
  TReportPrintDialog d;
  ASSERT_TRUE(d.Execute());
  // Beta is found by its own name and port: no new entry next to it.
  EXPECT_EQ(Printer().PrinterIndex(), 1);
  EXPECT_EQ(Printer().Printers().size(), 2u);
  std::string device, driver, port;
  HGLOBAL held = 0;
  Printer().GetPrinter(device, driver, port, held);
  EXPECT_EQ(held, returned) << "the printer object takes the dialog's block over";
  EXPECT_EQ(Printer().Orientation(), poLandscape);
  EXPECT_FALSE(GlobalIsValid(names));
}

TEST_F(PrintDialogTest, CancelLeavesThePropertiesAndThePrinterObjectAsTheyWere) {
  Printer().SetPrinterIndex(1);
  Printer().SetCopies(4);
  std::string device, driver, port;
  HGLOBAL before = 0;
  Printer().GetPrinter(device, driver, port, before);
  // A copy of the contents, taken beforehand, since an unchanged handle alone would not show that
  // the settings behind it were untouched.
  DEVMODEA settingsBefore = ReadDevMode(before);

  script = [&](PRINTDLGA& pd) {
    // The dialog changed everything before the user pressed Cancel.
    DEVMODEA dm = ReadDevMode(pd.hDevMode);
    dm.dmCopies = 9;
    dm.dmOrientation = DMORIENT_LANDSCAPE;
    ChooseOk(pd, backend->Script()[0], dm);
    pd.Flags = PD_PAGENUMS | PD_COLLATE | PD_PRINTTOFILE;
    pd.nFromPage = 2;
    pd.nToPage = 3;
    pd.nCopies = 9;
    return 0;
  };
  TReportPrintDialog d;
  d.SetCopies(4);
  d.FromPage = 5;
  d.ToPage = 6;
  EXPECT_FALSE(d.Execute());
  EXPECT_EQ(d.Copies, 4);
  EXPECT_EQ(d.FromPage, 5);
  EXPECT_EQ(d.ToPage, 6);
  EXPECT_EQ(d.PrintRange, prAllPages);
  EXPECT_FALSE(d.Collate);
  EXPECT_FALSE(d.PrintToFile);
  HGLOBAL after = 0;
  Printer().GetPrinter(device, driver, port, after);
  EXPECT_EQ(device, "Beta");
  EXPECT_EQ(after, before);
  EXPECT_EQ(std::memcmp(&settingsBefore, GlobalLock(after), sizeof(DEVMODEA)), 0);
  GlobalUnlock(after);
  // The blocks the dialog left in the record are freed.
  EXPECT_FALSE(GlobalIsValid(seen.hDevMode));
  EXPECT_FALSE(GlobalIsValid(seen.hDevNames));
}

TEST_F(PrintDialogTest, PrinterErrorsPropagateWithNothingLeftDisabledOrHooked) {
  // With no printers there is no default to fall back on, so Execute throws instead of opening the
  // dialog.
  UsePrinters({});
  QWidget other;
  other.show();
  TReportPrintDialog d;
  try {
    d.Execute();
    ADD_FAILURE() << "no exception";
  } catch (const EPrinter& e) {
    EXPECT_STREQ(e.what(), "There is no default printer currently selected");
  }
  EXPECT_TRUE(other.isEnabled());
}

// --- the task-modal run and the dialog's window ------------------------------------

namespace {

// Adds a record of the help topics the application is asked to open. OnHelp captures the fixture,
// so it is cleared before the fixture goes away.
class RunModalTest : public PrintDialogTest {
 protected:
  void SetUp() override {
    PrintDialogTest::SetUp();
    Application().OnHelp = [this](int32_t context) { helps.push_back(context); };
  }
  void TearDown() override {
    Application().OnHelp = nullptr;
    PrintDialogTest::TearDown();
  }
  std::vector<int32_t> helps;
};

}  // namespace

TEST_F(RunModalTest, OtherWindowsAreOffAndTheHelpHookOnOnlyWhileTheDialogRuns) {
  QWidget shown, hidden, alreadyOff;
  shown.show();
  alreadyOff.show();
  alreadyOff.setEnabled(false);
  shown.activateWindow();
  // Lets the activation take effect, so that GetActiveWindow gives `shown`, the window that must
  // be active again after each run.
  QApplication::processEvents();
  HWND active = GetActiveWindow();
  ASSERT_EQ(FindWidget(active), &shown);

  TReportPrintDialog d;
  d.HelpContext = 42;
  // The second round leaves the run by an exception. Windows, help hook and active window must be
  // restored just as after a normal return.
  for (bool throws : {false, true}) {
    auto run = [&](void*) -> int32_t {
      EXPECT_FALSE(shown.isEnabled());
      EXPECT_TRUE(hidden.isEnabled()) << "hidden windows are left alone";
      // The help message goes to the application's window, not the dialog's; the hook that
      // RunModal installs turns it into a request for topic 42.
      EXPECT_EQ(SendMessage(Application().Handle(), HelpMessageId), 0);
      EXPECT_EQ(helps, std::vector<int32_t>{42});
      helps.clear();
      // The dialog's own window becomes the active one while it runs.
      QWidget dialog;
      dialog.show();
      dialog.activateWindow();
      QApplication::processEvents();
      if (throws) throw std::runtime_error("dialog failed");
      return 7;
    };
    if (throws)
      EXPECT_THROW(d.RunModal(run, nullptr), std::runtime_error);
    else
      EXPECT_EQ(d.RunModal(run, nullptr), 7);
    EXPECT_TRUE(shown.isEnabled());
    EXPECT_FALSE(alreadyOff.isEnabled()) << "a window that was off stays off";
    SendMessage(Application().Handle(), HelpMessageId);
    EXPECT_TRUE(helps.empty()) << "the hook is gone";
    QApplication::processEvents();
    EXPECT_EQ(GetActiveWindow(), active);
  }
}

// A zero HelpContext means no topic, so the message is left unhandled and OnHelp is not called.
TEST_F(RunModalTest, HelpHookAnswersOnlyTheHelpMessageAndOnlyWithATopic) {
  struct Case {
    uint32_t msg;
    THelpContext context;
    bool handled;
  };
  const Case cases[] = {{HelpMessageId, 0, false}, {HelpMessageId, 5, true}, {WM_USER, 5, false}};
  for (const Case& c : cases) {
    TReportPrintDialog d;
    d.HelpContext = c.context;
    TMessage m;
    m.Msg = c.msg;
    EXPECT_EQ(d.HelpHook(m), c.handled) << c.msg << " " << c.context;
    EXPECT_EQ(helps, c.handled ? std::vector<int32_t>{c.context} : std::vector<int32_t>{});
    helps.clear();
  }
  EXPECT_EQ(HelpMessageId, RegisterWindowMessage("COMMDLG_HELP"));
  // Registered window messages are numbered from 0xC000 up, clear of the WM_USER range.
  EXPECT_GE(HelpMessageId, 0xC000u);
}

// Left is (800 - width) / 2 and top is (600 - height) / 3, with integer division towards zero. A
// window of 803 x 401 gives -3 / 2 = -1 and 199 / 3 = 66; one of 801 x 605 gives -1 / 2 = 0 and -5
// / 3 = -1. Oversized windows therefore start slightly off the screen instead of being clamped to
// 0.
TEST_F(RunModalTest, TheHookCentresTheDialogAThirdFromTheTop) {
  Screen().Fix({96, 800, 600, 212, 159});
  struct Case {
    int w, h, x, y;
  };
  for (const Case& c : {Case{803, 401, -1, 66}, Case{400, 300, 200, 100}, Case{801, 605, 0, -1}}) {
    QWidget window;
    window.resize(c.w, c.h);
    // Called outside any run, with no component waiting for a window, the hook still centres and
    // returns 0.
    EXPECT_EQ(PrintDialogHook(WidgetHandle(&window), WM_INITDIALOG, 0, 0), 0u);
    TRect r;
    ASSERT_TRUE(GetWindowRect(WidgetHandle(&window), r));
    EXPECT_EQ(r.Left, c.x) << c.w << "x" << c.h;
    EXPECT_EQ(r.Top, c.y) << c.w << "x" << c.h;
    EXPECT_EQ(r.Width(), c.w);
  }
}

TEST_F(RunModalTest, TheDialogsWindowRunsTheComponentsProcedureFromItsInitialisationToItsEnd) {
  std::vector<std::string> events;
  TMessageWindow dialogWindow;  // the dialog's own procedure
  dialogWindow.OnMessage(WM_USER, [](TMessage& m) { m.Result = 42; });
  dialogWindow.OnMessage(WM_DESTROY, [&](TMessage&) { events.push_back("own destroy"); });
  HWND wnd = dialogWindow.Handle();

  TReportPrintDialog d;
  d.OnShow = [&](void* sender) {
    EXPECT_EQ(sender, &d);
    events.push_back("show");
  };
  d.OnClose = [&](void*) { events.push_back("close"); };
  d.RunModal(
      [&](void*) -> int32_t {
        // WM_INITDIALOG is where the waiting component takes the window: it sets FDialogWnd,
        // raises OnShow and puts its own procedure before the window's.
        PrintDialogHook(wnd, WM_INITDIALOG, 0, 0);
        EXPECT_EQ(d.FDialogWnd, wnd);
        // A second dialog opened from the first finds nothing pending.
        TMessageWindow setup;
        // The single "show" in the expected events proves that this second window was not taken.
        PrintDialogHook(setup.Handle(), WM_INITDIALOG, 0, 0);
        EXPECT_EQ(SendMessage(wnd, WM_USER), 42) << "passed on to the dialog's own procedure";
        // Sent in the order in which a window ends. The window's own procedure sees WM_DESTROY
        // before OnClose is raised, and afterwards FDialogWnd is 0.
        SendMessage(wnd, WM_DESTROY);
        SendMessage(wnd, WM_NCDESTROY);
        return 0;
      },
      nullptr);
  EXPECT_EQ(events, (std::vector<std::string>{"show", "own destroy", "close"}));
  EXPECT_EQ(d.FDialogWnd, 0u);
  EXPECT_EQ(SendMessage(wnd, WM_USER), 0) << "after its end the window goes unanswered";
}

TEST_F(RunModalTest, ExecuteShowsTheDialogCentredAndEndsItsWindowBeforeReturning) {
  Screen().Fix({96, 800, 600, 212, 159});
  TRect placed;
  script = [&](PRINTDLGA& pd) {
    QDialog dialog;
    dialog.resize(803, 401);
    HWND wnd = WidgetHandle(&dialog);
    // Goes through the hook in the record, as the common dialog would, so this covers the whole
    // path from Execute to the window.
    pd.lpfnPrintHook(wnd, WM_INITDIALOG, 0, reinterpret_cast<LPARAM>(&pd));
    // Read while the window still exists; the expected -1 and 66 are (800 - 803) / 2 and (600 -
    // 401) / 3.
    GetWindowRect(wnd, placed);
    // Ending the window is what raises OnClose and clears FDialogWnd, both checked once Execute
    // has returned.
    DestroyWindow(wnd);
    return 0;
  };
  TReportPrintDialog d;
  int shows = 0, closes = 0;
  d.OnShow = [&](void*) { ++shows; };
  d.OnClose = [&](void*) { ++closes; };
  EXPECT_FALSE(d.Execute());
  EXPECT_EQ(placed.Left, -1);
  EXPECT_EQ(placed.Top, 66);
  EXPECT_EQ(shows, 1);
  EXPECT_EQ(closes, 1);
  EXPECT_EQ(d.FDialogWnd, 0u);
}
