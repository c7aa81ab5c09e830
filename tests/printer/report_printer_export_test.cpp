/*
 * Checks how registered exporters become choices in a save dialog: each registration adds a name
 * and extension to the filter string, and the dialog's filter index leads back to the entry whose
 * factory makes the exporter. The first and last tests share the global library, which has to be
 * empty when the first one runs; the middle test fills a local library instead.
 */
#include <gtest/gtest.h>

#include "printer/export_filters.h"

namespace {

// Adds nothing to its base but a distinct type, so that a dynamic_cast can tell which factory ran.
class TTextExporter : public TReportExporter {
 public:
  using TReportExporter::TReportExporter;
};

class THtmlExporter : public TReportExporter {
 public:
  using TReportExporter::TReportExporter;
};

}  // namespace

TEST(ExportFilters, EmptyLibraryOffersTheReportFileAlone) {
  ASSERT_NE(ExportFilterLibrary, nullptr);  // made when the module started
  EXPECT_TRUE(ExportFilterLibrary->FEntries.empty());
  EXPECT_EQ(ExportFilterLibrary->BuildSaveFilter(), "Report file(*.QRP)|*.QRP");
  EXPECT_EQ(ExportFilterLibrary->EntryForFilterIndex(1), nullptr);
  EXPECT_EQ(ExportFilterLibrary->EntryForFilterIndex(2), nullptr);
}

TEST(ExportFilters, EntriesFollowTheReportFileAndFilterIndexKTakesEntryKMinus2) {
  TReportExportFilterLibrary library;
  library.Register(&MakeExporter<TTextExporter>, "Text", "TXT");
  library.Register(&MakeExporter<THtmlExporter>, "Web page", "HTM");
  EXPECT_EQ(library.BuildSaveFilter(),
            "Report file(*.QRP)|*.QRP|Text (*.TXT)|*.TXT|Web page (*.HTM)|*.HTM");

  EXPECT_EQ(library.EntryForFilterIndex(0), nullptr);
  EXPECT_EQ(library.EntryForFilterIndex(1), nullptr);  // the report file itself
  ASSERT_NE(library.EntryForFilterIndex(2), nullptr);
  EXPECT_EQ(library.EntryForFilterIndex(2)->Extension, "TXT");
  EXPECT_EQ(library.EntryForFilterIndex(3)->Extension, "HTM");
  // With two entries, index 4 would mean entry 2, one past the last, so the lookup gives null.
  EXPECT_EQ(library.EntryForFilterIndex(4), nullptr);

  auto exporter = library.EntryForFilterIndex(2)->CreateExporter("/tmp/out.txt");
  EXPECT_NE(dynamic_cast<TTextExporter*>(exporter.get()), nullptr);
  EXPECT_EQ(exporter->FFileName, "/tmp/out.txt");
  EXPECT_FALSE(exporter->FActive);
  EXPECT_EQ(exporter->FReportPrinter, nullptr);
  EXPECT_EQ(exporter->FReport, nullptr);
  // The temporary exporter lives until the full expression ends, so the cast pointer is still
  // valid when compared.
  EXPECT_NE(dynamic_cast<THtmlExporter*>(library.EntryForFilterIndex(3)->CreateExporter("x").get()), nullptr);
}

TEST(ExportFilters, ShutdownFreesTheLibraryAndStartUpMakesAnEmptyOne) {
  // Without this entry, the final filter check could not tell a new library from the old one.
  ExportFilterLibrary->Register(&MakeExporter<TTextExporter>, "Text", "TXT");
  ShutdownExportFilterLibrary();
  EXPECT_EQ(ExportFilterLibrary, nullptr);
  StartExportFilterLibrary();
  ASSERT_NE(ExportFilterLibrary, nullptr);
  EXPECT_EQ(ExportFilterLibrary->BuildSaveFilter(), "Report file(*.QRP)|*.QRP");
}
