// The recording canvas: what it writes must parse back to the records drawn, with a
// header whose counts, bounds and frame a strict reader accepts, and must play back
// as the same drawing done straight on a painter.
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numeric>

#include "gdi/emf_walk_fixture.h"
#include "gdi/player_support.h"
#include "platform/gdi/canvas.h"
#include "platform/gdi/emf_writer.h"
#include "platform/gdi/fonts.h"
#include "platform/errors.h"
#include "platform/screen.h"
#include "platform/streams.h"
#include "support/ink.h"
#include "support/test_paths.h"

using namespace emf;
using emftest::Walk;

namespace {

// The offscreen screen: 96 dpi, 800 x 800 pixels of 203 mm.
class MetafileCanvasTest : public ::testing::Test {
 protected:
  void SetUp() override { Screen().Fix(TScreenMetrics{96, 800, 800, 203, 203}); }
  void TearDown() override { Screen().Unfix(); }
};

uint32_t U32At(const std::vector<uint8_t>& b, size_t at) { return checked::LoadU32(b.data() + at); }
int32_t I32At(const std::vector<uint8_t>& b, size_t at) { return static_cast<int32_t>(U32At(b, at)); }

TRect RectAt(const std::vector<uint8_t>& b, size_t at) {
  return TRect{I32At(b, at), I32At(b, at + 4), I32At(b, at + 8), I32At(b, at + 12)};
}

// A small page with a bit of everything the report engine draws.
void DrawSample(TCanvas& c) {
  c.Brush.Color = RGB(255, 255, 255);
  c.FillRect(TRect{0, 0, 200, 120});
  c.Pen.Color = RGB(200, 0, 0);
  c.Brush.Color = RGB(0, 160, 0);
  c.Rectangle(10, 10, 60, 40);
  c.Pen.Width = 3;
  c.MoveTo(70, 15);
  c.LineTo(150, 15);
  c.Pen.Width = 1;
  c.Brush.Style = bsClear;
  c.Ellipse(70, 25, 130, 55);
  c.Polygon({{140, 30}, {190, 30}, {165, 60}});
  c.Font.Name = "Arial";
  c.Font.Height = -19;
  c.Font.Color = clNavy;
  c.TextOut(12, 70, "Relatórios .qrp");
  c.Brush.Style = bsSolid;
  c.Brush.Color = RGB(255, 255, 0);
  c.Font.Height = -13;
  c.Font.Color = clBlack;
  c.TextRect(TRect{10, 95, 90, 115}, 12, 97, "clipped text beyond the box");
}

std::vector<uint8_t> Record(int32_t w, int32_t h, void (*draw)(TCanvas&)) {
  TMetafile mf(w, h);
  {
    TMetafileCanvas c(mf);
    draw(c);
  }
  return mf.Bytes();
}

}  // namespace

TEST_F(MetafileCanvasTest, EmptyPageHasHeaderFrameAndEof) {
  TMetafile mf(794, 1123);
  { TMetafileCanvas c(mf); }
  const auto& b = mf.Bytes();
  ASSERT_TRUE(TMetafile::IsValidEmf(b.data(), b.size()));
  auto recs = Walk(b);
  ASSERT_EQ(emftest::Types(recs), (std::vector<uint32_t>{EMR_HEADER, EMR_EOF}));
  EXPECT_EQ(recs[0].size, kHeaderRecordSize);
  EXPECT_EQ(RectAt(b, 8), (TRect{0, 0, -1, -1}));  // nothing drawn
  // 794 * 203 * 100 / 800 and 1123 * 203 * 100 / 800, rounded to nearest.
  EXPECT_EQ(RectAt(b, 24), (TRect{0, 0, 20148, 28496}));
  EXPECT_EQ(U32At(b, 44), 0x10000u);
  EXPECT_EQ(U32At(b, 48), b.size());
  EXPECT_EQ(U32At(b, 52), 2u);
  EXPECT_EQ(checked::LoadU16(b.data() + 56), 1);  // the table holds only entry 0
  EXPECT_EQ(U32At(b, 60), 0u);                    // no description
  EXPECT_EQ(U32At(b, 64), 0u);
  EXPECT_EQ(U32At(b, 68), 0u);  // no palette
  EXPECT_EQ(I32At(b, 72), 800);
  EXPECT_EQ(I32At(b, 76), 800);
  EXPECT_EQ(I32At(b, 80), 203);
  EXPECT_EQ(I32At(b, 84), 203);
  EXPECT_EQ(I32At(b, 100), 203000);
  EXPECT_EQ(I32At(b, 104), 203000);
  // EMR_EOF: no palette entries, offset 16, the record's own size last.
  EXPECT_EQ(recs[1].size, 20u);
  EXPECT_EQ(recs[1].U32(b, 8), 0u);
  EXPECT_EQ(recs[1].U32(b, 12), 16u);
  EXPECT_EQ(recs[1].U32(b, 16), 20u);
}

