#pragma once
// The program's main block, apart from main() so that tests can run it in-process: the
// application's objects, the intro report's preview and its message loop, and the
// clean-up at exit. Runs inside an existing QApplication; gives the exit code.
#include <functional>
#include <memory>

class TCustomReport;

using TReportFactory = std::function<std::unique_ptr<TCustomReport>()>;

// Creates the report (the intro report unless a test brings its own), previews it until
// the preview is over, then destroys what the application owns, newest first.
int VistrelMain(const TReportFactory& createReport = {});

// The report the program previews, while it exists.
extern TCustomReport* IntroReport;
