#include "tolvane/validators.hpp"

#include <algorithm>
#include <cstdint>
#include <deque>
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
// create. What a procedure creates with all that it calls is found once and
// shared by every step and every scope that calls it; procedures that call
// one another in a loop share one result. Only the names some scope looks
// up are kept, each as one bit.
class ProcedureCreations {
 public:
  using Bits = std::vector<std::uint64_t>;

  // What the steps of one scope have created so far.
  struct Created {
    Bits bits;
    std::unordered_set<const Bits*> merged;
  };

  ProcedureCreations(const model::ProcedureList& procedures, std::unordered_set<std::string> looked_up)
      : index_(procedures), looked_up_(std::move(looked_up)) {}

  void collect(const model::Step& step, Created& created) {
    for (const auto& entry : step.dd_overrides.view()) add_created(*entry.second, created.bits);
    const Bits* called = creations_of(index_.find(step.procedure));
    if (called != nullptr && created.merged.insert(called).second) merge(*called, created.bits);
  }

  [[nodiscard]] bool contains(const Created& created, const std::string& key) const {
    const auto it = ids_.find(key);
    if (it == ids_.end()) return false;
    const std::size_t word = it->second / 64;
    return word < created.bits.size() && ((created.bits[word] >> (it->second % 64)) & 1U) != 0;
  }

 private:
  // A procedure met by the walk: its own creations and the procedures it
  // calls, until its loop of procedures is done and its result is known.
  struct Node {
    std::size_t order = 0;
    std::size_t low = 0;
    bool on_stack = false;
    bool done = false;
    Bits own;
    std::vector<const model::Procedure*> callees;
    const Bits* result = nullptr;  // none: creates nothing looked up
  };

  static void merge(const Bits& from, Bits& into) {
    if (into.size() < from.size()) into.resize(from.size());
    for (std::size_t i = 0; i < from.size(); ++i) into[i] |= from[i];
  }

  void add_created(const model::DDStatement& dd, Bits& bits) {
    if (!is_temporary(dd) || !dd.is_output()) return;
    std::string key = temporary_key(*dd.dataset_name);
    if (!looked_up_.contains(key)) return;
    const std::size_t id = ids_.try_emplace(std::move(key), ids_.size()).first->second;
    if (bits.size() <= id / 64) bits.resize(id / 64 + 1);
    bits[id / 64] |= std::uint64_t{1} << (id % 64);
  }

  Node& enter(const model::Procedure* procedure) {
    Node& node = nodes_[procedure];
    node.order = node.low = next_order_++;
    node.on_stack = true;
    loop_stack_.push_back(procedure);
    for (const auto& inner : model::iter_execution_steps(*procedure->steps)) {
      for (const auto& dd : *inner->dd_statements) add_created(*dd, node.own);
      for (const auto& entry : inner->dd_overrides.view()) add_created(*entry.second, node.own);
      if (const model::Procedure* callee = index_.find(inner->procedure)) node.callees.push_back(callee);
    }
    return node;
  }

  // Procedures found to call one another in a loop (one alone if it is in
  // none) get the union of what each creates and of what each callee
  // outside the loop creates with all that it calls.
  void close_loop(const model::Procedure* head) {
    std::vector<Node*> members;
    const model::Procedure* member = nullptr;
    do {
      member = loop_stack_.back();
      loop_stack_.pop_back();
      members.push_back(&nodes_.at(member));
      members.back()->on_stack = false;
    } while (member != head);
    std::vector<const Bits*> parts;
    for (Node* node : members) {
      if (!node->own.empty()) parts.push_back(&node->own);
      for (const auto* callee : node->callees) {
        const Node& other = nodes_.at(callee);
        if (other.done && other.result != nullptr) parts.push_back(other.result);
      }
    }
    std::sort(parts.begin(), parts.end());
    parts.erase(std::unique(parts.begin(), parts.end()), parts.end());
    const Bits* result = nullptr;
    if (parts.size() == 1 && members.size() == 1 && parts.front() != &members.front()->own) {
      result = parts.front();  // creates nothing itself: shares its one callee's result
    } else if (!parts.empty()) {
      Bits& joined = results_.emplace_back();
      for (const Bits* part : parts) merge(*part, joined);
      result = &joined;
    }
    for (Node* node : members) {
      node->done = true;
      node->result = result;
      Bits().swap(node->own);
      std::vector<const model::Procedure*>().swap(node->callees);
    }
  }

