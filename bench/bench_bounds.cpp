// Bounded cost: sources of at most 64 KiB, each shaped to make one part of
// the work as long as it can, against the parse of 2 MB of ordinary steps.
// Each shape is timed doing what a user does with a source: INCLUDE
// expansion (members in memory) and the parse (procedure libraries on disk
// under a base of its own), then each analysis: the feasibility report,
// every structural check, the program profiles and SQL detection. A shape
// costs the reading plus its longest analysis, as a user may ask for any
// one of them. Each shape runs in a child process stopped after --cap
// seconds, so a shape gone wrong cannot hold the run, and the peak growth of
// its resident set is measured beside the time, as is the reference's.
// Prints one line per shape (bytes, median cost and its ratio to the
// reference, peak growth and its ratio, the longest stage; the time of
// every stage when over) and exits 1 when a shape costs more than the
// reference in time or in memory, runs over the cap or fails.
//   bench_bounds [--cap SECONDS] [--list | --describe] [SHAPE...]
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bench_common.hpp"
#include "every_profile.hpp"
#include "fuzzed_job.hpp"
#include "tolvane/errors.hpp"
#include "tolvane/member_splice.hpp"
#include "tolvane/parser.hpp"
#include "tolvane/path_feasibility.hpp"
#include "tolvane/query_scan.hpp"
#include "tolvane/validators.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kMaxInput = 64 * 1024;
constexpr std::size_t kReferenceBytes = 2'000'000;
constexpr int kRounds = 5;
// A shape stops repeating once its rounds took this long.
constexpr double kRoundSeconds = 2.0;
constexpr double kDefaultCapSeconds = 20.0;

const std::string kJobCard = "//BOUNDS JOB (ACCT),'BOUNDS',CLASS=A\n";

// A source as a user holds it: the job, the INCLUDE members it may name
// (counted in its bytes, as a source of several parts) and the files of its
// procedure libraries (not counted: they are the system's).
struct Source {
  std::string job;
  std::vector<std::pair<std::string, std::optional<std::string>>> members;
  std::vector<std::pair<std::string, std::string>> library_files;  // path under the base -> text
  std::vector<std::string> library_dirs;
  // When set, INCLUDE members are read from these libraries under the base.
  std::optional<std::vector<std::string>> include_libraries;

  [[nodiscard]] std::size_t bytes() const {
    std::size_t total = job.size();
    for (const auto& [name, text] : members) total += name.size() + (text ? text->size() : 0);
    return total;
  }
};

struct Shape {
  const char* name;
  std::function<Source()> make;
};

std::string format(const char* pattern, auto... args) {
  std::array<char, 512> buffer{};
  std::snprintf(buffer.data(), buffer.size(), pattern, args...);
  return buffer.data();
}

std::string repeat(std::string_view unit, std::size_t count) {
  std::string out;
  out.reserve(unit.size() * count);
  for (std::size_t i = 0; i < count; ++i) out += unit;
  return out;
}

// Appends unit(0), unit(1), ... while `text` stays within `limit` bytes;
// returns how many were appended.
int fill(std::string& text, std::size_t limit, const std::function<std::string(int)>& unit) {
  for (int i = 0;; ++i) {
    const std::string next = unit(i);
    if (text.size() + next.size() > limit) return i;
    text += next;
  }
}

// Items joined by commas into one operand continued over as many cards as it
// takes: "//NAME OP KEY=(a,b," then "//             c,d," ... "z)".
std::string continued_list(const std::string& head, const std::vector<std::string>& items, const std::string& tail) {
  std::string out;
  std::string card = head + "(";
  for (std::size_t i = 0; i < items.size(); ++i) {
    const std::string item = items[i] + (i + 1 < items.size() ? "," : ")" + tail);
    if (card.size() + item.size() > 71) {
      out += card + "\n";
      card = "//             ";
    }
    card += item;
  }
  return out + card + "\n";
}

// ---- splicing within the bound of expansion -------------------------------

const std::string kIncludeLine = "// INCLUDE MEMBER=M\n";

// True when a job of `head_bytes` and `copies` times `line_bytes` of INCLUDE
// lines, splicing `member_bytes` of members (of `name_bytes` of names) at
// each copy, stays within the source and the bound of expansion: every
// copy but the first is growth.
bool splice_fits(std::size_t head_bytes, std::size_t copies, std::size_t line_bytes, std::size_t member_bytes,
                 std::size_t name_bytes) {
  const std::size_t read = head_bytes + copies * line_bytes + member_bytes;
  return read + name_bytes <= kMaxInput &&
         (copies - 1) * member_bytes <= tolvane::member_splice::included_bytes_bound(read);
}

// The most copies of members of `member_bytes` that fit.
std::size_t copies_within_bound(std::size_t head_bytes, std::size_t member_bytes, std::size_t line_bytes,
                                std::size_t name_bytes = 1) {
  std::size_t copies = 0;
  while (splice_fits(head_bytes, copies + 1, line_bytes, member_bytes, name_bytes)) ++copies;
  return copies;
}

// The copies and the bytes of members that give the longest expansion that
// fits: a member as large as the source leaves room for, spliced a few
// times, beats a small one spliced often.
struct Splice {
  std::size_t copies = 0;
  std::size_t member_bytes = 0;
};

Splice longest_splice(std::size_t head_bytes, std::size_t line_bytes, std::size_t name_bytes = 1) {
  Splice best;
  for (std::size_t copies = 1; head_bytes + copies * line_bytes + name_bytes < kMaxInput; ++copies) {
    std::size_t member = kMaxInput - head_bytes - copies * line_bytes - name_bytes;
    while (member > 0 && !splice_fits(head_bytes, copies, line_bytes, member, name_bytes)) member -= member / 64 + 1;
    if (copies * member > best.copies * best.member_bytes) best = {copies, member};
  }
  return best;
}

// `head`, then INCLUDE lines naming one member, which holds unit(0),
// unit(1), ...: as many lines and as large a member as make the longest
// expansion within the source and the bound.
Source member_included(const std::string& head, const std::function<std::string(int)>& unit) {
  const Splice splice = longest_splice(head.size(), kIncludeLine.size());
  std::string member;
  fill(member, splice.member_bytes, unit);
  return {head + repeat(kIncludeLine, splice.copies), {{"M", std::move(member)}}};
}

// ---- the shapes ----------------------------------------------------------

// Values that stay full of references that never resolve, and a chain that
// takes every round of the SET resolution.
Source set_unresolved_references() {
  std::string job = kJobCard + "//S EXEC PGM=IEFBR14\n// SET Q0=" + repeat("&Q", 16) + "\n";
  for (int k = 1; k <= 11; ++k) job += format("// SET Q%d=&Q%d&Q%d\n", k, k - 1, k - 1);  // Q11: 64 KiB of "&Q"
  for (int k = 0; k < 12; ++k) job += format("// SET C%d=&C%d\n", k, k + 1);
  job += "// SET C12=END\n";
  const std::string tail = "//D DD DSN=&C0\n";
  fill(job, kMaxInput - tail.size(), [](int i) { return format("// SET B%d=&Q11\n", i); });
  return {job + tail};
}

