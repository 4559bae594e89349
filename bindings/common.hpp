// Shared by every extension module of tolvane; include it FIRST.
//
// It holds what all modules must agree on, because each module is a separate
// shared object and pybind11 type casters are compile-time choices: the opaque
// model containers, the strict parameter-value caster and the enum casters.
// Beside them: conversion helpers, the bridge for classes bound by a later
// module ("late types"), keeping Python subclass objects alive while the core
// holds them, the error classes in both directions, the logging bridge,
// dataclass-like records and string-valued enum.Enum classes.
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
  py::object got = source.attr("read")();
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

// ---- taking the GIL back -------------------------------------------------------
//
// Once the interpreter is finalizing, a thread that asks for the GIL is ended
// by CPython with a forced unwind; run through a destructor or a noexcept
// frame, that aborts the process. A thread that comes back to Python then
// (a daemon thread still parsing at exit) waits for the exit instead, as it
// could never run Python code again anyway.

inline bool interpreter_finalizing() noexcept {
#if PY_VERSION_HEX >= 0x030D0000
  return Py_IsFinalizing() != 0;
#else
  return _Py_IsFinalizing() != 0;
#endif
}

// True when this thread holds the GIL. Unlike PyGILState_Check, false on a
// thread that CPython is ending (its state is no longer the current one).
inline bool gil_held_here() noexcept {
#if PY_VERSION_HEX >= 0x030D0000
  PyThreadState* current = PyThreadState_GetUnchecked();
#else
  PyThreadState* current = _PyThreadState_UncheckedGet();
#endif
  return current != nullptr && current == PyGILState_GetThisThreadState();
}

inline void wait_for_exit_if_finalizing() noexcept {
  if (interpreter_finalizing()) native_work::wait_for_exit();
}

// Gives the GIL up for its lifetime. Finalization may begin between the
// check and the taking; the destructor then lets CPython's forced unwind
// pass instead of aborting.
class GilGivenUp {
 public:
  GilGivenUp() : state_(PyEval_SaveThread()) {}
  GilGivenUp(const GilGivenUp&) = delete;
  GilGivenUp& operator=(const GilGivenUp&) = delete;
  ~GilGivenUp() noexcept(false) {
    wait_for_exit_if_finalizing();
    PyEval_RestoreThread(state_);
  }

 private:
  PyThreadState* state_;
};

// Takes the GIL for its lifetime, on a thread that may hold it already.
// Native work that calls back into Python counts as idle meanwhile (see
// native_work::Outside). When CPython ends the thread inside the Python code
// (a daemon thread at exit), the unwinding finds the GIL gone and leaves it.
class GilTaken {
 public:
  GilTaken() { new (&gil_) py::gil_scoped_acquire(); }
  GilTaken(const GilTaken&) = delete;
  GilTaken& operator=(const GilTaken&) = delete;
  ~GilTaken() noexcept(false) {
    if (gil_held_here()) gil_.~gil_scoped_acquire();
  }

 private:
  struct OutsideUnlessHeld {
    std::optional<native_work::Outside> outside;
    OutsideUnlessHeld() {
      if (!gil_held_here()) outside.emplace();
    }
  } outside_;
  struct UnlessFinalizing {
    UnlessFinalizing() {
      if (!PyGILState_Check()) wait_for_exit_if_finalizing();
    }
  } unless_finalizing_;
  union {
    py::gil_scoped_acquire gil_;
  };
};

// ---- keeping Python objects alive ---------------------------------------------

