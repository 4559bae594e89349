#include "tolvane/finishing_passes.hpp"

#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "tolvane/errors.hpp"
#include "tolvane/explosion.hpp"
#include "tolvane/log.hpp"
#include "tolvane/record_makers.hpp"
#include "tolvane/routine_library.hpp"
#include "tolvane/text.hpp"

namespace tolvane::finishing_passes {

static const log::Logger logger("tolvane._finishing_passes");

namespace {

// Bounds the SET pre-resolution: a cycle of symbols (A refers to B and B to
// A) or a value that keeps growing would otherwise never settle.
constexpr int kMaxSetResolutionRounds = 10;

// The list as Python writes it: ['A', 'B'].
std::string list_text(const std::vector<std::string>& items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += ", ";
    out += text::py_repr(items[i]);
  }
  return out + "]";
}

// The upper-cased names of the job's procedures, kept up to date as
// procedures are added: one lookup a step instead of a walk of them all.
class HeldProcedureNames {
 public:
  explicit HeldProcedureNames(const model::Job& job) : job_(job) {}

  [[nodiscard]] bool holds(const std::string& name) {
    for (; seen_ < job_.procedures->size(); ++seen_) {
      const auto& procedure = (*job_.procedures)[seen_];
      if (procedure && procedure->name) names_.insert(text::upper(*procedure->name));
    }
    return names_.contains(text::upper(name));
  }

 private:
  const model::Job& job_;
  std::size_t seen_ = 0;
  std::unordered_set<std::string> names_;
};

// The top-level steps that call a procedure the job does not hold yet. Steps
// inside IF/THEN/ELSE blocks are not looked at.
template <class F>
void for_each_missing_procedure(const model::Job& job, F&& visit) {
  HeldProcedureNames held(job);
  for (const auto& item : *job.steps) {
    if (!item || item->kind() != model::ModelItem::Kind::Step) continue;
    const auto* step = static_cast<const model::Step*>(item.get());
    if (!step->procedure || step->procedure->empty()) continue;
    if (held.holds(*step->procedure)) continue;
    if (!visit(*step)) return;
  }
}

// The libraries in search order, each once: a library named again is never
// searched again, as the first mention is searched before it.
std::vector<std::string> first_mentions(const std::vector<std::string>& libraries) {
  std::vector<std::string> out;
  std::unordered_set<std::string_view> seen;
  for (const auto& library : libraries) {
    if (seen.insert(library).second) out.push_back(library);
  }
  return out;
}

void load_from_chain(model::Job& job, bool strict_mode, const std::optional<std::string>& proc_base_path,
                     bool include_builtins) {
  const std::vector<std::string> libraries(job.jcllib_order->begin(), job.jcllib_order->end());
  logger.debug("loading external PROCs via JCLLIB order: %s", libraries);
  std::optional<std::filesystem::path> base_path;
  if (proc_base_path) base_path = std::filesystem::path(*proc_base_path);
  job.routine_library =
      routine_library::create_default_loader(job.procedures, base_path, /*include_jcllib=*/true, include_builtins);
  // Each library directory is listed once for all the steps of this job.
  const routine_library::LibraryListingScope listings;
  // Named once, the list is neither copied nor compared for each step.
  const routine_library::NamedLibraryList searched(first_mentions(libraries));
  for_each_missing_procedure(job, [&](const model::Step& step) {
    // The job's procedures are asked again for every step, so a procedure
    // loaded for an earlier step is looked up in the chain only once.
    if (auto proc = job.routine_library->load_procedure(*step.procedure, searched.libraries())) {
      job.add_procedure(std::move(proc));
    } else if (strict_mode) {
      throw errors::JCLSyntaxError("Procedure '" + *step.procedure +
                                       "' not found. Searched in: inline=" + std::to_string(job.procedures->size()) +
                                       " procedures, libraries=" + list_text(libraries),
                                   step.line_number);
    }
    return true;
  });
}

void require_inline_procedures(const model::Job& job, bool enable_external_procs) {
  const char* reason = enable_external_procs ? "no JCLLIB ORDER specified" : "external PROC loading is disabled";
  for_each_missing_procedure(job, [&](const model::Step& step) -> bool {
    throw errors::JCLSyntaxError("Procedure '" + *step.procedure + "' not found (" + reason +
                                     "). Searched in: inline=" + std::to_string(job.procedures->size()) + " procedures",
                                 step.line_number);
  });
}

using OutputIndex = std::unordered_map<std::string, model::OutputPtr>;

// The upper-cased name of every named OUTPUT statement; a later statement of
// the same name replaces an earlier one.
OutputIndex output_index(const model::Job& job) {
  OutputIndex index;
  for (const auto& out : *job.output_statements) {
    if (out && out->name && !out->name->empty()) index[text::upper(*out->name)] = out;
  }
  return index;
}

// The warning for a SET symbol whose value stopped growing, with the line
// of the SET statement when the assembly recorded one.
std::string set_growth_warning(const model::Job& job, const std::string& name, const std::string& stopped_at) {
  std::string message = explosion::growth_warning("SET symbol " + name, stopped_at);
  if (const std::int64_t* line = job.set_lines.get(name)) message = "Line " + std::to_string(*line) + ": " + message;
  return message;
}

// "Line N: SET symbol NAME: ", without the line when the assembly recorded none.
std::string set_warning_prefix(const model::Job& job, const std::string& name) {
  std::string prefix = "SET symbol " + name + ": ";
  if (const std::int64_t* line = job.set_lines.get(name)) prefix = "Line " + std::to_string(*line) + ": " + prefix;
  return prefix;
}

// The job's warnings, with a set of them made when first asked whether it
// holds one: a value stopping at its limit is warned about unless the job
// holds that warning already (the assembly may have given it), and a job
// may hold many.
class JobWarnings {
 public:
  explicit JobWarnings(model::StringList& warnings) : warnings_(warnings) {}

