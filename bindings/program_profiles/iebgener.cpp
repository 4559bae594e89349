// tolvane.program_profiles.iebgener: the IEBGENER, IEBCOPY and ICEGENER
// profiles and the analysis they share.
#include "common.hpp"
// common.hpp first

#include "profile.hpp"
#include "tolvane/program_profiles/iebgener.hpp"

namespace {

namespace iebgener = tolvane::program_profiles::iebgener;
using tolvane::bindings::bind_profile;

}  // namespace

PYBIND11_MODULE(iebgener, m) {
  const tolvane::bindings::ModuleInit init;  // first: see python_boundary.hpp
  tolvane::bindings::import_names(m, "tolvane.program_profiles.base", {"ProgramAnalysis", "ProgramProfile"});
  tolvane::bindings::import_names(m, "tolvane.dataset_lifecycle", {"DatasetEvent", "_parse_disp_tokens"});
  bind_profile<iebgener::IEBGENERProfile>(m, "IEBGENERProfile");
  bind_profile<iebgener::IEBCOPYProfile>(m, "IEBCOPYProfile");
  bind_profile<iebgener::ICEGENERProfile>(m, "ICEGENERProfile");

  m.def("_copy_utility_analysis", &iebgener::copy_utility_analysis, py::arg("step").none(false), py::arg("program"));
}
