// Shared by every extension module of tolvane; include it FIRST.
//
// It holds what all modules must agree on, because each module is a separate
// shared object and pybind11 type casters are compile-time choices: the opaque
// model containers, the strict parameter-value caster and the enum casters.
// Beside them: conversion helpers, the bridge for classes bound by a later
// module ("late types"), keeping Python subclass objects alive while the core
// holds them, the error classes in both directions, dataclass-like records
// and string-valued enum.Enum classes. Every crossing between native code
// and Python (the GIL, calls out, the model lock, the exit) is in
// python_boundary.hpp.
//
// Every static that holds a Python object is deliberately never freed: it
// would otherwise be released after the interpreter is gone.
#pragma once

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "python_boundary.hpp"
#include "tolvane/errors.hpp"
#include "tolvane/log.hpp"
#include "tolvane/model.hpp"
#include "tolvane/model_lock.hpp"
#include "tolvane/native_work.hpp"
#include "tolvane/utils.hpp"

// The live containers of the model, bound once by tolvane.model
// (bindings/containers.hpp). std::vector<std::string> stays a plain list on
// purpose: a parameter value is converted by value, never a view into a map.
PYBIND11_MAKE_OPAQUE(tolvane::model::StringList)
PYBIND11_MAKE_OPAQUE(tolvane::model::ItemList)
PYBIND11_MAKE_OPAQUE(tolvane::model::DDList)
PYBIND11_MAKE_OPAQUE(tolvane::model::ProcedureList)
PYBIND11_MAKE_OPAQUE(tolvane::model::OutputList)
PYBIND11_MAKE_OPAQUE(tolvane::model::JESList)
PYBIND11_MAKE_OPAQUE(tolvane::model::BlockList)
PYBIND11_MAKE_OPAQUE(tolvane::model::OutputRefList)
PYBIND11_MAKE_OPAQUE(tolvane::model::ParamMap)
PYBIND11_MAKE_OPAQUE(tolvane::model::StringMap)
PYBIND11_MAKE_OPAQUE(tolvane::model::DDMap)
PYBIND11_MAKE_OPAQUE(tolvane::model::StringSet)

namespace py = pybind11;

