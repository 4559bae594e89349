// Live list-, dict- and set-like Python faces of the model containers, bound
// once by tolvane.model (include common.hpp first).
//
// A change through them is a change of the C++ container, and two reads of
// one container give one Python object while it lives. Items are converted
// on every read: model objects keep their identity, strings and parameter
// values are copied (a list read from a mapping is a fresh Python list).
// Storing an item of another type raises TypeError. Python code can run
// while a loop walks a container (an item's __eq__, an import), so every loop
// here walks by index, checks the size at each step and copies the item
// before handing it to Python: a container changed meanwhile never crashes.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "common.hpp"

namespace tolvane::bindings {

// ---- item conversions ---------------------------------------------------------

template <class E>
struct Item;

// The contract of each Item: to_python makes the Python object, and load returns false for an
// object of the wrong type, which load_item turns into a TypeError. load may also raise by itself,
// so callers run it before they change a container.
template <>
struct Item<std::string> {
  static py::object to_python(const std::string& s) { return py::str(s); }
  static bool load(py::handle obj, std::string& out) {
    if (!is_str(obj)) return false;
    out = utf8_of(obj);
    return true;
  }
};

// Parameter values go through ParamValueConversion both ways, so which Python types are accepted
// is decided there and not here.
template <>
struct Item<model::ParamValue> {
  static py::object to_python(const model::ParamValue& v) { return ParamValueConversion::cast(v); }
  static bool load(py::handle obj, model::ParamValue& out) { return ParamValueConversion::load(obj, out); }
};

// An object of a class bound with a std::shared_ptr holder. None is refused
// (the holder caster would take it as nullptr); an instance of a Python
// subclass is kept alive while stored, so it reads back as itself.
template <class T>
struct Item<std::shared_ptr<T>> {
  // pybind11 hands back the Python object already known for this pointer, if there is one; that is
  // how a model object keeps its identity over repeated reads.
  static py::object to_python(const std::shared_ptr<T>& p) { return py::cast(p); }
  static bool load(py::handle obj, std::shared_ptr<T>& out) {
    if (obj.is_none()) return false;
    py::detail::make_caster<std::shared_ptr<T>> caster;
    // Loaded with conversion off, so only a real instance of T is accepted; an implicit conversion
    // would store a new object in place of the one the caller passed.
    if (!caster.load(obj, false)) return false;
    // An instance of a Python subclass goes through hold_python, since the bare shared_ptr would
    // keep only the C++ half alive and lose its Python attributes and overrides.
    out = is_python_subclass_instance(obj) ? hold_python<T>(obj) : py::detail::cast_op<std::shared_ptr<T>>(caster);
    return true;
  }
};

// The typed JES records, bound by tolvane.spool_controls (a late type).
template <>
struct Item<model::JESPtr> {
  static py::object to_python(const model::JESPtr& p) { return late_to_python(p, kJESControlStatement); }
  static bool load(py::handle obj, model::JESPtr& out) {
    if (obj.is_none()) return false;
    // The caster is looked up on each call because the class is bound by another module. While
    // there is none, load answers false and the caller gets a TypeError.
    const LateCaster* caster = late_caster(kJESControlStatement);
    return caster && caster->from_python(obj, &out);
  }
};

// (step name, reference name, line number): a tuple of str, str, int.
template <>
struct Item<model::OutputRef> {
  static py::object to_python(const model::OutputRef& r) {
    return py::make_tuple(std::get<0>(r), std::get<1>(r), std::get<2>(r));
  }
  static bool load(py::handle obj, model::OutputRef& out) {
    // A list is accepted as well as a tuple, but it reads back as a tuple. ("S1", "OUT", 7) loads,
    // while ("S1", "OUT") and ("S1", "OUT", "7") do not.
    if (!PyTuple_Check(obj.ptr()) && !PyList_Check(obj.ptr())) return false;
    const auto seq = py::reinterpret_borrow<py::sequence>(obj);
    if (seq.size() != 3 || !is_str(seq[0]) || !is_str(seq[1])) return false;
    const auto line = int64_of(seq[2]);
    // The third element must give a 64-bit integer; without one the whole item is refused and
    // `out` stays untouched.
    if (!line) return false;
    out = model::OutputRef(utf8_of(seq[0]), utf8_of(seq[1]), *line);
    return true;
  }
};

// Converts one object or raises. `what` is the first half of the message: "Names items must be
// str" and an int give "Names items must be str, not int".
template <class E>
E load_item(py::handle obj, const std::string& what) {
  E out;
  if (!Item<E>::load(obj, out)) throw py::type_error(what + ", not " + type_name(obj));
  return out;
}

// Refuses, with the core's exception, an item that would place a block
// inside itself; items of the other containers need no check.
template <class Vec, class E>
void check_placement(const Vec& /*container*/, const E& /*item*/) {}
// Being no template, this overload wins for an ItemList. It has to stand above check_placements,
// whose unqualified call is resolved from there. The dereference relies on load refusing None, so
// that no null item gets this far.
inline void check_placement(const model::ItemList& list, const model::ModelItemPtr& item) {
  model::check_placement(list, *item);
}
// Checks the whole batch before the caller changes anything, so one refused item leaves the
// container as it was.
template <class Vec>
void check_placements(const Vec& v, const std::vector<typename Vec::value_type>& items) {
  for (const auto& item : items) check_placement(v, item);
}

// Python ==, identity first (so model objects compare by identity).
template <class E>
bool item_equals(const E& item, py::handle other) {
  // PyObject_RichCompareBool answers 1 for identical objects without calling __eq__, and -1 when
  // __eq__ raises. Strings become new objects on each read, so they match by value.
  const int r = PyObject_RichCompareBool(Item<E>::to_python(item).ptr(), other.ptr(), Py_EQ);
  if (r < 0) throw py::error_already_set();
  return r == 1;
}

inline py::object not_implemented() { return py::reinterpret_borrow<py::object>(Py_NotImplemented); }

// Returns the comparison's own result object and not a C++ bool, so NotImplemented or an unusual
// __eq__ result passes through unchanged.
inline py::object rich_equal(py::handle a, py::handle b) {
  PyObject* r = PyObject_RichCompare(a.ptr(), b.ptr(), Py_EQ);
  if (!r) throw py::error_already_set();
  return py::reinterpret_steal<py::object>(r);
}

// A virtual registration: isinstance with the abstract class succeeds, but no mixin methods are
// inherited, so the class must bind its own.
inline void register_abc(py::handle cls, const char* abc) {
  py::module_::import("collections.abc").attr(abc).attr("register")(cls);
}

// ---- iterators ----------------------------------------------------------------------

// Ends a loop over a container without a C++ exception. A thrown
// stop_iteration passes through every registered exception translator,
// which costs more than a whole loop over a short container; CPython takes
// NULL from tp_iternext with no error set as the end instead. The slot
// answers the end itself and hands every other call to the bound __next__,
// which an explicit it.__next__() still reaches.
template <class It>
struct IteratorEnd {
  // One slot per iterator type, since the struct is a template. It holds the slot that pybind11's
  // __next__ had filled before install replaced it.
  static inline iternextfunc bound_next = nullptr;

