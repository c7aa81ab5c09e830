/*
 * Builds the progress window and keeps it in step with a running print. Progress messages arrive
 * at a separate message window, whose handler reads the printer's figure, updates gauge and label,
 * then pumps the message queue so that a Cancel click can reach the printer. FSource must be set
 * first; while it is null, messages and clicks do nothing.
 */
#include "viewer/report_progress_form.h"

#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <algorithm>

#include "platform/app.h"
#include "printer/report_printer.h"

TReportProgressForm::TReportProgressForm(QWidget* owner)
    : QWidget(owner, Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::MSWindowsFixedSizeDialogHint |
                         Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      window_(std::make_unique<TMessageWindow>()) {
  setObjectName(QStringLiteral("ReportProgressForm"));
  setWindowTitle(QString::fromUtf8(SProgressCaption));
  setFixedSize(149, 97);

  Info = new QLabel(this);
  Info->setObjectName(QStringLiteral("Info"));
  Info->setGeometry(0, 44, 145, 13);
  Info->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);

  CancelButton = new QPushButton(QString::fromUtf8(SCancelCaption), this);
  CancelButton->setObjectName(QStringLiteral("CancelButton"));
  CancelButton->setGeometry(36, 60, 75, 25);
  QObject::connect(CancelButton, &QPushButton::clicked, this, [this] { CancelButtonClick(CancelButton); });

  Gauge = new QProgressBar(this);
  Gauge->setObjectName(QStringLiteral("Gauge"));
  Gauge->setGeometry(16, 18, 114, 16);
  Gauge->setRange(0, 100);
  Gauge->setValue(0);
  Gauge->setTextVisible(false);
  Gauge->setFocusPolicy(Qt::TabFocus);

  setTabOrder(CancelButton, Gauge);

  // The handler captures a bare this; window_ is a member, so the registration does not outlive
  // the form.
  window_->OnMessage(WM_REPORTPROGRESS, [this](TMessage& m) { WMReportProgress(m); });
}

TReportProgressForm::~TReportProgressForm() = default;

HWND TReportProgressForm::Handle() const { return window_->Handle(); }

// A spontaneous show comes from the window system, such as a restore after minimizing, and leaves
// the window where it was.
void TReportProgressForm::showEvent(QShowEvent* event) {
  // Centred on the screen the window opens on, whatever place it was given.
  if (!event->spontaneous()) {
    QScreen* screen = this->screen() != nullptr ? this->screen() : QGuiApplication::primaryScreen();
    if (screen != nullptr) {
      QRect area = screen->availableGeometry();
      QRect frame = frameGeometry();
      move(area.center() - QPoint(frame.width() / 2, frame.height() / 2) + (pos() - frame.topLeft()));
    }
  }
  QWidget::showEvent(event);
}

void TReportProgressForm::WMReportProgress(TMessage& /*message*/) {
  // The printer's own figure counts, not the one the message carried when it was posted.
  if (FSource == nullptr) return;
  const int32_t p = FSource->Progress;
  // 35 and 40 pass, 37 is skipped; a run that jumps from 39 to 41 shows nothing new until 45.
  if (p % 5 != 0) return;
  // Only the gauge is clamped: 105 would fill it while the label reads 105%.
  Gauge->setValue(std::clamp(p, 0, 100));
  Info->setText(QString::number(p) + QStringLiteral("% ") + QString::fromUtf8(reportstrings::SCompleted));
  // Repaint now, and let a click on Cancel through while the run goes on.
  Application().ProcessMessages();
}

void TReportProgressForm::CancelButtonClick(QObject* /*Sender*/) {
  // This only passes the request on; the form neither closes nor stops listening here.
  if (FSource != nullptr) FSource->RequestCancel();
}
