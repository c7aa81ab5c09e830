#pragma once
// TCanvas: the drawing surface the report engine and the preview draw on, in device
// pixels. Two backends: TQtCanvas paints on a QPainter (screen image, printer page,
// image); TMetafileCanvas records what is drawn as EMF records into a TMetafile.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/gdi/fonts.h"
#include "platform/gdi/metafile.h"

class QPainter;

// Colours are 0x00BBGGRR, as the metafile records carry them.
using TColor = uint32_t;
constexpr TColor clBlack = 0x000000;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clNone = 0x1FFFFFFF;

inline TColor RGB(uint8_t r, uint8_t g, uint8_t b) { return r | (g << 8) | (b << 16); }

// System colours are 0x80000000 | the system colour index (clWindow, clWindowText, ...).
constexpr TColor clSystemColor = 0x80000000;
constexpr TColor clWindowText = clSystemColor | 8;
constexpr TColor clWindow = clSystemColor | 5;
constexpr TColor clNavy = 0x800000;
// The 0x00BBGGRR value a colour draws with: system colours take the usual desktop
// scheme, everything else keeps its low 24 bits.
TColor ColorToRGB(TColor color);

enum TPenStyle : uint8_t { psSolid, psDash, psDot, psDashDot, psDashDotDot, psClear, psInsideFrame };
enum TBrushStyle : uint8_t {
  bsSolid, bsClear, bsHorizontal, bsVertical, bsFDiagonal, bsBDiagonal, bsCross, bsDiagCross
};
enum TFontStyle : uint8_t { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };
enum TFontPitch : uint8_t { fpDefault, fpVariable, fpFixed };

struct TPen {
  TColor Color = clBlack;
  int32_t Width = 1;  // device pixels; 0 and 1 draw one pixel wide
  TPenStyle Style = psSolid;
  bool operator==(const TPen&) const = default;
};

struct TBrush {
  TColor Color = clWhite;
  TBrushStyle Style = bsSolid;
  bool operator==(const TBrush&) const = default;
};

struct TFont {
  std::string Name = "Arial";
  // Pixels: negative is the character height (em size), positive the cell height.
  int32_t Height = -13;
  TColor Color = clBlack;
  uint8_t Style = 0;  // TFontStyle bits
  uint8_t Charset = 1;  // DEFAULT_CHARSET
  TFontPitch Pitch = fpDefault;
  int32_t Escapement = 0;  // tenths of a degree, counter-clockwise
  int32_t PixelsPerInch = 96;  // turns Size (points) into Height

  int32_t Size() const;          // points
  void SetSize(int32_t points);  // Height := -points * PixelsPerInch / 72
  bool operator==(const TFont&) const = default;
};

namespace fonts {
// The logical font a canvas font selects.
LogFontW FromTFont(const TFont& font);
}  // namespace fonts

// Text in the form the text records carry it.
std::u16string ToUtf16(const std::string& text);
// The extent of a text in a font, the same on every canvas: the sum of the character
// advances that the text records carry, by the height of the font's cell.
TSize MeasureText(const TFont& font, const std::string& text);

class TCanvas {
 public:
  virtual ~TCanvas() = default;

  TPen Pen;
  TBrush Brush;
  TFont Font;

  virtual void MoveTo(int32_t x, int32_t y) = 0;
  virtual void LineTo(int32_t x, int32_t y) = 0;
  // Outlined with the pen, filled with the brush; right and bottom exclusive.
  virtual void Rectangle(int32_t left, int32_t top, int32_t right, int32_t bottom) = 0;
  virtual void RoundRect(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t cornerW,
                         int32_t cornerH) = 0;
  virtual void Ellipse(int32_t left, int32_t top, int32_t right, int32_t bottom) = 0;
  // Fills with the brush, no outline.
  virtual void FillRect(const TRect& rect) = 0;
  virtual void Polygon(const std::vector<TPoint>& points) = 0;
  virtual void Polyline(const std::vector<TPoint>& points) = 0;
  // Text (UTF-8) with its top-left corner at (x, y); the background is filled with the
  // brush unless the brush is bsClear.
  virtual void TextOut(int32_t x, int32_t y, const std::string& text) = 0;
  // As TextOut, clipped to `clip`.
  virtual void TextRect(const TRect& clip, int32_t x, int32_t y, const std::string& text) = 0;
  virtual TSize TextExtent(const std::string& text) = 0;
  int32_t TextWidth(const std::string& text) { return TextExtent(text).cx; }
  int32_t TextHeight(const std::string& text) { return TextExtent(text).cy; }
  // Plays the metafile stretched into `rect`.
  virtual void StretchDraw(const TRect& rect, const TMetafile& metafile) = 0;
  // Selects pen, brush and font anew (after the device started a new page).
  virtual void Refresh() = 0;
};

// A canvas on a QPainter that someone else owns.
class TQtCanvas : public TCanvas {
 public:
  explicit TQtCanvas(QPainter* painter = nullptr);
  ~TQtCanvas() override;
  void SetPainter(QPainter* painter);
  QPainter* Painter() const { return painter_; }

  void MoveTo(int32_t x, int32_t y) override;
  void LineTo(int32_t x, int32_t y) override;
  void Rectangle(int32_t left, int32_t top, int32_t right, int32_t bottom) override;
  void RoundRect(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t cornerW,
                 int32_t cornerH) override;
  void Ellipse(int32_t left, int32_t top, int32_t right, int32_t bottom) override;
  void FillRect(const TRect& rect) override;
  void Polygon(const std::vector<TPoint>& points) override;
  void Polyline(const std::vector<TPoint>& points) override;
  void TextOut(int32_t x, int32_t y, const std::string& text) override;
  void TextRect(const TRect& clip, int32_t x, int32_t y, const std::string& text) override;
  TSize TextExtent(const std::string& text) override;
  void StretchDraw(const TRect& rect, const TMetafile& metafile) override;
  void Refresh() override;

 private:
  QPainter* painter_ = nullptr;
  TPoint penPos_;
};

// Records what is drawn into `target` as an enhanced metafile of the target's pixel
// size, against the screen (see platform/screen.h): the header's frame is the
// pixel size turned into 0.01 mm through the screen's physical size. The recording is
// complete when the canvas is destroyed; then the metafile holds the EMF bytes.
class TMetafileCanvas : public TCanvas {
 public:
  explicit TMetafileCanvas(TMetafile& target);
  ~TMetafileCanvas() override;
  TMetafileCanvas(const TMetafileCanvas&) = delete;
  TMetafileCanvas& operator=(const TMetafileCanvas&) = delete;

  void MoveTo(int32_t x, int32_t y) override;
  void LineTo(int32_t x, int32_t y) override;
  void Rectangle(int32_t left, int32_t top, int32_t right, int32_t bottom) override;
  void RoundRect(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t cornerW,
                 int32_t cornerH) override;
  void Ellipse(int32_t left, int32_t top, int32_t right, int32_t bottom) override;
  void FillRect(const TRect& rect) override;
  void Polygon(const std::vector<TPoint>& points) override;
  void Polyline(const std::vector<TPoint>& points) override;
  void TextOut(int32_t x, int32_t y, const std::string& text) override;
  void TextRect(const TRect& clip, int32_t x, int32_t y, const std::string& text) override;
  TSize TextExtent(const std::string& text) override;
  void StretchDraw(const TRect& rect, const TMetafile& metafile) override;
  void Refresh() override;

 private:
  class Recorder;
  std::unique_ptr<Recorder> rec_;
  TMetafile& target_;
};
