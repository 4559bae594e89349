/*
 * Classifies a source as a job or a procedure by the first statement that settles the question. A
 * reader supplies the text, which is scanned line by line; each "//" line is reduced to a
 * statement type, and the first type outside the preamble set decides. JOB gives JCL, another type
 * gives PROC, and a text without such a statement gives UNKNOWN. The detect functions let read
 * failures propagate, while the yes/no tests log them at debug level and answer false.
 */
#include "tolvane/source_kind.hpp"

#include <array>
#include <system_error>
#include <vector>

#include "tolvane/log.hpp"
#include "tolvane/text.hpp"
#include "tolvane/utils.hpp"

namespace tolvane::source_kind {

namespace {

const log::Logger logger("tolvane.source_kind");

// No member of a set begins with another member of the same set, so at most
// one member passes a prefix test and the search order never matters.
constexpr std::array<std::string_view, 4> kSingleWordTypes = {"JOB", "EXEC", "DD", "PROC"};

template <std::size_t N>
bool contains(const std::array<std::string_view, N>& set, std::string_view word) {
  for (auto member : set)
    if (member == word) return true;
  return false;
}

template <std::size_t N>
std::optional<std::string> prefix_member(const std::array<std::string_view, N>& set, std::string_view word) {
  for (auto member : set)
    if (text::starts_with(word, member)) return std::string(member);
  return std::nullopt;
}

// The first word of s (s has no leading blanks) and the rest after the blanks
// that follow it, as str.split(None, 1) would cut it.
std::pair<std::string_view, std::string_view> cut_word(std::string_view s) {
  // i moves only past a whole non-blank code point, so the cut never splits a multi-byte
  // character.
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t next = i;
    if (text::is_space(text::next_code_point(s, next))) break;
    i = next;
  }
  return {s.substr(0, i), text::lstrip(s.substr(i))};
}

std::optional<std::string> type_from_words(std::string_view rest) {
  const auto [first, after_first] = cut_word(rest);
  // A lone word is taken as the operation, not as a statement name, but only if it is in the short
  // set: "PROC" gives PROC, "STEP1" gives nullopt.
  if (after_first.empty()) {
    const std::string word = text::upper(first);
    if (contains(kSingleWordTypes, word)) return word;
    return std::nullopt;
  }
  // The first word is the statement name, so the second is tested: "STEP1 exec PGM=A" tests EXEC.
  const std::string type = text::upper(cut_word(after_first).first);
  if (contains(kKnownTypes, type)) return type;
  return prefix_member(kKnownTypes, type);
}

// An exception outside these three types still reaches the caller.
bool is_kind(FileType wanted, const SourceReader& read, std::string_view failure_format) {
  try {
    return detect_file_type(read) == wanted;
  } catch (const std::invalid_argument& e) {
    logger.debug(failure_format, e.what());
  } catch (const std::system_error& e) {
    logger.debug(failure_format, e.what());
  } catch (const SourceReadError& e) {
    logger.debug(failure_format, e.what());
  }
  return false;
}

// The reader refers to `source` without copying it, so it must not outlive that object; the
// callers here use it within one expression. Reading waits until the reader is called, which puts
// read failures inside the try block of is_kind. For nullopt the reader is empty, and
// detect_file_type rejects it.
SourceReader reader_for(const std::optional<std::string>& source) {
  if (!source) return {};
  return [&source] { return utils::read_source_text(*source); };
}

}  // namespace

std::optional<std::string> extract_statement_type(std::string_view line) {
  const std::string_view stripped = text::strip(line);
  if (!text::starts_with(stripped, "//")) return std::nullopt;
  const std::string_view rest = text::lstrip(stripped.substr(2));
  if (rest.empty()) return std::nullopt;  // the null statement "//"
  // A prefix test on purpose: "//SETUP EXEC" reads as SET.
  if (auto nameless = prefix_member(kNamelessStatements, text::upper(rest))) return nameless;
  return type_from_words(rest);
}

std::optional<std::string> find_first_statement_type(std::string_view content) {
  for (std::string_view line : text::split_on(content, "\n")) {
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::string_view lead = text::lstrip(line);
    if (lead.empty() || text::starts_with(lead, "//*") || !text::starts_with(lead, "//")) continue;
    auto word = extract_statement_type(line);
    // Unrecognised "//" lines are passed over like preamble statements, so neither ends the
    // search.
    if (!word || contains(kPreambleStatements, *word)) continue;
    return word;
  }
  return std::nullopt;
}

FileType detect_file_type_from_content(std::string_view content) {
  const auto word = find_first_statement_type(content);
  if (!word) return FileType::UNKNOWN;
  return *word == "JOB" ? FileType::JCL : FileType::PROC;
}

FileType detect_file_type(const SourceReader& read) {
  // Tested before the call, so a missing source raises a type that is_kind turns into false.
  if (!read) throw std::invalid_argument("Source cannot be None");
  return detect_file_type_from_content(read());
}

FileType detect_file_type(const std::optional<std::string>& source) { return detect_file_type(reader_for(source)); }

bool is_jcl_file(const SourceReader& read) {
  return is_kind(FileType::JCL, read, "is_jcl_file: could not detect file type: %s");
}

bool is_proc_file(const SourceReader& read) {
  return is_kind(FileType::PROC, read, "is_proc_file: could not detect file type: %s");
}

bool is_jcl_file(const std::optional<std::string>& source) { return is_jcl_file(reader_for(source)); }
bool is_proc_file(const std::optional<std::string>& source) { return is_proc_file(reader_for(source)); }

}  // namespace tolvane::source_kind
