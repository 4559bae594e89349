// tolvane.program_profiles.dfsrrc00: the IMS region controller profile.
#include "common.hpp"
// common.hpp first
#include "profile.hpp"
#include "tolvane/program_profiles/dfsrrc00.hpp"

PYBIND11_MODULE(dfsrrc00, m) {
  const tolvane::bindings::ModuleInit init;  // first: see python_boundary.hpp
  tolvane::bindings::import_names(m, "tolvane.program_profiles.base", {"ProgramProfile", "ProgramAnalysis"});
  py::module_::import("tolvane.model");
  tolvane::bindings::bind_profile<tolvane::program_profiles::dfsrrc00::DFSRRC00Profile>(m, "DFSRRC00Profile");
}
