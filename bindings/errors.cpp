// tolvane.errors: the JCL exception classes, the finding record and its enums.
// Its init also installs the exception translator and the logging bridge that
// every other module relies on (they all import this module first).
#include <pybind11/eval.h>

#include "common.hpp"

namespace {

namespace errors = tolvane::errors;
namespace tb = tolvane::bindings;

// Plain Python classes, so they behave and pickle as exceptions do; run in a
// namespace whose __name__ makes them tolvane.errors.<Name>.
constexpr const char* kExceptionSource = R"(
class JCLError(Exception):
    """Base of the errors raised for JCL."""

    def __init__(self, message):
        super().__init__(message)
        self.message = message
        self.line_number = None


class JCLSyntaxError(JCLError):
    """A fatal fault in the JCL source, at line_number (0 where no line applies)."""

    def __init__(self, message, line_number):
        super().__init__(message)
        self.args = (message, line_number)
        self.line_number = line_number

    def __str__(self):
        return str(self.message)


class JCLStructureError(JCLError):
    """Strict mode: a DD statement outside any step."""


class JCLValidationError(JCLError):
    """A strict check failed, such as an undefined symbol."""
)";

// Builds the Python instance first, so that its own __init__ sets message and line_number. With a
// line number present, say 12, the call is cls(message, 12), the two arguments JCLSyntaxError
// requires. Without one it is cls(message), the form the other classes take. PyErr_SetObject takes
// its own references, so the local exc may go out of scope afterwards.
void raise_jcl(const py::object& cls, const errors::JCLError& error) {
  const py::object exc = error.line_number() ? cls(error.message(), *error.line_number()) : cls(error.message());
  PyErr_SetObject(cls.ptr(), exc.ptr());
}

// Most specific first; anything else goes on to pybind11's own translators.
void translate(std::exception_ptr thrown) {
  const tb::JCLErrorClasses& classes = tb::jcl_error_classes();
  try {
    // An exception_ptr doesn't reveal its type, so it is thrown again and sorted by the handlers
    // below. What none of them catches leaves this function, which is how pybind11 knows to try
    // the next translator.
    std::rethrow_exception(thrown);
  } catch (const tb::PythonRaised& e) {
    e.restore();
  } catch (const errors::JCLSyntaxError& e) {
    raise_jcl(classes.syntax, e);
  } catch (const errors::JCLStructureError& e) {
    raise_jcl(classes.structure, e);
  } catch (const errors::JCLValidationError& e) {
    raise_jcl(classes.validation, e);
  } catch (const errors::JCLError& e) {
    raise_jcl(classes.base, e);
  } catch (const std::filesystem::filesystem_error& e) {
    tb::set_os_error(e);
  }
}

errors::ValidationError make_validation_error(std::string message, errors::ErrorType error_type,
                                              errors::ErrorSeverity severity, std::optional<std::int64_t> line_number) {
  return errors::ValidationError{std::move(message), error_type, severity, line_number};
}

}  // namespace

PYBIND11_MODULE(errors, m) {
  const tolvane::bindings::ModuleInit init;  // first: see python_boundary.hpp
  m.doc() = "The JCL error classes and the validation finding record.";

  py::dict ns;
  ns["__name__"] = "tolvane.errors";
  // With no separate locals given, the class statements bind their names in ns itself. That is how
  // the later classes find JCLError as their base, and how the loop below can look all four up by
  // name.
  py::exec(kExceptionSource, ns);
  for (const char* name : {"JCLError", "JCLSyntaxError", "JCLStructureError", "JCLValidationError"}) {
    m.attr(name) = ns[name];
  }
  // The classes are passed by position as base, syntax, structure, validation, so a swap would
  // compile and raise the wrong class. The slot has to be filled before translate is registered,
  // since translate reads it on each call. The object is held by a plain pointer, so no static
  // destructor drops the Python references after the interpreter has shut down.
  tb::jcl_error_classes_slot() =
      new tb::JCLErrorClasses{ns["JCLError"], ns["JCLSyntaxError"], ns["JCLStructureError"], ns["JCLValidationError"]};

  // Both enums come before the finding class because pybind11 converts a default argument when def
  // runs. The severity default, ERROR, needs its Python type to exist by then.
  tb::register_str_enum<errors::ErrorType>(m);
  tb::register_str_enum<errors::ErrorSeverity>(m);

  py::class_<errors::ValidationError> finding(m, "ValidationError");
  finding
      .def(py::init(&make_validation_error), py::arg("message"), py::arg("error_type"),
           py::arg("severity") = errors::ErrorSeverity::ERROR, py::arg("line_number") = py::none())
      .def_readwrite("message", &errors::ValidationError::message)
      .def_readwrite("error_type", &errors::ValidationError::error_type)
      .def_readwrite("severity", &errors::ValidationError::severity)
      .def_readwrite("line_number", &errors::ValidationError::line_number);
  tb::def_record(finding, {"message", "error_type", "severity", "line_number"});

  // pybind11 tries the latest registered translator first, so this one sees errors ahead of the
  // built-in ones. Otherwise a filesystem_error would be caught as a std::exception and surface as
  // a RuntimeError.
  py::register_exception_translator(&translate);
  // Allocated once and not deleted here, as both the logger and the shared data below keep the
  // bare pointer.
  static auto* sink = new tb::PythonLogSink();
  // The logger names are handed over before set_sink puts the sink into use.
  sink->meet({"tolvane._model_assembly", "tolvane._finishing_passes", "tolvane.card_merge", "tolvane.source_kind",
              "tolvane.routine_library", "tolvane.member_splice", "tolvane.validators", "tolvane.path_feasibility"});
  tolvane::log::set_sink(sink);
  // Publishes the pointer through pybind11's shared data, where other extension modules can look
  // it up by this key. It is stored as an untyped void*, so a reader has to cast it back to the
  // same type.
  py::set_shared_data("tolvane.log_sink", sink);
}
