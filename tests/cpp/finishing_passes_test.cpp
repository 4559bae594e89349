/*
 * Exercises passes that edit a job model in place: linking OUTPUT references, rejecting DD
 * statements outside a step, loading procedures and substituting SET symbols. Jobs are built by
 * hand from small helpers, and the tests keep the pointers they put in, so they can look at the
 * same objects after a pass. Order matters between two of the passes: OUTPUT references are read
 * before symbols are replaced, and the combined walk must give the same result as the two run in
 * that order. SET values are first resolved against each other in at most ten rounds, and values
 * that have not settled by then are not used. The later tests count this work through a budget.
 */
#include "tolvane/finishing_passes.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tolvane/errors.hpp"
#include "tolvane/log.hpp"

namespace tolvane::finishing_passes {
namespace {

using model::ParamValue;
using Strings = std::vector<std::string>;

// The name is optional because a step without one is a case of its own: passes report it with an
// empty name or as unnamed.
model::StepPtr make_step(std::optional<std::string> name, std::int64_t line = 0) {
  auto step = std::make_shared<model::Step>();
  step->name = std::move(name);
  step->line_number = line;
  return step;
}

model::DDPtr make_dd(const std::string& name, std::int64_t line = 0) {
  auto dd = std::make_shared<model::DDStatement>();
  dd->name = name;
  dd->line_number = line;
  return dd;
}

model::OutputPtr make_output(std::optional<std::string> name) {
  auto out = std::make_shared<model::OutputStatement>();
  out->name = std::move(name);
  return out;
}

model::ProcedurePtr make_proc(const std::string& name) {
  auto proc = std::make_shared<model::Procedure>();
  proc->name = name;
  return proc;
}

model::StepPtr proc_step(const std::string& procedure, std::int64_t line) {
  // The step name comes from the line, so steps on different lines get different names, such as
  // S10 and S11.
  auto step = make_step("S" + std::to_string(line), line);
  step->procedure = procedure;
  return step;
}

// ---- OUTPUT references --------------------------------------------------

struct RefNamesCase {
  // Either one string, read as a single reference, or a list in which each item is read by itself.
  ParamValue value;
  Strings expected;
};

class FinishingPassesRefNames : public ::testing::TestWithParam<RefNamesCase> {};

TEST_P(FinishingPassesRefNames, ExtractsLastNameUpperCased) {
  EXPECT_EQ(extract_output_ref_names(GetParam().value), GetParam().expected);
}

// A reference has to start with *. once blanks and parentheses are removed; its name is what
// follows the last period, trimmed and in upper case. So *.S.PS.NAME gives NAME, and *.A,*.B gives
// only B. *.STEP. gives one empty name, which can later be recorded as unresolved, while *. alone
// gives no name at all. List items that are no reference, like LOCAL, are skipped.
INSTANTIATE_TEST_SUITE_P(
    FinishingPasses, FinishingPassesRefNames,
    ::testing::Values(
        RefNamesCase{std::string("*.NAME"), {"NAME"}}, RefNamesCase{std::string("(*.NAME)"), {"NAME"}},
        RefNamesCase{std::string("((*.NAME))"), {"NAME"}}, RefNamesCase{std::string("*.STEP.NAME"), {"NAME"}},
        RefNamesCase{std::string("*.S.PS.NAME"), {"NAME"}}, RefNamesCase{std::string("  *. out1 "), {"OUT1"}},
        RefNamesCase{std::string("*.A,*.B"), {"B"}},  // one string, one reference
        RefNamesCase{std::string("*.STEP."), {""}}, RefNamesCase{std::string("*."), {}},
        RefNamesCase{std::string("*.   "), {}}, RefNamesCase{std::string("NODE1"), {}},
        RefNamesCase{std::string("STEP.NAME"), {}}, RefNamesCase{std::string(""), {}},
        RefNamesCase{Strings{"*.N1", "*.N2"}, {"N1", "N2"}}, RefNamesCase{Strings{"(*.N1", "*.N2)"}, {"N1", "N2"}},
        RefNamesCase{Strings{"*.n1", "LOCAL", "*.s1.n2"}, {"N1", "N2"}}, RefNamesCase{Strings{}, {}}));

TEST(FinishingPassesOutputRefs, LinksKnownNamesAndRecordsTheRest) {
  auto job = std::make_shared<model::Job>();
  auto out1 = make_output("out1");
  auto unnamed = make_output(std::nullopt);
  // A statement with an empty name is no target, even for the reference *.STEP. below, whose name
  // is empty too.
  auto empty = make_output("");
  auto early = make_output("DUP");
  // Names match ignoring case, so this one and DUP collide, and the later statement wins.
  auto late = make_output("dup");
  job->output_statements->assign({out1, unnamed, empty, early, late});

  auto s1 = make_step("S1", 3);
  auto dd1 = make_dd("SYSPRINT", 4);
  // One value can do both: the found name is linked to the DD and the other is recorded as
  // unresolved.
  dd1->parameters->set("OUTPUT", Strings{"*.OUT1", "*.MISSING"});
  auto dd2 = make_dd("PLAIN", 5);
  s1->add_dd(dd1);
  s1->add_dd(dd2);

  auto block = std::make_shared<model::ConditionalBlock>();
  auto unnamed_step = make_step(std::nullopt, 8);
  auto dd3 = make_dd("REP", 9);
  // Only the last part is looked up. The step name in front does not narrow the search, so this
  // finds the job's own DUP.
  dd3->parameters->set("OUTPUT", std::string("*.S1.DUP"));
  unnamed_step->add_dd(dd3);
  auto else_step = make_step("S3", 11);
  auto dd4 = make_dd("X", 12);
  dd4->parameters->set("OUTPUT", std::string("*.STEP."));
  else_step->add_dd(dd4);
  block->add_then_step(unnamed_step);
  block->add_else_step(else_step);
  job->add_step(s1);
  job->add_step(block);

  // Neither the JOBLIB list nor overrides are examined.
  auto joblib = make_dd("JOBLIB", 2);
  joblib->parameters->set("OUTPUT", std::string("*.NOPE"));
  job->joblib_dds->push_back(joblib);
  auto over = make_dd("P.SYSOUT", 6);
  // The name matches no OUTPUT statement, so it would show up in the unresolved list if overrides
  // were read.
  over->parameters->set("OUTPUT", std::string("*.NOPE2"));
  s1->dd_overrides->set("P.SYSOUT", over);

  resolve_output_refs(job);

  EXPECT_EQ(*dd1->output_refs, model::OutputList{out1});
  EXPECT_TRUE(dd2->output_refs->empty());
  EXPECT_EQ(*dd3->output_refs, model::OutputList{late});
  EXPECT_TRUE(dd4->output_refs->empty());
  EXPECT_TRUE(joblib->output_refs->empty());
  EXPECT_TRUE(over->output_refs->empty());
  // Each record holds the step name, the name looked for and the line of the DD, not of the step,
  // in the order of the walk.
  EXPECT_EQ(*job->unresolved_output_refs, (model::OutputRefList{{"S1", "MISSING", 4}, {"S3", "", 12}}));

  // The pass only appends: a second run records everything again.
  resolve_output_refs(job);
  EXPECT_EQ(dd1->output_refs->size(), 2u);
  EXPECT_EQ(job->unresolved_output_refs->size(), 4u);
}

TEST(FinishingPassesOutputRefs, UnnamedStepGivesEmptyStepName) {
  auto job = std::make_shared<model::Job>();
  auto step = make_step(std::nullopt, 1);
  auto dd = make_dd("D", 7);
  dd->parameters->set("OUTPUT", std::string("*.GONE"));
  step->add_dd(dd);
  job->add_step(step);
  resolve_output_refs(job);
  // The record has no way to say that the name is missing, so it holds an empty string.
  EXPECT_EQ(*job->unresolved_output_refs, (model::OutputRefList{{"", "GONE", 7}}));
  resolve_output_refs(nullptr);  // a missing job is left alone
}

// ---- strict DD structure ---------------------------------------------------

struct StrictDDCase {
  const char* content;
  bool raises;
};

class FinishingPassesStrictDD : public ::testing::TestWithParam<StrictDDCase> {};

TEST_P(FinishingPassesStrictDD, RaisesOnlyForADDStatementLine) {
  const auto& c = GetParam();
  // Content that passes must return without throwing; the checks of the error below are for the
  // other rows.
  if (!c.raises) {
    EXPECT_NO_THROW(enforce_strict_dd_structure(c.content));
    return;
  }
  try {
    enforce_strict_dd_structure(c.content);
    FAIL() << "no exception for " << c.content;
  } catch (const errors::JCLStructureError& e) {
    // The error has the same text for each kind of line and carries no line number, so callers
    // can't learn from it where the DD stands.
    EXPECT_EQ(e.message(), "DD statement found before any EXEC step. Each DD must belong to a step.");
    EXPECT_FALSE(e.line_number().has_value());
  }
}

INSTANTIATE_TEST_SUITE_P(
    FinishingPasses, FinishingPassesStrictDD,
    ::testing::Values(StrictDDCase{"//DD1 DD DSN=A", true}, StrictDDCase{"// DD DSN=A", true},
                      StrictDDCase{"   //DD1   dd  *", true}, StrictDDCase{"//X JOB\r\n//D DD X", true},
                      StrictDDCase{"//X JOB\r//D Dd X", true}, StrictDDCase{"//X JOB\x0b//D DD X", true},
                      StrictDDCase{"//X JOB\xe2\x80\xa8//D DD X", true}, StrictDDCase{"//X JOB\x1c//D DD X", true},
                      StrictDDCase{"//*D DD X", false}, StrictDDCase{"//* DD X", false},
                      StrictDDCase{"//S1 EXEC PGM=X", false}, StrictDDCase{"//", false}, StrictDDCase{"//DD", false},
                      StrictDDCase{"X DD Y", false}, StrictDDCase{"", false}, StrictDDCase{"//D DDX", false},
                      StrictDDCase{"/*D DD", false}));

// ---- external procedures, branches that make no loader ----------------------

model::JobPtr job_calling(const Strings& procedures) {
  auto job = std::make_shared<model::Job>();
  std::int64_t line = 10;
  for (const auto& p : procedures) job->add_step(proc_step(p, line++));
  return job;
}

TEST(FinishingPassesExternalProcs, WithoutJcllibOrLoadingNothingHappensOutsideStrictMode) {
  // Without a JCLLIB order the switch makes no difference: both values leave the job as it was.
  for (bool enable : {true, false}) {
    auto job = job_calling({"MYPROC"});
    load_external_procedures(job, /*strict_mode=*/false, std::nullopt, enable);
    // A null library means that no loader was made, not that a loader found nothing.
    EXPECT_EQ(job->routine_library, nullptr);
    EXPECT_TRUE(job->procedures->empty());
  }
  auto disabled = job_calling({"MYPROC"});
  disabled->jcllib_order->push_back("MY.PROCLIB");
  // An order is given here, but the switch is off, and that alone prevents the loader.
  load_external_procedures(disabled, false, std::nullopt, /*enable_external_procs=*/false);
  EXPECT_EQ(disabled->routine_library, nullptr);
}

struct StrictReasonCase {
  bool enable;
  Strings jcllib;
  // The whole text of the error, including the reason in parentheses why no library was searched.
  const char* message;
};

class FinishingPassesStrictProcs : public ::testing::TestWithParam<StrictReasonCase> {};

TEST_P(FinishingPassesStrictProcs, FirstMissingTopLevelProcedureRaises) {
  const auto& c = GetParam();
  // The first is defined in the job and passes; the second is missing and raises; the third is
  // missing too but is never reported, since the check ends at the first failure.
  auto job = job_calling({"INSTREAM", "DFHPROC", "SECOND"});
  job->add_procedure(make_proc("instream"));  // found ignoring case
  job->jcllib_order->assign(c.jcllib.begin(), c.jcllib.end());
  try {
    load_external_procedures(job, /*strict_mode=*/true, std::nullopt, c.enable);
    FAIL() << "no exception";
  } catch (const errors::JCLSyntaxError& e) {
    EXPECT_EQ(e.message(), c.message);
    EXPECT_EQ(e.line_number(), 11);
  }
  EXPECT_EQ(job->routine_library, nullptr);
}

// The last row gives a library and still gets the reason of the second: disabled loading is named
// whether or not there is an order. The count inline=1 is the single procedure the test adds to
// the job.
INSTANTIATE_TEST_SUITE_P(
    FinishingPasses, FinishingPassesStrictProcs,
    ::testing::Values(
        StrictReasonCase{
            true, {}, "Procedure 'DFHPROC' not found (no JCLLIB ORDER specified). Searched in: inline=1 procedures"},
        StrictReasonCase{false,
                         {},
                         "Procedure 'DFHPROC' not found (external PROC loading is disabled). Searched in: inline=1 "
                         "procedures"},
        StrictReasonCase{false,
                         {"A.PROCLIB"},
                         "Procedure 'DFHPROC' not found (external PROC loading is disabled). Searched in: inline=1 "
                         "procedures"}));

TEST(FinishingPassesExternalProcs, StrictModeSkipsStepsInsideBlocksAndProgramSteps) {
  auto job = std::make_shared<model::Job>();
  auto block = std::make_shared<model::ConditionalBlock>();
  // Neither procedure exists, and strict mode would raise if it looked into the branches of a
  // block as it does at the top level.
  block->add_then_step(proc_step("THENPROC", 2));
  block->add_else_step(proc_step("ELSEPROC", 3));
  job->add_step(block);
  auto pgm = make_step("P", 4);
  pgm->program = "IEFBR14";
  job->add_step(pgm);
  auto empty = make_step("E", 5);
  // An empty procedure name counts as no call, so there is nothing to be missing.
  empty->procedure = "";
  job->add_step(empty);
  EXPECT_NO_THROW(load_external_procedures(job, true, std::nullopt, true));
  EXPECT_NO_THROW(load_external_procedures(job, true, std::nullopt, false));
}

// ---- external procedures through the chain -----------------------------------

namespace fs = std::filesystem;

// A base directory holding the library MY.PROCLIB with the member MYPROC.
class ProcLib {
 public:
  ProcLib() {
    // mkdtemp writes the final name over the six X characters, so it needs a buffer it may change;
    // a string literal would not do.
    std::string pattern = (fs::temp_directory_path() / "finishing_passes_XXXXXX").string();
    base_ = mkdtemp(pattern.data());
    fs::create_directories(base_ / "MY.PROCLIB");
    // The stream is a temporary: it is flushed and closed at the end of the statement, so the
    // member is complete before a test reads it.
    std::ofstream(base_ / "MY.PROCLIB" / "MYPROC.jcl") << "//MYPROC PROC\n//PS1 EXEC PGM=IEFBR14\n";
  }
  // Runs also when a failed ASSERT leaves the test early, so the directory doesn't stay behind.
  ~ProcLib() {
    std::error_code ec;
    // The overload with an error code is used because an exception must not leave a destructor.
    fs::remove_all(base_, ec);
  }
  [[nodiscard]] std::string base() const { return base_.string(); }

