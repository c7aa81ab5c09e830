// Device settings read from and written to scripted printers, and the report's own
// printer choices.
#include "printer/printer_settings.h"

#include <gtest/gtest.h>

#include "platform/errors.h"
#include "platform/print/scripted_backend.h"
#include "printer/report_printer_settings.h"

namespace {

using PS = TReportPaperSize;

// Each test runs against one scripted printer, "Office", installed as the print backend in SetUp
// and taken out again in TearDown. A test edits the script through Script() or Defaults(), calls
// Bind() to get a fresh printer and settings that read it, then changes and writes the settings.
// The outcome is checked in the settings, in the printer's own DEVMODE through Current(), or in
// what the backend recorded. Script edits made after Bind() reach the settings only through
// another read or bind.
class DeviceSettings : public ::testing::Test {
 protected:
  void SetUp() override {
    TScriptedPrinter p;
    p.Device = "Office";
    auto b = std::make_unique<TScriptedBackend>(std::vector<TScriptedPrinter>{p}, 0);
    // The raw pointer is taken before ownership moves to SetPrintBackend, so that tests can go on
    // editing the script. It is good only until TearDown puts the old backend back.
    backend = b.get();
    old_ = SetPrintBackend(std::move(b));
  }
  void TearDown() override {
    // The printer goes first, while the scripted backend it was made on is still installed.
    printer_.reset();
    SetPrintBackend(std::move(old_));
  }

  TScriptedPrinter& Script() { return backend->Script()[0]; }
  // These are the driver's defaults, not the printer object's block: a change here shows only once
  // a new printer is bound or RestoreDriverDefaults has run.
  DEVMODEA& Defaults() { return Script().DevMode; }

  // A printer object on the script as it now stands, and settings bound to it.
  TPrinterSettings& Bind() {
    // A second Bind() destroys the objects of the first, so a reference returned earlier must not
    // be used afterwards; tests that bind twice take a new one.
    printer_ = std::make_unique<TPrinter>();
    settings_ = std::make_unique<TPrinterSettings>();
    settings_->SetDevicePrinter(printer_.get());
    return *settings_;
  }

  // The printer object's DEVMODE as it stands.
  DEVMODEA Current() {
    std::string d, dr, p;
    HGLOBAL h = 0;
    printer_->GetPrinter(d, dr, p, h);
    DEVMODEA copy{};
    // Copied out under the lock and unlocked at once, so that looking at the block leaves no lock
    // behind to upset the lock counts some tests check. Without a block the caller gets an
    // all-zero DEVMODE.
    if (auto* dm = static_cast<DEVMODEA*>(GlobalLock(h))) {
      copy = *dm;
      GlobalUnlock(h);
    }
    return copy;
  }

  TScriptedBackend* backend = nullptr;
  std::unique_ptr<TPrinter> printer_;
  std::unique_ptr<TPrinterSettings> settings_;

 private:
  std::unique_ptr<TPrintBackend> old_;
};

}  // namespace

