/*
 * Works on UTF-8 text held as bytes, following Python's str methods for blanks, line breaks, case
 * and repr. Scanning goes through decode and blank_bytes, which settle ASCII with a byte test and
 * ask ICU only about other characters. Trimming and splitting return views into the argument, so
 * the caller's buffer has to outlive them; case mapping, repr, replace and join build new strings.
 * The ICU case map is the one shared resource, opened on first use.
 */
#include "tolvane/text.hpp"

#include <unicode/ucasemap.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdio>
#include <memory>
#include <stdexcept>

namespace tolvane::text {

namespace {

bool is_ascii_space(unsigned char c) noexcept {
  // \t \n \v \f \r, the four information separators and the space.
  return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20);
}

struct CaseMapDeleter {
  void operator()(UCaseMap* m) const noexcept { ucasemap_close(m); }
};

// The static owns the map and closes it at program exit, so callers must not close the pointer. If
// opening throws, the static stays uninitialised and the next call tries again.
UCaseMap* root_case_map() {
  // Root locale: the language-independent full mappings, as Python uses.
  static std::unique_ptr<UCaseMap, CaseMapDeleter> map = [] {
    UErrorCode err = U_ZERO_ERROR;
    UCaseMap* m = ucasemap_open("", 0, &err);
    if (U_FAILURE(err)) throw std::runtime_error("cannot open the ICU case map");
    return std::unique_ptr<UCaseMap, CaseMapDeleter>(m);
  }();
  return map.get();
}

using Utf8Mapper = int32_t (*)(const UCaseMap*, char*, int32_t, const char*, int32_t, UErrorCode*);

// Mapping can lengthen a text, so an overflow is retried with the size ICU reports. Three U+0390
// take 6 bytes and get a 14-byte buffer; their uppercase needs 18, so the second call runs with
// exactly 18. The length of s has to fit in int32_t.
std::string map_case(std::string_view s, Utf8Mapper mapper) {
  std::string out(s.size() + 8, '\0');
  UErrorCode err = U_ZERO_ERROR;
  int32_t n = mapper(root_case_map(), out.data(), static_cast<int32_t>(out.size()), s.data(),
                     static_cast<int32_t>(s.size()), &err);
  if (err == U_BUFFER_OVERFLOW_ERROR) {
    out.assign(static_cast<std::size_t>(n), '\0');
    // ICU functions return at once when handed a failure code, so the overflow has to be cleared
    // before the retry.
    err = U_ZERO_ERROR;
    n = mapper(root_case_map(), out.data(), n, s.data(), static_cast<int32_t>(s.size()), &err);
  }
  // An exactly filled buffer leaves only a not-terminated warning, which U_FAILURE does not count;
  // the string needs no terminator from ICU.
  if (U_FAILURE(err)) throw std::runtime_error("case mapping failed: invalid UTF-8 text");
  out.resize(static_cast<std::size_t>(n));
  return out;
}

// Python's str.isprintable() for a non-ASCII code point.
bool is_printable(char32_t cp) noexcept {
  switch (u_charType(static_cast<UChar32>(cp))) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_SURROGATE:
    case U_PRIVATE_USE_CHAR:
    case U_UNASSIGNED:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
    case U_SPACE_SEPARATOR:
      return false;
    default:
      return true;
  }
}

// 0x1F is missing on purpose of the rule: it counts as a blank in is_ascii_space but does not end
// a line.
bool is_line_break(char32_t cp) noexcept {
  switch (cp) {
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x1C:
    case 0x1D:
    case 0x1E:
    case 0x85:
    case 0x2028:
    case 0x2029:
      return true;
    default:
      return false;
  }
}

// The helpers below are what this file calls itself. The exported functions
// of a shared library may be interposed, so the compiler never inlines a call
// to them; these it does, and the ASCII case stays a byte test.

bool is_unicode_space(char32_t cp) noexcept {
  // Python: bidirectional class WS, B or S, or general category Zs.
  if (u_charType(static_cast<UChar32>(cp)) == U_SPACE_SEPARATOR) return true;
  // The direction class catches blanks outside category Zs, such as U+0085 and U+2028.
  switch (u_charDirection(static_cast<UChar32>(cp))) {
    case U_WHITE_SPACE_NEUTRAL:
    case U_BLOCK_SEPARATOR:
    case U_SEGMENT_SEPARATOR:
      return true;
    default:
      return false;
  }
}

inline bool space_cp(char32_t cp) noexcept {
  return cp < 0x80 ? is_ascii_space(static_cast<unsigned char>(cp)) : is_unicode_space(cp);
}

