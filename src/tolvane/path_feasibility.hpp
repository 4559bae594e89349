// Return-code feasibility of a job's IF/THEN/ELSE blocks (Python module
// tolvane.path_feasibility).
//
// Each block with a condition tree is evaluated under every combination of
// return codes and abend flags of at most eight step names. A block whose
// condition is never true makes its THEN steps unreachable; one whose
// condition is never false makes its ELSE steps always skipped. A block whose
// condition text repeats one that encloses it on the same path is reported
// too. The job is only read.
//
// Cost: two iterative walks over the job (no recursion, so IF blocks may
// nest to any depth), a hash lookup per block for repeated conditions, and
// per evaluated block an evaluation over the domain. For a tree made only of
// plain ConditionNode objects that evaluation runs over the distinct
// behaviours of the names the tree reads rather than over every name and
// every value, and the parts of an AND or OR chain that read no step in
// common are tried apart: the answers that can occur are the same, and a
// condition over eight steps with a part per step costs a few hundred node
// evaluations instead of up to 5^8 x 2^8 calls. A tree with a node of
// another class (a Python subclass may override evaluate) is asked for every
// combination, as the full product prescribes. Either way a block spends at
// most MAX_NODE_EVALUATIONS_PER_BLOCK, and the job at most what its size
// grants (block_share); past either the block is left undecided. A block
// whose plain tree and evaluated names repeat an earlier block's takes its
// outcome. Blocks nested deeper than JCL allows are not evaluated.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tolvane/condition_parser.hpp"
#include "tolvane/model.hpp"

namespace tolvane::path_feasibility {

// The return codes explored by default, in this order.
inline constexpr std::array<std::int64_t, 5> DEFAULT_RC_DOMAIN{0, 4, 8, 12, 16};

// The reason paired with a condition that is never true.
inline constexpr std::string_view NEVER_TRUE_REASON = "never true over RC domain";

// At most this many step names are evaluated per block.
inline constexpr std::size_t MAX_EVALUATED_NAMES = 8;

// The evaluation work one block may spend, in node evaluations: asking a
// tree, or a part of one, of n nodes counts n, and so does probing n nodes
// that read a step. The corpus needs a few thousand at most; this takes
// some milliseconds.
inline constexpr std::uint64_t MAX_NODE_EVALUATIONS_PER_BLOCK = 1'000'000;

// The work of a whole job is bounded in proportion to the size of its
// trees: one block's bound to start with, and for each block met its own
// share, added as the walk reaches it (so the blocks before one never leave
// it less than that): its tree's nodes and one more, each asked once for
// every (return code, abend flag) pair of the domain. A block that needs
// more than what is left (or than its own bound) gives no finding, as an
// undecided one; one warning per job names the first such block.
[[nodiscard]] std::uint64_t block_share(std::uint64_t tree_nodes, std::size_t rc_domain_size,
                                        std::size_t abend_values) noexcept;

// JCL nests IF/THEN/ELSE at most this deep. A block nested deeper whose
// branches hold a named step is not evaluated and gives no finding of its
// own (one warning per job names the first), though the blocks enclosing it
// still list its steps: so a step is listed at most this many times, and the
// report grows with the job and not with the product of depth and steps.
// Deeper blocks with no step to list are evaluated, and repeated conditions
// are reported at any depth.
inline constexpr std::size_t MAX_EVALUATED_NESTING = 15;

// The logger of the analysis.
inline constexpr std::string_view LOGGER_NAME = "tolvane.path_feasibility";

struct FeasibilityReport {
  std::vector<std::string> unreachable_steps;  // named THEN steps of never-true blocks, as written
  std::vector<std::string> always_skipped;     // named ELSE steps of never-false blocks, as written
  std::vector<std::pair<std::string, std::string>> contradictory_conditions;  // (condition, reason)
  std::vector<std::pair<std::int64_t, std::string>> duplicate_if_branches;    // (line number, condition)

  [[nodiscard]] bool is_empty() const noexcept;
  bool operator==(const FeasibilityReport&) const = default;
};

// What the answers over a domain held.
struct DomainOutcome {
  bool ever_true = false;
  bool ever_false = false;
  bool ever_unknown = false;
  bool operator==(const DomainOutcome&) const = default;
};

// Asks a root that is not exactly a ConditionNode for its answer; the Python
// binding supplies one so that an override answering anything but True or
// False counts as undecided. Without it the virtual evaluate is called.
using RootEvaluator =
    std::function<std::optional<bool>(const condition_parser::ConditionNode&, const condition_parser::StepResults&)>;

// Upper-cased names of the job's named execution steps, in walk order,
// duplicates kept, those inside IF blocks included.
std::vector<std::string> collect_predecessors(const model::Job& job);

// Upper-cased non-empty step names anywhere in the tree (operand, left and
// right of every node). A node met twice (a shared or cyclic hand-built
// tree) is walked once.
std::set<std::string> collect_referenced_steps(const condition_parser::ConditionNode& ast);

// The answers of `ast` over every combination: the last eight predecessors
// and then the referenced names in ascending order, without repeats, cut to
// the last eight; each paired with every return code of `rc_domain` and
// every flag of `abend_values` (last name fastest, abend tuples inside each
// return-code tuple). Stops once both true and false were seen. With no
// predecessor and no referenced name the tree is asked once with an empty
// mapping. The answers are exact, so the work is not bounded here.
DomainOutcome evaluate_over_domain(const condition_parser::ConditionNode& ast,
                                   const std::vector<std::string>& predecessors,
                                   std::span<const std::int64_t> rc_domain, const std::vector<bool>& abend_values,
                                   const RootEvaluator& evaluate_root = {});

// The findings for every IF block of the job. Exceptions of evaluate (or of
// `evaluate_root`) pass through; nothing else is thrown. When
// `evaluation_work` is given, the work spent evaluating is added to it, in
// node evaluations: asking a tree, or a part of one, of n nodes counts n.
FeasibilityReport compute_feasible_paths(const model::Job& job,
                                         std::span<const std::int64_t> rc_domain = DEFAULT_RC_DOMAIN,
                                         bool include_abends = true, const RootEvaluator& evaluate_root = {},
                                         std::uint64_t* evaluation_work = nullptr);

}  // namespace tolvane::path_feasibility
