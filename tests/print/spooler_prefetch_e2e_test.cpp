// The spooler's first answers asked ahead on a worker: the same answers the backend gives
// when it asks itself, and kept no longer than the first stretch of work.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/print/print_backend.h"
#include "platform/print/spooler_prefetch.h"
#include "platform/print/spooler_snapshot.h"
#include "support/pdf_output.h"

namespace {

bool Lists(const std::vector<TPrinterEntry>& list, const std::string& queue) {
  return std::any_of(list.begin(), list.end(), [&](const TPrinterEntry& e) { return e.Device == queue; });
}

class SpoolerPrefetch : public ::testing::Test {
 protected:
  void SetUp() override {
    pdfout::TPdfQueue q = pdfout::PdfQueueFromEnvironment();
    if (!q.Missing.empty()) GTEST_SKIP() << q.Missing;
    queue_ = q.Queue;
  }
  std::string queue_;
};

TEST_F(SpoolerPrefetch, AnswersAskedAheadAreTheAnswersAskedDirectly) {
  StartSpoolerPrefetch();
  std::unique_ptr<TPrintBackend> ahead = CreateCupsBackend();
  ASSERT_EQ(TakeSpoolerPrefetch(), nullptr) << "the backend took the answers asked ahead";
  std::unique_ptr<TPrintBackend> direct = CreateCupsBackend();

  std::vector<TPrinterEntry> printers = direct->Printers();
  ASSERT_TRUE(Lists(printers, queue_));
  std::vector<TPrinterEntry> printersAhead = ahead->Printers();
  ASSERT_EQ(printersAhead.size(), printers.size());
  for (size_t i = 0; i < printers.size(); ++i) {
    EXPECT_EQ(printersAhead[i].Device, printers[i].Device);
    EXPECT_EQ(printersAhead[i].Driver, printers[i].Driver);
    EXPECT_EQ(printersAhead[i].Port, printers[i].Port);
  }
  int32_t def = direct->DefaultPrinter();
  EXPECT_EQ(ahead->DefaultPrinter(), def);

  // The queue start-up opens (the default, else the first) and, as a check that no
  // other queue is answered from the prefetched one, the test's own queue.
  for (const std::string& device : {printers[def >= 0 ? def : 0].Device, queue_}) {
    SCOPED_TRACE(device);
    DEVMODEA dm{}, dmAhead{};
    ASSERT_TRUE(direct->DefaultDevMode(device, dm));
    ASSERT_TRUE(ahead->DefaultDevMode(device, dmAhead));
    EXPECT_EQ(std::memcmp(&dm, &dmAhead, sizeof dm), 0);
    for (const DEVMODEA* settings : {static_cast<const DEVMODEA*>(nullptr), static_cast<const DEVMODEA*>(&dm)}) {
      TDeviceMetrics m, mAhead;
      ASSERT_TRUE(direct->Metrics(device, settings, m));
      ASSERT_TRUE(ahead->Metrics(device, settings, mAhead));
      EXPECT_EQ(mAhead.DpiX, m.DpiX);
      EXPECT_EQ(mAhead.DpiY, m.DpiY);
      EXPECT_EQ(mAhead.Sheet, m.Sheet);
      EXPECT_EQ(mAhead.Offset, m.Offset);
      EXPECT_EQ(mAhead.Printable, m.Printable);
    }
    std::vector<uint16_t> codes, codesAhead;
    EXPECT_EQ(ahead->PaperCodes(device, "", &dm, codesAhead), direct->PaperCodes(device, "", &dm, codes));
    EXPECT_EQ(codesAhead, codes);
  }
}

// Asked ahead while the spooler could not be reached, the list is empty; once the
// application has handled its events the queue that is there now is seen.
TEST_F(SpoolerPrefetch, AQueueTheWorkerDidNotSeeIsSeenOnceTheStretchEnds) {
  const char* was = std::getenv("CUPS_SERVER");
  std::string saved = was ? was : "";
  setenv("CUPS_SERVER", "/nonexistent/qrp-no-cups.sock", 1);
  StartSpoolerPrefetch();
  TSpoolerSnapshot snapshot(CreateCupsBackend());  // waits for the worker
  if (was) setenv("CUPS_SERVER", saved.c_str(), 1);
  else unsetenv("CUPS_SERVER");

  EXPECT_TRUE(snapshot.Printers().empty());
  EXPECT_EQ(snapshot.DefaultPrinter(), -1);
  QCoreApplication::processEvents();
  EXPECT_TRUE(Lists(snapshot.Printers(), queue_));
}

}  // namespace
