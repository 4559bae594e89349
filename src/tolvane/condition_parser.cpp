/*
 * Parses the text of an IF condition into a tree of ConditionNode objects and judges such trees
 * against recorded step results, with an empty optional meaning undecided. Text goes through
 * tokenize into a token vector, which Parser consumes by recursive descent through one shared
 * cursor; text that does not fit gives a null pointer, not an exception. Evaluation, repr and
 * equality recurse over the tree and throw ConditionTooDeep past MAX_CONDITION_DEPTH, a limit the
 * parser applies as well, so the trees it returns can be walked. StepResults keeps its entries
 * next to a cached highest code and abend flag, which its mutators must keep in step.
 */
#include "tolvane/condition_parser.hpp"

#include <unicode/ucasemap.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <charconv>
#include <typeinfo>

#include "tolvane/text.hpp"

namespace tolvane::condition_parser {
namespace {

// ---- lookup of upper-cased names without allocating ----------------------

const UCaseMap* case_map() {
  // Opened once and deliberately never closed; shared read-only by threads.
  static const UCaseMap* map = [] {
    UErrorCode err = U_ZERO_ERROR;
    return ucasemap_open("", 0, &err);
  }();
  return map;
}

char ascii_upper(char c) noexcept { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// True when `key` equals str.upper() of `name`. Upper-casing is applied one
// code point at a time, which is exact because the root-locale upper-case
// mapping does not depend on context.
bool equals_upper_of(std::string_view key, std::string_view name) noexcept {
  // `i` walks the name and `j` the key separately, because upper-casing can change lengths:
  // "straße" matches "STRASSE", where one code point becomes two letters.
  std::size_t j = 0;
  std::size_t i = 0;
  while (i < name.size()) {
    const auto c = static_cast<unsigned char>(name[i]);
    if (c < 0x80) {
      if (j >= key.size() || key[j] != ascii_upper(static_cast<char>(c))) return false;
      ++i;
      ++j;
      continue;
    }
    const std::size_t start = i;
    text::next_code_point(name, i);
    // Holds the mapping of a single code point, which is at most three code points long, so 64
    // bytes are ample.
    char mapped[64];
    UErrorCode err = U_ZERO_ERROR;
    const std::int32_t len = ucasemap_utf8ToUpper(case_map(), mapped, sizeof mapped, name.data() + start,
                                                  static_cast<std::int32_t>(i - start), &err);
    if (U_FAILURE(err) || len < 0) return false;
    const auto n = static_cast<std::size_t>(len);
    // `j` only moves over bytes that matched, so it never passes key.size() and substr cannot
    // throw in this noexcept function. A key that ends too early yields a shorter piece and
    // compares unequal.
    if (key.substr(j, n) != std::string_view(mapped, n)) return false;
    j += n;
  }
  // Bytes left over in the key are a mismatch: "STEP10" is not the upper case of "step1".
  return j == key.size();
}

// ---- evaluation ---------------------------------------------------------------

// Exactly ConditionNode, not a subclass (a Python subclass may override
// evaluate, so it must be asked through the virtual call).
bool is_plain(const ConditionNode& node) noexcept { return typeid(node) == typeid(ConditionNode); }

// Compares exact dynamic types, so a plain node and a subclass instance differ even when their
// fields agree.
bool same_class(const ConditionNode& a, const ConditionNode& b) noexcept { return typeid(a) == typeid(b); }

enum class Kind { RC, ABEND, ABENDCC, RUN, NOT, AND, OR, OTHER };
enum class Op { EQ, NE, GT, LT, GE, LE, OTHER };

// The match is exact and case-sensitive. The parser stores kinds in upper case; a node built with
// kind "rc" becomes OTHER and evaluates as undecided.
Kind kind_of(std::string_view k) noexcept {
  if (k == "RC") return Kind::RC;
  if (k == "AND") return Kind::AND;
  if (k == "OR") return Kind::OR;
  if (k == "NOT") return Kind::NOT;
  if (k == "ABEND") return Kind::ABEND;
  if (k == "RUN") return Kind::RUN;
  if (k == "ABENDCC") return Kind::ABENDCC;
  return Kind::OTHER;
}

// Knows only the six canonical operators. NG and NL have already become LE and GE in the parser,
// and a missing operator becomes OTHER, which leaves a comparison undecided.
Op op_of(const std::optional<std::string>& op) noexcept {
  if (!op || op->size() != 2) return Op::OTHER;
  const std::string_view o = *op;
  if (o == "EQ") return Op::EQ;
  if (o == "NE") return Op::NE;
  if (o == "GT") return Op::GT;
  if (o == "LT") return Op::LT;
  if (o == "GE") return Op::GE;
  if (o == "LE") return Op::LE;
  return Op::OTHER;
}

// Python's `flag == value`: a bool equals True/False and the ints 1/0.
bool flag_equals(bool flag, const ConditionValue& value) noexcept {
  if (const bool* b = std::get_if<bool>(&value)) return flag == *b;
  if (const std::int64_t* i = std::get_if<std::int64_t>(&value)) return (flag ? 1 : 0) == *i;
  return false;
}

// A flag can only be equal or unequal, so ordering operators are undecided. A value that is
// neither boolean nor integer still decides here, with EQ false and NE true, whereas compare_rc
// gives no result for it.
std::optional<bool> compare_flag(bool flag, Op op, const ConditionValue& value) noexcept {
  if (op == Op::EQ) return flag_equals(flag, value);
  if (op == Op::NE) return !flag_equals(flag, value);
  return std::nullopt;
}

// An RC comparison; a value that is no number cannot be judged.
std::optional<bool> compare_rc(std::int64_t rc, Op op, const ConditionValue& value) noexcept {
  std::int64_t v = 0;
  if (const std::int64_t* i = std::get_if<std::int64_t>(&value)) {
    v = *i;
  } else if (const bool* b = std::get_if<bool>(&value)) {
    v = *b ? 1 : 0;
  } else {
    return std::nullopt;
  }
  switch (op) {
    case Op::EQ:
      return rc == v;
    case Op::NE:
      return rc != v;
    case Op::GT:
      return rc > v;
    case Op::LT:
      return rc < v;
    case Op::GE:
      return rc >= v;
    case Op::LE:
      return rc <= v;
    case Op::OTHER:
      break;
  }
  return std::nullopt;
}

std::optional<bool> evaluate_rc(const ConditionNode& node, const StepResults& m) noexcept {
  const Op op = op_of(node.operator_);
  if (!node.step_name) {
    // The highest code of an empty set is 0, so without this check RC = 0 would hold before any
    // step had a result.
    if (m.empty()) return std::nullopt;
    return compare_rc(m.max_rc(), op, node.value);
  }
  // The name is looked up as one string, so a step with a procedure step is found only under an
  // entry such as "STEP1.PS1".
  const StepResult* s = m.find_upper(*node.step_name);
  if (!s) return std::nullopt;
  return compare_rc(s->rc, op, node.value);
}

// Without a step name the question is whether any recorded step abended, so ABEND = FALSE holds
// only when none of them did.
std::optional<bool> evaluate_abend(const ConditionNode& node, const StepResults& m) noexcept {
  const Op op = op_of(node.operator_);
  if (!node.step_name) {
    if (m.empty()) return std::nullopt;
    return compare_flag(m.any_abended(), op, node.value);
  }
  const StepResult* s = m.find_upper(*node.step_name);
  if (!s) return std::nullopt;
  return compare_flag(s->abended, op, node.value);
}

// The abend code of a step is never known: only "no abend at all" decides.
std::optional<bool> evaluate_abendcc(const ConditionNode& node, const StepResults& m) noexcept {
  bool abended = false;
  if (!node.step_name) {
    if (m.empty()) return std::nullopt;
    abended = m.any_abended();
  } else {
    const StepResult* s = m.find_upper(*node.step_name);
    if (!s) return std::nullopt;
    abended = s->abended;
  }
  if (abended) return std::nullopt;
  // With no abend there is no code to match, so equality is false and inequality true whatever
  // value the node holds; other operators stay undecided.
  const Op op = op_of(node.operator_);
  if (op == Op::EQ) return false;
  if (op == Op::NE) return true;
  return std::nullopt;
}

// Having an entry counts as having run. A step without one is undecided rather than not run, and
// for a recorded step RUN = FALSE is false.
std::optional<bool> evaluate_run(const ConditionNode& node, const StepResults& m) noexcept {
  if (!node.step_name ? m.empty() : m.find_upper(*node.step_name) == nullptr) return std::nullopt;
  return compare_flag(true, op_of(node.operator_), node.value);
}

std::optional<bool> evaluate_at(const ConditionNode& node, const StepResults& m, int depth);

// Plain nodes are walked here with a depth count; a subclass is asked
// through its own (possibly overridden) evaluate. Each node on the way down
// is held: an override may let another thread change the tree meanwhile.
std::optional<bool> evaluate_child(const model::ConditionPtr& child, const StepResults& m, int depth) {
  const model::ConditionPtr held = child;
  if (!held) return std::nullopt;
  if (is_plain(*held)) return evaluate_at(*held, m, depth + 1);
  return held->evaluate(m);
}

std::optional<bool> evaluate_at(const ConditionNode& node, const StepResults& m, int depth) {
  // The root counts as depth 1, so a tree of exactly MAX_CONDITION_DEPTH levels is still walked.
  // The check also ends the descent into a node that contains itself.
  if (depth > MAX_CONDITION_DEPTH) throw ConditionTooDeep("condition tree nests too deeply");
  switch (kind_of(node.kind)) {
    case Kind::RC:
      return evaluate_rc(node, m);
    case Kind::ABEND:
      return evaluate_abend(node, m);
    case Kind::ABENDCC:
      return evaluate_abendcc(node, m);
    case Kind::RUN:
      return evaluate_run(node, m);
    case Kind::NOT: {
      const auto r = evaluate_child(node.operand, m, depth);
      if (!r) return std::nullopt;
      return !*r;
    }
    case Kind::AND: {
      const auto l = evaluate_child(node.left, m, depth);
      // An empty optional equals neither true nor false, so this test passes only for a definite
      // false. A false on either side decides the AND even if the other side is undecided, and a
      // false left side spares evaluating the right.
      if (l == false) return false;
      const auto r = evaluate_child(node.right, m, depth);
      if (r == false) return false;
      if (!l || !r) return std::nullopt;
      return true;
    }
    case Kind::OR: {
      const auto l = evaluate_child(node.left, m, depth);
      // Mirrors AND: a definite true on either side wins over an undecided one. With an unknown
      // step on the left and a true right side the result is true; with a false right side it is
      // undecided.
      if (l == true) return true;
      const auto r = evaluate_child(node.right, m, depth);
      if (r == true) return true;
      if (!l || !r) return std::nullopt;
      return false;
    }
    case Kind::OTHER:
      break;
  }
  return std::nullopt;
}

// ---- repr and equality -----------------------------------------------------------

std::string value_repr(const ConditionValue& value) {
  if (const bool* b = std::get_if<bool>(&value)) return *b ? "True" : "False";
  if (const std::int64_t* i = std::get_if<std::int64_t>(&value)) return std::to_string(*i);
  if (const std::string* s = std::get_if<std::string>(&value)) return text::py_repr(*s);
  return "None";
}

std::string optional_repr(const std::optional<std::string>& s) { return s ? text::py_repr(*s) : "None"; }

// `active` holds the path from the root to the current node, not every node seen. A subtree shared
// by two parents is therefore printed in full twice, and only a node inside itself is cut short.
void repr_into(const ConditionNode& node, std::string& out, std::vector<const ConditionNode*>& active);

void child_repr_into(const model::ConditionPtr& child, std::string& out, std::vector<const ConditionNode*>& active) {
  if (!child) {
    out += "None";
  } else if (std::find(active.begin(), active.end(), child.get()) != active.end()) {
    out += "...";  // a node inside itself, as dataclass repr prints it
  } else {
    repr_into(*child, out, active);
  }
}

void repr_into(const ConditionNode& node, std::string& out, std::vector<const ConditionNode*>& active) {
  // The size is the number of ancestors, one less than the depth counted from 1 in evaluate_at, so
  // `>=` here allows the same number of levels as `>` there.
  if (active.size() >= static_cast<std::size_t>(MAX_CONDITION_DEPTH))
    throw ConditionTooDeep("condition tree nests too deeply");
  active.push_back(&node);
  out += "ConditionNode(kind=" + text::py_repr(node.kind);
  out += ", step_name=" + optional_repr(node.step_name);
  out += ", operator=" + optional_repr(node.operator_);
  out += ", value=" + value_repr(node.value);
  out += ", operand=";
  child_repr_into(node.operand, out, active);
  out += ", left=";
  child_repr_into(node.left, out, active);
  out += ", right=";
  child_repr_into(node.right, out, active);
  out += ')';
  // Must undo the push above before returning, or a sibling that shares this node would be printed
  // as "...".
  active.pop_back();
}

// Python's `a == b` for the values a node can hold: bools and ints compare
// as numbers.
bool values_equal(const ConditionValue& a, const ConditionValue& b) noexcept {
  if (const bool* x = std::get_if<bool>(&a)) return flag_equals(*x, b);
  // The boolean may stand on either side: true against 1 is caught above and 1 against true here.
  // Other mixed pairs reach the variant comparison, which is false for different alternatives, so
  // 1 and "1" differ.
  if (const bool* y = std::get_if<bool>(&b)) return flag_equals(*y, a);
  return a == b;
}

bool equals_at(const ConditionNode& a, const ConditionNode& b, int depth);

bool children_equal(const model::ConditionPtr& a, const model::ConditionPtr& b, int depth) {
  if (a == b) return true;  // the same object, as tuple comparison assumes
  // Two absent children were already equal above, so a null here means that only one side has a
  // child.
  if (!a || !b) return false;
  if (!same_class(*a, *b)) return false;
  return equals_at(*a, *b, depth + 1);
}

bool equals_at(const ConditionNode& a, const ConditionNode& b, int depth) {
  if (depth > MAX_CONDITION_DEPTH) throw ConditionTooDeep("condition tree nests too deeply");
  // The node's own fields are compared before its children, so trees that differ near the root are
  // told apart without walking further down.
  return a.kind == b.kind && a.step_name == b.step_name && a.operator_ == b.operator_ &&
         values_equal(a.value, b.value) && children_equal(a.operand, b.operand, depth) &&
         children_equal(a.left, b.left, depth) && children_equal(a.right, b.right, depth);
}

// ---- tokens -------------------------------------------------------------------------

enum class Tok { WORD, DOT, LPAREN, RPAREN, AND, OR, NOT, REL };

// `text` is a view into the string given to tokenize, so a token must not outlive that string. The
// parser copies what it stores in nodes.
struct Token {
  Tok kind;
  std::string_view text;     // the word as written, for WORD
  // Points to a string literal, so it stays valid when tokens are copied or destroyed.
  const char* op = nullptr;  // canonical operator, for REL
};

bool is_word_char(char32_t cp) noexcept {
  if (cp < 0x80) {
    const auto c = static_cast<char>(cp);
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '@' || c == '#' ||
           c == '$';
  }
  // Beyond ASCII only letters count. A non-ASCII digit is thus no word character and no symbol,
  // and makes tokenize refuse the text.
  return u_isalpha(static_cast<UChar32>(cp)) != 0;
}

// "¬" and "^" alone are NOT; before "=", ">" or "<" they negate the
// comparison: not-greater is LE, not-less is GE.
Token negated(std::string_view s, std::size_t& i) {
  // `i` already stands behind the sign, so only the very next character combines with it: "^=" is
  // NE, while "^ =" gives NOT followed by EQ.
  if (i < s.size()) {
    const char c = s[i];
    if (c == '=' || c == '>' || c == '<') {
      ++i;
      return {Tok::REL, {}, c == '=' ? "NE" : (c == '>' ? "LE" : "GE")};
    }
  }
  return {Tok::NOT, {}, nullptr};
}

Token ordered(char c, std::string_view s, std::size_t& i) {
  // Only a directly following "=" is joined. The reverse spelling "=>" becomes EQ and then GT,
  // which the parser refuses.
  if (i < s.size() && s[i] == '=') {
    ++i;
    return {Tok::REL, {}, c == '>' ? "GE" : "LE"};
  }
  return {Tok::REL, {}, c == '>' ? "GT" : "LT"};
}

std::optional<Token> symbol(char32_t cp, std::string_view s, std::size_t& i) {
  switch (cp) {
    case U'.':
      return Token{Tok::DOT, {}, nullptr};
    case U'(':
      return Token{Tok::LPAREN, {}, nullptr};
    case U')':
      return Token{Tok::RPAREN, {}, nullptr};
    case U'&':
      return Token{Tok::AND, {}, nullptr};
    case U'|':
      return Token{Tok::OR, {}, nullptr};
    case U'=':
      return Token{Tok::REL, {}, "EQ"};
    case U'>':
    case U'<':
      return ordered(static_cast<char>(cp), s, i);
    case U'^':
    case U'\u00AC':
      return negated(s, i);
    default:
      return std::nullopt;
  }
}

// Words are runs of name characters; any character that is neither a
// blank, a name character nor a symbol of the grammar makes the text
// unreadable.
std::optional<std::vector<Token>> tokenize(std::string_view s) {
  std::vector<Token> tokens;
  std::size_t i = 0;
  while (i < s.size()) {
    const std::size_t start = i;
    const char32_t cp = text::next_code_point(s, i);
    if (text::is_space(cp)) continue;
    if (is_word_char(cp)) {
      std::size_t end = i;
      // Looks ahead with `j` and keeps `end` behind the last word character, so the character that
      // stops the word is not consumed. In "RC>4" the word ends at 2 and the outer loop then reads
      // ">" afresh.
      for (std::size_t j = i; j < s.size();) {
        if (!is_word_char(text::next_code_point(s, j))) break;
        end = j;
      }
      i = end;
      tokens.push_back({Tok::WORD, s.substr(start, end - start), nullptr});
      continue;
    }
    const auto tok = symbol(cp, s, i);
    if (!tok) return std::nullopt;
    tokens.push_back(*tok);
  }
  return tokens;
}

// ---- parser ---------------------------------------------------------------------------

constexpr std::string_view KEYWORDS[] = {"RC",  "ABEND", "ABENDCC", "RUN", "TRUE", "FALSE", "THEN", "AND", "OR",
                                         "NOT", "EQ",    "NE",      "GT",  "LT",   "GE",    "LE",   "NG",  "NL"};

// Expects an upper-cased word. skip_label uses it so that a condition starting with a word such as
// NOT or RC does not lose that word as a label.
bool is_keyword(std::string_view upper_word) {
  return std::find(std::begin(KEYWORDS), std::end(KEYWORDS), upper_word) != std::end(KEYWORDS);
}

bool starts_with_digit(std::string_view w) noexcept { return !w.empty() && w[0] >= '0' && w[0] <= '9'; }

// A parsed subtree and its height, kept to refuse trees deeper than the
// walks will follow.
struct Parsed {
  model::ConditionPtr node;
  // 1 for a single relation; a NOT, AND or OR node is one higher than its highest child, and
  // parentheses add nothing.
  int height = 0;
};

// expr handles AND and OR, term handles NOT and parentheses, and relation handles one test with
// its operator and value. All of them advance pos_, the index of the next unread token, and may
// leave it moved on failure, so a null result ends the whole parse instead of leading to another
// attempt. An instance serves one parse.
class Parser {
 public:
  explicit Parser(std::vector<Token> tokens) : tokens_(std::move(tokens)) {}

  model::ConditionPtr parse() {
    skip_label();
    auto root = expr(1);
    if (!root) return nullptr;
    if (peek_word("THEN")) ++pos_;
    // Leftover tokens refuse the text as a whole: "RC = 0 THEN" is accepted, "RC = 0 )" is not.
    if (pos_ != tokens_.size()) return nullptr;
    return root->node;
  }

 private:
  // A first word that names no keyword and is not followed by "." is the
  // label of a named IF, provided more text follows.
  void skip_label() {
    // In "CHECK RC = 0" the word CHECK is skipped, while in "STEP1.RC = 0" the dot shows that the
    // first word is a step name.
    if (tokens_.size() < 2 || tokens_[0].kind != Tok::WORD || tokens_[1].kind == Tok::DOT) return;
    const std::string_view word = tokens_[0].text;
    if (starts_with_digit(word) || is_keyword(text::upper(word))) return;
    pos_ = 1;
  }

  // Returns null past the end, which lets the parsing methods look ahead without checking bounds
  // themselves.
  const Token* peek(std::size_t ahead = 0) const {
    return pos_ + ahead < tokens_.size() ? &tokens_[pos_ + ahead] : nullptr;
  }
  // The token is upper-cased before comparing, so keywords match in any case, but `upper_word`
  // must be given in upper case.
  bool peek_word(std::string_view upper_word, std::size_t ahead = 0) const {
    const Token* t = peek(ahead);
    return t && t->kind == Tok::WORD && text::upper(t->text) == upper_word;
  }
  bool peek_kind(Tok kind, std::size_t ahead = 0) const {
    const Token* t = peek(ahead);
    return t && t->kind == kind;
  }

  // AND and OR have equal rank and group from the left: A OR B AND C becomes (A OR B) AND C. With
  // A true and B and C false that is false, where a tighter AND would give true.
  std::optional<Parsed> expr(int depth) {
    auto left = term(depth);
    if (!left) return std::nullopt;
    while (true) {
      const char* kind = logop();
      if (!kind) return left;
      auto right = term(depth);
      if (!right) return std::nullopt;
      auto node = std::make_shared<ConditionNode>();
      node->kind = kind;
      node->left = std::move(left->node);
      node->right = std::move(right->node);
      const int height = std::max(left->height, right->height) + 1;
      // Each further operator in a chain puts the tree so far under a new node, so a long
      // condition grows in height even without parentheses: three relations joined by AND have
      // height 3.
      if (height > MAX_CONDITION_DEPTH) return std::nullopt;
      left = Parsed{std::move(node), height};
    }
  }

  // Consumes the operator it finds. Otherwise it leaves pos_ alone and returns null, which ends
  // the loop in expr at a closing parenthesis, THEN or the end.
  const char* logop() {
    if (peek_kind(Tok::AND) || peek_word("AND")) {
      ++pos_;
      return "AND";
    }
    if (peek_kind(Tok::OR) || peek_word("OR")) {
      ++pos_;
      return "OR";
    }
    return nullptr;
  }

  std::optional<Parsed> term(int depth) {
    // Bounds the native recursion, which the height cannot do: nested parentheses around one
    // relation recurse deeper while its height stays 1.
    if (depth > MAX_CONDITION_DEPTH) return std::nullopt;
    // NOT followed by a dot is a step name, so "NOT.RC = 0" tests the step called NOT.
    if (peek_kind(Tok::NOT) || (peek_word("NOT") && !peek_kind(Tok::DOT, 1))) {
      ++pos_;
      // Takes a term and not an expr, so NOT binds tighter than AND and OR: NOT A AND B means (NOT
      // A) AND B.
      auto operand = term(depth + 1);
      if (!operand || operand->height + 1 > MAX_CONDITION_DEPTH) return std::nullopt;
      auto node = std::make_shared<ConditionNode>();
      node->kind = "NOT";
      node->operand = std::move(operand->node);
      return Parsed{std::move(node), operand->height + 1};
    }
    if (peek_kind(Tok::LPAREN)) {
      ++pos_;
      auto inner = expr(depth + 1);
      if (!inner || !peek_kind(Tok::RPAREN)) return std::nullopt;
      ++pos_;
      return inner;
    }
    auto node = relation();
    if (!node) return std::nullopt;
    return Parsed{std::move(node), 1};
  }

  // [step "." [procstep "."]] keyword, then the keyword's operator and value.
  model::ConditionPtr relation() {
    std::vector<std::string_view> parts;
    if (!peek_kind(Tok::WORD)) return nullptr;
    parts.push_back(tokens_[pos_++].text);
    // Collects at most three words, the last being the keyword: "STEP1.PS1.RC" leaves RC as the
    // kind and "STEP1.PS1" as the step name. With four words the third is taken as the keyword or
    // a dot stays unread, and either way the parse fails.
    while (peek_kind(Tok::DOT) && peek_kind(Tok::WORD, 1) && parts.size() < 3) {
      parts.push_back(tokens_[pos_ + 1].text);
      pos_ += 2;
    }
    auto node = std::make_shared<ConditionNode>();
    node->kind = text::upper(parts.back());
    parts.pop_back();
    for (std::string_view p : parts)
      if (starts_with_digit(p)) return nullptr;
    // The name is kept as written; find_upper does the upper-casing at lookup.
    if (parts.size() == 1) node->step_name = std::string(parts[0]);
    if (parts.size() == 2) node->step_name = std::string(parts[0]) + "." + std::string(parts[1]);
    if (node->kind == "RC") return rc_tail(std::move(node));
    if (node->kind == "ABEND" || node->kind == "RUN") return truth_tail(std::move(node));
    if (node->kind == "ABENDCC") return code_tail(std::move(node));
    return nullptr;
  }

  // EQ/NE in words or symbols; with `any_order` also the ordering operators.
  const char* relop(bool any_order) {
    const Token* t = peek();
    if (!t) return nullptr;
    const char* op = nullptr;
    if (t->kind == Tok::REL) {
      op = t->op;
    } else if (t->kind == Tok::WORD) {
      const std::string w = text::upper(t->text);
      // NG and NL map to LE and GE, since evaluation knows no operators of their own for "not
      // greater" and "not less".
      static constexpr std::pair<std::string_view, const char*> WORDS[] = {{"EQ", "EQ"}, {"NE", "NE"}, {"GT", "GT"},
                                                                           {"LT", "LT"}, {"GE", "GE"}, {"LE", "LE"},
                                                                           {"NG", "LE"}, {"NL", "GE"}};
      for (const auto& [word, canonical] : WORDS)
        if (w == word) op = canonical;
    }
    if (!op) return nullptr;
    const std::string_view o = op;
    // Returns before pos_ moves, because truth_tail takes null to mean that no operator follows.
    // For "ABEND > 1" it builds the bare ABEND, and the unread ">" then makes the parse fail.
    if (!any_order && o != "EQ" && o != "NE") return nullptr;
    ++pos_;
    return op;
  }

  model::ConditionPtr rc_tail(std::shared_ptr<ConditionNode> node) {
    const char* op = relop(true);
    if (!op || !peek_kind(Tok::WORD)) return nullptr;
    const std::string_view digits = tokens_[pos_].text;
    // Refuses words such as 4A. Signs do not reach this point, as tokenize rejects them, so values
    // are unsigned decimals, and leading zeros are harmless: 0004 is 4.
    if (!text::is_ascii_digits(digits)) return nullptr;
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec != std::errc() || end != digits.data() + digits.size()) return nullptr;  // beyond 64 bits
    ++pos_;
    node->operator_ = op;
    node->value = value;
    return node;
  }

  // A bare ABEND or RUN means "= TRUE".
  model::ConditionPtr truth_tail(std::shared_ptr<ConditionNode> node) {
    const std::size_t before = pos_;
    const char* op = relop(false);
    if (!op) {
      node->operator_ = "EQ";
      node->value = true;
      return node;
    }
    // Only the words TRUE and FALSE are read. "ABEND = 1" is refused, although a node built
    // directly with the integer 1 compares like true.
    const bool is_true = peek_word("TRUE");
    if (!is_true && !peek_word("FALSE")) {
      pos_ = before;
      return nullptr;
    }
    ++pos_;
    node->operator_ = op;
    node->value = is_true;
    return node;
  }

  // S followed by hex digits, or U followed by decimal digits.
  static bool is_abend_code(std::string_view code) {
    // The code arrives in upper case and needs at least one digit after its letter: S0C7 and U0016
    // pass, S0G7 and a lone U do not.
    if (code.size() < 2) return false;
    const std::string_view rest = code.substr(1);
    if (code[0] == 'U') return text::is_ascii_digits(rest);
    if (code[0] != 'S') return false;
    return std::all_of(rest.begin(), rest.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); });
  }

