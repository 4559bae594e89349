#include "tolvane/card_merge.hpp"

#include <initializer_list>
#include <optional>
#include <string>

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

// A card whose text after "//" begins, after blanks, with a comma.
bool has_leading_comma(std::string_view card) noexcept {
  return text::starts_with(text::lstrip(after_slashes(card)), ",");
}

// The text a continuation card adds: after "//", blanks and one leading comma.
std::string_view continuation_content(std::string_view line) noexcept {
  std::string_view content = text::lstrip(after_slashes(line));
  if (text::starts_with(content, ",")) content = text::lstrip(content.substr(1));
  return content;
}

// The operand text of a continuation card, as continuation_content gives it,
// but none when a blank follows the leading comma: that blank ends the card's
// operand field, and what follows is a comment.
std::string_view card_operands(std::string_view card) noexcept {
  const std::string_view content = text::lstrip(after_slashes(card));
  if (!text::starts_with(content, ",")) return content;
  if (text::starts_with_space(content.substr(1))) return content.substr(1, 0);
  return content.substr(1);
}

// A nameless card whose operand field is a comma alone: it adds nothing to
// a statement that is complete.
bool is_lone_comma_card(std::string_view card) noexcept {
  return matches_alt_continuation_pattern(card) && card_operands(card).empty();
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

// Where the operand field of a statement begins on its first card (the end
// of the card when it holds no operands yet); npos for the statements whose
// text after the operation word is no operand field.
std::size_t operand_field_begin(std::string_view first) {
  const Operation op = operation_of(first);
  if (op.word.empty()) return npos;
  for (const std::string_view keyword : {"IF", "THEN", "ELSE", "ENDIF", "PEND"}) {
    if (upper_equals(op.word, keyword)) return npos;
  }
  return static_cast<std::size_t>(text::lstrip(op.rest).data() - first.data());
}

// The operand field on the last card of a statement as its text grows card
// by card. On each card it ends at the first blank outside apostrophes,
// inside parentheses too: what follows on that card (a comment, a mark in
// column 72) is no operand text. Only an open apostrophe carries the field
// to the end of the card; it then goes on on the next card. A statement of
// no known type may hold blanks in parentheses (WHEN=(RC EQ 4) of a job
// group's statements): its field ends only at a blank outside them.
class OperandField {
 public:
  explicit OperandField(std::string_view first) : pos_(operand_field_begin(first)) {}

  // Where the field ended on the last card; npos while it runs to the end
  // of the text, and for a statement without an operand field.
  std::size_t end(std::string_view merged) {
    if (pos_ == npos) return npos;
    while (end_ == npos && pos_ < merged.size()) {
      const char c = merged[pos_];
      if (c == '\'') {
        quoted_ = !quoted_;  // a doubled apostrophe flips twice
      } else if (!quoted_) {
        if (c == '(') ++depth_;
        if (c == ')' && depth_ > 0) --depth_;
        if (text::blank_size(merged, pos_) != 0 && (depth_ == 0 || blank_in_parentheses_ends(merged))) {
          end_ = pos_;
          break;
        }
      }
      ++pos_;  // byte by byte: no ASCII byte stands inside a longer code point
    }
    return end_;
  }

  // The next card's text was joined at `at`: the field goes on there.
  void next_card(std::size_t at) noexcept {
    if (pos_ == npos) return;
    pos_ = at;
    end_ = npos;
  }

 private:
  // Asked once, when the first blank inside parentheses is met: the merged
  // text begins with the statement's operation word.
  bool blank_in_parentheses_ends(std::string_view merged) {
    if (known_statement_ == Known::unasked) {
      const Operation op = operation_of(merged);
      known_statement_ = statement_parser::statement_types().contains(text::upper(op.word)) ? Known::yes : Known::no;
    }
    return known_statement_ == Known::yes;
  }

  enum class Known { unasked, yes, no };
  std::size_t pos_;
  std::size_t end_ = npos;
  bool quoted_ = false;
  std::int64_t depth_ = 0;
  Known known_statement_ = Known::unasked;
};

// A non-blank in column 72 of a card, after the byte where its comment
// begins: the comment goes on on the next card.
bool marks_comment_continuation(std::string_view card, std::size_t comment_begin) noexcept {
  const std::size_t column_72 = text::byte_offset(card, 71);
  return column_72 < card.size() && column_72 > comment_begin && text::blank_size(card, column_72) == 0;
}

// A card that goes on with a comment: "//", a blank, then text.
bool is_comment_card(std::string_view card) noexcept {
  return text::starts_with(card, "//") && text::starts_with_space(card.substr(2)) &&
         !text::strip(card.substr(2)).empty();
}

// The last card a statement took: where its content begins on the card and
// in the merged text, and the context that content was scanned from (none
// for the first card). A card that only went on with a comment adds nothing.
struct TakenCard {
  std::string_view card;
  std::size_t content_on_card = 0;
  std::size_t content_begin = 0;
  std::optional<ContinuationContext> ctx_before;
  bool comment_only = false;

  // `next` goes on with the comment of this card, whose operand field ended
  // at `field_end` of the merged text.
  [[nodiscard]] bool continued_as_comment(std::string_view next, std::size_t field_end) const noexcept {
    if (field_end == npos || !is_comment_card(next)) return false;
    return marks_comment_continuation(card, comment_only ? 2 : field_end - content_begin + content_on_card);
  }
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
  const bool leading_comma = has_leading_comma(card);
  merged.resize(text::rstrip(merged).size());
  if (!text::ends_with(merged, ",") && leading_comma) {
    merged += ',';
  } else if (!pending && !leading_comma && !content.empty()) {
    merged += is_if_statement(merged) ? ' ' : ',';
  }
  merged += content;
}

std::string lone_comma_warning(std::int64_t line_number) {
  return "Line " + std::to_string(line_number) +
         ": continuation card with only a comma after a complete statement ignored";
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
  // A comma alone where a statement begins follows a complete one (in-stream
  // data, a comment, a JES2 statement): passed over as after a statement.
  if (is_lone_comma_card(lines[start])) {
    out.warnings.push_back(lone_comma_warning(static_cast<std::int64_t>(start) + 1));
    out.next_index = start + 1;
    return out;
  }
  out.text = std::string(text::rstrip(lines[start]));
  ContinuationContext ctx = analyze_line_context(out.text);
  OperandField field(out.text);
  TakenCard taken{lines[start], 0, 0, std::nullopt, false};
  std::size_t next = start + 1;
  while (next < lines.size()) {
    const std::string_view card = lines[next];
    const std::string_view stripped = text::strip(card);
    // Whether the statement goes on is decided where the operand field of
    // its last card ends: a comment after it, with its commas, apostrophes
    // and parentheses, counts for nothing. The context there is scanned
    // only when asked for.
    const std::size_t field_end = field.end(out.text);
    const std::string_view judged = std::string_view(out.text).substr(0, field_end);
    std::optional<ContinuationContext> cut_ctx;
    const auto judged_ctx = [&]() -> const ContinuationContext& {
      if (field_end == npos) return ctx;
      if (!cut_ctx) {
        cut_ctx =
            analyze_line_context(judged.substr(taken.content_begin), taken.ctx_before ? &*taken.ctx_before : nullptr);
      }
      return *cut_ctx;
    };
    if (text::starts_with(stripped, "//*")) {
      // A comment inside a statement that waits for its next card is held
      // and emitted after it; otherwise it ends the statement.
      if (!is_pending(judged, judged_ctx())) break;
      out.held_comments.emplace_back(std::string(card), static_cast<std::int64_t>(next) + 1);
      ++next;
      continue;
    }
    if (stripped.empty()) break;                // a blank line ends even a pending statement
    if (looks_like_new_statement(card)) break;  // a filled name field, even after a comma
    const bool pending = is_pending(judged, judged_ctx());
    if (!pending && taken.continued_as_comment(card, field_end)) {
      taken.card = card;
      taken.comment_only = true;
      ++out.joined;
      ++next;
      continue;
    }
    if (!is_continuation_line(card, judged, &judged_ctx()) && !(continues_condition(card) && awaits_then(out.text))) {
      break;
    }
    if (!pending && stop_unless_pending && stop_unless_pending(out.text)) break;
    const std::string_view content = card_operands(card);
    // A comma alone continues no complete statement: taken as a comma, it
    // would open the statement and glue the next card to it, a concatenated
    // DD statement included. The card is passed over with a warning and ends
    // the statement, so that the card after it is read on its own.
    if (!pending && content.empty() && has_leading_comma(card)) {
      out.warnings.push_back(lone_comma_warning(static_cast<std::int64_t>(next) + 1));
      ++next;
      break;
    }
    // A pending statement drops the comment of its last card; any other
    // keeps it, as a card taken by the keyword rule may be one.
    if (pending && field_end != npos) {
      ctx = judged_ctx();
      out.text.resize(field_end);
    }
    join_card(out.text, card, content, pending);
    taken = {card, static_cast<std::size_t>(content.data() - card.data()), out.text.size() - content.size(), ctx};
    ctx = analyze_line_context(content, &ctx);
    field.next_card(taken.content_begin);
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
    if (!stmt.text.empty()) result.emplace_back(std::move(stmt.text), static_cast<std::int64_t>(i) + 1);
    for (auto& held : stmt.held_comments) result.push_back(std::move(held));
    i = stmt.next_index;
  }
  return result;
}

}  // namespace tolvane::card_merge
