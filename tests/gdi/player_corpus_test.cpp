// The shared EMF corpus through the player: real pages play into images of their own
// frame size and stay inside their bounds, damaged files play without harm, and one
// drawing under every mapping mode lands on the same pixels.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gdi/player_support.h"
#include "platform/gdi/emf_format.h"
#include "platform/gdi/metafile.h"
#include "support/test_paths.h"

namespace fs = std::filesystem;
using namespace playertest;

namespace {

std::vector<fs::path> Files(const std::string& folder) {
  std::vector<fs::path> out;
  for (const auto& e : fs::directory_iterator(testpaths::Corpus(folder)))
    if (e.path().extension() == ".emf") out.push_back(e.path());
  std::sort(out.begin(), out.end());
  return out;
}

// Where the header's bounds land in an image of the frame's size.
QRectF BoundsInImage(const TEmfHeaderInfo& h, int w, int hgt) {
  const double pxX = double(h.Device.cx) / h.Millimeters.cx / 100.0;
  const double pxY = double(h.Device.cy) / h.Millimeters.cy / 100.0;
  const double fl = h.Frame.Left * pxX, ft = h.Frame.Top * pxY;
  const double fw = (double(h.Frame.Right) - h.Frame.Left) * pxX;
  const double fh = (double(h.Frame.Bottom) - h.Frame.Top) * pxY;
  const double sx = w / fw, sy = hgt / fh;
  return QRectF((h.Bounds.Left - fl) * sx, (h.Bounds.Top - ft) * sy, (h.Bounds.Right - h.Bounds.Left + 1) * sx,
                (h.Bounds.Bottom - h.Bounds.Top + 1) * sy);
}

}  // namespace

TEST(PlayerCorpus, RealPagesPlayInsideTheirBounds) {
  // Writers whose bounds leave out what they draw: opaque text rectangles without text
  // (page-178), text whose bounds assume top alignment while it sits on its baseline
  // (page-174). Windows draws those parts outside the bounds just the same.
  const std::set<std::string> boundsTooSmall = {"page-174.emf", "page-178.emf"};
  const auto files = Files("real");
  ASSERT_FALSE(files.empty());
  const fs::path out = testpaths::Output("player-real");
  for (const fs::path& f : files) {
    SCOPED_TRACE(f.filename().string());
    const std::vector<uint8_t> bytes = ReadFile(f);
    TEmfHeaderInfo header;
    uint32_t headerSize = 0;
    ASSERT_TRUE(emf::ReadEmfHeader(bytes.data(), bytes.size(), header, headerSize));
    // The frame's size in reference pixels, as TMetafile::Width/Height give it; a
    // page larger than 12 megapixels is drawn at a whole fraction of it.
    const double fw = (double(header.Frame.Right) - header.Frame.Left) * header.Device.cx / header.Millimeters.cx / 100;
    const double fh = (double(header.Frame.Bottom) - header.Frame.Top) * header.Device.cy / header.Millimeters.cy / 100;
    int scale = 1;
    while (fw / scale * fh / scale > 12e6) ++scale;
    const int w = std::max(1, int(std::lround(fw / scale))), h = std::max(1, int(std::lround(fh / scale)));
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(Qt::white);
    std::vector<std::string> faults;
    {
      QPainter p(&img);
      EXPECT_TRUE(PlayEnhMetafile(p, bytes.data(), bytes.size(), QRectF(0, 0, w, h), [&](const emf::TDiagnostic& d) {
        faults.push_back(std::to_string(d.Offset) + ": " + std::string(emf::FaultText(d.Fault)));
      }));
    }
    // Sound pages: nothing is passed over, nothing left undrawn.
    EXPECT_EQ(faults, std::vector<std::string>{});
    img.save(QString::fromStdString((out / f.filename().replace_extension(".png")).string()));
    if (boundsTooSmall.count(f.filename().string())) continue;
    // Nothing lands outside the bounds the writer recorded (two pixels of slack for
    // antialiased edges).
    const QRect allowed = BoundsInImage(header, w, h).adjusted(-2, -2, 2, 2).toAlignedRect();
    int outside = 0;
    for (int y = 0; y < h; ++y) {
      const QRgb* line = reinterpret_cast<const QRgb*>(img.constScanLine(y));
      for (int x = 0; x < w; ++x)
        if ((line[x] & 0xFFFFFF) != 0xFFFFFF && !allowed.contains(x, y)) ++outside;
    }
    EXPECT_LE(outside, (w * h) / 1000) << "pixels drawn outside the bounds";
  }
}

