// tolvane.query_scan: SQL lines in the in-stream data of steps and jobs, and
// the programs that count as DB2 programs.
#include "common.hpp"
// common.hpp first

#include <string>
#include <string_view>
#include <vector>

#include "tolvane/query_scan.hpp"

namespace {

namespace model = tolvane::model;
namespace qs = tolvane::query_scan;
namespace tb = tolvane::bindings;

// The Python face of a step's result: a mutable record whose fields hold
// any value, as a dataclass's do, so a caller appending to sql_statements
// changes the record itself.
struct PyResult {
  // The braced returns in make_result and to_python fill these fields by position. All four are
  // py::object, so swapping two of them here would still compile and silently mix up the values.
  py::object step_name = py::none();
  py::object program = py::none();
  py::object is_db2_program = py::bool_(false);
  py::object sql_statements = py::list();
};

// The length is passed because a string_view need not end in a null byte. The bytes are decoded as
// UTF-8, and invalid ones raise.
py::str str_of(std::string_view s) { return {s.data(), s.size()}; }

// An absent value becomes None, while a present but empty string stays "", so Python can tell the
// two apart.
py::object optional_str(const std::optional<std::string>& s) {
  return s ? py::object(py::str(*s)) : py::object(py::none());
}

// Values are stored as given, without a type check or copy: a list passed in stays shared with the
// caller, and a tuple stays a tuple.
PyResult make_result(py::object step_name, py::object program, py::object is_db2_program, py::object sql_statements) {
  // None stands for "not given", as in the model's constructors: a new list.
  return {std::move(step_name), std::move(program), std::move(is_db2_program),
          sql_statements.is_none() ? py::list() : std::move(sql_statements)};
}

PyResult to_python(const qs::SQLDetectionResult& result) {
  // A list made with a size starts with empty slots, so the loop has to fill every index before
  // Python sees it.
  py::list statements(result.sql_statements.size());
  for (std::size_t i = 0; i < result.sql_statements.size(); ++i) {
    const auto& s = result.sql_statements[i];
    // The order is part of the contract: sql_categories reads the category at index 1.
    statements[i] = py::make_tuple(str_of(s.keyword), str_of(s.category), optional_str(s.dd_name));
  }
  return {optional_str(result.step_name), optional_str(result.program), py::bool_(result.is_db2_program),
          std::move(statements)};
}

py::list hits_to_python(const std::vector<qs::SQLHit>& hits) {
  py::list out(hits.size());
  for (std::size_t i = 0; i < hits.size(); ++i)
    out[i] = py::make_tuple(str_of(hits[i].keyword), str_of(hits[i].category));
  return out;
}

// Read from the fields on every access, whatever a caller stored there.
bool has_sql(const PyResult& r) { return py::bool_(r.is_db2_program) || py::bool_(r.sql_statements); }

// Duplicates collapse, so three statements in two categories give two entries. Statements stored
// by a caller must be indexable with a hashable item at 1, or the access raises.
py::frozenset sql_categories(const PyResult& r) {
  py::set out;
  for (py::handle statement : r.sql_statements) out.add(statement[py::int_(1)]);
  return py::frozenset(out);
}

py::str expect_text(py::handle text) {
  if (!tb::is_str(text)) throw py::type_error("text must be str, not " + tb::type_name(text));
  return py::reinterpret_borrow<py::str>(text);
}

// None means the step has no program and answers False without a lookup; any other non-str raises
// TypeError.
bool is_db2_program_shim(py::handle program_name) {
  if (program_name.is_none()) return false;
  if (!tb::is_str(program_name))
    throw py::type_error("program_name must be str or None, not " + tb::type_name(program_name));
  return qs::is_db2_program(tb::utf8_of(program_name));
}

py::list detect_sql_in_text_shim(py::handle text) {
  // `text` is the caller's argument: the str, and so its UTF-8 view, outlives the call.
  const std::string_view view = tb::utf8_view(expect_text(text));
  // The lambda captures only a pointer and a length and touches no Python object, as it must
  // without the GIL. The hits become Python tuples only after it returns.
  return hits_to_python(tb::without_gil([view] { return qs::detect_sql_in_text(view); }));
}

py::list detect_sql_in_dd_shim(const model::DDPtr& dd) {
  return hits_to_python(tb::model_read([&dd] { return qs::detect_sql_in_dd(*dd); }));
}

PyResult detect_sql_in_step_shim(const model::StepPtr& step) {
  return to_python(tb::model_read([&step] { return qs::detect_sql_in_step(*step); }));
}

py::list detect_sql_in_job_shim(const model::JobPtr& job) {
  const auto results = tb::model_read([&job] { return qs::detect_sql_in_job(*job); });
  py::list out(results.size());
  // Casting the temporary moves it into a new Python-owned record, which needs PyResult to be
  // registered with pybind11 first.
  for (std::size_t i = 0; i < results.size(); ++i) out[i] = py::cast(to_python(results[i]));
  return out;
}

py::frozenset db2_programs() {
  py::set out;
  for (auto name : qs::DB2_PROGRAMS) out.add(str_of(name));
  return py::frozenset(out);
}

py::list keyword_table() {
  py::list out;
  for (const auto& entry : qs::SQL_STATEMENT_PATTERNS)
    out.append(py::make_tuple(str_of(entry.keyword), str_of(entry.category)));
  return out;
}

// If a keyword occurs twice in the table, the later category wins here, whereas keyword_table
// keeps both rows in order.
py::dict keyword_categories() {
  py::dict out;
  for (const auto& entry : qs::SQL_STATEMENT_PATTERNS) out[str_of(entry.keyword)] = str_of(entry.category);
  return out;
}

}  // namespace

