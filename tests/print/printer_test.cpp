// The printer object on scripted printers: selection, DEVMODE exchange, device
// contexts, escapes, the paper list and documents.
#include "platform/print/printer.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <cstring>

#include "platform/errors.h"
#include "platform/print/global_memory.h"
#include "platform/print/scripted_backend.h"
#include "platform/screen.h"

namespace {

TScriptedPrinter MakePrinter(const std::string& name, int32_t dpi = 300) {
  TScriptedPrinter p;
  p.Device = name;
  p.Driver = name + " Driver";
  p.Port = "usb://" + name;
  p.DpiX = p.DpiY = dpi;
  return p;
}

class ScriptedPrinters : public ::testing::Test {
 protected:
  // Installs the scripted backend globally but keeps a raw pointer, so a test can change the
  // script and read the log afterwards. Call it once per test: a second call would overwrite old_
  // with the first scripted backend and lose the one to restore.
  void Use(std::vector<TScriptedPrinter> printers, int32_t defaultIndex = 0) {
    auto b = std::make_unique<TScriptedBackend>(std::move(printers), defaultIndex);
    backend = b.get();
    old_ = SetPrintBackend(std::move(b));
  }
  // The default is index 1, not 0, so a test can tell "the default was chosen" from "the first was
  // chosen". The different resolutions likewise reveal which printer a device context belongs to.
  void SetUp() override { Use({MakePrinter("Alpha"), MakePrinter("Beta", 600)}, 1); }
  // Putting the old backend back destroys the scripted one, after which the backend pointer must
  // not be used.
  void TearDown() override { SetPrintBackend(std::move(old_)); }

  int CountCalls(const std::string& prefix) const {
    int n = 0;
    // rfind with position 0 matches only at the start, so this counts the calls that begin with
    // the prefix.
    for (const auto& c : backend->Calls()) n += c.rfind(prefix, 0) == 0;
    return n;
  }

  // Not owned; valid from Use until TearDown.
  TScriptedBackend* backend = nullptr;

 private:
  std::unique_ptr<TPrintBackend> old_;
};

// Returns the message of the platform exception that f raises, or an empty string if it raises
// none. Exceptions of other types pass through and fail the test.
std::string ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const Exception& e) {
    return e.Message();
  }
  return "";
}

}  // namespace

TEST(GlobalMemory, BlocksLockSizeAndFreeAndStaleHandlesAreRecognised) {
  HGLOBAL h = GlobalAlloc(GHND, 40);
  ASSERT_NE(h, 0u);
  EXPECT_EQ(GlobalSize(h), 40u);
  auto* p = static_cast<uint8_t*>(GlobalLock(h));
  ASSERT_NE(p, nullptr);
  // GHND asks for zeroed memory, so every byte must read 0 before anything is written.
  for (int i = 0; i < 40; ++i) EXPECT_EQ(p[i], 0) << i;
  EXPECT_EQ(GlobalLock(h), p);  // same block, second lock
  EXPECT_EQ(GlobalLockCount(h), 2u);
  // The result tells whether the block is still locked: the count goes from 2 to 1 (true), then to
  // 0 (false).
  EXPECT_TRUE(GlobalUnlock(h));
  EXPECT_FALSE(GlobalUnlock(h));
  EXPECT_FALSE(GlobalUnlock(h));  // one unlock too many does not underflow
  EXPECT_EQ(GlobalLockCount(h), 0u);

  // Success is 0; failure hands back the handle, as the second free shows.
  EXPECT_EQ(GlobalFree(h), 0u);
  EXPECT_EQ(GlobalFree(h), h) << "a second free must fail";
  EXPECT_EQ(GlobalLock(h), nullptr);
  EXPECT_EQ(GlobalSize(h), 0u);
  EXPECT_FALSE(GlobalIsValid(h));
  EXPECT_NE(GlobalAlloc(GHND, 40), h) << "handles are never reused";
  EXPECT_EQ(GlobalLock(0), nullptr);
}

