// tolvane.model: the job model classes and their live containers.
//
// Model objects are held by std::shared_ptr, so a container handed to a
// constructor is kept (not copied) and two reads reaching one C++ object give
// one Python object while it lives. Constructors take keywords only; a field
// not given gets a fresh default. Equality is identity and every object is
// true (no __len__). The containers are registered here once for every module.
#include "common.hpp"
#include "containers.hpp"

namespace {

namespace model = tolvane::model;
namespace tb = tolvane::bindings;

// A constructor argument that may be left out. None from Python arrives as an empty optional; the
// shared_ptr inside can in principle be null too, so readers test both levels.
template <class C>
using Given = std::optional<std::shared_ptr<C>>;

// Decides whether a new object shares a container or gets its own. A container already registered
// with pybind11 is shared: after Job(steps=items), items.append(step) is visible in job.steps, and
// a second Job given the same items sees it too.
template <class C>
std::shared_ptr<C> kept_or_fresh(const Given<C>& given) {
  // make_shared runs anew on each call, so two jobs created without steps do not end up with one
  // common list.
  return given && *given ? *given : std::make_shared<C>();
}

// A container field: read live, replaced by assignment (a plain list or dict
// is copied into a new container); None is refused.
template <class Cls, class Owner, class C>
void def_container(Cls& cls, const char* name, std::shared_ptr<C> Owner::*field) {
  // The getter returns the shared_ptr itself, so Python works on the container the owner holds,
  // not on a copy. Both lambdas outlive this call and the setter keeps `name` as a bare pointer,
  // so callers must pass a string literal or something else that lives as long as the module.
  cls.def_property(
      name, [field](const Owner& o) { return o.*field; },
      [field, name](Owner& o, std::shared_ptr<C> value) {
        // pybind11 converts None to a null shared_ptr, so the refusal has to be made here;
        // otherwise the owner would be left with no container. The test comes before the write, so
        // a refused value leaves the old container in place.
        if (!value) throw py::type_error(std::string(name) + " cannot be None");
        tb::model_write([&] { o.*field = std::move(value); });
      });
}

// The container of a lazy field, made now (a change of the model) when it
// does not exist yet.
template <class C>
std::shared_ptr<C> made_container(model::LazyContainer<C>& lazy) {
  // An existing container is returned without entering model_write, so only the first read of an
  // unset field counts as a change. Later reads get the same container.
  if (const auto& held = lazy.held()) return held;
  return tb::model_write([&] { return lazy.shared(); });
}

// The overload for lazy fields. The compiler picks it from the type of the member pointer, so the
// binding calls below look the same for both kinds and need no edit when a field changes from one
// to the other.
template <class Cls, class Owner, class C>
void def_container(Cls& cls, const char* name, model::LazyContainer<C> Owner::*field) {
  // The getter takes the owner as non-const, because reading a lazy field may have to create its
  // container. Without that creation Python would have nothing to append to.
  cls.def_property(
      name, [field](Owner& o) { return made_container(o.*field); },
      [field, name](Owner& o, std::shared_ptr<C> value) {
        // Null is refused for a lazy field as well: assigning None is not a way to return it to
        // the state where nothing has been made.
        if (!value) throw py::type_error(std::string(name) + " cannot be None");
        tb::model_write([&] { o.*field = std::move(value); });
      });
}

// The container of a field, made now for a lazy one.
std::shared_ptr<model::ItemList> branch_list(const std::shared_ptr<model::ItemList>& held) { return held; }
// Together with the overload above, this lets def_branch read a branch without knowing whether the
// field is lazy. The lazy form takes a non-const reference because it may create the list.
std::shared_ptr<model::ItemList> branch_list(model::LazyContainer<model::ItemList>& lazy) {
  return made_container(lazy);
}

// A branch of a ConditionalBlock: a container field whose assignment goes
// through the block's setter, which refuses a list that holds the block.
template <class Cls, class Field>
void def_branch(Cls& cls, const char* name, Field model::ConditionalBlock::*field,
                void (model::ConditionalBlock::*set)(std::shared_ptr<model::ItemList>)) {
  // The setter is passed as a member function pointer next to the field: reads go to the field,
  // writes go through the block's own method. The declared return type makes both branch_list
  // overloads yield a shared_ptr by value.
  cls.def_property(
      name, [field](model::ConditionalBlock& b) -> std::shared_ptr<model::ItemList> { return branch_list(b.*field); },
      [name, set](model::ConditionalBlock& b, std::shared_ptr<model::ItemList> value) {
        // The null test is made here so that the message can carry the Python attribute name.
        if (!value) throw py::type_error(std::string(name) + " cannot be None");
        tb::model_write([&] { (b.*set)(std::move(value)); });
      });
}

// A model object argument, as the containers store it.
template <class T>
std::shared_ptr<T> model_arg(py::handle obj, const char* what) {
  std::shared_ptr<T> out;
  // Uses the containers' own element conversion, so add_step(x) and steps.append(x) agree on which
  // objects they accept and both store the same shared object.
  if (!tb::Item<std::shared_ptr<T>>::load(obj, out)) {
    throw py::type_error(std::string("expected a ") + what + ", not " + tb::type_name(obj));
  }
  return out;
}

// Converts to the common base. Step and ConditionalBlock are the two classes registered below with
// ModelItem as base, which is why the message names those two.
model::ModelItemPtr step_or_block(py::handle item) {
  return model_arg<model::ModelItem>(item, "Step or ConditionalBlock");
}

// The parameters must stay in the order of the py::arg list in the Job binding, because pybind11
// matches them by position. jcllib_order, includes, spool_controls and warnings share one type, so
// swapping two of them would compile and quietly fill the wrong fields.
model::JobPtr make_job(std::optional<std::string> name, Given<model::ParamMap> parameters,
                       std::optional<std::string> accounting_info, std::int64_t line_number,
                       Given<model::ItemList> steps, Given<model::ProcedureList> procedures,
                       Given<model::StringMap> set_statements, Given<model::StringList> jcllib_order,
                       Given<model::StringList> includes, Given<model::StringSet> exported_symbols,
                       Given<model::DDList> joblib_dds, Given<model::OutputList> output_statements,
                       Given<model::StringList> spool_controls, Given<model::JESList> jes_typed_statements,
                       Given<model::StringList> warnings, Given<model::OutputRefList> unresolved_output_refs,
                       Given<model::BlockList> conditionals) {
  // The fields are assigned without model_write here and in the other make_ functions: the object
  // is new and no one else can hold it until it is returned.
  auto job = std::make_shared<model::Job>();
  job->name = std::move(name);
  job->parameters = kept_or_fresh(parameters);
  job->accounting_info = std::move(accounting_info);
  job->line_number = line_number;
  // The list is stored as given, not fed through add_step item by item, so the caller's container
  // remains the job's container.
  job->steps = kept_or_fresh(steps);
  job->procedures = kept_or_fresh(procedures);
  job->set_statements = kept_or_fresh(set_statements);
  job->jcllib_order = kept_or_fresh(jcllib_order);
  job->includes = kept_or_fresh(includes);
  job->exported_symbols = kept_or_fresh(exported_symbols);
  job->joblib_dds = kept_or_fresh(joblib_dds);
  job->output_statements = kept_or_fresh(output_statements);
  job->spool_controls = kept_or_fresh(spool_controls);
  job->jes_typed_statements = kept_or_fresh(jes_typed_statements);
  job->warnings = kept_or_fresh(warnings);
  job->unresolved_output_refs = kept_or_fresh(unresolved_output_refs);
  // Stored independently of `steps`: passing a block in one of the two arguments does not add it
  // to the other here.
  job->conditionals = kept_or_fresh(conditionals);
  // Returning the shared_ptr lets pybind11 adopt it as the Python object's holder, so C++ and
  // Python share one ownership count.
  return job;
}

// No check ties `program` to `procedure`: both, either or neither may be given, and the step
// records them as passed.
model::StepPtr make_step(std::optional<std::string> name, std::optional<std::string> program,
                         std::optional<std::string> procedure, Given<model::ParamMap> parameters,
                         std::int64_t line_number, Given<model::DDList> dd_statements,
                         Given<model::DDMap> dd_overrides) {
  auto step = std::make_shared<model::Step>();
  step->name = std::move(name);
  step->program = std::move(program);
  step->procedure = std::move(procedure);
  step->parameters = kept_or_fresh(parameters);
  step->line_number = line_number;
  step->dd_statements = kept_or_fresh(dd_statements);
  step->dd_overrides = kept_or_fresh(dd_overrides);
  return step;
}

// `disposition` is an optional value, not a shared container, so it is moved in and no default is
// made for it: when omitted it stays empty.
model::DDPtr make_dd(std::optional<std::string> name, std::optional<std::string> dataset_name,
                     std::optional<model::ParamValue> disposition, Given<model::ParamMap> parameters,
                     std::int64_t line_number, std::optional<std::string> inline_data,
                     Given<model::OutputList> output_refs) {
  auto dd = std::make_shared<model::DDStatement>();
  dd->name = std::move(name);
  dd->dataset_name = std::move(dataset_name);
  dd->disposition = std::move(disposition);
  dd->parameters = kept_or_fresh(parameters);
  dd->line_number = line_number;
  // None and "" remain different here: the first leaves the optional empty, the second stores an
  // empty string.
  dd->inline_data = std::move(inline_data);
  dd->output_refs = kept_or_fresh(output_refs);
  return dd;
}

// `steps` goes through the same sharing rule as a job's, so a Job and a Procedure given one
// ItemList would both show later changes to it.
model::ProcedurePtr make_procedure(std::optional<std::string> name, Given<model::ParamMap> parameters,
                                   Given<model::ItemList> steps, std::int64_t line_number, bool is_external) {
  auto proc = std::make_shared<model::Procedure>();
  proc->name = std::move(name);
  proc->parameters = kept_or_fresh(parameters);
  proc->steps = kept_or_fresh(steps);
  proc->line_number = line_number;
  proc->is_external = is_external;
  return proc;
}

// condition_ast comes in as a raw handle because ConditionNode is not one of the classes this
// module registers. late_from_python converts it during the call, so this signature needs no
// registered type for it.
model::BlockPtr make_block(std::string condition, py::handle condition_ast, std::int64_t line_number,
                           Given<model::ItemList> then_steps, Given<model::ItemList> else_steps) {
  auto block = std::make_shared<model::ConditionalBlock>();
  block->condition = std::move(condition);
  block->condition_ast =
      tb::late_from_python<tolvane::condition_parser::ConditionNode>(condition_ast, tb::kConditionNode);
  block->line_number = line_number;
  // The branches are assigned directly, without set_then_steps and set_else_steps. Those setters
  // guard against a list that holds the block, and a block created a few lines above cannot be in
  // any list yet.
  block->then_steps = kept_or_fresh(then_steps);
  block->else_steps = kept_or_fresh(else_steps);
  return block;
}

// Subclasses depend on these three keyword names too: output_from_statement calls the class with
// name, parameters and line_number.
model::OutputPtr make_output(std::optional<std::string> name, Given<model::ParamMap> parameters,
                             std::int64_t line_number) {
  auto out = std::make_shared<model::OutputStatement>();
  out->name = std::move(name);
  out->parameters = kept_or_fresh(parameters);
  out->line_number = line_number;
  return out;
}

// `type` is a plain string, unlike `name`: it defaults to "" in the binding and cannot be None.
model::StatementPtr make_statement(std::string type, std::optional<std::string> name, Given<model::ParamMap> parameters,
                                   std::int64_t line_number, Given<model::StringList> warnings) {
  auto stmt = std::make_shared<model::Statement>();
  stmt->type = std::move(type);
  stmt->name = std::move(name);
  stmt->parameters = kept_or_fresh(parameters);
  stmt->line_number = line_number;
  stmt->warnings = kept_or_fresh(warnings);
  return stmt;
}

// A class method, so that a subclass gets an instance of itself.
py::object output_from_statement(py::handle cls, const model::StatementPtr& stmt) {
  // The exact class takes the direct C++ conversion. The test is for identity, so a subclass does
  // not match and goes on to the call below.
  if (cls.is(py::type::of<model::OutputStatement>())) return py::cast(model::OutputStatement::from_statement(*stmt));
  // Calling cls runs the subclass's own __init__, which must therefore accept these three
  // keywords. An __init__ that requires further arguments makes this raise TypeError.
  return cls(py::arg("name") = stmt->name, py::arg("parameters") = stmt->parameters,
             py::arg("line_number") = stmt->line_number);
}

// Any iterable of model objects; items that are not a Step or
// ConditionalBlock are skipped. The walk is done now: the iterator runs over
// that snapshot.
py::iterator iter_execution_steps(py::handle items) {
  // An ItemList is walked by reference, with no need to convert its elements one by one, since it
  // can hold nothing but model items.
  if (py::isinstance<model::ItemList>(items)) {
    return py::iter(py::cast(model::iter_execution_steps(items.cast<const model::ItemList&>())));
  }
  model::ItemList walk;
  // py::iter raises TypeError for an object that cannot be iterated. A generator is used up here
  // in full, before the first step is handed out.
  for (py::handle obj : py::iter(items)) {
    model::ModelItemPtr item;
    // A failed load is not an error: [step, "x", block] leaves two entries in `walk`, in their
    // original order.
    if (tb::Item<model::ModelItemPtr>::load(obj, item)) walk.push_back(std::move(item));
  }
  // The steps are gathered into a result first and the iterator runs over that, so changing the
  // source during a Python loop neither disturbs the loop nor shows up in it.
  return py::iter(py::cast(model::iter_execution_steps(walk)));
}

// Registers the list types, then the mappings, then the string set. The last argument of the list
// and dict calls describes in words what an element may be; keep it in step with the element type
// when that changes.
void bind_containers(py::module_& m) {
  tb::bind_list<model::StringList>(m, "StringList", "str");
  tb::bind_list<model::ItemList>(m, "ItemList", "Step or ConditionalBlock");
  tb::bind_list<model::DDList>(m, "DDList", "DDStatement");
  tb::bind_list<model::ProcedureList>(m, "ProcedureList", "Procedure");
  tb::bind_list<model::OutputList>(m, "OutputList", "OutputStatement");
  tb::bind_list<model::JESList>(m, "JESList", "JESControlStatement");
  tb::bind_list<model::BlockList>(m, "BlockList", "ConditionalBlock");
  tb::bind_list<model::OutputRefList>(m, "OutputRefList", "(str, str, int) tuples");
  tb::bind_dict<model::ParamMap>(m, "ParamMap", "str or list of str");
  tb::bind_dict<model::StringMap>(m, "StringMap", "str");
  tb::bind_dict<model::DDMap>(m, "DDMap", "DDStatement");
  tb::bind_string_set(m, "StringSet");
}

}  // namespace

