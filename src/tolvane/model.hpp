// The job model (Python module tolvane.model).
//
// Every container is held through a shared_ptr so that two objects can share
// one container (a Step made from a Statement keeps the statement's very
// parameter mapping) and the Python bindings can hand out live views of it.
// Objects are created with make_shared; every field starts with a fresh
// default container.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

#include "tolvane/ordered.hpp"

namespace tolvane::spool_controls {
class JESControlStatement;
}
namespace tolvane::condition_parser {
class ConditionNode;
}
namespace tolvane::routine_library {
class ProcedureLoader;
}

namespace tolvane::model {

// A statement operand: a string, or the items of a parenthesised list.
using ParamValue = std::variant<std::string, std::vector<std::string>>;
using ParamMap = OrderedMap<ParamValue>;
using StringMap = OrderedMap<std::string>;

class ModelItem;
class Step;
class ConditionalBlock;
class DDStatement;
class Procedure;
class OutputStatement;
class Statement;
class Job;

using ModelItemPtr = std::shared_ptr<ModelItem>;
using StepPtr = std::shared_ptr<Step>;
using BlockPtr = std::shared_ptr<ConditionalBlock>;
using DDPtr = std::shared_ptr<DDStatement>;
using ProcedurePtr = std::shared_ptr<Procedure>;
using OutputPtr = std::shared_ptr<OutputStatement>;
using StatementPtr = std::shared_ptr<Statement>;
using JobPtr = std::shared_ptr<Job>;
using JESPtr = std::shared_ptr<spool_controls::JESControlStatement>;
using ConditionPtr = std::shared_ptr<condition_parser::ConditionNode>;
using LoaderPtr = std::shared_ptr<routine_library::ProcedureLoader>;

// Distinct list types, so that each binds as its own live Python container.
struct StringList : std::vector<std::string> {
  using std::vector<std::string>::vector;
};
struct ItemList : std::vector<ModelItemPtr> {  // Step and ConditionalBlock, source order
  using std::vector<ModelItemPtr>::vector;
};
struct DDList : std::vector<DDPtr> {
  using std::vector<DDPtr>::vector;
};
struct ProcedureList : std::vector<ProcedurePtr> {
  using std::vector<ProcedurePtr>::vector;
};
struct OutputList : std::vector<OutputPtr> {
  using std::vector<OutputPtr>::vector;
};
struct JESList : std::vector<JESPtr> {
  using std::vector<JESPtr>::vector;
};
struct BlockList : std::vector<BlockPtr> {
  using std::vector<BlockPtr>::vector;
};
// (step name, reference name, line number)
using OutputRef = std::tuple<std::string, std::string, std::int64_t>;
struct OutputRefList : std::vector<OutputRef> {
  using std::vector<OutputRef>::vector;
};
using DDMap = OrderedMap<DDPtr>;
using StringSet = OrderedStringSet;

template <class T>
std::shared_ptr<T> fresh() {
  return std::make_shared<T>();
}

// A container made on first use. Most DD statements never get an OUTPUT
// reference, most steps no override and most IF blocks no ELSE branch, and
// a large job holds hundreds of thousands of them. Writing through -> or *
// makes the container; reading a const holder, or through view(), never
// does, so a model shared between threads for reading stays unchanged.
template <class C>
class LazyContainer {
 public:
  LazyContainer() = default;
  LazyContainer(std::shared_ptr<C> held) : held_(std::move(held)) {}  // NOLINT: assigned from containers

  // The container, made now when it does not exist yet.
  const std::shared_ptr<C>& shared() {
    if (!held_) held_ = std::make_shared<C>();
    return held_;
  }
  C* operator->() { return shared().get(); }
  C& operator*() { return *shared(); }
  const C* operator->() const { return &view(); }
  const C& operator*() const { return view(); }
  // The container, or an empty one when none was made.
  [[nodiscard]] const C& view() const { return held_ ? *held_ : empty(); }
  // What is held; null until the container is made.
  std::shared_ptr<C>& held() noexcept { return held_; }

 private:
  static const C& empty() {
    static const C none;
    return none;
  }
  std::shared_ptr<C> held_;
};

// Base of what a step list holds.
class ModelItem {
 public:
  enum class Kind : unsigned char { Step, Block };

