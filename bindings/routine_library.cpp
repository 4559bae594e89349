// tolvane.routine_library: procedure loaders and the default fallback chain.
#include "common.hpp"
// (common.hpp first) Base paths and file paths cross as pathlib.Path.
#include <pybind11/stl/filesystem.h>

#include "tolvane/routine_library.hpp"

namespace rl = tolvane::routine_library;
namespace model = tolvane::model;
namespace tb = tolvane::bindings;
namespace fs = std::filesystem;

namespace {

using Loader = rl::ProcedureLoader;

// The Python class name of a Python subclass instance, for the chain's debug line.
std::string python_class_name(const Loader* self) {
  // Casting and reading the type name touch Python objects, so the GIL is taken here rather than
  // demanded of whoever calls class_name().
  const tb::GilTaken gil;
  // The loader already has a Python wrapper, and py::cast on its pointer finds that wrapper again,
  // so the name is that of the actual Python class.
  return tb::type_name(py::cast(self));
}

// Overrides written in Python. A JCL error they raise becomes the core's C++
// type, so the core's catch clauses see it (HOST.md §2).
#define TOLVANE_LOADER_OVERRIDES(OVERRIDE_LOAD, Base)                                                    \
  model::ProcedurePtr load_procedure(const std::string& name, const rl::Libraries& libraries) override { \
    try {                                                                                                \
      OVERRIDE_LOAD(model::ProcedurePtr, Base, load_procedure, name, libraries);                         \
    } catch (py::error_already_set & e) {                                                                \
      tb::rethrow_as_core(e);                                                                            \
    }                                                                                                    \
  }                                                                                                      \
  bool has_procedure(const std::string& name, const rl::Libraries& libraries) override {                 \
    try {                                                                                                \
      TOLVANE_OVERRIDE(bool, Base, has_procedure, name, libraries);                                      \
    } catch (py::error_already_set & e) {                                                                \
      tb::rethrow_as_core(e);                                                                            \
    }                                                                                                    \
  }                                                                                                      \
  [[nodiscard]] std::string class_name() const override { return python_class_name(this); }

// Stands in for ProcedureLoader when a Python class derives from it directly. load_procedure uses
// the pure form, so the Python class has to supply it; has_procedure falls back to Loader's own
// body when there is no override.
class PyProcedureLoader : public Loader {
 public:
  TOLVANE_LOADER_OVERRIDES(TOLVANE_OVERRIDE_PURE, Loader)
};

// The same for the concrete loaders. pybind11 creates a PyConcrete<T> instead of a T when a Python
// subclass is instantiated, so that virtual calls from the core reach its overrides; methods it
// leaves alone run T's own body. The inherited constructors let py::init build either type from
// the same arguments.
template <class T>
class PyConcrete : public T {
 public:
  using T::T;
  TOLVANE_LOADER_OVERRIDES(TOLVANE_OVERRIDE, T)
};

#undef TOLVANE_LOADER_OVERRIDES

// Keeps "no list given" apart from "an empty list given": None becomes nullopt, [] becomes an
// empty LibraryList. Order and duplicates are kept, so ["B", "A", "B"] gives three names.
rl::Libraries to_libraries(const py::object& libraries) {
  if (libraries.is_none()) return std::nullopt;
  rl::LibraryList names;
  for (py::handle item : libraries) {
    if (!tb::is_str(item)) throw py::type_error("library name must be str, not " + tb::type_name(item));
    names.push_back(tb::utf8_of(item));
  }
  return names;
}

// Turns a mapping into (name, text) pairs in the order in which items() yields them. A None text
// and an empty text stay different: {"A": None, "B": ""} gives A with nullopt and B with an empty
// string. A wrong type raises TypeError before a loader is built from the pairs.
std::vector<rl::ProcedureText> to_texts(const py::object& data) {
  std::vector<rl::ProcedureText> out;
  for (py::handle item : data.attr("items")()) {
    // reinterpret_borrow takes a reference but does not check the type, so items() must yield
    // two-element tuples, as dict.items() does.
    const auto entry = py::reinterpret_borrow<py::tuple>(item);
    if (!tb::is_str(entry[0])) throw py::type_error("procedure name must be str, not " + tb::type_name(entry[0]));
    if (entry[1].is_none()) {
      out.emplace_back(tb::utf8_of(entry[0]), std::nullopt);
    } else if (tb::is_str(entry[1])) {
      out.emplace_back(tb::utf8_of(entry[0]), tb::utf8_of(entry[1]));
    } else {
      throw py::type_error("procedure text must be str or None, not " + tb::type_name(entry[1]));
    }
  }
  return out;
}

// Python loaders stay alive while the chain holds them.
std::shared_ptr<rl::LoaderList> to_loaders(const py::object& loaders) {
  // Order and repeats of the iterable carry over to the chain. The list is complete before the
  // chain's constructor runs, so a wrong element leaves no half-made chain behind.
  auto out = std::make_shared<rl::LoaderList>();
  for (py::handle item : loaders) {
    if (!py::isinstance<Loader>(item)) throw py::type_error("expected ProcedureLoader, not " + tb::type_name(item));
    // A shared_ptr to the C++ part does not by itself keep the Python part of a subclass instance
    // alive, and without that part its overrides could no longer be found.
    out->push_back(tb::hold_python<Loader>(item));
  }
  return out;
}

// Builds a new list on each read, so appending to the result in Python does not change the chain.
// The elements are not copies: casting a shared_ptr whose object already has a Python wrapper
// returns that wrapper.
py::list loaders_list(const rl::CompositeProcedureLoader& chain) {
  py::list out;
  for (const auto& loader : *chain.loaders()) out.append(py::cast(loader));
  return out;
}

// A snapshot: entries added to the map later do not show in a dict already handed out. Python
// dicts keep insertion order, so the map's iteration order survives.
template <class V>
py::dict to_dict(const model::OrderedMap<V>& map) {
  py::dict out;
  for (const auto& [key, value] : map) out[py::str(key)] = py::cast(value);
  return out;
}

// {(NAME, (library, ...)): Procedure or None}
py::dict cache_dict(const rl::LookupCache<model::ProcedurePtr>& cache) {
  py::dict out;
  // Dict keys must be hashable, hence the tuple for the libraries; a list would be refused. A
  // lookup of P in A and B appears under ("P", ("A", "B")), and a null ProcedurePtr shows as None.
  for (const auto& [key, proc] : cache)
    out[py::make_tuple(key.first, py::tuple(py::cast(key.second)))] = py::cast(proc);
  return out;
}

// A named array because a string literal cannot be a template argument, which init_abstract needs.
// The attribute lookup in has_procedure uses the same constant, so the two cannot drift apart.
constexpr char kLoadProcedure[] = "load_procedure";

// The import runs before the core builds a loader, so a failing import raises to the Python caller
// with nothing made. Repeated calls are cheap, since Python then finds the module in sys.modules.
std::shared_ptr<Loader> create_default_loader_shim(const std::shared_ptr<model::ProcedureList>& inline_procedures,
                                                   const std::optional<fs::path>& base_path, bool include_jcllib,
                                                   bool include_builtins) {
  // The built-in procedures module is loaded only when it is wanted.
  if (include_builtins) py::module_::import("tolvane.stock_routines");
  return rl::create_default_loader(inline_procedures, base_path, include_jcllib, include_builtins);
}

}  // namespace

