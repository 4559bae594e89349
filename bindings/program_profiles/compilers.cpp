// tolvane.program_profiles.compilers: the profile of COBOL, PL/I and assembler
// compile steps.
#include "common.hpp"
// common.hpp first
#include "profile.hpp"
#include "tolvane/program_profiles/compilers.hpp"

namespace {

namespace compilers = tolvane::program_profiles::compilers;

// A read-only view: the profile reads its own table, so a changed copy would
// change nothing.
py::object compiler_labels() {
  py::dict labels;
  for (const auto& [name, label] : compilers::COMPILER_LABELS) {
    labels[py::str(name.data(), name.size())] = py::str(label.data(), label.size());
  }
  return py::module_::import("types").attr("MappingProxyType")(labels);
}

}  // namespace

PYBIND11_MODULE(compilers, m) {
  const tolvane::bindings::ModuleInit init;  // first: see python_boundary.hpp
  tolvane::bindings::import_names(m, "tolvane.program_profiles.base", {"ProgramAnalysis", "ProgramProfile"});
  py::module_::import("tolvane.model");
  m.attr("_COMPILER_LABELS") = compiler_labels();
  tolvane::bindings::bind_profile<compilers::CompilerProfile>(m, "CompilerProfile");
}
