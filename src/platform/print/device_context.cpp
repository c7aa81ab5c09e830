/*
 * Answers capability and escape queries from a copy of the metrics stored under a handle. Creation
 * puts the metrics in a mutex-guarded map, queries copy them out through one lookup, and deletion
 * erases the entry, after which the handle answers like one never issued. The screen's handle is a
 * constant outside that map, so only the capability query knows it.
 */
#include "platform/print/device_context.h"

#include <cstring>
#include <algorithm>
#include <map>
#include <mutex>
#include <vector>

#include "platform/print/print_backend.h"
#include "platform/screen.h"

namespace {
constexpr HDC kScreenDC = 0x10;

struct Registry {
  std::mutex mutex;
  std::map<HDC, TDeviceMetrics> contexts;
  HDC next = 0x100;  // never reused: a deleted context stays unknown
};

// Allocated once and never destroyed, so calls made while other statics are torn down at exit
// still find a live mutex and map.
Registry& TheRegistry() {
  static Registry* r = new Registry;
  return *r;
}

// Copies the metrics while the lock is held, so the caller's copy stays usable if another thread
// deletes the context. On a miss `out` is left untouched.
bool Lookup(HDC dc, TDeviceMetrics& out) {
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  auto it = r.contexts.find(dc);
  if (it == r.contexts.end()) return false;
  out = it->second;
  return true;
}

// Pixels to whole millimetres, as the size capabilities answer them.
int32_t PixelsToMm(int32_t pixels, int32_t dpi) {
  if (dpi <= 0) return 0;
  // Scaled by ten to keep 25.4 mm per inch in integers; adding half the divisor rounds to nearest.
  // 4961 pixels at 600 dpi give 1263094 / 6000 = 210. The 64-bit product keeps large pixel counts
  // from overflowing.
  return static_cast<int32_t>((static_cast<int64_t>(pixels) * 254 + dpi * 5) / (dpi * 10));
}
}  // namespace

HDC CreateDeviceContext(const TDeviceMetrics& metrics) {
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  HDC dc = r.next;
  r.next += 0x10;
  r.contexts.emplace(dc, metrics);
  return dc;
}

bool DeleteDC(HDC dc) {
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  return r.contexts.erase(dc) != 0;
}

HDC ScreenDC() { return kScreenDC; }

bool DeviceContextMetrics(HDC dc, TDeviceMetrics& out) { return Lookup(dc, out); }

int32_t GetDeviceCaps(HDC dc, int32_t index) {
  if (dc == kScreenDC) {
    TScreenMetrics s = Screen().Metrics();
    switch (index) {
      case HORZSIZE: return s.HorzSize;
      case VERTSIZE: return s.VertSize;
      case HORZRES: return s.HorzRes;
      case VERTRES: return s.VertRes;
      case LOGPIXELSX:
      case LOGPIXELSY: return s.PixelsPerInch;
      default: return 0;
    }
  }
  TDeviceMetrics m;
  if (!Lookup(dc, m)) return 0;
  switch (index) {
    case HORZSIZE: return PixelsToMm(m.Printable.cx, m.DpiX);
    case VERTSIZE: return PixelsToMm(m.Printable.cy, m.DpiY);
    case HORZRES: return m.Printable.cx;
    case VERTRES: return m.Printable.cy;
    case LOGPIXELSX: return m.DpiX;
    case LOGPIXELSY: return m.DpiY;
    case PHYSICALWIDTH: return m.Sheet.cx;
    case PHYSICALHEIGHT: return m.Sheet.cy;
    case PHYSICALOFFSETX: return m.Offset.X;
    case PHYSICALOFFSETY: return m.Offset.Y;
    default: return 0;
  }
}

int32_t Escape(HDC dc, int32_t escape, int32_t inSize, const void* in, void* out) {
  TDeviceMetrics m;
  if (!Lookup(dc, m)) return 0;
  // Copies bytewise, so `out` needs no particular alignment.
  auto put = [out](TPoint p) {
    if (out == nullptr) return 0;
    std::memcpy(out, &p, sizeof p);
    return 1;
  };
  switch (escape) {
    case QUERYESCSUPPORT: {
      if (in == nullptr || inSize < 2) return 0;
      uint16_t asked;
      std::memcpy(&asked, in, sizeof asked);
      switch (asked) {
        case QUERYESCSUPPORT: return 1;
        case GETPRINTINGOFFSET: return m.HasPrintingOffset ? 1 : 0;
        case GETPHYSPAGESIZE: return m.HasPhysPageSize ? 1 : 0;
        default: return 0;
      }
    }
    case GETPRINTINGOFFSET: return m.HasPrintingOffset ? put(m.Offset) : 0;
    case GETPHYSPAGESIZE: return m.HasPhysPageSize ? put(TPoint{m.Sheet.cx, m.Sheet.cy}) : 0;
    default: return 0;
  }
}

int32_t DeviceCapabilitiesA(const char* device, const char* port, uint16_t capability,
                            void* output, const DEVMODEA* devMode, size_t outputCapacity) {
  if (capability != DC_PAPERS || device == nullptr) return -1;
  std::vector<uint16_t> codes;
  // A null port is passed as an empty string, since std::string cannot be built from null.
  int32_t n = PrintBackend().PaperCodes(device, port ? port : "", devMode, codes);
  if (n < 0) return -1;
  if (output == nullptr) return static_cast<int32_t>(codes.size());
  // With 12 codes and room for 5, 10 bytes are written and the answer is 5.
  size_t count = std::min(codes.size(), outputCapacity);
  if (count > 0) std::memcpy(output, codes.data(), count * sizeof(uint16_t));
  return static_cast<int32_t>(count);
}
