// The statement parser (Python module tolvane._statement_parser): one merged
// JCL statement text to a model::Statement. Never throws for text; malformed
// text gives warnings "Line <n>: <message>" in the statement's `warnings`.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>

#include "tolvane/model.hpp"

namespace tolvane::statement_parser {

// The warnings of the parser. ORDER WARNINGS: keep in step with the table in
// statement_parser.cpp.
enum class Warning {
  TextOutsideStatement,   // "text outside any statement ignored"
  RepeatedKeyword,        // "keyword <KEY> given more than once; last value kept"
  UnbalancedApostrophes,  // "unbalanced apostrophes in operand field"
  UnbalancedParentheses,  // "unbalanced parentheses in operand field"
};
inline constexpr int WARNING_COUNT = 4;

// The complete warning line "Line <n>: <message>"; `key` fills the keyword
// of RepeatedKeyword and is ignored otherwise.
std::string warning_line(Warning kind, std::int64_t line_number, std::string_view key = {});

// JOB, EXEC, DD, PROC, PEND, SET, IF, THEN, ELSE, ENDIF, INCLUDE, JCLLIB,
// EXPORT, OUTPUT, XMIT, CNTL, ENDCNTL, COMMAND, SCHEDULE, NULL.
const std::unordered_set<std::string>& statement_types();

// One merged statement (or one "/*" or other non-comment line) to a
// Statement: type, name as written (or none), ordered parameters and
// warnings (HOST.md §5, R1-R15). Never throws for any bytes: malformed text
// gives warnings, invalid UTF-8 is carried through as written.
// The end of the first word THEN outside parentheses in an IF condition (a
// ")" ends a word too), or npos when it holds none.
std::size_t then_word_end(std::string_view condition) noexcept;

model::StatementPtr parse_statement(std::string_view text, std::int64_t line_number = 0);

// Whether parse_statement(text) would be an XMIT statement, or a DD statement
// with a "*" or "DATA" key (one that opens in-stream data). One probe serves
// one statement whose text grows at its end, each text beginning with the one
// asked before less its trailing blanks, as continuation cards are joined: the
// operand field is then scanned once in all, not once per card.
class InlineDataProbe {
 public:
  InlineDataProbe();
  ~InlineDataProbe();
  InlineDataProbe(const InlineDataProbe&) = delete;
  InlineDataProbe& operator=(const InlineDataProbe&) = delete;
  bool opens_inline_data(std::string_view text);

 private:
  struct FieldState;
  std::unique_ptr<FieldState> field_;
  bool never_ = false;
};

}  // namespace tolvane::statement_parser
