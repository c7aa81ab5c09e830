// The player, record family by record family: tiny EMFs built byte by byte, played
// into an image (pixels that matter) or into the dump device (exact geometry).
#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gdi/player_support.h"
#include "platform/gdi/emf_format.h"
#include "platform/gdi/fonts.h"

using namespace emf;
using namespace playertest;

namespace {

// Builds records into an EmfWriter with short names for the common ones.
struct TB {
  // The writer belongs to the caller; this struct only appends to it, so the order of the chained
  // calls is the order of the records in the file. Tests that need a layout without a short name
  // here build it themselves and hand it to w.Add between the chained calls.
  EmfWriter& w;

  // The values go out one after another as 32-bit words right after the type, so this serves only
  // records made of 32-bit fields. A float has to be passed as its bit pattern: 0x42b40000, which
  // the angle arcs use, is 90.0f. An unsigned value above the int32 range must be cast, since a
  // braced list refuses the narrowing.
  TB& Rec(uint32_t type, std::initializer_list<int32_t> values) {
    RecordBuilder r(type);
    for (int32_t v : values) r.I32(v);
    w.Add(r);
    return *this;
  }
  TB& Pen(uint32_t index, uint32_t style, int32_t width, uint32_t color) {
    // A logical pen keeps its width in a point of which only x counts; the 0 after the width is
    // that unused y. Leaving it out would shift the colour into its place.
    return Rec(EMR_CREATEPEN, {int32_t(index), int32_t(style), width, 0, int32_t(color)});
  }
  TB& ExtPen(uint32_t index, uint32_t style, uint32_t width, uint32_t color, std::vector<uint32_t> dashes = {}) {
    RecordBuilder r(EMR_EXTCREATEPEN);
    // The four zeros after the index are the offset and size of a bitmap header and of its bits,
    // which only a pen with a pattern brush has. The pen itself follows, and its last fixed field
    // counts the dash lengths behind it: none for an empty vector, two for {8, 4}.
    r.U32(index).U32(0).U32(0).U32(0).U32(0);
    r.U32(style).U32(width).U32(BS_SOLID).U32(color).U32(0).U32(uint32_t(dashes.size()));
    for (uint32_t d : dashes) r.U32(d);
    w.Add(r);
    return *this;
  }
  TB& Brush(uint32_t index, uint32_t style, uint32_t color, uint32_t hatch = 0) {
    // The hatch field is written for other styles too, because the record has one fixed size; it
    // means something only together with BS_HATCHED.
    return Rec(EMR_CREATEBRUSHINDIRECT, {int32_t(index), int32_t(style), int32_t(color), int32_t(hatch)});
  }
  TB& Select(uint32_t index) { return Rec(EMR_SELECTOBJECT, {int32_t(index)}); }
  // The flag bit in the index tells the player to take one of the system's ready-made objects and
  // not an entry of the page's own table, so a stock object needs no create record first.
  TB& Stock(uint32_t index) { return Select(kStockFlag | index); }
  TB& Rect(int l, int t, int r, int b) { return Rec(EMR_RECTANGLE, {l, t, r, b}); }
  TB& Move(int x, int y) { return Rec(EMR_MOVETOEX, {x, y}); }
  TB& Line(int x, int y) { return Rec(EMR_LINETO, {x, y}); }
  TB& U32(uint32_t type, uint32_t v) { return Rec(type, {int32_t(v)}); }
  TB& None(uint32_t type) { return Rec(type, {}); }
  // A polygon record of 32-bit (or 16-bit) points.
  TB& Poly(uint32_t type, const std::vector<QPoint>& pts, bool small = false) {
    // The bounds are the fixed box 0 to 100 and not the box of the points, so tests can pass
    // points far outside it and see them drawn from their coordinates alone. With small set, a
    // coordinate must lie within -32768 to 32767, or the cast changes it; two 16-bit values make
    // four bytes, so the record stays aligned for any number of points.
    RecordBuilder r(type);
    r.Rect(TRect{0, 0, 100, 100}).U32(uint32_t(pts.size()));
    for (const QPoint& p : pts) {
      if (small) r.I16(int16_t(p.x())).I16(int16_t(p.y()));
      else r.I32(p.x()).I32(p.y());
    }
    w.Add(r);
    return *this;
  }
  TB& PolyPolygon(const std::vector<std::vector<QPoint>>& polys) {
    RecordBuilder r(EMR_POLYPOLYGON);
    // The layout puts the number of polygons and the total of their points first, then one count
    // per polygon, then the points without any separators. Two squares give 2, 8, 4, 4 and eight
    // points; a wrong count would move the border between the figures.
    uint32_t total = 0;
    for (const auto& p : polys) total += uint32_t(p.size());
    r.Rect(TRect{0, 0, 100, 100}).U32(uint32_t(polys.size())).U32(total);
    for (const auto& p : polys) r.U32(uint32_t(p.size()));
    for (const auto& p : polys)
      for (const QPoint& q : p) r.I32(q.x()).I32(q.y());
    w.Add(r);
    return *this;
  }
  TB& Font(uint32_t index, int32_t height, const char* face = "Arial", int32_t escapement = 0, uint8_t underline = 0) {
    // The zero passed after the height leaves that field of the font at its default. The
    // escapement is in tenths of a degree, so 900 turns the baseline upright; strike-out has no
    // parameter here, and a test that needs it writes the logical font itself.
    AddFont(w, index, face, height, 0, escapement, underline);
    return *this;
  }
  // EMR_EXTTEXTOUTW: reference, options, rectangle, text and its advances.
  TB& TextW(int x, int y, const std::u16string& text, std::vector<int32_t> dx, uint32_t options = 0,
            TRect rect = {}, uint32_t type = EMR_EXTTEXTOUTW, uint32_t mode = GM_COMPATIBLE) {
    // Both text records share the fixed part and differ only in the width of a character. For the
    // 8-bit form each char16_t is cut to its low byte, so the text must hold code page bytes, as
    // "\x80" does for the euro sign, and not Unicode values above 0xFF.
    const bool wide = type == EMR_EXTTEXTOUTW;
    RecordBuilder r(type);
    // The bounds 0, 0, -1, -1 are an empty rectangle: the text must be placed from its reference
    // point, without help from the bounds. The mode and the two scale factors follow.
    r.Rect(TRect{0, 0, -1, -1}).U32(mode).F32(1).F32(1);
    const uint32_t chars = uint32_t(text.size());
    const uint32_t textBytes = (wide ? 2 : 1) * chars;
    const uint32_t offString = kExtTextOutWFixed;
    // The advances start at the next multiple of four after the string: three wide characters take
    // 6 bytes, so the array begins 8 bytes past offString. A zero offset says that there is no
    // array. When one is given it needs an entry for each character, since the record holds no
    // separate count for it.
    const uint32_t offDx = dx.empty() ? 0 : offString + ((textBytes + 3) / 4) * 4;
    r.Point(x, y).U32(chars).U32(offString).U32(options).Rect(rect).U32(offDx);
    for (char16_t c : text) {
      if (wide) r.I16(int16_t(c));
      else {
        const uint8_t b = uint8_t(c);
        r.Bytes(&b, 1);
      }
    }
    // This padding has to agree with the rounding in offDx. Without it, the advances after an odd
    // number of wide characters would begin two bytes before the place the offset names.
    r.Pad4();
    for (int32_t d : dx) r.I32(d);
    w.Add(r);
    return *this;
  }
};

std::vector<uint8_t> Build(const std::function<void(TB&)>& body, int w = 100, int h = 100) {
  // The TB lives only while Emf runs the callback, so a body must not keep a reference to it. At
  // the default 100 by 100, one logical unit is one pixel of the usual test image, which is why
  // the tests can probe pixels at the coordinates they drew with.
  return Emf([&](EmfWriter& writer) {
    TB b{writer};
    body(b);
  }, w, h);
}

// A plain substring search, so an expected text may be the beginning of a longer verb. Where the
// end matters the tests include what comes next: "w4 " with its space does not match a width of
// 40, and "L 20,20 pen" proves that no further point follows.
bool Has(const std::string& dump, const std::string& what) { return dump.find(what) != std::string::npos; }

// A bottom-up 24-bit DIB (BITMAPINFOHEADER and bits) from rows given top first.
std::vector<uint8_t> Dib24(const std::vector<std::vector<QRgb>>& rowsTopFirst, bool topDown = false) {
  // The first row gives the width, so there must be at least one row, and the others must not be
  // shorter than the first.
  const int h = int(rowsTopFirst.size()), w = int(rowsTopFirst[0].size());
  RecordBuilder hdr(0);  // only for its little-endian helpers; the type/size words are cut off
  // A negative height is how a DIB says that its first stored row is the top one. The six zeros at
  // the end complete the 40-byte header: image size, resolution and colour counts, none of which
  // an uncompressed 24-bit image needs.
  hdr.U32(40).I32(w).I32(topDown ? -h : h).I16(1).I16(24).U32(BI_RGB).U32(0).U32(0).U32(0).U32(0).U32(0);
  std::vector<uint8_t> out = hdr.Finish();
  out.erase(out.begin(), out.begin() + 8);
  // DIB rows are padded to whole 32-bit words: two pixels take 6 bytes and are stored in 8, one
  // pixel takes 3 and is stored in 4. Without the padding the second row would be read from the
  // wrong byte.
  const int stride = (w * 3 + 3) / 4 * 4;
  for (int i = 0; i < h; ++i) {
    // A bottom-up image stores the last row first: with two rows, step 0 writes row 1 and step 1
    // writes row 0. In both orders the caller gives the same rows and should see the same picture.
    const auto& row = rowsTopFirst[topDown ? i : h - 1 - i];
    std::vector<uint8_t> line(stride, 0);
    for (int x = 0; x < w; ++x) {
      // The bytes of a 24-bit pixel run blue, green, red, the reverse of a COLORREF in a record.
      line[x * 3] = uint8_t(qBlue(row[x]));
      line[x * 3 + 1] = uint8_t(qGreen(row[x]));
      line[x * 3 + 2] = uint8_t(qRed(row[x]));
    }
    out.insert(out.end(), line.begin(), line.end());
  }
  return out;
}

// EMR_STRETCHDIBITS of a DIB onto (x, y, cx, cy).
void StretchDib(TB& b, const std::vector<uint8_t>& dib, int x, int y, int cx, int cy, uint32_t rop = SRCCOPY) {
  // The source size comes from the DIB's own header, width at offset 4 and height at 8, so the
  // whole bitmap is drawn. The height of a top-down image is negative there, while the record's
  // source extent has to be positive.
  const int32_t w = int32_t(checked::LoadU32(dib.data() + 4));
  const int32_t h = std::abs(int32_t(checked::LoadU32(dib.data() + 8)));
  RecordBuilder r(EMR_STRETCHDIBITS);
  // The fixed part is 8 bytes of type and size, 16 of bounds and fourteen 32-bit fields, 80 in
  // all. The DIB is appended right there, so its header lies at 80 and its pixels at 120; a field
  // added below without changing this number would break both offsets.
  const uint32_t fixed = 80;
  r.Rect(TRect{x, y, x + cx - 1, y + cy - 1}).I32(x).I32(y).I32(0).I32(0).I32(w).I32(h);
  r.U32(fixed).U32(40).U32(fixed + 40).U32(uint32_t(dib.size() - 40)).U32(DIB_RGB_COLORS).U32(rop).I32(cx).I32(cy);
  r.Bytes(dib.data(), dib.size());
  b.w.Add(r);
}

// These are pixels as Qt returns them, with red in the high colour byte and full alpha. They are
// for comparing with the image and for filling DIB rows, not for writing into records.
const QRgb kRed = qRgb(255, 0, 0), kGreen = qRgb(0, 255, 0), kBlue = qRgb(0, 0, 255), kWhite = qRgb(255, 255, 255),
           kBlack = qRgb(0, 0, 0);
// The same colours in the order records use, red in the lowest byte. Mixing the two sets swaps red
// and blue without any compile error, as both are plain 32-bit integers.
constexpr uint32_t kRedRef = 0x0000FF, kBlueRef = 0xFF0000, kGreenRef = 0x00FF00;

}  // namespace

// ------------------------------------------------------------------ lines and shapes

TEST(PlayerLines, LineLiesWhereItWasDrawn) {
  const auto emf = Build([](TB& b) { b.Move(10, 50).Line(90, 50); });
  const QImage img = Render(emf);
  // The image test accepts the row on either side of y = 50, because a line one pixel wide may be
  // rounded to either. The exact coordinates are held by the dump below.
  EXPECT_TRUE(Dark(img.pixel(50, 50)) || Dark(img.pixel(50, 49)));
  EXPECT_FALSE(Dark(img.pixel(50, 45)));
  EXPECT_FALSE(Dark(img.pixel(5, 50)));
  EXPECT_TRUE(Has(Dump(emf), "stroke M 10,50 L 90,50 pen #000000 w1"));
}

TEST(PlayerLines, SixteenAndThirtyTwoBitFormsDrawAlike) {
  const std::vector<QPoint> pts{{10, 10}, {90, 10}, {50, 90}};
  for (auto [wide, small] : {std::pair{EMR_POLYGON, EMR_POLYGON16}, std::pair{EMR_POLYLINE, EMR_POLYLINE16},
                             std::pair{EMR_POLYBEZIER, EMR_POLYBEZIER16}}) {
    // A Bézier record needs a start point and then three points per curve, so the three shared
    // points get a fourth. With three, there would be no complete curve to compare.
    std::vector<QPoint> p = pts;
    if (wide == EMR_POLYBEZIER) p.push_back({90, 90});
    const std::string a = Dump(Build([&](TB& b) { b.Poly(wide, p); }));
    const std::string c = Dump(Build([&](TB& b) { b.Poly(small, p, true); }));
    // The whole dumps are compared, so geometry, pen and fill must all agree between the two
    // widths. The search for the first point is there because two empty dumps would be equal as
    // well.
    EXPECT_EQ(a, c);
    EXPECT_TRUE(Has(a, "M 10,10")) << a;
  }
}

