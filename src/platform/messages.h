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

 protected:
  virtual void DefaultHandler(TMessage& message) {}

 private:
  HWND handle_;
  std::unordered_map<uint32_t, THandler> handlers_;
};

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
