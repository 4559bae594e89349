// tolvane.program_profiles.iefbr14: the IEFBR14 profile.
#include "common.hpp"
// common.hpp first

#include "program_profiles/profile.hpp"
#include "tolvane/program_profiles/iefbr14.hpp"

// Binds the IEFBR14 profile after placing on the module the names from base and dataset_lifecycle
// that Python code may look up there; it adds no patterns or functions of its own.
PYBIND11_MODULE(iefbr14, m) {
  const tolvane::bindings::ModuleInit init;  // first: see python_boundary.hpp
  tolvane::bindings::import_names(m, "tolvane.program_profiles.base", {"ProgramAnalysis", "ProgramProfile"});
  tolvane::bindings::import_names(m, "tolvane.dataset_lifecycle",
                                  {"DatasetEvent", "_action_from_disp", "_parse_disp_tokens"});
  py::module_::import("tolvane.dataset_lifecycle");
  tolvane::bindings::bind_profile<tolvane::program_profiles::iefbr14::IEFBR14Profile>(m, "IEFBR14Profile");
}
