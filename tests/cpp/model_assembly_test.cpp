/*
 * Drives a ModelAssembly by hand: statements built in memory go in through feed, raw lines through
 * consume_inline_data, consume_implicit_sysin and handle_comment_line, and finish returns the job
 * whose lists are compared. The order of the calls stands for the order in the source, so what a
 * test expects about placement follows from where a statement stands in its list. Several tests
 * also read the assembler's open state, such as current_step, current_dd and conditional_stack,
 * between calls. The last test feeds pseudo-random streams and accepts either a job or a
 * JCLSyntaxError.
 */
#include "tolvane/model_assembly.hpp"

#include <gtest/gtest.h>

#include "tolvane/errors.hpp"
#include "tolvane/log.hpp"
#include "tolvane/spool_controls.hpp"

namespace tolvane::model_assembly {
namespace {

using model::ParamMap;
using List = std::vector<std::string>;

// The line defaults to 0, so a test that compares line numbers has to pass its own. The warnings
// stand for those a statement already carries when it reaches the assembler.
model::StatementPtr stmt(std::string type, std::optional<std::string> name = std::nullopt, ParamMap params = {},
                         std::int64_t line = 0, List warnings = {}) {
  auto s = model::fresh<model::Statement>();
  s->type = std::move(type);
  s->name = std::move(name);
  *s->parameters = std::move(params);
  s->line_number = line;
  s->warnings->assign(warnings.begin(), warnings.end());
  return s;
}

// Hands each statement over with its own line number.
void feed(ModelAssembly& ma, std::initializer_list<model::StatementPtr> statements) {
  // The number passed beside the statement equals the one stored in it, so a message built from
  // either reads the same.
  for (const auto& s : statements) ma.handle_statement(s, s->line_number);
}

model::StatementPtr job_stmt(std::int64_t line = 1) { return stmt("JOB", "J", {}, line); }
// PGM is filled in because an EXEC with neither program nor procedure is rejected, as
// FatalErrorsChangeNothing shows.
model::StatementPtr exec_stmt(std::string name, std::int64_t line = 0) {
  return stmt("EXEC", std::move(name), {{"PGM", "IEFBR14"}}, line);
}
// No name and an empty name are different inputs here, and DDPlacement uses both.
model::StatementPtr dd_stmt(std::optional<std::string> name, ParamMap params = {}, std::int64_t line = 0) {
  return stmt("DD", std::move(name), std::move(params), line);
}

// Gives null for a conditional block. Tests that dereference the result at once rely on the item
// being a step.
model::StepPtr as_step(const model::ModelItemPtr& item) { return std::dynamic_pointer_cast<model::Step>(item); }
model::BlockPtr as_block(const model::ModelItemPtr& item) {
  return std::dynamic_pointer_cast<model::ConditionalBlock>(item);
}

// Joins the names with commas and shows a missing name as "-" and an empty one as nothing, so
// JOBLIB, no name and "" give "JOBLIB,-,". The comma depends on the text so far being non-empty,
// so an empty name in first place leaves no trace: "" and X give "X".
std::optional<std::string> dd_names_of(const model::DDList& dds) {
  std::string out;
  for (const auto& dd : dds) out += (out.empty() ? "" : ",") + dd->name.value_or("-");
  return out;
}

// Compares message and line exactly. An exception of another type passes through and makes the
// calling test fail.
template <class F>
void expect_syntax_error(F&& f, const std::string& message, std::int64_t line) {
  try {
    f();
    // ADD_FAILURE records the failure and goes on, so the checks after this call still run.
    ADD_FAILURE() << "no JCLSyntaxError for " << message;
  } catch (const errors::JCLSyntaxError& e) {
    EXPECT_EQ(e.message(), message);
    EXPECT_EQ(e.line_number(), line);
  }
}

TEST(ModelAssemblyCore, EmptySourceHasNoJob) {
  ModelAssembly ma;
  expect_syntax_error([&] { ma.finish(); }, "No JOB statement found", 0);
}

TEST(ModelAssemblyCore, ProceduresWithoutJob) {
  ModelAssembly ma;
  feed(ma,
       {stmt("PROC", "P1", {}, 1), exec_stmt("S1"), dd_stmt("D1"), stmt("PROC", std::nullopt, {}, 4), exec_stmt("S2")});
  auto job = ma.finish();
  EXPECT_EQ(job->name, "");
  EXPECT_EQ(job->line_number, 0);
  // ASSERT rather than EXPECT, because the lines below index into the list.
  ASSERT_EQ(job->procedures->size(), 2u);
  EXPECT_EQ((*job->procedures)[0]->name, "P1");
  EXPECT_EQ((*job->procedures)[1]->name, "UNNAMED");
  EXPECT_EQ((*job->procedures)[0]->steps->size(), 1u);
  EXPECT_EQ(dd_names_of(*as_step((*(*job->procedures)[0]->steps)[0])->dd_statements), "D1");
  // The job made up by finish is returned but not stored in the assembler.
  EXPECT_EQ(ma.job, nullptr);
  EXPECT_TRUE(job->steps->empty());
}

// Inside the procedure of a source without a JOB statement these statements
// are read as inside an in-stream procedure; outside it they are dropped.
TEST(ModelAssemblyCore, ProcedureSourceReadsItsStatements) {
  ModelAssembly ma;
  // EARLY stands before the PROC and LATE after the PEND, so both are missing from set_statements
  // below.
  feed(ma, {stmt("SET", std::nullopt, {{"EARLY", "1"}}), stmt("PROC", "P1", {}, 2),
            stmt("SET", std::nullopt, {{"HLQ", "CORP"}, {"DSN", "&HLQ..DATA"}}),
            stmt("EXPORT", std::nullopt, {{"SYMLIST", "*"}}), stmt("JCLLIB", std::nullopt, {{"ORDER", "(A,B)"}}),
            stmt("IF", std::nullopt, {{"_cond", "RC = 0 THEN"}}, 6), exec_stmt("S1"), stmt("ELSE", std::nullopt, {}, 8),
            exec_stmt("S2"), stmt("INCLUDE", std::nullopt, {{"MEMBER", "M1"}}), stmt("ENDIF", std::nullopt, {}, 11),
            stmt("PEND"), stmt("SET", std::nullopt, {{"LATE", "1"}})});
  auto job = ma.finish();
  EXPECT_EQ(ma.job, nullptr);
  EXPECT_EQ(job->name, "");
  // HLQ is already set when DSN, later in the same statement, is read. In "&HLQ..DATA" the first
  // period ends the symbol name and the second stays, which gives CORP.DATA.
  EXPECT_EQ(*job->set_statements, (model::StringMap{{"HLQ", "CORP"}, {"DSN", "CORP.DATA"}}));
  EXPECT_EQ(job->exported_symbols->items(), (List{"*"}));
  EXPECT_EQ(*job->jcllib_order, (model::StringList{"A", "B"}));
  EXPECT_EQ(*job->includes, (model::StringList{"M1"}));
  const auto& steps = *(*job->procedures)[0]->steps;
  ASSERT_EQ(steps.size(), 1u);
  auto block = as_block(steps[0]);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(block->condition, "RC = 0");
  EXPECT_EQ(as_step((*block->then_steps)[0])->name, "S1");
  EXPECT_EQ(as_step((*block->else_steps)[0])->name, "S2");
  ASSERT_EQ(job->conditionals->size(), 1u);
  // The same block object appears in the procedure's steps and in the job's conditionals; the
  // comparison is by pointer.
  EXPECT_EQ((*job->conditionals)[0], block);
  EXPECT_TRUE(job->warnings->empty());
}

// Each part sends one statement that is refused and then checks that the state from before it
// still stands.
TEST(ModelAssemblyCore, FatalErrorsChangeNothing) {
  {
    ModelAssembly ma;
    // The PEND closes the procedure, so the EXEC that follows has neither a job nor an open
    // procedure to go into.
    feed(ma, {stmt("PROC", "P", {}, 1), stmt("PEND", std::nullopt, {}, 2)});
    expect_syntax_error([&] { feed(ma, {exec_stmt("S", 3)}); }, "EXEC statement before JOB statement", 3);
    EXPECT_EQ(ma.current_step, nullptr);
  }
  {
    ModelAssembly ma;
    feed(ma, {job_stmt(), exec_stmt("S1", 2)});
    // Kept as a pointer, so that a step replaced by the refused EXEC would show up as a different
    // object.
    auto before = ma.current_step;
    expect_syntax_error(
        [&] {
          feed(ma, {stmt("EXEC", "S2", {{"PARM", "X"}}, 3)});
        },
        "EXEC statement missing program or procedure", 3);
    EXPECT_EQ(ma.current_step, before);
    EXPECT_EQ(ma.job->steps->size(), 1u);
  }
  {
    ModelAssembly ma;
    // The NULL statement between the two JOBs does not make room for a second one.
    feed(ma, {job_stmt(1), stmt("NULL", std::nullopt, {}, 2)});
    auto first = ma.job;
    expect_syntax_error([&] { feed(ma, {stmt("JOB", "K", {}, 5, {"Line 5: own warning"})}); },
                        "Multiple JOB statements found", 5);
    EXPECT_EQ(ma.job, first);
    // The refused JOB changes nothing else, but the warning it carried is still added to the first
    // job.
    EXPECT_EQ(*first->warnings, (model::StringList{"Line 5: own warning"}));
  }
}

TEST(ModelAssemblyCore, WarningOrder) {
  ModelAssembly ma;
  feed(ma, {stmt("TEXT", std::nullopt, {}, 1, {"Line 1: before"}), stmt("JOB", "J", {}, 2, {"Line 2: job"}),
            stmt("EXEC", "S", {{"PGM", "X"}}, 3, {"Line 3: exec"}), stmt("IF", std::nullopt, {{"_cond", "RC=0"}}, 4),
            stmt("IF", std::nullopt, {{"_cond", "RC=4"}}, 5), dd_stmt("A", {}, 6)});
  ma.current_step = nullptr;  // as after a PEND: the next DDs have no step
  // Both DDs wait for a later EXEC. None comes, so finish counts them, names them in one warning
  // and drops them.
  feed(ma, {dd_stmt("B", {}, 7), dd_stmt(std::nullopt, {}, 8)});
  auto job = ma.finish();
  EXPECT_EQ(*job->warnings,
            (model::StringList{"Line 3: exec", "Line 1: before", "Line 2: job",
                               "2 DD statement(s) found with no EXEC step anywhere in the job; discarded: B, (unnamed)",
                               "Line 4: IF block has no matching ENDIF", "Line 5: IF block has no matching ENDIF"}));
}

// The names trace where a DD goes. The unnamed and the empty-named DD after JOBLIB continue it,
// while X ends that run and waits with its own unnamed follower for S1. Dotted names become
// overrides, a JOBLIB after a step is an ordinary DD, and ORPH, in a procedure without a step,
// waits past the PEND for S2.
TEST(ModelAssemblyCore, DDPlacement) {
  ModelAssembly ma;
  feed(ma, {job_stmt(), dd_stmt("JOBLIB"), dd_stmt(std::nullopt), dd_stmt(""), dd_stmt("X"), dd_stmt(std::nullopt),
            exec_stmt("S1"), dd_stmt("SYSIN"), dd_stmt("PS1.SYSIN"), dd_stmt("A.B.C"), dd_stmt("PS1.SYSIN"),
            dd_stmt("JOBLIB"), stmt("PROC", "P"), dd_stmt("ORPH"), stmt("PEND"), exec_stmt("S2"), dd_stmt("OWN")});
  auto job = ma.finish();
  EXPECT_EQ(dd_names_of(*job->joblib_dds), "JOBLIB,-,");
  auto s1 = as_step((*job->steps)[0]);
  EXPECT_EQ(dd_names_of(*s1->dd_statements), "X,-,SYSIN,JOBLIB");
  // Three dotted DDs were fed, but PS1.SYSIN came twice and takes one key, so two entries remain.
  EXPECT_EQ(s1->dd_overrides->size(), 2u);
  ASSERT_NE(s1->dd_overrides->get("PS1.SYSIN"), nullptr);
  EXPECT_TRUE(s1->dd_overrides->contains("A.B.C"));
  auto s2 = as_step((*job->steps)[1]);
  EXPECT_EQ(dd_names_of(*s2->dd_statements), "ORPH,OWN");
  EXPECT_TRUE(job->warnings->empty());
}

TEST(ModelAssemblyInline, DelimitersAndRecords) {
  struct Case {
    const char* label;
    ParamMap params;
    List lines;
    List consumed_flags;  // "1" consumed, "0" handed back
    // The expected text of current_dd after the last line.
    std::optional<std::string> data;
  };
  // With a lone quote as DLM, the first line already ends the block and is consumed, so the data
  // is empty.
  const Case cases[] = {
      {"star ends at /*", {{"*", "*"}}, {" A ", "B", "/* tail", "after"}, {"1", "1", "1", "0"}, " A \nB"},
      {"star ends at //", {{"*", "*"}}, {"A", " //B", "//NEXT DD X"}, {"1", "1", "0"}, "A\n //B"},
      {"star by position", {{"_pos0", "*"}}, {"A", "//S EXEC"}, {"1", "0"}, "A"},
      // Delimiters stand in columns 1 and 2: indented, they are records.
      {"data keeps //", {{"DATA", "DATA"}}, {"//A", "  /*", "/*"}, {"1", "1", "1"}, "//A\n  /*"},
      {"dlm quoted", {{"*", "*"}, {"DLM", "'$$'"}}, {"//A", "/*B", "$$"}, {"1", "1", "1"}, "//A\n/*B"},
      {"dlm plain", {{"DATA", "DATA"}, {"DLM", "$$"}}, {"X", "  $$ kept", "$$ end"}, {"1", "1", "1"}, "X\n  $$ kept"},
      {"star indented", {{"*", "*"}}, {" /* TSO comment", "/*"}, {"1", "1"}, " /* TSO comment"},
      {"lone quote", {{"*", "*"}, {"DLM", "'"}}, {"anything"}, {"1"}, ""},
      {"empty block", {{"*", "*"}}, {"/*"}, {"1"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ModelAssembly ma;
    feed(ma, {job_stmt(), exec_stmt("S"), dd_stmt("IN", c.params)});
    for (std::size_t i = 0; i < c.lines.size(); ++i) {
      EXPECT_EQ(ma.consume_inline_data(c.lines[i]), c.consumed_flags[i] == "1") << c.lines[i];
    }
    // Records are joined by newlines with none after the last, and their blanks are kept: " A "
    // and "B" give " A \nB". A block closed before its first record gives an empty string, not a
    // missing value.
    EXPECT_EQ(ma.current_dd->inline_data, c.data);
    EXPECT_FALSE(ma.in_inline_data);
  }
}

// The source may end inside a block. finish then stores the records gathered so far, trailing
// blanks included. Without a record it leaves inline_data unset, unlike a block closed by its
// delimiter, which gets an empty string.
TEST(ModelAssemblyInline, BlockOpenAtEnd) {
  ModelAssembly with_records;
  feed(with_records, {job_stmt(), exec_stmt("S"), dd_stmt("IN", {{"*", "*"}})});
  with_records.consume_inline_data("R1");
  with_records.consume_inline_data("R2 ");
  auto job = with_records.finish();
  EXPECT_EQ(as_step((*job->steps)[0])->get_dd("IN")->inline_data, "R1\nR2 ");

  ModelAssembly without_records;
  feed(without_records, {job_stmt(), exec_stmt("S"), dd_stmt("IN", {{"*", "*"}})});
  job = without_records.finish();
  EXPECT_FALSE(as_step((*job->steps)[0])->get_dd("IN")->inline_data.has_value());
}

// A "*" parameter with an empty value opens no block, and the star in SYSOUT=* is a value, not a
// parameter name. The next line is therefore not taken as data.
TEST(ModelAssemblyInline, NoBlockForFalseStar) {
  ModelAssembly ma;
  feed(ma, {job_stmt(), exec_stmt("S"), dd_stmt("OUT", {{"*", ""}, {"SYSOUT", "*"}})});
  EXPECT_FALSE(ma.in_inline_data);
  EXPECT_FALSE(ma.consume_inline_data("//S2 EXEC PGM=X"));
}

TEST(ModelAssemblyInline, ImplicitSysinOfTheCurrentStep) {
  ModelAssembly ma;
  // Implicit input needs a step to belong to, so the line is refused here before the JOB and below
  // after a job-level DD.
  EXPECT_FALSE(ma.consume_implicit_sysin("BEFORE THE JOB", 1));
  feed(ma, {job_stmt(), dd_stmt("JOBLIB")});
  EXPECT_FALSE(ma.consume_implicit_sysin("NO STEP YET", 3));
  feed(ma, {exec_stmt("S1", 4)});
  for (const char* line : {"//S2 EXEC PGM=X", "/*", "//* NOTE", "  "}) EXPECT_FALSE(ma.consume_implicit_sysin(line, 5));
  // The line that opens the block is also its first record.
  EXPECT_TRUE(ma.consume_implicit_sysin(" CARD 1 ", 5));
  EXPECT_FALSE(ma.consume_implicit_sysin("CARD 2", 6));  // the block is open: consume_inline_data takes it
  EXPECT_TRUE(ma.consume_inline_data("CARD 2"));
  EXPECT_TRUE(ma.consume_inline_data("/*"));
  // The delimiter closed the first block, so this line starts a second SYSIN instead of adding to
  // the first. That is where the two entries in dds come from.
  EXPECT_TRUE(ma.consume_implicit_sysin("AGAIN", 8));
  // An implicit block ends at a // line just as DD * does, and the line is handed back.
  EXPECT_FALSE(ma.consume_inline_data("//S2 EXEC PGM=X"));
  const auto job = ma.finish();
  const auto& dds = *as_step((*job->steps)[0])->dd_statements;
  ASSERT_EQ(dd_names_of(dds), "SYSIN,SYSIN");
  EXPECT_EQ(dds[0]->line_number, 5);
  EXPECT_EQ(dds[0]->inline_data, " CARD 1 \nCARD 2");
  // The made-up DD looks as if the source had held a SYSIN DD * statement.
  EXPECT_EQ(*dds[0]->parameters, (ParamMap{{"*", "*"}}));
  EXPECT_EQ(dds[1]->line_number, 8);
  EXPECT_EQ(dds[1]->inline_data, "AGAIN");
  EXPECT_TRUE(job->joblib_dds->size() == 1 && job->warnings->empty());
}

TEST(ModelAssemblyInline, DebugLine) {
  log::RecordingSink sink;
  // The sink is a local object installed by address, so it must be taken out again before the test
  // returns.
  log::set_sink(&sink);
  ModelAssembly ma;
  feed(ma, {job_stmt(), exec_stmt("S"), dd_stmt(std::nullopt, {{"DATA", "DATA"}}, 9),
            stmt("UNKNOWN", "S9", {{"_statement_type", "EX'CE"}}, 12)});
  // Taken out before the ASSERT below, which may return early and would otherwise leave a dangling
  // pointer installed.
  log::set_sink(nullptr);
  ASSERT_EQ(sink.records.size(), 2u);
  EXPECT_EQ(sink.records[0].logger, "tolvane._model_assembly");
  EXPECT_EQ(sink.records[0].level, log::Level::Debug);
  EXPECT_EQ(sink.records[0].message, "inline-data block started at DD (unnamed) (line 9)");
  // The type holds an apostrophe, so the message puts it in double quotes.
  EXPECT_EQ(sink.records[1].message, "unknown statement type \"EX'CE\" at line 12; ignoring");
}

TEST(ModelAssemblyXmit, BlockEndsOnlyAtItsOwnDelimiter) {
  ModelAssembly ma;
  // An earlier DD * leaves "a // line ends the block" behind; XMIT must not inherit it.
  feed(ma, {job_stmt(), exec_stmt("S"), dd_stmt("IN", {{"*", "*"}})});
  EXPECT_TRUE(ma.consume_inline_data("card"));
  // The // line closes the DD * block and is handed back. The test then feeds it as a statement,
  // as a caller would.
  EXPECT_FALSE(ma.consume_inline_data("//X1 XMIT DEST=N1"));
  feed(ma, {stmt("XMIT", "X1", {{"DEST", "N1"}}, 5)});
  EXPECT_TRUE(ma.consume_inline_data("//REMOTE JOB 1"));
  EXPECT_TRUE(ma.consume_inline_data("//STEP EXEC PGM=X"));
  EXPECT_TRUE(ma.consume_inline_data("/*"));
  EXPECT_FALSE(ma.in_inline_data);
  auto job = ma.finish();
  // The transmitted lines are kept as a DD of the current step, named after the XMIT label.
  auto xmit_dd = as_step((*job->steps)[0])->get_dd("X1");
  ASSERT_NE(xmit_dd, nullptr);
  EXPECT_EQ(xmit_dd->inline_data, "//REMOTE JOB 1\n//STEP EXEC PGM=X");
  EXPECT_EQ(xmit_dd->line_number, 5);
}

TEST(ModelAssemblyXmit, OwnDelimiterAndNoStep) {
  ModelAssembly ma;
  // This block sets @@ as its delimiter. The XMIT that follows has a DLM of its own, so @@ must be
  // plain data there.
  feed(ma, {job_stmt(), exec_stmt("S"), dd_stmt("IN", {{"DATA", "DATA"}, {"DLM", "@@"}})});
  EXPECT_TRUE(ma.consume_inline_data("@@"));
  // The statement has no label, so its DD is called XMIT below. The quotes around ## are not part
  // of the delimiter.
  feed(ma, {stmt("XMIT", std::nullopt, {{"DLM", "'##'"}})});
  EXPECT_TRUE(ma.consume_inline_data("/*"));  // the block's own delimiter is ##
  EXPECT_TRUE(ma.consume_inline_data("@@"));
  EXPECT_TRUE(ma.consume_inline_data("##"));
  EXPECT_EQ(ma.current_dd->name, "XMIT");
  EXPECT_EQ(ma.current_dd->inline_data, "/*\n@@");

  // With no step there is nothing to hold the DD, yet the block must still swallow its lines.
  // Otherwise "//J JOB" would be read as a second JOB statement.
  ModelAssembly no_step;
  feed(no_step, {job_stmt(), stmt("PROC", "P"), stmt("XMIT", "X")});
  EXPECT_EQ(no_step.current_dd, nullptr);
  EXPECT_TRUE(no_step.consume_inline_data("//J JOB"));
  EXPECT_TRUE(no_step.consume_inline_data("/*"));
  auto job = no_step.finish();
  EXPECT_TRUE(job->steps->empty());
  EXPECT_TRUE((*job->procedures)[0]->steps->empty());
}

// B opens inside the THEN branch of A, so A holds S1, B and S4, while S2 and S3 sit in the two
// branches of B. After each ENDIF, steps go to the place around the closed block, which puts S5 in
// the job itself.
TEST(ModelAssemblyBlocks, NestingAndBranches) {
  ModelAssembly ma;
  feed(ma, {job_stmt(), stmt("IF", std::nullopt, {{"_cond", "A THEN"}}, 2), exec_stmt("S1"),
            stmt("IF", std::nullopt, {{"_cond", "B THEN"}}, 4), exec_stmt("S2"), stmt("ELSE"), exec_stmt("S3"),
            stmt("ENDIF"), exec_stmt("S4"), stmt("ENDIF"), exec_stmt("S5")});
  auto job = ma.finish();
  ASSERT_EQ(job->steps->size(), 2u);
  auto a = as_block((*job->steps)[0]);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->condition, "A");
  ASSERT_EQ(a->then_steps->size(), 3u);
  auto b = as_block((*a->then_steps)[1]);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->condition, "B");
  EXPECT_EQ(as_step((*b->then_steps)[0])->name, "S2");
  EXPECT_EQ(as_step((*b->else_steps)[0])->name, "S3");
  EXPECT_EQ(as_step((*a->then_steps)[2])->name, "S4");
  EXPECT_EQ(as_step((*job->steps)[1])->name, "S5");
  // conditionals also lists the nested block, although the job's own steps hold only the outer
  // one.
  EXPECT_EQ(job->conditionals->size(), 2u);
  EXPECT_TRUE(ma.conditional_stack.empty());
  EXPECT_TRUE(job->warnings->empty());
}

// One trailing THEN, in any letter case, is cut off if something and a blank stand before it: "X
// THEN THEN" becomes "X THEN", while "XTHEN" and a bare "THEN" stay. A statement name goes in
// front unless it is IF. Without _cond the parameters are written out as key=value. The last case
// holds a two-byte character that must survive the cut.
TEST(ModelAssemblyBlocks, ConditionText) {
  struct Case {
    std::optional<std::string> name;
    ParamMap params;
    std::string expected;
  };
  const Case cases[] = {
      {std::nullopt, {{"_cond", "(RC < 4) THEN"}}, "(RC < 4)"},
      {"CHK", {{"_cond", "(RC<4)"}}, "CHK (RC<4)"},
      {"IF", {{"_cond", "(RC<4)"}}, "(RC<4)"},
      {std::nullopt, {{"RC", "4"}}, "RC=4"},
      {std::nullopt, {{"_cond", "X then"}}, "X"},
      {std::nullopt, {{"_cond", "X Then"}}, "X"},
      {std::nullopt, {{"_cond", "XTHEN"}}, "XTHEN"},
      {std::nullopt, {{"_cond", "THEN"}}, "THEN"},
      {std::nullopt, {{"_cond", "X THEN THEN"}}, "X THEN"},
      {std::nullopt, {}, ""},
      {std::nullopt, {{"COND", List{"4", "LT"}}}, "COND=['4', 'LT']"},
      {std::nullopt, {{"_cond", "\xc3\x9f THEN"}}, "\xc3\x9f"},
  };
  for (const auto& c : cases) {
    ModelAssembly ma;
    feed(ma, {job_stmt(), stmt("IF", c.name, c.params, 3)});
    // No ENDIF is fed, so the block can be read from the stack before finish.
    ASSERT_EQ(ma.conditional_stack.size(), 1u);
    const auto& block = ma.conditional_stack.back().first;
    EXPECT_EQ(block->condition, c.expected);
    EXPECT_EQ(block->line_number, 3);
  }
}

TEST(ModelAssemblyBlocks, StrayStatementsAndProcedures) {
  ModelAssembly ma;
  feed(ma, {stmt("IF", std::nullopt, {{"_cond", "X"}}, 1), stmt("ELSE", std::nullopt, {}, 2),
            stmt("ENDIF", std::nullopt, {}, 3), job_stmt(4), stmt("PROC", "P"),
            stmt("IF", std::nullopt, {{"_cond", "Y"}}, 6), stmt("ELSE"), stmt("THEN"), exec_stmt("S1"), stmt("PEND"),
            exec_stmt("S2"), stmt("ENDIF"), stmt("ENDIF", std::nullopt, {}, 13), stmt("THEN", std::nullopt, {}, 14)});
  auto job = ma.finish();
  auto proc = (*job->procedures)[0];
  ASSERT_EQ(proc->steps->size(), 1u);
  auto block = as_block((*proc->steps)[0]);
  ASSERT_NE(block, nullptr);
  // The block left open across PEND keeps receiving steps.
  ASSERT_EQ(block->then_steps->size(), 2u);
  EXPECT_TRUE(block->else_steps->empty());
  EXPECT_TRUE(job->steps->empty());
  EXPECT_EQ(job->conditionals->size(), 1u);
  EXPECT_EQ(
      *job->warnings,
      (model::StringList{"Line 13: ENDIF with no matching IF; ignored", "Line 14: THEN with no matching IF; ignored",
                         "Line 2: ELSE with no matching IF; ignored", "Line 3: ENDIF with no matching IF; ignored"}));
}

// Symbols are replaced when a SET is read and not revisited: DSN keeps CORP.DATA after HLQ
// changes, and LATER keeps &NEXT although NEXT is set afterwards. A positional operand is split at
// its first equals sign, so "A=B=C" sets A to "B=C", while "ABC" has none and is dropped. EARLY
// stands before the JOB and is dropped too.
TEST(ModelAssemblySymbols, SetStatements) {
  ModelAssembly ma;
  feed(ma, {stmt("SET", std::nullopt, {{"EARLY", "1"}}), job_stmt(),
            stmt("SET", std::nullopt,
                 {{"HLQ", "CORP"},
                  {"DSN", "&HLQ..DATA"},
                  {"_pos0", " LIB = SYS1.X "},
                  {"_pos1", "A=B=C"},
                  {"_pos2", "ABC"},
                  {"LATER", "&NEXT"},
                  {"Q", " 'A B' "},
                  {"L", List{"X", "Y"}}}),
            stmt("SET", std::nullopt, {{"HLQ", "NEW"}, {"NEXT", "&HLQ"}})});
  auto job = ma.finish();
  model::StringMap expected{{"HLQ", "NEW"},     {"DSN", "CORP.DATA"}, {"LIB", "SYS1.X"}, {"A", "B=C"},
                            {"LATER", "&NEXT"}, {"Q", " 'A B' "},     {"L", "(X,Y)"},    {"NEXT", "NEW"}};
  EXPECT_EQ(*job->set_statements, expected);
  // Setting HLQ again changes its value but not its place in the map.
  EXPECT_EQ(job->set_statements->begin()->first, "HLQ");
}

// The three lists treat their input differently. Export symbols are trimmed, upper-cased, freed of
// empty entries and listed once. JCLLIB entries add up across statements with empty ones and
// repeats kept, so "(A,,B)" gives three entries and "()" gives one. INCLUDE takes MEMBER, then the
// first positional operand, and adds nothing when both are missing.
TEST(ModelAssemblySymbols, ExportJcllibInclude) {
  ModelAssembly ma;
  feed(ma,
       {stmt("EXPORT", std::nullopt, {{"SYMLIST", "X"}}), stmt("JCLLIB", std::nullopt, {{"ORDER", "EARLY"}}),
        stmt("INCLUDE", std::nullopt, {{"MEMBER", "EARLY"}}), job_stmt(),
        stmt("EXPORT", std::nullopt, {{"SYMLIST", "(a, b,,c)"}}), stmt("EXPORT", std::nullopt, {{"SYMLIST", "((X))"}}),
        stmt("EXPORT", std::nullopt, {{"SYMLIST", List{"a", "", " d "}}}),
        stmt("JCLLIB", std::nullopt, {{"ORDER", "(SYS1.PROCLIB, MY.LIB)"}}),
        stmt("JCLLIB", std::nullopt, {{"ORDER", "(A,,B)"}}), stmt("JCLLIB", std::nullopt, {{"ORDER", "()"}}),
        stmt("JCLLIB", std::nullopt, {{"ORDER", List{" x ", "A"}}}), stmt("JCLLIB", "NOORDER", {}),
        stmt("INCLUDE", std::nullopt, {{"MEMBER", "M1"}, {"_pos0", "M2"}}),
        stmt("INCLUDE", std::nullopt, {{"MEMBER", ""}, {"_pos0", " M2"}}), stmt("INCLUDE", std::nullopt, {})});
  auto job = ma.finish();
  EXPECT_EQ(job->exported_symbols->items(), (List{"A", "B", "C", "X", "D"}));
  // Entries split from a string lose their blanks, as in MY.LIB, while those of a ready list keep
  // them, as in " x ".
  EXPECT_EQ(*job->jcllib_order, (model::StringList{"SYS1.PROCLIB", "MY.LIB", "A", "", "B", "", " x ", "A"}));
  EXPECT_EQ(*job->includes, (model::StringList{"M1", " M2"}));
}

// A procedure read before the JOB stays in pending_procedures and is not added to the job. One
// read after the JOB becomes part of it.
TEST(ModelAssemblyProcedures, PendingAndAttached) {
  ModelAssembly ma;
  auto proc_stmt = stmt("PROC", "MYPROC", {{"A", "1"}, {"B", "2"}}, 1);
  feed(ma, {proc_stmt, exec_stmt("PS1"), stmt("PEND"), job_stmt(4), stmt("PROC", "LATE"), exec_stmt("PS2"),
            stmt("PEND"), exec_stmt("S1")});
  ASSERT_EQ(ma.pending_procedures->size(), 1u);
  EXPECT_EQ((*ma.pending_procedures)[0]->parameters, proc_stmt->parameters);
  auto job = ma.finish();
  ASSERT_EQ(job->procedures->size(), 1u);
  EXPECT_EQ((*job->procedures)[0]->name, "LATE");
  EXPECT_EQ(as_step((*(*job->procedures)[0]->steps)[0])->name, "PS2");
  ASSERT_EQ(job->steps->size(), 1u);
  EXPECT_EQ(as_step((*job->steps)[0])->name, "S1");
}

// The spool control read before the JOB is kept but moves behind the later ones, while the OUTPUT
// statement before the JOB is dropped.
TEST(ModelAssemblySpool, JesOutputUnknownComments) {
  ModelAssembly ma;
  feed(ma, {stmt("JES", "JOBPARM", {{"_raw", "EARLY=1"}}, 1), stmt("OUTPUT", "EARLYOUT")});
  ma.handle_comment_line("//*ROUTE XEQ N0", 2);
  feed(ma, {job_stmt(3), stmt("JES", "JOBPARM", {{"_raw", "LINES=5"}}, 4), stmt("JES", "JOBPARM", {}, 5),
            stmt("JES", "NOSUCH", {{"_raw", "X"}}, 6), stmt("OUTPUT", "OUT1", {{"CLASS", "A"}}, 7),
            stmt("UNKNOWN", "S9", {{"_statement_type", "FOO"}}, 8), stmt("UNKNOWN", "S9", {}, 9),
            stmt("exec", "S", {{"PGM", "X"}}), stmt("COMMAND"), stmt("CNTL"), stmt("ENDCNTL"), stmt("SCHEDULE")});
  ma.handle_comment_line("  //*ROUTE XEQ N1", 10);
  ma.handle_comment_line("//* plain comment", 11);
  auto job = ma.finish();
  EXPECT_EQ(*job->spool_controls,
            (model::StringList{"/*JOBPARM LINES=5", "/*JOBPARM", "/*NOSUCH X", "/*JOBPARM EARLY=1"}));
  ASSERT_EQ(job->jes_typed_statements->size(), 4u);
  EXPECT_EQ((*job->jes_typed_statements)[0]->line_number, 4);
  EXPECT_EQ((*job->jes_typed_statements)[2]->line_number, 10);
  EXPECT_EQ((*job->jes_typed_statements)[3]->line_number, 1);
  ASSERT_EQ(job->output_statements->size(), 1u);
  EXPECT_EQ((*job->output_statements)[0]->name, "OUT1");
  EXPECT_EQ(*job->warnings, (model::StringList{"Line 8: unrecognized statement type 'FOO' ignored",
                                               "Line 9: unrecognized statement type '' ignored"}));
  // The lower-case "exec" makes no step and no warning, since types are matched as spelled.
  EXPECT_TRUE(job->steps->empty());
}

}  // namespace
}  // namespace tolvane::model_assembly

