/*
 * Checks the analysis that tries an IF condition over a domain of return codes and abend flags and
 * reports THEN steps that cannot run, ELSE steps that are skipped, contradictory conditions and
 * conditions repeated inside themselves. Jobs are put together with step, block and job_of;
 * several tests then swap a block's condition tree for a ConditionNode subclass that records,
 * counts or changes things when asked. Such a root cannot be taken apart, so it forces the full
 * product of combinations, which also serves as the yardstick for the reduced evaluation. Limits
 * on work are checked mainly by counted node evaluations, not by time.
 */
#include "tolvane/path_feasibility.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "tolvane/condition_parser.hpp"
#include "tolvane/log.hpp"
#include "tolvane/model.hpp"

namespace tolvane::path_feasibility {
namespace {

namespace cp = condition_parser;
using Names = std::vector<std::string>;

model::StepPtr step(std::optional<std::string> name) {
  auto s = std::make_shared<model::Step>();
  s->name = std::move(name);
  return s;
}

// The text and the tree are separate fields. The text serves the search for repeated conditions
// and appears in the report, the tree is what gets evaluated, and tests replace the tree to tell
// the two apart.
model::BlockPtr block(const std::string& condition, std::vector<model::ModelItemPtr> then_items = {},
                      std::vector<model::ModelItemPtr> else_items = {}, std::int64_t line = 0) {
  auto b = std::make_shared<model::ConditionalBlock>();
  b->condition = condition;
  b->condition_ast = cp::parse_condition(condition);
  b->line_number = line;
  for (auto& item : then_items) b->add_then_step(std::move(item));
  for (auto& item : else_items) b->add_else_step(std::move(item));
  return b;
}

model::JobPtr job_of(std::vector<model::ModelItemPtr> items) {
  auto job = std::make_shared<model::Job>();
  for (auto& item : items) job->add_step(std::move(item));
  return job;
}

using Pairs = std::vector<std::pair<std::string, std::string>>;
using Lines = std::vector<std::pair<std::int64_t, std::string>>;

// A string copy of the constant, so that it fits into the Pairs compared below.
const std::string NEVER(NEVER_TRUE_REASON);

// Answers through the virtual call what the tree below it answers, so that
// the analysis must ask it for every combination.
class Opaque : public cp::ConditionNode {
 public:
  // Kept as operand, so that the walk collecting step names still finds those of the inner tree.
  explicit Opaque(model::ConditionPtr inner) { operand = std::move(inner); }
  std::optional<bool> evaluate(const cp::StepResults& results) const override {
    return operand ? operand->evaluate(results) : std::nullopt;
  }
};

// Records every mapping it is asked with and answers a fixed value.
class Recorder : public cp::ConditionNode {
 public:
  // The step name decides which steps the analysis puts into the mappings; without one the tree
  // refers to none.
  explicit Recorder(std::optional<bool> answer, std::optional<std::string> step = std::nullopt) : answer_(answer) {
    step_name = std::move(step);
  }
  std::optional<bool> evaluate(const cp::StepResults& results) const override {
    seen.push_back(results);
    return answer_;
  }
  // Mutable because evaluate is const.
  mutable std::vector<cp::StepResults> seen;

