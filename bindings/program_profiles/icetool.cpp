// tolvane.program_profiles.icetool: the ICETOOL profile, its operator names
// and patterns, and the choice of its control text.
#include "common.hpp"
// common.hpp first

#include <string_view>

#include "profile.hpp"
#include "tolvane/program_profiles/icetool.hpp"

namespace {

namespace icetool = tolvane::program_profiles::icetool;
using tolvane::bindings::bind_profile;

// Turns the core's ICETOOL tables into Python objects: operators() copies the names into a tuple,
// and the init compiles the patterns with re. to_str passes the length along with the pointer,
// since a string_view need not end in a null. The profile and toolin_text stay native and are only
// bound.
py::str to_str(std::string_view s) { return {s.data(), s.size()}; }

py::tuple operators() {
  // A tuple made by size starts with empty slots, so the loop must fill every one before Python
  // sees it: three names would fill slots 0, 1 and 2, in the core's order.
  py::tuple names(icetool::OPERATORS.size());
  for (std::size_t i = 0; i < icetool::OPERATORS.size(); ++i) names[i] = to_str(icetool::OPERATORS[i]);
  return names;
}

}  // namespace

PYBIND11_MODULE(icetool, m) {
  const tolvane::bindings::ModuleInit init;  // first: see python_boundary.hpp
  tolvane::bindings::import_module_as_attribute(m, "re");
  tolvane::bindings::import_names(m, "tolvane.program_profiles.base",
                                  {"ProgramAnalysis", "ProgramProfile", "_sysin_text"});
  const py::module_ re = py::module_::import("re");
  bind_profile<icetool::ICETOOLProfile>(m, "ICETOOLProfile");

  m.attr("_OPERATORS") = operators();
  // Python's own | joins the two re constants. The two patterns after this one get IGNORECASE
  // alone, so a ^ in them would match only at the start of the text.
  m.attr("_RE_OPERATOR_LINE") =
      re.attr("compile")(icetool::operator_line_pattern(), re.attr("IGNORECASE") | re.attr("MULTILINE"));
  m.attr("_RE_FROM") = re.attr("compile")(to_str(icetool::RE_FROM), re.attr("IGNORECASE"));
  m.attr("_RE_TO") = re.attr("compile")(to_str(icetool::RE_TO), re.attr("IGNORECASE"));

  m.def("_toolin_text", &icetool::toolin_text, py::arg("step").none(false));
}
