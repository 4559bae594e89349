// tolvane.program_profiles.ikjeft01: the profile of the TSO batch programs.
#include "common.hpp"
// common.hpp first

#include <string_view>

#include "profile.hpp"
#include "tolvane/program_profiles/ikjeft01.hpp"

namespace {

namespace ikj = tolvane::program_profiles::ikjeft01;

// Sets up the TSO batch profile: the init places the shared names from base and _invoked on the
// module, compiles two patterns through str_of, and binds the class last. str_of copies a
// string_view by its length into a Python str.
py::str str_of(std::string_view s) { return {s.data(), s.size()}; }

}  // namespace

PYBIND11_MODULE(ikjeft01, m) {
  const tolvane::bindings::ModuleInit init;  // first: see python_boundary.hpp
  m.doc() = "The DB2 connections, binds, invoked programs and SQL of a TSO batch step.";
  const py::module_ base = py::module_::import("tolvane.program_profiles.base");
  m.attr("ProgramProfile") = base.attr("ProgramProfile");
  m.attr("ProgramAnalysis") = base.attr("ProgramAnalysis");
  // Both helpers are read from _invoked now, so a later patch of _invoked does not change these
  // attributes.
  const py::module_ invoked = py::module_::import("tolvane.program_profiles._invoked");
  m.attr("collect_control_text") = invoked.attr("collect_control_text");
  m.attr("invoked_and_sql_notes") = invoked.attr("invoked_and_sql_notes");

  const py::module_ re = py::module_::import("re");
  // Without MULTILINE, a ^ here would match only at the start of the whole text, not of each line.
  m.attr("_RE_DSN") = re.attr("compile")(str_of(ikj::RE_DSN), re.attr("IGNORECASE"));
  m.attr("_RE_BIND") = re.attr("compile")(str_of(ikj::RE_BIND), re.attr("IGNORECASE"));

  tolvane::bindings::bind_profile<ikj::IKJEFT01Profile>(m, "IKJEFT01Profile");
}
