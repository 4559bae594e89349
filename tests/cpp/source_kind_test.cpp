/*
 * Pins down how JCL source is told apart as a job or a procedure, at three levels. One table gives
 * single lines to extract_statement_type, another gives whole texts to
 * detect_file_type_from_content, and the fixture tests drive detect_file_type, is_jcl_file and
 * is_proc_file with readers, strings and missing sources. Those tests share a recording log sink,
 * because a failure the predicates swallow shows up as false plus a debug record.
 */
#include "tolvane/source_kind.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <system_error>

#include "tolvane/log.hpp"

namespace sk = tolvane::source_kind;
using sk::FileType;

namespace {

// A word of nullopt means the line must yield no statement word, which is not the same as yielding
// an empty string.
struct StatementCase {
  const char* line;
  std::optional<std::string> word;
};

class SourceKindStatementWord : public ::testing::TestWithParam<StatementCase> {};

TEST_P(SourceKindStatementWord, ReadsTheWordOfOneLine) {
  EXPECT_EQ(sk::extract_statement_type(GetParam().line), GetParam().word) << GetParam().line;
}

// A prefix match ends the search, so SETUP reads as SET and the EXEC behind it is not looked at.
// After "// ", a word outside the nameless set takes the place of the name: in "// EXEC JOBSTEP"
// EXEC is the name and JOBSTEP gives JOB, while PGM=X in "// EXEC PGM=X" starts with no known
// word.
INSTANTIATE_TEST_SUITE_P(Lines, SourceKindStatementWord,
                         ::testing::Values(
                             // Nameless words are a prefix test on the whole rest of the line.
                             StatementCase{"// SET X=1", "SET"}, StatementCase{"//IF(RC=0) THEN", "IF"},
                             StatementCase{"//  ENDIF", "ENDIF"}, StatementCase{"//SETUP EXEC PGM=X", "SET"},
                             StatementCase{"//PENDJOB JOB", "PEND"}, StatementCase{"//IFSTEP EXEC PGM=X", "IF"},
                             StatementCase{"//include member=x", "INCLUDE"},
                             // Name and type.
                             StatementCase{"//MYJOB JOB CLASS=A", "JOB"}, StatementCase{"//myjob job class=a", "JOB"},
                             StatementCase{"//S1 EXECX PGM=X", "EXEC"}, StatementCase{"//S1 PROC1", "PROC"},
                             StatementCase{"// EXEC PGM=X", std::nullopt}, StatementCase{"// EXEC PROC1", "PROC"},
                             StatementCase{"// EXEC JOBSTEP", "JOB"}, StatementCase{"//S1 FOO BAR", std::nullopt},
                             StatementCase{"//DD1\tDD\tDSN=A", "DD"},
                             // One word.
                             StatementCase{"//JOB", "JOB"}, StatementCase{"//job", "JOB"},
                             StatementCase{"//exec", "EXEC"}, StatementCase{"//MYNAME", std::nullopt},
                             StatementCase{"//", std::nullopt}, StatementCase{"//   ", std::nullopt},
                             // Not statements at all.
                             StatementCase{"/* JES", std::nullopt}, StatementCase{"DATA LINE", std::nullopt},
                             StatementCase{"", std::nullopt},
                             // Leading blanks are stripped before the test.
                             StatementCase{"   //MYJOB JOB", "JOB"}));

struct ContentCase {
  const char* content;
  FileType type;
};

class SourceKindContent : public ::testing::TestWithParam<ContentCase> {};

TEST_P(SourceKindContent, ClassifiesByTheFirstDecidingStatement) {
  EXPECT_EQ(sk::detect_file_type_from_content(GetParam().content), GetParam().type) << GetParam().content;
}

// Lines are tried in order until one decides. EXEC ahead of JOB gives PROC, but "// EXEC PGM=X"
// yields no word, so the JOB after it gives JCL. SETUP JOB reads as SET, which decides nothing:
// alone it is UNKNOWN, and with an EXEC step after it PROC. In the last case the JOB is still part
// of the comment line.
INSTANTIATE_TEST_SUITE_P(
    Texts, SourceKindContent,
    ::testing::Values(
        ContentCase{"//MYJOB JOB CLASS=A\n", FileType::JCL}, ContentCase{"//MYPROC PROC\n//PEND\n", FileType::PROC},
        ContentCase{"//myjob job class=a", FileType::JCL}, ContentCase{"", FileType::UNKNOWN},
        ContentCase{"\n   \n\t\n", FileType::UNKNOWN}, ContentCase{"//* one\n//* two\n", FileType::UNKNOWN},
        ContentCase{"//* note\n// SET A=1\n//  JCLLIB ORDER=X\n// IF (RC=0) THEN\n/*JOBPARM X\n//MYJOB JOB",
                    FileType::JCL},
        ContentCase{"//STEP1 EXEC PGM=X\n//MYJOB JOB", FileType::PROC}, ContentCase{"//DD1 DD DSN=A", FileType::PROC},
        ContentCase{"// PEND\n", FileType::PROC}, ContentCase{"//MYJOB JOB\r\n//S1 EXEC PGM=X\r\n", FileType::JCL},
        ContentCase{"//* c\r\r\n//P PROC\r\n", FileType::PROC}, ContentCase{"   //MYJOB JOB", FileType::JCL},
        ContentCase{"//SETUP JOB\n//S1 EXEC PGM=X", FileType::PROC}, ContentCase{"//SETUP JOB", FileType::UNKNOWN},
        ContentCase{"//PENDJOB JOB CLASS=A", FileType::PROC}, ContentCase{"// EXEC PGM=X\n//J JOB", FileType::JCL},
        ContentCase{"// EXEC JOBSTEP\n//S1 EXEC PGM=X", FileType::JCL},
        ContentCase{"//MYNAME\n//\n//P PROC", FileType::PROC},
        // Only a line feed separates lines: a lone carriage return does not.
        ContentCase{"//* c\r//J JOB", FileType::UNKNOWN}));

// A missing source and reader failures of the three tolerated kinds give
// false and one debug line; other failures pass through.
class SourceKindFailures : public ::testing::Test {
 protected:
  // The logger gets a pointer to a member, so TearDown has to clear it before the fixture is
  // destroyed. GoogleTest builds a new fixture for each test, so the record counts start from
  // zero.
  void SetUp() override { tolvane::log::set_sink(&sink_); }
  void TearDown() override { tolvane::log::set_sink(nullptr); }
  tolvane::log::RecordingSink sink_;
};

TEST_F(SourceKindFailures, MissingSourceRaisesAndTheTestsLogIt) {
  try {
    (void)sk::detect_file_type(sk::SourceReader{});
    FAIL() << "no exception";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "Source cannot be None");
  }
  EXPECT_FALSE(sk::is_jcl_file(std::optional<std::string>{}));
  EXPECT_FALSE(sk::is_proc_file(sk::SourceReader{}));
  // Three calls but two records: detect_file_type throws without logging, and each predicate logs
  // once. ASSERT stops here because indexing a shorter vector would be undefined.
  ASSERT_EQ(sink_.records.size(), 2u);
  EXPECT_EQ(sink_.records[0].logger, "tolvane.source_kind");
  EXPECT_EQ(sink_.records[0].level, tolvane::log::Level::Debug);
  EXPECT_EQ(sink_.records[0].message, "is_jcl_file: could not detect file type: Source cannot be None");
  EXPECT_EQ(sink_.records[1].message, "is_proc_file: could not detect file type: Source cannot be None");
}