 private:
  std::optional<bool> answer_;
};

Names names_of(const cp::StepResults& results) {
  Names out;
  for (const auto& e : results) out.push_back(e.name);
  return out;
}

// ---- findings --------------------------------------------------------------

TEST(PathFeasibilityReport, JobWithoutBlocksGivesEmptyReport) {
  const auto job = job_of({step("S1"), step("S2")});
  const auto report = compute_feasible_paths(*job);
  EXPECT_TRUE(report.is_empty());
  EXPECT_TRUE(compute_feasible_paths(model::Job{}).is_empty());
}

TEST(PathFeasibilityReport, NeverTrueConditionMakesThenStepsUnreachable) {
  // Code 100 lies above every code of the default domain, so the condition is never true. Steps
  // without a name or with an empty one are left out, the others keep their spelling, and E1 is
  // not reported because the ELSE branch does run.
  const auto job =
      job_of({step("STEP1"),
              block("STEP1.RC > 100", {step("Then1"), step(std::nullopt), step(""), step("then2")}, {step("E1")})});
  const auto report = compute_feasible_paths(*job);
  EXPECT_EQ(report.unreachable_steps, (Names{"Then1", "then2"}));
  EXPECT_EQ(report.contradictory_conditions, (Pairs{{"STEP1.RC > 100", NEVER}}));
  EXPECT_TRUE(report.always_skipped.empty());
  EXPECT_FALSE(report.is_empty());
}

TEST(PathFeasibilityReport, NeverTrueWithoutNamedThenStepsStillRecordsTheCondition) {
  const auto job = job_of({step("STEP1"), block("STEP1.RC > 100", {step(std::nullopt)})});
  const auto report = compute_feasible_paths(*job);
  EXPECT_TRUE(report.unreachable_steps.empty());
  // The contradiction is recorded even though no THEN step has a name to list.
  EXPECT_EQ(report.contradictory_conditions, (Pairs{{"STEP1.RC > 100", NEVER}}));
}

TEST(PathFeasibilityReport, AlwaysTrueConditionSkipsElseStepsOnlyWhenThereAreSome) {
  const auto with_else = job_of({step("S1"), block("S1.RC >= 0", {step("T")}, {step("e1"), step("E2")})});
  const auto report = compute_feasible_paths(*with_else);
  EXPECT_EQ(report.always_skipped, (Names{"e1", "E2"}));
  EXPECT_TRUE(report.unreachable_steps.empty());
  EXPECT_TRUE(report.contradictory_conditions.empty());

  // The same condition without ELSE steps has nothing to skip and leaves the report empty.
  EXPECT_TRUE(compute_feasible_paths(*job_of({step("S1"), block("S1.RC >= 0", {step("T")})})).is_empty());
}

TEST(PathFeasibilityReport, UndecidedAnswersDoNotCountAsConcrete) {
  // An unknown kind answers None everywhere: nothing to report.
  auto odd = block("ODD");
  odd->condition_ast = std::make_shared<cp::ConditionNode>();
  odd->condition_ast->kind = "XYZ";
  odd->add_then_step(step("T"));
  EXPECT_TRUE(compute_feasible_paths(*job_of({step("S1"), odd})).is_empty());

  // ABENDCC = code is false without an abend and undecided with one: never true.
  const auto job = job_of({step("S1"), block("S1.ABENDCC = S0C4", {step("T")}, {step("E")})});
  const auto report = compute_feasible_paths(*job);
  EXPECT_EQ(report.unreachable_steps, (Names{"T"}));
  EXPECT_TRUE(report.always_skipped.empty());
}

// With abends in the domain S1.ABEND is true for some combinations and false for others. Without
// them it is false for all of them.
TEST(PathFeasibilityReport, AbendValuesFollowIncludeAbends) {
  const auto job = job_of({step("S1"), block("S1.ABEND", {step("T")}, {step("E")})});
  EXPECT_TRUE(compute_feasible_paths(*job).is_empty());
  const auto without = compute_feasible_paths(*job, DEFAULT_RC_DOMAIN, false);
  EXPECT_EQ(without.unreachable_steps, (Names{"T"}));
  EXPECT_EQ(without.contradictory_conditions, (Pairs{{"S1.ABEND", NEVER}}));
}

TEST(PathFeasibilityReport, DomainDecidesWhatIsPossible) {
  const auto job = job_of({step("S1"), block("S1.RC = 4", {step("T")}, {step("E")})});
  // A repeated code changes nothing: with 0 as the only code, RC = 4 cannot hold.
  const std::int64_t zeros[] = {0, 0};
  const std::int64_t fours[] = {4};
  EXPECT_EQ(compute_feasible_paths(*job, zeros).unreachable_steps, (Names{"T"}));
  EXPECT_EQ(compute_feasible_paths(*job, fours).always_skipped, (Names{"E"}));
  // With no codes there are no combinations, so neither answer was seen and nothing may be
  // concluded.
  EXPECT_TRUE(compute_feasible_paths(*job, std::span<const std::int64_t>{}).is_empty());
}

TEST(PathFeasibilityReport, BlockWithoutTreeIsNotJudgedButItsTextEnclosesOthers) {
  auto outer = block("RC = 0", {step("S2"), block("RC = 0", {step("S3")}, {}, 7)}, {}, 3);
  outer->condition_ast = nullptr;
  auto never = block("S9.RC > 100", {step("T")});
  // This condition would be reported as never true if it had a tree.
  never->condition_ast = nullptr;
  const auto report = compute_feasible_paths(*job_of({step("S1"), outer, never}));
  EXPECT_EQ(report.duplicate_if_branches, (Lines{{7, "RC = 0"}}));
  EXPECT_TRUE(report.unreachable_steps.empty());
  EXPECT_TRUE(report.contradictory_conditions.empty());
}

TEST(PathFeasibilityReport, RepeatedConditionsAreThoseOfEnclosingBlocksOnThePath) {
  const auto job = job_of({
      step("S1"),
      block("RC < 4", {step("A"), block("RC < 4", {step("B")}, {}, 12)}, {block("RC < 4", {step("C")}, {}, 20)}, 10),
      block("RC < 4", {step("D")}, {}, 30),  // a sibling: not enclosed
      block("RC = 8", {step("F")}, {block("NOT(RC = 8)", {step("G")}, {}, 42)}, 40),
  });
  const auto report = compute_feasible_paths(*job);
  EXPECT_EQ(report.duplicate_if_branches, (Lines{{12, "RC < 4"}, {42, "NOT(RC = 8)"}}));
}

TEST(PathFeasibilityReport, FindingsComeInWalkOrderAndRepeatPerEnclosingBlock) {
  // Both blocks are never true; the inner step is reported for each.
  const auto job = job_of({
      step("S1"),
      block("S1.RC > 100", {step("A"), block("S1.RC > 99", {step("B")}, {step("C")})}, {step("D")}, 5),
  });
  const auto report = compute_feasible_paths(*job);
  // The outer block lists every step below its THEN, including C in the inner ELSE, which gives A,
  // B, C. The inner block then adds B. D stands in the ELSE of the outer block and is not listed.
  EXPECT_EQ(report.unreachable_steps, (Names{"A", "B", "C", "B"}));
  EXPECT_EQ(report.contradictory_conditions, (Pairs{{"S1.RC > 100", NEVER}, {"S1.RC > 99", NEVER}}));
}

// ---- evaluation ------------------------------------------------------------------

TEST(PathFeasibilityNames, PredecessorsAreEveryNamedStepUpperCased) {
  const auto job = job_of(
      {step("a"), step(std::nullopt), block("RC = 0", {step("b"), step("")}, {step("c")}), step("a"), step("ß")});
  // Repeats are kept and unnamed steps skipped. The last name shows that upper-casing may make a
  // name longer.
  EXPECT_EQ(collect_predecessors(*job), (Names{"A", "B", "C", "A", "SS"}));
}

TEST(PathFeasibilityNames, ReferencedNamesWalkEveryChildAndSurviveCycles) {
  auto tree = cp::parse_condition("(s1.RC = 0 | ABEND) & NOT p.q.RUN & S1.ABEND");
  // The bare ABEND names no step, both spellings of S1 fall together, and in p.q.RUN the step name
  // reaches up to the last period.
  EXPECT_EQ(collect_referenced_steps(*tree), (std::set<std::string>{"S1", "P.Q"}));
  // A child hanging from a leaf is walked too; a cycle ends the walk.
  auto leaf = std::make_shared<cp::ConditionNode>();
  leaf->kind = "RC";
  leaf->step_name = "";
  leaf->left = cp::parse_condition("x.RC = 1");
  leaf->right = leaf;
  EXPECT_EQ(collect_referenced_steps(*leaf), (std::set<std::string>{"X"}));
  // Breaks the circle again; a shared pointer to its own node would keep the node alive for good.
  leaf->right = nullptr;
}

TEST(PathFeasibilityEvaluation, NamesAreLastEightPredecessorsThenReferencedSortedAndCapped) {
  Recorder tree(true, "Z");
  tree.left = std::make_shared<cp::ConditionNode>();
  tree.left->step_name = "a";
  // Ten names, more than the eight that are kept. A stands last and is also referred to by the
  // tree.
  const Names preds{"P1", "P2", "P3", "P4", "P5", "P6", "P7", "P8", "P9", "A"};
  const std::int64_t rc[] = {0};
  // One return code and one abend value give a single combination, hence a single call.
  evaluate_over_domain(tree, preds, rc, {false});
  ASSERT_EQ(tree.seen.size(), 1u);
  // Last eight: P3..P9, A; then A (again) and Z; the last eight remain.
  EXPECT_EQ(names_of(tree.seen[0]), (Names{"P4", "P5", "P6", "P7", "P8", "P9", "A", "Z"}));
}

TEST(PathFeasibilityEvaluation, CombinationsRunLastNameFastestAbendsInside) {
  // Gives no definite answer, so the run cannot end early and all combinations are recorded.
  Recorder tree(std::nullopt);
  const std::int64_t rc[] = {0, 4};
  const auto outcome = evaluate_over_domain(tree, {"A", "B"}, rc, {false, true});
  EXPECT_EQ(outcome, (DomainOutcome{false, false, true}));
  // Two codes times two abend values are four behaviours per step, so 16 for two steps.
  ASSERT_EQ(tree.seen.size(), 16u);
  std::vector<std::string> order;
  for (const auto& m : tree.seen) {
    std::string row;
    for (const auto& e : m) row += e.name + std::to_string(e.rc) + (e.abended ? "t" : "f") + " ";
    order.push_back(row);
  }
  // For fixed return codes the abend flags run through first, B faster than A. After these four
  // rows the code of B moves on to 4.
  EXPECT_EQ(order[0], "A0f B0f ");
  EXPECT_EQ(order[1], "A0f B0t ");
  EXPECT_EQ(order[2], "A0t B0f ");
  EXPECT_EQ(order[3], "A0t B0t ");
  EXPECT_EQ(order[4], "A0f B4f ");
  EXPECT_EQ(order[15], "A4t B4t ");
}

TEST(PathFeasibilityEvaluation, StopsOnceBothAnswersWereSeen) {
  class Flip : public cp::ConditionNode {
   public:
    std::optional<bool> evaluate(const cp::StepResults& m) const override {
      ++calls;
      // Call 1 has code 0 and answers true, call 2 has no answer, and call 3 has code 8 and
      // answers false. Together they set all three parts of the outcome.
      if (calls == 2) return std::nullopt;
      return m.max_rc() == 0;
    }
    mutable int calls = 0;
  };
  Flip tree;
  const std::int64_t rc[] = {0, 4, 8};
  const auto outcome = evaluate_over_domain(tree, {"A"}, rc, {false});
  EXPECT_EQ(outcome, (DomainOutcome{true, true, true}));
  EXPECT_EQ(tree.calls, 3);
}

TEST(PathFeasibilityEvaluation, EmptyDomainsAndTheSingleEmptyCall) {
  Recorder named(true, "S1");
  const std::int64_t rc[] = {0};
  // A step is referred to, but without codes or, on the next line, without abend values it has no
  // behaviour to try, so the tree is not asked.
  EXPECT_EQ(evaluate_over_domain(named, {}, {}, {false}), DomainOutcome{});
  EXPECT_EQ(evaluate_over_domain(named, {}, rc, {}), DomainOutcome{});
  EXPECT_TRUE(named.seen.empty());

  Recorder bare(false);
  // With no step at all there is exactly one combination, the empty one, and it is asked even
  // though both domains are empty.
  EXPECT_EQ(evaluate_over_domain(bare, {}, {}, {}), (DomainOutcome{false, true, false}));
  ASSERT_EQ(bare.seen.size(), 1u);
  EXPECT_TRUE(bare.seen[0].empty());
}

// inner has no step before it in its branch, so it is evaluated with the steps of the whole job,
// even LATER, which comes after it. after_step has S2 before it in the branch and gets only that.
TEST(PathFeasibilityEvaluation, FirstBlockOfABranchUsesTheJobWidePredecessors) {
  auto recorder = std::make_shared<Recorder>(true);
  auto inner = block("X");
  inner->condition_ast = recorder;
  auto after_step = block("Y");
  auto recorder2 = std::make_shared<Recorder>(true);
  after_step->condition_ast = recorder2;
  const auto job = job_of({step("S1"), block("S1.RC = 0", {inner, step("S2"), after_step}), step("later")});
  // One code and no abends, so that the first recorded mapping tells all there is to know.
  compute_feasible_paths(*job, std::span<const std::int64_t>(DEFAULT_RC_DOMAIN).first(1), false);
  ASSERT_FALSE(recorder->seen.empty());
  EXPECT_EQ(names_of(recorder->seen[0]), (Names{"S1", "S2", "LATER"}));
  ASSERT_FALSE(recorder2->seen.empty());
  EXPECT_EQ(names_of(recorder2->seen[0]), (Names{"S2"}));
}

TEST(PathFeasibilityEvaluation, RootEvaluatorAnswersForSubclassRoots) {
  auto root = std::make_shared<Recorder>(true, "S1");
  auto b = block("S1.X");
  b->condition_ast = root;
  b->add_then_step(step("T"));
  const auto job = job_of({step("S1"), b});
  int asked = 0;
  // Answers in place of the root's own evaluate, which is why the Recorder sees nothing.
  const RootEvaluator never_true = [&asked](const cp::ConditionNode&, const cp::StepResults&) {
    ++asked;
    return std::optional<bool>(false);
  };
  const auto report = compute_feasible_paths(*job, DEFAULT_RC_DOMAIN, true, never_true);
  EXPECT_EQ(report.unreachable_steps, (Names{"T"}));
  // One call for each behaviour of S1: five return codes, each with and without an abend.
  EXPECT_EQ(asked, 10);
  EXPECT_TRUE(root->seen.empty());
}

// ---- evaluation work ----------------------------------------------------------

// "(S1.RC=0 & S1.RC=4 & ...) | (S2.RC=0 & ...)": a part per step, joined by `join`.
std::string per_step_condition(int steps, const std::string& part, const std::string& join) {
  std::string text;
  for (int i = 1; i <= steps; ++i) {
    std::string one = part;
    // The search goes on at the place just replaced, which holds no # any more, so the loop ends.
    for (std::size_t at = one.find('#'); at != std::string::npos; at = one.find('#', at)) {
      one.replace(at, 1, "S" + std::to_string(i));
    }
    text += (i > 1 ? " " + join + " " : "") + "(" + one + ")";
  }
  return text;
}

struct PartsCase {
  const char* what;
  std::string part;
  std::string join;
  bool never_true;  // else never false
  bool negated;
};

// Parts that read different steps can be decided one by one: an OR is never true if none of its
// parts can be, and an AND is never false if none of its parts can be. Six steps then take 6 times
// 10 combinations instead of 10 to the power of 6.
TEST(PathFeasibilityWork, PartsReadingDisjointStepsAreDecidedApart) {
  // Asked over the whole product, each step multiplies the work by ten.
  const PartsCase cases[] = {
      {"never true, parts joined by |", "#.RC=0 & #.RC=4 & #.RC=8 & #.RC=12 & #.ABEND", "|", true, false},
      {"never false, parts joined by &", "#.RC=0 | #.RC=4 | #.RC=8 | #.RC=12 | #.RC=16 | #.ABEND", "&", false, false},
      {"never false under NOT", "#.RC=0 & #.RC=4 & #.RC=8 & #.RC=12 & #.ABEND", "|", false, true},
      {"never true, mixed joins", "#.RC<4 & #.RC>8 | #.ABEND & NOT #.ABEND", "&", true, false},
  };
  for (const auto& c : cases) {
    std::uint64_t previous = 0;
    std::uint64_t first_step = 0;
    for (int steps = 1; steps <= 6; ++steps) {
      SCOPED_TRACE(std::string(c.what) + ", steps " + std::to_string(steps));
      std::string condition = per_step_condition(steps, c.part, c.join);
      // NOT turns a condition that is never true into one that is never false, so the ELSE step is
      // expected.
      if (c.negated) condition = "NOT (" + condition + ")";
      std::vector<model::ModelItemPtr> items;
      for (int i = 1; i <= steps; ++i) items.push_back(step("S" + std::to_string(i)));
      items.push_back(block(condition, {step("T")}, {step("E")}, 9));
      std::uint64_t work = 0;
      const auto report = compute_feasible_paths(*job_of(items), DEFAULT_RC_DOMAIN, true, {}, &work);
      EXPECT_EQ(report.unreachable_steps, c.never_true ? Names{"T"} : Names{});
      EXPECT_EQ(report.always_skipped, c.never_true ? Names{} : Names{"E"});
      // Each step adds at most the work of the first: at most 20 node
      // evaluations for each of its ten behaviours.
      EXPECT_LE(work, 200u * steps);
      if (steps == 1) first_step = work;
      if (steps > 1) {
        // The counts are unsigned, so work that shrank with an added step would wrap to a huge
        // number and fail here as well.
        EXPECT_LE(work - previous, first_step);
      }
      previous = work;
    }
  }
}

// Answers what the tree below it answers, counting the calls; throws once
// asked far more often than any bounded block would ask it.
class CountingRoot : public cp::ConditionNode {
 public:
  explicit CountingRoot(model::ConditionPtr inner) { operand = std::move(inner); }
  std::optional<bool> evaluate(const cp::StepResults& results) const override {
    // Ends a run that ignores the bound; eight steps with ten behaviours each would make 100
    // million calls.
    if (++calls > 1'000'000) throw std::runtime_error("asked without end");
    // Keeps only the first two mappings, enough to check the order without storing them all.
    if (calls <= 2) first.push_back(results);
    return operand->evaluate(results);
  }
  mutable std::uint64_t calls = 0;
  mutable std::vector<cp::StepResults> first;
};

// The parameter: whether the undecidable condition stands behind a subclass root.
class PathFeasibilityBound : public ::testing::TestWithParam<bool> {
 protected:
  // The sink is a member of the fixture, so it outlives the test body, and TearDown takes it out
  // before it is destroyed.
  void SetUp() override { log::set_sink(&sink_); }
  void TearDown() override { log::set_sink(nullptr); }

