#include "viewer/report_standard_preview.h"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QShortcutEvent>
#include <QStyle>
#include <QStyleOption>
#include <QVBoxLayout>
#include <utility>

#include "platform/dialogs.h"
#include "printer/export_filters.h"
#include "printer/report_printer.h"
#include "printer/report_printer_strings.h"
#include "viewer/preview_icons.h"

namespace {

// The size of the window when it is not maximized.
constexpr QSize kRestoredSize(652, 579);

// The gap between groups of tool-bar buttons: 8 pixels, drawn as the style draws a
// tool-bar separator.
class TToolDivider : public QWidget {
 public:
  explicit TToolDivider(QWidget* parent) : QWidget(parent) {
    setFixedWidth(8);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Minimum);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    QStyleOption option;
    option.initFrom(this);
    option.state |= QStyle::State_Horizontal;
    style()->drawPrimitive(QStyle::PE_IndicatorToolBarSeparator, &option, &painter, this);
  }
};

// The preview control is a scroll area, which would scroll by a screenful on the
// paging keys after the window has changed the page (and scrolled it to its top).
// Those keys page here; they do not scroll.
class TPagingKeyFilter : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() != QEvent::KeyPress) return false;
    switch (static_cast<QKeyEvent*>(event)->key()) {
      case Qt::Key_PageUp:
      case Qt::Key_PageDown:
      case Qt::Key_Home:
      case Qt::Key_End:
        return true;
      default:
        return false;
    }
  }
};

QString Text(const char* s) { return QString::fromUtf8(s); }

// A tool-bar button whose access key, when another button of the bar has the same
// letter ("&Largura", "Ú&ltima"), clicks the first of them in the bar that can be
// clicked, every time. Qt on its own clicks none of them.
class TToolBarButton : public QToolButton {
 public:
  using QToolButton::QToolButton;

 protected:
  bool event(QEvent* e) override {
    if (e->type() != QEvent::Shortcut || !static_cast<QShortcutEvent*>(e)->isAmbiguous())
      return QToolButton::event(e);
    const QKeySequence key = QKeySequence::mnemonic(text());
    for (QToolButton* b : parentWidget()->findChildren<QToolButton*>(Qt::FindDirectChildrenOnly)) {
      if (QKeySequence::mnemonic(b->text()) == key && b->isEnabled() && b->isVisible()) {
        b->animateClick();
        break;
      }
    }
    return true;
  }
};

}  // namespace

QLabel* TStatusBar::AddPanel(const QString& text, int width, Qt::Alignment alignment, bool last) {
  auto* panel = new QLabel(text, this);
  panel->setAlignment(alignment | Qt::AlignVCenter);
  if (last) {
    panel->setMinimumWidth(width);
    addWidget(panel, 1);
  } else {
    panel->setFixedWidth(width);
    addWidget(panel, 0);
  }
  panels_.push_back(panel);
  return panel;
}

TReportStandardPreview::TReportStandardPreview(TReportPrinter* printer) {
  BuildForm();
  FReportPrinter = printer;
  // Takes effect when the window is shown.
  setWindowState(windowState() | Qt::WindowMaximized);
  // The control becomes the printer's listener and asks for page 1.
  ReportPreview->SetSource(printer);
  // A report without a title keeps the window's own caption.
  if (printer != nullptr && !printer->JobTitle.empty()) setWindowTitle(QString::fromStdString(printer->JobTitle));
  ZoomToWidth->setChecked(true);
  // The pages of a finished job or an opened file can be printed at once; print setup
  // waits for the report's first page-ready message.
  if (FReportPrinter != nullptr && FReportPrinter->State == jsComplete) Print->setEnabled(true);
}

TReportStandardPreview::~TReportStandardPreview() = default;

TReportStandardPreview* TReportStandardPreview::CreateWithPrinter(TApplication& owner, TReportPrinter* printer) {
  return owner.Own(std::make_unique<TReportStandardPreview>(printer));
}