// A shared_ptr to the C++ object inside `obj` that also keeps `obj` itself
// alive for as long as the core holds the pointer.
//
// Needed for Python subclasses of core classes (ProcedureLoader,
// IncludeMemberLoader, SystemSymbolProvider, ConditionNode, ProgramProfile):
// the overrides live in the Python object, and a trampoline finds them only
// while that object exists. The plain holder would keep the C++ part alone,
// and the override would silently be lost once Python dropped its reference.
// The Python object is released with the GIL held; after interpreter shutdown
// it is left alone. Base must be bound with a std::shared_ptr holder.
// Throws py::cast_error when `obj` is not a Base; returns nullptr for None.
template <class Base>
std::shared_ptr<Base> hold_python(py::handle obj) {
  if (obj.is_none()) return nullptr;
  auto held = py::cast<std::shared_ptr<Base>>(obj);
  auto* keeper = new py::object(py::reinterpret_borrow<py::object>(obj));
  std::shared_ptr<py::object> anchor(keeper, [](py::object* o) {
    // Its __del__ may run: never under the model lock.
    model::model_lock::after_release([o] {
      if (!Py_IsInitialized()) return;  // too late to touch Python: leak it
      const GilTaken gil;
      delete o;
    });
  });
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

// ---- logging bridge -----------------------------------------------------------------

// Forwards core log messages to logging.getLogger(name): isEnabledFor first,
// then .log(level, format, *args) with the format and the arguments apart, so
// Python does the formatting ("%r" is Python's repr). Installed once by
// tolvane.errors and never freed. Logging never breaks the caller: an error
// raised by logging goes to sys.unraisablehook.
//
// The enabled check runs for every message the core might emit, so a stock
// logging.Logger is answered from the logger's own `disabled` flag and level
// cache, the very data its isEnabledFor reads; logging clears that cache on
// every configuration change (setLevel, disable, dictConfig...), so nothing
// here can go stale. A cache miss, a logger of another class or one with an
// isEnabledFor of its own goes through the real call.
//
// Code run without the GIL must not wait for it at every check: a Python
// thread running meanwhile holds it for a switch interval (5 ms) at a time.
// So before a thread gives the GIL up, take_levels() records logging's
// answers for every logger and level met so far, and that thread's checks
// are answered from them until it has the GIL again. A record let through
// is checked again by Logger.log; only a logger or level not met before
// takes the GIL for its check.
//
// Each module holds its own copy of this header's code and thread-locals:
// take_levels is virtual (and the class not final) so that every call runs
// the copy of tolvane.errors, which made the sink, as enabled() does.
class PythonLogSink : public log::Sink {
 public:
  bool enabled(std::string_view name, log::Level level) override {
    if (model::model_lock::held_by_this_thread()) return enabled_under_lock(name, level);
    if (PyGILState_Check()) return check_enabled(name, level);
    if (const TakenLevels* taken = taken_for(name); taken && (taken->asked & bit(level))) {
      return (taken->enabled & bit(level)) != 0;
    }
    const GilTaken gil;
    const bool answer = check_enabled(name, level);
    take_levels();
    return answer;
  }

  // Looks the loggers up ahead, with the GIL held: under the model lock a
  // logger met before is answered from its own state, and a record of one
  // not met would otherwise be let through, to be checked after the hold.
  void meet(std::initializer_list<std::string_view> names) {
    for (const std::string_view name : names) check_enabled(name, log::Level::Debug);
  }

  // With the GIL held, on the thread about to give it up.
  virtual void take_levels() {
    auto& taken = thread_levels();
    taken.clear();
    for (const auto& [name, entry] : loggers_) {
      TakenLevels levels{name, entry.asked, 0};
      for (const log::Level level : {log::Level::Debug, log::Level::Info, log::Level::Warning, log::Level::Error}) {
        if ((entry.asked & bit(level)) && check_enabled(name, level)) levels.enabled |= bit(level);
      }
      taken.push_back(std::move(levels));
    }
  }

  // Under the model lock the record waits until this thread lets it go:
  // a handler may wait for a thread that waits for the lock.
  void emit(std::string_view name, log::Level level, std::string_view format, std::span<const log::Arg> args) override {
    if (!model::model_lock::held_by_this_thread()) {
      emit_now(name, level, format, args);
      return;
    }
    model::model_lock::after_release(
        [this, name = std::string(name), level, format = std::string(format),
         kept = std::vector<log::Arg>(args.begin(), args.end())] { emit_now(name, level, format, kept); });
  }

  // Logger.log(level, format, *args). Only bare references are held while
  // the handlers run: CPython may end a daemon thread in them (at exit), and
  // the unwinding must not touch Python.
  virtual void emit_now(std::string_view name, log::Level level, std::string_view format,
                        std::span<const log::Arg> args) {
    const GilTaken gil;
    if (!check_enabled(name, level)) return;  // a record let through under the lock
    PyObject* method = nullptr;
    PyObject* call = nullptr;
    try {
      method = PyObject_GetAttrString(logger(name).logger.ptr(), "log");
      if (!method) throw py::error_already_set();
      call = PyTuple_New(static_cast<Py_ssize_t>(args.size()) + 2);
      if (!call) throw py::error_already_set();
      PyTuple_SET_ITEM(call, 0, py::int_(static_cast<int>(level)).release().ptr());
      PyTuple_SET_ITEM(call, 1, py::str(format.data(), format.size()).release().ptr());
      for (std::size_t i = 0; i < args.size(); ++i) {
        PyTuple_SET_ITEM(call, static_cast<Py_ssize_t>(i) + 2, to_python(args[i]).release().ptr());
      }
    } catch (py::error_already_set& e) {
      Py_XDECREF(method);
      Py_XDECREF(call);
      e.discard_as_unraisable("tolvane logging");
      return;
    }
    PyObject* result = PyObject_Call(method, call, nullptr);
    Py_DECREF(method);
    Py_DECREF(call);
    if (result) {
      Py_DECREF(result);
    } else {
      py::error_already_set().discard_as_unraisable("tolvane logging");
    }
  }

  static py::object to_python(const log::Arg& arg) {
    struct Visitor {
      py::object operator()(std::monostate) const { return py::none(); }
      py::object operator()(bool b) const { return py::bool_(b); }
      py::object operator()(std::int64_t v) const { return py::int_(v); }
      py::object operator()(const std::string& s) const { return py::str(s); }
      py::object operator()(const std::vector<std::string>& items) const { return py::cast(items); }
    };
    return std::visit(Visitor{}, arg);
  }

 private:
  struct TakenLevels {
    std::string name;
    unsigned asked;    // the levels checked so far, one bit each
    unsigned enabled;  // those of them enabled
  };
  static unsigned bit(log::Level level) { return 1u << (static_cast<unsigned>(level) / 10); }
  static std::vector<TakenLevels>& thread_levels() {
    thread_local std::vector<TakenLevels> taken;
    return taken;
  }
  static const TakenLevels* taken_for(std::string_view name) {
    for (const auto& levels : thread_levels())
      if (levels.name == name) return &levels;
    return nullptr;
  }

  // Under the model lock no Python code may run: a logger met before is
  // answered from its own state when that needs no call; any other record
  // is let through, and Logger.log checks it again once it is emitted.
  bool enabled_under_lock(std::string_view name, log::Level level) {
    const auto it = loggers_.find(name);
    if (it == loggers_.end() || !stock_method_) return true;
    try {
      const int cached = cached_enabled(it->second, level);
      return cached != 0;
    } catch (py::error_already_set& e) {
      e.discard_as_unraisable("tolvane logging");
      return true;
    }
  }

  bool check_enabled(std::string_view name, log::Level level) {
    try {
      LoggerEntry& entry = logger(name);
      entry.asked |= bit(level);
      if (const int cached = cached_enabled(entry, level); cached >= 0) return cached == 1;
      PyObject* answer = PyObject_CallMethod(entry.logger.ptr(), "isEnabledFor", "i", static_cast<int>(level));
      if (!answer) throw py::error_already_set();
      const int truth = PyObject_IsTrue(answer);
      Py_DECREF(answer);
      return truth == 1;
    } catch (py::error_already_set& e) {
      e.discard_as_unraisable("tolvane logging");
      return false;
    }
  }

  struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
  };
  struct LoggerEntry {
    py::object logger;
    py::object attributes;  // the instance __dict__, or None when the cache cannot be read
    unsigned asked = 0;     // the levels checked so far, one bit each
  };

  // 1 or 0 from the logger's own state, -1 when only isEnabledFor can tell.
  int cached_enabled(const LoggerEntry& entry, log::Level level) {
    if (entry.attributes.is_none() || !has_stock_method(entry.logger)) return -1;
    PyObject* attributes = entry.attributes.ptr();
    if (PyDict_GetItemString(attributes, "isEnabledFor") != nullptr) return -1;  // patched on the instance
    PyObject* disabled = PyDict_GetItemString(attributes, "disabled");
    if (disabled == nullptr) return -1;
    const int is_disabled = PyObject_IsTrue(disabled);
    if (is_disabled < 0) throw py::error_already_set();
    if (is_disabled == 1) return 0;
    PyObject* cache = PyDict_GetItemString(attributes, "_cache");
    if (cache == nullptr || !PyDict_CheckExact(cache)) return -1;
    const py::int_ key(static_cast<int>(level));
    PyObject* known = PyDict_GetItemWithError(cache, key.ptr());
    if (known == nullptr) {
      if (PyErr_Occurred()) throw py::error_already_set();
      return -1;
    }
    const int truth = PyObject_IsTrue(known);
    if (truth < 0) throw py::error_already_set();
    return truth;
  }

  // The logger's class answers isEnabledFor with logging.Logger's own
  // method, looked up on every call: a class may be patched at any time.
  bool has_stock_method(const py::object& found) {
    const py::object method = py::type::handle_of(found).attr("isEnabledFor");
    if (stock_method_ && method.is(*stock_method_)) return true;
    if (stock_method_ || !PyFunction_Check(method.ptr())) return false;
    // The code itself, not names a wrapper may copy, must come from logging.
    const py::object code = method.attr("__code__");
    const py::object logging_file = py::module_::import("logging").attr("__file__");
    const bool stock = py::object(code.attr("co_filename")).equal(logging_file) &&
                       py::str(code.attr("co_name")).equal(py::str("isEnabledFor"));
    if (stock) stock_method_ = std::make_unique<py::object>(method);
    return stock;
  }

  // The instance __dict__ of a logger, or None when it has none.
  static py::object instance_attributes(const py::object& found) {
    auto attributes = py::reinterpret_steal<py::object>(PyObject_GenericGetDict(found.ptr(), nullptr));
    if (!attributes) {
      PyErr_Clear();
      return py::none();
    }
    return PyDict_Check(attributes.ptr()) ? attributes : py::none();
  }

  // logging.getLogger(name), a new reference. Python code runs in it: only
  // bare references are held across the call (see emit_now).
  static PyObject* get_logger(std::string_view name) {
    PyObject* logging = PyImport_ImportModule("logging");
    if (!logging) throw py::error_already_set();
    PyObject* get = PyObject_GetAttrString(logging, "getLogger");
    Py_DECREF(logging);
    if (!get) throw py::error_already_set();
    PyObject* argument = PyUnicode_FromStringAndSize(name.data(), static_cast<Py_ssize_t>(name.size()));
    PyObject* found = argument ? PyObject_CallOneArg(get, argument) : nullptr;
    Py_DECREF(get);
    Py_XDECREF(argument);
    if (!found) throw py::error_already_set();
    return found;
  }

  LoggerEntry& logger(std::string_view name) {
    auto it = loggers_.find(name);
    if (it == loggers_.end()) {
      py::object found = py::reinterpret_steal<py::object>(get_logger(name));
      py::object attributes = instance_attributes(found);
      it = loggers_.emplace(std::string(name), LoggerEntry{std::move(found), std::move(attributes)}).first;
    }
    return it->second;
  }
  std::unordered_map<std::string, LoggerEntry, NameHash, std::equal_to<>> loggers_;
  std::unique_ptr<py::object> stock_method_;  // logging.Logger.isEnabledFor, once seen
};

