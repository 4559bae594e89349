// What every program profile builds on (Python module
// tolvane.program_profiles.base): the profile interface, the result record
// and the SYSIN control text of a step.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tolvane/dataset_lifecycle.hpp"
#include "tolvane/model.hpp"

namespace tolvane::program_profiles::base {

// What a profile reports for one step. Profiles fill it; nothing reads it back.
struct ProgramAnalysis {
  std::string program;
  std::string step_name;
  std::string summary;
  std::vector<dataset_lifecycle::DatasetEvent> dataset_events;
  std::vector<std::string> notes;
  std::optional<std::string> raw_control;
  std::vector<std::string> invoked_programs;

  bool operator==(const ProgramAnalysis&) const = default;
};

// A profile of one well-known program (or a family of them). It keeps no
// state: analyze reads the step without changing it and returns a new record.
class ProgramProfile {
 public:
  ProgramProfile() = default;
  ProgramProfile(const ProgramProfile&) = default;
  ProgramProfile& operator=(const ProgramProfile&) = default;
  virtual ~ProgramProfile() = default;

  // The upper-case program names the profile claims.
  [[nodiscard]] virtual std::vector<std::string> program_names() const = 0;
  [[nodiscard]] virtual ProgramAnalysis analyze(const model::Step& step) const = 0;
};

// The step's SYSIN text: the in-stream data of its SYSIN DD statement and of
// the unnamed DD statements right after it (its concatenation), joined by
// "\n"; nullopt without a SYSIN DD statement or when none of them holds
// in-stream data.
std::optional<std::string> sysin_text(const model::Step& step);

// The step's PARM as the model holds it, as one text: the items of a
// parenthesised PARM joined by `separator`; "" without a PARM.
std::string held_parm(const model::Step& step, std::string_view separator);

// The step's PARM as the program receives it: a text (or each item) enclosed
// in apostrophes loses them, and its doubled apostrophes become single.
std::string received_parm(const model::Step& step, std::string_view separator);

}  // namespace tolvane::program_profiles::base
