#pragma once
// Plays an enhanced metafile onto a QPainter.
//
// The picture's frame (rclFrame, 0.01 mm, inclusive) is turned into reference-device
// pixels through the header's szlDevice / szlMillimeters, and that rectangle is
// stretched onto `target`, as Windows' PlayEnhMetaFile does. Every record is read with a
// bounds check; a damaged EMF draws what it can. The player never throws.
#include <cstddef>
#include <cstdint>

#include <QRectF>

#include "platform/gdi/emf_diagnostics.h"

class QPainter;
class TMetafile;
struct TEmfHeaderInfo;

// Where the picture lies in its reference device's pixels: the frame turned into pixels
// through the header's device and millimetre sizes (a 96 dpi screen when they are
// missing), the bounds when the frame is empty; never narrower or lower than 1.
QRectF PictureRectInPixels(const TEmfHeaderInfo& header);

// False when the metafile holds no EMF at all (bytes rejected before any record runs).
// What a damaged page passed over goes to `diagnostics` (see emf_diagnostics.h).
bool PlayEnhMetafile(QPainter& painter, const TMetafile& mf, const QRectF& target,
                     const emf::TDiagnosticSink& diagnostics = {});
// False when the bytes are no EMF (no header record with the " EMF" signature).
bool PlayEnhMetafile(QPainter& painter, const uint8_t* data, size_t size,
                     const QRectF& target, const emf::TDiagnosticSink& diagnostics = {});
