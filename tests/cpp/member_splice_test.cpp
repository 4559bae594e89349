/*
 * Checks how INCLUDE statements in JCL text are recognised and replaced by member text, and how
 * members are looked up. Small loaders feed resolve_includes with fixed tables, endless chains,
 * wide fans or one repeated member, and several count or check the lookups made. The expansion
 * tests compare the resulting text, the collected names, the debug messages and the errors raised
 * at the limits. The last tests run the directory loader on temporary trees, some with links that
 * lead out of the base directory. The log sink, working directory and environment are
 * process-wide, so tests that change them reset them.
 */
#include "tolvane/member_splice.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <stdexcept>

#include "tolvane/errors.hpp"
#include "tolvane/log.hpp"

namespace fs = std::filesystem;
using tolvane::member_splice::DictMemberLoader;
using tolvane::member_splice::extract_include_member;
using tolvane::member_splice::IncludeMemberLoader;
using tolvane::member_splice::JCLLIBMemberLoader;
using tolvane::member_splice::Libraries;
using tolvane::member_splice::resolve_includes;

namespace {

// Counts the lookups and serves members from a table.
class TableLoader : public IncludeMemberLoader {
 public:
  TableLoader(std::initializer_list<std::pair<std::string, std::optional<std::string>>> members)
      : inner_(std::vector(members)) {}
  // Counts before delegating, so lookups that find nothing are included and a count of 0 proves
  // that the loader was never asked.
  std::optional<std::string> load_member(const std::string& name, const Libraries& libraries) const override {
    ++calls;
    names.push_back(name);
    return inner_.load_member(name, libraries);
  }
  // Mutable because load_member is const in the interface, yet has to record the call.
  mutable int calls = 0;
  mutable std::vector<std::string> names;

 private:
  DictMemberLoader inner_;
};

// Serves any name but BAD with a member that includes BAD, so the first lookup succeeds and the
// failure comes one level down, in the middle of an expansion.
class ThrowingLoader : public IncludeMemberLoader {
 public:
  std::optional<std::string> load_member(const std::string& name, const Libraries&) const override {
    if (name == "BAD") throw std::runtime_error("loader failed");
    return "// INCLUDE MEMBER=BAD\n";
  }
};

// Installs a recording sink for the test's lifetime.
class LogCapture {
 public:
  LogCapture() { tolvane::log::set_sink(&sink); }
  // Runs before the sink member is destroyed, so the logger never holds a pointer to a dead sink.
  // It sets no sink rather than the previous one, so captures must not be nested.
  ~LogCapture() { tolvane::log::set_sink(nullptr); }
  // Also checks the logger name and level of each record, so a test that compares messages covers
  // those two as well.
  std::vector<std::string> messages() const {
    std::vector<std::string> out;
    for (const auto& r : sink.records) {
      EXPECT_EQ(r.logger, "tolvane.member_splice");
      EXPECT_EQ(r.level, tolvane::log::Level::Debug);
      out.push_back(r.message);
    }
    return out;
  }
  tolvane::log::RecordingSink sink;
};

// A fresh directory that other users may traverse (the permission test runs
// a child as another user).
class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "member_splice_XXXXXX").string();
    // mkdtemp overwrites the XXXXXX in place, hence the modifiable string, and creates the
    // directory for its owner alone, hence the wider permissions set next.
    path_ = mkdtemp(pattern.data());
    fs::permissions(path_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
  }
  ~TempDir() {
    // The error_code form keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }
  void write(const fs::path& rel, const std::string& content) const {
    fs::create_directories((path_ / rel).parent_path());
    // The temporary stream is closed at the end of the statement, so the content is in the file
    // before a lookup follows. Binary mode keeps CR LF and non-UTF-8 bytes as given.
    std::ofstream(path_ / rel, std::ios::binary) << content;
  }

 private:
  fs::path path_;
};

// ---- recognising INCLUDE lines ---------------------------------------------

struct ExtractCase {
  const char* line;
  std::optional<std::string> member;
};