 private:
  fs::path base_;
};

TEST(FinishingPassesExternalProcs, LoadsFromLibraryAndBuiltinsOnce) {
  ProcLib lib;
  // MYPROC is in the library, IMSBATCH is not and must come from the builtins, and the third call
  // repeats the first in lower case. Three calls therefore load two procedures.
  auto job = job_calling({"MYPROC", "IMSBATCH", "myproc"});
  job->jcllib_order->push_back("MY.PROCLIB");
  log::RecordingSink sink;
  // The log keeps a plain pointer to this local object, so it has to be taken out again before the
  // test ends.
  log::set_sink(&sink);
  load_external_procedures(job, /*strict_mode=*/true, lib.base(), /*enable_external_procs=*/true);
  log::set_sink(nullptr);

  ASSERT_NE(job->routine_library, nullptr);
  // ASSERT instead of EXPECT, because the lines below index the list and would read past its end
  // if it were shorter.
  ASSERT_EQ(job->procedures->size(), 2u);
  EXPECT_EQ((*job->procedures)[0]->name, "MYPROC");
  EXPECT_EQ((*job->procedures)[1]->name, "IMSBATCH");
  EXPECT_TRUE((*job->procedures)[0]->is_external);
  ASSERT_FALSE(sink.records.empty());
  EXPECT_EQ(sink.records[0].logger, "tolvane._finishing_passes");
  EXPECT_EQ(sink.records[0].level, log::Level::Debug);
  EXPECT_EQ(sink.records[0].message, "loading external PROCs via JCLLIB order: ['MY.PROCLIB']");
}

TEST(FinishingPassesExternalProcs, WithoutBuiltinsABuiltinNameIsMissing) {
  ProcLib lib;
  auto job = job_calling({"MYPROC", "IMSBATCH"});
  // The second name holds an apostrophe, so the message prints it in double quotes where the other
  // name gets single ones.
  job->jcllib_order->assign({"MY.PROCLIB", "O'NE"});
  try {
    load_external_procedures(job, true, lib.base(), true, /*include_builtins=*/false);
    FAIL() << "no exception";
  } catch (const errors::JCLSyntaxError& e) {
    // Here inline=1 counts MYPROC: the job began without procedures, and the one loaded a moment
    // earlier is already among them.
    EXPECT_EQ(e.message(),
              "Procedure 'IMSBATCH' not found. Searched in: inline=1 procedures, libraries=['MY.PROCLIB', \"O'NE\"]");
    EXPECT_EQ(e.line_number(), 11);
  }
  ASSERT_EQ(job->procedures->size(), 1u);  // loaded before the failure, kept

  auto lenient = job_calling({"IMSBATCH"});
  lenient->jcllib_order->push_back("MY.PROCLIB");
  // The same missing procedure outside strict mode: no error and no procedure, but the loader was
  // made and stays with the job.
  load_external_procedures(lenient, false, lib.base(), true, false);
  EXPECT_TRUE(lenient->procedures->empty());
  EXPECT_NE(lenient->routine_library, nullptr);
}

// ---- SET symbols -------------------------------------------------------------

model::JobPtr job_with_sets(std::initializer_list<std::pair<std::string, std::string>> sets) {
  auto job = std::make_shared<model::Job>();
  for (const auto& [k, v] : sets) job->add_set(k, v);
  return job;
}

// A step with one DD whose data set name is `dsn`; returns the DD.
model::DDPtr add_step_with_dsn(const model::JobPtr& job, const std::string& dsn) {
  // Counts the steps already present, so repeated calls give S1, S2 and so on.
  auto step = make_step("S" + std::to_string(job->steps->size() + 1), 1);
  auto dd = make_dd("D", 2);
  dd->dataset_name = dsn;
  // The name is held twice, as a field and as a parameter. Both are substituted, and the tests
  // compare both.
  dd->parameters->set("DSN", dsn);
  step->add_dd(dd);
  job->add_step(step);
  return dd;
}

struct SetCase {
  const char* title;
  // A list of pairs and not a map, because the order of definition matters: a value may refer to a
  // symbol defined only later.
  std::vector<std::pair<std::string, std::string>> sets;
  const char* dsn;
  const char* expected;
};

class FinishingPassesSetSymbols : public ::testing::TestWithParam<SetCase> {};

TEST_P(FinishingPassesSetSymbols, ResolvedSymbolsReachDDStatements) {
  const auto& c = GetParam();
  auto job = std::make_shared<model::Job>();
  for (const auto& [k, v] : c.sets) job->add_set(k, v);
  // A copy of the contents, not of the handle, which would follow any change. It shows that the
  // resolved values are used for substitution only and are not written back.
  const model::StringMap before = *job->set_statements;
  auto dd = add_step_with_dsn(job, c.dsn);
  resolve_set_symbols(job);
  EXPECT_EQ(dd->dataset_name, c.expected) << c.title;
  EXPECT_EQ(*dd->parameters->get("DSN"), ParamValue(std::string(c.expected))) << c.title;
  EXPECT_EQ(*job->set_statements, before) << c.title;
  // Undefined names and cycles are left standing without a warning.
  EXPECT_TRUE(job->warnings->empty());
}

// In the first row B becomes P.X once A is known, and &B..Y then gives P.X.Y. A symbol is used
// only if its final value holds no reference: in the mutual cycle A and B stay while OK is
// replaced, and a symbol that leads to the undefined NOPE stays as &A and is not swapped for
// &NOPE. A pair like &&WORK and a lower-case &b are no references, so values holding them count as
// resolved.
INSTANTIATE_TEST_SUITE_P(
    FinishingPasses, FinishingPassesSetSymbols,
    ::testing::Values(
        SetCase{"refers to a later symbol", {{"B", "&A..X"}, {"A", "P"}}, "&B..Y", "P.X.Y"},
        SetCase{"resolved at assembly", {{"HLQ", "CORP"}, {"LIB", "CORP.DATA"}}, "&LIB..FILE", "CORP.DATA.FILE"},
        SetCase{"chain over several rounds", {{"C", "&B."}, {"B", "&A."}, {"A", "Z"}}, "&C", "Z"},
        SetCase{"mutual cycle stays unresolved", {{"A", "&B."}, {"B", "&A."}, {"OK", "V"}}, "&A..&B..&OK", "&A..&B..V"},
        SetCase{"own name left out", {{"SELF", "X&SELF."}}, "&SELF", "&SELF"},
        SetCase{"double ampersand kept", {{"TMP", "&&WORK"}}, "&TMP", "&&WORK"},
        SetCase{"undefined reference kept", {{"A", "&NOPE."}}, "&A..&NOPE", "&A..&NOPE"},
        SetCase{"no symbols at all", {}, "&&T.&X", "&&T.&X"},
        SetCase{"lower case is no reference", {{"A", "&b"}}, "&A", "&b"}));

TEST(FinishingPassesSetSymbols, GrowingCycleEndsAndStaysUnresolved) {
  // A refers to B and B back to A with text added: every round makes both
  // longer, so neither ever settles and neither is substituted.
  auto job = job_with_sets({{"A", "x&B."}, {"B", "y&A."}});
  auto dd = add_step_with_dsn(job, "&A..&B");
  resolve_set_symbols(job);
  EXPECT_EQ(dd->dataset_name, "&A..&B");
  // The definition keeps its first text, however long the working copies grew during the rounds.
  EXPECT_EQ(*job->set_statements->get("A"), "x&B.");
}

// S1 refers to S2, S2 to S3 ... and the last holds V. Each round doubles how
// far S1 has followed the chain, so 1024 symbols settle within the ten rounds
// and 1025 do not.
void add_chain(model::Job& job, int length) {
  // For a length of 4 this gives S1=&S2., S2=&S3. and S3=&S4., and the line after it sets S4=V.
  // After one round S1 refers to S3, after two to S5, after three to S9, and after the tenth to
  // S1025, which is where the limit of 1024 comes from.
  for (int i = 1; i < length; ++i) job.add_set("S" + std::to_string(i), "&S" + std::to_string(i + 1) + ".");
  job.add_set("S" + std::to_string(length), "V");
}

model::JobPtr chain_job(int length) {
  auto job = std::make_shared<model::Job>();
  add_chain(*job, length);
  return job;
}

TEST(FinishingPassesSetSymbols, PreResolutionRunsAtMostTenRounds) {
  auto settles = chain_job(1024);
  auto dd1 = add_step_with_dsn(settles, "&S1");
  resolve_set_symbols(settles);
  EXPECT_EQ(dd1->dataset_name, "V");

  auto too_long = chain_job(1025);
  // Both sides of the limit in one text: the chain from S2 has 1024 symbols, just as many as the
  // job above that settles.
  auto dd2 = add_step_with_dsn(too_long, "&S1.&S2");
  resolve_set_symbols(too_long);
  EXPECT_EQ(dd2->dataset_name, "&S1.V");  // S1 still refers to S1025 after ten rounds; S2 got there
}

TEST(FinishingPassesSetSymbols, EveryKindOfDDAndEveryExecutionStep) {
  auto job = job_with_sets({{"HLQ", "PROD"}});
  auto joblib = make_dd("JOBLIB", 2);
  joblib->dataset_name = "&HLQ..LOAD";
  job->joblib_dds->push_back(joblib);

  auto block = std::make_shared<model::ConditionalBlock>();
  auto inner = make_step("IN", 5);
  // Parameters of the step itself, as opposed to those of a DD; they take another path and end in
  // a new mapping.
  inner->parameters->set("PARM", std::string("&HLQ"));
  auto over = make_dd("P.SYSUT1", 6);
  over->disposition = Strings{"&HLQ"};
  inner->dd_overrides->set("P.SYSUT1", over);
  // The step sits in the else branch of a block, so it is reached only if the walk goes into
  // blocks and covers both branches.
  block->add_else_step(inner);
  job->add_step(block);

  // DD statements inside procedures keep their own symbols.
  auto proc = make_proc("P");
  auto proc_step_ = make_step("PS", 20);
  auto proc_dd = make_dd("D", 21);
  proc_dd->dataset_name = "&HLQ";
  proc_step_->add_dd(proc_dd);
  // Same symbol and same kinds of value as in the job's own step, so only their place inside a
  // procedure can explain that they stay.
  proc_step_->parameters->set("PARM", std::string("&HLQ"));
  proc->steps->push_back(proc_step_);
  job->add_procedure(proc);

  // This second handle keeps the old mapping alive, so that its contents can be compared after the
  // pass.
  const auto old_params = inner->parameters;
  resolve_set_symbols(job);

  EXPECT_EQ(joblib->dataset_name, "PROD.LOAD");
  EXPECT_EQ(over->disposition, ParamValue(Strings{"PROD"}));
  EXPECT_NE(inner->parameters, old_params);  // replaced by a new mapping
  EXPECT_EQ(*inner->parameters->get("PARM"), ParamValue(std::string("PROD")));
  // Other holders of the old mapping must not see the substitution, which is why the step gets a
  // new one.
  EXPECT_EQ(*old_params->get("PARM"), ParamValue(std::string("&HLQ")));
  EXPECT_EQ(proc_dd->dataset_name, "&HLQ");
  EXPECT_EQ(*proc_step_->parameters->get("PARM"), ParamValue(std::string("&HLQ")));
}

TEST(FinishingPassesSetSymbols, WithoutSymbolsParametersAreStillReplaced) {
  auto job = std::make_shared<model::Job>();
  auto step = make_step("S", 1);
  step->parameters->set("PARM", std::string("&&X"));
  job->add_step(step);
  const auto old_params = step->parameters;
  resolve_set_symbols(job);
  // Handles compare by identity and the mappings behind them by content: the step has another
  // mapping with equal values, even though no SET symbol exists.
  EXPECT_NE(step->parameters, old_params);
  EXPECT_EQ(*step->parameters, *old_params);
}

TEST(FinishingPassesSetSymbols, SoleMappingOfAStepIsReplacedWithItsValuesSubstituted) {
  auto job = job_with_sets({{"HLQ", "PROD"}});
  auto step = make_step("S", 1);
  step->parameters->set("PARM", std::string("&HLQ..X"));
  step->parameters->set("REGION", std::string("0M"));
  job->add_step(step);
  // A plain address and not a second handle, since another owner would turn this into the shared
  // case tested before. It may only be compared: the old mapping can be gone after the pass.
  const model::ParamMap* before = step->parameters.get();
  resolve_set_symbols(job);
  EXPECT_NE(step->parameters.get(), before);
  EXPECT_EQ(*step->parameters, (model::ParamMap{{"PARM", std::string("PROD.X")}, {"REGION", std::string("0M")}}));
  EXPECT_EQ(step->parameters->begin()->first, "PARM");  // order kept
}

// A job that both passes touch: SET symbols in DD statements of every kind
// and in an OUTPUT reference, OUTPUT statements found and missing.
model::JobPtr job_for_both_passes() {
  auto job = job_with_sets({{"HLQ", "PROD"}, {"OUT", "OUT1"}});
  job->output_statements->assign({make_output("OUT1")});
  auto joblib = make_dd("JOBLIB", 2);
  joblib->dataset_name = "&HLQ..LOAD";
  joblib->parameters->set("OUTPUT", std::string("*.OUT1"));  // JOBLIB: never linked
  job->joblib_dds->push_back(joblib);

  auto s1 = make_step("S1", 3);
  s1->parameters->set("PARM", std::string("&HLQ"));
  auto d1 = make_dd("D1", 4);
  // Once OUT is substituted the second item would read *.OUT1 and be found. The order of the
  // passes thus shows in the result: the item has to be recorded as unresolved.
  d1->parameters->set("OUTPUT", Strings{"*.OUT1", "*.&OUT"});
  d1->parameters->set("DSN", std::string("&HLQ..A"));
  d1->dataset_name = "&HLQ..A";
  s1->add_dd(d1);
  auto over = make_dd("P.D", 5);
  over->disposition = Strings{"&HLQ"};
  s1->dd_overrides->set("P.D", over);
  job->add_step(s1);

  auto block = std::make_shared<model::ConditionalBlock>();
  // An unnamed step inside an else branch, so one object covers the walk into blocks and the empty
  // name in the record.
  auto s2 = make_step(std::nullopt, 7);
  auto d2 = make_dd("D2", 8);
  d2->parameters->set("OUTPUT", std::string("*.MISSING"));
  s2->add_dd(d2);
  block->add_else_step(s2);
  job->add_step(block);
  return job;
}

// What the two passes leave in a job, written out for comparison.
std::string pass_results(const model::Job& job) {
  std::string out;
  // A list is written in parentheses with a comma after each item, so the list holding just PROD
  // reads (PROD,) and can't be mistaken for the string PROD.
  const auto value_text = [](const ParamValue& v) {
    if (const auto* s = std::get_if<std::string>(&v)) return *s;
    std::string joined;
    for (const auto& item : std::get<Strings>(v)) joined += item + ",";
    return "(" + joined + ")";
  };
  model::for_each_dd_statement(job, [&](const model::DDPtr& dd) {
    // The DD name is read without a check, so this helper is only for jobs in which each DD has a
    // name.
    out += *dd->name + " dsn=" + dd->dataset_name.value_or("-") +
           " disp=" + (dd->disposition ? value_text(*dd->disposition) : "-") + " refs=";
    for (const auto& ref : dd->output_refs.view()) out += ref->name.value_or("?") + ";";
    for (const auto& [key, value] : *dd->parameters) out += " " + key + "=" + value_text(value);
    out += "\n";
  });
  model::for_each_execution_step(*job.steps, [&](const model::StepPtr& step) {
    out += "step " + step->name.value_or("-");
    for (const auto& [key, value] : *step->parameters) out += " " + key + "=" + value_text(value);
    out += "\n";
  });
  // Records are written in list order, so the comparison also fails when two walks find the same
  // references in a different order.
  for (const auto& [step, name, line] : *job.unresolved_output_refs)
    out += "unresolved " + step + " " + name + " " + std::to_string(line) + "\n";
  for (const auto& warning : *job.warnings) out += "warning " + warning + "\n";
  return out;
}

TEST(FinishingPassesOneWalk, SameResultAsThePassesOneAfterTheOther) {
  // Each variant gets a job of its own: the passes change what they are given, and a second run
  // would append its references again.
  const auto apart = job_for_both_passes();
  resolve_output_refs(apart);
  resolve_set_symbols(apart);
  const auto together = job_for_both_passes();
  resolve_output_refs_and_set_symbols(together);

  const std::string expected = pass_results(*apart);
  // Equality alone would also hold if both variants did nothing; the searches below make sure that
  // the text shows real work.
  EXPECT_EQ(pass_results(*together), expected);
  // The OUTPUT reference is read before its symbol is substituted.
  EXPECT_NE(expected.find("unresolved S1 &OUT 4"), std::string::npos) << expected;
  // The two blanks enclose the empty name of the unnamed step.
  EXPECT_NE(expected.find("unresolved  MISSING 8"), std::string::npos) << expected;
  EXPECT_NE(expected.find("D1 dsn=PROD.A disp=- refs=OUT1;"), std::string::npos) << expected;
  EXPECT_NE(expected.find("JOBLIB dsn=PROD.LOAD disp=- refs= OUTPUT=*.OUT1"), std::string::npos) << expected;
  EXPECT_NE(expected.find("P.D dsn=- disp=(PROD,) refs="), std::string::npos) << expected;
  EXPECT_NE(expected.find("step S1 PARM=PROD"), std::string::npos) << expected;
}

struct StepWarningCase {
  std::optional<std::string> name;
  std::int64_t line;
  const char* expected;
};

class FinishingPassesStepWarning : public ::testing::TestWithParam<StepWarningCase> {};

TEST_P(FinishingPassesStepWarning, PrefixesLineAndStep) {
  const auto& c = GetParam();
  EXPECT_EQ(step_warning(*make_step(c.name, c.line), "bad &X"), c.expected);
}

INSTANTIATE_TEST_SUITE_P(FinishingPasses, FinishingPassesStepWarning,
                         ::testing::Values(StepWarningCase{"STEP1", 12, "Line 12: Step STEP1: bad &X"},
                                           StepWarningCase{std::nullopt, 3, "Line 3: Step (unnamed): bad &X"},
                                           StepWarningCase{"", 0, "Line 0: Step (unnamed): bad &X"}));

TEST(FinishingPassesSetSymbols, EarlierWarningsStayInTheJobsOwnList) {
  auto job = job_with_sets({{"A", "1"}});
  job->warnings->push_back("Line 1: earlier");
  // A handle to the list itself, to show that the pass keeps the list and doesn't replace it with
  // one of its own.
  const auto warnings = job->warnings;
  add_step_with_dsn(job, "&A");
  resolve_set_symbols(job);
  EXPECT_EQ(job->warnings, warnings);
  EXPECT_EQ(*warnings, model::StringList{"Line 1: earlier"});
}

// ---- the work of the SET pre-resolution -----------------------------------------

struct ResolutionWorkCase {
  const char* title;
  bool cycle;            // what changes in every round: A1 and A2 referring to each other, else a chain
  bool values_refer_to;  // each value ends with a reference to the chain
};

void PrintTo(const ResolutionWorkCase& c, std::ostream* os) { *os << c.title; }

// `count` SET values X0, X1 ... of `refs` references each to the undefined
// P and Q in turn, so that each is looked up (and one more to the chain when
// asked), the symbols that change in all ten rounds, and C, B and A, which
// resolve to QYX.
model::JobPtr job_for_resolution_work(const ResolutionWorkCase& c, int count, int refs) {
  auto job = std::make_shared<model::Job>();
  std::string value;
  // Two characters and one reference per turn, so 1024 turns make a value of 2048 characters.
  for (int i = 0; i < refs; ++i) value += i % 2 ? "&Q" : "&P";
  // Adds four characters and one reference, the extra amounts that the test includes in its
  // limits.
  if (c.values_refer_to) value += "&S1.";
  for (int i = 0; i < count; ++i) job->add_set("X" + std::to_string(i), value);
  if (c.cycle) {
    job->add_set("A1", "&A0&A2");
    job->add_set("A2", "&A0&A2&A0&A2");  // "&A1&A1" as the assembly leaves it
  } else {
    // The shortest chain that is still changing in the tenth round, since 1024 symbols would
    // settle.
    add_chain(*job, 1025);
  }
  // Each value refers to a symbol defined after it: A is Q, so B becomes QY and C becomes QYX.
  // They show that values which do settle are still resolved beside those that don't.
  job->add_set("C", "&B.X");
  job->add_set("B", "&A.Y");
  job->add_set("A", "Q");
  auto step = make_step("S", 1);
  // The order is fixed, because the test reads the DD statements by index. In a case without a
  // chain &S1 is simply undefined and stays as well.
  for (const char* dsn : {"&C", "&X0", "&A1", "&S1"}) {
    auto dd = make_dd("D", 2);
    dd->dataset_name = dsn;
    step->add_dd(dd);
  }
  job->add_step(step);
  return job;
}

class FinishingPassesResolutionWork : public ::testing::TestWithParam<ResolutionWorkCase> {};

// Ten rounds of rescanning every value would cost ten times the values; a
// value is scanned and its references looked up about once, and again only
// where it changed.
TEST_P(FinishingPassesResolutionWork, GrowsWithTheValuesNotWithTheRounds) {
  const auto& c = GetParam();
  constexpr int kRefs = 1024;
  constexpr int kAdded = 8;
  const auto work_of = [&](int count) {
    auto job = job_for_resolution_work(c, count, kRefs);
    // A new budget for each run, used here as a counter of characters scanned and lookups made.
    explosion::SubstitutionBudget budget;
    resolve_output_refs_and_set_symbols(job, &budget);
    // The cast relies on the job having one plain step at its front, which the builder above
    // guarantees.
    const auto& dds = *static_cast<const model::Step&>(*job->steps->front()).dd_statements;
    EXPECT_EQ(dds[0]->dataset_name, "QYX") << c.title;
    EXPECT_EQ(dds[1]->dataset_name, "&X0") << c.title;
    EXPECT_EQ(dds[2]->dataset_name, "&A1") << c.title;  // still changing after ten rounds
    EXPECT_EQ(dds[3]->dataset_name, "&S1") << c.title;
    return budget.work();
  };
  const auto fewer = work_of(kAdded);
  // The second run differs only by eight more values, so subtracting the first removes the fixed
  // cost of the chain or cycle, of C, B and A and of the DD statements.
  const auto more = work_of(2 * kAdded);
  // Eight values of 2048 characters make 16384, or 16416 with the four of &S1. in each.
  const std::size_t added_characters = kAdded * (2 * kRefs + (c.values_refer_to ? 4 : 0));
  // Likewise 8 times 1024 references make 8192, or 8200 with the one to the chain.
  const std::size_t added_references = kAdded * (kRefs + (c.values_refer_to ? 1 : 0));
  // Twice the added text leaves room for scanning a value a second time, but is far below the ten
  // times that a full scan in every round would cost.
  EXPECT_LE(more.scanned - fewer.scanned, 2 * added_characters) << c.title;
  EXPECT_LE(more.lookups - fewer.lookups, 2 * added_references) << c.title;
}

// In the first two cases the added values are unaffected by what keeps changing. In the third each
// of them ends in a reference to the chain and so changes with it, and the same limit still holds.
INSTANTIATE_TEST_SUITE_P(FinishingPasses, FinishingPassesResolutionWork,
                         ::testing::Values(ResolutionWorkCase{"beside a chain", false, false},
                                           ResolutionWorkCase{"beside a cycle", true, false},
                                           ResolutionWorkCase{"ending in a reference to a chain", false, true}));

// ---- the logger ----------------------------------------------------------------

TEST(FinishingPassesLogger, NoLineWithoutLoading) {
  log::RecordingSink sink;
  log::set_sink(&sink);
  auto job = job_calling({"X"});
  // X is missing, but there is no JCLLIB order and no strict mode, so the call ends without a
  // loader and without the debug line that loading writes.
  load_external_procedures(job, false, std::nullopt, true);
  resolve_output_refs(job);
  resolve_set_symbols(job);
  // Taken out before the check, so that the log no longer points to the local sink when the test
  // returns.
  log::set_sink(nullptr);
  EXPECT_TRUE(sink.records.empty());
}

}  // namespace
}  // namespace tolvane::finishing_passes