  void add(std::string message) {
    if (known_) known_->insert(message);
    warnings_.push_back(std::move(message));
  }

  void add_once(std::string message) {
    if (!known_) known_.emplace(warnings_.begin(), warnings_.end());
    if (known_->insert(message).second) warnings_.push_back(std::move(message));
  }

 private:
  model::StringList& warnings_;
  std::optional<std::unordered_set<std::string>> known_;
};

// Resolves the SET symbols against each other on a copy of the job's table
// and keeps those left without a reference (only "&&" pairs allowed). A
// value that stops growing at its limit is warned about once. Each round
// substitutes into every value that still holds a reference, in table
// order, against every other symbol as it stands, so a value changed earlier
// in the round is seen; a value scans again only what changed in it.
explosion::SymbolScope resolved_set_scope(model::Job& job, explosion::SubstitutionBudget& budget) {
  const model::StringMap& table = *job.set_statements;
  std::unordered_map<std::string_view, std::size_t> index;
  // Each symbol's value as it stands: a value without "&", which nothing
  // can change, is read where it is rather than copied.
  std::vector<const std::string*> current;
  std::vector<std::pair<std::size_t, explosion::ResubstitutedText>> changing;
  current.reserve(table.size());
  for (const auto& [name, value] : table) {
    index.emplace(name, current.size());
    if (value.find('&') != std::string::npos) changing.emplace_back(current.size(), value);
    current.push_back(&value);
  }
  for (const auto& [i, value] : changing) current[i] = &value.text();
  std::vector<bool> stopped(table.size(), false);
  JobWarnings warnings(*job.warnings);
  for (int round = 0; round < kMaxSetResolutionRounds; ++round) {
    bool changed = false;
    for (auto& [i, value] : changing) {
      if (!value.may_change()) continue;
      const std::string& name = (table.begin() + static_cast<std::ptrdiff_t>(i))->first;
      // The symbol's own name is left out.
      const auto lookup = [&current, &index, own = i](std::string_view wanted) -> const std::string* {
        const auto it = index.find(wanted);
        return it == index.end() || it->second == own ? nullptr : current[it->second];
      };
      const explosion::ResubstitutedText::Result resolved = value.substitute(lookup, &budget);
      if (resolved.stopped_at && !stopped[i]) {
        stopped[i] = true;
        warnings.add_once(set_growth_warning(job, name, *resolved.stopped_at));
      }
      if (const auto stop = budget.take_unreported_stop()) {
        warnings.add(set_warning_prefix(job, name) + explosion::job_growth_warning(budget.bound(), *stop));
      }
      changed = changed || resolved.changed;
    }
    if (!changed) break;
  }
  model::StringMap resolved;
  for (std::size_t i = 0; i < current.size(); ++i) {
    const std::string& value = *current[i];
    if (!record_makers::has_unresolved_symbol_ref(value))
      resolved.set((table.begin() + static_cast<std::ptrdiff_t>(i))->first, value);
  }
  return explosion::SymbolScope(std::move(resolved));
}

void link_output_refs(model::Job& job, const model::Step& step, model::DDStatement& dd, const OutputIndex& index) {
  const model::ParamValue* value = dd.parameters->get("OUTPUT");
  if (!value) return;
  for (auto& name : extract_output_ref_names(*value)) {
    if (auto it = index.find(name); it != index.end()) {
      dd.output_refs->push_back(it->second);
    } else {
      job.unresolved_output_refs->emplace_back(step.name.value_or(""), std::move(name), dd.line_number);
    }
  }
}

void substitute_dd(model::Job& job, model::DDStatement& dd, const explosion::SymbolScope& scope,
                   explosion::SubstitutionBudget& budget) {
  explosion::substitute_dd_statement(dd, scope, /*strict=*/false, job.warnings.get(), /*collapse_double_amp=*/false,
                                     &budget);
}

// A new mapping for the step. When the step alone holds its mapping, no one
// can tell the old one from a copy, so its entries move rather than copy.
std::shared_ptr<model::ParamMap> substitute_step_parameters(std::shared_ptr<model::ParamMap>& params,
                                                            const explosion::SymbolScope& scope,
                                                            model::StringList& messages,
                                                            explosion::SubstitutionBudget& budget) {
  if (params.use_count() == 1) {
    return explosion::substitute_parameters_dict(std::move(*params), scope, /*strict=*/false, &messages,
                                                 /*collapse_double_amp=*/false, &budget);
  }
  return explosion::substitute_parameters_dict(*params, scope, /*strict=*/false, &messages,
                                               /*collapse_double_amp=*/false, &budget);
}

// Replaces the step's parameters and adds its messages, as warning lines, to `warnings`.
void substitute_step(model::Step& step, const explosion::SymbolScope& scope, model::StringList& warnings,
                     explosion::SubstitutionBudget& budget) {
  model::StringList messages;
  step.parameters = substitute_step_parameters(step.parameters, scope, messages, budget);
  for (const auto& message : messages) warnings.push_back(step_warning(step, message));
}

}  // namespace