// Every paper size: its DEVMODE code, its sheet in millimetres and in tenths of a
// millimetre as the settings report it (rounded to the nearest tenth). Note, Env12 and
// the C/D/E sheets keep figures that differ from the papers' common sizes on purpose.
struct TPaperRow {
  PS size;
  int32_t code;
  // Compared for exact equality with the table, hence the L suffixes: a plain double literal such
  // as 215.9 need not equal the long double of the same figure.
  long double widthMm, lengthMm;
  // Written out rather than computed, so the rounding itself is under test: Env9 is 98.43 mm wide,
  // 984.3 tenths, and reads as 984.
  int32_t sheetWidth, sheetLength;
};
const TPaperRow kPapers[] = {
    {PS::Letter, 1, 215.9L, 279.4L, 2159, 2794},     {PS::LetterSmall, 2, 215.9L, 279.4L, 2159, 2794},
    {PS::Tabloid, 3, 279.4L, 431.8L, 2794, 4318},    {PS::Ledger, 4, 431.8L, 279.4L, 4318, 2794},
    {PS::Legal, 5, 215.9L, 355.6L, 2159, 3556},      {PS::Statement, 6, 139.7L, 215.9L, 1397, 2159},
    {PS::Executive, 7, 190.5L, 254.0L, 1905, 2540},  {PS::A3, 8, 297.0L, 420.0L, 2970, 4200},
    {PS::A4, 9, 210.0L, 297.0L, 2100, 2970},         {PS::A4Small, 10, 210.0L, 297.0L, 2100, 2970},
    {PS::A5, 11, 148.0L, 210.0L, 1480, 2100},        {PS::B4, 12, 250.0L, 354.0L, 2500, 3540},
    {PS::B5, 13, 182.0L, 257.0L, 1820, 2570},        {PS::Folio, 14, 215.9L, 330.2L, 2159, 3302},
    {PS::Quarto, 15, 215.0L, 275.0L, 2150, 2750},    {PS::Size10X14, 16, 254.0L, 355.6L, 2540, 3556},
    {PS::Size11X17, 17, 279.4L, 431.8L, 2794, 4318}, {PS::Note, 18, 215.9L, 279.0L, 2159, 2790},
    {PS::Env9, 19, 98.43L, 225.4L, 984, 2254},       {PS::Env10, 20, 104.8L, 241.3L, 1048, 2413},
    {PS::Env11, 21, 114.3L, 263.5L, 1143, 2635},     {PS::Env12, 22, 101.6L, 279.4L, 1016, 2794},
    {PS::Env14, 23, 127.0L, 292.1L, 1270, 2921},     {PS::CSheet, 24, 100.0L, 100.0L, 1000, 1000},
    {PS::DSheet, 25, 100.0L, 100.0L, 1000, 1000},    {PS::ESheet, 26, 100.0L, 100.0L, 1000, 1000},
};

TEST(PaperTables, CodesAndSheetSizes) {
  // Default and Custom have no fixed sheet and so no row in kPapers; their codes are checked by
  // hand.
  EXPECT_EQ(PaperCodes[Ord(PS::Default)], 0);
  EXPECT_EQ(PaperCodes[Ord(PS::Custom)], 256);
  for (const TPaperRow& r : kPapers) {
    EXPECT_EQ(PaperCodes[Ord(r.size)], r.code) << "paper " << Ord(r.size);
    EXPECT_EQ(PaperDimensions[Ord(r.size)].Width, r.widthMm) << "paper " << Ord(r.size);
    EXPECT_EQ(PaperDimensions[Ord(r.size)].Length, r.lengthMm) << "paper " << Ord(r.size);
  }
  EXPECT_EQ(BinCodes[Ord(TReportBin::Cassette)], 14);
  EXPECT_EQ(BinCodes[Ord(TReportBin::Auto)], 7);
  // The first match wins where two values share a code.
  EXPECT_EQ(BinFromCode(1), TReportBin::First);
  EXPECT_EQ(BinFromCode(14), TReportBin::Cassette);
  EXPECT_EQ(PaperSizeFromCode(256), PS::Custom);
  // The rows of kPapers use codes 1 to 26, so 27 matches no size and falls back to Default.
  EXPECT_EQ(PaperSizeFromCode(27), PS::Default);
}

TEST(PaperTables, PixelsBecomeTenthsOfAMillimetreWithHalvesToEven) {
  struct Case { int32_t px, dpi, native; };
  for (Case c : {Case{75, 300, 64}, Case{225, 300, 190}, Case{100, 600, 42}, Case{5100, 600, 2159},
                 Case{6600, 600, 2794}, Case{0, 300, 0}})
    EXPECT_EQ(PixelsToNative(c.px, c.dpi), c.native) << c.px << " px at " << c.dpi;
  EXPECT_THROW(PixelsToNative(10, 0), EZeroDivide);
}

