// The common Print dialog on Qt's QPrintDialog. The record's DEVNAMES (or, without
// one, the DEVMODE's device name) picks the queue the dialog starts on, the DEVMODE
// presets its paper, orientation, copies, collation, duplex and colour; the flags say
// which parts are offered. On OK the chosen queue comes back as a new DEVNAMES block
// and its settings as a DEVMODE: the one passed in, updated, when the user stayed on
// that queue (so what the dialog does not show survives), else the new queue's driver
// defaults with the dialog's choices written in.
#include "platform/print/print_dlg.h"

#include <QAbstractPrintDialog>
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QEvent>
#include <QMessageBox>
#include <QPageLayout>
#include <QPageSize>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/app.h"
#include "platform/print/devmode.h"
#include "platform/print/print_backend.h"

namespace {

TPrintDlgFunction& Replacement() {
  static TPrintDlgFunction function;
  return function;
}

bool ReadDevMode(HGLOBAL block, DEVMODEA& out) {
  if (block == 0 || GlobalSize(block) < sizeof(DEVMODEA)) return false;
  void* p = GlobalLock(block);
  if (p == nullptr) return false;
  std::memcpy(&out, p, sizeof out);
  GlobalUnlock(block);
  return true;
}

std::string DevModeDevice(const DEVMODEA& dm) {
  return std::string(dm.dmDeviceName, strnlen(dm.dmDeviceName, sizeof dm.dmDeviceName));
}

int16_t Tenths(qreal mm) { return static_cast<int16_t>(std::lround(mm * 10.0)); }

// What the DEVMODE asks for, put on the printer the dialog edits.
void ApplyDevMode(const DEVMODEA& dm, QPrinter& printer) {
  if (dm.dmFields & DM_PAPERSIZE) {
    if (dm.dmPaperSize > 0 && dm.dmPaperSize != DMPAPER_USER) {
      QPageSize::PageSizeId id = QPageSize::id(dm.dmPaperSize);
      if (id != QPageSize::Custom) printer.setPageSize(QPageSize(id));
    } else if (dm.dmPaperSize == DMPAPER_USER && dm.dmPaperWidth > 0 && dm.dmPaperLength > 0) {
      printer.setPageSize(QPageSize(QSizeF(dm.dmPaperWidth / 10.0, dm.dmPaperLength / 10.0),
                                    QPageSize::Millimeter, QString(), QPageSize::ExactMatch));
    }
  }
  if (dm.dmFields & DM_ORIENTATION)
    printer.setPageOrientation(dm.dmOrientation == DMORIENT_LANDSCAPE ? QPageLayout::Landscape
                                                                      : QPageLayout::Portrait);
  if ((dm.dmFields & DM_COPIES) && dm.dmCopies > 0) printer.setCopyCount(dm.dmCopies);
  if (dm.dmFields & DM_COLLATE) printer.setCollateCopies(dm.dmCollate == DMCOLLATE_TRUE);
  if (dm.dmFields & DM_DUPLEX)
    printer.setDuplex(dm.dmDuplex == DMDUP_VERTICAL     ? QPrinter::DuplexLongSide
                      : dm.dmDuplex == DMDUP_HORIZONTAL ? QPrinter::DuplexShortSide
                                                        : QPrinter::DuplexNone);
  if (dm.dmFields & DM_COLOR)
    printer.setColorMode(dm.dmColor == DMCOLOR_MONOCHROME ? QPrinter::GrayScale : QPrinter::Color);
}

// The dialog's choices written into `dm`, as far as its fields declare them. Copies go
// into the DEVMODE when the driver makes them itself; the answer is the count left for
// the caller to make (1 then).
uint16_t TakeChoices(const QPrinter& printer, DEVMODEA& dm) {
  QPageLayout layout = printer.pageLayout();
  if (dm.dmFields & DM_ORIENTATION)
    dm.dmOrientation = layout.orientation() == QPageLayout::Landscape ? DMORIENT_LANDSCAPE : DMORIENT_PORTRAIT;
  QPageSize size = layout.pageSize();
  if (size.isValid()) {
    if (dm.dmFields & DM_PAPERSIZE) {
      int code = size.windowsId();
      dm.dmPaperSize = static_cast<int16_t>(code > 0 && code < DMPAPER_USER ? code : DMPAPER_USER);
    }
    QSizeF mm = size.size(QPageSize::Millimeter);
    if (dm.dmFields & DM_PAPERWIDTH) dm.dmPaperWidth = Tenths(mm.width());
    if (dm.dmFields & DM_PAPERLENGTH) dm.dmPaperLength = Tenths(mm.height());
  }
  if (dm.dmFields & DM_COLLATE) dm.dmCollate = printer.collateCopies() ? DMCOLLATE_TRUE : DMCOLLATE_FALSE;
  if (dm.dmFields & DM_DUPLEX)
    dm.dmDuplex = printer.duplex() == QPrinter::DuplexLongSide    ? DMDUP_VERTICAL
                  : printer.duplex() == QPrinter::DuplexShortSide ? DMDUP_HORIZONTAL
                                                                  : DMDUP_SIMPLEX;
  if (dm.dmFields & DM_COLOR)
    dm.dmColor = printer.colorMode() == QPrinter::GrayScale ? DMCOLOR_MONOCHROME : DMCOLOR_COLOR;
  int copies = std::clamp(printer.copyCount(), 1, 32767);
  if (dm.dmFields & DM_COPIES) {
    dm.dmCopies = static_cast<int16_t>(copies);
    return 1;
  }
  return static_cast<uint16_t>(copies);
}

bool IsDescendant(const QObject* o, const QObject* ancestor) {
  for (const QObject* p = o ? o->parent() : nullptr; p != nullptr; p = p->parent())
    if (p == ancestor) return true;
  return false;
}

// Gives the hooks the WM_INITDIALOG of the dialog and of the dialogs opened from it, at
// their first show, when their size is final and nothing is on the screen yet.
class THookFilter : public QObject {
 public:
  THookFilter(QDialog* dialog, PRINTDLGA& pd) : dialog_(dialog), pd_(pd) {}

  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() != QEvent::Show) return false;
    auto* w = qobject_cast<QDialog*>(o);
    if (w == nullptr || !w->isWindow()) return false;
    for (const auto& s : seen_)
      if (s == w) return false;
    seen_.emplace_back(w);
    LPPRINTHOOKPROC hook = nullptr;
    if (w == dialog_) {
      if (pd_.Flags & PD_ENABLEPRINTHOOK) hook = pd_.lpfnPrintHook;
    } else if (IsDescendant(w, dialog_) && qobject_cast<QMessageBox*>(w) == nullptr) {
      if (pd_.Flags & PD_ENABLESETUPHOOK) hook = pd_.lpfnSetupHook;
    }
    if (hook != nullptr) {
      HWND handle = WidgetHandle(w);
      Application().Guarded([&] { hook(handle, WM_INITDIALOG, 0, reinterpret_cast<LPARAM>(&pd_)); });
    }
    return false;
  }

 private:
  QDialog* dialog_;
  PRINTDLGA& pd_;
  std::vector<QPointer<QObject>> seen_;
};