PYBIND11_MODULE(model, m) {
  const tolvane::bindings::ModuleInit init;  // first: see python_boundary.hpp
  m.doc() = "The job model: jobs, steps, DD statements, procedures and conditional blocks.";
  py::module_::import("tolvane.errors");

  // Classes first, so that every signature below names them.
  py::class_<model::ModelItem, model::ModelItemPtr> item(m, "_ModelItem");
  py::class_<model::Statement, model::StatementPtr> statement(m, "Statement");
  py::class_<model::OutputStatement, model::OutputPtr> output(m, "OutputStatement");
  py::class_<model::DDStatement, model::DDPtr> dd(m, "DDStatement");
  // Naming ModelItem as base is what lets a Step be converted to ModelItemPtr, and so be stored in
  // an ItemList or passed to add_step. The base has to be registered earlier, and both are held by
  // shared_ptr, since pybind11 does not let a class and its base mix holder kinds.
  py::class_<model::Step, model::ModelItem, model::StepPtr> step(m, "Step");
  py::class_<model::ConditionalBlock, model::ModelItem, model::BlockPtr> block(m, "ConditionalBlock");
  py::class_<model::Procedure, model::ProcedurePtr> procedure(m, "Procedure");
  py::class_<model::Job, model::JobPtr> job(m, "Job");
  // Placed between the classes and their methods: the containers hold the classes above, and the
  // constructors below take the containers as arguments.
  bind_containers(m);

  // The container defaults are None, not empty containers. pybind11 evaluates a default once, when
  // the function is defined, so an empty list given here would be shared by all jobs that omit it;
  // None makes make_job create one for each job.
  job.def(py::init(&make_job), py::kw_only(), py::arg("name") = py::none(), py::arg("parameters") = py::none(),
          py::arg("accounting_info") = py::none(), py::arg("line_number") = 0, py::arg("steps") = py::none(),
          py::arg("procedures") = py::none(), py::arg("set_statements") = py::none(),
          py::arg("jcllib_order") = py::none(), py::arg("includes") = py::none(),
          py::arg("exported_symbols") = py::none(), py::arg("joblib_dds") = py::none(),
          py::arg("output_statements") = py::none(), py::arg("spool_controls") = py::none(),
          py::arg("jes_typed_statements") = py::none(), py::arg("warnings") = py::none(),
          py::arg("unresolved_output_refs") = py::none(), py::arg("conditionals") = py::none())
      .def_property("name", tb::field_getter(&model::Job::name), tb::field_setter(&model::Job::name))
      .def_property("accounting_info", tb::field_getter(&model::Job::accounting_info),
                    tb::field_setter(&model::Job::accounting_info))
      .def_property("line_number", tb::field_getter(&model::Job::line_number),
                    tb::field_setter(&model::Job::line_number))
      .def_property(
          "_routine_library",
          [](const model::Job& j) { return tb::late_to_python(j.routine_library, tb::kProcedureLoader); },
          [](model::Job& j, py::handle loader) {
            // The conversion runs before model_write, so an unsuitable object raises while the job
            // is still unchanged. Only the move of the finished pointer is inside the write.
            auto held = tb::late_from_python<tolvane::routine_library::ProcedureLoader>(loader, tb::kProcedureLoader);
            tb::model_write([&] { j.routine_library = std::move(held); });
          })
      .def(
          "add_step",
          [](model::Job& j, py::handle item) {
            // The same order as in the other add_ methods: first turn the argument into a model
            // pointer, which may raise TypeError, then make the change inside model_write.
            auto added = step_or_block(item);
            tb::model_write([&] { j.add_step(std::move(added)); });
          },
          py::arg("item"))
      .def(
          "add_procedure",
          [](model::Job& j, py::handle proc) {
            // Takes a Procedure only; a Step is refused with "expected a Procedure", because the
            // two share no base here.
            auto added = model_arg<model::Procedure>(proc, "Procedure");
            tb::model_write([&] { j.add_procedure(std::move(added)); });
          },
          py::arg("proc"))
      .def("get_procedure", &model::Job::get_procedure, py::arg("name"))
      .def(
          "add_set",
          [](model::Job& j, std::string name, std::string value) {
            // pybind11 has already converted both arguments to C++ strings, so a wrong type is
            // rejected before this body runs and no separate check is needed.
            tb::model_write([&] { j.add_set(std::move(name), std::move(value)); });
          },
          py::arg("name"), py::arg("value"))
      .def(
          "add_conditional",
          [](model::Job& j, py::handle block) {
            // Narrower than add_step: a ConditionalBlock is required and a Step is refused.
            auto added = model_arg<model::ConditionalBlock>(block, "ConditionalBlock");
            tb::model_write([&] { j.add_conditional(std::move(added)); });
          },
          py::arg("block"))
      .def("get_dd_statements", &model::Job::get_dd_statements)
      .def("__repr__", [](const model::Job& j) { return model::model_repr("Job", j.name, j.line_number); });
  // The job's containers are bound apart from its scalar properties because they need the None
  // check and live sharing that def_container adds. A new container field needs a line here, a
  // parameter in make_job and a py::arg at the matching position.
  def_container(job, "parameters", &model::Job::parameters);
  def_container(job, "steps", &model::Job::steps);
  def_container(job, "procedures", &model::Job::procedures);
  def_container(job, "set_statements", &model::Job::set_statements);
  def_container(job, "jcllib_order", &model::Job::jcllib_order);
  def_container(job, "includes", &model::Job::includes);
  def_container(job, "exported_symbols", &model::Job::exported_symbols);
  def_container(job, "joblib_dds", &model::Job::joblib_dds);
  def_container(job, "output_statements", &model::Job::output_statements);
  def_container(job, "spool_controls", &model::Job::spool_controls);
  def_container(job, "jes_typed_statements", &model::Job::jes_typed_statements);
  def_container(job, "warnings", &model::Job::warnings);
  def_container(job, "unresolved_output_refs", &model::Job::unresolved_output_refs);
  def_container(job, "conditionals", &model::Job::conditionals);

  // The py::arg list follows make_step's parameters one for one. `program` and `procedure` are
  // both optional strings, so exchanging their names here would still compile.
  step.def(py::init(&make_step), py::kw_only(), py::arg("name") = py::none(), py::arg("program") = py::none(),
           py::arg("procedure") = py::none(), py::arg("parameters") = py::none(), py::arg("line_number") = 0,
           py::arg("dd_statements") = py::none(), py::arg("dd_overrides") = py::none())
      .def_property("name", tb::field_getter(&model::Step::name), tb::field_setter(&model::Step::name))
      .def_property("program", tb::field_getter(&model::Step::program), tb::field_setter(&model::Step::program))
      .def_property("procedure", tb::field_getter(&model::Step::procedure), tb::field_setter(&model::Step::procedure))
      .def_property("line_number", tb::field_getter(&model::Step::line_number),
                    tb::field_setter(&model::Step::line_number))
      .def(
          "add_dd",
          [](model::Step& s, py::handle dd) {
            // The DDStatement is stored by shared pointer, so later edits to it from Python are
            // seen through the step.
            auto added = model_arg<model::DDStatement>(dd, "DDStatement");
            tb::model_write([&] { s.add_dd(std::move(added)); });
          },
          py::arg("dd"))
      .def("get_dd", &model::Step::get_dd, py::arg("name"))
      .def("__repr__", [](const model::Step& s) { return model::model_repr("Step", s.name, s.line_number); });
  // These three are bound live, so step.dd_statements.append(dd) changes the step without an
  // assignment to the property.
  def_container(step, "parameters", &model::Step::parameters);
  def_container(step, "dd_statements", &model::Step::dd_statements);
  def_container(step, "dd_overrides", &model::Step::dd_overrides);

  // has_inline_data is a read-only property computed by a method, so assigning to it raises
  // AttributeError; set inline_data instead. is_output and is_input are ordinary methods and need
  // parentheses in Python.
  dd.def(py::init(&make_dd), py::kw_only(), py::arg("name") = py::none(), py::arg("dataset_name") = py::none(),
         py::arg("disposition") = py::none(), py::arg("parameters") = py::none(), py::arg("line_number") = 0,
         py::arg("inline_data") = py::none(), py::arg("output_refs") = py::none())
      .def_property("name", tb::field_getter(&model::DDStatement::name), tb::field_setter(&model::DDStatement::name))
      .def_property("dataset_name", tb::field_getter(&model::DDStatement::dataset_name),
                    tb::field_setter(&model::DDStatement::dataset_name))
      .def_property("disposition", tb::field_getter(&model::DDStatement::disposition),
                    tb::field_setter(&model::DDStatement::disposition))
      .def_property("line_number", tb::field_getter(&model::DDStatement::line_number),
                    tb::field_setter(&model::DDStatement::line_number))
      .def_property("inline_data", tb::field_getter(&model::DDStatement::inline_data),
                    tb::field_setter(&model::DDStatement::inline_data))
      .def_property_readonly("has_inline_data", &model::DDStatement::has_inline_data)
      .def("is_output", &model::DDStatement::is_output)
      .def("is_input", &model::DDStatement::is_input)
      .def("__repr__",
           [](const model::DDStatement& d) { return model::model_repr("DDStatement", d.name, d.line_number); });
  // Assigning a plain dict to `parameters` stores a new container made from it, so later changes
  // to that dict do not reach the statement. Assigning a ParamMap shares it.
  def_container(dd, "parameters", &model::DDStatement::parameters);
  def_container(dd, "output_refs", &model::DDStatement::output_refs);

  // A procedure has no add_step method; its steps are changed through the live `steps` list or by
  // assigning a new one.
  procedure
      .def(py::init(&make_procedure), py::kw_only(), py::arg("name") = py::none(), py::arg("parameters") = py::none(),
           py::arg("steps") = py::none(), py::arg("line_number") = 0, py::arg("is_external") = false)
      .def_property("name", tb::field_getter(&model::Procedure::name), tb::field_setter(&model::Procedure::name))
      .def_property("line_number", tb::field_getter(&model::Procedure::line_number),
                    tb::field_setter(&model::Procedure::line_number))
      .def_property("is_external", tb::field_getter(&model::Procedure::is_external),
                    tb::field_setter(&model::Procedure::is_external))
      .def("__repr__", [](const model::Procedure& p) { return model::model_repr("Procedure", p.name, p.line_number); });
  def_container(procedure, "parameters", &model::Procedure::parameters);
  def_container(procedure, "steps", &model::Procedure::steps);

  // `condition` and `condition_ast` are separate properties. Setting the text does not parse it
  // here, and setting the tree does not rewrite the text, so a caller who changes one must update
  // the other to keep them matching.
  block
      .def(py::init(&make_block), py::kw_only(), py::arg("condition") = "", py::arg("condition_ast") = py::none(),
           py::arg("line_number") = 0, py::arg("then_steps") = py::none(), py::arg("else_steps") = py::none())
      .def_property("condition", tb::field_getter(&model::ConditionalBlock::condition),
                    tb::field_setter(&model::ConditionalBlock::condition))
      .def_property(
          "condition_ast",
          [](const model::ConditionalBlock& b) { return tb::late_to_python(b.condition_ast, tb::kConditionNode); },
          [](model::ConditionalBlock& b, py::handle node) {
            // Converted outside the write, like _routine_library on a job, so a refused node
            // leaves the previous tree in place.
            auto ast = tb::late_from_python<tolvane::condition_parser::ConditionNode>(node, tb::kConditionNode);
            tb::model_write([&] { b.condition_ast = std::move(ast); });
          })
      .def_property("line_number", tb::field_getter(&model::ConditionalBlock::line_number),
                    tb::field_setter(&model::ConditionalBlock::line_number))
      .def(
          "add_then_step",
          [](model::ConditionalBlock& b, py::handle item) {
            // Accepts a nested ConditionalBlock as well as a Step, which is how IF inside IF is
            // built from Python.
            auto added = step_or_block(item);
            tb::model_write([&] { b.add_then_step(std::move(added)); });
          },
          py::arg("item"))
      .def(
          "add_else_step",
          [](model::ConditionalBlock& b, py::handle item) {
            auto added = step_or_block(item);
            tb::model_write([&] { b.add_else_step(std::move(added)); });
          },
          py::arg("item"))
      .def("__repr__", [](const model::ConditionalBlock& b) { return model::block_repr(b); });
  // Bound with def_branch, because def_container would assign the field directly and skip the
  // setter's check. A block that owned a list owning the block would be a shared_ptr cycle, and
  // reference counting alone could not free it.
  def_branch(block, "then_steps", &model::ConditionalBlock::then_steps, &model::ConditionalBlock::set_then_steps);
  def_branch(block, "else_steps", &model::ConditionalBlock::else_steps, &model::ConditionalBlock::set_else_steps);

  output
      .def(py::init(&make_output), py::kw_only(), py::arg("name") = py::none(), py::arg("parameters") = py::none(),
           py::arg("line_number") = 0)
      .def_property("name", tb::field_getter(&model::OutputStatement::name),
                    tb::field_setter(&model::OutputStatement::name))
      .def_property("line_number", tb::field_getter(&model::OutputStatement::line_number),
                    tb::field_setter(&model::OutputStatement::line_number))
      .def("__repr__",
           [](const model::OutputStatement& o) { return model::model_repr("OutputStatement", o.name, o.line_number); });
  // def_static would not pass the class, so a real classmethod object is built by hand.
  // PyClassMethod_New returns a new reference, which reinterpret_steal takes over without adding
  // another. none(false) on `stmt` makes pybind11 refuse None, and output_from_statement relies on
  // that when it dereferences the pointer.
  output.attr("from_statement") = py::reinterpret_steal<py::object>(PyClassMethod_New(
      py::cpp_function(&output_from_statement, py::name("from_statement"), py::arg("cls"), py::arg("stmt").none(false))
          .ptr()));
  def_container(output, "parameters", &model::OutputStatement::parameters);

  // Only `name` defaults to None among the scalar fields; `type` starts as "" and line_number as
  // 0, so those two have a value even on Statement().
  statement
      .def(py::init(&make_statement), py::kw_only(), py::arg("type") = "", py::arg("name") = py::none(),
           py::arg("parameters") = py::none(), py::arg("line_number") = 0, py::arg("warnings") = py::none())
      .def_property("type", tb::field_getter(&model::Statement::type), tb::field_setter(&model::Statement::type))
      .def_property("name", tb::field_getter(&model::Statement::name), tb::field_setter(&model::Statement::name))
      .def_property("line_number", tb::field_getter(&model::Statement::line_number),
                    tb::field_setter(&model::Statement::line_number))
      .def("__repr__", [](const model::Statement& s) { return model::model_repr("Statement", s.name, s.line_number); });
  // Bound as live containers, so text appended to stmt.warnings is kept on the statement itself.
  def_container(statement, "parameters", &model::Statement::parameters);
  def_container(statement, "warnings", &model::Statement::warnings);

  // Exposed as a module function, not a method, so it works on a job's steps, a branch of a block
  // or a plain Python list alike.
  m.def("iter_execution_steps", &iter_execution_steps, py::arg("items"));
}