TEST_F(MetafileCanvasTest, PixelSizeComesBackFromTheFrame) {
  struct Case { TScreenMetrics screen; int32_t w, h; };
  const Case cases[] = {
      {{96, 800, 800, 203, 203}, 794, 1123},    // A4 on the offscreen screen
      {{96, 1920, 1080, 508, 286}, 794, 1123},  // a desktop monitor
      {{96, 1024, 768, 271, 203}, 1123, 794},   // landscape on the default metrics
      {{120, 1366, 768, 344, 194}, 1, 1},
  };
  for (const Case& c : cases) {
    Screen().Fix(c.screen);
    TMetafile mf(c.w, c.h);
    { TMetafileCanvas canvas(mf); }
    TMetafile back;
    back.LoadFromBytes(mf.Bytes());
    EXPECT_NEAR(back.Width(), c.w, 1) << c.screen.HorzRes;
    EXPECT_NEAR(back.Height(), c.h, 1) << c.screen.VertRes;
  }
}

TEST_F(MetafileCanvasTest, RecordsParseBackInOrderWithConsistentObjects) {
  auto b = Record(200, 120, DrawSample);
  ASSERT_TRUE(TMetafile::IsValidEmf(b.data(), b.size()));
  auto recs = Walk(b);
  EXPECT_EQ(U32At(b, 48), b.size());
  EXPECT_EQ(U32At(b, 52), recs.size());
  EXPECT_EQ(emftest::CheckObjects(b), "");

  // The drawing verbs come out in the order drawn, each after the state it needs.
  std::vector<uint32_t> verbs;
  for (uint32_t t : emftest::Types(recs))
    if (t == EMR_RECTANGLE || t == EMR_MOVETOEX || t == EMR_LINETO || t == EMR_ELLIPSE ||
        t == EMR_POLYGON16 || t == EMR_EXTTEXTOUTW)
      verbs.push_back(t);
  EXPECT_EQ(verbs, (std::vector<uint32_t>{EMR_RECTANGLE /* FillRect */, EMR_RECTANGLE, EMR_MOVETOEX,
                                          EMR_LINETO, EMR_ELLIPSE, EMR_POLYGON16, EMR_EXTTEXTOUTW,
                                          EMR_MOVETOEX, EMR_EXTTEXTOUTW}));
  EXPECT_EQ(recs.front().type, EMR_HEADER);
  EXPECT_EQ(recs.back().type, EMR_EOF);

  // FillRect fills exactly its box: a rectangle one pixel larger under the null pen.
  size_t i = 1;
  while (recs[i].type != EMR_RECTANGLE) ++i;
  EXPECT_EQ(RectAt(b, recs[i].offset + 8), (TRect{0, 0, 201, 121}));
  bool nullPenSelected = false;
  for (size_t k = 1; k < i; ++k)
    if (recs[k].type == EMR_SELECTOBJECT && recs[k].U32(b, 8) == (kStockFlag | NULL_PEN)) nullPenSelected = true;
  EXPECT_TRUE(nullPenSelected);

  // Pen of width 3 in red, as a LOGPEN.
  bool widePen = false;
  for (const auto& r : recs)
    if (r.type == EMR_CREATEPEN && r.U32(b, 12) == PS_SOLID && r.I32(b, 16) == 3 && r.U32(b, 24) == RGB(200, 0, 0))
      widePen = true;
  EXPECT_TRUE(widePen);

  // The font record carries the full extended logical font with the face name.
  for (const auto& r : recs)
    if (r.type == EMR_EXTCREATEFONTINDIRECTW) {
      EXPECT_EQ(r.size, 12 + kExtLogFontWSize);
      fonts::LogFontW lf;
      ASSERT_TRUE(lf.Read(b.data() + r.offset + 12, fonts::LogFontW::kSize));
      EXPECT_EQ(lf.Face(), u"Arial");
      EXPECT_TRUE(lf.Height == -19 || lf.Height == -13);
      EXPECT_EQ(lf.Weight, 400);
    }

  // The table is as large as the most objects alive at once, plus entry 0: pen, brush
  // and font, each replaced by its successor after it was created.
  EXPECT_GE(checked::LoadU16(b.data() + 56), 4);
  EXPECT_LE(checked::LoadU16(b.data() + 56), 7);

  // The bounds are the union of what was drawn: the filled page box.
  EXPECT_EQ(RectAt(b, 8), (TRect{0, 0, 199, 119}));
}

