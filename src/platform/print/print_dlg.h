#pragma once
// The common Print dialog: PrintDlg takes a PRINTDLGA record (the printer to start from
// as DEVNAMES and DEVMODE blocks, the flags, page numbers and copies), shows Qt's print
// dialog on the spooler's queues, and on OK hands back in the same record the chosen
// printer's DEVNAMES and DEVMODE, the flags, the page numbers and the copies.
//
// Tests put a scripted dialog in its place (SetPrintDlgFunction).
#include <cstdint>
#include <functional>
#include <string>

#include "platform/messages.h"
#include "platform/print/device_context.h"
#include "platform/print/global_memory.h"
#include "platform/print/print_backend.h"
#include "platform/windows.h"

// Called with the dialog's window for every message the dialog lets it see (here: its
// WM_INITDIALOG, with the record's address as LParam); the answer is not used.
using LPPRINTHOOKPROC = uintptr_t (*)(HWND window, uint32_t msg, WPARAM wParam, LPARAM lParam);

struct PRINTDLGA {
  uint32_t lStructSize = 0;  // kPrintDlgSize
  HWND hwndOwner = 0;        // gets the help message when the Help button is pressed
  HGLOBAL hDevMode = 0;
  HGLOBAL hDevNames = 0;
  HDC hDC = 0;
  uint32_t Flags = 0;
  uint16_t nFromPage = 0;
  uint16_t nToPage = 0;
  uint16_t nMinPage = 0;
  uint16_t nMaxPage = 0;
  uint16_t nCopies = 0;
  HINSTANCE hInstance = 0;
  LPARAM lCustData = 0;
  LPPRINTHOOKPROC lpfnPrintHook = nullptr;
  LPPRINTHOOKPROC lpfnSetupHook = nullptr;
  const char* lpPrintTemplateName = nullptr;
  const char* lpSetupTemplateName = nullptr;
  HGLOBAL hPrintTemplate = 0;
  HGLOBAL hSetupTemplate = 0;
  // Beyond the Windows record: the job choices the dialog starts from and, on OK, the
  // ones chosen (a choice left as it was shown stays as it came in).
  TJobOptions JobOptions;
};

// The size callers declare in lStructSize: the record's size as Windows lays it out.
constexpr uint32_t kPrintDlgSize = 66;

constexpr uint32_t PD_ALLPAGES = 0x00000000;
constexpr uint32_t PD_SELECTION = 0x00000001;
constexpr uint32_t PD_PAGENUMS = 0x00000002;
constexpr uint32_t PD_NOSELECTION = 0x00000004;
constexpr uint32_t PD_NOPAGENUMS = 0x00000008;
constexpr uint32_t PD_COLLATE = 0x00000010;
constexpr uint32_t PD_PRINTTOFILE = 0x00000020;
constexpr uint32_t PD_PRINTSETUP = 0x00000040;
constexpr uint32_t PD_NOWARNING = 0x00000080;
constexpr uint32_t PD_RETURNDC = 0x00000100;
constexpr uint32_t PD_RETURNIC = 0x00000200;
constexpr uint32_t PD_RETURNDEFAULT = 0x00000400;
constexpr uint32_t PD_SHOWHELP = 0x00000800;
constexpr uint32_t PD_ENABLEPRINTHOOK = 0x00001000;
constexpr uint32_t PD_ENABLESETUPHOOK = 0x00002000;
constexpr uint32_t PD_DISABLEPRINTTOFILE = 0x00080000;
constexpr uint32_t PD_HIDEPRINTTOFILE = 0x00100000;

// DEVNAMES: four 16-bit words, then the zero-terminated names; each offset counts
// bytes from the start of the block.
#pragma pack(push, 1)
struct DEVNAMES {
  uint16_t wDriverOffset;
  uint16_t wDeviceOffset;
  uint16_t wOutputOffset;
  uint16_t wDefault;
};
#pragma pack(pop)
static_assert(sizeof(DEVNAMES) == 8, "DEVNAMES must keep the Windows layout");
constexpr uint16_t DN_DEFAULTPRN = 0x0001;

// The names a DEVNAMES block holds. ReadDevNames is false, and changes nothing, for a
// stale handle or a block whose offsets or names do not lie inside it.
struct TDevNames {
  std::string Driver, Device, Port;
  uint16_t Default = 0;
};
bool ReadDevNames(HGLOBAL block, TDevNames& out);
// A new movable block in DEVNAMES layout (driver, device, port in that order); 0 when it
// cannot be had or the names do not fit 16-bit offsets.
HGLOBAL MakeDevNamesBlock(const TDevNames& names);

// The message the dialog sends its owner when its Help button is pressed.
inline constexpr const char* HELPMSGSTRING = "commdlg_help";

// Shows the dialog; nonzero when the user chose OK. The dialog only chooses: its
// confirming button reads "OK". Page numbers come back as one run between nMinPage
// and nMaxPage; the dialog refuses pages that name none of them or more than one run. On any other end (Cancel, closing
// the dialog, a record the dialog cannot start from, no printer at all) it answers 0 and
// leaves the record as it was.
int32_t PrintDlg(PRINTDLGA& pd);

// Puts a dialog of a test's own in PrintDlg's place (empty: Qt's again) and hands back
// the one it replaces (empty when it was Qt's).
using TPrintDlgFunction = std::function<int32_t(PRINTDLGA&)>;
TPrintDlgFunction SetPrintDlgFunction(TPrintDlgFunction function);

// Qt's dialog itself, whatever SetPrintDlgFunction put in place.
int32_t QtPrintDlg(PRINTDLGA& pd);
