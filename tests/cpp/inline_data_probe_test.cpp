// The probe that the parse loop asks, card after card, whether a statement
// opens in-stream data must answer as a full parse of the text would.
#include <gtest/gtest.h>

#include <ostream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "tolvane/card_merge.hpp"
#include "tolvane/statement_parser.hpp"

namespace tolvane::statement_parser {
namespace {

bool parsed_opens_inline_data(std::string_view text) {
  const auto stmt = parse_statement(text, 1);
  return stmt->type == "XMIT" ||
         (stmt->type == "DD" && (stmt->parameters->contains("*") || stmt->parameters->contains("DATA")));
}

// Each case: a statement text and what is joined to it, step by step, as the
// merge joins cards (trailing blanks dropped first).
struct Growth {
  const char* name;
  std::vector<std::string> texts;
};

void PrintTo(const Growth& growth, std::ostream* out) { *out << growth.name; }

class InlineDataProbeGrowth : public ::testing::TestWithParam<Growth> {};

TEST_P(InlineDataProbeGrowth, AnswersAsAFullParse) {
  InlineDataProbe probe;
  std::string so_far;
  for (const auto& text : GetParam().texts) {
    so_far = text;
    EXPECT_EQ(probe.opens_inline_data(so_far), parsed_opens_inline_data(so_far)) << so_far;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InlineDataProbeGrowth,
    ::testing::Values(Growth{"marker_comes_late", {"//D DD DSN=A", "//D DD DSN=A,UNIT=X", "//D DD DSN=A,UNIT=X,*"}},
                      Growth{"keyword_forms", {"//D DD A=1", "//D DD A=1,data=2"}},
                      Growth{"star_as_value_is_no_marker",
                             {"//D DD A=1", "//D DD A=1,SYSOUT=*", "//D DD A=1,SYSOUT=*,B"}},
                      Growth{"operation_word_last", {"//D DD", "//D DD,*", "//D DD,*,DATA"}},
                      Growth{"not_a_dd", {"//S EXEC PGM=X", "//S EXEC PGM=X,*"}},
                      Growth{"xmit", {"//X XMIT DEST=A", "//X XMIT DEST=A,B"}},
                      Growth{"field_ended_by_a_comment", {"//D DD A  NOTE", "//D DD A  NOTE,*"}},
                      Growth{"trailing_blanks_dropped", {"//D DD A   ", "//D DD A,DATA   ", "//D DD A,DATA,B"}},
                      Growth{"escaped_apostrophe_keeps_the_parser_quoted",
                             {"//D DD X=\\'", "//D DD X=\\',*", "//D DD X=\\',*,'", "//D DD X=\\',*,',*"}},
                      Growth{"stray_close", {"//D DD A)", "//D DD A),*"}},
                      Growth{"unicode_blank_ends_the_field", {"//D DD A\u3000B", "//D DD A\u3000B,*"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Random statements merged twice, once with the probe and once with a full
// parse per card: both merges must take the same cards.
TEST(InlineDataProbe, MergesAsAFullParseOnRandomCards) {
  const std::vector<std::string> pieces = {"*", "DATA", "data",  "X=1", "'",      "\\'",      "(",      ")",
                                           ",", " ",    "DSN=A", "*=Z", "DATA=Y", "SYSOUT=*", "DLM=$$", "A"};
  const std::vector<std::string> heads = {"//D DD ", "//D DD", "//X XMIT ", "//S EXEC ", "//  "};
  std::mt19937 random(20240611);
  const card_merge::ContinuationLineHandler merger;
  for (int round = 0; round < 20000; ++round) {
    std::vector<std::string> cards;
    const std::size_t count = 1 + random() % 6;
    for (std::size_t c = 0; c < count; ++c) {
      std::string card = c == 0 ? heads[random() % heads.size()] : "//" + std::string(2 + random() % 3, ' ');
      const std::size_t parts = random() % 5;
      for (std::size_t p = 0; p < parts; ++p) card += pieces[random() % pieces.size()];
      cards.push_back(card);
    }
    const std::vector<std::string_view> lines(cards.begin(), cards.end());
    InlineDataProbe probe;
    const auto with_probe =
        merger.merge_statement(lines, 0, [&probe](std::string_view text) { return probe.opens_inline_data(text); });
    const auto with_parse = merger.merge_statement(lines, 0, parsed_opens_inline_data);
    ASSERT_EQ(with_probe.text, with_parse.text) << "round " << round;
    ASSERT_EQ(with_probe.next_index, with_parse.next_index) << "round " << round;
  }
}

}  // namespace
}  // namespace tolvane::statement_parser
