#include "tolvane/routine_library.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string_view>
#include <system_error>
#include <unordered_set>

#include "tolvane/errors.hpp"
#include "tolvane/log.hpp"
#include "tolvane/parser.hpp"
#include "tolvane/source_kind.hpp"
#include "tolvane/stock_routines.hpp"
#include "tolvane/text.hpp"
#include "tolvane/utils.hpp"

namespace tolvane::routine_library {

namespace fs = std::filesystem;

// One library directory as the lookups of a parse see it. Missing: outside
// the base path or no directory. Probed: each candidate file is asked of the
// file system. Listed: its entries were read once, and candidates that no
// entry leads to are passed over without asking.
struct LibraryView {
  enum class Kind { Missing, Probed, Listed };
  Kind kind = Kind::Missing;
  fs::path directory;
  fs::path resolved;                        // Listed
  std::unordered_set<std::string> entries;  // Listed
};

// The libraries of one list as a parse searches them: each once, in order,
// only those that exist; for the listed ones, which of them hold each entry
// name, so a name is looked up without going through every library.
struct LibrarySearch {
  std::vector<const LibraryView*> libraries;
  std::vector<std::size_t> probed;                                    // positions of libraries not listed
  std::unordered_map<std::string, std::vector<std::size_t>> holders;  // entry name -> positions
};

struct LibraryListings {
  // Keyed by base path and directory name, which together decide the
  // containment test.
  std::map<std::pair<fs::path::string_type, std::string>, LibraryView> libraries;
  // By base path and list of libraries.
  std::map<fs::path::string_type, std::unordered_map<LibraryList, LibrarySearch, LibraryListHash>> searches;
  // The search asked for last, under its base path and list: the steps of a
  // job ask with one list again and again, and a long list costs more to
  // hash than to compare.
  struct {
    fs::path::string_type base;
    LibraryList list;         // when not named
    std::uint64_t named = 0;  // its library_list_number
    const LibrarySearch* search = nullptr;
  } last;
  // Paths that absolute names or names climbing out through ".." reach, the
  // same for every library under one parent: the resolved path of a regular
  // file, nullopt for anything else.
  std::unordered_map<fs::path::string_type, std::optional<fs::path>> reached_files;
  // Base paths resolved, for the containment test of their libraries.
  std::unordered_map<fs::path::string_type, std::optional<fs::path>> resolved_bases;
};

namespace {

thread_local LibraryListings* t_listings = nullptr;

thread_local const NamedLibraryList* t_named_lists = nullptr;  // the innermost
std::atomic<std::uint64_t> g_next_list_number{1};

const log::Logger logger("tolvane.routine_library");

thread_local std::size_t t_file_system_operations = 0;

void count_file_system_operation() noexcept { ++t_file_system_operations; }

// A library written as a quoted data set name ('A.B.PROC') names the
// directory without its apostrophes.
std::string_view library_directory_name(std::string_view library) {
  if (library.size() >= 2 && library.front() == '\'' && library.back() == '\'') {
    return library.substr(1, library.size() - 2);
  }
  return library;
}

// The class name and text a Python caller would see for a failure the
// loaders turn into a warning.
struct CaughtError {
  std::string class_name;
  std::string message;
};

// OSError subclasses by errno, as Python picks them.
std::string os_error_class(int code) {
  switch (code) {
    case ENOENT:
      return "FileNotFoundError";
    case EACCES:
    case EPERM:
      return "PermissionError";
    case EISDIR:
      return "IsADirectoryError";
    case ENOTDIR:
      return "NotADirectoryError";
    default:
      return "OSError";
  }
}

// str() of a Python OSError raised for a path: "[Errno 2] No such file or directory: '/x'".
CaughtError os_error(const std::system_error& e, const fs::path& path) {
  const int code = e.code().value();
  std::string message =
      "[Errno " + std::to_string(code) + "] " + std::strerror(code) + ": " + text::py_repr(path.string());
  return {os_error_class(code), std::move(message)};
}

// Runs `parse`; a parse failure of the three kinds the loaders tolerate
// becomes a CaughtError, any other exception passes.
template <class F>
model::ProcedurePtr catching_parse_errors(F&& parse, const std::function<void(const CaughtError&)>& report) {
  try {
    return parse();
  } catch (const errors::JCLSyntaxError& e) {
    report({"JCLSyntaxError", e.message()});
  } catch (const errors::JCLValidationError& e) {
    report({"JCLValidationError", e.message()});
  } catch (const std::invalid_argument& e) {
    report({"ValueError", e.what()});
  }
  return nullptr;
}

// File names tried for a procedure, in order of preference.
std::vector<std::string> candidate_names(const std::string& name) {
  const std::string upper = text::upper(name);
  const std::string lower = text::lower(name);
  return {upper + ".jcl", upper + ".JCL", name + ".jcl", name + ".JCL", lower + ".jcl", lower + ".JCL", lower, upper};
}

bool regular_file_exists(const fs::path& path) {
  count_file_system_operation();
  std::error_code ec;
  return fs::is_regular_file(path, ec) && !ec;
}

bool directory_exists(const fs::path& path) {
  count_file_system_operation();
  std::error_code ec;
  return fs::is_directory(path, ec) && !ec;
}

// Extension as Python's PurePath.suffix: from the last point on, unless that
// point is the first or the last character of the name.
std::pair<std::string, std::string> split_suffix(const std::string& file_name) {
  const auto dot = file_name.rfind('.');
  if (dot == std::string::npos || dot == 0 || dot + 1 == file_name.size()) return {file_name, ""};
  return {file_name.substr(0, dot), file_name.substr(dot)};
}

bool within(const fs::path& path, const fs::path& directory) {
  count_file_system_operation();
  return utils::is_within_directory(path, directory);
}

std::string read_file(const fs::path& path) {
  count_file_system_operation();
  return utils::read_file_with_fallback(path);
}

std::vector<fs::path> sorted_entries(const fs::path& directory) {
  count_file_system_operation();
  std::vector<fs::path> entries;
  std::error_code ec;
  for (fs::directory_iterator it(directory, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(it->path());
  std::sort(entries.begin(), entries.end());
  return entries;
}

LibraryView probed_view(const fs::path& base, fs::path directory) {
  LibraryView view;
  view.directory = std::move(directory);
  // The resolving containment test keeps "..", absolute names and symbolic
  // links from reaching outside the base path (HOST.md §12).
  if (within(view.directory, base) && directory_exists(view.directory)) view.kind = LibraryView::Kind::Probed;
  return view;
}

std::optional<std::unordered_set<std::string>> entry_names(const fs::path& directory) {
  count_file_system_operation();
  std::unordered_set<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(directory, ec), end; !ec && it != end; it.increment(ec)) {
    names.insert(it->path().filename().string());
  }
  if (ec) return std::nullopt;
  return names;
}

// The containment test of probed_view, made with the directory's resolved
// path, which the listing keeps, and the base resolved once per parse.
LibraryView listed_view(const std::optional<fs::path>& resolved_base, fs::path directory) {
  LibraryView view;
  view.directory = std::move(directory);
  count_file_system_operation();
  auto resolved = utils::resolve_path(view.directory);
  if (!resolved || !resolved_base || !utils::lies_within(*resolved, *resolved_base) ||
      !directory_exists(view.directory)) {
    return view;
  }
  view.kind = LibraryView::Kind::Probed;
  auto entries = entry_names(view.directory);
  // A directory that cannot be listed may still open the files it holds.
  if (!entries || utils::finds_other_cases(view.directory, *entries, &count_file_system_operation)) return view;
  view.kind = LibraryView::Kind::Listed;
  view.resolved = *std::move(resolved);
  view.entries = *std::move(entries);
  return view;
}

const LibraryView& listed_library(LibraryListings& listings, const fs::path& base, fs::path directory,
                                  std::string_view directory_name) {
  auto key = std::make_pair(base.native(), std::string(directory_name));
  auto it = listings.libraries.find(key);
  if (it == listings.libraries.end()) {
    auto [base_it, fresh] = listings.resolved_bases.try_emplace(base.native());
    if (fresh) {
      count_file_system_operation();
      base_it->second = utils::resolve_path(base);
    }
    it = listings.libraries.emplace(std::move(key), listed_view(base_it->second, std::move(directory))).first;
  }
  return it->second;
}

const LibrarySearch& found_search(LibraryListings& listings, const fs::path& base, const LibraryList& list);

// `named` is the list's library_list_number: a list named once is known
// again without reading its names.
const LibrarySearch& library_search(LibraryListings& listings, const fs::path& base, const LibraryList& list,
                                    std::uint64_t named) {
  auto& last = listings.last;
  if (last.search && last.base == base.native() &&
      (named != 0 ? last.named == named : last.named == 0 && last.list == list)) {
    return *last.search;
  }
  const LibrarySearch& search = found_search(listings, base, list);
  last.base = base.native();
  last.named = named;
  if (named != 0) {
    last.list.clear();
  } else {
    last.list = list;
  }
  last.search = &search;  // the map's nodes stay where they are
  return search;
}

const LibrarySearch& found_search(LibraryListings& listings, const fs::path& base, const LibraryList& list) {
  auto& by_list = listings.searches[base.native()];
  if (const auto it = by_list.find(list); it != by_list.end()) return it->second;
  LibrarySearch search;
  std::unordered_set<std::string_view> seen;
  for (const auto& library : list) {
    const std::string_view name = library_directory_name(library);
    // A library named again is the same directory: it has nothing new to give.
    if (!seen.insert(name).second) continue;
    const LibraryView& view = listed_library(listings, base, base / name, name);
    if (view.kind == LibraryView::Kind::Missing) continue;
    const std::size_t position = search.libraries.size();
    search.libraries.push_back(&view);
    if (view.kind == LibraryView::Kind::Probed) {
      search.probed.push_back(position);
    } else {
      for (const auto& entry : view.entries) search.holders[entry].push_back(position);
    }
  }
  return by_list.emplace(list, std::move(search)).first->second;
}

// The position, from `from` on, of the first library of the search that may
// hold one of `file_names`; the number of libraries when none may.
std::size_t next_library(const LibrarySearch& search, const std::vector<std::string>& file_names, std::size_t from) {
  // A name holding a separator leads through an entry of another name.
  const bool through_entries = std::any_of(file_names.begin(), file_names.end(),
                                           [](const std::string& f) { return f.find('/') != std::string::npos; });
  if (through_entries) return std::min(from, search.libraries.size());
  std::size_t next = search.libraries.size();
  const auto consider = [&](const std::vector<std::size_t>& positions) {
    const auto it = std::lower_bound(positions.begin(), positions.end(), from);
    if (it != positions.end()) next = std::min(next, *it);
  };
  consider(search.probed);
  for (const auto& file_name : file_names) {
    if (const auto it = search.holders.find(file_name); it != search.holders.end()) consider(it->second);
  }
  return next;
}

// Takes the first component off `rest`, with the separators after it.
std::string_view take_component(std::string_view& rest) {
  const auto slash = rest.find('/');
  const std::string_view first = rest.substr(0, slash);
  rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash);
  while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
  return first;
}

// Whether `path`, reached from a listed library without passing through its
// entries, is a regular file within that library. Each path is asked of the
// file system once per parse.
bool reaches_file_within(const LibraryView& view, LibraryListings& listings, const fs::path& path) {
  auto [it, fresh] = listings.reached_files.try_emplace(path.native());
  if (fresh && regular_file_exists(path)) {
    count_file_system_operation();
    it->second = utils::resolve_path(path);
  }
  return it->second && utils::lies_within(*it->second, view.resolved);
}

// Whether `file_name` joined to the library can name a regular file within
// it. Passes over only what cannot: each remaining candidate is still tested
// on the file system.
bool may_hold(const LibraryView& view, LibraryListings& listings, const std::string& file_name) {
  if (view.kind != LibraryView::Kind::Listed) return true;
  if (!file_name.empty() && file_name.front() == '/') return reaches_file_within(view, listings, fs::path(file_name));
  fs::path above = view.resolved;
  bool climbed = false;
  std::string_view rest = file_name;
  while (!rest.empty()) {
    const std::string_view from_here = rest;
    const std::string_view first = take_component(rest);
    if (first == ".") continue;
    if (first == "..") {
      above = above.parent_path();
      climbed = true;
      continue;
    }
    if (climbed) return reaches_file_within(view, listings, above / from_here);
    // Any other path into the library starts at one of its entries.
    return view.entries.count(std::string(first)) > 0;
  }
  return false;  // the library directory itself, or one above it
}

// The first candidate file that exists as a regular file within the library.
std::optional<fs::path> first_candidate(const LibraryView& view, LibraryListings* listings,
                                        const std::vector<std::string>& file_names) {
  if (view.kind == LibraryView::Kind::Missing) return std::nullopt;
  for (const auto& file_name : file_names) {
    if (listings && !may_hold(view, *listings, file_name)) continue;
    fs::path candidate = view.directory / file_name;
    if (within(candidate, view.directory) && regular_file_exists(candidate)) return candidate;
  }
  return std::nullopt;
}

std::vector<std::string> procedure_names_in(const fs::path& library) {
  std::vector<std::string> names;
  for (const auto& file : sorted_entries(library)) {
    if (!regular_file_exists(file) || !within(file, library)) continue;
    const auto [stem, suffix] = split_suffix(file.filename().string());
    if (!suffix.empty() && text::lower(suffix) != ".jcl") continue;
    names.push_back(text::upper(stem));
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

std::size_t LookupKeyHash::operator()(const LookupKey& key) const noexcept {
  return std::hash<std::string>{}(key.first) * 31 + LibraryListHash{}(key.second);
}

std::size_t LibraryListHash::operator()(const LibraryList& libraries) const noexcept {
  std::size_t h = 0;
  for (const auto& library : libraries) h = h * 31 + std::hash<std::string>{}(library);
  return h;
}

std::size_t ProcedureCache::KeyHash::operator()(const Key& key) const noexcept {
  return std::hash<std::string>{}(key.first) * 31 + key.second;
}

ProcedureCache::Key ProcedureCache::key(const std::string& name, const Libraries& libraries) {
  static const LibraryList none;
  const LibraryList& list = libraries ? *libraries : none;
  // The lookups of one job mostly come with the list of the one before:
  // known by its number when named, else compared.
  const std::uint64_t named = library_list_number(libraries);
  if (!lists_.empty() && (named != 0 ? named == last_named_ : last_named_ == 0 && *lists_[last_number_] == list)) {
    return {text::upper(name), last_number_};
  }
  auto it = numbers_.find(list);
  if (it == numbers_.end()) {
    it = numbers_.emplace(list, lists_.size()).first;
    lists_.push_back(&it->first);
  }
  last_number_ = it->second;
  last_named_ = named;
  return {text::upper(name), it->second};
}

const model::ProcedurePtr* ProcedureCache::find(const Key& key) const {
  const auto it = entries_.find(key);
  return it == entries_.end() ? nullptr : &it->second;
}

LookupCache<model::ProcedurePtr> ProcedureCache::entries() const {
  LookupCache<model::ProcedurePtr> out;
  for (const auto& [key, proc] : entries_) out.emplace(LookupKey{key.first, libraries(key)}, proc);
  return out;
}

bool ProcedureLoader::has_procedure(const std::string& name, const Libraries& libraries) {
  return load_procedure(name, libraries) != nullptr;
}

model::ProcedurePtr build_procedure_from_content(const std::string& content, const std::string& proc_name) {
  const auto kind = source_kind::detect_file_type_from_content(content);
  if (kind == source_kind::FileType::JCL) return nullptr;  // a whole job is no procedure
  const std::string text = kind == source_kind::FileType::PROC ? "//DUMMYJOB JOB\n" + content : content;
  const model::JobPtr job = parser::parse_jcl_text(text, false);
  const std::string wanted = text::upper(proc_name);
  for (const auto& proc : *job->procedures) {
    if (proc && proc->name && text::upper(*proc->name) == wanted) {
      proc->is_external = true;
      return proc;
    }
  }
  if (job->steps->empty()) return nullptr;
  // A member holding steps without a PROC statement.
  auto proc = std::make_shared<model::Procedure>();
  proc->name = proc_name;
  proc->steps = job->steps;
  proc->is_external = true;
  return proc;
}

std::optional<std::string> proclib_path_variable() {
  const char* value = std::getenv("JCL_PROCLIB_PATH");
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

fs::path default_base_path(const std::optional<std::string>& proclib_path) {
  if (proclib_path) return fs::path(*proclib_path);
  return fs::current_path();
}

std::size_t file_system_operations() noexcept { return t_file_system_operations; }

NamedLibraryList::NamedLibraryList(Libraries libraries)
    : libraries_(std::move(libraries)),
      number_(g_next_list_number.fetch_add(1, std::memory_order_relaxed)),
      outer_(t_named_lists) {
  t_named_lists = this;
}

NamedLibraryList::~NamedLibraryList() { t_named_lists = outer_; }

std::uint64_t library_list_number(const Libraries& libraries) noexcept {
  for (const NamedLibraryList* named = t_named_lists; named != nullptr; named = named->outer_) {
    if (&named->libraries_ == &libraries) return named->number_;
  }
  return 0;
}

LibraryListingScope::LibraryListingScope() {
  if (t_listings != nullptr) return;  // the outermost scope serves
  owned_ = std::make_unique<LibraryListings>();
  t_listings = owned_.get();
}

LibraryListingScope::~LibraryListingScope() {
  if (owned_) t_listings = nullptr;
}

// ---- InlineProcedureLoader --------------------------------------------------

InlineProcedureLoader::InlineProcedureLoader(const model::ProcedureList& procedures) {
  for (const auto& proc : procedures) {
    // A procedure without a name cannot be asked for.
    if (proc && proc->name) procedures_.set(text::upper(*proc->name), proc);
  }
}

model::ProcedurePtr InlineProcedureLoader::load_procedure(const std::string& name, const Libraries&) {
  const auto* found = procedures_.get(text::upper(name));
  return found ? *found : nullptr;
}

// ---- DictProcedureLoader ----------------------------------------------------

DictProcedureLoader::DictProcedureLoader(const std::vector<ProcedureText>& data) {
  for (const auto& [name, content] : data) content_.set(text::upper(name), content);
}

model::ProcedurePtr DictProcedureLoader::load_procedure(const std::string& name, const Libraries&) {
  if (name.empty()) return nullptr;
  const std::string key = text::upper(name);
  if (const auto* parsed = parsed_.get(key)) return *parsed;
  const auto* content = content_.get(key);
  if (content == nullptr || !*content) return nullptr;
  auto proc = parse_proc_content(**content, key);
  if (proc) parsed_.set(key, proc);
  return proc;
}

model::ProcedurePtr DictProcedureLoader::parse_proc_content(const std::string& content, const std::string& proc_name) {
  return catching_parse_errors([&] { return build_procedure_from_content(content, proc_name); },
                               [&](const CaughtError& e) {
                                 logger.warning("Failed to parse in-memory procedure %r: %s: %s", proc_name,
                                                e.class_name, e.message);
                               });
}

// ---- JCLLIBProcedureLoader --------------------------------------------------

JCLLIBProcedureLoader::JCLLIBProcedureLoader(const std::optional<fs::path>& base_path)
    : base_path_(base_path ? *base_path : default_base_path(proclib_path_variable())) {}

model::ProcedurePtr JCLLIBProcedureLoader::load_procedure(const std::string& name, const Libraries& libraries) {
  ProcedureCache::Key key = cache_.key(name, libraries);
  if (const auto* cached = cache_.find(key)) return *cached;
  const std::vector<std::string> file_names = candidate_names(name);
  const LibraryList& list = cache_.libraries(key);
  model::ProcedurePtr found = t_listings ? search_listed(name, file_names, list, library_list_number(libraries))
                                         : search_probed(name, file_names, list);
  cache_.store(std::move(key), found);
  return found;
}

model::ProcedurePtr JCLLIBProcedureLoader::search_listed(const std::string& name,
                                                         const std::vector<std::string>& file_names,
                                                         const LibraryList& list, std::uint64_t named) {
  LibraryListings& listings = *t_listings;
  const LibrarySearch& search = library_search(listings, base_path_, list, named);
  for (std::size_t i = next_library(search, file_names, 0); i < search.libraries.size();
       i = next_library(search, file_names, i + 1)) {
    // The first existing file decides for its library, even when it fails to parse.
    if (const auto file = first_candidate(*search.libraries[i], &listings, file_names)) {
      if (auto proc = parse_procedure_file(*file, name)) return proc;
    }
  }
  return nullptr;
}

model::ProcedurePtr JCLLIBProcedureLoader::search_probed(const std::string& name,
                                                         const std::vector<std::string>& file_names,
                                                         const LibraryList& list) {
  std::unordered_set<std::string_view> looked_at;
  for (const auto& library : list) {
    // A library named again is the same directory: it has nothing new to give.
    const std::string_view directory_name = library_directory_name(library);
    if (!looked_at.insert(directory_name).second) continue;
    if (auto proc = search_library(name, file_names, directory_name)) return proc;
  }
  return nullptr;
}

model::ProcedurePtr JCLLIBProcedureLoader::load_from_library(const std::string& name, const std::string& library) {
  return search_library(name, candidate_names(name), library_directory_name(library));
}

model::ProcedurePtr JCLLIBProcedureLoader::search_library(const std::string& name,
                                                          const std::vector<std::string>& file_names,
                                                          std::string_view directory_name) {
  fs::path directory = base_path_ / directory_name;
  const std::optional<fs::path> file =
      t_listings ? first_candidate(listed_library(*t_listings, base_path_, std::move(directory), directory_name),
                                   t_listings, file_names)
                 : first_candidate(probed_view(base_path_, std::move(directory)), nullptr, file_names);
  // The first existing file decides, even when it fails to parse.
  return file ? parse_procedure_file(*file, name) : nullptr;
}

model::ProcedurePtr JCLLIBProcedureLoader::parse_procedure_file(const fs::path& file_path,
                                                                const std::string& proc_name) {
  const auto report = [&](const CaughtError& e) {
    logger.warning("Failed to load procedure %r from %s: %s: %s", proc_name, file_path.string(), e.class_name,
                   e.message);
  };
  try {
    return catching_parse_errors([&] { return build_procedure_from_content(read_file(file_path), proc_name); }, report);
  } catch (const std::system_error& e) {
    report(os_error(e, file_path));
  }
  return nullptr;
}

model::OrderedMap<std::vector<std::string>> JCLLIBProcedureLoader::list_all_procedures() const {
  model::OrderedMap<std::vector<std::string>> result;
  if (!directory_exists(base_path_)) return result;
  for (const auto& library : sorted_entries(base_path_)) {
    // Only libraries that a lookup may read are listed.
    if (!directory_exists(library) || !within(library, base_path_)) continue;
    auto names = procedure_names_in(library);
    if (!names.empty()) result.set(library.filename().string(), std::move(names));
  }
  return result;
}

// ---- CompositeProcedureLoader -----------------------------------------------

CompositeProcedureLoader::CompositeProcedureLoader(std::shared_ptr<LoaderList> loaders)
    : loaders_(loaders ? std::move(loaders) : std::make_shared<LoaderList>()) {}

model::ProcedurePtr CompositeProcedureLoader::load_procedure(const std::string& name, const Libraries& libraries) {
  ProcedureCache::Key key = cache_.key(name, libraries);
  if (const auto* cached = cache_.find(key)) return *cached;
  // An empty list is handed on as none.
  static const Libraries none;
  const Libraries& passed = libraries && !libraries->empty() ? libraries : none;
  // Indexing, not iterators: a Python member may change the shared list.
  for (std::size_t i = 0; i < loaders_->size(); ++i) {
    const LoaderPtr loader = (*loaders_)[i];
    if (!loader) continue;
    auto proc = loader->load_procedure(name, passed);
    if (!proc) continue;
    cache_.store(std::move(key), proc);
    logger.debug("resolved procedure %r via %s", name, loader->class_name());
    return proc;
  }
  if (passed) {
    logger.debug("procedure %r not found in any loader (libraries=%s)", name, *passed);
  } else {
    logger.debug("procedure %r not found in any loader (libraries=%s)", name, std::monostate{});
  }
  return nullptr;
}

bool CompositeProcedureLoader::has_procedure(const std::string& name, const Libraries& libraries) {
  return load_procedure(name, libraries) != nullptr;
}

std::shared_ptr<ProcedureLoader> create_default_loader(const std::shared_ptr<model::ProcedureList>& inline_procedures,
                                                       const std::optional<fs::path>& base_path, bool include_jcllib,
                                                       bool include_builtins) {
  auto loaders = std::make_shared<LoaderList>();
  loaders->push_back(
      std::make_shared<InlineProcedureLoader>(inline_procedures ? *inline_procedures : model::ProcedureList{}));
  if (include_jcllib) loaders->push_back(std::make_shared<JCLLIBProcedureLoader>(base_path));
  if (include_builtins) loaders->push_back(stock_routines::create_builtin_routine_library());
  return std::make_shared<CompositeProcedureLoader>(std::move(loaders));
}

}  // namespace tolvane::routine_library