TEST_F(MetafileCanvasTest, BoundsCoverWhatWasDrawnInclusive) {
  struct Case {
    const char* name;
    void (*draw)(TCanvas&);
    TRect bounds;
  };
  const Case cases[] = {
      {"rectangle", [](TCanvas& c) { c.Rectangle(10, 20, 30, 50); }, {10, 20, 29, 49}},
      {"null-pen rectangle",
       [](TCanvas& c) { c.Pen.Style = psClear; c.Rectangle(10, 20, 30, 50); }, {10, 20, 28, 48}},
      {"wide line",
       [](TCanvas& c) { c.Pen.Width = 4; c.MoveTo(10, 10); c.LineTo(40, 10); }, {8, 8, 42, 12}},
      {"fill", [](TCanvas& c) { c.FillRect(TRect{5, 6, 7, 8}); }, {5, 6, 6, 7}},
      {"clear fill draws nothing", [](TCanvas& c) { c.Brush.Style = bsClear; c.FillRect(TRect{5, 6, 7, 8}); },
       {0, 0, -1, -1}},
      {"polyline", [](TCanvas& c) { c.Polyline({{3, 9}, {12, 4}, {7, 20}}); }, {3, 4, 12, 20}},
      {"text clipped",
       [](TCanvas& c) { c.TextRect(TRect{0, 0, 10, 5}, 2, 1, "Wide text"); }, {2, 1, 9, 4}},
  };
  for (const Case& c : cases) {
    auto b = Record(100, 100, c.draw);
    EXPECT_EQ(RectAt(b, 8), c.bounds) << c.name;
    EXPECT_EQ(emftest::CheckObjects(b), "") << c.name;
  }
}

