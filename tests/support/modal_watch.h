#pragma once
// Acting on a modal dialog from a test. A dialog runs its own event loop, so the test's
// code cannot simply follow the call that opens it: a watcher, set up before that call,
// acts on the dialog once it shows.
//
// How the watchers behave, so that a test that goes wrong fails instead of hanging:
// - A watcher looks every 10 ms and acts once, on the first visible dialog of its kind
//   that is the active modal widget, then stops. It stops before it acts, so an action
//   that opens a further dialog may set up the next watcher inside it.
// - It waits at most `waitMs` for its dialog; then it gives up and its flag stays false
//   (the test checks the flag it was given).
// - While any watcher of the test has been set up, a guard looks at the active modal
//   widget: one that stays so for kDialogGuardMs without being answered (one nobody
//   expected, or one an action failed to close) is closed, rejected when closing is
//   refused, and the test fails, naming it. A dialog under a nested one is timed afresh
//   once it is the active one again.
// - The test's end stops every watcher and the guard (the test entry point does this),
//   so none acts in a later test. A fixture whose TearDown handles events before the
//   test is over calls StopWatchers() first, so that no watcher acts on what its test
//   has already destroyed.
#include <QApplication>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace testui {

// How long a watcher waits for its dialog unless told otherwise.
inline constexpr int kDialogWaitMs = 5000;
// How long a watcher waits for one of Qt's print dialogs: they ask CUPS about every
// queue before they show, which takes its time on a busy machine.
inline constexpr int kPrintDialogWaitMs = 60000;
// How long a modal dialog may stay the active one before the guard closes it.
inline constexpr int kDialogGuardMs = 5000;

// Runs `act` once on the first visible active modal widget that `find` accepts (it
// answers the widget, or null to go on waiting). The flag tells whether it acted.
std::shared_ptr<const bool> Watch(std::function<QWidget*(QWidget* modal)> find, std::function<void(QWidget*)> act,
                                  int waitMs = kDialogWaitMs);

// Runs `act` once on the next modal dialog of kind T.
template <class T>
std::shared_ptr<const bool> OnModal(std::function<void(T*)> act, int waitMs = kDialogWaitMs) {
  return Watch([](QWidget* modal) -> QWidget* { return qobject_cast<T*>(modal); },
               [act](QWidget* w) { act(static_cast<T*>(w)); }, waitMs);
}

// The same for a dialog known by its class name only (Qt's private ones, such as
// QPrintPropertiesDialog).
std::shared_ptr<const bool> OnModal(const char* className, std::function<void(QWidget*)> act,
                                    int waitMs = kDialogWaitMs);

// Runs `act` once `ready` holds, looked at every 10 ms for at most `waitMs`; for what
// is not a modal dialog (a window that has shown its first page). The guard is set up
// as for a dialog.
std::shared_ptr<const bool> WhenReady(std::function<bool()> ready, std::function<void()> act,
                                      int waitMs = kDialogWaitMs);

// Stops every watcher and the guard, and forgets what the guard closed.
void StopWatchers();

// The dialogs the guard closed since the watchers were last stopped, as class name and
// title.
const std::vector<std::string>& ClosedDialogs();

}  // namespace testui
