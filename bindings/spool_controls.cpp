// tolvane.spool_controls: typed JES control statement records.
#include "common.hpp"
// common.hpp first
#include "tolvane/spool_controls.hpp"

namespace {

namespace sc = tolvane::spool_controls;
namespace model = tolvane::model;

// Fixes base and holder for the derived records. pybind11 wants base and derived classes to agree
// on the kind of holder, and naming the base lets a derived record inherit its properties and be
// passed where a JESControlStatement is expected.
template <class T>
using Record = py::class_<T, sc::JESControlStatement, std::shared_ptr<T>>;

// Dataclass repr under the Python class name, so a Python subclass shows
// its own name.
std::string record_repr(const sc::JESControlStatement& self, py::handle obj) {
  // The name is read from the object's type at call time: for a Python class
  // MyRoute(RouteStatement), repr() receives MyRoute. __qualname__ also keeps the outer name of a
  // nested class, as in Outer.Inner.
  return self.repr(py::str(py::type::handle_of(obj).attr("__qualname__")).cast<std::string>());
}

// Same Python class and equal fields, `type` included; NotImplemented for
// another class, as a dataclass answers.
py::object record_eq(const sc::JESControlStatement& self, py::handle obj, py::handle other) {
  // Compares the types by identity, not with isinstance: a RouteStatement and an instance of a
  // Python subclass are not compared field by field, even when their fields agree. Python then
  // tries the reflected comparison and at last falls back on object identity, so == gives False.
  if (py::type::handle_of(obj).ptr() != py::type::handle_of(other).ptr()) {
    // Py_NotImplemented is a shared singleton, so the returned object must add a reference of its
    // own; stealing one would unbalance the count.
    return py::reinterpret_borrow<py::object>(Py_NotImplemented);
  }
  // At this point other has the same class as obj, which the caller has already cast, so this cast
  // does not meet a foreign type.
  return py::bool_(self.equals(other.cast<const sc::JESControlStatement&>()));
}

// A fresh mapping unless the caller hands one over.
std::shared_ptr<model::StringMap> own_mapping(std::shared_ptr<model::StringMap> given) {
  // Null is how None, the default argument, arrives. Making the mapping per call keeps two records
  // built without parameters from sharing entries. A given pointer is handed on, and the mapping
  // behind it is not copied here.
  return given ? std::move(given) : model::fresh<model::StringMap>();
}

// First step of the record constructors: it sets the fields common to them, and the lambdas below
// then fill those of their own class. It returns the shared_ptr that pybind11 takes over as the
// holder. T must be constructible from these three arguments.
template <class T>
std::shared_ptr<T> make(std::string name, std::string raw, std::int64_t line_number) {
  return std::make_shared<T>(std::move(name), std::move(raw), line_number);
}

// The sc:: qualifier in the loop matters, because the bare name would call this function again.
// Entries are assigned in order, so if a key came twice the later value would stand, in the
// position of the first.
py::dict split_keyword_params(std::string_view params) {
  py::dict out;
  for (const auto& [key, value] : sc::split_keyword_params(params)) out[py::str(key)] = py::str(value);
  return out;
}

// The record protocol of every class: dataclass repr (without `type`),
// equality, no hash, and the pattern-matching order of the constructor
// fields.
template <class Cls>
void def_record_protocol(Cls& cls, std::initializer_list<const char*> fields) {
  // Takes a bare handle because record_repr needs both sides: the Python object for its class name
  // and the C++ record for its fields.
  cls.def("__repr__", [](py::handle obj) { return record_repr(obj.cast<const sc::JESControlStatement&>(), obj); });
  // other stays a bare handle so that record == 5 reaches record_eq and gets NotImplemented; a
  // typed parameter would fail in argument conversion instead.
  cls.def("__eq__", [](py::handle obj, py::handle other) {
    return record_eq(obj.cast<const sc::JESControlStatement&>(), obj, other);
  });
  // Records compare by fields and have setters, so a hash built from the fields could change while
  // a record sits in a dict or set. With None here, hash(record) raises TypeError.
  cls.attr("__hash__") = py::none();
  // The tuple is made at its final size and filled by index. The names must follow the order of
  // the constructor arguments, or positional patterns would bind the wrong fields: case
  // PriorityStatement(n, r, l, v) binds v to value because value is listed fourth.
  py::tuple names(fields.size());
  std::size_t i = 0;
  for (const char* field : fields) names[i++] = py::str(field);
  cls.attr("__match_args__") = names;
}

}  // namespace

