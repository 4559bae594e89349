// tolvane.utils: positional keys, reading JCL sources and the directory test.
// The shims only decide which Python type came in; reading, decoding and the
// path logic are the core's. File system errors reach Python as the matching
// OSError subclass through the translator of tolvane.errors.
#include "tolvane/utils.hpp"

#include "common.hpp"

namespace {

namespace utils = tolvane::utils;
namespace tb = tolvane::bindings;

bool is_path_like(py::handle obj) {
  static const auto* path_like = new py::object(py::module_::import("os").attr("PathLike"));
  return py::isinstance(obj, *path_like);
}

py::str decoded(std::string_view bytes) { return py::str(utils::decode_with_fallback(bytes)); }

bool is_positional_key(py::handle key) {
  if (!tb::is_str(key)) return false;
  const auto view = tb::try_utf8_view(key);  // lone surrogates: not a positional key either
  return view && utils::is_positional_key(*view);
}

py::str read_file_with_fallback(py::handle path) { return py::str(utils::read_file_with_fallback(tb::fs_path(path))); }

// The text a read() method gave.
py::object text_of_read(py::handle source) {
  py::object got = source.attr("read")();
  if (tb::is_str(got)) return got;
  if (PyBytes_Check(got.ptr()))
    return decoded(std::string_view(PyBytes_AS_STRING(got.ptr()), PyBytes_GET_SIZE(got.ptr())));
  if (PyByteArray_Check(got.ptr())) {
    return decoded(std::string_view(PyByteArray_AS_STRING(got.ptr()), PyByteArray_GET_SIZE(got.ptr())));
  }
  throw py::type_error("unsupported JCL source: read() returned " + tb::type_name(got));
}

py::object read_source(py::handle source) {
  if (is_path_like(source)) return read_file_with_fallback(source);
  if (tb::is_str(source)) {
    // The name as the file system sees it (surrogate escapes included).
    const auto name = py::reinterpret_steal<py::bytes>(PyUnicode_EncodeFSDefault(source.ptr()));
    if (!name) throw py::error_already_set();
    const std::string_view bytes(PyBytes_AS_STRING(name.ptr()), PyBytes_GET_SIZE(name.ptr()));
    if (utils::source_names_file(bytes)) return py::str(utils::read_file_with_fallback(std::string(bytes)));
    return py::reinterpret_borrow<py::object>(source);
  }
  const py::object read = py::getattr(source, "read", py::none());
  if (!read.is_none() && PyCallable_Check(read.ptr())) return text_of_read(source);
  throw py::type_error("unsupported JCL source: " + tb::type_name(source));
}

// str or os.PathLike giving a str, as pathlib takes them; encoded for the
// file system without the NUL check (the core answers False for NUL).
std::filesystem::path directory_arg(py::handle obj) {
  py::object text = py::reinterpret_borrow<py::object>(obj);
  if (!tb::is_str(obj)) {
    if (!is_path_like(obj)) throw py::type_error("expected str or os.PathLike object, not " + tb::type_name(obj));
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
  m.doc() = "Positional operand keys, reading JCL sources and the directory containment test.";
  py::module_::import("tolvane.errors");

  m.attr("POSITIONAL_PARAM_PREFIX") = py::str(std::string(utils::POSITIONAL_PARAM_PREFIX));
  m.def("is_positional_key", &is_positional_key, py::arg("key"));
  m.def("read_source", &read_source, py::arg("source"));
  m.def("_read_file_with_fallback", &read_file_with_fallback, py::arg("path"));
  m.def("is_within_directory", &is_within_directory, py::arg("path"), py::arg("directory"));
}