// The driver and port of a queue as the spooler lists them.
TPrinterEntry EntryFor(const QPrinterInfo& info) {
  std::string device = info.printerName().toStdString();
  for (const TPrinterEntry& e : PrintBackend().Printers())
    if (e.Device == device) return e;
  return {device, info.makeAndModel().toStdString(), {}};
}

}  // namespace

bool ReadDevNames(HGLOBAL block, TDevNames& out) {
  size_t size = GlobalSize(block);
  if (size < sizeof(DEVNAMES)) return false;
  const char* p = static_cast<const char*>(GlobalLock(block));
  if (p == nullptr) return false;
  DEVNAMES head;
  std::memcpy(&head, p, sizeof head);
  auto name = [&](uint16_t offset, std::string& s) {
    if (offset < sizeof(DEVNAMES) || offset >= size) return false;
    const void* end = std::memchr(p + offset, 0, size - offset);
    if (end == nullptr) return false;
    s.assign(p + offset, static_cast<const char*>(end));
    return true;
  };
  TDevNames names;
  bool ok = name(head.wDriverOffset, names.Driver) && name(head.wDeviceOffset, names.Device) &&
            name(head.wOutputOffset, names.Port);
  GlobalUnlock(block);
  if (!ok) return false;
  names.Default = head.wDefault;
  out = std::move(names);
  return true;
}

