// The spooler's answers kept for one stretch of work: asked once while no event is
// handled, asked afresh once the application has handled its events.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <algorithm>

#include "platform/print/scripted_backend.h"
#include "platform/print/spooler_snapshot.h"

namespace {

TScriptedPrinter Queue(const std::string& name) {
  TScriptedPrinter p;
  p.Device = name;
  return p;
}

class SpoolerSnapshot : public ::testing::Test {
 protected:
  SpoolerSnapshot() {
    auto spooler = std::make_unique<TScriptedBackend>(std::vector<TScriptedPrinter>{Queue("Alpha"), Queue("Gamma")});
    spooler_ = spooler.get();
    snapshot_ = std::make_unique<TSpoolerSnapshot>(std::move(spooler));
    QCoreApplication::processEvents();
  }
  long Asked(const std::string& call) const {
    const auto& calls = spooler_->Calls();
    return std::count(calls.begin(), calls.end(), call);
  }
  TScriptedBackend* spooler_;
  std::unique_ptr<TSpoolerSnapshot> snapshot_;
};

TEST_F(SpoolerSnapshot, AsksOncePerStretchAndAfreshAfterEventsWereHandled) {
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(snapshot_->Printers().size(), 2u);
    EXPECT_EQ(snapshot_->DefaultPrinter(), 0);
    DEVMODEA dm{};
    EXPECT_TRUE(snapshot_->DefaultDevMode("Alpha", dm));
    EXPECT_EQ(std::string(dm.dmDeviceName), "Alpha");
    TDeviceMetrics metrics;
    EXPECT_TRUE(snapshot_->Metrics("Alpha", &dm, metrics));
    EXPECT_EQ(metrics.DpiX, 300);
    std::vector<uint16_t> papers;
    EXPECT_EQ(snapshot_->PaperCodes("Alpha", "scripted:/", &dm, papers), 2);
    EXPECT_EQ(papers, (std::vector<uint16_t>{DMPAPER_LETTER, DMPAPER_A4}));
  }
  EXPECT_EQ(Asked("Printers"), 1);
  EXPECT_EQ(Asked("DefaultPrinter"), 1);
  EXPECT_EQ(Asked("DefaultDevMode Alpha"), 1);
  EXPECT_EQ(Asked("Metrics Alpha"), 1);
  EXPECT_EQ(Asked("PaperCodes Alpha"), 1);

  // A queue that appears while the program waits for the user is seen at once.
  spooler_->Script().insert(spooler_->Script().begin() + 1, Queue("Beta"));
  QCoreApplication::processEvents();
  std::vector<TPrinterEntry> now = snapshot_->Printers();
  ASSERT_EQ(now.size(), 3u);
  EXPECT_EQ(now[1].Device, "Beta");
  EXPECT_EQ(Asked("Printers"), 2);
}

TEST_F(SpoolerSnapshot, OtherSettingsOrAnotherPrinterAreOtherQuestions) {
  DEVMODEA portrait{};
  ASSERT_TRUE(snapshot_->DefaultDevMode("Alpha", portrait));
  DEVMODEA landscape = portrait;
  landscape.dmOrientation = DMORIENT_LANDSCAPE;
  TDeviceMetrics a, b, c;
  ASSERT_TRUE(snapshot_->Metrics("Alpha", &portrait, a));
  ASSERT_TRUE(snapshot_->Metrics("Alpha", &landscape, b));
  ASSERT_TRUE(snapshot_->Metrics("Gamma", nullptr, c));
  EXPECT_EQ(Asked("Metrics Alpha"), 2);
  EXPECT_EQ(Asked("Metrics Gamma"), 1);
  EXPECT_NE(a.Sheet.cx, b.Sheet.cx);  // the landscape sheet is the other way round

  // A printer that cannot be opened says so every time, and nothing is filled in.
  DEVMODEA untouched{};
  untouched.dmCopies = 7;
  EXPECT_FALSE(snapshot_->DefaultDevMode("Missing", untouched));
  EXPECT_FALSE(snapshot_->DefaultDevMode("Missing", untouched));
  EXPECT_EQ(untouched.dmCopies, 7);
}

}  // namespace