TEST_F(DeviceSettings, PaperCodeReadsAsTheFirstMatchingSize) {
  struct Case { bool declared; int16_t code; PS expected; };
  for (Case c : {Case{true, 9, PS::A4}, Case{true, 256, PS::Custom}, Case{true, 27, PS::Default},
                 Case{true, 1, PS::Letter}, Case{false, 9, PS::Default}}) {
    Defaults().dmPaperSize = c.code;
    // Only the field bit differs between the declared and undeclared cases. Code 9 is in the block
    // both times, yet without DM_PAPERSIZE it reads as Default instead of A4.
    Defaults().dmFields = c.declared ? (Defaults().dmFields | DM_PAPERSIZE) : (Defaults().dmFields & ~DM_PAPERSIZE);
    EXPECT_EQ(Bind().PaperSize(), c.expected) << c.code << (c.declared ? "" : " undeclared");
  }
}

// First is both the bin of code 1 and the fallback: codes that match no bin (15, 260) and a source
// without its field bit all read as First.
TEST_F(DeviceSettings, SourceCodeReadsAsTheFirstMatchingBin) {
  struct Case { bool declared; int16_t code; TReportBin expected; };
  for (Case c : {Case{true, 1, TReportBin::First}, Case{true, 14, TReportBin::Cassette},
                 Case{true, 15, TReportBin::First}, Case{true, 260, TReportBin::First},
                 Case{true, 7, TReportBin::Auto}, Case{false, 7, TReportBin::First}}) {
    Defaults().dmDefaultSource = c.code;
    Defaults().dmFields =
        c.declared ? (Defaults().dmFields | DM_DEFAULTSOURCE) : (Defaults().dmFields & ~DM_DEFAULTSOURCE);
    EXPECT_EQ(Bind().OutputBin(), c.expected) << c.code;
  }
}

// Duplex is a plain yes or no, so the kind of two-sided printing is lost on reading: a block that
// came in as DMDUP_VERTICAL is written back as DMDUP_HORIZONTAL.
TEST_F(DeviceSettings, DuplexReadsAnyTwoSidedModeAndWritesShortEdge) {
  Defaults().dmDuplex = DMDUP_VERTICAL;
  TPrinterSettings& s = Bind();
  EXPECT_TRUE(s.Duplex);
  s.WriteToDevice();
  EXPECT_EQ(Current().dmDuplex, DMDUP_HORIZONTAL);

  Defaults().dmDuplex = DMDUP_SIMPLEX;
  Defaults().dmFields &= ~DM_DUPLEX;
  TPrinterSettings& t = Bind();
  EXPECT_FALSE(t.Duplex);
  t.WriteToDevice();
  EXPECT_EQ(Current().dmDuplex, DMDUP_SIMPLEX);
  EXPECT_EQ(Current().dmFields & DM_DUPLEX, 0u) << "one-sided leaves the field alone";

  Defaults().dmDuplex = DMDUP_HORIZONTAL;  // a value without its field counts for nothing
  EXPECT_FALSE(Bind().Duplex);
}

// The 0x0100 bit of the old code survives and the rest gives way to the new bin's code: with Auto
// (7), 0x0102 becomes 0x0107 and a plain 2 becomes 7.
TEST_F(DeviceSettings, WrittenSourceKeepsOnlyTheDriverBitOfThePreviousCode) {
  struct Case { int16_t before, after; };
  for (Case c : {Case{0x0102, 0x0107}, Case{2, 7}}) {
    Defaults().dmDefaultSource = c.before;
    TPrinterSettings& s = Bind();
    s.SetOutputBin(TReportBin::Auto);
    s.WriteToDevice();
    EXPECT_EQ(Current().dmDefaultSource, c.after) << std::hex << c.before;
  }
}

