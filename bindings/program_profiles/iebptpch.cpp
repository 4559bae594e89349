// tolvane.program_profiles.iebptpch: the IEBPTPCH profile and its patterns
// (as Python pattern objects).
#include "common.hpp"
// common.hpp first

#include <string_view>

#include "profile.hpp"
#include "tolvane/program_profiles/iebptpch.hpp"

namespace {

namespace iebptpch = tolvane::program_profiles::iebptpch;

// Case-insensitive and multi-line, as the profile runs it.
py::object compile(std::string_view pattern) {
  const py::module_ re = py::module_::import("re");
  return re.attr("compile")(py::str(pattern.data(), pattern.size()), re.attr("IGNORECASE") | re.attr("MULTILINE"));
}

}  // namespace

PYBIND11_MODULE(iebptpch, m) {
  tolvane::bindings::bind_profile<iebptpch::IEBPTPCHProfile>(m, "IEBPTPCHProfile");
  m.attr("_RE_MODE") = compile(iebptpch::MODE_PATTERN);
  m.attr("_RE_MEMBER") = compile(iebptpch::MEMBER_PATTERN);
  m.attr("_RE_TITLE") = compile(iebptpch::TITLE_PATTERN);
  m.attr("_RE_RECORD") = compile(iebptpch::RECORD_PATTERN);
}
