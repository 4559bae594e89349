// Profile of IEHPROGM (Python module tolvane.program_profiles.iehprogm): the
// SCRATCH, RENAME, CATLG, UNCATLG, BLDG and CONNECT statements of its SYSIN
// text, with a data set event for every SCRATCH, CATLG and UNCATLG.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tolvane/model.hpp"
#include "tolvane/program_profiles/base.hpp"
#include "tolvane/regex.hpp"

namespace tolvane::program_profiles::iehprogm {

// The statement patterns, in Python `re` syntax, all IGNORECASE | MULTILINE.
// Group 1 is the data set name of the last DSNAME= on the statement's line.
inline constexpr std::string_view SCRATCH_PATTERN = R"(^\s*SCRATCH\b[^\n]*DSNAME=([A-Za-z0-9.$#@]+))";
inline constexpr std::string_view RENAME_PATTERN = R"(^\s*RENAME\b[^\n]*DSNAME=([A-Za-z0-9.$#@]+))";
inline constexpr std::string_view CATLG_PATTERN = R"(^\s*CATLG\b[^\n]*DSNAME=([A-Za-z0-9.$#@]+))";
inline constexpr std::string_view UNCATLG_PATTERN = R"(^\s*UNCATLG\b[^\n]*DSNAME=([A-Za-z0-9.$#@]+))";
inline constexpr std::string_view BLDG_PATTERN = R"(^\s*BLDG\b)";
inline constexpr std::string_view CONNECT_PATTERN = R"(^\s*CONNECT\b)";

inline constexpr std::uint32_t STATEMENT_FLAGS = regex::IGNORECASE | regex::MULTILINE;

class IEHPROGMProfile : public base::ProgramProfile {
 public:
  [[nodiscard]] std::vector<std::string> program_names() const override;
  [[nodiscard]] base::ProgramAnalysis analyze(const model::Step& step) const override;
};

}  // namespace tolvane::program_profiles::iehprogm
