// Raster operations of the bitmap records on tiny images: every ROP3 index, the named
// ones on 2 × 2 images, masks, pattern tiling, the composition-mode shortcut, colour
// keys and alpha blending.
#include "platform/gdi/raster_ops.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/gdi/emf_format.h"

namespace {

QImage Image(int w, int h, std::vector<QRgb> px, QImage::Format f = QImage::Format_RGB32) {
  QImage image(w, h, f);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) image.setPixel(x, y, px[size_t(y * w + x)]);
  return image;
}

std::string Hex(const QImage& image) {
  std::string s;
  char buf[12];
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      std::snprintf(buf, sizeof buf, "%08X ", image.pixel(x, y));
      s += buf;
    }
  return s;
}

// With pattern 0xF0, source 0xCC and destination 0xAA in each channel, a ROP3 yields its
// own index: the truth table read back. Runs the fast loop of every named ROP and the
// generic evaluation of all others, with a solid and with a tiled pattern.
TEST(RasterOps, EveryIndexReadsBackItsTruthTable) {
  const QImage source = Image(2, 2, std::vector<QRgb>(4, 0xFFCCCCCC));
  for (int index = 0; index < 256; ++index) {
    for (bool tiled : {false, true}) {
      SCOPED_TRACE(testing::Message() << "index " << index << (tiled ? " tiled" : " solid"));
      QImage dest = Image(2, 2, std::vector<QRgb>(4, 0xFFAAAAAA));
      gdi::TRopPattern pattern;
      if (tiled)
        pattern.Image = Image(1, 1, {0xFFF0F0F0});
      else
        pattern.Color = 0xFFF0F0F0;
      gdi::ApplyRop3(dest, &source, pattern, uint32_t(index) << 16);
      const QRgb expected = 0xFF000000u | (uint32_t(index) * 0x010101u);
      EXPECT_EQ(Hex(dest), Hex(Image(2, 2, std::vector<QRgb>(4, expected))));
      EXPECT_EQ(gdi::EvaluateRop3(uint8_t(index), 0xF0, 0xCC, 0xAA) & 0xFF, uint32_t(index));
    }
  }
}

