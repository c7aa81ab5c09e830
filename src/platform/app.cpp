/*
 * Runs a queue of posted messages alongside Qt's event loop, owns objects for the program and
 * shows exceptions in a box. The constructor puts its own procedure in front of the hidden
 * window's, so a message passes the hooks first and then the window's former procedure. Release
 * only posts a message to that window; its handler destroys the object later, unless
 * DestroyComponents got there first. Guarded and HandleException both end in ShowException.
 */
#include "platform/app.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QMessageBox>
#include <QString>
#include <algorithm>

namespace {
// The application window's message that carries out a Release.
constexpr uint32_t kReleaseMessage = 0xB001;
}  // namespace

TApplication::TApplication() : window_(std::make_unique<TMessageWindow>()) {
  window_->OnMessage(kReleaseMessage, [this](TMessage& m) {
    // The address is only compared with the list and never followed, as the object may no longer
    // exist.
    const void* address = reinterpret_cast<const void*>(m.LParam);
    auto it = std::find_if(owned_.begin(), owned_.end(),
                           [&](const Owned& o) { return o.address == address; });
    if (it == owned_.end()) return;  // already gone with DestroyComponents
    std::shared_ptr<void> doomed = std::move(it->object);
    // The entry goes before the object does, because the object's destructor may change `owned_`
    // and so invalidate `it`.
    owned_.erase(it);
    doomed.reset();
  });
  hookProc_ = MakeObjectInstance([this](TMessage& m) {
    // A copy: a hook may hook or unhook while it runs.
    std::vector<std::pair<const void*, TWindowHook>> hooks = hooks_;
    for (auto it = hooks.rbegin(); it != hooks.rend(); ++it)
      if (it->second(m)) return;
    m.Result = CallWindowProc(windowProc_, Handle(), m.Msg, m.WParam, m.LParam);
  });
  // SetWindowLong returns the procedure it replaces, which is kept for the messages that no hook
  // handles.
  windowProc_ = static_cast<WNDPROC>(SetWindowLong(Handle(), GWL_WNDPROC, static_cast<intptr_t>(hookProc_)));
}

TApplication::~TApplication() {
  // Done first, while the window and `hooks_` still exist, so that a destructor can still call
  // UnhookMainWindow.
  DestroyComponents();
  FreeObjectInstance(hookProc_);
}

void TApplication::HookMainWindow(const void* owner, TWindowHook hook) {
  // Hooking again also makes the hook the newest, so it runs first. An empty `hook` just removes
  // the old one.
  UnhookMainWindow(owner);
  if (hook) hooks_.emplace_back(owner, std::move(hook));
}

void TApplication::UnhookMainWindow(const void* owner) {
  hooks_.erase(std::remove_if(hooks_.begin(), hooks_.end(), [&](const auto& h) { return h.first == owner; }),
               hooks_.end());
}

bool TApplication::HelpContext(int32_t context) {
  if (!OnHelp) return false;
  OnHelp(context);
  return true;
}

std::string TApplication::DefaultTitle(const std::string& executablePath) {
  QString name = QFileInfo(QString::fromStdString(executablePath)).fileName();
  int dot = name.indexOf('.');
  if (dot >= 0) name.truncate(dot);
  if (name.size() > 1) name = name.left(1) + name.mid(1).toLower();
  return name.toStdString();
}

std::string TApplication::Title() const {
  if (!title_.empty()) return title_;
  // applicationFilePath needs an application object. Before there is one, the path comes from the
  // link Linux keeps to the running executable.
  if (QCoreApplication::instance() != nullptr)
    return DefaultTitle(QCoreApplication::applicationFilePath().toStdString());
  return DefaultTitle(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget().toStdString());
}

void TApplication::ProcessMessages() {
  // Qt's events are handled once even with no message posted, and again after each posted message.
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  while (DispatchPostedMessage()) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void TApplication::HandleMessage() {
  if (DispatchPostedMessage()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    return;
  }
  // Reached only when no posted message was waiting, so the wait does not hold up one already
  // queued.
  QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

void TApplication::Terminate() { PostMessage(0, WM_QUIT); }

// "Not found" becomes "Not found." and "Sure?" becomes "Sure?.", while a final ")" sorts before
// the full stop and stays as it is.
std::string TApplication::ExceptionText(const std::string& message) {
  // A UTF-8 character that is not ASCII ends in a byte above 0x7F, which sorts after
  // the full stop as the character itself does.
  if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') return message + ".";
  return message;
}

void TApplication::HandleException(const std::exception& e) { ShowException(e.what()); }

void TApplication::ShowException(const std::string& message) {
  std::string text = ExceptionText(message);
  if (ExceptionBox) {
    ExceptionBox(Title(), text);
    return;
  }
  QMessageBox::critical(nullptr, QString::fromStdString(Title()), QString::fromStdString(text));
}

void TApplication::Guarded(const std::function<void()>& work) {
  try {
    work();
  } catch (const std::exception& e) {
    HandleException(e);
  } catch (...) {
    // Something thrown that is not a std::exception carries no text, so a fixed one stands in and
    // takes the same path.
    HandleException(Exception("Unknown exception"));
  }
}

bool TApplication::Owns(const void* object) const {
  return std::any_of(owned_.begin(), owned_.end(),
                     [&](const Owned& o) { return o.address == object; });
}

bool TApplication::Release(const void* object) {
  if (!Owns(object)) return false;
  PostMessage(Handle(), kReleaseMessage, 0, reinterpret_cast<LPARAM>(object));
  return true;
}

void TApplication::DestroyComponents() {
  // The list is tested anew each round, so an object added by a destructor is freed too.
  while (!owned_.empty()) {
    // Taken off the list before it dies, so that its destructor sees a consistent list.
    std::shared_ptr<void> last = std::move(owned_.back().object);
    owned_.pop_back();
    last.reset();
  }
}

TApplication& Application() {
  static TApplication application;
  return application;
}
