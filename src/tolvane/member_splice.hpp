// INCLUDE member loaders and INCLUDE expansion (Python module
// tolvane.member_splice).
//
// A loader gives the text of one member by name; resolve_includes replaces
// every INCLUDE line of a source text by the text of its member, nested down
// to a depth limit. Everything that is not a recognised INCLUDE line passes
// through byte for byte, line ends included.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tolvane/ordered.hpp"

namespace tolvane::member_splice {

// Library names to search, in order (those of a JCLLIB statement); nullopt
// when the caller gave none.
using Libraries = std::optional<std::vector<std::string>>;

// The plug-in interface: Python subclasses reach the core through a
// trampoline.
class IncludeMemberLoader {
 public:
  virtual ~IncludeMemberLoader() = default;
  // The member's text, or nullopt when it cannot be found. A loader may
  // ignore `libraries`.
  [[nodiscard]] virtual std::optional<std::string> load_member(const std::string& member_name,
                                                               const Libraries& libraries) const = 0;
};

// Members held in memory under their upper-cased names.
class DictMemberLoader : public IncludeMemberLoader {
 public:
  // Entries in the mapping's order; keys are upper-cased and of two keys that
  // upper-case alike the later wins. A nullopt value reads as a missing member.
  explicit DictMemberLoader(const std::vector<std::pair<std::string, std::optional<std::string>>>& members);

  // The text under member_name upper-cased; `libraries` is ignored.
  [[nodiscard]] std::optional<std::string> load_member(const std::string& member_name,
                                                       const Libraries& libraries) const override;
  [[nodiscard]] const model::OrderedMap<std::optional<std::string>>& members() const noexcept { return members_; }

 private:
  model::OrderedMap<std::optional<std::string>> members_;
};

// Members read from library directories under one base directory.
class JCLLIBMemberLoader : public IncludeMemberLoader {
 public:
  // nullopt selects the default base: JCL_PROCLIB_PATH when set and not
  // empty, else the absolute working directory, both read now. The base is
  // kept as given (a relative base stays relative). Throws
  // std::filesystem::filesystem_error when the working directory is gone.
  explicit JCLLIBMemberLoader(std::optional<std::filesystem::path> base_path = std::nullopt);

  [[nodiscard]] const std::filesystem::path& base() const noexcept { return base_; }

  // For each library: its qualifiers as nested directories, then the library
  // name as one directory; last the base itself. In each directory the
  // upper-cased member name with ".jcl", ".JCL" and no extension: 6n + 3
  // paths, not de-duplicated and not checked.
  [[nodiscard]] virtual std::vector<std::filesystem::path> candidate_paths(const std::string& member_name,
                                                                           const Libraries& libraries) const;

  // The text of the first candidate that lies within the base (symbolic
  // links and ".." resolved), is a regular file and can be read; nullopt
  // when none can. Candidates that the file system refuses are passed over
  // silently. During resolve_includes each directory within the base is
  // listed once, candidates that no entry leads to are passed over without
  // asking, and a member this class found nowhere is not looked for again.
  [[nodiscard]] std::optional<std::string> load_member(const std::string& member_name,
                                                       const Libraries& libraries) const override;

 private:
  std::filesystem::path base_;
};

// File-system operations the member loader has made on this thread so far:
// each existence or type test, containment check, directory listing and file
// read counts one. Lets tests see how the work of lookups grows.
std::size_t file_system_operations() noexcept;

// Receives the name of every member found, in expansion order (a member
// before the members it includes); names repeat when members do.
using CollectFn = std::function<void(const std::string&)>;

// True when an expansion at `depth` examines no line and the content stands
// as it is (the Python binding then returns the very object it was given).
[[nodiscard]] inline bool at_depth_limit(std::int64_t depth, std::int64_t max_depth) noexcept {
  return depth >= max_depth;
}

// How far the expanded text may grow beyond what it read (the source and
// each distinct member, counted once): twice what it read, at least
// MIN_INCLUDED_BYTES, at most MAX_INCLUDED_BYTES. A member spliced once is
// input, not growth, however large; each further splice of it is growth.
// The bound weighs bytes, and the shortest statements (eight bytes each)
// take about four times the time and five times the memory per byte that
// ordinary steps take to parse; so an expansion may at most triple what it
// read (192 KiB from a 64 KiB source), which keeps such a source, parsed and
// analysed, well within the parse of 2 MB of ordinary steps. Real members
// are spliced again for a few hundred bytes at most, far below the floor.
// An INCLUDE tree that fans out (eight members each included eight times,
// eight levels deep) would otherwise splice gigabytes.
inline constexpr std::size_t MIN_INCLUDED_BYTES = std::size_t{128} << 10;
inline constexpr std::size_t MAX_INCLUDED_BYTES = std::size_t{16} << 20;
inline constexpr std::size_t INCLUDED_BYTES_PER_READ_BYTE = 2;

[[nodiscard]] constexpr std::size_t included_bytes_bound(std::size_t read_bytes) noexcept {
  if (read_bytes >= MAX_INCLUDED_BYTES / INCLUDED_BYTES_PER_READ_BYTE) return MAX_INCLUDED_BYTES;
  return std::max(MIN_INCLUDED_BYTES, read_bytes * INCLUDED_BYTES_PER_READ_BYTE);
}

// Expands the INCLUDE lines of `content`: each line that names a member the
// loader finds is replaced by that member's text, itself expanded one level
// deeper and ended with a line feed when it lacks one. Members not found
// leave their line as it is. Texts at level max_depth are spliced in
// unexpanded. Debug lines on logger "tolvane.member_splice":
//   "INCLUDE member %r not found; leaving statement intact" (name)
//   "resolved INCLUDE member %r (depth %d)" (name, level of the text that
//   holds the INCLUDE line)
// Exceptions of the loader and of `collected` end the expansion and pass to
// the caller; names already reported stay reported. The work is linear in
// the size of the result and the nesting uses no native stack.
// Throws errors::JCLSyntaxError, with the line of the caller's INCLUDE
// statement that led there, for a member that includes itself (directly or
// through others; the message names the members and the line of the
// INCLUDE that closes the loop) and for an expansion that grows more than
// included_bytes_bound(read) beyond the bytes it read, `content` and each
// distinct member once, each replaced INCLUDE line counted as if it stayed
// (the message gives the bound when it was passed).
[[nodiscard]] std::string resolve_includes(std::string_view content, const IncludeMemberLoader& loader,
                                           const Libraries& libraries = std::nullopt, std::int64_t max_depth = 8,
                                           std::int64_t depth = 0, const CollectFn& collected = {});

// The upper-cased member name of an INCLUDE statement on one line (its line
// end removed or not), or nullopt when the line is not one with a usable
// member name.
[[nodiscard]] std::optional<std::string> extract_include_member(std::string_view line);

}  // namespace tolvane::member_splice
