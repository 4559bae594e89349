// tolvane.program_profiles.iehlist: the IEHLIST profile and its patterns (as
// Python pattern objects).
#include "common.hpp"
// common.hpp first

#include <string_view>

#include "profile.hpp"
#include "tolvane/program_profiles/iehlist.hpp"

namespace {

namespace iehlist = tolvane::program_profiles::iehlist;

// Case-insensitive and multi-line, as the profile runs it.
py::object compile(std::string_view pattern) {
  const py::module_ re = py::module_::import("re");
  return re.attr("compile")(py::str(pattern.data(), pattern.size()), re.attr("IGNORECASE") | re.attr("MULTILINE"));
}

}  // namespace

PYBIND11_MODULE(iehlist, m) {
  tolvane::bindings::bind_profile<iehlist::IEHLISTProfile>(m, "IEHLISTProfile");
  m.attr("_RE_LISTVTOC") = compile(iehlist::LISTVTOC_PATTERN);
  m.attr("_RE_LISTPDS") = compile(iehlist::LISTPDS_PATTERN);
  m.attr("_RE_LISTDG") = compile(iehlist::LISTDG_PATTERN);
}
