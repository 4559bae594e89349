// tolvane.program_profiles.relational_runner: the profile of the DB2 batch
// SQL processors.
#include "common.hpp"
// common.hpp first

#include "profile.hpp"
#include "tolvane/program_profiles/relational_runner.hpp"

// Binds the DB2 batch SQL profile and places on the module the two base classes and two _invoked
// helpers that Python code may look up there.
PYBIND11_MODULE(relational_runner, m) {
  const tolvane::bindings::ModuleInit init;  // first: see python_boundary.hpp
  m.doc() = "The invoked programs and SQL of a DB2 batch SQL step.";
  const py::module_ base = py::module_::import("tolvane.program_profiles.base");
  m.attr("ProgramProfile") = base.attr("ProgramProfile");
  m.attr("ProgramAnalysis") = base.attr("ProgramAnalysis");
  // The import must succeed and both names must exist, or this module does not load.
  const py::module_ invoked = py::module_::import("tolvane.program_profiles._invoked");
  m.attr("collect_control_text") = invoked.attr("collect_control_text");
  m.attr("invoked_and_sql_notes") = invoked.attr("invoked_and_sql_notes");

  // The class returned is not needed: the module keeps it under the name given.
  tolvane::bindings::bind_profile<tolvane::program_profiles::relational_runner::RelationalRunnerProfile>(
      m, "RelationalRunnerProfile");
}
