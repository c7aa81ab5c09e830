// The Print setup command on scripted printers and a scripted common dialog: what the
// dialog opens with, what OK stores in the report, and what Cancel and the printer
// object's errors leave alone.
#include "viewer/print_setup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "platform/errors.h"
#include "platform/print/devmode.h"
#include "viewer/devmode_fixture.h"
#include "platform/print/print_dlg.h"
#include "platform/print/scripted_backend.h"
#include "viewer/report_driver.h"

namespace {

using devmodetest::ReadDevMode;
using devmodetest::WriteDevMode;

// Runs ShowPrintSetupDialog against scripted printers and a dialog function the fixture installs
// in place of the common dialog. That function first records what it was opened with in `seen`,
// `seenDevMode` and `seenNames`, then passes the request to `answer`, or returns 0 (Cancel) when
// no answer is set. Choose builds an answer that edits the request as a user pressing OK would.
// Use replaces the backend together with the global printer object, and a test may call it again
// for another set of queues. The last test goes on to print, changing the queues between start,
// dialog and print.
TScriptedPrinter MakePrinter(const std::string& device) {
  TScriptedPrinter p;
  p.Device = device;
  p.Driver = device + " Driver";
  p.Port = "usb://" + device;
  return p;
}

class PrintSetupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Use({MakePrinter("Alpha"), MakePrinter("Beta")});
    oldDialog_ = SetPrintDlgFunction([this](PRINTDLGA& pd) {
      // Recording comes before the answer runs, so the seen values show how the dialog opened and
      // not what the user made of it.
      ++runs;
      seen = pd;
      seenDevMode = ReadDevMode(pd.hDevMode);
      ReadDevNames(pd.hDevNames, seenNames);
      return answer ? answer(pd) : 0;
    });
  }
  // The report's printer and then the global printer object go first, while the scripted backend
  // is still installed; the previous backend comes back last.
  void TearDown() override {
    report.FCurrentPrinter.reset();
    SetPrintDlgFunction(std::move(oldDialog_));
    SetGlobalPrinter(nullptr);
    SetPrintBackend(std::move(oldBackend_));
  }

  // The backend belongs to SetPrintBackend's side, and `backend` only borrows it until the next
  // Use. A filled oldBackend_ is not overwritten, so a second call does not mistake a scripted
  // backend for the one to restore. The replaced backend stays in `old` until the new TPrinter is
  // in place.
  void Use(std::vector<TScriptedPrinter> printers) {
    auto b = std::make_unique<TScriptedBackend>(std::move(printers), 0);
    backend = b.get();
    auto old = SetPrintBackend(std::move(b));
    if (!oldBackend_) oldBackend_ = std::move(old);
    SetGlobalPrinter(std::make_unique<TPrinter>());
  }

  // Sets just the state and the page count; no page is generated.
  void CompletePrinter(int32_t pages) {
    report.FCurrentPrinter = std::make_unique<TReportPrinter>();
    report.FCurrentPrinter->State = jsComplete;
    report.FCurrentPrinter->PageTotal = pages;
  }

  // The user picks printer `index`, the orientation, the copies (made by the driver,
  // so the dialog answers 1) and a range (0, 0: all pages; -1: the selection).
  void Choose(int32_t index, int16_t orientation, int16_t copies, int32_t from, int32_t to) {
    // The arguments are captured by value because the dialog runs after Choose has returned. The
    // printer itself is looked up when the dialog runs, in the queues of that moment.
    answer = [=, this](PRINTDLGA& pd) {
      const TScriptedPrinter& p = backend->Script()[index];
      DEVMODEA dm = ReadDevMode(pd.hDevMode);
      if (index != seenIndex()) {
        dm = p.DevMode;  // another printer starts from its own defaults
        // Letter is a marker: the report stays on A4, so a paper size leaking from the other
        // printer's settings would show up.
        dm.dmPaperSize = DMPAPER_LETTER;
      }
      dm.dmOrientation = orientation;
      dm.dmCopies = copies;
      std::memcpy(pd.hDevMode ? GlobalLock(pd.hDevMode) : nullptr, &dm, sizeof dm);
      GlobalUnlock(pd.hDevMode);
      // The names block is replaced by a new one, while the device mode above is rewritten in
      // place. The code under test therefore has to read hDevNames from pd after the dialog
      // returns.
      GlobalFree(pd.hDevNames);
      pd.hDevNames = MakeDevNamesBlock({p.Driver, p.Device, p.Port, 0});
      pd.Flags &= ~(PD_SELECTION | PD_PAGENUMS);
      if (from < 0) {
        pd.Flags |= PD_SELECTION;
      } else if (from > 0) {
        pd.Flags |= PD_PAGENUMS;
        pd.nFromPage = static_cast<uint16_t>(from);
        pd.nToPage = static_cast<uint16_t>(to);
      }
      pd.nCopies = 1;
      return 1;
    };
  }
  // Any device but Beta counts as 0. Gamma, at index 2 in the last test, thus differs from either
  // result and starts from its own defaults.
  int32_t seenIndex() const { return seenNames.Device == "Beta" ? 1 : 0; }

  TReport report;
  TScriptedBackend* backend = nullptr;
  std::function<int32_t(PRINTDLGA&)> answer;
  int runs = 0;
  // A copy of the structure holds just the handles, so the blocks behind them are read into the
  // two members below while the dialog runs.
  PRINTDLGA seen{};
  DEVMODEA seenDevMode{};
  TDevNames seenNames;

 private:
  TPrintDlgFunction oldDialog_;
  std::unique_ptr<TPrintBackend> oldBackend_;
};

}  // namespace