TEST_F(MetafileCanvasTest, TextCarriesTheAdvanceOfEveryCharacter) {
  const std::string text = "Vá, AWAY — ç";
  auto b = Record(300, 60, [](TCanvas& c) {
    c.Font.Height = -19;
    c.Brush.Style = bsClear;
    c.TextOut(5, 7, "Vá, AWAY — ç");
  });
  auto recs = Walk(b);
  const emftest::Record* t = nullptr;
  for (const auto& r : recs)
    if (r.type == EMR_EXTTEXTOUTW) t = &r;
  ASSERT_NE(t, nullptr);
  std::u16string u16 = ToUtf16(text);
  EXPECT_EQ(t->I32(b, 36), 5);  // reference point
  EXPECT_EQ(t->I32(b, 40), 7);
  ASSERT_EQ(t->U32(b, 44), u16.size());
  uint32_t offString = t->U32(b, 48), offDx = t->U32(b, 72);
  EXPECT_EQ(t->U32(b, 52), 0u);  // no options: neither clipped nor opaque rectangle
  ASSERT_LE(offDx + 4 * u16.size(), t->size);
  ASSERT_GE(offDx, offString + 2 * u16.size());
  std::u16string recorded;
  for (size_t i = 0; i < u16.size(); ++i) recorded += static_cast<char16_t>(checked::LoadU16(b.data() + t->offset + offString + 2 * i));
  EXPECT_EQ(recorded, u16);

  TFont f;
  f.Height = -19;
  auto adv = fonts::CharAdvances(fonts::Resolve(fonts::FromTFont(f)), u16);
  int64_t sum = 0;
  for (size_t i = 0; i < u16.size(); ++i) {
    EXPECT_EQ(t->I32(b, offDx + 4 * i), adv[i]) << i;
    EXPECT_GT(adv[i], 0) << i;
    sum += adv[i];
  }
  TMetafile probe(1, 1);
  TMetafileCanvas measure(probe);
  measure.Font = f;
  EXPECT_EQ(measure.TextWidth(text), sum);
  // Transparent text with the brush cleared; text colour said before the text.
  bool transparent = false, colour = false;
  for (const auto& r : recs) {
    if (r.type == EMR_SETBKMODE && r.U32(b, 8) == TRANSPARENT) transparent = true;
    if (r.type == EMR_SETTEXTCOLOR && r.U32(b, 8) == clBlack) colour = true;
  }
  EXPECT_TRUE(transparent);
  EXPECT_TRUE(colour);
}

TEST_F(MetafileCanvasTest, StateIsRecordedOnlyWhenItChanges) {
  auto b = Record(100, 100, [](TCanvas& c) {
    for (int i = 0; i < 5; ++i) c.Rectangle(i, i, i + 10, i + 10);
    c.Refresh();
    c.Rectangle(0, 0, 5, 5);
  });
  auto types = emftest::Types(Walk(b));
  EXPECT_EQ(std::count(types.begin(), types.end(), EMR_CREATEPEN), 2);  // once, and once after Refresh
  EXPECT_EQ(std::count(types.begin(), types.end(), EMR_CREATEBRUSHINDIRECT), 2);
  EXPECT_EQ(std::count(types.begin(), types.end(), EMR_RECTANGLE), 6);
  EXPECT_EQ(emftest::CheckObjects(b), "");
}

TEST_F(MetafileCanvasTest, LargeCoordinatesUseThirtyTwoBitPoints) {
  auto b = Record(100, 100, [](TCanvas& c) { c.Polygon({{0, 0}, {70000, 0}, {0, 10}}); });
  auto types = emftest::Types(Walk(b));
  EXPECT_NE(std::find(types.begin(), types.end(), EMR_POLYGON), types.end());
  EXPECT_EQ(std::find(types.begin(), types.end(), EMR_POLYGON16), types.end());
}

namespace {
// Save depth over the records: never below zero, and back to zero at the end.
bool SavesBalance(const std::vector<uint8_t>& b) {
  int64_t depth = 0;
  for (const auto& r : Walk(b)) {
    if (r.type == EMR_SAVEDC) ++depth;
    if (r.type == EMR_RESTOREDC) {
      int32_t n = r.I32(b, 8);
      if (n >= 0) return false;  // we only write relative restores
      depth += n;
      if (depth < 0) return false;
    }
  }
  return depth == 0;
}
}  // namespace