  std::vector<std::string> warnings() const {
    std::vector<std::string> out;
    for (const auto& r : sink_.records) {
      // Applies to every record, whatever its level.
      EXPECT_EQ(r.logger, "tolvane.path_feasibility");
      if (r.level == log::Level::Warning) out.push_back(r.message);
    }
    return out;
  }

  log::RecordingSink sink_;
};

// A never-true block whose answers need every combination of eight steps:
// read together through the highest return code, or behind a root that may
// answer anything (asked in the prescribed order).
model::BlockPtr undecidable_block(bool behind_root, std::int64_t line) {
  if (!behind_root) {
    // The plain RC reads all eight steps at once, so the parts cannot be decided apart. It needs a
    // highest code below 4 while each part needs 8 or 12, so the condition is never true, but only
    // the full product would show it.
    return block("RC < 4 & " + per_step_condition(8, "#.RC = 8 | #.RC = 12", "&"), {step("T1")}, {step("E1")}, line);
  }
  auto b = block("OPAQUE", {step("T1")}, {step("E1")}, line);
  // The inner tree could be split by step, but behind this root the analysis may not look at it
  // that way.
  b->condition_ast = std::make_shared<CountingRoot>(
      cp::parse_condition(per_step_condition(8, "#.RC=0 & #.RC=4 & #.RC=8 & #.RC=12 & #.ABEND", "|")));
  return b;
}

TEST_P(PathFeasibilityBound, ABlockPastTheBoundGivesNoFindingAndOneWarning) {
  const bool behind_root = GetParam();
  auto undecided = undecidable_block(behind_root, 12);
  const std::string condition = undecided->condition;
  // Repeats the undecided condition's text; its own tree is decided.
  auto repeat = block(condition, {step("T2")}, {}, 14);
  // True for code 0 and false for the others, so this block yields no finding of its own.
  repeat->condition_ast = cp::parse_condition("S1.RC = 0");
  undecided->add_then_step(repeat);
  std::vector<model::ModelItemPtr> items;
  for (int i = 1; i <= 8; ++i) items.push_back(step("S" + std::to_string(i)));
  items.push_back(undecided);
  // Comes after the block that hits the bound and must still be judged.
  items.push_back(block("S1.RC > 100", {step("T3")}, {}, 30));

  std::uint64_t work = 0;
  const auto report = compute_feasible_paths(*job_of(items), DEFAULT_RC_DOMAIN, true, {}, &work);
  EXPECT_EQ(report.unreachable_steps, (Names{"T3"}));
  EXPECT_EQ(report.contradictory_conditions, (Pairs{{"S1.RC > 100", NEVER}}));
  EXPECT_TRUE(report.always_skipped.empty());
  // Repeated conditions are found from the text, so giving up on the evaluation does not lose
  // them.
  EXPECT_EQ(report.duplicate_if_branches, (Lines{{14, condition}}));
  const auto logged = warnings();
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_NE(logged[0].find("line 12"), std::string::npos) << logged[0];
  EXPECT_LT(work, 3'000'000u);
  // The plain variant has no CountingRoot, and the cast below would be wrong for it.
  if (!behind_root) return;
  // Asked in the prescribed order until the bound, not beyond.
  const auto& root = static_cast<const CountingRoot&>(*undecided->condition_ast);
  ASSERT_EQ(root.first.size(), 2u);
  EXPECT_EQ(root.first[0], (cp::StepResults{{"S1", 0, false},
                                            {"S2", 0, false},
                                            {"S3", 0, false},
                                            {"S4", 0, false},
                                            {"S5", 0, false},
                                            {"S6", 0, false},
                                            {"S7", 0, false},
                                            {"S8", 0, false}}));
  // In the second combination only the last step has changed, from no abend to an abend.
  EXPECT_EQ(root.first[1].find("S8")->abended, true);
  // Shows that the evaluation went on for a while before it gave up.
  EXPECT_GT(root.calls, 1000u);
}

INSTANTIATE_TEST_SUITE_P(PlainOrBehindRoot, PathFeasibilityBound, ::testing::Bool());

// ---- the work and the report of a whole job ----------------------------------------

std::uint64_t nodes_of(const cp::ConditionNode& node) {
  // Counts a subtree once for each place that refers to it and needs a tree without circles.
  std::uint64_t n = 1;
  for (const auto* child : {&node.operand, &node.left, &node.right}) {
    if (*child) n += nodes_of(**child);
  }
  return n;
}

class PathFeasibilityJob : public ::testing::Test {
 protected:
  void SetUp() override { log::set_sink(&sink_); }
  void TearDown() override { log::set_sink(nullptr); }

