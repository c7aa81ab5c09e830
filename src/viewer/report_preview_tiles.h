#pragma once
// What a preview image keeps of the page it shows: square tiles of the page as drawn at
// the image's size, only for the part on screen (and what was on screen a moment ago).
// Replaying a page metafile is the costly step of showing it, so a repaint of what is
// rendered draws tiles and replays nothing, and a scroll step replays the page once, for
// the tiles it uncovers. The tiles stay within a byte budget at any zoom: at 2000 % an A4
// page would be 15,878 x 22,454 pixels, far too large to keep whole.
//
// A pass whose tiles fill a rectangle keeps them as views into the buffer it drew, so
// that the pixels are written once: a fresh buffer costs the system its pages, and at
// start-up copying the first screen out into tiles cost as much again as drawing it. The
// buffer goes when its last tile goes; until then it counts whole against the budget.
#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>

#include <QColor>
#include <QImage>
#include <QRect>
#include <QRegion>
#include <QSize>

class QPainter;

// Counts over every preview image since the last Reset, for tests and benchmarks.
struct TPreviewRenderStats {
  int64_t Replays = 0;         // passes that drew the page (each plays its metafile once)
  int64_t PixelsRendered = 0;  // tile pixels those passes produced
  int64_t TileBytes = 0;       // what the tiles of all images hold now
  int64_t PeakTileBytes = 0;   // the most they held at once
  void Reset() {
    Replays = PixelsRendered = 0;
    PeakTileBytes = TileBytes;
  }
};
TPreviewRenderStats& PreviewRenderStats();

class TPreviewTiles {
 public:
  static constexpr int kTile = 128;
  // What the tiles may hold; a screen whose own tiles need more gets that and 16 MB.
  static constexpr int64_t kBudgetBytes = int64_t(48) << 20;

  // Draws the whole page in image coordinates; the painter is clipped to what is wanted.
  using TDraw = std::function<void(QPainter&)>;

  TPreviewTiles() = default;
  ~TPreviewTiles() { Clear(); }
  TPreviewTiles(const TPreviewTiles&) = delete;
  TPreviewTiles& operator=(const TPreviewTiles&) = delete;

  void Clear();
  // Forgets every tile unless they were drawn at this size on this background.
  void Validate(QSize imageSize, QColor background);

  // Draws the tiles of `need` (image coordinates) that are missing, all in one pass,
  // after making room for them among the tiles outside `keep` (what is on screen).
  void Render(const QRegion& need, const QRect& keep, const TDraw& draw);
  // Puts the tiles that cover `area` on the painter (image coordinates).
  void Paint(QPainter& painter, const QRegion& area) const;
  // Drops tiles outside `keep`, farthest first, until `incoming` more bytes fit the
  // budget: at least kBudgetBytes, more only when the tiles of `keep` need it.
  void Trim(const QRect& keep, int64_t incoming = 0);
  int64_t Budget(const QRect& keep) const;

  bool Covers(const QRegion& area) const;
  int64_t Bytes() const { return bytes_; }
  size_t Count() const { return tiles_.size(); }

 private:
  // A tile's pixels: its own image, or a view into `shared`, the buffer of the pass that
  // drew it, which the view must not outlive.
  struct TTile {
    QImage Image;
    std::shared_ptr<const QImage> Shared;
  };
  using TMap = std::unordered_map<uint64_t, TTile>;

  static uint64_t Key(int col, int row) { return (uint64_t(uint32_t(row)) << 32) | uint32_t(col); }
  QRect TileRect(int col, int row) const;
  template <class F>
  void ForTiles(const QRegion& area, F f) const;
  void Drop(TMap::iterator it);
  // Gives every tile still viewing a buffer its own copy, so that buffers held only for
  // a few of their tiles go.
  void Unshare();
  void Add(int64_t delta);

  QSize size_;
  QColor background_;
  TMap tiles_;
  int64_t bytes_ = 0;
};
