// Procedure loaders (Python module tolvane.routine_library): the job's own
// in-stream procedures, procedure texts held in memory, procedure libraries on
// disk, and a fallback chain that tries them in turn and remembers its finds.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "tolvane/model.hpp"

namespace tolvane::routine_library {

using LibraryList = std::vector<std::string>;
using Libraries = std::optional<LibraryList>;

// A source of procedure definitions. Names are compared without regard to case.
class ProcedureLoader {
 public:
  ProcedureLoader() = default;
  ProcedureLoader(const ProcedureLoader&) = delete;
  ProcedureLoader& operator=(const ProcedureLoader&) = delete;
  virtual ~ProcedureLoader() = default;

  // The procedure called `name`, searched in `libraries` in their order by the
  // loaders that use libraries; nullptr when it cannot be found.
  virtual model::ProcedurePtr load_procedure(const std::string& name, const Libraries& libraries) = 0;
  // A load tested against nullptr, with every effect of the load.
  virtual bool has_procedure(const std::string& name, const Libraries& libraries);
  // The loader's class name, as the chain's debug line reports it.
  [[nodiscard]] virtual std::string class_name() const = 0;
};

using LoaderPtr = std::shared_ptr<ProcedureLoader>;

// JCL_PROCLIB_PATH, or nullopt when it is unset or empty. Python code may
// change the environment from another thread at any time, so a binding
// reads it while it holds the GIL.
std::optional<std::string> proclib_path_variable();

// The base of the procedure libraries when none is given: `proclib_path`
// (the value of JCL_PROCLIB_PATH) when set, else the absolute working
// directory. Throws std::filesystem::filesystem_error when that is gone.
std::filesystem::path default_base_path(const std::optional<std::string>& proclib_path);

struct LibraryListings;

// While one lives on a thread, the library loaders on that thread read each
// library directory once and look procedure names up in what they read; the
// outermost one serves those made inside it. The external procedure pass
// holds one while it runs, so a parse sees every library as it first read
// it and the next parse reads it again. Without one, each lookup asks the
// file system afresh.
class LibraryListingScope {
 public:
  LibraryListingScope();
  ~LibraryListingScope();
  LibraryListingScope(const LibraryListingScope&) = delete;
  LibraryListingScope& operator=(const LibraryListingScope&) = delete;

 private:
  std::unique_ptr<LibraryListings> owned_;
};

// File-system operations the library loader has made on this thread so far:
// each existence or type test, containment check, directory listing and file
// read counts one. Lets tests see how the work of lookups grows.
std::size_t file_system_operations() noexcept;

// A list of libraries that the lookups made while it lives know by a
// number: they recognise it by its address instead of comparing it name by
// name, so a lookup with a long JCLLIB ORDER costs what its procedure name
// costs. The list must not change while the object lives; it lives on its
// thread's stack, made and ended in nesting order. The external procedure
// pass names the job's list once for all its steps.
class NamedLibraryList {
 public:
  explicit NamedLibraryList(Libraries libraries);
  ~NamedLibraryList();
  NamedLibraryList(const NamedLibraryList&) = delete;
  NamedLibraryList& operator=(const NamedLibraryList&) = delete;

  [[nodiscard]] const Libraries& libraries() const noexcept { return libraries_; }

 private:
  friend std::uint64_t library_list_number(const Libraries& libraries) noexcept;
  Libraries libraries_;
  std::uint64_t number_;
  const NamedLibraryList* outer_;  // the one made before it on this thread
};

// The number of `libraries` when it is the very list of a NamedLibraryList
// living on this thread, never the same for two of them; 0 for any other.
std::uint64_t library_list_number(const Libraries& libraries) noexcept;

// Turns a procedure text into a Procedure (Python: _build_procedure_from_content).
// nullptr for a whole job or a text with nothing usable. Parse errors
// (errors::JCLSyntaxError, errors::JCLValidationError, std::invalid_argument)
// propagate.
model::ProcedurePtr build_procedure_from_content(const std::string& content, const std::string& proc_name);

// The job's in-stream procedures, keyed by upper-cased name; a later procedure
// replaces an earlier one of the same name. Libraries are ignored.
class InlineProcedureLoader : public ProcedureLoader {
 public:
  explicit InlineProcedureLoader(const model::ProcedureList& procedures);
  model::ProcedurePtr load_procedure(const std::string& name, const Libraries& libraries) override;
  [[nodiscard]] std::string class_name() const override { return "InlineProcedureLoader"; }
  [[nodiscard]] const model::OrderedMap<model::ProcedurePtr>& procedures() const { return procedures_; }

 private:
  model::OrderedMap<model::ProcedurePtr> procedures_;
};

// One entry of a DictProcedureLoader's data: a name and its text (nullopt: no text).
using ProcedureText = std::pair<std::string, std::optional<std::string>>;

// Procedure texts in memory, parsed lazily, each at most once successfully.
class DictProcedureLoader : public ProcedureLoader {
 public:
  explicit DictProcedureLoader(const std::vector<ProcedureText>& data);
  model::ProcedurePtr load_procedure(const std::string& name, const Libraries& libraries) override;
  [[nodiscard]] std::string class_name() const override { return "DictProcedureLoader"; }
  // Python: _parse_proc_content. Parse failures become a warning and nullptr.
  model::ProcedurePtr parse_proc_content(const std::string& content, const std::string& proc_name);
  [[nodiscard]] const model::OrderedMap<std::optional<std::string>>& content() const { return content_; }
  [[nodiscard]] const model::OrderedMap<model::ProcedurePtr>& parsed() const { return parsed_; }