  model::ConditionPtr code_tail(std::shared_ptr<ConditionNode> node) {
    const char* op = relop(false);
    if (!op || !peek_kind(Tok::WORD)) return nullptr;
    // Storing the code in upper case makes conditions written with s0c4 and S0C4 produce equal
    // nodes.
    std::string code = text::upper(tokens_[pos_].text);
    if (!is_abend_code(code)) return nullptr;
    ++pos_;
    node->operator_ = op;
    node->value = std::move(code);
    return node;
  }

  std::vector<Token> tokens_;
  std::size_t pos_ = 0;
};

}  // namespace

// ---- StepResults ---------------------------------------------------------------------

StepResults::StepResults(std::initializer_list<StepResult> entries) {
  // Going through set means that a repeated name keeps its first position and takes the values of
  // its last entry.
  for (const auto& e : entries) set(e.name, e.rc, e.abended);
}

void StepResults::set(std::string_view name, std::int64_t rc, bool abended) {
  for (auto& e : entries_) {
    if (e.name == name) {
      e.rc = rc;
      e.abended = abended;
      // The replaced code may have been the highest: when 8 becomes 0 beside a step with 4, the
      // maximum must fall to 4, which only a fresh pass can find.
      recompute();
      return;
    }
  }
  entries_.push_back({std::string(name), rc, abended});
  // The first entry sets the maximum directly. Comparing it with the initial 0 would hide a
  // negative code, so a lone -1 gives -1.
  max_rc_ = entries_.size() == 1 ? rc : std::max(max_rc_, rc);
  any_abended_ = any_abended_ || abended;
}