// Moves i past one character, or past at least one byte of an ill-formed sequence, so scanning
// loops always advance. Ill-formed input becomes U+FFFD, which is neither blank nor a line break
// and so counts as ordinary text.
char32_t decode_multibyte(std::string_view s, std::size_t& i) noexcept {
  int32_t pos = static_cast<int32_t>(i);
  UChar32 cp;
  U8_NEXT(reinterpret_cast<const uint8_t*>(s.data()), pos, static_cast<int32_t>(s.size()), cp);
  i = static_cast<std::size_t>(pos);
  return cp < 0 ? 0xFFFD : static_cast<char32_t>(cp);
}

inline char32_t decode(std::string_view s, std::size_t& i) noexcept {
  const auto c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) {
    ++i;
    return c;
  }
  return decode_multibyte(s, i);
}

// Bytes of the blank that starts at s[i], 0 when none does.
inline std::size_t blank_bytes(std::string_view s, std::size_t i) noexcept {
  const auto c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) return is_ascii_space(c) ? 1 : 0;
  std::size_t next = i;
  return is_unicode_space(decode_multibyte(s, next)) ? next - i : 0;
}

}  // namespace

bool is_space(char32_t cp) noexcept { return space_cp(cp); }

std::size_t multibyte_blank_size(std::string_view s, std::size_t i) noexcept { return blank_bytes(s, i); }

// Only s is folded, so upper_word has to be in capitals already: "dd" matches "DD", but "DD" does
// not match "dd".
bool iequals_ascii(std::string_view s, std::string_view upper_word) noexcept {
  if (s.size() != upper_word.size()) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != upper_word[i]) return false;
  }
  return true;
}

char32_t next_code_point(std::string_view s, std::size_t& i) noexcept { return decode(s, i); }

// Counts the bytes that are not continuation bytes, which equals the number of code points in
// well-formed UTF-8.
std::size_t length(std::string_view s) noexcept {
  std::size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

// An index past the end gives s.size(). In "aéb" index 2 gives offset 3, because é takes two
// bytes.
std::size_t byte_offset(std::string_view s, std::size_t index) noexcept {
  std::size_t i = 0;
  while (index > 0 && i < s.size()) {
    decode(s, i);
    --index;
  }
  return i;
}

std::size_t code_point_index(std::string_view s, std::size_t offset) noexcept { return length(s.substr(0, offset)); }

std::string_view prefix(std::string_view s, std::size_t count) noexcept { return s.substr(0, byte_offset(s, count)); }

bool starts_with_space(std::string_view s) noexcept { return !s.empty() && blank_bytes(s, 0) != 0; }

std::string_view lstrip(std::string_view s) noexcept {
  std::size_t i = 0;
  while (i < s.size()) {
    const std::size_t n = blank_bytes(s, i);
    if (n == 0) break;
    i += n;
  }
  return s.substr(i);
}

std::string_view rstrip(std::string_view s) noexcept {
  std::size_t end = s.size();
  while (end > 0) {
    const auto c = static_cast<unsigned char>(s[end - 1]);
    if (c < 0x80) {
      if (!is_ascii_space(c)) break;
      --end;
      continue;
    }
    std::size_t start = end - 1;
    while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    std::size_t probe = start;
    // The decoded character has to end exactly at end. For E3 80 80 80 the walk back reaches E3,
    // but decoding stops after three bytes, so the stray last byte is kept and trimming ends.
    if (!space_cp(decode(s, probe)) || probe != end) break;
    end = start;
  }
  return s.substr(0, end);
}

std::string_view strip(std::string_view s) noexcept { return rstrip(lstrip(s)); }

// chars is a set of single bytes, so it should hold ASCII only. When nothing else remains, the
// result is an empty view at the start of s.
std::string_view strip_chars(std::string_view s, std::string_view chars) noexcept {
  const auto b = s.find_first_not_of(chars);
  if (b == std::string_view::npos) return s.substr(0, 0);
  const auto e = s.find_last_not_of(chars);
  return s.substr(b, e - b + 1);
}

std::vector<std::string_view> split(std::string_view s) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < s.size()) {
    const std::size_t blank = blank_bytes(s, i);
    if (blank != 0) {
      i += blank;
      continue;
    }
    // Stepping by bytes is enough: a continuation byte inside a character decodes as ill-formed
    // and is never taken for a blank.
    const std::size_t word_start = i;
    while (i < s.size() && blank_bytes(s, i) == 0) ++i;
    words.push_back(s.substr(word_start, i - word_start));
  }
  return words;
}

