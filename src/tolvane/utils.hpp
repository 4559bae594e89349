// Host utilities (Python module tolvane.utils).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

namespace tolvane::utils {

// Key prefix of positional operands: the first one is "_pos0".
inline constexpr std::string_view POSITIONAL_PARAM_PREFIX = "_pos";

// True exactly for "_pos" followed by one or more ASCII digits.
bool is_positional_key(std::string_view key) noexcept;

// "_pos<index>"
std::string positional_key(std::size_t index);

// The whole file as text, line ends unchanged: UTF-8 without one leading
// U+FEFF, else cp1252, else latin-1, so decoding never fails. Throws
// std::filesystem::filesystem_error for a missing file, a directory or a
// permission fault. A name holding NUL is refused (std::errc::invalid_argument)
// instead of being cut short by the operating system.
std::string read_file_with_fallback(const std::filesystem::path& path);

// Decodes bytes as read_file_with_fallback does.
std::string decode_with_fallback(std::string_view bytes);

// True when `source` can name a source file: not empty, holds neither "\n",
// "\r" nor NUL, and names an existing regular file.
bool source_names_file(std::string_view source) noexcept;

// read_source for a string: the file's text when `source` holds neither "\n"
// nor "\r", is not empty and names an existing regular file; otherwise the
// string itself. Names that cannot be paths count as text.
std::string read_source_text(const std::string& source);

// Both made absolute, "." and ".." resolved and symbolic links followed as
// far as they exist; true when path equals directory or lies below it by
// whole components. Never throws for a path; false for a name holding NUL,
// which no file can have.
bool is_within_directory(const std::filesystem::path& path, const std::filesystem::path& directory) noexcept;

// `path` made absolute, "." and ".." resolved and symbolic links followed as
// far as they exist, as is_within_directory sees it; nullopt when that fails
// or the name holds NUL.
std::optional<std::filesystem::path> resolve_path(const std::filesystem::path& path) noexcept;

// is_within_directory for two paths resolve_path gave; reads no file system.
bool lies_within(const std::filesystem::path& resolved_path, const std::filesystem::path& resolved_directory) noexcept;

// The name with each ASCII letter in the other case.
[[nodiscard]] std::string swap_ascii_case(std::string name);

// Whether the directory finds its entries under names in another case, as a
// case-insensitive file system does; its listing cannot tell then which
// names exist. A directory holding two names that differ in case only does
// not. `on_probe` is called before the one file system call it may make.
[[nodiscard]] bool finds_other_cases(const std::filesystem::path& directory,
                                     const std::unordered_set<std::string>& entries, void (*on_probe)() noexcept);

}  // namespace tolvane::utils
