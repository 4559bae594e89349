// tolvane.parser: parse_jcl, native end to end once the source is read.
#include "common.hpp"

#include "tolvane/parser.hpp"

namespace py = pybind11;

namespace {

tolvane::model::JobPtr parse_jcl(const py::object& source, bool strict_mode, const py::object& proc_base_path,
                                 bool enable_external_procs, bool include_builtin_procs) {
  // Never freed: destroying it after the interpreter ends would crash.
  static const auto* read_source = new py::object(py::module_::import("tolvane.utils").attr("read_source"));
  const std::string text = py::cast<std::string>((*read_source)(source));
  tolvane::parser::ParseOptions options;
  if (!proc_base_path.is_none()) {
    options.proc_base_path = py::cast<std::string>(py::module_::import("os").attr("fspath")(proc_base_path));
  }
  options.enable_external_procs = enable_external_procs;
  options.include_builtin_procs = include_builtin_procs;
  return tolvane::parser::parse_jcl_text(text, strict_mode, options);
}

}  // namespace

PYBIND11_MODULE(parser, m) {
  py::module_::import("tolvane.errors");
  py::module_::import("tolvane.model");
  m.def("parse_jcl", &parse_jcl, py::arg("source"), py::arg("strict_mode") = false, py::kw_only(),
        py::arg("proc_base_path") = py::none(), py::arg("enable_external_procs") = true,
        py::arg("include_builtin_procs") = true);
}
