// tolvane.utils: positional keys, reading JCL sources and the directory test.
// The shims only decide which Python type came in; reading, decoding and the
// path logic are the core's. File system errors reach Python as the matching
// OSError subclass through the translator of tolvane.errors.
#include "tolvane/utils.hpp"

#include "common.hpp"

namespace {

namespace utils = tolvane::utils;
namespace tb = tolvane::bindings;

bool is_positional_key(py::handle key) {
  if (!tb::is_str(key)) return false;
  const auto view = tb::try_utf8_view(key);  // lone surrogates: not a positional key either
  return view && utils::is_positional_key(*view);
}

py::str read_file_with_fallback(py::handle path) { return py::str(utils::read_file_with_fallback(tb::fs_path(path))); }

py::object read_source(py::handle source) {
  const tb::JclSource input = tb::jcl_source(source);
  if (!input.file) return input.text;
  return py::str(tb::without_gil([&] {
    const tb::OutsideWait reading;
    return utils::read_file_with_fallback(*input.file);
  }));
}

// str or os.PathLike giving a str, as pathlib takes them; encoded for the
// file system without the NUL check (the core answers False for NUL).
std::filesystem::path directory_arg(py::handle obj) {
  py::object text = py::reinterpret_borrow<py::object>(obj);
  if (!tb::is_str(obj)) {
    if (!tb::is_path_like(obj)) throw py::type_error("expected str or os.PathLike object, not " + tb::type_name(obj));
    text = py::module_::import("os").attr("fspath")(obj);
    if (!tb::is_str(text)) {
      throw py::type_error("expected an os.PathLike object returning str, not " + tb::type_name(text));
    }
  }
  const auto encoded = py::reinterpret_steal<py::bytes>(PyUnicode_EncodeFSDefault(text.ptr()));
  if (!encoded) throw py::error_already_set();
  return std::filesystem::path(std::string(encoded));
}

bool is_within_directory(py::handle path, py::handle directory) {
  return utils::is_within_directory(directory_arg(path), directory_arg(directory));
}

}  // namespace

PYBIND11_MODULE(utils, m) {
  const tolvane::bindings::ModuleInit init;  // first: see python_boundary.hpp
  m.doc() = "Positional operand keys, reading JCL sources and the directory containment test.";
  py::module_::import("tolvane.errors");

  m.attr("POSITIONAL_PARAM_PREFIX") = py::str(std::string(utils::POSITIONAL_PARAM_PREFIX));
  m.def("is_positional_key", &is_positional_key, py::arg("key"));
  m.def("read_source", &read_source, py::arg("source"));
  m.def("_read_file_with_fallback", &read_file_with_fallback, py::arg("path"));
  m.def("is_within_directory", &is_within_directory, py::arg("path"), py::arg("directory"));
}
