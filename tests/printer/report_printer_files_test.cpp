// Report files in the printer (open with the paper guess, save) and printing the stored
// pages, on a scripted printer.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QImage>
#include <climits>
#include <optional>

#include "platform/checked.h"
#include "platform/streams.h"
#include "platform/strings.h"
#include "printer/report_printer.h"
#include "report_printer_fixture.h"
#include "support/test_files.h"

using namespace rptest;
using testfiles::Bytes;
using testfiles::ReadFile;
using testfiles::WriteFile;

namespace {

class ReportPrinterFiles : public TReportPrinterTest {
 protected:
  static bool CanCreateOver(const std::string& path) {
    try {
      TFileStream f(path, fmCreate);
      return true;
    } catch (const EFCreateError&) {
      return false;
    }
  }
  std::vector<std::unique_ptr<TMetafile>> Pages(int32_t n, int32_t w = 794, int32_t h = 1123) {
    std::vector<std::unique_ptr<TMetafile>> v;
    for (int32_t i = 0; i < n; ++i) v.push_back(RecordPage(w, h));
    return v;
  }
  static constexpr int16_t kLegal = 5;
};

TReportPaperSize Paper(int code) { return static_cast<TReportPaperSize>(code); }

}  // namespace

TEST_F(ReportPrinterFiles, PaperGuessFromTheSizeOfPageOne) {
  // Codes: 1 Letter, 2 LetterSmall, 3 Tabloid, 4 Ledger, 9 A4, 10 A4Small, 17 11X17,
  // 18 Note, 24-26 C/D/E sheets. The device starts on Legal, which every list offers.
  struct Case {
    const char* name;
    int32_t w, h;  // pixels of page 1, recorded at 96 per inch
    std::vector<uint16_t> offered;
    int expectedPaper;                                  // Legal (5): unchanged
    std::optional<TPrinterOrientation> orientation;     // empty: unchanged
  } cases[] = {
      {"A4 upright, both offered", 794, 1123, {9, 10}, 10, poPortrait},
      {"A4 upright, A4 only", 794, 1123, {9}, 9, poPortrait},
      {"A4 upright, neither", 794, 1123, {1}, kLegal, poPortrait},
      {"A4 across, both offered", 1123, 794, {9, 10}, 10, poLandscape},
      {"A4 across, A4 only", 1123, 794, {9}, 9, poLandscape},
      {"Letter, Note offered", 816, 1056, {1, 2, 18}, 18, poPortrait},
      {"Letter, Letter only", 816, 1056, {1}, 1, poPortrait},
      {"11x17, all three", 1056, 1632, {3, 4, 17}, 17, poPortrait},
      // Ledger is the same sheet lying across: a tall page goes on it in landscape.
      {"11x17, Tabloid and Ledger", 1056, 1632, {3, 4}, 4, poLandscape},
      {"11x17, Ledger only", 1056, 1632, {4}, 4, poLandscape},
      {"11x17 across, Ledger only", 1632, 1056, {4}, 4, poPortrait},
      {"11x17, Tabloid only", 1056, 1632, {3}, 3, poPortrait},
      {"11x17, none", 1056, 1632, {9}, kLegal, poPortrait},
      {"100 mm square, all sheets", 378, 378, {24, 25, 26}, 26, poLandscape},
      {"100 mm square, CSheet only", 378, 378, {24}, 24, poLandscape},
      {"100 mm square, none", 378, 378, {9}, kLegal, poLandscape},
      {"A4 recorded at 120 per inch", 992, 1403, {9, 10}, kLegal, std::nullopt},
  };
  for (const auto& c : cases) {
    for (TPrinterOrientation before : {poPortrait, poLandscape}) {
      TScriptedPrinter device = Printer300();
      device.DevMode.dmPaperSize = kLegal;
      device.Papers = c.offered;
      device.Papers.push_back(kLegal);
      UsePrinters({device});
      std::vector<std::unique_ptr<TMetafile>> pages;
      pages.push_back(RecordPage(c.w, c.h));
      pages.push_back(RecordPage(10, 10));  // only page 1 counts
      std::string path = WriteReportFile("guess.qrp", pages);

      TReportPrinter p;
      p.SetOrientation(before);
      ASSERT_EQ(p.GetPaperSize(), Paper(kLegal));
      p.OpenReportFile(path);
      EXPECT_EQ(p.GetPaperSize(), Paper(c.expectedPaper)) << c.name;
      EXPECT_EQ(p.GetOrientation(), c.orientation.value_or(before)) << c.name;
      EXPECT_EQ(p.State, jsComplete);
      EXPECT_EQ(p.PageTotal, 2);
    }
  }
}

