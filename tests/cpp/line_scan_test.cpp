// The skipping form of a line-anchored pattern finds what the plain form finds.
#include "tolvane/program_profiles/line_scan.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "tolvane/regex.hpp"

namespace regex = tolvane::regex;
namespace line_scan = tolvane::program_profiles::line_scan;

namespace {

using Found = std::vector<std::pair<std::size_t, std::string>>;

Found found(const regex::Regex& re, std::string_view subject) {
  Found out;
  // Both the start offset and the text are kept, so a match begun at another line start counts as
  // a difference. Group 1 is dereferenced unchecked, so it must take part in every match.
  re.for_each(subject, [&](const regex::Match& m) { out.emplace_back(m.start(), std::string(*m.group(1))); });
  return out;
}

TEST(LineScanTest, SkippingFormFindsThePlainMatches) {
  constexpr std::string_view kPattern = R"(^\s*DSD\b[^\n]*DDNAME=(\w+))";
  const std::uint32_t flags = regex::IGNORECASE | regex::MULTILINE;
  const regex::Regex plain(kPattern, flags);
  // Since \s also crosses line feeds, every line start inside a blank run leads to the same run
  // end. A miss there rules them all out, and the scan may resume at that end.
  const regex::Regex skipping(line_scan::skipping_blank_runs(kPattern), flags);
  for (std::string_view subject : {
           "DSD DDNAME=A",
           "\n\n  \n dsd x DDNAME=A DDNAME=B\n",
           " DSD\n DDNAME=A\nDSD DDNAME=C",
           "\t\n \x1c\n DSDX DDNAME=A\n   \n\n DSD DDNAME=Z",
           "X DSD DDNAME=A\n\n\n",
           " DSD DDNAME=\n DSD DDNAME=Q",
       }) {
    EXPECT_EQ(found(skipping, subject), found(plain, subject)) << subject;
  }
}

TEST(LineScanTest, LongBlankRunsAreWalkedOnce) {
  const regex::Regex skipping(line_scan::skipping_blank_runs(R"(^\s*(END)\b)"), regex::MULTILINE);
  std::string subject;
  // Retrying from each of the 400000 line starts would walk about 400000 * 400000 = 1.6e11
  // characters.
  for (int i = 0; i < 400000; ++i) subject += " \n";
  // Every line start of the run misses at the X.
  subject += "X\nEND";
  const Found expected{{subject.size() - 3, "END"}};
  EXPECT_EQ(found(skipping, subject), expected);
}

TEST(LineScanTest, RejectsPatternsWithoutTheLineLead) {
  // The possessive \s*+ gives back no blanks, and (*SKIP) moves the next attempt to where the run
  // ended.
  EXPECT_EQ(line_scan::skipping_blank_runs(R"(^\s*X)"), R"(^\s*+(*SKIP)X)");
  EXPECT_THROW((void)line_scan::skipping_blank_runs(R"(\s*X)"), std::invalid_argument);
  EXPECT_THROW((void)line_scan::skipping_blank_runs(R"(^X)"), std::invalid_argument);
}

}  // namespace