TEST_F(SourceKindFailures, ReaderFailuresOfTheToleratedKindsGiveFalse) {
  const sk::SourceReader os_failure = []() -> std::string {
    throw std::system_error(std::make_error_code(std::errc::permission_denied), "denied");
  };
  const sk::SourceReader type_failure = []() -> std::string {
    throw sk::SourceReadError("unsupported JCL source: int");
  };
  EXPECT_FALSE(sk::is_proc_file(os_failure));
  EXPECT_FALSE(sk::is_jcl_file(type_failure));
  ASSERT_EQ(sink_.records.size(), 2u);
  // The first record's text is not compared, since what() of a std::system_error is partly up to
  // the library.
  EXPECT_EQ(sink_.records[1].message, "is_jcl_file: could not detect file type: unsupported JCL source: int");
  // std::logic_error is the base of the std::invalid_argument tolerated for a missing source, so a
  // handler widened to the base class would swallow this one and fail the test.
  const sk::SourceReader other = []() -> std::string { throw std::logic_error("boom"); };
  EXPECT_THROW((void)sk::is_jcl_file(other), std::logic_error);
}

TEST_F(SourceKindFailures, ReadsAFileNamedByAString) {
  const auto dir = std::filesystem::temp_directory_path() / "tolvane_source_kind_test";
  std::filesystem::create_directories(dir);
  const auto file = dir / "member.jcl";
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before it is read back.
  std::ofstream(file) << "//* header\n//P1 PROC\n//S EXEC PGM=X\n// PEND\n";
  EXPECT_EQ(sk::detect_file_type(std::optional<std::string>(file.string())), FileType::PROC);
  EXPECT_TRUE(sk::is_proc_file(std::optional<std::string>(file.string())));
  EXPECT_FALSE(sk::is_jcl_file(std::optional<std::string>(file.string())));
  // A text is classified as it stands.
  EXPECT_TRUE(sk::is_jcl_file(std::optional<std::string>("//J JOB\n")));
  // An empty log shows that the false from is_jcl_file was a real answer and not a swallowed
  // failure.
  EXPECT_TRUE(sink_.records.empty());
  std::filesystem::remove_all(dir);
}

}  // namespace
