// The EMF player's device context: text.
#include "platform/gdi/emf_dc_internal.h"

#include <numbers>
#include <optional>
#include <vector>

namespace emf {

using namespace dc_detail;

namespace {

bool SameFace(const std::u16string& asked, const QString& got) {
  return QString::fromStdU16String(asked).compare(got, Qt::CaseInsensitive) == 0;
}

// A box as a closed path through `xf`, for opaque cells and clips.
QPainterPath Outline(const QTransform& xf, const QRectF& box) {
  QPainterPath path;
  path.addPolygon(xf.map(QPolygonF(box)));
  path.closeSubpath();
  return path;
}

// Text space: x along the baseline, y down, the reference point at the origin, and the
// factor that takes the record's advances (logical lengths along the baseline) into it.
struct TTextSpace {
  QTransform ToTarget;
  double AdvanceScale = 1;
};

// The advanced mode lets the world transform turn and mirror the text, and text space
// is then logical. In the compatible mode text stays upright whatever the axes do: the
// glyphs take their height from the y scale and, when the font sets no width, keep their
// own proportions. Nothing when the mapping leaves no finite text space.
std::optional<TTextSpace> TextSpace(const QTransform& m, QPointF ref, const fonts::LogFontW& lf, bool advanced) {
  const double esc = lf.Escapement / 10.0;
  TTextSpace space;
  const QTransform lin = Linear(m);
  const QTransform at = QTransform::fromTranslate(m.map(ref).x(), m.map(ref).y());
  if (advanced) {
    // Wholly through the transform: a mapping that mirrors an axis mirrors the glyphs
    // and the escapement with it.
    space.ToTarget = QTransform().rotate(-esc) * lin * at;
  } else {
    // The escapement turns the baseline counter-clockwise on the device while the
    // mapping keeps the page's orientation, and clockwise where it mirrors one axis (y
    // up in logical units, say): an escapement of 2700 reads upwards there, as it reads
    // downwards on a y-down page. The glyphs themselves are never mirrored.
    const double sx = std::hypot(lin.m11(), lin.m12());
    const double sy = std::hypot(lin.m21(), lin.m22());
    const double turn = lin.determinant() < 0 ? esc : -esc;
    const double gx = lf.Width != 0 ? sx : sy;
    const double rad = esc * std::numbers::pi / 180;
    // A logical length along a turned baseline takes the x scale horizontally, the y
    // scale vertically: a vertical axis title under an anisotropic mapping is as long
    // as the y extent says.
    if (gx > 0) space.AdvanceScale = std::hypot(sx * std::cos(rad), sy * std::sin(rad)) / gx;
    space.ToTarget = QTransform::fromScale(gx, sy) * QTransform().rotate(turn) * at;
  }
  if (!Finite(space.ToTarget) || !std::isfinite(space.AdvanceScale)) return std::nullopt;
  return space;
}

// Advances in text space: the record's own, else the local font's; glyph indices
// without advances all stand at the start.
std::vector<double> Advances(const TTextItem& item, const fonts::TResolvedFont& font, bool glyphIndices,
                             double advanceScale) {
  const size_t n = item.Text.size();
  std::vector<double> adv;
  if (item.Dx.size() >= n) {
    for (size_t i = 0; i < n; ++i) adv.push_back(item.Dx[i] * advanceScale);
  } else if (!glyphIndices) {
    for (int32_t a : fonts::CharAdvances(font, item.Text)) adv.push_back(a);
  } else {
    adv.assign(n, 0);
  }
  return adv;
}

// Where the run starts along the baseline, by the horizontal alignment.
double RunStart(uint32_t align, double width) {
  if ((align & TA_CENTER) == TA_CENTER) return -width / 2;
  if ((align & TA_CENTER) == TA_RIGHT) return -width;
  return 0;
}

// Where the baseline lies below the reference point, by the vertical alignment.
double BaselineOffset(uint32_t align, const fonts::TResolvedFont& font) {
  if ((align & TA_BASELINE) == TA_BASELINE) return 0;
  if ((align & TA_BASELINE) == TA_BOTTOM) return -font.Descent;
  return font.Ascent;
}

// One position per glyph from (x0, baseline) on, each advance (and, with ETO_PDY,
// each rise) after the one before.
void PlaceGlyphs(TTextRun& run, const TTextItem& item, const std::vector<double>& adv, double advanceScale,
                 bool glyphIndices) {
  const size_t n = item.Text.size();
  double x = run.Start, y = run.Baseline;
  if (glyphIndices) {
    run.Glyphs.reserve(n);
    for (size_t i = 0; i < n; ++i) {
      run.Glyphs.push_back(item.Text[i]);
      run.Positions.emplace_back(x, y);
      x += adv[i];
      if (i < item.Dy.size()) y -= item.Dy[i] * advanceScale;
    }
  } else {
    run.Text = QString::fromStdU16String(item.Text);
    for (size_t i = 0; i < n; ++i) {
      // The second half of a surrogate pair shares its glyph with the first.
      const bool low = QChar::isLowSurrogate(item.Text[i]) && i > 0 && QChar::isHighSurrogate(item.Text[i - 1]);
      if (!low) run.Positions.emplace_back(x, y);
      x += adv[i];
      if (i < item.Dy.size()) y -= item.Dy[i] * advanceScale;
    }
  }
}

}  // namespace

void TEmfDC::Text(const TTextItem& item) {
  const TFontObject& fontObj = *s_.Font;
  const fonts::TResolvedFont& font = fontObj.Get();
  const bool glyphIndices = item.Options & ETO_GLYPH_INDEX;
  const QTransform& m = ToTarget();
  const QPointF ref = (s_.TextAlign & TA_UPDATECP) ? s_.Position : item.Reference;

  ApplyClip();
  if ((item.Options & ETO_OPAQUE) && !item.Rect.isEmpty())
    device_.FillPath(Outline(m, Normalized(item.Rect)), QBrush(Color(s_.BkColor)));

  const bool advanced = item.GraphicsMode == GM_ADVANCED || s_.GraphicsMode == GM_ADVANCED;
  const std::optional<TTextSpace> space = TextSpace(m, ref, fontObj.LogFont, advanced);
  if (!space) return;
  const QTransform& toTarget = space->ToTarget;

  const size_t n = item.Text.size();
  const std::vector<double> adv = Advances(item, font, glyphIndices, space->AdvanceScale);
  double width = 0;
  for (double a : adv) width += a;
  const double x0 = RunStart(s_.TextAlign, width);
  const double baseline = BaselineOffset(s_.TextAlign, font);

  if (s_.BkMode == OPAQUE && n > 0)
    device_.FillPath(Outline(toTarget, QRectF(x0, baseline - font.Ascent, width, font.Height())),
                     QBrush(Color(s_.BkColor)));

  // Glyph indices name glyphs of the writer's font; they mean the same here only when
  // that very face is installed. Otherwise nothing is drawn rather than wrong glyphs.
  const bool drawable = n > 0 && (!glyphIndices || SameFace(fontObj.LogFont.Face(), font.Family));
  if (glyphIndices && n > 0 && !drawable) NoteSkipped();
  if (drawable) {
    TTextRun run;
    run.ToTarget = toTarget;
    run.Font = font.Font;
    run.Color = Color(s_.TextColor);
    run.Underline = fontObj.LogFont.Underline;
    run.StrikeOut = fontObj.LogFont.StrikeOut;
    run.Start = x0;
    run.Width = width;
    run.Baseline = baseline;
    PlaceGlyphs(run, item, adv, space->AdvanceScale, glyphIndices);
    if (item.Options & ETO_CLIPPED) run.Clip = Outline(m, Normalized(item.Rect));
    device_.DrawText(run);
  }

  // The current position moves to the run's far end along the baseline.
  if (s_.TextAlign & TA_UPDATECP) {
    double end = 0;
    if ((s_.TextAlign & TA_CENTER) == TA_RIGHT) end = -width;
    else if ((s_.TextAlign & TA_CENTER) == TA_LEFT) end = width;
    bool ok = false;
    const QTransform back = m.inverted(&ok);
    if (ok) s_.Position = back.map(toTarget.map(QPointF(end, 0)));
  }
}
}  // namespace emf