TEST_F(ReportPrinterFiles, OpeningTakesCountScaleAndStateAndDropsTheHandlers) {
  std::string path = WriteReportFile("three.qrp", Pages(3));
  TReportPrinter p;
  p.FirstPage = 4;
  p.JobTitle = "Kept";
  p.FPrintSetupHandler = [](void*) { FAIL() << "print setup after an open"; };
  p.FExportHandler = [](TReportExporter&) { FAIL() << "export after an open"; };
  TRecordingWindow listener;
  p.Listener = listener.Handle();
  p.OpenReportFile(path);
  EXPECT_EQ(p.State, jsComplete);
  EXPECT_TRUE(p.FLoadedFromFile);
  EXPECT_EQ(p.PageTotal, 3);
  EXPECT_EQ(p.FScaleX, 96.0L / 254.0L);
  EXPECT_EQ(p.FPageStream, p.FPageStore->FData);
  EXPECT_EQ(p.FirstPage, 4);
  EXPECT_EQ(p.JobTitle, "Kept");
  EXPECT_EQ(p.Listener, listener.Handle());
  ASSERT_NE(p.PageImage(3), nullptr);
  EXPECT_EQ(p.PageImage(3)->Width(), 794);
  int dummy = 0;
  p.RunPrintSetup(&dummy);
  TReportExporter exporter("x.txt");
  p.RunExport(exporter);
  Application().ProcessMessages();
  EXPECT_TRUE(listener.Got.empty());  // an open posts nothing
}

TEST_F(ReportPrinterFiles, FileWithoutPagesOpensCompleteAndPrintsOneEmptySheet) {
  std::string path = WriteReportFile("empty.qrp", {});
  TReportPrinter p;
  p.SetOrientation(poLandscape);
  p.OpenReportFile(path);
  EXPECT_EQ(p.State, jsComplete);
  EXPECT_TRUE(p.FLoadedFromFile);
  EXPECT_EQ(p.PageTotal, 0);
  EXPECT_EQ(p.GetOrientation(), poLandscape);  // no guess
  EXPECT_EQ(p.PageImage(1), nullptr);
  p.PrintStoredPages();
  EXPECT_EQ(DocumentCalls(), (std::vector<std::string>{"StartDoc Office ", "EndDoc"}));
  ASSERT_EQ(backend_->Documents().size(), 1u);
  EXPECT_EQ(backend_->Documents()[0].Pages.size(), 1u);
}

TEST_F(ReportPrinterFiles, OpeningASecondFileReleasesAndClosesTheFirst) {
  std::string first = WriteReportFile("first.qrp", Pages(2));
  std::string second = WriteReportFile("second.qrp", Pages(4));
  TReportPrinter p;
  p.OpenReportFile(first);
  EXPECT_FALSE(CanCreateOver(first));  // held open by the store
  p.OpenReportFile(second);
  EXPECT_EQ(p.PageTotal, 4);
  EXPECT_TRUE(CanCreateOver(first));   // the first file is free again
  EXPECT_FALSE(CanCreateOver(second));
}