std::string_view first_word(std::string_view s) noexcept {
  s = lstrip(s);
  std::size_t i = 0;
  while (i < s.size() && blank_bytes(s, i) == 0) ++i;
  return s.substr(0, i);
}

// A negative maxsplit means no limit, and 0 returns the whole text as one part. "a,b,c" split on
// "," with maxsplit 1 gives "a" and "b,c"; adjacent separators give empty parts. sep must not be
// empty, since the search would then never move on.
std::vector<std::string_view> split_on(std::string_view s, std::string_view sep, int maxsplit) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (maxsplit != 0) {
    const auto pos = s.find(sep, start);
    if (pos == std::string_view::npos) break;
    parts.push_back(s.substr(start, pos - start));
    start = pos + sep.size();
    if (maxsplit > 0) --maxsplit;
  }
  parts.push_back(s.substr(start));
  return parts;
}

std::vector<std::string_view> splitlines(std::string_view s, bool keepends) {
  std::vector<std::string_view> lines;
  std::size_t line_start = 0;
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t next = i;
    const char32_t cp = decode(s, next);
    if (!is_line_break(cp)) {
      i = next;
      continue;
    }
    // CR LF counts as one break: in "a\r\nb" i is 1 and next becomes 3, so the first line is "a",
    // or "a\r\n" with keepends.
    if (cp == U'\r' && next < s.size() && s[next] == '\n') ++next;
    lines.push_back(s.substr(line_start, (keepends ? next : i) - line_start));
    line_start = i = next;
  }
  // A break at the very end adds no empty last line, and an empty text gives no lines.
  if (line_start < s.size()) lines.push_back(s.substr(line_start));
  return lines;
}

bool is_ascii(std::string_view s) noexcept {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

std::string upper(std::string_view s) {
  if (!is_ascii(s)) return map_case(s, ucasemap_utf8ToUpper);
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

std::string lower(std::string_view s) {
  if (!is_ascii(s)) return map_case(s, ucasemap_utf8ToLower);
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool is_ascii_digits(std::string_view s) noexcept {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

std::string py_repr(std::string_view s) {
  const bool has_single = s.find('\'') != std::string_view::npos;
  const bool has_double = s.find('"') != std::string_view::npos;
  // Double quotes are used only if the text holds an apostrophe and no double quote; with both
  // present, the apostrophes are escaped.
  const char quote = (has_single && !has_double) ? '"' : '\'';
  std::string out(1, quote);
  static const char* hex = "0123456789abcdef";
  std::size_t i = 0;
  while (i < s.size()) {
    const std::size_t start = i;
    const char32_t cp = decode(s, i);
    if (cp == static_cast<char32_t>(quote) || cp == U'\\') {
      out += '\\';
      out += static_cast<char>(cp);
    } else if (cp == U'\t') {
      out += "\\t";
    } else if (cp == U'\n') {
      out += "\\n";
    } else if (cp == U'\r') {
      out += "\\r";
    } else if (cp < 0x20 || cp == 0x7F) {
      out += "\\x";
      out += hex[cp >> 4];
      out += hex[cp & 0xF];
    } else if (cp >= 0x80 && !is_printable(cp)) {
      char buf[12];
      if (cp <= 0xFF) {
        std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned>(cp));
      } else if (cp <= 0xFFFF) {
        std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(cp));
      } else {
        std::snprintf(buf, sizeof buf, "\\U%08x", static_cast<unsigned>(cp));
      }
      out += buf;
    } else {
      // Appends the source bytes, not the decoded value, so ill-formed bytes that decoded to the
      // printable U+FFFD come out unchanged.
      out.append(s.substr(start, i - start));
    }
  }
  out += quote;
  return out;
}

// Replaced text is not searched again, and matches do not overlap: "aaa" with "aa" replaced by "b"
// gives "ba". old must not be empty, or the loop would not end.
std::string replace_all(std::string_view s, std::string_view old, std::string_view replacement) {
  std::string out;
  out.reserve(s.size());
  std::size_t start = 0;
  while (true) {
    const auto pos = s.find(old, start);
    if (pos == std::string_view::npos) break;
    out.append(s.substr(start, pos - start));
    out.append(replacement);
    start = pos + old.size();
  }
  out.append(s.substr(start));
  return out;
}

std::string join(const std::vector<std::string>& items, std::string_view sep) {
  std::string out;
  // The test for empty keeps size() - 1 from wrapping round.
  std::size_t size = items.empty() ? 0 : sep.size() * (items.size() - 1);
  for (const auto& item : items) size += item.size();
  out.reserve(size);
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out.append(sep);
    out.append(items[i]);
  }
  return out;
}

}  // namespace tolvane::text