bool StepResults::erase(std::string_view name) {
  const auto it = std::find_if(entries_.begin(), entries_.end(), [&](const StepResult& e) { return e.name == name; });
  if (it == entries_.end()) return false;
  entries_.erase(it);
  recompute();
  return true;
}

void StepResults::clear() noexcept {
  entries_.clear();
  recompute();
}

// Rebuilds both cached values after a replacement or removal, since neither can be corrected from
// the changed entry alone. An empty list gives 0 and false.
void StepResults::recompute() noexcept {
  max_rc_ = 0;
  any_abended_ = false;
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    max_rc_ = i == 0 ? entries_[i].rc : std::max(max_rc_, entries_[i].rc);
    any_abended_ = any_abended_ || entries_[i].abended;
  }
}

// Matches the stored name exactly. The pointer leads into the entry vector, so a later set, erase
// or clear can invalidate it.
const StepResult* StepResults::find(std::string_view name) const noexcept {
  for (const auto& e : entries_)
    if (e.name == name) return &e;
  return nullptr;
}

// Only the argument is upper-cased: "step1" finds an entry named "STEP1" but not one stored as
// "step1".
const StepResult* StepResults::find_upper(std::string_view step_name) const noexcept {
  if (!text::is_ascii(step_name)) {
    for (const auto& e : entries_)
      if (equals_upper_of(e.name, step_name)) return &e;
    return nullptr;
  }
  // ASCII upper-casing keeps the length; names of one job mostly differ in
  // their last characters (STEP1, STEP2), so those are compared first.
  for (const auto& e : entries_) {
    if (e.name.size() != step_name.size()) continue;
    std::size_t i = step_name.size();
    while (i > 0 && e.name[i - 1] == ascii_upper(step_name[i - 1])) --i;
    // `i` reaches 0 only when every byte matched from the end backwards.
    if (i == 0) return &e;
  }
  return nullptr;
}

