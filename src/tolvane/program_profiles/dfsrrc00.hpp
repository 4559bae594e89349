// Profile of an IMS region controller step: the region type, application
// program and PSB named in its PARM (Python module
// tolvane.program_profiles.dfsrrc00).
#pragma once

#include <string>
#include <vector>

#include "tolvane/model.hpp"
#include "tolvane/program_profiles/base.hpp"

namespace tolvane::program_profiles::dfsrrc00 {

class DFSRRC00Profile : public base::ProgramProfile {
 public:
  [[nodiscard]] std::vector<std::string> program_names() const override;
  [[nodiscard]] base::ProgramAnalysis analyze(const model::Step& step) const override;
};

}  // namespace tolvane::program_profiles::dfsrrc00