TEST_F(DeviceSettings, WriteToDevicePutsTheChoicesIntoTheDevModeTheJobStartsWith) {
  // A5 has to be offered here, because SetPaperSize leaves the size alone when the printer does
  // not list it.
  Script().Papers = {DMPAPER_LETTER, DMPAPER_A4, DMPAPER_A5};
  TPrinterSettings& s = Bind();
  s.SetPaperSize(PS::A5);
  s.SetCopies(3);
  s.SetOrientation(poLandscape);
  s.SetOutputBin(TReportBin::Manual);
  s.WriteToDevice();
  printer_->BeginDoc();
  printer_->EndDoc();
  const DEVMODEA& dm = backend->Documents().back().DevMode;
  EXPECT_EQ(dm.dmPaperSize, DMPAPER_A5);
  EXPECT_EQ(dm.dmCopies, 3);
  EXPECT_EQ(dm.dmOrientation, DMORIENT_LANDSCAPE);
  EXPECT_EQ(dm.dmDefaultSource, DMBIN_MANUAL);
  EXPECT_EQ(GlobalLockCount(s.DevModeHandle()), 0u) << "every lock is ended";
}

// Setters for fields the driver does not declare are ignored, but WriteToDevice still stores the
// values held and sets their field bits. The source therefore ends up as 1, the code of First,
// which is what an undeclared source reads as.
TEST_F(DeviceSettings, UndeclaredFieldsRefuseChangesButAreStillWritten) {
  Defaults().dmFields = DM_PAPERSIZE;
  Defaults().dmCopies = 1;
  Defaults().dmOrientation = DMORIENT_PORTRAIT;
  TPrinterSettings& s = Bind();
  EXPECT_EQ(s.Copies, 1);
  s.SetCopies(3);
  s.SetOrientation(poLandscape);
  s.SetOutputBin(TReportBin::Tractor);
  EXPECT_EQ(s.Copies, 1);
  EXPECT_EQ(s.Orientation(), poPortrait);
  EXPECT_EQ(s.OutputBin(), TReportBin::First);
  s.WriteToDevice();
  DEVMODEA dm = Current();
  EXPECT_EQ(dm.dmFields & (DM_COPIES | DM_DEFAULTSOURCE | DM_ORIENTATION),
            DM_COPIES | DM_DEFAULTSOURCE | DM_ORIENTATION);
  EXPECT_EQ(dm.dmCopies, 1);
  EXPECT_EQ(dm.dmDefaultSource, 1);
  EXPECT_EQ(dm.dmOrientation, DMORIENT_PORTRAIT);
}

// Code 0 belongs to Default, which is still not reported as available, and 27 belongs to no size.
// Repeated codes and their order make no difference.
TEST_F(DeviceSettings, PaperListMakesItsSizesAvailableAndCustomAlways) {
  struct Case { std::vector<uint16_t> codes; std::vector<PS> available; };
  const std::vector<Case> cases = {
      {{1, 9, 256}, {PS::Letter, PS::A4, PS::Custom}},
      {{}, {PS::Custom}},
      {{0, 27}, {PS::Custom}},
      {{26, 26, 3}, {PS::Tabloid, PS::ESheet, PS::Custom}},
  };
  for (const Case& c : cases) {
    Script().Papers = c.codes;
    TPrinterSettings& s = Bind();
    std::vector<PS> got;
    // Walks the enum in order, so the expected lists must be in enum order too, not in the order
    // of the codes.
    for (int i = Ord(PS::Default); i <= Ord(PS::Custom); ++i)
      if (s.PaperAvailable(static_cast<PS>(i))) got.push_back(static_cast<PS>(i));
    EXPECT_EQ(got, c.available) << c.codes.size() << " codes";
  }
}

TEST_F(DeviceSettings, UnlistablePaperRaisesRangeErrorAndKeepsTheEarlierList) {
  Script().Papers = {DMPAPER_LETTER};
  TPrinterSettings& s = Bind();
  ASSERT_TRUE(s.PaperAvailable(PS::Letter));
  Script().PaperListFails = true;
  Script().DpiX = Script().DpiY = 600;
  Defaults().dmCopies = 4;
  // Puts the changed defaults into the printer's block, so that the read below finds four copies
  // before it fails on the paper list.
  RestoreDriverDefaults(*printer_);
  try {
    s.ReadFromDevice();
    FAIL() << "no error";
  } catch (const ERangeError& e) {
    EXPECT_EQ(e.Message(), "Range check error");
  }
  EXPECT_TRUE(s.PaperAvailable(PS::Letter));
  EXPECT_FALSE(s.PaperAvailable(PS::A4));
  EXPECT_EQ(s.DpiX(), 600) << "the steps before the paper list took effect";
  EXPECT_EQ(s.Copies, 4);
  EXPECT_EQ(GlobalLockCount(s.DevModeHandle()), 0u) << "the failure still ends the lock";
}

