// The passes run on a finished job (Python module tolvane._finishing_passes),
// in this order by the parse loop.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "tolvane/model.hpp"

namespace tolvane::finishing_passes {

// Loads the procedures that steps call from the loader chain. `include_builtins`
// is a C++-only argument (the Python binding always includes built-ins).
void load_external_procedures(const model::JobPtr& job, bool strict_mode = false,
                              const std::optional<std::string>& proc_base_path = std::nullopt,
                              bool enable_external_procs = true, bool include_builtins = true);
void resolve_output_refs(const model::JobPtr& job);  // Python: _resolve_output_refs
void resolve_set_symbols(const model::JobPtr& job);
// Strict mode, a job with neither steps nor procedures: throws
// errors::JCLStructureError for a DD statement in the raw source text.
void enforce_strict_dd_structure(std::string_view source_text);

}  // namespace tolvane::finishing_passes