// ---- the GIL ------------------------------------------------------------------------
//
// Parsing and the scans of control text run with the GIL released, so that
// Python threads parse files side by side. Released code touches no Python
// object: every path by which the core reaches Python takes the GIL back
// itself (the log sink, the PYBIND11_OVERRIDE trampolines, rethrow_as_core,
// the release of a held Python object). The analyses of a model keep it
// (see model_reads).

// The log sink installed by tolvane.errors (and shared under this name),
// or nullptr. GIL held.
inline PythonLogSink* python_log_sink() {
  static PythonLogSink* sink = nullptr;
  if (!sink) sink = static_cast<PythonLogSink*>(py::get_shared_data("tolvane.log_sink"));
  return sink;
}

// Freeing a parsed job costs about a fifth of parsing it, and Python frees a
// wrapper with the GIL held, so threads parsing side by side would free their
// jobs one after the other. So when Python lets go of a job handed out by
// freed_without_gil(), the job is freed with the GIL released: a job parsed
// from a large source at once; a small one, for which giving the GIL up and
// taking it back would cost more than the freeing, is parked on its thread
// and freed once that thread gives the GIL up again in the same module
// (GilReleased: the thread-local is this module's own), that is at its next
// parse, or when the thread ends. One job waits per thread at most: parking
// another frees the waiting one at once, so dropping many jobs keeps none of
// them, and a waiting job is never a large one.
inline constexpr std::size_t kParkedSourceLimit = 64 * 1024;  // bytes

