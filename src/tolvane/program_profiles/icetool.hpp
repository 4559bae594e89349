// Profile of ICETOOL (Python module tolvane.program_profiles.icetool): the
// operators of its TOOLIN (or SYSIN) text, each with the DD names of its
// FROM and TO operands. No data set events.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "tolvane/model.hpp"
#include "tolvane/program_profiles/base.hpp"

namespace tolvane::program_profiles::icetool {

inline constexpr std::array<std::string_view, 19> OPERATORS = {
    "COPY",     "SORT", "MERGE",  "COUNT",  "STATS",    "SELECT",   "SPLICE", "UNIQUE", "OCCUR", "DISPLAY",
    "DEFAULTS", "MODE", "RESIZE", "VERIFY", "WHENSAME", "WHENDIFF", "DEDUP",  "RANGE",  "CORR"};

// One DD name of a FROM or TO operand (a parenthesised list of several is
// not matched). Case-insensitive.
inline constexpr std::string_view RE_FROM = R"(\bFROM\s*\(\s*([A-Za-z0-9$#@]+)\s*\))";
inline constexpr std::string_view RE_TO = R"(\bTO\s*\(\s*([A-Za-z0-9$#@]+)\s*\))";

// "^\s*(COPY|SORT|...|CORR)\b(.*)$", the operators in their order, unescaped:
// a line whose first word is an operator (group 1) and the rest of that line
// (group 2). Case-insensitive, multi-line.
std::string operator_line_pattern();

// The TOOLIN DD statement's in-stream data when non-empty (even if blank),
// else the SYSIN text, else "".
std::string toolin_text(const model::Step& step);

// - notes: per operator line in text order, the operator upper-cased, then
//   " FROM(<names>)" and " TO(<names>)" from that line's operands, the names
//   joined by "," as written;
// - summary "ICETOOL: <n> operator(s)", or "ICETOOL with no recognised
//   TOOLIN operators";
// - raw_control the text when non-empty.
class ICETOOLProfile : public base::ProgramProfile {
 public:
  [[nodiscard]] std::vector<std::string> program_names() const override { return {"ICETOOL"}; }
  [[nodiscard]] base::ProgramAnalysis analyze(const model::Step& step) const override;
};

}  // namespace tolvane::program_profiles::icetool
