// tolvane.host_symbols: system symbol providers and the shared default.
#include "common.hpp"
// (common.hpp first)
#include "tolvane/host_symbols.hpp"

namespace hs = tolvane::host_symbols;
namespace tb = tolvane::bindings;

namespace {

using Provider = hs::SystemSymbolProvider;
using ProviderPtr = std::shared_ptr<Provider>;

// Lets a Python subclass of the abstract provider answer get_symbol when C++ calls it through a
// Provider pointer. The pure form of the macro is used because the base has no C++ implementation
// to fall back on.
class PySystemSymbolProvider : public Provider {
 public:
  std::optional<std::string> get_symbol(const std::string& symbol_name) const override {
    TOLVANE_OVERRIDE_PURE(std::optional<std::string>, Provider, get_symbol, symbol_name);
  }
};

// Python subclasses of a concrete provider; T(T&&) lets the factories build
// the base and move it into the trampoline.
template <class T>
class PyConcrete : public T {
 public:
  using T::T;
  // pybind11 takes this constructor only when the Python type being built is a subclass. An
  // instance of the bound class itself keeps the plain T, so its virtual calls skip the Python
  // lookup.
  explicit PyConcrete(T&& base) : T(std::move(base)) {}
  std::optional<std::string> get_symbol(const std::string& symbol_name) const override {
    // Without a Python override the call falls back to T::get_symbol, so a subclass that only adds
    // methods still resolves symbols as T does.
    TOLVANE_OVERRIDE(std::optional<std::string>, T, get_symbol, symbol_name);
  }
};

// A provider handed to the core; a Python subclass stays alive with it.
ProviderPtr to_provider(const py::object& provider, const char* what) {
  // None passes the check and goes on to hold_python. The `what` text is the Python argument name,
  // "fallback" or "provider", so that the error points at the right parameter.
  if (!provider.is_none() && !py::isinstance<Provider>(provider)) {
    throw py::type_error(std::string(what) + " must be a SystemSymbolProvider or None, not " + tb::type_name(provider));
  }
  return tb::hold_python<Provider>(provider);
}

// Reads the symbols through items(), so any mapping with that method will do, and keeps its
// iteration order. None gives an empty list.
std::vector<std::pair<std::string, std::string>> to_symbols(const py::object& custom_symbols) {
  std::vector<std::pair<std::string, std::string>> out;
  if (custom_symbols.is_none()) return out;
  for (py::handle item : custom_symbols.attr("items")()) {
    const auto entry = py::reinterpret_borrow<py::tuple>(item);
    // Both halves are checked before either is converted: {"A": 1} raises TypeError instead of
    // storing the text of the number.
    if (!tb::is_str(entry[0]) || !tb::is_str(entry[1])) {
      throw py::type_error("custom symbol names and values must be str");
    }
    out.emplace_back(tb::utf8_of(entry[0]), tb::utf8_of(entry[1]));
  }
  return out;
}

py::dict to_dict(const tolvane::model::OrderedMap<std::string>& map) {
  py::dict out;
  for (const auto& [name, value] : map) out[py::str(name)] = py::str(value);
  return out;
}

// A callable giving a datetime-like object, read once by the constructor.
hs::Clock to_clock(const py::object& clock) {
  if (clock.is_none()) return {};
  // The callable is captured by value, so the returned clock owns a reference to it and can
  // outlive this call.
  return [clock] {
    // One call supplies all five fields. A call for each field could mix two moments, such as the
    // day from 23:59 with the hour and minute from 00:00.
    const py::object now = clock();
    return hs::LocalDateTime{now.attr("year").cast<int>(), now.attr("month").cast<int>(), now.attr("day").cast<int>(),
                             now.attr("hour").cast<int>(), now.attr("minute").cast<int>()};
  };
}

// The braces fill the options by position, so this order must match the order of their fields. The
// six strings share one type, and a swapped pair would still compile.
hs::RuntimeSystemSymbolProvider* make_runtime(std::optional<std::string> userid, std::optional<std::string> jobid,
                                              std::optional<std::string> jobname, std::optional<std::string> node,
                                              std::optional<std::string> sysplex, std::optional<std::string> clone,
                                              const py::object& clock) {
  return new hs::RuntimeSystemSymbolProvider({std::move(userid), std::move(jobid), std::move(jobname), std::move(node),
                                              std::move(sysplex), std::move(clone), to_clock(clock)});
}

// A named array with static storage, because a string literal cannot be a template argument of
// init_abstract.
constexpr char kGetSymbol[] = "get_symbol";

py::object module_getattr(const std::string& name) {
  // Python calls a module's __getattr__ only after normal lookup fails. The name is not stored in
  // the module, so each read asks the core again and follows a later set_default_provider.
  if (name == "_default_provider") return py::cast(hs::current_default_provider());
  // It has to be AttributeError: hasattr and getattr with a default rely on that type.
  throw py::attribute_error("module 'tolvane.host_symbols' has no attribute '" + name + "'");
}

}  // namespace