TEST_F(MetafileCanvasTest, StretchDrawReplaysTheInnerRecordsPlaced) {
  TMetafile inner(200, 120);
  { TMetafileCanvas c(inner); DrawSample(c); }
  TMetafile outer(300, 200);
  {
    TMetafileCanvas c(outer);
    c.Rectangle(0, 0, 5, 5);  // our own objects are alive around the picture
    c.StretchDraw(TRect{10, 20, 110, 80}, inner);
    c.Rectangle(5, 5, 9, 9);
  }
  const auto& b = outer.Bytes();
  ASSERT_TRUE(TMetafile::IsValidEmf(b.data(), b.size()));
  EXPECT_EQ(emftest::CheckObjects(b), "");
  EXPECT_TRUE(SavesBalance(b));
  auto recs = Walk(b);
  auto types = emftest::Types(recs);
  // The inner drawing verbs are all there, once, between the bracket.
  auto count = [&](uint32_t t) { return std::count(types.begin(), types.end(), t); };
  EXPECT_EQ(count(EMR_EXTTEXTOUTW), 2);
  EXPECT_EQ(count(EMR_ELLIPSE), 1);
  EXPECT_EQ(count(EMR_RECTANGLE), 4);
  EXPECT_EQ(count(EMR_HEADER), 1);
  EXPECT_EQ(count(EMR_EOF), 1);
  // The placement: 200 x 120 reference pixels onto 100 x 60 at (10, 20).
  const emftest::Record* xf = nullptr;
  for (const auto& r : recs)
    if (r.type == EMR_SETWORLDTRANSFORM) { xf = &r; break; }
  ASSERT_NE(xf, nullptr);
  checked::Reader rd(b.data() + xf->offset + 8, 24);
  EXPECT_FLOAT_EQ(rd.F32(), 0.5f);
  EXPECT_FLOAT_EQ(rd.F32(), 0.0f);
  EXPECT_FLOAT_EQ(rd.F32(), 0.0f);
  EXPECT_FLOAT_EQ(rd.F32(), 0.5f);
  EXPECT_FLOAT_EQ(rd.F32(), 10.0f);
  EXPECT_FLOAT_EQ(rd.F32(), 20.0f);
  // Bounds: ours plus the placed picture (its page box, 200 x 120, halved).
  EXPECT_EQ(RectAt(b, 8), (TRect{0, 0, 109, 79}));
}

TEST_F(MetafileCanvasTest, StretchDrawKeepsAHostilePictureInsideItsBracket) {
  // A picture that restores states it never saved, selects and deletes objects that do
  // not exist, and creates one it never deletes.
  emf::EmfWriter w;
  w.OneU32(EMR_RESTOREDC, static_cast<uint32_t>(-3));
  w.OneU32(EMR_SELECTOBJECT, 9);
  w.OneU32(EMR_DELETEOBJECT, 4);
  RecordBuilder pen(EMR_CREATEPEN);
  pen.U32(1).U32(PS_SOLID).Point(1, 0).U32(0x0000FF);
  w.Add(pen);
  w.OneU32(EMR_SELECTOBJECT, 1);
  w.Simple(EMR_SAVEDC);
  w.OneU32(EMR_RESTOREDC, 5);  // absolute, beyond its one save
  w.OneU32(EMR_RESTOREDC, 1);  // absolute, its own first save
  w.RectRecord(EMR_RECTANGLE, TRect{1, 1, 50, 50});
  emf::HeaderDevice dev{{100, 100}, 800, 800, 203, 203};
  TMetafile inner;
  inner.LoadFromBytes(w.Finish(dev, 2));

  TMetafile outer(100, 100);
  {
    TMetafileCanvas c(outer);
    c.Rectangle(0, 0, 5, 5);
    c.StretchDraw(TRect{0, 0, 100, 100}, inner);
    c.Rectangle(0, 0, 5, 5);
  }
  const auto& b = outer.Bytes();
  ASSERT_TRUE(TMetafile::IsValidEmf(b.data(), b.size()));
  EXPECT_EQ(emftest::CheckObjects(b), "");
  EXPECT_TRUE(SavesBalance(b));
}

// --- played back --------------------------------------------------------------------

