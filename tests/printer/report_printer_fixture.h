#pragma once
// What the report printer tests share: a screen fixed at 96 pixels per inch, a
// scripted print backend in place of CUPS, a window that records the messages it is
// posted, a stand-in for the report engine's generation, and small report files.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/app.h"
#include "platform/messages.h"
#include "platform/print/print_backend.h"
#include "platform/print/printer.h"
#include "platform/print/scripted_backend.h"
#include "platform/screen.h"
#include "printer/report_page_list.h"
#include "printer/report_printer.h"
#include "support/test_paths.h"

namespace rptest {

// A screen of 96 pixels per inch whose physical size does not divide evenly, so that the
// frame of a recorded page really goes through the multiply-divide.
inline TScreenMetrics Screen96() { return TScreenMetrics{96, 1024, 768, 271, 203}; }

// A 300 dpi printer offering Letter and A4 with the usual 75-pixel (6.35 mm) offsets.
inline TScriptedPrinter Printer300(const std::string& name = "Office") {
  TScriptedPrinter p;
  p.Device = name;
  return p;
}

// Messages posted to a window, in the order they were handled.
class TRecordingWindow : public TMessageWindow {
 public:
  struct TGot {
    uint32_t Msg;
    WPARAM WParam;
    LPARAM LParam;
  };
  std::vector<TGot> Got;
  std::vector<WPARAM> Values(uint32_t msg) const {
    std::vector<WPARAM> v;
    for (const auto& g : Got)
      if (g.Msg == msg) v.push_back(g.WParam);
    return v;
  }

 protected:
  void DefaultHandler(TMessage& m) override { Got.push_back({m.Msg, m.WParam, m.LParam}); }
};

// Fixes the screen, puts a scripted backend with the given printers in place (and a
// fresh application-wide printer object that reads it), and catches the exception box.
class TReportPrinterTest : public ::testing::Test {
 protected:
  void SetUp() override { UsePrinters({Printer300()}); }

  void UsePrinters(std::vector<TScriptedPrinter> printers, int32_t defaultPrinter = 0) {
    Screen().Fix(Screen96());
    auto backend = std::make_unique<TScriptedBackend>(std::move(printers), defaultPrinter);
    backend_ = backend.get();
    SetPrintBackend(std::move(backend));
    SetGlobalPrinter(nullptr);
    Application().ExceptionBox = [this](const std::string&, const std::string& text) {
      boxes_.push_back(text);
    };
    Application().ProcessMessages();
  }

  void TearDown() override {
    Application().ProcessMessages();
    Application().ExceptionBox = nullptr;
    SetGlobalPrinter(nullptr);
    SetPrintBackend(nullptr);
    Screen().Unfix();
  }

  // The printer calls that shape a document, in order.
  std::vector<std::string> DocumentCalls() const {
    std::vector<std::string> v;
    for (const auto& c : backend_->Calls())
      if (c.rfind("StartDoc", 0) == 0 || c == "NewPage" || c == "EndDoc" || c == "Abort") v.push_back(c);
    return v;
  }

  TScriptedBackend* backend_ = nullptr;
  std::vector<std::string> boxes_;
};

// Marks a page the way a report would, through the printer's conversions: a filled
// one-inch square one inch in from the sheet's top-left corner, a half-inch square
// `pageNumber` inches across and three down (which tells the pages apart), and the page
// number as text.
inline void DrawMarkedPage(TReportPrinter& p, int32_t pageNumber) {
  TCanvas& c = *p.GetPageCanvas();
  c.Brush.Color = clBlack;
  c.Brush.Style = bsSolid;
  c.Pen.Color = clBlack;
  int32_t x = p.ToDeviceX(254), y = p.ToDeviceY(254);
  c.FillRect({x, y, x + p.ToDeviceWidth(254), y + p.ToDeviceHeight(254)});
  int32_t mx = p.ToDeviceX(254 * pageNumber), my = p.ToDeviceY(254 * 3);
  c.FillRect({mx, my, mx + p.ToDeviceWidth(127), my + p.ToDeviceHeight(127)});
  c.Brush.Style = bsClear;
  c.TextOut(p.ToDeviceX(254), p.ToDeviceY(600), "Page " + std::to_string(pageNumber));
}

// Drives the job protocol as the report engine does: StartJob; AdvancePage before each
// page, drawing only on the canvas in force after it; between records (here: pages) it
// handles pending messages and stops when a cancel was requested; and it ends with
// exactly one call, AbortJob when cancelled, otherwise FinishJob, also after an error.
// `afterPage` runs once a page is drawn (tests post messages or fail from there).
// Answers whether the generation ran to its end.
inline bool GenerateJob(TReportPrinter& p, int32_t pages, const std::function<void(int32_t)>& afterPage = {}) {
  p.StartJob();
  bool cancelled = false;
  try {
    for (int32_t i = 1; i <= pages; ++i) {
      if (i > 1) {
        Application().ProcessMessages();
        if (p.FCancelRequested) {
          cancelled = true;
          break;
        }
      }
      p.AdvancePage();
      DrawMarkedPage(p, i);
      if (afterPage) afterPage(i);
    }
  } catch (...) {
    if (cancelled) p.AbortJob(); else p.FinishJob();
    throw;
  }
  if (cancelled) p.AbortJob(); else p.FinishJob();
  return !cancelled;
}

// Records one page of `width` x `height` pixels at the screen as it is fixed now.
inline std::unique_ptr<TMetafile> RecordPage(int32_t width, int32_t height) {
  auto page = std::make_unique<TMetafile>(width, height);
  {
    TMetafileCanvas canvas(*page);
    canvas.Brush.Color = clBlack;
    canvas.FillRect({width / 4, height / 4, width / 2, height / 2});
  }
  return page;
}

// Writes a report file holding the given pages.
inline std::string WriteReportFile(const std::string& name, const std::vector<std::unique_ptr<TMetafile>>& pages) {
  std::string path = (testpaths::Output("report_printer") / name).string();
  TReportPageList store;
  store.TakeStream(new TReportStream(kPageStreamMemoryLimit));
  for (const auto& page : pages) store.AppendPage(*page);
  store.FinishFile();
  store.SaveAs(path);
  return path;
}

// A report file of `pages` A4 pages made by a page-store job at the fixed screen.
inline std::string WriteGeneratedFile(const std::string& name, int32_t pages) {
  std::string path = (testpaths::Output("report_printer") / name).string();
  TReportPrinter p;
  GenerateJob(p, pages);
  p.SaveReportFile(path);
  return path;
}

}  // namespace rptest
