#pragma once
// The device context of the EMF player: the object table (pens, brushes, fonts,
// palettes), the mapping mode with window and viewport, the world transform, the clip,
// the path, the save stack, the current position and the text state, and the verbs the
// record handlers call. It turns logical geometry into target coordinates and hands it to
// a TEmfDevice; it never reads record bytes itself (emf_decoder.cpp does).
//
// Coordinates, from the inside out:
//   logical  -- world transform -->  page  -- window/viewport -->  reference device
//   reference device  -- playback transform (frame onto target) -->  target
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include <QBrush>
#include <QColor>
#include <QImage>
#include <QPainterPath>
#include <QPen>
#include <QPointF>
#include <QRectF>
#include <QRegion>
#include <QTransform>

#include "platform/gdi/emf_device.h"
#include "platform/gdi/emf_format.h"
#include "platform/gdi/fonts.h"
#include "platform/gdi/emf_diagnostics.h"
#include "platform/gdi/emf_records.h"

namespace emf {

// A logical pen, as EMR_CREATEPEN and EMR_EXTCREATEPEN give it.
struct TPenObject {
  uint32_t Style = PS_SOLID;  // the whole style word: type, cap, join and dash style
  double Width = 0;           // logical units; 0 is one device pixel
  uint32_t Color = 0;         // COLORREF
  bool Extended = false;      // EMR_EXTCREATEPEN: the type bits mean what they say
  uint32_t BrushStyle = BS_SOLID;
  uint32_t Hatch = 0;
  std::vector<double> Dashes;  // PS_USERSTYLE, logical units
};

struct TBrushObject {
  uint32_t Style = BS_SOLID;
  uint32_t Color = 0;  // COLORREF
  uint32_t Hatch = 0;
  QImage Pattern;      // BS_DIBPATTERN / mono pattern, already coloured
  bool Mono = false;   // a 1-bit pattern: bit 0 text colour, bit 1 background colour
  QImage MonoMask;     // for Mono (Format_RGB32): white where bit 1, black where bit 0
};

struct TFontObject {
  fonts::LogFontW LogFont;
  mutable std::optional<fonts::TResolvedFont> Resolved;  // resolved on first use
  const fonts::TResolvedFont& Get() const;
};

struct TPaletteObject {
  std::vector<QRgb> Entries;
};

using TObject = std::variant<std::monostate, std::shared_ptr<const TPenObject>,
                             std::shared_ptr<const TBrushObject>,
                             std::shared_ptr<const TFontObject>,
                             std::shared_ptr<TPaletteObject>>;

// The text of one text record, decoded.
struct TTextItem {
  QPointF Reference;             // logical
  uint32_t Options = 0;          // ETO_*
  QRectF Rect;                   // logical, for ETO_OPAQUE / ETO_CLIPPED
  std::u16string Text;           // UTF-16 code units, or glyph indices with ETO_GLYPH_INDEX
  std::vector<int32_t> Dx;       // advances (logical); empty when the record has none
  std::vector<int32_t> Dy;       // with ETO_PDY
  uint32_t GraphicsMode = GM_COMPATIBLE;
};

// What a bitmap record asks for, its bitmap already decoded.
struct TBlit {
  QRectF Dest;              // logical, x/y/cx/cy (cx/cy may be negative: mirrored)
  QImage Source;            // the part of the source bitmap to draw; null for pattern blits
  uint32_t Rop = SRCCOPY;
  qreal Opacity = 1.0;
  // EMR_PLGBLT: logical corners where the source's upper-left, upper-right and lower-left
  // corners go; Dest is then unused.
  std::optional<std::array<QPointF, 3>> Parallelogram;
};

// The parts of the DC that SaveDC saves.
struct TDCState {
  uint32_t MapMode = MM_TEXT;
  QPointF WindowOrg, ViewportOrg;
  QSizeF WindowExt{1, 1}, ViewportExt{1, 1};
  QTransform World;
  uint32_t GraphicsMode = GM_COMPATIBLE;

  std::shared_ptr<const TPenObject> Pen;
  std::shared_ptr<const TBrushObject> Brush;
  std::shared_ptr<const TFontObject> Font;
  std::shared_ptr<TPaletteObject> Palette;

  uint32_t TextColor = 0x000000;
  uint32_t BkColor = 0xFFFFFF;
  uint32_t BkMode = OPAQUE;
  uint32_t PolyFillMode = ALTERNATE;
  uint32_t Rop2 = R2_COPYPEN;
  uint32_t StretchMode = BLACKONWHITE;
  uint32_t TextAlign = 0;
  uint32_t ArcDirection = AD_COUNTERCLOCKWISE;
  double MiterLimit = 10;
  QPointF BrushOrg;  // reference-device pixels
  int32_t CharExtra = 0;