PYBIND11_MODULE(query_scan, m) {
  const tolvane::bindings::ModuleInit init;  // first: see python_boundary.hpp
  m.doc() = "SQL in the in-stream data of JCL steps, and the DB2 programs.";
  py::module_::import("tolvane.errors");
  py::module_::import("tolvane.model");

  py::class_<PyResult> result(m, "SQLDetectionResult");

  // These four attributes are built once at import from the C++ tables. The scan functions below
  // don't read them, so changing them from Python does not alter a scan.
  m.attr("DB2_PROGRAMS") = db2_programs();
  m.attr("_SQL_STATEMENT_PATTERNS") = keyword_table();
  const py::module_ re = py::module_::import("re");
  m.attr("_SQL_KW_RE") = re.attr("compile")(py::str(qs::sql_keyword_pattern()), re.attr("IGNORECASE"));
  m.attr("_KW_CATEGORY") = keyword_categories();

  result
      .def(py::init(&make_result), py::arg("step_name") = py::none(), py::arg("program") = py::none(),
           py::arg("is_db2_program") = false, py::arg("sql_statements") = py::none())
      .def_readwrite("step_name", &PyResult::step_name)
      .def_readwrite("program", &PyResult::program)
      .def_readwrite("is_db2_program", &PyResult::is_db2_program)
      .def_readwrite("sql_statements", &PyResult::sql_statements)
      .def_property_readonly("has_sql", &has_sql)
      .def_property_readonly("sql_categories", &sql_categories);
  tb::def_record(result, {"step_name", "program", "is_db2_program", "sql_statements"});

  m.def("is_db2_program", &is_db2_program_shim, py::arg("program_name"));
  m.def("detect_sql_in_text", &detect_sql_in_text_shim, py::arg("text"));
  // Refusing None here lets the dd, step and job shims dereference their pointers without a null
  // check.
  m.def("detect_sql_in_dd", &detect_sql_in_dd_shim, py::arg("dd").none(false));
  m.def("detect_sql_in_step", &detect_sql_in_step_shim, py::arg("step").none(false));
  m.def("detect_sql_in_job", &detect_sql_in_job_shim, py::arg("job").none(false));
}
