// Profile of IEHLIST steps (Python module tolvane.program_profiles.iehlist):
// the listing statements of the SYSIN text with the volume or data set that
// each lists. IEHLIST only reads, so no data set events are made.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tolvane/program_profiles/base.hpp"

namespace tolvane::program_profiles::iehlist {

// The patterns as Python writes them, all case-insensitive and multi-line: a
// statement counts only where its word is the first whole word of its line,
// and its operand only on that line; the greedy `[^\n]*` takes the last
// operand of a line. Group 1: the VOL= value; the DSNAME= value.
inline constexpr std::string_view LISTVTOC_PATTERN = R"(^\s*LISTVTOC\b[^\n]*VOL=([A-Za-z0-9,=]+))";
inline constexpr std::string_view LISTPDS_PATTERN = R"(^\s*LISTPDS\b[^\n]*DSNAME=([A-Za-z0-9.$#@]+))";
inline constexpr std::string_view LISTDG_PATTERN = R"(^\s*LIST(?:I)?DG\b)";

class IEHLISTProfile : public base::ProgramProfile {
 public:
  [[nodiscard]] std::vector<std::string> program_names() const override;
  [[nodiscard]] base::ProgramAnalysis analyze(const model::Step& step) const override;
};

}  // namespace tolvane::program_profiles::iehlist
