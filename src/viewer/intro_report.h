#pragma once
// The one report the program carries: a page of text saying what the program is for,
// shown until the user opens a report file and printed when the user prints before
// opening one. Built from its template, a resource of the program.
#include <string>

#include "engine/report.h"

class TIntroReport : public TReport {
 public:
  // Built from the template; raises EReportError when the template cannot be read.
  TIntroReport();

  TReportBand* ReportBand1 = nullptr;
  TReportRichText* ReportRichText1 = nullptr;
};

// The template's bytes as the program carries them.
std::string IntroReportTemplate();
