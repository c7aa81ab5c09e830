#include "engine/report.h"

#include <algorithm>
#include <cstdlib>
#include <exception>

#include "platform/app.h"

namespace {

TReportDriver& IdleDriver() {
  static TReportDriver driver;
  return driver;
}
TReportDriver* gDriver = nullptr;

// Tenths of a millimetre in one unit.
Extended NativePerUnit(TReportUnits units) {
  switch (units) {
    case MM: return 10.0L;
    case Inches: return 254.0L;
    case Pixels: return 254.0L / 96.0L;
    case Native: break;
  }
  return 1.0L;
}

// Keeps the report's Units for the length of a generation and puts them back however
// it ends.
class TUnitsKeeper {
 public:
  explicit TUnitsKeeper(TCustomReport& report) : report_(report), saved_(report.Units()) {
    report.SetUnits(Native);
  }
  ~TUnitsKeeper() { report_.SetUnits(saved_); }

 private:
  TCustomReport& report_;
  TReportUnits saved_;
};

}  // namespace

void TReportPage::SetOrientation(TPrinterOrientation value) {
  Orientation = value;
  if (PaperSize == TReportPaperSize::Default || PaperSize == TReportPaperSize::Custom) return;
  const TPaperDimension& d = PaperDimensions[Ord(PaperSize)];
  const bool across = value == poLandscape;
  Values[vWidth] = (across ? d.Length : d.Width) * 10;
  Values[vLength] = (across ? d.Width : d.Length) * 10;
}

Extended NativeToUnits(Extended native, TReportUnits units) {
  return CheckedDiv(native, NativePerUnit(units));
}

Extended UnitsToNative(Extended value, TReportUnits units) {
  return CheckedMul(value, NativePerUnit(units));
}

TReportDriver* SetReportDriver(TReportDriver* driver) {
  TReportDriver* old = gDriver;
  gDriver = driver;
  return old;
}

TReportDriver& ReportDriver() { return gDriver != nullptr ? *gDriver : IdleDriver(); }

TCustomReport::TCustomReport() {
  Functions = {{"PAGENUMBER", "0"}, {"COLUMNNUMBER", "0"}, {"REPORTTITLE", "''"}};
}

TCustomReport::~TCustomReport() {
  // Normally the preview gave the printer back long ago; after a quit message it did
  // not, and the printer's page store and temporary file go with the report.
  TReportPrinter::Release(std::move(FCurrentPrinter));
}

HWND TCustomReport::Handle() {
  if (!window_) {
    window_ = std::make_unique<TMessageWindow>();
    window_->OnMessage(WM_REPORTPREVIEWCLOSED,
                       [this](TMessage& m) { ReportDriver().WMReportPreviewClosed(*this, m); });
    window_->OnMessage(WM_REPORTPRINTREPORT,
                       [this](TMessage& m) { ReportDriver().WMReportPrintReport(*this, m); });
  }
  return window_->Handle();
}

std::string TCustomReport::FunctionValue(const std::string& name) const {
  for (const auto& [n, v] : Functions)
    if (n == name) return v;
  return "";
}

void TCustomReport::SetFunctionValue(const std::string& name, const std::string& value) {
  for (auto& [n, v] : Functions)
    if (n == name) {
      v = value;
      return;
    }
  Functions.emplace_back(name, value);
}

void TCustomReport::CancelGeneration() {
  if (FIdle) return;
  FGenerationCancelled = true;
  if (FCurrentPrinter) FCurrentPrinter->RequestCancel();
}

void TCustomReport::ExportWithFilter(TReportExporter& exporter) {
  // No export filter is registered, so nothing reaches this with work to do; the
  // exporter learns which report it belongs to, as an export run expects.
  exporter.FReport = this;
  exporter.FReportPrinter = FCurrentPrinter.get();
}

void TCustomReport::GenerateReport(bool /*prepareOnly*/) {
  if (!FIdle || !FCurrentPrinter) return;
  FIdle = false;
  FGenerationCancelled = false;
  try {
    TUnitsKeeper units(*this);
    ReportDriver().ApplyPrinterValues(*this);
    TReportPrinter& printer = *FCurrentPrinter;
    printer.JobTitle = ReportTitle;
    printer.SetPageCompression((Options & Compression) != 0);
    SetFunctionValue("REPORTTITLE", "'" + ReportTitle + "'");
    printer.StartJob();
    std::exception_ptr failure;
    try {
      DrawPages();
    } catch (...) {
      failure = std::current_exception();
    }
    // Exactly one end call, also after a failure; the drawing's own error is the one
    // that goes on when ending fails as well. The printer is looked up again: a
    // handler run by the message pumping may not replace it, but stays safe if it did.
    // A cancel asked of the printer itself (the progress window's Cancel) abandons the
    // job as the report's own cancel does: the drawing stopped for it, and what was
    // drawn so far must not reach the spooler as if it were the whole report.
    if (TReportPrinter* p = FCurrentPrinter.get()) {
      try {
        if (FGenerationCancelled || p->FCancelRequested)
          p->AbortJob();
        else
          p->FinishJob();
      } catch (...) {
        if (!failure) failure = std::current_exception();
      }
    }
    if (failure) std::rethrow_exception(failure);
  } catch (...) {
    // Idle again, so that a later print or close finds the report usable rather than
    // stuck in a generation that is over.
    FIdle = true;
    throw;
  }
  FIdle = true;
}

