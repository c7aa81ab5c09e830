#pragma once
// TReportPreview: the scrolling control that shows one page of a report printer at a
// zoom, and TReportPreviewImage, its child that paints the page on a white sheet with a
// black frame and a two-pixel drop shadow.
//
// While attached, the control is its printer's Listener: the printer posts
// WM_REPORTPAGEREADY and WM_REPORTPROGRESS to the control's handle, and the control
// passes them on as OnPageAvailable and OnProgressUpdate.
//
// Geometry is the control's outer size (frame and scroll bars included), as the zoom
// fits and the centring use it. Everything runs on the GUI thread.
#include <cstdint>
#include <functional>
#include <memory>

#include <QScrollArea>
#include <QWidget>

#include "platform/gdi/metafile.h"
#include "platform/events.h"
#include "platform/messages.h"

class TReportPrinter;
class TCanvas;
class QMouseEvent;

enum TReportZoomMode : uint8_t { zmFitPage = 0, zmFitWidth = 1, zmCustom = 2 };

// Events: Sender is the object that fires them.
using TReportPageAvailableEvent = std::function<void(QObject* Sender, int32_t PageNum)>;
using TReportProgressUpdateEvent = std::function<void(QObject* Sender, int32_t Progress)>;
using TMouseEvent = std::function<void(QObject* Sender, Qt::MouseButton Button,
                                       Qt::KeyboardModifiers Shift, int32_t X, int32_t Y)>;
using TMouseMoveEvent =
    std::function<void(QObject* Sender, Qt::KeyboardModifiers Shift, int32_t X, int32_t Y)>;
using TDragDropEvent = std::function<void(QObject* Sender, QObject* Source, int32_t X, int32_t Y)>;
using TDragOverEvent =
    std::function<void(QObject* Sender, QObject* Source, int32_t X, int32_t Y, bool& Accept)>;
using TEndDragEvent = std::function<void(QObject* Sender, QObject* Target, int32_t X, int32_t Y)>;

// The mouse and drag events a control carries, copied as a whole onto the image.
struct TReportMouseEvents {
  TNotifyEvent OnClick;
  TNotifyEvent OnDblClick;
  TDragDropEvent OnDragDrop;
  TDragOverEvent OnDragOver;
  TEndDragEvent OnEndDrag;
  TMouseEvent OnMouseDown;
  TMouseMoveEvent OnMouseMove;
  TMouseEvent OnMouseUp;
};

class TReportPreviewImage : public QWidget {
 public:
  // 100 x 50 pixels, FShownPage 1, no printer, no page.
  explicit TReportPreviewImage(QWidget* owner = nullptr);
  ~TReportPreviewImage() override;

  // Fetches page `n` from FSource (none when the printer has no such page) and draws
  // it at once. A fetch that fails raises and keeps the page held before.
  void ShowPage(int32_t n);
  // Lets go of the page held, whose pages are gone or belong to another printer; the
  // image draws nothing until the next ShowPage.
  void ClearPage();
  // Sheet, page, frame and shadow, at the image's size.
  void DrawPage();

  // Place and size in the scroll area's content coordinates.
  int32_t Left() const { return x(); }
  int32_t Top() const { return y(); }
  int32_t Width() const { return width(); }
  int32_t Height() const { return height(); }

  TReportPrinter* FSource = nullptr;  // the control's Source; not owned
  int32_t FShownPage = 1;
  std::unique_ptr<TMetafile> FShownImage;
  bool FHasImage = false;
  TReportMouseEvents Events;  // fired by the image itself, with the image as Sender

 protected:
  void paintEvent(QPaintEvent* event) override;  // Paint
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  // The part of the image its ancestors leave on screen, in image coordinates.
  QRect VisibleRect() const;
  // The colour the image is drawn over (its parent's background).
  QColor Background() const;
  // The drawing steps of DrawPage on a canvas at the image's size.
  void PaintSheet(TCanvas& canvas) const;
  // Renders into the cache what `area` still lacks and forgets what is far away.
  void RenderVisible(const QRegion& area);

  struct Cache;
  std::unique_ptr<Cache> cache_;  // what is already rendered of the visible area
  bool clicked_ = false;          // a left press on the image waits for its release
};

class TReportPreview : public QScrollArea {
 public:
  explicit TReportPreview(QWidget* owner = nullptr);
  ~TReportPreview() override;

  // The handle the printer posts to while this control is its Listener.
  HWND Handle() const;

  void SetSource(TReportPrinter* printer);
  void SetPageNumber(int32_t n);
  void SetZoom(int32_t n);  // 2 .. 2000, else ignored
  void FitPage();
  void FitWidth();
  void LayoutImage();
  void ApplyZoomMode();
  void RefreshIfReady();

  // Outer geometry, frame and scroll bars included.
  int32_t Width() const { return width(); }
  int32_t Height() const { return height(); }

  // Published fields: read directly, written through the Set... operations.
  TReportPageAvailableEvent OnPageAvailable;
  TReportProgressUpdateEvent OnProgressUpdate;
  TReportPreviewImage* FImage = nullptr;  // owned through the widget tree
  int32_t PageNumber = 1;
  TReportPrinter* Source = nullptr;
  int32_t Zoom = 100;
  TReportZoomMode ZoomMode = zmCustom;
  // Fired on every resize of the control; ApplyZoomMode until an owner replaces it.
  TNotifyEvent OnResize;
  // Copied onto the image by SetSource.
  TReportMouseEvents Events;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;

 private:
  void WMReportPageReady(TMessage& message);
  void WMReportProgress(TMessage& message);

  std::unique_ptr<TMessageWindow> window_;
  QWidget* content_ = nullptr;  // the scrolled area holding the image at Left, Top
};
