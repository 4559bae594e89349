// tolvane.program_profiles.base: the profile interface, the result record and
// the SYSIN text of a step (HOST.md §10).
#include "common.hpp"
// common.hpp first

#include <string>
#include <vector>

#include "analysis_record.hpp"
#include "tolvane/program_profiles/base.hpp"

namespace {

namespace base = tolvane::program_profiles::base;
namespace model = tolvane::model;

constexpr char kAnalyze[] = "analyze";

// A profile written in Python, for native callers: its class attribute
// program_names and its analyze method.
class PyProgramProfile : public base::ProgramProfile {
 public:
  [[nodiscard]] std::vector<std::string> program_names() const override {
    const tolvane::bindings::GilTaken gil;
    std::vector<std::string> names;
    for (py::handle name : py::cast(this).attr("program_names")) names.push_back(py::cast<std::string>(name));
    return names;
  }
  [[nodiscard]] base::ProgramAnalysis analyze(const model::Step& step) const override {
    PYBIND11_OVERRIDE_PURE(base::ProgramAnalysis, base::ProgramProfile, analyze, step);
  }
};

using tolvane::bindings::AnalysisRecord;

// A list as given, as a dataclass keeps it; any other iterable as a new list.
py::object list_field(const py::object& items) {
  if (PyList_Check(items.ptr())) return items;
  return py::list(items);
}

AnalysisRecord make_analysis(const py::str& program, const py::str& step_name, const py::str& summary,
                             const py::object& dataset_events, const py::object& notes,
                             const std::optional<py::str>& raw_control, const py::object& invoked_programs) {
  return {program,
          step_name,
          summary,
          dataset_events.is_none() ? py::list() : list_field(dataset_events),
          notes.is_none() ? py::list() : list_field(notes),
          raw_control ? py::object(*raw_control) : py::none(),
          invoked_programs.is_none() ? py::list() : list_field(invoked_programs)};
}

// The base's own analyze: abstract, as in an abc class.
py::object analyze_not_implemented(const py::object& self, const py::object& /*step*/) {
  const std::string message =
      py::str(py::type::handle_of(self).attr("__name__")).cast<std::string>() + ".analyze is not implemented";
  PyErr_SetString(PyExc_NotImplementedError, message.c_str());
  throw py::error_already_set();
}

}  // namespace

PYBIND11_MODULE(base, m) {
  const tolvane::bindings::ModuleInit init;  // first: see python_boundary.hpp
  py::module_::import("tolvane.model");
  py::module_::import("tolvane.dataset_lifecycle");

  // A list field left out gets a new list of its own (None stands for "left out").
  py::class_<AnalysisRecord> analysis(m, "ProgramAnalysis");
  analysis
      .def(py::init(&make_analysis), py::kw_only(), py::arg("program"), py::arg("step_name") = "",
           py::arg("summary") = "", py::arg("dataset_events") = py::none(), py::arg("notes") = py::none(),
           py::arg("raw_control") = py::none(), py::arg("invoked_programs") = py::none())
      .def_readwrite("program", &AnalysisRecord::program)
      .def_readwrite("step_name", &AnalysisRecord::step_name)
      .def_readwrite("summary", &AnalysisRecord::summary)
      .def_readwrite("dataset_events", &AnalysisRecord::dataset_events)
      .def_readwrite("notes", &AnalysisRecord::notes)
      .def_readwrite("raw_control", &AnalysisRecord::raw_control)
      .def_readwrite("invoked_programs", &AnalysisRecord::invoked_programs);
  tolvane::bindings::def_record(
      analysis, {"program", "step_name", "summary", "dataset_events", "notes", "raw_control", "invoked_programs"});

  py::class_<base::ProgramProfile, PyProgramProfile, std::shared_ptr<base::ProgramProfile>> profile(m,
                                                                                                    "ProgramProfile");
  profile
      .def("__init__", &tolvane::bindings::init_abstract<PyProgramProfile, kAnalyze>,
           py::detail::is_new_style_constructor())
      .def(kAnalyze, &analyze_not_implemented, py::arg("step"));
  profile.attr("program_names") = py::frozenset(py::list());

  m.def("_sysin_text", &base::sysin_text, py::arg("step").none(false));
}
