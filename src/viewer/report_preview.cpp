#include "viewer/report_preview.h"

#include <algorithm>
#include <optional>

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>

#include "platform/app.h"
#include "platform/gdi/canvas.h"
#include "platform/numbers.h"
#include "printer/printer_settings.h"
#include "printer/report_printer.h"
#include "viewer/report_preview_tiles.h"

struct TReportPreviewImage::Cache {
  TPreviewTiles Tiles;
};

// --- the image -------------------------------------------------------------------

TReportPreviewImage::TReportPreviewImage(QWidget* owner) : QWidget(owner), cache_(std::make_unique<Cache>()) {
  resize(100, 50);
  // Moves without a button pressed reach OnMouseMove too, as on any control.
  setMouseTracking(true);
}

TReportPreviewImage::~TReportPreviewImage() = default;

void TReportPreviewImage::ShowPage(int32_t n) {
  // The new page is fetched before the one held goes: a page that cannot be read
  // leaves the page shown before on screen, under the number that names it.
  std::unique_ptr<TMetafile> page = FSource != nullptr ? FSource->PageImage(n) : nullptr;
  FShownPage = n;
  FShownImage = std::move(page);
  FHasImage = FShownImage != nullptr;
  cache_->Tiles.Clear();
  DrawPage();
}

void TReportPreviewImage::ClearPage() {
  FHasImage = false;
  FShownImage.reset();
  cache_->Tiles.Clear();
  update();
}

void TReportPreviewImage::DrawPage() {
  // At once, not at the next turn of the event loop: what is on screen is rendered now
  // and the repaint that follows only puts the tiles up.
  if (!isVisible()) return;
  const QRect visible = VisibleRect();
  if (visible.isEmpty()) return;
  if (FHasImage) RenderVisible(visible);
  repaint(visible);
}

void TReportPreviewImage::PaintSheet(TCanvas& c) const {
  const int32_t W = width(), H = height();
  // The sheet, one pixel in from the frame on every side.
  c.Brush.Color = clWhite;
  c.Brush.Style = bsSolid;
  c.Pen.Color = clWhite;
  c.Pen.Width = 1;
  c.Pen.Style = psSolid;
  c.Rectangle(1, 1, W - 3, H - 3);
  // The page over the whole image; frame and shadow then cover its outer pixels.
  c.StretchDraw(TRect{0, 0, W, H}, *FShownImage);
  c.Pen.Color = clBlack;
  c.Pen.Width = 1;
  c.MoveTo(0, 0);
  c.LineTo(0, H - 3);
  c.LineTo(W - 3, H - 3);
  c.LineTo(W - 3, 0);
  c.LineTo(0, 0);
  // Two pixels of shadow along the right edge and along the bottom.
  c.Brush.Color = clBlack;
  c.Rectangle(W - 2, 2, W, H);
  c.Rectangle(2, H - 2, W, H);
}

QRect TReportPreviewImage::VisibleRect() const {
  QRect r = rect();
  QPoint offset(0, 0);
  for (const QWidget* w = this; !w->isWindow() && w->parentWidget() != nullptr; w = w->parentWidget()) {
    offset += w->pos();
    r = r.translated(w->pos()) & w->parentWidget()->rect();
  }
  return r.translated(-offset);
}

QColor TReportPreviewImage::Background() const {
  const QWidget* under = parentWidget() != nullptr ? parentWidget() : this;
  return under->palette().color(under->backgroundRole());
}

void TReportPreviewImage::RenderVisible(const QRegion& area) {
  TPreviewTiles& tiles = cache_->Tiles;
  tiles.Validate(size(), Background());
  tiles.Render(area, VisibleRect(), [this](QPainter& p) {
    TQtCanvas canvas(&p);
    PaintSheet(canvas);
  });
}

void TReportPreviewImage::paintEvent(QPaintEvent* event) {
  if (!FHasImage) return;  // an empty image draws nothing at all
  Application().Guarded([&] {
    const QRegion wanted = event->region() & rect();
    const QRect visible = VisibleRect();
    const QRegion onScreen = wanted & visible;
    QPainter painter(this);
    if (!onScreen.isEmpty()) {
      RenderVisible(onScreen);
      cache_->Tiles.Paint(painter, onScreen);
    }
    // Asked for more than the screen shows (a grab of the image itself): drawn straight,
    // not kept, so that no request can make the cache grow with the image.
    const QRegion offScreen = wanted - visible;
    if (!offScreen.isEmpty()) {
      painter.save();
      painter.setClipRegion(offScreen, Qt::IntersectClip);
      TQtCanvas canvas(&painter);
      PaintSheet(canvas);
      painter.restore();
    }
  });
}

