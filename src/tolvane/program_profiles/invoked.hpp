// The application programs that a TSO batch or DB2 batch step really runs:
// named in the control text its driver reads, by the DSN subcommand
// RUN PROGRAM(name) or by the TSO command CALL, with a one-line summary of
// the SQL in the same text.
//
// No state, no logging; nothing here throws for any text.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tolvane/model.hpp"

namespace tolvane::program_profiles::invoked {

// The patterns, in Python `re` syntax. RUN_PROGRAM and CALL are
// case-insensitive and searched over the whole control text at once, so
// the blanks they allow include line ends; SIMPLE_NAME and MEMBER take no
// flags.
inline constexpr std::string_view RE_RUN_PROGRAM = R"(\bRUN\s+PROGRAM\s*\(\s*([A-Za-z0-9@#$]+)\s*\))";
inline constexpr std::string_view RE_CALL = R"(\bCALL\s+(?:'([^']*)'|(\S+)))";
inline constexpr std::string_view RE_SIMPLE_NAME = "^[A-Za-z0-9@#$]+$";
inline constexpr std::string_view RE_MEMBER = R"(\(([A-Za-z0-9@#$]+)\))";

inline constexpr std::string_view VIA_RUN_PROGRAM = "RUN PROGRAM";
inline constexpr std::string_view VIA_CALL = "CALL";

// One program named in control text: its name upper-cased and the construct
// that named it (VIA_RUN_PROGRAM or VIA_CALL).
struct InvokedProgram {
  std::string name;
  std::string via;
  bool operator==(const InvokedProgram&) const = default;
};

// The load module that a CALL operand runs, upper-cased, or nullopt. The
// operand is cut at its first comma (the rest are run-time parameters) and
// freed of blanks and apostrophes around it. "*(MEM)" and "DSN.LIB(MEM)"
// give the member; "PGM(PARMS)" gives the program before the parentheses;
// a plain name gives itself; anything else (a data set name without a
// member, other characters, nothing) gives nullopt.
[[nodiscard]] std::optional<std::string> resolve_call_target(std::string_view raw);

// Every RUN PROGRAM name in text order, then every CALL target in text
// order, each name once under its upper-case form with the construct that
// named it first. Empty for an empty text.
[[nodiscard]] std::vector<InvokedProgram> extract_invoked_programs(std::string_view text);

// The in-stream data of the step's SYSTSIN and then SYSIN DD statements,
// joined by one line feed; each only when present and non-empty; "" when
// neither has any.
[[nodiscard]] std::string collect_control_text(const model::Step& step);

struct InvokedAndNotes {
  std::vector<InvokedProgram> invoked;
  // "VIA(NAME)" per invoked program, in order, then at most one
  // "embedded SQL: " note with the distinct SQL categories sorted and joined
  // by ", ".
  std::vector<std::string> notes;
};

// The invoked programs of `combined` and the notes that report them.
[[nodiscard]] InvokedAndNotes invoked_and_sql_notes(std::string_view combined);

}  // namespace tolvane::program_profiles::invoked