// Each value names the next one twice, before it is defined: every round
// doubles every value.
Source set_doubling_chain() {
  std::string job = kJobCard + "//S EXEC PGM=IEFBR14\n";
  const int count = fill(job, kMaxInput - 64, [](int i) { return format("// SET D%d=&D%d&D%d\n", i, i + 1, i + 1); });
  job += format("// SET D%d=X\n//D DD DSN=&D0\n", count);
  return {job};
}

// Pairs of symbols that refer to each other.
Source set_cycles() {
  std::string job = kJobCard + "//S EXEC PGM=IEFBR14\n";
  fill(job, kMaxInput - 32, [](int i) {
    return format("// SET A%d=&A%d&A%d\n// SET A%d=&A%d&A%d\n", 2 * i + 1, 2 * i, 2 * i + 2, 2 * i + 2, 2 * i + 1,
                  2 * i + 1);
  });
  return {job + "//D DD DSN=&A1\n"};
}

// A value of 64 KiB, made by doubling in order (each SET sees the ones
// before it), then substituted into as many operands as fit.
std::string doubled_symbol() {
  std::string job = "// SET A0=ABCDEFGH\n";
  for (int i = 1; i <= 13; ++i) job += format("// SET A%d=&A%d&A%d\n", i, i - 1, i - 1);
  return job;
}

Source set_growth_into_dd_statements() {
  std::string job = kJobCard + doubled_symbol() + "//S EXEC PGM=IEBGENER\n";
  fill(job, kMaxInput, [](int i) { return format("//D%d DD DSN=&A13,UNIT=&A13,DISP=SHR\n", i); });
  return {job};
}

Source set_growth_into_parameters() {
  std::string job = kJobCard + doubled_symbol();
  fill(job, kMaxInput, [](int i) { return format("//S%d EXEC PGM=IKJEFT01,PARM='&A13'\n", i); });
  return {job};
}

// JCLLIB ORDER naming one library 15,000 times, then steps that call
// procedures found nowhere.
Source jcllib_one_library_repeated() {
  std::string job = kJobCard + continued_list("// JCLLIB ORDER=", std::vector<std::string>(15000, "L"), "");
  fill(job, kMaxInput, [](int i) { return format("//S%d EXEC P%d\n", i, i); });
  Source source{job};
  source.library_dirs = {"L"};
  source.library_files = {{"L/OTHER.jcl", "//OTHER PROC\n//S1 EXEC PGM=IEFBR14\n"}};
  return source;
}

// 1,000 libraries, each holding procedures, then steps that call procedures
// found nowhere.
Source jcllib_many_libraries() {
  std::vector<std::string> libraries;
  for (int i = 0; i < 1000; ++i) libraries.push_back(format("L%d", i));
  std::string job = kJobCard + continued_list("// JCLLIB ORDER=", libraries, "");
  fill(job, kMaxInput, [](int i) { return format("//S%d EXEC P%d\n", i, i); });
  Source source{job};
  source.library_dirs = libraries;
  for (const auto& library : libraries) {
    source.library_files.emplace_back(library + "/OTHER.jcl", "//OTHER PROC\n//S1 EXEC PGM=IEFBR14\n");
  }
  return source;
}

// Library procedures that each call the next one eight times.
Source jcllib_procedures_calling_procedures() {
  Source source{kJobCard + "// JCLLIB ORDER=L\n//S EXEC P0\n"};
  source.library_dirs = {"L"};
  for (int level = 0; level < 16; ++level) {
    std::string text = format("//P%d PROC\n// JCLLIB ORDER=L\n", level);
    for (int call = 0; call < 8; ++call) text += format("//C%d EXEC P%d\n", call, level + 1);
    source.library_files.emplace_back(format("L/P%d.jcl", level), text);
  }
  return source;
}

// IF blocks reading eight steps with five tests each, never true.
Source if_never_true_eight_steps() {
  std::string job = kJobCard;
  for (int s = 1; s <= 8; ++s) job += format("//S%d EXEC PGM=IEFBR14\n", s);
  std::string block;
  for (int s = 1; s <= 8; ++s) {
    block += format("%s(S%d.RC=0&S%d.RC=4&S%d.RC=8&S%d.RC=12&S%d.ABEND)%s\n", s == 1 ? "// IF " : "//   | ", s, s, s, s,
                    s, s == 8 ? " THEN" : "");
  }
  fill(job, kMaxInput, [&block](int i) { return block + format("//T%d EXEC PGM=IEFBR14\n// ENDIF\n", i); });
  return {job};
}

Source include_fan_out() {
  Source source{kJobCard + "//S EXEC PGM=IEFBR14\n// INCLUDE MEMBER=F1\n"};
  for (int i = 1; i < 8; ++i) {
    source.members.emplace_back(format("F%d", i), repeat(format("// INCLUDE MEMBER=F%d\n", i + 1), 8));
  }
  source.members.emplace_back("F8", "//X DD DUMMY\n");
  return source;
}

// One member of ordinary steps included as often as the source and the
// bound of expansion allow.
Source include_same_member() {
  std::string member;
  fill(member, 2048, [](int i) { return format("//M%d EXEC PGM=IEFBR14\n//DD1 DD DSN=A.B.C%d,DISP=SHR\n", i, i); });
  Source source{kJobCard, {{"M", member}}};
  source.job += repeat(kIncludeLine, copies_within_bound(source.job.size(), member.size(), kIncludeLine.size()));
  return source;
}

// Many members, each included once.
Source include_many_members() {
  Source source{kJobCard + "//S EXEC PGM=IEFBR14\n"};
  std::size_t total = source.job.size();
  for (int i = 0;; ++i) {
    std::string line = format("// INCLUDE MEMBER=M%d\n", i);
    std::string name = format("M%d", i);
    std::string text = format("//D%d DD DSN=A.B%d,DISP=SHR\n", i, i);
    if (total + line.size() + name.size() + text.size() > kMaxInput) break;
    total += line.size() + name.size() + text.size();
    source.job += line;
    source.members.emplace_back(std::move(name), std::move(text));
  }
  return source;
}

// Members that each include the next, as deep as expansion goes, each
// holding many lines.
Source include_deep_chain() {
  Source source{kJobCard + "//S EXEC PGM=IEFBR14\n// INCLUDE MEMBER=N0\n"};
  for (int level = 0; level < 12; ++level) {
    std::string member = format("// INCLUDE MEMBER=N%d\n", level + 1);
    fill(member, (kMaxInput - 256) / 12, [level](int i) { return format("//D%d DD DSN=N%d.D%d\n", i, level, i); });
    source.members.emplace_back(format("N%d", level), member);
  }
  return source;
}