  std::vector<std::string> warnings() const {
    std::vector<std::string> out;
    for (const auto& r : sink_.records) {
      if (r.level == log::Level::Warning) out.push_back(r.message);
    }
    return out;
  }

  log::RecordingSink sink_;
};

// The job as a whole has a budget too. Blocks are decided in order until it is spent; after that a
// block still gets a small share, enough for the cheap one at the end but not for the large ones.
TEST_F(PathFeasibilityJob, WorkGrowsWithTheTreesNotWithTheBlocksTimesTheirBound) {
  // (C) & NOT (C): never true, and both parts read all four steps, so each
  // block takes thousands of node evaluations per node of its tree. Each
  // block's C differs (a test that is always true), so none repeats another.
  const std::string c = per_step_condition(4, "#.RC=0 | #.RC=4 & #.ABEND", "&");
  const auto condition = [&c](int i) {
    // Comparing with 100 or more is true for every code, so the text and the tree differ from
    // block to block while the answers do not.
    const std::string own = c + " & S1.RC < " + std::to_string(100 + i);
    return "(" + own + ") & NOT (" + own + ")";
  };
  for (const int blocks : {50, 200}) {
    SCOPED_TRACE(blocks);
    // The sink lives through both rounds, so the warning of the first must not be counted in the
    // second.
    sink_.records.clear();
    std::vector<model::ModelItemPtr> items;
    for (int i = 1; i <= 4; ++i) items.push_back(step("S" + std::to_string(i)));
    std::uint64_t nodes = 0;
    for (int i = 0; i < blocks; ++i) {
      auto b = block(condition(i), {step("T" + std::to_string(i))}, {}, 10 + i);
      nodes += nodes_of(*b->condition_ast);
      items.push_back(b);
    }
    // After them, a block decided with a few evaluations: its own share.
    items.push_back(block("S1.RC > 100", {step("U")}, {}, 900));
    std::uint64_t work = 0;
    const auto report = compute_feasible_paths(*job_of(items), DEFAULT_RC_DOMAIN, true, {}, &work);

    // One block's bound, and a few dozen evaluations per node beyond it.
    EXPECT_LE(work, MAX_NODE_EVALUATIONS_PER_BLOCK + 32 * nodes);
    // The first blocks are decided, in order; the others give nothing.
    ASSERT_FALSE(report.unreachable_steps.empty());
    // At least one block has to stay undecided, or the limit was not reached and the test shows
    // nothing.
    ASSERT_LT(report.unreachable_steps.size(), static_cast<std::size_t>(blocks) + 1);
    // Without the cheap last block, whose step U is listed too.
    const std::size_t decided = report.unreachable_steps.size() - 1;
    for (std::size_t i = 0; i < decided; ++i) EXPECT_EQ(report.unreachable_steps[i], "T" + std::to_string(i));
    EXPECT_EQ(report.unreachable_steps.back(), "U");
    EXPECT_EQ(report.contradictory_conditions.size(), decided + 1);
    EXPECT_EQ(report.contradictory_conditions.back(), (std::pair<std::string, std::string>{"S1.RC > 100", NEVER}));
    EXPECT_TRUE(report.always_skipped.empty());
    const auto logged = warnings();
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].find("line " + std::to_string(10 + decided)), std::string::npos) << logged[0];
    EXPECT_NE(logged[0].find("and " + std::to_string(blocks - decided - 1) + " more"), std::string::npos) << logged[0];
  }
}