  // Depth first over the calls, each procedure entered once for all
  // scopes, loops found as the walk meets a procedure still open.
  const Bits* creations_of(const model::Procedure* root) {
    if (root == nullptr) return nullptr;
    if (const auto it = nodes_.find(root); it != nodes_.end()) return it->second.result;
    std::vector<std::pair<const model::Procedure*, std::size_t>> path;  // procedure, next callee
    enter(root);
    path.emplace_back(root, 0);
    while (!path.empty()) {
      auto& [procedure, next] = path.back();
      Node& node = nodes_.at(procedure);
      if (next < node.callees.size()) {
        const model::Procedure* callee = node.callees[next++];
        const auto it = nodes_.find(callee);
        if (it == nodes_.end()) {
          enter(callee);
          path.emplace_back(callee, 0);
        } else if (it->second.on_stack) {
          node.low = std::min(node.low, it->second.order);
        }
        continue;
      }
      const model::Procedure* finished = procedure;
      const std::size_t low = node.low;
      if (low == node.order) close_loop(finished);
      path.pop_back();
      if (!path.empty()) {
        Node& caller = nodes_.at(path.back().first);
        caller.low = std::min(caller.low, low);
      }
    }
    return nodes_.at(root).result;
  }

  ProcedureIndex index_;
  std::unordered_set<std::string> looked_up_;
  std::unordered_map<std::string, std::size_t> ids_;
  std::unordered_map<const model::Procedure*, Node> nodes_;
  std::deque<Bits> results_;
  std::vector<const model::Procedure*> loop_stack_;
  std::size_t next_order_ = 0;
};

// The temporary data set names that the DD statements of a scope's steps
// hold: all that the scope looks up among what called procedures create.
void add_temporary_keys(const model::ItemList& steps, std::unordered_set<std::string>& keys) {
  for (const auto& step : model::iter_execution_steps(steps)) {
    for (const auto& dd : *step->dd_statements) {
      if (is_temporary(*dd)) keys.insert(temporary_key(*dd->dataset_name));
    }
  }
}

// What the job's own steps look up among what the procedures they call create.
ProcedureCreations creations_for_job(const model::Job& job) {
  std::unordered_set<std::string> looked_up;
  add_temporary_keys(*job.steps, looked_up);
  return {*job.procedures, std::move(looked_up)};
}

Findings data_dependencies(const model::Job& job, ProcedureCreations& procedure_creations);

// What a job and a procedure share: duplicate step names, each step,
// temporary data sets and the data set lifecycle of the steps `scope` holds.
void validate_steps_of(const model::Job& scope, ProcedureCreations& procedure_creations, Findings& findings) {
  const std::vector<model::StepPtr> flat_steps = model::iter_execution_steps(*scope.steps);
  std::unordered_set<std::string> step_names;
  for (const auto& step : flat_steps) {
    if (present(step->name) && !step_names.insert(*step->name).second) {
      findings.push_back(finding("Duplicate step name: " + *step->name));
    }
  }
  for (const auto& step : flat_steps) append(findings, validate_step_structure(*step));
  append(findings, data_dependencies(scope, procedure_creations));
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
  ProcedureCreations procedure_creations = creations_for_job(job);
  validate_steps_of(job, procedure_creations, findings);
  append(findings, validate_output_references(job));
  logger().debug("validation of job %s produced %d finding(s)", shown, findings.size());
  return findings;
}

Findings validate_procedures(const model::Job& job) {
  Findings findings;
  std::unordered_set<std::string> looked_up;
  for (const auto& procedure : *job.procedures) add_temporary_keys(*procedure->steps, looked_up);
  ProcedureCreations procedure_creations(*job.procedures, std::move(looked_up));
  // Each procedure's steps in turn as a job's, calling the procedures the
  // job holds; one scope for all, as a job is costly to make.
  model::Job scope;
  scope.procedures = job.procedures;
  for (const auto& procedure : *job.procedures) {
    scope.steps = procedure->steps;
    validate_steps_of(scope, procedure_creations, findings);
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
  ProcedureCreations procedure_creations = creations_for_job(job);
  return data_dependencies(job, procedure_creations);
}

namespace {

Findings data_dependencies(const model::Job& job, ProcedureCreations& procedure_creations) {
  Findings findings;
  std::unordered_map<std::string, std::string> creator;  // name -> label of the last creating step
  std::vector<std::string> used_order;                   // names as first used, in the order of first use
  std::unordered_set<std::string> used;
  ProcedureCreations::Created created_by_procedures;
  std::unordered_set<std::string> deleted;  // deleted at the end of a step, not made again since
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
      const bool exists =
          (creator.contains(key) && !deleted.contains(key)) || procedure_creations.contains(created_by_procedures, key);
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
    if (!creator.contains(key) && !procedure_creations.contains(created_by_procedures, key)) {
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
