// Profiles of the simple copy utilities (Python module
// tolvane.program_profiles.iebgener): IEBGENER, IEBCOPY and ICEGENER. All
// three report SYSUT1 as the input and SYSUT2 as the output of the copy; no
// control statement and no PARM is read.
#pragma once

#include <string>
#include <vector>

#include "tolvane/model.hpp"
#include "tolvane/program_profiles/base.hpp"

namespace tolvane::program_profiles::iebgener {

// The analysis of a copy step reported under `program` (the Python
// _copy_utility_analysis):
// - SYSUT1 naming a data set: event (SYSUT1, "OPEN_SHARED", its DISP status or
//   "SHR") and note "reads <dsn>";
// - SYSUT2 naming a data set: event (SYSUT2, "ALLOCATE", "NEW"), whatever its
//   DISP, and note "writes <dsn>";
// - summary "<program>: copy SYSUT1 -> SYSUT2" with an event, else
//   "<program> (no SYSUT1/SYSUT2)".
base::ProgramAnalysis copy_utility_analysis(const model::Step& step, const std::string& program);

class IEBGENERProfile : public base::ProgramProfile {
 public:
  [[nodiscard]] std::vector<std::string> program_names() const override { return {"IEBGENER"}; }
  [[nodiscard]] base::ProgramAnalysis analyze(const model::Step& step) const override {
    return copy_utility_analysis(step, "IEBGENER");
  }
};

class IEBCOPYProfile : public base::ProgramProfile {
 public:
  [[nodiscard]] std::vector<std::string> program_names() const override { return {"IEBCOPY"}; }
  [[nodiscard]] base::ProgramAnalysis analyze(const model::Step& step) const override {
    return copy_utility_analysis(step, "IEBCOPY");
  }
};

class ICEGENERProfile : public base::ProgramProfile {
 public:
  [[nodiscard]] std::vector<std::string> program_names() const override { return {"ICEGENER"}; }
  [[nodiscard]] base::ProgramAnalysis analyze(const model::Step& step) const override {
    return copy_utility_analysis(step, "ICEGENER");
  }
};

}  // namespace tolvane::program_profiles::iebgener
