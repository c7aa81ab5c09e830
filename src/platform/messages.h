#pragma once
// Windows as objects with a handle and a message procedure, and the two ways of
// getting a message to one: posting (queued, handled when the GUI thread next
// dispatches) and sending (handled at once, on the caller's stack).
//
// A handle is a plain number that is never reused, so a handle kept past its window's
// end names nothing: a message to it is dropped, a send returns 0. Everything runs on
// the GUI thread.
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>

using HWND = uintptr_t;  // 0 = no window
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;

struct TMessage {
  uint32_t Msg = 0;
  WPARAM WParam = 0;
  LPARAM LParam = 0;
  LRESULT Result = 0;
};

// First number free for messages of the program's own (the report messages start here).
constexpr uint32_t WM_USER = 0x0400;
// The quit message: posted by TApplication::Terminate, it ends the message loop.
constexpr uint32_t WM_QUIT = 0x0012;

// A window: gets a handle when made and loses it when destroyed. Its message procedure
// `WndProc` dispatches by message number to the handlers registered with `OnMessage`;
// a number without a handler goes to `DefaultHandler`, which ignores it.
// A window may be a base or a member of a widget; it never owns one.
class TMessageWindow {
 public:
  using THandler = std::function<void(TMessage&)>;

  TMessageWindow();
  virtual ~TMessageWindow();
  TMessageWindow(const TMessageWindow&) = delete;
  TMessageWindow& operator=(const TMessageWindow&) = delete;

  HWND Handle() const { return handle_; }

  // Registers (or, with an empty handler, removes) the handler of message `msg`.
  void OnMessage(uint32_t msg, THandler handler);

  // The message procedure. Exceptions pass to the caller; the dispatch points
  // (PostMessage's queue, SendMessage) hand them to the application's exception box.
  virtual void WndProc(TMessage& message);

  // The window of a handle, or nullptr when it is gone (or never was).
  static TMessageWindow* FromHandle(HWND handle);

  // Runs the message through the window's current procedure: WndProc itself, unless
  // another procedure has been put in its place (SetWindowLong with GWL_WNDPROC). Every
  // dispatch point delivers messages this way.
  void Perform(TMessage& message);

 protected:
  virtual void DefaultHandler(TMessage& message) {}

 private:
  HWND handle_;
  std::unordered_map<uint32_t, THandler> handlers_;
  // The window's own procedure (which calls WndProc), made when first asked for, and
  // the one that runs now (0: the own one).
  uintptr_t ownProc_ = 0;
  uintptr_t proc_ = 0;

  friend intptr_t GetWindowLong(HWND window, int32_t index);
  friend intptr_t SetWindowLong(HWND window, int32_t index, intptr_t value);
};

// Window procedures. A procedure is named by a number, so that it can be stored where a
// window keeps it and handed back later; 0 names none, and the number of a released
// procedure names nothing again.
using WNDPROC = uintptr_t;
using TWndMethod = std::function<void(TMessage&)>;

// A window procedure that hands each message, as a message record, to `method` and
// answers the record's Result. Lives until FreeObjectInstance.
WNDPROC MakeObjectInstance(TWndMethod method);
void FreeObjectInstance(WNDPROC proc);

// Runs `proc` on the message and answers its Result; 0, and nothing run, when `proc`
// names no procedure. Exceptions pass to the caller, as from WndProc.
LRESULT CallWindowProc(WNDPROC proc, HWND window, uint32_t msg, WPARAM wParam, LPARAM lParam);

// The window's procedure: GetWindowLong answers it, SetWindowLong puts another in its
// place and answers the one it replaced. Both answer 0, and change nothing, for a
// window that is gone or an index other than GWL_WNDPROC.
constexpr int32_t GWL_WNDPROC = -4;
intptr_t GetWindowLong(HWND window, int32_t index);
intptr_t SetWindowLong(HWND window, int32_t index, intptr_t value);

// The number of the message registered under `name` (letter case does not matter),
// the same one for every caller during the run; numbers lie from 0xC000 to 0xFFFF.
// 0 when the name is empty or every number is taken.
uint32_t RegisterWindowMessage(const std::string& name);

// Queues the message for the window. False, and nothing queued, when no window has this
// handle now; a window destroyed after the post does not get it (the message is dropped).
// Handle 0 posts to the application itself (only WM_QUIT means anything there).
bool PostMessage(HWND window, uint32_t msg, WPARAM wParam = 0, LPARAM lParam = 0);

// Calls the window's message procedure at once and returns the message's Result; 0 when
// the window is gone. An exception in the handler is shown by the application's
// exception box and does not reach the sender, as with any dispatched message.
LRESULT SendMessage(HWND window, uint32_t msg, WPARAM wParam = 0, LPARAM lParam = 0);

// Takes the oldest posted message off the queue and hands it to its window (or drops it
// when the window is gone); false when none is pending. The application's loop uses it.
bool DispatchPostedMessage();

// Number of posted messages not handled (nor dropped) yet.
int PendingMessageCount();
