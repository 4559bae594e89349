#include "tolvane/card_merge.hpp"

#include <initializer_list>

#include "tolvane/log.hpp"
#include "tolvane/statement_parser.hpp"
#include "tolvane/text.hpp"

namespace tolvane::card_merge {

namespace {

const log::Logger& logger() {
  static const log::Logger instance("tolvane.card_merge");
  return instance;
}

// The two card patterns are tested byte by byte: they run on every card, and
// a PCRE2 call costs more than the whole card. Blanks are Python's \s, which
// is what str.isspace() accepts.

// The code points of the blank run at s[i], counted up to `cap`; `end` is
// the byte after the last one counted.
struct BlankRun {
  std::size_t count = 0;
  std::size_t end = 0;
};

BlankRun blank_run(std::string_view s, std::size_t i, std::size_t cap) noexcept {
  BlankRun run{0, i};
  while (run.end < s.size() && run.count < cap) {
    std::size_t next = run.end;
    if (!text::is_space(text::next_code_point(s, next))) break;
    run.end = next;
    ++run.count;
  }
  return run;
}

// CONTINUATION_PATTERN: "//", 2 to 14 blanks, then a non-blank or the end.
// Fifteen blanks or more match only through "$", which also matches before a
// final "\n": when the fifteenth blank is that newline.
bool matches_continuation_pattern(std::string_view line) noexcept {
  if (!text::starts_with(line, "//")) return false;
  const BlankRun run = blank_run(line, 2, 15);
  if (run.count < 2) return false;
  if (run.count <= 14) return true;
  return run.end == line.size() && line.back() == '\n';
}

// ALT_CONTINUATION_PATTERN: "//", one blank or more, then a comma.
bool matches_alt_continuation_pattern(std::string_view line) noexcept {
  if (!text::starts_with(line, "//")) return false;
  const BlankRun run = blank_run(line, 2, line.size());
  return run.count > 0 && run.end < line.size() && line[run.end] == ',';
}

// The text after "//" of a card, or the whole card when it lacks the prefix.
std::string_view after_slashes(std::string_view line) noexcept {
  return text::starts_with(line, "//") ? line.substr(2) : line;
}

// The text a continuation card adds: after "//", blanks and one leading comma.
std::string_view continuation_content(std::string_view line) noexcept {
  std::string_view content = text::lstrip(after_slashes(line));
  if (text::starts_with(content, ",")) content = text::lstrip(content.substr(1));
  return content;
}

std::size_t code_point_size(std::string_view s, std::size_t i) noexcept {
  if (static_cast<unsigned char>(s[i]) < 0x80) return 1;
  std::size_t next = i;
  text::next_code_point(s, next);
  return next - i;
}

constexpr std::size_t npos = std::string_view::npos;

// The operation word of a statement text ("//NAME OP ..." or "// OP ...") and
// the text after it. Only the first two words are looked at: the text may be long.
struct Operation {
  std::string_view word;
  std::string_view rest;
};

Operation operation_of(std::string_view merged) {
  std::string_view rest = merged.substr(2);
  const bool named = !rest.empty() && !text::starts_with_space(rest);
  std::string_view word = text::first_word(rest);
  if (named) {
    rest = rest.substr(static_cast<std::size_t>(word.data() - rest.data()) + word.size());
    word = text::first_word(rest);
  }
  if (word.empty()) return {};
  return {word, rest.substr(static_cast<std::size_t>(word.data() - rest.data()) + word.size())};
}

// text::upper(word) == keyword, for an upper-case ASCII keyword. Runs once
// or more per statement: an ASCII word is compared without building its
// upper-case copy; any other word may still upper-case to the keyword.
bool upper_equals(std::string_view word, std::string_view keyword) {
  return text::is_ascii(word) ? text::iequals_ascii(word, keyword) : text::upper(word) == keyword;
}

bool is_if_statement(std::string_view merged) {
  const Operation op = operation_of(merged);
  return !op.word.empty() && upper_equals(op.word, "IF");
}

// An IF statement whose condition has not reached its THEN yet.
bool awaits_then(std::string_view merged) {
  const Operation op = operation_of(merged);
  return !op.word.empty() && upper_equals(op.word, "IF") && statement_parser::then_word_end(op.rest) == npos;
}

// A card that goes on with an open IF condition: a blank name field and a
// first word that is no statement keyword, such as "(RC = 4)", "&" or "|".
bool continues_condition(std::string_view card) {
  if (!text::starts_with(card, "//") || !text::starts_with_space(card.substr(2))) return false;
  std::string word = text::upper(text::first_word(card.substr(2)));
  word.resize(std::min(word.find('='), word.size()));
  return !word.empty() && !jcl_keywords().contains(word);
}

// Where the operand field of a statement begins on its first card; npos for
// the statements whose text after the operation word is no operand field, and
// for a first card without operands.
std::size_t operand_field_begin(std::string_view first) {
  const Operation op = operation_of(first);
  if (op.word.empty()) return npos;
  for (const std::string_view keyword : {"IF", "THEN", "ELSE", "ENDIF", "PEND"}) {
    if (upper_equals(op.word, keyword)) return npos;
  }
  const std::string_view operands = text::lstrip(op.rest);
  if (operands.empty()) return npos;
  return static_cast<std::size_t>(operands.data() - first.data());
}

// The operand field of a statement as its text grows card by card. It ends
// at the first blank outside apostrophes and parentheses; what follows is a
// comment. A field that ends with a comma goes on on the next card, whatever
// the comment after it says.
class OperandField {
 public:
  explicit OperandField(std::string_view first) : pos_(operand_field_begin(first)) {}