  // ended() also lets go of the container at the end, so an exhausted iterator does not keep it
  // alive. NULL without an error set is the end; errors from bound_next pass through as they are.
  static PyObject* next(PyObject* self) {
    if (py::handle(self).cast<It&>().ended()) return nullptr;
    return bound_next(self);
  }

  // Made only by __iter__: an instance made from Python would hold no
  // iterator, and pybind11 does not stop its methods reading one.
  static PyObject* refuse_new(PyTypeObject* type, PyObject*, PyObject*) {
    PyErr_Format(PyExc_TypeError, "cannot create '%s' instances", type->tp_name);
    return nullptr;
  }

  // Must run once per type and after __next__ is bound: a second run would save `next` as
  // bound_next and make it call itself, and an earlier one would save a slot without __next__.
  static void install(const py::class_<It>& cls) {
    auto* type = reinterpret_cast<PyTypeObject*>(cls.ptr());
    bound_next = type->tp_iternext;
    type->tp_iternext = &next;
    type->tp_new = &refuse_new;
    // The slots were written directly, so CPython has to be told to drop what it cached about the
    // type.
    PyType_Modified(type);
  }
};

// ---- list-like ----------------------------------------------------------------------

template <class Vec>
py::list to_list(const Vec& v) {
  // A new Python list, detached from the container: changing it does not change the model. Model
  // objects inside it are still the shared ones.
  py::list out;
  for (std::size_t i = 0; i < v.size(); ++i) {
    const auto item = v[i];
    out.append(Item<typename Vec::value_type>::to_python(item));
  }
  return out;
}

// Converts everything into a vector of its own before the caller touches the container. A bad item
// half way changes nothing, and v.extend(v) works because the source is no longer the vector that
// grows.
template <class Vec>
std::vector<typename Vec::value_type> load_items(py::handle items, const std::string& what) {
  std::vector<typename Vec::value_type> out;
  for_each_out(items, [&](py::handle obj) { out.push_back(load_item<typename Vec::value_type>(obj, what)); });
  return out;
}

// Python's index rules: negative counts from the end.
inline std::size_t wrap_index(Py_ssize_t i, std::size_t size, const char* message) {
  // With size 3, -1 becomes 2 and is valid, while -4 becomes -1 and raises IndexError, as does 3.
  // With size 0 no index passes.
  const auto n = static_cast<Py_ssize_t>(size);
  if (i < 0) i += n;
  if (i < 0 || i >= n) throw py::index_error(message);
  return static_cast<std::size_t>(i);
}

// A slice resolved for one size: it selects `length` positions, the k-th being start + k * step.
// It holds only as long as the container keeps that size.
struct SliceSpan {
  Py_ssize_t start, stop, step, length;
};

inline SliceSpan slice_span(const py::slice& s, std::size_t size) {
  SliceSpan span{};
  // Clips the bounds as Python does. [::-1] on three items gives start 2, stop -1, step -1, length
  // 3, thus positions 2, 1, 0. On failure, such as a step of 0, the Python error is already set.
  if (!s.compute(static_cast<Py_ssize_t>(size), &span.start, &span.stop, &span.step, &span.length)) {
    throw py::error_already_set();
  }
  return span;
}

// A live position in a container. It shares ownership, so the container outlasts the loop even if
// the last Python name for it goes away.
template <class Vec>
struct ListIterator {
  std::shared_ptr<Vec> vec;
  std::size_t next = 0;

