// tolvane.path_feasibility: which IF/THEN/ELSE branches of a job can never
// run over a domain of return codes and abend flags.
#include "common.hpp"
// common.hpp first

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tolvane/condition_parser.hpp"
#include "tolvane/path_feasibility.hpp"

namespace {

namespace cp = tolvane::condition_parser;
namespace model = tolvane::model;
namespace pf = tolvane::path_feasibility;
using tolvane::bindings::is_str;
using tolvane::bindings::type_name;
using tolvane::bindings::utf8_of;

// The Python face of FeasibilityReport: a dataclass-style record whose
// fields are ordinary Python lists, each record with lists of its own.
struct Report {
  // Each field is a plain object rather than a py::list, because Python code may assign whatever
  // it likes to it through def_readwrite.
  py::object unreachable_steps;
  py::object always_skipped;
  // When report_to_python fills this field and the next, each entry is a two-element tuple.
  py::object contradictory_conditions;
  py::object duplicate_if_branches;
};

// None stands for an argument left out and gives a new list on each call, so two reports never
// share a default. Any other object is kept by reference, with neither a copy nor a type check:
// what the caller later appends to its list shows in the report.
py::object list_or_new(py::handle given) {
  return given.is_none() ? py::list() : py::reinterpret_borrow<py::object>(given);
}

Report make_report(py::handle unreachable, py::handle skipped, py::handle contradictory, py::handle duplicates) {
  return {list_or_new(unreachable), list_or_new(skipped), list_or_new(contradictory), list_or_new(duplicates)};
}

// Python's own truth test, which may run an object's __bool__ or __len__. A result of -1 means
// that this raised, and the pending exception is passed on as a C++ one.
bool truth(const py::object& value) {
  const int result = PyObject_IsTrue(value.ptr());
  if (result < 0) throw py::error_already_set();
  return result == 1;
}

// Goes by truth and not by length, since a field may hold anything: None or () counts as empty
// just as [] does. The test stops at the first field that is true.
bool report_is_empty(const Report& r) {
  return !truth(r.unreachable_steps) && !truth(r.always_skipped) && !truth(r.contradictory_conditions) &&
         !truth(r.duplicate_if_branches);
}

template <class Pair>
py::list pairs_to_python(const std::vector<Pair>& pairs) {
  py::list out;
  for (const auto& [first, second] : pairs) out.append(py::make_tuple(first, second));
  return out;
}

// Creates Python objects, so it needs the GIL. compute_feasible_paths_shim calls it on the
// finished result, once model_read has returned.
Report report_to_python(const pf::FeasibilityReport& r) {
  return {py::cast(r.unreachable_steps), py::cast(r.always_skipped), pairs_to_python(r.contradictory_conditions),
          pairs_to_python(r.duplicate_if_branches)};
}

// Any iterable of int; True and False count as 1 and 0, as in Python.
std::vector<std::int64_t> rc_domain_from(py::handle values) {
  std::vector<std::int64_t> out;
  for (py::handle value : py::iter(values)) {
    // The check admits subclasses of int, which is how bool gets through, and refuses a float such
    // as 4.0 instead of truncating it.
    if (!PyLong_Check(value.ptr())) throw py::type_error("return codes must be int, not " + type_name(value));
    int overflow = 0;
    // A value out of range is reported through `overflow` with no Python exception set: 2**63 sets
    // it to 1 and ends in the ValueError below, while 2**63 - 1 still passes.
    const long long rc = PyLong_AsLongLongAndOverflow(value.ptr(), &overflow);
    if (overflow) throw py::value_error("return code does not fit 64 bits");
    // -1 is a valid return code as well as the error result, so only a pending exception tells the
    // two apart.
    if (rc == -1 && PyErr_Occurred()) throw py::error_already_set();
    out.push_back(rc);
  }
  return out;
}

// Takes objects of any type by their truth, keeping order and repeats: [0, 2] gives {false, true}.
std::vector<bool> flags_from(py::handle values) {
  std::vector<bool> out;
  for (py::handle value : py::iter(values)) out.push_back(truth(py::reinterpret_borrow<py::object>(value)));
  return out;
}

// A root of a Python subclass is asked through its own evaluate, with a
// mapping of its own; an answer other than True or False is undecided.
// The walk holds the GIL (see model_reads) and gives its hold on the model
// lock up for the call.
std::optional<bool> evaluate_in_python(const cp::ConditionNode& root, const cp::StepResults& results) {
  // The reference policy leaves the node owned by C++, so Python will not delete it. Looking
  // `evaluate` up on the Python object is what finds a subclass's override. release() gives up
  // this frame's hold on the reference, which goes on to call_python_for_truth as a raw pointer.
  PyObject* method = py::object(py::cast(&root, py::return_value_policy::reference).attr("evaluate")).release().ptr();
  PyObject* argument = py::cast(results, py::return_value_policy::copy).release().ptr();
  return tolvane::bindings::call_python_for_truth(method, argument, [](const py::object&) { return std::nullopt; });
}

Report compute_feasible_paths_shim(const model::Job& job, py::handle rc_domain, py::handle include_abends) {
  // Both arguments are converted before the model is read, because iterating and truth testing can
  // run Python code and raise. The read then works on plain C++ values.
  const auto domain = rc_domain_from(rc_domain);
  const bool abends = truth(py::reinterpret_borrow<py::object>(include_abends));
  return report_to_python(tolvane::bindings::model_read(
      [&] { return pf::compute_feasible_paths(job, domain, abends, evaluate_in_python); }));
}

py::set collect_referenced_steps_shim(const std::shared_ptr<cp::ConditionNode>& ast) {
  py::set out;
  // None arrives here as a null pointer, let in by none(true) at registration, and gives an empty
  // set.
  if (!ast) return out;
  for (const auto& name : pf::collect_referenced_steps(*ast)) out.add(py::str(name));
  return out;
}

std::vector<std::string> names_from(py::handle names) {
  std::vector<std::string> out;
  for (py::handle name : py::iter(names)) {
    if (!is_str(name)) throw py::type_error("step names must be str, not " + type_name(name));
    out.push_back(utf8_of(name));
  }
  return out;
}

// Returns three flags by position: ever true, ever false, ever unknown. The three iterables are
// converted first, so a bad element raises before the evaluation starts.
py::tuple evaluate_over_domain_shim(const cp::ConditionNode& ast, py::handle predecessors, py::handle rc_domain,
                                    py::handle abend_values) {
  const auto names = names_from(predecessors);
  const auto domain = rc_domain_from(rc_domain);
  const auto flags = flags_from(abend_values);
  const auto outcome = tolvane::bindings::model_read(
      [&] { return pf::evaluate_over_domain(ast, names, domain, flags, evaluate_in_python); });
  return py::make_tuple(outcome.ever_true, outcome.ever_false, outcome.ever_unknown);
}

}  // namespace