void TReportPreviewImage::mousePressEvent(QMouseEvent* event) {
  Application().Guarded([&] {
    const QPoint pos = event->position().toPoint();
    if (event->button() == Qt::LeftButton) clicked_ = true;
    if (Events.OnMouseDown) Events.OnMouseDown(this, event->button(), event->modifiers(), pos.x(), pos.y());
  });
}

void TReportPreviewImage::mouseReleaseEvent(QMouseEvent* event) {
  Application().Guarded([&] {
    const QPoint pos = event->position().toPoint();
    // A click is a left press and release on the image, released inside it.
    const bool click = clicked_ && event->button() == Qt::LeftButton;
    if (event->button() == Qt::LeftButton) clicked_ = false;
    if (click && rect().contains(pos) && Events.OnClick) Events.OnClick(this);
    if (Events.OnMouseUp) Events.OnMouseUp(this, event->button(), event->modifiers(), pos.x(), pos.y());
  });
}

void TReportPreviewImage::mouseMoveEvent(QMouseEvent* event) {
  Application().Guarded([&] {
    const QPoint pos = event->position().toPoint();
    if (Events.OnMouseMove) Events.OnMouseMove(this, event->modifiers(), pos.x(), pos.y());
  });
}

void TReportPreviewImage::mouseDoubleClickEvent(QMouseEvent* event) {
  Application().Guarded([&] {
    const QPoint pos = event->position().toPoint();
    // The second press of a double click is a press too, but it makes no second click.
    if (event->button() == Qt::LeftButton && Events.OnDblClick) Events.OnDblClick(this);
    if (Events.OnMouseDown) Events.OnMouseDown(this, event->button(), event->modifiers(), pos.x(), pos.y());
  });
}

// --- the control -----------------------------------------------------------------

TReportPreview::TReportPreview(QWidget* owner) : QScrollArea(owner), window_(std::make_unique<TMessageWindow>()) {
  content_ = new QWidget;
  FImage = new TReportPreviewImage(content_);
  FImage->move(0, 0);
  content_->resize(FImage->size());
  // The scroll area fills the content's background, which makes it opaque: a scroll
  // then moves what is on screen and repaints only the strip it uncovers.
  setWidget(content_);
  horizontalScrollBar()->setTracking(true);
  verticalScrollBar()->setTracking(true);
  Zoom = 100;
  Source = nullptr;
  ZoomMode = zmCustom;
  OnResize = [this](void*) { ApplyZoomMode(); };
  resize(250, 250);
  PageNumber = 1;
  OnPageAvailable = nullptr;
  OnProgressUpdate = nullptr;
  window_->OnMessage(WM_REPORTPAGEREADY, [this](TMessage& m) { WMReportPageReady(m); });
  window_->OnMessage(WM_REPORTPROGRESS, [this](TMessage& m) { WMReportProgress(m); });
}

TReportPreview::~TReportPreview() {
  if (Source != nullptr) {
    try {
      SetSource(nullptr);
    } catch (const std::exception& e) {
      Application().HandleException(e);
    }
  }
}

HWND TReportPreview::Handle() const { return window_->Handle(); }

void TReportPreview::SetSource(TReportPrinter* printer) {
  // Let go of the old printer, unless another window listens to it by now.
  if (Source != nullptr && Source->Listener == Handle()) {
    Source->SetPreviewShowing(false);
    Source->Listener = 0;
  }
  Source = printer;
  FImage->FSource = printer;
  if (printer != nullptr) {
    printer->Listener = Handle();
    printer->SetPreviewShowing(true);
  }
  // Page 1 of the new printer, fetched again whatever SetPageNumber did; the old
  // printer's page goes first, also when the new one has none to give.
  FImage->ClearPage();
  SetPageNumber(1);
  FImage->ShowPage(1);
  update();
  viewport()->update();
  // The mouse and drag events as they stand now; later changes do not reach the image.
  FImage->Events = Events;
}

void TReportPreview::SetPageNumber(int32_t n) {
  if (n == PageNumber && FImage->FHasImage) return;
  if (n <= 0 || Source == nullptr || n > Source->PageTotal) return;
  FImage->ShowPage(n);
  PageNumber = n;
  verticalScrollBar()->setValue(0);
  horizontalScrollBar()->setValue(0);
}