  virtual ~ModelItem() = default;
  // What this item is: walks over a large job ask it of every item, and
  // reading a field costs far less than a dynamic_cast.
  [[nodiscard]] Kind kind() const noexcept { return kind_; }

 protected:
  explicit ModelItem(Kind kind) noexcept : kind_(kind) {}
  ModelItem(const ModelItem&) = default;
  ModelItem& operator=(const ModelItem&) = default;

 private:
  Kind kind_;
};

class Statement {
 public:
  std::string type;
  std::optional<std::string> name;
  std::shared_ptr<ParamMap> parameters = fresh<ParamMap>();
  std::int64_t line_number = 0;
  LazyContainer<StringList> warnings;
};

class OutputStatement {
 public:
  std::optional<std::string> name;
  std::shared_ptr<ParamMap> parameters = fresh<ParamMap>();
  std::int64_t line_number = 0;

  // name, the very parameter mapping and line number of the statement.
  static OutputPtr from_statement(const Statement& stmt);
};

class DDStatement {
 public:
  std::optional<std::string> name;
  std::optional<std::string> dataset_name;
  std::optional<ParamValue> disposition;
  std::shared_ptr<ParamMap> parameters = fresh<ParamMap>();
  std::int64_t line_number = 0;
  std::optional<std::string> inline_data;
  LazyContainer<OutputList> output_refs;

  [[nodiscard]] bool has_inline_data() const noexcept { return inline_data.has_value(); }
  // Names a data set whose status is NEW or MOD; an omitted status is NEW.
  [[nodiscard]] bool is_output() const;
  // Names a data set whose status is OLD or SHR.
  [[nodiscard]] bool is_input() const;
};

class Step : public ModelItem {
 public:
  Step() noexcept : ModelItem(Kind::Step) {}

  std::optional<std::string> name;
  std::optional<std::string> program;
  std::optional<std::string> procedure;
  std::shared_ptr<ParamMap> parameters = fresh<ParamMap>();
  std::int64_t line_number = 0;
  std::shared_ptr<DDList> dd_statements = fresh<DDList>();
  LazyContainer<DDMap> dd_overrides;

  void add_dd(DDPtr dd) { dd_statements->push_back(std::move(dd)); }
  // First DD whose name equals `name` when both are upper-cased; overrides
  // are not searched.
  [[nodiscard]] DDPtr get_dd(const std::optional<std::string>& name) const;
};

class ConditionalBlock : public ModelItem {
 public:
  ConditionalBlock() noexcept : ModelItem(Kind::Block) {}
  ConditionalBlock(const ConditionalBlock&) = default;
  ConditionalBlock& operator=(const ConditionalBlock&) = default;
  // Releases nested blocks one after another, not through a chain of
  // destructors as deep as the IF nesting (which could exhaust the stack).
  ~ConditionalBlock() override;

  std::string condition;
  ConditionPtr condition_ast;
  std::int64_t line_number = 0;
  std::shared_ptr<ItemList> then_steps = fresh<ItemList>();
  LazyContainer<ItemList> else_steps;

