#pragma once
// The output side of the EMF player. The device context (emf_dc.h) keeps the drawing
// state and turns every record into geometry in target coordinates (the painter's
// coordinates in which PlayEnhMetafile's `target` lies); a device only draws it. Every
// verb does nothing by default, so a device overrides what it supports.
//
// Two devices exist: the QPainter backend that draws pages, and a dump device that
// writes the verbs as text lines, so that tests can check what a record asked for.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QBrush>
#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainterPath>
#include <QPen>
#include <QRegion>
#include <QTransform>

#include "platform/gdi/emf_diagnostics.h"

class QPainter;

namespace emf {

// One run of text, laid out: glyphs on a baseline at y = 0 in text space, which
// `ToTarget` maps into target coordinates (position, rotation and scale).
struct TTextRun {
  QTransform ToTarget;
  QFont Font;                    // pixel size in text-space units
  QString Text;                  // one entry of Positions per code point
  std::vector<uint32_t> Glyphs;  // glyph indices in place of Text (ETO_GLYPH_INDEX)
  std::vector<QPointF> Positions;
  QColor Color;
  bool Underline = false;
  bool StrikeOut = false;
  // The run's extent along the baseline (text space), which underline and strike-out
  // cover, spaces included.
  double Start = 0;
  double Width = 0;
  double Baseline = 0;
  // Clip of ETO_CLIPPED, in target coordinates; empty when none.
  QPainterPath Clip;
};

// Binary raster operations (ROP2) that the QPainter backend knows; others draw as
// R2_COPYPEN.
enum Rop2 : uint32_t {
  R2_BLACK = 1, R2_NOTMERGEPEN = 2, R2_MASKNOTPEN = 3, R2_NOTCOPYPEN = 4, R2_MASKPENNOT = 5,
  R2_NOT = 6, R2_XORPEN = 7, R2_NOTMASKPEN = 8, R2_MASKPEN = 9, R2_NOTXORPEN = 10, R2_NOP = 11,
  R2_MERGENOTPEN = 12, R2_COPYPEN = 13, R2_MERGEPENNOT = 14, R2_MERGEPEN = 15, R2_WHITE = 16,
};

class TEmfDevice {
 public:
  virtual ~TEmfDevice() = default;

  virtual void Begin(const QRectF& target) {}
  virtual void End() {}

  // The clip in target coordinates; nullopt when nothing is clipped.
  virtual void SetClip(const std::optional<QRegion>& clip) {}
  virtual void SetRop2(uint32_t rop2) {}

  // Boxes (rectangles, rounded rectangles, ellipses) that leave out their right and
  // bottom edge: the fills and strokes until the next call shrink their shape on the
  // right and bottom by `trim`, one device pixel in target units. Zero ends it.
  virtual void SetEdgeTrim(QSizeF trim) {}
  virtual void FillPath(const QPainterPath& path, const QBrush& brush) {}
  virtual void StrokePath(const QPainterPath& path, const QPen& pen) {}
  virtual void DrawText(const TTextRun& run) {}
  // Draws `image` through `imageToTarget` (image pixel (x, y) to target coordinates),
  // combined with what lies below by the ternary raster operation `rop` (SRCCOPY and
  // the common others). `opacity` is the constant alpha of EMR_ALPHABLEND; `pattern` is
  // the brush of a ROP that reads one.
  virtual void DrawImage(const QImage& image, const QTransform& imageToTarget, uint32_t rop,
                         qreal opacity, bool smooth, const QBrush& pattern) {}
  // A blit without a source bitmap (PATCOPY, BLACKNESS, DSTINVERT and the like) over a
  // path, with the brush the pattern operations use.
  virtual void PatBlt(const QPainterPath& area, const QBrush& brush, uint32_t rop) {}
};

std::unique_ptr<TEmfDevice> MakeQPainterDevice(QPainter& painter);
// Writes one line per verb into `out` (see emf_dump_device.cpp for the format).
std::unique_ptr<TEmfDevice> MakeDumpDevice(std::string& out);
// A diagnostics sink for the player that writes a line per fault into the same dump, in
// order with the verbs around it.
TDiagnosticSink DumpDiagnostics(std::string& out);

}  // namespace emf