TEST(PlayerLines, PolylineToAndBezierToContinueFromTheCurrentPosition) {
  // None of these records but the first holds its starting point. The polyline leaves the position
  // at its last point 20,20, the curve starts there and leaves it at its end point 50,50, not at a
  // control point, and the final line shows where that was.
  const std::string d = Dump(Build([](TB& b) {
    b.Move(5, 5).Poly(EMR_POLYLINETO, {{20, 5}, {20, 20}});
    b.Poly(EMR_POLYBEZIERTO, {{30, 20}, {40, 30}, {50, 50}});
    b.Line(60, 60);
  }));
  EXPECT_TRUE(Has(d, "stroke M 5,5 L 20,5 L 20,20 pen")) << d;
  EXPECT_TRUE(Has(d, "stroke M 20,20 C 30,20 40,30 50,50 pen")) << d;
  EXPECT_TRUE(Has(d, "stroke M 50,50 L 60,60 pen")) << d;
}

TEST(PlayerShapes, FillModeDecidesWhetherTheInnerSquareIsFilled) {
  // Two squares wound the same way: the inner one is a hole when alternating, filled
  // when winding.
  const std::vector<std::vector<QPoint>> squares{{{10, 10}, {90, 10}, {90, 90}, {10, 90}},
                                                 {{30, 30}, {70, 30}, {70, 70}, {30, 70}}};
  struct Case {
    uint32_t Mode;
    bool InnerFilled;
  };
  for (Case c : {Case{ALTERNATE, false}, Case{WINDING, true}}) {
    const QImage img = Render(Build([&](TB& b) {
      b.Stock(BLACK_BRUSH).Stock(NULL_PEN).U32(EMR_SETPOLYFILLMODE, c.Mode).PolyPolygon(squares);
    }));
    // The pixel at 20,50 lies between the squares and at 95,50 outside both. The centre lies
    // inside both: a ray from it crosses two edges, an even number, so it is a hole when
    // alternating, but the squares turn the same way and give a winding number of 2, which fills
    // it.
    EXPECT_TRUE(Dark(img.pixel(20, 50))) << c.Mode;
    EXPECT_EQ(Dark(img.pixel(50, 50)), c.InnerFilled) << c.Mode;
    EXPECT_FALSE(Dark(img.pixel(95, 50))) << c.Mode;
  }
}

TEST(PlayerShapes, PieFillsTheSweptSideInTheArcDirection) {
  // Start at 3 o'clock, end at 12 o'clock: counter-clockwise that is the upper right
  // quarter, clockwise the other three.
  struct Case {
    uint32_t Direction;
    bool UpperRight, LowerLeft;
  };
  for (Case c : {Case{AD_COUNTERCLOCKWISE, true, false}, Case{AD_CLOCKWISE, false, true}}) {
    const QImage img = Render(Build([&](TB& b) {
      b.Stock(BLACK_BRUSH).Stock(NULL_PEN).U32(EMR_SETARCDIRECTION, c.Direction);
      // The numbers are the box, the start point 90,50 and the end point 50,10. Around the centre
      // 50,50 with radius 40, the probes 70,30 and 30,70 lie about 28 pixels out, well inside the
      // disc and far from the straight edges, so exactly one of them is dark in each direction.
      b.Rec(EMR_PIE, {10, 10, 90, 90, 90, 50, 50, 10});
    }));
    EXPECT_EQ(Dark(img.pixel(70, 30)), c.UpperRight) << c.Direction;
    EXPECT_EQ(Dark(img.pixel(30, 70)), c.LowerLeft) << c.Direction;
  }
}

TEST(PlayerShapes, EveryShapeRecordDraws) {
  struct Case {
    const char* Name;
    std::function<void(TB&)> Body;
    QPoint Inked;
  };
  // The probe of a filled shape lies in its interior, that of an open arc on its outline. The
  // half-ellipse shapes run counter-clockwise from 90,50 to 10,50, over the top, so 50,10 is the
  // crest of the arcs and 50,30 lies inside the chord.
  const Case cases[] = {
      {"rectangle", [](TB& b) { b.Rect(20, 20, 80, 80); }, {50, 50}},
      {"ellipse", [](TB& b) { b.Rec(EMR_ELLIPSE, {20, 20, 80, 80}); }, {50, 50}},
      {"roundrect", [](TB& b) { b.Rec(EMR_ROUNDRECT, {20, 20, 80, 80, 20, 20}); }, {50, 50}},
      {"chord", [](TB& b) { b.Rec(EMR_CHORD, {10, 10, 90, 90, 90, 50, 10, 50}); }, {50, 30}},
      {"arc", [](TB& b) { b.Rec(EMR_ARC, {10, 10, 90, 90, 90, 50, 10, 50}); }, {50, 10}},
      {"angle arc", [](TB& b) { b.Move(50, 50).Rec(EMR_ANGLEARC, {50, 50, 40, 0, 0x42b40000}); }, {50, 10}},
      {"arc to", [](TB& b) { b.Move(0, 50).Rec(EMR_ARCTO, {10, 10, 90, 90, 90, 50, 10, 50}); }, {50, 10}},
      {"pixel", [](TB& b) { b.Rec(EMR_SETPIXELV, {50, 50, 0}); }, {50, 50}},
  };
  for (const Case& c : cases) {
    const QImage img = Render(Build([&](TB& b) {
      b.Stock(BLACK_BRUSH);
      c.Body(b);
    }));
    // A block of five by five pixels around the probe is searched, since an outline may be rounded
    // a pixel to either side. The check is only that the record draws something at its place;
    // exact edges are tested elsewhere.
    bool inked = false;
    for (int dy = -2; dy <= 2; ++dy)
      for (int dx = -2; dx <= 2; ++dx) inked = inked || Dark(img.pixel(c.Inked + QPoint(dx, dy)));
    EXPECT_TRUE(inked) << c.Name;
  }
}

TEST(PlayerShapes, CompatibleModeLeavesOutTheRightAndBottomEdge) {
  struct Case {
    const char* Name;
    uint32_t Type;
    std::vector<int32_t> Params;  // in device pixels
    bool Advanced;                // played under a world transform, which only the advanced mode allows
    uint32_t Pen;                 // stock pen
    QRect Inked;
  };
  // For the box 10 to 20, the outline in compatible mode ends at 19, one pixel before the right
  // and bottom edge. Without a pen the fill ends at 18, as the row and column that the outline
  // would take stay empty. In advanced mode the outline reaches 20 itself.
  const Case cases[] = {
      {"rectangle", EMR_RECTANGLE, {10, 10, 20, 20}, false, BLACK_PEN, QRect(QPoint(10, 10), QPoint(19, 19))},
      {"rectangle, no pen", EMR_RECTANGLE, {10, 10, 20, 20}, false, NULL_PEN, QRect(QPoint(10, 10), QPoint(18, 18))},
      {"rectangle, advanced", EMR_RECTANGLE, {10, 10, 20, 20}, true, BLACK_PEN, QRect(QPoint(10, 10), QPoint(20, 20))},
      {"roundrect", EMR_ROUNDRECT, {10, 10, 40, 40, 8, 8}, false, BLACK_PEN, QRect(QPoint(10, 10), QPoint(39, 39))},
      {"roundrect, advanced", EMR_ROUNDRECT, {10, 10, 40, 40, 8, 8}, true, BLACK_PEN, QRect(QPoint(10, 10), QPoint(40, 40))},
      {"ellipse", EMR_ELLIPSE, {10, 10, 40, 30}, false, BLACK_PEN, QRect(QPoint(10, 10), QPoint(39, 29))},
      {"ellipse, advanced", EMR_ELLIPSE, {10, 10, 40, 30}, true, BLACK_PEN, QRect(QPoint(10, 10), QPoint(40, 30))},
  };
  for (const Case& c : cases) {
    for (const bool scaled : {false, true}) {
      // Scaled: logical units of a tenth of a pixel, y up. The edges go by device
      // pixels, whatever the mapping.
      const int kx = scaled ? 10 : 1, ky = scaled ? -10 : 1;
      // The advanced cases subtract five pixels from the coordinates, and the world transform adds
      // them again. The figure therefore lands where the unshifted one does, and the expected
      // boxes can be compared directly while the transform is a real one.
      const int o = c.Advanced ? 5 : 0;  // moved back into place by the world transform
      const QImage img = Render(Build([&](TB& b) {
        b.Stock(c.Pen).Stock(BLACK_BRUSH);
        // Ten units across and minus ten down map to one pixel, so logical y 100 lies above the
        // origin and -100 is device row 10. The map mode comes first, because the fixed modes do
        // not take extents of the page's own.
        if (scaled) b.U32(EMR_SETMAPMODE, MM_ANISOTROPIC).Rec(EMR_SETWINDOWEXTEX, {10, -10}).Rec(EMR_SETVIEWPORTEXTEX, {1, 1});
        if (c.Advanced) {
          RecordBuilder xf(EMR_SETWORLDTRANSFORM);
          // The translation is in the page's logical units, before the window mapping: five pixels
          // are 50 units in x and -50 in y when scaled.
          xf.F32(1).F32(0).F32(0).F32(1).F32(float(o * kx)).F32(float(o * ky));
          b.w.Add(xf);
        }
        RecordBuilder r(c.Type);
        // The first four numbers are positions, x at even and y at odd places: they are shifted
        // and take the sign of their axis. Those after them are the corner sizes of a rounded
        // rectangle, which are lengths, so they are scaled without shift or sign. Scaled and
        // advanced, y = 10 becomes (10 - 5) × -10 = -50, and a corner of 8 becomes 80.
        for (size_t i = 0; i < c.Params.size(); ++i)
          r.I32(i < 4 ? (c.Params[i] - o) * (i % 2 ? ky : kx) : c.Params[i] * std::abs(i % 2 ? ky : kx));
        b.w.Add(r);
      }));
      // The box of inked pixels has to match exactly, without slack, as a difference of one pixel
      // at the right or bottom edge is the very thing under test.
      EXPECT_EQ(InkedBounds(img), c.Inked) << c.Name << (scaled ? ", scaled" : "");
    }
  }
}

TEST(PlayerShapes, ArcToAndAngleArcMoveTheCurrentPosition) {
  // Arc-to draws a line to the arc's start and ends at its end (9 o'clock), angle arc
  // likewise from its centre line to 12 o'clock after a quarter turn.
  const std::string d = Dump(Build([](TB& b) {
    // The line to 0,0 after each arc makes the current position visible: the M of the next stroke
    // in the dump is the point where the arc left it.
    b.Move(0, 50).Rec(EMR_ARCTO, {10, 10, 90, 90, 90, 50, 10, 50}).Line(0, 0);
    b.Move(50, 50).Rec(EMR_ANGLEARC, {50, 50, 40, 0, 0x42b40000}).Line(0, 0);
  }));
  EXPECT_TRUE(Has(d, "stroke M 0,50 L 90,50 C")) << d;
  EXPECT_TRUE(Has(d, "stroke M 10,50 L 0,0")) << d;
  EXPECT_TRUE(Has(d, "stroke M 50,50 L 90,50 C")) << d;
  EXPECT_TRUE(Has(d, "stroke M 50,10 L 0,0")) << d;
}

// ------------------------------------------------------------------ mapping and transforms

TEST(PlayerMapping, FixedModesScaleByTheReferenceDevice) {
  // 4 pixels per millimetre: 10 mm is 40 pixels, an inch 101.6.
  struct Case {
    uint32_t Mode;
    int Units;
    const char* Expected;
  };
  // 100 tenths or 1000 hundredths of a millimetre are both 10 mm, so 40 pixels; 100 hundredths or
  // 1000 thousandths of an inch and 1440 twips are all one inch, 25.4 × 4 = 101.6. The path starts
  // at the lesser logical y, which is negative here and lies lower on the page, hence 0,40 before
  // 0,0.
  const Case cases[] = {
      {MM_LOMETRIC, 100, "fill M 0,40 L 40,40 L 40,0 L 0,0 Z"},
      {MM_HIMETRIC, 1000, "fill M 0,40 L 40,40 L 40,0 L 0,0 Z"},
      {MM_LOENGLISH, 100, "fill M 0,101.6 L 101.6,101.6 L 101.6,0 L 0,0 Z"},
      {MM_HIENGLISH, 1000, "fill M 0,101.6 L 101.6,101.6 L 101.6,0 L 0,0 Z"},
      {MM_TWIPS, 1440, "fill M 0,101.6 L 101.6,101.6 L 101.6,0 L 0,0 Z"},
  };
  for (const Case& c : cases) {
    // y goes up: the rectangle below the origin lies on the page.
    const std::string d = Dump(Build([&](TB& b) {
      b.U32(EMR_SETMAPMODE, c.Mode).Stock(NULL_PEN).Rect(0, 0, c.Units, -c.Units);
    }));
    EXPECT_TRUE(Has(d, c.Expected)) << c.Mode << "\n" << d;
  }
}

TEST(PlayerMapping, IsotropicKeepsTheAspectAndAnisotropicDoesNot) {
  auto dump = [](uint32_t mode) {
    // 100 units go onto 50 pixels across and 100 down, factors of 0.5 and 1. Anisotropic mode uses
    // both as they are, while isotropic mode takes the smaller for both axes, so the square of 100
    // units stays square at 50 by 50.
    return Dump(Build([&](TB& b) {
      b.U32(EMR_SETMAPMODE, mode).Rec(EMR_SETWINDOWEXTEX, {100, 100}).Rec(EMR_SETVIEWPORTEXTEX, {50, 100});
      b.Stock(NULL_PEN).Rect(0, 0, 100, 100);
    }));
  };
  EXPECT_TRUE(Has(dump(MM_ANISOTROPIC), "fill M 0,0 L 50,0 L 50,100 L 0,100")) << dump(MM_ANISOTROPIC);
  EXPECT_TRUE(Has(dump(MM_ISOTROPIC), "fill M 0,0 L 50,0 L 50,50 L 0,50")) << dump(MM_ISOTROPIC);
}

