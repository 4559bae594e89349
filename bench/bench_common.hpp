// Shared by the benchmarks: reading the corpus into memory once, and a
// synthetic job of ordinary steps.
#pragma once

#include <algorithm>
#include <cstdio>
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

// Ordinary steps, repeated to make a synthetic job. Names keep to eight
// characters, as real ones do.
inline const char* const kSteps =
    "//S%07d EXEC PGM=IEBGENER,REGION=0M,\n"
    "//             PARM='COPY,LIST'\n"
    "//SYSPRINT DD SYSOUT=*\n"
    "//SYSUT1   DD DSN=&HLQ..INPUT.DATA,DISP=SHR\n"
    "//SYSUT2   DD DSN=&HLQ..OUTPUT.DATA(+1),DISP=(NEW,CATLG,DELETE),\n"
    "//            SPACE=(CYL,(5,1),RLSE),UNIT=SYSDA\n"
    "//SYSIN    DD *\n"
    "  GENERATE MAXFLDS=1\n"
    "/*\n"
    "// IF (S%07d.RC < 4) THEN\n"
    "//C%07d EXEC PGM=IEFBR14\n"
    "// ENDIF\n";

// A job of ordinary steps, repeated until it holds at least target_bytes.
inline std::string synthetic_job(std::size_t target_bytes) {
  std::string text = "//SYNTH JOB (ACCT),'SCALING',CLASS=A\n// SET HLQ=PROD\n";
  text.reserve(target_bytes + 1024);
  char buffer[1024];
  for (int i = 0; text.size() < target_bytes; ++i) {
    std::snprintf(buffer, sizeof buffer, kSteps, i, i, i);
    text += buffer;
  }
  return text;
}

}  // namespace bench
