#pragma once
// Window services on Qt widgets: a window handle for any widget, the window's rectangle
// and placement, the size of the primary screen, the active window, and the disabling
// of the application's windows while a task-modal dialog runs.
//
// A widget gets its handle when first asked for; the handle names a message window
// whose procedure can be replaced like any other (SetWindowLong), and names nothing once
// the widget is gone or DestroyWindow has ended it.
#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <vector>

#include "platform/geometry.h"
#include "platform/messages.h"

constexpr uint32_t WM_DESTROY = 0x0002;
constexpr uint32_t WM_NCDESTROY = 0x0082;
constexpr uint32_t WM_INITDIALOG = 0x0110;

// The handle of `widget` (0 for nullptr). A widget that is a message window itself
// answers its own handle.
HWND WidgetHandle(QWidget* widget);
// The widget behind a handle, or nullptr.
QWidget* FindWidget(HWND window);

// Ends the window of a widget handle: WM_DESTROY and then WM_NCDESTROY go through its
// current procedure, the widget is hidden, and the handle names nothing afterwards. The
// widget itself stays its owner's. False for a handle that WidgetHandle did not make.
bool DestroyWindow(HWND window);

// The window's rectangle on the screen, frame included; false for a handle without a
// widget.
bool GetWindowRect(HWND window, TRect& rect);

// The primary screen's width and height in the pixels that window positions use.
constexpr int32_t SM_CXSCREEN = 0;
constexpr int32_t SM_CYSCREEN = 1;
int32_t GetSystemMetrics(int32_t index);

constexpr uint32_t SWP_NOSIZE = 0x0001;
constexpr uint32_t SWP_NOMOVE = 0x0002;
constexpr uint32_t SWP_NOZORDER = 0x0004;
constexpr uint32_t SWP_NOACTIVATE = 0x0010;
// Moves (x, y: the frame's top-left; a child's in its parent) and sizes the window;
// the flags leave out what they name. Only the top of the stacking order is known
// here: without SWP_NOZORDER the window is raised. False for a handle without a widget.
bool SetWindowPos(HWND window, HWND insertAfter, int32_t x, int32_t y, int32_t cx, int32_t cy, uint32_t flags);

// The application's active window (0 when none of its windows is active), and making
// another one active; SetActiveWindow answers the one that was active before.
HWND GetActiveWindow();
HWND SetActiveWindow(HWND window);

// The windows that DisableTaskWindows turned off.
using TTaskWindowList = std::vector<QPointer<QWidget>>;
// Disables every visible, enabled top-level widget except the window `keep` (0: none)
// and answers them; EnableTaskWindows turns those still there on again.
TTaskWindowList DisableTaskWindows(HWND keep);
void EnableTaskWindows(const TTaskWindowList& list);

// The program's module handle, as dialogs ask for it.
using HINSTANCE = uintptr_t;
HINSTANCE MainInstance();
