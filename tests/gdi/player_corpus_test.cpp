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
    {
      QPainter p(&img);
      EXPECT_TRUE(PlayEnhMetafile(p, bytes.data(), bytes.size(), QRectF(0, 0, w, h)));
    }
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
