// Symbolic substitution of SET symbols (Python module tolvane.explosion).
//
// A reference is found as the SET pattern of the record makers finds it:
// "&&" or "&" followed by upper-case letters, digits, "@", "#" or "$" and at
// most one ".", left to right, without overlap. So the scope the SET pass
// builds and its test for a reference left always agree.
//
// - "&&" stays "&&"; with collapse_double_amp it becomes "&".
// - A reference to a name in the scope is replaced by its value, the ending
//   "." with it. Inserted text is not scanned again.
// - A reference to any other name stays as written while undefined symbols
//   are allowed (strict false); otherwise errors::JCLValidationError
//   "undefined symbol &<NAME>" is thrown.
// - A text in which nothing was replaced comes back unchanged.
// - A value that would make the text longer than MAX_SUBSTITUTED_LENGTH (or
//   than the text itself, when that is longer) is not inserted: that
//   reference and every later one stay as written.
// - Given the budget of a job, a value that would pass what the whole job may
//   gain is not inserted either, nor is any later one in the job.
//
// System symbols are not consulted: the scope holds SET symbols only, so the
// results stay deterministic (HOST.md §8).
#pragma once

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tolvane/model.hpp"

namespace tolvane::explosion {

class SymbolScope {
 public:
  SymbolScope() = default;
  explicit SymbolScope(model::StringMap set_symbols) : set_symbols_(std::move(set_symbols)) {}

  [[nodiscard]] const model::StringMap& set_symbols() const noexcept { return set_symbols_; }
  // The value of `name`, or nullptr; names compare exactly.
  [[nodiscard]] const std::string* lookup(std::string_view name) const { return set_symbols_.get(name); }

 private:
  model::StringMap set_symbols_;
};

// A JCL symbol value holds at most 255 characters and the longest operand of
// real jobs a few hundred, so no valid job comes near this; symbols that
// refer to each other several times can double a value at every step and
// would otherwise reach gigabytes within a few dozen definitions.
inline constexpr std::size_t MAX_SUBSTITUTED_LENGTH = 65536;

// The longest text a substitution into `text` may make.
[[nodiscard]] inline std::size_t substitution_limit(std::string_view text) noexcept {
  return text.size() > MAX_SUBSTITUTED_LENGTH ? text.size() : MAX_SUBSTITUTED_LENGTH;
}

// The warning for a text that stopped growing, naming what was being
// resolved and the symbol left unsubstituted: "<what> grows past 65536
// characters; substitution stopped at &<symbol>".
[[nodiscard]] std::string growth_warning(std::string_view what, std::string_view symbol);

// What all the substitutions into one job may add to it together: four
// times the job's text, at least MIN_JOB_SUBSTITUTED_GROWTH, at most
// MAX_JOB_SUBSTITUTED_GROWTH. The bound of each value leaves a job of many
// references to one long symbol free to reach gigabytes. Each character a
// substitution adds holds two or three bytes of memory, so four per byte of
// text keep it near what the parse of that text holds. The floor takes
// sixteen values of the longest length allowed; real jobs add a few hundred
// characters at most.
inline constexpr std::size_t MIN_JOB_SUBSTITUTED_GROWTH = std::size_t{1} << 20;
inline constexpr std::size_t MAX_JOB_SUBSTITUTED_GROWTH = std::size_t{16} << 20;
inline constexpr std::size_t SUBSTITUTED_GROWTH_PER_JOB_BYTE = 4;

[[nodiscard]] constexpr std::size_t job_substituted_growth_bound(std::size_t job_bytes) noexcept {
  if (job_bytes >= MAX_JOB_SUBSTITUTED_GROWTH / SUBSTITUTED_GROWTH_PER_JOB_BYTE) return MAX_JOB_SUBSTITUTED_GROWTH;
  return std::max(MIN_JOB_SUBSTITUTED_GROWTH, job_bytes * SUBSTITUTED_GROWTH_PER_JOB_BYTE);
}

// The characters the substitutions into one job have added, shared by its
// passes. Once a reference would pass the bound, substitution stops for the
// rest of the job: that reference and every later one stay as written.
class SubstitutionBudget {
 public:
  // The budget of a job of `job_bytes` of text; a job whose text is not
  // known (0) gets the floor.
  explicit SubstitutionBudget(std::size_t job_bytes = 0) noexcept : bound_(job_substituted_growth_bound(job_bytes)) {}

  // What the job's substitutions may add.
  [[nodiscard]] std::size_t bound() const noexcept { return bound_; }
  // True when `added` more characters fit, which then count; false once
  // substitution has stopped, which the first refusal records at `symbol`.
  bool take(std::size_t added, std::string_view symbol);
  // The symbol at which substitution stopped, once: the pass that stopped
  // it asks right away and warns (job_growth_warning).
  std::optional<std::string> take_unreported_stop();

