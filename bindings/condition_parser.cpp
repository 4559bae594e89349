// tolvane.condition_parser: IF conditions as ConditionNode trees, and their
// three-valued evaluation.
#include "common.hpp"
// common.hpp first
#include <pythread.h>

#include <set>
#include <utility>

#include "tolvane/condition_parser.hpp"

namespace {

namespace cp = tolvane::condition_parser;
namespace model = tolvane::model;
using tolvane::bindings::is_str;
using tolvane::bindings::try_utf8_view;
using tolvane::bindings::type_name;
using tolvane::bindings::utf8_of;

// Lets Python subclasses override evaluate, also where the core walks a
// tree and meets the subclass as a child.
class PyConditionNode : public cp::ConditionNode {
 public:
  using cp::ConditionNode::ConditionNode;
  // pybind11 needs this constructor when a Python subclass is created: make_node returns a plain
  // ConditionNode by value, and pybind11 moves it into this class so that the virtual call can
  // reach the Python override.
  explicit PyConditionNode(cp::ConditionNode&& base) : cp::ConditionNode(std::move(base)) {}

  // A walk meets the override with its hold on the model lock given up.
  std::optional<bool> evaluate(const cp::StepResults& results) const override {
    // The lookup of the override already touches Python objects, so the GIL must be held before
    // it; the guard lasts until the function returns.
    const tolvane::bindings::GilTaken gil;
    // pybind11 finds the Python object by address and bound type, hence the cast to the bound base
    // class. An empty result means that no Python override applies here, and the core evaluation
    // answers.
    py::function override = py::get_override(static_cast<const cp::ConditionNode*>(this), "evaluate");
    if (!override) return cp::ConditionNode::evaluate(results);
    // The results are copied because the override may keep its argument longer than this call,
    // while `results` is only borrowed from the walk. The release() calls give up this function's
    // references and leave them to call_python_for_truth.
    PyObject* argument = py::cast(results, py::return_value_policy::copy).release().ptr();
    return tolvane::bindings::call_python_for_truth(override.release().ptr(), argument, [](const py::object& answer) {
      // None becomes nullopt, the third truth value, while True and False come back as themselves.
      return py::cast<std::optional<bool>>(answer);
    });
  }
};

// Sets the Python error first and then throws error_already_set, which picks up the pending error;
// the two steps cannot be swapped.
[[noreturn]] void raise_overflow(const char* what) {
  PyErr_SetString(PyExc_OverflowError, what);
  throw py::error_already_set();
}

// Converts a Python int to 64 bits, raising OverflowError with the caller's text when it does not
// fit. The callers here check for int themselves, so that their TypeError can name the field.
std::int64_t int64_of(py::handle obj, const char* what) {
  int overflow = 0;
  const long long v = PyLong_AsLongLongAndOverflow(obj.ptr(), &overflow);
  // An int out of range sets the flag but no Python error, so the error is raised here: 2**63
  // gives overflow 1, and -2**63 still fits.
  if (overflow) raise_overflow(what);
  // -1 is both a valid value and the error mark; only a pending Python error tells them apart, so
  // a plain -1 is returned as it is.
  if (v == -1 && PyErr_Occurred()) throw py::error_already_set();
  return v;
}

// ---- node fields -------------------------------------------------------------

cp::ConditionValue value_from(py::handle v) {
  if (v.is_none()) return std::monostate{};
  // bool must be tested before int, because Python's bool is a subclass of int: the other way
  // round True would be stored as the number 1 and read back as 1.
  if (PyBool_Check(v.ptr())) return v.ptr() == Py_True;
  if (PyLong_Check(v.ptr())) return int64_of(v, "ConditionNode.value does not fit 64 bits");
  if (is_str(v)) return utf8_of(v);
  throw py::type_error("ConditionNode.value must be int, bool, str or None, not " + type_name(v));
}

// The reverse of value_from: the alternative held by the variant picks the Python type, so True
// and 1 stay distinct on a round trip. The empty alternative reads as None.
py::object value_to_python(const cp::ConditionValue& value) {
  if (const bool* b = std::get_if<bool>(&value)) return py::bool_(*b);
  if (const std::int64_t* i = std::get_if<std::int64_t>(&value)) return py::int_(*i);
  if (const std::string* s = std::get_if<std::string>(&value)) return py::str(*s);
  return py::none();
}

// A child node; a Python subclass stays alive (and keeps its overrides)
// while the tree holds it.
model::ConditionPtr node_from(py::handle obj) {
  // None stands for an absent child and is stored as a null pointer.
  if (obj.is_none()) return nullptr;
  if (!py::isinstance<cp::ConditionNode>(obj)) {
    throw py::type_error("expected ConditionNode or None, not " + type_name(obj));
  }
  return tolvane::bindings::hold_python<cp::ConditionNode>(obj);
}

// The factory behind ConditionNode(...). A field that cannot be converted raises before the node
// is returned, so Python never sees a half-filled one.
cp::ConditionNode make_node(std::string kind, std::optional<std::string> step_name, std::optional<std::string> op,
                            py::handle value, py::handle operand, py::handle left, py::handle right) {
  cp::ConditionNode node;
  node.kind = std::move(kind);
  node.step_name = std::move(step_name);
  node.operator_ = std::move(op);
  node.value = value_from(value);
  node.operand = node_from(operand);
  node.left = node_from(left);
  node.right = node_from(right);
  return node;
}

// ---- step results ----------------------------------------------------------------

// (rc: int, abended) of one step; `abended` counts by its truth value.
std::pair<std::int64_t, bool> outcome_from(py::handle outcome) {
  // Only tuple and list are taken. A str is a sequence too, and one of two characters would
  // otherwise pass the length check below.
  if (!PyTuple_Check(outcome.ptr()) && !PyList_Check(outcome.ptr())) {
    throw py::type_error("a step outcome must be a (rc, abended) tuple, not " + type_name(outcome));
  }
  const auto seq = py::reinterpret_borrow<py::sequence>(outcome);
  if (seq.size() != 2) throw py::type_error("a step outcome must be a (rc, abended) pair");
  // Held as an owned reference: the truth test below can run Python code that changes the list,
  // and rc is still read after it.
  const py::object rc = seq[0];
  if (!PyLong_Check(rc.ptr())) throw py::type_error("a step's rc must be int, not " + type_name(rc));
  // PyObject_IsTrue returns -1 when the object's own truth test raises, and that error is passed
  // on. For example (8, "x") gives {8, true} and (0, None) gives {0, false}.
  const int abended = PyObject_IsTrue(py::object(seq[1]).ptr());
  if (abended < 0) throw py::error_already_set();
  return {int64_of(rc, "a step's rc does not fit 64 bits"), abended == 1};
}

// Used where a name is about to be stored, so another type is a TypeError; lookups treat such a
// key as merely not found.
std::string step_name_from(py::handle key) {
  if (!is_str(key)) throw py::type_error("step names must be str, not " + type_name(key));
  return utf8_of(key);
}

// Any mapping of step name to (rc, abended), read through items() (a copy
// for a dict, so Python code run meanwhile cannot disturb the walk).
cp::StepResults results_from(py::handle mapping) {
  py::object items;
  // A dict, or a subclass of it, is read straight from its entries, so an items() overridden in a
  // dict subclass is not called.
  if (PyDict_Check(mapping.ptr())) {
    items = py::reinterpret_steal<py::object>(PyDict_Items(mapping.ptr()));
    if (!items) throw py::error_already_set();
  } else if (py::hasattr(mapping, "items") && !is_str(mapping)) {
    // Calls the mapping's own items(), whose result only has to be iterable; whatever it raises
    // reaches the caller.
    items = mapping.attr("items")();
  } else {
    throw py::type_error("step_results must be a mapping, not " + type_name(mapping));
  }
  cp::StepResults out;
  for (py::handle item : items) {
    const auto pair = py::reinterpret_borrow<py::sequence>(item);
    // The outcome is checked before the name, so an entry wrong in both reports the outcome.
    // Results gather in a local object, and an error part way leaves nothing behind.
    const auto [rc, abended] = outcome_from(pair[1]);
    out.set(step_name_from(pair[0]), rc, abended);
  }
  return out;
}

py::tuple outcome_to_python(const cp::StepResult& e) { return py::make_tuple(e.rc, py::bool_(e.abended)); }

// Builds a new dict on each call, in the order of the walk. Changing it does not change the
// StepResults.
py::dict results_to_dict(const cp::StepResults& results) {
  py::dict out;
  for (const auto& e : results) out[py::str(e.name)] = outcome_to_python(e);
  return out;
}

// A list of its own, so __iter__ can loop over it while the StepResults is being changed.
py::list result_names(const cp::StepResults& results) {
  py::list out;
  for (const auto& e : results) out.append(py::str(e.name));
  return out;
}

// Returns a reference into `results`, valid only until they change, so callers use it at once. A
// key that is not a str takes the same path as a missing name and raises KeyError with the key
// itself, as a dict does.
const cp::StepResult& lookup(const cp::StepResults& results, py::handle key) {
  const cp::StepResult* e = is_str(key) ? results.find(utf8_of(key)) : nullptr;
  if (!e) {
    PyErr_SetObject(PyExc_KeyError, key.ptr());
    throw py::error_already_set();
  }
  return *e;
}

// ---- evaluate, repr, == ----------------------------------------------------------

py::object tri(std::optional<bool> r) { return r ? py::object(py::bool_(*r)) : py::object(py::none()); }

// The base evaluation (a subclass reaches it through super()); a native
// StepResults is used as it is, any other mapping is converted first.
py::object evaluate(const cp::ConditionNode& self, py::handle step_results) {
  if (py::isinstance<cp::StepResults>(step_results)) {
    // The qualified call skips virtual dispatch. With a plain call, super().evaluate() inside a
    // Python override would land in that same override and recurse without end.
    return tri(self.cp::ConditionNode::evaluate(step_results.cast<const cp::StepResults&>()));
  }
  const cp::StepResults converted = results_from(step_results);
  return tri(self.cp::ConditionNode::evaluate(converted));
}

// The names as Python sees them, in the order that repr prints and == compares; node_values,
// node_repr and node_eq all depend on this one list.
constexpr const char* NODE_FIELDS[] = {"kind", "step_name", "operator", "value", "operand", "left", "right"};

py::tuple node_values(py::handle obj) {
  py::tuple out(std::size(NODE_FIELDS));
  // Reads through Python attributes and not the C++ fields, so a property redefined in a subclass
  // counts in repr and ==.
  for (std::size_t i = 0; i < std::size(NODE_FIELDS); ++i) out[i] = obj.attr(NODE_FIELDS[i]);
  return out;
}

// Dataclass repr: a node met again inside its own repr (same thread)
// prints as "...".
std::string node_repr(py::handle obj) {
  // Nodes whose repr is being built right now. The thread is part of the key, so a second thread
  // printing the same node gets the full text and not "...".
  static std::set<std::pair<PyObject*, unsigned long>> active;
  const std::pair<PyObject*, unsigned long> key{obj.ptr(), PyThread_get_thread_ident()};
  if (active.count(key)) return "...";
  active.insert(key);
  try {
    const py::tuple values = node_values(obj);
    // The name comes from the object's own class, so a subclass prints under its own name.
    std::string out = py::str(py::type::handle_of(obj).attr("__qualname__")).cast<std::string>() + "(";
    for (std::size_t i = 0; i < std::size(NODE_FIELDS); ++i) {
      if (i) out += ", ";
      // repr of a child node comes back into node_repr. For a node that is its own left child, the
      // inner call finds the key and the text holds "left=...".
      out += std::string(NODE_FIELDS[i]) + "=" + py::repr(values[i]).cast<std::string>();
    }
    active.erase(key);
    return out + ")";
  } catch (...) {
    // The key must go on the error path too; a key left behind would make this node print as "..."
    // on this thread from then on.
    active.erase(key);
    throw;
  }
}

// Same class: fields compared as a tuple, as a dataclass does.
py::object node_eq(py::handle self, py::handle other) {
  // NotImplemented lets Python try the other operand and then fall back to identity, so nodes of
  // two different classes are not equal by their fields alone.
  if (py::type::handle_of(self).ptr() != py::type::handle_of(other).ptr()) {
    return py::reinterpret_borrow<py::object>(Py_NotImplemented);
  }
  // Comparing the tuples compares the children through node_eq in turn, so equality goes down the
  // whole tree; the tuple comparison takes identical objects as equal without a call.
  PyObject* result = PyObject_RichCompare(node_values(self).ptr(), node_values(other).ptr(), Py_EQ);
  if (!result) throw py::error_already_set();
  return py::reinterpret_steal<py::object>(result);
}

py::object parse_condition(py::handle text) {
  if (!is_str(text)) throw py::type_error("parse_condition() argument must be str, not " + type_name(text));
  const auto view = try_utf8_view(text);
  if (!view) return py::none();  // lone surrogates: no character of the grammar
  return py::cast(cp::parse_condition(*view));
}

// Binds one child field as a Python property. The field is a template argument, so the lambdas
// need no capture.
template <model::ConditionPtr cp::ConditionNode::*Field>
void def_child(py::class_<cp::ConditionNode, PyConditionNode, std::shared_ptr<cp::ConditionNode>>& cls,
               const char* name) {
  cls.def_property(
      name, [](const cp::ConditionNode& n) { return n.*Field; },
      [](cp::ConditionNode& n, py::handle child) {
        // The child is converted before model_write: a wrong type raises with the old child still
        // in place, and the write itself is only a pointer move.
        auto node = node_from(child);
        tolvane::bindings::model_write([&] { n.*Field = std::move(node); });
      });
}

}  // namespace

