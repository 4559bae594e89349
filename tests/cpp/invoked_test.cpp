/*
 * Checks how program names are pulled from control text: a single CALL operand is resolved to a
 * module name, whole texts are scanned for RUN PROGRAM and CALL, and a step's SYSTSIN and SYSIN
 * data are joined. The last test combines the scan with SQL categories to form the notes.
 */
#include "tolvane/program_profiles/invoked.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tolvane::program_profiles::invoked {
namespace {

InvokedProgram run(std::string name) { return {std::move(name), "RUN PROGRAM"}; }
InvokedProgram call(std::string name) { return {std::move(name), "CALL"}; }

// Either argument may be nullopt, for a DD without a name or without in-stream data.
model::DDPtr dd(std::optional<std::string> name, std::optional<std::string> data) {
  auto out = std::make_shared<model::DDStatement>();
  out->name = std::move(name);
  out->inline_data = std::move(data);
  return out;
}

// Quotes, surrounding blanks and anything after a comma are dropped, and a member in parentheses
// wins over the library. A qualified name without a member, such as HLQ.LOADLIB, names no program.
TEST(Invoked, CallTargetsResolveToModuleNames) {
  EXPECT_EQ(resolve_call_target("'HLQ.LOADLIB(MEMBER)'"), "MEMBER");
  EXPECT_EQ(resolve_call_target("*(member)"), "MEMBER");
  EXPECT_EQ(resolve_call_target("MEMBER"), "MEMBER");
  EXPECT_EQ(resolve_call_target(" 'member' "), "MEMBER");
  EXPECT_EQ(resolve_call_target("PGM,'PARM(MEM)'"), "PGM");
  EXPECT_EQ(resolve_call_target("PROC(1)"), "PROC");
  EXPECT_EQ(resolve_call_target("HLQ.LOADLIB"), std::nullopt);
  EXPECT_EQ(resolve_call_target("**(MEM)"), std::nullopt);
  EXPECT_EQ(resolve_call_target("A-B"), std::nullopt);
  EXPECT_EQ(resolve_call_target("''"), std::nullopt);
  // A name followed by a line feed is no plain name.
  EXPECT_EQ(resolve_call_target("'PGM\n(1)'"), std::nullopt);
}

// RUN PROGRAM hits are listed before CALL hits, whatever their place in the text. "CALL pgm"
// vanishes because PGM is already listed, and "call q" repeats Q. Blanks and line feeds may
// separate the words, while P.X, XCALL and a CALL without a target add nothing.
TEST(Invoked, RunProgramNamesComeFirstAndEachNameOnce) {
  const auto found = extract_invoked_programs(
      "CALL pgm\n"
      "  run   program ( pgm )  plan(x)\n"
      "CALL 'A.B(Q)' 'PARM'\n"
      "call q\n"
      "RUN PROGRAM(P.X)\n"
      "XCALL Z\n"
      "CALL ''\n"
      "RUN\nPROGRAM(\nLAST\n)\n"
      "CALL");
  const std::vector<InvokedProgram> expected{run("PGM"), run("LAST"), call("Q")};
  EXPECT_EQ(found, expected);
  EXPECT_TRUE(extract_invoked_programs("").empty());
}

// SYSTSIN comes first even when added last, and an empty one leaves no stray line feed.
TEST(Invoked, ControlTextJoinsSystsinThenSysin) {
  model::Step step;
  EXPECT_EQ(collect_control_text(step), "");
  step.add_dd(dd("sysin", "SELECT 1"));
  EXPECT_EQ(collect_control_text(step), "SELECT 1");
  step.add_dd(dd("SYSTSIN", "DSN"));
  EXPECT_EQ(collect_control_text(step), "DSN\nSELECT 1");

  model::Step empty_systsin;
  empty_systsin.add_dd(dd("SYSTSIN", ""));
  empty_systsin.add_dd(dd("SYSIN", "X"));
  EXPECT_EQ(collect_control_text(empty_systsin), "X");
}

TEST(Invoked, NotesNameEachProgramThenTheSqlCategories) {
  const auto result = invoked_and_sql_notes("SELECT A\nRUN PROGRAM(P)\nDROP T\nCALL *(Q)\nSELECT B");
  const std::vector<InvokedProgram> invoked{run("P"), call("Q")};
  EXPECT_EQ(result.invoked, invoked);
  // Categories appear once each and not in text order: SELECT precedes DROP and occurs twice, yet
  // DDL comes first.
  const std::vector<std::string> notes{"RUN PROGRAM(P)", "CALL(Q)", "embedded SQL: DDL, DML"};
  EXPECT_EQ(result.notes, notes);

  EXPECT_EQ(invoked_and_sql_notes("no sql here").notes, std::vector<std::string>{});
  const auto empty = invoked_and_sql_notes("");
  EXPECT_TRUE(empty.invoked.empty());
  EXPECT_TRUE(empty.notes.empty());
}

}  // namespace
}  // namespace tolvane::program_profiles::invoked