// Equal text alone is not enough to take over an earlier outcome: the tree and the steps evaluated
// must agree as well. The copies vary one of these at a time.
TEST_F(PathFeasibilityJob, ABlockRepeatingAnEarlierOneTakesItsOutcome) {
  const std::string c = per_step_condition(4, "#.RC=0 | #.RC=4 & #.ABEND", "&");
  const std::string never = "(" + c + ") & NOT (" + c + ")";
  const auto work_of = [&](int copies, bool hand_built) {
    std::vector<model::ModelItemPtr> items;
    for (int i = 1; i <= 4; ++i) items.push_back(step("S" + std::to_string(i)));
    for (int i = 0; i < copies; ++i) {
      items.push_back(block(never, {step("T" + std::to_string(i))}, {step("E")}, 10 + i));
      // The same text over another tree, and the same tree after other steps.
      auto other = block(never, {step("V")}, {}, 500 + i);
      // Always true, so taking over the outcome of the block with the same text would list V by
      // mistake.
      if (hand_built) other->condition_ast = cp::parse_condition("S1.RC < 100");
      items.push_back(other);
      // Added after the last copy, so only the block with W is evaluated with S5 among its names.
      if (i == copies - 1) items.push_back(step("S5"));
    }
    items.push_back(block(never, {step("W")}, {}, 900));
    std::uint64_t work = 0;
    const auto report = compute_feasible_paths(*job_of(items), DEFAULT_RC_DOMAIN, true, {}, &work);
    return std::make_pair(work, report);
  };
  const auto [once, first] = work_of(1, true);
  const auto [many, repeated] = work_of(200, true);
  // The hand-built tree is always true: its ELSE is empty, its THEN runs.
  EXPECT_EQ(first.unreachable_steps, (Names{"T0", "W"}));
  // One T for each of the 200 copies, and W.
  ASSERT_EQ(repeated.unreachable_steps.size(), 201u);
  EXPECT_EQ(repeated.unreachable_steps.back(), "W");
  EXPECT_EQ(repeated.contradictory_conditions.size(), 201u);
  EXPECT_TRUE(repeated.always_skipped.empty());
  EXPECT_TRUE(warnings().empty());
  // Each repeat is decided without asking again; the block after S5
  // evaluates other names and is asked anew, as are the hand-built trees.
  const auto [plain, unchanged] = work_of(200, false);
  // Now the second block of each copy has the parsed tree too, so 200 T, 200 V and W are
  // unreachable.
  EXPECT_EQ(unchanged.unreachable_steps.size(), 401u);
  // Allows 100 evaluations for each further copy, far less than deciding such a block again would
  // take.
  EXPECT_LE(many, once + 200 * 100);
  EXPECT_LE(plain, once + 200 * 100);
}

