// Conditions of IF statements: parsing into a tree of ConditionNode and
// three-valued evaluation against the outcomes of earlier steps.
//
// Grammar, node kinds and the evaluation table: HOST.md section 7.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "tolvane/model.hpp"

namespace tolvane::condition_parser {

// One step's outcome as evaluation sees it.
struct StepResult {
  std::string name;  // looked up as given; callers store upper-case names
  std::int64_t rc = 0;
  bool abended = false;
};

// A small insertion-ordered mapping from step name to outcome, built once
// and read many times. Lookups scan linearly (a handful of steps), and the
// highest return code and the "any abended" flag are kept up to date on
// every change so that evaluation allocates and loops over nothing extra.
class StepResults {
 public:
  using const_iterator = std::vector<StepResult>::const_iterator;

  StepResults() = default;
  StepResults(std::initializer_list<StepResult> entries);

  // Adds an entry, or replaces the outcome of an entry of the same name.
  void set(std::string_view name, std::int64_t rc, bool abended);
  // Removes the entry of that name; false when there is none.
  bool erase(std::string_view name);
  void clear() noexcept;
  void reserve(std::size_t n) { entries_.reserve(n); }

  // The entry whose name equals `name`, or nullptr.
  [[nodiscard]] const StepResult* find(std::string_view name) const noexcept;
  // The entry whose name equals `step_name` upper-cased as str.upper()
  // does, or nullptr. Allocates nothing.
  [[nodiscard]] const StepResult* find_upper(std::string_view step_name) const noexcept;

  [[nodiscard]] bool empty() const noexcept { return entries_.empty(); }
  [[nodiscard]] std::size_t size() const noexcept { return entries_.size(); }
  // Highest rc of all entries; 0 when empty.
  [[nodiscard]] std::int64_t max_rc() const noexcept { return max_rc_; }
  [[nodiscard]] bool any_abended() const noexcept { return any_abended_; }
  [[nodiscard]] const_iterator begin() const noexcept { return entries_.begin(); }
  [[nodiscard]] const_iterator end() const noexcept { return entries_.end(); }
  bool operator==(const StepResults& other) const;

 private:
  void recompute() noexcept;
  std::vector<StepResult> entries_;
  std::int64_t max_rc_ = 0;
  bool any_abended_ = false;
};

// int for RC, bool for ABEND and RUN, str for ABENDCC; monostate is None.
using ConditionValue = std::variant<std::monostate, bool, std::int64_t, std::string>;

// Raised when a tree built by hand nests deeper than evaluation, comparison
// or printing will follow (a cycle, or a chain thousands of nodes long).
class ConditionTooDeep : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Nesting depth beyond which parse_condition gives nullptr and the tree
// walks raise ConditionTooDeep.
inline constexpr int MAX_CONDITION_DEPTH = 1000;

// One node of a condition tree. Every field is public and writable; a node
// made by parse_condition follows the table of HOST.md section 7, a node
// built by hand may hold anything, and evaluation answers nullopt for what
// it cannot judge.
class ConditionNode {
 public:
  ConditionNode() = default;
  ConditionNode(const ConditionNode&) = default;
  ConditionNode& operator=(const ConditionNode&) = default;
  ConditionNode(ConditionNode&&) = default;
  ConditionNode& operator=(ConditionNode&&) = default;
  // Releases a chain of children one node after another rather than through
  // nested destructors: a tree built by hand may be any depth.
  virtual ~ConditionNode();

  std::string kind;
  std::optional<std::string> step_name;
  std::optional<std::string> operator_;  // Python attribute `operator`
  ConditionValue value;
  model::ConditionPtr operand;
  model::ConditionPtr left;
  model::ConditionPtr right;

  // True, False or nullopt (unknown) for the given step outcomes, per
  // HOST.md section 7. Never changes the tree and allocates nothing.
  // Throws ConditionTooDeep only for a hand-built cyclic or overly deep tree.
  [[nodiscard]] virtual std::optional<bool> evaluate(const StepResults& results) const;

  // Dataclass-style text in field order, nested nodes included; a node met
  // again inside itself prints as "...".
  [[nodiscard]] std::string repr() const;
  // Field-wise equality; nested nodes compare the same way. The caller
  // checks that both are of the same class.
  [[nodiscard]] bool equals(const ConditionNode& other) const;
};

// The tree for an IF condition (a leading label and a trailing THEN are
// skipped), or nullptr for empty, blank or unreadable text and for nesting
// deeper than MAX_CONDITION_DEPTH. Never throws for any text.
model::ConditionPtr parse_condition(std::string_view text);

}  // namespace tolvane::condition_parser
