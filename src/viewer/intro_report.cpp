/*
 * Builds the intro report by handing the template text from the program's resources to the loader,
 * then looking up its band and rich text by name; both pointers only borrow what Bands owns.
 */
#include "viewer/intro_report.h"

#include <QFile>

#include "printer/report_error.h"
#include "printer/report_printer_strings.h"

std::string IntroReportTemplate() {
  QFile file(QStringLiteral(":/intro_report.rpt"));
  if (!file.open(QIODevice::ReadOnly)) throw EReportError(reportstrings::SIntroTemplateMissing);
  QByteArray bytes = file.readAll();
  return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

TIntroReport::TIntroReport() {
  LoadReportTemplate(*this, IntroReportTemplate());
  for (const auto& band : Bands) {
    if (band->Name == "ReportBand1") ReportBand1 = band.get();
    for (const auto& control : band->Controls)
      if (control->Name == "ReportRichText1") ReportRichText1 = dynamic_cast<TReportRichText*>(control.get());
  }
  // The cast gives null for a control of another class, so a wrong type under the right name ends
  // here too.
  if (ReportBand1 == nullptr || ReportRichText1 == nullptr)
    throw EReportError(reportstrings::SIntroTemplateIncomplete);
}