// Answers true, and when asked changes `victim` into "S1.RC < 100".
class Rewriting : public cp::ConditionNode {
 public:
  explicit Rewriting(model::ConditionPtr victim) : victim_(std::move(victim)) {}
  std::optional<bool> evaluate(const cp::StepResults&) const override {
    // Changes a node that belongs to another block, from GT to LT.
    victim_->operator_ = "LT";
    return true;
  }

 private:
  model::ConditionPtr victim_;
};

// The first block is judged never true before its tree is rewritten. Afterwards its tree equals
// that of the third block, so a comparison made then would hand over an outcome that was found for
// another tree, and T3 would be listed.
TEST_F(PathFeasibilityJob, NoOutcomeIsTakenOnceCodeThatMayChangeTreesHasRun) {
  auto never = block("S1.RC > 100", {step("T1")}, {}, 10);
  auto rewriting = block("X", {step("T2")}, {}, 11);
  rewriting->condition_ast = std::make_shared<Rewriting>(never->condition_ast);
  // The same text over the tree the first block's has become: always true.
  auto always = block("S1.RC > 100", {step("T3")}, {}, 12);
  always->condition_ast = cp::parse_condition("S1.RC < 100");
  const auto report = compute_feasible_paths(*job_of({step("S1"), never, rewriting, always}));
  EXPECT_EQ(report.unreachable_steps, (Names{"T1"}));
}

