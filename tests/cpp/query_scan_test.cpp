/*
 * Exercises SQL keyword detection at three levels: raw text split into lines, one step whose
 * inline data is scanned DD by DD, and a whole job including its conditional blocks. The text
 * tests compare ordered keyword and category pairs, and the step tests add the DD name behind each
 * hit and the program name check. Two small builders create the model objects in memory, so the
 * tests need no parser. The tests share no state and can run in any order.
 */
#include "tolvane/query_scan.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace tolvane::query_scan {
namespace {

// An absent value stays distinct from an empty string here, and the step tests use both forms.
model::DDPtr dd(std::optional<std::string> name, std::optional<std::string> data) {
  auto out = std::make_shared<model::DDStatement>();
  out->name = std::move(name);
  out->inline_data = std::move(data);
  return out;
}

// DDs are attached in list order, which the expected statement order depends on.
model::StepPtr step(std::optional<std::string> name, std::optional<std::string> program,
                    std::initializer_list<model::DDPtr> dds = {}) {
  auto out = std::make_shared<model::Step>();
  out->name = std::move(name);
  out->program = std::move(program);
  for (const auto& d : dds) out->add_dd(d);
  return out;
}

TEST(QueryScan, PatternIsBuiltFromTheTableInItsOrder) {
  EXPECT_EQ(sql_keyword_pattern(),
            "^\\s*(SELECT|INSERT|UPDATE|DELETE|MERGE|CREATE|ALTER|DROP|TRUNCATE|RENAME|COMMENT|GRANT|REVOKE|BIND|"
            "REBIND|EXPLAIN|EXEC\\ SQL)\\b");
  // The lookup is case-sensitive: lower-case "select" has no category, so matched text must be
  // upper-cased before it is looked up.
  EXPECT_EQ(category_of("EXEC SQL"), "EMBEDDED");
  EXPECT_EQ(category_of("REBIND"), "UTILITY");
  EXPECT_EQ(category_of("select"), std::nullopt);
}

TEST(QueryScan, KeywordStartsTheLineAndEndsAtAWordBoundary) {
  // The pattern allows only whitespace before a keyword, so the comment lines and "X SELECT" give
  // nothing. "EXEC  SQL" fails because exactly one space is accepted. In "SELECTED" and "UPDATE_X"
  // the next character is a word character, while ";" and "*" end the word.
  const std::vector<SQLHit> hits = detect_sql_in_text(
      "  select a from t\n"
      "exec sql include sqlca\n"
      "REBIND PLAN(X)\n"
      "EXEC  SQL\n"
      "SELECTED\n"
      "UPDATE_X\n"
      "EXECUTE\n"
      "DELETE;\n"
      "SELECT*\n"
      "  -- SELECT\n"
      "/* SELECT */\n"
      "X SELECT\n"
      "\n"
      "GRANT ALL\n");
  const std::vector<SQLHit> expected{{"SELECT", "DML"}, {"EXEC SQL", "EMBEDDED"}, {"REBIND", "UTILITY"},
                                     {"DELETE", "DML"}, {"SELECT", "DML"},        {"GRANT", "DCL"}};
  EXPECT_EQ(hits, expected);
}

TEST(QueryScan, EveryLineBoundaryOfSplitlinesSeparatesLines) {
  const std::vector<SQLHit> three(3, SQLHit{"INSERT", "DML"});
  // An unrecognised separator would leave one long line and a single hit instead of three. The
  // trailing separator must not add a hit.
  for (const std::string sep :
       {"\n", "\r\n", "\r", "\v", "\f", "\x1c", "\x1d", "\x1e", "\xc2\x85", "\xe2\x80\xa8", "\xe2\x80\xa9"}) {
    EXPECT_EQ(detect_sql_in_text("INSERT A" + sep + "INSERT B" + sep + "INSERT C" + sep), three) << sep;
  }
  EXPECT_TRUE(detect_sql_in_text("").empty());
  EXPECT_TRUE(detect_sql_in_text(" \n\t\n").empty());
}

// Some literals are split because a hex escape takes in every following hex digit, including the
// letter "e".
TEST(QueryScan, UnicodeCaseFoldingFollowsThePythonRules) {
  // Long s and dotless i match and upper-case into table keywords.
  const std::vector<SQLHit> hits = detect_sql_in_text(
      "\xc5\xbf"
      "elect x\n\xc4\xb1nsert y\n");
  const std::vector<SQLHit> expected{{"SELECT", "DML"}, {"INSERT", "DML"}};
  EXPECT_EQ(hits, expected);
  // Kelvin sign: matched by case folding, but its upper case is no keyword.
  EXPECT_TRUE(detect_sql_in_text("REVO\xe2\x84\xaa"
                                 "E ALL")
                  .empty());
  // A letter outside ASCII right after the keyword is a word character.
  EXPECT_TRUE(detect_sql_in_text("SELECT\xc3\xa9").empty());
}

TEST(QueryScan, Db2ProgramsByWholeNameInAnyCase) {
  EXPECT_TRUE(is_db2_program("dsntiad"));
  EXPECT_TRUE(is_db2_program("DSNTEP"));
  EXPECT_TRUE(is_db2_program("IkjEft1B"));
  // DSNTEP is a complete name, not a prefix, and trailing blanks are not trimmed.
  EXPECT_FALSE(is_db2_program("DSNTEP3"));
  EXPECT_FALSE(is_db2_program("DSNTIAD "));
  EXPECT_FALSE(is_db2_program(""));
  EXPECT_FALSE(is_db2_program(std::nullopt));
}

TEST(QueryScan, StepResultKeepsDdOrderThenLineOrder) {
  const auto s = step("S1", "myprog",
                      {dd("SYSIN", "DROP TABLE T;\nSELECT 1"), dd(std::nullopt, "INSERT INTO T"), dd("EMPTY", ""),
                       dd("NONE", std::nullopt), dd("OTHER", "CREATE TABLE U")});
  const SQLDetectionResult r = detect_sql_in_step(*s);
  EXPECT_EQ(r.step_name, "S1");
  EXPECT_EQ(r.program, "myprog");
  EXPECT_FALSE(r.is_db2_program);
  // The unnamed DD still yields a statement, with no DD name, while empty and absent data yield
  // none.
  const std::vector<SQLStatement> expected{{"DROP", "DDL", "SYSIN"},
                                           {"SELECT", "DML", "SYSIN"},
                                           {"INSERT", "DML", std::nullopt},
                                           {"CREATE", "DDL", "OTHER"}};
  EXPECT_EQ(r.sql_statements, expected);
  EXPECT_TRUE(r.has_sql());
  // Four statements in two categories collapse to one entry per category.
  EXPECT_EQ(r.sql_categories(), (std::vector<std::string_view>{"DDL", "DML"}));
}

TEST(QueryScan, Db2StepHasSqlWithoutSqlLines) {
  const SQLDetectionResult r = detect_sql_in_step(*step("S", "ikjeft01"));
  EXPECT_TRUE(r.is_db2_program);
  EXPECT_EQ(r.program, "ikjeft01");
  EXPECT_TRUE(r.sql_statements.empty());
  // The program name alone is enough, even with no statements found.
  EXPECT_TRUE(r.has_sql());
  EXPECT_TRUE(r.sql_categories().empty());
  EXPECT_FALSE(detect_sql_in_step(*step(std::nullopt, std::nullopt)).has_sql());
}

TEST(QueryScan, JobKeepsStepsWithSqlInExecutionOrderInsideBlocks) {
  model::Job job;
  job.add_step(step("PLAIN", "IEFBR14", {dd("SYSIN", "COPY X")}));
  auto block = std::make_shared<model::ConditionalBlock>();
  block->add_then_step(step("THEN1", "PGM1", {dd("SYSIN", "UPDATE T SET A=1")}));
  block->add_else_step(step("ELSE1", "DSNTEP2"));
  job.add_step(block);
  job.add_step(step("LAST", "PGM2", {dd("IN", "MERGE INTO T")}));
  const auto results = detect_sql_in_job(job);
  // Stops the test on a wrong size, since the indexing below would otherwise read out of bounds.
  // PLAIN is dropped because neither its program nor COPY counts as SQL; ELSE1 stays through its
  // program alone.
  ASSERT_EQ(results.size(), 3u);
  EXPECT_EQ(results[0].step_name, "THEN1");
  EXPECT_EQ(results[1].step_name, "ELSE1");
  EXPECT_EQ(results[2].step_name, "LAST");
}

TEST(QueryScan, LargeInStreamDataIsScannedInLinearTime) {
  std::string data;
  const std::string line = "  SELECT COL1, COL2 FROM T WHERE X = 1\n";
  while (data.size() < (8u << 20)) data += line;
  const auto start = std::chrono::steady_clock::now();
  const auto hits = detect_sql_in_text(data);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  // Only whole lines are appended, so the division is exact: 39-byte lines pass 8 MiB after 215093
  // hits.
  EXPECT_EQ(hits.size(), data.size() / line.size());
  // About 0.05 s here; a scan that rescanned the text per line would take minutes.
  EXPECT_LT(std::chrono::duration_cast<std::chrono::seconds>(elapsed).count(), 5);
}

}  // namespace
}  // namespace tolvane::query_scan
