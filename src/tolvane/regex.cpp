#define PCRE2_CODE_UNIT_WIDTH 8
#include "tolvane/regex.hpp"

#include <pcre2.h>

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

}  // namespace

std::string translate_python_pattern(std::string_view p) {
  std::string out;
  out.reserve(p.size() + 16);
  bool in_class = false;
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
      }
      continue;
    }
    if (in_class) {
      if (c == ']') in_class = false;
      out += c;
      continue;
    }
    if (c == '[') {
      in_class = true;
      out += c;
      // A ']' (after an optional '^') right after '[' is a literal member.
      if (i + 1 < p.size() && p[i + 1] == '^') out += p[++i];
      if (i + 1 < p.size() && p[i + 1] == ']') out += p[++i];
      continue;
    }
    out += c;
  }
  return out;
}

Regex::Regex(std::string_view pattern, std::uint32_t flags) : pattern_(pattern), impl_(std::make_unique<Impl>()) {
  const std::string translated = translate_python_pattern(pattern);
  impl_->code = compile(translated, flags, pattern);
  impl_->code_anchored = compile(translated, flags, pattern, PCRE2_ANCHORED);
  // A comment at the end of a verbose pattern would swallow the closing parenthesis.
  const char* close = (flags & VERBOSE) ? "\n)\\z" : ")\\z";
  impl_->code_anchored_end = compile("(?:" + translated + close, flags, pattern, PCRE2_ANCHORED);
  pcre2_pattern_info(impl_->code, PCRE2_INFO_CAPTURECOUNT, &impl_->groups);
}

Regex::~Regex() = default;

std::optional<Match> Regex::run(std::string_view subject, std::size_t pos, Anchor anchor, bool subject_checked) const {
  pcre2_code* code = anchor == Anchor::Both    ? impl_->code_anchored_end
                     : anchor == Anchor::Start ? impl_->code_anchored
                                               : impl_->code;
  const std::uint32_t groups = impl_->groups;
  pcre2_match_data* data = thread_match_data(groups + 1);
  const std::uint32_t options = subject_checked ? PCRE2_NO_UTF_CHECK : 0;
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

std::optional<Match> Regex::match(std::string_view subject, std::size_t pos) const {
  return run(subject, pos, Anchor::Start);
}
std::optional<Match> Regex::fullmatch(std::string_view subject, std::size_t pos) const {
  return run(subject, pos, Anchor::Both);
}
std::optional<Match> Regex::search(std::string_view subject, std::size_t pos) const {
  return run(subject, pos, Anchor::None);
}

void Regex::for_each(std::string_view subject, const std::function<void(const Match&)>& visit) const {
  // The first search checks that the subject is valid UTF-8; the searches
  // after it skip PCRE2's check, which reads the whole rest of the subject
  // each time (one walk per match otherwise).
  bool checked = false;
  std::size_t pos = 0;
  while (pos <= subject.size()) {
    auto m = run(subject, pos, Anchor::None, checked);
    checked = true;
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
