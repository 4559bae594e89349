// tolvane.validators: job, step and DD structure validation.
#include "common.hpp"
// common.hpp first

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tolvane/validators.hpp"

namespace {

namespace tb = tolvane::bindings;
namespace v = tolvane::validators;

// A name that is not valid UTF-8 text (lone surrogates) is no JCL name.
bool validate_jcl_identifier(py::handle name) {
  // None goes to the core as nullopt, so the answer for an absent name is decided there; any other
  // non-str raises TypeError instead of giving False.
  if (name.is_none()) return v::validate_jcl_identifier(std::nullopt);
  if (!tb::is_str(name)) throw py::type_error("name must be str or None, not " + tb::type_name(name));
  const auto view = tb::try_utf8_view(name);
  // The && keeps the core from being called when there is no view to read.
  return view && v::validate_jcl_identifier(*view);
}

// Checks the type as validate_jcl_identifier does, but takes the text through utf8_view, so a
// failed conversion is not turned into False here.
bool validate_dataset_name(py::handle dsn) {
  if (dsn.is_none()) return v::validate_dataset_name(std::nullopt);
  if (!tb::is_str(dsn)) throw py::type_error("dsn must be str or None, not " + tb::type_name(dsn));
  return v::validate_dataset_name(tb::utf8_view(dsn));
}

// An absent item of a DISP list is an omitted part, as an empty one is.
bool validate_disposition(py::handle disp) {
  if (disp.is_none()) return v::validate_disposition(std::nullopt);
  // A string is handed over whole as the text form of ParamValue; it is not split into parts here.
  if (tb::is_str(disp)) return v::validate_disposition(tolvane::model::ParamValue(tb::utf8_of(disp)));
  // Only a list or a subclass of it passes, so a tuple raises TypeError. The check must precede
  // the loop, whose reinterpret_borrow converts and verifies nothing.
  if (!PyList_Check(disp.ptr())) throw py::type_error("disp must be str, list or None, not " + tb::type_name(disp));
  std::vector<std::string> items;
  for (py::handle item : py::reinterpret_borrow<py::list>(disp)) {
    if (item.is_none()) {
      // The empty string holds the place of the omitted part: ["NEW", None, "DELETE"] becomes
      // {"NEW", "", "DELETE"}. Skipping the item would move DELETE from the third position to the
      // second.
      items.emplace_back();
    } else if (tb::is_str(item)) {
      items.push_back(tb::utf8_of(item));
    } else {
      throw py::type_error("disp items must be str or None, not " + tb::type_name(item));
    }
  }
  return v::validate_disposition(tolvane::model::ParamValue(std::move(items)));
}

}  // namespace

PYBIND11_MODULE(validators, m) {
  const tolvane::bindings::ModuleInit init;  // first: see python_boundary.hpp
  m.doc() = "Structure validation of a job model.";
  const py::module_ errors = py::module_::import("tolvane.errors");
  const py::module_ model = py::module_::import("tolvane.model");
  const py::module_ keyword_checks = py::module_::import("tolvane.keyword_checks");

  // These loops bind the very objects of the other modules, so a class reached through here is
  // identical to the one in its home module, and isinstance and except clauses work with either.
  for (const char* name : {"Job", "Step", "DDStatement", "iter_execution_steps"}) m.attr(name) = model.attr(name);
  for (const char* name : {"ValidationError", "ErrorType", "ErrorSeverity"}) m.attr(name) = errors.attr(name);
  for (const char* name : {"DatasetNameValidator", "DISPValidator"}) m.attr(name) = keyword_checks.attr(name);

  // Pointer and size are passed together because a string_view need not end in a NUL.
  m.attr("_RE_JCL_ID_VALID") = py::module_::import("re").attr("compile")(
      py::str(v::JCL_ID_VALID_PATTERN.data(), v::JCL_ID_VALID_PATTERN.size()));
  m.attr("_JCL_NAME_FORMAT") = py::str(v::JCL_NAME_FORMAT.data(), v::JCL_NAME_FORMAT.size());
  m.attr("logger") =
      py::module_::import("logging").attr("getLogger")(py::str(v::LOGGER_NAME.data(), v::LOGGER_NAME.size()));

  // These three go through the shims above, which sort out None and wrong types themselves. The
  // functions after them are bound directly: none(false) makes pybind11 refuse None with a
  // TypeError before the core runs.
  m.def("validate_jcl_identifier", &validate_jcl_identifier, py::arg("name"));
  m.def("validate_dataset_name", &validate_dataset_name, py::arg("dsn"));
  m.def("validate_disposition", &validate_disposition, py::arg("disp"));
  m.def("validate_job_structure", &v::validate_job_structure, tb::model_reads(), py::arg("job").none(false));
  m.def("validate_procedures", &v::validate_procedures, tb::model_reads(), py::arg("job").none(false));
  m.def("validate_step_structure", &v::validate_step_structure, tb::model_reads(), py::arg("step").none(false));
  m.def("validate_dd_statement", &v::validate_dd_statement, tb::model_reads(), py::arg("dd").none(false));
  m.def("validate_data_dependencies", &v::validate_data_dependencies, tb::model_reads(), py::arg("job").none(false));
  m.def("validate_output_references", &v::validate_output_references, tb::model_reads(), py::arg("job").none(false));
}