// Never-true blocks nested `depth` deep with `steps` steps in the innermost,
// each block also repeating the condition that encloses it.
model::JobPtr never_true_nest(int depth, int steps) {
  std::vector<model::ModelItemPtr> inner;
  for (int i = 0; i < steps; ++i) inner.push_back(step("T" + std::to_string(i)));
  model::BlockPtr b;
  for (int level = depth; level >= 1; --level) {
    b = block("S0.RC > 100", std::move(inner), {}, level + 1);
    inner = {b};
  }
  return job_of({step("S0"), b});
}

TEST_F(PathFeasibilityJob, AStepIsListedForAtMostFifteenEnclosingBlocks) {
  const int steps = 30;
  for (const int depth : {1, 15, 16, 60}) {
    SCOPED_TRACE(depth);
    sink_.records.clear();
    const auto report = compute_feasible_paths(*never_true_nest(depth, steps));
    // Up to the nesting JCL allows, every block lists every step below it.
    const std::size_t judged = std::min<std::size_t>(depth, MAX_EVALUATED_NESTING);
    ASSERT_EQ(report.unreachable_steps.size(), judged * steps);
    for (std::size_t i = 0; i < report.unreachable_steps.size(); ++i) {
      // Each judged block lists the same steps in the same order, so the names repeat every 30
      // entries.
      EXPECT_EQ(report.unreachable_steps[i], "T" + std::to_string(i % steps));
    }
    EXPECT_EQ(report.contradictory_conditions.size(), judged);
    // Repeated conditions are reported at every depth.
    EXPECT_EQ(report.duplicate_if_branches.size(), static_cast<std::size_t>(depth - 1));
    const auto logged = warnings();
    if (depth <= 15) {
      EXPECT_TRUE(logged.empty());
      continue;
    }
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].find("line 17 and " + std::to_string(depth - 16) + " more"), std::string::npos) << logged[0];
  }
  // Blocks with no step to list are evaluated at any depth: one pair each.
  sink_.records.clear();
  const auto report = compute_feasible_paths(*never_true_nest(40, 0));
  EXPECT_EQ(report.contradictory_conditions.size(), 40u);
  EXPECT_TRUE(warnings().empty());
}

// ---- the reduced evaluation agrees with the full product --------------------------

class RandomJobs {
 public:
  explicit RandomJobs(unsigned seed) : gen_(seed) {}

  model::ConditionPtr tree(int depth) {
    auto node = std::make_shared<cp::ConditionNode>();
    // The first five kinds are leaves and the other four have children. At depth 0 only leaves can
    // be picked, which ends the recursion.
    const int pick = below(depth > 0 ? 9 : 5);
    // ODD is a kind the evaluation does not know, and OR stands twice to come up more often.
    static const char* kinds[] = {"RC", "ABEND", "ABENDCC", "RUN", "ODD", "NOT", "AND", "OR", "OR"};
    node->kind = kinds[pick];
    if (pick >= 5) {
      if (node->kind == "NOT") {
        node->operand = tree(depth - 1);
      } else {
        node->left = tree(depth - 1);
        node->right = tree(depth - 1);
      }
      return node;
    }
    // Includes a lower-case name, a step that is not in the job, an empty name and a dotted one.
    // One leaf in four gets no name at all.
    static const char* steps[] = {"S1", "s2", "S3", "S4", "NOSUCH", "", "T.P"};
    if (below(4)) node->step_name = steps[below(7)];
    static const char* ops[] = {"EQ", "NE", "GT", "LT", "GE", "LE", "XX"};
    node->operator_ = ops[below(7)];
    switch (below(4)) {
      case 0:
        node->value = bool(below(2));
        break;
      case 1:
        node->value = std::string("S0C4");
        break;
      default:
        // Gives -1, 2, 5, 8, 11 or 14. The codes of domain lie on the same grid, so equal values
        // really occur.
        node->value = std::int64_t{-1 + below(6) * 3};
    }
    return node;
  }