TEST(DeviceContext, CapabilitiesAndEscapesComeFromTheDevice) {
  TDeviceMetrics m;
  // The two resolutions, like the two sides of the sheet and the two offsets, differ so that
  // swapped axes would be noticed.
  m.DpiX = 600;
  m.DpiY = 300;
  m.Sheet = {5100, 3300};
  m.Offset = {100, 50};
  m.Printable = {4900, 3200};
  HDC dc = CreateDeviceContext(m);
  EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSX), 600);
  EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSY), 300);
  EXPECT_EQ(GetDeviceCaps(dc, HORZRES), 4900);
  EXPECT_EQ(GetDeviceCaps(dc, VERTRES), 3200);
  EXPECT_EQ(GetDeviceCaps(dc, PHYSICALOFFSETX), 100);
  EXPECT_EQ(GetDeviceCaps(dc, HORZSIZE), 207);  // 4900 px at 600 dpi = 207.4 mm
  EXPECT_EQ(GetDeviceCaps(dc, 9999), 0);

  uint16_t asked = GETPRINTINGOFFSET;
  // The input is the 16-bit number of the escape being asked about, so its size must be 2.
  EXPECT_NE(Escape(dc, QUERYESCSUPPORT, 2, &asked, nullptr), 0);
  EXPECT_EQ(Escape(dc, QUERYESCSUPPORT, 1, &asked, nullptr), 0) << "input too short";
  asked = 99;
  EXPECT_EQ(Escape(dc, QUERYESCSUPPORT, 2, &asked, nullptr), 0);
  TPoint p;
  EXPECT_EQ(Escape(dc, GETPRINTINGOFFSET, 0, nullptr, &p), 1);
  EXPECT_EQ(p, (TPoint{100, 50}));
  EXPECT_EQ(Escape(dc, GETPHYSPAGESIZE, 0, nullptr, &p), 1);
  EXPECT_EQ(p, (TPoint{5100, 3300}));
  EXPECT_EQ(Escape(dc, GETPHYSPAGESIZE, 0, nullptr, nullptr), 0);

  EXPECT_TRUE(DeleteDC(dc));
  EXPECT_FALSE(DeleteDC(dc));
  EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSX), 0) << "a deleted context answers nothing";
  EXPECT_EQ(Escape(dc, GETPHYSPAGESIZE, 0, nullptr, &p), 0);

  // Without a printing offset the device must both deny support for the escape and fail the escape
  // itself.
  m.HasPrintingOffset = false;
  dc = CreateDeviceContext(m);
  asked = GETPRINTINGOFFSET;
  EXPECT_EQ(Escape(dc, QUERYESCSUPPORT, 2, &asked, nullptr), 0);
  EXPECT_EQ(Escape(dc, GETPRINTINGOFFSET, 0, nullptr, &p), 0);
  DeleteDC(dc);
}

TEST(DeviceContext, ScreenAnswersItsFixedMetrics) {
  TScreenMetrics s;
  s.PixelsPerInch = 96;
  s.HorzRes = 800;
  s.VertRes = 600;
  s.HorzSize = 203;
  s.VertSize = 152;
  // Overrides the shared screen object, so Unfix has to follow before other tests read real
  // metrics.
  Screen().Fix(s);
  EXPECT_EQ(GetDeviceCaps(ScreenDC(), LOGPIXELSX), 96);
  EXPECT_EQ(GetDeviceCaps(ScreenDC(), HORZSIZE), 203);
  EXPECT_EQ(GetDeviceCaps(ScreenDC(), VERTSIZE), 152);
  EXPECT_EQ(GetDeviceCaps(ScreenDC(), VERTRES), 600);
  Screen().Unfix();
}

TEST_F(ScriptedPrinters, PaperListIsCountedFilledWithinTheBufferAndFailuresAnswerMinusOne) {
  backend->Script()[0].Papers = {1, 9, 256};
  // A null buffer only asks for the number of papers.
  EXPECT_EQ(DeviceCapabilitiesA("Alpha", "", DC_PAPERS, nullptr, nullptr), 3);
  uint16_t codes[4] = {7, 7, 7, 7};
  // The last argument is the capacity in entries: three papers exist, two fit, and 2 is returned.
  EXPECT_EQ(DeviceCapabilitiesA("Alpha", "", DC_PAPERS, codes, nullptr, 2), 2);
  EXPECT_EQ(codes[0], 1);
  EXPECT_EQ(codes[1], 9);
  EXPECT_EQ(codes[2], 7) << "nothing written past the buffer";
  EXPECT_EQ(DeviceCapabilitiesA("Nobody", "", DC_PAPERS, nullptr, nullptr), -1);
  EXPECT_EQ(DeviceCapabilitiesA("Alpha", "", 99, nullptr, nullptr), -1);
  backend->Script()[0].PaperListFails = true;
  EXPECT_EQ(DeviceCapabilitiesA("Alpha", "", DC_PAPERS, nullptr, nullptr), -1);
}

