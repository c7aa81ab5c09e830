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
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPageLayout>
#include <QPageRanges>
#include <QPageSize>
#include <QPrintDialog>
#include <QPrintEngine>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/app.h"
#include "platform/print/devmode.h"
#include "platform/print/print_backend.h"
#include "platform/scope_guard.h"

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

// The properties pages and fields whose settings no job carries are not offered: the
// spooler's job controls, the driver's own options, and margins (the report lays out
// its own pages).
void HideUncarried(QWidget* w) {
  for (QTabWidget* tabs : w->findChildren<QTabWidget*>())
    for (int i = 0; i < tabs->count(); ++i) {
      QWidget* page = tabs->widget(i);
      if (page->inherits("QCupsJobWidget") || page->objectName() == QLatin1String("cupsPropertiesPage"))
        tabs->setTabVisible(i, false);
    }
  if (QWidget* margin = w->findChild<QWidget*>(QStringLiteral("topMargin")))
    if (QWidget* group = margin->parentWidget(); group != nullptr && group->inherits("QGroupBox")) group->hide();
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
    if (w != dialog_) HideUncarried(w);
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
  TGlobalBlock block(GlobalAlloc(GHND, size));
  char* p = block ? static_cast<char*>(GlobalLock(block.Get())) : nullptr;
  if (p == nullptr) return 0;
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
  GlobalUnlock(block.Get());
  return block.Release();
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

namespace {

constexpr const char* SOkButton = "OK";
constexpr const char* SPagesNotOneRun = "Choose one run of pages, such as 2 or 1-3.";
constexpr const char* SPagesOutside = "The pages %1 are not in this report: choose pages from %2 to %3.";

// The queue the dialog starts on, and the settings it starts from.
struct TStart {
  QPrinterInfo Info;
  DEVMODEA DevMode{};
  bool HaveDevMode = false;
};

bool FindStart(const PRINTDLGA& pd, TStart& start) {
  TDevNames names;
  bool haveNames = pd.hDevNames != 0 && ReadDevNames(pd.hDevNames, names);
  start.HaveDevMode = ReadDevMode(pd.hDevMode, start.DevMode);
  std::string device = haveNames ? names.Device : start.HaveDevMode ? DevModeDevice(start.DevMode) : std::string();
  if (!device.empty()) start.Info = QPrinterInfo::printerInfo(QString::fromStdString(device));
  if (!start.Info.isNull()) return true;
  // The queue is gone (or none was named): the default one, with its own defaults.
  start.HaveDevMode = false;
  start.Info = QPrinterInfo::defaultPrinter();
  if (start.Info.isNull()) {
    QList<QPrinterInfo> all = QPrinterInfo::availablePrinters();
    if (all.isEmpty()) return false;
    start.Info = all.first();
  }
  return true;
}

bool FileOffered(const PRINTDLGA& pd) { return !(pd.Flags & (PD_HIDEPRINTTOFILE | PD_DISABLEPRINTTOFILE)); }

QPrinter::DuplexMode DuplexFor(TSides sides, QPrinter::DuplexMode otherwise) {
  switch (sides) {
    case TSides::OneSided: return QPrinter::DuplexNone;
    case TSides::LongEdge: return QPrinter::DuplexLongSide;
    case TSides::ShortEdge: return QPrinter::DuplexShortSide;
    case TSides::Default: break;
  }
  return otherwise;
}

TSides SidesFor(QPrinter::DuplexMode mode) {
  switch (mode) {
    case QPrinter::DuplexNone: return TSides::OneSided;
    case QPrinter::DuplexShortSide: return TSides::ShortEdge;
    default: return TSides::LongEdge;
  }
}

// What the record asks the dialog to start from, put on the printer it edits.
void PresetPrinter(const PRINTDLGA& pd, const TStart& start, QPrinter& printer) {
  if (start.HaveDevMode)
    ApplyDevMode(start.DevMode, printer);
  else if (pd.nCopies > 0)
    printer.setCopyCount(pd.nCopies);
  if (pd.Flags & PD_COLLATE) printer.setCollateCopies(true);
  const TJobOptions& o = pd.JobOptions;
  if (o.Collate != TChoice::Default) printer.setCollateCopies(o.Collate == TChoice::On);
  printer.setDuplex(DuplexFor(o.Sides, printer.duplex()));
  if (o.Color != TColorChoice::Default)
    printer.setColorMode(o.Color == TColorChoice::Monochrome ? QPrinter::GrayScale : QPrinter::Color);
  printer.setPageOrder(o.Reverse ? QPrinter::LastPageFirst : QPrinter::FirstPageFirst);
  if (FileOffered(pd) && (pd.Flags & PD_PRINTTOFILE)) printer.setOutputFormat(QPrinter::PdfFormat);
}

// The job options Qt's dialog keeps for CUPS on its printer, as name and value.
QStringList CupsOptions(QPrinter& printer) {
  constexpr auto kCupsOptions = QPrintEngine::PrintEnginePropertyKey(0xfe00);
  return printer.printEngine()->property(kCupsOptions).toStringList();
}

QString CupsOption(const QStringList& options, const char* name) {
  for (qsizetype i = 0; i + 1 < options.size(); i += 2)
    if (options[i] == QLatin1String(name)) return options[i + 1];
  return {};
}

// Qt's Print dialog, confirming with "OK" (it only chooses) and refusing pages that do
// not make one run inside the page limits, so that a choice never prints nothing.
class TQtPrintDialog : public QPrintDialog {
 public:
  TQtPrintDialog(QPrinter* printer, const PRINTDLGA& pd) : QPrintDialog(printer), pd_(pd) {
    if (auto* box = findChild<QDialogButtonBox*>())
      if (QPushButton* ok = box->button(QDialogButtonBox::Ok)) ok->setText(QString::fromLatin1(SOkButton));
    if (auto* pageSet = findChild<QComboBox*>(QStringLiteral("pageSetCombo")))
      if (pageSet->count() == 3) pageSet->setCurrentIndex(static_cast<int>(pd.JobOptions.PageSet));
  }

  void accept() override {
    QString refusal = PagesRefusal();
    if (!refusal.isEmpty()) {
      QMessageBox::warning(this, windowTitle(), refusal);
      return;
    }
    QPrintDialog::accept();
  }

  // The colour as the dialog's buttons show it: Qt's printer does not take it from
  // them for every queue.
  QPrinter::ColorMode ColorMode(QPrinter::ColorMode otherwise) const {
    auto* gray = findChild<QRadioButton*>(QStringLiteral("grayscale"));
    if (gray == nullptr || !gray->isEnabled()) return otherwise;
    return gray->isChecked() ? QPrinter::GrayScale : QPrinter::Color;
  }

  // The page set as the person means it: pages of the report, odd or even.
  TPageSet PageSet() const {
    auto* pageSet = findChild<QComboBox*>(QStringLiteral("pageSetCombo"));
    if (pageSet == nullptr || !pageSet->isEnabled() || pageSet->count() != 3) return TPageSet::All;
    return static_cast<TPageSet>(std::clamp(pageSet->currentIndex(), 0, 2));
  }

 private:
  // Why the free-form pages cannot be taken ("" when they can): the record keeps one
  // first and one last page, and a range past the report would print nothing.
  QString PagesRefusal() const {
    auto* chosen = findChild<QRadioButton*>(QStringLiteral("pagesRadioButton"));
    auto* edit = findChild<QLineEdit*>(QStringLiteral("pagesLineEdit"));
    if (chosen == nullptr || edit == nullptr || !chosen->isChecked()) return {};
    QList<QPageRanges::Range> runs = QPageRanges::fromString(edit->text()).toRangeList();
    if (runs.size() != 1) return QString::fromLatin1(SPagesNotOneRun);
    const int minPage = pd_.nMinPage, maxPage = std::max(pd_.nMinPage, pd_.nMaxPage);
    if (maxPage > 0 && (runs.first().from < minPage || runs.first().to > maxPage))
      return QString::fromLatin1(SPagesOutside).arg(edit->text().trimmed()).arg(minPage).arg(maxPage);
    return {};
  }

  const PRINTDLGA& pd_;
};

// The dialog offering what the flags ask for, preset with the record's pages.
void OfferChoices(PRINTDLGA& pd, QPrintDialog& dialog) {
  QAbstractPrintDialog::PrintDialogOptions options =
      QAbstractPrintDialog::PrintCollateCopies | QAbstractPrintDialog::PrintShowPageSize;
  if (FileOffered(pd)) options |= QAbstractPrintDialog::PrintToFile;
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
      QObject::connect(box, &QDialogButtonBox::helpRequested, &dialog, [&pd, &dialog] {
        SendMessage(pd.hwndOwner, RegisterWindowMessage(HELPMSGSTRING), WidgetHandle(&dialog),
                    reinterpret_cast<LPARAM>(&pd));
      });
    }
  }
}

