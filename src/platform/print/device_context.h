#pragma once
// Device contexts as the report side asks them: a handle that answers device
// capabilities and the two printer escapes that give the printable area and the sheet.
// A printer's device context is made by its printer object (TPrinter::Handle); the
// screen has one that always exists.
#include <cstddef>
#include <cstdint>
#include <limits>

#include "platform/geometry.h"
#include "platform/print/devmode.h"

using HDC = uintptr_t;  // 0 = none

// What one device context knows about its device, in device pixels.
struct TDeviceMetrics {
  int32_t DpiX = 0;
  int32_t DpiY = 0;
  TSize Sheet;      // the physical sheet
  TPoint Offset;    // the printable area's top-left, from the sheet's top-left
  TSize Printable;  // the printable area
  // Whether GETPRINTINGOFFSET and GETPHYSPAGESIZE are answered at all.
  bool HasPrintingOffset = true;
  bool HasPhysPageSize = true;
};

// GetDeviceCaps indices
inline constexpr int32_t HORZSIZE = 4;   // millimetres
inline constexpr int32_t VERTSIZE = 6;   // millimetres
inline constexpr int32_t HORZRES = 8;    // pixels
inline constexpr int32_t VERTRES = 10;   // pixels
inline constexpr int32_t LOGPIXELSX = 88;
inline constexpr int32_t LOGPIXELSY = 90;
inline constexpr int32_t PHYSICALWIDTH = 110;
inline constexpr int32_t PHYSICALHEIGHT = 111;
inline constexpr int32_t PHYSICALOFFSETX = 112;
inline constexpr int32_t PHYSICALOFFSETY = 113;

// Escapes
inline constexpr int32_t QUERYESCSUPPORT = 8;
inline constexpr int32_t GETPHYSPAGESIZE = 12;
inline constexpr int32_t GETPRINTINGOFFSET = 13;

// DeviceCapabilitiesA capabilities
inline constexpr uint16_t DC_PAPERS = 2;

// A device context answering `metrics`; free it with DeleteDC.
HDC CreateDeviceContext(const TDeviceMetrics& metrics);
// Answers whether `dc` was a live device context (the screen's is never deleted).
bool DeleteDC(HDC dc);
// The screen's device context: resolution and sizes from Screen().
HDC ScreenDC();
// The metrics a live printer device context was made with; false for others.
bool DeviceContextMetrics(HDC dc, TDeviceMetrics& out);

// 0 for an unknown index or a handle that is not a live device context.
int32_t GetDeviceCaps(HDC dc, int32_t index);

// QUERYESCSUPPORT: `in` holds the 16-bit number of the escape asked about (inSize >= 2);
// nonzero when it is supported. GETPRINTINGOFFSET and GETPHYSPAGESIZE write a TPoint
// to `out` and answer 1. Anything unsupported, or missing buffers, answers 0.
int32_t Escape(HDC dc, int32_t escape, int32_t inSize, const void* in, void* out);

// DC_PAPERS: without `output`, the number of paper codes the named printer offers, -1
// when it cannot list them; with `output`, fills it with those codes (16-bit each) and
// answers their number. Never more than `outputCapacity` codes are written, and the
// answer then says how many were; pass the size of the buffer whenever it is known.
// Unknown capabilities and unknown printers answer -1.
int32_t DeviceCapabilitiesA(const char* device, const char* port, uint16_t capability,
                            void* output, const DEVMODEA* devMode,
                            size_t outputCapacity = std::numeric_limits<size_t>::max());
