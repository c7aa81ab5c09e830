// The report printer as an object: construction, conversions, page geometry, page
// images, settings and the return to idle.
#include <gtest/gtest.h>

#include "printer/report_printer.h"
#include "printer/report_printer_strings.h"
#include "report_printer_fixture.h"

using namespace rptest;

namespace {

class ReportPrinterGeometry : public TReportPrinterTest {};

// A printer at `dpi` whose printable area starts `offset` pixels in, offering the sizes
// the geometry cases need.
TScriptedPrinter PrinterAt(int32_t dpi, int32_t offset = 0) {
  TScriptedPrinter p = Printer300("At" + std::to_string(dpi));
  p.DpiX = p.DpiY = dpi;
  p.Sheet = {dpi * 85 / 10, dpi * 11};  // Letter
  p.Offset = {offset, offset};
  p.Papers = {DMPAPER_LETTER, 4 /* Ledger */, DMPAPER_A4, 19 /* Env9 */};
  return p;
}

}  // namespace

TEST_F(ReportPrinterGeometry, NewPrinterRoundsHalvesToEvenAtScaleOne) {
  TReportPrinter p;
  EXPECT_EQ(p.State, jsIdle);
  EXPECT_EQ(p.Target, otPageStore);
  EXPECT_TRUE(p.FHasPrinters);
  EXPECT_EQ(p.FScaleX, 1.0L);
  EXPECT_EQ(p.ToDeviceWidth(2.5L), 2);
  EXPECT_EQ(p.ToDeviceWidth(3.5L), 4);
  EXPECT_EQ(p.ToDeviceWidth(-2.5L), -2);
  EXPECT_EQ(p.ToDeviceHeight(0.5L), 0);
  EXPECT_EQ(p.ToDeviceWidth(2147483647.0L), 2147483647);
  // What does not fit a device coordinate raises rather than wrapping.
  EXPECT_THROW(p.ToDeviceWidth(2147483647.5L), EInvalidOp);
  EXPECT_THROW(p.ToDeviceHeight(-3e9L), EInvalidOp);
  EXPECT_THROW(p.ToDeviceX(std::numeric_limits<Extended>::quiet_NaN()), EInvalidOp);
  EXPECT_THROW(p.ToDeviceY(std::numeric_limits<Extended>::infinity()), EInvalidOp);
  // The construction-time margins are the device's even before any job.
  EXPECT_EQ(p.FHardMarginLeft, 64);  // 75 px at 300 dpi = 63.5, to even
  EXPECT_EQ(p.ToDeviceX(64.0L), 0);
}

TEST_F(ReportPrinterGeometry, PageStoreJobConvertsAtScreenResolutionWithoutMargins) {
  TReportPrinter p;
  p.StartJob();
  EXPECT_EQ(p.FScaleX, 96.0L / 254.0L);
  EXPECT_EQ(p.FScaleY, p.FScaleX);
  EXPECT_EQ(p.FHardMarginLeft, 0);  // margins apply only on the printer
  struct Case { Extended in; int32_t out; } widths[] = {{254, 96}, {2100, 794}, {10, 4}, {1, 0}};
  for (auto c : widths) EXPECT_EQ(p.ToDeviceWidth(c.in), c.out) << static_cast<double>(c.in);
  EXPECT_EQ(p.ToDeviceHeight(2970), 1123);
  EXPECT_EQ(p.ToDeviceX(254), 96);
  p.FinishJob();
}

TEST_F(ReportPrinterGeometry, PrinterJobConvertsAtThePrintersResolution) {
  struct Case { int32_t dpi; int32_t width2100; int32_t height2970; } cases[] = {
      {600, 4961, 7016}, {300, 2480, 3508}};
  for (auto c : cases) {
    UsePrinters({PrinterAt(c.dpi)});
    TReportPrinter p;
    p.SetTarget(otPrinter);
    p.StartJob();
    EXPECT_EQ(p.ToDeviceWidth(2100), c.width2100) << c.dpi;
    EXPECT_EQ(p.ToDeviceHeight(2970), c.height2970) << c.dpi;
    p.FinishJob();
  }
}

