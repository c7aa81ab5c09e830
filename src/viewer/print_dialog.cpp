#include "viewer/print_dialog.h"

#include <cstring>

#include "platform/app.h"
#include "platform/print/print_dlg.h"
#include "platform/scope_guard.h"
#include "platform/windows.h"

const uint32_t HelpMessageId = RegisterWindowMessage(HELPMSGSTRING);

namespace {
// The component whose dialog window is being made: set just before the dialog function
// runs, taken by the hook at the window's first message. One slot is enough, as the run
// is task-modal.
TReportCommonDialog* PendingDialog = nullptr;
}  // namespace

// --- TReportCommonDialog ------------------------------------------------------------

TReportCommonDialog::TReportCommonDialog()
    : FObjInstance(MakeObjectInstance([this](TMessage& m) { DialogWndProc(m); })) {}

TReportCommonDialog::~TReportCommonDialog() {
  if (FObjInstance != 0) FreeObjectInstance(FObjInstance);
  if (PendingDialog == this) PendingDialog = nullptr;
}

void TReportCommonDialog::DialogWndProc(TMessage& message) {
  switch (message.Msg) {
    case WM_DESTROY: WMDestroy(message); break;
    case WM_INITDIALOG: WMInitDialog(message); break;
    case WM_NCDESTROY: WMNCDestroy(message); break;
    default: DefaultHandler(message); break;
  }
}

void TReportCommonDialog::DefaultHandler(TMessage& message) {
  if (FDialogWnd == 0) return;
  message.Result = CallWindowProc(FPrevWndProc, FDialogWnd, message.Msg, message.WParam, message.LParam);
}

void TReportCommonDialog::WMInitDialog(TMessage& message) {
  // The dialog's own procedure handled this message before the hook ran; this second
  // delivery is only for us.
  FireShow();
  message.Result = 0;
}

void TReportCommonDialog::WMDestroy(TMessage& message) {
  DefaultHandler(message);
  FireClose();
}

void TReportCommonDialog::WMNCDestroy(TMessage& message) {
  DefaultHandler(message);
  FDialogWnd = 0;
}

void TReportCommonDialog::FireClose() {
  if (OnClose) OnClose(this);
}

void TReportCommonDialog::FireShow() {
  if (OnShow) OnShow(this);
}

bool TReportCommonDialog::HelpHook(TMessage& message) {
  if (message.Msg != HelpMessageId || HelpContext == 0) return false;
  Application().HelpContext(HelpContext);
  return true;
}

int32_t TReportCommonDialog::RunModal(const std::function<int32_t(void*)>& dialogFunc, void* dialogData) {
  // The guards undo in the reverse order of their making: the pending slot, then the
  // hook, then the windows and the active window, whatever the dialog function throws.
  HWND active = GetActiveWindow();
  TTaskWindowList windows = DisableTaskWindows(0);
  TScopeGuard restoreWindows([&] {
    EnableTaskWindows(windows);
    SetActiveWindow(active);
  });
  Application().HookMainWindow(this, [this](TMessage& m) { return HelpHook(m); });
  TScopeGuard unhook([this] { Application().UnhookMainWindow(this); });
  PendingDialog = this;
  // A dialog function that never made its window must not leave this object behind in
  // the slot, where the next dialog's hook would find it.
  TScopeGuard clearPending([this] {
    if (PendingDialog == this) PendingDialog = nullptr;
  });
  return dialogFunc(dialogData);
}

// --- the hook -----------------------------------------------------------------------

