// The preview window on a desktop: a virtual X screen with a window manager, a report
// of three pages written by Windows programs open, the whole page in view. It checks
// that the window really fills the screen and that the page is painted inside the
// control, and keeps a screenshot (test-output/preview-window.png) for people to look at.
//
// Run it through scripts/with-desktop.sh, which starts the screen and the window manager.
#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QToolButton>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "platform/app.h"
#include "platform/gdi/metafile.h"
#include "printer/export_filters.h"
#include "printer/report_page_list.h"
#include "printer/report_printer.h"
#include "support/test_paths.h"
#include "viewer/report_standard_preview.h"

namespace {

// Three pages of the corpus that a Windows program printed as report pages.
const char* const kPages[] = {"real/page-156.emf", "real/page-158.emf", "real/page-160.emf"};

std::string WriteCorpusReport() {
  std::string path = (testpaths::Output("preview_window") / "three-corpus-pages.QRP").string();
  TReportPageList store;
  store.TakeStream(new TReportStream(kPageStreamMemoryLimit));
  for (const char* name : kPages) {
    std::ifstream in(testpaths::Corpus(name), std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    TMetafile page;
    page.LoadFromBytes(std::move(bytes));
    store.AppendPage(page);
  }
  store.FinishFile();
  store.SaveAs(path);
  return path;
}

// Handles events until `done` holds or `ms` have passed.
template <class F>
bool WaitFor(F done, int ms) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > ms) return false;
    Application().ProcessMessages();
    QTest::qWait(20);
  }
  return true;
}

bool Dark(QRgb c) { return qRed(c) < 60 && qGreen(c) < 60 && qBlue(c) < 60; }

TEST(PreviewWindowOnDesktop, FillsTheScreenAndPaintsTheWholePageInsideTheControl) {
  ASSERT_EQ(QGuiApplication::platformName(), "xcb");
  StartExportFilterLibrary();
  auto printer = std::make_unique<TReportPrinter>();
  printer->OpenReportFile(WriteCorpusReport());
  ASSERT_EQ(printer->PageTotal, 3);

  auto window = std::make_unique<TReportStandardPreview>(printer.get());
  window->ShowAndRefresh();
  QScreen* screen = window->screen();
  const QRect desk = screen->availableGeometry();
  ASSERT_TRUE(WaitFor([&] { return window->isActiveWindow() && window->frameGeometry().width() >= desk.width(); },
                      5000));
  QTest::mouseClick(window->ZoomFit, Qt::LeftButton);
  ASSERT_TRUE(WaitFor([&] { return window->ZoomFit->isChecked(); }, 1000));
  WaitFor([] { return false; }, 600);  // the window manager and the painting settle

  QImage shot = screen->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
  const std::string file = (testpaths::Output() / "preview-window.png").string();
  ASSERT_TRUE(shot.save(QString::fromStdString(file)));
  std::cout << "screenshot: " << file << "\n";

  // The window fills the screen, title bar included.
  EXPECT_TRUE(window->windowState() & Qt::WindowMaximized);
  EXPECT_EQ(window->frameGeometry(), desk);
  EXPECT_EQ(window->StatusBar->PanelText(1), "Page 1 of 3");

  // The whole page lies inside what the control shows, with room around it.
  TReportPreview* control = window->ReportPreview;
  TReportPreviewImage* image = control->FImage;
  const QRect view(control->viewport()->mapToGlobal(QPoint(0, 0)), control->viewport()->size());
  const QRect page(image->mapToGlobal(QPoint(0, 0)), image->size());
  EXPECT_TRUE(view.contains(page)) << "page " << page.x() << "," << page.y() << " " << page.width() << "x"
                                   << page.height() << " view " << view.x() << "," << view.y() << " "
                                   << view.width() << "x" << view.height();
  EXPECT_GT(page.top(), view.top());
  EXPECT_GT(page.left(), view.left());
  ASSERT_TRUE(shot.rect().contains(page));

  // On the screen: the frame's left and top edges are dark where the control put the
  // page, the pixels just outside them are not, and the sheet holds the page's drawing.
  const int w = page.width(), h = page.height();
  int frame = 0, outside = 0;
  for (int y = page.top(); y <= page.top() + h - 3; ++y) {
    frame += Dark(shot.pixel(page.left(), y));
    outside += Dark(shot.pixel(page.left() - 1, y));
  }
  for (int x = page.left(); x <= page.left() + w - 3; ++x) {
    frame += Dark(shot.pixel(x, page.top()));
    outside += Dark(shot.pixel(x, page.top() - 1));
  }
  EXPECT_EQ(frame, (h - 2) + (w - 2));
  EXPECT_EQ(outside, 0);
  int white = 0, drawn = 0;
  for (int y = page.top() + 2; y < page.bottom() - 3; ++y)
    for (int x = page.left() + 2; x < page.right() - 3; ++x) {
      QRgb c = shot.pixel(x, y);
      (c == qRgb(255, 255, 255) ? white : drawn) += 1;
    }
  EXPECT_GT(white, 0);
  EXPECT_GT(drawn, (w * h) / 200) << "the sheet is almost blank";

  // Restored, it is a window of its own on the screen, frame and all, not the whole screen.
  window->showNormal();
  ASSERT_TRUE(WaitFor([&] { return !(window->windowState() & Qt::WindowMaximized) && window->frameGeometry() != desk; },
                      5000));
  WaitFor([] { return false; }, 400);  // the window manager settles
  EXPECT_TRUE(desk.contains(window->frameGeometry()))
      << window->frameGeometry().width() << "x" << window->frameGeometry().height();
  EXPECT_LT(window->width(), desk.width());
  EXPECT_LT(window->height(), desk.height());

  window->close();
  window.reset();
  printer.reset();
  ShutdownExportFilterLibrary();
}

