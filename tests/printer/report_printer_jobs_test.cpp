// The job protocol, driven the way the report engine drives it.
#include <gtest/gtest.h>

#include <QColor>
#include <algorithm>

#include "platform/numbers.h"
#include "printer/report_printer.h"
#include "printer/report_printer_strings.h"
#include "report_printer_fixture.h"

using namespace rptest;

namespace {

// Every test starts from the fixture's SetUp, so it sees one fresh 300 dpi printer named Office
// and an empty call log; a test that needs a failing printer changes the script before its job
// starts.
class ReportPrinterJobs : public TReportPrinterTest {
 protected:
  // The header's page count as the stream holds it.
  static int32_t HeaderCount(TReportPrinter& p) {
    // The store must still hold its stream: after ResetToIdle FData is null and this dereference
    // would fail, so call it only on a job that ran and was not reset.
    TReportStream& s = *p.FPageStore->FData;
    // If the read delivers nothing, the count stays at -1, which no expected page count can match.
    int32_t count = -1;
    s.Seek(reportfile::kPageCountOffset, soFromBeginning);
    s.Read(&count, 4);
    // The position is left at the end of the stream, not where it was before the call.
    s.Seek(0, soFromEnd);
    return count;
  }

  // Turns a refusal into its text, so that one comparison checks both that an error was raised and
  // which one. Exceptions of other types pass through and fail the test.
  template <class F>
  static std::string ReportErrorOf(F f) {
    try {
      f();
    } catch (const EReportError& e) {
      return e.what();
    }
    return "(nothing raised)";
  }
};

}  // namespace

TEST_F(ReportPrinterJobs, PageStoreJobPostsOnePageReadyPerPageAndStoresThem) {
  for (int32_t pages : {1, 3}) {
    TRecordingWindow listener;
    TReportPrinter p;
    p.Listener = listener.Handle();
    GenerateJob(p, pages);
    // Posted, never sent: the last one waits until messages are handled after the job.
    auto before = listener.Values(WM_REPORTPAGEREADY);
    // GenerateJob handles messages only before page 2 and later pages. With three pages, page 2
    // becomes ready in the third AdvancePage and page 3 in FinishJob, both after the last pump, so
    // the notice for page 3 cannot have arrived yet.
    EXPECT_EQ(std::count(before.begin(), before.end(), static_cast<WPARAM>(pages)), 0);
    Application().ProcessMessages();

    std::vector<WPARAM> expected;
    for (int32_t i = 1; i <= pages; ++i) expected.push_back(static_cast<WPARAM>(i));
    EXPECT_EQ(listener.Values(WM_REPORTPAGEREADY), expected);
    EXPECT_EQ(p.State, jsComplete);
    EXPECT_EQ(p.PageTotal, pages);
    EXPECT_EQ(p.PagesReady, pages);
    EXPECT_EQ(p.FPageStore->FCount, pages);
    EXPECT_EQ(HeaderCount(p), pages);
  }
}

TEST_F(ReportPrinterJobs, JobWithoutPagesStillTellsTheListenerItEnded) {
  TRecordingWindow listener;
  TReportPrinter p;
  p.Listener = listener.Handle();
  p.StartJob();
  p.FinishJob();
  Application().ProcessMessages();
  // The single notice carries 1 although no page exists, so a listener learns the real number of
  // pages from PageTotal, not from the notice or from PagesReady.
  EXPECT_EQ(listener.Values(WM_REPORTPAGEREADY), (std::vector<WPARAM>{1}));
  EXPECT_EQ(p.PageTotal, 0);
  EXPECT_EQ(p.PagesReady, 1);
  EXPECT_EQ(p.FPageStore->FCount, 0);
  EXPECT_EQ(p.FPageStream->Size(), reportfile::kHeaderSize);
  EXPECT_EQ(HeaderCount(p), 0);
}

