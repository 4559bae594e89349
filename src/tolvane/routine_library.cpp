#include "tolvane/routine_library.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <system_error>

#include "tolvane/errors.hpp"
#include "tolvane/log.hpp"
#include "tolvane/parser.hpp"
#include "tolvane/source_kind.hpp"
#include "tolvane/stock_routines.hpp"
#include "tolvane/text.hpp"
#include "tolvane/utils.hpp"

namespace tolvane::routine_library {

namespace fs = std::filesystem;

namespace {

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

LookupKey lookup_key(const std::string& name, const Libraries& libraries) {
  return {text::upper(name), libraries ? *libraries : LibraryList{}};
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
  std::size_t h = std::hash<std::string>{}(key.first);
  for (const auto& library : key.second) h = h * 31 + std::hash<std::string>{}(library);
  return h;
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
  LookupKey key = lookup_key(name, libraries);
  if (auto it = cache_.find(key); it != cache_.end()) return it->second;
  model::ProcedurePtr found;
  for (const auto& library : key.second) {
    found = load_from_library(name, library);
    if (found) break;
  }
  cache_.emplace(std::move(key), found);
  return found;
}

model::ProcedurePtr JCLLIBProcedureLoader::load_from_library(const std::string& name, const std::string& library) {
  // The resolving containment tests keep "..", absolute names and symbolic
  // links from reaching outside the base path (HOST.md §12).
  const fs::path library_dir = base_path_ / library_directory_name(library);
  if (!within(library_dir, base_path_) || !directory_exists(library_dir)) return nullptr;
  for (const auto& file_name : candidate_names(name)) {
    const fs::path candidate = library_dir / file_name;
    if (!within(candidate, library_dir) || !regular_file_exists(candidate)) continue;
    // The first existing file decides, even when it fails to parse.
    return parse_procedure_file(candidate, name);
  }
  return nullptr;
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
  LookupKey key = lookup_key(name, libraries);
  if (auto it = cache_.find(key); it != cache_.end()) return it->second;
  // An empty list is handed on as none.
  const Libraries passed = key.second.empty() ? Libraries{} : Libraries{key.second};
  // Indexing, not iterators: a Python member may change the shared list.
  for (std::size_t i = 0; i < loaders_->size(); ++i) {
    const LoaderPtr loader = (*loaders_)[i];
    if (!loader) continue;
    auto proc = loader->load_procedure(name, passed);
    if (!proc) continue;
    cache_.emplace(std::move(key), proc);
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
