// Data set lifecycle helpers (Python module tolvane.dataset_lifecycle): the
// DISP tokens of a DD statement, the data set event record of the program
// profiles, and the use-after-deletion check of the validators.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tolvane/errors.hpp"
#include "tolvane/model.hpp"

namespace tolvane::dataset_lifecycle {

// (status, normal, abnormal), each upper-cased or nullopt; a missing status
// with a normal or abnormal part present is "NEW".
using DispTokens = std::array<std::optional<std::string>, 3>;
DispTokens parse_disp_tokens(const std::optional<model::ParamValue>& disposition);

// What a step does to one data set, as a profile reports it. No data set
// name: the DD statement named by dd_name holds it.
struct DatasetEvent {
  std::string step_name;
  std::string dd_name;
  std::string action;
  std::optional<std::string> disp_status;
  std::optional<std::string> disp_normal;
  std::optional<std::string> disp_abnormal;
  std::int64_t line_number = 0;

  bool operator==(const DatasetEvent&) const = default;
};

// The action of a DISP status, compared upper-cased: NEW "ALLOCATE", SHR
// "OPEN_SHARED", OLD "OPEN_EXCLUSIVE", MOD "EXTEND", anything else "UNKNOWN".
std::string action_from_disp(std::string_view status);

// Use after deletion: over the execution steps in order (both branches of an
// IF included), a DD statement naming a data set that an earlier step deleted
// (normal DISP DELETE), with a status other than NEW (no DISP at all is NEW, the
// JCL default, and makes the data set anew), gives one SEMANTIC_ERROR
// warning "Dataset <name> referenced in step <B> after deletion in step <A>".
// A deletion takes effect when its step ends: a later DD statement of the
// deleting step is no use after it. Referbacks ("*.") and generations
// ("(+n)", "(-n)", "(0)") are skipped; a member name is no part of the data
// set's identity.
std::vector<errors::ValidationError> validate_dataset_lifecycle(const model::Job& job);

}  // namespace tolvane::dataset_lifecycle
