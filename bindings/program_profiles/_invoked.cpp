// tolvane.program_profiles._invoked: the programs that TSO and DSN control
// text runs (RUN PROGRAM, CALL), and the notes that report them with the SQL
// of the same text.
#include "common.hpp"
// common.hpp first

#include <string>
#include <string_view>
#include <vector>

#include "tolvane/program_profiles/invoked.hpp"

namespace {

namespace model = tolvane::model;
namespace inv = tolvane::program_profiles::invoked;
namespace tb = tolvane::bindings;

// Passes the length explicitly, since a string_view need not end in a null character.
py::str str_of(std::string_view s) { return {s.data(), s.size()}; }

inv::InvokedProgram make_invoked(std::string name, std::string via) { return {std::move(name), std::move(via)}; }

// Immutable as a frozen dataclass is.
[[noreturn]] void refuse_change(py::handle, py::handle name, py::handle) {
  // FrozenInstanceError derives from AttributeError, so handlers for either catch it. The name is
  // not compared with the fields: assigning to any attribute is refused, and for `via` the text
  // reads "cannot assign to field 'via'".
  const py::object frozen = py::module_::import("dataclasses").attr("FrozenInstanceError");
  PyErr_SetObject(frozen.ptr(), py::str("cannot assign to field {!r}").format(name).ptr());
  throw py::error_already_set();
}

[[noreturn]] void refuse_delete(py::handle, py::handle name) {
  const py::object frozen = py::module_::import("dataclasses").attr("FrozenInstanceError");
  PyErr_SetObject(frozen.ptr(), py::str("cannot delete field {!r}").format(name).ptr());
  throw py::error_already_set();
}

// Uses the hash of the (name, via) tuple, so records with equal fields hash alike.
py::int_ hash_invoked(const inv::InvokedProgram& p) { return py::hash(py::make_tuple(p.name, p.via)); }

// A text argument; None and "" alike when `none_ok`.
std::string_view text_arg(py::handle text, const char* what, bool none_ok) {
  if (none_ok && text.is_none()) return {};
  if (!tb::is_str(text)) throw py::type_error(std::string(what) + " must be str, not " + tb::type_name(text));
  return tb::utf8_view(text);
}

// The text views below stay valid without the GIL: the caller's frame holds
// the str for the whole call.

py::object resolve_call_target_shim(py::handle raw) {
  // None is refused here with a TypeError, unlike in the two functions below, where it counts as
  // empty text.
  const std::string_view text = text_arg(raw, "raw", false);
  // The lambda touches no Python object, only the view, so it can run without the GIL. The result
  // becomes a str or None after the GIL is held again.
  const auto name = tb::without_gil([text] { return inv::resolve_call_target(text); });
  return name ? py::object(py::str(*name)) : py::object(py::none());
}

// The returned vector is converted by pybind11 after this function ends, with the GIL held.
std::vector<inv::InvokedProgram> extract_shim(py::handle text) {
  const std::string_view view = text_arg(text, "text", true);
  return tb::without_gil([view] { return inv::extract_invoked_programs(view); });
}

py::tuple notes_shim(py::handle combined) {
  const std::string_view view = text_arg(combined, "combined", true);
  auto result = tb::without_gil([view] { return inv::invoked_and_sql_notes(view); });
  return py::make_tuple(py::cast(std::move(result.invoked)), py::cast(std::move(result.notes)));
}

// Goes through model_read instead of without_gil because it walks a step of the model, not a text
// of its own. The string is returned by value.
std::string collect_shim(const model::StepPtr& step) {
  return tb::model_read([&step] { return inv::collect_control_text(*step); });
}

}  // namespace

PYBIND11_MODULE(_invoked, m) {
  const tolvane::bindings::ModuleInit init;  // first: see python_boundary.hpp
  m.doc() = "The programs that TSO and DSN control text runs, and the notes that report them.";
  py::module_::import("tolvane.errors");
  py::module_::import("tolvane.model");
  m.attr("detect_sql_in_text") = py::module_::import("tolvane.query_scan").attr("detect_sql_in_text");

  const py::module_ re = py::module_::import("re");
  // These are Python pattern objects compiled from the core's pattern texts. The first two ignore
  // case; the last two match it exactly.
  const py::object compile = re.attr("compile");
  m.attr("_RE_RUN_PROGRAM") = compile(str_of(inv::RE_RUN_PROGRAM), re.attr("IGNORECASE"));
  m.attr("_RE_CALL") = compile(str_of(inv::RE_CALL), re.attr("IGNORECASE"));
  m.attr("_RE_SIMPLE_NAME") = compile(str_of(inv::RE_SIMPLE_NAME));
  m.attr("_RE_MEMBER") = compile(str_of(inv::RE_MEMBER));

  // Registered before the functions that return its instances, so that pybind11 can convert them.
  py::class_<inv::InvokedProgram> invoked(m, "InvokedProgram");
  invoked.def(py::init(&make_invoked), py::arg("name"), py::arg("via"))
      .def_readonly("name", &inv::InvokedProgram::name)
      .def_readonly("via", &inv::InvokedProgram::via)
      .def("__setattr__", &refuse_change)
      .def("__delattr__", &refuse_delete);
  tb::def_record(invoked, {"name", "via"});
  // pybind11 sets __hash__ to None when a class gains __eq__ without a hash of its own. Defined
  // after def_record, this one stands either way.
  invoked.def("__hash__", &hash_invoked);

  m.def("_resolve_call_target", &resolve_call_target_shim, py::arg("raw"));
  m.def("extract_invoked_programs", &extract_shim, py::arg("text"));
  // none(false) makes pybind11 reject None with a TypeError; collect_shim dereferences the step
  // without a check.
  m.def("collect_control_text", &collect_shim, py::arg("step").none(false));
  m.def("invoked_and_sql_notes", &notes_shim, py::arg("combined"));

  m.attr("__all__") = py::list(
      py::make_tuple("InvokedProgram", "extract_invoked_programs", "collect_control_text", "invoked_and_sql_notes"));
}
