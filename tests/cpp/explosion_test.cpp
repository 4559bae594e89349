/*
 * Checks the replacement of &NAME references by values from a scope or a caller's lookup, first in
 * single texts, then in DD statements and parameter mappings. A scan goes left to right, keeps
 * what it can't resolve (or throws in strict mode) and does not read inserted text again. Two
 * limits stop growth: one on the text of a single substitution, and a budget passed by pointer to
 * each call of a job, whose stop is handed out once so that it is warned about once. The last
 * group substitutes a long text through an object that keeps its own text, and measures the
 * characters scanned and the allocations made.
 */
#include "tolvane/explosion.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "allocation_count.hpp"
#include "tolvane/errors.hpp"

namespace tolvane::explosion {
namespace {

using model::ParamMap;
using model::ParamValue;
using Strings = std::vector<std::string>;

// EMPTY is defined with no characters, which is not the same as undefined: its reference vanishes
// from the text, while that of the undefined NOPE stays.
SymbolScope sample_scope() {
  return SymbolScope(model::StringMap{{"HLQ", "CORP"}, {"LIB", "CORP.DATA"}, {"REF", "&HLQ."}, {"EMPTY", ""}});
}

struct SubstituteCase {
  const char* text;
  const char* expected;
  // When set, a pair && comes out as a single &; otherwise both characters are kept.
  bool collapse = false;
};

class ExplosionSubstituteSymbols : public ::testing::TestWithParam<SubstituteCase> {};

TEST_P(ExplosionSubstituteSymbols, ReplacesKnownReferencesOnly) {
  const auto& c = GetParam();
  // The first option lets undefined references stand as written. With false, as in the strict test
  // below, the same text would throw.
  EXPECT_EQ(substitute_symbols(c.text, sample_scope(), {true, c.collapse}), c.expected) << c.text;
}

INSTANTIATE_TEST_SUITE_P(
    Explosion, ExplosionSubstituteSymbols,
    ::testing::Values(SubstituteCase{"NOSYMBOLS", "NOSYMBOLS"}, SubstituteCase{"", ""},
                      SubstituteCase{"&HLQ..DATA", "CORP.DATA"},  // the ending period goes with the reference
                      SubstituteCase{"&HLQ.X", "CORPX"}, SubstituteCase{"&HLQ", "CORP"},
                      SubstituteCase{"&HLQ&HLQ", "CORPCORP"}, SubstituteCase{"&HLQ-1", "CORP-1"},
                      SubstituteCase{"&LIB..FILE", "CORP.DATA.FILE"},
                      SubstituteCase{"&NOPE..FILE", "&NOPE..FILE"},  // undefined stays as written
                      SubstituteCase{"&&WORK", "&&WORK"}, SubstituteCase{"&&WORK", "&WORK", true},
                      SubstituteCase{"&&HLQ", "&&HLQ"},  // the pair wins over a reference
                      SubstituteCase{"&&&HLQ.", "&&CORP"}, SubstituteCase{"&&&HLQ.", "&CORP", true},
                      SubstituteCase{"&hlq", "&hlq"},  // lower case starts no reference
                      SubstituteCase{"&", "&"}, SubstituteCase{"A&", "A&"}, SubstituteCase{"&.X", "&.X"},
                      SubstituteCase{"&REF", "&HLQ."},  // inserted text is not scanned again
                      SubstituteCase{"A&EMPTY.B", "AB"},
                      SubstituteCase{"\xc3\xa9&HLQ.\xc3\xbc",
                                     "\xc3\xa9"
                                     "CORP\xc3\xbc"}));

TEST(ExplosionSubstituteSymbolsStrict, UndefinedSymbolThrowsWithItsName) {
  try {
    (void)substitute_symbols("&HLQ..&NOPE.X", sample_scope(), {false, false});
    FAIL() << "no exception";
  } catch (const errors::JCLValidationError& e) {
    EXPECT_EQ(e.message(), "undefined symbol &NOPE");
    // The function is given only the text, so the error can name the symbol but no line.
    EXPECT_FALSE(e.line_number().has_value());
  }
  // A pair starts no reference, so strict mode passes over &&X although X is not defined.
  EXPECT_EQ(substitute_symbols("&HLQ..&&X", sample_scope(), {false, false}), "CORP.&&X");
}

TEST(ExplosionSubstituteSymbolsLookup, CallerTableIsAsked) {
  std::vector<std::string> asked;
  const std::string value = "V";
  // A null result means undefined. The pointer must stay valid after the lookup returns, which is
  // why value lives outside the lambda.
  const SymbolLookup lookup = [&](std::string_view name) -> const std::string* {
    asked.emplace_back(name);
    return name == "A" ? &value : nullptr;
  };
  EXPECT_EQ(substitute_symbols("&A.&B.&&C", lookup), "V&B.&&C");
  // The lookup is asked once for each reference, in text order, and not for the C behind the pair.
  EXPECT_EQ(asked, (Strings{"A", "B"}));
}

TEST(ExplosionSymbolScope, KeepsItsOwnCopy) {
  model::StringMap source{{"A", "1"}};
  SymbolScope scope(source);
  source.set("A", "2");
  ASSERT_NE(scope.lookup("A"), nullptr);
  EXPECT_EQ(*scope.lookup("A"), "1");
  EXPECT_EQ(scope.lookup("a"), nullptr);  // names compare exactly
}

TEST(ExplosionSubstituteDDStatement, ChangesValuesInPlaceAndLeavesNameAndDataAlone) {
  model::DDStatement dd;
  dd.name = "&HLQ";
  dd.dataset_name = "&LIB..FILE";
  dd.disposition = Strings{"&ST", "CATLG"};
  dd.inline_data = "&HLQ";
  dd.parameters->set("DSN", std::string("&LIB..FILE"));
  // The comma ends the name, so a reference inside a list item resolves on its own: (&HLQ,1)
  // becomes (5,1).
  dd.parameters->set("SPACE", Strings{"CYL", "(&HLQ,1)"});
  dd.parameters->set("TEMP", std::string("&&T"));
  // Handles compare by identity, so the later comparison shows that the mapping was edited in
  // place and is still the one other holders see.
  const auto mapping = dd.parameters;
  SymbolScope scope(model::StringMap{{"HLQ", "5"}, {"LIB", "CORP.DATA"}, {"ST", "NEW"}});

  substitute_dd_statement(dd, scope);

  EXPECT_EQ(dd.dataset_name, "CORP.DATA.FILE");
  EXPECT_EQ(dd.disposition, ParamValue(Strings{"NEW", "CATLG"}));
  EXPECT_EQ(dd.name, "&HLQ");
  EXPECT_EQ(dd.inline_data, "&HLQ");
  EXPECT_EQ(dd.parameters, mapping);
  EXPECT_EQ(*dd.parameters->get("DSN"), ParamValue(std::string("CORP.DATA.FILE")));
  EXPECT_EQ(*dd.parameters->get("SPACE"), ParamValue(Strings{"CYL", "(5,1)"}));
  EXPECT_EQ(*dd.parameters->get("TEMP"), ParamValue(std::string("&&T")));
}

TEST(ExplosionSubstituteDDStatement, StringDispositionAndMissingFields) {
  model::DDStatement dd;
  dd.disposition = std::string("&ST");
  SymbolScope scope(model::StringMap{{"ST", "SHR"}});
  substitute_dd_statement(dd, scope);
  EXPECT_EQ(dd.disposition, ParamValue(std::string("SHR")));
  // A missing data set name stays missing and does not turn into an empty string.
  EXPECT_FALSE(dd.dataset_name.has_value());
}

TEST(ExplosionSubstituteDDStatement, StrictUndefinedLeavesTheStatementUnchanged) {
  model::DDStatement dd;
  dd.dataset_name = "&HLQ..A";
  dd.disposition = std::string("&ST");
  dd.parameters->set("DSN", std::string("&HLQ..A"));
  // This is the one value that can't be resolved. The others could be, yet they must keep their
  // references: a strict call changes all of the statement or none of it.
  dd.parameters->set("UNIT", std::string("&NOPE"));
  model::StringList warnings;
  SymbolScope scope(model::StringMap{{"HLQ", "X"}, {"ST", "OLD"}});
  EXPECT_THROW(substitute_dd_statement(dd, scope, /*strict=*/true, &warnings), errors::JCLValidationError);
  EXPECT_EQ(dd.dataset_name, "&HLQ..A");
  EXPECT_EQ(dd.disposition, ParamValue(std::string("&ST")));
  EXPECT_EQ(*dd.parameters->get("DSN"), ParamValue(std::string("&HLQ..A")));
  EXPECT_TRUE(warnings.empty());
}

TEST(ExplosionSubstituteParametersDict, NewMappingSameOrderInputUnchanged) {
  ParamMap params;
  params.set("PARM", std::string("'&HLQ..X'"));
  params.set("COND", Strings{"&RC", "LT"});
  params.set("REGION", std::string("0M"));
  model::StringList warnings;
  SymbolScope scope(model::StringMap{{"HLQ", "P"}, {"RC", "4"}});

  const auto out = substitute_parameters_dict(params, scope, false, &warnings);

  ASSERT_EQ(out->size(), 3u);
  std::vector<std::string> keys;
  for (const auto& [k, v] : *out) keys.push_back(k);
  EXPECT_EQ(keys, (Strings{"PARM", "COND", "REGION"}));
  EXPECT_EQ(*out->get("PARM"), ParamValue(std::string("'P.X'")));
  EXPECT_EQ(*out->get("COND"), ParamValue(Strings{"4", "LT"}));
  EXPECT_EQ(*params.get("PARM"), ParamValue(std::string("'&HLQ..X'")));
  EXPECT_TRUE(warnings.empty());
  // With an empty scope the first reference already fails, and strict mode throws instead of
  // returning a mapping.
  EXPECT_THROW((void)substitute_parameters_dict(params, SymbolScope(), true), errors::JCLValidationError);
}

// Values that refer to each other several times double at every step; a
// substitution stops before the text passes its bound.
TEST(ExplosionSubstituteSymbolsBound, StopsBeforeTheTextPassesItsLimit) {
  // Two copies make 60000 characters and fit below the limit of 65536; a third would make 90000.
  const std::string big(30000, 'X');
  const SymbolScope scope(model::StringMap{{"A", big}, {"B", "b"}});
  const auto lookup = [&scope](std::string_view name) { return scope.lookup(name); };
  const Substitution result = substitute_bounded("&A.&A&B&A.&B", lookup);
  // After two copies and the b the text has 60001 characters, so the third &A stops the scan. The
  // rest is copied as written, even the final &B, whose single character would have fitted.
  EXPECT_EQ(result.text, big + big + "b&A.&B");
  EXPECT_EQ(result.stopped_at, "A");
  EXPECT_EQ(substitute_bounded("&B&A", lookup).stopped_at, std::nullopt);

  model::DDStatement dd;
  dd.name = "DD1";
  dd.line_number = 7;
  dd.dataset_name = "&A&A&A";
  model::StringList warnings;
  substitute_dd_statement(dd, scope, false, &warnings);
  // A stop is no error for a statement: it keeps the part already replaced, and the warning tells
  // where.
  EXPECT_EQ(dd.dataset_name, big + big + "&A");
  EXPECT_EQ(warnings,
            (model::StringList{"Line 7: DD DD1: Value grows past 65536 characters; substitution stopped at &A"}));
}

// The budget of a job counts what references add across texts: a value
// that fits its own bound still stops once the job has gained enough, and
// nothing is replaced after that, not even a value shorter than its reference.
TEST(ExplosionSubstitutionBudget, BoundsWhatAllTextsOfAJobAdd) {
  const std::string big(60000, 'X');
  const SymbolScope scope(model::StringMap{{"BIG", big}, {"S", "s"}});
  SubstitutionBudget budget;
  // The options carry a pointer, so each call that uses them draws on the same budget, which has
  // to outlive them.
  const SubstituteOptions options{true, false, &budget};
  const auto lookup = [&scope](std::string_view name) { return scope.lookup(name); };
  // A reference costs what it adds: 60000 characters in place of the 4 of &BIG, so 59996. Of a
  // bound of 1048576 this allows 17 replacements and leaves 28644, too few for another.
  const std::size_t fitting = budget.bound() / (big.size() - 4);
  for (std::size_t i = 0; i < fitting; ++i) ASSERT_EQ(substitute_symbols("&BIG", lookup, options), big) << i;
  EXPECT_EQ(budget.take_unreported_stop(), std::nullopt);
  // The first &S is replaced before the budget runs out at &BIG; the second comes after the stop
  // and stays.
  EXPECT_EQ(substitute_symbols("&S&BIG&S", lookup, options), "s&BIG&S");
  EXPECT_EQ(budget.take_unreported_stop(), "BIG");
  EXPECT_EQ(budget.take_unreported_stop(), std::nullopt);  // warned about once
  EXPECT_EQ(substitute_symbols("&S", lookup, options), "&S");

  model::DDStatement dd;
  dd.name = "DD1";
  dd.line_number = 7;
  dd.dataset_name = "&S";
  model::StringList warnings;
  // The stop was collected above, so this statement is left as it is without a second warning.
  substitute_dd_statement(dd, scope, false, &warnings, false, &budget);
  EXPECT_EQ(dd.dataset_name, "&S");
  EXPECT_TRUE(warnings.empty());
}

TEST(ExplosionSubstitutionBudget, StopIsWarnedAboutWhereItHappens) {
  const std::string big(60000, 'X');
  const SymbolScope scope(model::StringMap{{"BIG", big}});
  // The next statement takes 988581 of the 1048576 characters, which leaves 59995 where &BIG needs
  // 59996.
  SubstitutionBudget budget;
  // Room for one character less than a reference to BIG adds.
  ASSERT_TRUE(budget.take(budget.bound() - (big.size() - 4) + 1, "EARLIER"));
  model::DDStatement dd;
  dd.name = "DD1";
  dd.line_number = 7;
  dd.dataset_name = "&BIG";
  dd.parameters->set("UNIT", std::string("&BIG"));
  model::StringList warnings;
  substitute_dd_statement(dd, scope, false, &warnings, false, &budget);
  EXPECT_EQ(dd.dataset_name, "&BIG");
  EXPECT_EQ(*dd.parameters->get("UNIT"), ParamValue(std::string("&BIG")));
  // The data set name and UNIT are both refused, but the stop is reported once.
  EXPECT_EQ(warnings, (model::StringList{"Line 7: DD DD1: symbols add more than 1048576 characters to the job; "
                                         "substitution stopped at &BIG"}));
  // The same budget passed to a later call still refuses, and adds no warning to the list.
  const auto params =
      substitute_parameters_dict(ParamMap{{"PARM", std::string("&BIG")}}, scope, false, &warnings, false, &budget);
  EXPECT_EQ(*params->get("PARM"), ParamValue(std::string("&BIG")));
  EXPECT_EQ(warnings.size(), 1u);
}

// ---- substituting again --------------------------------------------------------

struct RunCase {
  const char* unit;  // the reference repeated, to the undefined Q
  int copies;
  const char* tail;
  // Equal to tail where nothing is replaced; the test uses that equality to decide whether it may
  // demand zero allocations.
  const char* expected_tail;
};

// GoogleTest finds this function by argument lookup and uses it to show the case in its output.
void PrintTo(const RunCase& c, std::ostream* os) { *os << c.copies << " x " << c.unit << " + " << c.tail; }

class ExplosionResubstitutedRuns : public ::testing::TestWithParam<RunCase> {};

// Long runs of one reference that resolves to nothing are what values made
// by doubling hold: the run keeps its text, a reference after it that runs
// on from its last copy is read whole, and a scan that replaces nothing
// builds no new text.
TEST_P(ExplosionResubstitutedRuns, KeepRunsAndBuildNothingWhenNothingChanges) {
  const auto& c = GetParam();
  std::string run;
  for (int i = 0; i < c.copies; ++i) run += c.unit;
  // Q is missing while QA and A are defined, so a scan that skips copies of &Q must not cut a
  // following &QA into &Q and A.
  const SymbolScope scope(model::StringMap{{"QA", "1"}, {"A", "2"}});
  const SymbolLookup lookup = [&scope](std::string_view name) { return scope.lookup(name); };
  ResubstitutedText text(run + c.tail);
  const bool unchanged = std::string_view(c.tail) == c.expected_tail;
  SubstitutionBudget budget;
  // Only the substitution may stand between the two readings, since building the run, the scope
  // and the text allocates as well.
  const long before = allocation_count();
  const ResubstitutedText::Result result = text.substitute(lookup, &budget);
  const long allocations = allocation_count() - before;
  EXPECT_EQ(text.text(), run + c.expected_tail);
  EXPECT_EQ(result.changed, !unchanged);
  // Each character counts once, whether skipped as part of a run or not: 1000 copies of &Q and the
  // tail &QA make 2003.
  EXPECT_EQ(budget.work().scanned, run.size() + std::string_view(c.tail).size());
  if (unchanged) {
    EXPECT_EQ(allocations, 0);
  }
}

// In &Q.A the period closes the undefined reference and A is plain text, although a symbol A
// exists. After copies of &Q. a bare A likewise stays, but &A. is a reference of its own and
// becomes 2.
INSTANTIATE_TEST_SUITE_P(Explosion, ExplosionResubstitutedRuns,
                         ::testing::Values(RunCase{"&Q", 1000, "", ""}, RunCase{"&Q", 1000, "X-&&", "X-&&"},
                                           RunCase{"&Q", 1000, "&QA", "1"}, RunCase{"&Q", 128, "&QA.B", "1B"},
                                           RunCase{"&Q", 257, "-", "-"}, RunCase{"&Q", 128, "&Q.A", "&Q.A"},
                                           RunCase{"&Q", 1000, "&A.", "2"}, RunCase{"&Q.", 1000, "A", "A"},
                                           RunCase{"&Q.", 300, "&QA", "1"}, RunCase{"&Q&&", 300, "&QA", "1"}));

}  // namespace
}  // namespace tolvane::explosion
