// tolvane.stock_routines: the built-in procedure templates.
#include "common.hpp"
// (common.hpp first)
#include "tolvane/stock_routines.hpp"

namespace sr = tolvane::stock_routines;

PYBIND11_MODULE(stock_routines, m) {
  const tolvane::bindings::ModuleInit init;  // first: see python_boundary.hpp
  // The loader classes are bound there; this module only hands them out.
  const py::module_ library = py::module_::import("tolvane.routine_library");
  m.attr("ProcedureLoader") = library.attr("ProcedureLoader");
  m.attr("DictProcedureLoader") = library.attr("DictProcedureLoader");

  for (const auto& [name, text] : sr::private_texts()) m.attr(name.c_str()) = py::str(text);
  // The table holds the very str objects of the private constants.
  py::dict table;
  for (const auto& [name, text] : sr::builtin_utility_procs()) table[py::str(name)] = m.attr(("_" + name).c_str());
  m.attr("BUILTIN_UTILITY_PROCS") = table;

  m.def("create_builtin_routine_library", &sr::create_builtin_routine_library);
}