TEST(PlayerMapping, OriginsAndScalingRecords) {
  const std::string d = Dump(Build([](TB& b) {
    b.U32(EMR_SETMAPMODE, MM_ANISOTROPIC).Rec(EMR_SETWINDOWEXTEX, {10, 10}).Rec(EMR_SETVIEWPORTEXTEX, {10, 10});
    b.Rec(EMR_SETWINDOWORGEX, {5, 5}).Rec(EMR_SETVIEWPORTORGEX, {20, 20});
    b.Rec(EMR_SCALEVIEWPORTEXTEX, {2, 1, 3, 1});  // x twice, y three times
    b.Rec(EMR_SCALEWINDOWEXTEX, {1, 0, 1, 1});    // a zero denominator is ignored
    b.Stock(NULL_PEN).Rect(5, 5, 15, 15);
  }));
  // The viewport extent has grown from 10 × 10 to 20 × 30 over a window of 10 × 10, so a unit is 2
  // pixels wide and 3 high. A point maps to (p - 5) × scale + 20: 5 lands on 20, and 15 on 40
  // across and on 50 down.
  EXPECT_TRUE(Has(d, "fill M 20,20 L 40,20 L 40,50 L 20,50")) << d;
}

TEST(PlayerMapping, WorldTransformSetAndModified) {
  auto xform = [](TB& b, uint32_t type, float m11, float m12, float m21, float m22, float dx, float dy,
                  int mode = -1) {
    // The modify record carries one word more than the set record, the mode. A negative mode
    // leaves it out, so one helper writes both layouts.
    RecordBuilder r(type);
    r.F32(m11).F32(m12).F32(m21).F32(m22).F32(dx).F32(dy);
    if (mode >= 0) r.U32(uint32_t(mode));
    b.w.Add(r);
  };
  struct Case {
    const char* Name;
    std::function<void(TB&)> Body;
    const char* Expected;
  };
  const Case cases[] = {
      {"set", [&](TB& b) { xform(b, EMR_SETWORLDTRANSFORM, 2, 0, 0, 2, 10, 0); }, "fill M 10,0 L 30,0 L 30,20 L 10,20"},
      // Left-multiplying acts first, in logical space: scale the translation too.
      {"left", [&](TB& b) {
         // The scaling applies to the point first and the translation to its result: 10 becomes 10
         // × 2 + 10 = 30, and 0 becomes 10.
         xform(b, EMR_SETWORLDTRANSFORM, 1, 0, 0, 1, 10, 0);
         xform(b, EMR_MODIFYWORLDTRANSFORM, 2, 0, 0, 2, 0, 0, MWT_LEFTMULTIPLY);
       }, "fill M 10,0 L 30,0 L 30,20 L 10,20"},
      {"right", [&](TB& b) {
         // Here the translation comes first and the scaling covers it too: 0 becomes (0 + 10) × 2
         // = 20 and 10 becomes 40. The same two matrices in the other order gave 10 and 30 above,
         // so the cases tell the two modes apart.
         xform(b, EMR_SETWORLDTRANSFORM, 1, 0, 0, 1, 10, 0);
         xform(b, EMR_MODIFYWORLDTRANSFORM, 2, 0, 0, 2, 0, 0, MWT_RIGHTMULTIPLY);
       }, "fill M 20,0 L 40,0 L 40,20 L 20,20"},
      {"identity", [&](TB& b) {
         xform(b, EMR_SETWORLDTRANSFORM, 3, 0, 0, 3, 7, 7);
         // The six numbers are zeros on purpose: the identity mode must reset the transform
         // without looking at them. Used as a matrix, they would collapse the page to a point.
         xform(b, EMR_MODIFYWORLDTRANSFORM, 0, 0, 0, 0, 0, 0, MWT_IDENTITY);
       }, "fill M 0,0 L 10,0 L 10,10 L 0,10"},
      {"singular ignored", [&](TB& b) { xform(b, EMR_SETWORLDTRANSFORM, 0, 0, 0, 0, 5, 5); },
       "fill M 0,0 L 10,0 L 10,10 L 0,10"},
  };
  for (const Case& c : cases) {
    const std::string d = Dump(Build([&](TB& b) {
      c.Body(b);
      b.Stock(NULL_PEN).Rect(0, 0, 10, 10);
    }));
    EXPECT_TRUE(Has(d, c.Expected)) << c.Name << "\n" << d;
  }
}

TEST(PlayerMapping, FrameIsStretchedOntoTheTarget) {
  // A 50 × 50 picture played into (100, 100, 200 × 100): x doubles, y quadruples.
  const auto emf = Build([](TB& b) { b.Stock(NULL_PEN).Rect(10, 10, 20, 20); }, 50, 50);
  std::string d;
  auto dev = MakeDumpDevice(d);
  ASSERT_TRUE(Play(*dev, emf.data(), emf.size(), QRectF(100, 100, 100, 200)));
  // The target is 100 wide and 200 high with its corner at 100,100. An x of 10 goes to 100 + 10 ×
  // 2 = 120 and a y of 10 to 100 + 10 × 4 = 140; the far corner 20,20 goes to 140,180.
  EXPECT_TRUE(Has(d, "fill M 120,140 L 140,140 L 140,180 L 120,180")) << d;
}

// ------------------------------------------------------------------ save and restore

TEST(PlayerState, SaveAndRestoreIncludingRelativeAndStray) {
  struct Case {
    const char* Name;
    std::function<void(TB&)> Body;
    const char* Expected;
  };
  // The square at 0,0 drawn after each body shows which window origin is in force: an origin of
  // -10 moves it to 10,10, one of -20 to 20,20. The expected text therefore names the saved state
  // that came back.
  const Case cases[] = {
      {"restore -1", [](TB& b) { b.None(EMR_SAVEDC).Rec(EMR_SETWINDOWORGEX, {-10, -10}).Rec(EMR_RESTOREDC, {-1}); },
       "fill M 0,0 L 10,0"},
      {"restore -2 of two", [](TB& b) {
         // Two states are stored, the first with origin 0 and the second with -10, while -20 is in
         // force. A restore of -2 goes past the newer one to the first, so the square is back at
         // 0,0.
         b.None(EMR_SAVEDC).Rec(EMR_SETWINDOWORGEX, {-10, -10}).None(EMR_SAVEDC).Rec(EMR_SETWINDOWORGEX, {-20, -20});
         b.Rec(EMR_RESTOREDC, {-2});
       }, "fill M 0,0 L 10,0"},
      {"stray restore ignored", [](TB& b) { b.Rec(EMR_SETWINDOWORGEX, {-10, -10}).Rec(EMR_RESTOREDC, {-3}); },
       "fill M 10,10 L 20,10"},
      {"absolute level", [](TB& b) {
         // A positive number names the saved state itself, counted from 1. Level 2 was stored when
         // the origin was -10, so the square lands at 10,10, not at 0,0 as with -2.
         b.None(EMR_SAVEDC).Rec(EMR_SETWINDOWORGEX, {-10, -10}).None(EMR_SAVEDC).Rec(EMR_SETWINDOWORGEX, {-20, -20});
         b.Rec(EMR_RESTOREDC, {2});
       }, "fill M 10,10 L 20,10"},
  };
  for (const Case& c : cases) {
    const std::string d = Dump(Build([&](TB& b) {
      // The pen is selected before the body runs, so any state saved there holds it, and a restore
      // cannot bring an outline back into the dump.
      b.Stock(NULL_PEN);
      c.Body(b);
      b.Rect(0, 0, 10, 10);
    }));
    EXPECT_TRUE(Has(d, c.Expected)) << c.Name << "\n" << d;
  }
}

TEST(PlayerState, RestoreBringsBackPenBrushAndClip) {
  const QImage img = Render(Build([](TB& b) {
    b.Brush(1, BS_SOLID, kRedRef).Select(1).Stock(NULL_PEN).None(EMR_SAVEDC);
    b.Stock(BLACK_BRUSH).Rec(EMR_INTERSECTCLIPRECT, {0, 0, 10, 10});
    b.Rec(EMR_RESTOREDC, {-1}).Rect(0, 0, 100, 100);
  }));
  // The one pixel answers for two things. Had the small clip stayed, 50,50 would be untouched
  // white; had the brush stayed, it would be black. Only with both restored is it red.
  EXPECT_TRUE(NearColor(img.pixel(50, 50), kRed));
}

// ------------------------------------------------------------------ pens

TEST(PlayerPens, StylesWidthsCapsAndJoins) {
  struct Case {
    const char* Name;
    std::function<void(TB&)> Body;
    const char* Expected;
  };
  // Dash lengths in the dump are multiples of the pen's width, as Qt counts them: the user style
  // of 8 and 4 units at width 2 becomes 4,2, and the geometric dash keeps 3,1 at width 4. A pen of
  // width 0 is drawn one pixel wide, so there 18,6 are pixels too.
  const Case cases[] = {
      {"cosmetic dash", [](TB& b) { b.Pen(1, PS_DASH, 0, 0); }, "pen #000000 w1 dash 18,6 capflat"},
      {"geometric width", [](TB& b) { b.Pen(1, PS_SOLID, 6, kRedRef); }, "pen #ff0000 w6 capround joinround"},
      {"wide dashed pen draws solid", [](TB& b) { b.Pen(1, PS_DASH, 6, 0); }, "pen #000000 w6 capround"},
      {"ext flat miter", [](TB& b) { b.ExtPen(1, PS_GEOMETRIC | PS_ENDCAP_FLAT | PS_JOIN_MITER, 8, 0); },
       "w8 capflat joinmiter"},
      {"ext square bevel", [](TB& b) { b.ExtPen(1, PS_GEOMETRIC | PS_ENDCAP_SQUARE | PS_JOIN_BEVEL, 8, 0); },
       "w8 capsquare joinbevel"},
      {"ext geometric dash in widths", [](TB& b) { b.ExtPen(1, PS_GEOMETRIC | PS_DASH | PS_ENDCAP_FLAT, 4, 0); },
       "w4 dash 3,1"},
      {"user style", [](TB& b) { b.ExtPen(1, PS_GEOMETRIC | PS_USERSTYLE | PS_ENDCAP_FLAT, 2, 0, {8, 4}); },
       "w2 dash 4,2"},
  };
  for (const Case& c : cases) {
    const std::string d = Dump(Build([&](TB& b) {
      c.Body(b);
      // The bodies all create their pen at index 1 and leave the selecting to this line; a case
      // that used another index would be drawn with the default pen.
      b.Select(1).Move(10, 10).Line(90, 10);
    }));
    EXPECT_TRUE(Has(d, c.Expected)) << c.Name << "\n" << d;
  }
}

TEST(PlayerPens, NullPenDrawsNoOutlineAndInsideFrameStaysInside) {
  EXPECT_FALSE(Has(Dump(Build([](TB& b) { b.Stock(NULL_PEN).Rect(10, 10, 90, 90); })), "stroke"));
  const std::string d = Dump(Build([](TB& b) { b.Pen(1, PS_INSIDEFRAME, 10, 0).Select(1).Rect(10, 10, 90, 90); }));
  // A stroke is centred on its path, so the path moves inwards by half the width: 10 + 5 = 15 and
  // 90 - 5 = 85. The outer side of the ten-pixel pen then lies on the rectangle's edge.
  EXPECT_TRUE(Has(d, "stroke M 15,15 L 85,15 L 85,85 L 15,85")) << d;
}

TEST(PlayerPens, WidthFollowsTheMapping) {
  const std::string d = Dump(Build([](TB& b) {
    b.U32(EMR_SETMAPMODE, MM_LOMETRIC).Pen(1, PS_SOLID, 10, 0).Select(1).Move(0, -100).Line(200, -100);
  }));
  // The trailing space is part of the check: it ends the number, so a width such as 40 or 4.5 does
  // not pass. The line itself lies at a negative y because this mode counts upwards.
  EXPECT_TRUE(Has(d, "pen #000000 w4 ")) << d;  // 1 mm at 4 pixels per millimetre
}

// ------------------------------------------------------------------ brushes

namespace {
std::vector<uint8_t> PatternBrushRecord(uint32_t type, uint32_t index, const std::vector<uint8_t>& dib) {
  RecordBuilder r(type);
  // 8 bytes of type and size and six 32-bit fields make 32; the DIB's header follows there and its
  // pixels 40 bytes later. The layout is the same for the coloured and the monochrome pattern
  // brush, so the caller chooses the type.
  const uint32_t fixed = 32;
  r.U32(index).U32(DIB_RGB_COLORS).U32(fixed).U32(40).U32(fixed + 40).U32(uint32_t(dib.size() - 40));
  r.Bytes(dib.data(), dib.size());
  return r.Finish();
}
}  // namespace