struct ParkedJob {
  std::shared_ptr<void> job;
  bool ending = false;  // the thread is ending: nothing more is parked
  ~ParkedJob() {
    ending = true;
    // Moved out first: freeing it may free (and try to park) another job.
    const std::shared_ptr<void> last = std::move(job);
  }
};

inline ParkedJob& parked_job() {
  thread_local ParkedJob parked;
  return parked;
}

// Native work run without the GIL is counted (see native_work): once the
// interpreter has finalized, before exit() destroys the statics, the exiting
// thread waits until no other thread runs native work. Not earlier: the exit
// handlers of Python code (logging's among them) may wait for a thread that
// is still parsing. Registered once, by the first module that counts work.
inline void wait_for_native_work_at_exit() {
  static bool registered = false;
  if (registered) return;
  registered = true;
  if (py::get_shared_data("tolvane.native_work")) return;
  py::set_shared_data("tolvane.native_work", reinterpret_cast<void*>(&wait_for_native_work_at_exit));
  Py_AtExit([] { native_work::wait_until_idle(); });
}

// Counts as native work for its lifetime (without the GIL).
class CountedWork {
 public:
  CountedWork() { native_work::begin(); }
  ~CountedWork() { native_work::end(); }
  CountedWork(const CountedWork&) = delete;
  CountedWork& operator=(const CountedWork&) = delete;
};

