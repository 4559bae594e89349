// The PCRE2 wrapper against what Python's re gives for the same pattern and
// subject (expected values taken from CPython 3.11; spans here are bytes).
#include "tolvane/regex.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace regex = tolvane::regex;

namespace {

using Span = std::pair<std::size_t, std::size_t>;

// Keeps a miss (nullopt) apart from an empty match such as (0,0).
std::optional<Span> span_of(const std::optional<regex::Match>& m) {
  if (!m) return std::nullopt;
  return Span{m->start(), m->end()};
}

// Collects the whole-match span of each match in the order found, as byte offsets.
std::vector<Span> spans(const regex::Regex& re, std::string_view subject) {
  std::vector<Span> out;
  for (const auto& m : re.find_all(subject)) out.emplace_back(m.start(), m.end());
  return out;
}

}  // namespace

TEST(RegexAnchoring, MatchSearchFullmatchAsPythonRe) {
  struct Case {
    std::string_view pattern, subject;
    std::optional<Span> match, search, fullmatch;
  };
  const std::optional<Span> none;
  // For "b" on "ab", match fails because it must begin at offset 0, search moves on to 1, and
  // fullmatch fails because the match must cover the whole subject.
  const Case cases[] = {
      {"b", "ab", none, Span{1, 2}, none},
      {"a", "ab", Span{0, 1}, Span{0, 1}, none},
      {"ab", "ab", Span{0, 2}, Span{0, 2}, Span{0, 2}},
      {"a|ab", "ab", Span{0, 1}, Span{0, 1}, Span{0, 2}},  // fullmatch backtracks into the longer branch
      {"a*", "", Span{0, 0}, Span{0, 0}, Span{0, 0}},
      {"x", "", none, none, none},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " on " + std::string(c.subject));
    const regex::Regex re(c.pattern);
    EXPECT_EQ(span_of(re.match(c.subject)), c.match);
    EXPECT_EQ(span_of(re.search(c.subject)), c.search);
    EXPECT_EQ(span_of(re.fullmatch(c.subject)), c.fullmatch);
  }
}

// The start offset moves the anchor, but spans still count from the beginning of the subject: a
// match from offset 1 reports (1,3), not (0,2).
TEST(RegexAnchoring, StartPositionAsPatternMatchPos) {
  const regex::Regex re("ab");
  EXPECT_EQ(span_of(re.match("xab", 1)), (Span{1, 3}));
  EXPECT_FALSE(re.match("xab", 0));
  EXPECT_EQ(span_of(re.fullmatch("xab", 1)), (Span{1, 3}));
}

TEST(RegexGroups, GroupThatDidNotTakePartIsNoneNotEmpty) {
  const regex::Regex optional_group("(a)(x)?");
  const auto m = optional_group.match("ab");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->group(1), std::optional<std::string_view>("a"));
  EXPECT_EQ(m->group(2), std::nullopt);
  // A group that took no part has no position either, so its start is npos.
  EXPECT_EQ(m->start(2), std::string_view::npos);

  // With the question mark inside the parentheses the group does take part and matches nothing,
  // which gives an empty string instead of nullopt.
  const regex::Regex empty_group("(a)(x?)");
  const auto e = empty_group.match("ab");
  ASSERT_TRUE(e);
  EXPECT_EQ(e->group(2), std::optional<std::string_view>(""));

  const regex::Regex named("(?P<name>[A-Z]+)=(?P<value>\\w*)");
  const auto n = named.search("  DSN=X");
  ASSERT_TRUE(n);
  EXPECT_EQ(n->group("name"), std::optional<std::string_view>("DSN"));
  EXPECT_EQ(n->group("value"), std::optional<std::string_view>("X"));
  // The whole match is not counted as a group.
  EXPECT_EQ(n->group_count(), 2u);
  // An unknown name is a caller's mistake and throws; nullopt is kept for groups that exist but
  // took no part.
  EXPECT_THROW((void)n->group("missing"), std::invalid_argument);
}

