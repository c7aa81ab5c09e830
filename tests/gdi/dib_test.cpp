// DIB decoding: tiny bitmaps built byte by byte in every depth and compression, damaged
// headers and bits, source rectangles, and every bitmap record of the shared EMF corpus.
#include "platform/gdi/dib.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QImageWriter>

#include <cstdio>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <iterator>
#include <string>
#include <vector>

#include "platform/checked.h"
#include "platform/gdi/emf_format.h"
#include "support/test_paths.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Little-endian byte building.
struct B {
  Bytes v;
  B& u8(uint8_t x) { v.push_back(x); return *this; }
  B& u16(uint16_t x) { u8(x & 0xFF); return u8(x >> 8); }
  B& u32(uint32_t x) { u16(x & 0xFFFF); return u16(x >> 16); }
  B& i32(int32_t x) { return u32(static_cast<uint32_t>(x)); }
  B& bytes(std::initializer_list<uint8_t> xs) { v.insert(v.end(), xs); return *this; }
  B& rgbquad(QRgb c) { return u8(qBlue(c)).u8(qGreen(c)).u8(qRed(c)).u8(0); }
  B& zeros(size_t n) { v.insert(v.end(), n, 0); return *this; }
};

// A BITMAPINFOHEADER of `size` bytes (40, 52, 56, 108, 124); fields past 40 are zero
// unless masks are given.
B InfoHeader(int32_t w, int32_t h, uint16_t bits, uint32_t compression = emf::BI_RGB,
             uint32_t clrUsed = 0, uint32_t size = 40, std::vector<uint32_t> masks = {}) {
  B b;
  b.u32(size).i32(w).i32(h).u16(1).u16(bits).u32(compression).u32(0).i32(2835).i32(2835)
      .u32(clrUsed).u32(0);
  for (uint32_t m : masks) b.u32(m);
  b.zeros(size - b.v.size());
  return b;
}

Bytes Cut(Bytes v, size_t n) {
  v.resize(std::min(n, v.size()));
  return v;
}

constexpr QRgb kRed = 0xFFFF0000, kGreen = 0xFF00FF00, kBlue = 0xFF0000FF, kWhite = 0xFFFFFFFF,
               kBlack = 0xFF000000, kGrey = 0xFF808080, kNone = 0x00000000;

std::vector<QRgb> Pixels(const QImage& image) {
  std::vector<QRgb> out;
  const QImage img = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) out.push_back(img.pixel(x, y));
  return out;
}

std::string Hex(const std::vector<QRgb>& px) {
  std::string s;
  char buf[12];
  for (QRgb p : px) {
    std::snprintf(buf, sizeof buf, "%08X ", p);
    s += buf;
  }
  return s;
}

struct DibCase {
  const char* name;
  Bytes info;
  Bytes bits;
  int width, height;
  std::vector<QRgb> expected;  // top-down
  bool partial = false;
  uint32_t usage = emf::DIB_RGB_COLORS;
  std::vector<QRgb> palette = {};
  gdi::TDibOptions options = {};
};

// Runs a table of cases, naming each failing case.
void Check(const DibCase& c) {
  SCOPED_TRACE(c.name);
  const gdi::TDib dib = gdi::DecodeDib(c.info, c.bits, c.usage, c.palette, c.options);
  ASSERT_FALSE(dib.Image.isNull());
  EXPECT_EQ(dib.Image.width(), c.width);
  EXPECT_EQ(dib.Image.height(), c.height);
  EXPECT_EQ(Hex(Pixels(dib.Image)), Hex(c.expected));
  EXPECT_EQ(dib.Partial, c.partial);
}

