// vistrel on a desktop (run through scripts/with-desktop.sh: Xvfb with a window
// manager): it opens maximized on the intro page fitted to the width, and Esc or the
// window manager's close ends it with exit code 0. A screenshot stays in
// test-output/desktop/ for people to look at.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QThread>
#include <filesystem>
#include <string>

namespace {

QString Tool(const QString& program, const QStringList& args) {
  QProcess p;
  p.start(program, args);
  p.waitForFinished(10000);
  return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// The visible top-level window of the process, once it has one.
QString WaitForWindow(qint64 pid) {
  for (int i = 0; i < 150; ++i) {
    QStringList ids = Tool("xdotool", {"search", "--onlyvisible", "--pid", QString::number(pid)}).split('\n', Qt::SkipEmptyParts);
    for (const QString& id : ids)
      if (!Tool("xdotool", {"getwindowname", id}).isEmpty()) return id;
    QThread::msleep(100);
  }
  return {};
}

bool Navy(QRgb c) { return qBlue(c) > 90 && qRed(c) < 90 && qGreen(c) < 90; }

// The widest run of white pixels on row y: the sheet the page is drawn on.
std::pair<int, int> WhiteRun(const QImage& img, int y) {
  int best = 0, bestStart = 0, start = -1;
  for (int x = 0; x <= img.width(); ++x) {
    bool white = x < img.width() && img.pixel(x, y) == qRgb(255, 255, 255);
    if (white && start < 0) start = x;
    if (!white && start >= 0) {
      if (x - start > best) best = x - start, bestStart = start;
      start = -1;
    }
  }
  return {bestStart, best};
}

class Desktop : public ::testing::TestWithParam<const char*> {};

TEST_P(Desktop, OpensMaximizedOnTheIntroPageAndTheKeyEndsIt) {
  QProcess vistrel;
  vistrel.setProcessChannelMode(QProcess::ForwardedChannels);
  vistrel.start(QStringLiteral(QRP_VISTREL), {});
  ASSERT_TRUE(vistrel.waitForStarted());
  QString id = WaitForWindow(vistrel.processId());
  ASSERT_FALSE(id.isEmpty()) << "no window";
  QString state = Tool("xprop", {"-id", id, "_NET_WM_STATE"});
  EXPECT_TRUE(state.contains("_NET_WM_STATE_MAXIMIZED_VERT") && state.contains("_NET_WM_STATE_MAXIMIZED_HORZ"))
      << state.toStdString();

  // The page: a white sheet almost as wide as the screen, navy text in its upper part.
  QImage shot;
  std::pair<int, int> sheet;
  int navy = 0;
  for (int i = 0; i < 50 && navy < 200; ++i) {
    QThread::msleep(100);
    shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
    sheet = WhiteRun(shot, shot.height() / 2);
    navy = 0;
    for (int y = 0; y < shot.height(); ++y)
      for (int x = 0; x < shot.width(); x += 2) navy += Navy(shot.pixel(x, y));
  }
  const std::filesystem::path out = std::filesystem::path(QRP_TEST_OUTPUT_DIR) / "desktop";
  std::filesystem::create_directories(out);
  shot.save(QString::fromStdString((out / (std::string("vistrel-intro-") + GetParam() + ".png")).string()));
  EXPECT_GT(navy, 200) << "the intro text is on screen";
  EXPECT_GT(sheet.second, shot.width() * 85 / 100) << "fitted to the width";
  EXPECT_NEAR(sheet.first + sheet.second / 2.0, shot.width() / 2.0, shot.width() * 0.03) << "centred";

  Tool("xdotool", {"windowactivate", "--sync", id});
  Tool("xdotool", {"key", "--window", id, GetParam()});
  ASSERT_TRUE(vistrel.waitForFinished(15000)) << "still running after " << GetParam();
  EXPECT_EQ(vistrel.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(vistrel.exitCode(), 0);
}

INSTANTIATE_TEST_SUITE_P(Keys, Desktop, ::testing::Values("Escape", "alt+F4"),
                         [](const auto& info) { return std::string(info.index == 0 ? "Esc" : "CloseBox"); });

}  // namespace

int main(int argc, char** argv) {
  // On the desktop the script made: the real display, not the offscreen platform.
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