  // What the substitutions given this budget did: the characters their
  // scans went over and the names they looked up. Counted, never bounded,
  // so that a test can see the work grow with the job.
  struct Work {
    std::size_t scanned = 0;
    std::size_t lookups = 0;
  };
  [[nodiscard]] const Work& work() const noexcept { return work_; }
  void count_scanned(std::size_t characters) noexcept { work_.scanned += characters; }
  void count_lookup() noexcept { ++work_.lookups; }

 private:
  Work work_;
  std::size_t bound_;
  std::size_t added_ = 0;
  bool stopped_ = false;
  std::optional<std::string> unreported_stop_;
};

// The warning for the job's substitution stopping at `symbol` once it
// would add more than `bound` characters: "symbols add more than <bound>
// characters to the job; substitution stopped at &<symbol>".
[[nodiscard]] std::string job_growth_warning(std::size_t bound, std::string_view symbol);

struct SubstituteOptions {
  bool allow_undefined = true;
  bool collapse_double_amp = false;
  SubstitutionBudget* budget = nullptr;  // none: only each value is bounded
};

// The text with the references of `scope` replaced; throws
// errors::JCLValidationError only when undefined symbols are not allowed.
[[nodiscard]] std::string substitute_symbols(std::string_view text, const SymbolScope& scope,
                                             const SubstituteOptions& options = {});

// The general form: `lookup(name)` gives the value of a symbol or nullptr.
// Lets a caller look names up in its own table (the SET pass leaves one
// symbol out of its working copy) without building a scope for each.
using SymbolLookup = std::function<const std::string*(std::string_view)>;
[[nodiscard]] std::string substitute_symbols(std::string_view text, const SymbolLookup& lookup,
                                             const SubstituteOptions& options = {});

// The substituted text, and the name of the first symbol whose value was
// left out because the text would have grown past its limit.
struct Substitution {
  std::string text;
  std::optional<std::string> stopped_at;
};
[[nodiscard]] Substitution substitute_bounded(std::string_view text, const SymbolLookup& lookup,
                                              const SubstituteOptions& options = {});

// A text substituted again and again, as the SET pass resolves its symbols
// against each other. Each substitute() gives the text that
// substitute_bounded would make of the whole text (undefined references and
// "&&" stay), with the same stop at the text's limit and the same charges to
// `budget`, but scans only where a reference to replace can be: what the last
// call inserted or left after a stop, and the tokens that run into it. So
// text that holds only references that never resolve is scanned once.
//
// `lookup` must find the same names at every call and give one answer for
// a name throughout a call; between calls the values may change. A value
// may be this text itself as it stands before the call.
class ResubstitutedText {
 public:
  explicit ResubstitutedText(std::string text);

  [[nodiscard]] const std::string& text() const noexcept { return text_; }
  // False once no call can change the text any more.
  [[nodiscard]] bool may_change() const noexcept { return !pending_.empty(); }

  struct Result {
    bool changed = false;                   // the text differs from what it was
    std::optional<std::string> stopped_at;  // as Substitution::stopped_at
  };
  Result substitute(const SymbolLookup& lookup, SubstitutionBudget* budget);

  // Offsets [begin, end) of the text.
  struct Span {
    std::size_t begin;
    std::size_t end;
  };

 private:
  std::string text_;
  // Where to scan at the next call: sorted and apart, and empty where an
  // empty value joined the text around it.
  std::vector<Span> pending_;
};

// Substitutes in place into dataset_name, disposition (the string or each
// item) and every value of dd.parameters (the same mapping, values
// replaced); name and inline_data are left alone. Under strict an undefined
// symbol throws errors::JCLValidationError and leaves `dd` unchanged.
// `warnings` may be null; the problems reported there are a value that
// stopped growing at its limit ("Line <n>: DD <name>: " and growth_warning)
// and substitution in the job stopping here at `budget` (the same prefix and
// job_growth_warning).
void substitute_dd_statement(model::DDStatement& dd, const SymbolScope& scope, bool strict = false,
                             model::StringList* warnings = nullptr, bool collapse_double_amp = false,
                             SubstitutionBudget* budget = nullptr);

// A new mapping with the same keys in the same order and the values
// substituted; `params` is unchanged. Throws as substitute_dd_statement;
// a value that stopped growing adds "Parameter <key>: " and growth_warning
// to `warnings`, and substitution in the job stopping here adds
// job_growth_warning.
[[nodiscard]] std::shared_ptr<model::ParamMap> substitute_parameters_dict(const model::ParamMap& params,
                                                                          const SymbolScope& scope, bool strict = false,
                                                                          model::StringList* warnings = nullptr,
                                                                          bool collapse_double_amp = false,
                                                                          SubstitutionBudget* budget = nullptr);
// The same, for a mapping nothing else can see: its entries move into the
// new mapping instead of being copied, and `params` is left empty. Under
// strict, an undefined symbol raises before anything moves.
[[nodiscard]] std::shared_ptr<model::ParamMap> substitute_parameters_dict(model::ParamMap&& params,
                                                                          const SymbolScope& scope, bool strict = false,
                                                                          model::StringList* warnings = nullptr,
                                                                          bool collapse_double_amp = false,
                                                                          SubstitutionBudget* budget = nullptr);

}  // namespace tolvane::explosion
