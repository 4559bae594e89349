/*
 * Turns the text of job entry control statements into typed records, and gives those records their
 * printed form and equality. parse_jes_control strips the operand, picks a record class by the
 * upper-cased command word and lets small helpers cut the operand into fields;
 * parse_jes3_route_xeq does the same for one form of comment line. Both answer nullptr for text
 * they have no record for. The base class writes and compares the common fields, then calls two
 * virtual hooks through which a subclass adds its own, so a new field must be entered in both
 * hooks of its class.
 */
#include "tolvane/spool_controls.hpp"

#include <unicode/uchar.h>

#include <limits>
#include <typeinfo>
#include <utility>
#include <vector>

#include "tolvane/text.hpp"

namespace tolvane::spool_controls {
namespace {

// Every field passed here gets a leading comma, so it can only follow the name field, which repr
// writes itself. The value must already be in printed form: text is quoted by the caller, numbers
// are not.
void append_field(std::string& out, std::string_view field, std::string_view value_text) {
  out += ", ";
  out += field;
  out += '=';
  out += value_text;
}

// Keeps an absent value apart from an empty one: nullopt prints as None, an empty string as a
// quoted empty text.
std::string optional_repr(const std::optional<std::string>& value) {
  return value ? text::py_repr(*value) : std::string("None");
}

// Prints in the style of a Python dict, in the map's iteration order: A=1,X read by
// split_keyword_params gives {'A': '1', '_pos0': 'X'}, and an empty map gives {}.
std::string string_map_repr(const model::StringMap& map) {
  std::string out = "{";
  bool first = true;
  for (const auto& [key, value] : map) {
    if (!first) out += ", ";
    first = false;
    out += text::py_repr(key);
    out += ": ";
    out += text::py_repr(value);
  }
  out += '}';
  return out;
}

// The cast is unchecked. It relies on equals having compared the dynamic types before it calls
// own_fields_equal, so the hooks must not be called with a record of another class.
template <class T>
const T& same_class(const JESControlStatement& other) {
  return static_cast<const T&>(other);
}

// Cuts `params` into pieces at commas outside parentheses; each piece is
// stripped. A closing parenthesis never takes the depth below zero, so a
// stray one does not glue the rest of the text together.
std::vector<std::string_view> split_top_level(std::string_view params) {
  // The pieces are views into the caller's text and must not outlive it. An empty piece between
  // two commas is kept here; dropping it is left to the caller.
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  int depth = 0;
  for (std::size_t i = 0; i < params.size(); ++i) {
    const char c = params[i];
    if (c == '(') {
      ++depth;
    } else if (c == ')') {
      if (depth > 0) --depth;
    } else if (c == ',' && depth == 0) {
      pieces.push_back(text::strip(params.substr(start, i - start)));
      start = i + 1;
    }
  }
  // After a trailing comma, or for empty input, start equals the size and no last piece is added.
  // With a parenthesis left open, the rest of the text arrives here as one piece, commas included.
  if (start < params.size()) pieces.push_back(text::strip(params.substr(start)));
  return pieces;
}

// str.split(None, 1) of an already stripped text: the first word and the
// remainder with its leading blanks removed.
std::pair<std::string_view, std::optional<std::string_view>> split_first_word(std::string_view s) {
  const std::string_view word = text::first_word(s);
  if (word.empty()) return {word, std::nullopt};
  const std::string_view rest = text::lstrip(s.substr(word.size()));
  if (rest.empty()) return {word, std::nullopt};
  return {word, rest};
}

// Used for operands where an empty text means that no value was given; the result is a copy,
// independent of the statement text.
std::optional<std::string> non_empty(std::string_view s) {
  if (s.empty()) return std::nullopt;
  return std::string(s);
}

// The value of one decimal digit code point as int() reads it, or -1.
int digit_value(char32_t cp) noexcept {
  if (cp >= U'0' && cp <= U'9') return static_cast<int>(cp - U'0');
  if (cp < 0x80) return -1;
  const auto c = static_cast<UChar32>(cp);
  // The category test limits the match to decimal digits, so a superscript two is refused even
  // though it denotes a number.
  if (u_charType(c) != U_DECIMAL_DIGIT_NUMBER) return -1;
  return u_charDigitValue(c);
}

// The text begins with ROUTE in any ASCII case, compared byte by byte.
bool starts_with_route(std::string_view s) noexcept {
  constexpr std::string_view kWord = "ROUTE";
  if (s.size() < kWord.size()) return false;
  for (std::size_t i = 0; i < kWord.size(); ++i) {
    char c = s[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != kWord[i]) return false;
  }
  return true;
}

// Copies the views into strings the record owns and returns the concrete type, so that callers can
// fill the subclass fields before the pointer is converted to the base one.
template <class T>
std::shared_ptr<T> make_record(std::string_view name, std::string_view raw, std::int64_t line_number) {
  return std::make_shared<T>(std::string(name), std::string(raw), line_number);
}

// The first word is upper-cased, while everything after it is kept as written, inner blanks
// included: "print NodeA.User1" gives subcommand PRINT and destination NodeA.User1. An empty
// operand leaves both unset.
model::JESPtr make_route(std::string_view name, std::string_view raw, std::int64_t line_number) {
  auto record = make_record<RouteStatement>(name, raw, line_number);
  const auto [word, rest] = split_first_word(raw);
  if (!word.empty()) record->subcommand = text::upper(word);
  if (rest) record->destination = std::string(text::strip(*rest));
  return record;
}

// The first word is the destination, in its original case, and the remainder is read as keywords,
// of which only DLM is used: "NODEB DLM=@@" gives destination NODEB and dlm @@. The field
// inline_data stays unset here.
model::JESPtr make_xmit(std::string_view name, std::string_view raw, std::int64_t line_number) {
  auto record = make_record<XmitStatement>(name, raw, line_number);
  const auto [word, rest] = split_first_word(raw);
  if (!word.empty()) record->destination = std::string(word);
  if (rest) {
    // Held in a named local because get returns a pointer into the map, which must still exist
    // when the value is copied.
    const model::StringMap keywords = split_keyword_params(*rest);
    if (const std::string* dlm = keywords.get("DLM")) record->dlm = *dlm;
  }
  return record;
}

}  // namespace

std::string JESControlStatement::repr(std::string_view shown_class_name) const {
  std::string out(shown_class_name);
  out += "(name=";
  out += text::py_repr(name);
  append_field(out, "raw", text::py_repr(raw));
  append_field(out, "line_number", std::to_string(line_number));
  // The hook runs last, so a subclass's fields follow the common ones inside the same parentheses.
  append_own_fields(out);
  out += ')';
  return out;
}

bool JESControlStatement::equals(const JESControlStatement& other) const {
  // Must come first: it makes the casts in own_fields_equal valid. A base record and a subclass
  // record with the same common fields are therefore unequal.
  if (typeid(*this) != typeid(other)) return false;
  return name == other.name && raw == other.raw && line_number == other.line_number && type == other.type &&
         own_fields_equal(other);
}

// These defaults serve the base record and subclasses without fields of their own, such as
// SignonStatement: nothing more to print, and nothing more that could differ.
void JESControlStatement::append_own_fields(std::string& /*out*/) const {}
bool JESControlStatement::own_fields_equal(const JESControlStatement& /*other*/) const { return true; }

void JobParmStatement::append_own_fields(std::string& out) const {
  append_field(out, "parameters", parameters ? string_map_repr(*parameters) : std::string("None"));
}
bool JobParmStatement::own_fields_equal(const JESControlStatement& other) const {
  const auto& theirs = same_class<JobParmStatement>(other).parameters;
  // The pointers are compared only when at least one is null, so the result is true just when both
  // are. Two present mappings are compared by content on the next line, since separate records own
  // separate mappings.
  if (!parameters || !theirs) return parameters == theirs;
  return *parameters == *theirs;
}

void RouteStatement::append_own_fields(std::string& out) const {
  append_field(out, "subcommand", optional_repr(subcommand));
  append_field(out, "destination", optional_repr(destination));
}
bool RouteStatement::own_fields_equal(const JESControlStatement& other) const {
  const auto& o = same_class<RouteStatement>(other);
  return subcommand == o.subcommand && destination == o.destination;
}

// The order of these calls fixes the order of the fields in the printed text.
void XmitStatement::append_own_fields(std::string& out) const {
  append_field(out, "destination", optional_repr(destination));
  append_field(out, "dlm", optional_repr(dlm));
  append_field(out, "inline_data", optional_repr(inline_data));
}
bool XmitStatement::own_fields_equal(const JESControlStatement& other) const {
  const auto& o = same_class<XmitStatement>(other);
  return destination == o.destination && dlm == o.dlm && inline_data == o.inline_data;
}

void MessageStatement::append_own_fields(std::string& out) const { append_field(out, "text", text::py_repr(text)); }
bool MessageStatement::own_fields_equal(const JESControlStatement& other) const {
  return text == same_class<MessageStatement>(other).text;
}

void NetacctStatement::append_own_fields(std::string& out) const {
  append_field(out, "account", optional_repr(account));
}
bool NetacctStatement::own_fields_equal(const JESControlStatement& other) const {
  return account == same_class<NetacctStatement>(other).account;
}

void NotifyStatement::append_own_fields(std::string& out) const {
  append_field(out, "destination", optional_repr(destination));
}
bool NotifyStatement::own_fields_equal(const JESControlStatement& other) const {
  return destination == same_class<NotifyStatement>(other).destination;
}

// The number is printed without quotes, and a priority that could not be read shows as None; the
// raw field still holds the operand as it was given.
void PriorityStatement::append_own_fields(std::string& out) const {
  append_field(out, "value", value ? std::to_string(*value) : std::string("None"));
}
bool PriorityStatement::own_fields_equal(const JESControlStatement& other) const {
  return value == same_class<PriorityStatement>(other).value;
}

void Jes3RouteXeqStatement::append_own_fields(std::string& out) const {
  append_field(out, "node", optional_repr(node));
}
bool Jes3RouteXeqStatement::own_fields_equal(const JESControlStatement& other) const {
  return node == same_class<Jes3RouteXeqStatement>(other).node;
}

model::StringMap split_keyword_params(std::string_view params) {
  model::StringMap result;
  int positional = 0;
  for (const std::string_view piece : split_top_level(params)) {
    if (piece.empty()) continue;  // skipped, and not counted as a position
    const std::size_t eq = piece.find('=');
    if (eq == std::string_view::npos) {
      // The counter moves only for pieces without an equals sign: "A=(B,C),D,,E=F,G" gives A the
      // value (B,C), then _pos0 the value D, E the value F, and _pos1 the value G.
      result.set("_pos" + std::to_string(positional++), std::string(piece));
      continue;
    }
    // Only the first equals sign divides the piece, so K=A=B stores A=B under K. The key is
    // upper-cased, while the value keeps its case.
    result.set(text::upper(text::strip(piece.substr(0, eq))), std::string(text::strip(piece.substr(eq + 1))));
  }
  return result;
}

std::optional<std::int64_t> parse_decimal(std::string_view text_in) {
  std::size_t i = 0;
  bool negative = false;
  if (!text_in.empty() && (text_in[0] == '+' || text_in[0] == '-')) {
    negative = text_in[0] == '-';
    i = 1;
  }
  // Accumulate as a negative number so that the lowest int64 fits too.
  constexpr std::int64_t lowest = std::numeric_limits<std::int64_t>::min();
  std::int64_t acc = 0;
  bool seen_digit = false;
  bool after_underscore = false;
  while (i < text_in.size()) {
    const char32_t cp = text::next_code_point(text_in, i);
    if (cp == U'_') {
      // An underscore needs a digit right before it, so _1 and 1__0 are refused; a trailing one,
      // as in 1_, is caught after the loop.
      if (!seen_digit || after_underscore) return std::nullopt;
      after_underscore = true;
      continue;
    }
    const int d = digit_value(cp);
    if (d < 0) return std::nullopt;
    // Tests for overflow before the multiplication, because signed overflow is undefined. Division
    // truncates toward zero, which gives the smallest acc still allowed: at acc =
    // -922337203685477580 a next digit 8 reaches exactly the lowest value, while 9 moves the bound
    // to -922337203685477579 and is refused.
    if (acc < (lowest + d) / 10) return std::nullopt;
    acc = acc * 10 - d;
    seen_digit = true;
    after_underscore = false;
  }
  // Also refuses empty text and a sign standing alone, since neither has set seen_digit.
  if (!seen_digit || after_underscore) return std::nullopt;
  if (negative) return acc;
  // The lowest value has no positive counterpart in 64 bits: 9223372036854775808 is refused,
  // although the same digits with a minus sign were returned just above.
  if (acc == lowest) return std::nullopt;
  return -acc;
}

model::JESPtr parse_jes_control(std::string_view name, std::string_view raw_in, std::int64_t line_number) {
  // The upper-cased copy serves only the comparisons; the record keeps the name as the caller
  // wrote it, but the operand in stripped form.
  const std::string command = text::upper(name);
  const std::string_view raw = text::strip(raw_in);
  if (command == "JOBPARM") {
    auto record = make_record<JobParmStatement>(name, raw, line_number);
    *record->parameters = split_keyword_params(raw);
    return record;
  }
  if (command == "ROUTE") return make_route(name, raw, line_number);
  if (command == "XMIT") return make_xmit(name, raw, line_number);
  if (command == "SIGNON") return make_record<SignonStatement>(name, raw, line_number);
  if (command == "MESSAGE") {
    auto record = make_record<MessageStatement>(name, raw, line_number);
    // Unlike the account and destination fields below, the text is not optional: an empty operand
    // gives an empty message.
    record->text = std::string(raw);
    return record;
  }
  if (command == "NETACCT") {
    auto record = make_record<NetacctStatement>(name, raw, line_number);
    record->account = non_empty(raw);
    return record;
  }
  if (command == "NOTIFY") {
    auto record = make_record<NotifyStatement>(name, raw, line_number);
    record->destination = non_empty(raw);
    return record;
  }
  if (command == "PRIORITY") {
    auto record = make_record<PriorityStatement>(name, raw, line_number);
    // An unreadable number does not reject the statement: the record is still returned, with no
    // value.
    record->value = parse_decimal(raw);
    return record;
  }
  return nullptr;
}

model::JESPtr parse_jes3_route_xeq(std::string_view line, std::int64_t line_number) {
  const std::string_view stripped = text::strip(line);
  if (!text::starts_with(stripped, "//*")) return nullptr;
  const std::string_view body = text::strip(stripped.substr(3));
  // Every comment line comes here: most are turned away before any split.
  // No character outside ASCII upper-cases to a letter of ROUTE.
  if (!starts_with_route(body)) return nullptr;
  const std::vector<std::string_view> words = text::split(body);
  // The prefix test above also lets through words such as ROUTED, so the whole first word is
  // compared again here.
  if (words.size() < 2 || text::upper(words[0]) != "ROUTE" || text::upper(words[1]) != "XEQ") return nullptr;
  auto record = make_record<Jes3RouteXeqStatement>("ROUTE", body, line_number);
  // Without a third word the record is still made and node stays unset. Words after the node are
  // ignored here but remain in raw, which holds the text from ROUTE onward.
  if (words.size() >= 3) record->node = std::string(words[2]);
  return record;
}

}  // namespace tolvane::spool_controls