namespace tolvane::model_assembly {
namespace {

// Random statement streams, with raw lines between them: the assembler may
// reject a stream only with JCLSyntaxError, and must never crash.
TEST(ModelAssemblyRobustness, RandomStreams) {
  // The numbers passed to next below are the lengths of these arrays: 18 types, 5 names, 12 keys,
  // 8 values and 7 lines. An entry added here is not picked, and one removed is read past the end,
  // unless its number changes too.
  const char* types[] = {"JOB",   "EXEC", "DD",     "PROC", "PEND",    "SET",     "IF",     "THEN",   "ELSE",
                         "ENDIF", "JES",  "OUTPUT", "XMIT", "UNKNOWN", "INCLUDE", "EXPORT", "JCLLIB", "NULL"};
  const char* names[] = {"", "JOBLIB", "A.B", "S1", "IF"};
  const char* keys[] = {"PGM", "PROC", "_pos0", "*", "DATA", "DLM", "SYMLIST", "ORDER", "MEMBER", "_raw", "DSN", "X"};
  const char* values[] = {"", "*", "'", "(A,,B)", "&X..Y", "'$$'", "=", "A=B"};
  const char* lines[] = {"data", "//S EXEC PGM=X", "/*", "$$", "  //*ROUTE XEQ N", "//* c", ""};
  // The fixed seed makes a failing run repeatable.
  std::uint32_t seed = 12345;
  auto next = [&](std::uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    // Takes the upper half of the state, because the low bits of such a generator repeat after
    // short periods.
    return (seed >> 16) % n;
  };
  for (int round = 0; round < 400; ++round) {
    ModelAssembly ma;
    // A JCLSyntaxError ends the round and the assembler is thrown away. Another exception type
    // leaves the loop and fails the test.
    try {
      for (int i = 1; i <= 40; ++i) {
        const std::string line = lines[next(7)];
        // As in a real source, an open block has the first claim on a line. No statement is fed in
        // that turn.
        if (ma.consume_inline_data(line)) continue;
        if (next(4) == 0) {
          ma.handle_comment_line(line, i);
          continue;
        }
        ParamMap params;
        for (std::uint32_t k = next(4); k > 0; --k) {
          if (next(5) == 0) {
            params.set(keys[next(12)], List{values[next(8)], values[next(8)]});
          } else {
            params.set(keys[next(12)], std::string(values[next(8)]));
          }
        }
        std::optional<std::string> name;
        // One statement in three has no name, and some of the others have an empty one.
        if (next(3) != 0) name = names[next(5)];
        ma.handle_statement(stmt(types[next(18)], name, params, i), i);
      }
      auto job = ma.finish();
      EXPECT_NE(job, nullptr);
    } catch (const errors::JCLSyntaxError&) {
    }
  }
}

}  // namespace
}  // namespace tolvane::model_assembly
