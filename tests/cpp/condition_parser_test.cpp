/*
 * Checks the life of a condition: text is parsed into a tree of nodes, and the tree is evaluated
 * against step results to true, false or unknown. Parsed trees are compared as short strings, and
 * unreadable text must give a null pointer. Further tests build nodes by hand to reach states
 * outside the parser's table, such as cycles, missing operands and very long chains. The rest
 * cover the running totals of the step results and the promise that evaluation allocates no
 * memory.
 */
#include "tolvane/condition_parser.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "allocation_count.hpp"

namespace tolvane::condition_parser {
namespace {

// A compact picture of a tree: RC(STEP1)LT4, ABEND()EQTrue, AND(x,y), NOT(x).
std::string shape(const model::ConditionPtr& node) {
  if (!node) return "null";
  const auto& n = *node;
  if (n.kind == "AND" || n.kind == "OR") return n.kind + "(" + shape(n.left) + "," + shape(n.right) + ")";
  if (n.kind == "NOT") return "NOT(" + shape(n.operand) + ")";
  // A variant holds one alternative at a time, so at most one of the three tests below fills the
  // text; a node without a value leaves it empty.
  std::string value;
  if (const auto* i = std::get_if<std::int64_t>(&n.value)) value = std::to_string(*i);
  if (const auto* b = std::get_if<bool>(&n.value)) value = *b ? "True" : "False";
  if (const auto* s = std::get_if<std::string>(&n.value)) value = *s;
  return n.kind + "(" + n.step_name.value_or("") + ")" + n.operator_.value_or("?") + value;
}

struct ParseCase {
  const char* text;
  const char* expected;
};

class ConditionParserParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ConditionParserParse, BuildsTree) {
  EXPECT_EQ(shape(parse_condition(GetParam().text)), GetParam().expected) << GetParam().text;
}

// AND and OR have equal rank and group from the left: "RC=0 | RC=4 & ABEND" becomes
// AND(OR(...),...), and parentheses are needed to change that. NOT takes in the whole comparison
// after it. Negated operators are stored as their opposites, so NG becomes LE. A leading CHK and a
// trailing THEN are dropped, but NOT or RUN before a dot is a step name. Step names keep their
// case here, while abend codes are put in upper case.
INSTANTIATE_TEST_SUITE_P(
    ConditionParserGrammar, ConditionParserParse,
    ::testing::Values(ParseCase{"RC = 4", "RC()EQ4"}, ParseCase{"rc<4", "RC()LT4"}, ParseCase{"RC GT 8", "RC()GT8"},
                      ParseCase{"RC >= 0004", "RC()GE4"}, ParseCase{"RC<=2", "RC()LE2"},
                      ParseCase{"RC NG 4", "RC()LE4"}, ParseCase{"RC NL 4", "RC()GE4"}, ParseCase{"RC ¬> 4", "RC()LE4"},
                      ParseCase{"RC ^< 4", "RC()GE4"}, ParseCase{"RC ^= 4", "RC()NE4"}, ParseCase{"RC ¬= 4", "RC()NE4"},
                      ParseCase{"RC ne 4", "RC()NE4"}, ParseCase{"step1.RC = 0", "RC(step1)EQ0"},
                      ParseCase{"STEP1.PSTEP.RC > 4", "RC(STEP1.PSTEP)GT4"}, ParseCase{"ABEND", "ABEND()EQTrue"},
                      ParseCase{"STEP1.ABEND = FALSE", "ABEND(STEP1)EQFalse"},
                      ParseCase{"ABEND NE true", "ABEND()NETrue"}, ParseCase{"ABENDCC = s0c4", "ABENDCC()EQS0C4"},
                      ParseCase{"S1.ABENDCC NE U0100", "ABENDCC(S1)NEU0100"}, ParseCase{"RUN", "RUN()EQTrue"},
                      ParseCase{"STEP2.RUN = FALSE", "RUN(STEP2)EQFalse"}, ParseCase{"¬ABEND", "NOT(ABEND()EQTrue)"},
                      ParseCase{"NOT ABEND", "NOT(ABEND()EQTrue)"}, ParseCase{"^STEP1.RUN", "NOT(RUN(STEP1)EQTrue)"},
                      ParseCase{"NOT RC = 4", "NOT(RC()EQ4)"}, ParseCase{"NOT NOT RUN", "NOT(NOT(RUN()EQTrue))"},
                      ParseCase{"RC=0 | RC=4 & ABEND", "AND(OR(RC()EQ0,RC()EQ4),ABEND()EQTrue)"},
                      ParseCase{"RC=0 OR (RC=4 AND ABEND)", "OR(RC()EQ0,AND(RC()EQ4,ABEND()EQTrue))"},
                      ParseCase{"(RC < 4 & STEP1.ABEND = FALSE)", "AND(RC()LT4,ABEND(STEP1)EQFalse)"},
                      ParseCase{"RC = 0 THEN", "RC()EQ0"}, ParseCase{"CHK RC = 0 THEN", "RC()EQ0"},
                      ParseCase{"CHK (RC = 0)", "RC()EQ0"}, ParseCase{"NOT.RC = 0", "RC(NOT)EQ0"},
                      ParseCase{"RUN.RC = 0", "RC(RUN)EQ0"}, ParseCase{"@S#1$.RC=0", "RC(@S#1$)EQ0"},
                      ParseCase{"STEP1 . RC = 0", "RC(STEP1)EQ0"}, ParseCase{"\tRC\u3000=\u30000\n", "RC()EQ0"}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

class ConditionParserRejects : public ::testing::TestWithParam<const char*> {};

TEST_P(ConditionParserRejects, GivesNull) { EXPECT_EQ(parse_condition(GetParam()), nullptr) << GetParam(); }

// Text must be read to its end: "RC = 4 THEN X" fails although "RC = 4 THEN" parses. Word
// operators need a blank after them, so "RC EQ4" is refused where "rc<4" is not. A step name has
// at most two parts, ABENDCC takes no ordering operator, and the twenty-digit number does not fit
// in 64 bits.
INSTANTIATE_TEST_SUITE_P(ConditionParserUnreadable, ConditionParserRejects,
                         ::testing::Values("", "   ", "RC", "RC =", "RC = X", "RC = -1", "RCEQ4", "RC EQ4",
                                           "RC = 4 AND", "(RC = 4", "RC = 4)", "ABEND = 4", "ABEND > TRUE", "ABENDCC",
                                           "ABENDCC = X0C4", "ABENDCC = S", "ABENDCC = SXYZ", "ABENDCC > S0C4",
                                           "RUN = MAYBE", "1STEP.RC = 0", "A.B.C.RC = 0", "STEP1.", "RC = 4 THEN X",
                                           "CHK", "THEN", "RC = 99999999999999999999", "RC = 4, RC = 5", "RC = '4'",
                                           "RC = 4 ; X", "CHK X RC = 0", "NOT", "()"),
                         [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST(ConditionParserDepth, RefusesTreesDeeperThanTheWalksFollow) {
  const std::string nested =
      std::string(MAX_CONDITION_DEPTH + 5, '(') + "RC=0" + std::string(MAX_CONDITION_DEPTH + 5, ')');
  EXPECT_EQ(parse_condition(nested), nullptr);
  std::string nots;
  for (int i = 0; i < MAX_CONDITION_DEPTH + 5; ++i) nots += "NOT ";
  EXPECT_EQ(parse_condition(nots + "RUN"), nullptr);
  std::string chain = "RC=0";
  // A flat chain counts as depth too, because grouping from the left puts each earlier pair in the
  // left branch: three terms give AND(AND(a,b),c).
  for (int i = 0; i < MAX_CONDITION_DEPTH + 5; ++i) chain += " & RC=0";
  EXPECT_EQ(parse_condition(chain), nullptr);
  // Far deeper input must not exhaust the stack either.
  EXPECT_EQ(parse_condition(std::string(200000, '(')), nullptr);
  EXPECT_NE(parse_condition("((((RC=0))))"), nullptr);
}

struct EvalCase {
  const char* condition;
  StepResults results;
  // An empty optional means unknown, which is not the same as false. AND is false as soon as one
  // side is false and OR is true as soon as one side is true, even if the other is unknown;
  // otherwise an unknown side makes the result unknown.
  std::optional<bool> expected;
};

class ConditionParserEvaluate : public ::testing::TestWithParam<EvalCase> {};

TEST_P(ConditionParserEvaluate, FollowsTheTable) {
  const auto node = parse_condition(GetParam().condition);
  // Stops the test here, as the next line dereferences the node.
  ASSERT_NE(node, nullptr) << GetParam().condition;
  EXPECT_EQ(node->evaluate(GetParam().results), GetParam().expected) << GetParam().condition;
}

const StepResults NONE{};
const StepResults OK_STEPS{{"STEP1", 0, false}, {"STEP2", 4, false}};
// Entries are name, return code and abend flag. No abend code is kept, so an ABENDCC test on STEP2
// is unknown, while on STEP1, which did not abend, EQ is false.
const StepResults ONE_ABEND{{"STEP1", 8, false}, {"STEP2", 12, true}};

// Without a step name, RC compares the highest code of all the steps, so "RC < 4" is false for
// OK_STEPS with codes 0 and 4. A named step that is absent gives unknown. Upper-casing turns ß
// into SS, so straße finds STRASSE.
INSTANTIATE_TEST_SUITE_P(
    ConditionParserTable, ConditionParserEvaluate,
    ::testing::Values(
        EvalCase{"RC = 4", NONE, std::nullopt}, EvalCase{"RC = 4", OK_STEPS, true},  // highest rc of all
        EvalCase{"RC < 4", OK_STEPS, false}, EvalCase{"RC >= 12", ONE_ABEND, true},  // abended rc still counts
        EvalCase{"STEP1.RC = 0", OK_STEPS, true}, EvalCase{"step1.rc ne 0", OK_STEPS, false},
        EvalCase{"STEP9.RC = 0", OK_STEPS, std::nullopt}, EvalCase{"STEP1.PS.RC = 0", OK_STEPS, std::nullopt},
        EvalCase{"ABEND", NONE, std::nullopt}, EvalCase{"ABEND", OK_STEPS, false}, EvalCase{"ABEND", ONE_ABEND, true},
        EvalCase{"ABEND = FALSE", ONE_ABEND, false}, EvalCase{"ABEND NE TRUE", OK_STEPS, true},
        EvalCase{"STEP2.ABEND", ONE_ABEND, true}, EvalCase{"STEP1.ABEND", ONE_ABEND, false},
        EvalCase{"STEP3.ABEND", ONE_ABEND, std::nullopt}, EvalCase{"ABENDCC = S0C4", NONE, std::nullopt},
        EvalCase{"ABENDCC = S0C4", OK_STEPS, false}, EvalCase{"ABENDCC NE S0C4", OK_STEPS, true},
        EvalCase{"ABENDCC = S0C4", ONE_ABEND, std::nullopt}, EvalCase{"STEP1.ABENDCC = U1", ONE_ABEND, false},
        EvalCase{"STEP2.ABENDCC = U1", ONE_ABEND, std::nullopt},
        EvalCase{"STEP9.ABENDCC = U1", ONE_ABEND, std::nullopt}, EvalCase{"RUN", NONE, std::nullopt},
        EvalCase{"RUN", OK_STEPS, true}, EvalCase{"RUN = FALSE", OK_STEPS, false},
        EvalCase{"STEP2.RUN", OK_STEPS, true}, EvalCase{"STEP9.RUN", OK_STEPS, std::nullopt},
        EvalCase{"NOT RUN", OK_STEPS, false}, EvalCase{"NOT RUN", NONE, std::nullopt},
        EvalCase{"STEP9.RUN & RC = 99", OK_STEPS, false}, EvalCase{"RC = 99 & STEP9.RUN", OK_STEPS, false},
        EvalCase{"STEP9.RUN & RC = 4", OK_STEPS, std::nullopt}, EvalCase{"RUN & RC = 4", OK_STEPS, true},
        EvalCase{"STEP9.RUN | RC = 4", OK_STEPS, true}, EvalCase{"RC = 4 | STEP9.RUN", OK_STEPS, true},
        EvalCase{"STEP9.RUN | RC = 9", OK_STEPS, std::nullopt}, EvalCase{"RC = 9 | RC = 8", OK_STEPS, false},
        EvalCase{"(RC < 4 & STEP1.ABEND = FALSE)", StepResults{{"STEP1", 0, false}}, true},
        EvalCase{"(RC < 4 & STEP1.ABEND = FALSE)", StepResults{{"STEP1", 8, false}}, false},
        EvalCase{"(RC < 4 & STEP1.ABEND = FALSE)", NONE, std::nullopt},
        EvalCase{"straße.RC = 3", StepResults{{"STRASSE", 3, false}}, true},
        EvalCase{"straße.RC = 3", StepResults{{"STRAßE", 3, false}}, std::nullopt}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST(ConditionParserEvaluate, KeysAreTakenAsGivenAndNamesUpperCased) {
  const auto node = parse_condition("step1.RC = 0");
  // The name in the condition has become STEP1, and a key in lower case is not converted to meet
  // it.
  EXPECT_EQ(node->evaluate(StepResults{{"step1", 0, false}}), std::nullopt);
  EXPECT_EQ(node->evaluate(StepResults{{"STEP1", 0, false}}), true);
}

TEST(ConditionParserEvaluate, HandBuiltNodesOutsideTheTableGiveUnknown) {
  ConditionNode odd;
  odd.kind = "XYZ";
  EXPECT_EQ(odd.evaluate(OK_STEPS), std::nullopt);
  ConditionNode rc_without_value;
  rc_without_value.kind = "RC";
  rc_without_value.operator_ = "EQ";
  EXPECT_EQ(rc_without_value.evaluate(OK_STEPS), std::nullopt);
  ConditionNode rc_bad_op;
  rc_bad_op.kind = "RC";
  rc_bad_op.operator_ = "XX";
  rc_bad_op.value = std::int64_t{4};
  EXPECT_EQ(rc_bad_op.evaluate(OK_STEPS), std::nullopt);
  ConditionNode empty_not;
  empty_not.kind = "NOT";
  // A NOT without its operand must be recognised before the child is followed, and it gives
  // unknown instead of a crash.
  EXPECT_EQ(empty_not.evaluate(OK_STEPS), std::nullopt);
  // A bool compares with ints as Python compares True with 1.
  ConditionNode abend_as_int;
  abend_as_int.kind = "ABEND";
  abend_as_int.operator_ = "EQ";
  abend_as_int.value = std::int64_t{1};
  EXPECT_EQ(abend_as_int.evaluate(ONE_ABEND), true);
}

TEST(ConditionParserEvaluate, AllocatesNothing) {
  // Grouped from the left, the first bracket is true (0 < 4, and no abend), OR RUN keeps it true,
  // and NE S0C4 is true for a step that did not abend. The last OR therefore cannot change the
  // result, and all 10000 rounds count.
  const auto node = parse_condition("(STEP1.RC < 4 & ¬straße.ABEND) | RUN & STEP2.ABENDCC NE S0C4 | RC > 8");
  ASSERT_NE(node, nullptr);
  StepResults results{{"STEP1", 0, false}, {"STEP2", 4, false}, {"STRASSE", 0, false}};
  int true_count = 0;
  const long before = allocation_count();
  for (int i = 0; i < 10000; ++i) true_count += node->evaluate(results) == true ? 1 : 0;
  // Read before the assertions, so that allocations they might make stay out of the comparison.
  const long after = allocation_count();
  EXPECT_EQ(after, before);
  EXPECT_EQ(true_count, 10000);
  // The counter itself works: parsing does allocate.
  const auto again = parse_condition("RC = 0");
  EXPECT_GT(allocation_count(), after);
}

TEST(ConditionParserTree, CyclesRaiseInsteadOfOverflowing) {
  auto a = std::make_shared<ConditionNode>();
  a->kind = "NOT";
  a->operand = a;
  EXPECT_THROW((void)a->evaluate(OK_STEPS), ConditionTooDeep);
  // Unlike evaluate, repr does not throw on a cycle: it prints dots where a node comes up again
  // inside itself.
  EXPECT_EQ(a->repr(),
            "ConditionNode(kind='NOT', step_name=None, operator=None, value=None, operand=..., left=None, right=None)");
  a->operand.reset();  // break the cycle so the node is freed
}

TEST(ConditionParserTree, LongHandBuiltChainsRaiseInsteadOfOverflowing) {
  auto root = std::make_shared<ConditionNode>();
  root->kind = "NOT";
  auto* tail = root.get();
  for (int i = 0; i < 5 * MAX_CONDITION_DEPTH; ++i) {
    tail->operand = std::make_shared<ConditionNode>();
    tail = tail->operand.get();
    tail->kind = "NOT";
  }
  EXPECT_THROW((void)root->evaluate(OK_STEPS), ConditionTooDeep);
  // The two chains differ by one node at the far end and match up to there, so the comparison
  // cannot stop early and must run into the depth limit.
  EXPECT_THROW((void)root->equals(*root->operand), ConditionTooDeep);
  EXPECT_THROW((void)root->repr(), ConditionTooDeep);
}

TEST(ConditionParserTree, ReprAndEquality) {
  const auto node = parse_condition("NOT S1.ABENDCC = s0c4");
  EXPECT_EQ(
      node->repr(),
      "ConditionNode(kind='NOT', step_name=None, operator=None, value=None, operand=ConditionNode(kind='ABENDCC', "
      "step_name='S1', operator='EQ', value='S0C4', operand=None, left=None, right=None), left=None, right=None)");
  // Spelling leaves no trace in the tree: ¬ and NOT, = and EQ, and the case of the abend code all
  // compare equal.
  EXPECT_TRUE(node->equals(*parse_condition("¬S1.ABENDCC EQ S0C4")));
  EXPECT_FALSE(node->equals(*parse_condition("¬S1.ABENDCC NE S0C4")));
  const auto one = std::make_shared<ConditionNode>();
  one->value = std::int64_t{1};
  const auto truth = std::make_shared<ConditionNode>();
  truth->value = true;
  EXPECT_TRUE(one->equals(*truth));  // 1 == True, as in Python
}

TEST(ConditionParserStepResults, KeepsHighestRcAndAbendFlagCurrent) {
  StepResults r;
  r.set("A", 4, false);
  r.set("B", 8, true);
  EXPECT_EQ(r.max_rc(), 8);
  EXPECT_TRUE(r.any_abended());
  // Replacing B removes both the highest code and the one abend, so the maximum must fall back
  // from 8 to A's 4 and the flag must clear; a running maximum would stay at 8.
  r.set("B", 0, false);  // replaced in place
  EXPECT_EQ(r.size(), 2u);
  EXPECT_EQ(r.max_rc(), 4);
  EXPECT_FALSE(r.any_abended());
  r.set("C", -3, false);
  EXPECT_EQ(r.max_rc(), 4);
  EXPECT_TRUE(r.erase("A"));
  EXPECT_FALSE(r.erase("A"));
  EXPECT_EQ(r.max_rc(), 0);
  r.clear();
  // Starting the maximum at 0 would hide this code, so the first entry after clear has to set it.
  r.set("N", -5, false);
  EXPECT_EQ(r.max_rc(), -5);  // a lone negative rc is the highest
}

// Built by hand, a tree has no depth limit; freeing it must not recurse.
TEST(ConditionParserDepth, FreesAChainOfAnyDepth) {
  auto root = std::make_shared<ConditionNode>();
  ConditionNode* tail = root.get();
  // The links take turns through operand, left and right, so freeing has to cope with a long path
  // through all three.
  for (int i = 0; i < 1000000; ++i) {
    auto next = std::make_shared<ConditionNode>();
    // The raw pointer is taken first because the move on the next line empties next.
    ConditionNode* raw = next.get();
    (i % 3 == 0 ? tail->operand : i % 3 == 1 ? tail->left : tail->right) = std::move(next);
    tail = raw;
  }
  auto shared_leaf = std::make_shared<ConditionNode>();
  shared_leaf->kind = "RC";
  // The leaf has a second owner, so freeing the chain may give up its own reference but must not
  // take the leaf apart; the count then falls back to 1.
  tail->operand = shared_leaf;
  root.reset();
  EXPECT_EQ(shared_leaf->kind, "RC");  // held elsewhere: left whole
  EXPECT_EQ(shared_leaf.use_count(), 1);
}

}  // namespace
}  // namespace tolvane::condition_parser
