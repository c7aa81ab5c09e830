// PlayEnhMetafile: the decoder, the device context and the QPainter backend put
// together; see player.h.
#include "platform/gdi/player.h"

#include <algorithm>

#include <QPainter>

#include "platform/gdi/emf_dc.h"
#include "platform/gdi/emf_decoder.h"
#include "platform/gdi/emf_device.h"
#include "platform/gdi/metafile.h"

namespace emf {

namespace {
// Object table entries set up before the first record. The table grows as records
// create objects, so the header's nHandles is only a hint: a damaged header may claim
// 65,535 handles for a page that creates three, and a table that large, built and torn
// down for every page played, would cost more than the page.
constexpr uint32_t kHandlesUpFront = 256;
}  // namespace

bool Play(TEmfDevice& device, const uint8_t* data, size_t size, const QRectF& target, TPlayStats* stats,
          const TDiagnosticSink& diagnostics) {
  TEmfHeaderInfo header;
  uint32_t headerSize = 0;
  if (!ReadEmfHeader(data, size, header, headerSize)) {
    if (diagnostics) diagnostics({0, data && size >= 4 ? checked::LoadU32(data) : 0, TFault::NoEmf});
    return false;
  }
  // nBytes bounds the records when it is believable; a file cut short plays what it has.
  const size_t limit = header.Bytes >= headerSize && header.Bytes <= size ? header.Bytes : size;
  try {
    TEmfDC dc(device, header, target, std::min<uint32_t>(header.Handles, kHandlesUpFront));
    dc.SetDiagnostics(diagnostics);
    const size_t handled = PlayRecords(dc, data, limit, headerSize);
    dc.Finish();
    if (stats) {
      stats->Handled = handled;
      stats->Skipped = dc.Skipped();
    }
  } catch (...) {
    // Out of memory or a Qt failure deep down: the page keeps what was drawn. The record
    // that failed was told as TFault::Stopped.
    if (stats) stats->Failed = true;
  }
  return true;
}

}  // namespace emf

bool PlayEnhMetafile(QPainter& painter, const uint8_t* data, size_t size, const QRectF& target,
                     const emf::TDiagnosticSink& diagnostics) {
  try {
    auto device = emf::MakeQPainterDevice(painter);
    return emf::Play(*device, data, size, target, nullptr, diagnostics);
  } catch (...) {
    return false;
  }
}

bool PlayEnhMetafile(QPainter& painter, const TMetafile& mf, const QRectF& target,
                     const emf::TDiagnosticSink& diagnostics) {
  if (mf.Empty()) return false;
  return PlayEnhMetafile(painter, mf.Bytes().data(), mf.Bytes().size(), target, diagnostics);
}

QRectF PictureRectInPixels(const TEmfHeaderInfo& h) {
  TSize dev = h.Device, mm = h.Millimeters;
  // A damaged header may give no reference device; take a 96 dpi screen then.
  if (dev.cx <= 0 || dev.cy <= 0 || mm.cx <= 0 || mm.cy <= 0) {
    dev = {1024, 768};
    mm = {271, 203};
  }
  const double kx = double(dev.cx) / mm.cx / 100.0, ky = double(dev.cy) / mm.cy / 100.0;
  double left = h.Frame.Left * kx;
  double top = h.Frame.Top * ky;
  double width = (double(h.Frame.Right) - h.Frame.Left) * kx;
  double height = (double(h.Frame.Bottom) - h.Frame.Top) * ky;
  if (!(width > 0) || !(height > 0)) {
    left = h.Bounds.Left;
    top = h.Bounds.Top;
    width = double(h.Bounds.Right) - h.Bounds.Left + 1;
    height = double(h.Bounds.Bottom) - h.Bounds.Top + 1;
  }
  if (!(width > 0)) width = 1;
  if (!(height > 0)) height = 1;
  return QRectF(left, top, width, height);
}
