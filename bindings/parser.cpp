// tolvane.parser: the parse loop over a JCL source.
// clang-format off
#include "common.hpp"  // first: declares the opaque model containers
// clang-format on

#include "tolvane/parser.hpp"

#include <optional>
#include <string>
#include <string_view>

#include "tolvane/routine_library.hpp"
#include "tolvane/utils.hpp"

namespace {

namespace parser = tolvane::parser;
namespace utils = tolvane::utils;
namespace tb = tolvane::bindings;

tolvane::model::JobPtr parse_jcl(py::handle source, bool strict_mode, py::handle proc_base_path,
                                 bool enable_external_procs, bool include_builtin_procs) {
  const tb::JclSource input = tb::jcl_source(source);
  // `input.text` stays referenced for the whole call, so its UTF-8 buffer does too.
  const std::string_view text = input.file ? std::string_view() : tb::utf8_view(input.text);
  parser::ParseOptions options;
  if (!proc_base_path.is_none()) options.proc_base_path = tb::fs_path(proc_base_path).string();
  options.enable_external_procs = enable_external_procs;
  options.include_builtin_procs = include_builtin_procs;
  // Read while the GIL keeps Python threads from changing the environment.
  options.proclib_path_variable = tolvane::routine_library::proclib_path_variable();
  std::size_t source_size = text.size();
  auto job = tb::without_gil([&] {
    if (!input.file) return parser::parse_jcl_text(text, strict_mode, options);
    const std::string read = [&] {
      const tb::OutsideWait reading;
      return utils::read_file_with_fallback(*input.file);
    }();
    source_size = read.size();
    return parser::parse_jcl_text(read, strict_mode, options);
  });
  return tb::freed_without_gil(std::move(job), source_size);
}

}  // namespace

PYBIND11_MODULE(parser, m) {
  const tolvane::bindings::ModuleInit init;  // first: see python_boundary.hpp
  m.doc() = "The parse loop: a JCL source to a Job.";
  py::module_::import("tolvane.errors");
  py::module_::import("tolvane.model");  // Job

  m.def("parse_jcl", &parse_jcl, py::arg("source"), py::arg("strict_mode") = false, py::kw_only(),
        py::arg("proc_base_path") = py::none(), py::arg("enable_external_procs") = true,
        py::arg("include_builtin_procs") = true);
}
