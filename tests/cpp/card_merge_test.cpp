/*
 * Checks how continuation cards are merged into one statement, first through a table of single
 * merges, then through tests of logging, context scanning, blanks and bounds. A merge takes lines
 * and a zero-based start index and gives the joined text, the index to go on from, the number of
 * joined cards, the comment cards passed on the way and warnings. Line numbers in its results and
 * log messages count from one. The logging tests share a fixture with a recording sink.
 */
#include "tolvane/card_merge.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "tolvane/log.hpp"
#include "tolvane/statement_parser.hpp"

namespace tolvane::card_merge {
namespace {

using Lines = std::vector<std::string_view>;
using Pairs = std::vector<std::pair<std::string, std::int64_t>>;

// Installs a recording sink for the test's lifetime.
class CardMergeLog : public ::testing::Test {
 protected:
  void SetUp() override { log::set_sink(&sink_); }
  // The log holds the address of a member of this fixture, so it must let go before the fixture is
  // destroyed; a later log call would otherwise reach a dead sink.
  void TearDown() override { log::set_sink(nullptr); }
  std::vector<std::string> messages() const {
    std::vector<std::string> out;
    for (const auto& r : sink_.records) {
      EXPECT_EQ(r.logger, "tolvane.card_merge");
      EXPECT_EQ(r.level, log::Level::Debug);
      out.push_back(r.message);
    }
    return out;
  }
  log::RecordingSink sink_;
};

// The parse loop's predicate: a statement that opens in-stream data.
bool opens_inline_data(std::string_view merged) {
  const auto stmt = statement_parser::parse_statement(merged, 1);
  // A DD is judged by having * or DATA among its parameters, not by how the text ends, so "//IN DD
  // *,DCB=BLKSIZE=80" still opens data after a card has been joined.
  return stmt->type == "XMIT" ||
         (stmt->type == "DD" && (stmt->parameters->contains("*") || stmt->parameters->contains("DATA")));
}

// The table fills this struct by position, so a moved field shifts the values of all its cases.
// The lines are views that rely on string literals, which last for the whole run.
struct MergeStatementCase {
  const char* label;
  Lines lines;
  std::size_t start;
  bool with_predicate;
  std::string text;
  // Index of the first line left alone. Held comments move it on without adding to joined: in
  // start_in_the_middle, start 1 plus the first card, one comment and one joined card gives 4,
  // with joined 1.
  std::size_t next_index;
  std::size_t joined;
  Pairs held;
};

class CardMergeStatement : public ::testing::TestWithParam<MergeStatementCase> {};

TEST_P(CardMergeStatement, MergesFromTheFirstCard) {
  const auto& c = GetParam();
  const ContinuationLineHandler handler;
  const auto merged = c.with_predicate ? handler.merge_statement(c.lines, c.start, opens_inline_data)
                                       : handler.merge_statement(c.lines, c.start);
  EXPECT_EQ(merged.text, c.text);
  EXPECT_EQ(merged.next_index, c.next_index);
  EXPECT_EQ(merged.joined, c.joined);
  EXPECT_EQ(merged.held_comments, c.held);
}

// A pending statement takes its next card even if it opens data. "//IN DD *," ends in a comma, so
// the DCB card is joined; the result is complete and opens data, so the DATA LINE card stays out
// and next_index is 2. An open parenthesis works the same way. The label becomes the test name, so
// it must be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    CardMerge, CardMergeStatement,
    ::testing::Values(
        // Without the predicate the keyword rule takes a "//  " data line into DD *.
        MergeStatementCase{
            "keyword_rule_takes_data_line", {"//IN DD *", "//  DATA LINE"}, 0, false, "//IN DD *,DATA LINE", 2, 1, {}},
        MergeStatementCase{
            "inline_dd_stops_unless_pending", {"//IN DD *", "//  DATA LINE"}, 0, true, "//IN DD *", 1, 0, {}},
        MergeStatementCase{"inline_dd_pending_comma_takes_card",
                           {"//IN DD *,", "//   DCB=BLKSIZE=80", "//  DATA LINE"},
                           0,
                           true,
                           "//IN DD *,DCB=BLKSIZE=80",
                           2,
                           1,
                           {}},
        MergeStatementCase{"inline_data_open_paren_takes_card",
                           {"//IN DD DATA,DCB=(RECFM=FB,", "//  LRECL=80)", "//  NOT PART"},
                           0,
                           true,
                           "//IN DD DATA,DCB=(RECFM=FB,LRECL=80)",
                           2,
                           1,
                           {}},
        MergeStatementCase{
            "xmit_stops_unless_pending", {"//X XMIT DEST=N1", "//  DSN=A"}, 0, true, "//X XMIT DEST=N1", 1, 0, {}},
        MergeStatementCase{
            "inline_dd_leading_comma_card_not_taken", {"//IN DD *", "//  ,DCB=X"}, 0, true, "//IN DD *", 1, 0, {}},
        // The predicate decides nothing for statements that open no data.
        MergeStatementCase{"other_statements_unaffected",
                           {"//DD1 DD UNIT=SYSDA", "//  ,DSN=A.B"},
                           0,
                           true,
                           "//DD1 DD UNIT=SYSDA,DSN=A.B",
                           2,
                           1,
                           {}},
        MergeStatementCase{"start_in_the_middle",
                           {"//A DD X", "//B DD Y,", "//* NOTE", "//   Z", "//C DD W"},
                           1,
                           false,
                           "//B DD Y,Z",
                           4,
                           1,
                           {{"//* NOTE", 3}}},
        MergeStatementCase{"held_comment_then_end",
                           {"//A DD X,", "//* NOTE", "//B DD Y"},
                           0,
                           false,
                           "//A DD X,",
                           2,
                           0,
                           {{"//* NOTE", 2}}},
        MergeStatementCase{"last_line", {"//A DD X,   "}, 0, false, "//A DD X,", 1, 0, {}}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(CardMergeLog, DebugLineCountsJoinedCardsOnly) {
  const ContinuationLineHandler handler;
  const Lines lines = {"//A DD X,", "//* ONE", "//   Y,", "//* TWO", "//   Z", "//B DD Q"};
  const auto merged = handler.merge_statement(lines, 0);
  EXPECT_EQ(merged.text, "//A DD X,Y,Z");
  EXPECT_EQ(merged.joined, 2u);
  EXPECT_EQ(messages(), std::vector<std::string>{"merged 2 continuation line(s) into statement at line 1"});
}

TEST_F(CardMergeLog, NoDebugLineWithoutJoinedCards) {
  const ContinuationLineHandler handler;
  const Lines lines = {"//A DD X,", "//* NOTE", "//B DD Y"};
  EXPECT_EQ(handler.merge_continuation_lines(lines), (Pairs{{"//A DD X,", 1}, {"//* NOTE", 2}, {"//B DD Y", 3}}));
  EXPECT_TRUE(messages().empty());
}

TEST_F(CardMergeLog, WholeMergeUsesTheStatementRoutine) {
  const ContinuationLineHandler handler;
  // Entries carry the line of their first card: EXEC at 2 takes two cards, so DATA comes at 5 and
  // the DD at 6. The apostrophe left open in PARM='A lets the next card join without a comma, its
  // leading blanks dropped.
  const Lines lines = {"//J JOB 1", "//S EXEC PGM=P,", "//  PARM='A", "//  B'", "DATA", "//IN DD X,", "//  Y"};
  EXPECT_EQ(handler.merge_continuation_lines(lines),
            (Pairs{{"//J JOB 1", 1}, {"//S EXEC PGM=P,PARM='AB'", 2}, {"DATA", 5}, {"//IN DD X,Y", 6}}));
  EXPECT_EQ(messages(), (std::vector<std::string>{"merged 2 continuation line(s) into statement at line 2",
                                                  "merged 1 continuation line(s) into statement at line 6"}));
}

TEST(CardMergeContext, ScanLeavesTheStartingRecordAlone) {
  const ContinuationLineHandler handler;
  const ContinuationContext start{true, 2, 1, "\\", true};
  const ContinuationContext copy = start;
  // With the string still open, the closing parenthesis is plain text: the counts keep their 2 and
  // 1, and it merely becomes the last character.
  const auto ctx = handler.analyze_line_context("'X)", &start);
  EXPECT_EQ(start, copy);
  // The backslash carried over protects the first apostrophe.
  EXPECT_EQ(ctx, (ContinuationContext{true, 2, 1, ")", false}));
}

TEST(CardMergeContext, LastCharIsOneCodePoint) {
  const ContinuationLineHandler handler;
  EXPECT_EQ(handler.analyze_line_context("A=\xc3\xa9").last_char, "\xc3\xa9");
  EXPECT_EQ(handler.analyze_line_context("X\xe2\x82\xac''").last_char, "\xe2\x82\xac");
  // Nothing stepped over on its own: the starting record's character stays.
  const ContinuationContext start{false, 0, 0, "\xc3\xa9", false};
  EXPECT_EQ(handler.analyze_line_context("''", &start).last_char, "\xc3\xa9");
}

TEST(CardMergeContext, UnicodeBlanksCountAsBlanks) {
  const ContinuationLineHandler handler;
  // U+3000 between "//" and the word: two blanks in all.
  EXPECT_EQ(handler.get_first_keyword("// \xe3\x80\x80"
                                      "exec PGM=X"),
            "EXEC");
  EXPECT_TRUE(handler.has_implicit_continuation("//A DD X,\xc2\xa0"));
  EXPECT_FALSE(handler.looks_like_new_statement("//\xe2\x80\x83X"));
  EXPECT_TRUE(
      handler.is_continuation_line("//\xc2\xa0\xc2\xa0"
                                   "DSN=A",
                                   "//A DD X"));
}

TEST(CardMergeStatementBounds, StartPastTheEndIsEmpty) {
  const ContinuationLineHandler handler;
  const Lines lines = {"//A DD X"};
  const auto merged = handler.merge_statement(lines, 1);
  EXPECT_EQ(merged.text, "");
  EXPECT_EQ(merged.next_index, 1u);
  EXPECT_EQ(merged.joined, 0u);
}

// The predicate is consulted only for a statement that is not pending.
TEST(CardMergeStatementBounds, PredicateAskedOnlyWhenNotPending) {
  const ContinuationLineHandler handler;
  std::vector<std::string> asked;
  // Stores copies, so the check after the merge does not rely on the text behind the view lasting.
  const auto record = [&asked](std::string_view text) {
    asked.emplace_back(text);
    return false;
  };
  const Lines lines = {"//A DD X,", "//   Y", "//   Z=1", "//B DD Q"};
  // Y is joined without a question because the text ends in a comma. "//A DD X,Y" is complete and
  // Z=1 could continue it, so the predicate is asked; the named card "//B DD Q" ends the statement
  // without asking again.
  EXPECT_EQ(handler.merge_statement(lines, 0, record).text, "//A DD X,Y,Z=1");
  // Asked only for a card that would continue the statement.
  EXPECT_EQ(asked, (std::vector<std::string>{"//A DD X,Y"}));
}

// A comment continued through column 72 belongs to the statement: the
// in-stream data of a DD * statement begins after its comment cards.
TEST(CardMergeStatementBounds, CommentCardsComeBeforeInStreamData) {
  const ContinuationLineHandler handler;
  // The opening text has 16 characters, so 55 blanks bring it to 71 and the X lands in column 72.
  const std::string first = std::string("//IN DD *   NOTE").append(55, ' ') + "X";
  const Lines lines = {first, "// GOES ON", "// AND ON", "DATA", "/*"};
  // The predicate says yes to everything, yet one comment card is still taken. That card has no
  // mark in column 72 itself, so "// AND ON" is left alone.
  const auto merged = handler.merge_statement(lines, 0, [](std::string_view) { return true; });
  EXPECT_EQ(merged.text, first);
  EXPECT_EQ(merged.next_index, 2u);
  EXPECT_EQ(merged.joined, 1u);
  EXPECT_TRUE(merged.held_comments.empty());
}

// A pending statement is judged and continued without the comment of its
// last card: the comment's apostrophe opens nothing.
TEST(CardMergeStatementBounds, CommentOfPendingCardIsDropped) {
  const ContinuationLineHandler handler;
  const Lines lines = {"//A DD DCB=(X,  IT'S", "//* HELD", "//   Y)", "//   DD Z"};
  const auto merged = handler.merge_statement(lines, 0);
  EXPECT_EQ(merged.text, "//A DD DCB=(X,Y)");
  EXPECT_EQ(merged.next_index, 3u);
  EXPECT_EQ(merged.held_comments, (Pairs{{"//* HELD", 2}}));
}

// A card with a comma alone after a complete statement is passed over with a
// warning that carries its own line number, counted over all the lines. It
// ends the statement, is not counted as joined, and the card after it starts
// a merge of its own; a comma alone there adds nothing either.
TEST(CardMergeStatementBounds, LoneCommaCardIsPassedOverWithAWarning) {
  const ContinuationLineHandler handler;
  const Lines lines = {"//J JOB", "//D1 DD DSN=A.B", "//     , NOTE", "//   ,", "//     DISP=OLD"};
  const std::string message = ": continuation card with only a comma after a complete statement ignored";
  const auto merged = handler.merge_statement(lines, 1);
  EXPECT_EQ(merged.text, "//D1 DD DSN=A.B");
  EXPECT_EQ(merged.next_index, 3u);
  EXPECT_EQ(merged.joined, 0u);
  EXPECT_EQ(merged.warnings, std::vector<std::string>{"Line 3" + message});

  // Started on a comma card, the merge still moves on by one line, so a loop driven by next_index
  // makes progress although the text is empty.
  const auto first_card = handler.merge_statement(lines, 3);
  EXPECT_EQ(first_card.text, "");
  EXPECT_EQ(first_card.next_index, 4u);
  EXPECT_EQ(first_card.joined, 0u);
  EXPECT_EQ(first_card.warnings, std::vector<std::string>{"Line 4" + message});

  // DISP=OLD could continue a DD under the keyword rule, but the comma card has already ended that
  // statement, so this card stands alone with its slashes and blanks kept.
  const auto after = handler.merge_statement(lines, 4);
  EXPECT_EQ(after.text, "//     DISP=OLD");
  EXPECT_EQ(after.next_index, 5u);
  EXPECT_TRUE(after.warnings.empty());
}

// Inside a statement waiting for its next card the same card is no fault.
TEST(CardMergeStatementBounds, LoneCommaCardOfPendingStatementIsNoFault) {
  const ContinuationLineHandler handler;
  // The open parenthesis keeps the statement waiting across the comma card, which adds neither a
  // second comma nor its note to the text.
  const Lines lines = {"//D1 DD DCB=(RECFM=FB,", "//     , NOTE", "//     LRECL=80)", "//     DD DSN=C.D"};
  const auto merged = handler.merge_statement(lines, 0);
  EXPECT_EQ(merged.text, "//D1 DD DCB=(RECFM=FB,LRECL=80)");
  EXPECT_EQ(merged.next_index, 3u);
  EXPECT_TRUE(merged.warnings.empty());
}

TEST(CardMergeKeywords, StatementTypesPlusGotoAndSched) {
  const auto& keywords = jcl_keywords();
  // Size and membership work together: the loop finds a missing word, and the size finds an extra
  // one that the loop would not see.
  EXPECT_EQ(keywords.size(), statement_parser::statement_types().size() + 2);
  for (const auto& word : statement_parser::statement_types()) EXPECT_TRUE(keywords.contains(word)) << word;
  EXPECT_TRUE(keywords.contains("GOTO"));
  EXPECT_TRUE(keywords.contains("SCHED"));
}

TEST(CardMergePending, CommaOrOpenContext) {
  EXPECT_TRUE(is_pending("//A DD X,  ", {}));
  EXPECT_TRUE(is_pending("//A DD X", {false, 1, 0, "", false}));
  EXPECT_TRUE(is_pending("//A DD X", {true, 0, 0, "", false}));
  // A negative first count is not open, and the second count, 3 here, does not make a statement
  // wait.
  EXPECT_FALSE(is_pending("//A DD X", {false, -1, 3, "", false}));
}

}  // namespace
}  // namespace tolvane::card_merge