TEST(RasterOps, NamedOperationsOn2x2) {
  const QImage source = Image(2, 2, {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF});
  const QImage dest0 = Image(2, 2, {0xFFFFFFFF, 0xFFFFFFFF, 0xFF000000, 0xFF808080});
  gdi::TRopPattern pattern;
  pattern.Color = 0xFF0000FF;
  struct Case {
    const char* name;
    uint32_t rop;
    std::vector<QRgb> expected;
  } cases[] = {
      {"SRCCOPY", emf::SRCCOPY, {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF}},
      {"SRCPAINT", emf::SRCPAINT, {0xFFFFFFFF, 0xFFFFFFFF, 0xFF0000FF, 0xFFFFFFFF}},
      {"SRCAND", emf::SRCAND, {0xFFFF0000, 0xFF00FF00, 0xFF000000, 0xFF808080}},
      {"SRCINVERT", emf::SRCINVERT, {0xFF00FFFF, 0xFFFF00FF, 0xFF0000FF, 0xFF7F7F7F}},
      {"SRCERASE", emf::SRCERASE, {0xFF000000, 0xFF000000, 0xFF0000FF, 0xFF7F7F7F}},
      {"NOTSRCCOPY", emf::NOTSRCCOPY, {0xFF00FFFF, 0xFFFF00FF, 0xFFFFFF00, 0xFF000000}},
      {"NOTSRCERASE", emf::NOTSRCERASE, {0xFF000000, 0xFF000000, 0xFFFFFF00, 0xFF000000}},
      {"MERGECOPY", emf::MERGECOPY, {0xFF000000, 0xFF000000, 0xFF0000FF, 0xFF0000FF}},
      {"MERGEPAINT", emf::MERGEPAINT, {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFF00, 0xFF808080}},
      {"PATCOPY", emf::PATCOPY, {0xFF0000FF, 0xFF0000FF, 0xFF0000FF, 0xFF0000FF}},
      {"PATPAINT", emf::PATPAINT, {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFF8080FF}},
      {"PATINVERT", emf::PATINVERT, {0xFFFFFF00, 0xFFFFFF00, 0xFF0000FF, 0xFF80807F}},
      {"DSTINVERT", emf::DSTINVERT, {0xFF000000, 0xFF000000, 0xFFFFFFFF, 0xFF7F7F7F}},
      {"BLACKNESS", emf::BLACKNESS, {0xFF000000, 0xFF000000, 0xFF000000, 0xFF000000}},
      {"WHITENESS", emf::WHITENESS, {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}},
      // DSPDxax, by index only: the source picks pattern (1) or destination (0) bits.
      {"0xE2 by index", 0x00E20746, {0xFF00FFFF, 0xFFFF00FF, 0xFF0000FF, 0xFF0000FF}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QImage dest = dest0;
    gdi::ApplyRop3(dest, &source, pattern, c.rop);
    EXPECT_EQ(Hex(dest), Hex(Image(2, 2, c.expected)));

    // Where one QPainter composition mode does the same, it gives the same pixels.
    const auto composition = gdi::RopAsComposition(c.rop);
    if (!composition) continue;
    QImage painted = dest0;
    QPainter painter(&painted);
    painter.setCompositionMode(composition->Mode);
    switch (composition->Operand) {
      case gdi::TRopComposition::Source: painter.drawImage(0, 0, source); break;
      case gdi::TRopComposition::Pattern: painter.fillRect(painted.rect(), QColor(pattern.Color)); break;
      case gdi::TRopComposition::Black: painter.fillRect(painted.rect(), Qt::black); break;
      case gdi::TRopComposition::White: painter.fillRect(painted.rect(), Qt::white); break;
      case gdi::TRopComposition::None: break;
    }
    painter.end();
    EXPECT_EQ(Hex(painted), Hex(dest)) << "composition mode " << composition->Mode;
  }
  EXPECT_FALSE(gdi::RopAsComposition(emf::MERGECOPY));
  EXPECT_FALSE(gdi::RopAsComposition(0x00E20746));
}

TEST(RasterOps, OperandsARopReads) {
  struct Case {
    uint32_t rop;
    bool s, p, d;
  } cases[] = {
      {emf::SRCCOPY, true, false, false},  {emf::SRCPAINT, true, false, true},
      {emf::PATCOPY, false, true, false},  {emf::PATINVERT, false, true, true},
      {emf::DSTINVERT, false, false, true}, {emf::BLACKNESS, false, false, false},
      {emf::MERGECOPY, true, true, false}, {0x00AA0029, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.rop);
    EXPECT_EQ(gdi::RopUsesSource(c.rop), c.s);
    EXPECT_EQ(gdi::RopUsesPattern(c.rop), c.p);
    EXPECT_EQ(gdi::RopUsesDestination(c.rop), c.d);
  }
}

TEST(RasterOps, SourceGapsPatternTilesAndMasks) {
  // Transparent source pixels (RLE gaps) leave the destination alone; the result is
  // opaque even on a transparent destination.
  const QImage source = Image(2, 1, {0x00000000, 0xFFFF0000}, QImage::Format_ARGB32_Premultiplied);
  QImage dest = Image(2, 1, {0xFF00FF00, 0x00000000}, QImage::Format_ARGB32_Premultiplied);
  gdi::ApplyRop3(dest, &source, {}, emf::SRCCOPY);
  EXPECT_EQ(Hex(dest), Hex(Image(2, 1, {0xFF00FF00, 0xFFFF0000})));

  // A 2 × 1 pattern whose pixel 1 lies under destination pixel 0.
  gdi::TRopPattern pattern;
  pattern.Image = Image(2, 1, {0xFF111111, 0xFF222222});
  pattern.Origin = QPoint(1, -3);
  dest = Image(3, 2, std::vector<QRgb>(6, 0xFF000000));
  gdi::ApplyRop3(dest, nullptr, pattern, emf::PATCOPY);
  EXPECT_EQ(Hex(dest), Hex(Image(3, 2, {0xFF222222, 0xFF111111, 0xFF222222, 0xFF222222, 0xFF111111,
                                        0xFF222222})));

  // A ROP that reads the source does nothing without one.
  dest = Image(1, 1, {0xFF123456});
  gdi::ApplyRop3(dest, nullptr, {}, emf::SRCCOPY);
  EXPECT_EQ(dest.pixel(0, 0), 0xFF123456u);

  // Mask blit: white mask pixels take the foreground ROP (SRCCOPY), black ones the
  // background ROP (here DSTINVERT); past the mask, the foreground.
  const QImage src3 = Image(3, 1, {0xFFFF0000, 0xFFFF0000, 0xFFFF0000});
  const QImage mask = Image(2, 1, {0xFFFFFFFF, 0xFF000000});
  dest = Image(3, 1, {0xFF00FF00, 0xFF00FF00, 0xFF00FF00});
  gdi::ApplyRop4(dest, &src3, {}, mask, (0x55u << 24) | emf::SRCCOPY);
  EXPECT_EQ(Hex(dest), Hex(Image(3, 1, {0xFFFF0000, 0xFFFF00FF, 0xFFFF0000})));
}

TEST(RasterOps, ColorKey) {
  const QImage source = Image(3, 1, {0xFFFF00FF, 0xFF00FF00, 0xFFFF00FE});
  const QImage keyed = gdi::ApplyColorKey(source, 0x00FF00FF);  // alpha not compared
  EXPECT_EQ(Hex(keyed), Hex(Image(3, 1, {0x00000000, 0xFF00FF00, 0xFFFF00FE},
                                  QImage::Format_ARGB32_Premultiplied)));
}

TEST(RasterOps, AlphaBlend) {
  auto near = [](QRgb a, QRgb b) {
    return std::abs(qRed(a) - qRed(b)) <= 1 && std::abs(qGreen(a) - qGreen(b)) <= 1 &&
           std::abs(qBlue(a) - qBlue(b)) <= 1;
  };
  const QImage white = Image(2, 1, {0xFFFFFFFF, 0xFFFFFFFF});
  // Constant alpha only: half black over white.
  QImage dest = white;
  gdi::AlphaBlend(dest, Image(2, 1, {0xFF000000, 0xFF000000}), gdi::TBlendFunction::FromU32(0x00800000));
  EXPECT_TRUE(near(dest.pixel(0, 0), 0xFF7F7F7F)) << std::hex << dest.pixel(0, 0);

  // Per-pixel alpha (premultiplied source): alpha 0 keeps the destination, half-alpha red
  // mixes, and the constant alpha scales both.
  const QImage premul = Image(2, 1, {0x00000000, 0x80800000}, QImage::Format_ARGB32_Premultiplied);
  dest = white;
  gdi::AlphaBlend(dest, premul, {gdi::AC_SRC_OVER, 0, 255, gdi::AC_SRC_ALPHA});
  EXPECT_TRUE(near(dest.pixel(0, 0), 0xFFFFFFFF));
  EXPECT_TRUE(near(dest.pixel(1, 0), 0xFFFF7F7F)) << std::hex << dest.pixel(1, 0);
  dest = white;
  gdi::AlphaBlend(dest, premul, {gdi::AC_SRC_OVER, 0, 128, gdi::AC_SRC_ALPHA});
  EXPECT_TRUE(near(dest.pixel(1, 0), 0xFFFFBFBF)) << std::hex << dest.pixel(1, 0);

  // Without AC_SRC_ALPHA the source's alpha does not count.
  dest = white;
  gdi::AlphaBlend(dest, premul, {gdi::AC_SRC_OVER, 0, 255, 0});
  EXPECT_TRUE(near(dest.pixel(0, 0), 0xFF000000));

  // An unknown blend operation draws nothing.
  dest = white;
  gdi::AlphaBlend(dest, premul, {1, 0, 255, gdi::AC_SRC_ALPHA});
  EXPECT_EQ(dest, white);
  EXPECT_TRUE(gdi::PrepareAlphaBlendSource(premul, {1, 0, 255, 0}).isNull());
}

}  // namespace
