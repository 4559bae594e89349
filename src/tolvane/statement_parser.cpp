#include "tolvane/statement_parser.hpp"

#include <array>
#include <utility>
#include <vector>

#include "tolvane/text.hpp"
#include "tolvane/utils.hpp"

namespace tolvane::statement_parser {

namespace {

using model::ParamValue;
using model::Statement;

constexpr std::size_t npos = std::string_view::npos;

// ORDER WARNINGS: one text per Warning, in the enum's order.
constexpr std::array<std::string_view, WARNING_COUNT> WARNING_TEXTS = {
    "text outside any statement ignored",
    "keyword %s given more than once; last value kept",
    "unbalanced apostrophes in operand field",
    "unbalanced parentheses in operand field",
};

using text::blank_size;
using text::iequals_ascii;

std::size_t skip_blanks(std::string_view s, std::size_t i) noexcept {
  while (i < s.size()) {
    const std::size_t n = blank_size(s, i);
    if (n == 0) break;
    i += n;
  }
  return i;
}

std::size_t find_blank(std::string_view s, std::size_t i) noexcept {
  while (i < s.size() && blank_size(s, i) == 0) ++i;
  return i;
}

void add_warning(Statement& stmt, Warning kind, std::string_view key = {}) {
  stmt.warnings->push_back(warning_line(kind, stmt.line_number, key));
}

// HOST.md R12: a repeated key keeps its first place and takes the last value.
void set_param(Statement& stmt, std::string key, ParamValue value) {
  if (stmt.parameters->contains(key)) add_warning(stmt, Warning::RepeatedKeyword, key);
  stmt.parameters->set(std::move(key), std::move(value));
}

// What the field scan learnt about the operand it is in. Offsets are into
// the text the scan walks.
struct OperandMarks {
  std::size_t begin = 0;
  std::size_t eq = npos;           // first "=" outside apostrophes and parentheses
  bool paren_value = false;        // the keyword value begins with "("
  std::size_t close = npos;        // where that "(" found its ")"
  std::vector<std::size_t> items;  // commas between the two, at the top level of the value

  void restart(std::size_t at) {
    begin = at;
    eq = npos;
    paren_value = false;
    close = npos;
    items.clear();  // keeps its capacity for the next operand
  }
};

// Stores the operands of one statement as the scan hands them over.
class OperandStore {
 public:
  OperandStore(Statement& stmt, bool is_dd) : stmt_(stmt), is_dd_(is_dd) {}

  void add(std::string_view s, const OperandMarks& marks, std::size_t end) {
    const std::string_view operand = s.substr(marks.begin, end - marks.begin);
    if (marks.eq == npos) {
      add_positional(operand);
      return;
    }
    std::string key = text::upper(s.substr(marks.begin, marks.eq - marks.begin));
    if (marks.paren_value && marks.close + 1 == end) {
      set_param(stmt_, std::move(key), list_items(s, marks));
    } else {
      set_param(stmt_, std::move(key), std::string(s.substr(marks.eq + 1, end - marks.eq - 1)));
    }
  }

 private:
  void add_positional(std::string_view operand) {
    // HOST.md R10: in-stream and dummy markers of DD become keys of their own.
    if (is_dd_ && (operand == "*" || iequals_ascii(operand, "DATA") || iequals_ascii(operand, "DUMMY"))) {
      std::string word = text::upper(operand);
      set_param(stmt_, word, word);
      return;
    }
    set_param(stmt_, utils::positional_key(positional_++), std::string(operand));
  }

  // HOST.md R8: the top-level items of "(...)"; inner parentheses stay text.
  static std::vector<std::string> list_items(std::string_view s, const OperandMarks& marks) {
    const std::size_t open = marks.eq + 1;
    std::vector<std::string> items;
    if (marks.close == open + 1) return items;  // "()"
    items.reserve(marks.items.size() + 1);
    std::size_t from = open + 1;
    for (std::size_t comma : marks.items) {
      items.emplace_back(s.substr(from, comma - from));
      from = comma + 1;
    }
    items.emplace_back(s.substr(from, marks.close - from));
    return items;
  }

  Statement& stmt_;
  bool is_dd_;
  std::size_t positional_ = 0;
};

// The key an operand would be stored under is "*" or "DATA": the markers of
// in-stream data (HOST.md R10, or the keyword forms "*=" and "DATA=").
// No character outside ASCII upper-cases to "*", "D", "A" or "T" alone, so
// the upper-cased key is "DATA" exactly when the key is "data" in ASCII.
bool is_inline_data_key(std::string_view s, const OperandMarks& marks, std::size_t end, bool is_dd) {
  if (marks.eq == npos) {
    const std::string_view operand = s.substr(marks.begin, end - marks.begin);
    return is_dd && (operand == "*" || iequals_ascii(operand, "DATA"));
  }
  const std::string_view key = s.substr(marks.begin, marks.eq - marks.begin);
  return key == "*" || iequals_ascii(key, "DATA");
}

// HOST.md R6-R13 in one pass over the operand field: `s` runs from the
// field's first character to the end of the text. The field ends at the
// first blank outside apostrophes and parentheses; an open apostrophe or
// parenthesis carries it to the end of the text.
//
// The scan can be resumed: given the same field grown at its end, scan()
// goes on where it stopped, so a statement read card by card is walked once.
class FieldScan {
 public:
  void scan(std::string_view s, OperandStore& store) {
    for (; pos_ < s.size() && end_ == npos; ++pos_) step(s, store);
  }

