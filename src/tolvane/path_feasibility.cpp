#include "tolvane/path_feasibility.hpp"

#include <algorithm>
#include <limits>
#include <memory>
#include <typeinfo>
#include <unordered_map>
#include <unordered_set>

#include "tolvane/log.hpp"
#include "tolvane/text.hpp"

namespace tolvane::path_feasibility {
namespace {

namespace cp = condition_parser;
using cp::ConditionNode;
using cp::StepResults;

constexpr std::size_t NONE = std::numeric_limits<std::size_t>::max();

bool is_named(const model::Step& step) noexcept { return step.name && !step.name->empty(); }

bool is_plain(const ConditionNode& node) noexcept { return typeid(node) == typeid(ConditionNode); }

const log::Logger& logger() {
  static const log::Logger instance{std::string(LOGGER_NAME)};
  return instance;
}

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
  std::uint64_t nodes = 0;  // distinct nodes: the work of asking the tree once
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
    ++facts.nodes;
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

// ---- the work of a block ---------------------------------------------------------------

// Node evaluations: what one block may spend, and what it spent.
class Budget {
 public:
  explicit Budget(std::uint64_t limit) noexcept : limit_(limit) {}

  // Takes `cost` from what is left; false, taking nothing, when too little is left.
  [[nodiscard]] bool spend(std::uint64_t cost) noexcept {
    if (cost > limit_ - spent_) return false;
    spent_ += cost;
    return true;
  }
  [[nodiscard]] std::uint64_t spent() const noexcept { return spent_; }

