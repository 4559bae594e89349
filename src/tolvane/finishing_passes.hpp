// The passes run on a finished job (Python module tolvane._finishing_passes),
// in this order by the parse loop: load_external_procedures,
// resolve_output_refs, resolve_set_symbols and, in strict mode for a job with
// neither steps nor procedures, enforce_strict_dd_structure. None keeps state
// between calls. The one log line is the debug line of the procedure loading,
// on the logger "tolvane._finishing_passes".
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tolvane/explosion.hpp"
#include "tolvane/model.hpp"

namespace tolvane::finishing_passes {

// The OUTPUT statement names an OUTPUT operand value refers to ("*.NAME",
// "(*.NAME)", "*.STEP.NAME" give "NAME"), upper-cased, in operand order. A
// string is one reference; a list gives one per item. Python:
// _extract_output_ref_names (any other value there gives []).
std::vector<std::string> extract_output_ref_names(const model::ParamValue& value);

// With loading enabled and a JCLLIB ORDER: attaches the default loader chain
// (in-stream procedures, the libraries under `proc_base_path`, the built-ins
// when `include_builtins`) to job->routine_library and adds to the job each
// procedure a top-level step calls that the job does not hold. In strict mode
// a procedure the chain cannot find throws errors::JCLSyntaxError
//   "Procedure 'NAME' not found. Searched in: inline=N procedures, libraries=['A', 'B']"
// at the step's line. Otherwise, in strict mode only, the first top-level step
// calling a procedure the job does not hold throws
//   "Procedure 'NAME' not found (REASON). Searched in: inline=N procedures"
// with REASON "no JCLLIB ORDER specified" or "external PROC loading is
// disabled". Steps inside IF/THEN/ELSE blocks are never looked at.
// `include_builtins` is a C++-only argument (the Python binding always
// includes built-ins).
void load_external_procedures(const model::JobPtr& job, bool strict_mode = false,
                              const std::optional<std::string>& proc_base_path = std::nullopt,
                              bool enable_external_procs = true, bool include_builtins = true);

// Links each OUTPUT reference of the execution steps' DD statements to the
// job's OUTPUT statement of that name (case ignored; a later one of a name
// wins) in dd->output_refs; a name without one goes to
// job->unresolved_output_refs as (step name or "", name, DD line). Appends
// only. Python: _resolve_output_refs.
void resolve_output_refs(const model::JobPtr& job);

// Resolves the job's SET symbols against each other (at most ten rounds, on a
// copy: set_statements is unchanged), then substitutes those fully resolved
// into every DD statement of get_dd_statements() and into the parameters of
// every execution step (replaced by a new mapping). "&&" is never collapsed.
// Problems reported by the substitution go to job->warnings, a step's as
// "Line N: Step NAME: MESSAGE" ("(unnamed)" for a step without a name).
// All that substitution adds to the job is bounded together, the job's
// text not being known here, by the floor of
// explosion::job_substituted_growth_bound; where it stops is warned about
// once, as "Line N: SET symbol NAME: ", "Line N: DD NAME: " or
// "Line N: Step NAME: " and explosion::job_growth_warning.
void resolve_set_symbols(const model::JobPtr& job);

// resolve_output_refs then resolve_set_symbols, in one walk of the job: each
// DD statement is visited once, while it is in cache. The result is the same
// for a job in which no step, DD statement or parameter mapping is reached
// twice, as in every job the parse loop assembles; C++ only. `budget` holds
// what substitution has added to the job before and what it may add (that
// of the assembly); null: nothing before, and the floor of
// explosion::job_substituted_growth_bound.
void resolve_output_refs_and_set_symbols(const model::JobPtr& job, explosion::SubstitutionBudget* budget = nullptr);

// The job warning made of a step's substitution message:
// "Line N: Step NAME: MESSAGE", "(unnamed)" for a missing or empty name.
std::string step_warning(const model::Step& step, std::string_view message);

// Strict mode, a job with neither steps nor procedures: throws
// errors::JCLStructureError
//   "DD statement found before any EXEC step. Each DD must belong to a step."
// for the first line of the raw source text that is a DD statement.
void enforce_strict_dd_structure(std::string_view source_text);

}  // namespace tolvane::finishing_passes