namespace tolvane::bindings {

// ---- conversions ------------------------------------------------------------

inline bool is_str(py::handle obj) noexcept { return obj && PyUnicode_Check(obj.ptr()); }

// The UTF-8 text of a str in place, without a copy: the view lives as long
// as the str. nullopt for a str holding lone surrogates (no error is left set).
inline std::optional<std::string_view> try_utf8_view(py::handle str) {
  Py_ssize_t size = 0;
  const char* data = PyUnicode_AsUTF8AndSize(str.ptr(), &size);
  if (!data) {
    PyErr_Clear();
    return std::nullopt;
  }
  return std::string_view(data, static_cast<std::size_t>(size));
}

// As try_utf8_view, but lone surrogates raise UnicodeEncodeError, as
// str.encode() does.
inline std::string_view utf8_view(py::handle str) {
  Py_ssize_t size = 0;
  const char* data = PyUnicode_AsUTF8AndSize(str.ptr(), &size);
  if (!data) throw py::error_already_set();
  return {data, static_cast<std::size_t>(size)};
}

// The UTF-8 bytes of a str, copied.
inline std::string utf8_of(py::handle str) { return std::string(utf8_view(str)); }

// An int that fits in 64 bits, or nullopt (other types, overflow).
inline std::optional<std::int64_t> int64_of(py::handle obj) {
  if (!PyLong_Check(obj.ptr())) return std::nullopt;
  int overflow = 0;
  const long long value = PyLong_AsLongLongAndOverflow(obj.ptr(), &overflow);
  if (overflow || (value == -1 && PyErr_Occurred())) {
    PyErr_Clear();
    return std::nullopt;
  }
  return static_cast<std::int64_t>(value);
}

// type(obj).__name__
inline std::string type_name(py::handle obj) {
  return py::str(py::type::handle_of(obj).attr("__name__")).cast<std::string>();
}

// A file system path from str, bytes or os.PathLike, encoded and checked as
// open() does: TypeError for other types, ValueError for an embedded NUL.
inline std::filesystem::path fs_path(py::handle obj) {
  PyObject* encoded = nullptr;
  if (!PyUnicode_FSConverter(obj.ptr(), &encoded)) throw py::error_already_set();
  const auto bytes = py::reinterpret_steal<py::bytes>(encoded);
  return std::filesystem::path(std::string(bytes));
}

// ---- JCL sources -------------------------------------------------------------

// What parse_jcl and read_source take: a path object, or a str naming a
// regular file, is a file to read; any other str is the text itself; an
// object with a callable read() gives the text (bytes decoded as files are).
// The file is only named here, so that it can be read without the GIL.
struct JclSource {
  std::optional<std::filesystem::path> file;
  py::object text;  // a str, when there is no file
};

inline bool is_path_like(py::handle obj) {
  static const auto* path_like = new py::object(py::module_::import("os").attr("PathLike"));
  return py::isinstance(obj, *path_like);
}

inline py::str decoded(std::string_view bytes) { return py::str(utils::decode_with_fallback(bytes)); }

// The text a read() method gave.
inline py::object text_of_read(py::handle source) {
  py::object got = call_method_out(source, "read");
  if (is_str(got)) return got;
  if (PyBytes_Check(got.ptr()))
    return decoded(std::string_view(PyBytes_AS_STRING(got.ptr()), PyBytes_GET_SIZE(got.ptr())));
  if (PyByteArray_Check(got.ptr())) {
    return decoded(std::string_view(PyByteArray_AS_STRING(got.ptr()), PyByteArray_GET_SIZE(got.ptr())));
  }
  throw py::type_error("unsupported JCL source: read() returned " + type_name(got));
}

// A str holding a line break names no file (utils::source_names_file), and
// finding that out needs no copy of a long text.
inline bool holds_line_break(py::handle str) {
  const Py_ssize_t size = PyUnicode_GET_LENGTH(str.ptr());
  for (const Py_UCS4 c : {U'\n', U'\r'}) {
    const Py_ssize_t at = PyUnicode_FindChar(str.ptr(), c, 0, size, 1);
    if (at == -2) throw py::error_already_set();
    if (at >= 0) return true;
  }
  return false;
}

inline JclSource jcl_source(py::handle source) {
  if (is_path_like(source)) return {fs_path(source), py::none()};
  if (is_str(source)) {
    if (holds_line_break(source)) return {std::nullopt, py::reinterpret_borrow<py::object>(source)};
    // The name as the file system sees it (surrogate escapes included).
    const auto name = py::reinterpret_steal<py::bytes>(PyUnicode_EncodeFSDefault(source.ptr()));
    if (!name) throw py::error_already_set();
    const std::string_view bytes(PyBytes_AS_STRING(name.ptr()), PyBytes_GET_SIZE(name.ptr()));
    if (utils::source_names_file(bytes)) return {std::filesystem::path(std::string(bytes)), py::none()};
    return {std::nullopt, py::reinterpret_borrow<py::object>(source)};
  }
  const py::object read = py::getattr(source, "read", py::none());
  if (!read.is_none() && PyCallable_Check(read.ptr())) return {std::nullopt, text_of_read(source)};
  throw py::type_error("unsupported JCL source: " + type_name(source));
}

// The parameter value of a model mapping: only a str or a list of str is
// accepted (bytes, tuples and numbers are refused), and a list comes out as a
// fresh Python list, so changing it never changes the mapping.
struct ParamValueConversion {
  static bool load(py::handle src, model::ParamValue& out) {
    if (is_str(src)) {
      out = utf8_of(src);
      return true;
    }
    if (!PyList_Check(src.ptr())) return false;
    std::vector<std::string> items;
    items.reserve(static_cast<std::size_t>(PyList_GET_SIZE(src.ptr())));
    for (py::handle item : py::reinterpret_borrow<py::list>(src)) {
      if (!is_str(item)) return false;
      items.push_back(utf8_of(item));
    }
    out = std::move(items);
    return true;
  }
  static py::object cast(const model::ParamValue& value) {
    if (const auto* s = std::get_if<std::string>(&value)) return py::str(*s);
    const auto& items = std::get<std::vector<std::string>>(value);
    py::list out(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) out[i] = py::str(items[i]);
    return out;
  }
};

}  // namespace tolvane::bindings

namespace pybind11::detail {
template <>
struct type_caster<tolvane::model::ParamValue> {
  PYBIND11_TYPE_CASTER(tolvane::model::ParamValue, const_name("str | list[str]"));
  bool load(handle src, bool) { return tolvane::bindings::ParamValueConversion::load(src, value); }
  static handle cast(const tolvane::model::ParamValue& src, return_value_policy, handle) {
    return tolvane::bindings::ParamValueConversion::cast(src).release();
  }
};
}  // namespace pybind11::detail

