#define PCRE2_CODE_UNIT_WIDTH 8
#include "tolvane/regex.hpp"

#include <pcre2.h>

#include <algorithm>
#include <memory>
#include <new>
#include <stdexcept>

#include "tolvane/text.hpp"

namespace tolvane::regex {

// Anchoring is compiled in (PCRE2_ANCHORED), not asked for at match time:
// the JIT serves only the options a pattern was compiled with, and would
// leave every match() and fullmatch() to the interpreter.
struct Regex::Impl {
  pcre2_code* code = nullptr;
  pcre2_code* code_anchored = nullptr;      // match
  pcre2_code* code_anchored_end = nullptr;  // the pattern wrapped for fullmatch
  std::uint32_t groups = 0;                 // capturing groups, the same in all three
  ~Impl() {
    if (code) pcre2_code_free(code);
    if (code_anchored) pcre2_code_free(code_anchored);
    if (code_anchored_end) pcre2_code_free(code_anchored_end);
  }
};

namespace {

// Python's \s also covers the information separators U+001C..U+001F.
constexpr std::string_view kSpaceClassBody = "\\s\\x{1c}-\\x{1f}";

std::string pcre2_message(int code) {
  PCRE2_UCHAR buffer[256];
  pcre2_get_error_message(code, buffer, sizeof buffer);
  return reinterpret_cast<const char*>(buffer);
}

// The match data of the calling thread, with room for `pairs` offset pairs.
// A compiled pattern is shared by every thread; match data is not, so each
// thread keeps one block, grown to the largest pattern it has run. A match
// copies its offsets out before anything else can run on the thread.
pcre2_match_data* thread_match_data(std::uint32_t pairs) {
  struct Block {
    pcre2_match_data* data = nullptr;
    std::uint32_t pairs = 0;
    ~Block() {
      if (data) pcre2_match_data_free(data);
    }
  };
  thread_local Block block;
  if (block.pairs < pairs) {
    pcre2_match_data* grown = pcre2_match_data_create(pairs, nullptr);
    if (!grown) throw std::bad_alloc();
    if (block.data) pcre2_match_data_free(block.data);
    block.data = grown;
    block.pairs = pairs;
  }
  return block.data;
}

pcre2_code* compile(const std::string& pattern, std::uint32_t flags, std::string_view original,
                    std::uint32_t extra_options = 0) {
  std::uint32_t options = PCRE2_UTF | PCRE2_UCP | extra_options;
  if (flags & IGNORECASE) options |= PCRE2_CASELESS;
  if (flags & MULTILINE) options |= PCRE2_MULTILINE | PCRE2_ALT_CIRCUMFLEX;
  if (flags & DOTALL) options |= PCRE2_DOTALL;
  if (flags & VERBOSE) options |= PCRE2_EXTENDED;
  int error = 0;
  PCRE2_SIZE offset = 0;
  pcre2_code* code =
      pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), options, &error, &offset, nullptr);
  if (!code) {
    throw std::invalid_argument("bad pattern " + std::string(original) + ": " + pcre2_message(error));
  }
  pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);  // falls back to the interpreter when JIT is absent
  return code;
}

// PCRE2's own UTF-8 check of a whole text, so that what it accepts here it
// accepts on every later match: the empty pattern matched at offset 0 runs
// the check over the text and then matches at once. 0, or a PCRE2 error code.
thread_local std::size_t t_utf8_bytes_checked = 0;

int check_utf(std::string_view text) {
  t_utf8_bytes_checked += text.size();
  static pcre2_code* const empty = compile("", NONE, "");
  thread_local const std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> data(
      pcre2_match_data_create(1, nullptr), &pcre2_match_data_free);
  const int rc = pcre2_match(empty, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0, 0, data.get(), nullptr);
  return rc < 0 ? rc : 0;
}

bool is_continuation_byte(std::string_view text, std::size_t pos) noexcept {
  return pos < text.size() && (static_cast<unsigned char>(text[pos]) & 0xC0) == 0x80;
}

// Python's case-insensitive matching also pairs the dotted capital I
// (U+0130, lower case "i") and the dotless small i (U+0131, upper case "I")
// with I and i; PCRE2's case folding pairs neither, so a caseless pattern
// names them wherever an I can stand.
constexpr std::string_view kDottedAndDotlessI = "\\x{130}\\x{131}";

bool is_letter_i(char c) { return c == 'I' || c == 'i'; }

// Whether the class body (between '[' or "[^" and ']') holds I or i, alone
// or inside a range.
bool class_holds_i(std::string_view body) {
  for (std::size_t i = 0; i < body.size(); ++i) {
    if (body[i] == '\\') {
      ++i;  // an escape stands for no ASCII letter here
      continue;
    }
    if (i + 2 < body.size() && body[i + 1] == '-' && body[i + 2] != '\\') {
      const char low = body[i];
      const char high = body[i + 2];
      if ((low <= 'I' && 'I' <= high) || (low <= 'i' && 'i' <= high)) return true;
      i += 2;
      continue;
    }
    if (is_letter_i(body[i])) return true;
  }
  return false;
}

