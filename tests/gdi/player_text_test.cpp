// Text as wide and as turned as Windows drew it: a logical font's width is measured
// against the average character width Windows reports for the face the page names, and
// an escapement turns the baseline the way the mapping and the graphics mode say.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gdi/player_support.h"
#include "platform/gdi/emf_format.h"
#include "platform/gdi/fonts.h"

using namespace emf;
using namespace playertest;

namespace {

// EMR_EXTTEXTOUTW at (x, y) in the graphics mode `mode`; without `dx` the font's own
// advances place the glyphs.
void AddText(EmfWriter& w, int x, int y, const std::u16string& text, const std::vector<int32_t>& dx,
             uint32_t mode = GM_COMPATIBLE) {
  RecordBuilder r(EMR_EXTTEXTOUTW);
  r.Rect(TRect{0, 0, -1, -1}).U32(mode).F32(1).F32(1);
  const uint32_t n = uint32_t(text.size());
  const uint32_t offString = kExtTextOutWFixed;
  const uint32_t offDx = dx.empty() ? 0 : offString + (2 * n + 3) / 4 * 4;
  r.Point(x, y).U32(n).U32(offString).U32(0).Rect(TRect{}).U32(offDx);
  for (char16_t c : text) r.I16(int16_t(c));
  r.Pad4();
  for (int32_t d : dx) r.I32(d);
  w.Add(r);
}

// The average character widths Windows reports for these faces, in 2048ths of the em.
struct TFace {
  const char* Name;
  const char* StandIn;
  double Average;
};
constexpr TFace kFaces[] = {
    {"Arial", "Liberation Sans", 904},
    {"Times New Roman", "Liberation Serif", 821},
    {"Courier New", "Liberation Mono", 1229},
};

bool StandInHere(const TFace& face) {
  fonts::LogFontW lf;
  lf.SetFaceUtf8(face.Name);
  return fonts::Resolve(lf).Family == QLatin1String(face.StandIn);
}

}  // namespace

TEST(PlayerTextWidth, TheAverageWidthIsTheOneWindowsReportsForTheFace) {
  for (const TFace& face : kFaces) {
    SCOPED_TRACE(face.Name);
    if (!StandInHere(face)) GTEST_SKIP() << face.StandIn << " is not installed";
    fonts::LogFontW lf;
    lf.Height = -2048;
    lf.SetFaceUtf8(face.Name);
    EXPECT_NEAR(fonts::AverageCharWidth(fonts::Resolve(lf).Font), face.Average, 2);
  }
}

TEST(PlayerTextWidth, AWidthStretchesTheRunByItsShareOfTheAverage) {
  constexpr int kHeight = 150;
  const std::u16string text = u"wave motion";
  for (const TFace& face : kFaces) {
    SCOPED_TRACE(face.Name);
    if (!StandInHere(face)) GTEST_SKIP() << face.StandIn << " is not installed";
    const double natural = kHeight * face.Average / 2048;
    // The run placed by the font's own advances, and one glyph alone: the glyphs
    // themselves are stretched, not only their places.
    auto inkWidth = [&](int32_t width, const std::u16string& run) {
      const QImage img = Render(Emf([&](EmfWriter& w) {
        AddFont(w, 1, face.Name, -kHeight, width, 0);
        w.OneU32(EMR_SELECTOBJECT, 1);
        w.OneU32(EMR_SETBKMODE, TRANSPARENT);
        AddText(w, 20, 20, run, {});
      }, 2400, 300), 2400, 300);
      return InkedBounds(img).width();
    };
    for (const std::u16string& run : {text, std::u16string(u"m")}) {
      const double plain = inkWidth(0, run);
      ASSERT_GT(plain, 40);
      for (double share : {1.0, 0.5, 2.0}) {
        const int32_t width = int32_t(std::lround(natural * share));
        SCOPED_TRACE(width);
        const double expected = width / natural;
        EXPECT_NEAR(inkWidth(width, run) / plain, expected, 0.03 * expected) << QString::fromStdU16String(run).toStdString();
      }
    }
  }
}

