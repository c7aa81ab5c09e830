#pragma once
// Runs a piece of clean-up when the scope that made it ends, however it ends: the
// try/finally of code where no owning object fits (a hook to remove, a window to
// re-enable, a slot to clear). Guards made one after another undo in reverse order.
//
//   TScopeGuard unhook([&] { Application().UnhookMainWindow(this); });
//
// Dismiss() keeps the clean-up from running, for a path that handed the resource on.
#include <utility>

template <typename F>
class TScopeGuard {
 public:
  explicit TScopeGuard(F cleanUp) : FCleanUp(std::move(cleanUp)) {}
  ~TScopeGuard() {
    if (FActive) FCleanUp();
  }
  TScopeGuard(const TScopeGuard&) = delete;
  TScopeGuard& operator=(const TScopeGuard&) = delete;

  void Dismiss() { FActive = false; }

 private:
  F FCleanUp;
  bool FActive = true;
};
