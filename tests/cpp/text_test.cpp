// The text helpers against the results Python's str gives for the same input
// (expected values taken from CPython 3.11).
#include "tolvane/text.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace text = tolvane::text;

namespace {

// Copies the views so that a result can be compared with a vector of strings and printed on
// failure.
std::vector<std::string> strings(const std::vector<std::string_view>& views) {
  return std::vector<std::string>(views.begin(), views.end());
}

}  // namespace

// Walks the whole code point range, so it catches a blank that is wrongly accepted as well as one
// that is missed.
TEST(TextSpace, ExactlyTheCodePointsOfStrIsspace) {
  // [c for c in range(0x110000) if chr(c).isspace()]
  const std::set<char32_t> python = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x1C,   0x1D,   0x1E,   0x1F,   0x20,
                                     0x85,   0xA0,   0x1680, 0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005, 0x2006,
                                     0x2007, 0x2008, 0x2009, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
  std::vector<char32_t> wrong;
  for (char32_t cp = 0; cp < 0x110000; ++cp) {
    if (text::is_space(cp) != (python.count(cp) == 1)) wrong.push_back(cp);
  }
  // The test for an empty list guards front(), which must not be called on an empty vector.
  EXPECT_TRUE(wrong.empty()) << "first disagreement at U+" << std::hex << (wrong.empty() ? 0 : wrong.front());
}

TEST(TextCase, FullMappingAsStrUpperAndLower) {
  struct Case {
    std::string_view in, upper, lower;
  };
  // A hex escape in C++ takes in all the hex digits that follow it. Literals are therefore split
  // where the next letter is a hex digit: "\x9F" followed by "e" in one piece would be read as a
  // single escape. The full mapping may change the length, so upper and lower cannot work in
  // place: U+FB00 takes three bytes and becomes the two bytes of "FF". In the sigma row, the
  // capital at the end of a word becomes U+03C2, while the one at its start becomes U+03C3.
  const Case cases[] = {
      {"abc XYZ 123", "ABC XYZ 123", "abc xyz 123"},
      {"stra\xC3\x9F"
       "e",
       "STRASSE",
       "stra\xC3\x9F"
       "e"},                                                            // U+00DF sharp s grows to SS
      {"\xEF\xAC\x80", "FF", "\xEF\xAC\x80"},                           // U+FB00 ff ligature
      {"\xC5\x89", "\xCA\xBCN", "\xC5\x89"},                            // U+0149
      {"\xC7\x85", "\xC7\x84", "\xC7\x86"},                             // U+01C5 titlecase digraph
      {"\xC3\xA9t\xC3\xA9", "\xC3\x89T\xC3\x89", "\xC3\xA9t\xC3\xA9"},  // accented e
      {"\xCE\xA3\xCE\x91\xCE\xA3 \xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3",
       "\xCE\xA3\xCE\x91\xCE\xA3 \xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3",
       "\xCF\x83\xCE\xB1\xCF\x82 \xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82"},  // final sigma
      {"\xC4\xB0", "\xC4\xB0", "i\xCC\x87"},                          // U+0130 lowers to i + U+0307
      {"", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.in));
    EXPECT_EQ(text::upper(c.in), c.upper);
    EXPECT_EQ(text::lower(c.in), c.lower);
  }
}

// The three functions share one notion of a blank and differ in the end they trim. In the second
// case, U+001C stays because it stands between two letters, while U+001F at the end is removed. A
// string made up of blanks ends up empty in all three.
TEST(TextStrip, BlanksAsStrStrip) {
  struct Case {
    std::string_view in, strip, lstrip, rstrip;
  };
  const Case cases[] = {
      {"  a b  ", "a b", "a b  ", "  a b"},
      {"\xC2\xA0 a\x1c"
       "b\x1f ",
       "a\x1c"
       "b",
       "a\x1c"
       "b\x1f ",
       "\xC2\xA0 a\x1c"
       "b"},                                                                 // U+00A0, U+001C/U+001F
      {"\xE3\x80\x80x\xE3\x80\x80", "x", "x\xE3\x80\x80", "\xE3\x80\x80x"},  // U+3000
      {"\xE2\x80\xA8\t\n", "", "", ""},                                      // U+2028
      {"\xC3\xA9", "\xC3\xA9", "\xC3\xA9", "\xC3\xA9"},                      // U+00E9 is not a blank
      {"", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.in));
    EXPECT_EQ(text::strip(c.in), c.strip);
    EXPECT_EQ(text::lstrip(c.in), c.lstrip);
    EXPECT_EQ(text::rstrip(c.in), c.rstrip);
  }
}

