// tolvane.program_profiles.binder: the binder (linkage editor) profile.
#include "common.hpp"
// common.hpp first
#include "profile.hpp"
#include "tolvane/program_profiles/binder.hpp"

namespace {

namespace binder = tolvane::program_profiles::binder;

// The pattern as Python's re compiles it, case-insensitive and multi-line.
py::object compiled(std::string_view pattern) {
  const py::module_ re = py::module_::import("re");
  return re.attr("compile")(py::str(pattern.data(), pattern.size()),
                            re.attr("IGNORECASE").attr("__or__")(re.attr("MULTILINE")));
}

}  // namespace

PYBIND11_MODULE(binder, m) {
  py::module_::import("tolvane.model");
  tolvane::bindings::bind_profile<binder::BinderProfile>(m, "BinderProfile");
  m.def("_control_text", &binder::control_text, py::arg("step").none(false));
  m.attr("_RE_INCLUDE") = compiled(binder::RE_INCLUDE);
  m.attr("_RE_ENTRY") = compiled(binder::RE_ENTRY);
  m.attr("_RE_NAME") = compiled(binder::RE_NAME);
  m.attr("_RE_LIBRARY") = compiled(binder::RE_LIBRARY);
  m.attr("_RE_ALIAS") = compiled(binder::RE_ALIAS);
}
