/*
 * Keeps the registered export filters and maps a Save dialog choice back to one of them.
 * BuildSaveFilter and EntryForFilterIndex both depend on the order of FEntries, so reordering it
 * changes what an index means. A file-level object makes the library during static initialisation
 * and deletes it at program exit.
 */
#include "printer/export_filters.h"

#include "printer/report_printer_strings.h"

TReportExportFilterLibrary::~TReportExportFilterLibrary() {
  // Resetting each entry explicitly fixes the order, which the vector does not promise.
  for (auto& entry : FEntries) entry.reset();
  FEntries.clear();
}

std::string TReportExportFilterLibrary::BuildSaveFilter() const {
  std::string filter = std::string(reportstrings::SReportFile) + "(*." + reportstrings::SReportExt +
                       ")|*." + reportstrings::SReportExt;
  for (const auto& entry : FEntries)
    filter += "|" + entry->Description + " (*." + entry->Extension + ")|*." + entry->Extension;
  return filter;
}

const TReportExporterEntry* TReportExportFilterLibrary::EntryForFilterIndex(int32_t filterIndex) const {
  // Index 2 gives entry 0, while 0 and 1 go negative and yield nullptr. The 64-bit type keeps the
  // subtraction from overflowing.
  int64_t at = static_cast<int64_t>(filterIndex) - 2;
  if (at < 0 || at >= static_cast<int64_t>(FEntries.size())) return nullptr;
  return FEntries[static_cast<size_t>(at)].get();
}

void TReportExportFilterLibrary::Register(TReportExporterClass filterClass, const std::string& description,
                                          const std::string& extension) {
  FEntries.push_back(std::make_unique<TReportExporterEntry>(filterClass, description, extension));
}

TReportExportFilterLibrary* ExportFilterLibrary = nullptr;

void StartExportFilterLibrary() {
  if (ExportFilterLibrary == nullptr) ExportFilterLibrary = new TReportExportFilterLibrary;
}

void ShutdownExportFilterLibrary() {
  delete ExportFilterLibrary;
  ExportFilterLibrary = nullptr;
}

namespace {
// The module's start-up and shutdown: the library exists before any report is made
// and until the program ends.
struct TExportFilterModule {
  TExportFilterModule() { StartExportFilterLibrary(); }
  ~TExportFilterModule() { ShutdownExportFilterLibrary(); }
} exportFilterModule;
}  // namespace
