#include "tolvane/path_feasibility.hpp"

#include <algorithm>
#include <limits>
#include <memory>
#include <typeinfo>
#include <unordered_map>
#include <unordered_set>

#include "tolvane/text.hpp"

namespace tolvane::path_feasibility {
namespace {

namespace cp = condition_parser;
using cp::ConditionNode;
using cp::StepResults;

constexpr std::size_t NONE = std::numeric_limits<std::size_t>::max();

bool is_named(const model::Step& step) noexcept { return step.name && !step.name->empty(); }

bool is_plain(const ConditionNode& node) noexcept { return typeid(node) == typeid(ConditionNode); }

// ---- the condition tree -----------------------------------------------------------

// What evaluation can read of a tree, by the node table of HOST.md section 7:
// an RC, ABEND, ABENDCC or RUN node reads the entry of its step, or without
// a step the whole mapping (RC its highest return code, ABEND and ABENDCC
// whether any step abended, all of them whether it is empty); NOT, AND and
// OR read only their children; any other kind reads nothing.
struct TreeFacts {
  std::set<std::string> referenced;
  std::vector<const ConditionNode*> named_readers;  // reading nodes that name a step
  bool reads_highest_rc = false;
  bool reads_any_abended = false;
  bool reads_whole_mapping = false;
  // Every node exactly a ConditionNode, met once, and no deeper than
  // evaluation follows: then its answers are those of the node table.
  bool plain = true;
};

enum class Reading { Nothing, Rc, Abend, Run };

Reading reading_of(std::string_view kind) noexcept {
  if (kind == "RC") return Reading::Rc;
  if (kind == "ABEND" || kind == "ABENDCC") return Reading::Abend;
  if (kind == "RUN") return Reading::Run;
  return Reading::Nothing;
}

void note_reader(const ConditionNode& node, TreeFacts& facts) {
  const Reading reading = reading_of(node.kind);
  if (reading == Reading::Nothing) return;
  if (node.step_name) {
    facts.named_readers.push_back(&node);
    return;
  }
  facts.reads_whole_mapping = true;
  facts.reads_highest_rc = facts.reads_highest_rc || reading == Reading::Rc;
  facts.reads_any_abended = facts.reads_any_abended || reading == Reading::Abend;
}

// Depth first over operand, left and right of every node, with a stack of
// its own: a hand-built tree may be deeper than the call stack, or cyclic.
TreeFacts scan_tree(const ConditionNode& root) {
  TreeFacts facts;
  std::unordered_set<const ConditionNode*> seen;
  std::vector<std::pair<const ConditionNode*, int>> stack{{&root, 1}};
  while (!stack.empty()) {
    const auto [node, depth] = stack.back();
    stack.pop_back();
    if (!seen.insert(node).second) {
      facts.plain = false;
      continue;
    }
    if (!is_plain(*node) || depth > cp::MAX_CONDITION_DEPTH) facts.plain = false;
    if (node->step_name && !node->step_name->empty()) facts.referenced.insert(text::upper(*node->step_name));
    note_reader(*node, facts);
    for (const model::ConditionPtr* child : {&node->right, &node->left, &node->operand}) {
      if (*child) stack.emplace_back(child->get(), depth + 1);
    }
  }
  return facts;
}

// The names evaluated for a block: the last predecessors, then the
// referenced names in ascending order, each once, cut to the last eight.
std::vector<std::string> evaluated_names(std::span<const std::string> predecessors,
                                         const std::set<std::string>& referenced) {
  std::vector<std::string> names;
  const auto add = [&names](const std::string& name) {
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
  };
  const std::size_t first = predecessors.size() > MAX_EVALUATED_NAMES ? predecessors.size() - MAX_EVALUATED_NAMES : 0;
  for (std::size_t i = first; i < predecessors.size(); ++i) add(predecessors[i]);
  for (const auto& name : referenced) add(name);
  if (names.size() > MAX_EVALUATED_NAMES) {
    names.erase(names.begin(), names.end() - static_cast<std::ptrdiff_t>(MAX_EVALUATED_NAMES));
  }
  return names;
}

// ---- asking the tree ------------------------------------------------------------------

std::optional<bool> ask(const ConditionNode& ast, const StepResults& results, const RootEvaluator& evaluate_root) {
  if (evaluate_root && !is_plain(ast)) return evaluate_root(ast, results);
  return ast.evaluate(results);
}

struct Tally {
  DomainOutcome seen;
  // Records one answer; true once both a true and a false answer were seen.
  bool add(std::optional<bool> answer) noexcept {
    if (!answer) {
      seen.ever_unknown = true;
    } else if (*answer) {
      seen.ever_true = true;
    } else {
      seen.ever_false = true;
    }
    return seen.ever_true && seen.ever_false;
  }
};

// Steps `digits` to the next tuple, the last digit fastest. Returns the
// first position that changed, or NONE after the last tuple (all digits
// back at 0).
std::size_t advance(std::vector<std::size_t>& digits, const std::vector<std::size_t>& bases) {
  for (std::size_t i = digits.size(); i-- > 0;) {
    if (++digits[i] < bases[i]) return i;
    digits[i] = 0;
  }
  return NONE;
}

// Every combination in the prescribed order: return-code tuples, and inside
// each every abend tuple. For trees whose answers cannot be derived from the
// node table (a Python subclass may answer anything).
DomainOutcome full_product(const ConditionNode& ast, const std::vector<std::string>& names,
                           std::span<const std::int64_t> rc_domain, const std::vector<bool>& abend_values,
                           const RootEvaluator& evaluate_root) {
  Tally tally;
  const std::size_t n = names.size();
  if (rc_domain.empty() || abend_values.empty()) return tally.seen;
  const std::vector<std::size_t> rc_bases(n, rc_domain.size());
  const std::vector<std::size_t> abend_bases(n, abend_values.size());
  std::vector<std::size_t> rc_digits(n, 0);
  std::vector<std::size_t> abend_digits(n, 0);
  StepResults results;
  results.reserve(n);
  std::size_t from_rc = 0;
  do {
    std::size_t from = 0;  // a new return-code tuple: every entry is set again
    do {
      for (std::size_t i = from; i < n; ++i) {
        results.set(names[i], rc_domain[rc_digits[i]], abend_values[abend_digits[i]]);
      }
      if (tally.add(ask(ast, results, evaluate_root))) return tally.seen;
      from = advance(abend_digits, abend_bases);
    } while (from != NONE);
    from_rc = advance(rc_digits, rc_bases);
  } while (from_rc != NONE);
  return tally.seen;
}

struct Choice {
  std::int64_t rc;
  bool abended;
};

struct Variable {
  std::string name;
  std::vector<Choice> choices;
};

// One (rc, abended) pair of the domain per behaviour of `name`: two pairs
// behave alike when every node reading that step answers alike for them and
// the whole-mapping readers see the same contribution. Only one of each
// needs to be tried.
std::vector<Choice> distinct_choices(const std::string& name, const std::vector<const ConditionNode*>& readers,
                                     const TreeFacts& facts, std::span<const std::int64_t> rc_domain,
                                     const std::vector<bool>& abend_values) {
  std::set<std::vector<std::int64_t>> behaviours;
  std::vector<Choice> out;
  StepResults probe;
  std::vector<std::int64_t> key;
  for (const std::int64_t rc : rc_domain) {
    for (const bool abended : abend_values) {
      probe.set(name, rc, abended);
      key.clear();
      for (const ConditionNode* reader : readers) {
        const std::optional<bool> answer = reader->evaluate(probe);
        key.push_back(answer ? (*answer ? 1 : 0) : 2);
      }
      if (facts.reads_highest_rc) key.push_back(rc);
      if (facts.reads_any_abended) key.push_back(abended ? 1 : 0);
      if (behaviours.insert(key).second) out.push_back({rc, abended});
    }
  }
  return out;
}

// Stands for every evaluated name that no node reads by name: those count
// only through the whole-mapping readers, and one name over the whole
// domain gives them every highest return code and abend flag that several
// would. No step name upper-cases to it (it is not UTF-8).
const std::string& unread_stand_in() {
  static const std::string name("\xff\xfe", 2);
  return name;
}

std::vector<const ConditionNode*> readers_of(const std::string& name, const TreeFacts& facts) {
  StepResults probe;
  probe.set(name, 0, false);
  std::vector<const ConditionNode*> out;
  for (const ConditionNode* reader : facts.named_readers) {
    if (probe.find_upper(*reader->step_name)) out.push_back(reader);
  }
  return out;
}

// The names the tree actually distinguishes, each with one value per
// behaviour; nullopt when the stand-in name cannot be used.
std::optional<std::vector<Variable>> variables_of(const TreeFacts& facts, const std::vector<std::string>& names,
                                                  std::span<const std::int64_t> rc_domain,
                                                  const std::vector<bool>& abend_values) {
  std::vector<Variable> vars;
  bool unread = false;
  for (const auto& name : names) {
    const auto readers = readers_of(name, facts);
    if (readers.empty()) {
      unread = true;
      continue;
    }
    vars.push_back({name, distinct_choices(name, readers, facts, rc_domain, abend_values)});
  }
  if (unread && facts.reads_whole_mapping) {
    const std::string& stand_in = unread_stand_in();
    if (!readers_of(stand_in, facts).empty() || std::find(names.begin(), names.end(), stand_in) != names.end()) {
      return std::nullopt;
    }
    vars.push_back({stand_in, distinct_choices(stand_in, {}, facts, rc_domain, abend_values)});
  }
  return vars;
}

// The same answers as the full product for a plain tree, found by trying
// one value per behaviour of each name the tree distinguishes. nullopt when
// the reduction does not apply.
std::optional<DomainOutcome> reduced_product(const ConditionNode& ast, const TreeFacts& facts,
                                             const std::vector<std::string>& names,
                                             std::span<const std::int64_t> rc_domain,
                                             const std::vector<bool>& abend_values) {
  auto vars = variables_of(facts, names, rc_domain, abend_values);
  if (!vars) return std::nullopt;
  Tally tally;
  std::vector<std::size_t> bases;
  StepResults results;
  results.reserve(vars->size());
  for (const auto& var : *vars) {
    bases.push_back(var.choices.size());
    results.set(var.name, var.choices[0].rc, var.choices[0].abended);
  }
  std::vector<std::size_t> digits(vars->size(), 0);
  std::size_t from = 0;
  do {
    for (std::size_t i = from; i < vars->size(); ++i) {
      const Choice& c = (*vars)[i].choices[digits[i]];
      results.set((*vars)[i].name, c.rc, c.abended);
    }
    if (tally.add(ast.evaluate(results))) break;
    from = advance(digits, bases);
  } while (from != NONE);
  return tally.seen;
}

DomainOutcome ask_once(const ConditionNode& ast, const RootEvaluator& evaluate_root) {
  Tally tally;
  tally.add(ask(ast, StepResults{}, evaluate_root));
  return tally.seen;
}

// ever_true and ever_false as the full product gives them; ever_unknown may
// differ when both were seen (the full product stops at a point that
// depends on its order).
DomainOutcome block_outcome(const ConditionNode& ast, std::span<const std::string> predecessors,
                            std::span<const std::int64_t> rc_domain, const std::vector<bool>& abend_values,
                            const RootEvaluator& evaluate_root) {
  const TreeFacts facts = scan_tree(ast);
  const auto names = evaluated_names(predecessors, facts.referenced);
  if (names.empty()) return ask_once(ast, evaluate_root);
  if (rc_domain.empty() || abend_values.empty()) return {};
  if (facts.plain) {
    if (auto outcome = reduced_product(ast, facts, names, rc_domain, abend_values)) return *outcome;
  }
  return full_product(ast, names, rc_domain, abend_values, evaluate_root);
}

// ---- the job ----------------------------------------------------------------------

// Where the named steps of each block's branches stand in the job-wide walk
// order: a branch's steps are one run of it, so listing them costs only
// what is listed, however deep the blocks nest.
struct BlockSpan {
  const model::ConditionalBlock* block = nullptr;
  std::size_t then_begin = 0;
  std::size_t then_end = 0;
  std::size_t else_begin = 0;
  std::size_t else_end = 0;
};

struct Layout {
  std::vector<model::StepPtr> named_steps;  // walk order
  std::vector<BlockSpan> blocks;            // walk order of the blocks
};

const model::ItemList& then_list(const model::ConditionalBlock& block) {
  static const model::ItemList none;
  return block.then_steps ? *block.then_steps : none;
}

class LayoutWalk {
 public:
  Layout run(const model::ItemList& steps) {
    stack_.push_back({&steps, 0, NONE, false});
    while (!stack_.empty()) {
      Frame& top = stack_.back();
      if (top.next < top.list->size()) {
        const model::ModelItemPtr item = (*top.list)[top.next++];
        if (item) visit(item);
      } else {
        finish();
      }
    }
    return std::move(out_);
  }