// A damaged page may ask for a font thousands of times wider than high. Qt's glyph
// cache fails on such glyphs, so the run is filled as outlines, as wide as asked up to
// the widest stretch a font takes (forty times).
TEST(PlayerTextWidth, AFontFarWiderThanHighIsDrawnWithoutHarm) {
  auto page = [](int w, int h) {
    return Emf([&](EmfWriter& wr) {
      AddFont(wr, 1, "Arial", -17, int32_t{1} << 27, 0);
      wr.OneU32(EMR_SELECTOBJECT, 1);
      wr.OneU32(EMR_SETBKMODE, TRANSPARENT);
      AddText(wr, 0, 0, u"WW", {});
    }, w, h);
  };
  Render(page(48, 48), 48, 40);
  // The page fuzzing found: such a font stretched unevenly past a small image.
  const std::vector<uint8_t> found = ReadFile(std::filesystem::path(QRP_TEST_DATA_DIR) / "text-far-wider-than-high.emf");
  QImage small(48, 48, QImage::Format_RGB32);
  small.fill(Qt::white);
  QPainter painter(&small);
  PlayEnhMetafile(painter, found.data(), found.size(), QRectF(-8, -6, 64, 56));
  painter.end();
  const QRect ink = InkedBounds(Render(page(2400, 60), 2400, 60));
  EXPECT_GT(ink.width(), 600);
}

TEST(PlayerTextEscapement, TheBaselineTurnsAsTheMappingAndTheModeSay) {
  // A run of 180 logical units from the anchor, which every mapping puts at the page's
  // centre. Up or down: where the run goes from there. Glyph tops towards -x: the run is
  // turned counter-clockwise without a mirror (ink to the left of an upward run).
  enum Dir { Up, Down };
  struct Mapping {
    const char* Name;
    int WinX, WinY;  // window extent; the viewport is 400 × 400 from the top left
  };
  // The y-flipped mapping halves x and keeps y: a run along y is as long as the y
  // extent says, whatever x does.
  const Mapping unflipped{"unflipped", 400, 400}, yFlipped{"y flipped", 800, -400}, xFlipped{"x flipped", -400, 400};
  struct Case {
    Mapping Map;
    uint32_t Mode;
    int32_t Escapement;
    Dir Reads;
    bool Mirrored;
  };
  const Case cases[] = {
      // The compatible mode never mirrors the glyphs; a mapping that mirrors one axis
      // turns the escapement the other way.
      {unflipped, GM_COMPATIBLE, 900, Up, false},
      {unflipped, GM_COMPATIBLE, 2700, Down, false},
      {yFlipped, GM_COMPATIBLE, 900, Down, false},
      {yFlipped, GM_COMPATIBLE, 2700, Up, false},
      {xFlipped, GM_COMPATIBLE, 900, Down, false},
      {xFlipped, GM_COMPATIBLE, 2700, Up, false},
      // The advanced mode takes the text wholly through the transform, mirror included.
      {unflipped, GM_ADVANCED, 900, Up, false},
      {unflipped, GM_ADVANCED, 2700, Down, false},
      {yFlipped, GM_ADVANCED, 900, Down, true},
      {yFlipped, GM_ADVANCED, 2700, Up, true},
      {xFlipped, GM_ADVANCED, 900, Up, true},
      {xFlipped, GM_ADVANCED, 2700, Down, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Map.Name) + (c.Mode == GM_ADVANCED ? " advanced " : " compatible ") +
                 std::to_string(c.Escapement));
    const QImage img = Render(Emf([&](EmfWriter& w) {
      w.OneU32(EMR_SETMAPMODE, MM_ANISOTROPIC);
      RecordBuilder win(EMR_SETWINDOWEXTEX);
      win.I32(c.Map.WinX).I32(c.Map.WinY);
      w.Add(win);
      RecordBuilder vp(EMR_SETVIEWPORTEXTEX);
      vp.I32(400).I32(400);
      w.Add(vp);
      AddFont(w, 1, "Arial", -40, 0, c.Escapement);
      w.OneU32(EMR_SELECTOBJECT, 1);
      w.OneU32(EMR_SETBKMODE, TRANSPARENT);
      w.OneU32(EMR_SETTEXTALIGN, TA_BASELINE);
      AddText(w, c.Map.WinX / 2, c.Map.WinY / 2, u"HHHHHH", {30, 30, 30, 30, 30, 30}, c.Mode);
    }, 400, 400), 400, 400);
    const QRect ink = InkedBounds(img);
    ASSERT_FALSE(ink.isEmpty());
    EXPECT_GT(ink.height(), 150);
    EXPECT_LT(ink.width(), 40);
    if (c.Reads == Up) {
      EXPECT_LT(ink.top(), 40);
      EXPECT_GE(ink.bottom(), 195);
      EXPECT_LE(ink.bottom(), 205);
    } else {
      EXPECT_GT(ink.bottom(), 360);
      EXPECT_GE(ink.top(), 195);
      EXPECT_LE(ink.top(), 205);
    }
    // An upright run turned to read upwards has its glyph tops on the left.
    const bool topsLeft = ink.center().x() < 200;
    EXPECT_EQ(topsLeft, (c.Reads == Up) != c.Mirrored);
  }
}