namespace tolvane::bindings {

// ---- keeping Python objects alive ---------------------------------------------

// A shared_ptr to the C++ object inside `obj` that also keeps `obj` itself
// alive for as long as the core holds the pointer.
//
// Needed for Python subclasses of core classes (ProcedureLoader,
// IncludeMemberLoader, SystemSymbolProvider, ConditionNode, ProgramProfile):
// the overrides live in the Python object, and a trampoline finds them only
// while that object exists. The plain holder would keep the C++ part alone,
// and the override would silently be lost once Python dropped its reference.
// The Python object is released as release_held() says. Base must be bound with a std::shared_ptr holder.
// Throws py::cast_error when `obj` is not a Base; returns nullptr for None.
template <class Base>
std::shared_ptr<Base> hold_python(py::handle obj) {
  if (obj.is_none()) return nullptr;
  auto held = py::cast<std::shared_ptr<Base>>(obj);
  auto* keeper = new py::object(py::reinterpret_borrow<py::object>(obj));
  std::shared_ptr<py::object> anchor(keeper,
                                     [](py::object* o) { model::model_lock::after_release([o] { release_held(o); }); });
  return std::shared_ptr<Base>(std::move(anchor), held.get());
}

// True when `obj` is an instance of a class defined in Python on top of a
// bound class (its overrides and attributes live in the Python object).
inline bool is_python_subclass_instance(py::handle obj) {
  PyTypeObject* type = Py_TYPE(obj.ptr());
  const auto& bound = py::detail::all_type_info(type);
  return !bound.empty() && bound.front()->type != type;
}

// The shared_ptr to store for `obj`, which must be a Base: an instance of a
// Python subclass is kept alive with it (hold_python), a plain instance is
// not (the core would otherwise keep every wrapper it was ever handed).
template <class Base>
std::shared_ptr<Base> shared_from_python(py::handle obj) {
  return is_python_subclass_instance(obj) ? hold_python<Base>(obj) : py::cast<std::shared_ptr<Base>>(obj);
}

// ---- late types -----------------------------------------------------------------
//
// Some model fields hold classes that a later module binds (ConditionNode of
// tolvane.condition_parser, JESControlStatement of tolvane.spool_controls,
// ProcedureLoader of tolvane.routine_library). tolvane.model sees them only
// as std::shared_ptr<T> of an incomplete T, so it cannot cast them itself.
// The owning module registers a LateCaster under "<module>.<Class>" in
// pybind11's shared data at init; tolvane.model looks it up on use, importing
// the owning module first when needed.

struct LateType {
  const char* module;
  const char* name;
  [[nodiscard]] std::string key() const { return std::string(module) + "." + name; }
};

inline constexpr LateType kConditionNode{"tolvane.condition_parser", "ConditionNode"};
inline constexpr LateType kJESControlStatement{"tolvane.spool_controls", "JESControlStatement"};
inline constexpr LateType kProcedureLoader{"tolvane.routine_library", "ProcedureLoader"};

struct LateCaster {
  // *static_cast<const std::shared_ptr<T>*>(held) to Python (never null).
  py::object (*to_python)(const void* held);
  // Python object to *static_cast<std::shared_ptr<T>*>(out); false when the
  // object is not a T.
  bool (*from_python)(py::handle obj, void* out);
};

// Called by the module that binds T, after binding it. Python subclass
// instances are kept alive while the core holds them (shared_from_python).
template <class T>
void register_late_type(const LateType& type) {
  static LateCaster caster{
      [](const void* held) -> py::object { return py::cast(*static_cast<const std::shared_ptr<T>*>(held)); },
      [](py::handle obj, void* out) -> bool {
        if (!py::isinstance<T>(obj)) return false;
        *static_cast<std::shared_ptr<T>*>(out) = shared_from_python<T>(obj);
        return true;
      }};
  py::set_shared_data(type.key(), &caster);
}

// The caster of `type`, importing its module when it has not registered yet;
// nullptr when that module does not exist.
inline const LateCaster* late_caster(const LateType& type) {
  const std::string key = type.key();
  if (auto* found = static_cast<const LateCaster*>(py::get_shared_data(key))) return found;
  try {
    py::module_::import(type.module);
  } catch (py::error_already_set& e) {
    // Only the owning module itself missing means "no such type yet".
    if (!e.matches(PyExc_ModuleNotFoundError) || !py::str(e.value().attr("name")).equal(py::str(type.module))) throw;
    return nullptr;
  }
  return static_cast<const LateCaster*>(py::get_shared_data(key));
}

// None for nullptr. Raises ImportError when the owning module is missing.
template <class T>
py::object late_to_python(const std::shared_ptr<T>& value, const LateType& type) {
  if (!value) return py::none();
  const LateCaster* caster = late_caster(type);
  if (!caster)
    throw py::import_error(std::string("cannot convert a ") + type.name + ": " + type.module + " is missing");
  return caster->to_python(&value);
}

// nullptr for None; TypeError for anything but an instance of the type.
template <class T>
std::shared_ptr<T> late_from_python(py::handle obj, const LateType& type) {
  if (obj.is_none()) return nullptr;
  std::shared_ptr<T> out;
  const LateCaster* caster = late_caster(type);
  if (!caster || !caster->from_python(obj, &out)) {
    throw py::type_error(std::string("expected ") + type.name + " or None, not " + type_name(obj));
  }
  return out;
}

// ---- errors -----------------------------------------------------------------------

// The Python classes of tolvane.errors (created there at init).
struct JCLErrorClasses {
  py::object base, syntax, structure, validation;
};

inline JCLErrorClasses*& jcl_error_classes_slot() {
  static JCLErrorClasses* classes = nullptr;
  return classes;
}

inline const JCLErrorClasses& jcl_error_classes() {
  auto*& slot = jcl_error_classes_slot();
  if (!slot) {
    py::module_ errors = py::module_::import("tolvane.errors");
    slot = new JCLErrorClasses{errors.attr("JCLError"), errors.attr("JCLSyntaxError"), errors.attr("JCLStructureError"),
                               errors.attr("JCLValidationError")};
  }
  return *slot;
}

// A core error that started as a Python exception (raised by an override
// that a trampoline called). The core catches it as the C++ type; if it
// escapes, the translator raises the very Python object again, with its own
// class (a subclass stays a subclass), traceback and attributes.
class PythonRaised {
 public:
  explicit PythonRaised(py::error_already_set error) : error_(std::move(error)) {}
  void restore() const {
    PyErr_Restore(error_.type().inc_ref().ptr(), error_.value().inc_ref().ptr(), error_.trace().inc_ref().ptr());
  }