TEST_F(ReportPrinterFiles, AFileThatFailsToOpenLeavesTheReportAlreadyOpenAsItWas) {
  const std::filesystem::path dir = testpaths::Output("report_printer");
  auto header = [](int32_t pages) {
    Bytes b(128, 0);
    b[0] = 3;
    b[2] = 0x31;
    b[3] = 1;
    checked::StoreU32(b.data() + 8, static_cast<uint32_t>(pages));
    return b;
  };
  auto put = [](Bytes& b, int32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  // One page whose payload is no metafile.
  Bytes badPage = header(1);
  put(badPage, 1);
  put(badPage, 128 + 8 + 120 + 4);
  for (int i = 0; i < 120; ++i) badPage.push_back(static_cast<uint8_t>(i * 7));
  put(badPage, 128);
  // 160 KB of bytes behind a header that claims a thousand million pages.
  Bytes tooMany = header(1000000000);
  tooMany.resize(160 * 1024, 0x5A);

  struct Case {
    const char* what;
    std::optional<Bytes> file;  // none: the file does not exist
    std::string error;
  } cases[] = {
      {"missing", std::nullopt, "Cannot open file %s"},
      {"shorter than its header", Bytes{3, 0, 0x31, 1}, "Stream read error"},
      {"page 1 unreadable", badPage, "Metafile is not valid"},
      {"more pages than the file can hold", tooMany, "Stream read error"},
  };
  // What was open before: a finished job, or a report file opened earlier.
  for (bool fromFile : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.what << (fromFile ? ", over a file" : ", over a job"));
      std::string path = (dir / "cannot-open.qrp").string();
      std::filesystem::remove(path);
      if (c.file) WriteFile(path, *c.file);
      TReportPrinter p;
      std::string before = WriteGeneratedFile("open-before.qrp", 3);
      if (fromFile)
        p.OpenReportFile(before);
      else
        GenerateJob(p, 3);
      bool setupCalled = false;
      if (!fromFile) p.FPrintSetupHandler = [&](void*) { setupCalled = true; };
      p.SetPaperSize(TReportPaperSize::Letter);
      TReportPageList* store = p.FPageStore.get();
      TReportStream* stream = p.FPageStream;
      std::vector<uint8_t> page2 = p.PageImage(2)->Bytes();
      std::string savedBefore = (dir / "saved-before-failed-open.qrp").string();
      p.SaveReportFile(savedBefore);

      try {
        p.OpenReportFile(path);
        FAIL() << "no error";
      } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), strings::Format(c.error.c_str(), path));
      }
      EXPECT_EQ(p.State, jsComplete);
      EXPECT_EQ(p.PageTotal, 3);
      EXPECT_EQ(p.FLoadedFromFile, fromFile);
      EXPECT_EQ(p.FPageStore.get(), store);
      EXPECT_EQ(p.FPageStream, stream);
      EXPECT_EQ(p.FPageStream, p.FPageStore->FData);
      EXPECT_EQ(p.GetPaperSize(), TReportPaperSize::Letter);
      ASSERT_NE(p.PageImage(2), nullptr);
      EXPECT_EQ(p.PageImage(2)->Bytes(), page2);
      p.RunPrintSetup(nullptr);
      EXPECT_EQ(setupCalled, !fromFile);
      if (c.file) EXPECT_TRUE(CanCreateOver(path)) << "the damaged file is let go at once";
      // Saved, the report is the one that was open, byte for byte; and it prints.
      std::string saved = (dir / "saved-after-failed-open.qrp").string();
      p.SaveReportFile(saved);
      EXPECT_EQ(ReadFile(saved), ReadFile(savedBefore));
      if (fromFile) EXPECT_EQ(ReadFile(saved), ReadFile(before));
      size_t documents = backend_->Documents().size();
      p.PrintStoredPages();
      ASSERT_EQ(backend_->Documents().size(), documents + 1);
      EXPECT_TRUE(backend_->Documents().back().Ended);
      EXPECT_EQ(backend_->Documents().back().Pages.size(), 3u);
    }
  }
}