TEST_F(PrintSetupTest, TheDialogOpensOnTheReportsPrinterOrientationAndCopiesWithItsPages) {
  CompletePrinter(1);
  report.PrinterSettings.DeviceIndex = 1;
  report.PrinterSettings.Copies = 3;
  report.Page.SetOrientation(poLandscape);
  ShowPrintSetupDialog(report, nullptr);
  ASSERT_EQ(runs, 1);
  EXPECT_EQ(seenNames.Device, "Beta");
  // The unary plus gives the macro an int copy instead of a reference to the structure's field.
  EXPECT_EQ(+seenDevMode.dmOrientation, DMORIENT_LANDSCAPE);
  EXPECT_EQ(+seenDevMode.dmCopies, 3);
  EXPECT_EQ(seen.Flags, 0x103004u);
  EXPECT_EQ(seen.nMinPage, 1);
  EXPECT_EQ(seen.nMaxPage, 1);
  EXPECT_EQ(seen.nFromPage, 1);
  EXPECT_EQ(seen.nToPage, 1);
}

TEST_F(PrintSetupTest, WithoutACompletePrinterTheLimitsAreZeroTo9999AndNoPagesArePreset) {
  for (bool generating : {false, true}) {
    if (generating) {
      CompletePrinter(4);
      // The second pass has a printer that counts 4 pages but is still generating, so the 4 must
      // not become a limit.
      report.FCurrentPrinter->State = jsGenerating;
    }
    ShowPrintSetupDialog(report, nullptr);
    EXPECT_EQ(seen.nMinPage, 0);
    EXPECT_EQ(seen.nMaxPage, 9999);
    EXPECT_EQ(seen.nFromPage, 0);
    EXPECT_EQ(seen.nToPage, 0);
  }
}

TEST_F(PrintSetupTest, EveryRunStartsFromTheDriversDefaults) {
  // What an earlier dialog or job left in the printer object's settings.
  Printer().SetPrinterIndex(0);
  HGLOBAL h = 0;
  std::string device, driver, port;
  Printer().GetPrinter(device, driver, port, h);
  DEVMODEA* dm = static_cast<DEVMODEA*>(GlobalLock(h));
  dm->dmPaperSize = DMPAPER_LETTER;
  dm->dmDefaultSource = DMBIN_MANUAL;
  GlobalUnlock(h);

  ShowPrintSetupDialog(report, nullptr);
  // Had the run reused the printer object's settings, the Letter paper and manual feed written
  // above would appear here.
  EXPECT_EQ(+seenDevMode.dmPaperSize, DMPAPER_A4);
  EXPECT_EQ(+seenDevMode.dmDefaultSource, DMBIN_UPPER);
  EXPECT_EQ(+seenDevMode.dmCopies, 1);
  EXPECT_EQ(+seenDevMode.dmOrientation, DMORIENT_PORTRAIT);
}