TEST_F(ScriptedPrinters, TheDefaultPrinterIsSelectedOnFirstUse) {
  TPrinter printer;
  EXPECT_EQ(printer.Printers(), (std::vector<std::string>{"Alpha", "Beta"}));
  // Nothing has been selected yet; asking for the index is what selects the default printer.
  EXPECT_EQ(printer.PrinterIndex(), 1);
  std::string device, driver, port;
  HGLOBAL dm = 0;
  printer.GetPrinter(device, driver, port, dm);
  EXPECT_EQ(device, "Beta");
  EXPECT_EQ(driver, "Beta Driver");
  EXPECT_EQ(port, "usb://Beta");
  ASSERT_NE(dm, 0u);
  auto* d = static_cast<DEVMODEA*>(GlobalLock(dm));
  EXPECT_STREQ(d->dmDeviceName, "Beta");
  EXPECT_EQ(d->dmPaperSize, DMPAPER_A4);
  GlobalUnlock(dm);
  EXPECT_EQ(GetDeviceCaps(printer.Handle(), LOGPIXELSX), 600);
}

TEST_F(ScriptedPrinters, SpoolerWithoutADefaultFallsBackToTheFirstPrinter) {
  // Has to be set before the TPrinter is first used, since the selection happens then.
  backend->DefaultIndex() = -1;
  TPrinter printer;
  EXPECT_EQ(printer.PrinterIndex(), 0);
}

TEST_F(ScriptedPrinters, PrinterIndexOutOfRangeChangesNothing) {
  TPrinter printer;
  printer.SetPrinterIndex(0);
  std::string device, driver, port;
  HGLOBAL before = 0, after = 0;
  printer.GetPrinter(device, driver, port, before);
  // 2 is the first index past the two printers. -1 is left out because it is a valid request for
  // the default, as checked after the loop.
  for (int32_t bad : {-2, 2, 100}) {
    EXPECT_EQ(ErrorOf([&] { printer.SetPrinterIndex(bad); }), "Printer index out of range") << bad;
    printer.GetPrinter(device, driver, port, after);
    EXPECT_EQ(printer.PrinterIndex(), 0);
    EXPECT_EQ(after, before);
    EXPECT_TRUE(GlobalIsValid(before));
  }
  printer.SetPrinterIndex(-1);
  EXPECT_EQ(printer.PrinterIndex(), 1) << "-1 selects the default printer";
}

TEST_F(ScriptedPrinters, AnotherPrinterStartsFromItsOwnDefaults) {
  TPrinter printer;
  printer.SetPrinterIndex(0);
  // Stored in Alpha's DEVMODE block, which is why it survives reselecting Alpha but not the move
  // to Beta.
  printer.SetCopies(4);
  std::string device, driver, port;
  HGLOBAL alpha = 0;
  printer.GetPrinter(device, driver, port, alpha);
  printer.SetPrinterIndex(0);  // the same printer keeps its settings
  EXPECT_EQ(printer.Copies(), 4);
  printer.SetPrinterIndex(1);
  EXPECT_FALSE(GlobalIsValid(alpha)) << "the old block is freed";
  EXPECT_EQ(printer.Copies(), 1);
  EXPECT_EQ(GetDeviceCaps(printer.Handle(), LOGPIXELSY), 600);
}

