/*
 * Answers lookups on the job model and keeps its IF blocks free of cycles. The add and set methods
 * of a block search the branches involved before they store anything, since the walks that gather
 * steps and DD statements would not end on a block nested in itself. That search and the block
 * destructor both use an explicit work list instead of recursion, so nesting depth does not use up
 * the call stack. Lookups by name compare upper-cased copies and return nullptr when nothing
 * matches.
 */
#include "tolvane/model.hpp"

#include <stdexcept>
#include <unordered_set>

#include "tolvane/dataset_lifecycle.hpp"
#include "tolvane/text.hpp"

namespace tolvane::model {

OutputPtr OutputStatement::from_statement(const Statement& stmt) {
  auto out = std::make_shared<OutputStatement>();
  out->name = stmt.name;
  // Copies the pointer, not the map: a later change to the operands through either object shows in
  // both.
  out->parameters = stmt.parameters;
  out->line_number = stmt.line_number;
  return out;
}

bool DDStatement::is_output() const {
  if (!dataset_name) return false;
  // No DISP at all, or an empty status item, means NEW as in JCL.
  const auto status = dataset_lifecycle::parse_disp_tokens(disposition)[0];
  return !status || *status == "NEW" || *status == "MOD";
}

bool DDStatement::is_input() const {
  if (!dataset_name) return false;
  const auto status = dataset_lifecycle::parse_disp_tokens(disposition)[0];
  // A missing status counts as NEW, so it is no input; a status outside the four names makes the
  // DD neither input nor output.
  return status && (*status == "OLD" || *status == "SHR");
}

DDPtr Step::get_dd(const std::optional<std::string>& wanted) const {
  if (!wanted) return nullptr;
  const std::string key = text::upper(*wanted);
  for (const auto& dd : *dd_statements) {
    if (dd->name && text::upper(*dd->name) == key) return dd;
  }
  return nullptr;
}

ProcedurePtr Job::get_procedure(const std::optional<std::string>& wanted) const {
  if (!wanted || wanted->empty()) return nullptr;
  const std::string key = text::upper(*wanted);
  // Searched from the back so that a later definition wins: with P1 and then p1 in the list,
  // asking for P1 returns the second.
  for (auto it = procedures->rbegin(); it != procedures->rend(); ++it) {
    if ((*it)->name && text::upper(*(*it)->name) == key) return *it;
  }
  return nullptr;
}

namespace {

// Moves the items of a list that nothing else holds into `pending`.
void take_items(std::shared_ptr<ItemList>& list, std::vector<ModelItemPtr>& pending) {
  // A list with another owner must keep its items, so it is left untouched; an ELSE list that was
  // never made is null.
  if (!list || list.use_count() != 1) return;
  for (auto& item : *list) pending.push_back(std::move(item));
  list->clear();
}

// True when a walk down the branches of the blocks in `lists` meets
// `target_list` or `target_block`. Each list is entered once, so a block
// held in many places costs one visit.
bool reaches(std::vector<const ItemList*> lists, const ItemList* target_list, const ModelItem* target_block) {
  std::unordered_set<const ItemList*> seen;
  while (!lists.empty()) {
    const ItemList* list = lists.back();
    lists.pop_back();
    if (list == target_list) return true;
    if (!seen.insert(list).second) continue;
    for (const auto& item : *list) {
      if (!item || item->kind() != ModelItem::Kind::Block) continue;
      if (item.get() == target_block) return true;
      const auto* block = static_cast<const ConditionalBlock*>(item.get());
      lists.push_back(block->then_steps.get());
      lists.push_back(&block->else_steps.view());
    }
  }
  return false;
}

[[noreturn]] void refuse_nesting(const ConditionalBlock& block) {
  throw std::invalid_argument(block_repr(block) + " cannot be placed inside itself");
}

}  // namespace

void check_placement(const ItemList& list, const ModelItem& item) {
  if (item.kind() != ModelItem::Kind::Block) return;
  const auto& block = static_cast<const ConditionalBlock&>(item);
  // If A holds B and A is added to B's then-branch, the search starts at A's lists, meets B, then
  // reaches B's then-list, which is the target, and throws. The null block target matches nothing,
  // as null items are skipped.
  if (reaches({block.then_steps.get(), &block.else_steps.view()}, &list, nullptr)) refuse_nesting(block);
}

void ConditionalBlock::add_then_step(ModelItemPtr item) {
  if (item) check_placement(*then_steps, *item);
  then_steps->push_back(std::move(item));
}

void ConditionalBlock::add_else_step(ModelItemPtr item) {
  // Dereferencing the non-const holder makes the list first, so the address compared is this
  // block's own and not the empty list shared by all blocks without an ELSE.
  if (item) check_placement(*else_steps, *item);
  else_steps->push_back(std::move(item));
}

void ConditionalBlock::set_then_steps(std::shared_ptr<ItemList> list) {
  // Checked before the assignment, so a refused list leaves the old branch in place.
  if (list && reaches({list.get()}, nullptr, this)) refuse_nesting(*this);
  then_steps = std::move(list);
}

void ConditionalBlock::set_else_steps(std::shared_ptr<ItemList> list) {
  if (list && reaches({list.get()}, nullptr, this)) refuse_nesting(*this);
  else_steps = std::move(list);
}

ConditionalBlock::~ConditionalBlock() {
  std::vector<ModelItemPtr> pending;
  take_items(then_steps, pending);
  take_items(else_steps.held(), pending);
  while (!pending.empty()) {
    // Moved out before the pop, so this local is the only reference if nothing else holds the
    // item, and pending can grow safely below.
    ModelItemPtr item = std::move(pending.back());
    pending.pop_back();
    // Only a block released here, with nothing else holding it, gives up its
    // items; it is then destroyed with its lists already empty.
    if (item.use_count() == 1) {
      if (item->kind() == ModelItem::Kind::Block) {
        auto* block = static_cast<ConditionalBlock*>(item.get());
        take_items(block->then_steps, pending);
        take_items(block->else_steps.held(), pending);
      }
    }
  }
}

std::vector<DDPtr> Job::get_dd_statements() const {
  std::vector<DDPtr> out;
  for_each_dd_statement(*this, [&out](const DDPtr& dd) { out.push_back(dd); });
  return out;
}

std::vector<StepPtr> iter_execution_steps(const ItemList& items) {
  std::vector<StepPtr> out;
  for_each_execution_step(items, [&](const StepPtr& step) { out.push_back(step); });
  return out;
}

std::string model_repr(std::string_view class_name, const std::optional<std::string>& name, std::int64_t line) {
  std::string out(class_name);
  out += "(name=";
  out += name ? text::py_repr(*name) : "None";
  out += ", line_number=";
  out += std::to_string(line);
  out += ")";
  return out;
}

std::string block_repr(const ConditionalBlock& block) {
  return "ConditionalBlock(condition=" + text::py_repr(block.condition) +
         ", line_number=" + std::to_string(block.line_number) + ")";
}

}  // namespace tolvane::model
