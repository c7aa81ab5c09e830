// PlayEnhMetafile: the decoder, the device context and the QPainter backend put
// together; see player.h.
#include "platform/gdi/player.h"

#include <QPainter>

#include "platform/gdi/emf_dc.h"
#include "platform/gdi/emf_decoder.h"
#include "platform/gdi/emf_device.h"
#include "platform/gdi/metafile.h"

namespace emf {

bool Play(TEmfDevice& device, const uint8_t* data, size_t size, const QRectF& target, TPlayStats* stats) {
  TEmfHeaderInfo header;
  uint32_t headerSize = 0;
  if (!ReadEmfHeader(data, size, header, headerSize)) return false;
  // nBytes bounds the records when it is believable; a file cut short plays what it has.
  const size_t limit = header.Bytes >= headerSize && header.Bytes <= size ? header.Bytes : size;
  try {
    TEmfDC dc(device, header, target, header.Handles);
    const size_t handled = PlayRecords(dc, data, limit, headerSize);
    dc.Finish();
    if (stats) {
      stats->Handled = handled;
      stats->Skipped = dc.Skipped();
    }
  } catch (...) {
    // Out of memory or a Qt failure deep down: the page keeps what was drawn.
    if (stats) stats->Failed = true;
  }
  return true;
}

}  // namespace emf

bool PlayEnhMetafile(QPainter& painter, const uint8_t* data, size_t size, const QRectF& target) {
  try {
    auto device = emf::MakeQPainterDevice(painter);
    return emf::Play(*device, data, size, target);
  } catch (...) {
    return false;
  }
}

bool PlayEnhMetafile(QPainter& painter, const TMetafile& mf, const QRectF& target) {
  if (mf.Empty()) return false;
  return PlayEnhMetafile(painter, mf.Bytes().data(), mf.Bytes().size(), target);
}
