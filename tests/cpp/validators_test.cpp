/*
 * Checks what the validators report on jobs, steps, DD statements and procedures built in memory,
 * without parsing any JCL. Small factories make the model objects, a test sets one up and calls a
 * validator, and the whole list of findings is compared, so that order and number count as much as
 * wording. The tests go from single values up to the whole job, where the findings of the narrower
 * checks come together in a fixed order. Some tests also measure allocations, to hold limits on
 * work without relying on time.
 */
#include "tolvane/validators.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "allocation_count.hpp"
#include "tolvane/keyword_checks.hpp"
#include "tolvane/log.hpp"

namespace tolvane::validators {
namespace {

using errors::ErrorSeverity;
using errors::ErrorType;
using errors::ValidationError;
using model::ParamValue;
using Strings = std::vector<std::string>;

// An argument given as nullopt leaves its field unset, which differs from an empty string: a data
// set name of "" still counts as a data source. Other sources are added by the tests through
// parameters or inline_data.
model::DDPtr make_dd(std::optional<std::string> name, std::optional<std::string> dsn,
                     std::optional<ParamValue> disp = std::nullopt) {
  auto dd = std::make_shared<model::DDStatement>();
  dd->name = std::move(name);
  dd->dataset_name = std::move(dsn);
  dd->disposition = std::move(disp);
  return dd;
}

// The default program makes the step complete, so a test sees findings just for what it sets up.
// Pass nullopt or "" as program to test a step without one or to give it a procedure instead.
model::StepPtr make_step(std::optional<std::string> name, std::vector<model::DDPtr> dds = {},
                         std::optional<std::string> program = "IEFBR14") {
  auto step = std::make_shared<model::Step>();
  step->name = std::move(name);
  step->program = std::move(program);
  for (auto& dd : dds) step->add_dd(std::move(dd));
  return step;
}

// Takes steps and conditional blocks alike, in the order in which they are to be walked.
model::JobPtr make_job(std::optional<std::string> name, std::vector<model::ModelItemPtr> items) {
  auto job = std::make_shared<model::Job>();
  job->name = std::move(name);
  for (auto& item : items) job->add_step(std::move(item));
  return job;
}

// Keeps the texts and their order and drops type, severity and the last field. Tests that need
// those compare whole findings.
Strings messages(const Findings& findings) {
  Strings out;
  for (const auto& f : findings) out.push_back(f.message);
  return out;
}

// Findings built here have no value in the last field. The tests for OUTPUT references, which
// expect a number there, write theirs out in full.
ValidationError error(std::string message, ErrorType type = ErrorType::VALIDATION_ERROR) {
  return {std::move(message), type, ErrorSeverity::ERROR, std::nullopt};
}

ValidationError warning(std::string message) {
  return {std::move(message), ErrorType::VALIDATION_ERROR, ErrorSeverity::WARNING, std::nullopt};
}

// The common end of the messages about bad job, step and DD names, held once so that the expected
// texts stay in step.
const std::string kFormat = "must be 1-8 characters, alphanumeric + @#$";

// ---- identifiers, data set names and DISP values --------------------------------

struct IdCase {
  // nullopt stands for a name that was not given. Like an empty one, it is refused.
  std::optional<std::string> name;
  bool valid;
};

class ValidatorsIdentifier : public ::testing::TestWithParam<IdCase> {};

TEST_P(ValidatorsIdentifier, Result) { EXPECT_EQ(validate_jcl_identifier(GetParam().name), GetParam().valid); }

// Eight characters pass and nine do not. Lower case and the characters @, # and $ are accepted,
// also in first place, but a digit is refused there. The name must match to its very end, so
// "STEP1\n" fails on the trailing newline, and a letter beyond ASCII fails too.
INSTANTIATE_TEST_SUITE_P(ValidatorsIdentifierValues, ValidatorsIdentifier,
                         ::testing::Values(IdCase{"STEP1", true}, IdCase{"step1", true}, IdCase{"@#$", true},
                                           IdCase{"ABCDEFGH", true}, IdCase{"A", true}, IdCase{"ABCDEFGHI", false},
                                           IdCase{"1STEP", false}, IdCase{"ST-1", false}, IdCase{"ST.1", false},
                                           IdCase{"", false}, IdCase{std::nullopt, false}, IdCase{"STEP1\n", false},
                                           IdCase{"ÉTAPE", false}, IdCase{" STEP", false}));

struct DispCase {
  // The value may be one string, with or without parentheses, or a list of its parts. Both forms
  // must get the same answer.
  std::optional<ParamValue> disp;
  bool valid;
};

class ValidatorsDisposition : public ::testing::TestWithParam<DispCase> {};

TEST_P(ValidatorsDisposition, Result) { EXPECT_EQ(validate_disposition(GetParam().disp), GetParam().valid); }

// Each place has its own set of words: PASS is refused in third place, so "(,KEEP,PASS)" fails
// although its status may be omitted. An omitted status needs another part after it, hence {"",
// "CATLG"} passes and {""} does not. Parentheses have to be paired and may have blanks around
// them, but no text after the closing one.
INSTANTIATE_TEST_SUITE_P(
    ValidatorsDispositionValues, ValidatorsDisposition,
    ::testing::Values(DispCase{ParamValue("SHR"), true}, DispCase{ParamValue(Strings{"NEW", "CATLG", "DELETE"}), true},
                      // An omitted status is NEW; the other parts are still checked.
                      DispCase{ParamValue(Strings{"", "CATLG"}), true},
                      DispCase{ParamValue(Strings{"", "CATLG", "DELETE"}), true},
                      DispCase{ParamValue(Strings{"", "XYZ"}), false}, DispCase{ParamValue(Strings{""}), false},
                      DispCase{ParamValue("(,CATLG,DELETE)"), true}, DispCase{ParamValue("(,KEEP,PASS)"), false},
                      DispCase{ParamValue("( )"), false}, DispCase{ParamValue("(NEW,CATLG,CATLG)C"), false},
                      DispCase{ParamValue(Strings{}), false}, DispCase{ParamValue(Strings{"XYZ", "KEEP"}), false},
                      // Items are joined as they are: a blank inside an item is trimmed by the DISP check.
                      DispCase{ParamValue(Strings{"NEW", " KEEP"}), true}, DispCase{ParamValue("(,DELETE)"), true},
                      DispCase{ParamValue(" ( , DELETE ) "), true}, DispCase{ParamValue("()"), false},
                      DispCase{ParamValue(",DELETE"), true}, DispCase{ParamValue("  (SHR)  "), true},
                      DispCase{ParamValue("(NEW"), false}, DispCase{ParamValue(""), false},
                      DispCase{std::nullopt, false}, DispCase{ParamValue("OLD,KEEP,PASS"), false}));

// Called with the name alone, the check accepts a temporary name, a relative generation and a
// member. A member name must not start with a digit, and two periods in a row leave an empty
// qualifier, which is refused.
TEST(ValidatorsDatasetName, DefaultsAllowTemporaryAndGenerationNames) {
  EXPECT_TRUE(validate_dataset_name("&&TEMP"));
  EXPECT_TRUE(validate_dataset_name("PROD.DATA(+1)"));
  EXPECT_TRUE(validate_dataset_name("PROD.LIB(MEMBER)"));
  EXPECT_FALSE(validate_dataset_name("PROD.LIB(1MEMBER)"));
  EXPECT_FALSE(validate_dataset_name(std::nullopt));
  EXPECT_FALSE(validate_dataset_name("A..B"));
}

// A name of `length` characters in qualifiers of seven, each valid.
std::string qualified_name(std::size_t length) {
  std::string name;
  while (name.size() < length) name += "ABCDEFG.";
  // Cuts the last qualifier to fit: 44 gives five full groups of eight characters and "ABCD". A
  // multiple of 8 would end in a period, so choose another length where the name has to be valid.
  name.resize(length);
  return name;
}

struct LongNameCase {
  std::string name;
  bool valid;
  bool answered_by_length;  // too long to be valid, seen without reading further
};

// Shows the first 60 characters and the size, since some names are 64 KiB long and would flood the
// output of a failure.
void PrintTo(const LongNameCase& c, std::ostream* os) { *os << c.name.substr(0, 60) << " (" << c.name.size() << ")"; }

class ValidatorsLongDatasetName : public ::testing::TestWithParam<LongNameCase> {};

// Substituted values make names of 64 KiB: the validity of one too long to
// be valid is the full check's, found without copying or reading the name's
// qualifiers.
TEST_P(ValidatorsLongDatasetName, AgreesWithTheFullCheck) {
  const auto& c = GetParam();
  // The two readings enclose the call alone. The result is kept in a variable and checked later,
  // because an assertion between them could allocate and spoil the count.
  const long before = allocation_count();
  const bool valid = validate_dataset_name(c.name);
  const long allocations = allocation_count() - before;
  EXPECT_EQ(valid, c.valid);
  // The quick answer must agree with the full check, so a change to the rules in one place and not
  // in the other fails here.
  EXPECT_EQ(keyword_checks::DatasetNameValidator::validate(c.name).is_valid, c.valid);
  // For the remaining cases the count is not checked, because their validity cannot be told from
  // the length alone.
  if (c.answered_by_length) {
    EXPECT_EQ(allocations, 0);
  }
}

// The limit is 44 characters, and cases on both sides of it are given. A leading "&&", enclosing
// quotes and outer blanks do not count towards it: "&&" with 44 characters is valid at a size of
// 46. A member in parentheses or a pair of quotes means that the size of the whole string does not
// settle the matter, so those long names are not marked as answered by length.
INSTANTIATE_TEST_SUITE_P(Validators, ValidatorsLongDatasetName,
                         ::testing::Values(LongNameCase{qualified_name(44), true, false},
                                           LongNameCase{qualified_name(45), false, true},
                                           LongNameCase{"&&" + qualified_name(44), true, false},
                                           LongNameCase{"&&" + qualified_name(45), false, true},
                                           LongNameCase{"  " + qualified_name(45) + " ", false, true},
                                           LongNameCase{std::string(65536, 'a'), false, true},
                                           LongNameCase{qualified_name(65536), false, true},
                                           LongNameCase{qualified_name(39) + "(+1)", true, false},
                                           LongNameCase{qualified_name(65536) + "(MEMBER)", false, false},
                                           LongNameCase{"'" + qualified_name(65536) + "'", false, false},
                                           LongNameCase{"'" + qualified_name(44) + "'", true, false},
                                           LongNameCase{"\xC3\x84" + qualified_name(44), false, false}));

// ---- DD statements -------------------------------------------------------------------

TEST(ValidatorsDD, OneSourceGivesNoFinding) {
  EXPECT_TRUE(validate_dd_statement(*make_dd("SYSUT1", "PROD.DATA", ParamValue("SHR"))).empty());
  // An empty data set name still counts as a source, and is not checked.
  EXPECT_TRUE(validate_dd_statement(*make_dd("SYSUT1", "")).empty());
  auto inline_dd = make_dd("SYSIN", std::nullopt);
  // Setting the field is what counts, not its content: inline data of no characters is still a
  // data source.
  inline_dd->inline_data = "";
  EXPECT_TRUE(validate_dd_statement(*inline_dd).empty());
}

TEST(ValidatorsDD, DataSourceCount) {
  auto dd = make_dd("SYSUT1", "PROD.DATA", ParamValue("SHR"));
  // SYSOUT is the second source beside the data set name, which is enough for the conflict.
  dd->parameters->set("SYSOUT", ParamValue("*"));
  const Findings conflict{error("DD SYSUT1 has conflicting data source specifications")};
  EXPECT_EQ(validate_dd_statement(*dd), conflict);

  auto many = make_dd("SYSUT1", "PROD.DATA");
  // The presence of the key makes DUMMY a source, even with an empty value. Together with the data
  // set name and the inline data that makes three sources, and still there is one finding, not one
  // for each extra source.
  many->parameters->set("DUMMY", ParamValue(""));
  many->inline_data = "X";
  EXPECT_EQ(validate_dd_statement(*many), conflict);

  // Keys are looked up exactly as written.
  auto lower = make_dd(std::nullopt, std::nullopt);
  // The key in lower case is not recognised as SYSOUT, so the statement has no source at all. Its
  // missing name appears as (unnamed).
  lower->parameters->set("sysout", ParamValue("*"));
  EXPECT_EQ(validate_dd_statement(*lower),
            Findings{error("DD (unnamed) must specify a data source (DSN, SYSOUT, DUMMY, or inline data)")});
}

TEST(ValidatorsDD, NameDatasetAndDispFindingsInOrder) {
  // Each of the three values is wrong in its own way: a hyphen in the DD name, a member that
  // starts with a digit, and an unknown status. One bad value must not stop the checks after it.
  auto dd = make_dd("SYS-IN", "PROD.LIB(1MEMBER)", ParamValue(Strings{"XYZ", "KEEP"}));
  EXPECT_EQ(messages(validate_dd_statement(*dd)),
            (Strings{"Invalid DD name 'SYS-IN': " + kFormat, "Invalid dataset name 'PROD.LIB(1MEMBER)'",
                     "Invalid DISP parameter '['XYZ', 'KEEP']' on DD SYS-IN"}));
  // Up to four findings from one statement.
  dd->parameters->set("DUMMY", ParamValue(""));
  // DUMMY beside the data set name adds the conflict of sources as a fourth finding.
  EXPECT_EQ(validate_dd_statement(*dd).size(), 4u);
}

TEST(ValidatorsDD, DispShownAsHeld) {
  // The string is shown with its outer blanks and parentheses, although the check itself ignores
  // such blanks.
  EXPECT_EQ(messages(validate_dd_statement(*make_dd(std::nullopt, "A.B", ParamValue(" (,KEEP,PASS) ")))),
            Strings{"Invalid DISP parameter ' (,KEEP,PASS) ' on DD (unnamed)"});
  // List items are shown as Python writes a str.
  EXPECT_EQ(messages(validate_dd_statement(*make_dd("D", "A.B", ParamValue(Strings{"it's", "X"}))))[0],
            "Invalid DISP parameter '[\"it's\", 'X']' on DD D");
  // An empty list is treated here as no DISP at all and gives no finding, whereas
  // validate_disposition on its own refuses it.
  EXPECT_TRUE(validate_dd_statement(*make_dd("D", "&&TEMP", ParamValue(Strings{}))).empty());
}

// ---- steps -----------------------------------------------------------------------------

TEST(ValidatorsStep, ProgramAndProcedure) {
  // A step without a name is not an error in itself. The finding is for the missing program or
  // procedure, with (unnamed) in place of the name.
  EXPECT_EQ(validate_step_structure(*make_step(std::nullopt, {}, std::nullopt)),
            Findings{error("Step (unnamed) must specify a program (PGM=) or procedure")});
  auto both = make_step("S1");
  both->procedure = "PROC1";
  EXPECT_EQ(validate_step_structure(*both), Findings{error("Step S1 cannot specify both program and procedure")});
  // An empty program counts as none, so the step with a procedure is complete and not in conflict.
  auto proc_only = make_step("S1", {}, "");
  proc_only->procedure = "PROC1";
  EXPECT_TRUE(validate_step_structure(*proc_only).empty());
  // The finding about the name comes first and does not stop the check of the program.
  EXPECT_EQ(messages(validate_step_structure(*make_step("1BAD", {}, ""))),
            (Strings{"Invalid step name '1BAD': " + kFormat, "Step 1BAD must specify a program (PGM=) or procedure"}));
}

TEST(ValidatorsStep, DuplicateDDNamesAreWarningsBeforeDDFindings) {
  // SYSIN occurs three times and gives two warnings, one for each repeat after the first.
  // Statements without a name are not compared with each other, and "sysin" is a different name
  // from "SYSIN". The bad data set name sits on the last statement, yet its error comes after both
  // warnings.
  auto step = make_step("S1", {make_dd("SYSIN", "A.B"), make_dd("SYSIN", "A.B"), make_dd(std::nullopt, "A.C"),
                               make_dd(std::nullopt, "A.D"), make_dd("sysin", "A.E"), make_dd("SYSIN", "A..B")});
  EXPECT_EQ(validate_step_structure(*step),
            (Findings{warning("Duplicate DD name in step S1: SYSIN"), warning("Duplicate DD name in step S1: SYSIN"),
                      error("Invalid dataset name 'A..B'")}));
}

// ---- temporary data sets ----------------------------------------------------------------

TEST(ValidatorsDataDependencies, LastCreatorWins) {
  const ParamValue passed("(NEW,PASS)");
  // Step B is reported against A and then takes its place as creator, so C is reported against B.
  // Keeping the first creator would give "A and C" instead.
  auto job =
      make_job("J", {make_step("A", {make_dd("T", "&&T", passed)}), make_step("B", {make_dd("T", "&&T", passed)}),
                     make_step("C", {make_dd("T", "&&T", ParamValue("(NEW,PASS)"))})});
  EXPECT_EQ(validate_data_dependencies(*job),
            (Findings{error("Temporary dataset &&T created in multiple steps: A and B"),
                      error("Temporary dataset &&T created in multiple steps: B and C")}));
}

TEST(ValidatorsDataDependencies, UnnamedStepLabelsCountCreatedNames) {
  // A step without a name is labelled by the count of names created so far plus one. The first
  // step finds none and becomes Step1, and the second finds &&T1 and becomes Step2.
  auto twice = make_job("J", {make_step(std::nullopt, {make_dd("T", "&&T1", ParamValue("(NEW,PASS)"))}),
                              make_step(std::nullopt, {make_dd("T", "&&T1", ParamValue("(NEW,PASS)"))})});
  EXPECT_EQ(messages(validate_data_dependencies(*twice)),
            Strings{"Temporary dataset &&T1 created in multiple steps: Step1 and Step2"});

  // The label does not give the position of the step: S1 has created &&A and &&B, so the second
  // step of the job is called Step3. The example also shows that a temporary data set without DISP
  // counts as created.
  auto third = make_job("J", {make_step("S1", {make_dd("A", "&&A", ParamValue("(NEW,PASS)")), make_dd("B", "&&B")}),
                              make_step(std::nullopt, {make_dd("A", "&&A"), make_dd("C", "&&C")})});
  EXPECT_EQ(messages(validate_data_dependencies(*third)),
            Strings{"Temporary dataset &&A created in multiple steps: S1 and Step3"});
}

// DISP values SHR and OLD make a use, while NEW or no DISP makes a creation. Uses are held against
// the creations of the whole job, whatever the order of the steps. PROD.X is no temporary name and
// is left out.
TEST(ValidatorsDataDependencies, UsedButNeverCreated) {
  auto job =
      make_job("J", {make_step("S1", {make_dd("X", "&&X", ParamValue("SHR")), make_dd("Y", "&&Y", ParamValue("OLD")),
                                      make_dd("L", "&&t", ParamValue("SHR")), make_dd("P", "PROD.X", ParamValue("SHR")),
                                      make_dd("X2", "&&X", ParamValue("OLD"))}),
                     make_step("S2", {make_dd("Y", "&&Y", ParamValue(Strings{"NEW", "PASS"})), make_dd("T", "&&T")})});
  // &&Y is created later; &&t and &&T are two data sets; &&X is reported once.
  EXPECT_EQ(validate_data_dependencies(*job), (Findings{warning("Temporary dataset &&X used but never created"),
                                                        warning("Temporary dataset &&t used but never created")}));
}

TEST(ValidatorsDataDependencies, BothBranchesOfABlockAreWalked) {
  auto block = std::make_shared<model::ConditionalBlock>();
  // The THEN branch is walked before the ELSE branch, which fixes the order of the two step names
  // in the message. Creation in both branches is reported even though a single run takes one of
  // them.
  block->add_then_step(make_step("T1", {make_dd("T", "&&T", ParamValue("(NEW,PASS)"))}));
  block->add_else_step(make_step("E1", {make_dd("T", "&&T")}));
  auto job = make_job("J", {block});
  EXPECT_EQ(messages(validate_data_dependencies(*job)),
            Strings{"Temporary dataset &&T created in multiple steps: T1 and E1"});
}

// ---- OUTPUT references ------------------------------------------------------------------

TEST(ValidatorsOutputReferences, OneWarningPerEntry) {
  auto job = make_job("J", {});
  // The arguments are the step name, the OUTPUT name and the number that the finding carries in
  // its last field.
  job->unresolved_output_refs->emplace_back("STEP1", "OUT1", 12);
  // With an empty step name the message leaves out its "in step" part. The number 0 is passed on
  // as 0 and does not turn into an unset field.
  job->unresolved_output_refs->emplace_back("", "OUT2", 0);
  const Findings expected{
      {"OUTPUT=*.OUT1 in step 'STEP1' references an undefined OUTPUT statement", ErrorType::SEMANTIC_ERROR,
       ErrorSeverity::WARNING, 12},
      {"OUTPUT=*.OUT2 references an undefined OUTPUT statement", ErrorType::SEMANTIC_ERROR, ErrorSeverity::WARNING, 0}};
  EXPECT_EQ(validate_output_references(*job), expected);
  EXPECT_TRUE(validate_output_references(*make_job("J", {})).empty());
}

// ---- procedures -----------------------------------------------------------------------------

// Each procedure alone: a step name repeats within one procedure, not across
// two; the job itself (no name, no steps) gives nothing.
TEST(ValidatorsProcedures, EachProcedureIsCheckedAsAJobWouldBe) {
  auto first = std::make_shared<model::Procedure>();
  first->name = "P1";
  // The two steps of P1 share a name and a temporary data set, so P1 alone gives both findings. P2
  // also has a step S1, which must not be reported as a duplicate.
  first->steps->push_back(make_step("S1", {make_dd("T", "&&T", ParamValue("(NEW,PASS)"))}));
  first->steps->push_back(make_step("S1", {make_dd("T", "&&T", ParamValue("(NEW,PASS)"))}));
  auto second = std::make_shared<model::Procedure>();
  second->name = "P2";
  second->steps->push_back(make_step("S1", {make_dd("BAD-NAME", "A.B", ParamValue("SHR"))}));
  auto job = make_job("", {});
  job->add_procedure(first);
  job->add_procedure(second);
  // Findings come in the order in which the procedures were added, and all those of one procedure
  // come before the next.
  EXPECT_EQ(messages(validate_procedures(*job)),
            (Strings{"Duplicate step name: S1", "Temporary dataset &&T created in multiple steps: S1 and S1",
                     "Invalid DD name 'BAD-NAME': " + kFormat}));
  EXPECT_TRUE(validate_procedures(*make_job("", {})).empty());
}

// Checking each procedure walks no index of all the others: the work grows
// with the procedures, not with their square.
TEST(ValidatorsProcedures, WorkGrowsInProportionToTheProcedures) {
  const auto allocations_for = [](int count) {
    auto job = make_job("", {});
    for (int i = 0; i < count; ++i) {
      auto procedure = std::make_shared<model::Procedure>();
      procedure->name = "PROCEDURE" + std::to_string(i);
      procedure->steps->push_back(make_step("S1", {make_dd("D", "A.B", ParamValue("SHR"))}));
      job->add_procedure(procedure);
    }
    // The count starts after the job has been built, so the cost of the model itself stays out of
    // the comparison.
    const long before = allocation_count();
    (void)validate_procedures(*job);
    return allocation_count() - before;
  };
  const long small = allocations_for(200);
  const long large = allocations_for(800);
  // Four times the procedures should cost about four times the allocations. The factor 5 leaves
  // some room for fixed costs and growing containers, yet lies far below the 16 of quadratic work.
  // Counting allocations keeps the result independent of the speed of the machine.
  EXPECT_LT(large, 5 * small) << small << " allocations for 200 procedures";  // square: 16 times
}

// Procedures each calling the next, the last calling the first, each making
// a temporary data set: what a call makes, with all that it calls, is found
// once for every procedure that calls it, so the work grows with the chain,
// not with its square.
TEST(ValidatorsProcedures, WorkGrowsInProportionToTheCallChain) {
  const auto allocations_for = [](int count) {
    auto job = make_job("", {});
    for (int i = 0; i < count; ++i) {
      auto procedure = std::make_shared<model::Procedure>();
      procedure->name = "P" + std::to_string(i);
      // The program is set to nullopt because a step with both a program and a procedure would
      // give a finding of its own.
      auto call = make_step("C", {}, std::nullopt);
      // The remainder closes the ring: with a count of 200, P199 calls P0. Following the calls
      // must therefore stop at a procedure it has already met, or it would not end.
      call->procedure = "P" + std::to_string((i + 1) % count);
      procedure->steps->push_back(call);
      // Each procedure makes a data set under a name of its own, &&T0, &&T1 and so on, so no two
      // procedures create the same one and the list of findings stays empty.
      procedure->steps->push_back(make_step("S", {make_dd("T", "&&T" + std::to_string(i), ParamValue("(NEW,PASS)"))}));
      job->add_procedure(procedure);
    }
    const long before = allocation_count();
    const Findings findings = validate_procedures(*job);
    // The message is read just on failure, when the list has at least one element, so front() is
    // valid.
    EXPECT_TRUE(findings.empty()) << findings.front().message;
    return allocation_count() - before;
  };
  const long small = allocations_for(200);
  const long large = allocations_for(800);
  EXPECT_LT(large, 5 * small) << small << " allocations for 200 procedures";  // square: 16 times
}

// ---- the whole job --------------------------------------------------------------------------

TEST(ValidatorsJob, EmptyJob) {
  // The missing steps are reported with another error type than the bad name. A job name that is
  // not given is shown as an empty one, which is why the second check expects the same text.
  EXPECT_EQ(validate_job_structure(*make_job("", {})),
            (Findings{error("Invalid job name '': " + kFormat),
                      error("Job must contain at least one execution step", ErrorType::STRUCTURE_ERROR)}));
  EXPECT_EQ(messages(validate_job_structure(*make_job(std::nullopt, {})))[0], "Invalid job name '': " + kFormat);
}

TEST(ValidatorsJob, BlockWithoutStepsIsNotAnEmptyStepList) {
  // The test for an empty job looks at the items of the job, and a block is an item even when both
  // of its branches are empty.
  auto job = make_job("J", {std::make_shared<model::ConditionalBlock>()});
  EXPECT_TRUE(validate_job_structure(*job).empty());
}

TEST(ValidatorsJob, DuplicateStepNamesComeBeforeStepFindings) {
  // The repeated name gives one finding, and it stands ahead of the findings of the first step A.
  // Those follow in the order of the steps.
  auto job = make_job("JOB1", {make_step("A", {}, std::nullopt), make_step("B"), make_step("A", {}, std::nullopt)});
  EXPECT_EQ(messages(validate_job_structure(*job)),
            (Strings{"Duplicate step name: A", "Step A must specify a program (PGM=) or procedure",
                     "Step A must specify a program (PGM=) or procedure"}));

  auto block = std::make_shared<model::ConditionalBlock>();
  block->add_then_step(make_step("X"));
  block->add_else_step(make_step("X"));
  // Names are gathered from both branches of a block, so X in THEN and in ELSE is a duplicate. The
  // step "x" differs by case, and the two steps without names are not compared.
  auto branches = make_job("JOB1", {block, make_step("x"), make_step(std::nullopt), make_step(std::nullopt)});
  EXPECT_EQ(messages(validate_job_structure(*branches)), Strings{"Duplicate step name: X"});
}

TEST(ValidatorsJob, FindingsComeInTheFixedOrder) {
  // Built so that each group of checks has something to report. D1 deletes PROD.A through its
  // DISP, the hyphen spoils a DD name, and &&R is used but not created anywhere.
  auto s1 =
      make_step("S1", {make_dd("D1", "PROD.A", ParamValue("(OLD,DELETE)")),
                       make_dd("BAD-NAME", "&&T", ParamValue("(NEW,PASS)")), make_dd("R", "&&R", ParamValue("SHR"))});
  // Repeats the name S1, refers to PROD.A after its deletion and creates &&T a second time. The
  // messages that name S1 twice thus mean two different steps.
  auto s2 = make_step("S1", {make_dd("D1", "PROD.A", ParamValue("SHR")), make_dd("T", "&&T")});
  auto job = make_job("9JOB", {s1, s2});
  job->unresolved_output_refs->emplace_back("S1", "O1", 7);
  // The order is job name, duplicate steps, findings within steps, temporary data sets, use after
  // deletion and OUTPUT references. A new check has to be given a fixed place in this sequence.
  EXPECT_EQ(
      messages(validate_job_structure(*job)),
      (Strings{"Invalid job name '9JOB': " + kFormat, "Duplicate step name: S1",
               "Invalid DD name 'BAD-NAME': " + kFormat, "Temporary dataset &&T created in multiple steps: S1 and S1",
               "Temporary dataset &&R used but never created",
               "Dataset PROD.A referenced in step S1 after deletion in step S1",
               "OUTPUT=*.O1 in step 'S1' references an undefined OUTPUT statement"}));
}

TEST(ValidatorsJob, LogsTwoDebugLines) {
  // The sink is a local object that the log reaches through a global pointer, so the pointer must
  // be cleared before this function returns.
  log::RecordingSink sink;
  log::set_sink(&sink);
  validate_job_structure(*make_job(std::nullopt, {}));
  validate_job_structure(*make_job("PAYJOB", {make_step("S1")}));
  // Cleared ahead of the ASSERT, which leaves the function at once when it fails and would
  // otherwise let the log keep a pointer to a destroyed sink.
  log::set_sink(nullptr);
  ASSERT_EQ(sink.records.size(), 4u);
  EXPECT_EQ(sink.records[0].logger, "tolvane.validators");
  EXPECT_EQ(sink.records[0].level, log::Level::Debug);
  EXPECT_EQ(sink.records[0].message, "validating structure of job (unnamed)");
  // The two findings are those of the empty job: the bad name and the missing steps. The log
  // writes (unnamed) for a missing job name, whereas the finding shows it as ''.
  EXPECT_EQ(sink.records[1].message, "validation of job (unnamed) produced 2 finding(s)");
  EXPECT_EQ(sink.records[2].message, "validating structure of job PAYJOB");
  EXPECT_EQ(sink.records[3].message, "validation of job PAYJOB produced 0 finding(s)");
}

}  // namespace
}  // namespace tolvane::validators