TEST(PlayerCorpus, DamagedFilesPlayWithoutHarmAtEverySize) {
  // What a damaged page does to the painter depends on the zoom (a blit that rounds to
  // a sliver at one size is whole at another), so every page is played at a single
  // pixel, at the fuzzer's 96 × 96, at 200 × 200, at its frame's size and at four times
  // that. Large targets are played as the preview does, in tiles: one at each far corner.
  constexpr int kTile = 1024;
  const auto files = Files("damaged");
  ASSERT_FALSE(files.empty());
  for (const fs::path& f : files) {
    SCOPED_TRACE(f.filename().string());
    const std::vector<uint8_t> bytes = ReadFile(f);
    std::vector<QSizeF> targets = {{1, 1}, {96, 96}, {200, 200}};
    TEmfHeaderInfo header;
    uint32_t headerSize = 0;
    if (emf::ReadEmfHeader(bytes.data(), bytes.size(), header, headerSize)) {
      const QSizeF frame = PictureRectInPixels(header).size();
      targets.push_back(frame);
      targets.push_back(frame * 4);
    }
    for (const QSizeF& target : targets) {
      SCOPED_TRACE(std::to_string(target.width()) + " x " + std::to_string(target.height()));
      const int w = std::clamp(int(std::ceil(target.width())), 1, kTile);
      const int h = std::clamp(int(std::ceil(target.height())), 1, kTile);
      for (const QPointF corner : {QPointF(0, 0), QPointF(target.width() - w, target.height() - h)}) {
        QImage img(w, h, QImage::Format_RGB32);
        img.fill(Qt::white);
        QPainter p(&img);
        PlayEnhMetafile(p, bytes.data(), bytes.size(), QRectF(-corner, target));
        if (w == target.width() && h == target.height()) break;
      }
    }
    // Every prefix, too: a file cut anywhere must not make the player read past it.
    QImage img(200, 200, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    for (size_t cut = 0; cut < bytes.size(); cut += std::max<size_t>(1, bytes.size() / 16))
      PlayEnhMetafile(p, bytes.data(), cut, QRectF(0, 0, 200, 200));
  }
}

TEST(PlayerCorpus, DamagedFilesTellWhatTheyPassOver) {
  // What each file's bytes hold, read record by record with the format's layouts: where
  // the chain breaks, which records have no such type or end before their fixed fields.
  // Files without a row here are damaged only in field values that the records' own
  // limits take in stride: they play whole and tell nothing.
  using emf::TFault;
  struct Row {
    const char* file;
    std::vector<emf::TDiagnostic> faults;
  };
  const std::vector<Row> rows = {
      // The header record claims 59296 bytes of a 1444-byte file: refused.
      {"damaged-01.emf", {{0, emf::EMR_HEADER, TFault::NoEmf}}},
      // The first record is type 115, not a header: refused.
      {"damaged-06.emf", {{0, 115, TFault::NoEmf}}},
      // An 8-byte record of type 250.
      {"damaged-08.emf", {{2272, 250, TFault::UnknownType}}},
      // Two records of no type the format has, and an EMR_EXTTEXTOUTA of 12 bytes where
      // its fixed part alone takes 76.
      {"damaged-11.emf",
       {{43472, 0x00C10036, TFault::UnknownType},
        {316496, 0xD5000056, TFault::UnknownType},
        {917996, emf::EMR_EXTTEXTOUTA, TFault::FieldsPastRecord}}},
      // An EMR_EXTCREATEFONTINDIRECTW of 12 bytes: an index and no logical font.
      {"damaged-12.emf", {{99368, emf::EMR_EXTCREATEFONTINDIRECTW, TFault::FieldsPastRecord}}},
      // An EMR_POLYBEZIER of 39 bytes ends the chain.
      {"damaged-13.emf", {{1084, emf::EMR_POLYBEZIER, TFault::SizeNotAligned}}},
      // A 16-byte record of type 48438.
      {"damaged-14.emf", {{9304, 48438, TFault::UnknownType}}},
      // Cut short of nBytes, and garbage before the cut: a record of type 0xFFFFFFFF
      // and size 419430399.
      {"damaged-17.emf", {{29120, 0xFFFFFFFF, TFault::SizeNotAligned}}},
      // Cut short: a record claims 2863267840 bytes.
      {"damaged-18.emf", {{63752, 0x55FF0000, TFault::PastTheEnd}}},
      // Cut short: a record claims 4587520 bytes.
      {"damaged-19.emf", {{2776, 0x00200020, TFault::PastTheEnd}}},
      // An EMR_EXTTEXTOUTW of 12 bytes.
      {"damaged-21.emf", {{440, emf::EMR_EXTTEXTOUTW, TFault::FieldsPastRecord}}},
  };
  for (const fs::path& f : Files("damaged")) {
    const std::string name = f.filename().string();
    SCOPED_TRACE(name);
    const auto row = std::find_if(rows.begin(), rows.end(), [&](const Row& r) { return name == r.file; });
    const std::vector<emf::TDiagnostic> expected = row == rows.end() ? std::vector<emf::TDiagnostic>{} : row->faults;
    const std::vector<uint8_t> bytes = ReadFile(f);
    std::vector<emf::TDiagnostic> faults;
    QImage img(200, 200, QImage::Format_RGB32);
    QPainter p(&img);
    const bool played = PlayEnhMetafile(p, bytes.data(), bytes.size(), QRectF(0, 0, 200, 200),
                                        [&](const emf::TDiagnostic& d) { faults.push_back(d); });
    EXPECT_EQ(played, expected.empty() || expected[0].Fault != TFault::NoEmf);
    ASSERT_EQ(faults.size(), expected.size());
    for (size_t i = 0; i < faults.size(); ++i) {
      EXPECT_EQ(faults[i].Offset, expected[i].Offset) << i;
      EXPECT_EQ(faults[i].Type, expected[i].Type) << i;
      EXPECT_EQ(emf::FaultText(faults[i].Fault), emf::FaultText(expected[i].Fault)) << i;
    }
  }
}

TEST(PlayerCorpus, EveryMappingModeLandsOnTheSamePixels) {
  const fs::path dir = testpaths::Corpus("mapping");
  const char* modes[] = {"text", "lometric", "himetric", "loenglish", "hienglish", "twips", "isotropic", "anisotropic"};
  // The pages are A4 at 1200 dpi; an eighth of that shows every edge well enough.
  auto render = [&](const std::string& name) {
    TMetafile mf;
    mf.LoadFromBytes(ReadFile(dir / (name + ".emf")));
    const int w = mf.Width() / 8, h = mf.Height() / 8;
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    PlayEnhMetafile(p, mf, QRectF(0, 0, w, h));
    p.end();
    img.save(QString::fromStdString((testpaths::Output("player-mapping") / (name + ".png")).string()));
    return img;
  };
  const QImage reference = render("text");
  const int inked = testink::InkedPixels(reference, kDarkerThan);
  ASSERT_GT(inked, 50) << "the reference drawing shows nothing";
  for (const char* mode : modes) {
    SCOPED_TRACE(mode);
    const QImage img = render(mode);
    ASSERT_EQ(img.size(), reference.size());
    int differ = 0;
    for (int y = 0; y < img.height(); ++y)
      for (int x = 0; x < img.width(); ++x)
        if (std::abs(qGray(img.pixel(x, y)) - qGray(reference.pixel(x, y))) > 96) ++differ;
    // Rounding of the metric units moves an edge by a pixel at most.
    EXPECT_LT(differ, inked / 10);
  }
}

TEST(PlayerCorpus, ManyRecordsFilePlays) {
  const std::vector<uint8_t> bytes = ReadFile(testpaths::Corpus("mapping") / "many-records.emf");
  std::string dump;
  auto dev = emf::MakeDumpDevice(dump);
  emf::TPlayStats stats;
  ASSERT_TRUE(emf::Play(*dev, bytes.data(), bytes.size(), QRectF(0, 0, 400, 400), &stats));
  EXPECT_FALSE(stats.Failed);
  EXPECT_GT(stats.Handled, 20u);
  const QImage img = Render(bytes, 400, 400);
  img.save(QString::fromStdString((testpaths::Output("player-mapping") / "many-records.png").string()));
}