 private:
  struct Frame {
    const model::ItemList* list;
    std::size_t next;
    std::size_t block;  // index into out_.blocks of the block owning this branch, or NONE
    bool is_then;
  };

  void visit(const model::ModelItemPtr& item) {
    if (item->kind() == model::ModelItem::Kind::Step) {
      auto step = std::static_pointer_cast<model::Step>(item);
      if (is_named(*step)) out_.named_steps.push_back(std::move(step));
      return;
    }
    const auto& block = static_cast<const model::ConditionalBlock&>(*item);
    out_.blocks.push_back({&block, out_.named_steps.size(), 0, 0, 0});
    stack_.push_back({&then_list(block), 0, out_.blocks.size() - 1, true});
  }

  void finish() {
    const Frame done = stack_.back();
    stack_.pop_back();
    if (done.block == NONE) return;
    BlockSpan& span = out_.blocks[done.block];
    const std::size_t here = out_.named_steps.size();
    if (!done.is_then) {
      span.else_end = here;
      return;
    }
    span.then_end = span.else_begin = span.else_end = here;
    stack_.push_back({&span.block->else_steps.view(), 0, done.block, false});
  }

  Layout out_;
  std::vector<Frame> stack_;
};

std::vector<std::string> last_names(const std::vector<model::StepPtr>& named_steps) {
  std::vector<std::string> out;
  const std::size_t n = named_steps.size();
  for (std::size_t i = n > MAX_EVALUATED_NAMES ? n - MAX_EVALUATED_NAMES : 0; i < n; ++i) {
    out.push_back(text::upper(*named_steps[i]->name));
  }
  return out;
}

// The walk that judges every block. Python code (an overriding evaluate)
// may run between steps, so the lists being walked are held, not borrowed.
class FeasibilityWalk {
 public:
  FeasibilityWalk(const model::Job& job, std::span<const std::int64_t> rc_domain, std::vector<bool> abend_values,
                  const RootEvaluator& evaluate_root)
      : layout_(LayoutWalk().run(*job.steps)),
        job_names_(last_names(layout_.named_steps)),
        rc_domain_(rc_domain),
        abend_values_(std::move(abend_values)),
        evaluate_root_(evaluate_root) {}