std::vector<DibCase> GoodCases() {
  std::vector<DibCase> cases;
  // 1 bit, bottom-up: the first row in memory is the bottom one; rows padded to 4 bytes.
  cases.push_back({"1bpp bottom-up", InfoHeader(2, 2, 1).rgbquad(kRed).rgbquad(kBlue).v,
                   B().bytes({0x80, 0, 0, 0, 0x40, 0, 0, 0}).v, 2, 2,
                   {kRed, kBlue, kBlue, kRed}});
  cases.push_back({"1bpp top-down", InfoHeader(2, -2, 1).rgbquad(kRed).rgbquad(kBlue).v,
                   B().bytes({0x80, 0, 0, 0, 0x40, 0, 0, 0}).v, 2, 2,
                   {kBlue, kRed, kRed, kBlue}});
  // The caller's text and background colours in place of the table.
  {
    DibCase c{"1bpp mono colours", InfoHeader(2, 1, 1).rgbquad(kRed).rgbquad(kBlue).v,
              B().bytes({0x40, 0, 0, 0}).v, 2, 1, {kGreen, kWhite}};
    c.options.MonoColors = {{kGreen, kWhite}};
    cases.push_back(c);
  }
  // 4 bits, a short table (clrUsed 3): index 15 lies past it and decodes black.
  cases.push_back({"4bpp short table",
                   InfoHeader(4, 1, 4, emf::BI_RGB, 3).rgbquad(kRed).rgbquad(kGreen).rgbquad(kBlue).v,
                   B().bytes({0x01, 0x2F, 0, 0}).v, 4, 1, {kRed, kGreen, kBlue, kBlack}});
  cases.push_back({"8bpp bottom-up", InfoHeader(3, 2, 8, emf::BI_RGB, 2).rgbquad(kWhite).rgbquad(kGrey).v,
                   B().bytes({0, 1, 0, 0, 1, 1, 0, 0}).v, 3, 2,
                   {kGrey, kGrey, kWhite, kWhite, kGrey, kWhite}});
  // 16 bits BI_RGB is 5-5-5; five bits widen by repeating their top bits.
  cases.push_back({"16bpp 555", InfoHeader(4, 1, 16).v,
                   B().u16(0x7C00).u16(0x0010).u16(0x03E0).u16(0x7FFF).v, 4, 1,
                   {kRed, 0xFF000084, kGreen, kWhite}});
  cases.push_back({"16bpp 565 bit fields",
                   InfoHeader(4, 1, 16, emf::BI_BITFIELDS).u32(0xF800).u32(0x07E0).u32(0x001F).v,
                   B().u16(0xF800).u16(0x07E0).u16(0x001F).u16(0x0400).v, 4, 1,
                   {kRed, kGreen, kBlue, 0xFF008200}});
  cases.push_back({"16bpp V4 header masks",
                   InfoHeader(2, 1, 16, emf::BI_BITFIELDS, 0, 108, {0x7C00, 0x03E0, 0x001F}).v,
                   B().u16(0x001F).u16(0x7C00).v, 2, 1, {kBlue, kRed}});
  // 24 bits: BGR triplets, each row padded from 6 to 8 bytes.
  cases.push_back({"24bpp bottom-up", InfoHeader(2, 2, 24).v,
                   B().bytes({0, 0, 0xFF, 0, 0xFF, 0, 0, 0, 0xFF, 0, 0, 0xFF, 0xFF, 0xFF, 0, 0}).v, 2, 2,
                   {kBlue, kWhite, kRed, kGreen}});
  // 32 bits: the fourth byte is ignored unless asked for.
  cases.push_back({"32bpp alpha ignored", InfoHeader(2, 1, 32).v,
                   B().bytes({0xFF, 0, 0, 0x00, 0x40, 0x40, 0x40, 0x80}).v, 2, 1,
                   {kBlue, 0xFF404040}});
  {
    DibCase c{"32bpp premultiplied alpha", InfoHeader(3, 1, 32).v,
              B().bytes({0xFF, 0, 0, 0x00, 0x40, 0x40, 0x40, 0x80, 0x20, 0x20, 0xF0, 0x80}).v, 3, 1,
              // colour above alpha is clamped to keep the image valid
              {kNone, 0x80404040, 0x80802020}};
    c.options.Alpha = gdi::TDibAlpha::Premultiplied;
    cases.push_back(c);
  }
  // 32-bit bit fields in RGBA byte order, in a V5 header.
  cases.push_back({"32bpp V5 bit fields",
                   InfoHeader(2, 1, 32, emf::BI_BITFIELDS, 0, 124, {0x000000FF, 0x0000FF00, 0x00FF0000}).v,
                   B().bytes({0xFF, 0, 0, 0, 0, 0, 0xFF, 0}).v, 2, 1, {kRed, kBlue}});
  // BITMAPCOREHEADER: 16-bit sizes and a table of RGBTRIPLEs.
  cases.push_back({"core header 8bpp",
                   B().u32(12).u16(2).u16(1).u16(1).u16(8).bytes({0, 0, 0xFF, 0xFF, 0, 0}).v,
                   B().bytes({1, 0, 0, 0}).v, 2, 1, {kBlue, kRed}});
  // DIB_PAL_COLORS: 16-bit indices into the logical palette; one past its end is black.
  cases.push_back({"palette indices",
                   InfoHeader(3, 1, 8, emf::BI_RGB, 3).u16(2).u16(0).u16(7).u16(0).v,
                   B().bytes({0, 1, 2, 0}).v, 3, 1, {kBlue, kRed, kBlack}, false,
                   emf::DIB_PAL_COLORS, {kRed, kGreen, kBlue}});
  // RLE8 on 4 × 3: a run on the bottom line, end of line, a delta, an absolute run of
  // three (padded to four bytes), end of line, a run on the top line, end of bitmap.
  // Pixels no code reaches stay transparent.
  cases.push_back({"RLE8 runs, delta, absolute",
                   InfoHeader(4, 3, 8, emf::BI_RLE8, 3).rgbquad(kRed).rgbquad(kGreen).rgbquad(kBlue).v,
                   B().bytes({4, 1,              // 4 × green
                              0, 0,              // end of line → (0, 1)
                              0, 2, 1, 0,        // delta → (1, 1)
                              0, 3, 2, 0, 2, 0,  // absolute: blue red blue, pad
                              0, 0,              // end of line → (0, 2)
                              2, 0,              // 2 × red
                              0, 1})             // end of bitmap
                       .v,
                   4, 3,
                   {kRed, kRed, kNone, kNone, kNone, kBlue, kRed, kBlue, kGreen, kGreen, kGreen, kGreen}});
  // RLE4: a run alternates the two nibbles; an absolute run of 5 nibbles takes 3 bytes,
  // padded to 4.
  cases.push_back({"RLE4 runs and absolute",
                   InfoHeader(5, 2, 4, emf::BI_RLE4, 3).rgbquad(kRed).rgbquad(kGreen).rgbquad(kBlue).v,
                   B().bytes({5, 0x12,                    // g b g b g
                              0, 0,                       // end of line
                              0, 5, 0x20, 0x10, 0x20, 0,  // absolute: b r g r b, pad
                              0, 1})
                       .v,
                   5, 2,
                   {kBlue, kRed, kGreen, kRed, kBlue, kGreen, kBlue, kGreen, kBlue, kGreen}});
  // A banded record: 1 of 3 lines, the middle one, counted from the bottom.
  {
    DibCase c{"banded scan lines", InfoHeader(1, 3, 24).v, B().bytes({0xFF, 0, 0, 0}).v, 1, 3,
              {kNone, kBlue, kNone}};
    c.options.StartScan = 1;
    c.options.ScanCount = 1;
    cases.push_back(c);
  }
  return cases;
}

