// Profile of the sort program (Python module tolvane.program_profiles.sort):
// whether the step sorts or merges, which filter and reformat statements its
// SYSIN uses, and the data sets of SORTIN and SORTOUT. No data set events.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tolvane/model.hpp"
#include "tolvane/program_profiles/base.hpp"

namespace tolvane::program_profiles::sort {

// Searched anywhere in the control text, case-insensitive.
inline constexpr std::string_view RE_SORT_FIELDS = R"(\bSORT\s+FIELDS\s*=)";
inline constexpr std::string_view RE_INCLUDE = R"(\bINCLUDE\b)";
inline constexpr std::string_view RE_OMIT = R"(\bOMIT\b)";
inline constexpr std::string_view RE_INREC = R"(\bINREC\b)";
inline constexpr std::string_view RE_OUTREC = R"(\bOUTREC\b)";
inline constexpr std::string_view RE_MERGE = R"(\bMERGE\s+FIELDS\s*=)";

// - notes: "SORT FIELDS", "MERGE FIELDS", "INCLUDE filter", "OMIT filter",
//   "INREC reformat", "OUTREC reformat" (in this order, each once when its
//   pattern occurs anywhere), then "input: <SORTIN dsn>" and
//   "output: <SORTOUT dsn>";
// - program the step's program, or "SORT" when it has none;
// - summary "<program>: sort/merge with <n> control clauses" counting every
//   note, or "<program> with no recognised control statements";
// - raw_control the SYSIN text when non-empty.
class SortProfile : public base::ProgramProfile {
 public:
  [[nodiscard]] std::vector<std::string> program_names() const override {
    return {"SORT", "DFSORT", "ICEMAN", "SORTD"};
  }
  [[nodiscard]] base::ProgramAnalysis analyze(const model::Step& step) const override;
};

}  // namespace tolvane::program_profiles::sort