// The run: the hooks see the dialog's initialisation; the window ends before the
// dialog function returns, whatever happens.
bool RunDialog(PRINTDLGA& pd, QPrintDialog& dialog) {
  HWND window = WidgetHandle(&dialog);
  THookFilter filter(&dialog, pd);
  qApp->installEventFilter(&filter);
  TScopeGuard end([&] {
    qApp->removeEventFilter(&filter);
    DestroyWindow(window);
  });
  return dialog.exec() == QDialog::Accepted;
}

// The chosen queue's settings with the dialog's choices written in: the DEVMODE passed
// in when the user stayed on its queue (so what the dialog does not show survives),
// else that queue's driver defaults. `copies` is the count left for the caller to make.
DEVMODEA ChosenDevMode(const TStart& start, const std::string& chosen, const QPrinter& printer, uint16_t& copies) {
  DEVMODEA out{};
  if (start.HaveDevMode && chosen == start.Info.printerName().toStdString()) {
    out = start.DevMode;
  } else if (!PrintBackend().DefaultDevMode(chosen, out)) {
    out = DEVMODEA{};
    std::memcpy(out.dmDeviceName, chosen.data(), std::min(chosen.size(), sizeof out.dmDeviceName - 1));
    out.dmSpecVersion = DM_SPECVERSION;
    out.dmSize = sizeof(DEVMODEA);
    out.dmFields = DM_ORIENTATION | DM_PAPERSIZE | DM_PAPERWIDTH | DM_PAPERLENGTH | DM_COPIES | DM_COLLATE;
  }
  copies = TakeChoices(printer, out);
  return out;
}

