// Profile of the DB2 batch SQL processors (Python module
// tolvane.program_profiles.relational_runner): the programs that their
// in-stream control text runs and the SQL it holds, so that dependency
// analysis sees past the driver program.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tolvane/model.hpp"
#include "tolvane/program_profiles/base.hpp"

namespace tolvane::program_profiles::relational_runner {

// The program reported when the step names none.
inline constexpr std::string_view DEFAULT_PROGRAM = "DSNTEP2";

class RelationalRunnerProfile : public base::ProgramProfile {
 public:
  [[nodiscard]] std::vector<std::string> program_names() const override;
  // The invoked-program and embedded-SQL notes of the SYSTSIN and SYSIN
  // in-stream data; nothing of its own.
  [[nodiscard]] base::ProgramAnalysis analyze(const model::Step& step) const override;
};

}  // namespace tolvane::program_profiles::relational_runner