namespace {

QImage WhiteImage(int w, int h) {
  QImage img(w, h, QImage::Format_RGB32);
  img.fill(Qt::white);
  return img;
}

QImage DrawDirect(int w, int h, const std::function<void(TCanvas&)>& draw) {
  QImage img = WhiteImage(w, h);
  QPainter p(&img);
  TQtCanvas c(&p);
  draw(c);
  return img;
}

TMetafile RecordMf(int w, int h, const std::function<void(TCanvas&)>& draw) {
  TMetafile mf(w, h);
  {
    TMetafileCanvas c(mf);
    draw(c);
  }
  return mf;
}

QImage Play(const TMetafile& mf, int w, int h) {
  QImage img = WhiteImage(w, h);
  QPainter p(&img);
  TQtCanvas c(&p);
  c.StretchDraw(TRect{0, 0, w, h}, mf);
  return img;
}

// The share of pixels of `a` that no pixel of `b` within one pixel matches to within
// `tolerance` in every channel, and the other way round. Edges may fall a pixel apart
// or be smoothed by the player (a half-covered pixel lies halfway between the colours,
// hence the tolerance); a shape in the wrong place, colour or size still shows.
double Differing(const QImage& a, const QImage& b, int tolerance = 130) {
  if (a.size() != b.size()) return 1.0;
  auto close = [&](QRgb p, QRgb q) {
    return std::abs(qRed(p) - qRed(q)) <= tolerance && std::abs(qGreen(p) - qGreen(q)) <= tolerance &&
           std::abs(qBlue(p) - qBlue(q)) <= tolerance;
  };
  auto unmatched = [&](const QImage& x, const QImage& y) {
    int64_t n = 0;
    for (int j = 0; j < x.height(); ++j)
      for (int i = 0; i < x.width(); ++i) {
        bool found = false;
        for (int dj = -1; dj <= 1 && !found; ++dj)
          for (int di = -1; di <= 1 && !found; ++di) {
            int u = i + di, v = j + dj;
            if (u >= 0 && v >= 0 && u < y.width() && v < y.height() && close(x.pixel(i, j), y.pixel(u, v))) found = true;
          }
        if (!found) ++n;
      }
    return n;
  };
  return double(std::max(unmatched(a, b), unmatched(b, a))) / (double(a.width()) * a.height());
}

void Save(const QImage& img, const std::string& name) {
  img.save(QString::fromStdString((testpaths::Output("canvas") / name).string()));
}

// The intro page's text: seven centred lines of navy Arial 14 points in a box 20.58 mm
// from the left and 16.35 mm from the top of an A4 page at 96 dpi.
void DrawIntroLikePage(TCanvas& c) {
  const char* lines[] = {
      "", "Este aplicativo possibilita a visualização e impressão de relatórios ",
      "\".qrp\" em computadores que não possuem o Corvane instalado.", "",
      "Caso necessite utilizar um relatório gerado no Corvane em outro ",
      "computador, grave o relatório (em um disquete, por exemplo) e ",
      "utilize este aplicativo para abrir o arquivo \".qrp\" gerado. "};
  c.Font.Name = "Arial";
  c.Font.SetSize(14);
  c.Font.Color = clNavy;
  c.Brush.Style = bsSolid;
  c.Brush.Color = clWindow;
  const TRect box{78, 62, 78 + 577, 62 + 185};
  c.FillRect(box);
  int y = box.Top;
  for (const char* line : lines) {
    int w = c.TextWidth(line);
    c.TextRect(box, box.Left + (box.Width() - w) / 2, y, line);
    y += c.TextHeight("Ag");
  }
}

}  // namespace

