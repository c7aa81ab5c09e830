#pragma once
// TReportStandardPreview: the window the user works in. A tool bar (zoom, paging, print
// setup, print, save, open, close), the preview control showing the printer's pages,
// and a status bar with the generation progress and the page counter. It refers to its
// printer without owning it; closing it tells the report, which releases the printer
// and ends the program.
#include <cstdint>

#include <QLabel>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <QWidget>

#include "platform/app.h"
#include "viewer/report_preview.h"

class TReportPrinter;
class QButtonGroup;

// A status bar of panels side by side; the last one runs to the right edge.
class TStatusBar : public QStatusBar {
 public:
  explicit TStatusBar(QWidget* parent = nullptr) : QStatusBar(parent) {}
  QLabel* AddPanel(const QString& text, int width, Qt::Alignment alignment, bool last);
  QLabel* Panel(int index) const { return panels_.at(index); }
  QString PanelText(int index) const { return panels_.at(index)->text(); }

 private:
  QList<QLabel*> panels_;
};

class TReportStandardPreview : public QWidget {
 public:
  // The window for `printer` (none allowed), bound to it and maximized when shown.
  // Its Qt parent is none: it is a top-level window.
  explicit TReportStandardPreview(TReportPrinter* printer);
  ~TReportStandardPreview() override;

  // A window for `printer` owned by `owner`, which frees it once it has been closed.
  static TReportStandardPreview* CreateWithPrinter(TApplication& owner, TReportPrinter* printer);

  // Shows the window (modeless) and fills the page counter.
  void ShowAndRefresh();
  // "Page <n> of <total>" in the counter panel.
  void UpdatePageInfo();

  // The commands, as the buttons and keys run them.
  void ZoomToFitClick();
  void ZoomTo100Click();
  void ZoomToWidthClick();
  void FirstPageClick();
  void PrevPageClick();
  void NextPageClick();
  void LastPageClick();
  void PrintSetupClick(void* sender);
  void PrintClick();
  void SaveClick();
  void LoadClick();
  void ExitClick();

  // The form's components, owned through the widget tree.
  TStatusBar* StatusBar = nullptr;
  QToolBar* ToolBar1 = nullptr;
  QToolButton* ZoomFit = nullptr;
  QToolButton* Zoom100 = nullptr;
  QToolButton* ZoomToWidth = nullptr;
  QWidget* Separator1 = nullptr;
  QToolButton* FirstPage = nullptr;
  QToolButton* PreviousPage = nullptr;
  QToolButton* ToolButton2 = nullptr;  // next page
  QToolButton* LastPage = nullptr;
  QWidget* Separator2 = nullptr;
  QToolButton* PrintSetup = nullptr;
  QToolButton* Print = nullptr;
  QWidget* Separator3 = nullptr;
  QToolButton* SaveReport = nullptr;
  QToolButton* LoadReport = nullptr;
  QWidget* Separator4 = nullptr;
  QWidget* ToolButton1 = nullptr;  // divider
  QToolButton* ExitButton = nullptr;
  TReportPreview* ReportPreview = nullptr;
  // The printer shown; not owned. None once the window has been closed: the report may
  // have freed it by then.
  TReportPrinter* FReportPrinter = nullptr;
  int32_t FLastShownProgress = 0;
  // Opened with the screen's size, and not yet given a size of its own to restore to.
  bool FOpenedAtScreenSize = false;

 protected:
  bool event(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void BuildForm();
  QToolButton* AddButton(const char* caption, const char* hint, const char* picture);
  QWidget* AddDivider();
  void FormClose();
  void FormKeyDown(int key, Qt::KeyboardModifiers shift);
  void ReportPreviewPageAvailable(QObject* sender, int32_t pageNum);
  void ReportPreviewProgressUpdate(QObject* sender, int32_t progress);
  // Runs a command: its errors go to the application's exception box, and a release
  // asked for meanwhile waits until the outermost command has returned.
  void Command(const std::function<void()>& work);

  QButtonGroup* zoomGroup_ = nullptr;
  int commandDepth_ = 0;
  bool releasePending_ = false;
};