// A run of blanks counts as one separator, and blanks at either end give no empty word. Input that
// is empty or all blanks therefore gives no words, and first_word answers "" for it.
TEST(TextSplit, WhitespaceSplitAsStrSplit) {
  struct Case {
    std::string_view in;
    std::vector<std::string> words;
  };
  const Case cases[] = {
      {" a  b\tc\n", {"a", "b", "c"}},
      {" a\xE2\x80\xA8"
       "b\xC2\x85"
       "c",
       {"a", "b", "c"}},
      {"\xE3\x80\x80x\xE3\x80\x80y ", {"x", "y"}},
      {"a\x1c"
       "b",
       {"a", "b"}},
      {"   ", {}},
      {"", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.in));
    EXPECT_EQ(strings(text::split(c.in)), c.words);
    EXPECT_EQ(text::first_word(c.in), c.words.empty() ? "" : c.words.front());
  }
}

// Unlike the split on blanks, this one keeps empty pieces, and an empty input gives one empty
// piece instead of none. The third argument limits the number of cuts, not of pieces: with 1,
// "a,b,c" becomes "a" and "b,c".
TEST(TextSplit, SeparatorSplitAsStrSplitWithSep) {
  EXPECT_EQ(strings(text::split_on("a,,b", ",")), (std::vector<std::string>{"a", "", "b"}));
  EXPECT_EQ(strings(text::split_on("a,b,c", ",", 1)), (std::vector<std::string>{"a", "b,c"}));
  EXPECT_EQ(strings(text::split_on("", ",")), (std::vector<std::string>{""}));
  EXPECT_EQ(strings(text::split_on("a::b", "::")), (std::vector<std::string>{"a", "b"}));
}

// A break ends a line and does not start a new one, so "a\n\nb\n" has three lines and "\n" has
// one. The pair \r\n is a single break: in "\r\r\n" the first \r ends a line alone and the other
// two characters end the second. With true as second argument each line keeps its own break, so
// the pieces join up to the input again.
TEST(TextSplitlines, EveryBoundaryPythonKnows) {
  struct Case {
    std::string_view in;
    std::vector<std::string> lines, kept;
  };
  const Case cases[] = {
      {"a\nb\r\nc\rd", {"a", "b", "c", "d"}, {"a\n", "b\r\n", "c\r", "d"}},
      {"a\x0b"
       "b\x0c"
       "c\x1c"
       "d\x1d"
       "e\x1e"
       "f",
       {"a", "b", "c", "d", "e", "f"},
       {"a\x0b", "b\x0c", "c\x1c", "d\x1d", "e\x1e", "f"}},
      {"a\xC2\x85"
       "b\xE2\x80\xA8"
       "c\xE2\x80\xA9"
       "d",
       {"a", "b", "c", "d"},
       {"a\xC2\x85", "b\xE2\x80\xA8", "c\xE2\x80\xA9", "d"}},
      {"a\n\nb\n", {"a", "", "b"}, {"a\n", "\n", "b\n"}},
      {"\r\r\n", {"", ""}, {"\r", "\r\n"}},
      {"\n", {""}, {"\n"}},
      {"a\x1f"
       "b",
       {"a\x1f"
        "b"},
       {"a\x1f"
        "b"}},  // U+001F is a blank but not a line break
      {"", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.in));
    EXPECT_EQ(strings(text::splitlines(c.in)), c.lines);
    EXPECT_EQ(strings(text::splitlines(c.in, true)), c.kept);
  }
}

