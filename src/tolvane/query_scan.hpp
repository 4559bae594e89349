// SQL in JCL steps: lines of in-stream data that begin with an SQL statement
// keyword, sorted into five categories, and the programs that count as DB2
// programs.
//
// Only in-stream data is scanned (DD * and DD DATA); a step's PARM, its
// procedure and its DD overrides are not. Nothing here throws for any text
// or model content, and nothing changes the model.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tolvane/model.hpp"

namespace tolvane::query_scan {

struct KeywordCategory {
  std::string_view keyword;
  std::string_view category;
};

// ORDER SQL_KEYWORDS: the keyword table, in the order the pattern tries them.
// Every keyword is upper case; "EXEC SQL" is the only one of two words.
inline constexpr std::array<KeywordCategory, 17> SQL_STATEMENT_PATTERNS{{
    {"SELECT", "DML"},
    {"INSERT", "DML"},
    {"UPDATE", "DML"},
    {"DELETE", "DML"},
    {"MERGE", "DML"},
    {"CREATE", "DDL"},
    {"ALTER", "DDL"},
    {"DROP", "DDL"},
    {"TRUNCATE", "DDL"},
    {"RENAME", "DDL"},
    {"COMMENT", "DDL"},
    {"GRANT", "DCL"},
    {"REVOKE", "DCL"},
    {"BIND", "UTILITY"},
    {"REBIND", "UTILITY"},
    {"EXPLAIN", "UTILITY"},
    {"EXEC SQL", "EMBEDDED"},
}};

// Programs whose steps count as DB2 steps; the TSO batch programs are among
// them, so every TSO batch step is one.
inline constexpr std::array<std::string_view, 9> DB2_PROGRAMS{
    "DSNTEP2", "DSNTEP4", "DSNTIAD", "IKJEFT01", "IKJEFT1A", "IKJEFT1B", "DSNUPROC", "DSNUTILB", "DSNTEP"};

// The keyword pattern (Python `re` syntax, compiled case-insensitive):
// "^\s*(" + the escaped keywords joined by "|" + ")\b". Group 1 is the keyword
// as written.
const std::string& sql_keyword_pattern();

// The category of an upper-case keyword, or nullopt when it is none of the
// table's. The view points into static storage.
std::optional<std::string_view> category_of(std::string_view keyword) noexcept;

// One SQL line: its keyword (upper case) and category, both views into
// SQL_STATEMENT_PATTERNS.
struct SQLHit {
  std::string_view keyword;
  std::string_view category;
  bool operator==(const SQLHit&) const = default;
};

// One SQL line of a step: keyword, category and the `name` of the DD
// statement whose in-stream data held it (nullopt for an unnamed DD).
struct SQLStatement {
  std::string_view keyword;
  std::string_view category;
  std::optional<std::string> dd_name;
  bool operator==(const SQLStatement&) const = default;
};

struct SQLDetectionResult {
  std::optional<std::string> step_name;
  std::optional<std::string> program;  // as the model gives it, case kept
  bool is_db2_program = false;
  std::vector<SQLStatement> sql_statements;

  // A DB2 program counts as SQL even when no SQL line was found.
  [[nodiscard]] bool has_sql() const noexcept { return is_db2_program || !sql_statements.empty(); }
  // The distinct categories of sql_statements, in ascending order.
  [[nodiscard]] std::vector<std::string_view> sql_categories() const;
  bool operator==(const SQLDetectionResult&) const = default;
};

// Whether the whole name, upper-cased, is one of DB2_PROGRAMS; false for a
// missing or empty name.
[[nodiscard]] bool is_db2_program(const std::optional<std::string>& program_name);

// The (keyword, category) pairs of the SQL lines of `text`, in line order,
// one per line at most, repeated keywords kept. Lines are split as
// str.splitlines() splits them and stripped; empty lines and lines beginning
// "--" are skipped; a keyword must start the line and end at a word
// boundary. A line whose keyword matched only through Unicode case folding
// and whose upper case is no table keyword is skipped. One pass: the keyword
// pattern is tried once per line, anchored at its start.
[[nodiscard]] std::vector<SQLHit> detect_sql_in_text(std::string_view text);

// detect_sql_in_text of the DD statement's in-stream data; empty when it
// has none.
[[nodiscard]] std::vector<SQLHit> detect_sql_in_dd(const model::DDStatement& dd);

// The step's name and program, whether the program is a DB2 program, and
// the SQL lines of its DD statements in DD order, then line order.
[[nodiscard]] SQLDetectionResult detect_sql_in_step(const model::Step& step);

// detect_sql_in_step of each execution step of the job (IF/THEN/ELSE
// branches included), keeping those whose has_sql() is true, in execution
// order.
[[nodiscard]] std::vector<SQLDetectionResult> detect_sql_in_job(const model::Job& job);

}  // namespace tolvane::query_scan
