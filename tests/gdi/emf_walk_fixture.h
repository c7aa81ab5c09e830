#pragma once
// Walks the records of an EMF for tests: types, offsets and sizes, and a check of the
// object table that a strict reader would apply.
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "platform/checked.h"
#include "platform/gdi/emf_format.h"

namespace emftest {

struct Record {
  uint32_t type = 0;
  size_t offset = 0;
  uint32_t size = 0;
  uint32_t U32(const std::vector<uint8_t>& b, size_t at) const { return checked::LoadU32(b.data() + offset + at); }
  int32_t I32(const std::vector<uint8_t>& b, size_t at) const { return static_cast<int32_t>(U32(b, at)); }
};

inline std::vector<Record> Walk(const std::vector<uint8_t>& b) {
  std::vector<Record> out;
  size_t pos = 0;
  while (pos + 8 <= b.size()) {
    Record r{checked::LoadU32(b.data() + pos), pos, checked::LoadU32(b.data() + pos + 4)};
    if (r.size < 8 || pos + r.size > b.size()) break;
    out.push_back(r);
    pos += r.size;
  }
  return out;
}

inline std::vector<uint32_t> Types(const std::vector<Record>& recs) {
  std::vector<uint32_t> t;
  for (const auto& r : recs) t.push_back(r.type);
  return t;
}

// Replays the object records: every creation takes a free index inside the header's
// table size, every selection names a live or stock object, no object is deleted while
// selected or twice, and nothing is left alive at the end. Returns "" or the fault.
inline std::string CheckObjects(const std::vector<uint8_t>& b) {
  auto recs = Walk(b);
  if (recs.empty()) return "no records";
  const uint32_t tableSize = checked::LoadU16(b.data() + 56);
  std::set<uint32_t> live;
  uint32_t selPen = emf::kStockFlag | emf::BLACK_PEN, selBrush = emf::kStockFlag | emf::WHITE_BRUSH,
           selFont = emf::kStockFlag | emf::SYSTEM_FONT;
  std::vector<int> kind(tableSize, 0);  // 1 pen, 2 brush, 3 font
  struct Sel { uint32_t pen, brush, font; };
  std::vector<Sel> saved;  // selections travel with saved states
  for (const auto& r : recs) {
    switch (r.type) {
      case emf::EMR_SAVEDC:
        saved.push_back({selPen, selBrush, selFont});
        break;
      case emf::EMR_RESTOREDC: {
        int32_t n = r.I32(b, 8);
        int64_t back = n < 0 ? -int64_t{n} : int64_t(saved.size()) - n + 1;
        if (back < 1 || back > int64_t(saved.size())) return "restore beyond the saves";
        Sel s = saved[saved.size() - back];
        saved.resize(saved.size() - back);
        selPen = s.pen, selBrush = s.brush, selFont = s.font;
        break;
      }
      case emf::EMR_CREATEPEN:
      case emf::EMR_EXTCREATEPEN:
      case emf::EMR_CREATEBRUSHINDIRECT:
      case emf::EMR_EXTCREATEFONTINDIRECTW: {
        uint32_t h = r.U32(b, 8);
        if (h == 0 || h >= tableSize) return "index " + std::to_string(h) + " outside the table";
        if (live.count(h)) return "index " + std::to_string(h) + " created while alive";
        live.insert(h);
        kind[h] = r.type == emf::EMR_CREATEBRUSHINDIRECT ? 2 : r.type == emf::EMR_EXTCREATEFONTINDIRECTW ? 3 : 1;
        break;
      }
      case emf::EMR_SELECTOBJECT: {
        uint32_t h = r.U32(b, 8);
        int k = 0;
        if (h & emf::kStockFlag) {
          uint32_t s = h & ~emf::kStockFlag;
          k = s <= emf::NULL_BRUSH ? 2 : s <= emf::NULL_PEN ? 1 : 3;
        } else {
          if (!live.count(h)) return "select of dead index " + std::to_string(h);
          k = kind[h];
        }
        (k == 1 ? selPen : k == 2 ? selBrush : selFont) = h;
        break;
      }
      case emf::EMR_DELETEOBJECT: {
        uint32_t h = r.U32(b, 8);
        if (!live.count(h)) return "delete of dead index " + std::to_string(h);
        if (h == selPen || h == selBrush || h == selFont) return "delete of selected index " + std::to_string(h);
        live.erase(h);
        break;
      }
      default: break;
    }
  }
  if (!live.empty()) return std::to_string(live.size()) + " objects left alive";
  return "";
}

}  // namespace emftest