  // Where the last operand ends: at the field's end, or (only an open
  // apostrophe or parenthesis reaches the end of the text with blanks left)
  // before the trailing blanks, which are no part of the value (HOST.md R13).
  [[nodiscard]] std::size_t last_end(std::string_view s) const {
    if (end_ != npos) return end_;
    return marks_.begin + text::rstrip(s.substr(marks_.begin)).size();
  }

  // HOST.md R11: a field ending in "," (or an empty field) has no last operand.
  void finish(std::string_view s, OperandStore& store, Statement& stmt) const {
    const std::size_t end = last_end(s);
    if (end > marks_.begin) store.add(s, marks_, end);
    if (quoted_) add_warning(stmt, Warning::UnbalancedApostrophes);
    if (depth_ > 0 || stray_close_) add_warning(stmt, Warning::UnbalancedParentheses);
  }

  // The last operand, not yet stored, would give a key of in-stream data.
  [[nodiscard]] bool last_is_inline_data_key(std::string_view s, bool is_dd) const {
    const std::size_t end = last_end(s);
    return end > marks_.begin && is_inline_data_key(s, marks_, end, is_dd);
  }

 private:
  void step(std::string_view s, OperandStore& store) {
    const std::size_t i = pos_;
    const char c = s[i];
    if (c == '\'') {
      quoted_ = !quoted_;  // a doubled apostrophe flips twice
    } else if (quoted_) {
      return;
    } else if (c == '(') {
      if (depth_ == 0 && marks_.eq != npos && i == marks_.eq + 1) marks_.paren_value = true;
      ++depth_;
    } else if (c == ')') {
      // A stray ")" is reported, not counted, so later commas still split.
      if (depth_ == 0) {
        stray_close_ = true;
      } else if (--depth_ == 0 && marks_.paren_value && marks_.close == npos) {
        marks_.close = i;
      }
    } else if (c == ',') {
      if (depth_ == 0) {
        store.add(s, marks_, i);
        marks_.restart(i + 1);
      } else if (depth_ == 1 && marks_.paren_value && marks_.close == npos) {
        marks_.items.push_back(i);
      }
    } else if (c == '=') {
      if (depth_ == 0 && marks_.eq == npos) marks_.eq = i;
    } else if (depth_ == 0 && blank_size(s, i) != 0) {
      end_ = i;
    }
  }

