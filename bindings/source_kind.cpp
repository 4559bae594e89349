// tolvane.source_kind: tells a job stream from a procedure source.
#include "common.hpp"
// (common.hpp first)
#include "tolvane/source_kind.hpp"

namespace sk = tolvane::source_kind;
namespace tb = tolvane::bindings;

// ORDER FILE_TYPE: only this module converts FileType.
TOLVANE_STR_ENUM(tolvane::source_kind::FileType, "tolvane.source_kind", "FileType",
                 tolvane::source_kind::kFileTypeNames, tolvane::source_kind::kFileTypeNames)

namespace {

// tolvane.utils.read_source, taken when the module is loaded.
py::object& read_source() {
  static auto* function = new py::object(py::module_::import("tolvane.utils").attr("read_source"));
  return *function;
}

// Reads through read_source; its errors pass unchanged. None is no reader.
sk::SourceReader reader(const py::object& source) {
  if (source.is_none()) return {};
  return [&source] { return tb::utf8_of(read_source()(source)); };
}

// As reader(), but the errors that the kind tests tolerate become
// SourceReadError with the text that str() gives them.
sk::SourceReader tolerant_reader(const py::object& source) {
  if (source.is_none()) return {};
  return [&source] {
    try {
      return tb::utf8_of(read_source()(source));
    } catch (py::error_already_set& e) {
      if (!e.matches(PyExc_TypeError) && !e.matches(PyExc_ValueError) && !e.matches(PyExc_OSError)) throw;
      throw sk::SourceReadError(py::str(e.value()).cast<std::string>());
    }
  };
}

template <std::size_t N>
py::frozenset word_set(const std::array<std::string_view, N>& words) {
  py::set out;
  for (auto word : words) out.add(py::str(word.data(), word.size()));
  return py::frozenset(out);
}

}  // namespace

PYBIND11_MODULE(source_kind, m) {
  const tolvane::bindings::ModuleInit init;  // first: see python_boundary.hpp
  py::module_::import("tolvane.errors");
  read_source();
  tb::register_str_enum<sk::FileType>(m);

  m.def(
      "detect_file_type", [](const py::object& source) { return sk::detect_file_type(reader(source)); },
      py::arg("source"));
  m.def(
      "detect_file_type_from_content",
      [](const std::string& content) { return sk::detect_file_type_from_content(content); }, py::arg("content"));
  m.def(
      "is_jcl_file", [](const py::object& source) { return sk::is_jcl_file(tolerant_reader(source)); },
      py::arg("source"));
  m.def(
      "is_proc_file", [](const py::object& source) { return sk::is_proc_file(tolerant_reader(source)); },
      py::arg("source"));
  m.def(
      "_find_first_statement_type", [](const std::string& content) { return sk::find_first_statement_type(content); },
      py::arg("content"));
  m.def(
      "_extract_statement_type", [](const std::string& line) { return sk::extract_statement_type(line); },
      py::arg("line"));

  m.attr("_PREAMBLE_STATEMENTS") = word_set(sk::kPreambleStatements);
  m.attr("_NAMELESS_STATEMENTS") = word_set(sk::kNamelessStatements);
  m.attr("_KNOWN_TYPES") = word_set(sk::kKnownTypes);
  m.attr("read_source") = read_source();
  m.attr("logger") = py::module_::import("logging").attr("getLogger")("tolvane.source_kind");
}