  FeasibilityReport run(const std::shared_ptr<model::ItemList>& steps) {
    frames_.emplace_back(steps, false);
    while (!frames_.empty()) {
      Frame& top = frames_.back();
      if (!top.list || top.next >= top.list->size()) {
        finish();
        continue;
      }
      const model::ModelItemPtr item = (*top.list)[top.next++];
      if (!item) continue;
      if (item->kind() == model::ModelItem::Kind::Step) {
        note_step(static_cast<const model::Step&>(*item), top.preds);
      } else {
        visit(std::static_pointer_cast<model::ConditionalBlock>(item));
      }
    }
    return std::move(report_);
  }

 private:
  struct Frame {
    Frame(std::shared_ptr<const model::ItemList> walked, bool signed_branch)
        : list(std::move(walked)), owns_signature(signed_branch) {}

    std::shared_ptr<const model::ItemList> list;
    std::size_t next = 0;
    std::vector<std::string> preds;  // the last named steps met directly in this list, upper-cased
    bool owns_signature = false;
    model::BlockPtr pending_else;  // whose ELSE branch follows the THEN branch walked above
  };

  static void note_step(const model::Step& step, std::vector<std::string>& preds) {
    if (!is_named(step)) return;
    preds.push_back(text::upper(*step.name));
    if (preds.size() > MAX_EVALUATED_NAMES) preds.erase(preds.begin());
  }