Source if_nested_deep() {
  std::string job = kJobCard + "//S0 EXEC PGM=IEFBR14\n";
  const int depth = fill(job, kMaxInput / 2 + 4096,
                         [](int i) { return format("// IF (S0.RC=0) THEN\n//T%d EXEC PGM=IEFBR14\n", i); });
  for (int i = 0; i < depth; ++i) job += "// ENDIF\n";
  return {job};
}

// Nested blocks that are never true, a step in each: the report names the
// steps of every enclosed block once per enclosing block.
Source if_nested_never_true() {
  std::string job = kJobCard + "//S0 EXEC PGM=IEFBR14\n";
  const int depth = fill(job, kMaxInput * 8 / 10,
                         [](int i) { return format("// IF (S0.RC=0&S0.RC=4) THEN\n//T%d EXEC PGM=IEFBR14\n", i); });
  for (int i = 0; i < depth; ++i) job += "// ENDIF\n";
  return {job};
}

Source if_nested_else() {
  std::string job = kJobCard + "//S0 EXEC PGM=IEFBR14\n";
  const int depth = fill(job, kMaxInput * 7 / 10, [](int i) {
    return format("// IF (S0.RC>4|S0.ABEND) THEN\n//T%d EXEC PGM=IEFBR14\n// ELSE\n//E%d EXEC PGM=IEFBR14\n", i, i);
  });
  for (int i = 0; i < depth; ++i) job += "// ENDIF\n";
  return {job};
}

// One condition reading thousands of steps, continued over many cards.
Source if_long_condition() {
  std::string job = kJobCard;
  std::string condition;
  int steps = 0;
  for (; steps < 1500; ++steps) job += format("//S%d EXEC PGM=IEFBR14\n", steps);
  job += "// IF (S0.RC=0\n";
  fill(job, kMaxInput - 64,
       [](int i) { return format("//   | S%d.RC=%d & S%d.RC<8\n", i % 1500, i % 13, (i + 7) % 1500); });
  return {job + "//   ) THEN\n//T EXEC PGM=IEFBR14\n// ENDIF\n"};
}

// A condition of parentheses nested thousands deep.
Source if_parentheses_nested() {
  const int depth = 15000;
  std::string job = kJobCard + "//S1 EXEC PGM=IEFBR14\n// IF ";
  std::string opening = repeat("(", depth);
  for (std::size_t at = 0; at < opening.size(); at += 60) job += opening.substr(at, 60) + "\n//   ";
  job += "S1.RC=0";
  std::string closing = repeat(")", depth);
  for (std::size_t at = 0; at < closing.size(); at += 60) job += "\n//   " + closing.substr(at, 60);
  return {job + " THEN\n//T EXEC PGM=IEFBR14\n// ENDIF\n"};
}

// An in-stream procedure of many DD statements, called by steps that each
// override many of them.
Source procedure_overrides() {
  std::string job = kJobCard + "//P PROC\n//PS1 EXEC PGM=IEBGENER\n";
  for (int i = 0; i < 300; ++i) job += format("//DD%d DD DSN=PROC.DATA%d,DISP=SHR\n", i, i);
  job += "// PEND\n";
  fill(job, kMaxInput, [](int i) {
    if (i % 300 == 0) return format("//S%d EXEC P\n", i / 300);
    return format("//PS1.DD%d DD DSN=OVER.DATA%d,DISP=OLD\n", i % 300, i);
  });
  return {job};
}

// In-stream procedures that call each other, each called by many steps.
Source procedures_calling_procedures() {
  std::string job = kJobCard;
  for (int p = 0; p < 40; ++p) {
    job += format("//P%d PROC A=1,B=2\n", p);
    for (int s = 0; s < 8; ++s)
      job += format("//X%d EXEC %s,A=&B\n", s, p + 1 < 40 ? format("P%d", p + 1).c_str() : "PGM=IEFBR14");
    job += "// PEND\n";
  }
  fill(job, kMaxInput, [](int i) { return format("//S%d EXEC P%d,A=X,B=&A\n", i, i % 40); });
  return {job};
}

// In-stream procedures each calling the next, each PROC statement ending
// the procedure before it, the last calling the first: the procedure checks
// follow every call as deep as it goes.
std::string procedure_call_loop(std::size_t limit) {
  std::string text;
  const int count = fill(text, limit - 40, [](int i) { return format("//P%d PROC\n// EXEC P%d\n", i, i + 1); });
  return text + format("//P%d PROC\n// EXEC P0\n// PEND\n", count);
}

Source procedure_call_cycle() {
  return {kJobCard + procedure_call_loop(kMaxInput - kJobCard.size() - 16) + "// EXEC P0\n"};
}

// The same, each procedure ended by PEND, the last calling a program.
Source procedure_call_chain() {
  std::string job = kJobCard;
  const int count =
      fill(job, kMaxInput - 64, [](int i) { return format("//P%d PROC\n// EXEC P%d\n// PEND\n", i, i + 1); });
  return {job + format("//P%d PROC\n// EXEC PGM=IEFBR14\n// PEND\n// EXEC P0\n", count)};
}

Source many_inline_procedures() {
  std::string job = kJobCard;
  const int count = fill(job, kMaxInput / 2, [](int i) {
    return format("//P%d PROC V=A\n//PS EXEC PGM=IEFBR14,PARM=&V\n//DD DD DSN=&V..D%d\n// PEND\n", i, i);
  });
  fill(job, kMaxInput, [count](int i) { return format("//S%d EXEC P%d,V=X%d\n", i, i % count, i); });
  return {job};
}

// As many in-stream procedures as fit, each of one step: every procedure is
// checked against all the others.
Source many_small_procedures() {
  std::string job = kJobCard;
  fill(job, kMaxInput - 32, [](int i) { return format("//P%d PROC\n//X EXEC PGM=A\n// PEND\n", i); });
  return {job + "//S EXEC P0\n"};
}

// In-stream procedures, and with a JCLLIB statement many steps that call
// the first one: each call looks for its procedure among the job's.
Source inline_procedures_with_jcllib() {
  std::string job = kJobCard + "// JCLLIB ORDER=L\n";
  fill(job, kMaxInput / 2, [](int i) { return format("//P%d PROC\n//X EXEC PGM=A\n// PEND\n", i); });
  fill(job, kMaxInput, [](int i) { return format("//S%d EXEC P0\n", i); });
  Source source{job};
  source.library_dirs = {"L"};
  return source;
}

// Procedure parameters whose values are symbols, with defaults.
Source procedure_symbol_parameters() {
  std::string job = kJobCard + "// SET B=VALUE,C=&B&B\n//P PROC ";
  for (int i = 0; i < 40; ++i) job += format("A%d=D%d,", i, i);
  job += "Z=0\n//PS EXEC PGM=IEFBR14,PARM='&A0&A1&A2'\n";
  for (int i = 0; i < 40; ++i) job += format("//D%d DD DSN=&A%d..&Z,DISP=SHR\n", i, i);
  job += "// PEND\n";
  fill(job, kMaxInput,
       [](int i) { return format("//S%d EXEC P,A%d=&B,A%d=&C..&B,Z=&A%d\n", i, i % 40, (i + 1) % 40, (i + 2) % 40); });
  return {job};
}

