#pragma once
// The print dialog component: a thin object over the common Print dialog, bound to a
// printer object (the application-wide one unless told otherwise). Execute shows the
// dialog task-modally, centred on the screen, starting from the printer object's
// current printer and settings; on OK the printer object takes the chosen printer and
// settings, and the component the copies, collation, print-to-file, range and pages.
//
//   TReportCommonDialog     subclassing of the dialog's window, the help hook, the
//                           task-modal run
//   TReportBasePrintDialog  the exchange of names and settings with a TPrinter
//   TReportPrintDialog      the Print dialog with its presets and results
#include <cstdint>
#include <functional>
#include <string>

#include "platform/events.h"
#include "platform/messages.h"
#include "platform/print/global_memory.h"
#include "platform/print/printer.h"

using THelpContext = int32_t;

class TReportCommonDialog {
 public:
  TReportCommonDialog();
  virtual ~TReportCommonDialog();
  TReportCommonDialog(const TReportCommonDialog&) = delete;
  TReportCommonDialog& operator=(const TReportCommonDialog&) = delete;

  std::string Name;
  int32_t Tag = 0;
  bool Ctl3D = true;  // carried along; nothing here depends on it
  WNDPROC FPrevWndProc = 0;
  THelpContext HelpContext = 0;
  HWND FDialogWnd = 0;
  WNDPROC FObjInstance = 0;
  TNotifyEvent OnClose;
  TNotifyEvent OnShow;

  // Hands the message to its handler by number (WM_DESTROY, WM_INITDIALOG,
  // WM_NCDESTROY), any other to DefaultHandler.
  virtual void DialogWndProc(TMessage& message);
  // The application window's hook while the dialog runs: the dialogs' help message
  // opens HelpContext, when there is one.
  virtual bool HelpHook(TMessage& message);
  // Runs `dialogFunc` on `dialogData` with the application's other windows disabled
  // and the help hook installed, and answers what it answered.
  virtual int32_t RunModal(const std::function<int32_t(void*)>& dialogFunc, void* dialogData);
  // Shows the dialog; true when the user closed it with OK.
  virtual bool Execute() = 0;

  // While the window is subclassed: its own procedure's answer; else none.
  virtual void DefaultHandler(TMessage& message);

 protected:
  virtual void FireClose();
  virtual void FireShow();

 private:
  void WMDestroy(TMessage& message);
  void WMInitDialog(TMessage& message);
  void WMNCDestroy(TMessage& message);
};

class TReportBasePrintDialog : public TReportCommonDialog {
 public:
  TReportBasePrintDialog();

  TPrinter* FTargetPrinter = nullptr;  // not owned
  // The printer object's names, read at the start of Execute. They grow to the names'
  // length: a printer object may hand names of any length.
  std::string FDeviceBuf;
  std::string FDriverBuf;
  std::string FPortBuf;

  // Reads the printer object's names and DEVMODE handle (which stays the printer
  // object's) and, when it has a DEVMODE, builds a DEVNAMES block for the dialog.
  void MakeDevNames(HGLOBAL& devMode, HGLOBAL& devNames);
  // Selects the printer the dialog returned, handing `devMode` to the printer object,
  // and frees `devNames`.
  void TakeDevNames(HGLOBAL devMode, HGLOBAL devNames);
  // A new movable block with the bytes of `handle`; 0 for 0 or when none can be had.
  HGLOBAL CloneGlobal(HGLOBAL handle);
};

enum TPrintRange : uint8_t { prAllPages = 0, prSelection = 1, prPageNums = 2 };
enum TPrintDialogOption : uint8_t {
  poPrintToFile = 1 << 0,
  poPageNums = 1 << 1,
  poSelection = 1 << 2,
  poWarning = 1 << 3,
  poHelp = 1 << 4,
  poDisablePrintToFile = 1 << 5,
};
using TPrintDialogOptions = uint8_t;  // TPrintDialogOption bits

class TReportPrintDialog : public TReportBasePrintDialog {
 public:
  int32_t FromPage = 0;
  int32_t ToPage = 0;
  bool Collate = false;
  TPrintDialogOptions Options = 0;
  bool PrintToFile = false;
  TPrintRange PrintRange = prAllPages;
  int32_t MinPage = 0;
  int32_t MaxPage = 0;
  int32_t Copies = 0;  // written through SetCopies
  // The job choices beyond copies and collation (two-sided, order, page set, pages a
  // sheet, colour): preset and result, as the spooler is to carry them out.
  TJobOptions JobOptions;

  // Stores the count and gives it to the printer object as well.
  void SetCopies(int32_t value);

  bool Execute() override;

 private:
  // The flags the properties ask the dialog for.
  uint32_t DialogFlags() const;
};

// The number of the common dialogs' help message, registered when the program starts.
extern const uint32_t HelpMessageId;

// The hook the Print dialog (and a setup dialog opened from it) calls: at its
// WM_INITDIALOG it centres the window and subclasses it for the pending component.
// Always answers 0.
uintptr_t PrintDialogHook(HWND window, uint32_t msg, WPARAM wParam, LPARAM lParam);

// Centres the window across the primary screen, with a third of the free height above
// it and two thirds below.
void CenterDialog(HWND window);
