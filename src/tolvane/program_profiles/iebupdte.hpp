// Profile of IEBUPDTE (Python module tolvane.program_profiles.iebupdte): the
// member operations of its "./" change-control statements, SYSUT1 as the
// base input and SYSUT2 as the output.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tolvane/model.hpp"
#include "tolvane/program_profiles/base.hpp"

namespace tolvane::program_profiles::iebupdte {

// A control line: "./" in columns 1-2, the operation as a whole word, and the
// last word-initial NAME= on that line. Case-insensitive, multi-line.
inline constexpr std::string_view RE_CTL = R"(^\./\s*(ADD|CHANGE|REPL|NUMBER)\b(?:[^\n]*\bNAME=([A-Za-z0-9$#@]+))?)";

// - notes: per control line in text order, the operation upper-cased, then
//   " NAME=<member>" (as written) when the line names one;
// - events: SYSUT1 naming a data set (SYSUT1, "OPEN_SHARED", its DISP status
//   or "SHR"), then SYSUT2 naming one (SYSUT2, "ALLOCATE", "NEW");
// - summary "IEBUPDTE: <n> member operation(s)", or "IEBUPDTE with no
//   recognised control statements" without notes;
// - raw_control the SYSIN text when non-empty.
class IEBUPDTEProfile : public base::ProgramProfile {
 public:
  [[nodiscard]] std::vector<std::string> program_names() const override { return {"IEBUPDTE"}; }
  [[nodiscard]] base::ProgramAnalysis analyze(const model::Step& step) const override;
};

}  // namespace tolvane::program_profiles::iebupdte