void TReportStandardPreview::BuildForm() {
  setWindowTitle(Text("Visualizador de Impressão"));
  // The window opens maximized. Shown first at the size the window manager will give
  // it, the page is laid out and drawn once; shown at a smaller size, it would be laid
  // out and drawn for that size and then again when the maximize arrives.
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    setGeometry(screen->availableGeometry());
    FOpenedAtScreenSize = true;
  } else {
    resize(kRestoredSize);
  }

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  ToolBar1 = new QToolBar(this);
  ToolBar1->setMovable(false);
  ToolBar1->setFloatable(false);
  ToolBar1->setIconSize(QSize(16, 16));
  ToolBar1->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);

  ToolButton1 = AddDivider();
  ZoomFit = AddButton("I&nteira", "Página Inteira", "zoom-page");
  Zoom100 = AddButton("&100%", "100%", "zoom-100");
  ZoomToWidth = AddButton("&Largura", "Largura da Página", "zoom-width");
  Separator1 = AddDivider();
  FirstPage = AddButton("&Primeira", "Primeira Página", "first-page");
  PreviousPage = AddButton("&Anterior", "Página Anterior", "previous-page");
  ToolButton2 = AddButton("P&róxima", "Próxima Página", "next-page");
  LastPage = AddButton("Ú&ltima", "Última Página", "last-page");
  Separator2 = AddDivider();
  PrintSetup = AddButton("&Configurar", "Configurar Impressora", "print-setup");
  Print = AddButton("&Imprimir", "Imprimir", "print");
  Separator3 = AddDivider();
  SaveReport = AddButton("&Salvar", "Salvar Relatório", "save");
  LoadReport = AddButton("A&brir", "Abrir Relatório", "open");
  Separator4 = AddDivider();

  // The close button: a picture above its caption, painted on the window's colour.
  ExitButton = new TToolBarButton(ToolBar1);
  ExitButton->setText(Text("&Fechar"));
  ExitButton->setIcon(PaletteIcon(QStringLiteral(":/icons/exit.svg")));
  ExitButton->setIconSize(QSize(16, 16));
  ExitButton->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  ExitButton->setAutoRaise(true);
  ExitButton->setAutoFillBackground(true);
  ExitButton->setFocusPolicy(Qt::NoFocus);
  ExitButton->setMinimumSize(40, 22);
  ToolBar1->addWidget(ExitButton);
  AddDivider();  // Separator5

  // Tool buttons share one width, the widest caption's; Print is as wide as its own.
  int width = 0;
  for (QToolButton* b : {ZoomFit, Zoom100, ZoomToWidth, FirstPage, PreviousPage, ToolButton2, LastPage,
                         PrintSetup, SaveReport, LoadReport})
    width = std::max(width, b->sizeHint().width());
  for (QToolButton* b : {ZoomFit, Zoom100, ZoomToWidth, FirstPage, PreviousPage, ToolButton2, LastPage,
                         PrintSetup, SaveReport, LoadReport})
    b->setMinimumWidth(width);

  zoomGroup_ = new QButtonGroup(this);
  zoomGroup_->setExclusive(true);
  for (QToolButton* b : {ZoomFit, Zoom100, ZoomToWidth}) {
    b->setCheckable(true);
    zoomGroup_->addButton(b);
  }
  PrintSetup->setEnabled(false);
  Print->setEnabled(false);

  connect(ZoomFit, &QToolButton::clicked, this, [this] { Command([this] { ZoomToFitClick(); }); });
  connect(Zoom100, &QToolButton::clicked, this, [this] { Command([this] { ZoomTo100Click(); }); });
  connect(ZoomToWidth, &QToolButton::clicked, this, [this] { Command([this] { ZoomToWidthClick(); }); });
  connect(FirstPage, &QToolButton::clicked, this, [this] { Command([this] { FirstPageClick(); }); });
  connect(PreviousPage, &QToolButton::clicked, this, [this] { Command([this] { PrevPageClick(); }); });
  connect(ToolButton2, &QToolButton::clicked, this, [this] { Command([this] { NextPageClick(); }); });
  connect(LastPage, &QToolButton::clicked, this, [this] { Command([this] { LastPageClick(); }); });
  connect(PrintSetup, &QToolButton::clicked, this,
          [this] { Command([this] { PrintSetupClick(PrintSetup); }); });
  connect(Print, &QToolButton::clicked, this, [this] { Command([this] { PrintClick(); }); });
  connect(SaveReport, &QToolButton::clicked, this, [this] { Command([this] { SaveClick(); }); });
  connect(LoadReport, &QToolButton::clicked, this, [this] { Command([this] { LoadClick(); }); });
  connect(ExitButton, &QToolButton::clicked, this, [this] { Command([this] { ExitClick(); }); });

  ReportPreview = new TReportPreview(this);
  ReportPreview->SetPageNumber(1);
  ReportPreview->SetZoom(100);
  ReportPreview->OnPageAvailable = [this](QObject* sender, int32_t pageNum) {
    ReportPreviewPageAvailable(sender, pageNum);
  };
  ReportPreview->OnProgressUpdate = [this](QObject* sender, int32_t progress) {
    ReportPreviewProgressUpdate(sender, progress);
  };
  ReportPreview->installEventFilter(new TPagingKeyFilter(this));

  StatusBar = new TStatusBar(this);
  StatusBar->AddPanel(QStringLiteral("0%"), 40, Qt::AlignRight, false);
  StatusBar->AddPanel(Text("Página"), 50, Qt::AlignLeft, true);

  layout->addWidget(ToolBar1);
  layout->addWidget(ReportPreview, 1);
  layout->addWidget(StatusBar);
  setTabOrder(ToolBar1, ReportPreview);
  ReportPreview->setFocus();
}

