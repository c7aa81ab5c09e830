#pragma once
// Where tests find the shared EMF corpus and their own fixtures, and where they
// may write files for people to look at.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace testpaths {
inline std::filesystem::path Corpus(const std::string& sub = {}) {
  return std::filesystem::path(QRP_CORPUS_DIR) / sub;
}
// The .emf files of a corpus folder in name order; none when the folder is missing.
inline std::vector<std::filesystem::path> CorpusFiles(const std::string& folder) {
  std::vector<std::filesystem::path> files;
  const auto dir = Corpus(folder);
  if (!std::filesystem::exists(dir)) return files;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    if (e.path().extension() == ".emf") files.push_back(e.path());
  std::sort(files.begin(), files.end());
  return files;
}
inline std::filesystem::path Data(const std::string& name = {}) {
  return std::filesystem::path(QRP_TEST_DATA_DIR) / name;
}
inline std::filesystem::path Output(const std::string& sub = {}) {
  auto p = std::filesystem::path(QRP_TEST_OUTPUT_DIR) / sub;
  std::filesystem::create_directories(p);
  return p;
}
// Output(sub), emptied first, so that what a test counts or compares there is what
// this run wrote.
inline std::filesystem::path EmptyOutput(const std::string& sub) {
  auto p = Output(sub);
  std::filesystem::remove_all(p);
  std::filesystem::create_directories(p);
  return p;
}
}  // namespace testpaths
