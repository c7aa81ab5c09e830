// libFuzzer target for the EMF player: any bytes, played onto a small image. The player
// must neither crash nor read outside the bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include "platform/gdi/player.h"

// Fontconfig keeps patterns that Qt's font database caches for the life of the process
// and never frees; they are not ours to fix and would end every run as a "leak".
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  static QGuiApplication app(*argc, *argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A small image keeps each input cheap. The page is stretched unevenly over more
  // than the image and off its corner, so that records meet the image's edges from
  // every side and the mapping is not a plain scale. (The dump device, which only
  // tests use, is left out: it would double the work of every input for no user.)
  static QImage image(48, 48, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  PlayEnhMetafile(painter, data, size, QRectF(-8, -6, 64, 56));
  return 0;
}