PYBIND11_MODULE(spool_controls, m) {
  const tolvane::bindings::ModuleInit init;  // first: see python_boundary.hpp
  const tolvane::bindings::InstancesMadeByInit made_by_init(m);
  py::module_::import("tolvane.model");  // the live str -> str mapping of JobParmStatement

  // JESControlStatement
  // ├── JobParmStatement, RouteStatement, XmitStatement, SignonStatement,
  // ├── MessageStatement, NetacctStatement, NotifyStatement, PriorityStatement
  // └── Jes3RouteXeqStatement
  py::class_<sc::JESControlStatement, std::shared_ptr<sc::JESControlStatement>> base(m, "JESControlStatement");
  // These declarations must follow base, since pybind11 looks up the registered base when it
  // creates a derived class.
  Record<sc::JobParmStatement> jobparm(m, "JobParmStatement");
  Record<sc::RouteStatement> route(m, "RouteStatement");
  Record<sc::XmitStatement> xmit(m, "XmitStatement");
  Record<sc::SignonStatement> signon(m, "SignonStatement");
  Record<sc::MessageStatement> message(m, "MessageStatement");
  Record<sc::NetacctStatement> netacct(m, "NetacctStatement");
  Record<sc::NotifyStatement> notify(m, "NotifyStatement");
  Record<sc::PriorityStatement> priority(m, "PriorityStatement");
  Record<sc::Jes3RouteXeqStatement> xeq(m, "Jes3RouteXeqStatement");

  // The four properties defined here are inherited by the nine derived classes, which add just
  // their own. type can be read and set but is no constructor argument. JESControlStatement("X")
  // gets an empty raw and line number 0.
  base.def(py::init(&make<sc::JESControlStatement>), py::arg("name"), py::arg("raw") = "", py::arg("line_number") = 0)
      .def_property("name", tolvane::bindings::field_getter(&sc::JESControlStatement::name),
                    tolvane::bindings::field_setter(&sc::JESControlStatement::name))
      .def_property("raw", tolvane::bindings::field_getter(&sc::JESControlStatement::raw),
                    tolvane::bindings::field_setter(&sc::JESControlStatement::raw))
      .def_property("line_number", tolvane::bindings::field_getter(&sc::JESControlStatement::line_number),
                    tolvane::bindings::field_setter(&sc::JESControlStatement::line_number))
      .def_property("type", tolvane::bindings::field_getter(&sc::JESControlStatement::type),
                    tolvane::bindings::field_setter(&sc::JESControlStatement::type));
  // type is left out because the constructor does not take it; a pattern can still name it by
  // keyword, as in JESControlStatement(type=t).
  def_record_protocol(base, {"name", "raw", "line_number"});

  jobparm
      .def(py::init([](std::string name, std::string raw, std::int64_t line_number,
                       std::shared_ptr<model::StringMap> parameters) {
             auto record = make<sc::JobParmStatement>(std::move(name), std::move(raw), line_number);
             // Replaces a null pointer before the record is handed out, so JobParmStatement("X")
             // starts with a mapping rather than None in parameters.
             record->parameters = own_mapping(std::move(parameters));
             return record;
           }),
           py::arg("name"), py::arg("raw") = "", py::arg("line_number") = 0, py::arg("parameters") = py::none())
      .def_property("parameters", tolvane::bindings::field_getter(&sc::JobParmStatement::parameters),
                    tolvane::bindings::field_setter(&sc::JobParmStatement::parameters));
  // A derived class with extra fields needs its own list. With the three names inherited from the
  // base, a pattern with four positional parts would raise TypeError.
  def_record_protocol(jobparm, {"name", "raw", "line_number", "parameters"});

  // Both extra fields are optional, so None (not given) and "" (given but empty) remain different
  // values, for equality as well.
  route
      .def(py::init([](std::string name, std::string raw, std::int64_t line_number,
                       std::optional<std::string> subcommand, std::optional<std::string> destination) {
             auto record = make<sc::RouteStatement>(std::move(name), std::move(raw), line_number);
             record->subcommand = std::move(subcommand);
             record->destination = std::move(destination);
             return record;
           }),
           py::arg("name"), py::arg("raw") = "", py::arg("line_number") = 0, py::arg("subcommand") = py::none(),
           py::arg("destination") = py::none())
      .def_property("subcommand", tolvane::bindings::field_getter(&sc::RouteStatement::subcommand),
                    tolvane::bindings::field_setter(&sc::RouteStatement::subcommand))
      .def_property("destination", tolvane::bindings::field_getter(&sc::RouteStatement::destination),
                    tolvane::bindings::field_setter(&sc::RouteStatement::destination));
  def_record_protocol(route, {"name", "raw", "line_number", "subcommand", "destination"});

  // The argument order is part of the interface: a fourth positional argument sets destination,
  // the fifth dlm and the sixth inline_data. The __match_args__ list below repeats that order and
  // has to change with it.
  xmit.def(py::init([](std::string name, std::string raw, std::int64_t line_number,
                       std::optional<std::string> destination, std::optional<std::string> dlm,
                       std::optional<std::string> inline_data) {
             auto record = make<sc::XmitStatement>(std::move(name), std::move(raw), line_number);
             record->destination = std::move(destination);
             record->dlm = std::move(dlm);
             record->inline_data = std::move(inline_data);
             return record;
           }),
           py::arg("name"), py::arg("raw") = "", py::arg("line_number") = 0, py::arg("destination") = py::none(),
           py::arg("dlm") = py::none(), py::arg("inline_data") = py::none())
      .def_property("destination", tolvane::bindings::field_getter(&sc::XmitStatement::destination),
                    tolvane::bindings::field_setter(&sc::XmitStatement::destination))
      .def_property("dlm", tolvane::bindings::field_getter(&sc::XmitStatement::dlm),
                    tolvane::bindings::field_setter(&sc::XmitStatement::dlm))
      .def_property("inline_data", tolvane::bindings::field_getter(&sc::XmitStatement::inline_data),
                    tolvane::bindings::field_setter(&sc::XmitStatement::inline_data));
  def_record_protocol(xmit, {"name", "raw", "line_number", "destination", "dlm", "inline_data"});

  // This constructor takes no arguments beyond the common three, so make serves as the factory
  // directly. A SignonStatement still differs from a JESControlStatement with the same values,
  // because record_eq compares the classes first.
  signon.def(py::init(&make<sc::SignonStatement>), py::arg("name"), py::arg("raw") = "", py::arg("line_number") = 0);
  def_record_protocol(signon, {"name", "raw", "line_number"});

  // text is a plain string, not an optional one: left out it is "", and passing None raises
  // TypeError.
  message
      .def(py::init([](std::string name, std::string raw, std::int64_t line_number, std::string text) {
             auto record = make<sc::MessageStatement>(std::move(name), std::move(raw), line_number);
             record->text = std::move(text);
             return record;
           }),
           py::arg("name"), py::arg("raw") = "", py::arg("line_number") = 0, py::arg("text") = "")
      .def_property("text", tolvane::bindings::field_getter(&sc::MessageStatement::text),
                    tolvane::bindings::field_setter(&sc::MessageStatement::text));
  def_record_protocol(message, {"name", "raw", "line_number", "text"});

  netacct
      .def(
          py::init([](std::string name, std::string raw, std::int64_t line_number, std::optional<std::string> account) {
            auto record = make<sc::NetacctStatement>(std::move(name), std::move(raw), line_number);
            record->account = std::move(account);
            return record;
          }),
          py::arg("name"), py::arg("raw") = "", py::arg("line_number") = 0, py::arg("account") = py::none())
      .def_property("account", tolvane::bindings::field_getter(&sc::NetacctStatement::account),
                    tolvane::bindings::field_setter(&sc::NetacctStatement::account));
  def_record_protocol(netacct, {"name", "raw", "line_number", "account"});

  notify
      .def(py::init(
               [](std::string name, std::string raw, std::int64_t line_number, std::optional<std::string> destination) {
                 auto record = make<sc::NotifyStatement>(std::move(name), std::move(raw), line_number);
                 record->destination = std::move(destination);
                 return record;
               }),
           py::arg("name"), py::arg("raw") = "", py::arg("line_number") = 0, py::arg("destination") = py::none())
      .def_property("destination", tolvane::bindings::field_getter(&sc::NotifyStatement::destination),
                    tolvane::bindings::field_setter(&sc::NotifyStatement::destination));
  def_record_protocol(notify, {"name", "raw", "line_number", "destination"});

  // value is an optional 64-bit integer, so 0 is a real value and differs from None. An integer
  // that does not fit in 64 bits is refused with TypeError during argument conversion; no narrower
  // range is checked here.
  priority
      .def(py::init([](std::string name, std::string raw, std::int64_t line_number, std::optional<std::int64_t> value) {
             auto record = make<sc::PriorityStatement>(std::move(name), std::move(raw), line_number);
             record->value = value;
             return record;
           }),
           py::arg("name"), py::arg("raw") = "", py::arg("line_number") = 0, py::arg("value") = py::none())
      .def_property("value", tolvane::bindings::field_getter(&sc::PriorityStatement::value),
                    tolvane::bindings::field_setter(&sc::PriorityStatement::value));
  def_record_protocol(priority, {"name", "raw", "line_number", "value"});

  // Follows the pattern of the other records: make sets the common fields, then node is moved in,
  // with None arriving as an empty optional.
  xeq.def(py::init([](std::string name, std::string raw, std::int64_t line_number, std::optional<std::string> node) {
            auto record = make<sc::Jes3RouteXeqStatement>(std::move(name), std::move(raw), line_number);
            record->node = std::move(node);
            return record;
          }),
          py::arg("name"), py::arg("raw") = "", py::arg("line_number") = 0, py::arg("node") = py::none())
      .def_property("node", tolvane::bindings::field_getter(&sc::Jes3RouteXeqStatement::node),
                    tolvane::bindings::field_setter(&sc::Jes3RouteXeqStatement::node));
  def_record_protocol(xeq, {"name", "raw", "line_number", "node"});

  m.def("parse_jes_control", &sc::parse_jes_control, py::arg("command"), py::arg("params"), py::arg("line_number") = 0);
  m.def("parse_jes3_route_xeq", &sc::parse_jes3_route_xeq, py::arg("comment_line"), py::arg("line_number") = 0);
  // Binds the local wrapper, not the sc:: function of the same name, so Python receives a plain
  // dict.
  m.def("_split_keyword_params", &split_keyword_params, py::arg("params"));

  tolvane::bindings::register_late_type<sc::JESControlStatement>(tolvane::bindings::kJESControlStatement);

  // The underscore helper is left out, so a star import does not bring it in. A name listed here
  // but not defined in the module would make that star import raise AttributeError, so renaming a
  // class or function means changing this list too.
  m.attr("__all__") = py::list(py::make_tuple("JESControlStatement", "JobParmStatement", "RouteStatement",
                                              "XmitStatement", "SignonStatement", "MessageStatement",
                                              "NetacctStatement", "NotifyStatement", "PriorityStatement",
                                              "Jes3RouteXeqStatement", "parse_jes_control", "parse_jes3_route_xeq"));
}
