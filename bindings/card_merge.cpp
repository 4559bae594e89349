// tolvane.card_merge: the continuation context record and the handler that
// joins card images into logical statements.
// clang-format off
#include "common.hpp"  // first: declares the opaque model containers
// clang-format on

#include "tolvane/card_merge.hpp"

#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace {

namespace cm = tolvane::card_merge;
namespace tb = tolvane::bindings;

using Context = cm::ContinuationContext;
using Handler = cm::ContinuationLineHandler;

// The UTF-8 text of a str without a copy: the view lives as long as the str.
std::string_view str_view(py::handle obj) {
  // Checked first so that bytes or None give a TypeError naming the type. A str with lone
  // surrogates passes this test and raises UnicodeEncodeError in utf8_view.
  if (!tb::is_str(obj)) throw py::type_error("expected str, not " + tb::type_name(obj));
  return tb::utf8_view(obj);
}

// A context argument: None, a ContinuationContext, or any object carrying the
// fields that the operation reads (a missing one raises AttributeError, as
// for a plain Python record).
std::optional<Context> context_arg(py::handle obj, std::initializer_list<const char*> fields) {
  if (obj.is_none()) return std::nullopt;
  if (py::isinstance<Context>(obj)) return obj.cast<Context>();
  Context ctx;
  // Only the listed fields are read; the others stay as `Context ctx` leaves them. is_complete is
  // in neither caller's list, so it is not taken over from such an object.
  for (const char* name : fields) {
    const std::string_view field = name;
    const py::object value = obj.attr(name);
    // Accepted by truth value, as Python's `if` would: 1 counts as true, None and "" as false. The
    // depths are stricter and must convert to a 64-bit int.
    if (field == "in_quotes") ctx.in_quotes = py::bool_(value);
    if (field == "paren_depth") ctx.paren_depth = value.cast<std::int64_t>();
    if (field == "bracket_depth") ctx.bracket_depth = value.cast<std::int64_t>();
    // Copied into a std::string because `value` is released at the end of this turn, which may
    // free the str that the view points into.
    if (field == "last_char") ctx.last_char = std::string(str_view(value));
  }
  return ctx;
}

// The pointer leads into the optional, so callers keep that in a named local until the core call
// has returned. No context becomes nullptr.
const Context* ptr(const std::optional<Context>& ctx) { return ctx ? &*ctx : nullptr; }

Context make_context(bool in_quotes, std::int64_t paren_depth, std::int64_t bracket_depth, std::string last_char,
                     bool is_complete) {
  // Filled by position: the two depths have the same type, so swapping them would still compile.
  return Context{in_quotes, paren_depth, bracket_depth, std::move(last_char), is_complete};
}

bool is_continuation_line(const Handler& self, py::handle line, py::handle previous_line, py::handle ctx) {
  // An object with just these two attributes is enough. The context is converted before the lines
  // are looked at, so a bad one is reported first.
  const auto context = context_arg(ctx, {"paren_depth", "in_quotes"});
  return self.is_continuation_line(str_view(line), str_view(previous_line), ptr(context));
}

Context analyze_line_context(const Handler& self, py::handle line, py::handle starting_ctx) {
  const auto context = context_arg(starting_ctx, {"in_quotes", "paren_depth", "bracket_depth", "last_char"});
  return self.analyze_line_context(str_view(line), ptr(context));
}

// Any sequence of str, read by position; the items are held while the core
// looks at views of them.
py::list merge_continuation_lines(const Handler& self, py::handle lines) {
  // Generators and sets are refused here, since the items are fetched by index.
  if (!PySequence_Check(lines.ptr())) throw py::type_error("expected a sequence of str, not " + tb::type_name(lines));
  const auto seq = py::reinterpret_borrow<py::sequence>(lines);
  const std::size_t count = seq.size();
  std::vector<py::object> items;
  std::vector<std::string_view> views;
  items.reserve(count);
  views.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    // A sequence class may build a new str on each access, and `items` then holds the only
    // reference to it; without that, the view made next would dangle.
    items.push_back(seq[i]);
    views.push_back(str_view(items.back()));
  }
  const auto pairs = self.merge_continuation_lines(views);
  py::list out(pairs.size());
  for (std::size_t i = 0; i < pairs.size(); ++i) out[i] = py::make_tuple(py::str(pairs[i].first), pairs[i].second);
  return out;
}

