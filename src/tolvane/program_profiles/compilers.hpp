// Profile of a compile step run by EXEC PGM= (COBOL, PL/I, High Level
// Assembler): which of SYSIN, SYSLIB, SYSLIN and SYSPUNCH are present, without
// parsing the source (Python module tolvane.program_profiles.compilers).
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tolvane/model.hpp"
#include "tolvane/program_profiles/base.hpp"

namespace tolvane::program_profiles::compilers {

// Program name -> language label; the profile claims exactly these programs.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 4> COMPILER_LABELS{{
    {"IGYCRCTL", "COBOL"},
    {"IEL1CL", "PL/I"},
    {"IBMZPLI", "PL/I"},
    {"ASMA90", "Assembler"},
}};

class CompilerProfile : public base::ProgramProfile {
 public:
  [[nodiscard]] std::vector<std::string> program_names() const override;
  [[nodiscard]] base::ProgramAnalysis analyze(const model::Step& step) const override;
};

}  // namespace tolvane::program_profiles::compilers
