#pragma once
// The application object: the message loop operations the program drives by hand
// (ProcessMessages, HandleMessage, Terminate/Terminated), the application's own window,
// the objects it owns, and the default exception box that every exception reaching a
// dispatch point ends in.
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/errors.h"
#include "platform/messages.h"

class TApplication {
 public:
  TApplication();
  ~TApplication();
  TApplication(const TApplication&) = delete;
  TApplication& operator=(const TApplication&) = delete;

  // Caption of every message box. Unless the program sets one (ours never does): the
  // executable's file name without folder, cut at its first full stop, every letter
  // after the first in lower case ("VISTREL.EXE" -> "Vistrel").
  std::string Title() const;
  void SetTitle(const std::string& title) { title_ = title; }
  static std::string DefaultTitle(const std::string& executablePath);

  // Handles every pending message (posted messages, also those posted meanwhile, and
  // Qt's own events), then returns.
  void ProcessMessages();
  // Handles one posted message together with Qt's pending events; when nothing is
  // pending, waits for the next event and handles it.
  void HandleMessage();

  // Posts the quit message; Terminated becomes true when it has been handled.
  void Terminate();
  bool Terminated() const { return terminated_; }
  void QuitReceived() { terminated_ = true; }

  // The default exception box: the message with a full stop appended when its last
  // character sorts after the full stop, an error icon, the title as caption.
  void HandleException(const std::exception& e);
  void ShowException(const std::string& message);
  static std::string ExceptionText(const std::string& message);
  // Where the box goes; empty means a modal Qt message box. Tests catch it here.
  std::function<void(const std::string& caption, const std::string& text)> ExceptionBox;

  // Runs `work`, showing whatever it throws in the exception box: the guard for Qt slots
  // and other entry points that are not message handlers.
  void Guarded(const std::function<void()>& work);

  // The application's own window (never shown): parent and owner of the program's
  // hidden windows, and the owner handle of dialogs.
  HWND Handle() const { return window_->Handle(); }

  // Hooks of the application window: each one sees every message to the window before
  // the window's own handling, newest first; one that answers true has handled it.
  // `owner` names the hook for UnhookMainWindow (one hook per owner; hooking again
  // replaces it).
  using TWindowHook = std::function<bool(TMessage&)>;
  void HookMainWindow(const void* owner, TWindowHook hook);
  void UnhookMainWindow(const void* owner);

  // Opens the application's help at a topic. The program ships no help file, so this
  // only tells OnHelp, when someone listens (tests do); true when someone did.
  bool HelpContext(int32_t context);
  std::function<void(int32_t context)> OnHelp;

  // Objects the application owns; `DestroyComponents` (and the destructor) frees them
  // newest first. `Release` frees one of them once the messages already queued have
  // been handled (an object may ask for its own release from inside its handler);
  // false when it is not owned here.
  template <class T>
  T* Own(std::unique_ptr<T> object) {
    T* raw = object.get();
    owned_.push_back(Owned{raw, std::shared_ptr<void>(std::move(object))});
    return raw;
  }
  bool Owns(const void* object) const;
  bool Release(const void* object);
  void DestroyComponents();

 private:
  struct Owned {
    const void* address;
    std::shared_ptr<void> object;
  };
  std::string title_;
  bool terminated_ = false;
  std::unique_ptr<TMessageWindow> window_;
  std::vector<Owned> owned_;
  std::vector<std::pair<const void*, TWindowHook>> hooks_;
  // The procedure that runs the hooks in front of the window's own one.
  WNDPROC hookProc_ = 0;
  WNDPROC windowProc_ = 0;
};

TApplication& Application();
