// The preview control: zoom and layout against figures worked out by hand at 96 pixels
// per inch, the printer's messages, paging, attaching and detaching, the mouse events,
// what the screen shows (pixels against the player's own rendering), and what the tile
// cache renders and keeps.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include "platform/gdi/player.h"
#include "printer/report_printer_fixture.h"
#include "viewer/report_preview.h"
#include "viewer/report_preview_tiles.h"

namespace {

using namespace rptest;

// Counts the paint events a widget gets.
class TPaintCounter : public QObject {
 public:
  explicit TPaintCounter(QWidget* w) { w->installEventFilter(this); }
  int Paints = 0;

 protected:
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) ++Paints;
    return false;
  }
};

std::vector<uint8_t> ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class ReportPreview : public TReportPrinterTest {
 protected:
  void TearDown() override {
    preview_.reset();
    printers_.clear();
    TReportPrinterTest::TearDown();
  }

  // A control on screen, of the given outer size.
  TReportPreview& Shown(int w, int h) {
    preview_ = std::make_unique<TReportPreview>();
    preview_->resize(w, h);
    preview_->show();
    Application().ProcessMessages();
    return *preview_;
  }

  // A printer that has generated `pages` A4 pages into its store. The fixture keeps it
  // until the control has let go of it.
  TReportPrinter* Generated(int32_t pages) {
    auto& p = printers_.emplace_back(std::make_unique<TReportPrinter>());
    GenerateJob(*p, pages);
    Application().ProcessMessages();
    return p.get();
  }

  // A printer with a report file opened whose pages are these EMF files.
  TReportPrinter* Opened(const std::vector<std::filesystem::path>& emfs, const std::string& name) {
    std::vector<std::unique_ptr<TMetafile>> pages;
    for (const auto& f : emfs) {
      auto mf = std::make_unique<TMetafile>();
      mf->LoadFromBytes(ReadBytes(f));
      pages.push_back(std::move(mf));
    }
    auto& p = printers_.emplace_back(std::make_unique<TReportPrinter>());
    p->OpenReportFile(WriteReportFile(name, pages));
    return p.get();
  }

  // Presses and releases the left button at `at` on the widget, as the mouse does.
  static void Click(QWidget* w, QPoint at) {
    const QPointF local(at), global(w->mapToGlobal(at));
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &release);
  }

  std::vector<std::unique_ptr<TReportPrinter>> printers_;  // outlive preview_
  std::unique_ptr<TReportPreview> preview_;
};

TEST_F(ReportPreview, WorkedExampleAt96Dpi) {
  auto p = Generated(1);
  ASSERT_EQ(p->OrientedWidth(), 2100);
  ASSERT_EQ(p->OrientedLength(), 2970);
  TReportPreview& v = Shown(1000, 700);
  v.OnResize = nullptr;  // sizes below are set by hand
  v.SetSource(p);

  v.SetZoom(100);
  EXPECT_EQ(v.FImage->Width(), 798);
  EXPECT_EQ(v.FImage->Height(), 1127);
  EXPECT_EQ(v.FImage->Left(), 101);  // centred by the outer width
  EXPECT_EQ(v.FImage->Top(), 0);     // taller than the control

  v.FitWidth();
  EXPECT_EQ(v.Zoom, 113);
  EXPECT_EQ(v.ZoomMode, zmFitWidth);

  v.resize(1264, 900);
  v.FitPage();
  EXPECT_EQ(v.Zoom, 76);
  EXPECT_EQ(v.ZoomMode, zmFitPage);
  EXPECT_EQ(v.FImage->Width(), 607);
  EXPECT_EQ(v.FImage->Height(), 857);
  EXPECT_EQ(v.FImage->Left(), 328);
  EXPECT_EQ(v.FImage->Top(), 21);

  // Without a printer: the Letter size in millimetres taken as pixels, and the fit
  // factor 95 where a printer gets 90.
  v.SetSource(nullptr);
  v.SetZoom(100);
  EXPECT_EQ(v.FImage->Width(), 220);
  EXPECT_EQ(v.FImage->Height(), 283);
  v.resize(1000, 700);
  v.FitWidth();
  EXPECT_EQ(v.Zoom, 440);  // Round(1000 / 215.9 * 95)
}

