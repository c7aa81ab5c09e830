#pragma once
// Helpers of the player tests: tiny EMFs built record by record, played into an image
// or into the dump device.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <QImage>
#include <QPainter>

#include "platform/gdi/emf_decoder.h"
#include "platform/gdi/emf_device.h"
#include "platform/gdi/emf_format.h"
#include "platform/gdi/emf_writer.h"
#include "platform/gdi/fonts.h"
#include "platform/gdi/player.h"
#include "support/ink.h"

namespace playertest {

// A reference device of 4 pixels per millimetre, so that the frame maps back onto
// whole pixels exactly.
inline emf::HeaderDevice Device(int w, int h) {
  emf::HeaderDevice d;
  d.PixelSize = {w, h};
  d.HorzRes = 1000;
  d.VertRes = 1000;
  d.HorzSize = 250;
  d.VertSize = 250;
  return d;
}

// An EMF of w × h pixels whose records `body` adds.
inline std::vector<uint8_t> Emf(const std::function<void(emf::EmfWriter&)>& body, int w = 100, int h = 100,
                                uint16_t handles = 16) {
  emf::EmfWriter writer;
  body(writer);
  writer.AddBounds(0, 0, w - 1, h - 1);
  return writer.Finish(Device(w, h), handles);
}

// EMR_EXTCREATEFONTINDIRECTW for object `index`: a font of `face`, turned by
// `escapement` (tenths of a degree), its glyphs as wide as `width` asks (0: natural).
inline void AddFont(emf::EmfWriter& w, uint32_t index, const char* face, int32_t height, int32_t width = 0,
                    int32_t escapement = 0, uint8_t underline = 0) {
  fonts::LogFontW lf;
  lf.Height = height;
  lf.Width = width;
  lf.Escapement = escapement;
  lf.Orientation = escapement;
  lf.Weight = emf::FW_NORMAL;
  lf.Underline = underline;
  lf.SetFaceUtf8(face);
  std::vector<uint8_t> bytes;
  lf.Write(bytes);
  emf::RecordBuilder r(emf::EMR_EXTCREATEFONTINDIRECTW);
  r.U32(index).Bytes(bytes.data(), bytes.size());
  w.Add(r);
}

inline QImage Render(const std::vector<uint8_t>& emf, int w = 100, int h = 100) {
  QImage img(w, h, QImage::Format_RGB32);
  img.fill(Qt::white);
  QPainter p(&img);
  PlayEnhMetafile(p, emf.data(), emf.size(), QRectF(0, 0, w, h));
  p.end();
  return img;
}

inline std::string Dump(const std::vector<uint8_t>& emf, int w = 100, int h = 100, emf::TPlayStats* stats = nullptr) {
  std::string out;
  auto dev = emf::MakeDumpDevice(out);
  emf::Play(*dev, emf.data(), emf.size(), QRectF(0, 0, w, h), stats, emf::DumpDiagnostics(out));
  return out;
}

inline std::vector<uint8_t> ReadFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Dark enough to count as drawn: curves leave a faint fringe.
inline constexpr int kDarkerThan = 96;
inline bool Dark(QRgb c) { return qGray(c) < kDarkerThan; }
// The box of the dark pixels; empty when there are none.
inline QRect InkedBounds(const QImage& img) { return testink::InkBox(img, kDarkerThan); }
inline bool NearColor(QRgb a, QRgb b, int tol = 40) {
  return std::abs(qRed(a) - qRed(b)) <= tol && std::abs(qGreen(a) - qGreen(b)) <= tol &&
         std::abs(qBlue(a) - qBlue(b)) <= tol;
}

}  // namespace playertest