TEST_F(MetafileCanvasTest, PlaybackMatchesDirectDrawing) {
  struct Case { const char* name; int w, h; std::function<void(TCanvas&)> draw; };
  const Case cases[] = {
      {"sample", 200, 120, DrawSample},
      {"intro", 794, 1123, DrawIntroLikePage},
      {"pens", 120, 80, [](TCanvas& c) {
         const TPenStyle styles[] = {psSolid, psSolid, psInsideFrame};
         for (int i = 0; i < 3; ++i) {
           c.Pen.Style = styles[i];
           c.Pen.Width = i == 0 ? 1 : 2 * i + 1;
           c.MoveTo(5, 5 + i * 8);
           c.LineTo(115, 5 + i * 8);
         }
         c.Pen.Style = psInsideFrame;
         c.Pen.Width = 4;
         c.Brush.Style = bsDiagCross;
         c.Brush.Color = RGB(0, 0, 200);
         c.Rectangle(10, 55, 60, 78);
         c.Pen.Style = psClear;
         c.Brush.Style = bsSolid;
         c.RoundRect(70, 55, 115, 78, 10, 10);
       }},
  };
  for (const Case& c : cases) {
    QImage direct = DrawDirect(c.w, c.h, c.draw);
    TMetafile mf = RecordMf(c.w, c.h, c.draw);
    QImage played = Play(mf, c.w, c.h);
    Save(direct, std::string(c.name) + "_direct.png");
    Save(played, std::string(c.name) + "_played.png");
    EXPECT_LT(Differing(direct, played), 0.002) << c.name;
  }
}

TEST_F(MetafileCanvasTest, PlayedGlyphsStartAtTheirRecordedAdvances) {
  const std::string text = "llllllllll";
  TMetafile mf = RecordMf(300, 40, [&](TCanvas& c) {
    c.Font.Height = -23;
    c.Brush.Style = bsClear;
    c.TextOut(7, 5, text);
  });
  QImage img = Play(mf, 300, 40);
  // The advances as recorded.
  std::vector<int32_t> dx;
  for (const auto& r : Walk(mf.Bytes()))
    if (r.type == EMR_EXTTEXTOUTW)
      for (uint32_t i = 0; i < r.U32(mf.Bytes(), 44); ++i) dx.push_back(r.I32(mf.Bytes(), r.U32(mf.Bytes(), 72) + 4 * i));
  ASSERT_EQ(dx.size(), text.size());
  const std::vector<int> starts = testink::InkColumnStarts(img, 100);
  ASSERT_EQ(starts.size(), text.size());
  for (size_t i = 1; i < starts.size(); ++i) EXPECT_EQ(starts[i] - starts[i - 1], dx[i - 1]) << i;
}

TEST_F(MetafileCanvasTest, StretchDrawComposesThePictureTransformsInTheirOrder) {
  // A picture moved 10 to the right, then scaled by 2 with its world transform: applied
  // first when left-multiplied (the box lands at 10..30), after the move when
  // right-multiplied (20..40). Stretch-drawn onto its own size, the picture must land
  // where it would have on its own.
  struct Case {
    uint32_t mode;
    QRect box;
  };
  for (const Case& c : {Case{MWT_LEFTMULTIPLY, QRect(QPoint(10, 0), QPoint(30, 20))},
                        Case{MWT_RIGHTMULTIPLY, QRect(QPoint(20, 0), QPoint(40, 20))}}) {
    SCOPED_TRACE(c.mode);
    emf::EmfWriter w;
    RecordBuilder move(EMR_SETWORLDTRANSFORM);
    move.F32(1).F32(0).F32(0).F32(1).F32(10).F32(0);
    w.Add(move);
    RecordBuilder scale(EMR_MODIFYWORLDTRANSFORM);
    scale.F32(2).F32(0).F32(0).F32(2).F32(0).F32(0).U32(c.mode);
    w.Add(scale);
    w.RectRecord(EMR_RECTANGLE, TRect{0, 0, 10, 10});
    w.AddBounds(0, 0, 99, 99);
    TMetafile inner;
    inner.LoadFromBytes(w.Finish(emf::HeaderDevice{{100, 100}, 1000, 1000, 250, 250}, 1));
    TMetafile outer(100, 100);
    {
      TMetafileCanvas canvas(outer);
      canvas.StretchDraw(TRect{0, 0, 100, 100}, inner);
    }
    for (const TMetafile* mf : {&inner, &outer}) {
      const QRect ink = playertest::InkedBounds(Play(*mf, 100, 100));
      EXPECT_LE((ink.topLeft() - c.box.topLeft()).manhattanLength(), 1) << ink.x() << "," << ink.y();
      EXPECT_LE((ink.bottomRight() - c.box.bottomRight()).manhattanLength(), 2) << ink.right() << "," << ink.bottom();
    }
  }
}

