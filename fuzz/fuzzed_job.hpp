// The job model of arbitrary bytes, for the targets that fuzz an analysis:
// the bytes are decoded as files are and parsed leniently with built-in
// procedures only. A source the parser refuses yields nullptr, as an
// analysis never sees it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tolvane/errors.hpp"
#include "tolvane/model.hpp"
#include "tolvane/parser.hpp"
#include "tolvane/utils.hpp"

namespace tolvane::fuzz {

inline model::JobPtr parse_fuzzed_job(const uint8_t* data, size_t size) {
  const std::string text = utils::decode_with_fallback({reinterpret_cast<const char*>(data), size});
  parser::ParseOptions options;
  options.proc_base_path = "/nonexistent/tolvane-fuzz";
  try {
    return parser::parse_jcl_text(text, false, options);
  } catch (const errors::JCLError&) {
    return nullptr;
  }
}

// Calls visit(step) for each execution step of the job and then for each
// step of its procedures, IF branches included.
template <class F>
void for_each_step_anywhere(const model::Job& job, F&& visit) {
  model::for_each_execution_step(*job.steps, visit);
  for (const auto& proc : *job.procedures) model::for_each_execution_step(*proc->steps, visit);
}

}  // namespace tolvane::fuzz
