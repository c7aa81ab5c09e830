#include "viewer/report_preview_tiles.h"

#include <algorithm>
#include <vector>

#include <QPainter>

TPreviewRenderStats& PreviewRenderStats() {
  static TPreviewRenderStats stats;
  return stats;
}

namespace {
int64_t ImageBytes(const QImage& image) { return static_cast<int64_t>(image.sizeInBytes()); }

void Account(int64_t delta) {
  TPreviewRenderStats& s = PreviewRenderStats();
  s.TileBytes += delta;
  s.PeakTileBytes = std::max(s.PeakTileBytes, s.TileBytes);
}
}  // namespace

void TPreviewTiles::Add(int64_t delta) {
  bytes_ += delta;
  Account(delta);
}

void TPreviewTiles::Drop(TMap::iterator it) {
  const TTile& t = it->second;
  // A buffer's bytes go with the last tile that views it.
  if (t.Shared == nullptr)
    Add(-ImageBytes(t.Image));
  else if (t.Shared.use_count() == 1)
    Add(-ImageBytes(*t.Shared));
  tiles_.erase(it);
}

void TPreviewTiles::Unshare() {
  for (auto& [key, t] : tiles_) {
    if (t.Shared == nullptr) continue;
    QImage own = t.Image.copy();
    if (own.isNull()) continue;  // out of memory: the view stays, and so does its buffer
    Add(ImageBytes(own));
    if (t.Shared.use_count() == 1) Add(-ImageBytes(*t.Shared));
    t.Image = std::move(own);
    t.Shared.reset();
  }
}

void TPreviewTiles::Clear() {
  Account(-bytes_);
  tiles_.clear();
  bytes_ = 0;
}

void TPreviewTiles::Validate(QSize imageSize, QColor background) {
  if (imageSize == size_ && background == background_) return;
  Clear();
  size_ = imageSize;
  background_ = background;
}

QRect TPreviewTiles::TileRect(int col, int row) const {
  return QRect(col * kTile, row * kTile, kTile, kTile) & QRect(QPoint(0, 0), size_);
}

// Calls f(col, row, tileRect) for every tile of the image that `area` touches.
template <class F>
void TPreviewTiles::ForTiles(const QRegion& area, F f) const {
  const QRect box = area.boundingRect() & QRect(QPoint(0, 0), size_);
  if (box.isEmpty()) return;
  for (int row = box.top() / kTile; row <= box.bottom() / kTile; ++row)
    for (int col = box.left() / kTile; col <= box.right() / kTile; ++col) {
      const QRect r = TileRect(col, row);
      if (area.intersects(r)) f(col, row, r);
    }
}

bool TPreviewTiles::Covers(const QRegion& area) const {
  bool all = true;
  ForTiles(area, [&](int col, int row, const QRect&) {
    if (!tiles_.count(Key(col, row))) all = false;
  });
  return all;
}

void TPreviewTiles::Render(const QRegion& need, const QRect& keep, const TDraw& draw) {
  struct TMissing {
    int col, row;
    QRect rect;
  };
  std::vector<TMissing> missing;
  QRegion todo;
  ForTiles(need, [&](int col, int row, const QRect& r) {
    if (tiles_.count(Key(col, row))) return;
    missing.push_back({col, row, r});
    todo += r;
  });
  if (missing.empty()) return;
  int64_t incoming = 0;
  for (const TMissing& m : missing) incoming += int64_t(m.rect.width()) * m.rect.height() * 4;
  Trim(keep, incoming);

  // One replay for all of them: into one buffer over their bounding box, clipped to the
  // tiles themselves so that a corner-shaped gap rasterizes only the corner.
  const QRect box = todo.boundingRect();
  QImage buffer(box.size(), QImage::Format_RGB32);
  if (buffer.isNull()) return;  // out of memory: the area stays blank, the program goes on
  buffer.fill(background_);
  {
    QPainter p(&buffer);
    p.translate(-box.left(), -box.top());
    p.setClipRegion(todo);
    draw(p);
  }
  TPreviewRenderStats& s = PreviewRenderStats();
  ++s.Replays;
  // Tiles that fill the buffer view it; the tiles of a gap of another shape are copied
  // out, so that no buffer is kept for pixels no tile shows.
  std::shared_ptr<const QImage> shared;
  if (todo == QRegion(box)) {
    shared = std::make_shared<const QImage>(std::move(buffer));
    Add(ImageBytes(*shared));
  }
  for (const TMissing& m : missing) {
    const QRect at = m.rect.translated(-box.topLeft());
    TTile tile;
    if (shared != nullptr) {
      // The view writes nothing: it is only ever drawn from.
      const uchar* bits = shared->constBits() + qsizetype(at.top()) * shared->bytesPerLine() + qsizetype(at.left()) * 4;
      tile.Image = QImage(bits, at.width(), at.height(), shared->bytesPerLine(), shared->format());
      tile.Shared = shared;
    } else {
      tile.Image = buffer.copy(at);
      Add(ImageBytes(tile.Image));
    }
    s.PixelsRendered += int64_t(m.rect.width()) * m.rect.height();
    tiles_.emplace(Key(m.col, m.row), std::move(tile));
  }
}

void TPreviewTiles::Paint(QPainter& painter, const QRegion& area) const {
  ForTiles(area, [&](int col, int row, const QRect& r) {
    auto it = tiles_.find(Key(col, row));
    if (it != tiles_.end()) painter.drawImage(r.topLeft(), it->second.Image);
  });
}

int64_t TPreviewTiles::Budget(const QRect& keep) const {
  int64_t keepBytes = 0;
  ForTiles(QRegion(keep), [&](int, int, const QRect& r) { keepBytes += int64_t(r.width()) * r.height() * 4; });
  return std::max<int64_t>(kBudgetBytes, keepBytes + (int64_t(16) << 20));
}

void TPreviewTiles::Trim(const QRect& keep, int64_t incoming) {
  const int64_t budget = Budget(keep) - incoming;
  if (bytes_ <= budget) return;
  // Farthest from the kept area first: the parts scrolled away longest ago go first.
  const QPoint centre = keep.center();
  std::vector<std::pair<int64_t, uint64_t>> order;
  order.reserve(tiles_.size());
  for (const auto& [key, tile] : tiles_) {
    const int col = int(uint32_t(key)), row = int(uint32_t(key >> 32));
    const QRect r = TileRect(col, row);
    if (r.intersects(keep)) continue;
    const int64_t dx = r.center().x() - centre.x(), dy = r.center().y() - centre.y();
    order.emplace_back(dx * dx + dy * dy, key);
  }
  std::sort(order.begin(), order.end(), std::greater<>());
  for (const auto& [distance, key] : order) {
    if (bytes_ <= budget) break;
    Drop(tiles_.find(key));
  }
  // What is left over budget is buffers held for a few tiles each.
  if (bytes_ > budget) Unshare();
}
