// The boundary between native code and Python, for every extension module of
// tolvane (included by common.hpp): taking the GIL back and giving it up,
// the calls out of native code into Python (log checks and records,
// overriding methods, the release of held Python objects, the imports of a
// module's init), what waits until the model lock is let go, and the exit.
//
// The exit rule. From the moment the interpreter begins to finalize, native
// code on any thread but the finalizing one calls nothing of the Python C
// API: a log check or record made then is dropped, a Python object left for
// release stays unreleased, and a thread that would need Python (to take the
// GIL back, to run an override) waits for the process to end (stop_here).
// CPython would end such a thread with a forced unwind when it asks for the
// GIL, and the unwinding would run destructors that touch Python objects
// without the GIL, or meet a noexcept frame and abort the process. So the
// rule is checked before every attempt, and a forced unwind that comes all
// the same (finalization began between the check and the attempt, or inside
// the Python code called) is stopped at the call that met it: the thread
// waits there (calling_out). A thread that stops lets the model lock go and
// no longer counts as native work.
//
// A module's init calls Python code all through (imports, classes made by
// Python functions), so a thread ended inside it would unwind through frames
// full of Python objects. Instead the interpreter does not begin to
// finalize while another thread runs an init: an exit handler waits for
// them, and an init begun after it waits for the process to end (ModuleInit).
#pragma once

#include <cxxabi.h>
#include <pthread.h>
#include <pybind11/pybind11.h>

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "tolvane/log.hpp"
#include "tolvane/model_lock.hpp"
#include "tolvane/native_work.hpp"

namespace py = pybind11;

namespace tolvane::bindings {

// ---- the exit rule -------------------------------------------------------------
//
// Finalizing is read from the runtime's own state, which outlives the
// interpreter and may be read from any thread. PyGILState_Check is no guide:
// once the interpreter is gone, 3.11 answers 1 for it on every thread.

inline bool interpreter_finalizing() noexcept {
#if PY_VERSION_HEX >= 0x030D0000
  return Py_IsFinalizing() != 0 || Py_IsInitialized() == 0;
#else
  return _Py_IsFinalizing() != 0 || Py_IsInitialized() == 0;
#endif
}

// True when this thread holds the GIL. Unlike PyGILState_Check, false on
// every thread but the finalizing one once the interpreter finalizes.
inline bool gil_held_here() noexcept {
#if PY_VERSION_HEX >= 0x030D0000
  PyThreadState* current = PyThreadState_GetUnchecked();
#else
  PyThreadState* current = _PyThreadState_UncheckedGet();
#endif
  return current != nullptr && current == PyGILState_GetThisThreadState();
}

// Whether this thread may call into Python: it holds the GIL already (the
// finalizing thread among others), or the interpreter is not finalizing.
inline bool python_open_here() noexcept { return gil_held_here() || !interpreter_finalizing(); }

// This thread never comes back to Python: it lets the model lock go, counts
// as idle and waits for the process to end.
[[noreturn]] inline void stop_here() noexcept {
  model::model_lock::abandon();
  native_work::stop_here();
}

// Runs `call`, which takes the GIL or calls Python code. CPython ends a
// thread that asks for the GIL once the interpreter finalizes; that forced
// unwind stops here, before it reaches a frame that holds Python objects.
// (A forced unwind carries no C++ object: see tools/ubsan.supp.)
template <class Call>
decltype(auto) calling_out(Call&& call) {
  try {
    return std::forward<Call>(call)();
  } catch (abi::__forced_unwind&) {
    stop_here();
  }
}

// Calls `callable(*arguments, **keywords)`, Python code run from native code
// with the GIL held (a loader, a sort key, a read()), through calling_out:
// the references held by the caller's frames are never let go by a forced
// unwind. `keywords` may be null.
inline py::object call_out(py::handle callable, const py::tuple& arguments, py::handle keywords = py::handle()) {
  PyObject* answer = calling_out([&] { return PyObject_Call(callable.ptr(), arguments.ptr(), keywords.ptr()); });
  if (!answer) throw py::error_already_set();
  return py::reinterpret_steal<py::object>(answer);
}

// Hands each item of `iterable` to `each`; getting the iterator and each
// step of it (a generator, a __next__ written in Python) go through
// calling_out.
template <class Each>
void for_each_out(py::handle iterable, Each&& each) {
  const auto iterator =
      py::reinterpret_steal<py::object>(calling_out([&] { return PyObject_GetIter(iterable.ptr()); }));
  if (!iterator) throw py::error_already_set();
  while (PyObject* item = calling_out([&] { return PyIter_Next(iterator.ptr()); })) {
    const auto held = py::reinterpret_steal<py::object>(item);
    each(py::handle(held));
  }
  if (PyErr_Occurred()) throw py::error_already_set();
}

// object[key], as call_out does (a __getitem__ written in Python).
inline py::object get_item_out(py::handle object, py::handle key) {
  PyObject* value = calling_out([&] { return PyObject_GetItem(object.ptr(), key.ptr()); });
  if (!value) throw py::error_already_set();
  return py::reinterpret_steal<py::object>(value);
}

// Calls `object.name(*arguments)` as call_out does.
template <class... Args>
py::object call_method_out(py::handle object, const char* name, Args&&... arguments) {
  const py::object method = object.attr(name);
  return call_out(method, py::make_tuple(std::forward<Args>(arguments)...));
}

// ---- taking the GIL back -------------------------------------------------------

// Gives the GIL up for its lifetime. The finalizing thread takes it back;
// any other thread stops once the interpreter finalizes.
class GilGivenUp {
 public:
  GilGivenUp() : finalizing_here_(interpreter_finalizing()), state_(PyEval_SaveThread()) {}
  GilGivenUp(const GilGivenUp&) = delete;
  GilGivenUp& operator=(const GilGivenUp&) = delete;
  ~GilGivenUp() {
    if (!finalizing_here_ && interpreter_finalizing()) stop_here();
    calling_out([this] { PyEval_RestoreThread(state_); });
  }