TEST_F(DeviceSettings, MarginsAndSheetComeFromTheEscapes) {
  Script().DpiX = Script().DpiY = 600;
  Script().Sheet = {5100, 6600};
  Script().Offset = {100, 75};
  TPrinterSettings& s = Bind();
  EXPECT_EQ(s.HardMarginLeft(), 42);
  EXPECT_EQ(s.HardMarginTop(), 32);  // 75 / 600 * 254 = 31.75
  // With Default the sheet comes from the device instead of the paper table: 5100 px at 600 dpi is
  // 2159 tenths of a millimetre.
  s.SetPaperSize(PS::Default);
  EXPECT_EQ(s.SheetWidth(), 2159);
  EXPECT_EQ(s.SheetLength(), 2794);

  Script().PrintingOffsetEscape = false;
  Script().PhysPageSizeEscape = false;
  TPrinterSettings& t = Bind();
  t.SetPaperSize(PS::Default);
  EXPECT_EQ(t.HardMarginLeft(), 0);
  EXPECT_EQ(t.HardMarginTop(), 0);
  EXPECT_EQ(t.SheetWidth(), 0);
  EXPECT_EQ(t.SheetLength(), 0);
}

TEST_F(DeviceSettings, CustomSheetIsSetOnlyWhileTheSizeIsCustom) {
  Script().Papers = {DMPAPER_A4, DMPAPER_LETTER};
  Defaults().dmFields |= DM_PAPERWIDTH | DM_PAPERLENGTH;
  TPrinterSettings& s = Bind();
  s.SetSheetWidth(1500);
  EXPECT_EQ(s.SheetWidth(), 2100) << "ignored while A4";
  // Custom is accepted although the script lists just A4 and Letter.
  s.SetPaperSize(PS::Custom);
  s.SetSheetWidth(1500);
  s.SetSheetLength(2000);
  EXPECT_EQ(s.SheetWidth(), 1500);
  s.WriteToDevice();
  EXPECT_EQ(Current().dmPaperSize, DMPAPER_USER);
  EXPECT_EQ(Current().dmPaperWidth, 1500);
  EXPECT_EQ(Current().dmPaperLength, 2000);
  // Going back to a named size brings back the table's width; the 1500 set for Custom does not
  // linger.
  s.SetPaperSize(PS::A4);
  EXPECT_EQ(s.SheetWidth(), 2100);
  s.SetPaperSize(PS::A3);  // not offered
  EXPECT_EQ(s.PaperSize(), PS::A4);
}

TEST_F(DeviceSettings, SheetSizesFollowTheTable) {
  Script().Papers.clear();
  for (const TPaperRow& r : kPapers) Script().Papers.push_back(static_cast<uint16_t>(r.code));
  TPrinterSettings& s = Bind();
  for (const TPaperRow& r : kPapers) {
    s.SetPaperSize(r.size);
    // Stops at a refused size, since the sheet checks would otherwise measure the paper chosen
    // before it.
    ASSERT_EQ(s.PaperSize(), r.size) << "paper " << Ord(r.size) << " is offered";
    EXPECT_EQ(s.SheetWidth(), r.sheetWidth) << "paper " << Ord(r.size);
    EXPECT_EQ(s.SheetLength(), r.sheetLength) << "paper " << Ord(r.size);
  }
}