  std::vector<model::ModelItemPtr> items(int depth) {
    std::vector<model::ModelItemPtr> out;
    for (int i = below(4); i > 0; --i) {
      if (depth > 0 && below(2)) {
        static const char* texts[] = {"C1", "C2", "NOT(C1)"};
        auto b = block(texts[below(3)], items(depth - 1), items(depth - 1));
        // One block in six has no tree and must be passed over by both evaluations.
        b->condition_ast = below(6) ? tree(3) : nullptr;
        b->line_number = below(100);
        out.push_back(b);
      } else {
        static const char* names[] = {"S1", "s2", "S3", "T.P", "", "s1"};
        // Unnamed, empty, repeated and differently cased names are all wanted here.
        out.push_back(below(6) ? step(names[below(6)]) : step(std::nullopt));
      }
    }
    return out;
  }

  // May be empty and may hold a code twice.
  std::vector<std::int64_t> domain() {
    std::vector<std::int64_t> out;
    for (int i = below(4); i > 0; --i) out.push_back(below(5) * 3 - 1);
    return out;
  }

  // A number from 0 to n - 1; n must be at least 1.
  int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(gen_); }

 private:
  std::mt19937 gen_;
};

// The same job with every tree behind an Opaque root.
void hide_trees(const model::ItemList& items) {
  for (const auto& item : items) {
    if (item->kind() != model::ModelItem::Kind::Block) continue;
    auto& b = static_cast<model::ConditionalBlock&>(*item);
    if (b.condition_ast) b.condition_ast = std::make_shared<Opaque>(b.condition_ast);
    hide_trees(*b.then_steps);
    // Reads through view, so that a block without an ELSE does not get a container.
    hide_trees(b.else_steps.view());
  }
}

TEST(PathFeasibilityReduction, AgreesWithTheFullProductOnRandomJobs) {
  RandomJobs random(20240601);
  for (int round = 0; round < 1500; ++round) {
    const auto job = job_of(random.items(3));
    const auto domain = random.domain();
    const bool abends = random.below(2);
    const auto reduced = compute_feasible_paths(*job, domain, abends);
    // Changes the job in place, so the reduced evaluation has to run before this line. Behind the
    // new roots the second run must ask for every combination.
    hide_trees(*job->steps);
    const auto full = compute_feasible_paths(*job, domain, abends);
    ASSERT_EQ(reduced, full) << "round " << round;
  }
}

TEST(PathFeasibilityReduction, EvaluateOverDomainMatchesTheFullProductExactly) {
  // Another fixed seed, so a failure repeats. The tree is printed with it.
  RandomJobs random(77);
  const Names preds{"S1", "S2", "S3", "S4"};
  for (int round = 0; round < 3000; ++round) {
    const auto tree = random.tree(3);
    const Opaque hidden(tree);
    const auto domain = random.domain();
    // Also tries a domain in which every step abends.
    const std::vector<bool> abends = random.below(2) ? std::vector<bool>{false, true} : std::vector<bool>{true};
    // Uses the first 0 to 4 names, so some referenced steps are not among the predecessors.
    const Names used(preds.begin(), preds.begin() + random.below(5));
    ASSERT_EQ(evaluate_over_domain(*tree, used, domain, abends), evaluate_over_domain(hidden, used, domain, abends))
        << tree->repr();
  }
}

// ---- size ------------------------------------------------------------------------

TEST(PathFeasibilityScale, HundredThousandNestedBlocksNeedNoDeepStack) {
  // Each block holds a step and the next block; the outermost is never true.
  constexpr int depth = 100000;
  auto job = job_of({step("S0")});
  model::BlockPtr outer = block("S0.RC > 100", {step("S")}, {}, 1);
  model::BlockPtr current = outer;
  // One tree shared by all inner blocks. RC < 4 can be true or false, so these blocks add no
  // findings of their own.
  auto repeated = cp::parse_condition("RC < 4");
  for (int i = 1; i < depth; ++i) {
    auto next = std::make_shared<model::ConditionalBlock>();
    next->condition = "RC < 4";
    next->condition_ast = repeated;
    next->line_number = i + 1;
    next->add_then_step(step("S"));
    current->add_then_step(next);
    current = next;
  }
  job->add_step(outer);
  const auto start = std::chrono::steady_clock::now();
  const auto report = compute_feasible_paths(*job);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // The outermost block lists all steps below it, one for each level.
  EXPECT_EQ(report.unreachable_steps.size(), static_cast<std::size_t>(depth));
  EXPECT_EQ(report.contradictory_conditions.size(), 1u);
  // Every inner block repeats the text of the blocks around it, but the
  // second one: its only enclosing condition is the outermost one.
  EXPECT_EQ(report.duplicate_if_branches.size(), static_cast<std::size_t>(depth - 2));
  // A generous limit that still catches work growing with the square of the depth.
  EXPECT_LT(seconds, 20.0);
}

}  // namespace
}  // namespace tolvane::path_feasibility
