#pragma once
// The registry of export filters. Each registered filter adds one file type to the
// Save dialog after the report file type, which always comes first; choosing it writes
// the report through that filter instead of saving the page store. The program
// registers none, so the Save dialog offers the report file type alone; the registry,
// the filter string and the creation of a filter object still serve the Save command.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TReportPrinter;
class TCustomReport;  // the report engine's report; only ever referred to here

// One export run's filter object. The report engine's side of an export (what it calls
// on the filter while it regenerates the report) belongs to the filter classes.
class TReportExporter {
 public:
  explicit TReportExporter(const std::string& fileName) : FFileName(fileName) {}
  virtual ~TReportExporter() = default;

  TReportPrinter* FReportPrinter = nullptr;  // filled in by the export run
  bool FActive = false;                      // read by the report engine during an export
  std::string FFileName;                     // the target file
  TCustomReport* FReport = nullptr;          // filled in by the export run
};

// A filter class: makes the filter object of that class for one target file.
using TReportExporterClass = std::unique_ptr<TReportExporter> (*)(const std::string& fileName);

template <class T>
std::unique_ptr<TReportExporter> MakeExporter(const std::string& fileName) {
  return std::make_unique<T>(fileName);
}

class TReportExporterEntry {
 public:
  TReportExporterEntry(TReportExporterClass filterClass, const std::string& description,
                       const std::string& extension)
      : FilterClass(filterClass), Description(description), Extension(extension) {}

  // A new filter object of this entry's class with the file name set, the flag false
  // and both references empty.
  std::unique_ptr<TReportExporter> CreateExporter(const std::string& fileName) const {
    return FilterClass(fileName);
  }

  TReportExporterClass FilterClass;
  std::string Description;  // shown in the Save dialog
  std::string Extension;    // without the dot
};

class TReportExportFilterLibrary {
 public:
  TReportExportFilterLibrary() = default;
  TReportExportFilterLibrary(const TReportExportFilterLibrary&) = delete;
  TReportExportFilterLibrary& operator=(const TReportExportFilterLibrary&) = delete;
  // Frees the entries first to last, then the list.
  ~TReportExportFilterLibrary();

  // The Save dialog's filter string: "Report file(*.QRP)|*.QRP", then for each entry
  // "|<description> (*.<ext>)|*.<ext>" (the report type has no blank before its
  // parenthesis, the entries do).
  std::string BuildSaveFilter() const;

  // The entry behind the Save dialog's 1-based filter index: index 1 is the report file
  // type (no entry), index k >= 2 is entry k - 2; nullptr when there is none.
  const TReportExporterEntry* EntryForFilterIndex(int32_t filterIndex) const;

  // Adds an entry at the end. The program itself registers no filter.
  void Register(TReportExporterClass filterClass, const std::string& description,
                const std::string& extension);

  // In registration order; owned.
  std::vector<std::unique_ptr<TReportExporterEntry>> FEntries;
};

// The one library of the program: made when the printer module starts (before any
// report exists) and freed when it shuts down.
extern TReportExportFilterLibrary* ExportFilterLibrary;
void StartExportFilterLibrary();
void ShutdownExportFilterLibrary();
