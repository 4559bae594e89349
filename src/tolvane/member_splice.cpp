#include "tolvane/member_splice.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>
#include <system_error>
#include <typeinfo>
#include <unordered_map>
#include <unordered_set>

#include "tolvane/errors.hpp"
#include "tolvane/log.hpp"
#include "tolvane/text.hpp"
#include "tolvane/utils.hpp"

namespace tolvane::member_splice {

namespace fs = std::filesystem;

namespace {

const log::Logger logger("tolvane.member_splice");

thread_local std::size_t t_file_system_operations = 0;

void count_file_system_operation() noexcept { ++t_file_system_operations; }

// The directories one expansion has seen, and the members the plain loader
// found nowhere in it.
struct MemberListings {
  // Listed: the entries were read once, and a name that is none of them is
  // no file. Otherwise (outside the base, not listable, a file system that
  // finds names in other cases) every candidate is asked of the file system.
  struct Directory {
    bool listed = false;
    std::unordered_set<fs::path::string_type> entries;
  };
  // By base and directory, which together decide the containment test.
  std::unordered_map<fs::path::string_type, Directory> directories;
  // The candidate directories of one list of libraries under one base, in
  // the order they are searched, and which of them hold each entry name, so
  // that a member is looked up without going through every library.
  struct Search {
    std::vector<fs::path> directories;
    std::vector<const Directory*> views;
    std::vector<std::size_t> probed;  // positions of the directories not listed
    std::unordered_map<fs::path::string_type, std::vector<std::size_t>> holders;
  };
  // By base and libraries (libraries_key).
  std::unordered_map<std::string, Search> searches;
  // By base, libraries and member name.
  std::unordered_set<std::string> misses;
};

thread_local MemberListings* t_listings = nullptr;

// While one lives, the member loaders on this thread list each directory
// once; the outermost one serves.
class ListingScope {
 public:
  ListingScope() {
    if (t_listings != nullptr) return;
    owned_ = std::make_unique<MemberListings>();
    t_listings = owned_.get();
  }
  ~ListingScope() {
    if (owned_) t_listings = nullptr;
  }
  ListingScope(const ListingScope&) = delete;
  ListingScope& operator=(const ListingScope&) = delete;

