#pragma once
// The platform's own user-visible texts, verbatim. "%s" stands for a file or printer name.
#include <string>

namespace strings {
inline constexpr const char* SFCreateError = "Cannot create file %s";
inline constexpr const char* SFOpenError = "Cannot open file %s";
inline constexpr const char* SReadError = "Stream read error";
inline constexpr const char* SWriteError = "Stream write error";
inline constexpr const char* SMemoryStreamError = "Out of memory while expanding memory stream";
inline constexpr const char* SInvalidMetafile = "Metafile is not valid";
inline constexpr const char* SPrinterIndexError = "Printer index out of range";
inline constexpr const char* SPrinterNotInstalled = "Printer \"%s\" is no longer installed";
inline constexpr const char* SNoDefaultPrinter = "There is no default printer currently selected";
inline constexpr const char* SInvalidPrinterOp = "Operation not supported on selected printer";
inline constexpr const char* SInvalidPrinter = "Printer selected is not valid";
inline constexpr const char* SPrinting = "Printing in progress";
inline constexpr const char* SNotPrinting = "Printer is not currently printing";
// "%s" stands for the printer's name here.
inline constexpr const char* SCannotStartDoc = "Cannot start a document on printer %s";
inline constexpr const char* SRangeError = "Range check error";
inline constexpr const char* SInvalidOp = "Invalid floating point operation";
inline constexpr const char* SZeroDivide = "Floating point division by zero";
inline constexpr const char* SOverflow = "Floating point overflow";

// Puts `arg` in place of the first "%s" of `text`.
inline std::string Format(const char* text, const std::string& arg) {
  std::string s(text);
  auto at = s.find("%s");
  if (at != std::string::npos) s.replace(at, 2, arg);
  return s;
}
}  // namespace strings
