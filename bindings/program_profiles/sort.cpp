// tolvane.program_profiles.sort: the sort program profile and its statement
// patterns.
#include "common.hpp"
// common.hpp first

#include <string_view>

#include "profile.hpp"
#include "tolvane/program_profiles/sort.hpp"

namespace {

namespace sort = tolvane::program_profiles::sort;
using tolvane::bindings::bind_profile;

py::object compile_ignorecase(const py::module_& re, std::string_view pattern) {
  return re.attr("compile")(py::str(pattern.data(), pattern.size()), re.attr("IGNORECASE"));
}

}  // namespace

PYBIND11_MODULE(sort, m) {
  const py::module_ re = py::module_::import("re");
  bind_profile<sort::SortProfile>(m, "SortProfile");

  m.attr("_RE_SORT_FIELDS") = compile_ignorecase(re, sort::RE_SORT_FIELDS);
  m.attr("_RE_INCLUDE") = compile_ignorecase(re, sort::RE_INCLUDE);
  m.attr("_RE_OMIT") = compile_ignorecase(re, sort::RE_OMIT);
  m.attr("_RE_INREC") = compile_ignorecase(re, sort::RE_INREC);
  m.attr("_RE_OUTREC") = compile_ignorecase(re, sort::RE_OUTREC);
  m.attr("_RE_MERGE") = compile_ignorecase(re, sort::RE_MERGE);
}
