/*
 * Checks that JES control text becomes records of the right class. parse_jes_control picks the
 * class from a command word, parse_jes3_route_xeq reads a whole comment line, and both return null
 * for what they do not recognise. The results come back through a base pointer, so the tests use
 * dynamic_cast to prove the class before reading its fields. parse_decimal is tested apart from
 * the records, through a table.
 */
#include "tolvane/spool_controls.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace tolvane::spool_controls {
namespace {

TEST(SpoolControls, RecordsComeOutAsTheirOwnClass) {
  const auto jobparm = parse_jes_control("jobparm", " CLASS=A ", 7);
  ASSERT_NE(jobparm, nullptr);
  const auto* jp = dynamic_cast<JobParmStatement*>(jobparm.get());
  ASSERT_NE(jp, nullptr);
  // The command is matched in any case but stored as given, while the operand text loses its outer
  // blanks.
  EXPECT_EQ(jp->name, "jobparm");
  EXPECT_EQ(jp->raw, "CLASS=A");
  EXPECT_EQ(jp->line_number, 7);
  EXPECT_EQ(jp->type, "JES");
  EXPECT_EQ(jp->repr(), "JobParmStatement(name='jobparm', raw='CLASS=A', line_number=7, parameters={'CLASS': 'A'})");

  // The first word is upper-cased into the subcommand. The rest becomes the destination with its
  // case and inner double blank kept.
  const auto route = parse_jes_control("ROUTE", "print  rmt5  x", 3);
  const auto* r = dynamic_cast<RouteStatement*>(route.get());
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->subcommand, "PRINT");
  EXPECT_EQ(r->destination, "rmt5  x");

  EXPECT_NE(dynamic_cast<SignonStatement*>(parse_jes_control("SIGNON", "", 0).get()), nullptr);
  EXPECT_NE(dynamic_cast<PriorityStatement*>(parse_jes_control("Priority", "5", 0).get()), nullptr);
}

TEST(SpoolControls, UnknownCommandsAndOtherCommentsGiveNull) {
  EXPECT_EQ(parse_jes_control("OUTPUT", "X", 1), nullptr);
  // A leading blank in the command is not trimmed, so it matches nothing.
  EXPECT_EQ(parse_jes_control(" JOBPARM", "X", 1), nullptr);
  EXPECT_EQ(parse_jes3_route_xeq("//*ROUTE PRINT X", 1), nullptr);
  EXPECT_EQ(parse_jes3_route_xeq("/*ROUTE XEQ N1", 1), nullptr);
  // Here leading blanks and lower case are accepted. The node is the one word after XEQ, so
  // "extra" survives in raw alone.
  const auto xeq = parse_jes3_route_xeq("  //* route xeq node7 extra", 12);
  const auto* x = dynamic_cast<Jes3RouteXeqStatement*>(xeq.get());
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(x->repr(),
            "Jes3RouteXeqStatement(name='ROUTE', raw='route xeq node7 extra', line_number=12, node='node7')");
}

TEST(SpoolControls, EqualityNeedsTheSameClassAndFields) {
  const auto a = parse_jes_control("NOTIFY", "U1", 1);
  const auto b = parse_jes_control("NOTIFY", "U1", 1);
  const auto c = parse_jes_control("NETACCT", "U1", 1);
  EXPECT_TRUE(a->equals(*b));
  EXPECT_FALSE(a->equals(*c));
  b->type = "X";
  EXPECT_FALSE(a->equals(*b));
  // Name, text and line agree here, so the class alone makes the difference. Both directions are
  // checked because a test that merely accepts derived classes would pass from the base side.
  NotifyStatement plain("NOTIFY", "U1", 1);
  JESControlStatement base("NOTIFY", "U1", 1);
  EXPECT_FALSE(base.equals(plain));
  EXPECT_FALSE(plain.equals(base));
}

struct DecimalCase {
  const char* text;
  std::optional<std::int64_t> expected;
};

class SpoolControlsDecimal : public ::testing::TestWithParam<DecimalCase> {};

TEST_P(SpoolControlsDecimal, ReadsAsPythonIntWithinSixtyFourBits) {
  EXPECT_EQ(parse_decimal(GetParam().text), GetParam().expected) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(
    SpoolControlsPriority, SpoolControlsDecimal,
    ::testing::Values(
        DecimalCase{"7", 7}, DecimalCase{"+3", 3}, DecimalCase{"-2", -2}, DecimalCase{"007", 7}, DecimalCase{"1_0", 10},
        DecimalCase{"1_000_000", 1000000}, DecimalCase{"-0", 0}, DecimalCase{"\u0663\u0664", 34},
        DecimalCase{"\uff17", 7}, DecimalCase{"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
        DecimalCase{"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
        DecimalCase{"9223372036854775808", std::nullopt}, DecimalCase{"-9223372036854775809", std::nullopt},
        DecimalCase{"", std::nullopt}, DecimalCase{"+", std::nullopt}, DecimalCase{"HIGH", std::nullopt},
        DecimalCase{"1.5", std::nullopt}, DecimalCase{"1 5", std::nullopt}, DecimalCase{"1__0", std::nullopt},
        DecimalCase{"_1", std::nullopt}, DecimalCase{"1_", std::nullopt}, DecimalCase{"+_1", std::nullopt},
        DecimalCase{"--1", std::nullopt}, DecimalCase{"0x10", std::nullopt}, DecimalCase{"\u00b2", std::nullopt}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

}  // namespace
}  // namespace tolvane::spool_controls