// The length of the group header or verb after a '(' whose letters are
// names, not literals ("?P<name>", "?P=name", "?(name", "?#...", "?imsx-i:",
// "*SKIP"), up to its closing '>', ')' or ':' (not included); 0 otherwise.
std::size_t named_header_length(std::string_view rest) {
  const auto up_to = [rest](std::string_view stops) { return std::min(rest.find_first_of(stops), rest.size()); };
  const auto is_alpha = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  if (rest.starts_with('*')) return up_to(")");
  if (rest.starts_with("?P<") || (rest.starts_with("?<") && rest.size() > 2 && is_alpha(rest[2]))) return up_to(">");
  if (rest.starts_with("?P=") || rest.starts_with("?(") || rest.starts_with("?#")) return up_to(")");
  if (rest.starts_with('?') && rest.size() > 1 && (is_alpha(rest[1]) || rest[1] == '-')) return up_to(":)");
  return 0;
}

}  // namespace

std::string translate_python_pattern(std::string_view p, std::uint32_t flags) {
  const bool pair_i = (flags & IGNORECASE) != 0;
  std::string out;
  out.reserve(p.size() + 16);
  bool in_class = false;
  bool class_gets_i = false;
  for (std::size_t i = 0; i < p.size(); ++i) {
    const char c = p[i];
    if (c == '\\' && i + 1 < p.size()) {
      const char n = p[++i];
      if (n == 's') {
        if (in_class) {
          out += kSpaceClassBody;
        } else {
          out += '[';
          out += kSpaceClassBody;
          out += ']';
        }
      } else if (n == 'S' && !in_class) {
        out += "[^";
        out += kSpaceClassBody;
        out += ']';
      } else if (n == 'Z' && !in_class) {
        out += "\\z";
      } else {
        out += '\\';
        out += n;
        // \x{...}, \p{...}: the braces hold no literals
        if (i + 1 < p.size() && p[i + 1] == '{') {
          const std::size_t close = p.find('}', i + 1);
          const std::size_t stop = close == std::string_view::npos ? p.size() : close + 1;
          out += p.substr(i + 1, stop - i - 1);
          i = stop - 1;
        }
      }
      continue;
    }
    if (in_class) {
      if (c == ']') {
        in_class = false;
        if (class_gets_i) out += kDottedAndDotlessI;
      }
      out += c;
      continue;
    }
    if (c == '[') {
      in_class = true;
      out += c;
      // A ']' (after an optional '^') right after '[' is a literal member.
      std::size_t body = i + 1;
      if (i + 1 < p.size() && p[i + 1] == '^') out += p[++i];
      if (i + 1 < p.size() && p[i + 1] == ']') out += p[++i];
      if (pair_i) {
        std::size_t close = i + 1;
        while (close < p.size() && p[close] != ']') close += p[close] == '\\' ? 2 : 1;
        if (body < p.size() && p[body] == '^') ++body;
        class_gets_i = class_holds_i(p.substr(body, std::min(close, p.size()) - body));
      }
      continue;
    }
    if (c == '(' && pair_i) {
      const std::size_t header = named_header_length(p.substr(i + 1));
      out += p.substr(i, header + 1);
      i += header;
      continue;
    }
    if (pair_i && is_letter_i(c)) {
      out += "[Ii";
      out += kDottedAndDotlessI;
      out += ']';
      continue;
    }
    out += c;
  }
  return out;
}

Regex::Regex(std::string_view pattern, std::uint32_t flags) : pattern_(pattern), impl_(std::make_unique<Impl>()) {
  const std::string translated = translate_python_pattern(pattern, flags);
  impl_->code = compile(translated, flags, pattern);
  // Anchored, a match starts where it is asked to: the start-up checks only
  // fail it early, and the one for a required character looks ahead through
  // the rest of the subject, so matches at each line of a long text would
  // cost the text once per line.
  constexpr std::uint32_t kAnchored = PCRE2_ANCHORED | PCRE2_NO_START_OPTIMIZE;
  impl_->code_anchored = compile(translated, flags, pattern, kAnchored);
  // A comment at the end of a verbose pattern would swallow the closing parenthesis.
  const char* close = (flags & VERBOSE) ? "\n)\\z" : ")\\z";
  impl_->code_anchored_end = compile("(?:" + translated + close, flags, pattern, kAnchored);
  pcre2_pattern_info(impl_->code, PCRE2_INFO_CAPTURECOUNT, &impl_->groups);
}

Regex::~Regex() = default;