TEST(Dib, DecodesEveryDepthAndCompression) {
  for (const DibCase& c : GoodCases()) Check(c);
}

// Large 16-bit images go through a table of all 65536 values, small ones pixel by pixel:
// both ways give the same colours.
TEST(Dib, LargeSixteenBitImagesMatchSmallOnes) {
  for (uint32_t compression : {emf::BI_RGB, emf::BI_BITFIELDS}) {
    B info = InfoHeader(256, -256, 16, compression);
    if (compression == emf::BI_BITFIELDS) info.u32(0xF800).u32(0x07E0).u32(0x001F);
    B bits;
    for (uint32_t v = 0; v < 65536; ++v) bits.u16(uint16_t(v));
    const gdi::TDib large = gdi::DecodeDib(info.v, bits.v, emf::DIB_RGB_COLORS);
    ASSERT_FALSE(large.Image.isNull());
    B small = InfoHeader(1, 1, 16, compression);
    if (compression == emf::BI_BITFIELDS) small.u32(0xF800).u32(0x07E0).u32(0x001F);
    for (uint32_t v = 0; v < 65536; v += 97) {
      const gdi::TDib one = gdi::DecodeDib(small.v, B().u16(uint16_t(v)).u16(0).v, emf::DIB_RGB_COLORS);
      ASSERT_EQ(large.Image.pixel(int(v % 256), int(v / 256)), one.Image.pixel(0, 0)) << v;
    }
  }
}