TEST_F(ScriptedPrinters, SetPrinterSelectsByNameAndPortAndTakesOverTheBlock) {
  TPrinter printer;
  printer.SetPrinterIndex(1);
  std::string device, driver, port;
  HGLOBAL held = 0;
  printer.GetPrinter(device, driver, port, held);

  // The same handle: kept, and its changed contents reach the next device context.
  int32_t portraitWidth = printer.PageWidth();
  auto* d = static_cast<DEVMODEA*>(GlobalLock(held));
  d->dmOrientation = DMORIENT_LANDSCAPE;
  GlobalUnlock(held);
  // Passing back the handle the printer already holds must not free it, yet the printer has to
  // read it again, because the orientation was changed behind its back.
  printer.SetPrinter(device, driver, port, held);
  EXPECT_TRUE(GlobalIsValid(held));
  EXPECT_GT(printer.PageWidth(), portraitWidth);

  // Another block: taken over, the old one freed.
  HGLOBAL mine = GlobalAlloc(GHND, sizeof(DEVMODEA));
  auto* m = static_cast<DEVMODEA*>(GlobalLock(mine));
  *m = TScriptedPrinter::DefaultDevMode();
  // An unusual number that shows whether this block, and not a fresh default one, is in use.
  m->dmCopies = 7;
  GlobalUnlock(mine);
  // From here the printer owns the block: the test does not free it, and the next SetPrinter call
  // does.
  printer.SetPrinter("Alpha", "whatever driver", "usb://Alpha", mine);
  EXPECT_EQ(printer.PrinterIndex(), 0) << "the driver is not compared";
  EXPECT_FALSE(GlobalIsValid(held));
  EXPECT_EQ(printer.Copies(), 7);

  // 0: the driver's defaults in a new block.
  printer.SetPrinter("Alpha", "", "usb://Alpha", 0);
  EXPECT_FALSE(GlobalIsValid(mine));
  EXPECT_EQ(printer.Copies(), 1);

  // A port that no entry has: a new entry.
  printer.SetPrinter("Alpha", "x", "lpt9:", 0);
  // Both name and port must match an entry. "Alpha" on "lpt9:" matches neither Alpha nor Beta, so
  // it is appended behind them at index 2.
  EXPECT_EQ(printer.PrinterIndex(), 2);
  EXPECT_EQ(printer.Printers().size(), 3u);
}

TEST_F(ScriptedPrinters, CopiesAndOrientationLiveInTheDevMode) {
  TPrinter printer;
  printer.SetCopies(3);
  printer.SetOrientation(poLandscape);
  EXPECT_EQ(printer.Copies(), 3);
  EXPECT_EQ(printer.Orientation(), poLandscape);
  std::string device, driver, port;
  HGLOBAL h = 0;
  printer.GetPrinter(device, driver, port, h);
  auto* d = static_cast<DEVMODEA*>(GlobalLock(h));
  EXPECT_EQ(d->dmCopies, 3);
  EXPECT_EQ(d->dmOrientation, DMORIENT_LANDSCAPE);
  // The values count only if their dmFields bits are set too; the mask ignores whatever other bits
  // the defaults carry.
  EXPECT_EQ(d->dmFields & (DM_COPIES | DM_ORIENTATION), DM_COPIES | DM_ORIENTATION);
  GlobalUnlock(h);
  EXPECT_EQ(printer.PageWidth(), 3300 - 150) << "a landscape page turns the sheet";
}

TEST_F(ScriptedPrinters, WithoutADevModeCopiesAndOrientationAreRefused) {
  // Index 1 is Beta, the default that the printer will pick on first use.
  backend->Script()[1].CanOpen = false;
  TPrinter printer;
  std::string device, driver, port;
  // Starts as a non-zero value so that the 0 below proves GetPrinter wrote it.
  HGLOBAL h = 99;
  printer.GetPrinter(device, driver, port, h);
  EXPECT_EQ(h, 0u);
  const std::string op = "Operation not supported on selected printer";
  EXPECT_EQ(ErrorOf([&] { printer.Copies(); }), op);
  EXPECT_EQ(ErrorOf([&] { printer.SetCopies(2); }), op);
  EXPECT_EQ(ErrorOf([&] { printer.Orientation(); }), op);
  EXPECT_EQ(ErrorOf([&] { printer.SetOrientation(poLandscape); }), op);
  EXPECT_EQ(GetDeviceCaps(printer.Handle(), LOGPIXELSX), 600) << "its device context still works";

  // A block too small to be a DEVMODE counts as none: it is never read past its end.
  HGLOBAL tiny = GlobalAlloc(GHND, 10);
  printer.SetPrinter(device, driver, port, tiny);
  EXPECT_EQ(ErrorOf([&] { printer.Copies(); }), op);
  EXPECT_EQ(GetDeviceCaps(printer.Handle(), LOGPIXELSX), 600);
}