 private:
  py::error_already_set error_;
};

template <class CoreError>
class PythonRaisedError : public CoreError, public PythonRaised {
 public:
  template <class... A>
  PythonRaisedError(const py::error_already_set& error, A&&... args)
      : CoreError(std::forward<A>(args)...), PythonRaised(error) {}
};

// For trampolines: called with the error of a Python override. A JCL error
// class (or a subclass of one) becomes the matching C++ type, so the core's
// catch clauses see it; any other error is rethrown as it is.
//
//   try { PYBIND11_OVERRIDE_PURE(...); }
//   catch (py::error_already_set& e) { tolvane::bindings::rethrow_as_core(e); }
[[noreturn]] inline void rethrow_as_core(const py::error_already_set& error) {
  // The override macros give the GIL back before the catch clause runs.
  const GilTaken gil;
  const JCLErrorClasses& classes = jcl_error_classes();
  if (!error.matches(classes.base)) throw error;
  const py::object value = error.value();
  const std::string message = py::str(py::getattr(value, "message", value)).cast<std::string>();
  if (error.matches(classes.syntax)) {
    const auto line = int64_of(py::getattr(value, "line_number", py::none()));
    throw PythonRaisedError<errors::JCLSyntaxError>(error, message, line.value_or(0));
  }
  if (error.matches(classes.structure)) throw PythonRaisedError<errors::JCLStructureError>(error, message);
  if (error.matches(classes.validation)) throw PythonRaisedError<errors::JCLValidationError>(error, message);
  throw PythonRaisedError<errors::JCLError>(error, message);
}

// Sets the Python error for a file system error: OSError(errno, strerror,
// filename), which Python turns into FileNotFoundError, IsADirectoryError,
// PermissionError... by the errno, as open() raises them.
inline void set_os_error(const std::filesystem::filesystem_error& error) {
  const std::error_code code = error.code();
  const bool has_errno = code.category() == std::generic_category() || code.category() == std::system_category();
  if (!has_errno) {
    PyErr_SetString(PyExc_OSError, error.what());
    return;
  }
  const std::string& native = error.path1().native();
  py::object filename = py::none();
  if (!native.empty()) {
    filename = py::reinterpret_steal<py::object>(
        PyUnicode_DecodeFSDefaultAndSize(native.data(), static_cast<Py_ssize_t>(native.size())));
    if (!filename) throw py::error_already_set();
  }
  const py::object exc = py::handle(PyExc_OSError)(code.value(), std::strerror(code.value()), filename);
  PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(exc.ptr())), exc.ptr());
}