  QPointF Position;  // current position, logical

  std::optional<QRegion> Clip;      // target coordinates
  std::optional<QRegion> MetaClip;  // target coordinates

  // The path under construction (target coordinates) and whether a bracket is open.
  QPainterPath Path;
  bool InPath = false;
  bool PathDone = false;  // an ended path waits to be used
};

class TEmfDC {
 public:
  // `header`: the EMF header (for the reference device and the frame); `target`: where
  // the frame goes in the device's coordinates.
  TEmfDC(TEmfDevice& device, const TEmfHeaderInfo& header, const QRectF& target,
         uint32_t handleCount);
  ~TEmfDC();
  TEmfDC(const TEmfDC&) = delete;
  TEmfDC& operator=(const TEmfDC&) = delete;

  // Unwinds what the page left open (extra saves) and ends the device; the destructor
  // does it when nobody did.
  void Finish();

  const TDCState& State() const { return s_; }
  const QTransform& PlaybackTransform() const { return playback_; }
  // Logical to target.
  const QTransform& ToTarget() const;

  // --- mapping and transforms
  void SetMapMode(uint32_t mode);
  void SetWindowOrg(QPointF p);
  void SetWindowExt(QSizeF e);
  void SetViewportOrg(QPointF p);
  void SetViewportExt(QSizeF e);
  void ScaleWindowExt(int32_t xNum, int32_t xDenom, int32_t yNum, int32_t yDenom);
  void ScaleViewportExt(int32_t xNum, int32_t xDenom, int32_t yNum, int32_t yDenom);
  void SetWorldTransform(const QTransform& xf);
  void ModifyWorldTransform(const QTransform& xf, uint32_t mode);
  void SetGraphicsMode(uint32_t mode);

  // --- state
  void SaveDC();
  void RestoreDC(int32_t which);
  void SetTextColor(uint32_t c) { s_.TextColor = c; brushDirty_ = true; }
  void SetBkColor(uint32_t c) { s_.BkColor = c; brushDirty_ = true; }
  void SetBkMode(uint32_t m) { s_.BkMode = m; }
  void SetPolyFillMode(uint32_t m) { s_.PolyFillMode = m; }
  void SetRop2(uint32_t r);
  void SetStretchMode(uint32_t m) { s_.StretchMode = m; }
  void SetTextAlign(uint32_t a) { s_.TextAlign = a; }
  void SetArcDirection(uint32_t d) { s_.ArcDirection = d; }
  void SetMiterLimit(double m);
  void SetBrushOrg(QPointF p) { s_.BrushOrg = p; brushDirty_ = true; }
  void SetCharExtra(int32_t e) { s_.CharExtra = e; }

  // --- objects
  void CreateObject(uint32_t index, TObject object);
  void SelectObject(uint32_t index);
  void DeleteObject(uint32_t index);
  std::shared_ptr<const TBrushObject> BrushAt(uint32_t index) const;  // stock too
  std::shared_ptr<TPaletteObject> PaletteAt(uint32_t index) const;
  void SelectPalette(uint32_t index);
  // Colours of the selected logical palette, for DIB_PAL_COLORS.
  std::span<const QRgb> PaletteColors() const;
  QColor Color(uint32_t colorRef) const;

  // --- lines and shapes (logical coordinates)
  void MoveTo(QPointF p);
  void LineTo(QPointF p);
  void Polyline(std::span<const QPointF> pts);
  void PolylineTo(std::span<const QPointF> pts);
  void Polygon(std::span<const QPointF> pts);
  void PolyPolyline(std::span<const QPointF> pts, std::span<const uint32_t> counts);
  void PolyPolygon(std::span<const QPointF> pts, std::span<const uint32_t> counts);
  void PolyBezier(std::span<const QPointF> pts);
  void PolyBezierTo(std::span<const QPointF> pts);
  void PolyDraw(std::span<const QPointF> pts, std::span<const uint8_t> types);
  void Rectangle(QRectF box);
  void RoundRect(QRectF box, QSizeF corner);
  void Ellipse(QRectF box);
  enum class ArcKind { Arc, ArcTo, Chord, Pie };
  void Arc(ArcKind kind, QRectF box, QPointF start, QPointF end);
  void AngleArc(QPointF center, double radius, double startDeg, double sweepDeg);
  void SetPixel(QPointF p, uint32_t colorRef);

  // --- paths
  void BeginPath();
  void EndPath();
  void CloseFigure();
  void AbortPath();
  void FillPath();
  void StrokePath();
  void StrokeAndFillPath();
  void FlattenPath();
  void WidenPath();
  void SelectClipPath(uint32_t mode);