TEST_F(ReportPrinterFiles, SaveWritesOnlyCompletePagesAndNeverOverTheOpenedFile) {
  auto out = [](const char* name) {
    std::string path = (testpaths::Output("report_printer") / name).string();
    std::filesystem::remove(path);
    return path;
  };
  TReportPrinter p;
  p.SaveReportFile(out("idle.qrp"));
  EXPECT_FALSE(std::filesystem::exists(out("idle.qrp")));
  p.StartJob();
  p.AdvancePage();
  std::string generating = out("generating.qrp");
  p.SaveReportFile(generating);
  EXPECT_FALSE(std::filesystem::exists(generating));
  p.AdvancePage();
  p.FinishJob();

  std::string saved = out("complete.qrp");
  p.SaveReportFile(saved);
  EXPECT_EQ(std::filesystem::file_size(saved), static_cast<uintmax_t>(p.FPageStream->Size()));

  // A saved copy of an opened file is byte for byte the file.
  TReportPrinter reader;
  reader.OpenReportFile(saved);
  EXPECT_EQ(reader.PageTotal, 2);
  std::string copy = out("copy.qrp");
  reader.SaveReportFile(copy);
  EXPECT_EQ(ReadFile(copy), ReadFile(saved));

  // Saving onto the file the store reads from fails and leaves it whole.
  Bytes before = ReadFile(saved);
  try {
    reader.SaveReportFile(saved);
    FAIL() << "no error";
  } catch (const EFCreateError& e) {
    EXPECT_EQ(e.Message(), "Cannot create file " + saved);
  }
  EXPECT_EQ(ReadFile(saved), before);
  EXPECT_NE(reader.PageImage(2), nullptr);
}

TEST_F(ReportPrinterFiles, PrintWithNothingLoadedAsksTheOwnerReport) {
  TRecordingWindow report;
  TReportPrinter p;
  GenerateJob(p, 1);
  p.FOwnerReport = report.Handle();
  p.PrintStoredPages();
  EXPECT_TRUE(report.Got.empty());  // posted: the report prints after the command
  Application().ProcessMessages();
  ASSERT_EQ(report.Got.size(), 1u);
  EXPECT_EQ(report.Got[0].Msg, WM_REPORTPRINTREPORT);
  EXPECT_EQ(report.Got[0].WParam, 0u);
  EXPECT_EQ(report.Got[0].LParam, 0);
  EXPECT_TRUE(DocumentCalls().empty());
}

TEST_F(ReportPrinterFiles, PrintingStoredPagesTakesTheRangeWithOneBreakBetweenPages) {
  std::string path = WriteGeneratedFile("five.qrp", 5);
  struct Case {
    int32_t first, last;
    size_t sheets;
  } cases[] = {{2, 3, 2}, {0, 0, 5}, {4, 0, 2}, {0, 2, 2}, {3, 2, 1}};
  for (auto c : cases) {
    backend_->ClearCalls();
    size_t docs = backend_->Documents().size();
    TReportPrinter p;
    p.JobTitle = "Stored";
    p.OpenReportFile(path);
    p.FirstPage = c.first;
    p.LastPage = c.last;
    p.PrintStoredPages();
    std::vector<std::string> expected{"StartDoc Office Stored"};
    for (size_t i = 1; i < c.sheets; ++i) expected.push_back("NewPage");
    expected.push_back("EndDoc");
    EXPECT_EQ(DocumentCalls(), expected) << c.first << ".." << c.last;
    ASSERT_EQ(backend_->Documents().size(), docs + 1);
    EXPECT_EQ(backend_->Documents().back().Pages.size(), c.sheets) << c.first << ".." << c.last;
    EXPECT_FALSE(p.PrintingStoredPages());
  }
}

TEST_F(ReportPrinterFiles, PrintingDoesNothingWithoutPrintersOrOutsideComplete) {
  std::string path = WriteGeneratedFile("two.qrp", 2);
  {
    TReportPrinter idle;
    idle.PrintStoredPages();
  }
  UsePrinters({});
  TReportPrinter p;
  p.OpenReportFile(path);
  p.PrintStoredPages();
  EXPECT_TRUE(backend_->Documents().empty());
  EXPECT_TRUE(DocumentCalls().empty());
}