TEST(TextCodePoints, LengthsAndOffsetsCountCodePoints) {
  // The characters take 1, 2, 3, 4 and 1 bytes, 11 in all. They start at bytes 0, 1, 3, 6 and 10,
  // which gives the offsets expected below.
  const std::string_view s = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z";  // a, U+00E9, U+20AC, U+1F600, z
  EXPECT_EQ(text::length(s), 5u);
  EXPECT_EQ(text::byte_offset(s, 0), 0u);
  EXPECT_EQ(text::byte_offset(s, 2), 3u);
  EXPECT_EQ(text::byte_offset(s, 4), 10u);
  // An index past the end is held at the size of the string, so a caller may slice with the
  // result.
  EXPECT_EQ(text::byte_offset(s, 99), s.size());
  EXPECT_EQ(text::code_point_index(s, 6), 3u);
  EXPECT_EQ(text::prefix(s, 3), "a\xC3\xA9\xE2\x82\xAC");
  // The position is passed by reference and moved past the character read: from 1 to 3 for the two
  // bytes of U+00E9.
  std::size_t i = 1;
  EXPECT_EQ(text::next_code_point(s, i), U'\u00E9');
  EXPECT_EQ(i, 3u);
  // An invalid byte must still move the position on by one, or a loop over damaged input would not
  // end.
  std::size_t bad = 0;
  EXPECT_EQ(text::next_code_point("\xFF"
                                  "a",
                                  bad),
            U'\uFFFD');  // invalid byte: one at a time
  EXPECT_EQ(bad, 1u);
}

TEST(TextRepr, QuotesAndEscapesAsPythonRepr) {
  struct Case {
    std::string_view in, repr;
  };
  // Single quotes are the default. Double quotes are chosen when the text holds a single quote and
  // no double one, and with both present the single quote is escaped instead. The case with U+0000
  // gives its length because the zero byte would otherwise end the literal. Printable characters
  // beyond ASCII stay as they are, whereas U+0085, U+00A0 and U+2028 are escaped.
  const Case cases[] = {
      {"abc", "'abc'"},
      {"it's", "\"it's\""},
      {"a'b\"c", "'a\\'b\"c'"},
      {"back\\slash", "'back\\\\slash'"},
      {"\t\n\r", "'\\t\\n\\r'"},
      {std::string_view("\x00\x7f", 2), "'\\x00\\x7f'"},
      {"\xC2\x85\xC2\xA0\xE2\x80\xA8", "'\\x85\\xa0\\u2028'"},
      {"\xC3\xA9\xF0\x9F\x98\x80", "'\xC3\xA9\xF0\x9F\x98\x80'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.in));
    EXPECT_EQ(text::py_repr(c.in), c.repr);
  }
}

TEST(TextHelpers, SmallStrMethods) {
  // The second argument is a set of characters to trim from both ends, not a prefix or suffix.
  // That is why both opening parentheses go, although "()" names each just once.
  EXPECT_EQ(text::strip_chars("((A,B))", "()"), "A,B");
  EXPECT_EQ(text::strip_chars("()", "()"), "");
  EXPECT_EQ(text::replace_all("a&&b&&", "&&", "&"), "a&b&");
  EXPECT_EQ(text::join({"A", "B", "C"}, ", "), "A, B, C");
  EXPECT_EQ(text::join({}, ","), "");
  EXPECT_TRUE(text::is_ascii_digits("0123"));
  // An empty string has no digit and is refused, so a caller that gets true has at least one digit
  // to convert.
  EXPECT_FALSE(text::is_ascii_digits(""));
  EXPECT_FALSE(text::is_ascii_digits("\xD9\xA1"));  // U+0661: a digit to Python, not ASCII
  EXPECT_TRUE(text::starts_with_space("\xC2\xA0x"));
  EXPECT_FALSE(text::starts_with_space(""));
}
