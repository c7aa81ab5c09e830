#pragma once
// Fonts: the one place that turns a Windows logical font into a QFont. The recording
// canvas measures its text with it and the player draws with it, so a page recorded
// here places every glyph where it plays back.
//
// A logical font names a face that may not exist here. Faces with a metric-compatible
// stand-in (Arial, Helvetica, Times New Roman, Courier New and their kin) resolve to it,
// so that line breaks and text widths come out as on the machine that wrote the page;
// symbol faces keep their names; anything else falls back by pitch and family.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <QFont>

namespace fonts {

// Pitch and family byte of a logical font: low two bits the pitch, high nibble the family.
enum : uint8_t {
  DEFAULT_PITCH = 0, FIXED_PITCH = 1, VARIABLE_PITCH = 2,
  FF_DONTCARE = 0x00, FF_ROMAN = 0x10, FF_SWISS = 0x20, FF_MODERN = 0x30, FF_SCRIPT = 0x40,
  FF_DECORATIVE = 0x50,
};

// The LOGFONTW of a font record (92 bytes on the wire).
struct LogFontW {
  int32_t Height = 0;       // > 0 cell height, < 0 character (em) height, 0 a default size
  int32_t Width = 0;        // average character width; 0 the font's own
  int32_t Escapement = 0;   // tenths of a degree, counter-clockwise
  int32_t Orientation = 0;  // tenths of a degree
  int32_t Weight = 0;       // 0 = normal, 400 normal, 700 bold
  uint8_t Italic = 0;
  uint8_t Underline = 0;
  uint8_t StrikeOut = 0;
  uint8_t CharSet = 1;
  uint8_t OutPrecision = 0;
  uint8_t ClipPrecision = 0;
  uint8_t Quality = 0;
  uint8_t PitchAndFamily = 0;
  std::array<char16_t, 32> FaceName{};  // NUL-terminated unless all 32 are used

  static constexpr size_t kSize = 92;

  std::u16string Face() const;
  void SetFace(std::u16string_view face);  // cut to 31 characters
  void SetFaceUtf8(const std::string& face);

  // Reads 92 bytes; a shorter span leaves the rest at zero. Returns false when short.
  bool Read(const uint8_t* data, size_t size);
  // Appends the 92 bytes.
  void Write(std::vector<uint8_t>& out) const;

  bool operator==(const LogFontW&) const = default;
};

// A logical font resolved for drawing.
struct TResolvedFont {
  QFont Font;             // pixel size, weight, italic, underline, strike-out, stretch set
  QString Family;         // the family chosen
  int32_t PixelSize = 0;  // em size in pixels
  qreal Ascent = 0;       // pixels
  qreal Descent = 0;      // pixels
  int32_t Escapement = 0;
  int32_t Orientation = 0;
  qreal Height() const { return Ascent + Descent; }
};

// Resolves a logical font, cached by the logical font so that players and canvases can
// call it for every record.
TResolvedFont Resolve(const LogFontW& lf);

// The average character width (pixels, at the font's pixel size, unstretched) that a
// logical font's width is measured against: the one Windows reports for the face.
qreal AverageCharWidth(const QFont& font);

// The family a face name resolves to, given the pitch-and-family byte and the charset.
QString ResolveFamily(const std::u16string& face, uint8_t pitchAndFamily, uint8_t charset);

// The advance of every UTF-16 code unit of `text` in whole pixels, as the text records
// carry them (the second half of a surrogate pair advances 0).
std::vector<int32_t> CharAdvances(const TResolvedFont& font, std::u16string_view text);

// Number of fonts resolved so far (the cache's size).
size_t CacheSize();

}  // namespace fonts