TEST_F(ScriptedPrinters, WithoutPrintersEverySelectionFailsWithNoDefaultPrinter) {
  backend->Script().clear();
  TPrinter printer;
  EXPECT_TRUE(printer.Printers().empty());
  const std::string none = "There is no default printer currently selected";
  std::string device, driver, port;
  HGLOBAL h = 0;
  EXPECT_EQ(ErrorOf([&] { printer.PrinterIndex(); }), none);
  EXPECT_EQ(ErrorOf([&] { printer.GetPrinter(device, driver, port, h); }), none);
  EXPECT_EQ(ErrorOf([&] { printer.Copies(); }), none);
  EXPECT_EQ(ErrorOf([&] { printer.SetOrientation(poPortrait); }), none);
  // -1 asks for the default and so reports that there is none, while 0 is simply out of range in
  // an empty list.
  EXPECT_EQ(ErrorOf([&] { printer.SetPrinterIndex(-1); }), none);
  EXPECT_EQ(ErrorOf([&] { printer.SetPrinterIndex(0); }), "Printer index out of range");
}

TEST_F(ScriptedPrinters, DocumentPagesCarryTheDrawingAtThePrintableOrigin) {
  TPrinter printer;
  printer.SetPrinterIndex(0);
  printer.SetCopies(2);
  printer.Title = "Quarterly";
  // The sheet is 2550 by 3300 pixels and the margins take 150 off each direction, giving the 2400
  // by 3150 of the page images below.
  EXPECT_EQ(printer.PageWidth(), 2550 - 150);
  EXPECT_EQ(printer.PageHeight(), 3300 - 150);
  // Opens page 1 by itself, so the log at the end holds a single NewPage for a document of two
  // pages.
  printer.BeginDoc();
  EXPECT_TRUE(printer.Printing());
  EXPECT_EQ(printer.PageNumber(), 1);
  EXPECT_EQ(GetDeviceCaps(printer.Handle(), HORZRES), 2400);
  TCanvas& c = printer.Canvas();
  EXPECT_EQ(c.Font.PixelsPerInch, 300);
  c.Brush.Color = clBlack;
  c.Brush.Style = bsSolid;
  // Coordinates count from the printable area's corner, not the sheet's, so the fill starts at
  // pixel (10, 20) of the page image.
  c.FillRect({10, 20, 30, 40});
  printer.NewPage();
  EXPECT_EQ(printer.PageNumber(), 2);
  printer.Canvas().Brush.Color = RGB(255, 0, 0);
  printer.Canvas().FillRect({100, 100, 110, 110});
  printer.EndDoc();
  EXPECT_FALSE(printer.Printing());

  ASSERT_EQ(backend->Documents().size(), 1u);
  const TScriptedDocument& doc = backend->Documents()[0];
  EXPECT_EQ(doc.Title, "Quarterly");
  EXPECT_EQ(doc.Device, "Alpha");
  EXPECT_EQ(doc.DevMode.dmCopies, 2) << "the document starts with the DEVMODE";
  EXPECT_TRUE(doc.Ended);
  ASSERT_EQ(doc.Pages.size(), 2u);
  const QImage& p1 = doc.Pages[0];
  EXPECT_EQ(p1.size(), QSize(2400, 3150));
  EXPECT_EQ(QColor(p1.pixel(10, 20)), QColor(Qt::black));
  // The last pixel covered: a rectangle up to 30, 40 ends at 29, 39.
  EXPECT_EQ(QColor(p1.pixel(29, 39)), QColor(Qt::black));
  EXPECT_EQ(QColor(p1.pixel(30, 40)), QColor(Qt::white)) << "right and bottom are exclusive";
  EXPECT_EQ(QColor(p1.pixel(105, 105)), QColor(Qt::white)) << "page 2's drawing is not on page 1";
  EXPECT_EQ(QColor(doc.Pages[1].pixel(105, 105)), QColor(Qt::red));
  EXPECT_EQ(QColor(doc.Pages[1].pixel(15, 25)), QColor(Qt::white));

  std::vector<std::string> jobCalls;
  // The log also holds calls that do not belong to the job; only the document calls are kept, so
  // the comparison checks their order alone.
  for (const auto& call : backend->Calls())
    if (call == "NewPage" || call == "EndDoc" || call == "Abort" || call.rfind("StartDoc", 0) == 0)
      jobCalls.push_back(call);
  EXPECT_EQ(jobCalls, (std::vector<std::string>{"StartDoc Alpha Quarterly", "NewPage", "EndDoc"}));
}