TEST(Dib, ReportsHeaderFields) {
  auto info = gdi::ParseDibInfo(InfoHeader(7, -3, 1, emf::BI_RGB, 1).rgbquad(kGreen).v,
                                emf::DIB_RGB_COLORS);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->Width, 7);
  EXPECT_EQ(info->Height, 3);
  EXPECT_TRUE(info->TopDown);
  EXPECT_EQ(info->ColorsDeclared, 1u);
  // The table the caller inspects to decide between the DIB's colours and the DC's.
  EXPECT_EQ(info->ColorTable, std::vector<QRgb>{kGreen});
  EXPECT_EQ(info->Stride(), 4u);
}

Bytes Encode(const QImage& image, const char* format) {
  QByteArray data;
  QBuffer buffer(&data);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, format);
  writer.setQuality(100);
  EXPECT_TRUE(writer.write(image)) << format;
  return Bytes(data.begin(), data.end());
}

TEST(Dib, DecodesEmbeddedPngAndJpeg) {
  QImage png(3, 2, QImage::Format_ARGB32);
  png.fill(kRed);
  png.setPixel(1, 1, qRgba(0, 0, 255, 0));
  gdi::TDib dib = gdi::DecodeDib(InfoHeader(3, 2, 0, emf::BI_PNG).v, Encode(png, "png"),
                                 emf::DIB_RGB_COLORS);
  ASSERT_FALSE(dib.Image.isNull());
  EXPECT_EQ(dib.Image.format(), QImage::Format_ARGB32_Premultiplied);
  EXPECT_EQ(dib.Image.pixel(0, 0), kRed);
  EXPECT_EQ(qAlpha(dib.Image.pixel(1, 1)), 0);

  QImage jpeg(8, 8, QImage::Format_RGB32);
  jpeg.fill(kGreen);
  dib = gdi::DecodeDib(InfoHeader(8, 8, 0, emf::BI_JPEG).v, Encode(jpeg, "jpeg"),
                       emf::DIB_RGB_COLORS);
  ASSERT_FALSE(dib.Image.isNull());
  const QRgb p = dib.Image.pixel(4, 4);
  EXPECT_LT(qRed(p), 8);
  EXPECT_GT(qGreen(p), 247);
  EXPECT_LT(qBlue(p), 8);

  // A PNG whose last chunk is cut short, as some writers leave it: the pixels are whole.
  Bytes cut = Encode(png, "png");
  cut.erase(cut.end() - 12);  // one byte of IEND's length
  dib = gdi::DecodeDib(InfoHeader(3, 2, 0, emf::BI_PNG).v, cut, emf::DIB_RGB_COLORS);
  ASSERT_FALSE(dib.Image.isNull());
  EXPECT_EQ(dib.Image.pixel(2, 1), kRed);
  EXPECT_TRUE(dib.Partial);

  // Garbage where a PNG should be: nothing, and no crash.
  dib = gdi::DecodeDib(InfoHeader(8, 8, 0, emf::BI_PNG).v, B().bytes({0x89, 'P', 'N', 'G', 1, 2}).v,
                       emf::DIB_RGB_COLORS);
  EXPECT_TRUE(dib.Image.isNull());
  EXPECT_TRUE(dib.Partial);
}

namespace {
std::vector<std::string>* gMessages = nullptr;
void CollectMessage(QtMsgType, const QMessageLogContext&, const QString& message) {
  if (gMessages) gMessages->push_back(message.toStdString());
}
}  // namespace

TEST(Dib, DamagedPngsDecodeQuietlyAndOtherMessagesStillArrive) {
  QImage png(16, 16, QImage::Format_RGB32);
  png.fill(kRed);
  const Bytes whole = Encode(png, "png");
  Bytes garbled = whole;  // image data and its checksum overwritten
  for (size_t i = 41; i + 12 < garbled.size(); ++i) garbled[i] = uint8_t(0x5A ^ i);
  const Bytes notPng = B().bytes({0x89, 'P', 'N', 'G', 1, 2}).v;
  // An ancillary chunk (pHYs, right after IHDR) that fails its checksum is left out;
  // the pixels are whole.
  Bytes badAncillary = whole;
  ASSERT_EQ(std::string(badAncillary.begin() + 37, badAncillary.begin() + 41), "pHYs");
  badAncillary[41] ^= 0xFF;
  std::vector<std::string> messages;
  gMessages = &messages;
  const QtMessageHandler before = qInstallMessageHandler(&CollectMessage);
  for (const Bytes* bits : {static_cast<const Bytes*>(&garbled), &notPng}) {
    const gdi::TDib dib = gdi::DecodeDib(InfoHeader(16, 16, 0, emf::BI_PNG).v, *bits, emf::DIB_RGB_COLORS);
    EXPECT_TRUE(dib.Image.isNull());
    EXPECT_TRUE(dib.Partial);
  }
  const gdi::TDib kept = gdi::DecodeDib(InfoHeader(16, 16, 0, emf::BI_PNG).v, badAncillary, emf::DIB_RGB_COLORS);
  ASSERT_FALSE(kept.Image.isNull());
  EXPECT_EQ(kept.Image.pixel(15, 15), kRed);
  EXPECT_TRUE(kept.Partial);
  qWarning("after the decode");
  // The test's own handler is back in place, and it heard only the warning above.
  EXPECT_EQ(qInstallMessageHandler(before), &CollectMessage);
  gMessages = nullptr;
  std::string heard;
  for (const std::string& m : messages) heard += m + "\n";
  ASSERT_EQ(messages.size(), 1u) << heard;
  EXPECT_EQ(messages[0], "after the decode");
}