 private:
  std::uint64_t limit_;
  std::uint64_t spent_ = 0;
};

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
// node table (a Python subclass may answer anything). nullopt past the budget.
std::optional<DomainOutcome> full_product(const ConditionNode& ast, std::uint64_t nodes,
                                          const std::vector<std::string>& names,
                                          std::span<const std::int64_t> rc_domain,
                                          const std::vector<bool>& abend_values, const RootEvaluator& evaluate_root,
                                          Budget& budget) {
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
      if (!budget.spend(nodes)) return std::nullopt;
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
// needs to be tried. nullopt past the budget.
std::optional<std::vector<Choice>> distinct_choices(const std::string& name,
                                                    const std::vector<const ConditionNode*>& readers,
                                                    const TreeFacts& facts, std::span<const std::int64_t> rc_domain,
                                                    const std::vector<bool>& abend_values, Budget& budget) {
  std::set<std::vector<std::int64_t>> behaviours;
  std::vector<Choice> out;
  StepResults probe;
  std::vector<std::int64_t> key;
  for (const std::int64_t rc : rc_domain) {
    for (const bool abended : abend_values) {
      probe.set(name, rc, abended);
      key.clear();
      if (!budget.spend(readers.size())) return std::nullopt;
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

// Whether the stand-in would be taken for a name that the tree reads or
// that is evaluated (a tree or a name built by hand).
bool stand_in_clashes(const TreeFacts& facts, const std::vector<std::string>& names) {
  if (!facts.reads_whole_mapping) return false;
  const std::string& stand_in = unread_stand_in();
  return !readers_of(stand_in, facts).empty() || std::find(names.begin(), names.end(), stand_in) != names.end();
}

// The names the tree actually distinguishes, each with one value per
// behaviour and with the nodes that read it by name; nullopt past the budget.
struct ReadName {
  Variable variable;
  std::vector<const ConditionNode*> readers;
};

std::optional<std::vector<ReadName>> variables_of(const TreeFacts& facts, const std::vector<std::string>& names,
                                                  std::span<const std::int64_t> rc_domain,
                                                  const std::vector<bool>& abend_values, Budget& budget) {
  std::vector<ReadName> vars;
  bool unread = false;
  for (const auto& name : names) {
    auto readers = readers_of(name, facts);
    if (readers.empty()) {
      unread = true;
      continue;
    }
    auto choices = distinct_choices(name, readers, facts, rc_domain, abend_values, budget);
    if (!choices) return std::nullopt;
    vars.push_back({{name, std::move(*choices)}, std::move(readers)});
  }
  if (unread && facts.reads_whole_mapping) {
    auto choices = distinct_choices(unread_stand_in(), {}, facts, rc_domain, abend_values, budget);
    if (!choices) return std::nullopt;
    vars.push_back({{unread_stand_in(), std::move(*choices)}, {}});
  }
  return vars;
}

// ---- a plain tree, decided part by part --------------------------------------------------
//
// The answers a part of the tree gives over the domain form a set of at most
// three. NOT swaps true and false in it. The operands of a chain of AND (or
// of OR) nodes are gathered, and those that read a name in common are taken
// together: the answers of each such group come from trying every choice of
// the names it reads, and as groups read no name in common every answer of
// one occurs with every answer of the others, so the chain's answers follow
// from the groups' answers alone. Parts reading disjoint steps thus cost the
// sum of their work rather than its product, with the same answers as the
// full product.

// The answers over the domain, one bit each.
using Answers = unsigned;
constexpr Answers TRUE_ANSWER = 1;
constexpr Answers FALSE_ANSWER = 2;
constexpr Answers UNKNOWN_ANSWER = 4;
constexpr Answers EVERY_ANSWER = TRUE_ANSWER | FALSE_ANSWER | UNKNOWN_ANSWER;

Answers bit_of(std::optional<bool> answer) noexcept {
  if (!answer) return UNKNOWN_ANSWER;
  return *answer ? TRUE_ANSWER : FALSE_ANSWER;
}

std::optional<bool> answer_of(Answers bit) noexcept {
  if (bit == UNKNOWN_ANSWER) return std::nullopt;
  return bit == TRUE_ANSWER;
}

// AND (is_and) or OR of two answers, by the node table.
std::optional<bool> join(bool is_and, std::optional<bool> left, std::optional<bool> right) noexcept {
  const bool absorbing = !is_and;
  if (left == absorbing || right == absorbing) return absorbing;
  if (!left || !right) return std::nullopt;
  return is_and;
}

// The answers of AND (or OR) over two parts that read no name in common.
Answers join_sets(bool is_and, Answers left, Answers right) noexcept {
  Answers out = 0;
  for (const Answers l : {TRUE_ANSWER, FALSE_ANSWER, UNKNOWN_ANSWER}) {
    if (!(left & l)) continue;
    for (const Answers r : {TRUE_ANSWER, FALSE_ANSWER, UNKNOWN_ANSWER}) {
      if (right & r) out |= bit_of(join(is_and, answer_of(l), answer_of(r)));
    }
  }
  return out;
}

Answers negated(Answers answers) noexcept {
  return (answers & UNKNOWN_ANSWER) | ((answers & TRUE_ANSWER) ? FALSE_ANSWER : 0) |
         ((answers & FALSE_ANSWER) ? TRUE_ANSWER : 0);
}

enum class Join { None, And, Or, Not };

Join join_of(const ConditionNode& node) noexcept {
  if (node.kind == "AND") return Join::And;
  if (node.kind == "OR") return Join::Or;
  if (node.kind == "NOT") return Join::Not;
  return Join::None;
}

class PartAnswers {
 public:
  PartAnswers(const ConditionNode& root, std::vector<ReadName> vars, Budget& budget) : budget_(budget) {
    std::unordered_map<const ConditionNode*, unsigned> named;
    for (std::size_t i = 0; i < vars.size(); ++i) {
      for (const ConditionNode* reader : vars[i].readers) named.emplace(reader, 1u << i);
      const Choice& first = vars[i].variable.choices.front();
      results_.set(vars[i].variable.name, first.rc, first.abended);
      vars_.push_back(std::move(vars[i].variable));
    }
    const unsigned every_name = vars_.empty() ? 0 : (1u << vars_.size()) - 1;
    measure(root, named, every_name);
  }

  // The answers of `node` over the domain, or nullopt past the budget.
  // `enough` is EVERY_ANSWER for all of them, or TRUE_ANSWER | FALSE_ANSWER
  // when only whether true and whether false occur counts: a search then
  // stops once it has seen both, and an unknown answer may be missing.
  std::optional<Answers> of(const ConditionNode* node, Answers enough) {
    if (!node) return UNKNOWN_ANSWER;
    switch (join_of(*node)) {
      case Join::Not: {
        const auto answers = of(node->operand.get(), enough);
        if (!answers) return std::nullopt;
        return negated(*answers);
      }
      case Join::And:
        return of_chain(*node, true, enough);
      case Join::Or:
        return of_chain(*node, false, enough);
      case Join::None:
        break;
    }
    const ConditionNode* const single[] = {node};
    return search(single, true, parts_.at(node).reads, enough);
  }

 private:
  // What evaluating a node can read, and how many nodes it can visit.
  struct Part {
    unsigned reads = 0;  // one bit per variable
    std::uint64_t nodes = 1;
  };

  struct Group {
    unsigned reads = 0;
    std::vector<const ConditionNode*> operands;
  };

  static std::vector<const ConditionNode*> children(const ConditionNode& node) {
    switch (join_of(node)) {
      case Join::Not:
        return {node.operand.get()};
      case Join::And:
      case Join::Or:
        return {node.left.get(), node.right.get()};
      case Join::None:
        break;
    }
    return {};
  }

  // Fills parts_ for every node evaluation reaches, children first, with a
  // stack of its own.
  void measure(const ConditionNode& root, const std::unordered_map<const ConditionNode*, unsigned>& named,
               unsigned every_name) {
    std::vector<std::pair<const ConditionNode*, bool>> stack{{&root, false}};
    while (!stack.empty()) {
      const auto [node, children_done] = stack.back();
      stack.pop_back();
      const auto kids = children(*node);
      if (!children_done) {
        stack.emplace_back(node, true);
        for (const ConditionNode* kid : kids) {
          if (kid) stack.emplace_back(kid, false);
        }
        continue;
      }
      Part part;
      if (reading_of(node->kind) != Reading::Nothing) {
        if (!node->step_name) {
          part.reads = every_name;
        } else if (const auto it = named.find(node); it != named.end()) {
          part.reads = it->second;
        }
      }
      for (const ConditionNode* kid : kids) {
        if (!kid) continue;
        const Part& below = parts_.at(kid);
        part.reads |= below.reads;
        part.nodes += below.nodes;
      }
      parts_.emplace(node, part);
    }
  }

  // The operands of the chain of AND (OR) nodes from `node` down.
  static std::vector<const ConditionNode*> operands_of(const ConditionNode& node) {
    std::vector<const ConditionNode*> out;
    std::vector<const ConditionNode*> stack{&node};
    const Join kind = join_of(node);
    while (!stack.empty()) {
      const ConditionNode* at = stack.back();
      stack.pop_back();
      if (at && at != &node && join_of(*at) != kind) {
        out.push_back(at);
        continue;
      }
      if (!at) {
        out.push_back(nullptr);
        continue;
      }
      stack.push_back(at->right.get());
      stack.push_back(at->left.get());
    }
    return out;
  }

  // The operands in groups that read no name in common; those that read no
  // name at all form one group.
  std::vector<Group> grouped(const std::vector<const ConditionNode*>& operands) const {
    std::vector<Group> groups;
    for (const ConditionNode* operand : operands) {
      Group group{operand ? parts_.at(operand).reads : 0u, {operand}};
      for (std::size_t i = groups.size(); i-- > 0;) {
        const bool together = group.reads == 0 ? groups[i].reads == 0 : (groups[i].reads & group.reads) != 0;
        if (!together) continue;
        group.reads |= groups[i].reads;
        group.operands.insert(group.operands.end(), groups[i].operands.begin(), groups[i].operands.end());
        groups.erase(groups.begin() + static_cast<std::ptrdiff_t>(i));
      }
      groups.push_back(std::move(group));
    }
    return groups;
  }

  // AND over groups: true only when every group can be true, false when
  // one can be false (OR the other way round). So once false is possible
  // and true is not, the other groups change neither.
  std::optional<Answers> of_chain(const ConditionNode& node, bool is_and, Answers enough) {
    const Answers absorbing = is_and ? FALSE_ANSWER : TRUE_ANSWER;
    const Answers other = is_and ? TRUE_ANSWER : FALSE_ANSWER;
    std::optional<Answers> answers;
    for (const Group& group : grouped(operands_of(node))) {
      const auto part = group.operands.size() == 1 ? of(group.operands.front(), enough)
                                                   : search(group.operands, is_and, group.reads, enough);
      if (!part) return std::nullopt;
      answers = answers ? join_sets(is_and, *answers, *part) : *part;
      if (*answers == absorbing) break;
      if (enough != EVERY_ANSWER && (*answers & absorbing) && !(*answers & other)) break;
    }
    return answers;
  }

  // Tries every choice of the variables in `reads`, asking the operands and
  // joining their answers.
  std::optional<Answers> search(std::span<const ConditionNode* const> operands, bool is_and, unsigned reads,
                                Answers enough) {
    std::vector<std::size_t> read;
    std::vector<std::size_t> bases;
    for (std::size_t i = 0; i < vars_.size(); ++i) {
      if (!(reads & (1u << i))) continue;
      read.push_back(i);
      bases.push_back(vars_[i].choices.size());
    }
    std::uint64_t cost = 0;
    for (const ConditionNode* operand : operands) cost += operand ? parts_.at(operand).nodes : 0;
    std::vector<std::size_t> digits(read.size(), 0);
    Answers answers = 0;
    std::size_t from = 0;
    do {
      for (std::size_t k = from; k < read.size(); ++k) {
        const Variable& var = vars_[read[k]];
        const Choice& c = var.choices[digits[k]];
        results_.set(var.name, c.rc, c.abended);
      }
      if (!budget_.spend(cost)) return std::nullopt;
      answers |= bit_of(joined(operands, is_and));
      if ((answers & enough) == enough) break;
      from = advance(digits, bases);
    } while (from != NONE);
    return answers;
  }

  std::optional<bool> joined(std::span<const ConditionNode* const> operands, bool is_and) const {
    std::optional<bool> out;
    for (std::size_t i = 0; i < operands.size(); ++i) {
      const std::optional<bool> answer = operands[i] ? operands[i]->evaluate(results_) : std::nullopt;
      out = i == 0 ? answer : join(is_and, out, answer);
      if (out == !is_and) break;
    }
    return out;
  }

  std::vector<Variable> vars_;
  std::unordered_map<const ConditionNode*, Part> parts_;
  StepResults results_;  // every variable, each at one of its choices
  Budget& budget_;
};

// The answers of a plain tree, as the full product gives them; with `enough`
// as for PartAnswers::of. nullopt past the budget.
std::optional<DomainOutcome> decided_apart(const ConditionNode& ast, const TreeFacts& facts,
                                           const std::vector<std::string>& names,
                                           std::span<const std::int64_t> rc_domain,
                                           const std::vector<bool>& abend_values, Answers enough, Budget& budget) {
  auto vars = variables_of(facts, names, rc_domain, abend_values, budget);
  if (!vars) return std::nullopt;
  PartAnswers parts(ast, std::move(*vars), budget);
  const auto answers = parts.of(&ast, enough);
  if (!answers) return std::nullopt;
  return DomainOutcome{(*answers & TRUE_ANSWER) != 0, (*answers & FALSE_ANSWER) != 0, (*answers & UNKNOWN_ANSWER) != 0};
}

std::optional<DomainOutcome> ask_once(const ConditionNode& ast, std::uint64_t nodes, const RootEvaluator& evaluate_root,
                                      Budget& budget) {
  if (!budget.spend(nodes)) return std::nullopt;
  Tally tally;
  tally.add(ask(ast, StepResults{}, evaluate_root));
  return tally.seen;
}

// ever_true and ever_false as the full product gives them (ever_unknown is
// not asked for: it may differ). nullopt past the budget.
std::optional<DomainOutcome> block_outcome(const ConditionNode& ast, const TreeFacts& facts,
                                           const std::vector<std::string>& names,
                                           std::span<const std::int64_t> rc_domain,
                                           const std::vector<bool>& abend_values, const RootEvaluator& evaluate_root,
                                           Budget& budget) {
  if (names.empty()) return ask_once(ast, facts.nodes, evaluate_root, budget);
  if (rc_domain.empty() || abend_values.empty()) return DomainOutcome{};
  if (facts.plain && !stand_in_clashes(facts, names)) {
    return decided_apart(ast, facts, names, rc_domain, abend_values, TRUE_ANSWER | FALSE_ANSWER, budget);
  }
  return full_product(ast, facts.nodes, names, rc_domain, abend_values, evaluate_root, budget);
}

// ---- blocks that repeat one another ---------------------------------------------
//
// INCLUDE members and copied JCL repeat blocks. A tree of plain nodes asked
// over the same names answers the same, so a block whose tree equals an
// earlier one's, node by node, and whose evaluated names are the same takes
// that block's outcome without asking (an undecided one stays undecided).

// Whether `a` and `b` are plain nodes alike, field by field, all the way
// down. Walks in step with `a`, so a `b` that is deeper or cyclic stops the
// walk where `a` ends.
bool same_plain_tree(const ConditionNode& a, const ConditionNode& b) {
  std::vector<std::pair<const ConditionNode*, const ConditionNode*>> stack{{&a, &b}};
  while (!stack.empty()) {
    const auto [x, y] = stack.back();
    stack.pop_back();
    if (!is_plain(*x) || !is_plain(*y)) return false;
    if (x->kind != y->kind || x->step_name != y->step_name || x->operator_ != y->operator_ || x->value != y->value) {
      return false;
    }
    const std::array<std::pair<const model::ConditionPtr*, const model::ConditionPtr*>, 3> children{
        {{&x->operand, &y->operand}, {&x->left, &y->left}, {&x->right, &y->right}}};
    for (const auto& [from_x, from_y] : children) {
      if (!*from_x != !*from_y) return false;
      if (*from_x) stack.emplace_back(from_x->get(), from_y->get());
    }
  }
  return true;
}

// The outcomes of the job's plain trees, by condition text.
class RepeatedBlocks {
 public:
  struct Judged {
    model::ConditionPtr tree;  // held, so that its address stays its own
    std::set<std::string> referenced;
    std::uint64_t nodes = 0;
    std::vector<std::string> names;
    std::optional<DomainOutcome> outcome;
  };

  // The earlier block that `ast` repeats over the names `preds` give, or nullptr.
  const Judged* find(const std::string& condition, const ConditionNode& ast, std::span<const std::string> preds) const {
    const auto it = by_condition_.find(condition);
    if (it == by_condition_.end()) return nullptr;
    for (const Judged& judged : it->second) {
      if (same_plain_tree(*judged.tree, ast) && evaluated_names(preds, judged.referenced) == judged.names) {
        return &judged;
      }
    }
    return nullptr;
  }

  void remember(const std::string& condition, Judged judged) {
    auto& same_text = by_condition_[condition];
    if (same_text.size() < MAX_PER_CONDITION) same_text.push_back(std::move(judged));
  }

 private:
  // Trees of one text that differ, or stand after different steps: a few
  // are kept, so a lookup compares a few trees at most.
  static constexpr std::size_t MAX_PER_CONDITION = 4;
  std::unordered_map<std::string, std::vector<Judged>> by_condition_;
};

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

  // Node evaluations spent so far.
  [[nodiscard]] std::uint64_t work() const noexcept { return work_; }

  // One warning for the blocks left undecided, one for those not evaluated.
  void warn() const {
    if (undecided_.count == 1) {
      logger().warning("IF at line %d: condition not decided within the bound of evaluation work, no finding for it",
                       undecided_.first_line);
    } else if (undecided_.count > 1) {
      logger().warning(
          "IF at line %d and %d more: conditions not decided within the bound of evaluation work, no finding for "
          "them",
          undecided_.first_line, undecided_.count - 1);
    }
    if (too_deep_.count > 0) {
      logger().warning("IF at line %d and %d more: nested deeper than %d levels, not evaluated, no finding for them",
                       too_deep_.first_line, too_deep_.count - 1, MAX_EVALUATED_NESTING);
    }
  }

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

  // Blocks passed over for one reason: how many, and the line of the first.
  struct Passed {
    std::size_t count = 0;
    std::int64_t first_line = 0;
    void add(std::int64_t line) noexcept {
      if (count++ == 0) first_line = line;
    }
  };

  void visit(model::BlockPtr block) {
    const BlockSpan* span = span_of(*block);
    if (block->condition_ast) {
      if (stack_.size() < MAX_EVALUATED_NESTING || !holds_named_steps(span)) {
        judge(*block, span, frames_.back().preds);
      } else {
        too_deep_.add(block->line_number);
      }
      if (signatures_.count(block->condition))
        report_.duplicate_if_branches.emplace_back(block->line_number, block->condition);
    }
    frames_.back().pending_else = block;
    push_signature(block->condition);
    frames_.emplace_back(block->then_steps, true);
  }

  // Whether the block's branches hold a named step; when the model changed
  // under the walk, taken to hold one.
  static bool holds_named_steps(const BlockSpan* span) noexcept {
    return !span || span->then_end > span->then_begin || span->else_end > span->else_begin;
  }

  const BlockSpan* span_of(const model::ConditionalBlock& block) {
    const std::size_t index = next_block_++;
    if (index < layout_.blocks.size() && layout_.blocks[index].block == &block) return &layout_.blocks[index];
    return nullptr;  // the model changed under the walk: list the branch afresh
  }

  void judge(const model::ConditionalBlock& block, const BlockSpan* span, const std::vector<std::string>& preds) {
    const auto decided = outcome_of(block, preds.empty() ? job_names_ : preds);
    if (!decided) undecided_.add(block.line_number);
    const DomainOutcome outcome = decided.value_or(DomainOutcome{});
    const bool concrete = outcome.ever_true || outcome.ever_false;
    if (concrete && !outcome.ever_true) {
      list_branch(then_list(block), span, true, report_.unreachable_steps);
      report_.contradictory_conditions.emplace_back(block.condition, NEVER_TRUE_REASON);
    }
    if (concrete && !outcome.ever_false && !block.else_steps.view().empty()) {
      list_branch(block.else_steps.view(), span, false, report_.always_skipped);
    }
  }

  // The block's outcome, or nullopt past the bound; the block's share is
  // added to what the job may spend, and what it spent taken from it.
  std::optional<DomainOutcome> outcome_of(const model::ConditionalBlock& block, std::span<const std::string> preds) {
    const model::ConditionPtr ast = block.condition_ast;  // held: an override may replace it
    const auto* earlier = other_code_ran_ ? nullptr : repeated_.find(block.condition, *ast, preds);
    if (earlier) {
      left_ += block_share(earlier->nodes, rc_domain_.size(), abend_values_.size());
      return earlier->outcome;
    }
    TreeFacts facts = scan_tree(*ast);
    left_ += block_share(facts.nodes, rc_domain_.size(), abend_values_.size());
    auto names = evaluated_names(preds, facts.referenced);
    Budget budget(std::min(MAX_NODE_EVALUATIONS_PER_BLOCK, left_));
    const auto decided = block_outcome(*ast, facts, names, rc_domain_, abend_values_, evaluate_root_, budget);
    work_ += budget.spent();
    left_ -= budget.spent();
    // A node of another class may run code that changes the trees
    // remembered: from then on every block is asked.
    other_code_ran_ = other_code_ran_ || !facts.plain;
    if (!other_code_ran_) {
      repeated_.remember(block.condition, {ast, std::move(facts.referenced), facts.nodes, std::move(names), decided});
    }
    return decided;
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
  std::uint64_t work_ = 0;
  std::uint64_t left_ = MAX_NODE_EVALUATIONS_PER_BLOCK;  // what the job may still spend
  Passed undecided_;
  Passed too_deep_;
  RepeatedBlocks repeated_;
  bool other_code_ran_ = false;
};

}  // namespace

bool FeasibilityReport::is_empty() const noexcept {
  return unreachable_steps.empty() && always_skipped.empty() && contradictory_conditions.empty() &&
         duplicate_if_branches.empty();
}

std::uint64_t block_share(std::uint64_t tree_nodes, std::size_t rc_domain_size, std::size_t abend_values) noexcept {
  return (tree_nodes + 1) * rc_domain_size * abend_values;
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
  Budget unbounded(std::numeric_limits<std::uint64_t>::max());
  if (names.empty()) return *ask_once(ast, facts.nodes, evaluate_root, unbounded);
  if (rc_domain.empty() || abend_values.empty()) return {};
  if (facts.plain && !stand_in_clashes(facts, names)) {
    // Without both answers the full product runs to its end, and the
    // answers seen are the same whatever the order.
    const auto outcome = decided_apart(ast, facts, names, rc_domain, abend_values, EVERY_ANSWER, unbounded);
    if (!(outcome->ever_true && outcome->ever_false)) return *outcome;
  }
  return *full_product(ast, facts.nodes, names, rc_domain, abend_values, evaluate_root, unbounded);
}

FeasibilityReport compute_feasible_paths(const model::Job& job, std::span<const std::int64_t> rc_domain,
                                         bool include_abends, const RootEvaluator& evaluate_root,
                                         std::uint64_t* evaluation_work) {
  if (!job.steps) return {};
  std::vector<bool> abend_values{false};
  if (include_abends) abend_values.push_back(true);
  FeasibilityWalk walk(job, rc_domain, std::move(abend_values), evaluate_root);
  FeasibilityReport report = walk.run(job.steps);
  walk.warn();
  if (evaluation_work) *evaluation_work += walk.work();
  return report;
}

}  // namespace tolvane::path_feasibility
