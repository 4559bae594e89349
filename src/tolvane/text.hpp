// Text helpers with Python str semantics over UTF-8.
//
// Blanks are the 29 code points for which Python's str.isspace() is true
// (ASCII fast path; the rest from ICU's character properties). Case mapping is
// full Unicode mapping as str.upper()/str.lower() ("ß" -> "SS"). Inputs must be
// valid UTF-8; everything that reaches the core from Python or from
// utils::read_file_with_fallback is.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane::text {

// True for a code point that Python's str.isspace() accepts.
bool is_space(char32_t cp) noexcept;

// Bytes of the blank (str.isspace) that starts at s[i], 0 when none does.
// Inline for the ASCII case: the statement scans call it per byte.
std::size_t multibyte_blank_size(std::string_view s, std::size_t i) noexcept;
inline std::size_t blank_size(std::string_view s, std::size_t i) noexcept {
  const auto c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) ? 1 : 0;
  return multibyte_blank_size(s, i);
}

// s equals an upper-case ASCII word in any ASCII case, compared byte by byte
// (a slice of a text need not hold whole code points).
bool iequals_ascii(std::string_view s, std::string_view upper_word) noexcept;

// Decodes the code point starting at s[i] and advances i past it. Invalid
// bytes decode as U+FFFD, one byte at a time.
char32_t next_code_point(std::string_view s, std::size_t& i) noexcept;

// Number of code points (Python len()).
std::size_t length(std::string_view s) noexcept;

// Byte offset of code point number `index`, or s.size() when past the end.
std::size_t byte_offset(std::string_view s, std::size_t index) noexcept;

// Code-point index of byte offset `offset` (which must start a code point).
std::size_t code_point_index(std::string_view s, std::size_t offset) noexcept;

// The first `count` code points of s.
std::string_view prefix(std::string_view s, std::size_t count) noexcept;

// True when s starts with a blank (empty s: false).
bool starts_with_space(std::string_view s) noexcept;

// str.strip() / lstrip() / rstrip() without arguments. The views point into s.
std::string_view strip(std::string_view s) noexcept;
std::string_view lstrip(std::string_view s) noexcept;
std::string_view rstrip(std::string_view s) noexcept;

// str.strip(chars) with an explicit ASCII character set.
std::string_view strip_chars(std::string_view s, std::string_view chars) noexcept;

// str.split() without arguments: runs of blanks separate, no empty words.
std::vector<std::string_view> split(std::string_view s);

// The first blank-separated word of s (str.split()[0]), or "" when none.
std::string_view first_word(std::string_view s) noexcept;

// str.split(sep) with a non-empty separator; maxsplit < 0 means no limit.
std::vector<std::string_view> split_on(std::string_view s, std::string_view sep, int maxsplit = -1);

// str.splitlines(keepends): every line boundary Python knows
// (\n \r \r\n \v \f \x1c \x1d \x1e \x85 \u2028 \u2029).
std::vector<std::string_view> splitlines(std::string_view s, bool keepends = false);

// str.upper() / str.lower(): full case mapping, ASCII fast path.
std::string upper(std::string_view s);
std::string lower(std::string_view s);
bool is_ascii(std::string_view s) noexcept;

// str.isdigit()-like test restricted to ASCII digits; false for "".
bool is_ascii_digits(std::string_view s) noexcept;

// Python repr() of a str ('abc', "it's", escapes as Python writes them).
std::string py_repr(std::string_view s);

// s.startswith(p) / s.endswith(p).
inline bool starts_with(std::string_view s, std::string_view p) noexcept { return s.substr(0, p.size()) == p; }
inline bool ends_with(std::string_view s, std::string_view p) noexcept {
  return s.size() >= p.size() && s.substr(s.size() - p.size()) == p;
}

// str.replace(old, new) for every occurrence; old must be non-empty.
std::string replace_all(std::string_view s, std::string_view old, std::string_view replacement);

// sep.join(items)
std::string join(const std::vector<std::string>& items, std::string_view sep);

}  // namespace tolvane::text
