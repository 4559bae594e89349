// tolvane.program_profiles.adrdssu: the ADRDSSU profile, its command
// keywords and its patterns (as Python pattern objects).
#include "common.hpp"
// common.hpp first

#include <string>
#include <vector>

#include "profile.hpp"
#include "tolvane/program_profiles/adrdssu.hpp"

namespace {

namespace adrdssu = tolvane::program_profiles::adrdssu;

// Collected in a list, then frozen into a tuple, so the module constant keeps the order of
// COMMANDS and cannot be changed in place.
py::tuple commands() {
  py::list out;
  for (std::string_view command : adrdssu::COMMANDS) out.append(py::str(command.data(), command.size()));
  return py::tuple(out);
}

}  // namespace

PYBIND11_MODULE(adrdssu, m) {
  const tolvane::bindings::ModuleInit init;  // first: see python_boundary.hpp
  tolvane::bindings::import_module_as_attribute(m, "re");
  tolvane::bindings::import_names(m, "tolvane.program_profiles.base",
                                  {"ProgramAnalysis", "ProgramProfile", "_sysin_text"});
  tolvane::bindings::bind_profile<adrdssu::ADRDSSUProfile>(m, "ADRDSSUProfile");
  m.attr("_COMMANDS") = commands();
  // With MULTILINE, ^ and $ match at every line of the text and not just at its ends.
  m.attr("_RE_COMMAND") = tolvane::bindings::compiled_pattern(adrdssu::command_pattern(),
                                                              tolvane::regex::IGNORECASE | tolvane::regex::MULTILINE);
  // Compiled without MULTILINE, so a ^ in this pattern would match only at the start of the whole
  // text.
  m.attr("_RE_DATASET_INCLUDE") =
      tolvane::bindings::compiled_pattern(adrdssu::DATASET_INCLUDE_PATTERN, tolvane::regex::IGNORECASE);
}