// One DD statement continued over every card of the source.
Source long_continued_statement() {
  std::string job = kJobCard + "//S EXEC PGM=IEFBR14\n//D DD DSN=A.B,\n";
  fill(job, kMaxInput - 32, [](int i) { return format("//             K%d=V%d,\n", i, i); });
  return {job + "//             UNIT=SYSDA\n"};
}

// Parentheses nested thousands deep in one operand.
Source parentheses_nested_operand() {
  const int depth = 15000;
  std::string job = kJobCard + "//S EXEC PGM=IEFBR14\n//D DD DCB=";
  std::string inner = repeat("(", depth) + "A" + repeat(")", depth);
  for (std::size_t at = 0; at < inner.size(); at += 50) {
    job += inner.substr(at, 50);
    if (at + 50 < inner.size()) job += ",\n//             ";  // each card ends with a comma
  }
  return {job + "\n"};
}

// A quoted PARM continued to column 71 of every card.
Source long_quoted_string() {
  std::string job = kJobCard + "//S EXEC PGM=IEFBR14,PARM='";
  job += repeat("A", 71 - 27) + "\n";
  fill(job, kMaxInput - 32, [](int) { return "//             " + repeat("B''", 18) + "B\n"; });
  return {job + "//             END'\n"};
}

Source many_dd_statements() {
  std::string job = kJobCard + "//S EXEC PGM=IEBGENER\n";
  fill(job, kMaxInput, [](int i) { return format("//D%d DD DSN=A.B.C%d,DISP=(NEW,CATLG),OUTPUT=*.O\n", i, i); });
  return {job};
}

Source many_jes_statements() {
  std::string job = kJobCard;
  fill(job, kMaxInput - 32, [](int i) {
    return format("/*JOBPARM LINES=%d\n/*ROUTE PRINT N%d\n//*MAIN CLASS=A%d\n/*OUTPUT O%d COPIES=2\n", i, i, i, i);
  });
  return {job + "//S EXEC PGM=IEFBR14\n"};
}

// Many OUTPUT statements, and DD statements that each name many of them.
Source output_references() {
  std::string job = kJobCard;
  for (int i = 0; i < 400; ++i) job += format("//O%d OUTPUT CLASS=A,DEST=R%d\n", i, i);
  job += "//S EXEC PGM=IEBGENER\n";
  fill(job, kMaxInput, [](int i) {
    std::vector<std::string> refs;
    for (int k = 0; k < 12; ++k) refs.push_back(format("*.O%d", (i * 12 + k) % 450));
    return continued_list(format("//D%d DD SYSOUT=A,OUTPUT=", i), refs, "");
  });
  return {job};
}

Source many_set_and_export() {
  std::string job = kJobCard + "// EXPORT SYMLIST=*\n";
  fill(job, kMaxInput / 2, [](int i) { return format("// SET V%d=X%d\n// EXPORT SYMLIST=(V%d)\n", i, i, i); });
  job += "//S EXEC PGM=IEFBR14\n";
  fill(job, kMaxInput, [](int i) { return format("//D%d DD DSN=&V%d..&V%d,DISP=SHR\n", i, i, i + 1); });
  return {job};
}

// A step of `program` whose SYSIN (or `dd`) holds `line(i)` as often as fits.
Source control_text(const char* program, const char* dd, const std::function<std::string(int)>& line) {
  std::string job = kJobCard + format("//S EXEC PGM=%s\n//SYSPRINT DD SYSOUT=*\n//%s DD *\n", program, dd);
  fill(job, kMaxInput - 3, line);
  return {job + "/*\n"};
}

Source idcams_control() {
  return control_text("IDCAMS", "SYSIN", [](int i) {
    return format(
        "  DELETE PROD.DATA.D%d PURGE\n  DEFINE CLUSTER (NAME(PROD.KSDS.K%d) -\n    INDEXED KEYS(8 0) -\n"
        "    RECORDSIZE(80 80)) DATA (NAME(PROD.KSDS.K%d.DATA))\n  REPRO INFILE(IN) OUTDATASET(PROD.COPY.C%d)\n",
        i, i, i, i);
  });
}

Source sort_control() {
  return control_text("SORT", "SYSIN", [](int i) {
    return format(
        "  SORT FIELDS=(1,10,CH,A,%d,4,PD,D)\n  INCLUDE COND=(1,3,CH,EQ,C'A%02d',OR,5,2,ZD,GT,+%d)\n"
        "  OUTFIL FNAMES=OUT%d,BUILD=(1,80,C'X')\n",
        i % 70 + 1, i % 100, i, i);
  });
}

Source icetool_control() {
  return control_text("ICETOOL", "TOOLIN", [](int i) {
    return format("  COPY FROM(IN%d) TO(OUT%d) USING(CTL%d)\n  SORT FROM(IN%d) TO(S%d) USING(CTL%d)\n", i, i, i, i, i,
                  i);
  });
}

Source ikjeft01_control() {
  return control_text("IKJEFT01", "SYSTSIN", [](int i) {
    return format(
        "  DSN SYSTEM(DB2P)\n  RUN PROGRAM(PGM%d) PLAN(PLAN%d) -\n      LIB('PROD.LOAD%d')\n  END\n"
        "  EXEC 'PROD.CLIST(C%d)'\n  CALL 'PROD.LOAD(X%d)'\n",
        i, i, i, i, i);
  });
}

Source sql_control() {
  return control_text("DSNTEP2", "SYSIN", [](int i) {
    return format(
        "  SELECT A, B FROM T%d WHERE C = %d;\n  UPDATE T%d SET A = 1;\n  DELETE FROM T%d;\n"
        "  EXEC SQL INSERT INTO T%d VALUES (1) END-EXEC\n  GRANT SELECT ON T%d TO PUBLIC;\n",
        i, i, i, i, i, i);
  });
}

// One line of SQL with no line end.
Source sql_one_line() {
  std::string job = kJobCard + "//S EXEC PGM=DSNTEP2\n//SYSIN DD *\n  ";
  fill(job, kMaxInput, [](int i) { return format("SELECT A FROM T%d; ", i); });
  return {job};
}

Source iebupdte_control() {
  return control_text("IEBUPDTE", "SYSIN", [](int i) {
    return format("./ ADD NAME=MEM%d,LIST=ALL\n./ NUMBER NEW1=10,INCR=10\n DATA LINE %d\n", i, i);
  });
}

Source ftp_control() {
  return control_text("FTP", "INPUT", [](int i) {
    return format("host%d.example\nuser pass\nput 'PROD.DATA.D%d' remote%d\nget remote%d 'PROD.IN.D%d'\n", i, i, i, i,
                  i);
  });
}