TEST(Dib, RejectsDamagedHeaders) {
  const Bytes bits(64, 0xAB);
  struct Bad {
    const char* name;
    Bytes info;
  };
  const Bad bad[] = {
      {"empty", {}},
      {"header size past the buffer", Cut(InfoHeader(2, 2, 8).v, 20)},
      {"header size unknown", B().u32(30).zeros(26).v},
      {"header size zero", B().u32(0).zeros(36).v},
      {"width zero", InfoHeader(0, 2, 24).v},
      {"height zero", InfoHeader(2, 0, 24).v},
      {"width negative", InfoHeader(-2, 2, 24).v},
      {"height INT32_MIN", InfoHeader(2, INT32_MIN, 24).v},
      {"huge", InfoHeader(100000, 100000, 24).v},
      {"just past the cap", InfoHeader(8193, 8192, 1).v},
      {"huge top-down", InfoHeader(0x7FFFFFFF, -0x7FFFFFFF, 32).v},
      {"depth 7", InfoHeader(2, 2, 7).v},
      {"RLE8 at 4 bits", InfoHeader(2, 2, 4, emf::BI_RLE8).v},
      {"bit fields at 24 bits", InfoHeader(2, 2, 24, emf::BI_BITFIELDS).u32(1).u32(2).u32(3).v},
      {"bit fields without masks", InfoHeader(2, 2, 16, emf::BI_BITFIELDS).u32(0xF800).v},
      {"top-down RLE", InfoHeader(2, -2, 8, emf::BI_RLE8).v},
      {"unknown compression", InfoHeader(2, 2, 8, 99).v},
  };
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.name);
    EXPECT_FALSE(gdi::ParseDibInfo(b.info, emf::DIB_RGB_COLORS));
    EXPECT_TRUE(gdi::DecodeDib(b.info, bits, emf::DIB_RGB_COLORS).Image.isNull());
  }
}

TEST(Dib, DamagedBitsGivePartialImages) {
  // Bits for one of two rows: the bottom row (first in memory) is there, the top is not.
  gdi::TDib dib = gdi::DecodeDib(InfoHeader(1, 2, 24).v, B().bytes({0, 0, 0xFF, 0, 0xFF}).v,
                                 emf::DIB_RGB_COLORS);
  EXPECT_TRUE(dib.Partial);
  EXPECT_EQ(Hex(Pixels(dib.Image)), Hex({kNone, kRed}));

  // No bits at all: nothing to show.
  dib = gdi::DecodeDib(InfoHeader(1, 2, 24).v, {}, emf::DIB_RGB_COLORS);
  EXPECT_TRUE(dib.Image.isNull());
  EXPECT_TRUE(dib.Partial);

  // A table that claims 256 entries but holds 2: the rest decode black.
  dib = gdi::DecodeDib(InfoHeader(3, 1, 8, emf::BI_RGB, 256).rgbquad(kRed).rgbquad(kBlue).v,
                       B().bytes({0, 1, 200, 0}).v, emf::DIB_RGB_COLORS);
  EXPECT_EQ(Hex(Pixels(dib.Image)), Hex({kRed, kBlue, kBlack}));
  EXPECT_EQ(dib.Info.ColorTable.size(), 2u);
  EXPECT_EQ(dib.Info.ColorsDeclared, 256u);

  // RLE codes that run off the image, jump past its top, stop mid-code or never end.
  const Bytes rle = InfoHeader(2, 2, 8, emf::BI_RLE8, 1).rgbquad(kRed).v;
  const Bytes streams[] = {
      B().bytes({255, 0, 0, 1}).v,               // a run far past the line
      B().bytes({0, 2, 0, 200, 1, 0, 0, 1}).v,   // delta past the top, then a pixel
      B().bytes({0, 2, 255, 255}).v,              // delta to the far corner, then nothing
      B().bytes({0, 200, 0}).v,                   // absolute run past the data
      B().bytes({0, 2, 1}).v,                     // delta cut short
      B().bytes({1, 0}).v,                        // no end-of-bitmap
      B().bytes({0, 0, 0, 0, 0, 0, 2, 0, 0, 1}).v,  // end of line past the top
  };
  for (const Bytes& s : streams) {
    dib = gdi::DecodeDib(rle, s, emf::DIB_RGB_COLORS);
    ASSERT_FALSE(dib.Image.isNull());
    EXPECT_EQ(dib.Image.size(), QSize(2, 2));
    EXPECT_TRUE(dib.Partial) << Hex(Pixels(dib.Image));
  }
}