TEST_F(PrintSetupTest, OkStoresPrinterCopiesOrientationAndRange) {
  CompletePrinter(5);
  struct Case {
    int32_t index;
    int16_t orientation, copies;
    int32_t from, to;
    int32_t firstPage, lastPage;
  };
  // The cases share one report and depend on their order: the second has to clear the range 2 to 3
  // left by the first, and the fourth the range 4 to 4 left by the third. The printer changes in
  // the first and third cases and stays in the other two.
  const Case cases[] = {
      {1, DMORIENT_LANDSCAPE, 3, 2, 3, 2, 3},
      {1, DMORIENT_LANDSCAPE, 2, 0, 0, 0, 0},  // all pages after a range resets it
      {0, DMORIENT_PORTRAIT, 1, 4, 4, 4, 4},
      {0, DMORIENT_PORTRAIT, 1, -1, 0, 0, 0},  // the selection counts as all pages
  };
  for (const Case& c : cases) {
    Choose(c.index, c.orientation, c.copies, c.from, c.to);
    ShowPrintSetupDialog(report, nullptr);
    EXPECT_EQ(report.PrinterSettings.DeviceIndex, c.index);
    EXPECT_EQ(report.PrinterSettings.Copies, c.copies);
    EXPECT_EQ(report.Page.Orientation, c.orientation == DMORIENT_LANDSCAPE ? poLandscape : poPortrait);
    EXPECT_EQ(report.PrinterSettings.FirstPage, c.firstPage);
    EXPECT_EQ(report.PrinterSettings.LastPage, c.lastPage);
    // The paper chosen on another printer does not reach the report.
    EXPECT_EQ(report.Page.PaperSize, TReportPaperSize::A4);
  }
  // The next run opens where the last one ended.
  answer = nullptr;
  // With no answer the dialog returns 0, so this run just records what it was opened with.
  ShowPrintSetupDialog(report, nullptr);
  EXPECT_EQ(seenNames.Device, "Alpha");
  EXPECT_EQ(+seenDevMode.dmOrientation, DMORIENT_PORTRAIT);
  EXPECT_EQ(+seenDevMode.dmPaperSize, DMPAPER_A4);
}

TEST_F(PrintSetupTest, CancelAfterChangingEverythingLeavesTheReportAsItWas) {
  CompletePrinter(5);
  report.PrinterSettings.Copies = 2;
  report.PrinterSettings.FirstPage = 2;
  report.PrinterSettings.LastPage = 3;
  report.Page.SetOrientation(poLandscape);
  Choose(1, DMORIENT_PORTRAIT, 7, 1, 5);
  // A copy is needed because `answer` is replaced next; calling `answer` from inside its own
  // replacement would recurse without end.
  auto ok = answer;
  answer = [&](PRINTDLGA& pd) {
    ok(pd);
    // The request now holds another printer, 7 copies and pages 1 to 5; the return value alone
    // says Cancel.
    return 0;
  };
  ShowPrintSetupDialog(report, nullptr);
  EXPECT_EQ(report.PrinterSettings.DeviceIndex, -1);
  EXPECT_EQ(report.PrinterSettings.Copies, 2);
  EXPECT_EQ(report.PrinterSettings.FirstPage, 2);
  EXPECT_EQ(report.PrinterSettings.LastPage, 3);
  EXPECT_EQ(report.Page.Orientation, poLandscape);
}

