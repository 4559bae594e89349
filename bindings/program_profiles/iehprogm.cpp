// tolvane.program_profiles.iehprogm: the IEHPROGM profile and its statement
// patterns.
#include "common.hpp"
// common.hpp first

#include "program_profiles/profile.hpp"
#include "tolvane/program_profiles/iehprogm.hpp"

namespace {

namespace iehprogm = tolvane::program_profiles::iehprogm;
using tolvane::bindings::compiled_pattern;

}  // namespace

// Publishes the IEHPROGM profile and six statement patterns, which share the core's
// STATEMENT_FLAGS, so one change there alters how all six match in Python.
PYBIND11_MODULE(iehprogm, m) {
  const tolvane::bindings::ModuleInit init;  // first: see python_boundary.hpp
  tolvane::bindings::import_module_as_attribute(m, "re");
  tolvane::bindings::import_names(m, "tolvane.program_profiles.base",
                                  {"ProgramAnalysis", "ProgramProfile", "_sysin_text"});
  // Binds dataset_lifecycle's own DatasetEvent here, not a copy, so identity and isinstance checks
  // agree between the two modules.
  tolvane::bindings::import_names(m, "tolvane.dataset_lifecycle", {"DatasetEvent"});
  py::module_::import("tolvane.dataset_lifecycle");
  // program_names is a copy made now: assigning to the class attribute later does not change what
  // the native program_names() returns.
  tolvane::bindings::bind_profile<iehprogm::IEHPROGMProfile>(m, "IEHPROGMProfile");

  // A new statement pattern needs its own line here; nothing lists the core's constants
  // automatically.
  m.attr("_RE_SCRATCH") = compiled_pattern(iehprogm::SCRATCH_PATTERN, iehprogm::STATEMENT_FLAGS);
  m.attr("_RE_RENAME") = compiled_pattern(iehprogm::RENAME_PATTERN, iehprogm::STATEMENT_FLAGS);
  m.attr("_RE_CATLG") = compiled_pattern(iehprogm::CATLG_PATTERN, iehprogm::STATEMENT_FLAGS);
  m.attr("_RE_UNCATLG") = compiled_pattern(iehprogm::UNCATLG_PATTERN, iehprogm::STATEMENT_FLAGS);
  m.attr("_RE_BLDG") = compiled_pattern(iehprogm::BLDG_PATTERN, iehprogm::STATEMENT_FLAGS);
  m.attr("_RE_CONNECT") = compiled_pattern(iehprogm::CONNECT_PATTERN, iehprogm::STATEMENT_FLAGS);
}