// Within native work: a wait for the outside world (a file read) that must
// not hold up the end of the process.
using OutsideWait = native_work::Outside;

template <class T>
std::shared_ptr<T> freed_without_gil(std::shared_ptr<T> object, std::size_t source_size) {
  if (!object) return object;
  T* raw = object.get();
  const bool park = source_size <= kParkedSourceLimit;
  std::shared_ptr<void> owner(new std::shared_ptr<T>(std::move(object)), [park](std::shared_ptr<T>* box) {
    std::shared_ptr<void> job = std::move(*box);
    delete box;
    // Without the GIL, or once the interpreter is gone, freeing here costs
    // nobody anything.
    if (!Py_IsInitialized() || !PyGILState_Check()) return;
    ParkedJob& parked = parked_job();
    if (park && !parked.ending) {
      std::swap(job, parked.job);
    } else {
      wait_for_native_work_at_exit();
      const GilGivenUp given_up;
      const CountedWork counted;
      job.reset();
    }
  });
  return std::shared_ptr<T>(std::move(owner), raw);
}

// Gives the GIL up for its lifetime, after taking the log levels that the
// code run meanwhile will ask for (PythonLogSink::take_levels), counts as
// native work and frees the job parked on this thread.
class GilReleased {
 private:
  struct TakeLevels {
    TakeLevels() {
      if (PythonLogSink* sink = python_log_sink()) sink->take_levels();
    }
  } take_levels_;
  struct AtExit {
    AtExit() { wait_for_native_work_at_exit(); }
  } at_exit_;
  GilGivenUp release_;
  CountedWork counted_;
  struct FreeParked {
    FreeParked() { parked_job().job.reset(); }
  } free_parked_;
};

// A call guard for a function whose body is native code only; the arguments
// are converted before it and the result after it, with the GIL held.
using releases_gil = py::call_guard<GilReleased>;

// Runs `work`, native code only, with the GIL released.
template <class Work>
decltype(auto) without_gil(Work&& work) {
  const GilReleased released;
  return std::forward<Work>(work)();
}

// ---- the model lock ---------------------------------------------------------------------
//
// Python code may change a model at any time and from any thread, so native
// code that walks a model (the analyses) holds the model lock for reading,
// and every change made through the bindings holds it alone. No Python code
// runs while it is held, so a holder never gives the GIL up and other threads
// find the lock free: log records and the release of Python objects wait
// until the hold ends, and a walk that calls Python code (an overriding
// evaluate) gives its hold up for the call (CallingPython) and keeps what it
// walks alive itself. A change made by Python code that a walk calls on its
// own thread raises RuntimeError. A wait for the lock gives the GIL up.

