/*
 * Checks the exact verdict, errors and warnings that the DISP and data set name validators
 * produce. Each table row carries an input with its full expected result, and a parameterized test
 * passes the input to a validator and compares all three parts. Warnings leave a value valid,
 * while errors make it invalid. Message text and order are compared literally, so rewording a
 * message means changing the rows here too.
 */
#include "tolvane/keyword_checks.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tolvane::keyword_checks {
namespace {

using Strings = std::vector<std::string>;

// An input and the full result expected for it; a nullopt value means the operand is absent, as
// opposed to empty.
struct Case {
  std::optional<std::string> value;
  bool is_valid;
  Strings errors;
  Strings warnings;
};

// Lets a failing row be shown by its input, with an absent value distinguishable from an empty
// one.
std::ostream& operator<<(std::ostream& os, const Case& c) { return os << (c.value ? *c.value : "<absent>"); }

void expect_result(const ValidationResult& got, const Case& want) {
  EXPECT_EQ(got.is_valid, want.is_valid);
  EXPECT_EQ(got.errors, want.errors);
  EXPECT_EQ(got.warnings, want.warnings);
}

// The view borrows the characters of s, so it must not outlive that string; the callers pass the
// test parameter, which lasts through the call.
std::optional<std::string_view> view(const std::optional<std::string>& s) {
  return s ? std::optional<std::string_view>(*s) : std::nullopt;
}

// ---- DISP ---------------------------------------------------------------------

const std::string kStatusList = "MOD, NEW, OLD, SHR";
const std::string kNormalList = "CATLG, DELETE, KEEP, PASS, UNCATLG";
// PASS is missing here because it is accepted only as the normal termination, so "OLD,KEEP,PASS"
// fails.
const std::string kAbnormalList = "CATLG, DELETE, KEEP, UNCATLG";

class KeywordChecksDisp : public ::testing::TestWithParam<Case> {};

TEST_P(KeywordChecksDisp, Messages) { expect_result(DISPValidator::validate(view(GetParam().value)), GetParam()); }

// Input is trimmed, stripped of one matching pair of parentheses and split at commas; empty parts
// are accepted, as in "NEW,,DELETE". Every bad part among the first three gets its own error, so
// "x,y,z" gives three. Empty parts count towards the total: "NEW,PASS,,BOGUS,X" has 5. The PASS
// warning depends on the status, being given for NEW but not for MOD.
INSTANTIATE_TEST_SUITE_P(
    KeywordChecksDispValues, KeywordChecksDisp,
    ::testing::Values(
        Case{std::nullopt, true, {}, {}}, Case{"", true, {}, {}}, Case{"()", true, {}, {}}, Case{"   ", true, {}, {}},
        Case{" ( shr , keep ) ", true, {}, {}}, Case{"(,KEEP)", true, {}, {}}, Case{"NEW,,DELETE", true, {}, {}},
        Case{"mod,catlg,uncatlg", true, {}, {}},
        Case{"(NEW,PASS)", true, {}, {"DISP=(NEW,PASS) - consider using CATLG or KEEP for permanent datasets"}},
        Case{"(MOD,PASS)", true, {}, {}},
        Case{"NEW,CATLG,DELETE,KEEP",
             true,
             {},
             {"DISP has 4 parameters, expected 1-3. Extra parameters will be ignored."}},
        // Parts after the third are never examined.
        Case{"NEW,PASS,,BOGUS,X",
             true,
             {},
             {"DISP=(NEW,PASS) - consider using CATLG or KEEP for permanent datasets",
              "DISP has 5 parameters, expected 1-3. Extra parameters will be ignored."}},
        Case{"OLD,KEEP,PASS", false, {"Invalid DISP abnormal termination: PASS. Valid values: " + kAbnormalList}, {}},
        Case{"(NEW", false, {"Invalid DISP status: (NEW. Valid values: " + kStatusList}, {}},
        // Only one pair of parentheses is removed.
        Case{"((SHR))", false, {"Invalid DISP status: (SHR). Valid values: " + kStatusList}, {}},
        Case{"x,y,z",
             false,
             {"Invalid DISP status: X. Valid values: " + kStatusList,
              "Invalid DISP normal termination: Y. Valid values: " + kNormalList,
              "Invalid DISP abnormal termination: Z. Valid values: " + kAbnormalList},
             {}},
        // Upper-cased with full case mapping before the comparison and in the message.
        Case{"straße", false, {"Invalid DISP status: STRASSE. Valid values: " + kStatusList}, {}},
        Case{"\u3000shr\u3000", true, {}, {}}));

// Ties the literals used in the expected messages to the validator's own joined lists, so a
// changed set is reported here directly.
TEST(KeywordChecksDisp, JoinedListsFollowTheSets) {
  EXPECT_EQ(DISPValidator::valid_status_str(), kStatusList);
  EXPECT_EQ(DISPValidator::valid_normal_term_str(), kNormalList);
  EXPECT_EQ(DISPValidator::valid_abnormal_term_str(), kAbnormalList);
}

// ---- data set names -----------------------------------------------------------------

class KeywordChecksDsn : public ::testing::TestWithParam<Case> {};

TEST_P(KeywordChecksDsn, Messages) {
  expect_result(DatasetNameValidator::validate(view(GetParam().value)), GetParam());
}

// Builds count one-letter qualifiers joined by periods, 2 * count - 1 characters long. 22 give 43,
// within the limit of 44, and 23 give 45, one past it.
std::string repeat_qualifiers(int count) {
  std::string out = "A";
  for (int i = 1; i < count; ++i) out += ".A";
  return out;
}

// Blanks alone are not "empty" but leave no qualifiers. Positions count from 1, so "A..B" is empty
// at 2. One qualifier can earn two errors: "123456789" is too long and starts with a digit, in
// that order. A suffix that is neither a generation nor a member name is reported as a bad
// generation. In "A(B(1)" only "(1)" is split off, leaving "A(B" as the qualifier with the invalid
// character. Single-level warnings quote the name as typed, leading blank included, and are not
// given for "&&" names.
INSTANTIATE_TEST_SUITE_P(
    KeywordChecksDsnValues, KeywordChecksDsn,
    ::testing::Values(
        Case{std::nullopt, false, {"Dataset name is empty"}, {}}, Case{"", false, {"Dataset name is empty"}, {}},
        Case{"   ", false, {"Dataset name has no qualifiers"}, {}},
        Case{"&&", false, {"Dataset name has no qualifiers"}, {}},
        Case{"(+1)", false, {"Dataset name has no qualifiers"}, {}}, Case{" sys1.proclib ", true, {}, {}},
        Case{"PAYROLL", true, {}, {"Single-level dataset name: PAYROLL. Consider using multi-level names."}},
        Case{" payroll", true, {}, {"Single-level dataset name:  payroll. Consider using multi-level names."}},
        Case{"&&TEMP", true, {}, {}}, Case{"&&TEMP.A(+1)", true, {}, {}}, Case{"PROD.DATA(+1)", true, {}, {}},
        Case{"PROD.DATA(0)", true, {}, {}}, Case{"PROD.DATA(-12)", true, {}, {}},
        // A member name: 1 to 8 characters, the first no digit.
        Case{"PROD.LIB(MEMBER)", true, {}, {}}, Case{"PROD.LIB(member)", true, {}, {}},
        Case{"&&TEMP(MEM)", true, {}, {}}, Case{"PROD.LIB($#@MEM01)", true, {}, {}},
        Case{"PROD.LIB(1MEMBER)", false, {"Invalid GDG generation: (1MEMBER)"}, {}},
        Case{"PROD.LIB(MEMBER123)", false, {"Invalid GDG generation: (MEMBER123)"}, {}},
        Case{"PROD.LIB(MEM-1)", false, {"Invalid GDG generation: (MEM-1)"}, {}},
        Case{"PROD.LIB()", false, {"Invalid GDG generation: ()"}, {}},
        Case{"PROD.LIB(MEMBER).X", false, {"Invalid GDG generation: (MEMBER).X"}, {}},
        Case{"PROD..LIB(MEMBER)", false, {"Empty qualifier at position 2"}, {}},
        Case{"PROD.LIB(+1", false, {"Invalid GDG generation: (+1"}, {}},
        Case{"A(B(1)",
             false,
             {"Qualifier 'A(B' contains invalid characters: ("},
             {"Single-level dataset name: A(B(1). Consider using multi-level names."}},
        Case{"A..B", false, {"Empty qualifier at position 2"}, {}},
        Case{".A", false, {"Empty qualifier at position 1"}, {}},
        Case{"A.", false, {"Empty qualifier at position 2"}, {}},
        Case{"ABCDEFGHI.X", false, {"Qualifier 'ABCDEFGHI' too long: 9 characters (max 8)"}, {}},
        Case{"ABCDEFGH.X", true, {}, {}},
        Case{"123456789.X",
             false,
             {"Qualifier '123456789' too long: 9 characters (max 8)",
              "Qualifier '123456789' must start with A-Z, $, #, or @"},
             {}},
        Case{"A.1B", false, {"Qualifier '1B' must start with A-Z, $, #, or @"}, {}},
        Case{"A.-B", false, {"Qualifier '-B' must start with A-Z, $, #, or @"}, {}}, Case{"$#@.A-1", true, {}, {}},
        Case{"A_B%_C.X", false, {"Qualifier 'A_B%_C' contains invalid characters: %, _"}, {}},
        // A letter outside A-Z passes the first-character test and fails the character check.
        Case{"ÉCOLE.X", false, {"Qualifier 'ÉCOLE' contains invalid characters: É"}, {}},
        // Code points, not bytes, are counted and listed.
        Case{"ÄÖÜÄÖÜÄÖ.X", false, {"Qualifier 'ÄÖÜÄÖÜÄÖ' contains invalid characters: Ä, Ö, Ü"}, {}},
        Case{repeat_qualifiers(23),
             false,
             {"Dataset name too long: 45 characters (max 44)"},
             {"Dataset has 23 qualifiers. This is unusual (typical: 2-5)."}},
        Case{repeat_qualifiers(22), true, {}, {}}, Case{"ABCDEFGH.ABCDEFGH.ABCDEFGH.ABCDEFGH.ABCDEFG", true, {}, {}},
        // The suffix and "&&" are not counted in the length.
        Case{"&&ABCDEFGH.ABCDEFGH.ABCDEFGH.ABCDEFGH.ABCDEFG(+1)", true, {}, {}},
        // A line feed inside the name is not a name character.
        Case{"A\n.B", false, {"Qualifier 'A\n' contains invalid characters: \n"}, {}}));

// The second argument permits temporary names and the third permits generations; the other tests
// rely on both being allowed by default. Refusal messages quote the input unchanged, so " &&temp"
// keeps its blank and lower case.
TEST(KeywordChecksDsn, FlagsRefuseTemporaryAndGenerationNames) {
  EXPECT_EQ(DatasetNameValidator::validate("&&TEMP", false),
            ValidationResult::invalid({"Temporary datasets (&&) not allowed: &&TEMP"}));
  EXPECT_EQ(DatasetNameValidator::validate(" &&temp", false),
            ValidationResult::invalid({"Temporary datasets (&&) not allowed:  &&temp"}));
  EXPECT_EQ(DatasetNameValidator::validate("PROD.DATA(+1)", true, false),
            ValidationResult::invalid({"GDG datasets not allowed: PROD.DATA(+1)"}));
  // A member is no generation: allow_gdg does not refuse it.
  EXPECT_EQ(DatasetNameValidator::validate("PROD.LIB(MEM)", true, false), ValidationResult::valid());
  // A malformed suffix gets the syntax error even when generations are refused, since "(1MEM)" is
  // neither a generation nor a member.
  EXPECT_EQ(DatasetNameValidator::validate("PROD.LIB(1MEM)", true, false),
            ValidationResult::invalid({"Invalid GDG generation: (1MEM)"}));
  EXPECT_TRUE(DatasetNameValidator::validate("PROD.DATA", false, false).is_valid);
}

// from_errors derives the verdict from whether the error list is empty, while invalid({}) stays
// invalid even with no message.
TEST(KeywordChecksResult, Constructors) {
  EXPECT_EQ(ValidationResult::valid(), (ValidationResult{true, {}, {}}));
  EXPECT_EQ(ValidationResult::valid({"w"}), (ValidationResult{true, {}, {"w"}}));
  EXPECT_EQ(ValidationResult::invalid({}), (ValidationResult{false, {}, {}}));
  EXPECT_EQ(ValidationResult::from_errors({}, {"w"}), (ValidationResult{true, {}, {"w"}}));
  EXPECT_EQ(ValidationResult::from_errors({"e"}), (ValidationResult{false, {"e"}, {}}));
}

}  // namespace
}  // namespace tolvane::keyword_checks