TEST_F(ReportPrinterJobs, RecordedPagesHaveThePixelSizeAndFrameOfThePaperAtTheScreen) {
  // A4 is 2100 x 2970 tenths of a millimetre: 2100 * 96 / 254 = 793.7 gives 794 pixels, and 2970 *
  // 96 / 254 = 1122.5 and a little more gives 1123. Landscape swaps the two.
  struct Case { TPrinterOrientation o; int32_t w, h; } cases[] = {{poPortrait, 794, 1123}, {poLandscape, 1123, 794}};
  for (auto c : cases) {
    TReportPrinter p;
    p.SetOrientation(c.o);
    GenerateJob(p, 1);
    auto page = p.PageImage(1);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->Width(), c.w);
    EXPECT_EQ(page->Height(), c.h);
    // The frame is the pixel size through the screen's physical size, in 0.01 mm.
    const TEmfHeaderInfo& h = page->Header();
    EXPECT_EQ(h.Frame.Left, 0);
    EXPECT_EQ(h.Frame.Top, 0);
    // In portrait the right edge is 794 * 27100 / 1024 = 21013 and the bottom edge 1123 * 20300 /
    // 768 = 29683. The tolerance of 1 is a hundredth of a millimetre.
    EXPECT_NEAR(h.Frame.Right, MulDiv(c.w, 271 * 100, 1024), 1);
    EXPECT_NEAR(h.Frame.Bottom, MulDiv(c.h, 203 * 100, 768), 1);
    EXPECT_EQ(h.Device, (TSize{1024, 768}));
    EXPECT_EQ(h.Millimeters, (TSize{271, 203}));
  }
}

TEST_F(ReportPrinterJobs, ProtocolErrorsAndWhatTheyLeaveBehind) {
  TReportPrinter p;
  // NewPage before any job: refused, nothing changes.
  EXPECT_EQ(ReportErrorOf([&] { p.AdvancePage(); }), "Illegal call to NewPage");
  EXPECT_EQ(p.State, jsIdle);
  EXPECT_EQ(p.PageTotal, 0);

  // A second job start while the first runs is refused before it changes anything:
  // the running job keeps its pages ready, its pending cancel and its open page, and
  // ends with every page counted.
  p.StartJob();
  p.AdvancePage();
  p.AdvancePage();
  // The canvas of page 2 is remembered to prove that the refused StartJob below neither closes nor
  // replaces the page being drawn.
  TCanvas* open = p.GetPageCanvas();
  // A cancel request only raises a flag. The job goes on generating until its driver looks at the
  // flag, which is why FinishJob can still store both pages further down.
  p.RequestCancel();
  EXPECT_EQ(ReportErrorOf([&] { p.StartJob(); }), "Report printer not ready");
  EXPECT_EQ(p.PagesReady, 1);
  EXPECT_TRUE(p.FCancelRequested);
  EXPECT_EQ(p.State, jsGenerating);
  EXPECT_EQ(p.PageTotal, 2);
  EXPECT_EQ(p.GetPageCanvas(), open);
  DrawMarkedPage(p, 2);
  p.FinishJob();
  EXPECT_EQ(p.FPageStore->FCount, 2);
  EXPECT_EQ(p.PagesReady, p.PageTotal);

  // After the end: NewPage and a new job are refused, the pages stay.
  EXPECT_EQ(ReportErrorOf([&] { p.AdvancePage(); }), "Illegal call to NewPage");
  // Complete is not idle: a finished printer keeps its pages and refuses another job until it is
  // reset.
  EXPECT_EQ(ReportErrorOf([&] { p.StartJob(); }), "Report printer not ready");
  EXPECT_EQ(p.PagesReady, 2);
  EXPECT_EQ(p.State, jsComplete);
  EXPECT_EQ(p.FPageStore->FCount, 2);
  EXPECT_NE(p.PageImage(2), nullptr);
  // A second end call is harmless.
  EXPECT_NO_THROW(p.FinishJob());
  EXPECT_NO_THROW(p.AbortJob());
  EXPECT_EQ(p.State, jsComplete);
}

