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

py::tuple commands() {
  py::list out;
  for (std::string_view command : adrdssu::COMMANDS) out.append(py::str(command.data(), command.size()));
  return py::tuple(out);
}

py::object compile(const std::string& pattern, const py::object& flags) {
  return py::module_::import("re").attr("compile")(py::str(pattern), flags);
}

}  // namespace

PYBIND11_MODULE(adrdssu, m) {
  tolvane::bindings::bind_profile<adrdssu::ADRDSSUProfile>(m, "ADRDSSUProfile");
  const py::module_ re = py::module_::import("re");
  m.attr("_COMMANDS") = commands();
  m.attr("_RE_COMMAND") = compile(adrdssu::command_pattern(), re.attr("IGNORECASE") | re.attr("MULTILINE"));
  m.attr("_RE_DATASET_INCLUDE") = compile(std::string(adrdssu::DATASET_INCLUDE_PATTERN), re.attr("IGNORECASE"));
}
