// Profile of IEBDG steps (Python module tolvane.program_profiles.iebdg): the
// output DD name of each DSD statement, the names of the described fields
// and each CREATE request with its REPEAT count. No DD statement is read and
// no data set events are made.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tolvane/program_profiles/base.hpp"

namespace tolvane::program_profiles::iebdg {

// The patterns as Python writes them, all case-insensitive and multi-line: a
// statement counts only where its keyword is the first word of its line, and
// its operands only on that line; the greedy `[^\n]*` takes the last
// operand of a line. Group 1: the DD name; the field name; the REPEAT count
// (absent without one).
inline constexpr std::string_view DSD_PATTERN = R"(^\s*DSD\b[^\n]*DDNAME=([A-Za-z0-9$#@]+))";
inline constexpr std::string_view FD_PATTERN = R"(^\s*FD\b[^\n]*NAME=([A-Za-z0-9$#@]+))";
inline constexpr std::string_view CREATE_PATTERN = R"(^\s*CREATE\b(?:[^\n]*\bREPEAT=(\d+))?)";

class IEBDGProfile : public base::ProgramProfile {
 public:
  [[nodiscard]] std::vector<std::string> program_names() const override;
  [[nodiscard]] base::ProgramAnalysis analyze(const model::Step& step) const override;
};

}  // namespace tolvane::program_profiles::iebdg