  // The end of the field when it has ended with a comma before a comment;
  // npos otherwise.
  std::size_t comma_end(std::string_view merged) {
    scan(merged);
    if (end_ == npos || end_ == 0 || merged[end_ - 1] != ',') return npos;
    return end_;
  }

  // The merged text was cut or stripped back to `size` bytes before the
  // next card's text was appended: what lay beyond is scanned again.
  void rewind_to(std::size_t size) noexcept {
    if (end_ != npos && end_ >= size) end_ = npos;
    if (pos_ != npos && pos_ > size) pos_ = size;
  }

 private:
  void scan(std::string_view merged) {
    if (pos_ == npos) return;
    while (end_ == npos && pos_ < merged.size()) {
      const bool blank = text::blank_size(merged, pos_) != 0;
      const char c = merged[pos_];
      if (c == '\'') {
        quoted_ = !quoted_;  // a doubled apostrophe flips twice
      } else if (!quoted_) {
        if (c == '(') ++depth_;
        if (c == ')' && depth_ > 0) --depth_;
        if (blank && depth_ == 0) {
          end_ = pos_;
          return;
        }
      }
      ++pos_;  // byte by byte: no ASCII byte stands inside a longer code point
    }
  }

  std::size_t pos_;
  std::size_t end_ = npos;
  bool quoted_ = false;
  std::int64_t depth_ = 0;
};

// Appends a continuation card to the merged text. A leading comma on the
// card moves to the end of the text before it; a comma at both places gives
// one comma. No blank is ever put between two cards.
//
// A card taken only because its first word is no statement keyword (the
// statement before it was complete) would otherwise fuse two operands:
// "UNIT=SYSDA" and "DSN=A.B" must not become "UNIT=SYSDADSN=A.B". Such a card
// is joined with a comma, or with a blank inside an IF condition.
void join_card(std::string& merged, std::string_view card, std::string_view content, bool pending) {
  const bool leading_comma = text::starts_with(text::lstrip(after_slashes(card)), ",");
  merged.resize(text::rstrip(merged).size());
  if (!text::ends_with(merged, ",") && leading_comma) {
    merged += ',';
  } else if (!pending && !leading_comma && !content.empty()) {
    merged += is_if_statement(merged) ? ' ' : ',';
  }
  merged += content;
}

}  // namespace

const std::unordered_set<std::string>& jcl_keywords() {
  static const std::unordered_set<std::string> keywords = [] {
    std::unordered_set<std::string> words(statement_parser::statement_types());
    words.insert("GOTO");
    words.insert("SCHED");
    return words;
  }();
  return keywords;
}

bool is_pending(std::string_view merged, const ContinuationContext& ctx) noexcept {
  return text::ends_with(text::rstrip(merged), ",") || ctx.paren_depth > 0 || ctx.in_quotes;
}

bool ContinuationLineHandler::is_continuation_line(std::string_view line, std::string_view previous_line,
                                                   const ContinuationContext* ctx) const {
  const std::string_view stripped = text::strip(line);
  if (stripped.empty() || text::starts_with(stripped, "//*")) return false;
  if (matches_alt_continuation_pattern(line)) return true;

  // With a context the merged text is never rescanned.
  const bool open = has_implicit_continuation(previous_line) ||
                    (ctx != nullptr ? ctx->paren_depth > 0 || ctx->in_quotes : has_unclosed_context(previous_line));
  if (matches_continuation_pattern(line)) {
    if (open) return true;
    const std::string keyword = get_first_keyword(line);
    if (!keyword.empty() && !jcl_keywords().contains(keyword)) return true;
  }
  if (!open) return false;
  // A filled name field starts a new statement even after a trailing comma.
  return text::starts_with(stripped, "//") && !looks_like_new_statement(line);
}

bool ContinuationLineHandler::has_implicit_continuation(std::string_view previous_line) const {
  return text::ends_with(text::rstrip(previous_line), ",");
}

bool ContinuationLineHandler::has_unclosed_context(std::string_view previous_line) const {
  if (previous_line.empty()) return false;
  const ContinuationContext ctx = analyze_line_context(previous_line);
  return ctx.paren_depth > 0 || ctx.in_quotes;
}

std::string ContinuationLineHandler::get_first_keyword(std::string_view line) const {
  const std::string_view rest = text::lstrip(line.substr(text::byte_offset(line, 2)));
  if (rest.empty()) return {};
  std::string word = text::upper(text::first_word(rest));
  word.resize(std::min(word.find('='), word.size()));
  word.resize(std::min(word.find('('), word.size()));
  return word;
}

bool ContinuationLineHandler::looks_like_new_statement(std::string_view line) const {
  if (!text::starts_with(line, "//") || line.size() == 2) return false;
  return !text::starts_with_space(line.substr(2));
}

ContinuationContext ContinuationLineHandler::analyze_line_context(std::string_view line,
                                                                  const ContinuationContext* starting_ctx) const {
  ContinuationContext ctx;
  // The last character as a view, copied once at the end: no allocation per
  // character. It starts as the starting record's, which the scan never writes.
  std::string_view last;
  if (starting_ctx != nullptr) {
    ctx.in_quotes = starting_ctx->in_quotes;
    ctx.paren_depth = starting_ctx->paren_depth;
    ctx.bracket_depth = starting_ctx->bracket_depth;
    last = starting_ctx->last_char;
  }
  std::size_t i = 0;
  while (i < line.size()) {
    const char c = line[i];
    if (c == '\'' && !(last.size() == 1 && last[0] == '\\')) {
      // A doubled apostrophe is one escaped apostrophe (or an empty string):
      // it leaves the quote state and the last character alone.
      if (i + 1 < line.size() && line[i + 1] == '\'') {
        i += 2;
        continue;
      }
      ctx.in_quotes = !ctx.in_quotes;
    } else if (!ctx.in_quotes) {
      if (c == '(') ++ctx.paren_depth;
      if (c == ')') --ctx.paren_depth;
      if (c == '[') ++ctx.bracket_depth;
      if (c == ']') --ctx.bracket_depth;
    }
    const std::size_t size = code_point_size(line, i);
    last = line.substr(i, size);
    i += size;
  }
  ctx.last_char = std::string(last);
  ctx.is_complete = !ctx.in_quotes && ctx.paren_depth == 0 && ctx.bracket_depth == 0;
  return ctx;
}

std::string ContinuationLineHandler::extract_continuation_content(std::string_view line) const {
  return std::string(continuation_content(line));
}

MergedStatement ContinuationLineHandler::merge_statement(
    const std::vector<std::string_view>& lines, std::size_t start,
    const std::function<bool(std::string_view)>& stop_unless_pending) const {
  MergedStatement out;
  out.next_index = start;
  if (start >= lines.size()) return out;
  out.text = std::string(text::rstrip(lines[start]));
  ContinuationContext ctx = analyze_line_context(out.text);
  OperandField field(out.text);
  std::size_t next = start + 1;
  while (next < lines.size()) {
    const std::string_view card = lines[next];
    const std::string_view stripped = text::strip(card);
    // A comment after an operand field that ends with a comma does not end
    // the statement: it is judged, and joined, without that comment.
    const std::size_t comma_end = field.comma_end(out.text);
    const std::string_view judged = std::string_view(out.text).substr(0, comma_end);
    const bool pending = is_pending(judged, ctx);
    if (text::starts_with(stripped, "//*")) {
      // A comment inside a statement that waits for its next card is held
      // and emitted after it; otherwise it ends the statement.
      if (!pending) break;
      out.held_comments.emplace_back(std::string(card), static_cast<std::int64_t>(next) + 1);
      ++next;
      continue;
    }
    if (stripped.empty()) break;  // a blank line ends even a pending statement
    if (!is_continuation_line(card, judged, &ctx) && !(continues_condition(card) && awaits_then(out.text))) break;
    if (!pending && stop_unless_pending && stop_unless_pending(out.text)) break;
    const std::string_view content = continuation_content(card);
    if (comma_end != npos) out.text.resize(comma_end);
    field.rewind_to(text::rstrip(out.text).size());
    join_card(out.text, card, content, pending);
    ctx = analyze_line_context(content, &ctx);
    ++out.joined;
    ++next;
  }
  out.next_index = next;
  if (out.joined > 0) {
    logger().debug("merged %d continuation line(s) into statement at line %d", out.joined, start + 1);
  }
  return out;
}

std::vector<std::pair<std::string, std::int64_t>> ContinuationLineHandler::merge_continuation_lines(
    const std::vector<std::string_view>& lines) const {
  std::vector<std::pair<std::string, std::int64_t>> result;
  result.reserve(lines.size());
  std::size_t i = 0;
  while (i < lines.size()) {
    const std::string_view line = lines[i];
    const std::string_view stripped = text::strip(line);
    // Blank lines, comments, in-stream data, "/*" lines and indented cards
    // pass through unchanged with their own number.
    if (stripped.empty() || text::starts_with(stripped, "//*") || !text::starts_with(line, "//")) {
      result.emplace_back(std::string(line), static_cast<std::int64_t>(i) + 1);
      ++i;
      continue;
    }
    MergedStatement stmt = merge_statement(lines, i);
    result.emplace_back(std::move(stmt.text), static_cast<std::int64_t>(i) + 1);
    for (auto& held : stmt.held_comments) result.push_back(std::move(held));
    i = stmt.next_index;
  }
  return result;
}

}  // namespace tolvane::card_merge