std::optional<Match> Regex::run(const Subject& subject, std::size_t pos, Anchor anchor) const {
  if (!subject.checked_) {
    if (const int rc = check_utf(subject.text_); rc != 0) {
      throw std::runtime_error("pattern " + pattern_ + " failed: " + pcre2_message(rc));
    }
    subject.checked_ = true;
  }
  // Without PCRE2's check an offset inside a code point would go unnoticed.
  if (is_continuation_byte(subject.text_, pos)) {
    throw std::runtime_error("pattern " + pattern_ + " failed: " + pcre2_message(PCRE2_ERROR_BADUTFOFFSET));
  }
  return run(subject.text_, pos, anchor, true);
}

std::optional<Match> Regex::run(std::string_view subject, std::size_t pos, Anchor anchor, bool utf_checked) const {
  pcre2_code* code = anchor == Anchor::Both    ? impl_->code_anchored_end
                     : anchor == Anchor::Start ? impl_->code_anchored
                                               : impl_->code;
  const std::uint32_t groups = impl_->groups;
  pcre2_match_data* data = thread_match_data(groups + 1);
  const std::uint32_t options = utf_checked ? PCRE2_NO_UTF_CHECK : 0;
  if (!utf_checked && pos < subject.size()) t_utf8_bytes_checked += subject.size() - pos;
  const int rc =
      pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), pos, options, data, nullptr);
  if (rc == PCRE2_ERROR_NOMATCH) return std::nullopt;
  if (rc < 0) throw std::runtime_error("pattern " + pattern_ + " failed: " + pcre2_message(rc));
  const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data);
  Match m;
  m.subject_ = subject;
  m.regex_ = this;
  m.spans_.resize(groups + 1);
  for (std::uint32_t g = 0; g <= groups; ++g) {
    if (static_cast<int>(g) < rc && ovector[2 * g] != PCRE2_UNSET) {
      m.spans_[g] = {ovector[2 * g], ovector[2 * g + 1]};
    } else {
      m.spans_[g] = {std::string_view::npos, std::string_view::npos};
    }
  }
  return m;
}

std::size_t utf8_bytes_checked() noexcept { return t_utf8_bytes_checked; }

std::optional<Match> Regex::match(std::string_view subject, std::size_t pos) const {
  return run(subject, pos, Anchor::Start);
}
std::optional<Match> Regex::fullmatch(std::string_view subject, std::size_t pos) const {
  return run(subject, pos, Anchor::Both);
}
std::optional<Match> Regex::search(std::string_view subject, std::size_t pos) const {
  return run(subject, pos, Anchor::None);
}
std::optional<Match> Regex::match(const Subject& subject, std::size_t pos) const {
  return run(subject, pos, Anchor::Start);
}
std::optional<Match> Regex::fullmatch(const Subject& subject, std::size_t pos) const {
  return run(subject, pos, Anchor::Both);
}
std::optional<Match> Regex::search(const Subject& subject, std::size_t pos) const {
  return run(subject, pos, Anchor::None);
}

void Regex::for_each(std::string_view subject, const std::function<void(const Match&)>& visit) const {
  const Subject checked(subject);
  std::size_t pos = 0;
  while (pos <= subject.size()) {
    auto m = search(checked, pos);
    if (!m) break;
    visit(*m);
    if (m->end() == m->start()) {
      if (m->end() >= subject.size()) break;
      std::size_t next = m->end();
      text::next_code_point(subject, next);
      pos = next;
    } else {
      pos = m->end();
    }
  }
}

std::vector<Match> Regex::find_all(std::string_view subject) const {
  std::vector<Match> out;
  for_each(subject, [&](const Match& m) { out.push_back(m); });
  return out;
}

std::string Regex::sub(std::string_view subject, const std::function<std::string(const Match&)>& replacer) const {
  std::string out;
  out.reserve(subject.size());
  std::size_t copied = 0;
  for_each(subject, [&](const Match& m) {
    out.append(subject.substr(copied, m.start() - copied));
    out.append(replacer(m));
    copied = m.end();
  });
  out.append(subject.substr(copied));
  return out;
}

std::vector<std::string_view> Regex::split(std::string_view subject) const {
  std::vector<std::string_view> parts;
  std::size_t last = 0;
  for_each(subject, [&](const Match& m) {
    parts.push_back(subject.substr(last, m.start() - last));
    last = m.end();
  });
  parts.push_back(subject.substr(last));
  return parts;
}

int Regex::group_index(std::string_view name) const {
  const std::string n(name);
  const int index = pcre2_substring_number_from_name(impl_->code, reinterpret_cast<PCRE2_SPTR>(n.c_str()));
  if (index < 0) throw std::invalid_argument("no such group: " + n);
  return index;
}

std::optional<std::string_view> Match::group(std::size_t index) const {
  if (index >= spans_.size()) throw std::out_of_range("no such group");
  const auto [b, e] = spans_[index];
  if (b == std::string_view::npos) return std::nullopt;
  return subject_.substr(b, e - b);
}

std::optional<std::string_view> Match::group(std::string_view name) const {
  return group(static_cast<std::size_t>(regex_->group_index(name)));
}

}  // namespace tolvane::regex