TEST_F(ReportPrinterFiles, CancelBetweenPagesAbandonsTheDocument) {
  std::string path = WriteGeneratedFile("three-cancel.qrp", 3);
  TReportPrinter p;
  p.OpenReportFile(path);
  TMessageWindow window;
  window.OnMessage(WM_USER + 9, [&](TMessage&) { p.RequestCancel(); });
  PostMessage(window.Handle(), WM_USER + 9);  // handled while the print pumps messages
  p.PrintStoredPages();
  // The printer object sees the cancel at the page break itself, so no break goes out
  // for a document that is then abandoned.
  EXPECT_EQ(DocumentCalls(), (std::vector<std::string>{"StartDoc Office ", "Abort"}));
  EXPECT_TRUE(backend_->Documents().back().Aborted);
  EXPECT_FALSE(backend_->Documents().back().Ended);
  // A later print is not stopped by that old request.
  p.PrintStoredPages();
  EXPECT_TRUE(backend_->Documents().back().Ended);
  EXPECT_EQ(backend_->Documents().back().Pages.size(), 3u);
}

TEST_F(ReportPrinterFiles, PrintStartedInsideARunningPrintEndsTheOuterQuietly) {
  std::string path = WriteGeneratedFile("three-nested.qrp", 3);
  TReportPrinter p;
  p.OpenReportFile(path);
  TMessageWindow window;
  int inner = 0;
  window.OnMessage(WM_USER + 9, [&](TMessage&) {
    ++inner;
    p.PrintStoredPages();
  });
  PostMessage(window.Handle(), WM_USER + 9);
  EXPECT_NO_THROW(p.PrintStoredPages());
  EXPECT_EQ(inner, 1);
  EXPECT_TRUE(boxes_.empty());
  EXPECT_EQ(DocumentCalls(), (std::vector<std::string>{"StartDoc Office ", "Abort", "StartDoc Office ",
                                                       "NewPage", "NewPage", "EndDoc"}));
  const auto& docs = backend_->Documents();
  ASSERT_EQ(docs.size(), 2u);
  EXPECT_TRUE(docs[0].Aborted);
  EXPECT_TRUE(docs[1].Ended);
  EXPECT_EQ(docs[1].Pages.size(), 3u);
  EXPECT_FALSE(p.PrintingStoredPages());
}

TEST_F(ReportPrinterFiles, FileOpenedDuringAPrintAbandonsItInsteadOfMixingFiles) {
  std::string first = WriteGeneratedFile("three-first.qrp", 3);
  std::string second = WriteGeneratedFile("two-second.qrp", 2);
  TReportPrinter p;
  p.OpenReportFile(first);
  TMessageWindow window;
  window.OnMessage(WM_USER + 9, [&](TMessage&) { p.OpenReportFile(second); });
  PostMessage(window.Handle(), WM_USER + 9);
  EXPECT_NO_THROW(p.PrintStoredPages());
  EXPECT_EQ(DocumentCalls(), (std::vector<std::string>{"StartDoc Office ", "Abort"}));
  EXPECT_TRUE(boxes_.empty());
  EXPECT_EQ(p.PageTotal, 2);
  EXPECT_TRUE(CanCreateOver(first));
  p.PrintStoredPages();  // the new file prints as usual
  EXPECT_EQ(backend_->Documents().back().Pages.size(), 2u);
  EXPECT_TRUE(backend_->Documents().back().Ended);
}