namespace {
// While a generation draws onto a printer, pending messages are handled between the
// pieces of a page, as a spooler's abort procedure would: the progress window repaints,
// its Cancel button works, and a close of the preview is seen.
void PumpWhilePrinting(TReportPrinter* printer) {
  if (printer != nullptr && printer->Target == otPrinter) Application().ProcessMessages();
}
bool StopRequested(const TCustomReport& report) {
  return report.FGenerationCancelled || report.FCurrentPrinter == nullptr ||
         report.FCurrentPrinter->FCancelRequested;
}
}  // namespace

void TCustomReport::DrawPages() {
  // The engine lays out title bands: printed once, one below the other, from the top
  // margin of the first page. A report without data has nothing more to print.
  FCurrentPrinter->AdvancePage();
  SetFunctionValue("PAGENUMBER", "1");
  SetFunctionValue("COLUMNNUMBER", "1");
  const Extended left = Page.Values[TReportPage::vLeftMargin];
  Extended top = Page.Values[TReportPage::vTopMargin];
  DrawFrame(Frame, 0, 0, Page.Values[TReportPage::vWidth], Page.Values[TReportPage::vLength]);
  for (const auto& band : Bands) {
    if (band->BandType != rbTitle) continue;
    DrawFrame(band->Frame, left, top, band->SizeWidth, band->SizeLength);
    for (const auto& control : band->Controls) {
      control->Print(*this, left, top);
      DrawFrame(control->Frame, left + control->SizeLeft, top + control->SizeTop, control->SizeWidth,
                control->SizeHeight);
    }
    top += band->SizeLength;
    PumpWhilePrinting(FCurrentPrinter.get());
    if (StopRequested(*this)) return;
  }
  PumpWhilePrinting(FCurrentPrinter.get());
}

void TCustomReport::DrawFrame(const TReportFrame& frame, Extended left, Extended top, Extended width,
                              Extended height) {
  if (!frame.Any()) return;
  TReportPrinter& p = *FCurrentPrinter;
  TCanvas* c = p.PageCanvas;
  if (c == nullptr) return;
  const int32_t l = p.ToDeviceX(left), t = p.ToDeviceY(top);
  const int32_t r = l + p.ToDeviceWidth(width), b = t + p.ToDeviceHeight(height);
  c->Pen = TPen{frame.Color, 1, psSolid};
  auto line = [c](int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    c->MoveTo(x0, y0);
    c->LineTo(x1, y1);
  };
  if (frame.DrawTop) line(l, t, r, t);
  if (frame.DrawBottom) line(l, b, r, b);
  if (frame.DrawLeft) line(l, t, l, b);
  if (frame.DrawRight) line(r, t, r, b);
}

void TReportRichText::Print(TCustomReport& report, Extended left, Extended top) {
  TReportPrinter* p = report.FCurrentPrinter.get();
  if (p == nullptr || p->PageCanvas == nullptr) return;
  TCanvas& c = *p->PageCanvas;
  // The font was designed at 96 pixels per inch; on the page it keeps its physical size.
  TFont f = Font;
  const int32_t designed = std::abs(Font.Height);
  const int32_t device = p->ToDeviceHeight(static_cast<Extended>(designed) * 254.0L / 96.0L);
  f.Height = Font.Height < 0 ? -device : device;
  f.PixelsPerInch = RoundToInt32(p->FScaleY * 254.0L);
  c.Font = f;
  c.Brush.Style = bsClear;

  const int32_t x0 = p->ToDeviceX(left + SizeLeft);
  const int32_t y0 = p->ToDeviceY(top + SizeTop);
  const TRect box{x0, y0, x0 + p->ToDeviceWidth(SizeWidth), y0 + p->ToDeviceHeight(SizeHeight)};
  const int32_t lineHeight = c.TextHeight("Wg");
  int32_t y = box.Top;
  for (const std::string& line : Lines) {
    if (!AutoStretch && y >= box.Bottom) break;  // below the box: not printed
    // Blanks at a line's end take no room when the line is placed, as in a word
    // processor; they stay in the text itself.
    std::string shown = line.substr(0, line.find_last_not_of(' ') + 1);
    if (line.find_last_not_of(' ') == std::string::npos) shown.clear();
    if (!shown.empty()) {
      const int32_t w = c.TextWidth(shown);
      int32_t x = box.Left;
      if (Alignment == taCenter)
        x = box.Left + (box.Width() - w) / 2;
      else if (Alignment == taRightJustify)
        x = box.Right - w;
      if (AutoStretch)
        c.TextOut(x, y, line);
      else
        c.TextRect(box, x, y, line);
    }
    y += lineHeight;
  }
}