QToolButton* TReportStandardPreview::AddButton(const char* caption, const char* hint, const char* picture) {
  auto* button = new TToolBarButton(ToolBar1);
  button->setText(Text(caption));  // the '&' makes the access key
  button->setToolTip(Text(hint));
  button->setIcon(PaletteIcon(QStringLiteral(":/icons/%1.svg").arg(QLatin1String(picture))));
  button->setIconSize(QSize(16, 16));
  button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  button->setAutoRaise(true);
  button->setFocusPolicy(Qt::NoFocus);
  ToolBar1->addWidget(button);
  return button;
}

QWidget* TReportStandardPreview::AddDivider() {
  auto* divider = new TToolDivider(ToolBar1);
  ToolBar1->addWidget(divider);
  return divider;
}

void TReportStandardPreview::ShowAndRefresh() {
  show();
  UpdatePageInfo();
}

void TReportStandardPreview::UpdatePageInfo() {
  int32_t total = ReportPreview->Source != nullptr ? ReportPreview->Source->PageTotal : 0;
  StatusBar->Panel(1)->setText(QStringLiteral("%1 %2 %3 %4")
                                   .arg(Text(reportstrings::SPage))
                                   .arg(ReportPreview->PageNumber)
                                   .arg(Text(reportstrings::SOf))
                                   .arg(total));
}

void TReportStandardPreview::Command(const std::function<void()>& work) {
  ++commandDepth_;
  Application().Guarded(work);
  if (--commandDepth_ == 0 && releasePending_) {
    releasePending_ = false;
    Application().Release(this);
  }
}

void TReportStandardPreview::closeEvent(QCloseEvent* event) {
  Command([this] { FormClose(); });
  event->accept();
}

void TReportStandardPreview::FormClose() {
  // The control lets go of the printer while it still exists.
  ReportPreview->SetSource(nullptr);
  // The report may free the printer before this returns; it is not touched again.
  if (TReportPrinter* printer = std::exchange(FReportPrinter, nullptr)) printer->RequestPreviewClose();
  // Freed later, never under a command of this window still running.
  if (Application().Owns(this)) releasePending_ = true;
}

void TReportStandardPreview::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (ReportPreview != nullptr) Command([this] { ReportPreview->LayoutImage(); });
}

bool TReportStandardPreview::event(QEvent* event) {
  // A window that opened at the size of the screen would be restored by the window
  // manager to that size, with its frame beyond the screen: the first time it is no
  // longer maximized, it becomes a window of its own in the middle of the screen.
  if (event->type() == QEvent::WindowStateChange && FOpenedAtScreenSize &&
      !(windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized))) {
    FOpenedAtScreenSize = false;
    QRect restored(QPoint(), kRestoredSize);
    restored.moveCenter(screen()->availableGeometry().center());
    setGeometry(restored);
  }
  // Qt offers every key press of this window to the focused control and then to its
  // parents as a shortcut override before it delivers the press itself, and it stops at
  // the window: so the window hears of each press of its own once, ahead of the
  // control, and of no other window's. The override is not taken, so that the press
  // goes on to the control and the access keys still work.
  if (event->type() == QEvent::ShortcutOverride) {
    auto* key = static_cast<QKeyEvent*>(event);
    Command([&] { FormKeyDown(key->key(), key->modifiers()); });
  }
  return QWidget::event(event);
}

void TReportStandardPreview::FormKeyDown(int key, Qt::KeyboardModifiers shift) {
  // The shift state counts Shift, Ctrl and Alt; keypad and other flags are not keys.
  bool exactlyCtrl = (shift & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier)) == Qt::ControlModifier;
  switch (key) {
    case Qt::Key_Escape:
      ExitClick();
      break;
    case Qt::Key_PageUp:
      if (exactlyCtrl) FirstPageClick(); else PrevPageClick();
      break;
    case Qt::Key_PageDown:
      if (exactlyCtrl) LastPageClick(); else NextPageClick();
      break;
    case Qt::Key_End:
      LastPageClick();
      break;
    case Qt::Key_Home:
      FirstPageClick();
      break;
    default:
      break;
  }
}