PYBIND11_MODULE(path_feasibility, m) {
  const tolvane::bindings::ModuleInit init;  // first: see python_boundary.hpp
  // Imported before the definitions below, so that the classes their signatures name are already
  // registered with pybind11.
  const py::module_ model_module = py::module_::import("tolvane.model");
  const py::module_ conditions = py::module_::import("tolvane.condition_parser");
  m.attr("ConditionNode") = conditions.attr("ConditionNode");
  m.attr("ConditionalBlock") = model_module.attr("ConditionalBlock");
  m.attr("Step") = model_module.attr("Step");
  m.attr("iter_execution_steps") = model_module.attr("iter_execution_steps");

  // One tuple serves as both the module constant and the default argument below; being immutable,
  // it cannot be altered through either.
  py::tuple default_domain(pf::DEFAULT_RC_DOMAIN.size());
  for (std::size_t i = 0; i < pf::DEFAULT_RC_DOMAIN.size(); ++i) default_domain[i] = py::int_(pf::DEFAULT_RC_DOMAIN[i]);
  m.attr("DEFAULT_RC_DOMAIN") = default_domain;

  // Registered before compute_feasible_paths, whose return value needs this class to reach Python.
  py::class_<Report> report(m, "FeasibilityReport");
  report
      .def(py::init(&make_report), py::arg("unreachable_steps") = py::none(), py::arg("always_skipped") = py::none(),
           py::arg("contradictory_conditions") = py::none(), py::arg("duplicate_if_branches") = py::none())
      .def_readwrite("unreachable_steps", &Report::unreachable_steps)
      .def_readwrite("always_skipped", &Report::always_skipped)
      .def_readwrite("contradictory_conditions", &Report::contradictory_conditions)
      .def_readwrite("duplicate_if_branches", &Report::duplicate_if_branches)
      .def("is_empty", &report_is_empty);
  tolvane::bindings::def_record(
      report, {"unreachable_steps", "always_skipped", "contradictory_conditions", "duplicate_if_branches"});

  m.def("compute_feasible_paths", &compute_feasible_paths_shim, py::arg("job"), py::arg("rc_domain") = default_domain,
        py::arg("include_abends") = true);
  m.def("_collect_predecessors", &pf::collect_predecessors, py::arg("job"));
  m.def("_collect_referenced_steps", &collect_referenced_steps_shim, py::arg("ast").none(true));
  // The default holds a single False, so flags_from yields {false} when the argument is omitted.
  m.def("_evaluate_over_domain", &evaluate_over_domain_shim, py::arg("ast"), py::arg("predecessors"),
        py::arg("rc_domain"), py::arg("abend_values") = py::make_tuple(false));

  py::list all;
  for (const char* name : {"DEFAULT_RC_DOMAIN", "FeasibilityReport", "compute_feasible_paths"}) all.append(name);
  m.attr("__all__") = all;
}
