#pragma once
// Where an image holds ink: the pixels darker than a grey level the test chooses (text
// and lines leave a lighter fringe, so each test says what it counts).
#include <QImage>
#include <QRect>
#include <vector>

namespace testink {

inline bool Inked(const QImage& img, int x, int y, int darkerThan) { return qGray(img.pixel(x, y)) < darkerThan; }

// The box around the inked pixels; empty when there are none.
inline QRect InkBox(const QImage& img, int darkerThan) {
  QRect box;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x)
      if (Inked(img, x, y, darkerThan)) box |= QRect(x, y, 1, 1);
  return box;
}

// How many pixels are inked.
inline int InkedPixels(const QImage& img, int darkerThan) {
  int n = 0;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) n += Inked(img, x, y, darkerThan) ? 1 : 0;
  return n;
}

// The first column of each run of columns that hold ink, left to right: where each
// glyph of a row of narrow glyphs starts.
inline std::vector<int> InkColumnStarts(const QImage& img, int darkerThan) {
  std::vector<int> starts;
  bool before = false;
  for (int x = 0; x < img.width(); ++x) {
    bool inked = false;
    for (int y = 0; y < img.height() && !inked; ++y) inked = Inked(img, x, y, darkerThan);
    if (inked && !before) starts.push_back(x);
    before = inked;
  }
  return starts;
}

}  // namespace testink