// Every valid case cut short at every length of header and of bits: never a read
// outside the bytes (the sanitizer build checks), and an image, when there is one, of
// the header's size.
TEST(Dib, TruncationAtEveryByte) {
  for (const DibCase& c : GoodCases()) {
    SCOPED_TRACE(c.name);
    for (size_t n = 0; n <= c.info.size(); ++n) {
      std::vector<uint8_t> info(c.info.begin(), c.info.begin() + n);  // its own allocation
      gdi::TDib dib = gdi::DecodeDib(info, c.bits, c.usage, c.palette, c.options);
      if (!dib.Image.isNull()) {
        EXPECT_EQ(dib.Image.size(), QSize(c.width, c.height));
      }
    }
    for (size_t n = 0; n <= c.bits.size(); ++n) {
      std::vector<uint8_t> bits(c.bits.begin(), c.bits.begin() + n);
      gdi::TDib dib = gdi::DecodeDib(c.info, bits, c.usage, c.palette, c.options);
      if (!dib.Image.isNull()) {
        EXPECT_EQ(dib.Image.size(), QSize(c.width, c.height));
      }
      if (n < c.bits.size()) {
        EXPECT_TRUE(dib.Partial || dib.Image.isNull() || c.options.ScanCount);
      }
    }
  }
}

TEST(Dib, SubRectangles) {
  QImage image(4, 3, QImage::Format_RGB32);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) image.setPixel(x, y, qRgb(x, y, 0));

  struct SubCase {
    int32_t x, y, cx, cy;
    bool fromBottom;
    QRect inImage;   // expected part of the image
    QPoint offset;
  } cases[] = {
      {1, 0, 2, 2, false, {1, 0, 2, 2}, {0, 0}},
      // From the bottom: y = 0 is the lowest line, the rectangle's lower-left corner.
      {1, 0, 2, 1, true, {1, 2, 2, 1}, {0, 0}},
      {0, 1, 4, 2, true, {0, 0, 4, 2}, {0, 0}},
      // Clipped on the left and top: the part starts inside the requested rectangle.
      {-1, -2, 3, 3, false, {0, 0, 2, 1}, {1, 2}},
      // Negative extents are normalised.
      {3, 2, -2, -2, false, {1, 0, 2, 2}, {0, 0}},
      {INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX, false, {}, {}},
      {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, true, {}, {}},
      {0, 0, 0, 5, false, {}, {}},
  };
  for (const SubCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " " << c.cx << "x" << c.cy);
    const gdi::TDibPart part = gdi::DibSubRect(image, c.x, c.y, c.cx, c.cy, c.fromBottom);
    if (c.inImage.isNull()) {
      EXPECT_TRUE(part.Image.isNull());
      continue;
    }
    ASSERT_FALSE(part.Image.isNull());
    EXPECT_EQ(part.Image, image.copy(c.inImage));
    EXPECT_EQ(part.Offset, c.offset);
  }
}

// ---- The shared corpus ----------------------------------------------------------------

// Where a bitmap record keeps its (bitmap info, bits, usage) triples, by byte offset of
// offBmi; cbBmi, offBits and cbBits follow it, usage lies at `usageAt`.
struct BitmapField {
  size_t offBmiAt;
  size_t usageAt;
};

