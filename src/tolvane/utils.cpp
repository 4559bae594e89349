/*
 * Turns file bytes into UTF-8 text and answers questions about paths and names. A source string
 * passes through source_names_file, which decides whether it is read from disk or returned as it
 * is; file contents then go through a chain of decoders, strictest first, that ends in one
 * accepting every byte. Containment checks resolve both paths against the file system and then
 * compare components alone. No state is kept between calls.
 */
#include "tolvane/utils.hpp"

#include <unicode/ucnv.h>
#include <unicode/utf8.h>

#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <system_error>

namespace tolvane::utils {

namespace fs = std::filesystem;

namespace {

bool is_valid_utf8(std::string_view s) {
  int32_t i = 0;
  const auto n = static_cast<int32_t>(s.size());
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  while (i < n) {
    UChar32 c;
    U8_NEXT(p, i, n, c);
    // U8_NEXT advances i itself and yields a negative value for an ill-formed sequence, including
    // one cut short by the end of the input.
    if (c < 0) return false;
  }
  return true;
}

void append_utf8(std::string& out, UChar32 cp) {
  // Four bytes hold the longest UTF-8 sequence; the append macro does no bounds check of its own.
  char buf[4];
  int32_t len = 0;
  U8_APPEND_UNSAFE(reinterpret_cast<uint8_t*>(buf), len, cp);
  out.append(buf, static_cast<std::size_t>(len));
}

std::string decode_latin1(std::string_view bytes) {
  std::string out;
  // A Latin-1 byte needs at most two UTF-8 bytes, so the loop never reallocates.
  out.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) append_utf8(out, c);
  return out;
}

// cp1252 through ICU, stopping at unmapped bytes. Python's codec leaves
// 0x81, 0x8D, 0x8F, 0x90 and 0x9D undefined, so those fail here too.
std::optional<std::string> decode_cp1252(std::string_view bytes) {
  // One such byte rejects the whole input, not just itself: 0x80 is the euro sign in cp1252, but
  // 0x80 next to 0x81 ends up as U+0080 through decode_latin1.
  for (unsigned char c : bytes) {
    if (c == 0x81 || c == 0x8D || c == 0x8F || c == 0x90 || c == 0x9D) return std::nullopt;
  }
  UErrorCode err = U_ZERO_ERROR;
  std::unique_ptr<UConverter, void (*)(UConverter*)> conv(ucnv_open("windows-1252", &err), ucnv_close);
  if (U_FAILURE(err)) return std::nullopt;
  ucnv_setToUCallBack(conv.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
  std::string out;
  out.reserve(bytes.size() * 2);
  const char* src = bytes.data();
  const char* end = src + bytes.size();
  while (src < end) {
    const UChar32 cp = ucnv_getNextUChar(conv.get(), &src, end, &err);
    if (U_FAILURE(err)) return std::nullopt;
    append_utf8(out, cp);
  }
  return out;
}

bool holds_nul(const fs::path& path) { return path.native().find('\0') != fs::path::string_type::npos; }

}  // namespace

bool is_positional_key(std::string_view key) noexcept {
  // The size test rejects a bare "_pos", so the digit loop below has at least one character to
  // check.
  if (key.size() <= POSITIONAL_PARAM_PREFIX.size() || key.substr(0, 4) != POSITIONAL_PARAM_PREFIX) return false;
  for (char c : key.substr(4))
    if (c < '0' || c > '9') return false;
  return true;
}

std::string positional_key(std::size_t index) { return std::string(POSITIONAL_PARAM_PREFIX) + std::to_string(index); }

std::string decode_with_fallback(std::string_view bytes) {
  // The byte E9 alone is ill-formed UTF-8, so it goes on to cp1252 and comes out as C3 A9.
  if (is_valid_utf8(bytes)) {
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
    return std::string(bytes);
  }
  if (auto text = decode_cp1252(bytes)) return *std::move(text);
  return decode_latin1(bytes);
}

std::string read_file_with_fallback(const fs::path& path) {
  if (holds_nul(path)) {
    throw fs::filesystem_error("embedded null byte", path, std::make_error_code(std::errc::invalid_argument));
  }
  std::error_code ec;
  // Tested before opening, because on some platforms a directory opens as a stream without an
  // error.
  if (fs::is_directory(path, ec)) {
    throw fs::filesystem_error("Is a directory", path, std::make_error_code(std::errc::is_a_directory));
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    const int saved = errno;
    throw fs::filesystem_error("cannot open file", path,
                               std::error_code(saved ? saved : ENOENT, std::generic_category()));
  }
  std::ostringstream buffer;
  // An empty file sets failbit on buffer, which is not tested, so it yields an empty string.
  buffer << in.rdbuf();
  if (in.bad()) throw fs::filesystem_error("cannot read file", path, std::make_error_code(std::errc::io_error));
  return decode_with_fallback(buffer.str());
}

bool source_names_file(std::string_view source) noexcept {
  // The explicit length 3 keeps the NUL in the search set; a plain literal would end before it.
  if (source.empty() || source.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) {
    return false;
  }
  try {
    std::error_code ec;
    return fs::is_regular_file(fs::path(source), ec) && !ec;
  } catch (...) {  // path construction may allocate
    return false;
  }
}

std::string read_source_text(const std::string& source) {
  return source_names_file(source) ? read_file_with_fallback(source) : source;
}

std::optional<fs::path> resolve_path(const fs::path& path) noexcept {
  if (holds_nul(path)) return std::nullopt;
  try {
    std::error_code ec;
    fs::path resolved = fs::weakly_canonical(fs::absolute(path, ec), ec);
    if (ec) return std::nullopt;
    return resolved;
  } catch (...) {
    return std::nullopt;
  }
}

bool lies_within(const fs::path& resolved_path, const fs::path& resolved_directory) noexcept {
  try {
    auto pi = resolved_path.begin();
    for (auto di = resolved_directory.begin(); di != resolved_directory.end(); ++di, ++pi) {
      // A directory ending in a separator yields a last empty component: "/a/b/" still contains
      // "/a/b", while "/a/bc" fails on "bc" against "b".
      if (di->empty() && std::next(di) == resolved_directory.end()) break;  // trailing separator
      if (pi == resolved_path.end() || *pi != *di) return false;
    }
    return true;
  } catch (...) {  // the path iterators allocate
    return false;
  }
}

bool is_within_directory(const fs::path& path, const fs::path& directory) noexcept {
  const auto p = resolve_path(path);
  if (!p) return false;
  const auto d = resolve_path(directory);
  return d && lies_within(*p, *d);
}

std::string swap_ascii_case(std::string name) {
  // Bytes outside ASCII letters stay as they are, so UTF-8 sequences survive: "Abc1" becomes
  // "aBC1".
  for (char& c : name) {
    if (c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 'a' + 'A');
    } else if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
  }
  return name;
}

bool finds_other_cases(const std::filesystem::path& directory, const std::unordered_set<std::string>& entries,
                       void (*on_probe)() noexcept) {
  for (const auto& name : entries) {
    const std::string swapped = swap_ascii_case(name);
    // A name without ASCII letters proves nothing; the first one with a letter decides the result.
    if (swapped == name) continue;
    if (entries.count(swapped)) return false;
    on_probe();
    std::error_code ec;
    // symlink_status does not follow links, so a dangling link still counts as found; a failed
    // query counts as not found.
    return std::filesystem::exists(std::filesystem::symlink_status(directory / swapped, ec));
  }
  return false;
}

}  // namespace tolvane::utils