TEST_F(DeviceSettings, WithoutADevModeEverythingReadsAsDefaultsAndNothingIsWritten) {
  Script().CanOpen = false;
  Script().Papers = {DMPAPER_A4};
  TPrinterSettings& s = Bind();
  EXPECT_EQ(s.DevModeHandle(), 0u);
  EXPECT_EQ(s.Copies, 1);
  EXPECT_EQ(s.OutputBin(), TReportBin::First);
  EXPECT_FALSE(s.Duplex);
  EXPECT_EQ(s.PaperSize(), PS::Default);
  EXPECT_TRUE(s.PaperAvailable(PS::A4)) << "the driver's defaults still list papers";
  EXPECT_EQ(s.DpiX(), 300);
  s.SetCopies(2);
  s.SetOrientation(poLandscape);
  EXPECT_EQ(s.Copies, 1);
  EXPECT_EQ(s.Orientation(), poPortrait);
  // Clears the calls made while binding, so that the loop sees just those of WriteToDevice. The
  // rfind at position 0 is a prefix test, as the recorded call also carries the device name.
  backend->ClearCalls();
  s.WriteToDevice();
  for (const auto& call : backend->Calls()) EXPECT_NE(call.rfind("DefaultDevMode", 0), 0u) << call;
}

TEST_F(DeviceSettings, ABlockReplacedByTheDriverDefaultsIsNoLongerRead) {
  TPrinterSettings& s = Bind();
  ASSERT_TRUE(s.DevModeHas(DM_COPIES));
  RestoreDriverDefaults(*printer_);
  // Until ReadFromDevice runs again the settings act as if no field were declared, so SetCopies is
  // refused rather than applied to a block that has been replaced.
  EXPECT_FALSE(s.DevModeHas(DM_COPIES)) << "the old block is gone";
  s.SetCopies(5);
  EXPECT_EQ(s.Copies, 1);
  s.ReadFromDevice();
  EXPECT_TRUE(s.DevModeHas(DM_COPIES));
}

TEST_F(DeviceSettings, RestoreDriverDefaultsDropsWhatWasWritten) {
  TPrinterSettings& s = Bind();
  s.SetCopies(9);
  s.WriteToDevice();
  EXPECT_EQ(Current().dmCopies, 9);
  RestoreDriverDefaults(*printer_);
  EXPECT_EQ(Current().dmCopies, 1);
}

// With no printer bound, reading does nothing and even Custom is refused, unlike on a bound
// printer. Copies stays at 0 here, whereas a bound printer without a DEVMODE gives 1.
TEST(UnboundSettings, GuardedSettersRefuseAndOnlyDefaultPaperIsTaken) {
  TPrinterSettings s;
  EXPECT_EQ(s.PaperSize(), PS::A4);
  EXPECT_EQ(s.SheetWidth(), 2100);
  EXPECT_EQ(s.SheetLength(), 2970);
  s.ReadFromDevice();
  s.SetCopies(5);
  EXPECT_EQ(s.Copies, 0);
  s.SetPaperSize(PS::Letter);
  EXPECT_EQ(s.PaperSize(), PS::A4);
  s.SetPaperSize(PS::Custom);
  EXPECT_EQ(s.PaperSize(), PS::A4);
  s.SetPaperSize(PS::Default);
  EXPECT_EQ(s.PaperSize(), PS::Default);
  EXPECT_EQ(s.HardMarginLeft(), 0);
  EXPECT_FALSE(s.DevModeHas(DM_COPIES));
}

TEST(ReportPrinterSettings, StartWithOneCopyAutoBinAllPagesOnTheDefaultPrinter) {
  TReportPrinterSettings s;
  EXPECT_EQ(s.Copies, 1);
  EXPECT_FALSE(s.Duplex);
  EXPECT_EQ(s.OutputBin, TReportBin::Auto);
  // -1 stands for the default printer, and a first and last page of 0 for all pages.
  EXPECT_EQ(s.DeviceIndex, -1);
  EXPECT_EQ(s.FirstPage, 0);
  EXPECT_EQ(s.LastPage, 0);
}