HGLOBAL MakeDevNamesBlock(const TDevNames& names) {
  size_t size = sizeof(DEVNAMES) + names.Driver.size() + 1 + names.Device.size() + 1 + names.Port.size() + 1;
  if (size > 0xFFFF) return 0;
  HGLOBAL block = GlobalAlloc(GHND, size);
  if (block == 0) return 0;
  char* p = static_cast<char*>(GlobalLock(block));
  if (p == nullptr) {
    GlobalFree(block);
    return 0;
  }
  DEVNAMES head{};
  size_t at = sizeof(DEVNAMES);
  auto put = [&](const std::string& s, uint16_t& offset) {
    offset = static_cast<uint16_t>(at);
    std::memcpy(p + at, s.c_str(), s.size() + 1);
    at += s.size() + 1;
  };
  put(names.Driver, head.wDriverOffset);
  put(names.Device, head.wDeviceOffset);
  put(names.Port, head.wOutputOffset);
  head.wDefault = names.Default;
  std::memcpy(p, &head, sizeof head);
  GlobalUnlock(block);
  return block;
}

TPrintDlgFunction SetPrintDlgFunction(TPrintDlgFunction function) {
  TPrintDlgFunction old = std::move(Replacement());
  Replacement() = std::move(function);
  return old;
}

int32_t PrintDlg(PRINTDLGA& pd) {
  if (Replacement()) {
    TPrintDlgFunction function = Replacement();  // may replace itself while it runs
    return function(pd);
  }
  return QtPrintDlg(pd);
}

