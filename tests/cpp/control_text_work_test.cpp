// The scans of control text check the UTF-8 of a text a bounded number of
// times, however many lines match: a pattern call per line given the rest of
// the text as a string_view would check that rest again at every line.
#include <gtest/gtest.h>

#include <string>

#include "../../fuzz/every_profile.hpp"
#include "tolvane/model.hpp"
#include "tolvane/program_profiles/ftp.hpp"
#include "tolvane/query_scan.hpp"
#include "tolvane/regex.hpp"

namespace {

namespace model = tolvane::model;
namespace regex = tolvane::regex;

// Lines that the profiles' patterns match, one or more for each profile.
constexpr std::string_view kUnit =
    "OPEN H\nUSER U\nPASS P\nput a b\nascii\n"
    "  DELETE A.B PURGE\n  DEFINE CLUSTER (NAME(A.B))\n  REPRO INFILE(I) OUTFILE(O)\n  LISTCAT\n"
    "  SORT FIELDS=(1,10,CH,A)\n  INCLUDE COND=(1,3,CH,EQ,C'A')\n  OUTFIL FNAMES=O\n"
    "  COPY FROM(IN) TO(OUT) USING(CTL)\n  DSN SYSTEM(DB2P)\n  RUN PROGRAM(P) PLAN(Q)\n  CALL 'A.B(X)'\n"
    "  SELECT A FROM T;\n./ ADD NAME=M\n  DUMP DATASET(INCLUDE(A.B))\n  INCLUDE A(B)\n  NAME X(R)\n"
    "  DSD OUTPUT=(O)\n  FD NAME=F,LENGTH=8\n  CREATE QUANTITY=10\n  PRINT TYPORG=PO\n  MEMBER NAME=X\n"
    "  TITLE ITEM=('T',1)\n  RECORD FIELD=(8)\n  LISTVTOC FORMAT\n  LISTPDS DSNAME=A\n  LISTDG\n"
    "  SCRATCH DSNAME=A.B,VOL=SYSDA=V\n  RENAME DSNAME=A,NEWNAME=B\n  CATLG DSNAME=A\n  BLDG INDEX=A\n";

model::DDPtr in_stream(const char* name, const std::string& text) {
  auto dd = std::make_shared<model::DDStatement>();
  dd->name = name;
  dd->inline_data = text;
  return dd;
}

model::StepPtr step_with_control_text(const std::string& program, const std::string& text) {
  auto step = std::make_shared<model::Step>();
  step->name = "S";
  step->program = program;
  for (const char* dd : {"SYSIN", "SYSTSIN", "TOOLIN"}) step->dd_statements->push_back(in_stream(dd, text));
  return step;
}

std::string repeated(std::string_view unit, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += unit;
  return text;
}

// Each profile makes a fixed number of scans of each text it reads (at
// most three of them here), each checked once: far below a check per line.
TEST(ControlTextWork, EveryProfileChecksItsTextABoundedNumberOfTimes) {
  const std::string text = repeated(kUnit, 100);
  for (const auto& profile : tolvane::fuzz::every_profile()) {
    const std::string program = profile->program_names().front();
    const model::StepPtr step = step_with_control_text(program, text);
    const std::size_t before = regex::utf8_bytes_checked();
    (void)profile->analyze(*step);
    const std::size_t checked = regex::utf8_bytes_checked() - before;
    EXPECT_LE(checked, 64 * text.size()) << program << " checked " << checked << " bytes of a " << text.size()
                                         << "-byte text";
  }
}

// OPEN lines, each followed by a login, were each matched against the rest of
// the text: four times the lines checked sixteen times the bytes.
TEST(ControlTextWork, FtpMaskingChecksTheTextOnceForAllItsLogins) {
  const auto checked_for = [](int lines) {
    const std::string text = repeated("OPEN H\n", lines);
    const std::size_t before = regex::utf8_bytes_checked();
    // Each login reads the next OPEN line as a user id and its host as the password.
    const std::string masked = tolvane::program_profiles::ftp::mask_passwords(text, false);
    EXPECT_EQ(masked.substr(0, 21), "OPEN H\nOPEN ********\n");
    return regex::utf8_bytes_checked() - before;
  };
  const std::size_t small = checked_for(2000);
  const std::size_t large = checked_for(8000);
  EXPECT_LE(small, 8 * 2000 * std::size_t{7});
  EXPECT_LE(large, 5 * small);
}

TEST(ControlTextWork, SqlDetectionChecksEachLineOnce) {
  const std::string text = repeated("  SELECT A FROM T;\n  UPDATE T SET A = 1;\n", 2000);
  const std::size_t before = regex::utf8_bytes_checked();
  EXPECT_EQ(tolvane::query_scan::detect_sql_in_text(text).size(), 4000u);
  EXPECT_LE(regex::utf8_bytes_checked() - before, text.size());
}

}  // namespace