// The pictures as the tool bar draws them, at 16 x 16 and at twice that for a
// high-density screen, enlarged pixel for pixel so that people can judge them
// (test-output/preview-icons.png). Each one must draw something at both densities.
TEST(PreviewWindowOnDesktop, PicturesDrawAtSingleAndDoubleDensity) {
  TReportPrinter* none = nullptr;
  TReportStandardPreview window(none);
  const QList<QToolButton*> buttons = {window.ZoomFit,     window.Zoom100,      window.ZoomToWidth, window.FirstPage,
                                       window.PreviousPage, window.ToolButton2, window.LastPage,    window.PrintSetup,
                                       window.Print,       window.SaveReport,   window.LoadReport,  window.ExitButton};
  // Rows: 16 x 16 enlarged four times, 32 x 32 (double density) enlarged twice, and the
  // greyed picture of a disabled button at 16 x 16.
  struct Row {
    int density;
    QIcon::Mode mode;
  };
  const Row rows[] = {{1, QIcon::Normal}, {2, QIcon::Normal}, {1, QIcon::Disabled}};
  const int cell = 72;
  QImage sheet(cell * static_cast<int>(buttons.size()), cell * 3, QImage::Format_ARGB32);
  sheet.fill(window.palette().color(QPalette::Window));
  QPainter painter(&sheet);
  for (qsizetype i = 0; i < buttons.size(); ++i) {
    for (int r = 0; r < 3; ++r) {
      QImage image = buttons[i]->icon().pixmap(QSize(16, 16), rows[r].density, rows[r].mode).toImage();
      ASSERT_EQ(image.width(), 16 * rows[r].density);
      int inked = 0;
      for (int py = 0; py < image.height(); ++py)
        for (int px = 0; px < image.width(); ++px) inked += qAlpha(image.pixel(px, py)) > 128;
      EXPECT_GT(inked, image.width() * image.height() / 10) << buttons[i]->text().toStdString();
      painter.drawImage(QRect(static_cast<int>(i) * cell + 4, r * cell + 4, 64, 64), image);
    }
  }
  painter.end();
  const std::string file = (testpaths::Output() / "preview-icons.png").string();
  ASSERT_TRUE(sheet.save(QString::fromStdString(file)));
  std::cout << "pictures: " << file << "\n";
}

}  // namespace

int main(int argc, char** argv) {
  // The screenshot needs the real X screen that with-desktop.sh provides.
  qputenv("QT_QPA_PLATFORM", "xcb");
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
