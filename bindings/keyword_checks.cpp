// tolvane.keyword_checks: the standalone DISP and data set name checks and
// their result record.
#include "common.hpp"
// common.hpp first

#include <array>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tolvane/keyword_checks.hpp"

namespace {

namespace kc = tolvane::keyword_checks;
namespace tb = tolvane::bindings;

// The Python record keeps the very objects handed to it, as a dataclass does:
// `invalid(errors)` holds the caller's list, and a list read from a record
// changes the record when appended to.
struct Result {
  py::object is_valid;
  py::object errors;
  py::object warnings;
};

py::list to_list(const std::vector<std::string>& items) {
  py::list out(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) out[i] = py::str(items[i]);
  return out;
}

Result to_python(const kc::ValidationResult& r) {
  return {py::bool_(r.is_valid), to_list(r.errors), to_list(r.warnings)};
}

// The given warnings when present and non-empty, else a new list.
py::object warnings_or_new(const py::object& warnings) {
  if (!warnings.is_none() && PyObject_IsTrue(warnings.ptr()) == 1) return warnings;
  if (PyErr_Occurred()) throw py::error_already_set();
  return py::list();
}

// dataclasses.MISSING marks an omitted `warnings`, so that an explicit None
// is kept as given.
Result make_result(py::object is_valid, py::object errors, const py::object& warnings) {
  const bool omitted = warnings.is(py::module_::import("dataclasses").attr("MISSING"));
  return {std::move(is_valid), std::move(errors), omitted ? py::object(py::list()) : warnings};
}

Result valid(const py::object& warnings) { return {py::bool_(true), py::list(), warnings_or_new(warnings)}; }

Result invalid(py::object errors, const py::object& warnings) {
  return {py::bool_(false), std::move(errors), warnings_or_new(warnings)};
}

Result from_errors(py::object errors, const py::object& warnings) {
  const int empty = PyObject_Not(errors.ptr());
  if (empty < 0) throw py::error_already_set();
  return {py::bool_(empty == 1), std::move(errors), warnings_or_new(warnings)};
}

// None or a str; anything else is the caller's fault.
std::optional<std::string_view> text_arg(py::handle value, const char* what) {
  if (value.is_none()) return std::nullopt;
  if (!tb::is_str(value)) throw py::type_error(std::string(what) + " must be str or None, not " + tb::type_name(value));
  return tb::utf8_view(value);
}

bool truth(const py::handle& flag) {
  const int result = PyObject_IsTrue(flag.ptr());
  if (result < 0) throw py::error_already_set();
  return result == 1;
}

// The class attributes a DISP check reads, in the order of kDispSetNames.
constexpr std::array<const char*, 6> kDispSetNames{"VALID_STATUS",           "VALID_NORMAL_TERM",
                                                   "VALID_ABNORMAL_TERM",    "_VALID_STATUS_STR",
                                                   "_VALID_NORMAL_TERM_STR", "_VALID_ABNORMAL_TERM_STR"};

// The objects DISPValidator was made with; kept for the life of the process.
std::array<py::object, 6>& builtin_disp_sets() {
  static auto* sets = new std::array<py::object, 6>();
  return *sets;
}

std::function<bool(const std::string&)> membership(py::object members) {
  return [members = std::move(members)](const std::string& part) {
    const int found = PySequence_Contains(members.ptr(), py::str(part).ptr());
    if (found < 0) throw py::error_already_set();
    return found == 1;
  };
}

// The check runs on the class's own sets; the native ones serve while the
// class holds the very objects it was made with.
Result validate_disp(const py::object& cls, py::handle disp_value) {
  const auto value = text_arg(disp_value, "disp_value");
  std::array<py::object, 6> sets;
  bool builtin = true;
  for (std::size_t i = 0; i < sets.size(); ++i) {
    sets[i] = cls.attr(kDispSetNames[i]);
    builtin = builtin && sets[i].is(builtin_disp_sets()[i]);
  }
  if (builtin) return to_python(kc::DISPValidator::validate(value));
  const kc::DISPValidator::ValueSets own{membership(sets[0]),         membership(sets[1]),
                                         membership(sets[2]),         sets[3].cast<std::string>(),
                                         sets[4].cast<std::string>(), sets[5].cast<std::string>()};
  return to_python(kc::DISPValidator::validate(value, own));
}

Result validate_dsn(py::handle dsn, py::handle allow_temporary, py::handle allow_gdg) {
  return to_python(kc::DatasetNameValidator::validate(text_arg(dsn, "dsn"), truth(allow_temporary), truth(allow_gdg)));
}

template <std::size_t N>
py::frozenset frozenset_of(const std::array<std::string_view, N>& members) {
  py::set out;
  for (std::string_view member : members) out.add(py::str(member.data(), member.size()));
  return py::frozenset(out);
}

py::frozenset chars_of(std::string_view chars) {
  py::set out;
  for (char c : chars) out.add(py::str(std::string(1, c)));
  return py::frozenset(out);
}

py::object compiled(std::string_view pattern) {
  return py::module_::import("re").attr("compile")(py::str(pattern.data(), pattern.size()));
}

}  // namespace