TEST_F(MetafileCanvasTest, StretchDrawnPicturePlaysAsTheDirectStretchDraw) {
  // Pictures that replay as records, and one that needs a mapping mode and comes as a
  // bitmap; all must look like the picture stretched straight onto the image.
  TMetafile own = RecordMf(200, 120, DrawSample);
  TMetafile mapped;
  {
    TFileStream fs((testpaths::Corpus("mapping") / "anisotropic.emf").string(), fmOpenRead);
    mapped.LoadFromStream(fs);
  }
  TMetafile windows;  // a page from a Windows program in device units: replayed
  {
    TFileStream fs((testpaths::Corpus("real") / "page-150.emf").string(), fmOpenRead);
    windows.LoadFromStream(fs);
  }
  struct Case { const char* name; const TMetafile* inner; uint32_t form; };
  const Case cases[] = {{"replayed", &own, EMR_SAVEDC},
                        {"windows", &windows, EMR_SAVEDC},
                        {"bitmap", &mapped, EMR_STRETCHDIBITS}};
  for (const Case& k : cases) {
    auto draw = [&](TCanvas& c) {
      c.Brush.Color = RGB(230, 230, 230);
      c.FillRect(TRect{0, 0, 300, 200});
      c.StretchDraw(TRect{20, 30, 280, 186}, *k.inner);
    };
    QImage direct = DrawDirect(300, 200, draw);
    TMetafile mf = RecordMf(300, 200, draw);
    auto types = emftest::Types(Walk(mf.Bytes()));
    EXPECT_NE(std::find(types.begin(), types.end(), k.form), types.end()) << k.name;
    EXPECT_EQ(emftest::CheckObjects(mf.Bytes()), "") << k.name;
    QImage played = Play(mf, 300, 200);
    Save(direct, std::string("stretch_") + k.name + "_direct.png");
    Save(played, std::string("stretch_") + k.name + "_played.png");
    EXPECT_LT(Differing(direct, played), 0.01) << k.name;
  }
}

TEST_F(MetafileCanvasTest, CorpusPicturesStretchDrawnKeepTheRecordingSound) {
  // Real pictures from Windows programs, replayed or turned into bitmaps: whatever they
  // hold, our metafile stays valid, its objects consistent and its saves balanced.
  int replayed = 0, pictures = 0;
  for (const char* folder : {"real", "mapping", "damaged"}) {
    for (const auto& entry : std::filesystem::directory_iterator(testpaths::Corpus(folder))) {
      if (entry.path().extension() != ".emf") continue;
      std::ifstream in(entry.path(), std::ios::binary);
      std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      TMetafile inner;
      try {
        inner.LoadFromBytes(bytes);
      } catch (const EInvalidGraphic&) {
        continue;  // not a picture the container takes
      }
      TMetafile outer(200, 280);
      {
        TMetafileCanvas c(outer);
        c.Rectangle(0, 0, 200, 280);
        c.TextOut(2, 2, "x");
        c.StretchDraw(TRect{10, 10, 190, 270}, inner);
        c.TextOut(2, 250, "y");
      }
      const auto& b = outer.Bytes();
      SCOPED_TRACE(entry.path().filename().string());
      ASSERT_TRUE(TMetafile::IsValidEmf(b.data(), b.size()));
      EXPECT_EQ(emftest::CheckObjects(b), "");
      EXPECT_TRUE(SavesBalance(b));
      auto types = emftest::Types(Walk(b));
      bool asBitmap = std::find(types.begin(), types.end(), EMR_STRETCHDIBITS) != types.end() &&
                      std::find(types.begin(), types.end(), EMR_SAVEDC) == types.end();
      (asBitmap ? pictures : replayed)++;
      EXPECT_EQ(std::count(types.begin(), types.end(), EMR_GDICOMMENT), 0);
    }
  }
  EXPECT_GT(replayed, 0);
  EXPECT_GT(pictures, 0);
}
