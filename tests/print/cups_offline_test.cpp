// Without a reachable CUPS server there are no printers, and nothing fails.
#include <gtest/gtest.h>

#include <cups/cups.h>

#include "platform/errors.h"
#include "platform/print/print_backend.h"
#include "platform/print/printer.h"

TEST(CupsOffline, NoServerMeansNoPrintersAndNoFailure) {
  cupsSetServer("/nonexistent/qrp-no-cups.sock");
  auto old = SetPrintBackend(CreateCupsBackend());
  {
    EXPECT_TRUE(PrintBackend().Printers().empty());
    EXPECT_EQ(PrintBackend().DefaultPrinter(), -1);
    // Lives in an inner block so that it is destroyed before the backend it used is replaced.
    TPrinter printer;
    EXPECT_TRUE(printer.Printers().empty());
    EXPECT_THROW(printer.PrinterIndex(), EPrinter);
  }
  // Backend and server name are process-wide, so both are put back for later tests.
  SetPrintBackend(std::move(old));
  cupsSetServer(nullptr);
}