PYBIND11_MODULE(keyword_checks, m) {
  const tolvane::bindings::ModuleInit init;  // first: see python_boundary.hpp
  m.doc() = "Checks of DISP values and data set names on their own.";
  py::module_::import("tolvane.errors");

  py::class_<Result> result(m, "ValidationResult");
  py::class_<kc::DISPValidator> disp(m, "DISPValidator");
  py::class_<kc::DatasetNameValidator> dsn(m, "DatasetNameValidator");

  result
      .def(py::init(&make_result), py::arg("is_valid"), py::arg("errors"),
           py::arg("warnings") = py::module_::import("dataclasses").attr("MISSING"))
      .def_readwrite("is_valid", &Result::is_valid)
      .def_readwrite("errors", &Result::errors)
      .def_readwrite("warnings", &Result::warnings)
      .def_static("valid", &valid, py::arg("warnings") = py::none())
      .def_static("invalid", &invalid, py::arg("errors"), py::arg("warnings") = py::none())
      .def_static("from_errors", &from_errors, py::arg("errors"), py::arg("warnings") = py::none());
  tb::def_record(result, {"is_valid", "errors", "warnings"});

  disp.def(py::init<>());
  disp.attr("VALID_STATUS") = frozenset_of(kc::DISPValidator::VALID_STATUS);
  disp.attr("VALID_NORMAL_TERM") = frozenset_of(kc::DISPValidator::VALID_NORMAL_TERM);
  disp.attr("VALID_ABNORMAL_TERM") = frozenset_of(kc::DISPValidator::VALID_ABNORMAL_TERM);
  disp.attr("_VALID_STATUS_STR") = kc::DISPValidator::valid_status_str();
  disp.attr("_VALID_NORMAL_TERM_STR") = kc::DISPValidator::valid_normal_term_str();
  disp.attr("_VALID_ABNORMAL_TERM_STR") = kc::DISPValidator::valid_abnormal_term_str();
  for (std::size_t i = 0; i < kDispSetNames.size(); ++i) builtin_disp_sets()[i] = disp.attr(kDispSetNames[i]);
  disp.attr("validate") =
      py::module_::import("builtins")
          .attr("classmethod")(py::cpp_function(&validate_disp, py::arg("cls"), py::arg("disp_value")));

  dsn.def(py::init<>());
  dsn.attr("QUALIFIER_PATTERN") = compiled(kc::DatasetNameValidator::QUALIFIER_PATTERN);
  dsn.attr("GDG_PATTERN") = compiled(kc::DatasetNameValidator::GDG_PATTERN);
  dsn.def_static("validate", &validate_dsn, py::arg("dsn"), py::arg("allow_temporary") = true,
                 py::arg("allow_gdg") = true);

  m.attr("_VALID_QUALIFIER_CHARS") = chars_of(kc::VALID_QUALIFIER_CHARS);
}
