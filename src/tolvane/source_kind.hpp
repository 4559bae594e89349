// Source classification (Python module tolvane.source_kind): tells a job
// stream from a procedure source by its first deciding statement alone.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tolvane::source_kind {

// ORDER FILE_TYPE: the Python enum is built from kFileTypeNames in this order.
enum class FileType { JCL, PROC, UNKNOWN };
inline constexpr const char* kFileTypeNames[] = {"JCL", "PROC", "UNKNOWN"};

// Statements that may stand ahead of the JOB or PROC statement and never decide.
inline constexpr std::array<std::string_view, 7> kPreambleStatements = {"SET",  "JCLLIB", "IF",     "THEN",
                                                                        "ELSE", "ENDIF",  "INCLUDE"};
// Words recognised directly after "//" and any blanks, by a prefix test.
inline constexpr std::array<std::string_view, 8> kNamelessStatements = {"SET",  "JCLLIB", "IF",      "THEN",
                                                                        "ELSE", "ENDIF",  "INCLUDE", "PEND"};
// Words accepted in the type position of a statement.
inline constexpr std::array<std::string_view, 12> kKnownTypes = {"JOB",     "EXEC", "DD", "PROC", "PEND", "JCLLIB",
                                                                 "INCLUDE", "SET",  "IF", "THEN", "ELSE", "ENDIF"};

// Reads the text of a source on demand. An empty function stands for a
// missing source (Python None).
using SourceReader = std::function<std::string()>;

// A reader's failure of a kind that is_jcl_file and is_proc_file tolerate,
// raised with the text of the original error (from Python: TypeError,
// ValueError and OSError).
class SourceReadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Python: _extract_statement_type. The upper-case statement word of one
// line, or nullopt.
std::optional<std::string> extract_statement_type(std::string_view line);

// Python: _find_first_statement_type. The word of the first statement that is
// not a preamble statement (SET, JCLLIB, IF, THEN, ELSE, ENDIF, INCLUDE), or
// nullopt.
std::optional<std::string> find_first_statement_type(std::string_view content);

// JCL when the first deciding word is JOB, PROC for any other word, UNKNOWN
// when there is none. Never throws.
FileType detect_file_type_from_content(std::string_view content);

// Classifies the text that `read` gives. Throws std::invalid_argument
// "Source cannot be None" for an empty reader; whatever the reader throws
// passes through.
FileType detect_file_type(const SourceReader& read);
// A text or a file path, read as utils::read_source_text does; nullopt is a
// missing source.
FileType detect_file_type(const std::optional<std::string>& source);

// True when the source is a job stream (is_jcl_file) or a procedure source
// (is_proc_file). A missing source, std::invalid_argument, std::system_error
// (file errors) and SourceReadError give false after the debug line
// "is_jcl_file: could not detect file type: %s" (or "is_proc_file: ...");
// other exceptions pass through.
bool is_jcl_file(const SourceReader& read);
bool is_proc_file(const SourceReader& read);
bool is_jcl_file(const std::optional<std::string>& source);
bool is_proc_file(const std::optional<std::string>& source);

}  // namespace tolvane::source_kind
