// tolvane._model_assembly: the assembly state machine, and under its own
// name the record makers and the finishing passes (the very objects of their
// home modules).
#include "common.hpp"
// (common.hpp first)
#include "tolvane/model_assembly.hpp"

namespace {

namespace model = tolvane::model;
using tolvane::model_assembly::ModelAssembly;

// Copied at init through reexport and listed by all_names(). An entry that tolvane._record_makers
// does not set raises AttributeError there, and the import of this module fails.
constexpr const char* kRecordMakerNames[] = {
    "_SET_SYMBOL_PATTERN",    "_create_dd_from_statement",  "_create_job_from_statement", "_create_step_from_statement",
    "_exec_has_program_spec", "_has_unresolved_symbol_ref", "_resolve_set_value"};
// Read in three places: the copy at init, the lookup on first use and __all__. A name added here
// is thus handled on both paths of reexport_passes.
constexpr const char* kPassNames[] = {"_extract_output_ref_names", "_resolve_output_refs",
                                      "enforce_strict_dd_structure", "load_external_procedures", "resolve_set_symbols"};
constexpr const char* kPassesModule = "tolvane._finishing_passes";

// Copies `names` from module `from` into `m`.
template <std::size_t N>
void reexport(py::module_& m, const py::module_& from, const char* const (&names)[N]) {
  // Binds the same object and makes no wrapper, so an identity test against the home module holds.
  // Replacing the attribute there later does not change the one here.
  for (const char* name : names) m.attr(name) = from.attr(name);
}

// The pass names, taken from their module when it is there at init. Should
// that module not be built, the names are looked up on first use instead, so
// that a missing module fails loudly where a pass name is wanted.
void reexport_passes(py::module_& m) {
  try {
    reexport(m, py::module_::import(kPassesModule), kPassNames);
    return;
  } catch (py::error_already_set& e) {
    // ModuleNotFoundError alone does not tell which module was missing. If the passes module
    // exists but imports an absent module `x`, the error's name is `x` and it is thrown on; so is
    // the AttributeError for a pass name the module lacks. Only the absence of the passes module
    // itself leads to the lookup below.
    if (!e.matches(PyExc_ModuleNotFoundError) || !py::str(kPassesModule).equal(e.value().attr("name"))) throw;
  }
  py::dict globals = m.attr("__dict__");
  // Python calls a module's __getattr__ only after the normal lookup has failed, so the class, the
  // record makers and passes already stored never come here. After a successful copy above, this
  // hook is not installed.
  m.attr("__getattr__") = py::cpp_function([globals](const py::str& name) -> py::object {
    for (const char* wanted : kPassNames) {
      if (name.equal(py::str(wanted))) {
        // If the module is still absent, this import raises ModuleNotFoundError, which hasattr()
        // does not swallow as it does AttributeError.
        py::object found = py::module_::import(kPassesModule).attr(name);
        // Stored in the module's own dict, so the next access to this name is an ordinary hit and
        // skips the hook.
        globals[name] = found;
        return found;
      }
    }
    throw py::attribute_error("module 'tolvane._model_assembly' has no attribute '" + name.cast<std::string>() + "'");
  });
}

// One class, seven record maker names and five passes give 13 entries. Without this list `import
// *` would leave out the names with a leading underscore. The passes are listed even when not yet
// loaded, so `import *` then reaches them through __getattr__.
py::list all_names() {
  py::list names;
  names.append("ModelAssembly");
  for (const char* name : kRecordMakerNames) names.append(name);
  for (const char* name : kPassNames) names.append(name);
  return names;
}

// These shims turn the shared pointer that pybind11 delivers into the object the core method is
// given. They dereference it without a check and rely on the none(false) of the `stmt` argument
// below.
void on_job(ModelAssembly& a, const model::StatementPtr& s, std::int64_t n) { a.on_job(*s, n); }
void on_exec(ModelAssembly& a, const model::StatementPtr& s, std::int64_t n) { a.on_exec(*s, n); }
void on_dd(ModelAssembly& a, const model::StatementPtr& s, std::int64_t n) { a.on_dd(*s, n); }
void on_conditional(ModelAssembly& a, const model::StatementPtr& s, std::int64_t n) { a.on_conditional(*s, n); }
void on_unknown(ModelAssembly& a, const model::StatementPtr& s, std::int64_t n) { a.on_unknown(*s, n); }
void on_proc(ModelAssembly& a, const model::StatementPtr& s) { a.on_proc(*s); }
void on_set(ModelAssembly& a, const model::StatementPtr& s) { a.on_set(*s); }
void on_export(ModelAssembly& a, const model::StatementPtr& s) { a.on_export(*s); }
void on_jcllib(ModelAssembly& a, const model::StatementPtr& s) { a.on_jcllib(*s); }
void on_include(ModelAssembly& a, const model::StatementPtr& s) { a.on_include(*s); }
void on_jes(ModelAssembly& a, const model::StatementPtr& s) { a.on_jes(*s); }
void on_output(ModelAssembly& a, const model::StatementPtr& s) { a.on_output(*s); }
void on_xmit(ModelAssembly& a, const model::StatementPtr& s) { a.on_xmit(*s); }

}  // namespace

