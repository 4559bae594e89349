// tolvane._record_makers: the record makers and SET value resolution.
#include "common.hpp"
// (common.hpp first)
#include "tolvane/record_makers.hpp"

namespace {

namespace rm = tolvane::record_makers;
namespace model = tolvane::model;

model::JobPtr create_job_shim(const model::StatementPtr& stmt) { return rm::create_job_from_statement(*stmt); }
model::StepPtr create_step_shim(const model::StatementPtr& stmt) { return rm::create_step_from_statement(*stmt); }
model::DDPtr create_dd_shim(const model::StatementPtr& stmt) { return rm::create_dd_from_statement(*stmt); }

// Values are str only: bytes would otherwise pass as text.
std::string resolve_shim(const py::str& value, const model::StringMap& known_symbols) {
  return rm::resolve_set_value(tolvane::bindings::utf8_of(value), known_symbols);
}
bool has_unresolved_shim(const py::str& value) {
  return rm::has_unresolved_symbol_ref(tolvane::bindings::utf8_of(value));
}

}  // namespace

PYBIND11_MODULE(_record_makers, m) {
  const tolvane::bindings::ModuleInit init;  // first: see python_boundary.hpp
  py::module_::import("tolvane.errors");
  py::module_::import("tolvane.model");

  // A Python pattern object, compiled once, with the pattern the core uses.
  m.attr("_SET_SYMBOL_PATTERN") =
      py::module_::import("re").attr("compile")(py::str(std::string(rm::SET_SYMBOL_PATTERN)));

  m.def("_resolve_set_value", &resolve_shim, py::arg("value"), py::arg("known_symbols"));
  m.def("_has_unresolved_symbol_ref", &has_unresolved_shim, py::arg("value"));
  m.def("_exec_has_program_spec", &rm::exec_has_program_spec, py::arg("parameters"));
  m.def("_create_job_from_statement", &create_job_shim, py::arg("stmt").none(false));
  m.def("_create_step_from_statement", &create_step_shim, py::arg("stmt").none(false));
  m.def("_create_dd_from_statement", &create_dd_shim, py::arg("stmt").none(false));
}