// Steps that each create a data set and read the ones made before.
Source data_dependencies() {
  std::string job = kJobCard;
  fill(job, kMaxInput, [](int i) {
    return format("//S%d EXEC PGM=IEBGENER\n//IN DD DSN=DS.D%d,DISP=OLD\n//OUT DD DSN=DS.D%d,DISP=(NEW,CATLG)\n", i,
                  i / 2, i);
  });
  return {job};
}

Source many_cond_tests() {
  std::string job = kJobCard;
  fill(job, kMaxInput, [](int i) {
    return format("//S%d EXEC PGM=IEFBR14,COND=((4,LT,S%d),(8,EQ,S%d),(0,NE,S%d),EVEN)\n", i, i / 2, i / 3,
                  i > 0 ? i - 1 : 0);
  });
  return {job};
}

// ---- feasibility work per job, and the size of its report ------------------

// Six steps, then blocks (C) & NOT (C), never true, where C tests RC=0, RC=4
// and ABEND of each of the six: both parts read every step, so no part can
// be decided apart. Each block's C differs (a test always true), so that no
// block repeats another within the source.
const std::string kSixSteps = [] {
  std::string steps;
  for (int s = 1; s <= 6; ++s) steps += format("//S%d EXEC PGM=IEFBR14\n", s);
  return steps;
}();

std::string contradiction_block(int i) {
  std::string tests = format("S1.RC<%d", 100 + i);
  for (int s = 1; s <= 6; ++s) tests += format("&(S%d.RC=0|S%d.RC=4&S%d.ABEND)", s, s, s);
  std::string block = "// IF (" + tests.substr(0, 58) + "\n";
  for (std::size_t at = 58; at < tests.size(); at += 60) block += "//    " + tests.substr(at, 60) + "\n";
  block += "//    ) & NOT (" + tests.substr(0, 52) + "\n";
  for (std::size_t at = 52; at < tests.size(); at += 60) block += "//    " + tests.substr(at, 60) + "\n";
  return block + format("//    ) THEN\n//T%d EXEC PGM=IEFBR14\n// ENDIF\n", i);
}

Source if_contradictions_per_job() {
  std::string job = kJobCard + kSixSteps;
  fill(job, kMaxInput, contradiction_block);
  return {job};
}

Source if_contradictions_per_job_included() { return member_included(kJobCard + kSixSteps, contradiction_block); }

// Never-true blocks nested as deep as the source allows, every step in the
// innermost: each enclosing block lists them all.
Source if_never_true_nest_of_steps() {
  const std::string open = "// IF S.RC>16 THEN\n";
  const std::string step = "//T EXEC PGM=A\n";
  const std::string close = "// ENDIF\n";
  const std::size_t room = kMaxInput - kJobCard.size() - 32;
  const std::size_t depth = room / 2 / (open.size() + close.size());
  const std::size_t steps = (room - depth * (open.size() + close.size())) / step.size();
  return {kJobCard + "//S EXEC PGM=A\n" + repeat(open, depth) + repeat(step, steps) + repeat(close, depth)};
}

// The same from members: one opens blocks, one holds steps, one closes the
// blocks, each included as often as the bound of expansion allows.
Source if_never_true_nest_of_steps_included() {
  const std::string open = "// IF S.RC>16 THEN\n";
  const std::string step = "//T EXEC PGM=A\n";
  const std::string close = "// ENDIF\n";
  const std::string head = kJobCard + "//S EXEC PGM=A\n";
  const Splice splice = longest_splice(head.size(), 3 * kIncludeLine.size(), 3);
  std::string job = head;
  for (const char* member : {"O", "T", "C"}) job += repeat(format("// INCLUDE MEMBER=%s\n", member), splice.copies);
  const std::size_t depth = splice.member_bytes / 2 / (open.size() + close.size());
  const std::size_t steps = (splice.member_bytes - depth * (open.size() + close.size())) / step.size();
  return {job, {{"O", repeat(open, depth)}, {"T", repeat(step, steps)}, {"C", repeat(close, depth)}}};
}

// The loop of in-stream procedure calls in a member included as often as
// the bound allows: each copy is checked as procedures of their own.
Source procedure_call_cycle_in_member() {
  const std::string call = "// EXEC P0\n";
  const Splice splice = longest_splice(kJobCard.size() + call.size(), kIncludeLine.size());
  return {kJobCard + repeat(kIncludeLine, splice.copies) + call, {{"M", procedure_call_loop(splice.member_bytes)}}};
}

// An FTP step whose SYSIN repeats OPEN: each OPEN is followed by a login,
// read from the lines after it.
std::string ftp_open_step(std::size_t limit) {
  std::string step = "//F EXEC PGM=FTP\n//SYSIN DD *\n";
  fill(step, limit - 3, [](int) { return std::string("OPEN H\n"); });
  return step + "/*\n";
}

Source ftp_open_repeated() { return {kJobCard + ftp_open_step(kMaxInput - kJobCard.size())}; }

// The same step in a member, spliced as often as the bound allows.
Source ftp_open_repeated_in_member() {
  const Splice splice = longest_splice(kJobCard.size(), kIncludeLine.size());
  return {kJobCard + repeat(kIncludeLine, splice.copies), {{"M", ftp_open_step(splice.member_bytes)}}};
}

// A JCLLIB ORDER of 4,000 libraries that exist, then steps calling one
// procedure that none holds.
Source jcllib_4000_libraries() {
  std::vector<std::string> libraries;
  for (int i = 0; i < 4000; ++i) libraries.push_back(format("L%d", i));
  std::string job = kJobCard + continued_list("// JCLLIB ORDER=", libraries, "");
  fill(job, kMaxInput, [](int) { return std::string("// EXEC A\n"); });
  Source source{job};
  source.library_dirs = libraries;
  return source;
}

// INCLUDE statements naming members that none of 20 libraries on disk holds.
Source include_missing_from_many_libraries() {
  Source source{kJobCard + "//S EXEC PGM=IEFBR14\n"};
  fill(source.job, kMaxInput, [](int i) { return format("// INCLUDE MEMBER=M%d\n", i); });
  source.include_libraries.emplace();
  for (int i = 0; i < 20; ++i) {
    source.include_libraries->push_back(format("PROD.LIB%d", i));
    source.library_dirs.push_back(format("PROD.LIB%d", i));
    source.library_files.emplace_back(format("PROD/LIB%d/OTHER.jcl", i), "//OTHER DD DUMMY\n");
  }
  return source;
}

// 64 KiB of INCLUDE lines naming one member of 4.5 KiB.
Source include_one_member_fan_out() {
  std::string member;
  fill(member, 4608, [](int i) { return format("//D%d DD DSN=A.B.C%d,DISP=SHR\n", i, i); });
  Source source{kJobCard, {{"M", member}}};
  fill(source.job, kMaxInput - member.size() - 1, [](int) { return std::string("// INCLUDE MEMBER=M\n"); });
  return source;
}