template <class Begin>
void wait_gil_free(Begin&& begin) {
  if (!PyGILState_Check()) {
    begin();
    return;
  }
  const GilGivenUp given_up;
  begin();
}

// Runs what this thread kept back until its hold on the model lock ended
// (log records, releases), unless CPython is ending the thread.
inline void run_after_model_lock() {
  if (!model::model_lock::held_by_this_thread() && gil_held_here()) model::model_lock::run_deferred();
}

// Holds one side of the model lock for its lifetime: at once when it is
// free, else after waiting for it.
template <class Side>
class HeldModelLock {
 public:
  HeldModelLock() {
    if (Side::try_begin()) return;
    try {
      wait_gil_free(Side::begin);
    } catch (...) {  // CPython ending this thread: leave nothing held behind
      Side::end();
      throw;
    }
  }
  HeldModelLock(const HeldModelLock&) = delete;
  HeldModelLock& operator=(const HeldModelLock&) = delete;
  ~HeldModelLock() noexcept(false) {
    Side::end();
    run_after_model_lock();
  }
};

// For a call from a walk into Python code: this thread's hold on the model
// lock is given up meanwhile (what waited for it runs first) and taken back
// after, the GIL given up if that waits.
class CallingPython {
 public:
  CallingPython() { run_after_model_lock(); }
  CallingPython(const CallingPython&) = delete;
  CallingPython& operator=(const CallingPython&) = delete;
  ~CallingPython() noexcept(false) {
    if (suspension_.try_resume() || !gil_held_here()) return;  // else the suspension waits
    const GilGivenUp given_up;
    suspension_.resume();
  }

 private:
  model::model_lock::Suspension suspension_;
};

// The truth a Python callable gives for one argument (both references are
// taken over): True, False, or nullopt for None; other answers as `convert`
// says. Only bare references are held across the call: CPython may end a
// daemon thread inside it (at exit), and the unwinding must not touch Python.
template <class Convert>
std::optional<bool> call_python_for_truth(PyObject* callable, PyObject* argument, Convert&& convert) {
  PyObject* answer = nullptr;
  {
    const CallingPython calling;
    answer = PyObject_CallOneArg(callable, argument);
  }
  Py_DECREF(callable);
  Py_DECREF(argument);
  if (!answer) throw py::error_already_set();
  const auto held = py::reinterpret_steal<py::object>(answer);
  if (answer == Py_True) return true;
  if (answer == Py_False) return false;
  if (answer == Py_None) return std::nullopt;
  return convert(held);
}

struct ReadSide {
  static bool try_begin() { return model::model_lock::try_begin_read(); }
  static void begin() { model::model_lock::begin_read(); }
  static void end() { model::model_lock::end_read(); }
};

struct WriteSide {
  static bool try_begin() { return model::model_lock::try_begin_write(); }  // WriteWhileReading
  static void begin() { model::model_lock::begin_write(); }
  static void end() { model::model_lock::end_write(); }
};

using ModelRead = HeldModelLock<ReadSide>;
using ModelWrite = HeldModelLock<WriteSide>;

// Runs `change`, native code that changes a model, holding the lock alone.
template <class Change>
decltype(auto) model_write(Change&& change) {
  const ModelWrite write;
  return std::forward<Change>(change)();
}

// The getter and the setter of a model field bound as a Python attribute:
// the setter changes the field under the model lock.
template <class Owner, class T>
auto field_getter(T Owner::*field) {
  return [field](const Owner& owner) { return owner.*field; };
}
template <class Owner, class T>
auto field_setter(T Owner::*field) {
  return [field](Owner& owner, T value) { model_write([&] { owner.*field = std::move(value); }); };
}

// A call guard for a function that changes a model it is given.
using model_writes = py::call_guard<ModelWrite>;

// A call guard for a function that reads a model (an analysis): the body,
// native code only, reads it under the lock. It keeps the GIL: an analysis
// of a job takes about as long as handing the GIL to another thread and
// back, so from several threads the analyses ran at a quarter of one
// thread's rate with the GIL given up, and at 0.5 to 0.9 times with it kept.
using model_reads = py::call_guard<ModelRead>;

// Runs `work`, native code that reads a model, as model_reads does.
template <class Work>
decltype(auto) model_read(Work&& work) {
  const ModelRead read;
  return std::forward<Work>(work)();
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
