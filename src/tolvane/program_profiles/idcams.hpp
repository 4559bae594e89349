// Profile of IDCAMS (Python module tolvane.program_profiles.idcams): the
// DELETE, DEFINE, REPRO, ALTER and LISTCAT commands of its SYSIN text, with a
// data set event for every DELETE and for every DEFINE of a catalogued kind.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tolvane/model.hpp"
#include "tolvane/program_profiles/base.hpp"
#include "tolvane/regex.hpp"

namespace tolvane::program_profiles::idcams {

// The command patterns, in Python `re` syntax. All but NAME_PARAM are
// IGNORECASE | MULTILINE; NAME_PARAM, unanchored, is IGNORECASE only.
inline constexpr std::string_view DELETE_PATTERN = R"(^\s*DELETE\s+([A-Z0-9.@#$\-']+))";
inline constexpr std::string_view DEFINE_PATTERN = R"(^\s*DEFINE\s+(CLUSTER|GDG|AIX|PATH|NONVSAM|USERCATALOG)\b)";
inline constexpr std::string_view NAME_PARAM_PATTERN = R"(NAME\s*\(\s*([A-Z0-9.@#$\-']+)\s*\))";
inline constexpr std::string_view REPRO_PATTERN = R"(^\s*REPRO\b)";
inline constexpr std::string_view ALTER_PATTERN = R"(^\s*ALTER\s+([A-Z0-9.@#$\-']+))";
inline constexpr std::string_view LISTCAT_PATTERN = R"(^\s*LISTCAT\b)";

inline constexpr std::uint32_t COMMAND_FLAGS = regex::IGNORECASE | regex::MULTILINE;
inline constexpr std::uint32_t NAME_PARAM_FLAGS = regex::IGNORECASE;

// s without surrounding white space and without one enclosing pair of single
// quotes; a lone quote becomes "".
std::string strip_quotes(std::string_view s);

class IDCAMSProfile : public base::ProgramProfile {
 public:
  [[nodiscard]] std::vector<std::string> program_names() const override;
  [[nodiscard]] base::ProgramAnalysis analyze(const model::Step& step) const override;
};

}  // namespace tolvane::program_profiles::idcams