int32_t QtPrintDlg(PRINTDLGA& pd) {
  if (pd.lStructSize != kPrintDlgSize) return 0;
  if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) return 0;

  // 1. The queue to start on, and the settings to start from.
  TDevNames names;
  bool haveNames = pd.hDevNames != 0 && ReadDevNames(pd.hDevNames, names);
  DEVMODEA dm{};
  bool haveDevMode = ReadDevMode(pd.hDevMode, dm);
  std::string device = haveNames ? names.Device : haveDevMode ? DevModeDevice(dm) : std::string();
  QPrinterInfo info;
  if (!device.empty()) info = QPrinterInfo::printerInfo(QString::fromStdString(device));
  if (info.isNull()) {
    // The queue is gone (or none was named): the default one, with its own defaults.
    haveDevMode = false;
    info = QPrinterInfo::defaultPrinter();
    if (info.isNull()) {
      QList<QPrinterInfo> all = QPrinterInfo::availablePrinters();
      if (all.isEmpty()) return 0;
      info = all.first();
    }
  }
  const std::string started = info.printerName().toStdString();

  QPrinter printer(info, QPrinter::HighResolution);
  if (haveDevMode)
    ApplyDevMode(dm, printer);
  else if (pd.nCopies > 0)
    printer.setCopyCount(pd.nCopies);
  if (pd.Flags & PD_COLLATE) printer.setCollateCopies(true);
  const bool fileOffered = !(pd.Flags & (PD_HIDEPRINTTOFILE | PD_DISABLEPRINTTOFILE));
  if (fileOffered && (pd.Flags & PD_PRINTTOFILE)) printer.setOutputFormat(QPrinter::PdfFormat);

  // 2. The dialog, offering what the flags ask for.
  QPrintDialog dialog(&printer);
  QAbstractPrintDialog::PrintDialogOptions options =
      QAbstractPrintDialog::PrintCollateCopies | QAbstractPrintDialog::PrintShowPageSize;
  if (fileOffered) options |= QAbstractPrintDialog::PrintToFile;
  if (!(pd.Flags & PD_NOSELECTION)) options |= QAbstractPrintDialog::PrintSelection;
  if (!(pd.Flags & PD_NOPAGENUMS)) options |= QAbstractPrintDialog::PrintPageRange;
  dialog.setOptions(options);
  dialog.setMinMax(pd.nMinPage, std::max(pd.nMinPage, pd.nMaxPage));
  if (pd.nFromPage > 0 && pd.nToPage >= pd.nFromPage) dialog.setFromTo(pd.nFromPage, pd.nToPage);
  dialog.setPrintRange((pd.Flags & PD_SELECTION)  ? QAbstractPrintDialog::Selection
                       : (pd.Flags & PD_PAGENUMS) ? QAbstractPrintDialog::PageRange
                                                  : QAbstractPrintDialog::AllPages);
  if (pd.Flags & PD_SHOWHELP) {
    if (auto* box = dialog.findChild<QDialogButtonBox*>()) {
      box->addButton(QDialogButtonBox::Help);
      QObject::connect(box, &QDialogButtonBox::helpRequested, &dialog, [&] {
        SendMessage(pd.hwndOwner, RegisterWindowMessage(HELPMSGSTRING), WidgetHandle(&dialog),
                    reinterpret_cast<LPARAM>(&pd));
      });
    }
  }

  // 3. The run: the hooks see the dialog's initialisation; the window ends before the
  // dialog function returns, whatever happens.
  HWND window = WidgetHandle(&dialog);
  THookFilter filter(&dialog, pd);
  qApp->installEventFilter(&filter);
  struct TEnd {
    HWND window;
    THookFilter* filter;
    ~TEnd() {
      qApp->removeEventFilter(filter);
      DestroyWindow(window);
    }
  } end{window, &filter};
  if (dialog.exec() != QDialog::Accepted) return 0;

  // 4. The choices, into new blocks first, so that a failure leaves the record alone.
  const bool toFile = printer.outputFormat() == QPrinter::PdfFormat;
  std::string chosen = toFile || printer.printerName().isEmpty() ? started : printer.printerName().toStdString();
  QPrinterInfo chosenInfo = QPrinterInfo::printerInfo(QString::fromStdString(chosen));
  if (chosenInfo.isNull()) chosenInfo = info;
  DEVMODEA out{};
  if (haveDevMode && chosen == started) {
    out = dm;
  } else if (!PrintBackend().DefaultDevMode(chosen, out)) {
    out = DEVMODEA{};
    std::memcpy(out.dmDeviceName, chosen.data(), std::min(chosen.size(), sizeof out.dmDeviceName - 1));
    out.dmSpecVersion = DM_SPECVERSION;
    out.dmSize = sizeof(DEVMODEA);
    out.dmFields = DM_ORIENTATION | DM_PAPERSIZE | DM_PAPERWIDTH | DM_PAPERLENGTH | DM_COPIES | DM_COLLATE;
  }
  uint16_t copies = TakeChoices(printer, out);

  TPrinterEntry entry = EntryFor(chosenInfo);
  TDevNames chosenNames{entry.Driver, entry.Device, entry.Port,
                        chosenInfo.printerName() == QPrinterInfo::defaultPrinterName() ? DN_DEFAULTPRN : uint16_t{0}};
  HGLOBAL devNames = MakeDevNamesBlock(chosenNames);
  if (devNames == 0) return 0;
  HGLOBAL devMode = pd.hDevMode != 0 && GlobalSize(pd.hDevMode) >= sizeof(DEVMODEA) ? pd.hDevMode : 0;
  bool newDevMode = devMode == 0;
  if (newDevMode) devMode = GlobalAlloc(GHND, sizeof(DEVMODEA));
  void* p = devMode != 0 ? GlobalLock(devMode) : nullptr;
  if (p == nullptr) {
    if (newDevMode && devMode != 0) GlobalFree(devMode);
    GlobalFree(devNames);
    return 0;
  }
  std::memcpy(p, &out, sizeof out);
  GlobalUnlock(devMode);

  if (newDevMode && pd.hDevMode != 0) GlobalFree(pd.hDevMode);
  if (pd.hDevNames != 0) GlobalFree(pd.hDevNames);
  pd.hDevMode = devMode;
  pd.hDevNames = devNames;

  uint32_t flags = pd.Flags & ~(PD_SELECTION | PD_PAGENUMS | PD_COLLATE | PD_PRINTTOFILE);
  switch (dialog.printRange()) {
    case QAbstractPrintDialog::Selection: flags |= PD_SELECTION; break;
    case QAbstractPrintDialog::PageRange: flags |= PD_PAGENUMS; break;
    default: break;
  }
  if (printer.collateCopies()) flags |= PD_COLLATE;
  if (toFile) flags |= PD_PRINTTOFILE;
  pd.Flags = flags;
  if (dialog.printRange() == QAbstractPrintDialog::PageRange) {
    pd.nFromPage = static_cast<uint16_t>(std::clamp(dialog.fromPage(), 0, 0xFFFF));
    pd.nToPage = static_cast<uint16_t>(std::clamp(dialog.toPage(), 0, 0xFFFF));
  }
  pd.nCopies = copies;
  return 1;
}
