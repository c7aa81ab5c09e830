#pragma once
// The fixture of the end-to-end printing tests: the cups-pdf queue of
// support/pdf_output.h put in place for one test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/print/print_backend.h"
#include "platform/print/printer.h"
#include "support/modal_watch.h"
#include "support/pdf_output.h"

namespace pdfout {

// Prints through CUPS for the length of a test: the CUPS backend in place of whatever
// the process had, no application-wide printer (the next Printer() makes a fresh one
// that lists the CUPS queues), and the queue's position in that list. Without the queue
// the test is skipped; a fixture built on this one calls SetUp first and returns at once
// when IsSkipped(). TearDown drops the application-wide printer before it puts the old
// backend back, so that no printer outlives the backend it was made on.
class TCupsQueueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TPdfQueue q = PdfQueueFromEnvironment();
    if (!q.Missing.empty()) GTEST_SKIP() << q.Missing;
    queue_ = q.Queue;
    out_ = q.Out;
    oldBackend_ = SetPrintBackend(CreateCupsBackend());
    SetGlobalPrinter(nullptr);
    TPrinter probe;
    const auto& names = probe.Printers();
    auto it = std::find(names.begin(), names.end(), queue_);
    if (it == names.end()) GTEST_SKIP() << "the queue " << queue_ << " is not installed";
    queueIndex_ = static_cast<int32_t>(it - names.begin());
  }

  void TearDown() override {
    SetGlobalPrinter(nullptr);
    if (oldBackend_) SetPrintBackend(std::move(oldBackend_));
  }

  // Whether a dialog stayed up unanswered and the guard closed it (the test has failed).
  static bool TimedOut() { return !testui::ClosedDialogs().empty(); }

  std::string queue_;           // the queue's name
  std::filesystem::path out_;   // where cups-pdf writes its PDFs
  int32_t queueIndex_ = -1;     // its position in the printer list

 private:
  std::unique_ptr<TPrintBackend> oldBackend_;
};

}  // namespace pdfout
