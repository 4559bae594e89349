// Continuation merging (Python module tolvane.card_merge).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

namespace tolvane::card_merge {

// The two card patterns, in the syntax of Python's `re` (the bindings compile
// the same texts for the class constants). Both are applied with a match at
// the start of the line.
inline constexpr std::string_view CONTINUATION_PATTERN = R"(^//\s{2,14}(\S|$))";
inline constexpr std::string_view ALT_CONTINUATION_PATTERN = R"(^//\s+,)";

// The statement-type words plus GOTO and SCHED, built once.
const std::unordered_set<std::string>& jcl_keywords();

// Quote and bracket state at the end of a scanned text. `last_char` is the
// last code point the scan stepped over on its own ("" before the first).
struct ContinuationContext {
  bool in_quotes = false;
  std::int64_t paren_depth = 0;
  std::int64_t bracket_depth = 0;
  std::string last_char;
  bool is_complete = false;
  bool operator==(const ContinuationContext&) const = default;
};

// A statement still waiting for its next card: the merged text ends in a
// comma (trailing blanks aside), or a parenthesis or apostrophe is open.
bool is_pending(std::string_view merged, const ContinuationContext& ctx) noexcept;

// One statement merged from its first card: the merged text, the index of the
// first line not used, the comment lines held inside the statement (text and
// 1-based line number), how many continuation cards were joined, and the
// warnings on cards it passed over ("Line <n>: <message>", n the card's).
struct MergedStatement {
  std::string text;
  std::size_t next_index = 0;
  std::vector<std::pair<std::string, std::int64_t>> held_comments;
  std::size_t joined = 0;
  std::vector<std::string> warnings;
};

// Joins the card images of a source into logical statements. Lines must be
// valid UTF-8; positions count code points. Nothing here throws for text, and
// the handler's `context` is never read or written by its operations.
class ContinuationLineHandler {
 public:
  ContinuationContext context;

  bool is_continuation_line(std::string_view line, std::string_view previous_line = "",
                            const ContinuationContext* ctx = nullptr) const;
  bool has_implicit_continuation(std::string_view previous_line) const;
  bool has_unclosed_context(std::string_view previous_line) const;
  std::string get_first_keyword(std::string_view line) const;
  bool looks_like_new_statement(std::string_view line) const;
  ContinuationContext analyze_line_context(std::string_view line,
                                           const ContinuationContext* starting_ctx = nullptr) const;
  std::string extract_continuation_content(std::string_view line) const;

  // Every line once, in source order: statements merged from their first
  // card (numbered by it), held comments right after their statement, every
  // other line unchanged with its own 1-based number; a nameless comma alone
  // that adds nothing to a complete statement is left out. The warnings of
  // the statements are not returned.
  std::vector<std::pair<std::string, std::int64_t>> merge_continuation_lines(
      const std::vector<std::string_view>& lines) const;

  // The inner loop of the merge for the statement whose first card is
  // lines[start] (which begins with "//"), with the same joining, held
  // comments and debug line as merge_continuation_lines. When
  // `stop_unless_pending` is given and returns true for the merged text so
  // far, the statement takes a further card only while it is pending (text
  // ending in a comma, or a parenthesis or apostrophe still open); it is
  // asked only while the statement is not pending. A `start` past the end
  // gives an empty statement whose next_index is `start`. A first card that
  // is a nameless comma alone gives an empty statement too, with a warning,
  // and next_index `start` + 1: it adds nothing, as after a complete statement.
  MergedStatement merge_statement(const std::vector<std::string_view>& lines, std::size_t start,
                                  const std::function<bool(std::string_view)>& stop_unless_pending = {}) const;
};

}  // namespace tolvane::card_merge
