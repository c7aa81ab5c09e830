#include "viewer/program.h"

#include "platform/app.h"
#include "viewer/intro_report.h"
#include "viewer/preview_icons.h"
#include "viewer/report_driver.h"
#include "viewer/standard_preview_interface.h"

TCustomReport* IntroReport = nullptr;

int VistrelMain(const TReportFactory& createReport) {
  // No title of our own: message boxes are captioned with the executable's name.
  InstallReportDriver();
  DeferToolBarOverflowIcons();
  UseStandardPreviewInterface();
  int exitCode = 0;
  try {
    std::unique_ptr<TCustomReport> report =
        createReport ? createReport() : std::unique_ptr<TCustomReport>(std::make_unique<TIntroReport>());
    // Owned by the application, which frees it after everything made later (the
    // preview window among them).
    IntroReport = Application().Own(std::move(report));
    // The report is not a form, so there is no main form and no loop of the
    // application's own: the report's preview runs the program's only loop.
    RunPreview(*IntroReport);
  } catch (const std::exception& e) {
    // A start-up that failed (the intro page could not be made) is told, not dumped.
    Application().HandleException(e);
    exitCode = 1;
  }
  Application().DestroyComponents();
  IntroReport = nullptr;
  return exitCode;
}
