// libFuzzer target for the EMF player: any bytes, played onto a small image and onto
// the dump device. The player must neither crash nor read outside the bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include "platform/gdi/emf_decoder.h"
#include "platform/gdi/emf_device.h"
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
  // A small image keeps each input cheap; the page is drawn a little larger than it
  // and off its corner, so records meet the image's edges from both sides.
  static QImage image(48, 48, QImage::Format_RGB32);
  image.fill(Qt::white);
  {
    QPainter painter(&image);
    PlayEnhMetafile(painter, data, size, QRectF(-8, -8, 64, 64));
  }
  static std::string dump;
  dump.clear();
  auto device = emf::MakeDumpDevice(dump);
  emf::Play(*device, data, size, QRectF(-10, -10, 50, 30));
  return 0;
}
