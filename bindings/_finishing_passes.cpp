// tolvane._finishing_passes: the passes the parse loop runs on a finished job.
#include "common.hpp"
// common.hpp first

#include <optional>
#include <string>
#include <vector>

#include "tolvane/finishing_passes.hpp"

namespace {

namespace model = tolvane::model;
namespace passes = tolvane::finishing_passes;
using tolvane::bindings::is_str;
using tolvane::bindings::utf8_of;

// A list gives its items in their str() form, a str one item; any other
// value names no OUTPUT statement.
std::vector<std::string> extract_output_ref_names_shim(py::handle value) {
  // Only a list or a subclass of it counts here; a tuple such as ("A", "B") matches neither test
  // and ends in the empty result.
  if (PyList_Check(value.ptr())) {
    std::vector<std::string> items;
    // Going through str() means items need not be strings: ["OUT1", 5] becomes "OUT1" and "5", and
    // None becomes "None". An exception from an item's __str__ passes on to the Python caller.
    for (py::handle item : value) items.push_back(utf8_of(py::str(item)));
    return passes::extract_output_ref_names(model::ParamValue(std::move(items)));
  }
  if (is_str(value)) return passes::extract_output_ref_names(model::ParamValue(utf8_of(value)));
  return {};
}

// proc_base_path: str, bytes, os.PathLike or None.
void load_external_procedures_shim(const model::JobPtr& job, bool strict_mode, py::handle proc_base_path,
                                   bool enable_external_procs) {
  // None leaves this as nullopt, so the pass can tell a path that was not given from one that was.
  std::optional<std::string> base_path;
  if (!proc_base_path.is_none()) base_path = tolvane::bindings::fs_path(proc_base_path).string();
  passes::load_external_procedures(job, strict_mode, base_path, enable_external_procs);
}

}  // namespace

PYBIND11_MODULE(_finishing_passes, m) {
  const tolvane::bindings::ModuleInit init;  // first: see python_boundary.hpp
  const py::module_ errors = py::module_::import("tolvane.errors");
  const py::module_ model_module = py::module_::import("tolvane.model");
  const py::module_ record_makers = py::module_::import("tolvane._record_makers");

  // These names are the same objects the source modules hold, so an except clause or isinstance
  // test matches through either module. They are bound once, at import; rebinding the name in the
  // source module later does not change it here.
  m.attr("_has_unresolved_symbol_ref") = record_makers.attr("_has_unresolved_symbol_ref");
  m.attr("JCLStructureError") = errors.attr("JCLStructureError");
  m.attr("JCLSyntaxError") = errors.attr("JCLSyntaxError");
  m.attr("Job") = model_module.attr("Job");
  m.attr("Step") = model_module.attr("Step");
  m.attr("logger") = py::module_::import("logging").attr("getLogger")("tolvane._finishing_passes");

  m.def("_extract_output_ref_names", &extract_output_ref_names_shim, py::arg("value"));
  m.def("_resolve_output_refs", &passes::resolve_output_refs, tolvane::bindings::model_writes(), py::arg("job"));
  // none(false) turns a None job into a TypeError before the shim runs, so it never gets a null
  // JobPtr. No argument has a default, so callers pass all four.
  m.def("load_external_procedures", &load_external_procedures_shim, tolvane::bindings::model_writes(),
        py::arg("job").none(false), py::arg("strict_mode"), py::arg("proc_base_path"),
        py::arg("enable_external_procs"));
  m.def("resolve_set_symbols", &passes::resolve_set_symbols, tolvane::bindings::model_writes(),
        py::arg("job").none(false));
  m.def("enforce_strict_dd_structure", &passes::enforce_strict_dd_structure, py::arg("content"));
}