TEST_F(ReportPreview, ResizeFitsAgainByZoomModeUntilTheOwnerTakesOverOnResize) {
  auto p = Generated(1);
  TReportPreview& v = Shown(1000, 700);
  v.SetSource(p);
  v.FitWidth();
  v.resize(794, 700);
  EXPECT_EQ(v.Zoom, 90);
  v.FitPage();
  v.resize(1264, 900);
  EXPECT_EQ(v.Zoom, 76);
  EXPECT_EQ(v.FImage->Left(), 328);
  v.SetZoom(50);
  v.resize(1000, 700);
  EXPECT_EQ(v.Zoom, 50);
  EXPECT_EQ(v.FImage->Left(), (1000 - v.FImage->Width()) / 2);  // laid out again
  int replaced = 0;
  v.OnResize = [&](void* sender) {
    EXPECT_EQ(sender, static_cast<void*>(&v));
    ++replaced;
  };
  v.FitWidth();
  const int32_t zoom = v.Zoom;
  v.resize(500, 700);
  EXPECT_GE(replaced, 1);
  EXPECT_EQ(v.Zoom, zoom);
}

TEST_F(ReportPreview, FirstPageIsShownFittedToTheWidthWhenItBecomesReady) {
  TReportPrinter p;
  p.StartJob();
  TReportPreview& v = Shown(1000, 700);
  std::vector<int32_t> available;
  v.OnPageAvailable = [&](QObject* sender, int32_t n) {
    EXPECT_EQ(sender, &v);
    EXPECT_TRUE(v.FImage->FHasImage) << "the page is shown before the owner hears of it";
    available.push_back(n);
  };
  v.SetSource(&p);
  EXPECT_EQ(p.Listener, v.Handle());
  EXPECT_TRUE(p.PreviewShowing);
  EXPECT_FALSE(v.FImage->FHasImage);
  EXPECT_EQ(v.ZoomMode, zmCustom);

  p.AdvancePage();
  DrawMarkedPage(p, 1);
  Application().ProcessMessages();
  EXPECT_FALSE(v.FImage->FHasImage);  // still being drawn
  p.AdvancePage();                     // page 1 is ready now
  DrawMarkedPage(p, 2);
  Application().ProcessMessages();
  EXPECT_TRUE(v.FImage->FHasImage);
  EXPECT_EQ(v.FImage->FShownPage, 1);
  EXPECT_EQ(v.ZoomMode, zmFitWidth);
  EXPECT_EQ(v.Zoom, 113);  // Round(1000 / 794 * 90)
  EXPECT_EQ(available, std::vector<int32_t>{1});

  // Once a page is shown, later pages only reach the owner.
  v.SetZoom(100);
  const TMetafile* shown = v.FImage->FShownImage.get();
  p.FinishJob();
  Application().ProcessMessages();
  EXPECT_EQ(available, (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(v.FImage->FShownImage.get(), shown);
  EXPECT_EQ(v.Zoom, 100);
  v.SetSource(nullptr);
}

TEST_F(ReportPreview, MessagesReadTheLow16BitsOfWParamUnsigned) {
  TReportPrinter p;
  p.StartJob();
  p.AdvancePage();
  DrawMarkedPage(p, 1);
  p.AdvancePage();
  DrawMarkedPage(p, 2);
  TReportPreview& v = Shown(1000, 700);
  std::vector<int32_t> pages, progress;
  v.OnPageAvailable = [&](QObject*, int32_t n) { pages.push_back(n); };
  v.OnProgressUpdate = [&](QObject* sender, int32_t n) {
    EXPECT_EQ(sender, &v);
    progress.push_back(n);
  };
  v.SetSource(&p);  // page 1 is ready already and shows at once
  ASSERT_TRUE(v.FImage->FHasImage);
  Application().ProcessMessages();
  pages.clear();

  v.FImage->ShowPage(1);  // the image loses its page: a page-ready for 1 shows it again
  v.FImage->FShownImage.reset();
  v.FImage->FHasImage = false;
  SendMessage(v.Handle(), WM_REPORTPAGEREADY, 65537);
  EXPECT_TRUE(v.FImage->FHasImage);
  SendMessage(v.Handle(), WM_REPORTPAGEREADY, 2);
  SendMessage(v.Handle(), WM_REPORTPAGEREADY, 0x1FFFF);
  EXPECT_EQ(pages, (std::vector<int32_t>{1, 2, 65535}));
  EXPECT_EQ(v.PageNumber, 1);

  SendMessage(v.Handle(), WM_REPORTPROGRESS, 50);
  SendMessage(v.Handle(), WM_REPORTPROGRESS, 0x10032);
  SendMessage(v.Handle(), WM_REPORTPROGRESS, 0xFFFF);
  EXPECT_EQ(progress, (std::vector<int32_t>{50, 50, 65535}));

  // Messages already queued when the control lets go, and any after, are ignored.
  PostMessage(v.Handle(), WM_REPORTPAGEREADY, 1);
  PostMessage(v.Handle(), WM_REPORTPROGRESS, 60);
  v.SetSource(nullptr);
  SendMessage(v.Handle(), WM_REPORTPAGEREADY, 1);
  SendMessage(v.Handle(), WM_REPORTPROGRESS, 70);
  Application().ProcessMessages();
  EXPECT_EQ(pages, (std::vector<int32_t>{1, 2, 65535}));
  EXPECT_EQ(progress, (std::vector<int32_t>{50, 50, 65535}));
  p.FinishJob();
}

TEST_F(ReportPreview, PageNumbersOutsideTheReportChangeNothing) {
  auto p = Generated(3);
  TReportPreview& v = Shown(1000, 700);
  v.SetSource(p);
  v.SetZoom(200);
  v.verticalScrollBar()->setValue(300);

  for (int32_t n : {0, -1, 4}) {
    v.SetPageNumber(n);
    EXPECT_EQ(v.PageNumber, 1) << n;
    EXPECT_EQ(v.FImage->FShownPage, 1) << n;
    EXPECT_EQ(v.verticalScrollBar()->value(), 300) << n;
  }
  // The page shown again: not fetched again.
  const TMetafile* shown = v.FImage->FShownImage.get();
  v.SetPageNumber(1);
  EXPECT_EQ(v.FImage->FShownImage.get(), shown);

  v.SetPageNumber(3);
  EXPECT_EQ(v.PageNumber, 3);
  ASSERT_TRUE(v.FImage->FHasImage);
  EXPECT_EQ(v.FImage->FShownImage->Bytes(), p->PageImage(3)->Bytes());
  EXPECT_EQ(v.verticalScrollBar()->value(), 0);

  // While the image is empty, the same number fetches the page again.
  v.FImage->FShownImage.reset();
  v.FImage->FHasImage = false;
  v.SetPageNumber(3);
  EXPECT_TRUE(v.FImage->FHasImage);

  // Detached, every number is ignored (page 1 included).
  v.SetSource(nullptr);
  for (int32_t n : {1, 2}) {
    v.SetPageNumber(n);
    EXPECT_EQ(v.PageNumber, 3) << n;
  }
}

TEST_F(ReportPreview, ZoomOutsideTwoToTwoThousandIsRefused) {
  auto p = Generated(1);
  TReportPreview& v = Shown(1000, 700);
  v.SetSource(p);
  struct Case {
    int32_t zoom;
    bool accepted;
  } cases[] = {{1, false}, {2001, false}, {-5, false}, {2, true}, {2000, true}};
  for (auto c : cases) {
    v.FitWidth();
    const int32_t before = v.Zoom;
    v.SetZoom(c.zoom);
    EXPECT_EQ(v.Zoom, c.accepted ? c.zoom : before) << c.zoom;
    EXPECT_EQ(v.ZoomMode, c.accepted ? zmCustom : zmFitWidth) << c.zoom;
  }
  v.SetZoom(2000);
  EXPECT_EQ(v.FImage->Width(), 15878);
  EXPECT_EQ(v.FImage->Height(), 22454);
  // A fit beyond the range keeps the zoom but still sets the mode.
  v.OnResize = nullptr;
  v.SetZoom(100);
  v.resize(10, 10);
  v.FitWidth();  // Round(10 / 794 * 90) = 1
  EXPECT_EQ(v.Zoom, 100);
  EXPECT_EQ(v.ZoomMode, zmFitWidth);
  v.SetZoom(100);
  v.FitPage();
  EXPECT_EQ(v.Zoom, 100);
  EXPECT_EQ(v.ZoomMode, zmFitPage);
}

TEST_F(ReportPreview, APageWithoutSizeFitsWithoutDividingByZero) {
  TScriptedPrinter noSheet = Printer300();
  noSheet.PhysPageSizeEscape = false;
  UsePrinters({noSheet});
  TReportPrinter p;
  p.SetPaperSize(TReportPaperSize::Default);
  GenerateJob(p, 1);
  ASSERT_EQ(p.ToDeviceWidth(p.OrientedWidth()), 0);
  TReportPreview& v = Shown(1000, 700);
  v.SetSource(&p);
  v.SetZoom(150);
  EXPECT_NO_THROW(v.FitWidth());
  EXPECT_EQ(v.Zoom, 150);
  EXPECT_EQ(v.ZoomMode, zmFitWidth);
  EXPECT_NO_THROW(v.FitPage());
  EXPECT_EQ(v.Zoom, 150);
  EXPECT_EQ(v.ZoomMode, zmFitPage);
  v.resize(900, 600);  // the resize fits again, as quietly
  EXPECT_EQ(v.Zoom, 150);
  EXPECT_TRUE(boxes_.empty());
  v.SetSource(nullptr);
}

TEST_F(ReportPreview, AttachingAndDetachingTellThePrinterItsPreviewCameAndWent) {
  TReportPrinter p;
  int closed = 0;
  p.OnPreviewClosed = [&](TReportPrinter&) { ++closed; };
  p.StartJob();
  TReportPreview& v = Shown(1000, 700);
  v.SetSource(&p);
  EXPECT_FALSE(p.FCancelRequested);

  // The printer already shown, again: its preview closes and opens, and the job that is
  // still generating is asked to stop.
  v.SetSource(&p);
  EXPECT_EQ(closed, 1);
  EXPECT_TRUE(p.PreviewShowing);
  EXPECT_TRUE(p.FCancelRequested);
  EXPECT_EQ(p.Listener, v.Handle());

  v.SetSource(nullptr);
  EXPECT_EQ(closed, 2);
  EXPECT_FALSE(p.PreviewShowing);
  EXPECT_EQ(p.Listener, 0u);
  EXPECT_EQ(v.Source, nullptr);
  EXPECT_EQ(v.FImage->FSource, nullptr);
  p.AbortJob();

  // A printer that another window listens to by now is left alone.
  TRecordingWindow other;
  auto q = Generated(1);
  v.SetSource(q);
  q->Listener = other.Handle();
  v.SetSource(nullptr);
  EXPECT_EQ(q->Listener, other.Handle());
  EXPECT_TRUE(q->PreviewShowing);

  // Destroying an attached control lets go of its printer.
  v.SetSource(q);
  preview_.reset();
  EXPECT_EQ(q->Listener, 0u);
  EXPECT_FALSE(q->PreviewShowing);
}

TEST_F(ReportPreview, MouseEventsSetBeforeSetSourceFireOnTheImage) {
  auto p = Generated(1);
  TReportPreview& v = Shown(1000, 700);
  std::vector<QObject*> clicks, downs;
  v.Events.OnClick = [&](void* sender) { clicks.push_back(static_cast<QObject*>(sender)); };
  v.SetSource(p);
  // Assigned afterwards: the image never gets it.
  v.Events.OnMouseDown = [&](QObject* sender, Qt::MouseButton, Qt::KeyboardModifiers, int32_t, int32_t) {
    downs.push_back(sender);
  };
  Click(v.FImage, QPoint(40, 30));
  EXPECT_EQ(clicks, std::vector<QObject*>{v.FImage});
  EXPECT_TRUE(downs.empty());

  // Copied again by the next SetSource, with the image's own coordinates.
  int32_t x = -1, y = -1;
  v.Events.OnMouseDown = [&](QObject* sender, Qt::MouseButton button, Qt::KeyboardModifiers, int32_t px,
                             int32_t py) {
    EXPECT_EQ(button, Qt::LeftButton);
    downs.push_back(sender);
    x = px;
    y = py;
  };
  v.SetSource(p);
  Click(v.FImage, QPoint(40, 30));
  EXPECT_EQ(downs, std::vector<QObject*>{v.FImage});
  EXPECT_EQ(x, 40);
  EXPECT_EQ(y, 30);
  EXPECT_EQ(clicks.size(), 2u);
  v.SetSource(nullptr);
}

// The image against the player: the sheet inside the frame holds exactly what the player
// draws of the page stretched over the whole image on white; frame and shadow follow
// the canvas's pixel rules; two 2 x 2 corners keep the background.
TEST_F(ReportPreview, ScreenShowsThePlayersPageInAFrameWithAShadow) {
  auto p = Opened({testpaths::Corpus("real/page-000.emf")}, "preview-screenshot.qrp");
  TReportPreview& v = Shown(1100, 1400);
  v.OnResize = nullptr;
  v.SetSource(p);
  v.SetZoom(100);
  Application().ProcessMessages();
  const int W = v.FImage->Width(), H = v.FImage->Height();
  ASSERT_LT(W, v.viewport()->width());
  ASSERT_LT(H, v.viewport()->height());

  const QImage shot = v.grab().toImage().convertToFormat(QImage::Format_RGB32);
  const QPoint at = v.FImage->mapTo(&v, QPoint(0, 0));
  const QImage image = shot.copy(QRect(at, QSize(W, H)));

  QImage direct(W, H, QImage::Format_RGB32);
  direct.fill(Qt::white);
  {
    QPainter painter(&direct);
    ASSERT_TRUE(PlayEnhMetafile(painter, *p->PageImage(1), QRectF(0, 0, W, H)));
  }
  int differ = 0, inked = 0;
  for (int y = 1; y <= H - 4; ++y)
    for (int x = 1; x <= W - 4; ++x) {
      if (image.pixel(x, y) != direct.pixel(x, y)) ++differ;
      if (qGray(direct.pixel(x, y)) < 128) ++inked;
    }
  EXPECT_EQ(differ, 0);
  EXPECT_GT(inked, 1000) << "the page has something on it";

  const QRgb black = qRgb(0, 0, 0);
  const QRgb background = v.widget()->palette().color(v.widget()->backgroundRole()).rgb();
  for (int y = 0; y <= H - 3; ++y) {
    ASSERT_EQ(image.pixel(0, y), black) << y;
    ASSERT_EQ(image.pixel(W - 3, y), black) << y;
  }
  for (int x = 0; x <= W - 3; ++x) {
    ASSERT_EQ(image.pixel(x, 0), black) << x;
    ASSERT_EQ(image.pixel(x, H - 3), black) << x;
  }
  for (int y = 2; y < H; ++y)
    for (int x : {W - 2, W - 1}) ASSERT_EQ(image.pixel(x, y), black) << x << "," << y;
  for (int x = 2; x < W; ++x)
    for (int y : {H - 2, H - 1}) ASSERT_EQ(image.pixel(x, y), black) << x << "," << y;
  for (QPoint corner : {QPoint(W - 2, 0), QPoint(W - 1, 1), QPoint(0, H - 2), QPoint(1, H - 1)})
    EXPECT_EQ(image.pixel(corner), background) << corner.x() << "," << corner.y();
  // Outside the image, only background.
  EXPECT_EQ(shot.pixel(at.x() - 1, at.y() + 10), background);
  EXPECT_EQ(shot.pixel(at.x() + W, at.y() + 10), background);
  v.SetSource(nullptr);
}

// Damaged pages that the store still takes: drawn as far as they go, in their frame.
TEST_F(ReportPreview, ADamagedPageShowsWhatItCan) {
  std::vector<std::filesystem::path> damaged;
  for (const auto& e : std::filesystem::directory_iterator(testpaths::Corpus("damaged"))) {
    const std::vector<uint8_t> bytes = ReadBytes(e.path());
    if (TMetafile::IsValidEmf(bytes.data(), bytes.size())) damaged.push_back(e.path());
  }
  std::sort(damaged.begin(), damaged.end());
  ASSERT_FALSE(damaged.empty());
  auto p = Opened(damaged, "preview-damaged-pages.qrp");
  TReportPreview& v = Shown(1000, 700);
  v.OnResize = nullptr;
  v.SetSource(p);
  for (int32_t n = 1; n <= p->PageTotal; ++n) {
    SCOPED_TRACE(damaged[n - 1].filename().string());
    v.SetPageNumber(n);
    ASSERT_TRUE(v.FImage->FHasImage);
    for (int32_t zoom : {100, 2000}) {
      v.SetZoom(zoom);
      const QImage shot = v.grab().toImage();
      const QPoint at = v.FImage->mapTo(&v, QPoint(0, 0));
      EXPECT_EQ(shot.pixel(at + QPoint(0, 5)), qRgb(0, 0, 0)) << zoom;  // the frame
    }
  }
  EXPECT_TRUE(boxes_.empty());
  v.SetSource(nullptr);
}

TEST_F(ReportPreview, EmptyImageDrawsNothing) {
  TReportPrinter p;
  p.StartJob();
  TReportPreview& v = Shown(600, 500);
  v.SetSource(&p);
  v.SetZoom(50);
  Application().ProcessMessages();
  const QImage shot = v.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
  const QRgb background = v.widget()->palette().color(v.widget()->backgroundRole()).rgb();
  int other = 0;
  for (int y = 0; y < shot.height(); ++y)
    for (int x = 0; x < shot.width(); ++x)
      if (shot.pixel(x, y) != background) ++other;
  EXPECT_EQ(other, 0);
  v.SetSource(nullptr);
  p.AbortJob();
}

TEST_F(ReportPreview, ShowPagePaintsBeforeItReturns) {
  auto p = Generated(2);
  TReportPreview& v = Shown(1000, 700);
  v.SetSource(p);
  Application().ProcessMessages();
  TPaintCounter paints(v.FImage);
  PreviewRenderStats().Reset();
  v.SetPageNumber(2);
  EXPECT_EQ(PreviewRenderStats().Replays, 1);
  EXPECT_GE(paints.Paints, 1);
  v.SetSource(nullptr);
}

// What is rendered is kept: repainting it replays nothing; a scroll step replays once,
// for no more than the tiles it uncovers; scrolling back replays nothing.
TEST_F(ReportPreview, RepaintsAndScrollsRenderOnlyWhatIsNotRenderedYet) {
  auto p = Generated(1);
  TReportPreview& v = Shown(1000, 700);
  v.OnResize = nullptr;
  v.SetSource(p);
  v.SetZoom(400);
  Application().ProcessMessages();
  const QSize view = v.viewport()->size();

  PreviewRenderStats().Reset();
  v.viewport()->repaint();
  v.FImage->repaint();
  Application().ProcessMessages();
  EXPECT_EQ(PreviewRenderStats().Replays, 0);

  // Scroll down a tile and a bit, one wheel notch at a time.
  const int step = 60, tile = TPreviewTiles::kTile;
  const int64_t tilesWide = (view.width() + tile - 1) / tile + 1;
  int64_t replays = 0;
  for (int i = 1; i <= 6; ++i) {
    PreviewRenderStats().Reset();
    v.verticalScrollBar()->setValue(i * step);
    Application().ProcessMessages();
    EXPECT_LE(PreviewRenderStats().Replays, 1) << i;
    // At most one new row of tiles across the view.
    EXPECT_LE(PreviewRenderStats().PixelsRendered, tilesWide * tile * tile) << i;
    replays += PreviewRenderStats().Replays;
  }
  EXPECT_GE(replays, 1) << "the steps uncovered new tiles";
  PreviewRenderStats().Reset();
  v.verticalScrollBar()->setValue(0);
  Application().ProcessMessages();
  EXPECT_EQ(PreviewRenderStats().Replays, 0);
  v.SetSource(nullptr);
}

TEST_F(ReportPreview, MemoryStaysBoundedWhileScrollingAPageAtTwoThousandPercent) {
  auto p = Generated(1);
  TReportPreview& v = Shown(1000, 700);
  v.OnResize = nullptr;
  v.SetSource(p);
  v.SetZoom(2000);
  Application().ProcessMessages();
  PreviewRenderStats().Reset();
  QScrollBar* h = v.horizontalScrollBar();
  QScrollBar* vert = v.verticalScrollBar();
  const int pageStep = vert->pageStep();
  for (int y = 0; y <= vert->maximum(); y += pageStep * 3)
    for (int x = 0; x <= h->maximum(); x += h->pageStep() * 3) {
      h->setValue(x);
      vert->setValue(y);
      Application().ProcessMessages();
    }
  EXPECT_GT(PreviewRenderStats().Replays, 50);
  EXPECT_LE(PreviewRenderStats().PeakTileBytes, TPreviewTiles::kBudgetBytes);
  v.SetSource(nullptr);
  EXPECT_EQ(PreviewRenderStats().TileBytes, 0);
}

// Tiles drawn in one pass share its buffer; when the screen moves on to a single tile of
// it, the rest of the buffer is let go all the same, and that tile keeps its pixels.
TEST_F(ReportPreview, ABufferHeldByAFewTilesGoesWhenMemoryRunsShort) {
  const QSize size(4096, 4096);  // 64 MB of tiles, over the budget once the screen is small
  const auto draw = [](QPainter& p) {
    for (int y = 0; y < 4096; y += 97)
      p.fillRect(QRect(0, y, 4096, 41), QColor::fromRgb(uint(y) * 2654435761u | 0xFF000000u));
  };
  QImage truth(QSize(300, 300), QImage::Format_RGB32);
  truth.fill(Qt::white);
  {
    QPainter p(&truth);
    p.translate(-1000, -1000);
    draw(p);
  }
  TPreviewTiles tiles;
  tiles.Validate(size, Qt::white);
  tiles.Render(QRegion(QRect(QPoint(0, 0), size)), QRect(QPoint(0, 0), size), draw);
  ASSERT_GT(tiles.Bytes(), TPreviewTiles::kBudgetBytes);

  const QRect keep(1000, 1000, 300, 300);
  tiles.Trim(keep);
  EXPECT_LE(tiles.Bytes(), tiles.Budget(keep));
  EXPECT_LE(PreviewRenderStats().TileBytes, tiles.Budget(keep));
  ASSERT_TRUE(tiles.Covers(QRegion(keep)));
  QImage shown(keep.size(), QImage::Format_RGB32);
  shown.fill(Qt::black);
  {
    QPainter p(&shown);
    p.translate(-keep.topLeft());
    tiles.Paint(p, QRegion(keep));
  }
  EXPECT_EQ(shown, truth);
  tiles.Clear();
  EXPECT_EQ(PreviewRenderStats().TileBytes, 0);
}

// A page the store cannot give back (its bytes are damaged) stops the page change with
// the platform's error; the page shown before stays, under its own number, and the
// control stays usable.
TEST_F(ReportPreview, APageThatCannotBeFetchedRaisesAndKeepsThePageShownBefore) {
  std::vector<std::unique_ptr<TMetafile>> pages;
  for (int i = 0; i < 3; ++i) pages.push_back(RecordPage(794, 1123));
  const std::string path = WriteReportFile("preview-damaged.qrp", pages);
  std::vector<uint8_t> bytes = ReadBytes(path);
  // The second EMF's signature, " EMF" at offset 40 of its header.
  const std::string sig = " EMF";
  auto first = std::search(bytes.begin(), bytes.end(), sig.begin(), sig.end());
  auto second = std::search(first + 1, bytes.end(), sig.begin(), sig.end());
  ASSERT_NE(second, bytes.end());
  std::copy_n("XXXX", 4, second);
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());

  TReportPrinter p;
  p.OpenReportFile(path);
  p.PagesReady = p.PageTotal;  // as a generation would have announced them
  TReportPreview& v = Shown(1000, 700);
  v.SetSource(&p);
  ASSERT_TRUE(v.FImage->FHasImage);
  const std::vector<uint8_t> pageOne = v.FImage->FShownImage->Bytes();
  const QImage shown = v.FImage->grab().toImage();

  try {
    v.SetPageNumber(2);
    ADD_FAILURE() << "no error";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Metafile is not valid");
  }
  EXPECT_EQ(v.PageNumber, 1);
  ASSERT_TRUE(v.FImage->FHasImage);
  EXPECT_EQ(v.FImage->FShownPage, 1);
  EXPECT_EQ(v.FImage->FShownImage->Bytes(), pageOne);
  Application().ProcessMessages();
  EXPECT_EQ(v.FImage->grab().toImage(), shown);

  // A page-ready message finds a page shown and changes nothing.
  PostMessage(v.Handle(), WM_REPORTPAGEREADY, 1);
  Application().ProcessMessages();
  EXPECT_TRUE(boxes_.empty());
  EXPECT_EQ(v.FImage->FShownImage->Bytes(), pageOne);

  v.SetPageNumber(3);
  EXPECT_EQ(v.PageNumber, 3);
  EXPECT_TRUE(v.FImage->FHasImage);
  v.SetSource(nullptr);
}

}  // namespace
