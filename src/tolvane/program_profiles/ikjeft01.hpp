// Profile of the TSO batch programs (Python module
// tolvane.program_profiles.ikjeft01): the DB2 subsystems that SYSTSIN
// connects to with DSN SYSTEM(name), whether it binds packages or plans, and
// the programs and SQL that its control text runs.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tolvane/model.hpp"
#include "tolvane/program_profiles/base.hpp"

namespace tolvane::program_profiles::ikjeft01 {

// The patterns, in Python `re` syntax, both case-insensitive and run over the
// whole control text. Group 1 of RE_DSN is the subsystem name.
inline constexpr std::string_view RE_DSN = R"(\bDSN\s+SYSTEM\s*\(\s*([A-Z0-9]+)\s*\))";
inline constexpr std::string_view RE_BIND = R"(\bBIND\s+(?:PACKAGE|PLAN)\b)";

// The program reported when the step names none.
inline constexpr std::string_view DEFAULT_PROGRAM = "IKJEFT01";

class IKJEFT01Profile : public base::ProgramProfile {
 public:
  [[nodiscard]] std::vector<std::string> program_names() const override;
  // One "DSN SYSTEM(NAME)" note per connection in text order, then one
  // "BIND PACKAGE/PLAN" note when any bind is present, then the invoked
  // program and embedded-SQL notes of the control text.
  [[nodiscard]] base::ProgramAnalysis analyze(const model::Step& step) const override;
};

}  // namespace tolvane::program_profiles::ikjeft01
