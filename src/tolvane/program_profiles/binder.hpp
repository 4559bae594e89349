// Profile of a binder (linkage editor) step: the INCLUDE, ENTRY, NAME,
// LIBRARY and ALIAS statements of its control text and the output data set
// of SYSLMOD (Python module tolvane.program_profiles.binder).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tolvane/model.hpp"
#include "tolvane/program_profiles/base.hpp"

namespace tolvane::program_profiles::binder {

// Each operand class stops at the first character outside it, so a member in
// parentheses after a DD name is not part of the operand; only LIBRARY admits
// commas and parentheses and is reported whole.
inline constexpr std::string_view RE_INCLUDE = R"(^\s*INCLUDE\s+([A-Za-z0-9$#@]+))";
inline constexpr std::string_view RE_ENTRY = R"(^\s*ENTRY\s+([A-Za-z0-9$#@]+))";
inline constexpr std::string_view RE_NAME = R"(^\s*NAME\s+([A-Za-z0-9$#@]+))";
inline constexpr std::string_view RE_LIBRARY = R"(^\s*LIBRARY\s+([A-Za-z0-9$#@,()]+))";
inline constexpr std::string_view RE_ALIAS = R"(^\s*ALIAS\s+([A-Za-z0-9$#@]+))";

// The in-stream data of SYSIN, else of SYSLIN, else "".
std::string control_text(const model::Step& step);

class BinderProfile : public base::ProgramProfile {
 public:
  [[nodiscard]] std::vector<std::string> program_names() const override;
  [[nodiscard]] base::ProgramAnalysis analyze(const model::Step& step) const override;
};

}  // namespace tolvane::program_profiles::binder
