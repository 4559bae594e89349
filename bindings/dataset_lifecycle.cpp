// tolvane.dataset_lifecycle: DISP tokens, data set events and the
// use-after-deletion check (HOST.md §9).
#include "common.hpp"
// common.hpp first

#include <optional>
#include <string>

#include "tolvane/dataset_lifecycle.hpp"

namespace {

namespace dl = tolvane::dataset_lifecycle;
namespace model = tolvane::model;

// The braces fill DatasetEvent by position, so the order here has to follow the order the type
// expects. The strings share types, so a swapped action and dd_name, or two swapped disp values,
// would still compile. The strings arrive by value and are moved on, which spares a second copy.
dl::DatasetEvent make_event(std::string step_name, std::string dd_name, std::string action,
                            std::optional<std::string> disp_status, std::optional<std::string> disp_normal,
                            std::optional<std::string> disp_abnormal, std::int64_t line_number) {
  return {std::move(step_name),   std::move(dd_name),       std::move(action), std::move(disp_status),
          std::move(disp_normal), std::move(disp_abnormal), line_number};
}

// Python None reaches this as an empty optional and is passed on as such, so the handling of a
// missing disposition stays in parse_disp_tokens. The result becomes a fixed tuple of three in
// index order, which lets Python callers unpack it directly.
py::tuple parse_disp_tokens_shim(const std::optional<model::ParamValue>& disposition) {
  const auto tokens = dl::parse_disp_tokens(disposition);
  return py::make_tuple(tokens[0], tokens[1], tokens[2]);
}

}  // namespace

PYBIND11_MODULE(dataset_lifecycle, m) {
  const tolvane::bindings::ModuleInit init;  // first: see python_boundary.hpp
  py::module_::import("tolvane.errors");
  py::module_::import("tolvane.model");

  py::class_<dl::DatasetEvent> event(m, "DatasetEvent");
  event
      .def(py::init(&make_event), py::kw_only(), py::arg("step_name"), py::arg("dd_name"), py::arg("action"),
           py::arg("disp_status") = py::none(), py::arg("disp_normal") = py::none(),
           py::arg("disp_abnormal") = py::none(), py::arg("line_number") = 0)
      .def_readwrite("step_name", &dl::DatasetEvent::step_name)
      .def_readwrite("dd_name", &dl::DatasetEvent::dd_name)
      .def_readwrite("action", &dl::DatasetEvent::action)
      .def_readwrite("disp_status", &dl::DatasetEvent::disp_status)
      .def_readwrite("disp_normal", &dl::DatasetEvent::disp_normal)
      .def_readwrite("disp_abnormal", &dl::DatasetEvent::disp_abnormal)
      .def_readwrite("line_number", &dl::DatasetEvent::line_number);
  // These names are plain strings that the compiler can't check against the properties above. A
  // field added to or renamed in the class has to be changed here, in the properties and in
  // make_event together.
  tolvane::bindings::def_record(
      event, {"step_name", "dd_name", "action", "disp_status", "disp_normal", "disp_abnormal", "line_number"});

  m.def("_parse_disp_tokens", &parse_disp_tokens_shim, py::arg("disposition"));
  m.def("_action_from_disp", &dl::action_from_disp, py::arg("status"));
  // none(false) makes pybind11 refuse None for job with a TypeError before the check is entered.
  m.def("validate_dataset_lifecycle", &dl::validate_dataset_lifecycle, tolvane::bindings::model_reads(),
        py::arg("job").none(false));
}