TEST(PlayerBrushes, SolidNullHatchedAndStock) {
  struct Case {
    const char* Name;
    std::function<void(TB&)> Body;
    QRgb Center;
  };
  // White is expected both where the brush paints nothing and where it paints white. The null
  // brush is therefore created with blue, so that a player which ignored the style would show it.
  const Case cases[] = {
      {"solid", [](TB& b) { b.Brush(1, BS_SOLID, kBlueRef).Select(1); }, kBlue},
      {"null", [](TB& b) { b.Brush(1, BS_NULL, kBlueRef).Select(1); }, kWhite},
      {"stock black", [](TB& b) { b.Stock(BLACK_BRUSH); }, kBlack},
      {"stock null", [](TB& b) { b.Stock(NULL_BRUSH); }, kWhite},
      {"default white", [](TB&) {}, kWhite},
  };
  for (const Case& c : cases) {
    const QImage img = Render(Build([&](TB& b) {
      c.Body(b);
      b.Stock(NULL_PEN).Rect(0, 0, 100, 100);
    }));
    EXPECT_TRUE(NearColor(img.pixel(50, 50), c.Center)) << c.Name;
  }
  // A hatch on an opaque background fills its gaps with the background colour; on a
  // transparent one they stay as they were.
  for (uint32_t mode : {OPAQUE, TRANSPARENT}) {
    const QImage img = Render(Build([&](TB& b) {
      b.Brush(1, BS_HATCHED, kRedRef, HS_CROSS).Select(1).Stock(NULL_PEN).U32(EMR_SETBKMODE, mode);
      b.U32(EMR_SETBKCOLOR, kGreenRef).Rect(0, 0, 100, 100);
    }));
    // Pixels are counted over a block of 16 by 16, so the test does not depend on where the
    // pattern starts. Red has to appear in both modes, since the lines are drawn either way; green
    // may appear only when the background is opaque.
    int red = 0, green = 0;
    for (int y = 40; y < 56; ++y)
      for (int x = 20; x < 36; ++x) {
        red += NearColor(img.pixel(x, y), kRed, 80) ? 1 : 0;
        green += NearColor(img.pixel(x, y), kGreen, 80) ? 1 : 0;
      }
    EXPECT_GT(red, 0) << mode;
    EXPECT_EQ(green > 0, mode == OPAQUE) << mode;
  }
}

TEST(PlayerBrushes, DiagonalHatchesSlantTheirOwnWay) {
  // HS_FDIAGONAL runs down from left to right, HS_BDIAGONAL up.
  for (uint32_t hatch : {HS_FDIAGONAL, HS_BDIAGONAL}) {
    const QImage img = Render(Build([&](TB& b) {
      b.Brush(1, BS_HATCHED, kRedRef, hatch).Select(1).Stock(NULL_PEN).U32(EMR_SETBKMODE, TRANSPARENT);
      b.Rect(0, 0, 100, 100);
    }));
    // For each red pixel the neighbour to the lower right and the one to the upper right are
    // looked at. A thin diagonal line has red neighbours only along its own direction, so one
    // count is large and the other is exactly zero; a mirrored hatch would swap them, and a
    // crossed one would raise both.
    int down = 0, up = 0;
    for (int y = 30; y < 60; ++y)
      for (int x = 30; x < 60; ++x) {
        if (!NearColor(img.pixel(x, y), kRed)) continue;
        down += NearColor(img.pixel(x + 1, y + 1), kRed) ? 1 : 0;
        up += NearColor(img.pixel(x + 1, y - 1), kRed) ? 1 : 0;
      }
    EXPECT_GT(hatch == HS_FDIAGONAL ? down : up, 50) << hatch;
    EXPECT_EQ(hatch == HS_FDIAGONAL ? up : down, 0) << hatch;
  }
}

TEST(PlayerBrushes, DibPatternAndMonoBrushes) {
  // A 2 × 2 pattern: red and blue on the top row, blue and red below.
  const auto dib = Dib24({{kRed, kBlue}, {kBlue, kRed}});
  const QImage img = Render(Build([&](TB& b) {
    b.w.Add(PatternBrushRecord(EMR_CREATEDIBPATTERNBRUSHPT, 1, dib));
    b.Select(1).Stock(NULL_PEN).Rect(0, 0, 100, 100);
  }));
  // The test leaves open which pixel of the pattern falls on 40,40. What must hold in a
  // checkerboard is that the pixel to the right has the other colour and that the right and the
  // lower neighbour are alike.
  const QRgb a = img.pixel(40, 40), c = img.pixel(41, 40), e = img.pixel(40, 41);
  EXPECT_TRUE(NearColor(a, kRed) || NearColor(a, kBlue));
  EXPECT_FALSE(NearColor(a, c));
  EXPECT_TRUE(NearColor(c, e));

  // A mono brush takes the text colour for 0 bits and the background colour for 1 bits.
  const auto mono = Dib24({{kBlack, kWhite}, {kWhite, kBlack}});
  const QImage m = Render(Build([&](TB& b) {
    b.w.Add(PatternBrushRecord(EMR_CREATEMONOBRUSH, 1, mono));
    // The two colours are set after the brush was created, so they have to be looked up when it
    // paints. A brush that took them at its creation would miss them. As above, either colour may
    // come first, but both must be there.
    b.U32(EMR_SETTEXTCOLOR, kRedRef).U32(EMR_SETBKCOLOR, kGreenRef);
    b.Select(1).Stock(NULL_PEN).Rect(0, 0, 100, 100);
  }));
  const QRgb p = m.pixel(40, 40), q = m.pixel(41, 40);
  EXPECT_TRUE((NearColor(p, kRed) && NearColor(q, kGreen)) || (NearColor(p, kGreen) && NearColor(q, kRed)));
}

TEST(PlayerBrushes, PaletteIndexColours) {
  const QImage img = Render(Build([](TB& b) {
    RecordBuilder r(EMR_CREATEPALETTE);
    // The record holds the table index 2, the 16-bit version and entry count, then four bytes per
    // entry: red, green, blue and flags. Read as a little-endian word, 0x0000FF00 is therefore
    // green.
    r.U32(2).I16(0x300).I16(2).U32(0x000000FF).U32(0x0000FF00);  // red, green
    b.w.Add(r);
    // The high byte 1 marks the colour as an index into the selected palette, here entry 1, the
    // second. Read as an ordinary colour, the same value would be almost black.
    b.U32(EMR_SELECTPALETTE, 2).Brush(1, BS_SOLID, 0x01000001).Select(1).Stock(NULL_PEN).Rect(0, 0, 100, 100);
  }));
  EXPECT_TRUE(NearColor(img.pixel(50, 50), kGreen));
}

// ------------------------------------------------------------------ text

namespace {
std::string TextDump(const std::function<void(TB&)>& body) {
  return Dump(Build([&](TB& b) {
    // Index 1 is taken by the font, so a body needs another index for objects of its own. The
    // transparent background keeps fills out of the dump unless the body asks for them.
    b.Font(1, -40).Select(1).U32(EMR_SETBKMODE, TRANSPARENT);
    body(b);
  }));
}
}  // namespace

TEST(PlayerText, GlyphsStartAtTheRecordedAdvances) {
  const std::string d = TextDump([](TB& b) {
    b.U32(EMR_SETTEXTALIGN, TA_BASELINE).TextW(10, 60, u"AB", {30, 30});
  });
  // The first glyph stands at the reference point and the second one recorded advance further, 10
  // + 30 = 40. The widths in the installed font play no part, so the result is the same on
  // machines with different fonts.
  EXPECT_TRUE(Has(d, "text \"AB\" size 40 #000000 at 10,60 40,60")) << d;
}

TEST(PlayerText, AlignmentMovesTheRunAroundTheReference) {
  // The vertical cases need the ascent and descent of the very font the player uses, so height and
  // face must stay the same as in TextDump. A change in only one of the two places would make the
  // top and bottom cases fail.
  const fonts::TResolvedFont font = fonts::Resolve([] {
    fonts::LogFontW lf;
    lf.Height = -40;
    lf.SetFaceUtf8("Arial");
    return lf;
  }());
  struct Case {
    uint32_t Align;
    double X, Y;
  };
  // The run is 30 + 30 = 60 wide: centred it starts at 40 - 30 = 10, right-aligned at 40 - 60 =
  // -20. For the vertical alignments the dump gives the baseline, which lies an ascent below a top
  // reference and a descent above a bottom one.
  const Case cases[] = {
      {TA_BASELINE | TA_LEFT, 40, 60},
      {TA_BASELINE | TA_CENTER, 10, 60},
      {TA_BASELINE | TA_RIGHT, -20, 60},
      {TA_TOP, 40, 60 + font.Ascent},
      {TA_BOTTOM, 40, 60 - font.Descent},
  };
  for (const Case& c : cases) {
    std::string out;
    const std::string d = TextDump([&](TB& b) { b.U32(EMR_SETTEXTALIGN, c.Align).TextW(40, 60, u"AB", {30, 30}); });
    char want[64];
    std::snprintf(want, sizeof want, " at %g,", c.X);
    EXPECT_TRUE(Has(d, want)) << c.Align << "\n" << d;
    // The number is brought into the form the dump uses: two decimals, then without trailing zeros
    // and without a bare point. 96.50 becomes 96.5 and 96.00 becomes 96. The loop ends at the
    // point at the latest, so zeros of the whole part, as in 100, are kept.
    std::snprintf(want, sizeof want, "%.2f", c.Y);
    std::string y = want;
    while (y.back() == '0') y.pop_back();
    if (y.back() == '.') y.pop_back();
    EXPECT_TRUE(Has(d, "," + y + " ")) << c.Align << " y " << y << "\n" << d;
  }
}

TEST(PlayerText, UpdateCurrentPositionChainsRuns) {
  const std::string d = TextDump([](TB& b) {
    b.U32(EMR_SETTEXTALIGN, TA_BASELINE | TA_UPDATECP).Move(10, 50);
    // With TA_UPDATECP the reference point in the record is to be ignored; 999,999 would put the
    // text far off the page if it were used. The first run moves the position by its advances, 10
    // + 20 + 25 = 55, and that is where the C must start.
    b.TextW(999, 999, u"AB", {20, 25}).TextW(999, 999, u"C", {10});
  });
  EXPECT_TRUE(Has(d, "text \"AB\" size 40 #000000 at 10,50 30,50")) << d;
  EXPECT_TRUE(Has(d, "text \"C\" size 40 #000000 at 55,50")) << d;
}

TEST(PlayerText, EachGlyphLandsAtItsAdvanceWhateverTheLocalWidths) {
  // Narrow bars far apart: the ink must gather at each advance.
  const QImage img = Render(Build([](TB& b) {
    b.Font(1, -40).Select(1).U32(EMR_SETBKMODE, TRANSPARENT).U32(EMR_SETTEXTALIGN, TA_BASELINE);
    b.TextW(5, 70, u"lll", {40, 40, 40});
  }));
  auto inkInColumns = [&](int from, int to) {
    int n = 0;
    for (int x = from; x < to; ++x)
      for (int y = 30; y < 70; ++y) n += Dark(img.pixel(x, y)) ? 1 : 0;
    return n;
  };
  // The glyph origins are 5, 5 + 40 and 5 + 80. Ink is required in the ten columns after each, and
  // the columns between must be empty: a player that set the run with the font's own narrow widths
  // would crowd all three near the left.
  for (int at : {5, 45, 85}) EXPECT_GT(inkInColumns(at, at + 10), 20) << at;
  EXPECT_EQ(inkInColumns(20, 40), 0);
  EXPECT_EQ(inkInColumns(60, 80), 0);
}

TEST(PlayerText, BaselineSitsAtTheReference) {
  const QImage img = Render(Build([](TB& b) {
    b.Font(1, -40).Select(1).U32(EMR_SETBKMODE, TRANSPARENT).U32(EMR_SETTEXTALIGN, TA_BASELINE);
    b.TextW(10, 60, u"HH", {});
  }));
  // The rows are walked downwards, so the last assignment holds the lowest inked row. An H stands
  // on the baseline without a descender, which makes its foot a measure of the baseline; 57 to 60
  // leaves room for rounding and antialiasing.
  int lowest = -1;
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 100; ++x)
      if (Dark(img.pixel(x, y))) lowest = y;
  EXPECT_GE(lowest, 57);
  EXPECT_LE(lowest, 60);
}

TEST(PlayerText, OpaqueClippedAndBackground) {
  // The rectangle has to be filled with the background colour although the background mode from
  // TextDump is transparent: ETO_OPAQUE asks for the fill by itself. The last case is the reverse,
  // an opaque mode without any rectangle in the record.
  const std::string opaque = TextDump([](TB& b) {
    b.U32(EMR_SETBKCOLOR, kGreenRef).TextW(10, 60, u"A", {30}, ETO_OPAQUE, TRect{5, 5, 50, 50});
  });
  EXPECT_TRUE(Has(opaque, "fill M 5,5 L 50,5 L 50,50 L 5,50 Z brush solid #00ff00")) << opaque;
  const std::string clipped = TextDump([](TB& b) { b.TextW(10, 60, u"A", {30}, ETO_CLIPPED, TRect{5, 5, 50, 50}); });
  EXPECT_TRUE(Has(clipped, "clip M 5,5 L 50,5 L 50,50 L 5,50")) << clipped;
  const std::string background = Dump(Build([](TB& b) {
    b.Font(1, -40).Select(1).U32(EMR_SETBKMODE, OPAQUE).U32(EMR_SETBKCOLOR, kBlueRef).TextW(10, 60, u"A", {30});
  }));
  EXPECT_TRUE(Has(background, "brush solid #0000ff")) << background;
}

TEST(PlayerText, EscapementTurnsTheBaseline) {
  const std::string d = Dump(Build([](TB& b) {
    b.Font(1, -40, "Arial", 900).Select(1).U32(EMR_SETBKMODE, TRANSPARENT).U32(EMR_SETTEXTALIGN, TA_BASELINE);
    b.TextW(50, 80, u"AB", {30, 30});
  }));
  // A turn of 90 degrees counter-clockwise sends the advance upwards: the second glyph keeps x =
  // 50 and stands at 80 - 30 = 50. The reference point itself does not move.
  EXPECT_TRUE(Has(d, "at 50,80 50,50")) << d;
}