TEST_F(PrintSetupTest, PrinterErrorsReachTheCallerWithTheReportUnchanged) {
  TScriptedPrinter closed = MakePrinter("Closed");
  closed.CanOpen = false;
  struct Case {
    std::vector<TScriptedPrinter> printers;
    int32_t deviceIndex;
    const char* error;
  };
  // Index -1 leaves the choice to the default printer: the first case has none, and in the third
  // the sole printer cannot be opened. Index 5 lies past a list of one.
  const Case cases[] = {
      {{}, -1, "There is no default printer currently selected"},
      {{MakePrinter("Alpha")}, 5, "Printer index out of range"},
      {{closed}, -1, "Operation not supported on selected printer"},
  };
  for (const Case& c : cases) {
    Use(c.printers);
    report.PrinterSettings.DeviceIndex = c.deviceIndex;
    report.PrinterSettings.Copies = 2;
    try {
      ShowPrintSetupDialog(report, nullptr);
      ADD_FAILURE() << "no exception for " << c.error;
    } catch (const EPrinter& e) {
      EXPECT_STREQ(e.what(), c.error);
    }
    // The error has to come before the dialog opens.
    EXPECT_EQ(runs, 0);
    EXPECT_EQ(report.PrinterSettings.DeviceIndex, c.deviceIndex);
    EXPECT_EQ(report.PrinterSettings.Copies, 2);
  }
}

// Queues come and go while the program runs (a network or USB printer), so the printer
// list read at start and the one read when printing differ: the queue chosen is the one
// printed on, found by its name, or, when it has gone, nothing is printed anywhere.
TEST_F(PrintSetupTest, PrintingGoesToTheQueueChosenOrNowhere) {
  InstallReportDriver();
  struct Case {
    std::vector<std::string> atStart, atDialog, atPrint;
    std::string chosen;
    const char* printedOn;  // nullptr: refused, naming the queue chosen
  };
  const std::vector<std::string> abg{"Alpha", "Beta", "Gamma"};
  // In the first case Beta has index 1 at the dialog, where the list read at start has Gamma. In
  // the second, index 1 means Gamma by the time of printing. In the third, index 2 is past the end
  // of two queues. In the last, Gamma moves from index 1 to 2. An index alone would miss the queue
  // in each case.
  const Case cases[] = {
      {{"Alpha", "Gamma"}, abg, abg, "Beta", "Beta"},        // added after start
      {abg, abg, {"Alpha", "Gamma"}, "Beta", nullptr},        // gone, its place taken
      {abg, abg, {"Alpha", "Beta"}, "Gamma", nullptr},        // gone, its place past the end
      {{"Alpha", "Gamma"}, abg, abg, "Gamma", "Gamma"},
  };
  auto printers = [](const std::vector<std::string>& names) {
    std::vector<TScriptedPrinter> v;
    for (const auto& n : names) v.push_back(MakePrinter(n));
    return v;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chosen + ", " + std::to_string(c.atPrint.size()) + " queues when printing");
    Use(printers(c.atStart));
    Printer().Printers();  // the application-wide list is read at start
    report.PrinterSettings = TPublishedPrinterSettings{};
    CompletePrinter(1);
    TReportPrinter* preview = report.FCurrentPrinter.get();
    // The queues change under the same backend and printer object. Calling Use here would create a
    // new TPrinter and lose the list read at start, which this test needs to be out of date.
    backend->Script() = printers(c.atDialog);
    const auto at = std::find(c.atDialog.begin(), c.atDialog.end(), c.chosen);
    Choose(static_cast<int32_t>(at - c.atDialog.begin()), DMORIENT_PORTRAIT, 1, 0, 0);
    ShowPrintSetupDialog(report, nullptr);
    EXPECT_EQ(report.PrinterSettings.DeviceName, c.chosen);

    backend->Script() = printers(c.atPrint);
    if (c.printedOn != nullptr) {
      PrintToPrinter(report);
      // Use made a new backend for this case, so documents of earlier cases are not counted.
      ASSERT_EQ(backend->Documents().size(), 1u);
      EXPECT_EQ(backend->Documents()[0].Device, c.printedOn);
      EXPECT_TRUE(backend->Documents()[0].Ended);
    } else {
      try {
        PrintToPrinter(report);
        ADD_FAILURE() << "printed although the queue is gone";
      } catch (const EPrinter& e) {
        EXPECT_EQ(std::string(e.what()), "Printer \"" + c.chosen + "\" is no longer installed");
      }
      EXPECT_TRUE(backend->Documents().empty()) << "nothing printed elsewhere";
    }
    // Printed or refused, the report has its earlier printer back.
    EXPECT_EQ(report.FCurrentPrinter.get(), preview);
  }
  SetReportDriver(nullptr);
}