// ---- the densest statements, spliced as often as the bound allows -------
//
// The bound weighs bytes, and these statements are the shortest there are.

Source dense_member_included(const std::string& head, const std::string& unit) {
  return member_included(head, [&unit](int) { return unit; });
}

Source include_tiny_concatenations() {
  return dense_member_included(kJobCard + "//S EXEC PGM=A\n//D DD *\n", "// DD *\n");
}

Source include_tiny_instream_dds() { return dense_member_included(kJobCard + "//S EXEC PGM=A\n", "//D DD *\n"); }

Source include_nameless_procedure_calls() {
  return dense_member_included(kJobCard + "//P PROC\n//PS EXEC PGM=A\n// PEND\n", "// EXEC P\n");
}

Source include_open_if() { return dense_member_included(kJobCard + "//S EXEC PGM=A\n", "// IF RC THEN\n"); }

// Every DD statement names an invalid data set: one finding each.
Source include_invalid_dsn() { return dense_member_included(kJobCard + "//S EXEC PGM=A\n", "//D DD DSN=1\n"); }

Source include_never_true_blocks() {
  return dense_member_included(kJobCard + "//S EXEC PGM=A\n", "// IF (S.RC=0&S.RC=4) THEN\n// EXEC PGM=A\n// ENDIF\n");
}

// IDCAMS steps of 4 KiB, each deleting as many data sets as fit.
Source include_idcams_steps() {
  std::string step = "//S EXEC PGM=IDCAMS\n//SYSIN DD *\n";
  fill(step, 4096 - 3, [](int i) { return format(" DELETE A.B%d\n", i); });
  step += "/*\n";
  return dense_member_included(kJobCard, step);
}

// The same statements without INCLUDE, as many as the source holds.
Source nameless_procedure_calls() {
  std::string job = kJobCard + "//P PROC\n//PS EXEC PGM=A\n// PEND\n";
  fill(job, kMaxInput, [](int) { return std::string("// EXEC P\n"); });
  return {job};
}

Source invalid_dsn() {
  std::string job = kJobCard + "//S EXEC PGM=A\n";
  fill(job, kMaxInput, [](int) { return std::string("//D DD DSN=1\n"); });
  return {job};
}

// A value of 64 KiB, then SET symbols that each take it until the
// substitution of the job reaches its bound.
Source set_values_at_growth_bound() {
  std::string job = kJobCard + doubled_symbol();
  fill(job, kMaxInput, [](int i) { return format("// SET B%d=&A%d\n", i, 13); });
  return {job};
}

// The same SET statements in a member spliced as often as the bound allows:
// the substitution then grows the expanded text.
Source set_values_at_growth_bound_included() {
  return member_included(kJobCard + doubled_symbol(), [](int i) { return format("// SET B%d=&A%d\n", i, 13); });
}

const std::vector<Shape>& shapes() {
  static const std::vector<Shape> all{
      {"set_unresolved_references", set_unresolved_references},
      {"set_doubling_chain", set_doubling_chain},
      {"set_cycles", set_cycles},
      {"set_growth_into_dd_statements", set_growth_into_dd_statements},
      {"set_growth_into_parameters", set_growth_into_parameters},
      {"jcllib_one_library_repeated", jcllib_one_library_repeated},
      {"jcllib_many_libraries", jcllib_many_libraries},
      {"jcllib_procedures_calling_procedures", jcllib_procedures_calling_procedures},
      {"if_never_true_eight_steps", if_never_true_eight_steps},
      {"include_fan_out", include_fan_out},
      {"include_same_member", include_same_member},
      {"include_many_members", include_many_members},
      {"include_deep_chain", include_deep_chain},
      {"if_nested_deep", if_nested_deep},
      {"if_nested_never_true", if_nested_never_true},
      {"if_nested_else", if_nested_else},
      {"if_long_condition", if_long_condition},
      {"if_parentheses_nested", if_parentheses_nested},
      {"procedure_overrides", procedure_overrides},
      {"procedures_calling_procedures", procedures_calling_procedures},
      {"many_inline_procedures", many_inline_procedures},
      {"many_small_procedures", many_small_procedures},
      {"inline_procedures_with_jcllib", inline_procedures_with_jcllib},
      {"procedure_symbol_parameters", procedure_symbol_parameters},
      {"long_continued_statement", long_continued_statement},
      {"parentheses_nested_operand", parentheses_nested_operand},
      {"long_quoted_string", long_quoted_string},
      {"many_dd_statements", many_dd_statements},
      {"many_jes_statements", many_jes_statements},
      {"output_references", output_references},
      {"many_set_and_export", many_set_and_export},
      {"idcams_control", idcams_control},
      {"sort_control", sort_control},
      {"icetool_control", icetool_control},
      {"ikjeft01_control", ikjeft01_control},
      {"sql_control", sql_control},
      {"sql_one_line", sql_one_line},
      {"iebupdte_control", iebupdte_control},
      {"ftp_control", ftp_control},
      {"data_dependencies", data_dependencies},
      {"many_cond_tests", many_cond_tests},
      {"if_contradictions_per_job", if_contradictions_per_job},
      {"if_contradictions_per_job_included", if_contradictions_per_job_included},
      {"if_never_true_nest_of_steps", if_never_true_nest_of_steps},
      {"if_never_true_nest_of_steps_included", if_never_true_nest_of_steps_included},
      {"ftp_open_repeated", ftp_open_repeated},
      {"ftp_open_repeated_in_member", ftp_open_repeated_in_member},
      {"jcllib_4000_libraries", jcllib_4000_libraries},
      {"include_missing_from_many_libraries", include_missing_from_many_libraries},
      {"include_one_member_fan_out", include_one_member_fan_out},
      {"procedure_call_cycle", procedure_call_cycle},
      {"procedure_call_chain", procedure_call_chain},
      {"procedure_call_cycle_in_member", procedure_call_cycle_in_member},
      {"include_tiny_concatenations", include_tiny_concatenations},
      {"include_tiny_instream_dds", include_tiny_instream_dds},
      {"include_nameless_procedure_calls", include_nameless_procedure_calls},
      {"include_open_if", include_open_if},
      {"include_invalid_dsn", include_invalid_dsn},
      {"include_never_true_blocks", include_never_true_blocks},
      {"include_idcams_steps", include_idcams_steps},
      {"nameless_procedure_calls", nameless_procedure_calls},
      {"invalid_dsn", invalid_dsn},
      {"set_values_at_growth_bound", set_values_at_growth_bound},
      {"set_values_at_growth_bound_included", set_values_at_growth_bound_included},
  };
  return all;
}

// ---- the work ------------------------------------------------------------

enum Stage { kExpand, kParse, kFeasibility, kChecks, kProfiles, kSql, kStages };
constexpr std::array<const char*, kStages> kStageNames{"include", "parse", "feasibility", "checks", "profiles", "sql"};

