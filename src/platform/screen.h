#pragma once
// The screen: its logical resolution and its size in pixels and millimetres, as the
// device-capability queries of the screen answer them. Read from Qt's primary screen
// unless a test has fixed them.
#include <cstdint>

struct TScreenMetrics {
  int32_t PixelsPerInch = 96;  // logical resolution (LOGPIXELSX = LOGPIXELSY)
  int32_t HorzRes = 1024;      // pixels (HORZRES)
  int32_t VertRes = 768;       // pixels (VERTRES)
  int32_t HorzSize = 271;      // millimetres (HORZSIZE)
  int32_t VertSize = 203;      // millimetres (VERTSIZE)
};

class TScreen {
 public:
  TScreenMetrics Metrics() const;
  int32_t PixelsPerInch() const { return Metrics().PixelsPerInch; }
  int32_t HorzRes() const { return Metrics().HorzRes; }
  int32_t VertRes() const { return Metrics().VertRes; }
  int32_t HorzSize() const { return Metrics().HorzSize; }
  int32_t VertSize() const { return Metrics().VertSize; }

  // Tests fix the screen so that their figures do not depend on the machine.
  void Fix(const TScreenMetrics& m);
  void Unfix();

 private:
  bool fixed_ = false;
  TScreenMetrics fixedMetrics_;
};

TScreen& Screen();