TEST_F(ReportPrinterGeometry, PrinterJobSubtractsTheUnprintableMarginFromPositionsOnly) {
  UsePrinters({PrinterAt(300, 50)});  // 50 px at 300 dpi = 42.3 -> a margin of 42
  TReportPrinter p;
  p.SetTarget(otPrinter);
  EXPECT_EQ(p.ActiveHardMarginLeft(), 42);
  p.StartJob();
  EXPECT_EQ(p.FHardMarginLeft, 42);
  EXPECT_EQ(p.FHardMarginTop, 42);
  EXPECT_EQ(p.ToDeviceX(42), 0);
  EXPECT_EQ(p.ToDeviceX(0), -50);
  EXPECT_EQ(p.ToDeviceY(42), 0);
  EXPECT_EQ(p.ToDeviceWidth(42), 50);
  p.FinishJob();

  TReportPrinter preview;  // the same device, but pages for the screen
  EXPECT_EQ(preview.ActiveHardMarginLeft(), 0);
}

TEST_F(ReportPrinterGeometry, OrientedPageSizeFollowsPaperAndOrientation) {
  UsePrinters({PrinterAt(300)});
  struct Case {
    TReportPaperSize paper;
    TPrinterOrientation orientation;
    int32_t width, length;
  } cases[] = {
      {TReportPaperSize::A4, poPortrait, 2100, 2970},
      {TReportPaperSize::A4, poLandscape, 2970, 2100},
      {TReportPaperSize::Letter, poPortrait, 2159, 2794},
      {TReportPaperSize::Ledger, poPortrait, 4318, 2794},
      {TReportPaperSize::Ledger, poLandscape, 2794, 4318},
      {TReportPaperSize::Env9, poPortrait, 984, 2254},
      {TReportPaperSize::Env9, poLandscape, 2254, 984},
      // The device's own sheet (Letter at 300 dpi) turns with the orientation...
      {TReportPaperSize::Default, poPortrait, 2159, 2794},
      {TReportPaperSize::Default, poLandscape, 2794, 2159},
      // ...the report's custom sheet does not.
      {TReportPaperSize::Custom, poPortrait, 1500, 2500},
      {TReportPaperSize::Custom, poLandscape, 1500, 2500},
  };
  for (auto c : cases) {
    TReportPrinter p;
    p.SetPaperSize(c.paper);
    ASSERT_EQ(p.GetPaperSize(), c.paper) << Ord(c.paper);
    if (c.paper == TReportPaperSize::Custom) {
      p.SetSheetWidth(1500);
      p.SetSheetLength(2500);
    }
    p.SetOrientation(c.orientation);
    EXPECT_EQ(p.OrientedWidth(), c.width) << Ord(c.paper) << " " << c.orientation;
    EXPECT_EQ(p.OrientedLength(), c.length) << Ord(c.paper) << " " << c.orientation;
  }
}

TEST_F(ReportPrinterGeometry, DeviceWithoutASheetGivesAnEmptyDefaultPage) {
  TScriptedPrinter noSheet = PrinterAt(300);
  noSheet.PhysPageSizeEscape = false;
  UsePrinters({noSheet});
  TReportPrinter p;
  p.SetPaperSize(TReportPaperSize::Default);
  for (auto o : {poPortrait, poLandscape}) {
    p.SetOrientation(o);
    EXPECT_EQ(p.OrientedWidth(), 0);
    EXPECT_EQ(p.OrientedLength(), 0);
  }
}

TEST_F(ReportPrinterGeometry, WithoutPrintersTheSettingsKeepTheirA4Defaults) {
  UsePrinters({});
  TReportPrinter p;
  EXPECT_FALSE(p.FHasPrinters);
  EXPECT_NO_THROW(p.SetDeviceIndex(0));
  EXPECT_NO_THROW(p.SetDeviceIndex(7));
  p.SetPaperSize(TReportPaperSize::Letter);  // nothing is offered
  p.SetOrientation(poLandscape);             // and nothing declared
  EXPECT_EQ(p.OrientedWidth(), 2100);
  EXPECT_EQ(p.OrientedLength(), 2970);
  EXPECT_EQ(p.FHardMarginLeft, 0);
  // Pages are still recorded, for the preview.
  GenerateJob(p, 1);
  EXPECT_EQ(p.PageTotal, 1);
  ASSERT_NE(p.PageImage(1), nullptr);
}

