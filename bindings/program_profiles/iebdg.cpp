// tolvane.program_profiles.iebdg: the IEBDG profile and its patterns (as
// Python pattern objects).
#include "common.hpp"
// common.hpp first

#include <string_view>

#include "profile.hpp"
#include "tolvane/program_profiles/iebdg.hpp"

namespace {

namespace iebdg = tolvane::program_profiles::iebdg;

// Case-insensitive and multi-line, as the profile runs it.
py::object compile(std::string_view pattern) {
  const py::module_ re = py::module_::import("re");
  return re.attr("compile")(py::str(pattern.data(), pattern.size()), re.attr("IGNORECASE") | re.attr("MULTILINE"));
}

}  // namespace

PYBIND11_MODULE(iebdg, m) {
  tolvane::bindings::bind_profile<iebdg::IEBDGProfile>(m, "IEBDGProfile");
  m.attr("_RE_DSD") = compile(iebdg::DSD_PATTERN);
  m.attr("_RE_FD") = compile(iebdg::FD_PATTERN);
  m.attr("_RE_CREATE") = compile(iebdg::CREATE_PATTERN);
}
