// The parse loop (Python module tolvane.parser).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "tolvane/model.hpp"

namespace tolvane::parser {

struct ParseOptions {
  std::optional<std::string> proc_base_path;
  bool enable_external_procs = true;
  bool include_builtin_procs = true;
  // JCL_PROCLIB_PATH as the caller read it (routine_library::
  // proclib_path_variable), the library base when proc_base_path is not
  // given. Not given, the parse reads it itself. Either way it is read once:
  // the procedure texts parsed inside the parse use the same value. A caller
  // whose other threads may change the environment meanwhile reads it first.
  std::optional<std::optional<std::string>> proclib_path_variable;
};

// Parses JCL source text (already read) into a Job: card cutting, merging,
// the assembly and the finishing passes. Throws errors::JCLSyntaxError and,
// in strict mode, errors::JCLStructureError.
model::JobPtr parse_jcl_text(std::string_view text, bool strict_mode = false, const ParseOptions& options = {});

}  // namespace tolvane::parser
