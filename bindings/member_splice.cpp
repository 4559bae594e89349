// tolvane.member_splice: INCLUDE member loaders and INCLUDE expansion.
#include "common.hpp"
// (common.hpp first) Candidate paths cross as pathlib.Path; no other module
// exchanges paths with this one.
#include <pybind11/stl/filesystem.h>

#include "tolvane/member_splice.hpp"

namespace ms = tolvane::member_splice;
namespace tb = tolvane::bindings;
namespace fs = std::filesystem;

namespace {

using MemberList = std::vector<std::pair<std::string, std::optional<std::string>>>;

// Routes C++ calls of load_member to a Python subclass. The pure macro fits because the interface
// offers no C++ body to fall back on.
class PyIncludeMemberLoader : public ms::IncludeMemberLoader {
 public:
  std::optional<std::string> load_member(const std::string& member_name,
                                         const ms::Libraries& libraries) const override {
    TOLVANE_OVERRIDE_PURE(std::optional<std::string>, ms::IncludeMemberLoader, load_member, member_name, libraries);
  }
};

class PyDictMemberLoader : public ms::DictMemberLoader {
 public:
  using ms::DictMemberLoader::DictMemberLoader;
  // Needed because the binding's factory returns a plain DictMemberLoader, which pybind11 moves
  // into this class for a Python subclass. PyJCLLIBMemberLoader needs no such constructor: its
  // py::init builds the trampoline directly through the inherited ones.
  explicit PyDictMemberLoader(ms::DictMemberLoader&& base) : ms::DictMemberLoader(std::move(base)) {}
  std::optional<std::string> load_member(const std::string& member_name,
                                         const ms::Libraries& libraries) const override {
    TOLVANE_OVERRIDE(std::optional<std::string>, ms::DictMemberLoader, load_member, member_name, libraries);
  }
};

class PyJCLLIBMemberLoader : public ms::JCLLIBMemberLoader {
 public:
  using ms::JCLLIBMemberLoader::JCLLIBMemberLoader;
  std::vector<fs::path> candidate_paths(const std::string& member_name, const ms::Libraries& libraries) const override {
    // The Python method has a leading underscore and the C++ one does not, so the macro that takes
    // both names is used. An override written in Python must be called _candidate_paths to be
    // found.
    TOLVANE_OVERRIDE_NAME(std::vector<fs::path>, ms::JCLLIBMemberLoader, "_candidate_paths", candidate_paths,
                          member_name, libraries);
  }
  std::optional<std::string> load_member(const std::string& member_name,
                                         const ms::Libraries& libraries) const override {
    TOLVANE_OVERRIDE(std::optional<std::string>, ms::JCLLIBMemberLoader, load_member, member_name, libraries);
  }
};

// Any object with load_member serves resolve_includes; it receives the
// libraries object exactly as the caller gave it.
class PythonLoader : public ms::IncludeMemberLoader {
 public:
  PythonLoader(py::object loader, py::object libraries)
      : loader_(std::move(loader)), libraries_(std::move(libraries)) {}
  // The C++ libraries argument is ignored in favour of libraries_. Converting to ms::Libraries and
  // back would lose the caller's own object.
  std::optional<std::string> load_member(const std::string& member_name, const ms::Libraries&) const override {
    py::object text = tb::call_method_out(loader_, "load_member", member_name, libraries_);
    // None becomes nullopt and a str is copied out as UTF-8; any other result, bytes included,
    // raises TypeError.
    if (text.is_none()) return std::nullopt;
    if (!tb::is_str(text)) throw py::type_error("load_member must return str or None, not " + tb::type_name(text));
    return tb::utf8_of(text);
  }

 private:
  py::object loader_;
  py::object libraries_;
};

// None and an empty iterable stay distinct: None gives nullopt, while [] gives a present but empty
// vector.
ms::Libraries to_libraries(const py::object& libraries) {
  if (libraries.is_none()) return std::nullopt;
  std::vector<std::string> names;
  for (py::handle item : libraries) {
    if (!tb::is_str(item)) throw py::type_error("library name must be str, not " + tb::type_name(item));
    names.push_back(tb::utf8_of(item));
  }
  return names;
}

MemberList to_members(const py::object& members) {
  // Checked first so that None gives a clear TypeError rather than an AttributeError about a
  // missing items().
  if (members.is_none()) throw py::type_error("members must be a mapping, not NoneType");
  MemberList out;
  for (py::handle item : members.attr("items")()) {
    const auto entry = py::reinterpret_borrow<py::tuple>(item);
    if (!tb::is_str(entry[0])) throw py::type_error("member name must be str, not " + tb::type_name(entry[0]));
    // A name whose text is None is kept, not dropped: {"A": None} yields the pair ("A", nullopt).
    if (entry[1].is_none()) {
      out.emplace_back(tb::utf8_of(entry[0]), std::nullopt);
    } else if (tb::is_str(entry[1])) {
      out.emplace_back(tb::utf8_of(entry[0]), tb::utf8_of(entry[1]));
    } else {
      throw py::type_error("member text must be str, not " + tb::type_name(entry[1]));
    }
  }
  return out;
}

py::dict members_dict(const ms::DictMemberLoader& loader) {
  py::dict out;
  // The cast turns a nullopt text back into None, mirroring to_members. The dict is new on each
  // read, so editing it does not change the loader.
  for (const auto& [name, text] : loader.members()) out[py::str(name)] = py::cast(text);
  return out;
}

constexpr char kLoadMember[] = "load_member";

py::object resolve_includes_shim(py::str content, py::object loader, py::object libraries, std::int64_t max_depth,
                                 std::int64_t depth, py::object collected) {
  // At the limit the caller gets back the same str object, and neither the loader nor `collected`
  // is touched.
  if (ms::at_depth_limit(depth, max_depth)) return content;
  // The adapter lives on the stack for the whole expansion and owns references to both objects.
  // The core is then given nullopt for the libraries, since the adapter already carries the real
  // ones.
  const PythonLoader adapter(std::move(loader), std::move(libraries));
  // Left empty when the caller passed no `collected`. Otherwise each reported name goes to its
  // append method, so a list or any object with append works. Capturing by reference is enough
  // because `collected` is a parameter of this same call.
  ms::CollectFn collect;
  if (!collected.is_none())
    collect = [&collected](const std::string& name) { tb::call_method_out(collected, "append", name); };
  return py::str(ms::resolve_includes(tb::utf8_of(content), adapter, std::nullopt, max_depth, depth, collect));
}

}  // namespace