TEST_F(ReportPrinterJobs, PrinterJobWorkedSequenceCallByCall) {
  TRecordingWindow listener;
  TReportPrinter p;
  p.SetTarget(otPrinter);
  p.Listener = listener.Handle();
  // LastPage keeps its default, which sets no upper limit, so pages 2 and 3 are printed and page 1
  // is only generated.
  p.FirstPage = 2;
  p.JobTitle = "Sales";
  int printed = 0;
  p.OnPrinted = [&](TReportPrinter& sender) {
    EXPECT_EQ(&sender, &p);
    ++printed;
  };

  p.StartJob();
  EXPECT_TRUE(DocumentCalls().empty());
  p.AdvancePage();  // page 1: out of range, a throw-away metafile
  ASSERT_NE(p.GetPageCanvas(), nullptr);
  EXPECT_NE(p.GetPageCanvas(), &p.FDevicePrinter->Canvas());
  DrawMarkedPage(p, 1);
  EXPECT_TRUE(DocumentCalls().empty());
  p.AdvancePage();  // page 2: the document and its first page
  // StartDoc already opens the first sheet, so there is no NewPage for page 2. NewPage appears
  // only between two printed pages; one more here would put out a blank sheet.
  EXPECT_EQ(DocumentCalls(), (std::vector<std::string>{"StartDoc Office Sales"}));
  EXPECT_EQ(p.GetPageCanvas(), &p.FDevicePrinter->Canvas());
  DrawMarkedPage(p, 2);
  p.AdvancePage();  // page 3
  EXPECT_EQ(DocumentCalls(), (std::vector<std::string>{"StartDoc Office Sales", "NewPage"}));
  DrawMarkedPage(p, 3);
  EXPECT_EQ(printed, 0);
  p.FinishJob();
  EXPECT_EQ(DocumentCalls(), (std::vector<std::string>{"StartDoc Office Sales", "NewPage", "EndDoc"}));
  EXPECT_EQ(printed, 1);

  Application().ProcessMessages();
  // The notices count generated pages, so page 1 is announced although it never reached the
  // printer.
  EXPECT_EQ(listener.Values(WM_REPORTPAGEREADY), (std::vector<WPARAM>{1, 2, 3}));
  EXPECT_EQ(p.FPageStore->FCount, 0);  // nothing went to the store

  // Two sheets, each with the one-inch square where the conversions put it: at 300 dpi
  // with a 75-pixel offset (a margin of 64), 254 becomes (254 - 64) * 300 / 254 = 224.
  const auto& docs = backend_->Documents();
  ASSERT_EQ(docs.size(), 1u);
  EXPECT_TRUE(docs[0].Ended);
  ASSERT_EQ(docs[0].Pages.size(), 2u);
  EXPECT_EQ(docs[0].DevMode.dmPaperSize, DMPAPER_A4);  // the settings went to the device
  for (const QImage& sheet : docs[0].Pages) {
    // The image covers the printable area only: Letter at 300 dpi is 2550 x 3300 pixels, less the
    // 75-pixel offset on both sides.
    EXPECT_EQ(sheet.size(), QSize(2550 - 150, 3300 - 150));
    // The samples lie a few pixels to either side of the edges at 224 and 524. The half-inch
    // square of page 2 also begins at x = 524, but at y = 824, so it does not touch the white
    // sample at 526, 526.
    EXPECT_EQ(QColor(sheet.pixel(226, 226)), QColor(Qt::black));
    EXPECT_EQ(QColor(sheet.pixel(220, 220)), QColor(Qt::white));
    EXPECT_EQ(QColor(sheet.pixel(224 + 298, 224 + 298)), QColor(Qt::black));  // 300 px wide
    EXPECT_EQ(QColor(sheet.pixel(224 + 302, 224 + 302)), QColor(Qt::white));
  }
}

TEST_F(ReportPrinterJobs, PrinterJobRangesAndTheirPageBreaks) {
  // A first or last page of 0 leaves that end of the range open. The calls end in a blank after
  // the printer's name because no JobTitle is set.
  struct Case {
    int32_t first, last, pages;
    std::vector<std::string> calls;
    size_t sheets;
  } cases[] = {
      {0, 0, 3, {"StartDoc Office ", "NewPage", "NewPage", "EndDoc"}, 3},
      {2, 2, 4, {"StartDoc Office ", "EndDoc"}, 1},
      {1, 2, 4, {"StartDoc Office ", "NewPage", "EndDoc"}, 2},
      {5, 0, 3, {}, 0},  // no page in range: no document at all
  };
  for (const auto& c : cases) {
    backend_->ClearCalls();
    // ClearCalls empties the call log only; the documents of earlier cases stay in the backend, so
    // each case compares against the count it started with.
    size_t docsBefore = backend_->Documents().size();
    TReportPrinter p;
    p.SetTarget(otPrinter);
    p.FirstPage = c.first;
    p.LastPage = c.last;
    bool printed = false;
    p.OnPrinted = [&](TReportPrinter&) { printed = true; };
    GenerateJob(p, c.pages);
    EXPECT_EQ(DocumentCalls(), c.calls) << c.first << ".." << c.last;
    EXPECT_EQ(p.PagesReady, c.pages);
    // OnPrinted tells that the job finished, not that paper came out: it also runs for the range
    // starting at 5, where no document was opened.
    EXPECT_TRUE(printed);
    if (c.sheets > 0) {
      ASSERT_EQ(backend_->Documents().size(), docsBefore + 1);
      EXPECT_EQ(backend_->Documents().back().Pages.size(), c.sheets);
    } else {
      EXPECT_EQ(backend_->Documents().size(), docsBefore);
    }
  }
}