TEST_F(ReportPrinterFiles, ReleaseDuringAPrintWaitsUntilThePrintHasReturned) {
  std::string path = WriteGeneratedFile("three-release.qrp", 3);
  auto owned = std::make_unique<TReportPrinter>();
  TReportPrinter* p = owned.get();
  p->OpenReportFile(path);
  TMessageWindow window;
  bool stillOpenAfterRelease = false;
  window.OnMessage(WM_USER + 9, [&](TMessage&) {
    TReportPrinter::Release(std::move(owned));  // the preview closed
    stillOpenAfterRelease = !CanCreateOver(path);
  });
  PostMessage(window.Handle(), WM_USER + 9);
  p->PrintStoredPages();
  // The printer outlived the release until the print returned, which abandoned its
  // document; then it was freed, and with it the file.
  EXPECT_TRUE(stillOpenAfterRelease);
  EXPECT_EQ(owned, nullptr);
  EXPECT_TRUE(backend_->Documents().back().Aborted);
  EXPECT_TRUE(CanCreateOver(path));
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(ReportPrinterFiles, PrinterDestroyedWhileItsPagesPrintLeavesThePrintQuietly) {
  std::string path = WriteGeneratedFile("three-destroyed.qrp", 3);
  auto owned = std::make_unique<TReportPrinter>();
  TReportPrinter* p = owned.get();
  p->OpenReportFile(path);
  TMessageWindow window;
  window.OnMessage(WM_USER + 9, [&](TMessage&) { owned.reset(); });
  PostMessage(window.Handle(), WM_USER + 9);
  EXPECT_NO_THROW(p->PrintStoredPages());
  EXPECT_EQ(owned, nullptr);
  EXPECT_TRUE(backend_->Documents().back().Aborted);  // the open document went with it
}

namespace {
// Runs `onPass` once in every pass of the event loop, with the pass's number: it
// re-posts itself each time, and the loop delivers what was posted during a pass only
// in the next one.
class TPassCounter : public QObject {
 public:
  explicit TPassCounter(std::function<void(int)> onPass) : onPass_(std::move(onPass)) { Post(); }
  bool event(QEvent* e) override {
    if (e->type() != kType) return QObject::event(e);
    ++passes_;
    onPass_(passes_);
    Post();
    return true;
  }

 private:
  static constexpr QEvent::Type kType = static_cast<QEvent::Type>(QEvent::User + 77);
  void Post() { QCoreApplication::postEvent(this, new QEvent(kType)); }
  std::function<void(int)> onPass_;
  int passes_ = 0;
};

bool Blank(const QImage& page) {
  QImage white(page.size(), page.format());
  white.fill(Qt::white);
  return page == white;
}
}  // namespace

TEST_F(ReportPrinterFiles, PrinterDeletedInAnyMessagePumpOfAPrintLeavesThePrintQuietly) {
  // A print of two pages handles messages four times: before page 1, in the page break
  // after it, before page 2, and as the document ends. A plain delete of the printer
  // in any of them (not through Release) must end the print without touching what was
  // freed; the document goes with the printer object.
  std::string path = WriteGeneratedFile("two-deleted.qrp", 2);
  struct Case {
    int pass;
    const char* where;
    std::vector<bool> pagesDrawn;  // the aborted document's pages
  } cases[] = {
      {1, "before page 1", {false}},
      {2, "in the page break", {true}},
      {3, "before page 2", {true, false}},
      {4, "as the document ends", {true, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.where);
    auto owned = std::make_unique<TReportPrinter>();
    TReportPrinter* p = owned.get();
    p->OpenReportFile(path);
    Application().ProcessMessages();
    size_t documents = backend_->Documents().size();
    {
      TPassCounter counter([&](int pass) {
        if (pass == c.pass) owned.reset();
      });
      EXPECT_NO_THROW(p->PrintStoredPages());
    }
    EXPECT_EQ(owned, nullptr);
    ASSERT_EQ(backend_->Documents().size(), documents + 1);
    const TScriptedDocument& doc = backend_->Documents().back();
    EXPECT_TRUE(doc.Aborted);
    EXPECT_FALSE(doc.Ended);
    std::vector<bool> drawn;
    for (const QImage& page : doc.Pages) drawn.push_back(!Blank(page));
    EXPECT_EQ(drawn, c.pagesDrawn);
  }
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(ReportPrinterFiles, PageNumbersAtTheTopOfTheRangeDoNotWrap) {
  // The last page number there is, 2^31 - 1, carried by the second record. No file is
  // big enough to vouch for that many pages, so the count is put in after the open, as
  // a store that held them would have it.
  std::string sound = WriteReportFile("two-sound.qrp", Pages(2));
  Bytes f = ReadFile(sound);
  int32_t second = static_cast<int32_t>(checked::LoadU32(f.data() + 132));
  checked::StoreU32(f.data() + second, INT32_MAX);
  std::string path = (testpaths::Output("report_printer") / "top-of-range.qrp").string();
  WriteFile(path, f);
  TReportPrinter p;
  p.OpenReportFile(path);
  p.PageTotal = p.FPageStore->FCount = INT32_MAX;
  EXPECT_NE(p.PageImage(INT32_MAX), nullptr);
  EXPECT_THROW(p.PageImage(INT32_MAX - 1), EReadError) << "no such record";
  // A print from the last page number there is prints that page and ends.
  p.FirstPage = INT32_MAX;
  backend_->ClearCalls();
  p.PrintStoredPages();
  EXPECT_EQ(DocumentCalls(), (std::vector<std::string>{"StartDoc Office ", "EndDoc"}));
  ASSERT_EQ(backend_->Documents().back().Pages.size(), 1u);
  EXPECT_FALSE(Blank(backend_->Documents().back().Pages[0]));

  // A job refuses a page after the last number, before it closes the open one.
  TReportPrinter job;
  job.StartJob();
  job.AdvancePage();
  job.PageTotal = job.CurrentPageNumber = INT32_MAX;
  TCanvas* open = job.GetPageCanvas();
  EXPECT_THROW(job.AdvancePage(), EReportError);
  EXPECT_EQ(job.PageTotal, INT32_MAX);
  EXPECT_EQ(job.PagesReady, 0);
  EXPECT_EQ(job.GetPageCanvas(), open);
  job.FinishJob();
  EXPECT_EQ(job.PagesReady, 1);
  // So does a store holding that many pages.
  TReportPageList store;
  store.TakeStream(new TReportStream(kPageStreamMemoryLimit));
  store.FCount = INT32_MAX;
  EXPECT_THROW(store.AppendPage(*RecordPage(10, 10)), EWriteError);
  EXPECT_EQ(store.FCount, INT32_MAX);
}

TEST_F(ReportPrinterFiles, PrinterErrorsComeAfterTheDocumentWasEnded) {
  std::string path = WriteGeneratedFile("two-fail.qrp", 2);
  backend_->Script()[0].StartDocFails = true;
  TReportPrinter p;
  p.OpenReportFile(path);
  EXPECT_THROW(p.PrintStoredPages(), EPrinter);
  EXPECT_FALSE(p.FDevicePrinter->Printing());
  EXPECT_FALSE(p.PrintingStoredPages());

  backend_->Script()[0].StartDocFails = false;
  backend_->Script()[0].EndDocFails = true;
  EXPECT_THROW(p.PrintStoredPages(), EPrinter);
  EXPECT_FALSE(p.FDevicePrinter->Printing());
}

TEST_F(ReportPrinterFiles, PrintSetupAndExportPassThroughUntilAFileIsOpened) {
  TReportPrinter p;
  p.RunPrintSetup(nullptr);  // no handler: nothing
  int sender = 0;
  void* got = nullptr;
  p.FPrintSetupHandler = [&](void* s) { got = s; };
  p.RunPrintSetup(&sender);
  EXPECT_EQ(got, &sender);

  TReportExporter exporter("out.txt");
  TReportExporter* exported = nullptr;
  p.FExportHandler = [&](TReportExporter& e) { exported = &e; };
  p.RunExport(exporter);
  EXPECT_EQ(exported, &exporter);
}