void TReportPreview::SetZoom(int32_t n) {
  if (n < 2 || n > 2000) return;
  ZoomMode = zmCustom;
  Zoom = n;
  LayoutImage();
}

namespace {
const TPaperDimension& Letter() { return PaperDimensions[Ord(TReportPaperSize::Letter)]; }

// Round(extent / size * factor); none when the page has no size that way, so that a
// fit never divides by zero: a page without width fits by its height alone, say.
std::optional<int32_t> FitZoom(int32_t extent, Extended size, Extended factor) {
  if (size == 0) return std::nullopt;
  return RoundToInt32(CheckedMul(CheckedDiv(static_cast<Extended>(extent), size), factor));
}
}  // namespace

void TReportPreview::FitPage() {
  std::optional<int32_t> zx, zy;
  if (Source != nullptr) {
    zx = FitZoom(Width(), Source->ToDeviceWidth(Source->OrientedWidth()), 95);
    zy = FitZoom(Height(), Source->ToDeviceHeight(Source->OrientedLength()), 95);
  } else {
    zx = FitZoom(Width(), Letter().Width, 95);
    zy = FitZoom(Height(), Letter().Length, 95);
  }
  if (zx && zy)
    SetZoom(std::min(*zx, *zy));
  else if (zx || zy)
    SetZoom(zx ? *zx : *zy);
  ZoomMode = zmFitPage;
}

void TReportPreview::FitWidth() {
  std::optional<int32_t> z;
  if (Source != nullptr)
    z = FitZoom(Width(), Source->ToDeviceWidth(Source->OrientedWidth()), 90);
  else
    z = FitZoom(Width(), Letter().Width, 95);
  if (z) SetZoom(*z);
  LayoutImage();
  ZoomMode = zmFitWidth;
}

void TReportPreview::LayoutImage() {
  int32_t w, h;
  if (Source != nullptr) {
    w = Source->ToDeviceWidth(static_cast<Extended>(Source->OrientedWidth()) / 100 * Zoom) + 4;
    h = Source->ToDeviceHeight(static_cast<Extended>(Source->OrientedLength()) / 100 * Zoom) + 4;
  } else {
    w = RoundToInt32(Letter().Width / 100 * Zoom) + 4;
    h = RoundToInt32(Letter().Length / 100 * Zoom) + 4;
  }
  // Centred by the control's outer size, scroll bars and frame included.
  const int32_t left = w < Width() ? (Width() - w) / 2 : 0;
  const int32_t top = h < Height() ? (Height() - h) / 2 : 0;
  FImage->setGeometry(left, top, w, h);
  content_->resize(left + w, top + h);
  horizontalScrollBar()->setValue(0);
  verticalScrollBar()->setValue(0);
}

void TReportPreview::ApplyZoomMode() {
  if (ZoomMode == zmFitPage)
    FitPage();
  else if (ZoomMode == zmFitWidth)
    FitWidth();
  LayoutImage();
}

void TReportPreview::RefreshIfReady() {
  if (Source == nullptr || FImage->FHasImage || FImage->FShownPage > Source->PagesReady) return;
  FitWidth();
  FImage->ShowPage(FImage->FShownPage);
}

void TReportPreview::WMReportPageReady(TMessage& message) {
  // Posted messages may still arrive after a detach, from a printer that may be gone.
  if (Source == nullptr) return;
  const int32_t n = static_cast<uint16_t>(message.WParam & 0xFFFF);
  if (n == PageNumber) RefreshIfReady();
  if (OnPageAvailable) OnPageAvailable(this, n);
}

void TReportPreview::WMReportProgress(TMessage& message) {
  if (Source == nullptr) return;
  if (OnProgressUpdate) OnProgressUpdate(this, static_cast<uint16_t>(message.WParam & 0xFFFF));
}

void TReportPreview::resizeEvent(QResizeEvent* event) {
  QScrollArea::resizeEvent(event);
  Application().Guarded([&] {
    if (OnResize) OnResize(this);
  });
}

void TReportPreview::scrollContentsBy(int dx, int dy) {
  // The content moves with what is on screen; the image renders only the strip that
  // comes into view when it is painted.
  QScrollArea::scrollContentsBy(dx, dy);
}