TEST_F(ReportPrinterJobs, AbortingAPrinterJobAbandonsTheDocumentAndIsQuietWithoutOne) {
  TReportPrinter p;
  p.SetTarget(otPrinter);
  bool printed = false;
  p.OnPrinted = [&](TReportPrinter&) { printed = true; };
  p.StartJob();
  p.AdvancePage();
  p.AdvancePage();
  p.AbortJob();
  EXPECT_EQ(DocumentCalls(), (std::vector<std::string>{"StartDoc Office ", "NewPage", "Abort"}));
  EXPECT_TRUE(backend_->Documents().back().Aborted);
  EXPECT_FALSE(printed);
  EXPECT_EQ(p.State, jsComplete);

  backend_->ClearCalls();
  TReportPrinter outside;
  outside.SetTarget(otPrinter);
  outside.FirstPage = 5;
  outside.StartJob();
  // Pages 1 to 3 all lie before FirstPage, so no document is open when AbortJob runs and the
  // device must not be told to abort one.
  for (int i = 0; i < 3; ++i) outside.AdvancePage();
  EXPECT_NO_THROW(outside.AbortJob());
  EXPECT_TRUE(DocumentCalls().empty());
}

TEST_F(ReportPrinterJobs, CancelledPageStoreJobKeepsItsPagesAndSavesThem) {
  // The preview closes while page 2 is drawn; the engine sees the cancel at its next
  // pump and aborts.
  TMessageWindow preview;
  TReportPrinter p;
  // The preview has to be showing first, since only the change from showing to not showing
  // requests a cancel.
  p.SetPreviewShowing(true);
  preview.OnMessage(WM_USER + 3, [&](TMessage&) { p.SetPreviewShowing(false); });
  bool completed = GenerateJob(p, 5, [&](int32_t page) {
    // The message waits in the queue until the pump before page 3. There the handler closes the
    // preview, GenerateJob sees the cancel and leaves the loop before another AdvancePage, so
    // PageTotal stays at 2 and AbortJob still stores page 2.
    if (page == 2) PostMessage(preview.Handle(), WM_USER + 3);
  });
  EXPECT_FALSE(completed);
  EXPECT_TRUE(p.FCancelRequested);
  EXPECT_EQ(p.State, jsComplete);
  EXPECT_EQ(p.PageTotal, 2);
  EXPECT_EQ(p.FPageStore->FCount, 2);
  EXPECT_EQ(HeaderCount(p), 2);

  std::string path = (testpaths::Output("report_printer") / "cancelled.qrp").string();
  p.SaveReportFile(path);
  TReportPrinter reader;
  reader.OpenReportFile(path);
  EXPECT_EQ(reader.PageTotal, 2);
  EXPECT_NE(reader.PageImage(2), nullptr);
  EXPECT_EQ(reader.PageImage(3), nullptr);
}

TEST_F(ReportPrinterJobs, GenerationThatFailsMidPageStillEndsTheJobWithThatPage) {
  TReportPrinter p;
  // No cancel is pending when the error arrives, so GenerateJob calls FinishJob and then rethrows.
  // Page 3 was already open and is stored as it stands; page 4 is never begun.
  EXPECT_THROW(GenerateJob(p, 4, [](int32_t page) {
                 if (page == 3) throw Exception("Stream read error");
               }),
               Exception);
  EXPECT_EQ(p.State, jsComplete);
  EXPECT_EQ(p.FPageStore->FCount, 3);
  EXPECT_EQ(HeaderCount(p), 3);
}