 private:
  std::unique_ptr<MemberListings> owned_;
};

// A directory within the base as one listing shows it; one that is not there
// holds nothing.
MemberListings::Directory list_directory(const fs::path& directory, const fs::path& base) {
  MemberListings::Directory out;
  count_file_system_operation();
  if (!utils::is_within_directory(directory, base)) return out;
  std::error_code ec;
  count_file_system_operation();
  const fs::file_status status = fs::status(directory, ec);
  if (status.type() == fs::file_type::not_found) {
    out.listed = true;
    return out;
  }
  if (ec || status.type() != fs::file_type::directory) return out;
  count_file_system_operation();
  for (fs::directory_iterator it(directory, ec), end; !ec && it != end; it.increment(ec)) {
    out.entries.insert(it->path().filename().native());
  }
  if (ec || utils::finds_other_cases(directory, out.entries, &count_file_system_operation)) return out;
  out.listed = true;
  return out;
}

const MemberListings::Directory& listed_directory(MemberListings& listings, const fs::path& directory,
                                                  const fs::path& base) {
  fs::path::string_type key = base.native();
  key += '\0';
  key += directory.native();
  auto it = listings.directories.find(key);
  if (it == listings.directories.end()) it = listings.directories.emplace(key, list_directory(directory, base)).first;
  return it->second;
}

// Whether the candidate may be a file: false only when the listing of its
// directory shows that no entry has its name.
bool may_exist(MemberListings& listings, const fs::path& candidate, const fs::path& base) {
  const fs::path name = candidate.filename();
  const fs::path directory = candidate.parent_path();
  if (name.empty() || name == "." || name == ".." || directory.empty()) return true;
  const MemberListings::Directory& listed = listed_directory(listings, directory, base);
  return !listed.listed || listed.entries.count(name.native()) > 0;
}

// Each part with its length before it, so that no two lists make one key.
void add_key_part(std::string& key, std::string_view part) {
  key += std::to_string(part.size());
  key += ':';
  key += part;
}

std::string libraries_key(const fs::path& base, const Libraries& libraries) {
  std::string key;
  add_key_part(key, base.native());
  if (libraries) {
    for (const auto& library : *libraries) add_key_part(key, library);
  }
  return key;
}

// A library written as a quoted data set name ('A.B.JCL') names the
// directories without its apostrophes.
std::string_view library_directory_name(std::string_view library) {
  if (library.size() >= 2 && library.front() == '\'' && library.back() == '\'') {
    return library.substr(1, library.size() - 2);
  }
  return library;
}

constexpr std::array<std::string_view, 3> kExtensions = {".jcl", ".JCL", ""};

// The environment variable, or nullopt when unset or empty.
std::optional<std::string> non_empty_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return utils::decode_with_fallback(value);
}

fs::path default_base() {
  if (auto env = non_empty_env("JCL_PROCLIB_PATH")) return fs::path(*env);
  return fs::current_path();
}

// A NUL would cut the name that the system calls see, so such a path is
// never judged nor opened.
bool has_nul(const fs::path& p) { return p.native().find('\0') != std::string::npos; }

// The text of a regular file at the resolved candidate, or nullopt when the
// file system refuses it.
std::optional<std::string> read_candidate(const fs::path& candidate) {
  std::error_code ec;
  const fs::path absolute = fs::absolute(candidate, ec);
  if (ec) return std::nullopt;
  const fs::path resolved = fs::weakly_canonical(absolute, ec);
  if (ec) return std::nullopt;
  if (!fs::is_regular_file(resolved, ec) || ec) return std::nullopt;
  try {
    return utils::read_file_with_fallback(resolved);
  } catch (const fs::filesystem_error&) {
    return std::nullopt;
  }
}

// For each library: its qualifiers as nested directories, then its name as
// one directory; last the base itself.
std::vector<fs::path> candidate_directories(const fs::path& base, const Libraries& libraries) {
  std::vector<fs::path> out;
  if (libraries) {
    out.reserve(libraries->size() * 2 + 1);
    for (const std::string& written : *libraries) {
      const std::string_view library = library_directory_name(written);
      out.push_back(base / text::replace_all(library, ".", "/"));
      out.push_back(base / library);
    }
  }
  out.push_back(base);
  return out;
}

// The text of the candidate when it is a regular file within the base.
std::optional<std::string> read_within(const fs::path& candidate, const fs::path& base) {
  if (has_nul(candidate)) return std::nullopt;
  // Most candidates do not exist: one stat passes over them, and only a
  // file that is there is resolved and judged, which costs far more.
  count_file_system_operation();
  std::error_code ec;
  if (!fs::is_regular_file(candidate, ec) || ec) return std::nullopt;
  // Reads stay inside the base: ".." parts, absolute library names and
  // symbolic links pointing elsewhere are judged after resolution.
  count_file_system_operation();
  if (!utils::is_within_directory(candidate, base)) return std::nullopt;
  count_file_system_operation();
  return read_candidate(candidate);
}

MemberListings::Search make_search(MemberListings& listings, const fs::path& base, const Libraries& libraries) {
  MemberListings::Search search;
  search.directories = candidate_directories(base, libraries);
  for (std::size_t position = 0; position < search.directories.size(); ++position) {
    const fs::path& directory = search.directories[position];
    const MemberListings::Directory& listed = listed_directory(listings, directory, base);
    search.views.push_back(&listed);  // the map's nodes stay where they are
    if (!listed.listed) {
      search.probed.push_back(position);
      continue;
    }
    for (const auto& entry : listed.entries) search.holders[entry].push_back(position);
  }
  return search;
}

// The first candidate of an upper-cased member name that is a regular file
// within the base, looking only at the directories that may hold one.
std::optional<std::string> search_member(const MemberListings::Search& search, const fs::path& base,
                                         const std::string& name) {
  // A name that is no single entry (".." or one holding a separator) is
  // tried in every directory.
  const bool single_entry = !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
  std::vector<std::size_t> positions;
  if (single_entry) {
    positions = search.probed;
    for (std::string_view ext : kExtensions) {
      const auto it = search.holders.find(name + std::string(ext));
      if (it != search.holders.end()) positions.insert(positions.end(), it->second.begin(), it->second.end());
    }
    std::sort(positions.begin(), positions.end());
    positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
  } else {
    for (std::size_t position = 0; position < search.directories.size(); ++position) positions.push_back(position);
  }
  for (const std::size_t position : positions) {
    const MemberListings::Directory& listed = *search.views[position];
    for (std::string_view ext : kExtensions) {
      const std::string file_name = name + std::string(ext);
      if (single_entry && listed.listed && listed.entries.count(file_name) == 0) continue;
      if (auto content = read_within(search.directories[position] / file_name, base)) return content;
    }
  }
  return std::nullopt;
}

// Python's str.split(None, 1) on a text without leading blanks: the first
// word and, when anything but blanks follows it, the rest from its next
// non-blank character (trailing blanks kept).
std::pair<std::string_view, std::optional<std::string_view>> split_first_word(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t next = i;
    if (text::is_space(text::next_code_point(s, next))) break;
    i = next;
  }
  const std::string_view rest = text::lstrip(s.substr(i));
  if (rest.empty()) return {s.substr(0, i), std::nullopt};
  return {s.substr(0, i), rest};
}

