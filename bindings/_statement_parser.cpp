// tolvane._statement_parser: the statement-type words and the parser of one
// merged statement.
// clang-format off
#include "common.hpp"  // first: declares the opaque model containers
// clang-format on

#include <string_view>

#include "tolvane/statement_parser.hpp"

namespace {

namespace sp = tolvane::statement_parser;
namespace tb = tolvane::bindings;

py::frozenset statement_types() {
  py::set words;
  for (const auto& word : sp::statement_types()) words.add(py::str(word));
  return py::frozenset(words);
}

// The UTF-8 text of the str is read in place, without a copy.
tolvane::model::StatementPtr parse_statement(py::handle text, std::int64_t line_number) {
  if (!tb::is_str(text)) throw py::type_error("expected str, not " + tb::type_name(text));
  return sp::parse_statement(tb::utf8_view(text), line_number);
}

}  // namespace

PYBIND11_MODULE(_statement_parser, m) {
  const tolvane::bindings::ModuleInit init;  // first: see python_boundary.hpp
  m.doc() = "One merged JCL statement text to a Statement.";
  py::module_::import("tolvane.errors");
  py::module_::import("tolvane.model");  // Statement

  m.attr("_STATEMENT_TYPES") = statement_types();
  m.def("parse_statement", &parse_statement, py::arg("text"), py::arg("line_number") = 0);
}