// ---- records --------------------------------------------------------------------------

// Makes a bound class behave as a mutable dataclass record over `fields`
// (attribute names, in field order): repr "Name(field=repr, ...)", == by
// fields for the same class (NotImplemented otherwise), unhashable, and
// __match_args__.
template <class Cls>
void def_record(Cls& cls, std::initializer_list<const char*> fields) {
  py::tuple names(fields.size());
  std::size_t i = 0;
  for (const char* f : fields) names[i++] = py::str(f);
  const auto values = [names](py::handle obj) {
    py::tuple out(names.size());
    for (std::size_t k = 0; k < names.size(); ++k) out[k] = obj.attr(names[k]);
    return out;
  };
  cls.def("__repr__", [names, values](py::handle self) {
    const py::tuple v = values(self);
    std::string out = py::str(py::type::handle_of(self).attr("__qualname__")).cast<std::string>() + "(";
    for (std::size_t k = 0; k < names.size(); ++k) {
      if (k) out += ", ";
      out += names[k].cast<std::string>() + "=" + py::repr(v[k]).cast<std::string>();
    }
    return out + ")";
  });
  cls.def("__eq__", [values](py::handle self, py::handle other) -> py::object {
    if (py::type::handle_of(self).ptr() != py::type::handle_of(other).ptr()) {
      return py::reinterpret_borrow<py::object>(Py_NotImplemented);
    }
    PyObject* result = PyObject_RichCompare(values(self).ptr(), values(other).ptr(), Py_EQ);
    if (!result) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(result);
  });
  cls.attr("__hash__") = py::none();
  cls.attr("__match_args__") = names;
}

// ---- string-valued enum.Enum ---------------------------------------------------------------
//
// A C++ enum E whose Python face is a real enum.Enum class with string values.
// Declare it once, in this header, with TOLVANE_STR_ENUM (member names in the
// order of E's enumerators; values as given); the owning module creates the
// class with register_str_enum<E>(m); every module converts E <-> member
// through the generated caster, which imports the owning module when needed.

template <class E>
struct StrEnum;  // specialised by TOLVANE_STR_ENUM

template <class E>
std::vector<py::object>*& str_enum_members_slot() {
  static std::vector<py::object>* members = nullptr;
  return members;
}

template <class E>
void remember_str_enum(py::handle cls) {
  auto* members = new std::vector<py::object>();
  for (const char* name : StrEnum<E>::names) members->push_back(cls.attr(name));
  str_enum_members_slot<E>() = members;
}

template <class E>
const std::vector<py::object>& str_enum_members() {
  if (!str_enum_members_slot<E>()) {
    remember_str_enum<E>(py::module_::import(StrEnum<E>::module).attr(StrEnum<E>::name));
  }
  return *str_enum_members_slot<E>();
}

// Creates the enum.Enum class in `m` (which must be StrEnum<E>::module).
template <class E>
py::object register_str_enum(py::module_& m) {
  py::list members;
  for (std::size_t i = 0; i < StrEnum<E>::names.size(); ++i) {
    members.append(py::make_tuple(StrEnum<E>::names[i], StrEnum<E>::values[i]));
  }
  py::object cls = py::module_::import("enum").attr("Enum")(
      StrEnum<E>::name, members, py::arg("module") = m.attr("__name__"), py::arg("qualname") = StrEnum<E>::name);
  m.attr(StrEnum<E>::name) = cls;
  remember_str_enum<E>(cls);
  return cls;
}

template <class E>
bool load_str_enum(py::handle src, E& out) {
  const auto& members = str_enum_members<E>();
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (src.is(members[i])) {
      out = static_cast<E>(i);
      return true;
    }
  }
  return false;
}

template <class E>
py::handle cast_str_enum(E value) {
  const auto& members = str_enum_members<E>();
  const auto i = static_cast<std::size_t>(value);
  if (i >= members.size()) throw py::value_error(std::string("no member of ") + StrEnum<E>::name + " for this value");
  return members[i].inc_ref();
}

// ---- abstract bases subclassable from Python --------------------------------

