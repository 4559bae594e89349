// The statement parser (Python module tolvane._statement_parser): one merged
// JCL statement text to a model::Statement. Never throws for text; malformed
// text gives warnings "Line <n>: <message>" in the statement's `warnings`.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>

#include "tolvane/model.hpp"

namespace tolvane::statement_parser {

// JOB, EXEC, DD, PROC, PEND, SET, IF, THEN, ELSE, ENDIF, INCLUDE, JCLLIB,
// EXPORT, OUTPUT, XMIT, CNTL, ENDCNTL, COMMAND, SCHEDULE, NULL.
const std::unordered_set<std::string>& statement_types();

model::StatementPtr parse_statement(std::string_view text, std::int64_t line_number = 0);

}  // namespace tolvane::statement_parser