TEST_F(ReportPrinterGeometry, SetDeviceIndexReadsTheChosenPrinterAndRefusesABadIndex) {
  TScriptedPrinter a = PrinterAt(300), b = PrinterAt(600, 100);
  UsePrinters({a, b});
  TReportPrinter p;
  EXPECT_EQ(p.FDeviceSettings->DpiX(), 300);
  p.SetDeviceIndex(1);
  EXPECT_EQ(p.FDeviceSettings->DpiX(), 600);
  EXPECT_EQ(p.FDeviceSettings->HardMarginLeft(), 42);  // 100 px at 600 dpi
  // Only a job takes the margins; choosing a printer does not refresh them.
  EXPECT_EQ(p.FHardMarginLeft, 0);
  EXPECT_THROW(
      {
        try {
          p.SetDeviceIndex(2);
        } catch (const EPrinter& e) {
          EXPECT_STREQ(e.what(), "Printer index out of range");
          throw;
        }
      },
      EPrinter);
  EXPECT_EQ(p.FDevicePrinter->PrinterIndex(), 1);
  EXPECT_EQ(p.FDeviceSettings->DpiX(), 600);
  p.SetDeviceIndex(-1);
  EXPECT_EQ(p.FDeviceSettings->DpiX(), 300);
}

TEST_F(ReportPrinterGeometry, OwnPrinterObjectFollowsTheGlobalSelectionButNeverIsIt) {
  TScriptedPrinter a = PrinterAt(300), b = PrinterAt(600);
  UsePrinters({a, b});
  Printer().SetPrinterIndex(1);
  TReportPrinter p;
  EXPECT_NE(p.FDevicePrinter.get(), &Printer());
  EXPECT_EQ(p.FDevicePrinter->PrinterIndex(), 1);
  // The settings are those of the printer selected, and every setter works on it at
  // once, without a SetDeviceIndex first.
  EXPECT_EQ(p.FDeviceSettings->DpiX(), 600);
  EXPECT_EQ(p.FDeviceSettings->DeviceName(), "At600");
  p.SetCopies(3);
  p.SetOrientation(poLandscape);
  p.SetPaperSize(TReportPaperSize::Ledger);
  EXPECT_EQ(p.FDeviceSettings->Copies, 3);
  EXPECT_EQ(p.GetOrientation(), poLandscape);
  EXPECT_EQ(p.GetPaperSize(), TReportPaperSize::Ledger);
}

TEST_F(ReportPrinterGeometry, PrinterThatCannotListItsPapersStillGivesAReportPrinter) {
  TScriptedPrinter broken = PrinterAt(600, 100), good = PrinterAt(300);
  broken.PaperListFails = true;
  for (int32_t selected : {0, 1}) {
    SCOPED_TRACE(selected);
    UsePrinters({broken, good}, 0);
    Printer().SetPrinterIndex(selected);
    std::unique_ptr<TReportPrinter> p;
    ASSERT_NO_THROW(p = std::make_unique<TReportPrinter>());
    if (selected == 0) {
      // The read stopped at the paper list: what came before it holds, no paper is
      // listed, and the printer still previews a report.
      EXPECT_EQ(p->FDeviceSettings->DpiX(), 600);
      EXPECT_EQ(p->FHardMarginLeft, 42);
      EXPECT_FALSE(p->FDeviceSettings->PaperAvailable(TReportPaperSize::Letter));
      GenerateJob(*p, 1);
      EXPECT_EQ(p->State, jsComplete);
      EXPECT_NE(p->PageImage(1), nullptr);
    } else {
      EXPECT_EQ(p->FDeviceSettings->DpiX(), 300);
      EXPECT_TRUE(p->FDeviceSettings->PaperAvailable(TReportPaperSize::Letter));
    }
    // Choosing that printer later still reports the error to whoever chose it.
    try {
      p->SetDeviceIndex(0);
      ADD_FAILURE() << "no error";
    } catch (const ERangeError& e) {
      EXPECT_EQ(e.Message(), "Range check error");
    }
  }
}

