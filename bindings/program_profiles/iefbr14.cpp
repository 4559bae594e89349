// tolvane.program_profiles.iefbr14: the IEFBR14 profile.
#include "common.hpp"
// common.hpp first

#include "program_profiles/profile.hpp"
#include "tolvane/program_profiles/iefbr14.hpp"

PYBIND11_MODULE(iefbr14, m) {
  py::module_::import("tolvane.dataset_lifecycle");
  tolvane::bindings::bind_profile<tolvane::program_profiles::iefbr14::IEFBR14Profile>(m, "IEFBR14Profile");
}
