#pragma once
// TReportProgressForm: the small window that shows how far a report printed straight
// onto a printer has got, in steps of 5 percent, and lets the user cancel that run.
// The print run makes it its printer's Listener, so WM_REPORTPROGRESS reaches it; it
// reads the percentage from the printer itself.
#include <memory>

#include <QWidget>

#include "platform/messages.h"
#include "printer/report_printer_strings.h"

class QLabel;
class QProgressBar;
class QPushButton;
class TReportPrinter;

// String table texts.
inline constexpr const char* SProgressCaption = "Printing progress";
inline constexpr const char* SCancelCaption = "Cancel";

class TReportProgressForm : public QWidget {
 public:
  // A fixed dialog frame of 149 x 97 client pixels that stays on top, centred on the
  // screen when shown; gauge at 0, label empty.
  explicit TReportProgressForm(QWidget* owner = nullptr);
  ~TReportProgressForm() override;

  // The handle the printer posts to.
  HWND Handle() const;

  // Published controls.
  QLabel* Info = nullptr;
  QPushButton* CancelButton = nullptr;
  QProgressBar* Gauge = nullptr;

  TReportPrinter* FSource = nullptr;  // the printer whose run is shown; not owned

  void WMReportProgress(TMessage& message);
  void CancelButtonClick(QObject* Sender);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  std::unique_ptr<TMessageWindow> window_;
};