  void visit(model::BlockPtr block) {
    const BlockSpan* span = span_of(*block);
    if (block->condition_ast) judge(*block, span, frames_.back().preds);
    frames_.back().pending_else = block;
    push_signature(block->condition);
    frames_.emplace_back(block->then_steps, true);
  }

  const BlockSpan* span_of(const model::ConditionalBlock& block) {
    const std::size_t index = next_block_++;
    if (index < layout_.blocks.size() && layout_.blocks[index].block == &block) return &layout_.blocks[index];
    return nullptr;  // the model changed under the walk: list the branch afresh
  }

  void judge(const model::ConditionalBlock& block, const BlockSpan* span, const std::vector<std::string>& preds) {
    const auto& names = preds.empty() ? job_names_ : preds;
    const model::ConditionPtr ast = block.condition_ast;  // held: an override may replace it
    const DomainOutcome outcome = block_outcome(*ast, names, rc_domain_, abend_values_, evaluate_root_);
    const bool concrete = outcome.ever_true || outcome.ever_false;
    if (concrete && !outcome.ever_true) {
      list_branch(then_list(block), span, true, report_.unreachable_steps);
      report_.contradictory_conditions.emplace_back(block.condition, NEVER_TRUE_REASON);
    }
    if (concrete && !outcome.ever_false && !block.else_steps.view().empty()) {
      list_branch(block.else_steps.view(), span, false, report_.always_skipped);
    }
    if (signatures_.count(block.condition))
      report_.duplicate_if_branches.emplace_back(block.line_number, block.condition);
  }