 private:
  bool finalizing_here_;  // this thread held the GIL while the interpreter finalized
  PyThreadState* state_;
};

// Takes the GIL for its lifetime, on a thread that may hold it already; a
// thread that does not stops once the interpreter finalizes. Native work
// that calls back into Python counts as idle meanwhile (native_work::Outside).
// The Python code run under it must go through calling_out.
class GilTaken {
 public:
  GilTaken() {
    if (gil_held_here()) return;
    outside_.emplace();
    if (interpreter_finalizing()) stop_here();
    calling_out([this] { gil_.emplace(); });
  }
  GilTaken(const GilTaken&) = delete;
  GilTaken& operator=(const GilTaken&) = delete;
  ~GilTaken() = default;

 private:
  std::optional<native_work::Outside> outside_;
  std::optional<py::gil_scoped_acquire> gil_;
};

// ---- methods overridden in Python -------------------------------------------------
//
// In a trampoline, TOLVANE_OVERRIDE(Result, Base, method, args...) calls the
// Python override of `method`, if there is one, and converts its answer to
// Result; else Base::method runs. TOLVANE_OVERRIDE_PURE fails as pybind11's
// PYBIND11_OVERRIDE_PURE does when there is none. Only bare references are
// held across the call (calling_out).

template <class Result, class Base, class... Args>
std::optional<Result> python_override(const Base* self, const char* method, const Args&... args) {
  const GilTaken gil;
  py::function override = py::get_override(self, method);
  if (!override) return std::nullopt;
  PyObject* arguments = py::make_tuple(args...).release().ptr();
  PyObject* callable = override.release().ptr();
  PyObject* answer = calling_out([&] { return PyObject_Call(callable, arguments, nullptr); });
  Py_DECREF(callable);
  Py_DECREF(arguments);
  if (answer == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::object>(answer).template cast<Result>();
}

#define TOLVANE_OVERRIDE_NAME(Result, Base, method_name, method, ...)                                             \
  if (auto answer =                                                                                               \
          ::tolvane::bindings::python_override<Result>(static_cast<const Base*>(this), method_name, __VA_ARGS__)) \
    return std::move(*answer);                                                                                    \
  return Base::method(__VA_ARGS__)

#define TOLVANE_OVERRIDE(Result, Base, method, ...) TOLVANE_OVERRIDE_NAME(Result, Base, #method, method, __VA_ARGS__)

#define TOLVANE_OVERRIDE_PURE(Result, Base, method, ...)                                                      \
  if (auto answer =                                                                                           \
          ::tolvane::bindings::python_override<Result>(static_cast<const Base*>(this), #method, __VA_ARGS__)) \
    return std::move(*answer);                                                                                \
  ::pybind11::pybind11_fail("Tried to call pure virtual function \"" #Base "::" #method "\"")

// ---- logging bridge -----------------------------------------------------------------

// Forwards core log messages to logging.getLogger(name): isEnabledFor first,
// then .log(level, format, *args) with the format and the arguments apart, so
// Python does the formatting ("%r" is Python's repr). Installed once by
// tolvane.errors and never freed. Logging never breaks the caller: an error
// raised by logging goes to sys.unraisablehook (but for interrupts, below).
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
    if (!python_open_here()) return false;
    if (model::model_lock::held_by_this_thread()) return enabled_under_lock(name, level);
    if (gil_held_here()) return check_enabled(name, level);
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

  // Logger.log(level, format, *args).
  virtual void emit_now(std::string_view name, log::Level level, std::string_view format,
                        std::span<const log::Arg> args) {
    if (!python_open_here()) return;
    const bool called_from_python = gil_held_here() && !model::model_lock::running_deferred();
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
    PyObject* result = calling_out([&] { return PyObject_Call(method, call, nullptr); });
    Py_DECREF(method);
    Py_DECREF(call);
    if (result) {
      Py_DECREF(result);
    } else if (!PyErr_ExceptionMatches(PyExc_Exception) && called_from_python) {
      throw py::error_already_set();
    } else if (!PyErr_ExceptionMatches(PyExc_Exception) && !interrupt_) {
      interrupt_ = std::make_unique<py::error_already_set>();  // thread-local: see raise_interrupt
    } else {
      py::error_already_set().discard_as_unraisable("tolvane logging");
    }
  }

  // Raises what a handler raised on this thread and that is no Exception.
  virtual void raise_interrupt() {
    if (!interrupt_) return;
    const std::unique_ptr<py::error_already_set> raised = std::move(interrupt_);
    raised->restore();
    throw py::error_already_set();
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
  static inline thread_local std::unique_ptr<py::error_already_set> interrupt_;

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
      PyObject* answer = calling_out(
          [&] { return PyObject_CallMethod(entry.logger.ptr(), "isEnabledFor", "i", static_cast<int>(level)); });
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

  // logging.getLogger(name), a new reference. Python code runs in it.
  static PyObject* get_logger(std::string_view name) {
    PyObject* logging = PyImport_ImportModule("logging");
    if (!logging) throw py::error_already_set();
    PyObject* get = PyObject_GetAttrString(logging, "getLogger");
    Py_DECREF(logging);
    if (!get) throw py::error_already_set();
    PyObject* argument = PyUnicode_FromStringAndSize(name.data(), static_cast<Py_ssize_t>(name.size()));
    PyObject* found = argument ? calling_out([&] { return PyObject_CallOneArg(get, argument); }) : nullptr;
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

// The log sink installed by tolvane.errors (and shared under this name),
// or nullptr. GIL held.
inline PythonLogSink* python_log_sink() {
  static PythonLogSink* sink = nullptr;
  if (!sink) sink = static_cast<PythonLogSink*>(py::get_shared_data("tolvane.log_sink"));
  return sink;
}

// ---- interrupts raised by log handlers -----------------------------------------
//
// A KeyboardInterrupt or SystemExit (any exception that is no Exception)
// raised by a handler reaches the caller of the tolvane call that made the
// record, as it would from logging. A record made with the GIL held and no
// hold on the model lock raises it at once; any other (made without the
// GIL, or kept until the hold ended) leaves it with the sink on its thread,
// raised once the hold has ended and the call is back with the GIL
// (GilReleased, HeldModelLock). An ordinary exception goes to
// sys.unraisablehook, as before.

// Raises what a handler raised on this thread, when it holds the GIL and no
// hold on the model lock; nothing while another exception unwinds.
inline void raise_handler_interrupt() {
  if (std::uncaught_exceptions() > 0 || model::model_lock::held_by_this_thread() || !gil_held_here()) return;
  if (PythonLogSink* sink = python_log_sink()) sink->raise_interrupt();
}

// Raises a handler's interrupt when it goes (see raise_handler_interrupt).
struct RaisesHandlerInterrupt {
  RaisesHandlerInterrupt() = default;
  RaisesHandlerInterrupt(const RaisesHandlerInterrupt&) = delete;
  RaisesHandlerInterrupt& operator=(const RaisesHandlerInterrupt&) = delete;
  ~RaisesHandlerInterrupt() noexcept(false) { raise_handler_interrupt(); }
};

// ---- releasing held Python objects -----------------------------------------------

// Lets go of `held` (its __del__ may run) with the GIL; never under the model
// lock (see model_lock::after_release). Once Python is closed to this thread
// it stays unreleased.
inline void release_held(py::object* held) noexcept {
  if (!python_open_here()) return;
  const GilTaken gil;
  // Let go of through the C API: a forced unwind must meet no destructor
  // (noexcept) on its way to calling_out.
  PyObject* object = held->release().ptr();
  delete held;
  calling_out([object] { Py_XDECREF(object); });
}

// ---- the GIL ------------------------------------------------------------------------
//
// Parsing and the scans of control text run with the GIL released, so that
// Python threads parse files side by side. Released code touches no Python
// object: every path by which the core reaches Python takes the GIL back
// itself (the log sink, the trampolines, rethrow_as_core, the release of a
// held Python object). The analyses of a model keep it
// (see model_reads).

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
    // Without the GIL, or once the interpreter finalizes, freeing here costs
    // nobody anything.
    if (!gil_held_here() || interpreter_finalizing()) return;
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
// native work and frees the job parked on this thread. A handler's interrupt
// met meanwhile is raised once the GIL is back.
class GilReleased {
 private:
  RaisesHandlerInterrupt interrupt_;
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
  if (!gil_held_here()) {
    begin();
    return;
  }
  const GilGivenUp given_up;
  begin();
}

// Runs what this thread kept back until its hold on the model lock ended
// (log records, releases).
inline void run_after_model_lock() {
  if (!model::model_lock::held_by_this_thread() && gil_held_here()) model::model_lock::run_deferred();
}

// Holds one side of the model lock for its lifetime: at once when it is
// free, else after waiting for it.
template <class Side>
class HeldModelLock {
 public:
  HeldModelLock() {
    if (!Side::try_begin()) wait_gil_free(Side::begin);
  }
  HeldModelLock(const HeldModelLock&) = delete;
  HeldModelLock& operator=(const HeldModelLock&) = delete;
  ~HeldModelLock() noexcept(false) {
    Side::end();
    run_after_model_lock();
    raise_handler_interrupt();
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
  ~CallingPython() {
    if (suspension_.try_resume() || !gil_held_here()) return;  // else the suspension waits
    const GilGivenUp given_up;
    suspension_.resume();
  }

 private:
  model::model_lock::Suspension suspension_;
};

// The truth a Python callable gives for one argument (both references are
// taken over): True, False, or nullopt for None; other answers as `convert`
// says.
template <class Convert>
std::optional<bool> call_python_for_truth(PyObject* callable, PyObject* argument, Convert&& convert) {
  PyObject* answer = nullptr;
  {
    const CallingPython calling;
    answer = calling_out([&] { return PyObject_CallOneArg(callable, argument); });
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

// ---- module inits ------------------------------------------------------------------
//
// Declared first in every module's init. The exit handler (registered with
// atexit by the first init, run before the interpreter finalizes) waits
// until no init runs on another thread and closes the gate; an init begun
// on another thread after that gives the GIL up and stops there.

struct InitGate {
  std::mutex mutex;
  std::condition_variable idle;
  int running = 0;
  bool closed = false;
  std::thread::id exiting_thread;
};

inline void close_init_gate(InitGate& gate) {
  const py::gil_scoped_release released;
  std::unique_lock lock(gate.mutex);
  gate.idle.wait(lock, [&gate] { return gate.running == 0; });
  gate.closed = true;
  gate.exiting_thread = std::this_thread::get_id();
}

inline InitGate*& made_init_gate() {
  static InitGate* made = nullptr;
  return made;
}

// Shared by the modules, made by the first init. GIL held. A child process
// forked while other threads ran an init starts with none running.
inline InitGate& init_gate() {
  static InitGate* gate = nullptr;
  if (gate) return *gate;
  gate = static_cast<InitGate*>(py::get_shared_data("tolvane.init_gate"));
  if (gate) return *gate;
  gate = new InitGate();  // never freed: threads may wait on it while the process ends
  made_init_gate() = gate;
  py::set_shared_data("tolvane.init_gate", gate);
  pthread_atfork(nullptr, nullptr, [] { new (made_init_gate()) InitGate(); });
  py::module_::import("atexit").attr("register")(py::cpp_function([] { close_init_gate(*made_init_gate()); }));
  return *gate;
}

class ModuleInit {
 public:
  ModuleInit() : gate_(init_gate()) {
    std::unique_lock lock(gate_.mutex);
    if (gate_.closed && std::this_thread::get_id() != gate_.exiting_thread) {
      lock.unlock();
      PyEval_SaveThread();
      stop_here();
    }
    ++gate_.running;
  }
  ModuleInit(const ModuleInit&) = delete;
  ModuleInit& operator=(const ModuleInit&) = delete;
  ~ModuleInit() {
    const std::lock_guard lock(gate_.mutex);
    --gate_.running;
    gate_.idle.notify_all();
  }

 private:
  InitGate& gate_;
};

}  // namespace tolvane::bindings
