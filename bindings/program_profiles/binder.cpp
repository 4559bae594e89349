// tolvane.program_profiles.binder: the binder (linkage editor) profile.
#include "common.hpp"
// common.hpp first
#include "profile.hpp"
#include "tolvane/program_profiles/binder.hpp"

namespace {

namespace binder = tolvane::program_profiles::binder;

}  // namespace

// Runs when Python first imports the module and fills m in order: the names taken from base, the
// profile class, the control text function, then five patterns compiled by Python's re. A Python
// error raised in any of these steps makes the import fail.
PYBIND11_MODULE(binder, m) {
  const tolvane::bindings::ModuleInit init;  // first: see python_boundary.hpp
  tolvane::bindings::import_names(m, "tolvane.program_profiles.base", {"ProgramAnalysis", "ProgramProfile"});
  py::module_::import("tolvane.model");
  tolvane::bindings::bind_profile<binder::BinderProfile>(m, "BinderProfile");
  // None is refused with a TypeError while the argument is converted, before control_text runs.
  m.def("_control_text", &binder::control_text, py::arg("step").none(false));
  // With both core flags set, compiled_pattern passes re.IGNORECASE | re.MULTILINE, that is 2 | 8
  // = 10, so a ^ or $ matches at line bounds.
  m.attr("_RE_INCLUDE") =
      tolvane::bindings::compiled_pattern(binder::RE_INCLUDE, tolvane::regex::IGNORECASE | tolvane::regex::MULTILINE);
  m.attr("_RE_ENTRY") =
      tolvane::bindings::compiled_pattern(binder::RE_ENTRY, tolvane::regex::IGNORECASE | tolvane::regex::MULTILINE);
  m.attr("_RE_NAME") =
      tolvane::bindings::compiled_pattern(binder::RE_NAME, tolvane::regex::IGNORECASE | tolvane::regex::MULTILINE);
  m.attr("_RE_LIBRARY") =
      tolvane::bindings::compiled_pattern(binder::RE_LIBRARY, tolvane::regex::IGNORECASE | tolvane::regex::MULTILINE);
  m.attr("_RE_ALIAS") =
      tolvane::bindings::compiled_pattern(binder::RE_ALIAS, tolvane::regex::IGNORECASE | tolvane::regex::MULTILINE);
}