// The operand text after the INCLUDE keyword, with or without a label.
std::optional<std::string_view> include_operands(std::string_view line) {
  if (!text::starts_with(line, "//") || text::starts_with(line, "//*")) return std::nullopt;
  const std::string_view stripped = text::lstrip(line.substr(2));
  if (stripped.empty()) return std::nullopt;
  auto [first, second] = split_first_word(stripped);
  if (text::upper(first) == "INCLUDE") return second.value_or(std::string_view());
  if (!second) return std::nullopt;
  auto [keyword, params] = split_first_word(*second);
  if (text::upper(keyword) != "INCLUDE") return std::nullopt;
  return params.value_or(std::string_view());
}

// Python's "(" stripping and the stop characters of a member name.
std::string_view member_token(std::string_view name_part) {
  if (text::starts_with(name_part, "(")) name_part.remove_prefix(1);
  return name_part.substr(0, std::min(name_part.find_first_of(" \t,)"), name_part.size()));
}

// One text being expanded: its lines, the next one to look at, its level and
// where its expansion began in the output.
struct Frame {
  std::unique_ptr<std::string> owned;  // heap-held so the line views stay valid when frames move
  std::vector<std::string_view> lines;
  std::size_t next = 0;
  std::int64_t depth = 0;
  std::size_t out_start = 0;
  std::string member;  // empty for the text the caller gave
};

// The line number, counted as the parser counts lines (at line feeds), of
// the line that starts at `line` inside `content`.
std::int64_t line_number_in(std::string_view content, std::string_view line) {
  const auto offset = static_cast<std::ptrdiff_t>(line.data() - content.data());
  return 1 + std::count(content.begin(), content.begin() + offset, '\n');
}

// Refuses a member that is already being expanded: it would include itself
// again at every level. `outer_line`, within `content`, is the caller's
// INCLUDE line that led here.
[[noreturn]] void refuse_cycle(const std::vector<Frame>& stack, const std::string& member, std::string_view content,
                               std::string_view outer_line) {
  const auto open = std::find_if(stack.begin(), stack.end(), [&](const Frame& f) { return f.member == member; });
  std::string chain;
  for (auto it = open; it != stack.end(); ++it) chain += it->member + " -> ";
  const Frame& holder = stack.back();
  throw errors::JCLSyntaxError("INCLUDE member " + member + " includes itself: " + chain + member + " (line " +
                                   std::to_string(holder.next) + " of member " + holder.member + ")",
                               line_number_in(content, outer_line));
}

// The line without the carriage returns and line feeds at its end, in any
// order; other line ends and blanks stay.
std::string_view without_line_feeds(std::string_view line) {
  const std::size_t last = line.find_last_not_of("\r\n");
  return last == std::string_view::npos ? std::string_view() : line.substr(0, last + 1);
}

// A spliced member text always ends with a line feed.
void close_member(std::string& out, std::size_t out_start) {
  if (out.size() == out_start || out.back() != '\n') out += '\n';
}

}  // namespace

DictMemberLoader::DictMemberLoader(const std::vector<std::pair<std::string, std::optional<std::string>>>& members) {
  for (const auto& [name, content] : members) members_.set(text::upper(name), content);
}

std::optional<std::string> DictMemberLoader::load_member(const std::string& member_name,
                                                         const Libraries& /*libraries*/) const {
  const auto* found = members_.get(text::upper(member_name));
  if (found == nullptr) return std::nullopt;
  return *found;
}

JCLLIBMemberLoader::JCLLIBMemberLoader(std::optional<fs::path> base_path)
    : base_(base_path ? std::move(*base_path) : default_base()) {}

std::vector<fs::path> JCLLIBMemberLoader::candidate_paths(const std::string& member_name,
                                                          const Libraries& libraries) const {
  const std::string name_upper = text::upper(member_name);
  std::vector<fs::path> out;
  for (const fs::path& dir : candidate_directories(base_, libraries)) {
    for (std::string_view ext : kExtensions) out.push_back(dir / (name_upper + std::string(ext)));
  }
  return out;
}