 private:
  model::OrderedMap<std::optional<std::string>> content_;
  model::OrderedMap<model::ProcedurePtr> parsed_;
};

// Lookup key of the caching loaders: upper-cased name and the library names.
using LookupKey = std::pair<std::string, LibraryList>;

struct LookupKeyHash {
  std::size_t operator()(const LookupKey& key) const noexcept;
};

template <class V>
using LookupCache = std::unordered_map<LookupKey, V, LookupKeyHash>;

struct LibraryListHash {
  std::size_t operator()(const LibraryList& libraries) const noexcept;
};

// The results of the caching loaders by upper-cased name and list of
// libraries. Each distinct list is kept once, however many names are looked
// up with it, so a long JCLLIB ORDER costs its length once, not once per name.
class ProcedureCache {
 public:
  using Key = std::pair<std::string, std::size_t>;  // upper-cased name, list number

  // The key of a lookup; a list not seen before is kept.
  Key key(const std::string& name, const Libraries& libraries);
  [[nodiscard]] const LibraryList& libraries(const Key& key) const { return *lists_[key.second]; }
  [[nodiscard]] const model::ProcedurePtr* find(const Key& key) const;
  void store(Key key, model::ProcedurePtr proc) { entries_.emplace(std::move(key), std::move(proc)); }
  // Every entry under its name and the list itself.
  [[nodiscard]] LookupCache<model::ProcedurePtr> entries() const;

 private:
  struct KeyHash {
    std::size_t operator()(const Key& key) const noexcept;
  };
  std::unordered_map<LibraryList, std::size_t, LibraryListHash> numbers_;
  std::vector<const LibraryList*> lists_;  // the keys of numbers_, by number
  std::size_t last_number_ = 0;            // the list of the last key
  std::uint64_t last_named_ = 0;           // its library_list_number, 0 when it had none
  std::unordered_map<Key, model::ProcedurePtr, KeyHash> entries_;
};

// Procedure libraries on disk: a library is the directory directly under the
// base path named exactly as the library; every read stays inside the base
// path. Finds and misses are both cached for the loader's lifetime. A library
// named twice in one lookup is looked at once; inside a LibraryListingScope
// each library directory is listed once.
class JCLLIBProcedureLoader : public ProcedureLoader {
 public:
  // nullopt: JCL_PROCLIB_PATH when set and not empty, else the working directory.
  explicit JCLLIBProcedureLoader(const std::optional<std::filesystem::path>& base_path = std::nullopt);
  model::ProcedurePtr load_procedure(const std::string& name, const Libraries& libraries) override;
  [[nodiscard]] std::string class_name() const override { return "JCLLIBProcedureLoader"; }

  [[nodiscard]] const std::filesystem::path& base_path() const { return base_path_; }
  [[nodiscard]] LookupCache<model::ProcedurePtr> cache() const { return cache_.entries(); }

  // Library directory name -> sorted upper-cased procedure names found in it.
  [[nodiscard]] model::OrderedMap<std::vector<std::string>> list_all_procedures() const;
  // Python: _load_from_library
  model::ProcedurePtr load_from_library(const std::string& name, const std::string& library);
  // Python: _parse_procedure_file. Read and parse failures become a warning and nullptr.
  model::ProcedurePtr parse_procedure_file(const std::filesystem::path& file_path, const std::string& proc_name);

 private:
  // The procedure from the first library of `list` that gives one, through
  // the listings of the current LibraryListingScope or the file system.
  model::ProcedurePtr search_listed(const std::string& name, const std::vector<std::string>& file_names,
                                    const LibraryList& list, std::uint64_t named);
  model::ProcedurePtr search_probed(const std::string& name, const std::vector<std::string>& file_names,
                                    const LibraryList& list);
  // The procedure from the first of `file_names` found in one library.
  model::ProcedurePtr search_library(const std::string& name, const std::vector<std::string>& file_names,
                                     std::string_view directory_name);

  std::filesystem::path base_path_;
  ProcedureCache cache_;
};

// The members tried in list order; the list is shared with whoever made the chain.
struct LoaderList : std::vector<LoaderPtr> {
  using std::vector<LoaderPtr>::vector;
};

// Tries its loaders in turn; caches finds (never misses).
class CompositeProcedureLoader : public ProcedureLoader {
 public:
  explicit CompositeProcedureLoader(std::shared_ptr<LoaderList> loaders);
  model::ProcedurePtr load_procedure(const std::string& name, const Libraries& libraries) override;
  bool has_procedure(const std::string& name, const Libraries& libraries) override;
  [[nodiscard]] std::string class_name() const override { return "CompositeProcedureLoader"; }

  [[nodiscard]] const std::shared_ptr<LoaderList>& loaders() const { return loaders_; }
  [[nodiscard]] LookupCache<model::ProcedurePtr> cache() const { return cache_.entries(); }

 private:
  std::shared_ptr<LoaderList> loaders_;
  ProcedureCache cache_;
};

// The standard chain: in-stream procedures, then the libraries under
// `base_path` (when include_jcllib), then the built-in templates (when
// include_builtins).
std::shared_ptr<ProcedureLoader> create_default_loader(
    const std::shared_ptr<model::ProcedureList>& inline_procedures,
    const std::optional<std::filesystem::path>& base_path = std::nullopt, bool include_jcllib = true,
    bool include_builtins = true);

}  // namespace tolvane::routine_library