// The order of entries does not matter. Since set keeps names unique, equal sizes and a match for
// each entry here leave no unmatched entry in the other set.
bool StepResults::operator==(const StepResults& other) const {
  if (size() != other.size()) return false;
  for (const auto& e : entries_) {
    const StepResult* o = other.find(e.name);
    if (!o || o->rc != e.rc || o->abended != e.abended) return false;
  }
  return true;
}

// ---- ConditionNode -------------------------------------------------------------------

ConditionNode::~ConditionNode() {
  // The children that the outermost release on this thread still has to
  // drop. A node freed while one runs (a child dropped below, also when a
  // Python object that anchors it goes) hands its children over and
  // returns, so the native stack stays flat however deep the tree is. Only
  // the node's own children move: shared ones live on where they are held.
  thread_local std::vector<model::ConditionPtr>* pending = nullptr;
  std::vector<model::ConditionPtr> mine;
  std::vector<model::ConditionPtr>& queue = pending ? *pending : mine;
  for (auto* child : {&operand, &left, &right}) {
    if (*child) queue.push_back(std::move(*child));
  }
  if (pending) return;
  // Must be set before the first child is dropped, so that destructors run by the loop below add
  // their children to `mine` and return instead of recursing.
  pending = &mine;
  while (!mine.empty()) {
    // The pointer is taken out of the vector before it is released, because the release can push
    // more children onto `mine` and reallocate it.
    model::ConditionPtr next = std::move(mine.back());
    mine.pop_back();
    next.reset();
  }
  // `mine` dies with this call, so the thread-local pointer must not keep its address for the next
  // release on this thread.
  pending = nullptr;
}

std::optional<bool> ConditionNode::evaluate(const StepResults& results) const { return evaluate_at(*this, results, 1); }

std::string ConditionNode::repr() const {
  std::string out;
  std::vector<const ConditionNode*> active;
  repr_into(*this, out, active);
  return out;
}

// The classes of children are compared on the way down; those of the two roots are not.
bool ConditionNode::equals(const ConditionNode& other) const { return equals_at(*this, other, 1); }

// Null covers unreadable text, blank text and text outside the grammar. As an example, "NOT
// STEP1.RC > 4 | ABEND" becomes an OR of NOT (RC GT 4) and ABEND EQ true; with STEP1 at code 8 and
// no abend both sides are false, and so is the result.
model::ConditionPtr parse_condition(std::string_view text_in) {
  auto tokens = tokenize(text_in);
  if (!tokens || tokens->empty()) return nullptr;
  return Parser(std::move(*tokens)).parse();
}

}  // namespace tolvane::condition_parser
