/*
 * Checks the built-in procedure texts twice over: as raw card images and as the procedures that
 * the loader parses from them. One table of expected sizes and steps drives both, so a changed
 * text has to be matched in its row. The raw checks cut a text into cards and rebuild the list of
 * steps from the EXEC cards, while the last test gets the same list from the parsed model. Further
 * tests compare related texts with each other, so that an edit to one member of a family that
 * leaves out the others shows up.
 */
#include "tolvane/stock_routines.hpp"

#include <gtest/gtest.h>

#include "tolvane/text.hpp"

namespace sr = tolvane::stock_routines;
namespace rl = tolvane::routine_library;
using tolvane::model::Step;

namespace {

// Gives "" both for an unknown key and for an entry that holds no content. A missing text
// therefore shows up as a failed length or content check in the caller.
std::string text_of(const std::string& key) {
  for (const auto& [name, content] : sr::builtin_utility_procs())
    if (name == key) return content.value_or("");
  return "";
}

std::string private_text(const std::string& name) {
  for (const auto& [key, content] : sr::private_texts())
    if (key == name) return content;
  return "";
}

// Copies each piece into a string of its own. A text that ends in a newline yields one empty last
// element, which callers must drop before they count cards.
std::vector<std::string> card_images(const std::string& text) {
  std::vector<std::string> lines;
  for (auto line : tolvane::text::split_on(text, "\n")) lines.emplace_back(line);
  return lines;
}

// One row of expectations for a text. The steps are compared in order, with the raw cards and with
// the parsed procedure.
struct Builtin {
  const char* key;
  std::size_t cards;
  std::size_t characters;
  std::vector<std::pair<std::string, std::string>> steps;  // (step name, program)
  const char* first_parm_word;                             // "" when the PARM does not start with a region type
};

// gtest finds this by argument-dependent lookup, so it must stay in the namespace of Builtin.
// Failures then show the key instead of the whole row.
void PrintTo(const Builtin& b, std::ostream* os) { *os << b.key; }

// The rows must stand in the order of builtin_utility_procs(), because the first test compares the
// two key lists as sequences. The static local is built on the first call, so the table is ready
// when the parameterised suite asks for it.
const std::vector<Builtin>& builtins() {
  static const std::vector<Builtin> table = {
      {"IMSBATCH", 15, 702, {{"G", "DFSRRC00"}}, "BMP"},
      {"DLIBATCH", 15, 702, {{"G", "DFSRRC00"}}, "DLI"},
      {"DBBBATCH", 15, 695, {{"G", "DFSRRC00"}}, "DBB"},
      {"IMSMSG", 13, 609, {{"REGION", "DFSRRC00"}}, "MSG"},
      {"DFSMPR", 13, 609, {{"REGION", "DFSRRC00"}}, "MSG"},
      {"DSNUPROC", 8, 262, {{"DSNUPROC", "DSNUTILB"}}, ""},
      {"DSNHICOB", 27, 1123, {{"PC", "DSNHPC"}, {"COB", "IGYCRCTL"}, {"LKED", "IEWL"}}, ""},
      {"IGYWCL", 16, 653, {{"COBOL", "IGYCRCTL"}, {"LKED", "IEWBLINK"}}, ""},
      {"IGYWCLG", 20, 786, {{"COBOL", "IGYCRCTL"}, {"LKED", "IEWBLINK"}, {"GO", "*.LKED.SYSLMOD"}}, ""},
      {"COBUCL", 13, 478, {{"COB", "IGYCRCTL"}, {"LKED", "IEWL"}}, ""},
  };
  return table;
}

TEST(StockRoutines, TableHoldsTheTenTextsInOrder) {
  std::vector<std::string> keys;
  for (const auto& [key, content] : sr::builtin_utility_procs()) {
    keys.push_back(key);
    // Private texts are filed under the key with an underscore in front, so IMSBATCH is compared
    // with _IMSBATCH.
    EXPECT_EQ(content.value_or(""), private_text("_" + key)) << key;
  }
  std::vector<std::string> expected;
  for (const auto& b : builtins()) expected.emplace_back(b.key);
  EXPECT_EQ(keys, expected);
}

class StockRoutinesText : public ::testing::TestWithParam<Builtin> {};

TEST_P(StockRoutinesText, HasTheFormOfAProcedureMember) {
  const auto& b = GetParam();
  const std::string text = text_of(b.key);
  EXPECT_EQ(tolvane::text::length(text), b.characters);
  ASSERT_TRUE(tolvane::text::ends_with(text, "\n"));
  EXPECT_EQ(text.find_first_of("\r\t"), std::string::npos);
  // The closing newline leaves an empty last element. It is checked and removed here so that the
  // card count and cards.back() refer to real cards.
  auto cards = card_images(text);
  ASSERT_EQ(cards.back(), "");
  cards.pop_back();
  ASSERT_EQ(cards.size(), b.cards);
  // The name field holds the key and PROC starts in column 12.
  EXPECT_EQ(cards.front().substr(0, 11), "//" + std::string(b.key) + std::string(9 - std::string(b.key).size(), ' '));
  EXPECT_EQ(cards.front().substr(11, 4), "PROC");
  EXPECT_EQ(cards.back(), "// PEND");
  std::vector<std::pair<std::string, std::string>> steps;
  for (std::size_t i = 0; i < cards.size(); ++i) {
    const std::string& card = cards[i];
    EXPECT_LE(card.size(), 69u) << card;
    ASSERT_EQ(card.substr(0, 2), "//") << card;
    EXPECT_NE(card.substr(0, 3), "//*") << card;
    const std::string operands_field = card.substr(2);
    const auto words = tolvane::text::split(operands_field);
    // An EXEC card splits into step name, EXEC and operands. From "PGM=DFSRRC00,..." the first
    // operand is taken, and substr(4) drops "PGM=" to leave DFSRRC00.
    if (words.size() > 1 && words[1] == "EXEC") {
      const auto operands = tolvane::text::split_on(words[2], ",");
      steps.emplace_back(std::string(words[0]), std::string(operands[0].substr(4)));
    }
    // A card with a character in column 3 carries a name and is no continuation. The last card,
    // "// PEND", also has a blank there, so it is left out by its position.
    if (card[2] != ' ' || i + 1 == cards.size()) continue;
    // Continuations: operands from column 12 (PROC, EXEC, concatenated DD)
    // or from column 15 (DD).
    const auto first = card.find_first_not_of(' ', 2);
    EXPECT_TRUE(first == 11 || first == 14) << card;
  }
  EXPECT_EQ(steps, b.steps);
  const auto parm = text.find("PARM=(");
  if (*b.first_parm_word) {
    ASSERT_NE(parm, std::string::npos);
    // The offset 6 is the length of "PARM=(". Four characters are compared so that the comma
    // counts too: "BMP," must match whole, not just as the start of a longer word.
    EXPECT_EQ(text.substr(parm + 6, 4), std::string(b.first_parm_word) + ",");
  }
}

INSTANTIATE_TEST_SUITE_P(Texts, StockRoutinesText, ::testing::ValuesIn(builtins()),
                         [](const auto& info) { return std::string(info.param.key); });

TEST(StockRoutines, ImsBatchTextsDifferOnlyInNameParmAndAltid) {
  // Reduces a text to a common form by masking the name and the first PARM word and by dropping
  // ALTID. The removed "ALTID=," is 7 characters long, which is the difference between the 702
  // characters of IMSBATCH and the 695 of DBBBATCH.
  const auto normalise = [](std::string text, const std::string& key, const std::string& parm) {
    text = tolvane::text::replace_all(text, "//" + key + " PROC", "//NAME PROC");
    text = tolvane::text::replace_all(text, "PARM=(" + parm + ",", "PARM=(XXX,");
    return tolvane::text::replace_all(text, "SYS2=,ALTID=,", "SYS2=,");
  };
  EXPECT_NE(text_of("IMSBATCH").find("ALTID=,"), std::string::npos);
  EXPECT_NE(text_of("DLIBATCH").find("ALTID=,"), std::string::npos);
  EXPECT_EQ(text_of("DBBBATCH").find("ALTID"), std::string::npos);
  const std::string reference = normalise(text_of("IMSBATCH"), "IMSBATCH", "BMP");
  EXPECT_EQ(normalise(text_of("DLIBATCH"), "DLIBATCH", "DLI"), reference);
  EXPECT_EQ(normalise(text_of("DBBBATCH"), "DBBBATCH", "DBB"), reference);
}

TEST(StockRoutines, MessageRegionTextsComeFromOneTemplate) {
  const std::string body = private_text("_MPR_BODY");
  EXPECT_EQ(tolvane::text::length(body), 607u);
  EXPECT_EQ(body.find('{'), body.rfind('{'));
  // The six characters of "{name}" give way to a name padded to eight, so 607 becomes 609. The
  // padding keeps PROC in column 12.
  EXPECT_EQ(tolvane::text::replace_all(body, "{name}", "IMSMSG  "), text_of("IMSMSG"));
  EXPECT_EQ(tolvane::text::replace_all(text_of("IMSMSG"), "IMSMSG", "DFSMPR"), text_of("DFSMPR"));
  EXPECT_EQ(card_images(text_of("DFSMPR")).front().size(), 64u);
}

TEST(StockRoutines, IgywclgReplacesTheLinkStepWorkFileWithARunStep) {
  const auto wcl = card_images(text_of("IGYWCL"));
  const auto wclg = card_images(text_of("IGYWCLG"));
  // Compares the cards at index 1 to 13. Card 0 is left out because it carries the procedure name,
  // and the two texts part at index 14.
  EXPECT_EQ(std::vector<std::string>(wcl.begin() + 1, wcl.begin() + 14),
            std::vector<std::string>(wclg.begin() + 1, wclg.begin() + 14));
  EXPECT_EQ(wcl[14], "//SYSUT1   DD UNIT=SYSDA,SPACE=(1024,(50,20))");
  EXPECT_EQ(wclg[14].substr(0, 10), "//GO      ");
}

// Each loader is new and parses for itself; every text is one procedure
// named as its key, with the steps of the table.
TEST(StockRoutines, LoadersParseEachTextIntoItsProcedure) {
  auto first = sr::create_builtin_routine_library();
  auto second = sr::create_builtin_routine_library();
  ASSERT_NE(first, second);
  for (const auto& b : builtins()) {
    // Loading by the lower-case key must find the same member as the upper-case key used further
    // down.
    auto proc = first->load_procedure(tolvane::text::lower(b.key), std::nullopt);
    ASSERT_NE(proc, nullptr) << b.key;
    EXPECT_EQ(proc->name, b.key);
    EXPECT_TRUE(proc->is_external);
    std::vector<std::pair<std::string, std::string>> steps;
    for (const auto& item : *proc->steps) {
      // The cast gives null for an item that is not a plain step, and the ASSERT then stops the
      // test before the pointer is used.
      auto step = std::dynamic_pointer_cast<Step>(item);
      ASSERT_NE(step, nullptr);
      steps.emplace_back(step->name.value_or(""), step->program.value_or(""));
    }
    EXPECT_EQ(steps, b.steps) << b.key;
    // A second load returns the same object, even with a library list, so a loader keeps what it
    // has parsed. The other loader must hand out a different object.
    EXPECT_EQ(first->load_procedure(b.key, rl::LibraryList{"ANY"}), proc);
    EXPECT_NE(second->load_procedure(b.key, std::nullopt), proc);
  }
  EXPECT_EQ(first->load_procedure("IEFBR14", std::nullopt), nullptr);
  EXPECT_FALSE(first->has_procedure("NOTBUILTIN", std::nullopt));
}

}  // namespace