// Puts the chosen queue's names and settings into the record, in new blocks first, so
// that a failure leaves the record alone. False when a block cannot be had.
bool HandBackBlocks(PRINTDLGA& pd, const QPrinterInfo& chosenInfo, const DEVMODEA& devModeOut) {
  TPrinterEntry entry = EntryFor(chosenInfo);
  TDevNames chosenNames{entry.Driver, entry.Device, entry.Port,
                        chosenInfo.printerName() == QPrinterInfo::defaultPrinterName() ? DN_DEFAULTPRN : uint16_t{0}};
  TGlobalBlock devNames(MakeDevNamesBlock(chosenNames));
  if (!devNames) return false;
  // The block passed in is reused when it is large enough; otherwise a new one.
  const bool reuse = pd.hDevMode != 0 && GlobalSize(pd.hDevMode) >= sizeof(DEVMODEA);
  TGlobalBlock newDevMode(reuse ? 0 : GlobalAlloc(GHND, sizeof(DEVMODEA)));
  HGLOBAL devMode = reuse ? pd.hDevMode : newDevMode.Get();
  void* p = devMode != 0 ? GlobalLock(devMode) : nullptr;
  if (p == nullptr) return false;
  std::memcpy(p, &devModeOut, sizeof devModeOut);
  GlobalUnlock(devMode);

  if (!reuse) {
    TGlobalBlock replaced(pd.hDevMode);
    pd.hDevMode = newDevMode.Release();
  }
  TGlobalBlock replacedNames(pd.hDevNames);
  pd.hDevNames = devNames.Release();
  return true;
}

// The flags, pages and copies the dialog hands back.
void HandBackChoices(PRINTDLGA& pd, const QPrintDialog& dialog, const QPrinter& printer, bool toFile,
                     uint16_t copies) {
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
}

// What the dialog showed before the run, to tell a choice from a setting left alone.
struct TShown {
  bool Collate;
  QPrinter::DuplexMode Duplex;
  QPrinter::ColorMode Color;
};

// The job choices as the dialog leaves them: a setting changed becomes a choice of its
// own; one left as it was shown keeps what the record brought.
TJobOptions ChosenJobOptions(const PRINTDLGA& pd, const TShown& shown, TQtPrintDialog& dialog, QPrinter& printer) {
  TJobOptions o = pd.JobOptions;
  if (printer.collateCopies() != shown.Collate) o.Collate = printer.collateCopies() ? TChoice::On : TChoice::Off;
  if (printer.duplex() != shown.Duplex) o.Sides = SidesFor(printer.duplex());
  if (QPrinter::ColorMode color = dialog.ColorMode(printer.colorMode()); color != shown.Color)
    o.Color = color == QPrinter::GrayScale ? TColorChoice::Monochrome : TColorChoice::Color;
  o.Reverse = printer.pageOrder() == QPrinter::LastPageFirst;
  o.PageSet = dialog.PageSet();
  QStringList cups = CupsOptions(printer);
  if (QString n = CupsOption(cups, "number-up"); !n.isEmpty()) {
    o.NumberUp = std::max(1, n.toInt());
    o.NumberUpLayout = o.NumberUp > 1 ? CupsOption(cups, "number-up-layout").toStdString() : std::string();
  }
  return o;
}

}  // namespace

int32_t QtPrintDlg(PRINTDLGA& pd) {
  if (pd.lStructSize != kPrintDlgSize) return 0;
  if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) return 0;

  TStart start;
  if (!FindStart(pd, start)) return 0;
  QPrinter printer(start.Info, QPrinter::HighResolution);
  PresetPrinter(pd, start, printer);
  const TShown shown{printer.collateCopies(), printer.duplex(), printer.colorMode()};

  TQtPrintDialog dialog(&printer, pd);
  OfferChoices(pd, dialog);
  if (!RunDialog(pd, dialog)) return 0;

  const bool toFile = printer.outputFormat() == QPrinter::PdfFormat;
  const std::string started = start.Info.printerName().toStdString();
  std::string chosen = toFile || printer.printerName().isEmpty() ? started : printer.printerName().toStdString();
  QPrinterInfo chosenInfo = QPrinterInfo::printerInfo(QString::fromStdString(chosen));
  if (chosenInfo.isNull()) chosenInfo = start.Info;
  uint16_t copies = 1;
  DEVMODEA devMode = ChosenDevMode(start, chosen, printer, copies);
  TJobOptions jobOptions = ChosenJobOptions(pd, shown, dialog, printer);
  if (!HandBackBlocks(pd, chosenInfo, devMode)) return 0;
  HandBackChoices(pd, dialog, printer, toFile, copies);
  pd.JobOptions = jobOptions;
  return 1;
}