TEST(MemberSpliceExtract, RecognisesLabelsCaseParenthesesAndStops) {
  const std::vector<ExtractCase> cases = {
      {"//LBL INCLUDE MEMBER=MEMBER1", "MEMBER1"},
      {"// INCLUDE MEMBER=MEMBER1", "MEMBER1"},
      {"//INCLUDE MEMBER=MEMBER1", "MEMBER1"},
      {"//LBL INCLUDE MEMBER=(MEMBER1)", "MEMBER1"},
      {"//lbl include member=member1", "MEMBER1"},
      {"//LBL INCLUDE MEMBER=MEMBER1,X", "MEMBER1"},
      {"//LBL INCLUDE MEMBER=MEMBER1   SHARED SETUP", "MEMBER1"},
      {"//LBL INCLUDE MEMBER= MEMBER1", "MEMBER1"},
      {"//LBL\tINCLUDE\tMEMBER=MEMBER1\tX", "MEMBER1"},
      {"//LBL INCLUDE MEMBER=MEMBER1\r\n", "MEMBER1"},
      {"//LBL INCLUDE XMEMBER=ABC", "ABC"},  // a plain substring anywhere in the operands
      {"//LBL INCLUDE MEMBER=A\xC3\xA9", "A\xC3\x89"},
      {"//* INCLUDE MEMBER=X", std::nullopt},
      {" // INCLUDE MEMBER=X", std::nullopt},
      {"/* INCLUDE MEMBER=X", std::nullopt},
      {"//STEP1 EXEC PGM=INCLUDE", std::nullopt},
      {"//LBL INCLUDE", std::nullopt},
      {"//LBL INCLUDE   ", std::nullopt},
      {"//LBL INCLUDE MEMBER=", std::nullopt},
      {"//LBL INCLUDE MEMBER=()", std::nullopt},
      {"//LBL INCLUDE MEMBER=( X)", std::nullopt},
      {"//LBL INCLUDE PARMS=X", std::nullopt},
      {"//", std::nullopt},
      {"//   ", std::nullopt},
      {"//LBL", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(extract_include_member(c.line), c.member) << c.line;
}

TEST(MemberSpliceExtract, PositionInUpperCasedTextAppliesToTextAsWritten) {
  // "ß" upper-cases to two letters, so the position found in the upper-cased
  // operands falls one character later in the text as written.
  EXPECT_EQ(extract_include_member("// INCLUDE \xC3\x9FMEMBER=ABC"), "BC");
}

// ---- expansion ---------------------------------------------------------------

TEST(MemberSpliceResolve, TextWithoutIncludeKeepsEveryLineEnd) {
  TableLoader loader({{"COMMON", "X\n"}});
  // CR, vertical tab, form feed and the two-byte next-line character must all come back unchanged.
  // The literals are split because b, c and d are hex digits, which the \x escape before them
  // would otherwise swallow.
  for (const std::string text : {"a\r\nb\rc", "//S EXEC PGM=X\n//DD DD *\n",
                                 "a\x0b"
                                 "b\x0c"
                                 "c\xc2\x85"
                                 "d",
                                 ""}) {
    EXPECT_EQ(resolve_includes(text, loader), text);
  }
  EXPECT_EQ(loader.calls, 0);
}

TEST(MemberSpliceResolve, DepthLimitZeroNeverAsksTheLoader) {
  TableLoader loader({{"COMMON", "X\n"}});
  const std::string text = "// INCLUDE MEMBER=COMMON\n";
  EXPECT_EQ(resolve_includes(text, loader, std::nullopt, 0), text);
  // The last argument is the depth to start from. A member is expanded only while the depth is
  // below the limit, so 8 against 8 leaves no level, just as 0 against 0 does above.
  EXPECT_EQ(resolve_includes(text, loader, std::nullopt, 8, 8), text);
  EXPECT_EQ(loader.calls, 0);
}

struct SpliceCase {
  const char* name;
  std::string text;
  std::string expected;
};

// The line end of the INCLUDE line goes with the line, and a member that does not end in a line
// feed gets one. That is why an empty member leaves an empty line, a CR LF after the statement
// becomes a bare LF, and a member ending in a lone CR ends up with CR LF.
TEST(MemberSpliceResolve, ReplacesIncludeLinesWholeAndEndsMembersWithLineFeed) {
  TableLoader loader(
      {{"ONE", "//X DD DUMMY"}, {"TWO", "//Y DD DUMMY\n"}, {"EMPTY", ""}, {"CRLF", "A\r\nB\r\n"}, {"LASTCR", "A\r"}});
  const std::vector<SpliceCase> cases = {
      {"no line end in member", "// INCLUDE MEMBER=ONE\n", "//X DD DUMMY\n"},
      {"member keeps its own line feed", "// INCLUDE MEMBER=TWO\n", "//Y DD DUMMY\n"},
      {"empty member", "A\n// INCLUDE MEMBER=EMPTY\nB\n", "A\n\nB\n"},
      {"crlf include line replaced whole", "A\r\n// INCLUDE MEMBER=ONE\r\nB\r\n", "A\r\n//X DD DUMMY\nB\r\n"},
      {"member with crlf ends kept", "// INCLUDE MEMBER=CRLF\n", "A\r\nB\r\n"},
      {"member ending in lone cr", "// INCLUDE MEMBER=LASTCR\n", "A\r\n"},
      {"last include without line end", "A\n// INCLUDE MEMBER=ONE", "A\n//X DD DUMMY\n"},
      {"include line ended by form feed", "// INCLUDE MEMBER=ONE\x0c", "//X DD DUMMY\n"},
      {"two members in a row", "// INCLUDE MEMBER=ONE\n// INCLUDE MEMBER=TWO\n", "//X DD DUMMY\n//Y DD DUMMY\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(resolve_includes(c.text, loader), c.expected) << c.name;
}

TEST(MemberSpliceResolve, MissingMemberLeavesLineAndLogsOnce) {
  TableLoader loader({{"ONE", "X"}});
  LogCapture log;
  const std::string text = "A\n// INCLUDE MEMBER=NOPE \r\nB";
  // The whole line stays, including the blank and the CR LF after the name, while the message
  // quotes the name without them.
  EXPECT_EQ(resolve_includes(text, loader), text);
  EXPECT_EQ(log.messages(), std::vector<std::string>{"INCLUDE member 'NOPE' not found; leaving statement intact"});
}

// An empty string is a member that was found, unlike nullopt, so it is spliced as one line feed,
// reported to the collector and logged as resolved. The collector gets the upper-cased name, not
// the spelling in the source.
TEST(MemberSpliceResolve, EmptyMemberIsCollectedAndLoggedAsResolved) {
  TableLoader loader({{"EMPTY", ""}});
  LogCapture log;
  std::vector<std::string> collected;
  const auto out = resolve_includes("// INCLUDE MEMBER=empty\n", loader, std::nullopt, 8, 0,
                                    [&](const std::string& name) { collected.push_back(name); });
  EXPECT_EQ(out, "\n");
  EXPECT_EQ(collected, std::vector<std::string>{"EMPTY"});
  EXPECT_EQ(log.messages(), std::vector<std::string>{"resolved INCLUDE member 'EMPTY' (depth 0)"});
}

// Member M<i> holds one line and includes M<i+1>, without end.
class ChainLoader : public IncludeMemberLoader {
 public:
  std::optional<std::string> load_member(const std::string& name, const Libraries& /*libraries*/) const override {
    ++calls;
    // For M1 this yields M2, so the member reads "//M1 DD DUMMY" followed by an INCLUDE of M2. No
    // name ever repeats, so the chain is no cycle and only the depth limit ends it.
    const std::string next = "M" + std::to_string(std::stoll(name.substr(1)) + 1);
    return "//" + name + " DD DUMMY\n// INCLUDE MEMBER=" + next + "\n";
  }
  mutable std::int64_t calls = 0;
};

TEST(MemberSpliceResolve, ChainStopsAtDepthLimit) {
  ChainLoader loader;
  LogCapture log;
  std::vector<std::string> collected;
  const auto out = resolve_includes("// INCLUDE MEMBER=M1\n", loader, std::nullopt, 8, 0,
                                    [&](const std::string& name) { collected.push_back(name); });
  std::string expected;
  std::vector<std::string> names;
  std::vector<std::string> depths;
  // With a limit of 8, M1 to M8 are expanded at depths 0 to 7.
  for (int i = 1; i <= 8; ++i) {
    expected += "//M" + std::to_string(i) + " DD DUMMY\n";
    names.push_back("M" + std::to_string(i));
    depths.push_back("resolved INCLUDE member 'M" + std::to_string(i) + "' (depth " + std::to_string(i - 1) + ")");
  }
  // M9 would need depth 8, so its INCLUDE line stays in the text, with no message and no collected
  // name for it.
  expected += "// INCLUDE MEMBER=M9\n";
  EXPECT_EQ(out, expected);
  EXPECT_EQ(collected, names);
  EXPECT_EQ(log.messages(), depths);
}

struct CycleCase {
  const char* label;
  // Holds no copy of the pairs. The arrays behind the lists live as long as the cases because the
  // aggregate is initialised directly with braces; filling this field from a temporary list later
  // would leave it dangling.
  std::initializer_list<std::pair<std::string, std::optional<std::string>>> members;
  const char* message;
};

// A member met again while it is being expanded would repeat at every level
// down to the depth limit (k includes of itself give k^8 copies).
TEST(MemberSpliceResolve, MemberIncludingItselfIsAnError) {
  // The reported path starts at the member that repeats, not at the outermost one: in the second
  // case A only leads into the cycle, so the message runs from B to B. The line in the message is
  // that of the INCLUDE that closes the cycle, counted within its own member.
  const CycleCase cases[] = {
      {"directly",
       {{"A", "//A DD DUMMY\n// INCLUDE MEMBER=A\n"}},
       "INCLUDE member A includes itself: A -> A (line 2 of member A)"},
      {"through others",
       {{"A", "// INCLUDE MEMBER=B\n"}, {"B", "//B DD DUMMY\n// INCLUDE MEMBER=C\n"}, {"C", "// INCLUDE MEMBER=B\n"}},
       "INCLUDE member B includes itself: B -> C -> B (line 1 of member C)"},
  };
  for (const auto& c : cases) {
    TableLoader loader(c.members);
    try {
      (void)resolve_includes("//J JOB\n//* x\n// INCLUDE MEMBER=A\n//S EXEC PGM=X\n", loader);
      ADD_FAILURE() << c.label << ": no error";
    } catch (const tolvane::errors::JCLSyntaxError& e) {
      EXPECT_EQ(e.message(), c.message) << c.label;
      // The error's own line number refers to the source text: the INCLUDE of A is its third line
      // in both cases, however deep the cycle lies.
      EXPECT_EQ(e.line_number(), 3) << c.label;
    }
  }
}

TEST(MemberSpliceResolve, SameMemberTwiceWithoutCycleIsSpliced) {
  TableLoader loader({{"A", "// INCLUDE MEMBER=C\n// INCLUDE MEMBER=C\n"}, {"C", "c\n"}});
  // C is included twice by A and once by the source, but each copy is finished before the next
  // begins. Only a member still being expanded makes a cycle, so three copies come out.
  EXPECT_EQ(resolve_includes("// INCLUDE MEMBER=A\n// INCLUDE MEMBER=C\n", loader), "c\nc\nc\n");
}

// Eight members, each included eight times by the one before: 8^7 INCLUDE
// lines at the last level, far beyond the bound.
TEST(MemberSpliceResolve, FanOutPastTheBoundIsAnError) {
  class FanOut : public IncludeMemberLoader {
   public:
    std::optional<std::string> load_member(const std::string& name, const Libraries& /*libraries*/) const override {
      // The digit in the name is the level. F1 to F7 each hold eight INCLUDE lines for the next
      // level, and F8 holds the single DD line that ends the fan.
      const int level = name[1] - '0';
      if (level == 8) return "//X DD DUMMY\n";
      std::string text;
      for (int i = 0; i < 8; ++i) text += "// INCLUDE MEMBER=F" + std::to_string(level + 1) + "\n";
      return text;
    }
  } loader;
  try {
    (void)resolve_includes("//J JOB\n// INCLUDE MEMBER=F1\n", loader, std::nullopt, 10);
    ADD_FAILURE() << "no error";
  } catch (const tolvane::errors::JCLSyntaxError& e) {
    EXPECT_EQ(e.line_number(), 2);
    EXPECT_NE(e.message().find("INCLUDE expansion grows past 131072 bytes beyond the source"), std::string::npos)
        << e.message();
  }
}

// One member included by every line after `padding` bytes of comments;
// counts the bytes it hands out.
class RepeatedMember : public IncludeMemberLoader {
 public:
  // The closing line feed makes the member exactly member_bytes long, and the expansion has none
  // to add. The size must be at least 1, since 0 - 1 would wrap around.
  explicit RepeatedMember(std::size_t member_bytes) : text_(member_bytes - 1, 'X') { text_ += '\n'; }
  std::optional<std::string> load_member(const std::string& /*name*/, const Libraries& /*libraries*/) const override {
    // Adds the size on every lookup, so repeated copies count each time and the total shows how
    // far the expansion got before it was refused.
    loaded += text_.size();
    return text_;
  }
  mutable std::size_t loaded = 0;

 private:
  std::string text_;
};

// Comment lines are 4 + 75 + 1 = 80 bytes and are added until the padding is reached, so the
// padding may be exceeded by up to 79 bytes. Each INCLUDE line is 20 bytes. For example, a padding
// of 2048 gives 8 + 26 * 80 = 2088 bytes before the first INCLUDE.
std::string padded_source(std::size_t padding, std::size_t includes) {
  std::string source = "//J JOB\n";
  while (source.size() < padding) source += "//* " + std::string(75, 'C') + "\n";
  for (std::size_t i = 0; i < includes; ++i) source += "// INCLUDE MEMBER=M\n";
  return source;
}

struct GrowthCase {
  std::size_t padding;   // comment bytes before the INCLUDE lines
  std::size_t includes;  // INCLUDE lines, each of a 2 KiB member
  bool sized_bound;      // the bound is twice what was read, not 128 KiB
};

class MemberSpliceGrowth : public ::testing::TestWithParam<GrowthCase> {};

// The expansion may add twice what it read (the source and the member),
// at least 128 KiB: a source expands to no more than three times its size
// or 192 KiB, whatever statements its members hold.
TEST_P(MemberSpliceGrowth, StopsAtTheBoundOfWhatItRead) {
  const GrowthCase& growth = GetParam();
  const RepeatedMember loader(2048);
  const std::string source = padded_source(growth.padding, growth.includes);
  // What was read is the source plus one copy of the member, since later copies of the same member
  // are growth.
  const std::size_t bound = growth.sized_bound ? 2 * (source.size() + 2048) : std::size_t{128} << 10;
  try {
    (void)resolve_includes(source, loader);
    ADD_FAILURE() << "no error for a source of " << source.size() << " bytes";
  } catch (const tolvane::errors::JCLSyntaxError& e) {
    EXPECT_NE(e.message().find("INCLUDE expansion grows past " + std::to_string(bound) + " bytes"), std::string::npos)
        << e.message();
  }
  // Each INCLUDE line replaced counts as if it stayed; the first copy is
  // read, and the copy that passes the bound is loaded before it is refused.
  EXPECT_LE(loader.loaded, bound + source.size() + 2 * 2048);
  // The lower limit catches a refusal that comes too early: the copies loaded must come within one
  // member of the bound.
  EXPECT_GE(loader.loaded, bound - 2048);
}

// The first two sources stay under the 128 KiB floor: 3000 INCLUDE lines make 60008 bytes, and 2 *
// (60008 + 2048) = 124112 is below 131072. The third has 67408 bytes, so its bound is 2 * (67408 +
// 2048) = 138912, just above the floor. Changing the padding or the counts can move a case across
// that border, and sized_bound must then follow.
INSTANTIATE_TEST_SUITE_P(SourceSizes, MemberSpliceGrowth,
                         ::testing::Values(GrowthCase{0, 3000, false}, GrowthCase{40 << 10, 600, false},
                                           GrowthCase{64 << 10, 90, true}, GrowthCase{96 << 10, 150, true},
                                           GrowthCase{256 << 10, 3000, true}));

struct ReadOnceCase {
  const char* label;
  std::size_t member_bytes;
  std::size_t includes;
  bool accepted;
};

// What a member adds the first time is input, read as the source is; only
// what the expansion splices beyond that counts against the bound: twice
// what was read, the 2 KB source and the member, at least 128 KiB.
TEST(MemberSpliceResolve, MemberReadOnceIsInputNotGrowth) {
  // The first copy is input, so n copies count as n - 1. Three of 1.5 MiB add 3145728 bytes
  // against a bound of 3150024 and pass, while a fourth goes over. For the small members the floor
  // of 131072 decides: 28 * 4608 = 129024 fits and 29 * 4608 = 133632 does not.
  const ReadOnceCase cases[] = {
      {"1.5 MiB member once", 1536 << 10, 1, true},        {"1.5 MiB member three times", 1536 << 10, 3, true},
      {"1.5 MiB member four times", 1536 << 10, 4, false}, {"40 KiB member three times", 40 << 10, 3, true},
      {"40 KiB member five times", 40 << 10, 5, false},    {"4.5 KiB member 29 times", 4608, 29, true},
      {"4.5 KiB member 30 times", 4608, 30, false},
  };
  for (const auto& c : cases) {
    const RepeatedMember loader(c.member_bytes);
    const std::string source = padded_source(2048, c.includes);
    const std::size_t bound = std::max(std::size_t{128} << 10, 2 * (source.size() + c.member_bytes));
    try {
      const std::string out = resolve_includes(source, loader);
      EXPECT_TRUE(c.accepted) << c.label << ": no error";
      // Each 20-byte INCLUDE line, line feed included, gives way to one full copy of the member,
      // and nothing else changes.
      EXPECT_EQ(out.size(), source.size() - c.includes * 20 + c.includes * c.member_bytes) << c.label;
    } catch (const tolvane::errors::JCLSyntaxError& e) {
      EXPECT_FALSE(c.accepted) << c.label << ": " << e.message();
      EXPECT_NE(e.message().find("INCLUDE expansion grows past " + std::to_string(bound) + " bytes"), std::string::npos)
          << e.message();
      // It stops before splicing more than the bound beyond what it read.
      EXPECT_LE(loader.loaded, bound + 2 * c.member_bytes + source.size()) << c.label;
    }
  }
}

// C is reported when it is met inside A, before the expansion goes on to B, so the names follow
// the order in which the text is spliced.
TEST(MemberSpliceResolve, CollectsDepthFirstInTextOrder) {
  TableLoader loader({{"A", "a1\n// INCLUDE MEMBER=C\na2\n"}, {"B", "b\n"}, {"C", "c"}});
  std::vector<std::string> collected;
  const auto out = resolve_includes("// INCLUDE MEMBER=A\n// INCLUDE MEMBER=B\n", loader, std::nullopt, 8, 0,
                                    [&](const std::string& name) { collected.push_back(name); });
  EXPECT_EQ(out, "a1\nc\na2\nb\n");
  EXPECT_EQ(collected, (std::vector<std::string>{"A", "C", "B"}));
}

TEST(MemberSpliceResolve, LibrariesReachEveryNestedLookup) {
  class LibraryCheck : public IncludeMemberLoader {
   public:
    std::optional<std::string> load_member(const std::string& name, const Libraries& libraries) const override {
      // Checked on each call, so the lookup of INNER, made from within OUTER, must get the same
      // list as the first one.
      EXPECT_EQ(libraries, (Libraries{{"SYS1.JCLLIB"}}));
      return name == "OUTER" ? "// INCLUDE MEMBER=INNER\n" : "x\n";
    }
  } loader;
  EXPECT_EQ(resolve_includes("// INCLUDE MEMBER=OUTER\n", loader, Libraries{{"SYS1.JCLLIB"}}), "x\n");
}

// Recognition works line by line: the first line has no operand and the second no INCLUDE, so the
// loader is not asked.
TEST(MemberSpliceResolve, ContinuedIncludeIsNotRecognised) {
  TableLoader loader({{"X", "member\n"}});
  const std::string text = "//LBL INCLUDE\n//         MEMBER=X\n";
  EXPECT_EQ(resolve_includes(text, loader), text);
  EXPECT_EQ(loader.calls, 0);
}

TEST(MemberSpliceResolve, LoaderFailureEndsExpansionAndKeepsCollectedNames) {
  ThrowingLoader loader;
  std::vector<std::string> collected;
  // GOOD is found and reported before its text leads to BAD, whose lookup throws. The loader's
  // exception reaches the caller, and the name already collected stays.
  EXPECT_THROW((void)resolve_includes("// INCLUDE MEMBER=GOOD\n", loader, std::nullopt, 8, 0,
                                      [&](const std::string& name) { collected.push_back(name); }),
               std::runtime_error);
  EXPECT_EQ(collected, std::vector<std::string>{"GOOD"});
}

TEST(MemberSpliceResolve, DeepLimitNeedsNoNativeStack) {
  ChainLoader loader;
  // A native stack frame per level would run out at this depth, so the open levels must be kept
  // elsewhere.
  const std::int64_t limit = 300000;
  // Each member of the chain is read once: input, not growth.
  const auto out = resolve_includes("// INCLUDE MEMBER=M1\n", loader, std::nullopt, limit);
  // The two last lines are 19 + 26 = 45 bytes long. M300001 stays an INCLUDE line and is not
  // looked up, which is why the number of calls equals the limit.
  EXPECT_EQ(out.rfind("//M300000 DD DUMMY\n// INCLUDE MEMBER=M300001\n"), out.size() - 45);
  EXPECT_EQ(loader.calls, limit);
}

// ---- in-memory loader ------------------------------------------------------

TEST(MemberSpliceDictLoader, UpperCasedKeysLaterKeyWins) {
  // A member given as nullopt behaves like one that is not in the table. The library list has no
  // effect on this loader.
  DictMemberLoader loader({{"common", "//X DD DUMMY"}, {"gone", std::nullopt}});
  for (const char* name : {"Common", "COMMON", "common"}) {
    EXPECT_EQ(loader.load_member(name, std::nullopt), "//X DD DUMMY");
    EXPECT_EQ(loader.load_member(name, Libraries{{"ANY.LIB"}}), "//X DD DUMMY");
  }
  EXPECT_EQ(loader.load_member("GONE", std::nullopt), std::nullopt);
  EXPECT_EQ(loader.load_member("MISSING", std::nullopt), std::nullopt);
  // Both keys become ABC, so the order in the list decides which text remains.
  EXPECT_EQ(DictMemberLoader({{"abc", "lower"}, {"ABC", "upper"}}).load_member("abc", std::nullopt), "upper");
  EXPECT_EQ(DictMemberLoader({{"ABC", "upper"}, {"abc", "lower"}}).load_member("abc", std::nullopt), "lower");
}

// ---- library directory loader ------------------------------------------------

std::vector<std::string> relative(const std::vector<fs::path>& paths, const fs::path& base) {
  std::vector<std::string> out;
  // Compares the paths as text only, so /lib/base need not exist.
  for (const auto& p : paths) out.push_back(p.lexically_relative(base).generic_string());
  return out;
}

// Each library is tried first with its dots as directory levels, then as one directory name, and
// the base directory comes last. Every place is tried with .jcl, .JCL and no extension. The member
// name is upper-cased, but the library name keeps its case.
TEST(MemberSpliceLibraryLoader, CandidateOrder) {
  const fs::path base = "/lib/base";
  JCLLIBMemberLoader loader(base);
  EXPECT_EQ(relative(loader.candidate_paths("common", Libraries{{"SYS1.JCLLIB"}}), base),
            (std::vector<std::string>{"SYS1/JCLLIB/COMMON.jcl", "SYS1/JCLLIB/COMMON.JCL", "SYS1/JCLLIB/COMMON",
                                      "SYS1.JCLLIB/COMMON.jcl", "SYS1.JCLLIB/COMMON.JCL", "SYS1.JCLLIB/COMMON",
                                      "COMMON.jcl", "COMMON.JCL", "COMMON"}));
  // Without a dot both forms of the library name are the same directory, and the repeated
  // candidates are kept.
  EXPECT_EQ(relative(loader.candidate_paths("x", Libraries{{"PROCLIB"}}), base),
            (std::vector<std::string>{"PROCLIB/X.jcl", "PROCLIB/X.JCL", "PROCLIB/X", "PROCLIB/X.jcl", "PROCLIB/X.JCL",
                                      "PROCLIB/X", "X.jcl", "X.JCL", "X"}));
  const std::vector<std::string> base_only = {"X.jcl", "X.JCL", "X"};
  EXPECT_EQ(relative(loader.candidate_paths("x", std::nullopt), base), base_only);
  EXPECT_EQ(relative(loader.candidate_paths("x", Libraries{std::vector<std::string>{}}), base), base_only);
  const auto mixed = relative(loader.candidate_paths("m", Libraries{{"sys1.proclib", "B"}}), base);
  // Two libraries with six candidates each plus three in the base make 15, so B starts at index 6
  // only when its repeats are ignored: its first six entries run from 6 to 11.
  EXPECT_EQ(mixed.size(), 15u);
  EXPECT_EQ(mixed[0], "sys1/proclib/M.jcl");
  EXPECT_EQ(mixed[3], "sys1.proclib/M.jcl");
  EXPECT_EQ(mixed[6], "B/M.jcl");
}

// The files are added from the lowest priority to the highest, so each new one must take over from
// the last. The same loader has to see them, which rules out keeping results between separate
// load_member calls.
TEST(MemberSpliceLibraryLoader, FirstReadableCandidateWins) {
  TempDir dir;
  JCLLIBMemberLoader loader(dir.path());
  const Libraries libs{{"SYS1.JCLLIB"}};
  dir.write("COMMON.jcl", "base\n");
  EXPECT_EQ(loader.load_member("common", libs), "base\n");
  dir.write("SYS1.JCLLIB/COMMON", "verbatim bare\n");
  EXPECT_EQ(loader.load_member("common", libs), "verbatim bare\n");
  dir.write("SYS1/JCLLIB/COMMON.JCL", "nested upper\n");
  EXPECT_EQ(loader.load_member("common", libs), "nested upper\n");
  dir.write("SYS1/JCLLIB/COMMON.jcl", "nested lower\n");
  EXPECT_EQ(loader.load_member("common", libs), "nested lower\n");
  EXPECT_EQ(loader.load_member("common", std::nullopt), "base\n");
}

TEST(MemberSpliceLibraryLoader, NamesCaseDirectoriesAndEmptyFiles) {
  TempDir dir;
  JCLLIBMemberLoader loader(dir.path());
  dir.write("lower.jcl", "x");
  // The lookup asks for LOWER, so a file stored in lower case is not found. This relies on a file
  // system that tells case apart.
  EXPECT_EQ(loader.load_member("lower", std::nullopt), std::nullopt);
  // A directory may bear a candidate's name; it is passed over and the next spelling is tried.
  fs::create_directories(dir.path() / "LIB" / "DIRNAME.jcl");
  dir.write("LIB/DIRNAME.JCL", "after the directory");
  EXPECT_EQ(loader.load_member("dirname", Libraries{{"LIB"}}), "after the directory");
  dir.write("EMPTY", "");
  EXPECT_EQ(loader.load_member("empty", std::nullopt), "");
  dir.write("CP.jcl", "caf\xE9\r\n");  // not UTF-8: read as a single-byte code page, line end kept
  EXPECT_EQ(loader.load_member("cp", std::nullopt), "caf\xC3\xA9\r\n");
}

TEST(MemberSpliceLibraryLoader, ReadsNeverLeaveTheBase) {
  TempDir outer;
  outer.write("SECRET.jcl", "outside\n");
  outer.write("other/SECRET.jcl", "outside too\n");
  const fs::path base = outer.path() / "base";
  fs::create_directories(base / "sub");
  // The links and the paths with .. lead to files that do exist, so a nullopt below means that the
  // file was refused, not that it was absent.
  fs::create_directory_symlink(outer.path() / "other", base / "LINKED");
  fs::create_symlink(outer.path() / "SECRET.jcl", base / "sub" / "SECRET.jcl");
  JCLLIBMemberLoader loader(base);
  EXPECT_EQ(loader.load_member("secret", Libraries{{"../other"}}), std::nullopt);
  // Joining an absolute path to the base discards the base, so this form needs refusing as much as
  // the one with .. does.
  EXPECT_EQ(loader.load_member("secret", Libraries{{(outer.path() / "other").string()}}), std::nullopt);
  EXPECT_EQ(loader.load_member("secret", Libraries{{"LINKED"}}), std::nullopt);
  EXPECT_EQ(loader.load_member("secret", Libraries{{"sub"}}), std::nullopt);
  EXPECT_EQ(loader.load_member("../secret", std::nullopt), std::nullopt);
  // The explicit length of 15 keeps the NUL and what follows it in the name; converting the
  // literal alone would stop after "secret".
  EXPECT_EQ(loader.load_member(std::string("secret\0/../../x", 15), Libraries{{"..", "a\0b"}}), std::nullopt);
  // The base-directory candidates are still tried after the refused ones.
  std::ofstream(base / "SECRET.jcl") << "inside\n";
  EXPECT_EQ(loader.load_member("secret", Libraries{{"../other", "LINKED"}}), "inside\n");
}

// The same lookups made during an expansion, where directories are listed
// and misses kept: every file opened is still judged.
TEST(MemberSpliceLibraryLoader, ExpansionReadsNeverLeaveTheBase) {
  TempDir outer;
  outer.write("SECRET.jcl", "outside\n");
  outer.write("other/SECRET.jcl", "outside too\n");
  const fs::path base = outer.path() / "base";
  fs::create_directories(base / "sub");
  fs::create_directory_symlink(outer.path() / "other", base / "LINKED");
  fs::create_symlink(outer.path() / "SECRET.jcl", base / "sub" / "SECRET.jcl");
  JCLLIBMemberLoader loader(base);
  const std::string source = "// INCLUDE MEMBER=SECRET\n// INCLUDE MEMBER=../SECRET\n";
  for (const Libraries& libraries : {Libraries{{"../other"}}, Libraries{{(outer.path() / "other").string()}},
                                     Libraries{{"LINKED"}}, Libraries{{"sub"}}, Libraries{{".."}}}) {
    // A refused file counts as a missing member, so both statements stay as they were.
    EXPECT_EQ(resolve_includes(source, loader, libraries), source) << libraries->front();
  }
  std::ofstream(base / "SECRET.jcl") << "inside\n";
  // Only the plain name is found in the base. The second statement still points above it and
  // stays.
  EXPECT_EQ(resolve_includes(source, loader, Libraries{{"../other", "LINKED"}}),
            "inside\n// INCLUDE MEMBER=../SECRET\n");
}

// INCLUDE statements naming members that no library holds: each directory is
// listed once for the expansion and a miss is kept, so the work grows with
// the directories plus the statements, not their product (six candidates per
// library and statement, each asked of the file system, before).
TEST(MemberSpliceLibraryLoader, MissingMembersCostEachDirectoryOnce) {
  TempDir dir;
  std::vector<std::string> libraries;
  for (int i = 0; i < 20; ++i) {
    libraries.push_back("SYS" + std::to_string(i) + ".JCLLIB");
    dir.write(libraries.back() + "/OTHER.jcl", "//OTHER DD DUMMY\n");
  }
  // Only the last library has a directory for the dotted form, so FOUND is reached after the other
  // libraries have been searched.
  dir.write("SYS19/JCLLIB/FOUND.jcl", "//FOUND DD DUMMY\n");
  JCLLIBMemberLoader loader(dir.path());
  std::string source = "//J JOB\n";
  // The remainder makes each of the 150 names occur twice, so the second half of the statements
  // meets misses that are already known.
  for (int i = 0; i < 300; ++i) source += "// INCLUDE MEMBER=M" + std::to_string(i % 150) + "\n";
  source += "// INCLUDE MEMBER=FOUND\n// INCLUDE MEMBER=FOUND\n";
  // The counter is read before and after, so that only the operations of this expansion are
  // counted.
  const std::size_t before = tolvane::member_splice::file_system_operations();
  const std::string out = resolve_includes(source, loader, Libraries{libraries});
  const std::size_t operations = tolvane::member_splice::file_system_operations() - before;
  // The two found lines are 2 * 17 = 34 bytes and replace two statements of 2 * 24 = 48 bytes. All
  // text before them must be unchanged.
  EXPECT_EQ(out.substr(out.size() - 34), "//FOUND DD DUMMY\n//FOUND DD DUMMY\n");
  EXPECT_EQ(out.substr(0, source.size() - 48), source.substr(0, source.size() - 48));
  // 41 directories (a few operations each), two finds: far below one
  // operation per statement and library.
  EXPECT_LE(operations, 41u * 5 + 10);
}

TEST(MemberSpliceLibraryLoader, RelativeBaseStaysRelative) {
  TempDir dir;
  dir.write("lib/M.jcl", "rel\n");
  // The working directory belongs to the whole process, so it is restored before the temporary
  // directory is removed. The checks in between are EXPECT, not ASSERT, so a failed one does not
  // skip the restoring.
  const fs::path saved = fs::current_path();
  fs::current_path(dir.path());
  JCLLIBMemberLoader loader(fs::path("lib"));
  EXPECT_EQ(loader.base(), fs::path("lib"));
  EXPECT_EQ(loader.load_member("m", std::nullopt), "rel\n");
  fs::current_path(saved);
}

TEST(MemberSpliceLibraryLoader, DefaultBaseFromEnvironmentOrWorkingDirectory) {
  const char* saved = std::getenv("JCL_PROCLIB_PATH");
  // Copied at once, because setenv may invalidate the pointer that getenv returned.
  const std::optional<std::string> restore = saved ? std::optional<std::string>(saved) : std::nullopt;
  setenv("JCL_PROCLIB_PATH", "/some/proclib", 1);
  EXPECT_EQ(JCLLIBMemberLoader().base(), fs::path("/some/proclib"));
  // An empty value counts as unset, so the base falls back to the working directory.
  setenv("JCL_PROCLIB_PATH", "", 1);
  EXPECT_EQ(JCLLIBMemberLoader().base(), fs::current_path());
  unsetenv("JCL_PROCLIB_PATH");
  EXPECT_EQ(JCLLIBMemberLoader().base(), fs::current_path());
  if (restore) setenv("JCL_PROCLIB_PATH", restore->c_str(), 1);
}

TEST(MemberSpliceLibraryLoader, UnreadableCandidateIsPassedOver) {
  TempDir dir;
  dir.write("LIB/M.jcl", "locked\n");
  dir.write("M.jcl", "open\n");
  fs::permissions(dir.path() / "LIB" / "M.jcl", fs::perms::none);
  // Root reads any file, so the lookup runs as an unprivileged user.
  EXPECT_EXIT(
      {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) std::exit(2);
        JCLLIBMemberLoader loader(dir.path());
        std::exit(loader.load_member("m", Libraries{{"LIB"}}) == std::optional<std::string>("open\n") ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