  void list_branch(const model::ItemList& branch, const BlockSpan* span, bool then, std::vector<std::string>& out) {
    const auto add = [&out](const model::StepPtr& step) {
      if (is_named(*step)) out.push_back(*step->name);
    };
    if (!span) {
      model::for_each_execution_step(branch, add);
      return;
    }
    const std::size_t begin = then ? span->then_begin : span->else_begin;
    const std::size_t end = then ? span->then_end : span->else_end;
    for (std::size_t i = begin; i < end; ++i) add(layout_.named_steps[i]);
  }

  void push_signature(const std::string& signature) {
    stack_.push_back(signature);
    ++signatures_[signature];
  }

  void pop_signature() {
    const auto it = signatures_.find(stack_.back());
    if (--it->second == 0) signatures_.erase(it);
    stack_.pop_back();
  }

  void finish() {
    if (frames_.back().owns_signature) pop_signature();
    frames_.pop_back();
    if (frames_.empty() || !frames_.back().pending_else) return;
    const model::BlockPtr block = std::move(frames_.back().pending_else);
    frames_.back().pending_else = nullptr;
    push_signature("NOT(" + block->condition + ")");
    frames_.emplace_back(block->else_steps.held(), true);
  }

  Layout layout_;
  std::vector<std::string> job_names_;  // last names of the job-wide predecessor list
  std::span<const std::int64_t> rc_domain_;
  std::vector<bool> abend_values_;
  const RootEvaluator& evaluate_root_;
  FeasibilityReport report_;
  std::vector<Frame> frames_;
  std::vector<std::string> stack_;                           // signatures, outermost first
  std::unordered_map<std::string, std::size_t> signatures_;  // how often each stands in stack_
  std::size_t next_block_ = 0;
};

}  // namespace

bool FeasibilityReport::is_empty() const noexcept {
  return unreachable_steps.empty() && always_skipped.empty() && contradictory_conditions.empty() &&
         duplicate_if_branches.empty();
}

std::vector<std::string> collect_predecessors(const model::Job& job) {
  std::vector<std::string> out;
  if (!job.steps) return out;
  model::for_each_execution_step(*job.steps, [&out](const model::StepPtr& step) {
    if (is_named(*step)) out.push_back(text::upper(*step->name));
  });
  return out;
}

std::set<std::string> collect_referenced_steps(const ConditionNode& ast) { return scan_tree(ast).referenced; }

DomainOutcome evaluate_over_domain(const ConditionNode& ast, const std::vector<std::string>& predecessors,
                                   std::span<const std::int64_t> rc_domain, const std::vector<bool>& abend_values,
                                   const RootEvaluator& evaluate_root) {
  const TreeFacts facts = scan_tree(ast);
  const auto names = evaluated_names(predecessors, facts.referenced);
  if (names.empty()) return ask_once(ast, evaluate_root);
  if (rc_domain.empty() || abend_values.empty()) return {};
  if (facts.plain) {
    // Without both answers the full product runs to its end, and the
    // answers seen are the same whatever the order.
    const auto outcome = reduced_product(ast, facts, names, rc_domain, abend_values);
    if (outcome && !(outcome->ever_true && outcome->ever_false)) return *outcome;
  }
  return full_product(ast, names, rc_domain, abend_values, evaluate_root);
}

FeasibilityReport compute_feasible_paths(const model::Job& job, std::span<const std::int64_t> rc_domain,
                                         bool include_abends, const RootEvaluator& evaluate_root) {
  if (!job.steps) return {};
  std::vector<bool> abend_values{false};
  if (include_abends) abend_values.push_back(true);
  return FeasibilityWalk(job, rc_domain, std::move(abend_values), evaluate_root).run(job.steps);
}

}  // namespace tolvane::path_feasibility
