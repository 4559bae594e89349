// Record makers (Python module tolvane._record_makers): stateless functions
// that turn one parsed Statement into a Job, Step or DDStatement, and the
// first stage of SET symbol resolution.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "tolvane/explosion.hpp"
#include "tolvane/model.hpp"
#include "tolvane/regex.hpp"

namespace tolvane::record_makers {

// A "&&" pair, or a symbol reference: "&", the name (group 1) and at most one
// ending period. Case-sensitive; "&&" is tried first at each position.
inline constexpr std::string_view SET_SYMBOL_PATTERN = R"(&&|&([A-Z0-9@#$]+)\.?)";
const regex::Regex& set_symbol_pattern();

// Replaces each reference to a name of `known_symbols` by its value (the
// ending period goes with it); "&&" and references to other names stay as
// written. Replacement text is not scanned again. A value that would make
// the text longer than explosion::substitution_limit is not inserted: that
// reference and the later ones stay, and `stopped_at`, when given, receives
// the symbol's name. A value that `budget`, when given, refuses is not
// inserted either, nor are the later ones.
std::string resolve_set_value(std::string_view value, const model::StringMap& known_symbols,
                              std::optional<std::string>* stopped_at = nullptr,
                              explosion::SubstitutionBudget* budget = nullptr);

// True when a symbol reference other than "&&" remains in `value`.
bool has_unresolved_symbol_ref(std::string_view value);

// True when `parameters` has "PGM", else "PROC", else any positional key.
bool exec_has_program_spec(const model::ParamMap& parameters);

// The text of an operand value: a string as it is; a list in the form it was
// written, its items joined by "," inside parentheses. Used where the model
// holds a string but the parser may have delivered a list (PGM=(A), DSN=(B)).
std::string operand_text(const model::ParamValue& value);

// A Job with a copy of the statement's parameters without the first
// positional operand, which becomes the accounting information with every
// "(" and ")" at its ends removed (a list value is joined by "," first).
model::JobPtr create_job_from_statement(const model::Statement& stmt);

// A Step that takes the statement's own parameter mapping after removing at
// most one entry: PGM (program), else PROC (procedure), else the first
// positional operand (program when it holds "." or "/", else procedure).
model::StepPtr create_step_from_statement(const model::Statement& stmt);

// A DDStatement with the DSN and DISP values and the statement's own
// parameter mapping (which keeps DSN and DISP).
model::DDPtr create_dd_from_statement(const model::Statement& stmt);

}  // namespace tolvane::record_makers