// Bound method shims for the single-string operations.
template <class R, R (Handler::*Method)(std::string_view) const>
R on_line(const Handler& self, py::handle line) {
  // Going through str_view rather than pybind11's own string_view caster keeps bytes out, which
  // that caster accepts. `Method` is a template argument, so each operation bound below gets a
  // plain function of its own.
  return (self.*Method)(str_view(line));
}

}  // namespace

PYBIND11_MODULE(card_merge, m) {
  const tolvane::bindings::ModuleInit init;  // first: see python_boundary.hpp
  m.doc() = "Continuation merging of JCL card images.";
  py::module_::import("tolvane.errors");  // the logging bridge
  const py::object statement_types = py::module_::import("tolvane._statement_parser").attr("_STATEMENT_TYPES");
  const py::object re_compile = py::module_::import("re").attr("compile");

  // Both classes are registered before either gets its methods, so that signatures which mention
  // ContinuationContext show its Python name.
  py::class_<Context> context(m, "ContinuationContext", py::dynamic_attr(),
                              "Track context for continuation line processing.");
  py::class_<Handler> handler(m, "ContinuationLineHandler", py::dynamic_attr());

  context
      .def(py::init(&make_context), py::arg("in_quotes") = false, py::arg("paren_depth") = 0,
           py::arg("bracket_depth") = 0, py::arg("last_char") = "", py::arg("is_complete") = false)
      .def_readwrite("in_quotes", &Context::in_quotes)
      .def_readwrite("paren_depth", &Context::paren_depth)
      .def_readwrite("bracket_depth", &Context::bracket_depth)
      .def_readwrite("last_char", &Context::last_char)
      .def_readwrite("is_complete", &Context::is_complete);
  // Equality, repr and __match_args__ cover these five fields only; attributes added through
  // dynamic_attr do not count. ContinuationContext(paren_depth=2) prints as
  // ContinuationContext(in_quotes=False, paren_depth=2, bracket_depth=0, last_char='',
  // is_complete=False).
  tb::def_record(context, {"in_quotes", "paren_depth", "bracket_depth", "last_char", "is_complete"});

  // A string_view need not end in a NUL, so the length is passed along with the data.
  handler.attr("CONTINUATION_PATTERN") =
      re_compile(py::str(cm::CONTINUATION_PATTERN.data(), cm::CONTINUATION_PATTERN.size()));
  handler.attr("ALT_CONTINUATION_PATTERN") =
      re_compile(py::str(cm::ALT_CONTINUATION_PATTERN.data(), cm::ALT_CONTINUATION_PATTERN.size()));
  // The union is a new frozenset, so _STATEMENT_TYPES of the parser module stays unchanged.
  handler.attr("JCL_KEYWORDS") = statement_types.attr("__or__")(py::frozenset(py::make_tuple("GOTO", "SCHED")));

  // Left out, previous_line is an empty str and ctx is None, which reaches the core as a null
  // pointer.
  handler.def(py::init<>())
      .def_readwrite("context", &Handler::context)
      .def("is_continuation_line", &is_continuation_line, py::arg("line"), py::arg("previous_line") = "",
           py::arg("ctx") = py::none())
      .def("_has_implicit_continuation", &on_line<bool, &Handler::has_implicit_continuation>, py::arg("previous_line"))
      .def("_has_unclosed_context", &on_line<bool, &Handler::has_unclosed_context>, py::arg("previous_line"))
      .def("_get_first_keyword", &on_line<std::string, &Handler::get_first_keyword>, py::arg("line"))
      .def("_looks_like_new_statement", &on_line<bool, &Handler::looks_like_new_statement>, py::arg("line"))
      .def("_analyze_line_context", &analyze_line_context, py::arg("line"), py::arg("starting_ctx") = py::none())
      .def("merge_continuation_lines", &merge_continuation_lines, py::arg("lines"))
      .def("_extract_continuation_content", &on_line<std::string, &Handler::extract_continuation_content>,
           py::arg("line"));

  m.attr("logger") = py::module_::import("logging").attr("getLogger")("tolvane.card_merge");
}