  // --- clipping and regions; rectangles of regions are given in their own units
  void IntersectClipRect(QRectF r);
  void ExcludeClipRect(QRectF r);
  void OffsetClip(QPointF d);
  void SetMetaRegion();
  // Region in reference-device units; RGN_COPY without a region (`present` false)
  // resets the clip, an empty region clips everything away.
  void SelectClipRegion(std::span<const QRect> rects, uint32_t mode, bool present = true);
  // Regions in logical units, as the region fill records carry them.
  void FillRegion(std::span<const QRect> rects, uint32_t brushIndex);
  void FrameRegion(std::span<const QRect> rects, uint32_t brushIndex, QSizeF size);
  void PaintRegion(std::span<const QRect> rects);
  void InvertRegion(std::span<const QRect> rects);

  // Gradient fills: a rectangle from colour a (at r's first corner) to b, or a triangle
  // whose corners p take the colours c, blended in between.
  void GradientRect(QRectF r, QColor a, QColor b, bool vertical);
  void GradientTriangle(std::array<QPointF, 3> p, std::array<QColor, 3> c);

  // --- text and bitmaps
  void Text(const TTextItem& item);
  void Blit(const TBlit& blit);

  // Records that were understood but could not be drawn faithfully (glyph indices of
  // a font that is not here, ...): counted, and told to the diagnostics sink.
  size_t Skipped() const { return skipped_; }
  void NoteSkipped() {
    ++skipped_;
    Report(TFault::NotDrawn);
  }

  // --- diagnostics
  // Where damage is told; nobody by default.
  void SetDiagnostics(TDiagnosticSink sink) { diagnostics_ = std::move(sink); }
  // The record that plays now, which the faults below are told of.
  void AtRecord(size_t offset, uint32_t type) {
    recordOffset_ = offset;
    recordType_ = type;
  }
  void Report(TFault fault) const { Report(TDiagnostic{recordOffset_, recordType_, fault}); }
  void Report(const TDiagnostic& d) const {
    if (diagnostics_) diagnostics_(d);
  }

 private:
  void UpdatePage();
  void MarkTransformChanged();
  void ApplyClip();
  void ApplyRop2();
  QPen CurrentPen();
  QBrush CurrentBrush();
  QBrush MakeBrush(const TBrushObject& b) const;
  bool HasPen() const;
  bool HasBrush() const;
  double PenWidthTarget() const;
  // Draws or, inside a path bracket, adds a shape given in target coordinates.
  // `edgeTrim`: see TEmfDevice::SetEdgeTrim; zero for none.
  void Shape(const QPainterPath& path, bool fill, bool stroke, QSizeF edgeTrim = QSizeF(0, 0));
  // The trim of Rectangle / RoundRect / Ellipse in the current state.
  QSizeF BoxEdgeTrim() const;
  void FarShape(const QPainterPath& path, bool fill, bool stroke);
  void OpenFigureAtPosition();
  QPainterPath ToTargetPath(const QPainterPath& logical) const;
  QRegion RegionFromRects(std::span<const QRect> rects, const QTransform& xf) const;
  QRegion RegionFromPath(const QPainterPath& path) const;
  void CombineClip(const QRegion& r, uint32_t mode);
  QRectF InsideFrame(QRectF box) const;
  QPointF ToTargetPoint(QPointF p) const { return ToTarget().map(p); }

  TEmfDevice& device_;
  TEmfHeaderInfo header_;
  QTransform playback_;
  QRect everything_;  // a region standing for "no clip" when one is combined with it
  QRect clipBounds_;  // polygons are cut to this before they become regions
  QRect farBounds_;   // shapes reaching past this are cut to clipBounds_ before drawing
  QRect targetPixels_;  // the target, in whole pixels
  // Triangles of a gradient fill are rendered into an image no larger than this.
  static constexpr int64_t kMaxGradientPixels = int64_t(1) << 24;

  TDCState s_;
  std::vector<TDCState> saved_;
  std::vector<TObject> objects_;

  mutable QTransform toTarget_;
  mutable bool toTargetDirty_ = true;
  QTransform page_;

  // What the device was last told, to skip repeated work.
  std::optional<QPen> pen_;
  std::optional<QBrush> brush_;
  const TPenObject* penFor_ = nullptr;
  const TBrushObject* brushFor_ = nullptr;
  bool penDirty_ = true;
  bool brushDirty_ = true;
  std::optional<std::optional<QRegion>> deviceClip_;
  uint32_t deviceRop2_ = R2_COPYPEN;
  size_t skipped_ = 0;
  TDiagnosticSink diagnostics_;
  size_t recordOffset_ = 0;
  uint32_t recordType_ = 0;
  bool figureOpen_ = false;  // the path's last figure ends at the current position
  bool finished_ = false;
};

}  // namespace emf
