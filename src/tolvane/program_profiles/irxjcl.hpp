// Profile of an IRXJCL step, which runs one REXX exec in batch: the exec name
// and arguments of its PARM and the SYSEXEC library it is read from (Python
// module tolvane.program_profiles.irxjcl).
#pragma once

#include <string>
#include <vector>

#include "tolvane/model.hpp"
#include "tolvane/program_profiles/base.hpp"

namespace tolvane::program_profiles::irxjcl {

class IRXJCLProfile : public base::ProgramProfile {
 public:
  [[nodiscard]] std::vector<std::string> program_names() const override;
  [[nodiscard]] base::ProgramAnalysis analyze(const model::Step& step) const override;
};

}  // namespace tolvane::program_profiles::irxjcl