TEST_F(ReportPrinterGeometry, PageImageOnlyForFinishedStoredPages) {
  TReportPrinter p;
  EXPECT_EQ(p.PageImage(1), nullptr);  // idle
  p.StartJob();
  p.AdvancePage();
  p.AdvancePage();
  p.AdvancePage();  // pages 1 and 2 are stored, 3 is being drawn
  EXPECT_EQ(p.PageImage(0), nullptr);
  EXPECT_EQ(p.PageImage(3), nullptr);
  EXPECT_EQ(p.PageImage(4), nullptr);
  auto second = p.PageImage(2);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->Width(), 794);
  p.FinishJob();
  EXPECT_NE(p.PageImage(3), nullptr);
  EXPECT_EQ(p.PageImage(4), nullptr);
  EXPECT_EQ(p.PageImage(-1), nullptr);
  // Every call hands out a fresh copy.
  auto a = p.PageImage(1), b = p.PageImage(1);
  EXPECT_NE(a.get(), b.get());
  EXPECT_EQ(a->Bytes(), b->Bytes());
}

TEST_F(ReportPrinterGeometry, ResetToIdleDuringAJobCancelsAndEmptiesTheStore) {
  TReportPrinter p;
  p.StartJob();
  p.AdvancePage();
  DrawMarkedPage(p, 1);
  p.AdvancePage();
  ASSERT_NE(p.FPageStream, nullptr);
  p.ResetToIdle();
  EXPECT_TRUE(p.FCancelRequested);
  EXPECT_EQ(p.State, jsIdle);
  EXPECT_EQ(p.FPageStore->FCount, 0);
  EXPECT_EQ(p.FPageStream, nullptr);
  EXPECT_EQ(p.FPageStore->FData, nullptr);
  EXPECT_EQ(p.PageTotal, 2);
  EXPECT_EQ(p.PageImage(1), nullptr);
  // The engine still ends its job; that changes nothing now. The page it was drawing
  // stays usable until then.
  DrawMarkedPage(p, 2);
  p.FinishJob();
  EXPECT_EQ(p.State, jsIdle);
  // And the printer can take a new job.
  GenerateJob(p, 1);
  EXPECT_EQ(p.State, jsComplete);
  EXPECT_EQ(p.FPageStore->FCount, 1);
}

TEST_F(ReportPrinterGeometry, PreviewCloseGoesToTheOwnerReportOnlyWhenThereIsOne) {
  TReportPrinter p;
  EXPECT_NO_THROW(p.RequestPreviewClose());

  TMessageWindow report;
  LPARAM got = 0;
  report.OnMessage(WM_REPORTPREVIEWCLOSED, [&](TMessage& m) { got = m.LParam; });
  p.FOwnerReport = report.Handle();
  p.RequestPreviewClose();  // sent: handled before the call returns
  EXPECT_EQ(got, reinterpret_cast<LPARAM>(&p));

  // The usual handler frees the printer before the send returns.
  auto owned = std::make_unique<TReportPrinter>();
  owned->FOwnerReport = report.Handle();
  report.OnMessage(WM_REPORTPREVIEWCLOSED, [&](TMessage&) { owned.reset(); });
  owned->RequestPreviewClose();
  EXPECT_EQ(owned, nullptr);
}

TEST_F(ReportPrinterGeometry, PageCompressionGoesToTheStore) {
  TReportPrinter p;
  p.SetPageCompression(true);
  GenerateJob(p, 2);
  EXPECT_TRUE(p.FPageStore->FCompressPages);
  auto page = p.PageImage(2);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->Height(), 1123);
}
