// tolvane.program_profiles.base: the profile interface, the result record and
// the SYSIN text of a step (HOST.md §10).
#include "common.hpp"
// common.hpp first

#include <string>
#include <vector>

#include "tolvane/program_profiles/base.hpp"

namespace {

namespace base = tolvane::program_profiles::base;
namespace dl = tolvane::dataset_lifecycle;
namespace model = tolvane::model;

constexpr char kAnalyze[] = "analyze";

// A profile written in Python, for native callers: its class attribute
// program_names and its analyze method.
class PyProgramProfile : public base::ProgramProfile {
 public:
  [[nodiscard]] std::vector<std::string> program_names() const override {
    py::gil_scoped_acquire gil;
    std::vector<std::string> names;
    for (py::handle name : py::cast(this).attr("program_names")) names.push_back(py::cast<std::string>(name));
    return names;
  }
  [[nodiscard]] base::ProgramAnalysis analyze(const model::Step& step) const override {
    PYBIND11_OVERRIDE_PURE(base::ProgramAnalysis, base::ProgramProfile, analyze, step);
  }
};

base::ProgramAnalysis make_analysis(std::string program, std::string step_name, std::string summary,
                                    std::vector<dl::DatasetEvent> dataset_events, std::vector<std::string> notes,
                                    std::optional<std::string> raw_control, std::vector<std::string> invoked_programs) {
  return {std::move(program), std::move(step_name),   std::move(summary),         std::move(dataset_events),
          std::move(notes),   std::move(raw_control), std::move(invoked_programs)};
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
  py::module_::import("tolvane.model");
  py::module_::import("tolvane.dataset_lifecycle");

  py::class_<base::ProgramAnalysis> analysis(m, "ProgramAnalysis");
  analysis
      .def(py::init(&make_analysis), py::kw_only(), py::arg("program"), py::arg("step_name") = "",
           py::arg("summary") = "", py::arg("dataset_events") = std::vector<dl::DatasetEvent>{},
           py::arg("notes") = std::vector<std::string>{}, py::arg("raw_control") = py::none(),
           py::arg("invoked_programs") = std::vector<std::string>{})
      .def_readwrite("program", &base::ProgramAnalysis::program)
      .def_readwrite("step_name", &base::ProgramAnalysis::step_name)
      .def_readwrite("summary", &base::ProgramAnalysis::summary)
      .def_readwrite("dataset_events", &base::ProgramAnalysis::dataset_events)
      .def_readwrite("notes", &base::ProgramAnalysis::notes)
      .def_readwrite("raw_control", &base::ProgramAnalysis::raw_control)
      .def_readwrite("invoked_programs", &base::ProgramAnalysis::invoked_programs);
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