PYBIND11_MODULE(_model_assembly, m) {
  const tolvane::bindings::ModuleInit init;  // first: see python_boundary.hpp
  py::module_::import("tolvane.errors");
  py::module_::import("tolvane.model");
  const py::module_ record_makers = py::module_::import("tolvane._record_makers");

  py::class_<ModelAssembly> cls(m, "ModelAssembly");

  reexport(m, record_makers, kRecordMakerNames);
  reexport_passes(m);
  m.attr("logger") = py::module_::import("logging").attr("getLogger")("tolvane._model_assembly");
  m.attr("__all__") = all_names();

  // By default pybind11 would turn None into a null pointer; none(false) makes it a TypeError
  // before any shim runs.
  const auto stmt = py::arg("stmt").none(false);
  const auto line_num = py::arg("line_num");
  // The handlers change the job under assembly, which Python may hand to
  // an analysis on another thread meanwhile.
  const py::call_guard<tolvane::bindings::ModelWrite> writes;
  // The guard in `writes` is built after the arguments are converted and is gone before the result
  // becomes a Python object, so it spans just the C++ call.
  cls.def(py::init<>())
      .def_readwrite("job", &ModelAssembly::job)
      .def_readwrite("conditional_stack", &ModelAssembly::conditional_stack)
      .def_readwrite("current_step", &ModelAssembly::current_step)
      .def_readwrite("current_dd", &ModelAssembly::current_dd)
      .def_readwrite("inline_data_lines", &ModelAssembly::inline_data_lines)
      .def_readwrite("in_inline_data", &ModelAssembly::in_inline_data)
      .def_readwrite("current_procedure", &ModelAssembly::current_procedure)
      .def_readwrite("pending_procedures", &ModelAssembly::pending_procedures)
      .def_readwrite("current_delimiter", &ModelAssembly::current_delimiter)
      .def_readwrite("current_terminates_on_slash", &ModelAssembly::current_terminates_on_slash)
      .def_readwrite("orphaned_dds", &ModelAssembly::orphaned_dds)
      .def_readwrite("in_joblib_concat", &ModelAssembly::in_joblib_concat)
      .def_readwrite("pending_warnings", &ModelAssembly::pending_warnings)
      .def_readwrite("pending_spool_controls", &ModelAssembly::pending_spool_controls)
      .def_readwrite("pending_jes_typed", &ModelAssembly::pending_jes_typed)
      .def("consume_inline_data", &ModelAssembly::consume_inline_data, py::arg("line"), writes)
      .def("consume_implicit_sysin", &ModelAssembly::consume_implicit_sysin, py::arg("line"), line_num, writes)
      .def("handle_comment_line", &ModelAssembly::handle_comment_line, py::arg("line"), line_num, writes)
      .def("handle_statement", &ModelAssembly::handle_statement, stmt, line_num, writes)
      .def("finish", &ModelAssembly::finish, writes)
      .def("_warnings_sink", &ModelAssembly::warnings_sink, writes)
      .def("_flush_inline_data", &ModelAssembly::flush_inline_data, writes)
      .def("_on_job", &on_job, stmt, line_num, writes)
      .def("_on_exec", &on_exec, stmt, line_num, writes)
      .def("_on_dd", &on_dd, stmt, line_num, writes)
      .def("_on_conditional", &on_conditional, stmt, line_num, writes)
      .def("_on_unknown", &on_unknown, stmt, line_num, writes)
      .def("_on_proc", &on_proc, stmt, writes)
      .def("_on_pend", &ModelAssembly::on_pend, writes)
      .def("_on_set", &on_set, stmt, writes)
      .def("_on_export", &on_export, stmt, writes)
      .def("_on_jcllib", &on_jcllib, stmt, writes)
      .def("_on_include", &on_include, stmt, writes)
      .def("_on_jes", &on_jes, stmt, writes)
      .def("_on_output", &on_output, stmt, writes)
      .def("_on_xmit", &on_xmit, stmt, writes);
}
