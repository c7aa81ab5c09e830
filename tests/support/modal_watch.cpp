/*
 * Works modal dialogs from timers, which keep firing inside a dialog's own event loop. Watch,
 * OnModal and WhenReady all end in Poll, which makes sure the guard runs and starts a timer that
 * tests a condition and acts at most once. The timer list, the guard and the record of closed
 * dialogs last as long as the process, so StopWatchers has to reset them between tests.
 */
#include "support/modal_watch.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <gtest/gtest.h>

namespace testui {
namespace {

std::vector<QPointer<QTimer>>& Watchers() {
  // A finished timer deletes itself and its entry turns null, so StopWatchers never deletes it
  // twice.
  static std::vector<QPointer<QTimer>> watchers;
  return watchers;
}

std::vector<std::string>& Closed() {
  static std::vector<std::string> closed;
  return closed;
}

// The widget the guard is timing, and since when it has been the active modal one.
struct TGuard {
  QPointer<QTimer> Timer;
  QPointer<QWidget> Watched;
  QElapsedTimer Since;
};
TGuard& Guard() {
  static TGuard guard;
  return guard;
}

std::string Describe(QWidget* w) {
  return std::string(w->metaObject()->className()) + " \"" + w->windowTitle().toStdString() + "\"";
}

void GuardTick() {
  TGuard& g = Guard();
  QWidget* modal = QApplication::activeModalWidget();
  if (modal != g.Watched.data()) {
    g.Watched = modal;
    g.Since.start();
    return;
  }
  if (modal == nullptr || g.Since.elapsed() < kDialogGuardMs) return;
  // Described before closing, since closing may destroy the dialog.
  const std::string what = Describe(modal);
  Closed().push_back(what);
  ADD_FAILURE() << "the modal " << what << " stayed up unanswered for " << kDialogGuardMs << " ms: closed";
  // Makes the next tick restart the clock, so a dialog that survives gets another full
  // kDialogGuardMs before it is reported again.
  g.Watched = nullptr;
  QPointer<QWidget> w = modal;
  w->close();
  // A message box without an escape button refuses to be closed.
  if (w && w->isVisible())
    if (auto* d = qobject_cast<QDialog*>(w.data())) d->reject();
}

void StartGuard() {
  TGuard& g = Guard();
  if (g.Timer) return;
  g.Watched = nullptr;
  g.Timer = new QTimer;
  QObject::connect(g.Timer.data(), &QTimer::timeout, &GuardTick);
  g.Timer->start(50);
}

std::shared_ptr<const bool> Poll(std::function<bool()> ready, std::function<void()> act, int waitMs) {
  StartGuard();
  auto acted = std::make_shared<bool>(false);
  auto* timer = new QTimer;
  Watchers().push_back(timer);
  auto clock = std::make_shared<QElapsedTimer>();
  clock->start();
  QObject::connect(timer, &QTimer::timeout, [=] {
    const bool now = ready();
    // Readiness outranks the deadline: with waitMs 5000, a tick at 5004 ms that finds the
    // condition true still acts.
    if (!now && clock->elapsed() < waitMs) return;
    timer->stop();
    // Deleting at once would destroy this running lambda and its captures.
    timer->deleteLater();
    if (!now) return;
    *acted = true;
    // The flag is already true here, so it says that the action began, not that it finished.
    act();
  });
  timer->start(10);
  return acted;
}

}  // namespace

std::shared_ptr<const bool> Watch(std::function<QWidget*(QWidget*)> find, std::function<void(QWidget*)> act,
                                  int waitMs) {
  // The widget found is held between the look and the act: both run in one tick.
  auto found = std::make_shared<QPointer<QWidget>>();
  return Poll(
      [=] {
        QWidget* modal = QApplication::activeModalWidget();
        QWidget* w = modal != nullptr && modal->isVisible() ? find(modal) : nullptr;
        *found = w;
        return w != nullptr;
      },
      [=] {
        if (*found) act(found->data());
      },
      waitMs);
}

std::shared_ptr<const bool> OnModal(const char* className, std::function<void(QWidget*)> act, int waitMs) {
  // Copied because the lambda runs after this call has returned, when the caller's pointer may be
  // stale.
  const std::string name = className;
  return Watch([name](QWidget* modal) { return modal->inherits(name.c_str()) ? modal : nullptr; }, std::move(act),
               waitMs);
}

std::shared_ptr<const bool> WhenReady(std::function<bool()> ready, std::function<void()> act, int waitMs) {
  return Poll(std::move(ready), std::move(act), waitMs);
}

void StopWatchers() {
  for (QPointer<QTimer>& t : Watchers()) delete t.data();
  Watchers().clear();
  // Deleting nulls the QPointer, which lets StartGuard make a new timer for the next watcher.
  delete Guard().Timer.data();
  Guard().Watched = nullptr;
  Closed().clear();
}

// Refers to the live list, so read it before StopWatchers empties it.
const std::vector<std::string>& ClosedDialogs() { return Closed(); }

}  // namespace testui
