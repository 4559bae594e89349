// tolvane.explosion: SET symbol scope and substitution (HOST.md §8).
#include "common.hpp"
// common.hpp first

#include <memory>
#include <optional>
#include <string>

#include "tolvane/explosion.hpp"

namespace {

using tolvane::explosion::SymbolScope;
namespace model = tolvane::model;
namespace explosion = tolvane::explosion;

// A copy of the mapping; None gives an empty scope.
std::shared_ptr<SymbolScope> make_scope(const std::optional<model::StringMap>& set_symbols) {
  return std::make_shared<SymbolScope>(set_symbols.value_or(model::StringMap{}));
}

// Packs the two flags into the options argument by position. Both are bool, so their order matters
// and the compiler won't catch a swap: the Python defaults give {true, false}, and
// collapse_double_amp=True gives {true, true}.
std::string substitute_symbols_shim(const std::string& text, const SymbolScope& scope, bool allow_undefined,
                                    bool collapse_double_amp) {
  return explosion::substitute_symbols(text, scope, {allow_undefined, collapse_double_amp});
}

// dd is a mutable reference to the caller's object, so the substitution happens in place and
// nothing is returned. The shared_ptr keeps the warnings list alive for the length of the call
// while the callee only borrows the raw pointer. With warnings=None that pointer is null.
void substitute_dd_statement_shim(model::DDStatement& dd, const SymbolScope& scope, bool strict,
                                  const std::shared_ptr<model::StringList>& warnings, bool collapse_double_amp) {
  explosion::substitute_dd_statement(dd, scope, strict, warnings.get(), collapse_double_amp);
}

// Unlike the DD form, this takes params as const and hands back a map through a new return value,
// so callers must use the result. The warnings list is lent in the same way.
std::shared_ptr<model::ParamMap> substitute_parameters_dict_shim(const model::ParamMap& params,
                                                                 const SymbolScope& scope, bool strict,
                                                                 const std::shared_ptr<model::StringList>& warnings,
                                                                 bool collapse_double_amp) {
  return explosion::substitute_parameters_dict(params, scope, strict, warnings.get(), collapse_double_amp);
}

}  // namespace

PYBIND11_MODULE(explosion, m) {
  const tolvane::bindings::ModuleInit init;  // first: see python_boundary.hpp
  // A failed import throws here, so the init of this module fails before anything is registered.
  py::module_::import("tolvane.errors");
  py::module_::import("tolvane.model");

  // The shared_ptr holder has to match what make_scope returns, because pybind11 takes that
  // pointer over as the instance's holder.
  py::class_<SymbolScope, std::shared_ptr<SymbolScope>> scope(m, "SymbolScope");

  scope.def(py::init(&make_scope), py::kw_only(), py::arg("set_symbols") = py::none());
  // The lambda's deduced return type drops any reference, so Python is given a value of its own
  // and not a view into the scope.
  scope.def_property_readonly("set_symbols", [](const SymbolScope& s) { return s.set_symbols(); });

  // The flags are keyword-only, so a Python caller can't mix them up by position.
  m.def("substitute_symbols", &substitute_symbols_shim, py::arg("text"), py::arg("scope").none(false), py::kw_only(),
        py::arg("allow_undefined") = true, py::arg("collapse_double_amp") = false);
  // Registered with model_writes because dd is changed in place. The dict form below takes its map
  // as const and uses model_reads, so a change to either signature calls for another look at this
  // choice.
  m.def("substitute_dd_statement", &substitute_dd_statement_shim, tolvane::bindings::model_writes(),
        py::arg("dd").none(false), py::arg("scope").none(false), py::kw_only(), py::arg("strict") = false,
        py::arg("warnings") = py::none(), py::arg("collapse_double_amp") = false);
  m.def("substitute_parameters_dict", &substitute_parameters_dict_shim, tolvane::bindings::model_reads(),
        py::arg("params").none(false), py::arg("scope").none(false), py::kw_only(), py::arg("strict") = false,
        py::arg("warnings") = py::none(), py::arg("collapse_double_amp") = false);
}
