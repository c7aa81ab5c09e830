#pragma once
// Whole files as bytes, for tests (and benchmarks) that compare or prepare files
// without going through the streams under test.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace testfiles {
using Bytes = std::vector<uint8_t>;

// Every byte of the file; nothing when it cannot be read.
inline Bytes ReadFile(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), {});
}

// Makes or replaces the file with exactly these bytes.
inline void WriteFile(const std::filesystem::path& p, const Bytes& b) {
  std::ofstream(p, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(b.data()), b.size());
}
}  // namespace testfiles