  OperandMarks marks_;
  std::size_t pos_ = 0;
  std::size_t end_ = npos;  // the blank that ended the field
  bool quoted_ = false;
  bool stray_close_ = false;
  std::int64_t depth_ = 0;
};

void parse_operands(Statement& stmt, std::string_view s, bool is_dd) {
  OperandStore store(stmt, is_dd);
  FieldScan scan;
  scan.scan(s, store);
  scan.finish(s, store, stmt);
}

// HOST.md R5: the condition, cut right after the first word THEN outside
// parentheses so that a comment after it is dropped.
std::string_view if_condition(std::string_view rest) {
  const std::string_view cond = text::strip(rest);
  const std::size_t end = then_word_end(cond);
  return end == npos ? cond : cond.substr(0, end);
}

// Everything after "//" of a JCL statement (HOST.md R2-R6).
void parse_jcl(Statement& stmt, std::string_view rest) {
  const std::size_t name_end = find_blank(rest, 0);
  if (name_end > 0) stmt.name = std::string(rest.substr(0, name_end));
  const std::size_t op_begin = skip_blanks(rest, name_end);
  if (op_begin == rest.size()) {
    if (!stmt.name) {
      stmt.type = "NULL";
      return;
    }
    stmt.type = "UNKNOWN";
    stmt.parameters->set("_statement_type", std::string());
    return;
  }
  const std::size_t op_end = find_blank(rest, op_begin);
  const std::string_view op = rest.substr(op_begin, op_end - op_begin);
  std::string type = text::upper(op);
  if (!statement_types().contains(type)) {
    stmt.type = "UNKNOWN";
    stmt.parameters->set("_statement_type", std::string(op));
    return;
  }
  stmt.type = std::move(type);
  if (stmt.type == "THEN" || stmt.type == "ELSE" || stmt.type == "ENDIF" || stmt.type == "PEND") return;
  if (stmt.type == "IF") {
    stmt.parameters->set("_cond", std::string(if_condition(rest.substr(op_end))));
    return;
  }
  parse_operands(stmt, rest.substr(skip_blanks(rest, op_end)), stmt.type == "DD");
}

// "/*" lines (HOST.md R1): a JES2 statement when a non-blank follows.
void parse_slash_asterisk(Statement& stmt, std::string_view rest) {
  if (rest.empty() || blank_size(rest, 0) != 0) {
    stmt.type = "DELIMITER";
    return;
  }
  const std::size_t name_end = find_blank(rest, 0);
  stmt.type = "JES";
  stmt.name = std::string(rest.substr(0, name_end));
  stmt.parameters->set("_raw", std::string(text::strip(rest.substr(name_end))));
}

// The upper-cased operation word of a "//" statement, the word its type is
// named by; empty for any other text. Cheaper than parsing the statement.
std::string operation_word(std::string_view text) {
  if (!text::starts_with(text, "//") || text::starts_with(text, "//*")) return {};
  const std::string_view rest = text.substr(2);
  const std::size_t op_begin = skip_blanks(rest, find_blank(rest, 0));
  return text::upper(rest.substr(op_begin, find_blank(rest, op_begin) - op_begin));
}

}  // namespace

// The operand field of one DD statement, scanned as its text grows.
struct InlineDataProbe::FieldState {
  std::size_t field_start = 0;  // in the statement text
  Statement stmt;
  OperandStore store{stmt, true};
  FieldScan scan;
};

InlineDataProbe::InlineDataProbe() = default;
InlineDataProbe::~InlineDataProbe() = default;

// Trailing blanks never change the answer (they end the field, or R13 drops
// them), and the merge drops them before it joins the next card: the text is
// judged without them, so each text begins with the one judged before.
bool InlineDataProbe::opens_inline_data(std::string_view text) {
  text = text::rstrip(text);
  if (never_) return false;
  if (field_) {
    const std::string_view field = text.substr(field_->field_start);
    field_->scan.scan(field, field_->store);
    const model::ParamMap& params = *field_->stmt.parameters;
    return params.contains("*") || params.contains("DATA") || field_->scan.last_is_inline_data_key(field, true);
  }
  const std::string word = operation_word(text);
  if (word == "XMIT") return true;
  if (word != "DD") {
    // Text joined later follows a "," or a blank: it never makes a DD.
    never_ = true;
    return false;
  }
  const std::string_view rest = text.substr(2);
  const std::size_t op_end = find_blank(rest, skip_blanks(rest, find_blank(rest, 0)));
  // With the operation word last, a joined "," would change the word itself.
  if (op_end == rest.size()) return false;
  field_ = std::make_unique<FieldState>();
  field_->field_start = 2 + skip_blanks(rest, op_end);
  return opens_inline_data(text);
}

std::size_t then_word_end(std::string_view condition) noexcept {
  std::int64_t depth = 0;
  bool word_start = true;
  std::size_t i = 0;
  while (i < condition.size()) {
    const std::size_t blank = blank_size(condition, i);
    if (blank != 0) {
      word_start = true;
      i += blank;
      continue;
    }
    const char c = condition[i];
    if (c == '(') {
      ++depth;
    } else if (c == ')') {
      if (depth > 0) --depth;
    } else if (word_start && depth == 0 && iequals_ascii(condition.substr(i, 4), "THEN") &&
               (i + 4 == condition.size() || blank_size(condition, i + 4) != 0)) {
      return i + 4;
    }
    word_start = c == ')';
    ++i;
  }
  return npos;
}

std::string warning_line(Warning kind, std::int64_t line_number, std::string_view key) {
  std::string_view message = WARNING_TEXTS[static_cast<std::size_t>(kind)];
  std::string line = "Line " + std::to_string(line_number) + ": ";
  const std::size_t slot = message.find("%s");
  if (slot == npos) return line.append(message);
  return line.append(message.substr(0, slot)).append(key).append(message.substr(slot + 2));
}

const std::unordered_set<std::string>& statement_types() {
  static const std::unordered_set<std::string> types = {
      "JOB",     "EXEC",   "DD",     "PROC",   "PEND", "SET",  "IF",      "THEN",    "ELSE",     "ENDIF",
      "INCLUDE", "JCLLIB", "EXPORT", "OUTPUT", "XMIT", "CNTL", "ENDCNTL", "COMMAND", "SCHEDULE", "NULL",
  };
  return types;
}

model::StatementPtr parse_statement(std::string_view text, std::int64_t line_number) {
  auto stmt = std::make_shared<Statement>();
  stmt->line_number = line_number;
  if (text::starts_with(text, "//*")) {
    stmt->type = "COMMENT";
  } else if (text::starts_with(text, "//")) {
    parse_jcl(*stmt, text.substr(2));
  } else if (text::starts_with(text, "/*")) {
    parse_slash_asterisk(*stmt, text.substr(2));
  } else {
    stmt->type = "TEXT";
    add_warning(*stmt, Warning::TextOutsideStatement);
  }
  return stmt;
}

}  // namespace tolvane::statement_parser
