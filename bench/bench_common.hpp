// Shared by the benchmarks: reading the corpus into memory once.
#pragma once

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tolvane/utils.hpp"

namespace bench {

struct SourceFile {
  std::string path;
  std::string text;
};

inline std::vector<SourceFile> load_corpus(const std::filesystem::path& root) {
  std::vector<SourceFile> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file() || entry.path().filename() == "SOURCES.md") continue;
    files.push_back({entry.path().string(), tolvane::utils::read_file_with_fallback(entry.path())});
  }
  std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
  return files;
}

}  // namespace bench