TEST(PlayerText, AnsiPolyAndSmallTextRecords) {
  const std::string ansi = TextDump([](TB& b) { b.TextW(10, 60, u"\x80x", {20, 20}, 0, {}, EMR_EXTTEXTOUTA); });
  EXPECT_TRUE(Has(ansi, "text \"\xE2\x82\xAC" "x\"")) << ansi;  // the euro sign of Windows-1252

  const std::string small = TextDump([](TB& b) {
    RecordBuilder r(EMR_SMALLTEXTOUT);
    // The two options shape the record: without a rectangle, the characters follow directly after
    // the scale factors, and small characters take one byte each. A reader that ignored either
    // flag would take its text from the wrong place.
    r.I32(10).I32(60).U32(2).U32(ETO_NO_RECT | ETO_SMALL_CHARS).U32(GM_COMPATIBLE).F32(1).F32(1);
    const uint8_t chars[2] = {'h', 'i'};
    r.Bytes(chars, 2);
    b.w.Add(r);
  });
  EXPECT_TRUE(Has(small, "text \"hi\"")) << small;

  const std::string poly = TextDump([](TB& b) {
    RecordBuilder r(EMR_POLYTEXTOUTW);
    r.Rect(TRect{0, 0, -1, -1}).U32(GM_COMPATIBLE).F32(1).F32(1).U32(2);
    // The strings begin after 8 bytes of type and size, 16 of bounds, 12 of mode and scales, 4 of
    // count and two text descriptions of 40 bytes, at 120. Each string is one character and a zero
    // to fill four bytes, so the second one lies at first + 4.
    const uint32_t first = 8 + 16 + 12 + 4 + 2 * 40;  // strings after both EMRTEXTs
    r.Point(10, 30).U32(1).U32(first).U32(0).Rect(TRect{}).U32(0);
    r.Point(10, 70).U32(1).U32(first + 4).U32(0).Rect(TRect{}).U32(0);
    r.I16('P').I16(0).I16('Q').I16(0);
    b.w.Add(r);
  });
  EXPECT_TRUE(Has(poly, "text \"P\"")) << poly;
  EXPECT_TRUE(Has(poly, "text \"Q\"")) << poly;
}

TEST(PlayerText, UnderlineAndStrikeOutSpanTheRunSpacesIncluded) {
  // Spaces alone: any ink is the decoration.
  struct Case {
    uint8_t Underline, StrikeOut;
    int RowFrom, RowTo;  // where the line must lie, relative to the baseline at y = 60
  };
  for (Case c : {Case{1, 0, 60, 66}, Case{0, 1, 44, 56}}) {
    const QImage img = Render(Build([&](TB& b) {
      // The logical font is written by hand because the short form above has no strike-out. Apart
      // from the two flags, it asks for the same face and height as the other text tests.
      fonts::LogFontW lf;
      lf.Height = -40;
      lf.Weight = FW_NORMAL;
      lf.Underline = c.Underline;
      lf.StrikeOut = c.StrikeOut;
      lf.SetFaceUtf8("Arial");
      std::vector<uint8_t> bytes;
      lf.Write(bytes);
      RecordBuilder r(EMR_EXTCREATEFONTINDIRECTW);
      r.U32(1).Bytes(bytes.data(), bytes.size());
      b.w.Add(r);
      b.Select(1).U32(EMR_SETBKMODE, TRANSPARENT).U32(EMR_SETTEXTALIGN, TA_BASELINE);
      b.TextW(10, 60, u"   ", {20, 20, 20});
    }));
    bool found = false;
    // The three blanks run from 10 to 10 + 3 × 20 = 70. The line must be dark near both ends, at
    // 12 and 68, in one and the same row, and must have stopped before 75; a decoration that
    // followed visible glyphs only would not appear at all.
    for (int y = c.RowFrom; y <= c.RowTo; ++y)
      found = found || (Dark(img.pixel(12, y)) && Dark(img.pixel(68, y)) && !Dark(img.pixel(75, y)));
    EXPECT_TRUE(found) << int(c.Underline) << int(c.StrikeOut);
  }
}

TEST(PlayerText, GlyphIndicesOfAFontThatIsNotHereDrawNothing) {
  TPlayStats stats;
  const std::string d = Dump(Build([](TB& b) {
    b.Font(1, -40, "No Such Face Anywhere").Select(1).U32(EMR_SETBKMODE, TRANSPARENT);
    // Glyph indices have a meaning only in the font they were taken from. In a substitute face the
    // same numbers would show other letters, so the run is left out and counted as one skipped
    // record, not drawn wrongly.
    b.TextW(10, 60, u"\x0024\x0025", {20, 20}, ETO_GLYPH_INDEX);
  }), 100, 100, &stats);
  EXPECT_FALSE(Has(d, "glyphs")) << d;
  EXPECT_EQ(stats.Skipped, 1u);
}

// ------------------------------------------------------------------ paths

TEST(PlayerPaths, FillStrokeClipAndAbort) {
  // Between the begin and end records a shape only adds to the path and inks nothing itself; the
  // abort case relies on this, as it expects a blank page although the square was recorded.
  auto square = [](TB& b) { b.None(EMR_BEGINPATH).Rect(20, 20, 80, 80).None(EMR_ENDPATH); };
  struct Case {
    const char* Name;
    std::function<void(TB&)> Body;
    bool CenterDark, EdgeDark, OutsideDark;
  };
  // The three probes are the centre of the square, its left edge and a point outside. Filling
  // darkens centre and edge, stroking the edge alone, and the clip case paints the whole page
  // through the path, so darkness outside would mean that the clip was not applied.
  const Case cases[] = {
      {"fill", [&](TB& b) { square(b); b.Rec(EMR_FILLPATH, {0, 0, 0, 0}); }, true, true, false},
      {"stroke", [&](TB& b) { square(b); b.Rec(EMR_STROKEPATH, {0, 0, 0, 0}); }, false, true, false},
      {"stroke and fill", [&](TB& b) { square(b); b.Rec(EMR_STROKEANDFILLPATH, {0, 0, 0, 0}); }, true, true, false},
      {"abort", [&](TB& b) { square(b); b.None(EMR_ABORTPATH).Rec(EMR_FILLPATH, {0, 0, 0, 0}); }, false, false, false},
      {"clip", [&](TB& b) { square(b); b.U32(EMR_SELECTCLIPPATH, RGN_COPY).Rect(0, 0, 100, 100); }, true, true, false},
      {"widen", [&](TB& b) {
         // Widening replaces the path by the outline the selected pen would leave, so the
         // eight-unit pen has to be selected before it. The band around the edge at 20 then runs
         // from 16 to 24 and is filled, while the centre stays empty. The null pen afterwards
         // makes sure that the ink comes from the fill.
         b.Pen(2, PS_SOLID, 8, 0).Select(2);
         square(b);
         b.None(EMR_WIDENPATH).Stock(NULL_PEN).Rec(EMR_FILLPATH, {0, 0, 0, 0});
       }, false, true, false},
  };
  for (const Case& c : cases) {
    const QImage img = Render(Build([&](TB& b) {
      b.Stock(BLACK_BRUSH);
      c.Body(b);
    }));
    EXPECT_EQ(Dark(img.pixel(50, 50)), c.CenterDark) << c.Name;
    EXPECT_EQ(Dark(img.pixel(20, 50)), c.EdgeDark) << c.Name;
    EXPECT_EQ(Dark(img.pixel(10, 50)), c.OutsideDark) << c.Name;
  }
}

TEST(PlayerPaths, FigureRecordsBuildOnePath) {
  const std::string d = Dump(Build([](TB& b) {
    b.Stock(BLACK_BRUSH).None(EMR_BEGINPATH).Move(10, 10).Line(50, 10).Line(50, 50).None(EMR_CLOSEFIGURE);
    b.Poly(EMR_POLYBEZIERTO, {{60, 60}, {70, 70}, {80, 60}}).None(EMR_ENDPATH);
    b.None(EMR_FLATTENPATH).Rec(EMR_STROKEPATH, {0, 0, 0, 0});
  }));
  // Closing the figure gives the Z and the curve records go on in the same path. Flattening comes
  // before the stroke and turns the curve into short lines, so no C may be left in the whole dump.
  EXPECT_TRUE(Has(d, "stroke M 10,10 L 50,10 L 50,50 Z")) << d;
  EXPECT_FALSE(Has(d, " C ")) << d;  // flattened
}

// ------------------------------------------------------------------ clipping and regions

namespace {
std::vector<uint8_t> RegionData(const std::vector<QRect>& rects) {
  RecordBuilder r(0);
  // The region's own header is 32 bytes long, has the type 1 for rectangles, and gives their
  // number and their size in bytes, 16 apiece. The bounding box is the fixed page, not the union
  // of the rectangles.
  r.U32(32).U32(1).U32(uint32_t(rects.size())).U32(uint32_t(16 * rects.size())).Rect(TRect{0, 0, 100, 100});
  // The right and bottom edges are written as left + width and top + height, since regions leave
  // those edges out. QRect::right() is one less than that and would lose a column.
  for (const QRect& q : rects) r.I32(q.left()).I32(q.top()).I32(q.left() + q.width()).I32(q.top() + q.height());
  std::vector<uint8_t> out = r.Finish();
  out.erase(out.begin(), out.begin() + 8);
  return out;
}
void SelectClip(TB& b, const std::vector<QRect>& rects, uint32_t mode) {
  const auto rgn = RegionData(rects);
  RecordBuilder r(EMR_EXTSELECTCLIPRGN);
  // An empty list writes a region size of 0, which means no region at all, and with RGN_COPY that
  // removes the clip. That is not the same as a region holding no rectangles, which clips
  // everything away; the test for that builds its record itself.
  r.U32(rects.empty() ? 0 : uint32_t(rgn.size())).U32(mode);
  if (!rects.empty()) r.Bytes(rgn.data(), rgn.size());
  b.w.Add(r);
}
}  // namespace

TEST(PlayerClip, RectanglesRegionsOffsetAndMetaRegion) {
  struct Case {
    const char* Name;
    std::function<void(TB&)> Body;
    bool Left, Right;  // whether (25, 50) and (75, 50) are painted
  };
  const Case cases[] = {
      {"intersect", [](TB& b) { b.Rec(EMR_INTERSECTCLIPRECT, {0, 0, 50, 100}); }, true, false},
      {"exclude", [](TB& b) { b.Rec(EMR_EXCLUDECLIPRECT, {0, 0, 50, 100}); }, false, true},
      {"region copy", [](TB& b) { SelectClip(b, {QRect(50, 0, 50, 100)}, RGN_COPY); }, false, true},
      {"region or", [](TB& b) {
         // The small corner box covers neither probe, so only the second region can make the right
         // one dark. The left probe at 25,50 stays blank because the union has two separate parts
         // and is not replaced by their common box.
         SelectClip(b, {QRect(0, 0, 10, 10)}, RGN_COPY);
         SelectClip(b, {QRect(60, 0, 40, 100)}, RGN_OR);
       }, false, true},
      {"region diff", [](TB& b) {
         SelectClip(b, {QRect(0, 0, 100, 100)}, RGN_COPY);
         SelectClip(b, {QRect(0, 0, 50, 100)}, RGN_DIFF);
       }, false, true},
      {"or without a clip keeps everything", [](TB& b) { SelectClip(b, {QRect(0, 0, 10, 10)}, RGN_OR); }, true, true},
      {"empty region clips everything", [](TB& b) {
         // A region of 32 bytes with a count of zero: it is present, so the copy takes effect, and
         // nothing lies inside it.
         const auto rgn = RegionData({});
         RecordBuilder r(EMR_EXTSELECTCLIPRGN);
         r.U32(uint32_t(rgn.size())).U32(RGN_COPY).Bytes(rgn.data(), rgn.size());
         b.w.Add(r);
       }, false, false},
      {"copy without region resets", [](TB& b) {
         b.Rec(EMR_INTERSECTCLIPRECT, {0, 0, 10, 10});
         SelectClip(b, {}, RGN_COPY);
       }, true, true},
      {"offset", [](TB& b) { b.Rec(EMR_INTERSECTCLIPRECT, {0, 0, 50, 100}).Rec(EMR_OFFSETCLIPRGN, {50, 0}); }, false, true},
      {"meta region bounds later clips", [](TB& b) {
         // Setting the meta region stores the left half as a limit of its own. The copy that
         // follows replaces only the clip, and painting stays confined to what both allow, so the
         // right half remains blank even though the new clip covers the page.
         b.Rec(EMR_INTERSECTCLIPRECT, {0, 0, 50, 100}).None(EMR_SETMETARGN);
         SelectClip(b, {QRect(0, 0, 100, 100)}, RGN_COPY);
       }, true, false},
  };
  for (const Case& c : cases) {
    const QImage img = Render(Build([&](TB& b) {
      c.Body(b);
      // The page is painted over completely after the body, so what is dark in the image is
      // exactly the clip that the body left behind.
      b.Stock(BLACK_BRUSH).Stock(NULL_PEN).Rect(0, 0, 100, 100);
    }));
    EXPECT_EQ(Dark(img.pixel(25, 50)), c.Left) << c.Name;
    EXPECT_EQ(Dark(img.pixel(75, 50)), c.Right) << c.Name;
  }
}

TEST(PlayerClip, RegionFills) {
  const auto rgn = RegionData({QRect(10, 10, 30, 30), QRect(60, 60, 30, 30)});
  const QImage img = Render(Build([&](TB& b) {
    b.Brush(1, BS_SOLID, kRedRef);
    RecordBuilder fill(EMR_FILLRGN);
    // Both region records name their brush by index, so nothing is selected here. The frame's
    // brush is a stock one, which shows that the flag bit works in that field as well. The frame
    // is added second because it must lie over the fill.
    fill.Rect(TRect{10, 10, 89, 89}).U32(uint32_t(rgn.size())).U32(1).Bytes(rgn.data(), rgn.size());
    b.w.Add(fill);
    RecordBuilder frame(EMR_FRAMERGN);
    frame.Rect(TRect{10, 10, 89, 89}).U32(uint32_t(rgn.size())).U32(kStockFlag | BLACK_BRUSH).I32(3).I32(3);
    frame.Bytes(rgn.data(), rgn.size());
    b.w.Add(frame);
  }));
  EXPECT_TRUE(NearColor(img.pixel(25, 25), kRed));
  EXPECT_TRUE(NearColor(img.pixel(75, 75), kRed));
  // The second region starts at x = 60 and the frame is 3 pixels wide, so 61 lies in the frame,
  // while 75,75 is deep enough inside to show the red fill.
  EXPECT_TRUE(Dark(img.pixel(61, 75)));  // the frame
  EXPECT_TRUE(NearColor(img.pixel(50, 50), kWhite));
}

