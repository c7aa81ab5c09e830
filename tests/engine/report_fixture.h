#pragma once
// What the report tests share: the text records of a recorded page as any EMF reader
// sees them (reference point, advances, bounds, the font and colour in force), and a
// test driver that records what the engine asks of the program.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <numeric>
#include <string>
#include <vector>

#include "engine/report.h"
#include "gdi/emf_walk_fixture.h"
#include "platform/checked.h"
#include "platform/gdi/emf_format.h"

namespace reporttest {

struct TTextRecord {
  int32_t X = 0, Y = 0;          // reference point
  std::u16string Text;
  std::vector<int32_t> Dx;        // advance of every character
  TRect Bounds;                   // rclBounds, inclusive
  uint32_t Options = 0;
  TRect Clip;
  std::u16string Face;            // of the font selected
  int32_t FontHeight = 0;         // lfHeight of the font selected
  uint32_t Color = 0;             // text colour in force, 0x00BBGGRR

  int64_t Advance() const { return std::accumulate(Dx.begin(), Dx.end(), int64_t{0}); }
  // The advance of the text without its trailing blanks.
  int64_t InkAdvance() const {
    size_t n = Text.find_last_not_of(u' ');
    n = n == std::u16string::npos ? 0 : n + 1;
    return std::accumulate(Dx.begin(), Dx.begin() + static_cast<long>(n), int64_t{0});
  }
};

inline std::u16string ReadU16(const std::vector<uint8_t>& b, size_t at, size_t n) {
  std::u16string s;
  for (size_t i = 0; i < n; ++i) s += static_cast<char16_t>(checked::LoadU16(b.data() + at + 2 * i));
  return s;
}

inline TRect ReadRect(const emftest::Record& r, const std::vector<uint8_t>& b, size_t at) {
  return TRect{r.I32(b, at), r.I32(b, at + 4), r.I32(b, at + 8), r.I32(b, at + 12)};
}

// Every EMR_EXTTEXTOUTW of the EMF, with the font and colour that a reader replaying the
// object records has selected at that point.
inline std::vector<TTextRecord> TextRecords(const std::vector<uint8_t>& b) {
  std::vector<TTextRecord> out;
  std::map<uint32_t, std::pair<std::u16string, int32_t>> fonts;
  std::u16string face;
  int32_t height = 0;
  uint32_t color = 0;
  for (const auto& r : emftest::Walk(b)) {
    if (r.type == emf::EMR_EXTCREATEFONTINDIRECTW) {
      std::u16string f = ReadU16(b, r.offset + 12 + 28, 32);
      f = f.substr(0, f.find(u'\0'));
      fonts[r.U32(b, 8)] = {f, r.I32(b, 12)};
    } else if (r.type == emf::EMR_SELECTOBJECT) {
      auto it = fonts.find(r.U32(b, 8));
      if (it != fonts.end()) face = it->second.first, height = it->second.second;
    } else if (r.type == emf::EMR_SETTEXTCOLOR) {
      color = r.U32(b, 8);
    } else if (r.type == emf::EMR_EXTTEXTOUTW) {
      TTextRecord t;
      t.Bounds = ReadRect(r, b, 8);
      t.X = r.I32(b, 36);
      t.Y = r.I32(b, 40);
      uint32_t n = r.U32(b, 44), offString = r.U32(b, 48), offDx = r.U32(b, 72);
      t.Options = r.U32(b, 52);
      t.Clip = ReadRect(r, b, 56);
      t.Text = ReadU16(b, r.offset + offString, n);
      for (uint32_t i = 0; i < n; ++i) t.Dx.push_back(r.I32(b, offDx + 4 * i));
      t.Face = face;
      t.FontHeight = height;
      t.Color = color;
      out.push_back(t);
    }
  }
  return out;
}

// Records of a kind that draw lines (what a frame would be made of).
inline int LineRecords(const std::vector<uint8_t>& b) {
  int n = 0;
  for (const auto& r : emftest::Walk(b))
    if (r.type == emf::EMR_LINETO || r.type == emf::EMR_POLYLINE16 || r.type == emf::EMR_POLYLINE ||
        r.type == emf::EMR_RECTANGLE || r.type == emf::EMR_POLYPOLYLINE16)
      ++n;
  return n;
}

// A driver for tests: records what the engine asks of the program.
class TTestDriver : public TReportDriver {
 public:
  TTestDriver() { old_ = SetReportDriver(this); }
  ~TTestDriver() override { SetReportDriver(old_); }
  std::vector<std::string> Calls;
  std::function<void(TCustomReport&)> OnApply;
  void ApplyPrinterValues(TCustomReport& r) override {
    Calls.push_back("apply");
    if (OnApply) OnApply(r);
  }
  void WMReportPreviewClosed(TCustomReport&, TMessage& m) override {
    Calls.push_back("closed " + std::to_string(m.LParam));
  }
  void WMReportPrintReport(TCustomReport&, TMessage&) override { Calls.push_back("print"); }

 private:
  TReportDriver* old_ = nullptr;
};

// A control that runs a test's code when it is printed.
class TProbe : public TReportPrintable {
 public:
  std::function<void(TCustomReport&, Extended, Extended)> OnPrint;
  void Print(TCustomReport& report, Extended left, Extended top) override {
    if (OnPrint) OnPrint(report, left, top);
  }
};

}  // namespace reporttest