PYBIND11_MODULE(host_symbols, m) {
  const tolvane::bindings::ModuleInit init;  // first: see python_boundary.hpp
  py::module_::import("tolvane.errors");
  using Mock = hs::MockSystemSymbolProvider;
  using Runtime = hs::RuntimeSystemSymbolProvider;
  using Environment = hs::EnvironmentSystemSymbolProvider;

  // Registered before the three concrete classes, which name it as their base; pybind11 refuses a
  // base it does not know yet.
  py::class_<Provider, PySystemSymbolProvider, ProviderPtr> provider(m, "SystemSymbolProvider");
  py::class_<Mock, Provider, PyConcrete<Mock>, std::shared_ptr<Mock>> mock(m, "MockSystemSymbolProvider");
  py::class_<Runtime, Provider, PyConcrete<Runtime>, std::shared_ptr<Runtime>> runtime(m,
                                                                                       "RuntimeSystemSymbolProvider");
  py::class_<Environment, Provider, PyConcrete<Environment>, std::shared_ptr<Environment>> environment(
      m, "EnvironmentSystemSymbolProvider");

  // The get_symbol bound on the base returns None for any argument, so super().get_symbol(...) in
  // a direct Python subclass gives None instead of reaching the pure virtual.
  provider
      .def("__init__", &tolvane::bindings::init_abstract<PySystemSymbolProvider, kGetSymbol>,
           py::detail::is_new_style_constructor())
      .def(
          "get_symbol", [](const Provider&, const py::object&) { return py::none(); }, py::arg("symbol_name"))
      .def("has_symbol", &Provider::has_symbol, py::arg("symbol_name"));

  // The qualified Mock::get_symbol call bypasses virtual dispatch. A virtual call could return
  // through the trampoline to the Python override that had just called super(). Reading _symbols
  // builds a new dict, so editing that dict leaves the mock unchanged; set_symbol is the way to
  // change it.
  mock.def(py::init([](const py::object& custom) { return new Mock(to_symbols(custom)); }),
           py::arg("custom_symbols") = py::none())
      .def(
          "get_symbol", [](const Mock& self, const std::string& name) { return self.Mock::get_symbol(name); },
          py::arg("symbol_name"))
      .def("set_symbol", &Mock::set_symbol, py::arg("symbol_name"), py::arg("value"))
      .def_property_readonly("_symbols", [](const Mock& self) { return to_dict(self.symbols()); });

  runtime
      .def(py::init(&make_runtime), py::arg("userid") = py::none(), py::arg("jobid") = py::none(),
           py::arg("jobname") = py::none(), py::arg("node") = py::none(), py::arg("sysplex") = py::none(),
           py::arg("clone") = py::none(), py::kw_only(), py::arg("_clock") = py::none())
      .def(
          "get_symbol", [](const Runtime& self, const std::string& name) { return self.Runtime::get_symbol(name); },
          py::arg("symbol_name"))
      .def_readwrite("userid", &Runtime::userid)
      .def_readwrite("jobid", &Runtime::jobid)
      .def_readwrite("jobname", &Runtime::jobname)
      .def_readwrite("node", &Runtime::node)
      .def_readwrite("sysplex", &Runtime::sysplex)
      .def_readwrite("clone", &Runtime::clone)
      .def_property_readonly("_symbol_map", [](const Runtime& self) { return to_dict(self.symbol_map()); });

  environment
      .def(py::init([](std::string prefix, const py::object& fallback) {
             return new Environment(std::move(prefix), to_provider(fallback, "fallback"));
           }),
           py::arg("prefix") = "JCL_SYS_", py::arg("fallback") = py::none())
      .def(
          "get_symbol",
          [](const Environment& self, const std::string& name) { return self.Environment::get_symbol(name); },
          py::arg("symbol_name"))
      .def_readwrite("prefix", &Environment::prefix)
      .def_property(
          "fallback", [](const Environment& self) { return self.fallback; },
          [](Environment& self, const py::object& value) { self.fallback = to_provider(value, "fallback"); });

  m.def("get_default_provider", &hs::get_default_provider);
  m.def(
      "set_default_provider",
      [](const py::object& provider) { hs::set_default_provider(to_provider(provider, "provider")); },
      py::arg("provider"));
  m.def("__getattr__", &module_getattr);
}
