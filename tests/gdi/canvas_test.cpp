// Font resolution and the canvas on a QPainter: faces resolve to their metric-compatible
// stand-ins, heights mean what they mean on Windows, and the canvas draws pixels as the
// Windows device contexts do.
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include "platform/gdi/canvas.h"
#include "platform/gdi/fonts.h"
#include "support/ink.h"
#include "support/test_paths.h"

using fonts::LogFontW;

namespace {

LogFontW Lf(const char16_t* face, int32_t height, uint8_t pitchAndFamily = 0, uint8_t charset = 1) {
  LogFontW lf;
  lf.Height = height;
  lf.PitchAndFamily = pitchAndFamily;
  lf.CharSet = charset;
  lf.SetFace(face);
  return lf;
}

QImage White(int w, int h) {
  QImage img(w, h, QImage::Format_RGB32);
  img.fill(Qt::white);
  return img;
}

bool IsColor(const QImage& img, int x, int y, QRgb c) { return (img.pixel(x, y) & 0xFFFFFF) == (c & 0xFFFFFF); }

}  // namespace

TEST(Fonts, FacesResolveToMetricCompatibleOrFallbackFamilies) {
  struct Case { const char16_t* face; uint8_t pf; uint8_t charset; const char* family; };
  const Case cases[] = {
      {u"Arial", 0, 1, "Liberation Sans"},
      {u"arial", 0, 1, "Liberation Sans"},
      {u"Helvetica", 0, 1, "Liberation Sans"},
      {u"Times New Roman", 0, 1, "Liberation Serif"},
      {u"Courier New", 0, 1, "Liberation Mono"},
      {u"Symbol", 0, 2, "Symbol"},
      {u"Wingdings", 0, 2, "Wingdings"},
      {u"Any Face", 0, 2, "Any Face"},  // symbol charset keeps the name
      {u"No Such Face", fonts::FF_ROMAN | fonts::VARIABLE_PITCH, 1, "Liberation Serif"},
      {u"No Such Face", fonts::FF_SWISS, 1, "Liberation Sans"},
      {u"No Such Face", fonts::FF_MODERN, 1, "Liberation Mono"},
      {u"No Such Face", fonts::FF_ROMAN | fonts::FIXED_PITCH, 1, "Liberation Mono"},
      {u"", 0, 1, "Liberation Sans"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(fonts::ResolveFamily(c.face, c.pf, c.charset).toStdString(), c.family)
        << QString::fromStdU16String(c.face).toStdString() << " pf " << int(c.pf);
  // What the font engine really draws with is the chosen face.
  EXPECT_EQ(QFontInfo(fonts::Resolve(Lf(u"Arial", -19)).Font).family().toStdString(), "Liberation Sans");
}

TEST(Fonts, NegativeHeightIsTheEmPositiveHeightTheCell) {
  for (int32_t h : {8, 13, 19, 22, 40, 100}) {
    fonts::TResolvedFont em = fonts::Resolve(Lf(u"Arial", -h));
    EXPECT_EQ(em.PixelSize, h);
    EXPECT_EQ(em.Font.pixelSize(), h);
    fonts::TResolvedFont cell = fonts::Resolve(Lf(u"Arial", h));
    EXPECT_LT(cell.PixelSize, h);  // the em is smaller than the cell
    EXPECT_NEAR(cell.Ascent + cell.Descent, h, 1.0) << h;
  }
  // Damaged records carry any height; they resolve to something drawable.
  EXPECT_GE(fonts::Resolve(Lf(u"Arial", INT32_MIN)).PixelSize, 1);
  EXPECT_GE(fonts::Resolve(Lf(u"Arial", INT32_MAX)).PixelSize, 1);
  EXPECT_GT(fonts::Resolve(Lf(u"Arial", 0)).PixelSize, 0);
}

TEST(Fonts, StyleWidthAndCache) {
  LogFontW lf = Lf(u"Times New Roman", -20);
  lf.Weight = 700;
  lf.Italic = 1;
  lf.Underline = 1;
  lf.StrikeOut = 1;
  fonts::TResolvedFont r = fonts::Resolve(lf);
  EXPECT_EQ(r.Font.weight(), QFont::Bold);
  EXPECT_TRUE(r.Font.italic());
  EXPECT_TRUE(r.Font.underline());
  EXPECT_TRUE(r.Font.strikeOut());

  // A width asks for the face condensed or expanded to that average character width.
  LogFontW narrow = Lf(u"Arial", -20);
  fonts::TResolvedFont plain = fonts::Resolve(narrow);
  narrow.Width = 5;
  fonts::TResolvedFont condensed = fonts::Resolve(narrow);
  EXPECT_LT(QFontMetricsF(condensed.Font).horizontalAdvance("MMMM"),
            0.8 * QFontMetricsF(plain.Font).horizontalAdvance("MMMM"));

  size_t before = fonts::CacheSize();
  for (int i = 0; i < 50; ++i) fonts::Resolve(lf);
  EXPECT_EQ(fonts::CacheSize(), before);
}

TEST(Fonts, LogFontBytesRoundTripAndCanvasFontMaps) {
  TFont f;
  f.Name = "Arial";
  f.SetSize(14);
  EXPECT_EQ(f.Height, -19);
  EXPECT_EQ(f.Size(), 14);
  f.Height = -13;
  EXPECT_EQ(f.Size(), 10);
  f.Style = fsBold | fsUnderline;
  f.Pitch = fpFixed;
  f.Escapement = 900;
  LogFontW lf = fonts::FromTFont(f);
  EXPECT_EQ(lf.Height, -13);
  EXPECT_EQ(lf.Weight, 700);
  EXPECT_EQ(lf.Underline, 1);
  EXPECT_EQ(lf.Italic, 0);
  EXPECT_EQ(lf.PitchAndFamily, fonts::FIXED_PITCH);
  EXPECT_EQ(lf.Escapement, 900);
  EXPECT_EQ(lf.Face(), u"Arial");

  std::vector<uint8_t> bytes;
  lf.Write(bytes);
  ASSERT_EQ(bytes.size(), LogFontW::kSize);
  LogFontW back;
  ASSERT_TRUE(back.Read(bytes.data(), bytes.size()));
  EXPECT_EQ(back, lf);
  EXPECT_FALSE(back.Read(bytes.data(), 40));  // short

  // Faces longer than the field are cut, leaving the terminating zero.
  lf.SetFace(u"An exceedingly long face name that does not fit");
  EXPECT_EQ(lf.Face().size(), 31u);
}

TEST(Fonts, AdvancesAreWholePixelsPerCodeUnit) {
  fonts::TResolvedFont r = fonts::Resolve(Lf(u"Arial", -19));
  std::u16string text = u"iW\U0001F600x";
  auto adv = fonts::CharAdvances(r, text);
  ASSERT_EQ(adv.size(), text.size());
  EXPECT_LT(adv[0], adv[1]);  // i narrower than W
  EXPECT_EQ(adv[3], 0);       // second half of the pair
  // Liberation Sans is metric-compatible with Arial: "W" at 19 px is 17.9 px there.
  EXPECT_EQ(adv[1], 18);
}

// --- TQtCanvas pixels ----------------------------------------------------------------

TEST(QtCanvas, RectanglesLinesAndFillsCoverWindowsPixels) {
  QImage img = White(40, 40);
  {
    QPainter p(&img);
    TQtCanvas c(&p);
    c.Pen.Color = clBlack;
    c.Brush.Color = RGB(255, 0, 0);
    c.Rectangle(2, 2, 8, 8);  // outline on 2 and 7, red inside
    c.MoveTo(10, 2);
    c.LineTo(20, 2);  // pixels 10..19
    c.MoveTo(10, 5);
    c.LineTo(10, 12);  // pixels 5..11
    c.Brush.Color = RGB(0, 0, 255);
    c.FillRect(TRect{22, 2, 26, 6});  // exactly 22..25 x 2..5
    c.Pen.Style = psClear;
    c.Brush.Color = RGB(0, 255, 0);
    c.Rectangle(30, 2, 36, 8);  // without a pen: 30..34 x 2..6
    c.Pen.Style = psSolid;
    c.Polyline({{2, 20}, {8, 20}, {8, 26}});  // the last point left out
    c.Brush.Style = bsClear;
    c.Ellipse(20, 20, 30, 30);  // inside 20..29
  }
  img.save(QString::fromStdString((testpaths::Output("canvas") / "qt_pixels.png").string()));
  const QRgb black = qRgb(0, 0, 0), red = qRgb(255, 0, 0), white = qRgb(255, 255, 255);
  EXPECT_TRUE(IsColor(img, 2, 2, black));
  EXPECT_TRUE(IsColor(img, 7, 7, black));
  EXPECT_TRUE(IsColor(img, 7, 2, black));
  EXPECT_TRUE(IsColor(img, 3, 3, red));
  EXPECT_TRUE(IsColor(img, 6, 6, red));
  EXPECT_TRUE(IsColor(img, 8, 8, white));
  EXPECT_TRUE(IsColor(img, 8, 4, white));
  EXPECT_TRUE(IsColor(img, 10, 2, black));
  EXPECT_TRUE(IsColor(img, 19, 2, black));
  EXPECT_TRUE(IsColor(img, 20, 2, white));  // a line leaves out its end point
  EXPECT_TRUE(IsColor(img, 10, 11, black));
  EXPECT_TRUE(IsColor(img, 10, 12, white));
  EXPECT_TRUE(IsColor(img, 10, 3, white));
  EXPECT_TRUE(IsColor(img, 22, 2, qRgb(0, 0, 255)));
  EXPECT_TRUE(IsColor(img, 25, 5, qRgb(0, 0, 255)));
  EXPECT_TRUE(IsColor(img, 26, 5, white));
  EXPECT_TRUE(IsColor(img, 25, 6, white));
  EXPECT_TRUE(IsColor(img, 30, 2, qRgb(0, 255, 0)));
  EXPECT_TRUE(IsColor(img, 34, 6, qRgb(0, 255, 0)));
  EXPECT_TRUE(IsColor(img, 35, 6, white));
  EXPECT_TRUE(IsColor(img, 34, 7, white));
  EXPECT_TRUE(IsColor(img, 2, 20, black));
  EXPECT_TRUE(IsColor(img, 8, 20, black));
  EXPECT_TRUE(IsColor(img, 8, 25, black));
  EXPECT_TRUE(IsColor(img, 8, 26, white));
  int l = 99, r = -1, t = 99, b = -1;
  for (int y = 15; y < 35; ++y)
    for (int x = 15; x < 35; ++x)
      if (IsColor(img, x, y, black)) l = std::min(l, x), r = std::max(r, x), t = std::min(t, y), b = std::max(b, y);
  EXPECT_EQ(l, 20);
  EXPECT_EQ(r, 29);
  EXPECT_EQ(t, 20);
  EXPECT_EQ(b, 29);
}

TEST(QtCanvas, TextHangsFromItsTopLeftWithTheBrushBehind) {
  QImage img = White(200, 60);
  TSize ext;
  {
    QPainter p(&img);
    TQtCanvas c(&p);
    c.Font.Height = -19;
    c.Brush.Color = RGB(255, 255, 0);
    c.TextOut(10, 5, "Hg");
    ext = c.TextExtent("Hg");
    c.Brush.Style = bsClear;
    c.TextOut(100, 5, "Hg");
  }
  img.save(QString::fromStdString((testpaths::Output("canvas") / "qt_text.png").string()));
  EXPECT_GT(ext.cx, 20);
  EXPECT_NEAR(ext.cy, 22, 1);  // Arial 19 px: ascent + descent
  const QRgb yellow = qRgb(255, 255, 0);
  // The opaque cell runs from (10, 5) over the extent.
  EXPECT_TRUE(IsColor(img, 10, 5, yellow));
  EXPECT_TRUE(IsColor(img, 10 + ext.cx - 1, 5 + ext.cy - 1, yellow));
  EXPECT_FALSE(IsColor(img, 10 + ext.cx, 5, yellow));
  EXPECT_FALSE(IsColor(img, 10, 5 + ext.cy, yellow));
  EXPECT_TRUE(IsColor(img, 9, 5, qRgb(255, 255, 255)));
  // Transparent text leaves the background alone; ink lies within the cell.
  int inkTop = 1000, inkBottom = -1;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 95; x < 200; ++x)
      if (qGray(img.pixel(x, y)) < 128) {
        inkTop = std::min(inkTop, y);
        inkBottom = std::max(inkBottom, y);
      }
  EXPECT_GE(inkTop, 5);
  EXPECT_LE(inkBottom, 5 + ext.cy);
  EXPECT_LE(inkTop, 5 + 5);  // the cap of H sits close below the top of the cell
  EXPECT_TRUE(IsColor(img, 100, 5, qRgb(255, 255, 255)));
}

TEST(QtCanvas, EachGlyphStartsAtItsAdvance) {
  // A row of identical glyphs: the ink of each one starts where the advances say.
  const std::string text = "llllllllll";
  QImage img = White(300, 40);
  std::vector<int32_t> adv;
  {
    QPainter p(&img);
    TQtCanvas c(&p);
    c.Font.Height = -23;
    c.Brush.Style = bsClear;
    c.TextOut(7, 5, text);
    adv = fonts::CharAdvances(fonts::Resolve(fonts::FromTFont(c.Font)), ToUtf16(text));
  }
  const std::vector<int> starts = testink::InkColumnStarts(img, 100);
  ASSERT_EQ(starts.size(), text.size());
  int expected = starts[0];
  for (size_t i = 0; i < text.size(); ++i) {
    EXPECT_EQ(starts[i], expected) << i;
    expected += adv[i];
  }
}

TEST(QtCanvas, SystemColoursDrawInTheDesktopScheme) {
  EXPECT_EQ(ColorToRGB(clWindow), 0xFFFFFFu);
  EXPECT_EQ(ColorToRGB(clWindowText), 0x000000u);
  EXPECT_EQ(ColorToRGB(clNavy), 0x800000u);
  EXPECT_EQ(ColorToRGB(0x02123456), 0x123456u);
  EXPECT_EQ(ColorToRGB(clSystemColor | 200), 0u);
}
