#include "platform/messages.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QString>
#include <deque>

#include "platform/app.h"

namespace {

// Handles are counted up from 1 and never given out twice.
HWND nextHandle = 1;

// The registry and the queue are never freed, so that windows and posts made while the
// program's static objects are destroyed (the application object's components) still
// find them.
std::unordered_map<HWND, TMessageWindow*>& Windows() {
  static auto* windows = new std::unordered_map<HWND, TMessageWindow*>;
  return *windows;
}

// Posted messages wait here, first in first out. Qt's queue carries one wake-up event per
// post, so a message is handled by whatever loop runs (ours, a modal dialog's, Qt's own),
// while ProcessMessages can also drain this queue directly, including messages that the
// handlers post meanwhile, as a message loop does.
struct TPosted {
  HWND window;
  TMessage message;
};
std::deque<TPosted>& Queue() {
  static auto* queue = new std::deque<TPosted>;
  return *queue;
}

const QEvent::Type kWakeEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

// Runs a message procedure the way every dispatch point must: no exception gets past
// it into Qt's event loop or back to a sender; the application's box shows it.
void DispatchGuarded(TMessageWindow& window, TMessage& message) {
  try {
    window.Perform(message);
  } catch (const std::exception& e) {
    Application().HandleException(e);
  } catch (...) {
    Application().HandleException(Exception("Unknown exception"));
  }
}

class TMessagePump : public QObject {
 public:
  bool event(QEvent* e) override {
    if (e->type() != kWakeEvent) return QObject::event(e);
    DispatchPostedMessage();
    return true;
  }
};

TMessagePump& Pump() {
  // Deliberately never freed: wake-up events may still name it while the program ends.
  static TMessagePump* pump = new TMessagePump;
  return *pump;
}

}  // namespace

TMessageWindow::TMessageWindow() : handle_(nextHandle++) { Windows()[handle_] = this; }

TMessageWindow::~TMessageWindow() {
  Windows().erase(handle_);
  if (ownProc_ != 0) FreeObjectInstance(ownProc_);
}

void TMessageWindow::OnMessage(uint32_t msg, THandler handler) {
  if (handler)
    handlers_[msg] = std::move(handler);
  else
    handlers_.erase(msg);
}

void TMessageWindow::WndProc(TMessage& message) {
  auto it = handlers_.find(message.Msg);
  if (it == handlers_.end()) {
    DefaultHandler(message);
    return;
  }
  // A copy: the handler may replace itself, or destroy this window, while it runs.
  THandler handler = it->second;
  handler(message);
}

void TMessageWindow::Perform(TMessage& message) {
  if (proc_ == 0) {
    WndProc(message);
    return;
  }
  message.Result = CallWindowProc(proc_, handle_, message.Msg, message.WParam, message.LParam);
}

namespace {
// Procedures by number, counted up from 1 and never given out twice.
WNDPROC nextProc = 1;
std::unordered_map<WNDPROC, TWndMethod>& Procedures() {
  static auto* procedures = new std::unordered_map<WNDPROC, TWndMethod>;
  return *procedures;
}
}  // namespace

WNDPROC MakeObjectInstance(TWndMethod method) {
  WNDPROC proc = nextProc++;
  Procedures()[proc] = std::move(method);
  return proc;
}

void FreeObjectInstance(WNDPROC proc) { Procedures().erase(proc); }

LRESULT CallWindowProc(WNDPROC proc, HWND window, uint32_t msg, WPARAM wParam, LPARAM lParam) {
  auto it = Procedures().find(proc);
  if (it == Procedures().end() || !it->second) return 0;
  // A copy: the procedure may release itself while it runs.
  TWndMethod method = it->second;
  TMessage message;
  message.Msg = msg;
  message.WParam = wParam;
  message.LParam = lParam;
  method(message);
  return message.Result;
}

intptr_t GetWindowLong(HWND window, int32_t index) {
  TMessageWindow* w = TMessageWindow::FromHandle(window);
  if (w == nullptr || index != GWL_WNDPROC) return 0;
  if (w->proc_ != 0) return static_cast<intptr_t>(w->proc_);
  if (w->ownProc_ == 0) w->ownProc_ = MakeObjectInstance([w](TMessage& m) { w->WndProc(m); });
  return static_cast<intptr_t>(w->ownProc_);
}

intptr_t SetWindowLong(HWND window, int32_t index, intptr_t value) {
  intptr_t previous = GetWindowLong(window, index);
  if (previous == 0) return 0;
  TMessageWindow* w = TMessageWindow::FromHandle(window);
  WNDPROC proc = static_cast<WNDPROC>(value);
  w->proc_ = proc == w->ownProc_ ? 0 : proc;
  return previous;
}

uint32_t RegisterWindowMessage(const std::string& name) {
  if (name.empty()) return 0;
  static auto* registered = new std::unordered_map<std::string, uint32_t>;
  std::string key = QString::fromStdString(name).toCaseFolded().toStdString();
  auto it = registered->find(key);
  if (it != registered->end()) return it->second;
  uint32_t number = 0xC000 + static_cast<uint32_t>(registered->size());
  if (number > 0xFFFF) return 0;
  registered->emplace(key, number);
  return number;
}

TMessageWindow* TMessageWindow::FromHandle(HWND handle) {
  auto it = Windows().find(handle);
  return it == Windows().end() ? nullptr : it->second;
}

bool PostMessage(HWND window, uint32_t msg, WPARAM wParam, LPARAM lParam) {
  if (window != 0 && TMessageWindow::FromHandle(window) == nullptr) return false;
  TPosted posted{window, {}};
  posted.message.Msg = msg;
  posted.message.WParam = wParam;
  posted.message.LParam = lParam;
  Queue().push_back(posted);
  QCoreApplication::postEvent(&Pump(), new QEvent(kWakeEvent));
  return true;
}

LRESULT SendMessage(HWND window, uint32_t msg, WPARAM wParam, LPARAM lParam) {
  TMessageWindow* target = TMessageWindow::FromHandle(window);
  if (target == nullptr) return 0;
  TMessage message;
  message.Msg = msg;
  message.WParam = wParam;
  message.LParam = lParam;
  DispatchGuarded(*target, message);
  return message.Result;
}

bool DispatchPostedMessage() {
  if (Queue().empty()) return false;
  TPosted posted = Queue().front();
  Queue().pop_front();
  if (posted.window == 0) {
    if (posted.message.Msg == WM_QUIT) Application().QuitReceived();
  } else if (TMessageWindow* window = TMessageWindow::FromHandle(posted.window)) {
    DispatchGuarded(*window, posted.message);
  }
  return true;
}

int PendingMessageCount() { return static_cast<int>(Queue().size()); }