// ------------------------------------------------------------------ bitmaps

TEST(PlayerBitmaps, StretchDibitsTopDownAndBottomUp) {
  for (bool topDown : {false, true}) {
    const auto dib = Dib24({{kRed, kGreen}, {kBlue, kWhite}}, topDown);
    const QImage img = Render(Build([&](TB& b) { StretchDib(b, dib, 10, 10, 80, 80); }));
    // Each of the four source pixels covers 40 by 40 pixels, starting at 10, and the probes are
    // the centres of these blocks. Rows read in the wrong order would show blue at the top left in
    // one of the two passes.
    EXPECT_TRUE(NearColor(img.pixel(30, 30), kRed)) << topDown;
    EXPECT_TRUE(NearColor(img.pixel(70, 30), kGreen)) << topDown;
    EXPECT_TRUE(NearColor(img.pixel(30, 70), kBlue)) << topDown;
    EXPECT_TRUE(NearColor(img.pixel(5, 5), kWhite)) << topDown;
  }
}

TEST(PlayerBitmaps, RasterOperations) {
  const auto dib = Dib24({{kBlack, kWhite}});
  struct Case {
    const char* Name;
    std::function<void(TB&)> Body;
    QRgb Left, Right;  // at (30, 50) and (70, 50), over a red background
  };
  // A blit without a source: offsets and sizes of the bitmap are zero, so only the destination and
  // the selected brush can enter the result. It suits the operations that do not use a source.
  auto blt = [](TB& b, uint32_t rop) {
    RecordBuilder r(EMR_BITBLT);
    r.Rect(TRect{10, 10, 89, 89}).I32(10).I32(10).I32(80).I32(80).U32(rop).I32(0).I32(0);
    r.F32(1).F32(0).F32(0).F32(1).F32(0).F32(0).U32(0).U32(0).U32(0).U32(0).U32(0).U32(0);
    b.w.Add(r);
  };
  // The operations work on the bits of each channel. Over red, AND with black gives black and with
  // white leaves red; OR with black leaves red and with white gives white; inverting red gives
  // cyan. The left probe lies under the black half of the source and the right one under the white
  // half.
  const Case cases[] = {
      {"srccopy", [&](TB& b) { StretchDib(b, dib, 10, 10, 80, 80); }, kBlack, kWhite},
      {"srcand", [&](TB& b) { StretchDib(b, dib, 10, 10, 80, 80, SRCAND); }, kBlack, kRed},
      {"srcpaint", [&](TB& b) { StretchDib(b, dib, 10, 10, 80, 80, SRCPAINT); }, kRed, kWhite},
      {"blackness", [&](TB& b) { blt(b, BLACKNESS); }, kBlack, kBlack},
      {"whiteness", [&](TB& b) { blt(b, WHITENESS); }, kWhite, kWhite},
      {"patcopy", [&](TB& b) { b.Brush(3, BS_SOLID, kBlueRef).Select(3); blt(b, PATCOPY); }, kBlue, kBlue},
      {"dstinvert", [&](TB& b) { blt(b, DSTINVERT); }, qRgb(0, 255, 255), qRgb(0, 255, 255)},
      // Source and pattern together, which no composition mode does: worked out per pixel.
      {"mergecopy (source and pattern)", [&](TB& b) {
         b.Brush(3, BS_SOLID, kBlueRef).Select(3);
         StretchDib(b, dib, 10, 10, 80, 80, MERGECOPY);
       }, kBlack, kBlue},
      {"pattern where the source is black, else destination", [&](TB& b) {
         b.Brush(3, BS_SOLID, kBlueRef).Select(3);
         StretchDib(b, dib, 10, 10, 80, 80, 0x00B8074A);
       }, kBlue, kRed},
  };
  for (const Case& c : cases) {
    const QImage img = Render(Build([&](TB& b) {
      // The red page is painted first as the destination. The white brush selected afterwards is
      // then the pattern for cases that choose none, so the red brush cannot leak into a result
      // and look like the destination.
      b.Brush(1, BS_SOLID, kRedRef).Select(1).Stock(NULL_PEN).Rect(0, 0, 100, 100).Stock(WHITE_BRUSH);
      c.Body(b);
    }));
    EXPECT_TRUE(NearColor(img.pixel(30, 50), c.Left)) << c.Name << " " << std::hex << img.pixel(30, 50);
    EXPECT_TRUE(NearColor(img.pixel(70, 50), c.Right)) << c.Name << " " << std::hex << img.pixel(70, 50);
  }
}

TEST(PlayerBitmaps, BitBltAndSetDIBitsToDeviceTakeTheirSourceRectangle) {
  // A 4 × 1 bitmap; each record takes the right half only.
  const auto dib = Dib24({{kRed, kRed, kBlue, kGreen}});
  const std::string blt = Dump(Build([&](TB& b) {
    RecordBuilder r(EMR_BITBLT);
    const uint32_t fixed = 100;
    // The source starts at column 2 and is two pixels wide, so only blue and green may arrive. The
    // dump names the destination by three corners: top left 10,10, top right 12,10 and bottom left
    // 10,11.
    r.Rect(TRect{10, 10, 11, 10}).I32(10).I32(10).I32(2).I32(1).U32(SRCCOPY).I32(2).I32(0);
    r.F32(1).F32(0).F32(0).F32(1).F32(0).F32(0).U32(0).U32(DIB_RGB_COLORS);
    r.U32(fixed).U32(40).U32(fixed + 40).U32(uint32_t(dib.size() - 40));
    r.Bytes(dib.data(), dib.size());
    b.w.Add(r);
  }));
  EXPECT_TRUE(Has(blt, "image 2x1 to 10,10,12,10,10,11 rop 00cc0020")) << blt;

  const QImage img = Render(Build([&](TB& b) {
    RecordBuilder r(EMR_SETDIBITSTODEVICE);
    const uint32_t fixed = 76;
    // Here the source position comes between the destination and the extent, unlike in the blit
    // above: destination 20,20, source 2,0, size 2 by 1. The fields end with the first scan line
    // and the number of lines present, 0 and 1.
    r.Rect(TRect{20, 20, 21, 20}).I32(20).I32(20).I32(2).I32(0).I32(2).I32(1);
    r.U32(fixed).U32(40).U32(fixed + 40).U32(uint32_t(dib.size() - 40)).U32(DIB_RGB_COLORS).U32(0).U32(1);
    r.Bytes(dib.data(), dib.size());
    b.w.Add(r);
  }));
  EXPECT_TRUE(NearColor(img.pixel(20, 20), kBlue));
  EXPECT_TRUE(NearColor(img.pixel(21, 20), kGreen));
  // The neighbour to the right must be untouched: drawing all four source pixels, or the wrong
  // half at its full width, would reach it.
  EXPECT_TRUE(NearColor(img.pixel(22, 20), kWhite));
}

TEST(PlayerBitmaps, MaskBltAndPlgBlt) {
  const auto src = Dib24({{kBlack, kBlack}});
  const auto mask = Dib24({{kWhite, kBlack}});
  // The mask's 1-bits take the source, its 0-bits keep the page (background ROP 0xAA).
  const QImage masked = Render(Build([&](TB& b) {
    RecordBuilder r(EMR_MASKBLT);
    const uint32_t fixed = 128;
    // Source and mask lie one behind the other after the 128 fixed bytes. The source takes 40
    // bytes of header and one row of 8, so the mask begins at 176.
    const uint32_t srcAt = fixed, maskAt = fixed + uint32_t(src.size());
    // The operation holds two codes: the high byte AA keeps the destination where the mask is 0,
    // and the rest is SRCCOPY for where it is 1. Both source pixels are black, so the white second
    // pixel can come only from the mask.
    r.Rect(TRect{10, 10, 11, 10}).I32(10).I32(10).I32(2).I32(1).U32(0xAACC0020).I32(0).I32(0);
    r.F32(1).F32(0).F32(0).F32(1).F32(0).F32(0).U32(0).U32(DIB_RGB_COLORS);
    r.U32(srcAt).U32(40).U32(srcAt + 40).U32(uint32_t(src.size() - 40));
    r.I32(0).I32(0).U32(DIB_RGB_COLORS).U32(maskAt).U32(40).U32(maskAt + 40).U32(uint32_t(mask.size() - 40));
    r.Bytes(src.data(), src.size()).Bytes(mask.data(), mask.size());
    b.w.Add(r);
  }));
  EXPECT_TRUE(NearColor(masked.pixel(10, 10), kBlack));
  EXPECT_TRUE(NearColor(masked.pixel(11, 10), kWhite));

  // A one-pixel red source onto a diamond.
  const auto red = Dib24({{kRed}});
  const QImage diamond = Render(Build([&](TB& b) {
    RecordBuilder r(EMR_PLGBLT);
    const uint32_t fixed = 140;
    // Three corners place the image: top left at 50,10, top right at 90,50 and bottom left at
    // 10,50. The fourth follows as 90 + 10 - 50 = 50 across and 50 + 50 - 10 = 90 down, which
    // makes the diamond. The point 20,20 is inside its bounds but outside the figure.
    r.Rect(TRect{10, 10, 90, 90}).Point(50, 10).Point(90, 50).Point(10, 50).I32(0).I32(0).I32(1).I32(1);
    r.F32(1).F32(0).F32(0).F32(1).F32(0).F32(0).U32(0).U32(DIB_RGB_COLORS);
    r.U32(fixed).U32(40).U32(fixed + 40).U32(uint32_t(red.size() - 40));
    // Zero offsets and sizes in the mask fields say that there is no mask, so the whole source is
    // drawn.
    r.I32(0).I32(0).U32(0).U32(0).U32(0).U32(0).U32(0);
    r.Bytes(red.data(), red.size());
    b.w.Add(r);
  }));
  EXPECT_TRUE(NearColor(diamond.pixel(50, 50), kRed));
  EXPECT_TRUE(NearColor(diamond.pixel(20, 20), kWhite));
}

TEST(PlayerBitmaps, AlphaBlendAndTransparentBlt) {
  const auto dib = Dib24({{kBlack, kGreen}});
  // The two records have one layout and differ in the meaning of a single word: the blend function
  // for the one, the transparent colour for the other. The source extent of 2 by 1 stands behind
  // the bitmap fields, which makes the fixed part 108 bytes, not 100.
  auto stretchLike = [&](TB& b, uint32_t type, uint32_t word) {
    RecordBuilder r(type);
    const uint32_t fixed = 108;
    r.Rect(TRect{10, 10, 89, 89}).I32(10).I32(10).I32(80).I32(80).U32(word).I32(0).I32(0);
    r.F32(1).F32(0).F32(0).F32(1).F32(0).F32(0).U32(0).U32(DIB_RGB_COLORS);
    r.U32(fixed).U32(40).U32(fixed + 40).U32(uint32_t(dib.size() - 40)).I32(2).I32(1);
    r.Bytes(dib.data(), dib.size());
    b.w.Add(r);
  };
  // Half the constant alpha: black over white comes out grey.
  const QImage blend = Render(Build([&](TB& b) { stretchLike(b, EMR_ALPHABLEND, 0x00800000); }));
  // The constant alpha is the third byte of the word, 0x80 = 128 of 255. Black over white then
  // leaves 255 × (1 - 128 / 255) = 127.
  EXPECT_NEAR(qGray(blend.pixel(30, 50)), 127, 20);
  // Green is the key: it leaves the white page as it was.
  const QImage keyed = Render(Build([&](TB& b) { stretchLike(b, EMR_TRANSPARENTBLT, kGreenRef); }));
  EXPECT_TRUE(NearColor(keyed.pixel(30, 50), kBlack));
  EXPECT_TRUE(NearColor(keyed.pixel(70, 50), kWhite));
}

// ------------------------------------------------------------------ damaged records

TEST(PlayerDamage, BrokenRecordsAreSkippedOrEndThePage) {
  // A point count far beyond the record is cut to what it holds.
  const std::string cut = Dump(Build([](TB& b) {
    RecordBuilder r(EMR_POLYLINE);
    // The count claims a million points while the bytes hold two. The two are drawn, and since the
    // dump must show the pen right after the second, nothing was read from beyond the record.
    r.Rect(TRect{}).U32(1000000).I32(10).I32(10).I32(20).I32(20);
    b.w.Add(r);
  }));
  EXPECT_TRUE(Has(cut, "stroke M 10,10 L 20,20 pen")) << cut;

  // Unknown records and EMF+ comments are passed over; what follows still draws.
  const std::string unknown = Dump(Build([](TB& b) {
    b.Rec(0x7777, {1, 2, 3});
    RecordBuilder c(EMR_GDICOMMENT);
    c.U32(8).U32(0x2B464D45).U32(0x4001);  // "EMF+" and a header record
    b.w.Add(c);
    b.Move(1, 1).Line(2, 2);
  }));
  EXPECT_TRUE(Has(unknown, "stroke M 1,1 L 2,2")) << unknown;

  // A record whose size runs past the buffer ends the page without reading it.
  auto emf = Build([](TB& b) { b.Move(1, 1).Line(2, 2).Move(3, 3).Line(4, 4); });
  // Counted from the end of the file: the end record, then the last line record of 16 bytes, 8 of
  // type and size and 8 for the point. The word 4 bytes into it is its size.
  const size_t secondLine = emf.size() - kEofSize - 16;
  checked::StoreU32(emf.data() + secondLine + 4, 0x7FFFFFF0);
  const std::string broken = Dump(emf);
  EXPECT_TRUE(Has(broken, "M 1,1 L 2,2")) << broken;
  EXPECT_FALSE(Has(broken, "L 4,4")) << broken;
}

