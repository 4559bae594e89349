// Profile of ADRDSSU steps (Python module tolvane.program_profiles.adrdssu):
// one note per command of the SYSIN text, with the data set names of the
// command's first DATASET(INCLUDE(...)) filter. A shallow reading: the rest
// of a command's grammar is not checked, and no data set events are made.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "tolvane/program_profiles/base.hpp"

namespace tolvane::program_profiles::adrdssu {

// The command keywords, in the order the command pattern tries them.
inline constexpr std::array<std::string_view, 8> COMMANDS = {"DUMP",     "RESTORE", "COPY",     "RELEASE",
                                                             "COMPRESS", "DEFRAG",  "CONVERTV", "PRINT"};

// The patterns as Python writes them, each compiled case-insensitive; the
// command pattern is multi-line as well. Group 1: the command keyword as
// written; the INCLUDE list up to its first ')'.
std::string command_pattern();
inline constexpr std::string_view DATASET_INCLUDE_PATTERN = R"(DATASET\s*\(\s*INCLUDE\s*\(\s*([^)]*)\))";

class ADRDSSUProfile : public base::ProgramProfile {
 public:
  [[nodiscard]] std::vector<std::string> program_names() const override;
  [[nodiscard]] base::ProgramAnalysis analyze(const model::Step& step) const override;
};

}  // namespace tolvane::program_profiles::adrdssu