// The __init__ of an abstract core interface, abstract as an abc class is:
// the base itself, or a Python subclass that does not define `method`, cannot
// be made. Bind with
//   cls.def("__init__", &init_abstract<Trampoline, kMethodName>, py::detail::is_new_style_constructor())
// where kMethodName is a `static constexpr char[]`.
template <class Trampoline, const char* Method>
void init_abstract(py::detail::value_and_holder& v_h) {
  py::handle type(reinterpret_cast<PyObject*>(Py_TYPE(v_h.inst)));
  for (py::handle cls : type.attr("__mro__")) {
    if (cls.ptr() == reinterpret_cast<PyObject*>(v_h.type->type)) break;
    if (cls.attr("__dict__").contains(Method)) {
      v_h.value_ptr() = new Trampoline();
      return;
    }
  }
  throw py::type_error("Can't instantiate abstract class " + std::string(py::str(type.attr("__name__"))) +
                       " without an implementation for abstract method '" + Method + "'");
}

// ---- instances made by __init__ only ----------------------------------------------
//
// pybind11 makes an instance in __new__ and its C++ object in __init__, and
// lets methods read the object of an instance that __new__ alone made.
// Declared in every module's init after ModuleInit: when the init ends, each
// class of the module whose __new__ is pybind11's gets one of its own that
// does the same, so C(...) works as before while pybind11_object.__new__(C),
// reached by C.__new__(C), is refused by Python's check that a base's
// __new__ is not called for a type with its own.
class InstancesMadeByInit {
 public:
  explicit InstancesMadeByInit(py::module_& module) : module_(module) {}
  InstancesMadeByInit(const InstancesMadeByInit&) = delete;
  InstancesMadeByInit& operator=(const InstancesMadeByInit&) = delete;
  ~InstancesMadeByInit() {
    if (std::uncaught_exceptions() == 0) guard(module_);
  }

 private:
  static PyTypeObject* instance_base() {
    return reinterpret_cast<PyTypeObject*>(py::detail::get_internals().instance_base);
  }

  static PyObject* new_instance(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    return instance_base()->tp_new(type, args, kwargs);
  }

  static void guard(py::module_& module) {
    PyTypeObject* base = instance_base();
    PyObject* names = PyModule_GetDict(module.ptr());  // borrowed
    PyObject* key = nullptr;
    PyObject* value = nullptr;
    for (Py_ssize_t pos = 0; PyDict_Next(names, &pos, &key, &value);) {
      if (!PyType_Check(value)) continue;
      auto* type = reinterpret_cast<PyTypeObject*>(value);
      if (type->tp_new != base->tp_new || !PyType_IsSubtype(type, base)) continue;
      type->tp_new = &new_instance;
      PyType_Modified(type);
    }
  }

  py::module_& module_;
};

}  // namespace tolvane::bindings

// TOLVANE_STR_ENUM(CppEnum, "module", "PyName", names, values): names and
// values are arrays of const char*, names in the order of CppEnum's
// enumerators. Use at global scope, in this header.
#define TOLVANE_STR_ENUM(CppEnum, Module, PyName, Names, Values)                                  \
  template <>                                                                                     \
  struct tolvane::bindings::StrEnum<CppEnum> {                                                    \
    static constexpr const char* module = Module;                                                 \
    static constexpr const char* name = PyName;                                                   \
    static constexpr std::span<const char* const> names{Names};                                   \
    static constexpr std::span<const char* const> values{Values};                                 \
    static_assert(std::size(Names) == std::size(Values));                                         \
  };                                                                                              \
  namespace pybind11::detail {                                                                    \
  template <>                                                                                     \
  struct type_caster<CppEnum> {                                                                   \
    PYBIND11_TYPE_CASTER(CppEnum, const_name(PyName));                                            \
    bool load(handle src, bool) { return tolvane::bindings::load_str_enum<CppEnum>(src, value); } \
    static handle cast(CppEnum src, return_value_policy, handle) {                                \
      return tolvane::bindings::cast_str_enum<CppEnum>(src);                                      \
    }                                                                                             \
  };                                                                                              \
  }

// ORDER ERROR_TYPE, ORDER ERROR_SEVERITY: the names arrays follow the enums.
TOLVANE_STR_ENUM(tolvane::errors::ErrorType, "tolvane.errors", "ErrorType", tolvane::errors::kErrorTypeNames,
                 tolvane::errors::kErrorTypeNames)
TOLVANE_STR_ENUM(tolvane::errors::ErrorSeverity, "tolvane.errors", "ErrorSeverity",
                 tolvane::errors::kErrorSeverityNames, tolvane::errors::kErrorSeverityNames)