TEST_F(ReportPrinterJobs, PreviewClosingDuringAJobCancelsItOnce) {
  TReportPrinter p;
  int closed = 0;
  p.OnPreviewClosed = [&](TReportPrinter&) { ++closed; };
  p.SetPreviewShowing(false);  // was not showing: nothing
  EXPECT_EQ(closed, 0);

  p.SetPreviewShowing(true);
  p.StartJob();
  p.SetPreviewShowing(false);
  EXPECT_TRUE(p.FCancelRequested);
  EXPECT_EQ(closed, 1);
  EXPECT_FALSE(p.PreviewShowing);
  p.SetPreviewShowing(false);
  // The preview is already closed, so a repeated false does not raise the event a second time.
  EXPECT_EQ(closed, 1);

  // An event that raises still leaves the preview not showing.
  p.SetPreviewShowing(true);
  p.OnPreviewClosed = [](TReportPrinter&) { throw Exception("boom"); };
  EXPECT_THROW(p.SetPreviewShowing(false), Exception);
  EXPECT_FALSE(p.PreviewShowing);
  // The job started above is still running, as closing the preview only requested the cancel; this
  // call ends it.
  p.AbortJob();
}

TEST_F(ReportPrinterJobs, ProgressIsStoredAndPostedOnlyWithAListener) {
  TReportPrinter p;
  p.ReportProgress(40);
  p.SetPagesReady(3);
  EXPECT_EQ(p.Progress, 40);
  EXPECT_EQ(p.PagesReady, 3);
  // Without a listener the values are stored but nothing is queued.
  EXPECT_EQ(PendingMessageCount(), 0);

  TRecordingWindow listener;
  p.Listener = listener.Handle();
  p.ReportProgress(55);
  Application().ProcessMessages();
  EXPECT_EQ(listener.Values(WM_REPORTPROGRESS), (std::vector<WPARAM>{55}));

  // A listener gone before its messages arrive simply misses them.
  auto shortLived = std::make_unique<TRecordingWindow>();
  p.Listener = shortLived->Handle();
  p.ReportProgress(60);
  shortLived.reset();
  EXPECT_NO_THROW(Application().ProcessMessages());
}

TEST_F(ReportPrinterJobs, PrinterThatCannotStartADocumentFailsInAdvancePageAndTheJobStillEnds) {
  backend_->Script()[0].StartDocFails = true;
  TReportPrinter p;
  p.SetTarget(otPrinter);
  bool printed = false;
  p.OnPrinted = [&](TReportPrinter&) { printed = true; };
  p.StartJob();
  // The document is opened by the first page in range, not by StartJob, so this is where a printer
  // that refuses it shows its error.
  EXPECT_THROW(p.AdvancePage(), EPrinter);
  EXPECT_EQ(p.GetPageCanvas(), nullptr);
  p.FinishJob();  // closes nothing, ends without a printer error
  EXPECT_EQ(p.State, jsComplete);
  EXPECT_TRUE(printed);
}

TEST_F(ReportPrinterJobs, RefusedDocumentAtTheEndCompletesTheJobButIsNotReportedAsPrinted) {
  backend_->Script()[0].EndDocFails = true;
  TRecordingWindow listener;
  TReportPrinter p;
  p.SetTarget(otPrinter);
  p.Listener = listener.Handle();
  bool printed = false;
  p.OnPrinted = [&](TReportPrinter&) { printed = true; };
  p.StartJob();
  p.AdvancePage();
  // The error reaches the caller, yet the job is wound up all the same: the state is complete, the
  // device is no longer printing and the notice for page 1 is posted. Only OnPrinted is left out.
  EXPECT_THROW(p.FinishJob(), EPrinter);
  EXPECT_EQ(p.State, jsComplete);
  EXPECT_FALSE(printed);
  EXPECT_FALSE(p.FDevicePrinter->Printing());
  Application().ProcessMessages();
  EXPECT_EQ(listener.Values(WM_REPORTPAGEREADY), (std::vector<WPARAM>{1}));
}
