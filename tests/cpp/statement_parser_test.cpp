/*
 * Checks parse_statement through the record it returns: type, name, ordered parameters and
 * warnings. The first tests fix the warning texts and the way operands turn into strings or lists.
 * The later ones feed malformed bytes and random text, where the parser must still return a usable
 * record and report trouble as warnings instead of throwing.
 */
#include "tolvane/statement_parser.hpp"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <variant>
#include <vector>

namespace tolvane::statement_parser {
namespace {

using model::ParamValue;
using Strings = std::vector<std::string>;

TEST(StatementParserWarnings, EveryKindHasItsText) {
  // ORDER WARNINGS: one row per enum member.
  const std::vector<std::pair<Warning, std::string>> rows = {
      {Warning::TextOutsideStatement, "Line 3: text outside any statement ignored"},
      {Warning::RepeatedKeyword, "Line 3: keyword DSN given more than once; last value kept"},
      {Warning::UnbalancedApostrophes, "Line 3: unbalanced apostrophes in operand field"},
      {Warning::UnbalancedParentheses, "Line 3: unbalanced parentheses in operand field"},
  };
  // Ties the table to the enum's count, so raising WARNING_COUNT without adding a row fails here.
  ASSERT_EQ(rows.size(), static_cast<std::size_t>(WARNING_COUNT));
  for (const auto& [kind, expected] : rows) EXPECT_EQ(warning_line(kind, 3, "DSN"), expected);
}

TEST(StatementParserValues, ListsAndStringsKeepTheirKind) {
  // One pair of parentheses around the whole value makes a list, and inner groups such as (5,1)
  // stay text. DCB=() is a list with no items, not one empty item. (A)(B) stays a string because
  // its first parenthesis closes before the end.
  const auto stmt = parse_statement("//D DD DISP=(,CATLG),SPACE=(CYL,(5,1)),DSN=A.B(MEM),DCB=(),X=(A)(B)", 4);
  const auto& p = *stmt->parameters;
  ASSERT_NE(p.get("DISP"), nullptr);
  EXPECT_EQ(*p.get("DISP"), ParamValue(Strings{"", "CATLG"}));
  EXPECT_EQ(*p.get("SPACE"), ParamValue(Strings{"CYL", "(5,1)"}));
  EXPECT_EQ(*p.get("DSN"), ParamValue(std::string("A.B(MEM)")));
  EXPECT_EQ(*p.get("DCB"), ParamValue(Strings{}));
  EXPECT_EQ(*p.get("X"), ParamValue(std::string("(A)(B)")));
  EXPECT_TRUE(stmt->warnings->empty());
}

TEST(StatementParserValues, RepeatedKeyKeepsItsPlace) {
  const auto stmt = parse_statement("//D DD DSN=A,UNIT=X,dsn=B", 2);
  std::vector<std::string> keys;
  for (const auto& [key, value] : *stmt->parameters) keys.push_back(key);
  // The later dsn is folded to upper case and replaces the value in the first slot, so DSN still
  // comes before UNIT.
  EXPECT_EQ(keys, (Strings{"DSN", "UNIT"}));
  EXPECT_EQ(*stmt->parameters->get("DSN"), ParamValue(std::string("B")));
  EXPECT_EQ(*stmt->warnings, (Strings{"Line 2: keyword DSN given more than once; last value kept"}));
}

// Invalid UTF-8 is carried through; nothing throws.
TEST(StatementParserRobustness, InvalidUtf8) {
  // The parenthesis after PGM= is never closed, so the comma does not split the operand and X=
  // stays inside PGM's value.
  const auto stmt = parse_statement("//S\xff EXEC PGM=\xc3(,X='\xed\xa0\x80", 1);
  EXPECT_EQ(stmt->type, "EXEC");
  EXPECT_EQ(stmt->name, "S\xff");
  EXPECT_EQ(*stmt->parameters->get("PGM"), ParamValue(std::string("\xc3(,X='\xed\xa0\x80")));
  EXPECT_EQ(*stmt->warnings, (Strings{"Line 1: unbalanced apostrophes in operand field",
                                      "Line 1: unbalanced parentheses in operand field"}));
}

// Random texts over the characters that steer the parser: every result has a
// type from the known set and warnings that are complete lines.
TEST(StatementParserRobustness, RandomTextsNeverThrow) {
  // Bytes are drawn singly, so the multibyte blanks turn up both whole and broken.
  const std::string alphabet = "/*' (),=ABDdx.\t\xc2\xa0\xe3\x80\x80";
  const std::set<std::string> outside = {"JES", "DELIMITER", "TEXT", "COMMENT", "UNKNOWN"};
  // The fixed seed makes a failing round repeatable.
  std::mt19937 rng(12345);
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
  std::uniform_int_distribution<int> length(0, 40);
  for (int round = 0; round < 20000; ++round) {
    // With 20 bytes to draw from, only about 1 text in 400 would start with two slashes by chance,
    // so every third round is given them.
    std::string text = round % 3 == 0 ? "//" : "";
    for (int n = length(rng); n > 0; --n) text += alphabet[pick(rng)];
    model::StatementPtr stmt;
    ASSERT_NO_THROW(stmt = parse_statement(text, 5)) << text;
    EXPECT_TRUE(statement_types().contains(stmt->type) || outside.contains(stmt->type)) << text;
    // rfind with position 0 can match only at the start, so this is a prefix test.
    for (const auto& w : *stmt->warnings) EXPECT_EQ(w.rfind("Line 5: ", 0), 0u) << text;
  }
}

}  // namespace
}  // namespace tolvane::statement_parser