  // Past the last item, then exhausted for good, as a list iterator.
  bool ended() {
    // The size is read anew on each call: items appended during a loop are still visited, and a
    // container that shrank simply ends it.
    if (vec && next < vec->size()) return false;
    // Dropping the pointer makes the end final; a later append cannot bring the iterator back to
    // life.
    vec.reset();
    return true;
  }
};

// Returns the first position in [from, to) whose item equals x, or -1. The size is checked in each
// round because item_equals can run an __eq__ that shrinks the container; the item is copied for
// the same reason.
template <class Vec>
std::ptrdiff_t find_item(const Vec& v, py::handle x, std::size_t from = 0, std::size_t to = SIZE_MAX) {
  for (std::size_t i = from; i < v.size() && i < to; ++i) {
    const auto item = v[i];
    if (item_equals(item, x)) return static_cast<std::ptrdiff_t>(i);
  }
  return -1;
}

// Binds len, truth and access by index and by slice. Each of the three index methods has two
// overloads, which pybind11 tries in turn: a slice fails to convert to an integer and so reaches
// the second one.
template <class Vec>
void def_list_access(py::class_<Vec, std::shared_ptr<Vec>>& cls, const std::string& what) {
  using E = typename Vec::value_type;
  cls.def("__len__", [](const Vec& v) { return v.size(); })
      .def("__bool__", [](const Vec& v) { return !v.empty(); })
      .def("__getitem__",
           [](const Vec& v, Py_ssize_t i) {
             // Copied out before the conversion, which may run Python code that changes the
             // container and would leave a reference dangling.
             const E item = v[wrap_index(i, v.size(), "list index out of range")];
             return Item<E>::to_python(item);
           })
      .def("__getitem__",
           [](const Vec& v, const py::slice& s) {
             const SliceSpan span = slice_span(s, v.size());
             py::list out;
             for (Py_ssize_t k = 0; k < span.length; ++k) {
               const auto at = static_cast<std::size_t>(span.start + k * span.step);
               // The span was computed for the size at the start; a conversion that shrank the
               // container would leave later positions out of range.
               if (at >= v.size()) break;
               const E item = v[at];
               out.append(Item<E>::to_python(item));
             }
             return out;
           })
      .def("__setitem__",
           [what](Vec& v, Py_ssize_t i, py::handle x) {
             // The item is converted before the write scope opens, since the conversion can raise
             // or run Python code. A wrong type is therefore reported even when the index is out
             // of range too.
             E item = load_item<E>(x, what);
             const ModelWrite write;
             check_placement(v, item);
             // The index is resolved inside the write scope, against the size that holds at the
             // moment of the store.
             v[wrap_index(i, v.size(), "list assignment index out of range")] = std::move(item);
           })
      .def("__setitem__",
           [what](Vec& v, const py::slice& s, py::handle items) {
             auto fresh = load_items<Vec>(items, what);
             const ModelWrite write;
             check_placements(v, fresh);
             // The span is computed after the new items are loaded, because iterating over them
             // can run Python code that changes the size.
             const SliceSpan span = slice_span(s, v.size());
             if (span.step == 1) {
               const auto first = v.begin() + span.start;
               // For a slice such as [3:1] the stop lies before the start; the maximum turns it
               // into an empty range, so nothing is erased and the new items go in at 3, as with a
               // Python list.
               v.erase(first, v.begin() + std::max(span.start, span.stop));
               // begin() is taken again because the erase invalidated the iterators behind it. The
               // number of new items is free here, so the container may grow or shrink.
               v.insert(v.begin() + span.start, fresh.begin(), fresh.end());
               return;
             }
             // With another step the positions are fixed and the counts must agree: [::2] on five
             // items has length 3, so two new items raise ValueError before anything is stored.
             if (static_cast<Py_ssize_t>(fresh.size()) != span.length) {
               throw py::value_error("attempt to assign sequence of size " + std::to_string(fresh.size()) +
                                     " to extended slice of size " + std::to_string(span.length));
             }
             for (Py_ssize_t k = 0; k < span.length; ++k) v[span.start + k * span.step] = std::move(fresh[k]);
           })
      .def("__delitem__",
           [](Vec& v, Py_ssize_t i) {
             const ModelWrite write;
             // wrap_index raises for an empty container or an index out of range, so erase gets
             // only a valid position.
             v.erase(v.begin() + wrap_index(i, v.size(), "list assignment index out of range"));
           })
      .def("__delitem__", [](Vec& v, const py::slice& s) {
        const ModelWrite write;
        const SliceSpan span = slice_span(s, v.size());
        if (span.step == 1) {
          v.erase(v.begin() + span.start, v.begin() + std::max(span.start, span.stop));
          return;
        }
        // The positions are collected first and erased from the highest down, so an erase does not
        // shift those still to come. [::2] on five items collects 0, 2, 4 and erases 4, 2, 0; a
        // negative step ends in the same order.
        std::vector<Py_ssize_t> doomed;
        for (Py_ssize_t k = 0; k < span.length; ++k) doomed.push_back(span.start + k * span.step);
        std::sort(doomed.rbegin(), doomed.rend());
        for (Py_ssize_t at : doomed) v.erase(v.begin() + at);
      });
}

// Binds the methods of a Python list. Those that store items follow one order: load, open the
// write scope, check the placement, change. Swapping the steps could leave a container half
// changed or run Python code inside the write.
template <class Vec>
void def_list_methods(py::class_<Vec, std::shared_ptr<Vec>>& cls, const std::string& what) {
  using E = typename Vec::value_type;
  cls.def(
         "append",
         [what](Vec& v, py::handle x) {
           E item = load_item<E>(x, what);
           const ModelWrite write;
           check_placement(v, item);
           v.push_back(std::move(item));
         },
         py::arg("item"))
      .def(
          "extend",
          [what](Vec& v, py::handle items) {
            auto fresh = load_items<Vec>(items, what);
            const ModelWrite write;
            check_placements(v, fresh);
            v.insert(v.end(), fresh.begin(), fresh.end());
          },
          py::arg("items"))
      .def(
          "insert",
          [what](Vec& v, Py_ssize_t i, py::handle x) {
            E item = load_item<E>(x, what);
            const ModelWrite write;
            check_placement(v, item);
            const auto n = static_cast<Py_ssize_t>(v.size());
            // insert clamps and does not raise: with three items, -1 gives 2, -9 gives 0 and 10
            // gives 3, which appends.
            i = i < 0 ? std::max<Py_ssize_t>(i + n, 0) : std::min(i, n);
            v.insert(v.begin() + i, std::move(item));
          },
          py::arg("index"), py::arg("item"))
      .def(
          "pop",
          [](Vec& v, Py_ssize_t i) {
            // Declared outside the inner block so that the write scope has ended when the item is
            // converted to Python.
            E item;
            {
              const ModelWrite write;
              // Tested first to give the message of a Python list; wrap_index would also refuse,
              // but with the text for a bad index.
              if (v.empty()) throw py::index_error("pop from empty list");
              const auto at = wrap_index(i, v.size(), "pop index out of range");
              item = v[at];
              v.erase(v.begin() + at);
            }
            return Item<E>::to_python(item);
          },
          py::arg("index") = -1)
      .def(
          "remove",
          [](Vec& v, py::handle x) {
            // The search runs before the write scope because it may call a Python __eq__.
            const auto at = find_item(v, x);
            const ModelWrite write;
            // The position is compared with the current size once more, as the container may have
            // shrunk since the search; erasing past the end would be undefined.
            if (at < 0 || static_cast<std::size_t>(at) >= v.size()) {
              throw py::value_error("list.remove(x): x not in list");
            }
            v.erase(v.begin() + at);
          },
          py::arg("item"))
      .def(
          "index",
          [](const Vec& v, py::handle x, Py_ssize_t start, Py_ssize_t stop) {
            // list.index bounds: negative counts from the end, then clamped.
            const auto n = static_cast<Py_ssize_t>(v.size());
            // With five items, -2 becomes 3, -9 becomes 0 and the default stop becomes 5. The
            // results are never negative, so the casts to an unsigned type below are sound.
            const auto clamp = [n](Py_ssize_t i) { return i < 0 ? std::max<Py_ssize_t>(i + n, 0) : std::min(i, n); };
            const auto at =
                find_item(v, x, static_cast<std::size_t>(clamp(start)), static_cast<std::size_t>(clamp(stop)));
            if (at < 0) throw py::value_error(py::repr(x).cast<std::string>() + " is not in list");
            return at;
          },
          py::arg("item"), py::arg("start") = 0, py::arg("stop") = PY_SSIZE_T_MAX)
      .def(
          "count",
          [](const Vec& v, py::handle x) {
            std::size_t n = 0;
            for (std::size_t i = 0; i < v.size(); ++i) {
              const E item = v[i];
              // The bool adds 1 for a match and 0 otherwise. An __eq__ that raises ends the count
              // with that error.
              n += item_equals(item, x);
            }
            return n;
          },
          py::arg("item"))
      .def("clear", [](Vec& v) { model_write([&] { v.clear(); }); })
      .def("copy", [](const Vec& v) { return to_list(v); })
      .def("reverse", [](Vec& v) { model_write([&] { std::reverse(v.begin(), v.end()); }); })
      .def(
          "sort",
          [what](Vec& v, py::handle key, bool reverse) {
            // The sort works on a Python list, so key, reverse and stability are those of
            // list.sort. The container keeps its old order until the assign below, also when the
            // key function or a comparison raises.
            py::list items = to_list(v);
            py::dict keywords;
            keywords["key"] = key;
            keywords["reverse"] = py::bool_(reverse);
            call_out(items.attr("sort"), py::tuple(), keywords);
            // The sorted objects are turned back into C++ items; model objects come back as the
            // same shared objects, so only the order changes.
            auto sorted = load_items<Vec>(items, what);
            // The key function may have re-linked lists meanwhile: the sorted
            // items are checked as any other stored item.
            const ModelWrite write;
            check_placements(v, sorted);
            v.assign(sorted.begin(), sorted.end());
          },
          py::kw_only(), py::arg("key") = py::none(), py::arg("reverse") = false);
}

// Binds iteration, comparison, concatenation and repr. Apart from iteration and `+=`, the
// operators work on Python copies of the items.
template <class Vec>
void def_list_protocol(py::class_<Vec, std::shared_ptr<Vec>>& cls, const std::string& what) {
  // Gives the other operand as a Python list, or None if it is neither a list nor this container
  // type. The operators turn None into NotImplemented, so a tuple with the same items compares
  // unequal and adding one raises TypeError.
  const auto as_list = [](py::handle other) -> py::object {
    if (PyList_Check(other.ptr())) return py::reinterpret_borrow<py::object>(other);
    if (py::isinstance<Vec>(other)) return to_list(other.cast<const Vec&>());
    return py::none();
  };
  // Takes the shared_ptr and not a reference, because the iterator must own a share of the
  // container.
  cls.def("__iter__", [](std::shared_ptr<Vec> v) { return ListIterator<Vec>{std::move(v)}; })
      .def("__reversed__",
           [](const Vec& v) {
             // Runs over a copy taken at the call, so unlike __iter__ it does not see later
             // changes.
             py::list items = to_list(v);
             items.attr("reverse")();
             return py::iter(items);
           })
      .def("__contains__", [](const Vec& v, py::handle x) { return find_item(v, x) >= 0; })
      .def("__eq__",
           [as_list](const Vec& v, py::handle other) -> py::object {
             const py::object rhs = as_list(other);
             return rhs.is_none() ? not_implemented() : rich_equal(to_list(v), rhs);
           })
      .def("__add__",
           [as_list](const Vec& v, py::handle other) -> py::object {
             const py::object rhs = as_list(other);
             // The sum is a plain Python list and not another live container.
             return rhs.is_none() ? not_implemented() : py::object(to_list(v) + rhs);
           })
      .def("__radd__",
           [as_list](const Vec& v, py::handle other) -> py::object {
             const py::object lhs = as_list(other);
             return lhs.is_none() ? not_implemented() : py::object(lhs + to_list(v));
           })
      .def("__iadd__",
           [what](py::object self, py::handle items) {
             // Loading first also makes `v += v` work, as the items come from a separate vector.
             auto fresh = load_items<Vec>(items, what);
             auto& v = self.cast<Vec&>();
             const ModelWrite write;
             check_placements(v, fresh);
             v.insert(v.end(), fresh.begin(), fresh.end());
             // Python binds the name on the left to this result; returning self keeps it on the
             // same live container.
             return self;
           })
      .def("__repr__", [](const Vec& v) { return py::repr(to_list(v)); });
}

// Binds Vec as a live Python list. `item_what` names the accepted items for
// the TypeError text ("str", "Step or ConditionalBlock").
template <class Vec>
py::class_<Vec, std::shared_ptr<Vec>> bind_list(py::module_& m, const char* name, const char* item_what) {
  using It = ListIterator<Vec>;
  // The lambdas capture this text by value, because they outlive bind_list.
  const std::string what = std::string(name) + " items must be " + item_what;
  py::class_<It> iterator(m, ("_" + std::string(name) + "Iterator").c_str());
  iterator.def("__iter__", [](py::object self) { return self; })
      .def("__next__",
           [](It& it) {
             // This test must come before the access: after the end `vec` is null. A for loop gets
             // its end from the slot set by IteratorEnd, so the exception is thrown only on an
             // explicit call.
             if (it.ended()) throw py::stop_iteration();
             const auto item = (*it.vec)[it.next++];
             return Item<typename Vec::value_type>::to_python(item);
           })
      .def("__length_hint__",
           [](const It& it) { return it.vec ? it.vec->size() - std::min(it.next, it.vec->size()) : 0; });
  // Stands after the __next__ binding on purpose, since install saves the slot which that binding
  // fills.
  IteratorEnd<It>::install(iterator);

  py::class_<Vec, std::shared_ptr<Vec>> cls(m, name);
  cls.def(py::init<>())
      .def(py::init([what](py::handle items) {
             const auto loaded = load_items<Vec>(items, what);
             // A new container with its own item array; the iterable it was built from is not tied
             // to it.
             return std::make_shared<Vec>(loaded.begin(), loaded.end());
           }),
           py::arg("items"));
  def_list_access(cls, what);
  def_list_methods(cls, what);
  def_list_protocol(cls, what);
  // Bound functions that expect this container also accept a plain list, which pybind11 converts
  // through the constructor above. The function then works on a temporary container, so changes to
  // it do not reach the caller's list.
  py::implicitly_convertible<py::list, Vec>();
  register_abc(cls, "MutableSequence");
  return cls;
}

// ---- dict-like ----------------------------------------------------------------------------

template <class Map>
py::dict to_dict(const Map& map) {
  // A new dict in the map's order. Walked by index with the entry copied, so a conversion that
  // changes the map cannot leave an iterator dangling.
  py::dict out;
  for (std::size_t i = 0; i < map.size(); ++i) {
    const auto entry = *(map.begin() + static_cast<std::ptrdiff_t>(i));
    out[py::str(entry.first)] = Item<typename Map::mapped_type>::to_python(entry.second);
  }
  return out;
}

// The key as stored, or nullopt for a key no entry can have (not a str). An
// unhashable key raises TypeError, as dict does.
inline std::optional<std::string> lookup_key(py::handle key) {
  if (!is_str(key)) {
    // Hashing is done only for its error: a list as key raises TypeError, while 5 is a proper key
    // that is just not there.
    if (PyObject_Hash(key.ptr()) == -1) throw py::error_already_set();
    return std::nullopt;
  }
  const auto view = try_utf8_view(key);  // lone surrogates: never a stored key
  if (!view) return std::nullopt;
  return std::string(*view);
}

// The exception carries the key object itself, so the message shows its repr as with a dict.
[[noreturn]] inline void raise_key_error(py::handle key) {
  PyErr_SetObject(PyExc_KeyError, key.ptr());
  throw py::error_already_set();
}

// A live position in a map's keys, together with the size seen when the loop began. A differing
// size is how a change during the loop is noticed.
template <class Map>
struct MapIterator {
  std::shared_ptr<Map> map;
  std::size_t next = 0;
  std::size_t size = 0;

