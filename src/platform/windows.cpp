/*
 * Gives Qt widgets window handles by attaching a message window to each as a child object, and
 * builds the window calls on those handles. WidgetHandle makes the attachment on first request and
 * enters it in two maps, one by widget and one by handle; FindWidget searches the second. The
 * attachment's destructor clears both entries, whether the widget's deletion or DestroyWindow
 * triggers it. The maps have no lock, so these calls belong on the GUI thread.
 */
#include "platform/windows.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <cmath>
#include <unordered_map>

#include "platform/screen.h"

namespace {

// The message window behind a widget's handle. It lives as a child object of the
// widget, so that the handle goes when the widget does.
class TWidgetWindow : public QObject {
 public:
  explicit TWidgetWindow(QWidget* widget) : QObject(widget), widget_(widget) {}
  ~TWidgetWindow() override;
  HWND Handle() const { return window_.Handle(); }
  QWidget* Widget() const { return widget_; }

 private:
  QWidget* widget_;
  TMessageWindow window_;
};

std::unordered_map<const QWidget*, TWidgetWindow*>& ByWidget() {
  // Allocated once and not freed, so a widget destroyed late in program exit can still erase its
  // entry.
  static auto* map = new std::unordered_map<const QWidget*, TWidgetWindow*>;
  return *map;
}
std::unordered_map<HWND, TWidgetWindow*>& ByHandle() {
  static auto* map = new std::unordered_map<HWND, TWidgetWindow*>;
  return *map;
}

// The body runs before window_ is destroyed, so its handle still works as a key. widget_ is used
// only as a key, because the widget may already be partly destroyed.
TWidgetWindow::~TWidgetWindow() {
  ByWidget().erase(widget_);
  ByHandle().erase(window_.Handle());
}

bool HaveGui() { return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr; }

}  // namespace

HWND WidgetHandle(QWidget* widget) {
  if (widget == nullptr) return 0;
  if (auto* own = dynamic_cast<TMessageWindow*>(widget)) return own->Handle();
  auto it = ByWidget().find(widget);
  if (it != ByWidget().end()) return it->second->Handle();
  auto* w = new TWidgetWindow(widget);
  ByWidget()[widget] = w;
  ByHandle()[w->Handle()] = w;
  return w->Handle();
}

QWidget* FindWidget(HWND window) {
  if (window == 0) return nullptr;
  auto it = ByHandle().find(window);
  if (it != ByHandle().end()) return it->second->Widget();
  // A widget that is itself a message window has no entry in the map.
  return dynamic_cast<QWidget*>(TMessageWindow::FromHandle(window));
}

bool DestroyWindow(HWND window) {
  auto it = ByHandle().find(window);
  if (it == ByHandle().end()) return false;
  TWidgetWindow* w = it->second;
  QPointer<QWidget> widget = w->Widget();
  SendMessage(window, WM_DESTROY);
  SendMessage(window, WM_NCDESTROY);
  // The handlers may have deleted the widget, and the handle with it.
  if (ByHandle().count(window) != 0) delete w;
  if (widget) widget->hide();
  return true;
}

bool GetWindowRect(HWND window, TRect& rect) {
  QWidget* w = FindWidget(window);
  if (w == nullptr) return false;
  QRect r = w->isWindow() ? w->frameGeometry() : QRect(w->mapToGlobal(QPoint(0, 0)), w->size());
  // Right and bottom are exclusive: left 100 and width 50 give 150, where QRect::right() would
  // give 149.
  rect = {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
  return true;
}

int32_t GetSystemMetrics(int32_t index) {
  // The screen's pixels are device pixels; window positions count logical ones.
  qreal ratio = 1.0;
  if (HaveGui() && QGuiApplication::primaryScreen() != nullptr)
    ratio = QGuiApplication::primaryScreen()->devicePixelRatio();
  if (ratio <= 0) ratio = 1.0;
  switch (index) {
    // For example, 3840 device pixels at a ratio of 1.5 give 2560.
    case SM_CXSCREEN: return static_cast<int32_t>(std::lround(Screen().HorzRes() / ratio));
    case SM_CYSCREEN: return static_cast<int32_t>(std::lround(Screen().VertRes() / ratio));
    default: return 0;
  }
}

bool SetWindowPos(HWND window, HWND, int32_t x, int32_t y, int32_t cx, int32_t cy, uint32_t flags) {
  QWidget* w = FindWidget(window);
  if (w == nullptr) return false;
  if (!(flags & SWP_NOSIZE)) w->resize(cx, cy);
  if (!(flags & SWP_NOMOVE)) w->move(x, y);
  if (!(flags & SWP_NOZORDER)) w->raise();
  if (!(flags & SWP_NOACTIVATE) && w->isVisible()) w->activateWindow();
  return true;
}

HWND GetActiveWindow() {
  if (!HaveGui()) return 0;
  return WidgetHandle(QApplication::activeWindow());
}

HWND SetActiveWindow(HWND window) {
  HWND previous = GetActiveWindow();
  if (QWidget* w = FindWidget(window)) {
    QWidget* top = w->window();
    if (top->isVisible()) {
      top->activateWindow();
      // activateWindow only asks the window system; this updates Qt's own record at once.
      QApplication::setActiveWindow(top);
    }
  }
  return previous;
}

TTaskWindowList DisableTaskWindows(HWND keep) {
  TTaskWindowList list;
  if (!HaveGui()) return list;
  // With no widget found, kept is null and spares no window.
  QWidget* kept = FindWidget(keep);
  for (QWidget* w : QApplication::topLevelWidgets()) {
    // Windows already disabled stay off the list, so EnableTaskWindows won't enable them and
    // nested calls undo only their own work.
    if (w == kept || !w->isWindow() || !w->isVisible() || !w->isEnabled()) continue;
    w->setEnabled(false);
    list.emplace_back(w);
  }
  return list;
}

void EnableTaskWindows(const TTaskWindowList& list) {
  for (const QPointer<QWidget>& w : list)
    if (w) w->setEnabled(true);
}

HINSTANCE MainInstance() {
  // Only the address matters: it is nonzero and constant for the whole run.
  static const char module = 0;
  return reinterpret_cast<HINSTANCE>(&module);
}
