#include "tolvane/validators.hpp"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "tolvane/dataset_lifecycle.hpp"
#include "tolvane/keyword_checks.hpp"
#include "tolvane/log.hpp"
#include "tolvane/regex.hpp"
#include "tolvane/text.hpp"

namespace tolvane::validators {

namespace {

using errors::ErrorSeverity;
using errors::ErrorType;
using errors::ValidationError;

const log::Logger& logger() {
  static const log::Logger instance{std::string(LOGGER_NAME)};
  return instance;
}

bool present(const std::optional<std::string>& value) { return value && !value->empty(); }

// A step or DD statement without a name is shown as "(unnamed)".
std::string display_name(const std::optional<std::string>& name) { return present(name) ? *name : "(unnamed)"; }

ValidationError finding(std::string message, ErrorType type = ErrorType::VALIDATION_ERROR) {
  return ValidationError{std::move(message), type, ErrorSeverity::ERROR, std::nullopt};
}

ValidationError warning(std::string message, ErrorType type = ErrorType::VALIDATION_ERROR) {
  return ValidationError{std::move(message), type, ErrorSeverity::WARNING, std::nullopt};
}

ValidationError invalid_name(std::string_view what, std::string_view name) {
  return finding("Invalid " + std::string(what) + " name '" + std::string(name) + "': " + std::string(JCL_NAME_FORMAT));
}

void append(Findings& to, Findings&& more) {
  to.insert(to.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
}

// A DISP value as the DD holds it: text unchanged, a list as Python prints one.
std::string disp_text(const model::ParamValue& disp) {
  if (const auto* s = std::get_if<std::string>(&disp)) return *s;
  std::vector<std::string> items;
  for (const auto& item : std::get<std::vector<std::string>>(disp)) items.push_back(text::py_repr(item));
  return "[" + text::join(items, ", ") + "]";
}

bool disp_present(const std::optional<model::ParamValue>& disp) {
  if (!disp) return false;
  if (const auto* s = std::get_if<std::string>(&*disp)) return !s->empty();
  return !std::get<std::vector<std::string>>(*disp).empty();
}

// "()" or "( )": parentheses around nothing name no disposition at all. An
// empty status alone is an omitted one, which defaults to NEW.
bool parenthesised_nothing(std::string_view disp) {
  const std::string_view stripped = text::strip(disp);
  if (stripped.size() < 2 || stripped.front() != '(' || stripped.back() != ')') return false;
  return text::strip(stripped.substr(1, stripped.size() - 2)).empty();
}

// A referback (*.STEP.DD) or a name still holding a symbol reference is not
// a data set name yet. The "&&" of a temporary name is no symbol.
bool judgeable_dataset_name(std::string_view name) {
  if (text::starts_with(name, "*.")) return false;
  if (text::starts_with(name, "&&")) name.remove_prefix(2);
  return name.find('&') == std::string_view::npos;
}

bool holds_symbol(std::string_view text) { return text.find('&') != std::string_view::npos; }

// A DISP holding a symbol reference has its value only after substitution.
bool judgeable_disposition(const model::ParamValue& disp) {
  if (const auto* s = std::get_if<std::string>(&disp)) return !holds_symbol(*s);
  const auto& items = std::get<std::vector<std::string>>(disp);
  return std::none_of(items.begin(), items.end(), [](const std::string& item) { return holds_symbol(item); });
}

void check_duplicate_dd_names(const model::Step& step, Findings& findings) {
  std::unordered_set<std::string> seen;
  for (const auto& dd : *step.dd_statements) {
    if (!present(dd->name)) continue;  // concatenation members are never compared
    if (!seen.insert(*dd->name).second) {
      findings.push_back(warning("Duplicate DD name in step " + display_name(step.name) + ": " + *dd->name));
    }
  }
}

// Sources that never conflict with the counted ones: a reference to another
// DD, a file system path, a subsystem, or a temporary data set that the
// system names (UNIT= or SPACE= without a data set name).
bool has_uncounted_source(const model::DDStatement& dd) {
  for (const char* key : {"DDNAME", "PATH", "SUBSYS", "UNIT", "SPACE"}) {
    if (dd.parameters->contains(key)) return true;
  }
  return false;
}

std::size_t count_data_sources(const model::DDStatement& dd) {
  // An empty data set name still names a source.
  return static_cast<std::size_t>(dd.dataset_name.has_value()) +
         static_cast<std::size_t>(dd.parameters->contains("SYSOUT")) +
         static_cast<std::size_t>(dd.parameters->contains("DUMMY")) + static_cast<std::size_t>(dd.has_inline_data());
}

bool is_temporary(const model::DDStatement& dd) {
  return present(dd.dataset_name) && text::starts_with(*dd.dataset_name, "&&");
}

// A member of a temporary library belongs to the library: &&X(MEM) is &&X.
std::string temporary_key(std::string_view name) {
  if (!name.empty() && name.back() == ')') {
    if (const auto open = name.rfind('('); open != std::string_view::npos) name = name.substr(0, open);
  }
  return std::string(name);
}

// Whether a temporary data set is gone when the step of its DD statement
// ends: a normal disposition of DELETE deletes it, and one given by a symbol
// may, so a later creation is no fault. A new one without a normal
// disposition is deleted as well.
bool deletes_at_step_end(const std::optional<std::string>& normal, bool creates) {
  if (!normal) return creates;
  return *normal == "DELETE" || holds_symbol(*normal);
}

void add_created(const model::DDStatement& dd, std::unordered_set<std::string>& created) {
  if (is_temporary(dd) && dd.is_output()) created.insert(temporary_key(*dd.dataset_name));
}

// The job's procedures by upper-cased name, the last of a name winning, as
// Job::get_procedure finds them. Made once for the job and all of its
// procedures, so checking each procedure costs no walk of all the others.
class ProcedureIndex {
 public:
  explicit ProcedureIndex(const model::ProcedureList& procedures) {
    for (const auto& procedure : procedures) {
      if (present(procedure->name)) by_name_[text::upper(*procedure->name)] = procedure.get();
    }
  }

  [[nodiscard]] const model::Procedure* find(const std::optional<std::string>& name) const {
    if (!present(name)) return nullptr;
    const auto it = by_name_.find(text::upper(*name));
    return it == by_name_.end() ? nullptr : it->second;
  }

 private:
  std::unordered_map<std::string, const model::Procedure*> by_name_;
};

// The temporary data sets that called procedures create, through nested
// calls too, and those the overriding DD statements of the calling steps
// create. Each procedure is walked once, however many steps or paths call
// it: the result is a union.
class ProcedureCreations {
 public:
  explicit ProcedureCreations(const ProcedureIndex& index) : index_(index) {}

  void collect(const model::Step& step, std::unordered_set<std::string>& created) {
    std::vector<const model::Step*> pending{&step};
    while (!pending.empty()) {
      const model::Step* current = pending.back();
      pending.pop_back();
      for (const auto& entry : current->dd_overrides.view()) add_created(*entry.second, created);
      const model::Procedure* procedure = index_.find(current->procedure);
      if (procedure == nullptr || !walked_.insert(procedure).second) continue;
      for (const auto& inner : model::iter_execution_steps(*procedure->steps)) {
        for (const auto& dd : *inner->dd_statements) add_created(*dd, created);
        pending.push_back(inner.get());
      }
    }
  }

 private:
  const ProcedureIndex& index_;
  std::unordered_set<const model::Procedure*> walked_;
};

Findings data_dependencies(const model::Job& job, const ProcedureIndex& procedures);

// What a job and a procedure share: duplicate step names, each step,
// temporary data sets and the data set lifecycle of the steps `scope` holds.
void validate_steps_of(const model::Job& scope, const ProcedureIndex& procedures, Findings& findings) {
  const std::vector<model::StepPtr> flat_steps = model::iter_execution_steps(*scope.steps);
  std::unordered_set<std::string> step_names;
  for (const auto& step : flat_steps) {
    if (present(step->name) && !step_names.insert(*step->name).second) {
      findings.push_back(finding("Duplicate step name: " + *step->name));
    }
  }
  for (const auto& step : flat_steps) append(findings, validate_step_structure(*step));
  append(findings, data_dependencies(scope, procedures));
  append(findings, dataset_lifecycle::validate_dataset_lifecycle(scope));
}

}  // namespace

bool validate_jcl_identifier(std::optional<std::string_view> name) {
  static const regex::Regex re(JCL_ID_VALID_PATTERN);
  if (!name || name->empty() || text::length(*name) > 8) return false;
  // The whole name must match: a trailing line feed is no name character.
  return re.fullmatch(*name).has_value();
}

bool validate_dataset_name(std::optional<std::string_view> dsn) {
  return keyword_checks::DatasetNameValidator::is_valid(dsn);
}

bool validate_disposition(const std::optional<model::ParamValue>& disp) {
  if (!disp_present(disp)) return false;
  std::string value;
  if (const auto* items = std::get_if<std::vector<std::string>>(&*disp)) {
    value = "(" + text::join(*items, ",") + ")";
  } else {
    value = std::get<std::string>(*disp);
  }
  if (parenthesised_nothing(value)) return false;
  return keyword_checks::DISPValidator::validate(value).is_valid;
}

Findings validate_job_structure(const model::Job& job) {
  const std::string shown = display_name(job.name);
  logger().debug("validating structure of job %s", shown);
  Findings findings;
  if (!validate_jcl_identifier(job.name)) findings.push_back(invalid_name("job", job.name.value_or("")));
  if (job.steps->empty()) {
    findings.push_back(finding("Job must contain at least one execution step", ErrorType::STRUCTURE_ERROR));
  }
  validate_steps_of(job, ProcedureIndex(*job.procedures), findings);
  append(findings, validate_output_references(job));
  logger().debug("validation of job %s produced %d finding(s)", shown, findings.size());
  return findings;
}

Findings validate_procedures(const model::Job& job) {
  Findings findings;
  const ProcedureIndex procedures(*job.procedures);
  for (const auto& procedure : *job.procedures) {
    // The procedure's steps as a job's, calling the procedures the job holds.
    model::Job scope;
    scope.steps = procedure->steps;
    scope.procedures = job.procedures;
    validate_steps_of(scope, procedures, findings);
  }
  return findings;
}

Findings validate_step_structure(const model::Step& step) {
  Findings findings;
  if (present(step.name) && !validate_jcl_identifier(step.name)) findings.push_back(invalid_name("step", *step.name));
  const bool has_program = present(step.program);
  const bool has_procedure = present(step.procedure);
  if (!has_program && !has_procedure) {
    findings.push_back(finding("Step " + display_name(step.name) + " must specify a program (PGM=) or procedure"));
  } else if (has_program && has_procedure) {
    findings.push_back(finding("Step " + display_name(step.name) + " cannot specify both program and procedure"));
  }
  check_duplicate_dd_names(step, findings);
  for (const auto& dd : *step.dd_statements) append(findings, validate_dd_statement(*dd));
  return findings;
}

Findings validate_dd_statement(const model::DDStatement& dd) {
  Findings findings;
  if (present(dd.name) && !validate_jcl_identifier(dd.name)) findings.push_back(invalid_name("DD", *dd.name));
  if (present(dd.dataset_name) && judgeable_dataset_name(*dd.dataset_name) && !validate_dataset_name(dd.dataset_name)) {
    findings.push_back(finding("Invalid dataset name '" + *dd.dataset_name + "'"));
  }
  if (disp_present(dd.disposition) && judgeable_disposition(*dd.disposition) && !validate_disposition(dd.disposition)) {
    findings.push_back(
        finding("Invalid DISP parameter '" + disp_text(*dd.disposition) + "' on DD " + display_name(dd.name)));
  }
  const std::size_t sources = count_data_sources(dd);
  if (sources > 1) {
    findings.push_back(finding("DD " + display_name(dd.name) + " has conflicting data source specifications"));
  } else if (sources == 0 && !has_uncounted_source(dd)) {
    findings.push_back(
        finding("DD " + display_name(dd.name) + " must specify a data source (DSN, SYSOUT, DUMMY, or inline data)"));
  }
  return findings;
}

Findings validate_data_dependencies(const model::Job& job) {
  return data_dependencies(job, ProcedureIndex(*job.procedures));
}

namespace {

Findings data_dependencies(const model::Job& job, const ProcedureIndex& procedures) {
  Findings findings;
  std::unordered_map<std::string, std::string> creator;  // name -> label of the last creating step
  std::vector<std::string> used_order;                   // names as first used, in the order of first use
  std::unordered_set<std::string> used;
  std::unordered_set<std::string> created_by_procedures;
  std::unordered_set<std::string> deleted;  // deleted at the end of a step, not made again since
  ProcedureCreations procedure_creations(procedures);
  for (const auto& step : model::iter_execution_steps(*job.steps)) {
    // Fixed before the step's DD statements are looked at.
    const std::string label = present(step->name) ? *step->name : "Step" + std::to_string(creator.size() + 1);
    procedure_creations.collect(*step, created_by_procedures);
    std::vector<std::string> deleted_by_this_step;
    for (const auto& dd : *step->dd_statements) {
      if (!is_temporary(*dd)) continue;
      const std::string& name = *dd->dataset_name;
      const std::string key = temporary_key(name);
      // MOD on a temporary data set that already exists extends it.
      const bool exists = (creator.contains(key) && !deleted.contains(key)) || created_by_procedures.contains(key);
      const auto tokens = dataset_lifecycle::parse_disp_tokens(dd->disposition);
      const bool extends = exists && tokens[0] == "MOD";
      const bool creates = dd->is_output() && !extends;
      if (deletes_at_step_end(tokens[1], creates)) deleted_by_this_step.push_back(key);
      if (creates) {
        auto [it, inserted] = creator.try_emplace(key, label);
        // One that an earlier step deleted at its end is made anew.
        const bool made_anew = deleted.erase(key) == 1;
        if (!inserted && !made_anew) {
          findings.push_back(
              finding("Temporary dataset " + name + " created in multiple steps: " + it->second + " and " + label));
        }
        it->second = label;  // the last creator wins
      } else if ((dd->is_input() || extends) && used.insert(key).second) {
        used_order.push_back(name);
      }
    }
    // A normal disposition of DELETE takes effect when the step ends.
    deleted.insert(deleted_by_this_step.begin(), deleted_by_this_step.end());
  }
  for (const auto& name : used_order) {
    const std::string key = temporary_key(name);
    if (!creator.contains(key) && !created_by_procedures.contains(key)) {
      findings.push_back(warning("Temporary dataset " + name + " used but never created"));
    }
  }
  return findings;
}

}  // namespace

Findings validate_output_references(const model::Job& job) {
  Findings findings;
  for (const auto& [step_name, ref, line_number] : *job.unresolved_output_refs) {
    const std::string step_label = step_name.empty() ? "" : " in step '" + step_name + "'";
    ValidationError entry = warning("OUTPUT=*." + ref + step_label + " references an undefined OUTPUT statement",
                                    ErrorType::SEMANTIC_ERROR);
    entry.line_number = line_number;
    findings.push_back(std::move(entry));
  }
  return findings;
}

}  // namespace tolvane::validators
