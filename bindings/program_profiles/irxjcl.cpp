// tolvane.program_profiles.irxjcl: the profile of a batch REXX exec step.
#include "common.hpp"
// common.hpp first
#include "profile.hpp"
#include "tolvane/program_profiles/irxjcl.hpp"

PYBIND11_MODULE(irxjcl, m) {
  const tolvane::bindings::ModuleInit init;  // first: see python_boundary.hpp
  tolvane::bindings::import_names(m, "tolvane.program_profiles.base", {"ProgramAnalysis", "ProgramProfile"});
  py::module_::import("tolvane.model");
  tolvane::bindings::bind_profile<tolvane::program_profiles::irxjcl::IRXJCLProfile>(m, "IRXJCLProfile");
}
