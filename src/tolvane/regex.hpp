// PCRE2 patterns with Python `re` semantics.
//
// - match() anchors at the start only, fullmatch() at both ends, search()
//   anywhere, all from a byte offset `pos`.
// - Patterns are written as Python writes them: `\s` is translated to also
//   cover U+001C..U+001F (as Python's \s does), `\Z` means the very end.
// - IGNORECASE pairs U+0130 and U+0131 with I and i, as Python's does.
// - MULTILINE also sets PCRE2_ALT_CIRCUMFLEX so `^` matches after a final
//   newline as Python's does.
// - A group that did not take part is std::nullopt, not "".
// - Offsets are bytes; text::code_point_index converts where a caller needs
//   Python's positions.
// - Any PCRE2 error while matching (match limit, bad UTF) throws
//   std::runtime_error: never a silent "no match".
//
// A Regex is immutable once made: threads share one object (each thread
// matches with match data of its own).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane::regex {

enum Flags : std::uint32_t {
  NONE = 0,
  IGNORECASE = 1u << 0,
  MULTILINE = 1u << 1,
  DOTALL = 1u << 2,
  VERBOSE = 1u << 3,
};

// A text to be matched many times, by match(), search() or fullmatch() from
// different offsets: its UTF-8 is checked once, on its first use, instead of
// on every call (PCRE2 checks from the offset to the end each time, so a walk
// of calls over one text would be quadratic). It views the text, which must
// outlive it and stay unchanged while it is used.
class Subject {
 public:
  explicit Subject(std::string_view text) noexcept : text_(text) {}
  [[nodiscard]] std::string_view text() const noexcept { return text_; }

 private:
  friend class Regex;
  std::string_view text_;
  mutable bool checked_ = false;
};

class Match {
 public:
  // Group 0 is the whole match. nullopt for a group that did not take part.
  [[nodiscard]] std::optional<std::string_view> group(std::size_t index = 0) const;
  [[nodiscard]] std::optional<std::string_view> group(std::string_view name) const;
  // Byte offsets in the subject; npos for a group that did not take part.
  [[nodiscard]] std::size_t start(std::size_t index = 0) const { return spans_[index].first; }
  [[nodiscard]] std::size_t end(std::size_t index = 0) const { return spans_[index].second; }
  [[nodiscard]] std::size_t group_count() const { return spans_.size() - 1; }

 private:
  friend class Regex;
  std::string_view subject_;
  std::vector<std::pair<std::size_t, std::size_t>> spans_;
  const class Regex* regex_ = nullptr;
};

class Regex {
 public:
  // Throws std::invalid_argument when the pattern does not compile.
  explicit Regex(std::string_view pattern, std::uint32_t flags = NONE);
  ~Regex();
  Regex(const Regex&) = delete;
  Regex& operator=(const Regex&) = delete;

  [[nodiscard]] std::optional<Match> match(std::string_view subject, std::size_t pos = 0) const;
  [[nodiscard]] std::optional<Match> fullmatch(std::string_view subject, std::size_t pos = 0) const;
  [[nodiscard]] std::optional<Match> search(std::string_view subject, std::size_t pos = 0) const;
  // The same over a Subject, whose UTF-8 is checked once for all calls. An
  // offset that does not start a code point throws as a bad UTF-8 offset.
  [[nodiscard]] std::optional<Match> match(const Subject& subject, std::size_t pos = 0) const;
  [[nodiscard]] std::optional<Match> fullmatch(const Subject& subject, std::size_t pos = 0) const;
  [[nodiscard]] std::optional<Match> search(const Subject& subject, std::size_t pos = 0) const;
  [[nodiscard]] bool matches(std::string_view subject) const { return match(subject).has_value(); }
  [[nodiscard]] bool found_in(std::string_view subject) const { return search(subject).has_value(); }

  // re.finditer: non-overlapping matches left to right; an empty match is
  // followed by a search one character further on, as Python does.
  void for_each(std::string_view subject, const std::function<void(const Match&)>& visit) const;
  [[nodiscard]] std::vector<Match> find_all(std::string_view subject) const;

  // re.sub with a function: each match replaced by replacer(match).
  [[nodiscard]] std::string sub(std::string_view subject,
                                const std::function<std::string(const Match&)>& replacer) const;

  // re.split without groups in the pattern.
  [[nodiscard]] std::vector<std::string_view> split(std::string_view subject) const;

  [[nodiscard]] const std::string& pattern() const { return pattern_; }
  [[nodiscard]] int group_index(std::string_view name) const;

 private:
  enum class Anchor { None, Start, Both };
  [[nodiscard]] std::optional<Match> run(std::string_view subject, std::size_t pos, Anchor anchor,
                                         bool utf_checked = false) const;
  [[nodiscard]] std::optional<Match> run(const Subject& subject, std::size_t pos, Anchor anchor) const;

  std::string pattern_;
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The bytes whose UTF-8 this thread's matches have had checked so far: a
// whole Subject on its first use, the rest of a text from the offset on for
// every call given a string_view. Lets tests see that a walk of calls over one
// text checks it once.
std::size_t utf8_bytes_checked() noexcept;

// Translates a Python pattern to PCRE2 syntax (\s, \S and \Z; with
// IGNORECASE, the dotted and dotless i beside every I); exposed for tests.
std::string translate_python_pattern(std::string_view pattern, std::uint32_t flags = NONE);

}  // namespace tolvane::regex
