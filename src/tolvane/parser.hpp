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
};

// Parses JCL source text (already read) into a Job: card cutting, merging,
// the assembly and the finishing passes. Throws errors::JCLSyntaxError and,
// in strict mode, errors::JCLStructureError.
model::JobPtr parse_jcl_text(std::string_view text, bool strict_mode = false, const ParseOptions& options = {});

}  // namespace tolvane::parser
