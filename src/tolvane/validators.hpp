// Structural checks of a finished job model (Python module
// tolvane.validators). Every fault is one ValidationError finding, returned
// in order and never thrown; nothing in the model is changed.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tolvane/errors.hpp"
#include "tolvane/model.hpp"

namespace tolvane::validators {

using Findings = std::vector<errors::ValidationError>;

// Admits letters of either case; the limit of eight characters is a test of its own.
inline constexpr std::string_view JCL_ID_VALID_PATTERN = "^[A-Za-z@#$][A-Za-z0-9@#$]*$";
// The tail of the three invalid-name messages.
inline constexpr std::string_view JCL_NAME_FORMAT = "must be 1-8 characters, alphanumeric + @#$";
inline constexpr std::string_view LOGGER_NAME = "tolvane.validators";

bool validate_jcl_identifier(std::optional<std::string_view> name);
// The validity of the name under the standalone data set name check, with
// temporary names and generation suffixes allowed.
bool validate_dataset_name(std::optional<std::string_view> dsn);
// A list is checked as its items joined in parentheses; an omitted status
// is NEW, but parentheses around nothing are refused.
bool validate_disposition(const std::optional<model::ParamValue>& disp);

// Every check on the job, in a fixed order: job name, step list, duplicate
// step names, each step, temporary data sets, data set lifecycle, OUTPUT
// references. Logs two debug lines.
Findings validate_job_structure(const model::Job& job);
// The checks of validate_job_structure that a procedure can fail, on each of
// the job's procedures in turn: duplicate step names, each step, temporary
// data sets, data set lifecycle. Nothing on the job itself: for the job made
// of a source of procedures without a JOB statement.
Findings validate_procedures(const model::Job& job);
Findings validate_step_structure(const model::Step& step);
Findings validate_dd_statement(const model::DDStatement& dd);
// Temporary data sets (names beginning "&&", a member part aside) created
// by two steps or used and created by none. MOD on one that exists is a use;
// the steps of a called procedure count as creators, never as second ones.
// One that a step deletes (normal disposition DELETE, or none on the DD
// statement that made it) is gone when that step ends: a later step may make
// it again.
Findings validate_data_dependencies(const model::Job& job);
// One warning per OUTPUT reference that named no OUTPUT statement.
Findings validate_output_references(const model::Job& job);

}  // namespace tolvane::validators