using StageTimes = std::array<double, kStages>;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// The checks of the whole job, which check every step and DD statement.
void run_checks(const tolvane::model::Job& job) {
  namespace validators = tolvane::validators;
  (void)validators::validate_job_structure(job);
  (void)validators::validate_data_dependencies(job);
  (void)validators::validate_output_references(job);
  (void)validators::validate_procedures(job);
}

void run_sql_detection(const tolvane::model::Job& job) {
  namespace query_scan = tolvane::query_scan;
  for (const auto& result : query_scan::detect_sql_in_job(job)) (void)result.sql_categories();
}

// The source with its INCLUDE lines expanded: members from memory, or from
// its include libraries under the base.
std::string expanded(const Source& source, const std::string& base) {
  namespace member_splice = tolvane::member_splice;
  if (source.include_libraries) {
    return member_splice::resolve_includes(source.job, member_splice::JCLLIBMemberLoader(base),
                                           source.include_libraries);
  }
  return member_splice::resolve_includes(source.job, member_splice::DictMemberLoader(source.members));
}

// Everything a user does with the source, each stage timed. An error the
// source is meant to meet (an expansion past its bound, a syntax error) ends
// the work there.
StageTimes run_source(const Source& source, const std::string& base) {
  StageTimes times{};
  std::string text = source.job;
  auto start = Clock::now();
  if (!source.members.empty() || source.include_libraries) {
    try {
      text = expanded(source, base);
    } catch (const tolvane::errors::JCLError&) {
      times[kExpand] = seconds_since(start);
      return times;
    }
  }
  times[kExpand] = seconds_since(start);
  tolvane::parser::ParseOptions options;
  options.proc_base_path = base;
  start = Clock::now();
  tolvane::model::JobPtr job;
  try {
    job = tolvane::parser::parse_jcl_text(text, false, options);
  } catch (const tolvane::errors::JCLError&) {
    times[kParse] = seconds_since(start);
    return times;
  }
  times[kParse] = seconds_since(start);
  start = Clock::now();
  (void)tolvane::path_feasibility::compute_feasible_paths(*job);
  times[kFeasibility] = seconds_since(start);
  start = Clock::now();
  run_checks(*job);
  times[kChecks] = seconds_since(start);
  start = Clock::now();
  tolvane::fuzz::for_each_step_anywhere(*job, tolvane::fuzz::analyze_with_profile);
  times[kProfiles] = seconds_since(start);
  start = Clock::now();
  run_sql_detection(*job);
  times[kSql] = seconds_since(start);
  start = Clock::now();
  job.reset();
  times[kParse] += seconds_since(start);  // releasing the model, as the reference's time includes
  return times;
}

// What a user's calls cost: reading the source (INCLUDE expansion and the
// parse) and then the longest analysis, each of which may be asked alone.
double cost(const StageTimes& times) {
  return times[kExpand] + times[kParse] + *std::max_element(times.begin() + kFeasibility, times.end());
}

void write_library(const Source& source, const fs::path& base) {
  for (const auto& dir : source.library_dirs) fs::create_directories(base / dir);
  for (const auto& [path, text] : source.library_files) std::ofstream(base / path) << text;
}

// The round of median cost, of up to kRounds rounds.
StageTimes median_round(const Source& source, const std::string& base) {
  std::vector<StageTimes> rounds;
  const auto start = Clock::now();
  while (rounds.size() < kRounds && (rounds.empty() || seconds_since(start) < kRoundSeconds)) {
    rounds.push_back(run_source(source, base));
  }
  std::sort(rounds.begin(), rounds.end(), [](const auto& a, const auto& b) { return cost(a) < cost(b); });
  return rounds[rounds.size() / 2];
}

double reference_seconds(const std::string& text) {
  tolvane::parser::ParseOptions options;
  options.enable_external_procs = false;
  std::vector<double> times;
  for (int i = 0; i < kRounds; ++i) {
    const auto start = Clock::now();
    (void)tolvane::parser::parse_jcl_text(text, false, options);
    times.push_back(seconds_since(start));
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

// What the parse made of the source, to see that a shape reaches what it
// aims at.
void describe(const Shape& shape) {
  const Source source = shape.make();
  const fs::path base =
      fs::temp_directory_path() / format("tolvane-bounds-%d-%s", static_cast<int>(getpid()), shape.name);
  write_library(source, base);
  std::string text = source.job;
  std::string outcome;
  try {
    if (!source.members.empty() || source.include_libraries) text = expanded(source, base.string());
    tolvane::parser::ParseOptions options;
    options.proc_base_path = base.string();
    const auto job = tolvane::parser::parse_jcl_text(text, false, options);
    std::size_t steps = 0;
    tolvane::fuzz::for_each_step_anywhere(*job, [&steps](const tolvane::model::StepPtr&) { ++steps; });
    const auto report = tolvane::path_feasibility::compute_feasible_paths(*job);
    outcome = format("%zu steps, %zu procedures, %zu libraries, %zu warnings, %zu unreachable", steps,
                     job->procedures->size(), job->jcllib_order->size(), job->warnings->size(),
                     report.unreachable_steps.size());
    if (!job->warnings->empty()) outcome += "; first warning: " + job->warnings->front().substr(0, 120);
  } catch (const tolvane::errors::JCLError& error) {
    outcome = std::string("error: ") + error.what();
  }
  std::printf("%-36s %zu bytes, %zu parsed: %s\n", shape.name, source.bytes(), text.size(), outcome.c_str());
  std::error_code ignored;
  fs::remove_all(base, ignored);
}

// ---- peak memory -----------------------------------------------------------
//
// What the work adds to the resident set at its peak: the peak is reset to
// the current size once the input is made (clear_refs), and read back after
// the work (VmHWM). Both sides run in a child process of their own, from a
// parent that has parsed nothing, so neither reuses memory the other freed.

std::size_t status_kib(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string key = std::string(field) + ":";
  while (std::getline(status, line)) {
    if (line.rfind(key, 0) == 0) return std::strtoull(line.c_str() + key.size(), nullptr, 10);
  }
  return 0;
}

// The resident size in KiB, which becomes the peak; nullopt when the peak
// cannot be reset here.
std::optional<std::size_t> reset_peak() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  clear.flush();
  if (!clear) return std::nullopt;
  return status_kib("VmRSS");
}

// KiB added at the peak since `baseline`, or kUnmeasured.
constexpr std::size_t kUnmeasured = static_cast<std::size_t>(-1);

std::size_t peak_growth_kib(std::optional<std::size_t> baseline) {
  if (!baseline) return kUnmeasured;
  const std::size_t peak = status_kib("VmHWM");
  return peak > *baseline ? peak - *baseline : 0;
}

// ---- one child process per shape -----------------------------------------

struct Outcome {
  enum Kind { kDone, kOverCap, kFailed } kind = kFailed;
  std::size_t bytes = 0;
  StageTimes times{};
  std::size_t peak_kib = kUnmeasured;  // peak growth of the resident set
};

// Runs `work` in a child process stopped after `cap_seconds`; what it
// returns comes back through a pipe.
Outcome forked(double cap_seconds, const std::function<Outcome()>& work) {
  std::array<int, 2> pipe_ends{};
  if (pipe(pipe_ends.data()) != 0) return {};
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid == 0) {
    close(pipe_ends[0]);
    const Outcome outcome = work();
    const bool written = write(pipe_ends[1], &outcome, sizeof outcome) == static_cast<ssize_t>(sizeof outcome);
    _exit(written ? 0 : 3);
  }
  close(pipe_ends[1]);
  Outcome outcome;
  pollfd waiting{pipe_ends[0], POLLIN, 0};
  const int ready = pid > 0 ? poll(&waiting, 1, static_cast<int>(cap_seconds * 1000)) : -1;
  if (ready == 0) {
    outcome.kind = Outcome::kOverCap;
    kill(pid, SIGKILL);
  } else if (ready > 0 && read(pipe_ends[0], &outcome, sizeof outcome) != static_cast<ssize_t>(sizeof outcome)) {
    outcome.kind = Outcome::kFailed;
  }
  close(pipe_ends[0]);
  int status = 0;
  if (pid > 0) waitpid(pid, &status, 0);
  if (outcome.kind == Outcome::kDone && !(WIFEXITED(status) && WEXITSTATUS(status) == 0))
    outcome.kind = Outcome::kFailed;
  return outcome;
}