std::optional<std::string> JCLLIBMemberLoader::load_member(const std::string& member_name,
                                                           const Libraries& libraries) const {
  MemberListings* listings = t_listings;
  // A subclass may give other candidates: only this class searches by name.
  if (!listings || typeid(*this) != typeid(JCLLIBMemberLoader)) {
    for (const fs::path& candidate : candidate_paths(member_name, libraries)) {
      if (listings && !may_exist(*listings, candidate, base_)) continue;
      if (auto content = read_within(candidate, base_)) return content;
    }
    return std::nullopt;
  }
  std::string key = libraries_key(base_, libraries);
  auto search = listings->searches.find(key);
  if (search == listings->searches.end()) {
    search = listings->searches.emplace(key, make_search(*listings, base_, libraries)).first;
  }
  add_key_part(key, member_name);
  if (listings->misses.count(key)) return std::nullopt;
  auto content = search_member(search->second, base_, text::upper(member_name));
  if (!content) listings->misses.insert(std::move(key));
  return content;
}

std::size_t file_system_operations() noexcept { return t_file_system_operations; }

std::optional<std::string> extract_include_member(std::string_view line) {
  const auto params = include_operands(line);
  if (!params) return std::nullopt;
  // The position is found in the upper-cased text and applied, in code
  // points, to the text as written.
  const std::string upper_params = text::upper(*params);
  const std::size_t found = upper_params.find("MEMBER=");
  if (found == std::string::npos) return std::nullopt;
  const std::size_t start = text::byte_offset(*params, text::code_point_index(upper_params, found) + 7);
  const std::string_view name = member_token(text::strip(params->substr(start)));
  if (name.empty()) return std::nullopt;
  return text::upper(name);
}

std::string resolve_includes(std::string_view content, const IncludeMemberLoader& loader, const Libraries& libraries,
                             std::int64_t max_depth, std::int64_t depth, const CollectFn& collected) {
  if (at_depth_limit(depth, max_depth)) return std::string(content);
  const ListingScope listings;
  std::string out;
  out.reserve(content.size());
  // What the expansion read: the source and each distinct member once. Only
  // what it splices beyond that is growth, bounded in proportion to it. Each
  // INCLUDE line replaced counts as if it stayed, so members of no text at
  // all cannot be spliced without end either.
  std::size_t read = content.size();
  std::unordered_set<std::string> read_members;
  std::size_t replaced = 0;
  std::string_view outer_line;  // the caller's INCLUDE line being expanded
  // An explicit stack instead of recursion: a deep limit cannot exhaust the
  // native stack, and every byte is written to the output once.
  std::vector<Frame> stack;
  std::unordered_set<std::string> open_members;  // the members of `stack`
  stack.push_back(Frame{nullptr, text::splitlines(content, true), 0, depth, 0, {}});
  while (!stack.empty()) {
    Frame& frame = stack.back();
    if (frame.next == frame.lines.size()) {
      if (stack.size() > 1) close_member(out, frame.out_start);
      open_members.erase(frame.member);
      stack.pop_back();
      continue;
    }
    const std::string_view line = frame.lines[frame.next++];
    const auto member = extract_include_member(without_line_feeds(line));
    if (!member) {
      out += line;
      continue;
    }
    if (stack.size() == 1) outer_line = line;
    if (open_members.count(*member)) refuse_cycle(stack, *member, content, outer_line);
    auto member_text = loader.load_member(*member, libraries);
    if (!member_text) {
      logger.debug("INCLUDE member %r not found; leaving statement intact", *member);
      out += line;
      continue;
    }
    replaced += line.size();
    if (read_members.insert(*member).second) read += member_text->size();
    const std::size_t bound = included_bytes_bound(read);
    if (out.size() + replaced + member_text->size() > read + bound) {
      throw errors::JCLSyntaxError(
          "INCLUDE expansion grows past " + std::to_string(bound) + " bytes beyond the source at member " + *member,
          line_number_in(content, outer_line));
    }
    if (collected) collected(*member);
    logger.debug("resolved INCLUDE member %r (depth %d)", *member, frame.depth);
    const std::int64_t child_depth = frame.depth + 1;
    if (at_depth_limit(child_depth, max_depth)) {
      const std::size_t start = out.size();
      out += *member_text;
      close_member(out, start);
      continue;
    }
    auto owned = std::make_unique<std::string>(std::move(*member_text));
    auto lines = text::splitlines(*owned, true);
    open_members.insert(*member);
    stack.push_back(Frame{std::move(owned), std::move(lines), 0, child_depth, out.size(), *member});
  }
  return out;
}

}  // namespace tolvane::member_splice