// Python's \s matches the characters 1C to 1F in a str, PCRE2's does not, so the wrapper has to
// add them, inside classes and in the negated forms as well. Subjects are UTF-8: C2 A0 is one
// character, and a single \s must cover both bytes for fullmatch to succeed.
TEST(RegexClasses, BackslashSCoversTheInformationSeparators) {
  struct Case {
    std::string_view pattern, subject;
    bool full;
  };
  const Case cases[] = {
      {"\\s", "\x1c", true},     {"\\s", "\x1f", true},
      {"[\\s]", "\x1d", true},   {"[\\s,]", ",", true},
      {"\\S", "\x1e", false},    {"[^\\s]", "\x1c", false},
      {"\\s", "\xC2\xA0", true}, {"\\s", "\xE3\x80\x80", true},  // U+00A0, U+3000
      {"\\s", "\xC2\x85", true}, {"\\S", "a", true},
      {"\\s", "a", false},       {"\\w+", "\xC3\xA9t\xC3\xA9", true},  // Unicode word characters
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " on " + std::string(c.subject));
    EXPECT_EQ(regex::Regex(c.pattern).fullmatch(c.subject).has_value(), c.full);
  }
}

// Python's \Z matches at the very end alone, whereas PCRE2's also matches before a final newline.
// The dollar sign keeps that looser meaning in both.
TEST(RegexAnchors, BackslashZIsTheVeryEnd) {
  EXPECT_FALSE(regex::Regex("a\\Z").search("a\n"));
  EXPECT_TRUE(regex::Regex("a$").search("a\n"));
  EXPECT_TRUE(regex::Regex("a\\Z").search("a"));
}

// Offset 4 is the end of the subject, after the last newline. Python's caret matches there in
// multiline mode, while PCRE2 by default does not.
TEST(RegexAnchors, MultilineCaretMatchesAfterAFinalNewline) {
  const regex::Regex re("^", regex::MULTILINE);
  std::vector<std::size_t> starts;
  for (const auto& m : re.find_all("a\nb\n")) starts.push_back(m.start());
  EXPECT_EQ(starts, (std::vector<std::size_t>{0, 2, 4}));
  // Requiring a character after the caret confirms the ordinary line starts, 0 and 3.
  const regex::Regex word("^\\w", regex::MULTILINE);
  EXPECT_EQ(spans(word, "ab\ncd"), (std::vector<Span>{{0, 1}, {3, 4}}));
}

// On "axb" there is an empty match at 0, then x at (1,2). An empty match directly after a
// non-empty one is allowed, hence (2,2), and the end gives (3,3). Over non-ASCII text an empty
// match must advance by a whole character, not by a byte. The substitution puts one dash for each
// of the four matches around the kept a and b.
TEST(RegexIteration, EmptyMatchesAsFinditer) {
  // [m.span() for m in re.finditer(r"x*", s)]
  EXPECT_EQ(spans(regex::Regex("x*"), "axb"), (std::vector<Span>{{0, 0}, {1, 2}, {2, 2}, {3, 3}}));
  // "\u00e9x\u00e9": code-point spans (0,0) (1,2) (2,2) (3,3) are these byte spans
  EXPECT_EQ(spans(regex::Regex("x*"), "\xC3\xA9x\xC3\xA9"), (std::vector<Span>{{0, 0}, {2, 3}, {3, 3}, {5, 5}}));
  EXPECT_EQ(spans(regex::Regex("x*"), ""), (std::vector<Span>{{0, 0}}));
  EXPECT_EQ(regex::Regex("x*").sub("axb", [](const regex::Match&) { return std::string("-"); }), "-a--b-");
}

TEST(RegexIteration, SplitAndSubAsPythonRe) {
  std::vector<std::string> parts;
  for (auto p : regex::Regex(",\\s*").split("a, b,c")) parts.emplace_back(p);
  EXPECT_EQ(parts, (std::vector<std::string>{"a", "b", "c"}));
  // The optional period is part of the match, so "&HLQ..DATA" loses one of its two periods, and
  // "&X" matches at the end without one.
  const regex::Regex amp("&([A-Z]+)\\.?");
  EXPECT_EQ(amp.sub("DSN=&HLQ..DATA&X", [](const regex::Match& m) { return "<" + std::string(*m.group(1)) + ">"; }),
            "DSN=<HLQ>.DATA<X>");
}

TEST(RegexFlags, IgnorecaseAndVerbose) {
  EXPECT_TRUE(regex::Regex("pgm=", regex::IGNORECASE).matches("PGM=X"));
  // A comment at the end of a verbose pattern must not swallow the fullmatch anchor.
  const regex::Regex verbose("a  b # trailing comment", regex::VERBOSE);
  // Blanks in a verbose pattern are ignored, so "a  b" means "ab".
  EXPECT_TRUE(verbose.fullmatch("ab"));
  EXPECT_FALSE(verbose.fullmatch("abc"));
}