// Order matters in this body: imports that supply types, then the class declarations, then the
// methods. pybind11 refuses a class whose C++ base is not yet registered, and it can put Python
// names into a signature only for types known when def runs.
PYBIND11_MODULE(routine_library, m) {
  const tolvane::bindings::ModuleInit init;  // first: see python_boundary.hpp
  py::module_::import("tolvane.errors");
  py::module_::import("tolvane.model");

  py::class_<Loader, PyProcedureLoader, std::shared_ptr<Loader>> loader(m, "ProcedureLoader");
  py::class_<rl::InlineProcedureLoader, Loader, PyConcrete<rl::InlineProcedureLoader>,
             std::shared_ptr<rl::InlineProcedureLoader>>
      inline_loader(m, "InlineProcedureLoader");
  py::class_<rl::DictProcedureLoader, Loader, PyConcrete<rl::DictProcedureLoader>,
             std::shared_ptr<rl::DictProcedureLoader>>
      dict_loader(m, "DictProcedureLoader");
  py::class_<rl::JCLLIBProcedureLoader, Loader, PyConcrete<rl::JCLLIBProcedureLoader>,
             std::shared_ptr<rl::JCLLIBProcedureLoader>>
      jcllib_loader(m, "JCLLIBProcedureLoader");
  py::class_<rl::CompositeProcedureLoader, Loader, PyConcrete<rl::CompositeProcedureLoader>,
             std::shared_ptr<rl::CompositeProcedureLoader>>
      chain(m, "CompositeProcedureLoader");
  tb::register_late_type<Loader>(tb::kProcedureLoader);

  // The bound load_procedure answers None for whatever it is given and converts no argument. It is
  // what super().load_procedure(...) reaches from a Python class derived directly from
  // ProcedureLoader.
  loader
      .def("__init__", &tolvane::bindings::init_abstract<PyProcedureLoader, kLoadProcedure>,
           py::detail::is_new_style_constructor())
      .def(
          "load_procedure", [](const Loader&, const py::object&, const py::object&) { return py::none(); },
          py::arg("name"), py::arg("libraries") = py::none())
      .def(
          "has_procedure",
          // A load through the object's own load_procedure, with the arguments
          // as given: a None name reaches the in-memory loader, which answers None.
          [](const py::object& self, const py::object& name, const py::object& libraries) {
            // The lookup goes through Python, so a subclass override is the one that runs. Only
            // None counts as absent; another falsy result still gives True. The inline, dict and
            // JCLLIB loaders inherit this method, while the chain binds its own.
            return !self.attr(kLoadProcedure)(name, libraries).is_none();
          },
          py::arg("name"), py::arg("libraries") = py::none());

  inline_loader.def(py::init<const model::ProcedureList&>(), py::arg("procedures"))
      .def(
          "load_procedure",
          [](rl::InlineProcedureLoader& self, const std::string& name, const py::object& libraries) {
            // The qualified name switches virtual dispatch off. A Python override may call
            // super().load_procedure(), and a virtual call would then enter the trampoline and
            // look for that override again instead of going straight to the C++ body. The other
            // concrete bindings do the same.
            return self.rl::InlineProcedureLoader::load_procedure(name, to_libraries(libraries));
          },
          py::arg("name"), py::arg("libraries") = py::none())
      .def_property_readonly("_procedures",
                             [](const rl::InlineProcedureLoader& self) { return to_dict(self.procedures()); });

  // The first factory serves DictProcedureLoader itself, the second its Python subclasses, which
  // need the PyConcrete object for their overrides to be seen. The chain's constructor below
  // follows the same pattern.
  dict_loader
      .def(py::init([](const py::object& data) { return new rl::DictProcedureLoader(to_texts(data)); },
                    [](const py::object& data) { return new PyConcrete<rl::DictProcedureLoader>(to_texts(data)); }),
           py::arg("data"))
      .def(
          "load_procedure",
          // A None name is one without text, as the empty name is.
          [](rl::DictProcedureLoader& self, const std::optional<std::string>& name, const py::object& libraries) {
            // The libraries are still checked when the name is None, so load_procedure(None, [5])
            // raises TypeError instead of answering None.
            return self.rl::DictProcedureLoader::load_procedure(name.value_or(""), to_libraries(libraries));
          },
          py::arg("name"), py::arg("libraries") = py::none())
      .def("_parse_proc_content", &rl::DictProcedureLoader::parse_proc_content, py::arg("content"),
           py::arg("proc_name"))
      .def_property_readonly("_content", [](const rl::DictProcedureLoader& self) { return to_dict(self.content()); })
      .def_property_readonly("_parsed", [](const rl::DictProcedureLoader& self) { return to_dict(self.parsed()); });

  jcllib_loader.def(py::init<const std::optional<fs::path>&>(), py::arg("base_path") = py::none())
      .def(
          "load_procedure",
          [](rl::JCLLIBProcedureLoader& self, const std::string& name, const py::object& libraries) {
            return self.rl::JCLLIBProcedureLoader::load_procedure(name, to_libraries(libraries));
          },
          py::arg("name"), py::arg("libraries") = py::none())
      .def("list_all_procedures",
           [](const rl::JCLLIBProcedureLoader& self) { return to_dict(self.list_all_procedures()); })
      .def("_load_from_library", &rl::JCLLIBProcedureLoader::load_from_library, py::arg("name"), py::arg("library"))
      .def("_parse_procedure_file", &rl::JCLLIBProcedureLoader::parse_procedure_file, py::arg("file_path"),
           py::arg("proc_name"))
      .def_property_readonly("base_path", &rl::JCLLIBProcedureLoader::base_path)
      .def_property_readonly("_cache", [](const rl::JCLLIBProcedureLoader& self) { return cache_dict(self.cache()); });

  chain
      .def(py::init([](const py::object& loaders) { return new rl::CompositeProcedureLoader(to_loaders(loaders)); },
                    [](const py::object& loaders) {
                      return new PyConcrete<rl::CompositeProcedureLoader>(to_loaders(loaders));
                    }),
           py::arg("loaders"))
      .def(
          "load_procedure",
          [](rl::CompositeProcedureLoader& self, const std::string& name, const py::object& libraries) {
            return self.rl::CompositeProcedureLoader::load_procedure(name, to_libraries(libraries));
          },
          py::arg("name"), py::arg("libraries") = py::none())
      .def(
          "has_procedure",
          [](rl::CompositeProcedureLoader& self, const std::string& name, const py::object& libraries) {
            // Replaces the inherited load-and-compare with the core's own answer. Unlike the
            // inherited method, this one takes the name as a str, so None raises TypeError.
            return self.rl::CompositeProcedureLoader::has_procedure(name, to_libraries(libraries));
          },
          py::arg("name"), py::arg("libraries") = py::none())
      .def_property_readonly("loaders", &loaders_list)
      .def_property_readonly("_cache",
                             [](const rl::CompositeProcedureLoader& self) { return cache_dict(self.cache()); });

  m.def("create_default_loader", &create_default_loader_shim, py::arg("inline_procedures"),
        py::arg("base_path") = py::none(), py::arg("include_jcllib") = true, py::arg("include_builtins") = true);
  m.def("_build_procedure_from_content", &rl::build_procedure_from_content, py::arg("content"), py::arg("proc_name"));
  m.attr("logger") = py::module_::import("logging").attr("getLogger")("tolvane.routine_library");

  // The names this module takes from the host when it is loaded.
  m.attr("Procedure") = py::module_::import("tolvane.model").attr("Procedure");
  // The attributes are fetched during import, so a missing one makes the import fail at once.
  // Rebinding a name in tolvane.errors or tolvane.utils later does not change the one held here.
  const py::module_ errors = py::module_::import("tolvane.errors");
  m.attr("JCLSyntaxError") = errors.attr("JCLSyntaxError");
  m.attr("JCLValidationError") = errors.attr("JCLValidationError");
  const py::module_ utils = py::module_::import("tolvane.utils");
  m.attr("_read_file_with_fallback") = utils.attr("_read_file_with_fallback");
  m.attr("is_within_directory") = utils.attr("is_within_directory");
}
