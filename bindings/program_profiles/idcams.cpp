// tolvane.program_profiles.idcams: the IDCAMS profile, its command patterns
// and _strip_quotes.
#include "common.hpp"
// common.hpp first

#include <cstdint>
#include <string_view>

#include "program_profiles/profile.hpp"
#include "tolvane/program_profiles/idcams.hpp"

namespace {

namespace idcams = tolvane::program_profiles::idcams;

// re.compile of a core pattern, with the re flags matching the core's.
py::object compile_pattern(std::string_view pattern, std::uint32_t flags) {
  const py::module_ re = py::module_::import("re");
  int re_flags = 0;
  if (flags & tolvane::regex::IGNORECASE) re_flags |= re.attr("IGNORECASE").cast<int>();
  if (flags & tolvane::regex::MULTILINE) re_flags |= re.attr("MULTILINE").cast<int>();
  return re.attr("compile")(py::str(pattern.data(), pattern.size()), re_flags);
}

}  // namespace

PYBIND11_MODULE(idcams, m) {
  py::module_::import("tolvane.dataset_lifecycle");
  tolvane::bindings::bind_profile<idcams::IDCAMSProfile>(m, "IDCAMSProfile");

  m.attr("_RE_DELETE") = compile_pattern(idcams::DELETE_PATTERN, idcams::COMMAND_FLAGS);
  m.attr("_RE_DEFINE") = compile_pattern(idcams::DEFINE_PATTERN, idcams::COMMAND_FLAGS);
  m.attr("_RE_NAME_PARAM") = compile_pattern(idcams::NAME_PARAM_PATTERN, idcams::NAME_PARAM_FLAGS);
  m.attr("_RE_REPRO") = compile_pattern(idcams::REPRO_PATTERN, idcams::COMMAND_FLAGS);
  m.attr("_RE_ALTER") = compile_pattern(idcams::ALTER_PATTERN, idcams::COMMAND_FLAGS);
  m.attr("_RE_LISTCAT") = compile_pattern(idcams::LISTCAT_PATTERN, idcams::COMMAND_FLAGS);

  m.def("_strip_quotes", &idcams::strip_quotes, py::arg("s"));
}