void TReportStandardPreview::ZoomToFitClick() {
  Application().ProcessMessages();
  ReportPreview->FitPage();
}

void TReportStandardPreview::ZoomTo100Click() {
  Application().ProcessMessages();
  ReportPreview->SetZoom(100);
}

void TReportStandardPreview::ZoomToWidthClick() {
  Application().ProcessMessages();
  ReportPreview->FitWidth();
}

void TReportStandardPreview::FirstPageClick() {
  ReportPreview->SetPageNumber(1);
  UpdatePageInfo();
}

void TReportStandardPreview::PrevPageClick() {
  ReportPreview->SetPageNumber(ReportPreview->PageNumber - 1);
  UpdatePageInfo();
}

void TReportStandardPreview::NextPageClick() {
  ReportPreview->SetPageNumber(ReportPreview->PageNumber + 1);
  UpdatePageInfo();
}

void TReportStandardPreview::LastPageClick() {
  if (FReportPrinter != nullptr) ReportPreview->SetPageNumber(FReportPrinter->PageTotal);
  UpdatePageInfo();
}

void TReportStandardPreview::PrintSetupClick(void* sender) {
  if (FReportPrinter != nullptr) FReportPrinter->RunPrintSetup(sender);
}

void TReportStandardPreview::PrintClick() {
  // The print handles messages between pages, so the window may be closed meanwhile;
  // nothing here touches the printer after it returns.
  if (FReportPrinter != nullptr) FReportPrinter->PrintStoredPages();
}

void TReportStandardPreview::SaveClick() {
  TSaveDialog dialog(this);
  dialog.Title = reportstrings::SSaveReport;
  dialog.Filter = ExportFilterLibrary != nullptr ? ExportFilterLibrary->BuildSaveFilter()
                                                 : TReportExportFilterLibrary().BuildSaveFilter();
  dialog.DefaultExt = reportstrings::SReportExt;
  if (!dialog.Execute() || FReportPrinter == nullptr) return;
  if (dialog.FilterIndex == 1) {
    FReportPrinter->SaveReportFile(dialog.FileName);
    return;
  }
  const TReportExporterEntry* entry =
      ExportFilterLibrary != nullptr ? ExportFilterLibrary->EntryForFilterIndex(dialog.FilterIndex) : nullptr;
  if (entry == nullptr) return;
  std::unique_ptr<TReportExporter> exporter = entry->CreateExporter(dialog.FileName);
  FReportPrinter->RunExport(*exporter);
}

void TReportStandardPreview::LoadClick() {
  TOpenDialog dialog(this);
  dialog.Title = reportstrings::SLoadReport;
  dialog.Filter = std::string(reportstrings::SReportFile) + " (*." + reportstrings::SReportExt + ")|*." +
                  reportstrings::SReportExt;
  if (!dialog.Execute() || FReportPrinter == nullptr) return;
  QFileInfo chosen(QString::fromStdString(dialog.FileName));
  if (!chosen.exists() || chosen.isDir()) {
    ShowMessageDialog(reportstrings::SFileNotExist);
    return;
  }
  // A file that fails to open leaves the printer as it was, and the window with it.
  FReportPrinter->OpenReportFile(dialog.FileName);
  // Page 1 of the new file, also when page 1 of the old pages was showing; the old
  // page is gone with the old pages.
  ReportPreview->FImage->ClearPage();
  ReportPreview->SetPageNumber(1);
  ReportPreview->FImage->ShowPage(1);
  UpdatePageInfo();
  PrintSetup->setEnabled(false);
  Print->setEnabled(true);
}

void TReportStandardPreview::ExitClick() { close(); }

void TReportStandardPreview::ReportPreviewPageAvailable(QObject*, int32_t) {
  UpdatePageInfo();
  if (FReportPrinter != nullptr && FReportPrinter->State == jsComplete) {
    PrintSetup->setEnabled(true);
    Print->setEnabled(true);
  }
}

void TReportStandardPreview::ReportPreviewProgressUpdate(QObject*, int32_t progress) {
  if (static_cast<int64_t>(progress) >= static_cast<int64_t>(FLastShownProgress) + 5) {
    StatusBar->Panel(0)->setText(QStringLiteral("%1%").arg(progress));
    FLastShownProgress = progress;
  }
  if (progress == 0 || progress == 100) StatusBar->Panel(0)->setText(QString());
}