  // Both throw std::invalid_argument, and add nothing, when `item` is this
  // block or holds it: a block inside itself makes every walk endless.
  void add_then_step(ModelItemPtr item);
  void add_else_step(ModelItemPtr item);
  // Make `list` a branch; std::invalid_argument when it holds this block.
  void set_then_steps(std::shared_ptr<ItemList> list);
  void set_else_steps(std::shared_ptr<ItemList> list);
};

// Throws std::invalid_argument when storing `item` in `list` would place a
// block inside itself: `item` is a block whose branches hold `list`, at any
// depth. Steps and blocks elsewhere pass at once.
void check_placement(const ItemList& list, const ModelItem& item);

class Procedure {
 public:
  std::optional<std::string> name;
  std::shared_ptr<ParamMap> parameters = fresh<ParamMap>();
  std::shared_ptr<ItemList> steps = fresh<ItemList>();
  std::int64_t line_number = 0;
  bool is_external = false;
};

class Job {
 public:
  std::optional<std::string> name;
  std::shared_ptr<ParamMap> parameters = fresh<ParamMap>();
  std::optional<std::string> accounting_info;
  std::int64_t line_number = 0;
  std::shared_ptr<ItemList> steps = fresh<ItemList>();
  std::shared_ptr<ProcedureList> procedures = fresh<ProcedureList>();
  std::shared_ptr<StringMap> set_statements = fresh<StringMap>();
  std::shared_ptr<StringList> jcllib_order = fresh<StringList>();
  std::shared_ptr<StringList> includes = fresh<StringList>();
  std::shared_ptr<StringSet> exported_symbols = fresh<StringSet>();
  std::shared_ptr<DDList> joblib_dds = fresh<DDList>();  // job-level: JOBLIB, JOBCAT, SYSCHK and their concatenations
  std::shared_ptr<OutputList> output_statements = fresh<OutputList>();
  std::shared_ptr<StringList> spool_controls = fresh<StringList>();
  std::shared_ptr<JESList> jes_typed_statements = fresh<JESList>();
  std::shared_ptr<StringList> warnings = fresh<StringList>();
  std::shared_ptr<OutputRefList> unresolved_output_refs = fresh<OutputRefList>();
  std::shared_ptr<BlockList> conditionals = fresh<BlockList>();
  LoaderPtr routine_library;  // Python attribute `_routine_library`
  // The line of the SET statement that last set each symbol, for warnings
  // of the SET pass; not seen from Python.
  OrderedMap<std::int64_t> set_lines;

  // Appends a Step or ConditionalBlock to `steps`.
  void add_step(ModelItemPtr item) { steps->push_back(std::move(item)); }
  void add_procedure(ProcedurePtr proc) { procedures->push_back(std::move(proc)); }
  // The last procedure whose name equals `name` ignoring case; nullptr for a
  // missing or empty name.
  [[nodiscard]] ProcedurePtr get_procedure(const std::optional<std::string>& name) const;
  void add_set(std::string name, std::string value) { set_statements->set(std::move(name), std::move(value)); }
  // Records a block in `conditionals` only, never in `steps`.
  void add_conditional(BlockPtr block) { conditionals->push_back(std::move(block)); }
  // joblib_dds, then per execution step its dd_statements followed by the
  // values of its dd_overrides.
  [[nodiscard]] std::vector<DDPtr> get_dd_statements() const;
};

// The executable steps of `items` in order, descending into the then- and
// else-branches of blocks to any depth; never into a step's procedure.
std::vector<StepPtr> iter_execution_steps(const ItemList& items);

// Calls visit(step) for each execution step without building a list.
template <class F>
void for_each_execution_step(const ItemList& items, F&& visit);

// Calls visit(dd) for each DD statement of get_dd_statements(), in its order,
// without building a list.
template <class F>
void for_each_dd_statement(const Job& job, F&& visit) {
  for (const auto& dd : *job.joblib_dds) visit(dd);
  for_each_execution_step(*job.steps, [&](const StepPtr& step) {
    for (const auto& dd : *step->dd_statements) visit(dd);
    for (const auto& entry : step->dd_overrides.view()) visit(entry.second);
  });
}

// The `repr` text of a model object: class name with name and line number.
std::string model_repr(std::string_view class_name, const std::optional<std::string>& name, std::int64_t line);
// A ConditionalBlock has no name: its condition text stands in for it.
std::string block_repr(const ConditionalBlock& block);

template <class F>
void for_each_execution_step(const ItemList& items, F&& visit) {
  // An explicit stack of (list, next index): IF blocks may nest deeper than
  // the call stack reaches. A block's then-branch is walked before its else-branch.
  std::vector<std::pair<const ItemList*, std::size_t>> stack{{&items, 0}};
  while (!stack.empty()) {
    const ItemList& list = *stack.back().first;
    const std::size_t index = stack.back().second++;
    if (index >= list.size()) {
      stack.pop_back();
      continue;
    }
    const ModelItemPtr& item = list[index];
    if (!item) continue;
    if (item->kind() == ModelItem::Kind::Step) {
      visit(std::static_pointer_cast<Step>(item));
    } else {
      const auto* block = static_cast<const ConditionalBlock*>(item.get());
      stack.emplace_back(&block->else_steps.view(), 0);
      stack.emplace_back(block->then_steps.get(), 0);
    }
  }
}

}  // namespace tolvane::model