void CenterDialog(HWND window) {
  TRect r;
  if (!GetWindowRect(window, r)) return;
  // Integer divisions truncate toward zero, also for a window wider than the screen.
  int32_t x = (GetSystemMetrics(SM_CXSCREEN) - r.Width()) / 2;
  int32_t y = (GetSystemMetrics(SM_CYSCREEN) - r.Height()) / 3;
  SetWindowPos(window, 0, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

uintptr_t PrintDialogHook(HWND window, uint32_t msg, WPARAM wParam, LPARAM lParam) {
  if (msg != WM_INITDIALOG) return 0;
  CenterDialog(window);
  // A dialog opened from within the first one finds the slot empty: it is only centred.
  if (TReportCommonDialog* dialog = PendingDialog) {
    dialog->FDialogWnd = window;
    dialog->FPrevWndProc = static_cast<WNDPROC>(SetWindowLong(window, GWL_WNDPROC, static_cast<intptr_t>(dialog->FObjInstance)));
    CallWindowProc(dialog->FObjInstance, window, WM_INITDIALOG, wParam, lParam);
    PendingDialog = nullptr;
  }
  return 0;
}

// --- TReportBasePrintDialog ---------------------------------------------------------

TReportBasePrintDialog::TReportBasePrintDialog() : FTargetPrinter(&Printer()) {}

void TReportBasePrintDialog::MakeDevNames(HGLOBAL& devMode, HGLOBAL& devNames) {
  FTargetPrinter->GetPrinter(FDeviceBuf, FDriverBuf, FPortBuf, devMode);
  if (devMode == 0) return;
  // Driver, device, port, each with its zero, after the four offset words. Names too
  // long for 16-bit offsets give no block, as a failed allocation does.
  devNames = MakeDevNamesBlock({FDriverBuf, FDeviceBuf, FPortBuf, 0});
}

void TReportBasePrintDialog::TakeDevNames(HGLOBAL devMode, HGLOBAL devNames) {
  TGlobalBlock freeNames(devNames);
  TDevNames chosen;
  if (!ReadDevNames(devNames, chosen)) {
    // No names came back: the settings stay with the printer the dialog started on.
    FTargetPrinter->SetPrinter(FDeviceBuf, FDriverBuf, FPortBuf, devMode);
    return;
  }
  // The port comes from the block: the printer list tells printers apart by name and
  // port, and the port read before the dialog belongs to the printer it started on.
  FTargetPrinter->SetPrinter(chosen.Device, FDriverBuf, chosen.Port, devMode);
}

HGLOBAL TReportBasePrintDialog::CloneGlobal(HGLOBAL handle) {
  if (handle == 0) return 0;
  size_t size = GlobalSize(handle);
  HGLOBAL copy = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
  if (copy == 0) return 0;
  void* from = GlobalLock(handle);
  void* to = GlobalLock(copy);
  if (from != nullptr && to != nullptr) std::memcpy(to, from, size);
  if (from != nullptr) GlobalUnlock(handle);
  if (to != nullptr) GlobalUnlock(copy);
  return copy;
}

// --- TReportPrintDialog -------------------------------------------------------------

void TReportPrintDialog::SetCopies(int32_t value) {
  Copies = value;
  FTargetPrinter->SetCopies(value);
}

uint32_t TReportPrintDialog::DialogFlags() const {
  uint32_t flags = PD_ENABLEPRINTHOOK | PD_ENABLESETUPHOOK;
  if (PrintRange == prSelection) flags |= PD_SELECTION;
  if (PrintRange == prPageNums) flags |= PD_PAGENUMS;
  if (Collate) flags |= PD_COLLATE;
  if (!(Options & poPrintToFile)) flags |= PD_HIDEPRINTTOFILE;
  if (!(Options & poPageNums)) flags |= PD_NOPAGENUMS;
  if (!(Options & poSelection)) flags |= PD_NOSELECTION;
  if (Options & poDisablePrintToFile) flags |= PD_DISABLEPRINTTOFILE;
  if (PrintToFile) flags |= PD_PRINTTOFILE;
  if (Options & poHelp) flags |= PD_SHOWHELP;
  if (!(Options & poWarning)) flags |= PD_NOWARNING;
  return flags;
}

bool TReportPrintDialog::Execute() {
  PRINTDLGA pd{};
  HGLOBAL devMode = 0;
  HGLOBAL devNames = 0;
  MakeDevNames(devMode, devNames);
  pd.lStructSize = kPrintDlgSize;
  pd.hwndOwner = Application().Handle();
  pd.hDevMode = CloneGlobal(devMode);
  pd.hDevNames = devNames;
  pd.Flags = DialogFlags();
  // The dialog's page numbers are 16 bits wide.
  pd.nFromPage = static_cast<uint16_t>(FromPage);
  pd.nToPage = static_cast<uint16_t>(ToPage);
  pd.nMinPage = static_cast<uint16_t>(MinPage);
  pd.nMaxPage = static_cast<uint16_t>(MaxPage);
  pd.nCopies = 0;  // the copies to start from travel in the DEVMODE
  pd.hInstance = MainInstance();
  pd.lpfnPrintHook = PrintDialogHook;
  pd.lpfnSetupHook = PrintDialogHook;

  pd.JobOptions = JobOptions;

  // Until the printer object takes them, the blocks in the record are ours to free; the
  // dialog may have replaced them by the time it returns.
  TScopeGuard freeRecord([&pd] {
    TGlobalBlock devModeLeft(pd.hDevMode);
    TGlobalBlock devNamesLeft(pd.hDevNames);
  });
  bool ok = RunModal([](void* data) { return PrintDlg(*static_cast<PRINTDLGA*>(data)); }, &pd) != 0;
  if (!ok) return false;

  freeRecord.Dismiss();
  TakeDevNames(pd.hDevMode, pd.hDevNames);
  JobOptions = pd.JobOptions;
  Collate = (pd.Flags & PD_COLLATE) != 0;
  PrintToFile = (pd.Flags & PD_PRINTTOFILE) != 0;
  if (pd.Flags & PD_SELECTION)
    PrintRange = prSelection;
  else if (pd.Flags & PD_PAGENUMS)
    PrintRange = prPageNums;
  else
    PrintRange = prAllPages;
  FromPage = pd.nFromPage;
  ToPage = pd.nToPage;
  // A driver that makes the copies itself keeps the count in its DEVMODE, and the
  // dialog then answers 1.
  if (pd.nCopies == 1)
    SetCopies(FTargetPrinter->Copies());
  else
    SetCopies(pd.nCopies);
  return true;
}
