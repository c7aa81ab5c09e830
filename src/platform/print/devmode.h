#pragma once
// DEVMODEA: a printer's settings as one block (paper, orientation, copies, source,
// duplex, resolution), laid out byte for byte as the Windows record so that blocks can
// be copied, compared and stored as they are. Only the printer half of the record's
// unions is named.
#include <cstdint>

#pragma pack(push, 1)
struct DEVMODEA {
  char dmDeviceName[32];
  uint16_t dmSpecVersion;
  uint16_t dmDriverVersion;
  uint16_t dmSize;
  uint16_t dmDriverExtra;
  uint32_t dmFields;
  int16_t dmOrientation;
  int16_t dmPaperSize;
  int16_t dmPaperLength;  // 0.1 mm
  int16_t dmPaperWidth;   // 0.1 mm
  int16_t dmScale;
  int16_t dmCopies;
  int16_t dmDefaultSource;
  int16_t dmPrintQuality;  // dots per inch across when positive
  int16_t dmColor;
  int16_t dmDuplex;
  int16_t dmYResolution;
  int16_t dmTTOption;
  int16_t dmCollate;
  char dmFormName[32];
  uint16_t dmLogPixels;
  uint32_t dmBitsPerPel;
  uint32_t dmPelsWidth;
  uint32_t dmPelsHeight;
  uint32_t dmNup;
  uint32_t dmDisplayFrequency;
  uint32_t dmICMMethod;
  uint32_t dmICMIntent;
  uint32_t dmMediaType;
  uint32_t dmDitherType;
  uint32_t dmReserved1;
  uint32_t dmReserved2;
  uint32_t dmPanningWidth;
  uint32_t dmPanningHeight;
};
#pragma pack(pop)
static_assert(sizeof(DEVMODEA) == 156, "DEVMODEA must keep the Windows layout");

inline constexpr uint16_t DM_SPECVERSION = 0x0401;

// dmFields bits
inline constexpr uint32_t DM_ORIENTATION = 0x00000001;
inline constexpr uint32_t DM_PAPERSIZE = 0x00000002;
inline constexpr uint32_t DM_PAPERLENGTH = 0x00000004;
inline constexpr uint32_t DM_PAPERWIDTH = 0x00000008;
inline constexpr uint32_t DM_SCALE = 0x00000010;
inline constexpr uint32_t DM_COPIES = 0x00000100;
inline constexpr uint32_t DM_DEFAULTSOURCE = 0x00000200;
inline constexpr uint32_t DM_PRINTQUALITY = 0x00000400;
inline constexpr uint32_t DM_COLOR = 0x00000800;
inline constexpr uint32_t DM_DUPLEX = 0x00001000;
inline constexpr uint32_t DM_YRESOLUTION = 0x00002000;
inline constexpr uint32_t DM_TTOPTION = 0x00004000;
inline constexpr uint32_t DM_COLLATE = 0x00008000;
inline constexpr uint32_t DM_FORMNAME = 0x00010000;

inline constexpr int16_t DMORIENT_PORTRAIT = 1;
inline constexpr int16_t DMORIENT_LANDSCAPE = 2;

inline constexpr int16_t DMDUP_SIMPLEX = 1;
inline constexpr int16_t DMDUP_VERTICAL = 2;    // turn over the long edge
inline constexpr int16_t DMDUP_HORIZONTAL = 3;  // turn over the short edge

inline constexpr int16_t DMCOLOR_MONOCHROME = 1;
inline constexpr int16_t DMCOLOR_COLOR = 2;

inline constexpr int16_t DMCOLLATE_FALSE = 0;
inline constexpr int16_t DMCOLLATE_TRUE = 1;

inline constexpr int16_t DMPAPER_LETTER = 1;
inline constexpr int16_t DMPAPER_LEGAL = 5;
inline constexpr int16_t DMPAPER_A3 = 8;
inline constexpr int16_t DMPAPER_A4 = 9;
inline constexpr int16_t DMPAPER_A5 = 11;
inline constexpr int16_t DMPAPER_USER = 256;

inline constexpr int16_t DMBIN_UPPER = 1;
inline constexpr int16_t DMBIN_ONLYONE = 1;
inline constexpr int16_t DMBIN_LOWER = 2;
inline constexpr int16_t DMBIN_MIDDLE = 3;
inline constexpr int16_t DMBIN_MANUAL = 4;
inline constexpr int16_t DMBIN_ENVELOPE = 5;
inline constexpr int16_t DMBIN_ENVMANUAL = 6;
inline constexpr int16_t DMBIN_AUTO = 7;
inline constexpr int16_t DMBIN_TRACTOR = 8;
inline constexpr int16_t DMBIN_SMALLFMT = 9;
inline constexpr int16_t DMBIN_LARGEFMT = 10;
inline constexpr int16_t DMBIN_LARGECAPACITY = 11;
inline constexpr int16_t DMBIN_CASSETTE = 14;
inline constexpr int16_t DMBIN_FORMSOURCE = 15;
inline constexpr int16_t DMBIN_USER = 256;  // a driver's own sources start here