PYBIND11_MODULE(condition_parser, m) {
  const tolvane::bindings::ModuleInit init;  // first: see python_boundary.hpp
  py::class_<cp::StepResults> results(m, "StepResults");
  // PyConditionNode is named as the alias class: pybind11 builds it for instances of Python
  // subclasses, while a plain ConditionNode stays the base class and is evaluated without a search
  // for overrides.
  py::class_<cp::ConditionNode, PyConditionNode, std::shared_ptr<cp::ConditionNode>> node(m, "ConditionNode");

  results
      .def(py::init([](py::handle mapping) { return mapping.is_none() ? cp::StepResults() : results_from(mapping); }),
           py::arg("mapping") = py::none())
      .def("__getitem__", [](const cp::StepResults& r, py::handle key) { return outcome_to_python(lookup(r, key)); })
      .def("__setitem__",
           [](cp::StepResults& r, py::handle key, py::handle outcome) {
             // Both parts are converted before set() is called, so a bad outcome or name leaves
             // the stored results as they were.
             const auto [rc, abended] = outcome_from(outcome);
             r.set(step_name_from(key), rc, abended);
           })
      .def("__delitem__", [](cp::StepResults& r, py::handle key) { r.erase(lookup(r, key).name); })
      .def("__len__", &cp::StepResults::size)
      .def("__iter__", [](const cp::StepResults& r) { return py::iter(result_names(r)); })
      .def("__contains__",
           [](const cp::StepResults& r, py::handle key) { return is_str(key) && r.find(utf8_of(key)) != nullptr; })
      .def("keys", &result_names)
      .def("values",
           [](const cp::StepResults& r) {
             py::list out;
             for (const auto& e : r) out.append(outcome_to_python(e));
             return out;
           })
      .def("items", [](const cp::StepResults& r) { return results_to_dict(r).attr("items")(); })
      .def(
          "get",
          [](const cp::StepResults& r, py::handle key, py::object fallback) -> py::object {
            // A key that is not a str simply yields the default, as a missing name does.
            const cp::StepResult* e = is_str(key) ? r.find(utf8_of(key)) : nullptr;
            return e ? py::object(outcome_to_python(*e)) : fallback;
          },
          py::arg("key"), py::arg("default") = py::none())
      .def("__eq__", [](const cp::StepResults& r, py::handle other) { return results_to_dict(r).equal(other); })
      .def("__repr__", [](const cp::StepResults& r) {
        return "StepResults(" + py::repr(results_to_dict(r)).cast<std::string>() + ")";
      });
  // Results compare by content and can change, so they are made unhashable.
  results.attr("__hash__") = py::none();
  // Registering only makes isinstance(x, Mapping) true; it adds no methods, so those bound above
  // have to supply the interface.
  py::module_::import("collections.abc").attr("Mapping").attr("register")(results);

  // The arguments are keyword-only and their defaults describe an empty node: kind "" and None for
  // the rest. Their order must match make_node's parameters.
  node.def(py::init(&make_node), py::kw_only(), py::arg("kind") = "", py::arg("step_name") = py::none(),
           py::arg("operator") = py::none(), py::arg("value") = py::none(), py::arg("operand") = py::none(),
           py::arg("left") = py::none(), py::arg("right") = py::none())
      .def_property("kind", tolvane::bindings::field_getter(&cp::ConditionNode::kind),
                    tolvane::bindings::field_setter(&cp::ConditionNode::kind))
      .def_property("step_name", tolvane::bindings::field_getter(&cp::ConditionNode::step_name),
                    tolvane::bindings::field_setter(&cp::ConditionNode::step_name))
      .def_property("operator", tolvane::bindings::field_getter(&cp::ConditionNode::operator_),
                    tolvane::bindings::field_setter(&cp::ConditionNode::operator_))
      .def_property(
          "value", [](const cp::ConditionNode& n) { return value_to_python(n.value); },
          [](cp::ConditionNode& n, py::handle v) {
            // As with the children, the conversion that may raise comes before the write.
            auto value = value_from(v);
            tolvane::bindings::model_write([&] { n.value = std::move(value); });
          })
      .def("evaluate", &evaluate, py::arg("step_results"))
      .def("__repr__", &node_repr)
      .def("__eq__", &node_eq);
  def_child<&cp::ConditionNode::operand>(node, "operand");
  def_child<&cp::ConditionNode::left>(node, "left");
  def_child<&cp::ConditionNode::right>(node, "right");
  node.attr("__hash__") = py::none();

  m.def("parse_condition", &parse_condition, py::arg("text"));

  // Only ConditionTooDeep is caught; another exception leaves the lambda, and pybind11 offers it
  // to its other translators. Python callers see the ordinary RecursionError.
  py::register_exception_translator([](std::exception_ptr p) {
    try {
      if (p) std::rethrow_exception(p);
    } catch (const cp::ConditionTooDeep& e) {
      PyErr_SetString(PyExc_RecursionError, e.what());
    }
  });
  // Done last, when the class already has its methods and properties.
  tolvane::bindings::register_late_type<cp::ConditionNode>(tolvane::bindings::kConditionNode);
}