  // Past the last key, then exhausted for good. A map whose size changed
  // has not ended: the next call reports the change.
  bool ended() {
    // With size 2 and next 2 the iteration is over. If the map has since grown to 3 this returns
    // false, and __next__ gets to raise the error.
    if (map && (map->size() != size || next < size)) return false;
    map.reset();
    return true;
  }
};

template <class Map>
using MapEntries = std::vector<std::pair<std::string, typename Map::mapped_type>>;

// dict.update's argument: a mapping (anything with keys()) or pairs.
template <class Map>
MapEntries<Map> load_entries(py::handle source, const std::string& key_what, const std::string& what) {
  using V = typename Map::mapped_type;
  // Entries are gathered in a vector of their own, so an error part way leaves the target map
  // alone. Duplicate keys stay in their order.
  MapEntries<Map> out;
  const auto add = [&](py::handle key, py::handle value) {
    if (!is_str(key)) throw py::type_error(key_what + ", not " + type_name(key));
    out.emplace_back(utf8_of(key), load_item<V>(value, what));
  };
  // The presence of keys() alone decides between the two forms, as in dict.update. Each value is
  // then fetched by key, so the source need not be a dict.
  if (py::hasattr(source, "keys")) {
    for_each_out(call_method_out(source, "keys"), [&](py::handle key) { add(key, get_item_out(source, key)); });
    return out;
  }
  std::size_t index = 0;
  for_each_out(source, [&](py::handle pair) {
    // A pair may be any iterable of two elements, since it is made into a tuple first: "ab" gives
    // key "a" and value "b", where str values are allowed.
    const py::tuple kv = py::tuple(py::reinterpret_borrow<py::object>(pair));
    if (kv.size() != 2) {
      throw py::value_error("dictionary update sequence element #" + std::to_string(index) + " has length " +
                            std::to_string(kv.size()) + "; 2 is required");
    }
    add(kv[0], kv[1]);
    // Counts from 0 and serves only the error text, to say which element had the wrong length.
    ++index;
  });
  return out;
}

// Binds lookup and single-entry changes. Reads and deletes pass keys through lookup_key, where a
// key of another type is just missing; storing needs a real str and raises TypeError otherwise.
template <class Map>
void def_map_access(py::class_<Map, std::shared_ptr<Map>>& cls, const std::string& key_what, const std::string& what) {
  using V = typename Map::mapped_type;
  cls.def("__len__", [](const Map& map) { return map.size(); })
      .def("__bool__", [](const Map& map) { return !map.empty(); })
      .def("__getitem__",
           [](const Map& map, py::handle key) {
             const auto k = lookup_key(key);
             const V* v = k ? map.get(*k) : nullptr;
             if (!v) raise_key_error(key);
             // get returns a pointer into the map, so the value is copied before the conversion
             // can run Python code and move the entry.
             const V value = *v;
             return Item<V>::to_python(value);
           })
      .def("__setitem__",
           [key_what, what](Map& map, py::handle key, py::handle value) {
             if (!is_str(key)) throw py::type_error(key_what + ", not " + type_name(key));
             // Key and value are both converted before the write; if either fails, an existing
             // entry keeps its old value.
             std::string k = utf8_of(key);
             V loaded = load_item<V>(value, what);
             model_write([&] { map.set(std::move(k), std::move(loaded)); });
           })
      .def("__delitem__",
           [](Map& map, py::handle key) {
             const auto k = lookup_key(key);
             // Search and erase are one step inside the write, and erase's answer tells whether
             // the key was there.
             if (!k || !model_write([&] { return map.erase(*k); })) raise_key_error(key);
           })
      .def("__contains__",
           [](const Map& map, py::handle key) {
             const auto k = lookup_key(key);
             return k && map.contains(*k);
           })
      .def(
          "get",
          [](const Map& map, py::handle key, py::object fallback) {
            const auto k = lookup_key(key);
            const V* v = k ? map.get(*k) : nullptr;
            if (!v) return fallback;
            const V value = *v;
            return Item<V>::to_python(value);
          },
          py::arg("key"), py::arg("default") = py::none())
      .def(
          "setdefault",
          [key_what, what](Map& map, py::handle key, py::handle fallback) {
            if (!is_str(key)) throw py::type_error(key_what + ", not " + type_name(key));
            std::string k = utf8_of(key);
            // An existing entry wins and the default is not even converted, so a default of the
            // wrong type raises only when the key is missing.
            if (const V* v = map.get(k)) {
              const V value = *v;
              return Item<V>::to_python(value);
            }
            V loaded = load_item<V>(fallback, what);
            model_write([&] { map.set(std::move(k), std::move(loaded)); });
            // Returns the very object the caller passed, not the stored value read back.
            return py::reinterpret_borrow<py::object>(fallback);
          },
          py::arg("key"), py::arg("default") = py::none());
}

// Binds pop, popitem, update and the snapshot methods.
template <class Map>
void def_map_methods(py::class_<Map, std::shared_ptr<Map>>& cls, const std::string& key_what, const std::string& what) {
  using V = typename Map::mapped_type;
  cls.def("pop",
          [](Map& map, py::handle key, py::args fallback) {
            // The default is taken as *args to tell "no default" from a default of None: pop(k)
            // raises KeyError for a missing key, and pop(k, None) returns None.
            if (fallback.size() > 1) {
              throw py::type_error("pop expected at most 2 arguments, got " + std::to_string(fallback.size() + 1));
            }
            const auto k = lookup_key(key);
            const V* v = k ? map.get(*k) : nullptr;
            if (!v) {
              if (fallback.empty()) raise_key_error(key);
              return py::reinterpret_borrow<py::object>(fallback[0]);
            }
            // The pointer from get is dead once the entry is erased, so the value is copied first
            // and converted after the write.
            const V value = *v;
            model_write([&] { map.erase(*k); });
            return Item<V>::to_python(value);
          })
      .def("popitem",
           [](Map& map) {
             const ModelWrite write;
             // Must come before end() - 1, which has no valid position in an empty map.
             if (map.empty()) throw py::key_error("popitem(): dictionary is empty");
             auto last = *(map.end() - 1);
             map.erase(map.end() - 1);
             return py::make_tuple(py::str(last.first), Item<V>::to_python(last.second));
           })
      .def("update",
           [key_what, what](Map& map, py::args args, py::kwargs kwargs) {
             if (args.size() > 1) {
               throw py::type_error("update expected at most 1 argument, got " + std::to_string(args.size()));
             }
             MapEntries<Map> entries;
             // The positional source is loaded before the keyword arguments, so for the same key
             // in both the keyword is set last. All entries are converted before the write begins.
             if (!args.empty()) entries = load_entries<Map>(args[0], key_what, what);
             for (auto [key, value] : kwargs) entries.emplace_back(utf8_of(key), load_item<V>(value, what));
             const ModelWrite write;
             for (auto& [key, value] : entries) map.set(std::move(key), std::move(value));
           })
      .def("keys", [](const Map& map) { return to_dict(map).attr("keys")(); })
      .def("values", [](const Map& map) { return to_dict(map).attr("values")(); })
      .def("items", [](const Map& map) { return to_dict(map).attr("items")(); })
      .def("clear", [](Map& map) { model_write([&] { map.clear(); }); })
      .def("copy", [](const Map& map) { return to_dict(map); });
}

// Binds Map (an OrderedMap) as a live Python dict with str keys. keys(),
// values() and items() are views of a snapshot taken at the call.
template <class Map>
py::class_<Map, std::shared_ptr<Map>> bind_dict(py::module_& m, const char* name, const char* value_what) {
  using It = MapIterator<Map>;
  const std::string key_what = std::string(name) + " keys must be str";
  const std::string what = std::string(name) + " values must be " + value_what;
  // The iterator class is registered before the container class, whose __iter__ returns it.
  py::class_<It> iterator(m, ("_" + std::string(name) + "Iterator").c_str());
  iterator.def("__iter__", [](py::object self) { return self; }).def("__next__", [](It& it) {
    if (it.ended()) throw py::stop_iteration();
    if (it.map->size() != it.size) {
      // Dropping the map here means the error is raised once; a further call finds the iterator
      // ended.
      it.map.reset();
      throw std::runtime_error("dictionary changed size during iteration");
    }
    // Only the key is handed out, as a new str; next is advanced in the same step.
    return py::str((it.map->begin() + static_cast<std::ptrdiff_t>(it.next++))->first);
  });
  IteratorEnd<It>::install(iterator);

  py::class_<Map, std::shared_ptr<Map>> cls(m, name);
  cls.def(py::init<>())
      .def(py::init([key_what, what](py::handle items) {
             auto map = std::make_shared<Map>();
             for (auto& [key, value] : load_entries<Map>(items, key_what, what))
               map->set(std::move(key), std::move(value));
             return map;
           }),
           py::arg("items"))
      .def("__iter__", [](std::shared_ptr<Map> map) {
        // The size is read before the pointer is moved from, as the order matters once `map` is
        // empty.
        const std::size_t size = map->size();
        return It{std::move(map), 0, size};
      });
  def_map_access(cls, key_what, what);
  def_map_methods(cls, key_what, what);
  cls.def("__eq__",
          [](const Map& map, py::handle other) -> py::object {
            // Both sides are compared as dicts, so the order of the entries does not count.
            if (PyDict_Check(other.ptr())) return rich_equal(to_dict(map), other);
            if (py::isinstance<Map>(other)) return rich_equal(to_dict(map), to_dict(other.cast<const Map&>()));
            return not_implemented();
          })
      .def("__repr__", [](const Map& map) { return py::repr(to_dict(map)); });
  // Lets bound functions that expect this map accept a plain dict, again by way of a new container
  // built from its entries.
  py::implicitly_convertible<py::dict, Map>();
  register_abc(cls, "MutableMapping");
  return cls;
}

// ---- set-like (model::StringSet) ------------------------------------------------------------

inline py::list set_items(const model::StringSet& set) {
  // A copy in insertion order. __iter__ runs over such a copy, so the set may be changed inside a
  // loop without disturbing it.
  py::list out;
  for (const auto& item : set.items()) out.append(py::str(item));
  return out;
}

// Binds model::StringSet as a live, insertion-ordered Python set of str.
inline py::class_<model::StringSet, std::shared_ptr<model::StringSet>> bind_string_set(py::module_& m,
                                                                                       const char* name) {
  using Set = model::StringSet;
  const std::string what = std::string(name) + " items must be str";
  // Shared by the constructor and update, and copied into both lambdas. The whole iterable is
  // converted before the first item is added.
  const auto load_all = [what](py::handle items) {
    std::vector<std::string> out;
    for_each_out(items, [&](py::handle obj) { out.push_back(load_item<std::string>(obj, what)); });
    return out;
  };
  py::class_<Set, std::shared_ptr<Set>> cls(m, name);
  cls.def(py::init<>())
      .def(py::init([load_all](py::handle items) {
             auto set = std::make_shared<Set>();
             for (auto& item : load_all(items)) set->add(std::move(item));
             return set;
           }),
           py::arg("items"))
      .def(
          "add",
          [what](Set& set, py::handle x) {
            std::string item = load_item<std::string>(x, what);
            model_write([&] { set.add(std::move(item)); });
          },
          py::arg("item"))
      .def(
          "discard",
          [](Set& set, py::handle x) {
            // A str that is absent or any other hashable object is ignored, but an unhashable one
            // raises TypeError from lookup_key.
            if (const auto k = lookup_key(x)) model_write([&] { set.discard(*k); });
          },
          py::arg("item"))
      .def(
          "remove",
          [](Set& set, py::handle x) {
            const auto k = lookup_key(x);
            // Unlike discard, a missing item is an error; the answer of the discard inside the
            // write decides it, so no separate search is needed.
            if (!k || !model_write([&] { return set.discard(*k); })) raise_key_error(x);
          },
          py::arg("item"))
      .def("update",
           [load_all](Set& set, py::args iterables) {
             // Each iterable is loaded and then added in a write of its own. If the second one
             // fails, the items of the first stay in the set, as with Python's set.update.
             for (py::handle items : iterables) {
               auto loaded = load_all(items);
               const ModelWrite write;
               for (auto& item : loaded) set.add(std::move(item));
             }
           })
      .def("clear", [](Set& set) { model_write([&] { set.clear(); }); })
      .def("copy", [](const Set& set) { return py::set(set_items(set)); })
      .def("__contains__",
           [](const Set& set, py::handle x) {
             const auto k = lookup_key(x);
             return k && set.contains(*k);
           })
      .def("__len__", [](const Set& set) { return set.size(); })
      .def("__bool__", [](const Set& set) { return !set.empty(); })
      .def("__iter__", [](const Set& set) { return py::iter(set_items(set)); })
      .def("__eq__",
           [](const Set& set, py::handle other) -> py::object {
             // Covers set and frozenset, compared as Python sets, so order does not matter there.
             if (PyAnySet_Check(other.ptr())) return rich_equal(py::set(set_items(set)), other);
             if (py::isinstance<Set>(other)) return py::bool_(set == other.cast<const Set&>());
             return not_implemented();
           })
      .def("__repr__", [](const Set& set) {
        // A set's repr, in insertion order.
        if (set.empty()) return std::string("set()");
        std::string out = "{";
        for (const auto& item : set.items()) {
          // The text starts as "{", so a length above 1 means that an item has already been
          // written and a comma is due.
          if (out.size() > 1) out += ", ";
          out += py::repr(py::str(item)).cast<std::string>();
        }
        return out + "}";
      });
  // Both built-in set types are accepted where a bound function takes this set; each is copied
  // into a new one through the constructor above.
  py::implicitly_convertible<py::set, Set>();
  py::implicitly_convertible<py::frozenset, Set>();
  return cls;
}

}  // namespace tolvane::bindings
