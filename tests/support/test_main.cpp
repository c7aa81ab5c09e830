// Test entry point: a Qt application on the offscreen platform, so that fonts,
// images, painters and widgets work without a display; and the end of every test stops
// the dialog watchers it set up.
#include <QApplication>
#include <cstdlib>
#include <gtest/gtest.h>

#include "support/modal_watch.h"

namespace {

class TStopWatchersAtTestEnd : public ::testing::EmptyTestEventListener {
  void OnTestEnd(const ::testing::TestInfo&) override { testui::StopWatchers(); }
};

}  // namespace

int main(int argc, char** argv) {
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::UnitTest::GetInstance()->listeners().Append(new TStopWatchersAtTestEnd);
  return RUN_ALL_TESTS();
}