std::vector<BitmapField> BitmapFieldsOf(uint32_t type) {
  switch (type) {
    case emf::EMR_BITBLT:
    case emf::EMR_STRETCHBLT:
    case emf::EMR_ALPHABLEND:
    case emf::EMR_TRANSPARENTBLT: return {{84, 80}};
    case emf::EMR_MASKBLT: return {{84, 80}, {112, 108}};
    case emf::EMR_PLGBLT: return {{96, 92}, {124, 120}};
    case emf::EMR_SETDIBITSTODEVICE:
    case emf::EMR_STRETCHDIBITS: return {{48, 64}};
    case emf::EMR_CREATEMONOBRUSH:
    case emf::EMR_CREATEDIBPATTERNBRUSHPT: return {{16, 12}};
    default: return {};
  }
}

struct CorpusStats {
  int records = 0, decoded = 0;
  std::set<std::string> written;  // one picture for each kind of bitmap
};

void DecodeBitmapsOf(const std::filesystem::path& file, CorpusStats& stats) {
  std::ifstream in(file, std::ios::binary);
  const Bytes data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t pos = 0;
  while (checked::InRange(pos, 8, data.size())) {
    const uint32_t type = checked::LoadU32(&data[pos]);
    const uint32_t size = checked::LoadU32(&data[pos + 4]);
    if (size < 8 || size % 4 || !checked::InRange(pos, size, data.size())) break;
    // Each record gets its own copy so the sanitizer sees any read past its end.
    const Bytes record(data.begin() + pos, data.begin() + pos + size);
    for (const BitmapField& f : BitmapFieldsOf(type)) {
      if (!checked::InRange(f.offBmiAt, 16, size) || !checked::InRange(f.usageAt, 4, size)) continue;
      const uint32_t offBmi = checked::LoadU32(&record[f.offBmiAt]);
      const uint32_t cbBmi = checked::LoadU32(&record[f.offBmiAt + 4]);
      const uint32_t offBits = checked::LoadU32(&record[f.offBmiAt + 8]);
      const uint32_t cbBits = checked::LoadU32(&record[f.offBmiAt + 12]);
      const uint32_t usage = checked::LoadU32(&record[f.usageAt]);
      if (cbBmi == 0 || !checked::InRange(offBmi, cbBmi, size)) continue;
      std::span<const uint8_t> info(record.data() + offBmi, cbBmi);
      std::span<const uint8_t> bits;
      if (checked::InRange(offBits, cbBits, size)) bits = {record.data() + offBits, cbBits};
      ++stats.records;
      gdi::TDibOptions options;
      if (type == emf::EMR_SETDIBITSTODEVICE && size >= 76) {
        options.StartScan = checked::LoadU32(&record[68]);
        options.ScanCount = checked::LoadU32(&record[72]);
      }
      const std::vector<QRgb> palette(256, kGrey);
      const gdi::TDib dib = gdi::DecodeDib(info, bits, usage, palette, options);
      if (dib.Image.isNull()) continue;
      ++stats.decoded;
      if (dib.Info.Compression != emf::BI_JPEG && dib.Info.Compression != emf::BI_PNG) {
        EXPECT_EQ(dib.Image.size(), QSize(dib.Info.Width, dib.Info.Height)) << file;
      }
      const std::string kind = std::to_string(dib.Info.BitCount) + "bpp-c" +
                               std::to_string(dib.Info.Compression) +
                               (dib.Info.TopDown ? "-topdown" : "");
      if (dib.Image.width() * dib.Image.height() >= 64 && stats.written.insert(kind).second) {
        const auto out = testpaths::Output("dib") /
                         (kind + "-" + file.stem().string() + "-" + std::to_string(pos) + ".png");
        dib.Image.save(QString::fromStdString(out.string()));
      }
    }
    pos += size;
  }
}

TEST(DibCorpus, EveryBitmapRecordDecodesWithoutCrash) {
  CorpusStats stats;
  for (const char* folder : {"real", "damaged", "mapping"}) {
    const auto dir = testpaths::Corpus(folder);
    ASSERT_TRUE(std::filesystem::is_directory(dir)) << dir;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
      if (entry.path().extension() == ".emf") DecodeBitmapsOf(entry.path(), stats);
  }
  std::printf("[ corpus ] bitmap fields %d, decoded %d, pictures %zu\n", stats.records,
              stats.decoded, stats.written.size());
  EXPECT_GT(stats.decoded, 0);
}

}  // namespace
