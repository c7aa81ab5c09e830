#pragma once
// A user who presses Cancel in the printing progress window while the first of two
// title bands prints: the intro report gets a second title band below its first, and
// the next print run gets a real mouse click on the progress window's Cancel button,
// delivered by the message pump that runs while the report is drawn onto the printer.
#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <memory>
#include <vector>

#include "engine/report_fixture.h"
#include "viewer/intro_report.h"
#include "viewer/report_progress_form.h"

namespace canceltest {

inline std::vector<TReportProgressForm*> ProgressForms() {
  std::vector<TReportProgressForm*> v;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* f = dynamic_cast<TReportProgressForm*>(w)) v.push_back(f);
  return v;
}

class TCancelDuringFirstBand {
 public:
  // Changes `report`, which must outlive this object.
  explicit TCancelDuringFirstBand(TIntroReport& report) {
    auto first = std::make_unique<reporttest::TProbe>();
    first->OnPrint = [this](TCustomReport& r, Extended, Extended) {
      if (!Armed || r.FCurrentPrinter->Target != otPrinter) return;
      std::vector<TReportProgressForm*> forms = ProgressForms();
      if (forms.size() != 1) return;
      Armed = false;
      // Goes with the window, should the run end before the click is delivered.
      TReportProgressForm* form = forms[0];
      QTimer::singleShot(0, form, [this, form] {
        if (!form->isVisible()) return;
        QTest::mouseClick(form->CancelButton, Qt::LeftButton);
        Clicked = true;
      });
    };
    report.ReportBand1->Controls.push_back(std::move(first));

    // The second band has text of its own, so a page without it is a truncated page.
    auto band = std::make_unique<TReportBand>();
    band->BandType = rbTitle;
    band->SizeLength = 300;
    band->SizeWidth = report.ReportBand1->SizeWidth;
    auto text = std::make_unique<TReportRichText>(*report.ReportRichText1);
    text->SizeTop = 0;
    text->SizeHeight = 300;
    text->Lines = {"The second band."};
    band->Controls.push_back(std::move(text));
    auto second = std::make_unique<reporttest::TProbe>();
    second->OnPrint = [this](TCustomReport& r, Extended, Extended) {
      if (r.FCurrentPrinter->Target == otPrinter) SecondBandPrinted = true;
    };
    band->Controls.push_back(std::move(second));
    report.Bands.push_back(std::move(band));
  }

  bool Armed = true;               // click Cancel in the next print run
  bool Clicked = false;            // the click reached the visible progress window
  bool SecondBandPrinted = false;  // a print run drew the second band
};

}  // namespace canceltest