std::vector<std::string> extract_output_ref_names(const model::ParamValue& value) {
  std::vector<std::string> names;
  const auto add = [&names](std::string_view item) {
    const std::string_view token = text::strip_chars(text::strip(item), "()");
    if (!text::starts_with(token, "*.")) return;
    std::string_view ref = text::strip(token.substr(2));
    if (ref.empty()) return;
    // A reference qualified by step (and procedure step) names gives its last name.
    if (const auto dot = ref.rfind('.'); dot != std::string_view::npos) ref = ref.substr(dot + 1);
    names.push_back(text::upper(ref));
  };
  if (const auto* s = std::get_if<std::string>(&value)) {
    add(*s);  // one reference: a string is not split at commas
  } else {
    for (const auto& item : std::get<std::vector<std::string>>(value)) add(item);
  }
  return names;
}

void load_external_procedures(const model::JobPtr& job, bool strict_mode,
                              const std::optional<std::string>& proc_base_path, bool enable_external_procs,
                              bool include_builtins) {
  if (!job) return;
  if (enable_external_procs && !job->jcllib_order->empty()) {
    load_from_chain(*job, strict_mode, proc_base_path, include_builtins);
  } else if (strict_mode) {
    require_inline_procedures(*job, enable_external_procs);
  }
}

void resolve_output_refs(const model::JobPtr& job) {
  if (!job) return;
  const auto index = output_index(*job);
  model::for_each_execution_step(*job->steps, [&](const model::StepPtr& step) {
    for (const auto& dd : *step->dd_statements) link_output_refs(*job, *step, *dd, index);
  });
}

void resolve_set_symbols(const model::JobPtr& job) {
  if (!job) return;
  explosion::SubstitutionBudget budget;
  const explosion::SymbolScope scope = resolved_set_scope(*job, budget);
  // Every DD statement before the first step.
  model::for_each_dd_statement(*job, [&](const model::DDPtr& dd) { substitute_dd(*job, *dd, scope, budget); });
  model::for_each_execution_step(
      *job->steps, [&](const model::StepPtr& step) { substitute_step(*step, scope, *job->warnings, budget); });
}

void resolve_output_refs_and_set_symbols(const model::JobPtr& job, explosion::SubstitutionBudget* budget) {
  if (!job) return;
  explosion::SubstitutionBudget own_budget;
  explosion::SubstitutionBudget& left = budget ? *budget : own_budget;
  const auto index = output_index(*job);
  const explosion::SymbolScope scope = resolved_set_scope(*job, left);
  for (const auto& dd : *job->joblib_dds) substitute_dd(*job, *dd, scope, left);
  // The step warnings follow every DD warning, as when the passes run apart.
  model::StringList step_warnings;
  model::for_each_execution_step(*job->steps, [&](const model::StepPtr& step) {
    for (const auto& dd : *step->dd_statements) {
      link_output_refs(*job, *step, *dd, index);  // reads OUTPUT before it is substituted
      substitute_dd(*job, *dd, scope, left);
    }
    for (const auto& entry : step->dd_overrides.view()) substitute_dd(*job, *entry.second, scope, left);
    substitute_step(*step, scope, step_warnings, left);
  });
  job->warnings->insert(job->warnings->end(), step_warnings.begin(), step_warnings.end());
}

std::string step_warning(const model::Step& step, std::string_view message) {
  const std::string label = step.name && !step.name->empty() ? *step.name : std::string("(unnamed)");
  return "Line " + std::to_string(step.line_number) + ": Step " + label + ": " + std::string(message);
}

void enforce_strict_dd_structure(std::string_view source_text) {
  for (const auto line : text::splitlines(source_text)) {
    const std::string_view stripped = text::strip(line);
    if (!text::starts_with(stripped, "//") || text::starts_with(stripped, "//*")) continue;
    const auto words = text::split(stripped);
    if (words.size() >= 2 && text::upper(words[1]) == "DD") {
      throw errors::JCLStructureError("DD statement found before any EXEC step. Each DD must belong to a step.");
    }
  }
}

}  // namespace tolvane::finishing_passes
