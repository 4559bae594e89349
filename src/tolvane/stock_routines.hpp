// Built-in procedures (Python module tolvane.stock_routines): minimal
// templates named after widely used supplied procedures, served through an
// in-memory loader as the last fallback of the default chain.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tolvane/routine_library.hpp"

namespace tolvane::stock_routines {

// Python: BUILTIN_UTILITY_PROCS. The ten (name, text) entries in their fixed
// order; every text is a PROC statement named as its key, its steps and
// "// PEND", each card image ending in a line feed.
const std::vector<routine_library::ProcedureText>& builtin_utility_procs();

// The texts behind the table by their Python names ("_IMSBATCH", ...,
// "_MPR_BODY", the message-region template with "{name}" in its name field).
const std::vector<std::pair<std::string, std::string>>& private_texts();

// A new DictProcedureLoader over the table on every call.
std::shared_ptr<routine_library::ProcedureLoader> create_builtin_routine_library();

}  // namespace tolvane::stock_routines