TEST(PlayerDamage, EachFaultIsToldWithTheRecordItCameFrom) {
  // Two lines; each case damages the second LINETO, the record before EMR_EOF, or what
  // follows it. What comes before the damage still draws.
  const auto lines = Build([](TB& b) { b.Move(1, 1).Line(2, 2).Move(3, 3).Line(4, 4); });
  const size_t at = lines.size() - kEofSize - 16;
  // Works on a copy, so the cases do not disturb each other. Field 0 of the damaged record is its
  // type and field 4 its size; the length of the file stays as it was.
  auto patched = [&](size_t field, uint32_t value) {
    auto e = lines;
    checked::StoreU32(e.data() + at + field, value);
    return e;
  };
  auto cut = lines;
  cut.resize(at + 16 + 4);  // EMR_EOF's type, not its size
  // Glyph indices of a face that is not installed are not drawn at all.
  const auto fontOnly = [](TB& b) { b.Font(1, -20, "Qrp Face Nobody Has").Select(1); };
  const auto glyphs = Build([&](TB& b) {
    fontOnly(b);
    b.TextW(10, 10, u"\x24\x25", {}, ETO_GLYPH_INDEX);
  });
  // The same page without its text is built only to measure it: where its end record begins, the
  // text record begins in the longer page. The two must go on sharing fontOnly, or the offset
  // would be wrong.
  const size_t textAt = Build(fontOnly).size() - kEofSize;
  const std::vector<uint8_t> junk(200, 0x41);

  struct Case {
    const char* what;
    std::vector<uint8_t> emf;
    std::vector<TDiagnostic> faults;
  };
  const Case cases[] = {
      {"size under 8", patched(4, 4), {{at, EMR_LINETO, TFault::SizeUnder8}}},
      {"size not a multiple of 4", patched(4, 18), {{at, EMR_LINETO, TFault::SizeNotAligned}}},
      {"size past the end", patched(4, 0x7FFFFFF0), {{at, EMR_LINETO, TFault::PastTheEnd}}},
      {"cut inside the next record's size", cut, {{at + 16, 0, TFault::ChainCutShort}}},
      {"unknown type, passed over", patched(0, 0x7777), {{at, 0x7777, TFault::UnknownType}}},
      // Eight bytes hold no point; the walk goes on at the record's size, into the
      // point (4, 4), which reads as a record of type 4 and size 4.
      {"fields past the record",
       patched(4, 8),
       {{at, EMR_LINETO, TFault::FieldsPastRecord}, {at + 8, 4, TFault::SizeUnder8}}},
      {"glyph indices of a missing face", glyphs, {{textAt, EMR_EXTTEXTOUTW, TFault::NotDrawn}}},
      {"no EMF", junk, {{0, 0x41414141, TFault::NoEmf}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<TDiagnostic> faults;
    std::string dump;
    auto dev = MakeDumpDevice(dump);
    const bool played = Play(*dev, c.emf.data(), c.emf.size(), QRectF(0, 0, 100, 100), nullptr,
                             [&](const TDiagnostic& d) { faults.push_back(d); });
    // The number of faults is checked with ASSERT because the loop below indexes both lists; with
    // unequal lengths it would read past the shorter one.
    ASSERT_EQ(faults.size(), c.faults.size()) << Dump(c.emf);
    for (size_t i = 0; i < faults.size(); ++i) {
      EXPECT_EQ(faults[i].Offset, c.faults[i].Offset) << i;
      EXPECT_EQ(faults[i].Type, c.faults[i].Type) << i;
      EXPECT_EQ(FaultText(faults[i].Fault), FaultText(c.faults[i].Fault)) << i;
    }
    // Only a file that is refused as a whole gives false. A page that breaks off in the middle
    // still counts as played, with its fault told through the callback.
    EXPECT_EQ(played, c.faults[0].Fault != TFault::NoEmf);
    // The same length means that the case was patched in place and still has the first line
    // intact. The cut file, the glyph page and the junk bytes have other contents and are left out
    // of this check.
    if (c.emf.size() == lines.size()) EXPECT_TRUE(Has(dump, "M 1,1 L 2,2")) << dump;
  }
  // The dump device writes each fault in its place among the verbs.
  const std::string dumped = Dump(patched(4, 4));
  EXPECT_TRUE(Has(dumped, "L 2,2 pen")) << dumped;
  EXPECT_TRUE(Has(dumped, "\nfault @" + std::to_string(at) + " type 54: size under 8\n")) << dumped;
}

TEST(PlayerDamage, BytesThatAreNoEmfAreRefused) {
  const std::vector<uint8_t> junk(200, 0x41);
  QImage img(10, 10, QImage::Format_RGB32);
  QPainter p(&img);
  EXPECT_FALSE(PlayEnhMetafile(p, junk.data(), junk.size(), QRectF(0, 0, 10, 10)));
  // No bytes at all must be refused like wrong ones, without the pointer being read.
  EXPECT_FALSE(PlayEnhMetafile(p, nullptr, 0, QRectF(0, 0, 10, 10)));
  // A page without drawing records is still a valid one. It is also the proof for the last check:
  // the same bytes are accepted first and refused after a single byte of the signature has
  // changed.
  auto emf = Build([](TB&) {});
  EXPECT_TRUE(PlayEnhMetafile(p, emf.data(), emf.size(), QRectF(0, 0, 10, 10)));
  emf[40] = 'X';  // the signature
  EXPECT_FALSE(PlayEnhMetafile(p, emf.data(), emf.size(), QRectF(0, 0, 10, 10)));
}

TEST(PlayerDamage, ObjectIndicesOutOfRangeAndDeletedObjects) {
  const QImage img = Render(Build([](TB& b) {
    b.Brush(1, BS_SOLID, kRedRef).Select(1).U32(EMR_DELETEOBJECT, 1);  // stays selected
    // None of these may disturb the selected red brush: an index with no object, index 0, which
    // belongs to the metafile itself, a deletion far outside the table, and a blue brush whose
    // index 70000 is too large to be created and so cannot be selected either.
    b.Select(60000).Select(0).U32(EMR_DELETEOBJECT, 99999).Brush(70000, BS_SOLID, kBlueRef).Select(70000);
    b.Stock(NULL_PEN).Rect(0, 0, 100, 100);
  }));
  EXPECT_TRUE(NearColor(img.pixel(50, 50), kRed));
}

TEST(PlayerDamage, TextUnderExtremeScalingIsFilledAsOutlines) {
  // Far wider than high: a glyph image for that would be enormous, which the glyph
  // cache does not survive. Outlines draw it; too-small text is left out. The advanced
  // mode lets the world transform distort the glyphs themselves; the stem of an H,
  // stretched forty times, runs off the page.
  struct Case {
    const char* what;
    float sx, sy, dy;
    QRect inside;  // where all the ink lies; empty: there is none
  };
  const Case cases[] = {
      {"forty times wider than high", 40, 1, 40, QRect(0, 40, 100, 21)},
      {"forty times higher than wide", 1, 40, -200, QRect(0, 0, 16, 100)},
      {"far too small to see", 0.001f, 0.001f, 40, QRect()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const QImage img = Render(Build([&](TB& b) {
      RecordBuilder world(EMR_SETWORLDTRANSFORM);
      // The matrix stretches without turning. The last number moves the text after scaling: 40
      // puts the flat letter in the middle of the page, and -200 pulls the letter that is hundreds
      // of pixels tall upwards, so that the page shows a part from its middle.
      world.F32(c.sx).F32(0).F32(0).F32(c.sy).F32(0).F32(c.dy);
      b.w.Add(world);
      b.Font(1, -20).Select(1).U32(EMR_SETBKMODE, TRANSPARENT);
      b.TextW(0, 0, u"H", {}, 0, {}, EMR_EXTTEXTOUTW, GM_ADVANCED);
    }));
    if (c.inside.isEmpty()) {
      // Any pixel that is not pure white counts here, so even a faint trace from antialiasing
      // would fail the case. A test for dark pixels would let it pass.
      int touched = 0;
      for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) touched += img.pixel(x, y) != kWhite;
      EXPECT_EQ(touched, 0);
      continue;
    }
    const QRect ink = InkedBounds(img);
    ASSERT_FALSE(ink.isEmpty());
    EXPECT_TRUE(c.inside.contains(ink)) << ink.x() << "," << ink.y() << " " << ink.width() << "x" << ink.height();
    // The stretched stem reaches the page's far edge.
    if (c.sx > c.sy) EXPECT_EQ(ink.right(), 99);
    else EXPECT_TRUE(ink.top() == 0 && ink.bottom() == 99);
  }
}

TEST(PlayerDamage, ExtremeCoordinatesDrawWithoutHarm) {
  constexpr int32_t kMin = std::numeric_limits<int32_t>::min(), kMax = std::numeric_limits<int32_t>::max();
  const auto emf = Build([](TB& b) {
    b.Pen(1, PS_DOT, 0, 0).Select(1).Stock(BLACK_BRUSH);
    // The width of this rectangle is 2^32 - 1, more than an int32 can hold, so a size or centre
    // computed in 32 bits would overflow. The other shapes and clips repeat this in one direction
    // or in both.
    b.Rect(kMin, kMin, kMax, kMax).Rec(EMR_ELLIPSE, {kMin, 0, kMax, 50}).Move(kMin, 50).Line(kMax, 50);
    b.Rec(EMR_INTERSECTCLIPRECT, {kMin, kMin, kMax, kMax}).Rec(EMR_EXCLUDECLIPRECT, {kMin, kMin, 0, kMax});
    b.Rec(EMR_OFFSETCLIPRGN, {kMax, kMin}).Rec(EMR_SCALEVIEWPORTEXTEX, {kMax, 1, kMin, 1});
    // The last two words are float bit patterns: 0x7f800000 is infinity and 0x7fc00000 is not a
    // number. The radius of -1 is the largest value when read as unsigned.
    b.Rec(EMR_PIE, {kMin, kMin, kMax, kMax, 0, kMax, kMax, 0}).Rec(EMR_ANGLEARC, {0, 0, -1, 0x7f800000, 0x7fc00000});
    // Turned by 45 degrees, clip rectangles and paths become polygons: a huge one must
    // not be scan-converted row by row.
    RecordBuilder turn(EMR_SETWORLDTRANSFORM);
    turn.F32(0.7071f).F32(0.7071f).F32(-0.7071f).F32(0.7071f).F32(0).F32(0);
    b.w.Add(turn);
    // Halves are used here so that the extent, 1073741823 + 1073741824, is exactly the largest
    // int32. The difficulty in this part is the rotation, not the overflow already covered above.
    b.Rec(EMR_INTERSECTCLIPRECT, {kMin / 2, kMin / 2, kMax / 2, kMax / 2});
    b.None(EMR_BEGINPATH).Rect(kMin / 2, kMin / 2, kMax / 2, kMax / 2).None(EMR_ENDPATH);
    b.U32(EMR_SELECTCLIPPATH, RGN_AND).Rect(0, 0, 50, 50);
    // A wide pen around a zigzag millions of pixels tall.
    RecordBuilder none(EMR_MODIFYWORLDTRANSFORM);
    none.F32(1).F32(0).F32(0).F32(1).F32(0).F32(0).U32(MWT_IDENTITY);
    b.w.Add(none);
    b.Pen(2, PS_SOLID, 3, 0).Select(2);
    std::vector<QPoint> zigzag;
    // x stays between 0 and 96, on the page, while y jumps between about three million above and
    // below it: point 1 is at 3001000 and point 2 at -3002000. Every side of the figure thus
    // crosses the page, and working through all rows of the outline would take very long.
    for (int i = 0; i < 2000; ++i) zigzag.emplace_back(i % 97, (i % 2 ? 1 : -1) * (3000000 + i * 1000));
    b.Poly(EMR_POLYGON, zigzag);
  });
  // Every record runs to the end of the page, none stops it or is passed over.
  std::vector<TDiagnostic> faults;
  TPlayStats stats;
  std::string dump;
  auto dev = MakeDumpDevice(dump);
  ASSERT_TRUE(Play(*dev, emf.data(), emf.size(), QRectF(0, 0, 100, 100), &stats,
                   [&](const TDiagnostic& d) { faults.push_back(d); }));
  EXPECT_FALSE(stats.Failed);
  // The page must neither be stopped nor reported on: extreme numbers are valid field values,
  // unlike the broken sizes and types of the tests above.
  EXPECT_TRUE(faults.empty());
  // The black rectangle from the least to the greatest coordinate covers the whole page:
  // no edge overflowed into a box that misses it.
  const QImage img = Render(emf);
  int light = 0;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) light += !Dark(img.pixel(x, y));
  EXPECT_EQ(light, 0);
}

TEST(PlayerState, PainterComesBackAsItWentIn) {
  // Clips, saves left open and raster operations stay inside the page; the caller's
  // transform and clip hold for it and after it.
  const auto emf = Build([](TB& b) {
    // The two saves are left open and the clip and the raster operation are still in force when
    // the page ends. The player has to undo them itself, since no record of the page does.
    b.None(EMR_SAVEDC).None(EMR_SAVEDC).Rec(EMR_INTERSECTCLIPRECT, {0, 0, 50, 50}).U32(EMR_SETROP2, R2_NOT);
    b.Stock(BLACK_BRUSH).Rect(0, 0, 100, 100);
  });
  QImage img(200, 200, QImage::Format_RGB32);
  img.fill(Qt::white);
  QPainter p(&img);
  p.translate(100, 0);
  // The clip is set after the translation and so counts from it: in the image it covers columns
  // 100 to 129. The page's own clip would allow 100 to 149.
  p.setClipRect(QRect(0, 0, 30, 200));
  const QPen pen(Qt::red, 3);
  p.setPen(pen);
  ASSERT_TRUE(PlayEnhMetafile(p, emf.data(), emf.size(), QRectF(0, 0, 100, 100)));
  EXPECT_EQ(p.transform(), QTransform::fromTranslate(100, 0));
  EXPECT_EQ(p.clipBoundingRect().toRect(), QRect(0, 0, 30, 200));
  EXPECT_EQ(p.pen(), pen);
  EXPECT_EQ(p.compositionMode(), QPainter::CompositionMode_SourceOver);
  // The painter is ended before the pixels are read, so all drawing has reached the image. Its
  // state had to be compared before this, while it was still active.
  p.end();
  EXPECT_TRUE(Dark(img.pixel(110, 10)));    // inside both clips: the page inverted there
  // Column 140 is page column 40, which the page's own clip of 50 allows. Only the caller's clip
  // keeps it white, so this pixel shows that the page did not replace that clip.
  EXPECT_FALSE(Dark(img.pixel(140, 10)));   // outside the caller's clip
  EXPECT_FALSE(Dark(img.pixel(10, 10)));    // left of the target
}

// ------------------------------------------------------------------ gradient fills

TEST(PlayerGradients, RectanglesAndTrianglesBlendTheirCorners) {
  struct TVertex {
    int X, Y;
    QRgb C;
  };
  struct TProbe {
    QPoint At;
    QRgb Expected;
  };
  struct Case {
    const char* Name;
    uint32_t Mode;  // GRADIENT_FILL_RECT_H 0, _V 1, _TRIANGLE 2
    std::vector<TVertex> Vertices;
    std::vector<uint32_t> Indices;
    uint32_t Count;  // as the record claims it
    std::vector<TProbe> Probes;
  };
  // Halfway between red and blue, each has half its strength, 128. At the triangle's centre of
  // gravity, (10 + 90 + 10) / 3, about 36.7, the three corners weigh the same and each channel
  // gets 255 / 3 = 85.
  const QRgb kMid = qRgb(128, 0, 128), kGrey = qRgb(85, 85, 85);
  const Case cases[] = {
      {"horizontal", 0, {{10, 10, kRed}, {90, 30, kBlue}}, {0, 1}, 1,
       {{{11, 20}, kRed}, {{88, 20}, kBlue}, {{50, 20}, kMid}, {{50, 35}, kWhite}}},
      {"vertical", 1, {{10, 10, kRed}, {30, 90, kBlue}}, {0, 1}, 1,
       {{{20, 11}, kRed}, {{20, 88}, kBlue}, {{20, 50}, kMid}, {{35, 50}, kWhite}}},
      {"first vertex on the right", 0, {{90, 10, kRed}, {10, 30, kBlue}}, {0, 1}, 1,
       {{{88, 20}, kRed}, {{11, 20}, kBlue}}},
      {"triangle", 2, {{10, 10, kRed}, {90, 10, kGreen}, {10, 90, kBlue}}, {0, 1, 2}, 1,
       {{{11, 11}, kRed}, {{87, 11}, kGreen}, {{11, 87}, kBlue}, {{36, 36}, kGrey}, {{80, 80}, kWhite}}},
      {"triangle, turned", 2, {{10, 90, kBlue}, {90, 10, kGreen}, {10, 10, kRed}}, {2, 1, 0}, 1,
       {{{11, 11}, kRed}, {{87, 11}, kGreen}, {{11, 87}, kBlue}, {{36, 36}, kGrey}}},
      // Indices past the vertices and counts past the record's end draw nothing.
      {"bad index", 2, {{10, 10, kRed}, {90, 10, kGreen}, {10, 90, kBlue}}, {0, 1, 7}, 1, {{{30, 30}, kWhite}}},
      {"count past the end", 0, {{10, 10, kRed}, {90, 30, kBlue}}, {}, 1000, {{{50, 20}, kWhite}}},
  };
  for (const Case& c : cases) {
    const QImage img = Render(Build([&](TB& b) {
      RecordBuilder r(EMR_GRADIENTFILL);
      // The claimed number of figures is written as the case gives it, apart from the indices that
      // really follow, so that a case can promise 1000 rectangles and hold none.
      r.Rect(TRect{0, 0, 100, 100}).U32(uint32_t(c.Vertices.size())).U32(c.Count).U32(c.Mode);
      // Vertex colours have 16 bits per channel, with the 8-bit value in the upper byte: 255
      // becomes 0xFF00. The cast to a signed type keeps those bits. The zero at the end is the
      // alpha channel.
      for (const TVertex& v : c.Vertices)
        r.I32(v.X).I32(v.Y).I16(int16_t(qRed(v.C) << 8)).I16(int16_t(qGreen(v.C) << 8)).I16(int16_t(qBlue(v.C) << 8)).I16(0);
      for (uint32_t i : c.Indices) r.U32(i);
      b.w.Add(r);
    }));
    for (const TProbe& p : c.Probes)
      EXPECT_TRUE(NearColor(img.pixel(p.At), p.Expected, 12))
          << c.Name << " at " << p.At.x() << "," << p.At.y() << ": " << std::hex << img.pixel(p.At);
  }
}

// ------------------------------------------------------------------ mirrored blits

TEST(PlayerBitmaps, MirroredBlitsDrawTheirFlippedTwinAtEveryZoom) {
  // A negative width or height mirrors the image: it draws what the same image flipped
  // draws over the same rectangle with positive extents. The thin ones are what a
  // damaged page gave: at a 96-pixel zoom, Qt's scaling blitter read outside them.
  const std::vector<std::vector<QRgb>> rows = {{kRed, kWhite, kGreen}, {kBlack, kBlue, kWhite}};
  // Works on a copy of the rows: turning the list over flips the image vertically, and reversing
  // the pixels in each row flips it horizontally. Both together are a half turn.
  auto flipped = [&](bool x, bool y) {
    std::vector<std::vector<QRgb>> out = rows;
    if (y) std::reverse(out.begin(), out.end());
    if (x)
      for (auto& r : out) std::reverse(r.begin(), r.end());
    return out;
  };
  constexpr uint32_t kPatternWhereSourceIsWhite = 0x00E20746;
  struct Case {
    const char* Name;
    int X, Y, Cx, Cy;
    uint32_t Rop;
  };
  const Case cases[] = {
      {"upside down, one unit high", 14, 88, 17, -1, SRCCOPY},
      {"upside down, one unit high, through a ROP", 16, 13, 95, -1, kPatternWhereSourceIsWhite},
      {"both ways, one unit high", 26, 88, -19, -1, SRCCOPY},
      {"mirrored left to right", 70, 10, -50, 30, SRCCOPY},
      {"turned half round", 90, 90, -80, -80, SRCCOPY},
      {"turned half round, through a ROP", 90, 90, -80, -80, kPatternWhereSourceIsWhite},
      {"upside down across the top edge", 40, 20, 30, -60, kPatternWhereSourceIsWhite},
  };
  auto page = [&](const std::vector<uint8_t>& dib, int x, int y, int cx, int cy, uint32_t rop) {
    return Build([&](TB& b) {
      // Red is the destination and blue the pattern, so in the result of a raster operation each
      // pixel shows where it came from. The blue brush must be selected after the page was
      // painted.
      b.Brush(1, BS_SOLID, kRedRef).Select(1).Stock(NULL_PEN).Rect(0, 0, 100, 100);
      b.Brush(2, BS_SOLID, kBlueRef).Select(2);
      StretchDib(b, dib, x, y, cx, cy, rop);
    });
  };
  for (const Case& c : cases) {
    const auto mirrored = page(Dib24(rows), c.X, c.Y, c.Cx, c.Cy, c.Rop);
    // The twin covers the same area with positive extents, so a negative extent moves the corner:
    // x = 70 with a width of -50 becomes x = 20 with 50, and y = 88 with a height of -1 becomes 87
    // with 1.
    const auto twin = page(Dib24(flipped(c.Cx < 0, c.Cy < 0)), c.X + std::min(c.Cx, 0), c.Y + std::min(c.Cy, 0),
                           std::abs(c.Cx), std::abs(c.Cy), c.Rop);
    for (int size : {1, 96, 100, 400}) {
      // The images must be equal pixel for pixel, without tolerance. Size 100 is one to one; the
      // others bring rounding into play, down to a page of a single pixel, where both forms have
      // to round alike.
      EXPECT_EQ(Render(mirrored, size, size), Render(twin, size, size)) << c.Name << " at " << size;
    }
  }
  // Turned half round, the bottom right source pixel lands top left.
  const QImage turned = Render(page(Dib24(rows), 90, 90, -80, -80, SRCCOPY), 96, 96);
  EXPECT_TRUE(NearColor(turned.pixel(20, 20), kWhite)) << std::hex << turned.pixel(20, 20);
  EXPECT_TRUE(NearColor(turned.pixel(48, 20), kBlue)) << std::hex << turned.pixel(48, 20);
  EXPECT_TRUE(NearColor(turned.pixel(20, 70), kGreen)) << std::hex << turned.pixel(20, 70);
  EXPECT_TRUE(NearColor(turned.pixel(5, 5), kRed)) << std::hex << turned.pixel(5, 5);
}

TEST(PlayerDamage, ObjectsTakeAnyIndexWhateverTheHeaderClaims) {
  // The object table grows as objects are created: an index far past the header's
  // handle count works as well as one inside a claim of 65,535.
  for (uint16_t handles : {uint16_t(2), uint16_t(65535)}) {
    // The page is built with Emf directly because Build does not pass on a handle count. The claim
    // of 2 is far below the index used, and 65535 is the largest the 16-bit field can hold.
    const QImage img = Render(Emf([](EmfWriter& w) {
      TB b{w};
      b.Brush(60000, BS_SOLID, kRedRef).Select(60000).Stock(NULL_PEN).Rect(0, 0, 100, 100);
    }, 100, 100, handles));
    EXPECT_TRUE(NearColor(img.pixel(50, 50), kRed)) << handles;
  }
}

TEST(PlayerPens, LinesAndFillsReachingFarPastTheImageDrawAsQtDrawsThem) {
  // Geometry reaching thousands of pixels past the image is cut to the image before Qt
  // rasterizes it (Qt walks all of an outline's scan lines, shown or not). What shows
  // must be what Qt draws of the whole figure: the outline's edges, joins and, for a
  // dashed line, every dash in its place along the figure.
  struct Case {
    const char* Name;
    std::vector<QPoint> Points;
    bool Polygon;
    uint32_t PenStyle;  // extended pen, width 7; PS_NULL for a fill
    QPen Qt;            // what the player asks of Qt for that pen
  };
  const QPen none(Qt::NoPen);
  const QPen solid(QColor(kBlack), 7, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  // This pen has to match what the player derives from the record: dashes of 3 and gaps of 1 in
  // pen widths, so 21 and 7 pixels here, with flat caps and mitred joins. The miter limit decides
  // when a sharp join is cut off and has to agree as well.
  QPen dashed(QColor(kBlack), 7, Qt::CustomDashLine, Qt::FlatCap, Qt::MiterJoin);
  dashed.setDashPattern({3, 1});
  dashed.setMiterLimit(5);
  // Corners inside the page alternate with corners thousands of pixels away, so edges enter and
  // leave at many angles and joins are visible too. The outline crosses itself, which is why the
  // fill rule matters for the filled case.
  const std::vector<QPoint> star = {{-9000, -7000}, {60, 40}, {9000, 80}, {30, 9000}, {70, 20}, {-8000, 60}};
  const Case cases[] = {
      {"solid polygon", star, true, PS_GEOMETRIC | PS_SOLID, solid},
      {"dashed polyline", {{-20000, 30}, {20000, 31}, {50, 60}, {50, -20000}}, false,
       PS_GEOMETRIC | PS_DASH | PS_ENDCAP_FLAT | PS_JOIN_MITER, dashed},
      {"filled polygon", star, true, PS_NULL, none},
  };
  for (const Case& c : cases) {
    const QImage played = Render(Build([&](TB& b) {
      b.ExtPen(1, c.PenStyle, 7, 0).Select(1);
      if (c.PenStyle == PS_NULL) b.Brush(2, BS_SOLID, kRedRef).Select(2).U32(EMR_SETPOLYFILLMODE, WINDING);
      else b.Stock(NULL_BRUSH);
      b.Poly(c.Polygon ? EMR_POLYGON : EMR_POLYLINE, c.Points);
    }));
    QImage expected(100, 100, QImage::Format_RGB32);
    expected.fill(Qt::white);
    {
      QPainter p(&expected);
      p.setRenderHint(QPainter::Antialiasing);
      QPainterPath path;
      QPolygonF poly;
      for (const QPoint& q : c.Points) poly << QPointF(q);
      path.addPolygon(poly);
      if (c.Polygon) path.closeSubpath();
      path.setFillRule(Qt::WindingFill);
      p.setPen(c.Qt);
      p.setBrush(c.PenStyle == PS_NULL ? QBrush(QColor(kRed)) : QBrush(Qt::NoBrush));
      // The stroke is moved by half a pixel because the player puts whole coordinates on pixel
      // centres for lines; a fill has its edges on the coordinates themselves and is not moved.
      // Without the shift, the edges of all strokes would differ by half a pixel.
      p.drawPath(c.PenStyle == PS_NULL ? path : path.translated(0.5, 0.5));
    }
    int differ = 0, inked = 0;
    for (int y = 0; y < 100; ++y)
      for (int x = 0; x < 100; ++x) {
        differ += std::abs(qGray(played.pixel(x, y)) - qGray(expected.pixel(x, y))) > 64 ? 1 : 0;
        inked += played.pixel(x, y) != qRgb(255, 255, 255) ? 1 : 0;
      }
    // The lower limit on inked pixels keeps the comparison from passing on two blank pages. Up to
    // 20 of the 10000 pixels may differ by more than 64 grey levels, which leaves room for edge
    // pixels, while a dash out of its place would change far more.
    EXPECT_GT(inked, 300) << c.Name;
    EXPECT_LE(differ, 20) << c.Name;
  }
}
