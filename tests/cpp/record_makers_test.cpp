/*
 * Checks how symbol references in SET values are resolved and how JOB, EXEC and DD statements
 * become job, step and DD records. Each statement test builds its input with one helper, passes it
 * to a maker and compares the record field by field. Much of the checking is about who owns the
 * parameter mapping: a job gets its own copy, while a step and a DD point at the mapping of the
 * statement itself. The long-value test counts allocations instead of measuring time.
 */
#include "tolvane/record_makers.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

#include "allocation_count.hpp"

namespace tolvane::record_makers {
namespace {

using model::ParamMap;
using model::ParamValue;
using List = std::vector<std::string>;

model::Statement statement(std::string type, std::optional<std::string> name, ParamMap params, std::int64_t line = 7) {
  model::Statement stmt;
  stmt.type = std::move(type);
  stmt.name = std::move(name);
  *stmt.parameters = std::move(params);
  stmt.line_number = line;
  return stmt;
}

TEST(RecordMakersResolve, ReplacesKnownReferencesOnly) {
  const model::StringMap known{{"HLQ", "CORP"}, {"LIB", "CORP.DATA"}, {"REF", "&HLQ"}};
  struct Case {
    const char* value;
    const char* expected;
  };
  // In "&HLQ..DATA" the first period ends the reference and is dropped, the second stays, giving
  // CORP plus ".DATA". An unknown name leaves its text whole, period included, as "&B." shows.
  const Case cases[] = {
      {"&HLQ..DATA", "CORP.DATA"},
      {"&LIB..FILE", "CORP.DATA.FILE"},
      {"&NOPE..FILE", "&NOPE..FILE"},
      {"&&WORK", "&&WORK"},
      {"&B.", "&B."},
      {"&HLQ.X", "CORPX"},   // the single ending period goes with the reference
      {"&&&HLQ", "&&CORP"},  // the pair stays, the reference after it resolves
      {"&hlq", "&hlq"},      // lower case starts no reference
      {"A & B", "A & B"},    // a lone ampersand matches nothing
      {"&REF.", "&HLQ"},     // inserted text is not scanned again
      {"PLAIN.TEXT", "PLAIN.TEXT"},
      {"", ""},
      {"&HLQ&HLQ", "CORPCORP"},
      {"X&HLQ..Y&HLQ", "XCORP.YCORP"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(resolve_set_value(c.value, known), c.expected);
  }
}

// One copy of the 40000 characters fits and a second does not. In "&A.&B&A&B" the first A and B
// are replaced, then the second A would bring the text to 80001 characters. From there the rest is
// copied as written, even the last &B, which would have fitted.
TEST(RecordMakersResolve, StopsBeforeTheValuePassesItsLimit) {
  const std::string big(40000, 'X');
  model::StringMap known{{"A", big}, {"B", "b"}};
  std::optional<std::string> stopped_at;
  EXPECT_EQ(resolve_set_value("&A.&B&A&B", known, &stopped_at), big + "b&A&B");
  EXPECT_EQ(stopped_at, "A");
  // Cleared so that the nullopt below proves that a run without a stop reports no name.
  stopped_at.reset();
  EXPECT_EQ(resolve_set_value("&B&A", known, &stopped_at), "b" + big);
  EXPECT_EQ(stopped_at, std::nullopt);
}

// B is unknown here, so looking it up must not add an empty entry to the map.
TEST(RecordMakersResolve, LeavesKnownSymbolsUntouched) {
  model::StringMap known{{"A", "1"}};
  EXPECT_EQ(resolve_set_value("&A.&B", known), "1&B");
  EXPECT_EQ(known.size(), 1u);
  EXPECT_EQ(*known.get("A"), "1");
}

TEST(RecordMakersResolve, UnresolvedReferenceTest) {
  struct Case {
    const char* value;
    bool expected;
  };
  // Pairs are taken from the left: "&&&B" is a pair followed by the reference &B, while "&&"
  // leaves nothing over. The characters @, # and $ count as name characters too.
  const Case cases[] = {
      {"&&WORK", false}, {"&B.", true}, {"&&&B", true}, {"a & b", false},
      {"&lower", false}, {"", false},   {"&&", false},  {"X&@#$", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(has_unresolved_symbol_ref(c.value), c.expected);
  }
}

std::string repeat(std::string_view unit, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += unit;
  return text;
}

// Resolved SET values of 64 KiB are asked whether a reference is left; an
// ASCII value is answered by a plain scan, without the pattern's matches.
TEST(RecordMakersResolve, UnresolvedReferenceInLongValues) {
  struct Case {
    std::string value;
    bool expected;
  };
  const std::string pairs = repeat("&&", 30000);
  const std::string lone = repeat("& ", 30000);
  // An odd number of ampersands leaves the last one free, so "&" plus the pairs is a reference
  // once a letter follows. In the last case the A has a blank before it, and "&&&" is a pair and a
  // lone ampersand.
  const Case cases[] = {{pairs, false},       {pairs + "&lower.&", false}, {pairs + "&A", true},
                        {"&" + pairs, false}, {"&" + pairs + "A", true},   {lone + "&.&#", true},
                        {lone + "&", false},  {lone + "A&&&", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value.substr(c.value.size() - 8));
    // Read after the trace text is built, because building that string may allocate as well.
    const long before = allocation_count();
    EXPECT_EQ(has_unresolved_symbol_ref(c.value), c.expected);
    EXPECT_EQ(allocation_count(), before);
  }
  // The bytes C3 84 are one valid character, so the reference after them is still found. In the
  // next check C3 lacks its second byte, and the call throws instead of answering.
  EXPECT_TRUE(has_unresolved_symbol_ref(pairs + "\xC3\x84&B"));
  EXPECT_THROW((void)has_unresolved_symbol_ref(pairs + "\xC3&B"), std::runtime_error);  // not UTF-8
}

TEST(RecordMakersExecTest, KeysDecide) {
  struct Case {
    ParamMap params;
    bool expected;
  };
  // The keys alone count: an empty PGM is still a program spec, and so is a positional key with
  // any number, such as _pos3. "_posX" has no number and "POS0" lacks the underscore.
  const Case cases[] = {
      {{}, false},
      {{{"PARM", "X"}}, false},
      {{{"PROC", "P"}}, true},
      {{{"PGM", ""}}, true},
      {{{"PARM", "X"}, {"_pos3", "Y"}}, true},
      {{{"_posX", "Y"}}, false},
      {{{"POS0", "Y"}}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(exec_has_program_spec(c.params), c.expected);
}

TEST(RecordMakersJob, AccountingInformation) {
  struct Case {
    ParamValue first;
    std::optional<std::string> expected;
  };
  // Enclosing parentheses come off in pairs until none is left, so "((A1))" gives "A1". Blanks
  // inside them are kept, and an empty operand gives an empty string, not nullopt.
  const Case cases[] = {
      {std::string("(ACCT01,'DEPT 5')"), "ACCT01,'DEPT 5'"},
      {std::string("((A1))"), "A1"},
      {std::string("( A1 )"), " A1 "},
      {std::string("ACCT"), "ACCT"},
      {std::string(""), ""},
      {std::string("()"), ""},
      // A list is joined as the written operand would read.
      {List{"ACCT01", "'DEPT 5'"}, "ACCT01,'DEPT 5'"},
      {List{}, ""},
  };
  for (const auto& c : cases) {
    auto stmt = statement("JOB", "PAYJOB", {{"_pos0", c.first}, {"CLASS", "A"}});
    auto job = create_job_from_statement(stmt);
    EXPECT_EQ(job->accounting_info, c.expected);
    EXPECT_EQ(*job->parameters, (ParamMap{{"CLASS", "A"}}));
    EXPECT_TRUE(stmt.parameters->contains("_pos0"));  // the statement keeps its operand
    // Compares pointers, not contents.
    EXPECT_NE(job->parameters, stmt.parameters);
  }
}

TEST(RecordMakersJob, WithoutPositionalOperand) {
  auto stmt = statement("JOB", "J", {{"CLASS", "A"}, {"MSGCLASS", "X"}}, 3);
  auto job = create_job_from_statement(stmt);
  EXPECT_EQ(job->name, "J");
  EXPECT_EQ(job->line_number, 3);
  EXPECT_FALSE(job->accounting_info.has_value());
  EXPECT_EQ(*job->parameters, *stmt.parameters);
  EXPECT_NE(job->parameters, stmt.parameters);
  // A change to the job's mapping must not show up in the statement.
  job->parameters->set("NEW", "1");
  EXPECT_FALSE(stmt.parameters->contains("NEW"));
}

TEST(RecordMakersStep, ProgramOrProcedure) {
  struct Case {
    ParamMap params;
    std::optional<std::string> program;
    std::optional<std::string> procedure;
    ParamMap remaining;
  };
  // PGM wins over PROC and over the positional operand, and the losing key stays among the
  // parameters. A positional operand with a period or a slash is read as a program, a plain name
  // as a procedure.
  const Case cases[] = {
      {{{"PGM", "IEFBR14"}, {"PARM", "X"}}, "IEFBR14", std::nullopt, {{"PARM", "X"}}},
      {{{"PROC", "P1"}}, std::nullopt, "P1", {}},
      {{{"PGM", "A"}, {"PROC", "B"}}, "A", std::nullopt, {{"PROC", "B"}}},
      {{{"_pos0", "MYPROC"}, {"HLQ", "PROD"}}, std::nullopt, "MYPROC", {{"HLQ", "PROD"}}},
      {{{"_pos0", "SYS1.PGM"}}, "SYS1.PGM", std::nullopt, {}},
      {{{"_pos0", "bin/run"}}, "bin/run", std::nullopt, {}},
      {{{"PGM", "A"}, {"_pos0", "B"}}, "A", std::nullopt, {{"_pos0", "B"}}},
      {{{"PARM", "X"}}, std::nullopt, std::nullopt, {{"PARM", "X"}}},
      // PGM=(A,B) arrives as a list; the step keeps its written form.
      {{{"PGM", List{"A", "B"}}}, "(A,B)", std::nullopt, {}},
  };
  for (const auto& c : cases) {
    auto stmt = statement("EXEC", "S1", c.params, 11);
    auto step = create_step_from_statement(stmt);
    EXPECT_EQ(step->program, c.program);
    EXPECT_EQ(step->procedure, c.procedure);
    // The key used for the program or procedure is removed from the shared mapping, so the
    // statement loses it too.
    EXPECT_EQ(step->parameters, stmt.parameters);  // the very mapping
    EXPECT_EQ(*step->parameters, c.remaining);
    EXPECT_EQ(step->name, "S1");
    EXPECT_EQ(step->line_number, 11);
  }
}

// Unlike a step, a DD keeps the keys it has read: DSN is still in the shared mapping afterwards.
TEST(RecordMakersDD, SharesParametersAndReadsDsnAndDisp) {
  auto stmt = statement("DD", "OUT1", {{"DSN", "PROD.PAY(+1)"}, {"DISP", List{"", "CATLG", "DELETE"}}}, 4);
  auto dd = create_dd_from_statement(stmt);
  EXPECT_EQ(dd->name, "OUT1");
  EXPECT_EQ(dd->dataset_name, "PROD.PAY(+1)");
  ASSERT_TRUE(dd->disposition.has_value());
  // The empty first element stands for the omitted subparameter in DISP=(,CATLG,DELETE) and must
  // keep its place.
  EXPECT_EQ(*dd->disposition, (ParamValue{List{"", "CATLG", "DELETE"}}));
  EXPECT_EQ(dd->parameters, stmt.parameters);
  EXPECT_TRUE(dd->parameters->contains("DSN"));
  EXPECT_EQ(dd->line_number, 4);
  EXPECT_FALSE(dd->inline_data.has_value());

  auto bare = create_dd_from_statement(statement("DD", std::nullopt, {{"*", "*"}}));
  EXPECT_FALSE(bare->dataset_name.has_value());
  EXPECT_FALSE(bare->disposition.has_value());
  EXPECT_FALSE(bare->name.has_value());

  // A DSN that is present but empty stays apart from one that is absent.
  auto empty_dsn = create_dd_from_statement(statement("DD", "D", {{"DSN", ""}}));
  EXPECT_EQ(empty_dsn->dataset_name, "");
}

}  // namespace
}  // namespace tolvane::record_makers