TEST(RegexErrors, BadPatternAndBadSubjectAreErrorsNotNoMatch) {
  EXPECT_THROW(regex::Regex("(unclosed"), std::invalid_argument);
  const regex::Regex re("a");
  // The literal is split because a hex escape takes as many hex digits as follow, and the letter a
  // is one. FF cannot occur in UTF-8, so the search throws and does not report a miss.
  EXPECT_THROW((void)re.search("\xFF"
                               "a"),
               std::runtime_error);
}

TEST(RegexTranslation, PythonClassesBecomePcre2) {
  struct Case {
    std::string_view python, pcre2;
  };
  // Outside a class the shorthand becomes a class of its own; inside one its members are added
  // without new brackets. The scan must therefore know where a class ends: a ']' directly after
  // '[' or '[^' does not close it.
  const Case cases[] = {
      {"\\s", "[\\s\\x{1c}-\\x{1f}]"},
      {"\\S", "[^\\s\\x{1c}-\\x{1f}]"},
      {"[\\s,]", "[\\s\\x{1c}-\\x{1f},]"},
      {"\\Z", "\\z"},
      {"\\\\s", "\\\\s"},                   // an escaped backslash followed by a plain s
      {"[]\\s]", "[]\\s\\x{1c}-\\x{1f}]"},  // ']' first in a class is a member
      {"[^]a]\\s", "[^]a][\\s\\x{1c}-\\x{1f}]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.python));
    EXPECT_EQ(regex::translate_python_pattern(c.python), c.pcre2);
  }
}

TEST(RegexSubject, OneCheckServesEveryCallOverOneText) {
  const regex::Regex word("[A-Z]+");
  const std::string text = "AB \xC3\xA9 CD EF";
  // The text is checked once, here, and the searches below reuse the result.
  const regex::Subject subject(text);
  std::vector<Span> found;
  std::size_t pos = 0;
  // The loop ends because the pattern needs at least one letter, so each match moves pos forward.
  // The accented character fills bytes 3 and 4, which puts CD at 6.
  while (auto m = word.search(subject, pos)) {
    found.emplace_back(m->start(), m->end());
    pos = m->end();
  }
  EXPECT_EQ(found, (std::vector<Span>{{0, 2}, {6, 8}, {9, 11}}));
  EXPECT_EQ(span_of(word.match(subject, 6)), (Span{6, 8}));
  EXPECT_EQ(span_of(word.fullmatch(regex::Subject("XYZ"))), (Span{0, 3}));
  // Offset 2 is a blank, and match does not move ahead to CD.
  EXPECT_FALSE(word.match(subject, 2));
}

TEST(RegexSubject, BadTextAndOffsetInsideACodePointAreErrors) {
  const regex::Regex re("a");
  EXPECT_THROW((void)re.search(regex::Subject("\xFF"
                                              "a")),
               std::runtime_error);
  // The bad byte lies before the offset: only the whole-text check sees it.
  EXPECT_THROW((void)re.search(regex::Subject("\xFF"
                                              "a"),
                               1),
               std::runtime_error);
  const regex::Subject accented(
      "\xC3\xA9"
      "a");
  // The accented character takes bytes 0 and 1, so offset 1 falls inside it and is an error;
  // offset 2 is the letter a.
  EXPECT_THROW((void)re.search(accented, 1), std::runtime_error);
  EXPECT_EQ(span_of(re.search(accented, 2)), (Span{2, 3}));
}

TEST(RegexTranslation, CaselessPatternsPairDottedAndDotlessIWithI) {
  struct Case {
    std::string_view python, pcre2;
  };
  const Case cases[] = {
      {"BIND", "B[Ii\\x{130}\\x{131}]ND"},
      {"[A-Z0-9]+", "[A-Z0-9\\x{130}\\x{131}]+"},
      {"[^A-H]", "[^A-H]"},  // holds no I
      {"[^a-z]", "[^a-z\\x{130}\\x{131}]"},
      {"(?P<id>X)(*SKIP)", "(?P<id>X)(*SKIP)"},  // names and verbs are no literals
      {"\\x{69}", "\\x{69}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.python));
    EXPECT_EQ(regex::translate_python_pattern(c.python, regex::IGNORECASE), c.pcre2);
  }
  // Without the flag the pattern passes through unchanged.
  EXPECT_EQ(regex::translate_python_pattern("BIND"), "BIND");
  const regex::Regex bind("^bind$", regex::IGNORECASE);
  for (std::string_view subject : {"BIND", "b\u0131nd", "B\u0130ND"}) EXPECT_TRUE(bind.matches(subject)) << subject;
}
