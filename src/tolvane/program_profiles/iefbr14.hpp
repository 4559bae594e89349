// Profile of IEFBR14 (Python module tolvane.program_profiles.iefbr14): the
// program does nothing, so what a step running it does is what the DISP
// operands of its DD statements do to their data sets.
#pragma once

#include <string>
#include <vector>

#include "tolvane/model.hpp"
#include "tolvane/program_profiles/base.hpp"

namespace tolvane::program_profiles::iefbr14 {

class IEFBR14Profile : public base::ProgramProfile {
 public:
  [[nodiscard]] std::vector<std::string> program_names() const override;
  [[nodiscard]] base::ProgramAnalysis analyze(const model::Step& step) const override;
};

}  // namespace tolvane::program_profiles::iefbr14
