// The writer's own bounds as the truth about placement. A page recorded by Windows carries,
// for its text, polygon and bitmap records, the device rectangle that record inked. Each
// real page of the corpus is played record by record at its reference device's
// resolution; the pixels one record changed must lie inside that record's bounds (two
// pixels of slack for antialiased edges), and a run of text must fill its bounds along
// the baseline, less the advances of its leading and trailing blanks.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "gdi/player_support.h"
#include "platform/checked.h"
#include "platform/gdi/emf_dc.h"
#include "platform/gdi/emf_decoder.h"
#include "platform/gdi/emf_device.h"
#include "platform/gdi/player.h"
#include "support/test_paths.h"

namespace fs = std::filesystem;
using namespace playertest;

namespace {

// Writers whose bounds are plainly wrong, so that no player can keep inside them:
// checked and counted, but not held to.
const char* const kTopAligned =
    "the writer sets text bounds itself, below the reference point as if the text were top "
    "aligned and horizontal, whatever the alignment (baseline) and escapement say";
const char* const kOwnCell =
    "the writer sets text bounds itself: the reference point and the sum of the advances by a "
    "fixed cell, whatever the alignment (baseline) and escapement say";
const char* const kHimetric = "the writer gives its text bounds in 0.01 mm in place of device pixels";
const std::map<std::string, const char*> kBoundsWrong = {
    {"page-040.emf", "bounds of lines and polygons are the box of their points, without the width of "
                     "the geometric pen that strokes them"},
    {"page-056.emf", kOwnCell},
    {"page-060.emf", kHimetric},
    {"page-080.emf", kOwnCell},
    {"page-082.emf", kOwnCell},
    {"page-108.emf", kHimetric},
    {"page-164.emf", kTopAligned},
    {"page-168.emf", kTopAligned},
    {"page-174.emf", kTopAligned},
    {"page-176.emf", kTopAligned},
    {"page-178.emf", "opaque text rectangles lie outside the bounds of their records"},
};

bool CarriesBounds(uint32_t t) {
  switch (t) {
    case emf::EMR_EXTTEXTOUTA: case emf::EMR_EXTTEXTOUTW:
    case emf::EMR_POLYBEZIER16: case emf::EMR_POLYGON16: case emf::EMR_POLYLINE16:
    case emf::EMR_POLYBEZIERTO16: case emf::EMR_POLYLINETO16:
    case emf::EMR_POLYPOLYLINE: case emf::EMR_POLYPOLYGON:
    case emf::EMR_POLYPOLYLINE16: case emf::EMR_POLYPOLYGON16:
    case emf::EMR_BITBLT: case emf::EMR_STRETCHBLT: case emf::EMR_MASKBLT: case emf::EMR_PLGBLT:
    case emf::EMR_SETDIBITSTODEVICE: case emf::EMR_STRETCHDIBITS: case emf::EMR_ALPHABLEND:
    case emf::EMR_TRANSPARENTBLT:
      return true;
    default:
      return false;
  }
}

bool IsText(uint32_t t) { return t == emf::EMR_EXTTEXTOUTA || t == emf::EMR_EXTTEXTOUTW; }

// The share of a text record's advance that its leading and trailing blanks take, and
// whether it has anything but blanks; from the record's own string and dx values.
struct TBlanks {
  double Share = 0;
  int Glyphs = 0;  // characters other than blanks
};

TBlanks Blanks(const checked::Reader& rec, bool wide) {
  TBlanks out;
  const size_t size = rec.Size();
  auto u32 = [&](size_t at) { return at + 4 <= size ? checked::LoadU32(rec.Data() + at) : 0u; };
  const uint32_t n = u32(44), offString = u32(48), options = u32(52), offDx = u32(72);
  if (n == 0 || n > 100000) return out;
  std::vector<bool> blank(n, false);
  const bool glyphs = options & emf::ETO_GLYPH_INDEX;
  for (uint32_t i = 0; i < n; ++i) {
    const size_t at = offString + (wide ? 2 * i : i);
    if (at + (wide ? 2 : 1) > size) return out;
    const uint32_t c = wide ? checked::LoadU16(rec.Data() + at) : rec.Data()[at];
    blank[i] = !glyphs && (c == 0x20 || c == 0xA0 || c == 0x09 || c == 0x3000);
  }
  const size_t step = (options & emf::ETO_PDY) ? 8 : 4;
  std::vector<double> adv(n, 1);
  if (offDx != 0 && offDx + step * n <= size)
    for (uint32_t i = 0; i < n; ++i) adv[i] = std::abs(static_cast<int32_t>(u32(offDx + step * i)));
  double total = 0;
  for (double a : adv) total += a;
  size_t first = 0, last = n;
  while (first < n && blank[first]) ++first;
  while (last > first && blank[last - 1]) --last;
  for (size_t i = first; i < last; ++i) out.Glyphs += blank[i] ? 0 : 1;
  if (total <= 0) return out;
  double blanks = 0;
  for (size_t i = 0; i < n; ++i)
    if (i < first || i >= last) blanks += adv[i];
  out.Share = blanks / total;
  return out;
}

struct TPageResult {
  int Checked = 0;
  int Passed = 0;
  int StyledText = 0;        // text records whose font sets a width or an escapement
  int StyledTextPassed = 0;
  std::vector<std::string> Failures;
};

// The bounding box of the pixels that differ between two images of one size.
QRect Changed(const QImage& before, const QImage& after) {
  int top = -1, bottom = -1, left = after.width(), right = -1;
  const size_t rowBytes = size_t(after.width()) * 4;
  for (int y = 0; y < after.height(); ++y) {
    const uint32_t* a = reinterpret_cast<const uint32_t*>(before.constScanLine(y));
    const uint32_t* b = reinterpret_cast<const uint32_t*>(after.constScanLine(y));
    if (std::memcmp(a, b, rowBytes) == 0) continue;
    if (top < 0) top = y;
    bottom = y;
    int x0 = 0, x1 = after.width() - 1;
    while (x0 < left && a[x0] == b[x0]) ++x0;
    while (x1 > right && a[x1] == b[x1]) --x1;
    left = std::min(left, x0);
    right = std::max(right, x1);
  }
  if (top < 0) return {};
  return QRect(QPoint(left, top), QPoint(right, bottom));
}

TPageResult CheckPage(const std::vector<uint8_t>& bytes) {
  TPageResult result;
  TEmfHeaderInfo header;
  uint32_t headerSize = 0;
  if (!emf::ReadEmfHeader(bytes.data(), bytes.size(), header, headerSize)) {
    result.Failures.push_back("no EMF");
    return result;
  }
  // The image covers the page's bounds at the reference device's own pixels: a record's
  // bounds and its pixels are then compared in the same units. A larger page is drawn at
  // a whole fraction of its size, its bounds shrunk by the same factor.
  const QRectF picture = PictureRectInPixels(header);
  const QRect pageBounds(QPoint(header.Bounds.Left, header.Bounds.Top),
                         QPoint(header.Bounds.Right, header.Bounds.Bottom));
  const QRect area = pageBounds.united(picture.toAlignedRect()).adjusted(-8, -8, 8, 8);
  int scale = 1;
  while (double(area.width()) / scale * area.height() / scale > 12e6) ++scale;
  const QPointF origin = area.topLeft();
  auto toImage = [&](QPointF p) { return (p - origin) / scale; };
  QImage img(std::max(1, area.width() / scale), std::max(1, area.height() / scale), QImage::Format_RGB32);
  img.fill(Qt::white);
  QImage before = img;
  const QRectF target(toImage(picture.topLeft()), picture.size() / scale);

  QPainter painter(&img);
  auto device = emf::MakeQPainterDevice(painter);
  emf::TEmfDC dc(*device, header, target, header.Handles);
  const size_t limit = header.Bytes >= headerSize && header.Bytes <= bytes.size() ? header.Bytes : bytes.size();
  emf::TRecordChain chain(bytes.data(), limit, headerSize);
  emf::TRecord rec;
  int index = 0;  // the header is record 0
  while (chain.Next(rec) && rec.Type != emf::EMR_EOF) {
    ++index;
    const emf::THandler handler = emf::HandlerFor(rec.Type);
    if (!handler) continue;
    const checked::Reader whole = rec.Data;
    const bool bounded = CarriesBounds(rec.Type) && whole.Size() >= 24;
    QRect bounds;
    if (bounded) {
      const auto l = int32_t(checked::LoadU32(whole.Data() + 8)), t = int32_t(checked::LoadU32(whole.Data() + 12));
      const auto r = int32_t(checked::LoadU32(whole.Data() + 16)), b = int32_t(checked::LoadU32(whole.Data() + 20));
      if (r >= l && b >= t) bounds = QRect(QPoint(l, t), QPoint(r, b));
    }
    const fonts::LogFontW font = dc.State().Font->LogFont;
    if (!bounds.isEmpty()) std::memcpy(before.bits(), img.constBits(), img.sizeInBytes());
    handler(dc, rec.Data);
    if (bounds.isEmpty()) continue;

    const QRect ink = Changed(before, img);
    const QRectF b = QRectF(toImage(bounds.topLeft()), toImage(bounds.bottomRight() + QPoint(1, 1)));
    std::string why;
    if (!ink.isEmpty() && !b.adjusted(-2, -2, 2, 2).contains(QRectF(ink)))
      why = "ink outside the bounds";
    const bool text = IsText(rec.Type);
    const bool styled = text && (font.Width != 0 || font.Escapement != 0);
    if (text && why.empty()) {
      const TBlanks blanks = Blanks(whole, rec.Type == emf::EMR_EXTTEXTOUTW);
      const double angle = font.Escapement / 10.0 * std::numbers::pi / 180;
      const bool vertical = std::abs(std::sin(angle)) > std::abs(std::cos(angle));
      // A lone glyph may fill little of its cell ('.' is mostly side bearing), and a
      // sliver of a cell that a clip left over may hold no ink at all: neither says
      // where the run went.
      const double across = vertical ? b.width() : b.height();
      if (blanks.Glyphs >= 2 && across >= 4) {
        const double want = (vertical ? b.height() : b.width()) * (1 - blanks.Share);
        const double got = ink.isEmpty() ? 0 : (vertical ? ink.height() : ink.width());
        if (got < 0.8 * want - 1) why = "text covers " + std::to_string(int(100 * got / std::max(1.0, want))) + " %";
      }
    }
    ++result.Checked;
    if (styled) ++result.StyledText;
    if (why.empty()) {
      ++result.Passed;
      if (styled) ++result.StyledTextPassed;
      continue;
    }
    char line[256];
    std::snprintf(line, sizeof line, "record %d (type %u%s) bounds %d,%d %dx%d ink %d,%d %dx%d: %s", index, rec.Type,
                  styled ? ", width/escapement font" : "", bounds.x(), bounds.y(), bounds.width(), bounds.height(),
                  int(ink.x() * scale + origin.x()), int(ink.y() * scale + origin.y()), ink.width() * scale,
                  ink.height() * scale, why.c_str());
    result.Failures.push_back(line);
  }
  dc.Finish();
  return result;
}

}  // namespace

