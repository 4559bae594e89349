// tolvane.program_profiles.idcams: the IDCAMS profile, its command patterns
// and _strip_quotes.
#include "common.hpp"
// common.hpp first

#include "program_profiles/profile.hpp"
#include "tolvane/program_profiles/idcams.hpp"

namespace {

namespace idcams = tolvane::program_profiles::idcams;
using tolvane::bindings::compiled_pattern;

}  // namespace

// Binds the profile and strip_quotes and compiles six patterns whose flags come from the core, not
// from this init: a change to COMMAND_FLAGS there reaches five of them.
PYBIND11_MODULE(idcams, m) {
  const tolvane::bindings::ModuleInit init;  // first: see python_boundary.hpp
  tolvane::bindings::import_module_as_attribute(m, "re");
  tolvane::bindings::import_names(m, "tolvane.program_profiles.base",
                                  {"ProgramAnalysis", "ProgramProfile", "_sysin_text"});
  tolvane::bindings::import_names(m, "tolvane.dataset_lifecycle", {"DatasetEvent"});
  py::module_::import("tolvane.dataset_lifecycle");
  // pybind11 refuses a class whose C++ base is not registered yet, so bind_profile imports base
  // itself before it makes the class.
  tolvane::bindings::bind_profile<idcams::IDCAMSProfile>(m, "IDCAMSProfile");

  // compiled_pattern carries over IGNORECASE and MULTILINE only; any other bit in COMMAND_FLAGS
  // would be dropped without an error.
  m.attr("_RE_DELETE") = compiled_pattern(idcams::DELETE_PATTERN, idcams::COMMAND_FLAGS);
  m.attr("_RE_DEFINE") = compiled_pattern(idcams::DEFINE_PATTERN, idcams::COMMAND_FLAGS);
  // Has flags of its own, so a change to the commands' flags does not alter it.
  m.attr("_RE_NAME_PARAM") = compiled_pattern(idcams::NAME_PARAM_PATTERN, idcams::NAME_PARAM_FLAGS);
  m.attr("_RE_REPRO") = compiled_pattern(idcams::REPRO_PATTERN, idcams::COMMAND_FLAGS);
  m.attr("_RE_ALTER") = compiled_pattern(idcams::ALTER_PATTERN, idcams::COMMAND_FLAGS);
  m.attr("_RE_LISTCAT") = compiled_pattern(idcams::LISTCAT_PATTERN, idcams::COMMAND_FLAGS);

  m.def("_strip_quotes", &idcams::strip_quotes, py::arg("s"));
}
