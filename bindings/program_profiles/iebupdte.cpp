// tolvane.program_profiles.iebupdte: the IEBUPDTE profile and its control
// line pattern.
#include "common.hpp"
// common.hpp first

#include "profile.hpp"
#include "tolvane/program_profiles/iebupdte.hpp"

namespace {

namespace iebupdte = tolvane::program_profiles::iebupdte;
using tolvane::bindings::bind_profile;

}  // namespace

// Binds the profile, places the names it shares with base and dataset_lifecycle on the module, and
// compiles the one control line pattern with re directly.
PYBIND11_MODULE(iebupdte, m) {
  const tolvane::bindings::ModuleInit init;  // first: see python_boundary.hpp
  tolvane::bindings::import_module_as_attribute(m, "re");
  tolvane::bindings::import_names(m, "tolvane.program_profiles.base",
                                  {"ProgramAnalysis", "ProgramProfile", "_sysin_text"});
  // The leading underscore does not make _parse_disp_tokens optional: without it in
  // dataset_lifecycle this import fails.
  tolvane::bindings::import_names(m, "tolvane.dataset_lifecycle", {"DatasetEvent", "_parse_disp_tokens"});
  const py::module_ re = py::module_::import("re");
  bind_profile<iebupdte::IEBUPDTEProfile>(m, "IEBUPDTEProfile");

  // The size goes with the pointer because a string_view need not end in a null; the flags come to
  // 2 | 8 = 10.
  m.attr("_RE_CTL") = re.attr("compile")(py::str(iebupdte::RE_CTL.data(), iebupdte::RE_CTL.size()),
                                         re.attr("IGNORECASE") | re.attr("MULTILINE"));
}
