// Profile of IEBPTPCH steps (Python module tolvane.program_profiles.iebptpch):
// the print or punch mode, the members selected, whether a heading and a
// field selection are given, and the data set that SYSUT1 reads. No data
// set events are made.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tolvane/program_profiles/base.hpp"

namespace tolvane::program_profiles::iebptpch {

// The patterns as Python writes them, all case-insensitive and multi-line: a
// statement counts only where its keyword is the first word of its line.
// Group 1: the mode keyword as written; the member name.
inline constexpr std::string_view MODE_PATTERN = R"(^\s*(PRINT|PUNCH)\b)";
inline constexpr std::string_view MEMBER_PATTERN = R"(^\s*MEMBER\s+NAME=([A-Za-z0-9$#@]+))";
inline constexpr std::string_view TITLE_PATTERN = R"(^\s*TITLE\b)";
inline constexpr std::string_view RECORD_PATTERN = R"(^\s*RECORD\b)";

class IEBPTPCHProfile : public base::ProgramProfile {
 public:
  [[nodiscard]] std::vector<std::string> program_names() const override;
  [[nodiscard]] base::ProgramAnalysis analyze(const model::Step& step) const override;
};

}  // namespace tolvane::program_profiles::iebptpch