TEST_F(ScriptedPrinters, OutsideADocumentTheCanvasMeasuresAtThePrinterResolution) {
  TPrinter printer;  // Beta, 600 dpi
  TCanvas& c = printer.Canvas();
  EXPECT_EQ(c.Font.PixelsPerInch, 600);
  c.Font.SetSize(12);
  // The limit stays well under 100 because the measured height depends on the font in use.
  EXPECT_GT(c.TextHeight("Xg"), 80) << "12 pt at 600 dpi is 100 px";
}

TEST_F(ScriptedPrinters, AbortSendsNothingAndEndsTheDocument) {
  TPrinter printer;
  printer.BeginDoc();
  printer.Canvas().FillRect({0, 0, 5, 5});
  printer.Abort();
  EXPECT_FALSE(printer.Printing());
  EXPECT_TRUE(printer.Aborted());
  // An aborted document stays on record, so the next one is found at index 1.
  ASSERT_EQ(backend->Documents().size(), 1u);
  EXPECT_TRUE(backend->Documents()[0].Aborted);
  EXPECT_FALSE(backend->Documents()[0].Ended);
  EXPECT_EQ(CountCalls("EndDoc"), 0);
  printer.BeginDoc();  // and the printer is ready for the next one
  EXPECT_FALSE(printer.Aborted());
  printer.EndDoc();
  EXPECT_TRUE(backend->Documents()[1].Ended);
}

TEST_F(ScriptedPrinters, DocumentProtocolErrorsAndSpoolerFailures) {
  TPrinter printer;
  EXPECT_EQ(ErrorOf([&] { printer.NewPage(); }), "Printer is not currently printing");
  EXPECT_EQ(ErrorOf([&] { printer.EndDoc(); }), "Printer is not currently printing");
  EXPECT_EQ(ErrorOf([&] { printer.Abort(); }), "Printer is not currently printing");
  printer.BeginDoc();
  EXPECT_EQ(ErrorOf([&] { printer.BeginDoc(); }), "Printing in progress");
  // Selection and settings are locked while a document is open, because the job was started with
  // them.
  EXPECT_EQ(ErrorOf([&] { printer.SetPrinterIndex(0); }), "Printing in progress");
  EXPECT_EQ(ErrorOf([&] { printer.SetCopies(2); }), "Printing in progress");
  printer.EndDoc();

  backend->Script()[1].StartDocFails = true;
  // Checks only that an error is raised, not its wording. The failed start must leave the printer
  // idle, or the next BeginDoc would be refused as "Printing in progress".
  EXPECT_FALSE(ErrorOf([&] { printer.BeginDoc(); }).empty());
  EXPECT_FALSE(printer.Printing());

  backend->Script()[1].StartDocFails = false;
  backend->Script()[1].EndDocFails = true;
  printer.BeginDoc();
  EXPECT_FALSE(ErrorOf([&] { printer.EndDoc(); }).empty());
  EXPECT_FALSE(printer.Printing()) << "a refused document leaves the printer idle";
}

TEST_F(ScriptedPrinters, DestroyingAPrintingPrinterAbandonsTheDocument) {
  {
    // The block ends with the document still open, so the destructor has to abort it.
    TPrinter printer;
    printer.BeginDoc();
  }
  ASSERT_EQ(backend->Documents().size(), 1u);
  EXPECT_TRUE(backend->Documents()[0].Aborted);
  EXPECT_FALSE(backend->Documents()[0].Ended);
}

TEST_F(ScriptedPrinters, TheGlobalPrinterCanBeReplaced) {
  auto mine = std::make_unique<TPrinter>();
  TPrinter* raw = mine.get();
  auto old = SetGlobalPrinter(std::move(mine));
  EXPECT_EQ(&Printer(), raw);
  EXPECT_EQ(Printer().Printers().size(), 2u);
  // Puts the previous global printer back and destroys this test's printer while the scripted
  // backend is still installed.
  SetGlobalPrinter(std::move(old));
}