Outcome run_in_child(const Shape& shape, double cap_seconds) {
  const fs::path base =
      fs::temp_directory_path() / format("tolvane-bounds-%d-%s", static_cast<int>(getpid()), shape.name);
  fs::create_directories(base);
  const Outcome outcome = forked(cap_seconds, [&shape, &base] {
    Outcome done;
    const Source source = shape.make();
    write_library(source, base);
    done.bytes = source.bytes();
    const auto baseline = reset_peak();
    done.times = median_round(source, base.string());
    done.peak_kib = peak_growth_kib(baseline);
    done.kind = Outcome::kDone;
    return done;
  });
  std::error_code ignored;
  fs::remove_all(base, ignored);
  return outcome;
}

// The reference's time (in times[kParse]) and peak growth, measured as a
// shape's are.
Outcome reference_in_child() {
  return forked(600.0, [] {
    Outcome done;
    const std::string text = bench::synthetic_job(kReferenceBytes);
    done.bytes = text.size();
    const auto baseline = reset_peak();
    done.times[kParse] = reference_seconds(text);
    done.peak_kib = peak_growth_kib(baseline);
    done.kind = Outcome::kDone;
    return done;
  });
}

const char* longest_stage(const StageTimes& times) {
  return kStageNames[static_cast<std::size_t>(std::max_element(times.begin(), times.end()) - times.begin())];
}

struct Reference {
  double seconds = 0;
  std::size_t peak_kib = kUnmeasured;
};

double megabytes(std::size_t kib) { return static_cast<double>(kib) / 1024.0; }

// The peak growth as a ratio to the reference's, or a negative number when
// either was not measured.
double memory_ratio(std::size_t peak_kib, const Reference& reference) {
  if (peak_kib == kUnmeasured || reference.peak_kib == kUnmeasured || reference.peak_kib == 0) return -1.0;
  return static_cast<double>(peak_kib) / static_cast<double>(reference.peak_kib);
}

// The line of one shape; true when it is within the reference in time and
// in memory.
bool report(const Shape& shape, const Outcome& outcome, const Reference& reference, double cap_seconds) {
  if (outcome.kind == Outcome::kOverCap) {
    std::printf("%-36s %8s  over the limit: stopped after %.0f s (> %.0fx)\n", shape.name, "", cap_seconds,
                cap_seconds / reference.seconds);
    return false;
  }
  if (outcome.kind == Outcome::kFailed) {
    std::printf("%-36s %8s  FAILED (the child process ended without a result)\n", shape.name, "");
    return false;
  }
  const double seconds = cost(outcome.times);
  const double ratio = seconds / reference.seconds;
  const double memory = memory_ratio(outcome.peak_kib, reference);
  const bool within = ratio <= 1.0 && memory <= 1.0;
  std::printf("%-36s %8zu %11.2f %8.3f %9.1f %8.3f  %-11s %s\n", shape.name, outcome.bytes, seconds * 1e3, ratio,
              memory < 0 ? 0.0 : megabytes(outcome.peak_kib), memory, longest_stage(outcome.times),
              within ? "ok" : "OVER");
  if (ratio <= 1.0) return within;
  std::printf("%-36s", "");
  for (std::size_t stage = 0; stage < kStages; ++stage) {
    std::printf(" %s %.1f ms", kStageNames[stage], outcome.times[stage] * 1e3);
  }
  std::printf("\n");
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  double cap_seconds = kDefaultCapSeconds;
  bool describing = false;
  std::vector<std::string> wanted;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--cap" && i + 1 < argc) {
      cap_seconds = std::atof(argv[++i]);
    } else if (arg == "--list") {
      for (const auto& shape : shapes()) std::printf("%s\n", shape.name);
      return 0;
    } else if (arg == "--describe") {
      describing = true;
    } else if (!arg.empty() && arg[0] == '-') {
      std::fprintf(stderr, "usage: bench_bounds [--cap SECONDS] [--list | --describe] [SHAPE...]\n");
      return 2;
    } else {
      wanted.push_back(arg);
    }
  }
  const auto selected = [&wanted](const Shape& shape) {
    return wanted.empty() || std::find(wanted.begin(), wanted.end(), shape.name) != wanted.end();
  };
  if (describing) {
    for (const auto& shape : shapes()) {
      if (selected(shape)) describe(shape);
    }
    return 0;
  }
  const Outcome measured = reference_in_child();
  if (measured.kind != Outcome::kDone) {
    std::fprintf(stderr, "bench_bounds: the reference could not be measured\n");
    return 1;
  }
  const Reference reference{measured.times[kParse], measured.peak_kib};
  std::printf("reference: parse of %zu bytes of ordinary steps, %.2f ms (median of %d), peak growth %.1f MB%s\n",
              kReferenceBytes, reference.seconds * 1e3, kRounds, megabytes(reference.peak_kib),
              reference.peak_kib == kUnmeasured ? " (memory not measured: the peak cannot be reset)" : "");
  std::printf("%-36s %8s %11s %8s %9s %8s  %-11s\n", "shape", "bytes", "time ms", "ratio", "peak MB", "mem", "longest");
  bool within = true;
  for (const auto& shape : shapes()) {
    if (!selected(shape)) continue;
    within = report(shape, run_in_child(shape, cap_seconds), reference, cap_seconds) && within;
  }
  std::printf("%s\n", within ? "every shape costs at most the reference, in time and in memory"
                             : "SOME SHAPE COSTS MORE THAN THE REFERENCE");
  return within ? 0 : 1;
}