TEST(PlayerBounds, EveryBoundedRecordInksInsideTheBoundsItsWriterRecorded) {
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(testpaths::Corpus("real")))
    if (e.path().extension() == ".emf") files.push_back(e.path());
  std::sort(files.begin(), files.end());
  ASSERT_FALSE(files.empty());
  int checked = 0, passed = 0, styled = 0, styledPassed = 0;
  for (const fs::path& f : files) {
    const std::string name = f.filename().string();
    SCOPED_TRACE(name);
    const TPageResult r = CheckPage(ReadFile(f));
    checked += r.Checked;
    passed += r.Passed;
    styled += r.StyledText;
    styledPassed += r.StyledTextPassed;
    const auto exempt = kBoundsWrong.find(name);
    std::printf("[ bounds ] %s: %d of %d records pass%s%s\n", name.c_str(), r.Passed, r.Checked,
                exempt != kBoundsWrong.end() ? " (exempt: " : "",
                exempt != kBoundsWrong.end() ? (std::string(exempt->second) + ")").c_str() : "");
    if (exempt != kBoundsWrong.end()) continue;
    for (const std::string& failure : r.Failures) ADD_FAILURE() << failure;
  }
  std::printf("[ bounds ] all pages: %d of %d records pass; text with a width or an escapement: %d of %d\n", passed,
              checked, styledPassed, styled);
  EXPECT_GT(checked, 1000);
}