PYBIND11_MODULE(member_splice, m) {
  const tolvane::bindings::ModuleInit init;  // first: see python_boundary.hpp
  const tolvane::bindings::InstancesMadeByInit made_by_init(m);
  py::module_::import("tolvane.errors");

  // The interface comes first because both concrete loaders name it as their base.
  py::class_<ms::IncludeMemberLoader, PyIncludeMemberLoader, std::shared_ptr<ms::IncludeMemberLoader>> loader(
      m, "IncludeMemberLoader");
  py::class_<ms::DictMemberLoader, ms::IncludeMemberLoader, PyDictMemberLoader, std::shared_ptr<ms::DictMemberLoader>>
      dict_loader(m, "DictMemberLoader");
  py::class_<ms::JCLLIBMemberLoader, ms::IncludeMemberLoader, PyJCLLIBMemberLoader,
             std::shared_ptr<ms::JCLLIBMemberLoader>>
      jcllib_loader(m, "JCLLIBMemberLoader");

  // The base load_member takes any arguments and returns None, which gives
  // super().load_member(...) a result in a direct Python subclass.
  loader
      .def("__init__", &tolvane::bindings::init_abstract<PyIncludeMemberLoader, kLoadMember>,
           py::detail::is_new_style_constructor())
      .def(
          "load_member",
          [](const ms::IncludeMemberLoader&, const py::object&, const py::object&) { return py::none(); },
          py::arg("member_name"), py::arg("libraries") = py::none());

  dict_loader
      .def(py::init([](const py::object& members) { return new ms::DictMemberLoader(to_members(members)); }),
           py::arg("members"))
      .def(
          "load_member",
          [](const ms::DictMemberLoader& self, const std::string& member_name, const py::object&) {
            // A dict lookup has no use for the libraries given from Python, so they are accepted
            // for the common signature and dropped. The qualified call keeps super() from being
            // dispatched back to a Python override.
            return self.ms::DictMemberLoader::load_member(member_name, std::nullopt);
          },
          py::arg("member_name"), py::arg("libraries") = py::none())
      .def_property_readonly("_members", &members_dict);

  jcllib_loader.def(py::init<std::optional<fs::path>>(), py::arg("base_path") = py::none())
      .def(
          "load_member",
          [](const ms::JCLLIBMemberLoader& self, const std::string& member_name, const py::object& libraries) {
            // The libraries are converted only here, so a name that is not a str raises TypeError
            // before any lookup starts.
            return self.ms::JCLLIBMemberLoader::load_member(member_name, to_libraries(libraries));
          },
          py::arg("member_name"), py::arg("libraries") = py::none())
      .def(
          "_candidate_paths",
          [](const ms::JCLLIBMemberLoader& self, const std::string& member_name, const py::object& libraries) {
            // Also called non-virtually, for the same reason as load_member. Here `libraries` has
            // no default and must be passed, although None is still accepted.
            return self.ms::JCLLIBMemberLoader::candidate_paths(member_name, to_libraries(libraries));
          },
          py::arg("member_name"), py::arg("libraries"))
      .def_property_readonly("_base", &ms::JCLLIBMemberLoader::base);

  m.def("resolve_includes", &resolve_includes_shim, py::arg("content"), py::arg("loader"),
        py::arg("libraries") = py::none(), py::arg("max_depth") = 8, py::arg("_depth") = 0,
        py::arg("_collected") = py::none());
  m.def("_extract_include_member", &ms::extract_include_member, py::arg("line"));
  // logging.getLogger returns the same object for the same name, so handlers and levels set
  // through either route apply to both.
  m.attr("logger") = py::module_::import("logging").attr("getLogger")("tolvane.member_splice");
}
