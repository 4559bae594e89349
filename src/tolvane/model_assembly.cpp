#include "tolvane/model_assembly.hpp"

#include <string>

#include "tolvane/condition_parser.hpp"
#include "tolvane/errors.hpp"
#include "tolvane/explosion.hpp"
#include "tolvane/log.hpp"
#include "tolvane/record_makers.hpp"
#include "tolvane/spool_controls.hpp"
#include "tolvane/statement_parser.hpp"
#include "tolvane/text.hpp"
#include "tolvane/utils.hpp"

namespace tolvane::model_assembly {

static const log::Logger logger("tolvane._model_assembly");

namespace {

using record_makers::operand_text;

std::string line_warning(std::int64_t line_num, std::string_view message) {
  std::string out = "Line ";
  out += std::to_string(line_num);
  out += ": ";
  out += message;
  return out;
}

bool is_empty_name(const std::optional<std::string>& name) { return !name || name->empty(); }

// The DD statements that, before the first EXEC statement, apply to every
// step of the job: the step library, the catalog and the checkpoint data set.
bool is_job_level_name(const std::optional<std::string>& name) {
  return name && (*name == "JOBLIB" || *name == "JOBCAT" || *name == "SYSCHK");
}

std::string display_name(const std::optional<std::string>& name) {
  return is_empty_name(name) ? std::string("(unnamed)") : *name;
}

// Python truth of an operand value: a non-empty string or list.
bool is_true(const model::ParamValue* value) {
  if (!value) return false;
  if (const auto* s = std::get_if<std::string>(value)) return !s->empty();
  return !std::get<std::vector<std::string>>(*value).empty();
}

bool is_string_equal(const model::ParamValue& value, std::string_view wanted) {
  const auto* s = std::get_if<std::string>(&value);
  return s && *s == wanted;
}

// A reserved key's text, "" when absent.
std::string reserved_text(const model::Statement& stmt, std::string_view key) {
  const model::ParamValue* value = stmt.parameters->get(key);
  return value ? operand_text(*value) : std::string();
}

// A line that the job entry subsystem reads as data: not blank, and neither a
// statement, a comment nor a "/*" line (both in columns 1 and 2).
bool is_data_line(std::string_view line) {
  const std::string_view stripped = text::strip(line);
  return !stripped.empty() && !text::starts_with(stripped, "//*") && !text::starts_with(line, "//") &&
         !text::starts_with(line, "/*");
}

// A DLM value with one pair of enclosing apostrophes removed; "/*" without DLM.
std::string delimiter_of(const model::ParamMap& params) {
  const model::ParamValue* dlm = params.get("DLM");
  if (!dlm) return "/*";
  std::string text = operand_text(*dlm);
  if (text::starts_with(text, "'") && text::ends_with(text, "'")) {
    // A lone apostrophe gives the empty delimiter, which closes at the next line.
    return text.size() >= 2 ? text.substr(1, text.size() - 2) : std::string();
  }
  return text;
}

// The condition text part of an IF operand value. A list reads as Python
// writes one (['4', 'LT']), so the condition keeps what was written.
std::string condition_part_text(const model::ParamValue& value) {
  if (const auto* s = std::get_if<std::string>(&value)) return *s;
  std::string out = "[";
  bool first = true;
  for (const auto& item : std::get<std::vector<std::string>>(value)) {
    if (!first) out += ", ";
    first = false;
    out += text::py_repr(item);
  }
  out += "]";
  return out;
}

std::string condition_text(const model::Statement& stmt) {
  std::vector<std::string> parts;
  if (!is_empty_name(stmt.name) && *stmt.name != "IF") parts.push_back(*stmt.name);
  for (const auto& [key, value] : *stmt.parameters) {
    if (text::starts_with(key, "_")) {
      parts.push_back(condition_part_text(value));
    } else {
      parts.push_back(key + "=" + condition_part_text(value));
    }
  }
  std::string cond = text::join(parts, " ");
  if (text::ends_with(text::upper(cond), " THEN")) {
    const std::size_t keep = text::length(cond) - 5;
    cond.resize(text::byte_offset(cond, keep));
  }
  return cond;
}

void add_symbol(model::Job& job, std::string name, std::string_view value, std::int64_t line,
                explosion::SubstitutionBudget& budget) {
  std::optional<std::string> stopped_at;
  std::string resolved = record_makers::resolve_set_value(value, *job.set_statements, &stopped_at, &budget);
  const std::string prefix = "Line " + std::to_string(line) + ": ";
  if (stopped_at) job.warnings->push_back(prefix + explosion::growth_warning("SET symbol " + name, *stopped_at));
  if (const auto stop = budget.take_unreported_stop()) {
    job.warnings->push_back(prefix + "SET symbol " + name + ": " +
                            explosion::job_growth_warning(budget.bound(), *stop));
  }
  job.set_lines.set(name, line);
  job.add_set(std::move(name), std::move(resolved));
}

// The job of a source of procedures: no name, no line.
model::JobPtr procedure_source_job() {
  auto job = model::fresh<model::Job>();
  job->name = std::string();
  job->line_number = 0;
  return job;
}

std::vector<std::string> symlist_names(const model::ParamValue& value) {
  std::vector<std::string> names;
  if (const auto* list = std::get_if<std::vector<std::string>>(&value)) {
    for (const auto& item : *list) {
      // The emptiness test comes before the stripping: blanks give "".
      if (!item.empty()) names.push_back(text::upper(text::strip(item)));
    }
    return names;
  }
  const auto inner = text::strip_chars(std::get<std::string>(value), "()");
  for (const auto piece : text::split_on(inner, ",")) {
    const auto name = text::strip(piece);
    if (!name.empty()) names.push_back(text::upper(name));
  }
  return names;
}

}  // namespace

ModelAssembly::ModelAssembly() = default;
ModelAssembly::~ModelAssembly() = default;

std::shared_ptr<model::StringList> ModelAssembly::warnings_sink() const {
  return job ? job->warnings : pending_warnings;
}

// The job that records SET, EXPORT, JCLLIB, INCLUDE and IF statements: the
// job once its JOB statement came, else, inside a procedure, the job of the
// procedure source; nothing before the JOB statement outside procedures.
model::Job* ModelAssembly::recording_job() {
  if (job) return job.get();
  if (!current_procedure) return nullptr;
  if (!procedure_source_) procedure_source_ = procedure_source_job();
  return procedure_source_.get();
}

// ---- in-stream data -----------------------------------------------------------

bool ModelAssembly::consume_inline_data(std::string_view line) {
  if (!in_inline_data) return false;
  // Delimiters stand in columns 1 and 2: an indented " /*" is a data record.
  if (text::starts_with(line, current_delimiter)) {
    flush_inline_data();
    return true;
  }
  if (current_terminates_on_slash && text::starts_with(line, "//")) {
    flush_inline_data();
    return false;
  }
  inline_data_lines->emplace_back(line);
  return true;
}

bool ModelAssembly::consume_implicit_sysin(std::string_view line, std::int64_t line_number) {
  if (in_inline_data || !current_step || after_null_statement_ || !is_data_line(line)) return false;
  on_dd(*statement_parser::parse_statement("//SYSIN DD *", line_number), line_number);
  return consume_inline_data(line);
}

void ModelAssembly::flush_inline_data() {
  store_inline_data();
  inline_data_lines = model::fresh<model::StringList>();
  in_inline_data = false;
  open_xmit_ = nullptr;
}

void ModelAssembly::store_inline_data() {
  if (open_xmit_) {
    open_xmit_->inline_data = text::join(*inline_data_lines, "\n");
  } else if (current_dd) {
    current_dd->inline_data = text::join(*inline_data_lines, "\n");
  }
}

void ModelAssembly::open_inline_block(const std::string& delimiter, bool terminates_on_slash) {
  in_inline_data = true;
  inline_data_lines = model::fresh<model::StringList>();
  current_delimiter = delimiter;
  current_terminates_on_slash = terminates_on_slash;
  open_xmit_ = nullptr;
}

// ---- dispatch -----------------------------------------------------------------

void ModelAssembly::handle_statement(const model::StatementPtr& stmt, std::int64_t line_number) {
  if (!stmt->warnings.view().empty()) {
    const auto sink = warnings_sink();
    const model::StringList copied = stmt->warnings.view();  // the two may be one list
    sink->insert(sink->end(), copied.begin(), copied.end());
  }
  const std::string& type = stmt->type;
  if (type == "NULL" || type == "EXEC" || type == "DD") after_null_statement_ = type == "NULL";
  if (type == "JOB") {
    on_job(*stmt, line_number);
  } else if (type == "EXEC") {
    on_exec(*stmt, line_number);
  } else if (type == "DD") {
    on_dd(*stmt, line_number);
  } else if (type == "PROC") {
    on_proc(*stmt);
  } else if (type == "PEND") {
    on_pend();
  } else if (type == "SET") {
    on_set(*stmt);
  } else if (type == "EXPORT") {
    on_export(*stmt);
  } else if (type == "JCLLIB") {
    on_jcllib(*stmt);
  } else if (type == "INCLUDE") {
    on_include(*stmt);
  } else if (type == "IF" || type == "THEN" || type == "ELSE" || type == "ENDIF") {
    on_conditional(*stmt, line_number);
  } else if (type == "JES") {
    on_jes(*stmt);
  } else if (type == "OUTPUT") {
    on_output(*stmt);
  } else if (type == "UNKNOWN") {
    on_unknown(*stmt, line_number);
  } else if (type == "XMIT") {
    on_xmit(*stmt);
  }
  // NULL, COMMAND, CNTL, ENDCNTL, SCHEDULE and any other type: ignored.
}

// ---- JOB, EXEC, DD ------------------------------------------------------------

void ModelAssembly::on_job(const model::Statement& stmt, std::int64_t line_num) {
  if (job) throw errors::JCLSyntaxError("Multiple JOB statements found", line_num);
  job = record_makers::create_job_from_statement(stmt);
}

void ModelAssembly::on_exec(const model::Statement& stmt, std::int64_t line_num) {
  if (!job && !current_procedure) throw errors::JCLSyntaxError("EXEC statement before JOB statement", line_num);
  if (!record_makers::exec_has_program_spec(*stmt.parameters)) {
    throw errors::JCLSyntaxError("EXEC statement missing program or procedure", line_num);
  }
  current_step = record_makers::create_step_from_statement(stmt);
  in_joblib_concat = false;
  if (!orphaned_dds->empty()) {
    for (const auto& dd : *orphaned_dds) current_step->add_dd(dd);
    orphaned_dds = model::fresh<model::DDList>();
  }
  attach_item(current_step);
}

// A new step or outermost-at-this-point IF block goes to the receiving branch
// of the innermost open block, else the open procedure, else the job.
void ModelAssembly::attach_item(const model::ModelItemPtr& item) {
  if (!conditional_stack.empty()) {
    const auto& [block, branch] = conditional_stack.back();
    if (branch == "THEN") {
      block->add_then_step(item);
    } else {
      block->add_else_step(item);
    }
  } else if (current_procedure) {
    current_procedure->steps->push_back(item);
  } else {
    job->add_step(item);
  }
}

void ModelAssembly::on_dd(const model::Statement& stmt, std::int64_t line_num) {
  current_dd = record_makers::create_dd_from_statement(stmt);
  const model::DDPtr& dd = current_dd;
  if (!current_step) {
    place_dd_without_step(dd);
  } else if (!is_empty_name(dd->name) && dd->name->find('.') != std::string::npos) {
    current_step->dd_overrides->set(*dd->name, dd);  // a procedure step's DD, e.g. PS1.SYSIN
  } else {
    current_step->add_dd(dd);
  }

  const model::ParamMap& params = *dd->parameters;
  bool has_star_pos = false;
  for (const auto& [key, value] : params) {
    if (utils::is_positional_key(key) && is_string_equal(value, "*")) {
      has_star_pos = true;
      break;
    }
  }
  const bool is_star_dd = is_true(params.get("*")) || has_star_pos;
  if (!is_star_dd && !params.contains("DATA")) return;
  logger.debug("inline-data block started at DD %s (line %d)", display_name(dd->name), line_num);
  const bool has_dlm = params.contains("DLM");
  open_inline_block(delimiter_of(params), is_star_dd && !has_dlm);
}

void ModelAssembly::place_dd_without_step(const model::DDPtr& dd) {
  if (is_job_level_name(dd->name) && job) {
    job->joblib_dds->push_back(dd);
    in_joblib_concat = true;
  } else if (is_empty_name(dd->name) && in_joblib_concat && job) {
    job->joblib_dds->push_back(dd);  // a data set concatenated to the one before
  } else {
    in_joblib_concat = false;
    orphaned_dds->push_back(dd);  // adopted by the next EXEC, or reported by finish
  }
}

// ---- IF / THEN / ELSE / ENDIF ----------------------------------------------------

void ModelAssembly::on_conditional(const model::Statement& stmt, std::int64_t line_num) {
  const std::string& type = stmt.type;
  if (type == "IF") {
    // An IF before the JOB statement and outside a procedure is dropped.
    if (model::Job* owner = recording_job()) open_if_block(stmt, *owner);
    return;
  }
  if (conditional_stack.empty()) {
    warn_unmatched(type, line_num);
  } else if (type == "ENDIF") {
    conditional_stack.pop_back();
  } else {
    conditional_stack.back().second = type;  // "THEN" or "ELSE"
  }
}

void ModelAssembly::open_if_block(const model::Statement& stmt, model::Job& owner) {
  auto block = model::fresh<model::ConditionalBlock>();
  block->condition = condition_text(stmt);
  block->condition_ast = condition_parser::parse_condition(block->condition);
  block->line_number = stmt.line_number;
  owner.add_conditional(block);
  attach_item(block);
  conditional_stack.emplace_back(block, "THEN");
}

void ModelAssembly::warn_unmatched(std::string_view word, std::int64_t line_num) {
  warnings_sink()->push_back(line_warning(line_num, std::string(word) + " with no matching IF; ignored"));
}

// ---- PROC, PEND, SET, EXPORT, JCLLIB, INCLUDE --------------------------------------

void ModelAssembly::on_proc(const model::Statement& stmt) {
  auto proc = model::fresh<model::Procedure>();
  proc->name = is_empty_name(stmt.name) ? std::string("UNNAMED") : *stmt.name;
  proc->parameters = stmt.parameters;
  proc->line_number = stmt.line_number;
  current_procedure = proc;
  if (job) {
    job->add_procedure(proc);
  } else {
    pending_procedures->push_back(proc);
  }
  current_step = nullptr;
}

void ModelAssembly::on_pend() {
  current_procedure = nullptr;
  current_step = nullptr;
}

void ModelAssembly::on_set(const model::Statement& stmt) {
  model::Job* owner = recording_job();
  if (!owner) return;
  for (const auto& [key, value] : *stmt.parameters) {
    if (!utils::is_positional_key(key)) {
      // A list value is recorded as written; symbols substitute as text.
      add_symbol(*owner, key, operand_text(value), stmt.line_number, substitution_budget);
      continue;
    }
    const auto* entry = std::get_if<std::string>(&value);
    if (!entry) continue;
    const auto eq = entry->find('=');
    if (eq == std::string::npos) continue;  // a positional without "=" names nothing
    const std::string_view whole(*entry);
    add_symbol(*owner, std::string(text::strip(whole.substr(0, eq))), text::strip(whole.substr(eq + 1)),
               stmt.line_number, substitution_budget);
  }
}

void ModelAssembly::on_export(const model::Statement& stmt) {
  model::Job* owner = recording_job();
  if (!owner) return;
  const model::ParamValue* symlist = stmt.parameters->get("SYMLIST");
  if (!symlist) return;
  for (auto& name : symlist_names(*symlist)) owner->exported_symbols->add(std::move(name));
}

void ModelAssembly::on_jcllib(const model::Statement& stmt) {
  model::Job* owner = recording_job();
  if (!owner) return;
  const model::ParamValue* order = stmt.parameters->get("ORDER");
  if (!order) return;
  model::StringList& libraries = *owner->jcllib_order;
  if (const auto* list = std::get_if<std::vector<std::string>>(order)) {
    libraries.insert(libraries.end(), list->begin(), list->end());
    return;
  }
  const auto inner = text::strip_chars(std::get<std::string>(*order), "()");
  for (const auto piece : text::split_on(inner, ",")) libraries.emplace_back(text::strip(piece));
}

void ModelAssembly::on_include(const model::Statement& stmt) {
  model::Job* owner = recording_job();
  if (!owner) return;
  const model::ParamValue* member = stmt.parameters->get("MEMBER");
  if (!is_true(member)) member = stmt.parameters->get(utils::positional_key(0));
  if (is_true(member)) owner->includes->push_back(operand_text(*member));
}

// ---- JES, OUTPUT, XMIT, unknown, comment lines ----------------------------------------

void ModelAssembly::on_jes(const model::Statement& stmt) {
  const std::string raw = reserved_text(stmt, "_raw");
  const std::string name = stmt.name.value_or("");
  std::string statement_text(text::strip("/*" + name + " " + raw));
  model::JESPtr typed = spool_controls::parse_jes_control(name, raw, stmt.line_number);
  if (auto xmit = std::dynamic_pointer_cast<spool_controls::XmitStatement>(typed)) {
    // The transmitted job follows, up to the DLM value or "/*": data of this
    // statement, never JCL of the job that sends it.
    std::string delimiter = xmit->dlm.value_or("/*");
    if (delimiter.size() >= 2 && text::starts_with(delimiter, "'") && text::ends_with(delimiter, "'")) {
      delimiter = delimiter.substr(1, delimiter.size() - 2);
    }
    open_inline_block(delimiter, false);
    open_xmit_ = std::move(xmit);
  }
  if (job) {
    job->spool_controls->push_back(std::move(statement_text));
    if (typed) job->jes_typed_statements->push_back(std::move(typed));
  } else {
    pending_spool_controls->push_back(std::move(statement_text));
    if (typed) pending_jes_typed->push_back(std::move(typed));
  }
}

void ModelAssembly::handle_comment_line(std::string_view line, std::int64_t line_number) {
  if (!job || !text::starts_with(text::strip(line), "//*")) return;
  if (model::JESPtr typed = spool_controls::parse_jes3_route_xeq(line, line_number)) {
    job->jes_typed_statements->push_back(std::move(typed));
  }
}

void ModelAssembly::on_output(const model::Statement& stmt) {
  if (job) job->output_statements->push_back(model::OutputStatement::from_statement(stmt));
}

void ModelAssembly::on_xmit(const model::Statement& stmt) {
  if (current_step) {
    auto dd = model::fresh<model::DDStatement>();
    dd->name = is_empty_name(stmt.name) ? std::string("XMIT") : *stmt.name;
    dd->parameters = stmt.parameters;
    dd->line_number = stmt.line_number;
    current_dd = dd;
    current_step->add_dd(dd);
  } else {
    current_dd = nullptr;  // no step: the block is read and dropped
  }
  // Transmitted data holds "//" cards of another job, so the block ends only
  // at its own delimiter, never at a "//" line and never at one left over
  // from an earlier in-stream DD.
  open_inline_block(delimiter_of(*stmt.parameters), false);
}

void ModelAssembly::on_unknown(const model::Statement& stmt, std::int64_t line_num) {
  const std::string word = reserved_text(stmt, "_statement_type");
  logger.debug("unknown statement type %r at line %d; ignoring", word, line_num);
  warnings_sink()->push_back(line_warning(line_num, "unrecognized statement type '" + word + "' ignored"));
}

// ---- finish -----------------------------------------------------------------------

model::JobPtr ModelAssembly::finish() {
  if (in_inline_data && !inline_data_lines->empty()) store_inline_data();
  model::JobPtr result = job;
  if (!result) {
    if (pending_procedures->empty()) throw errors::JCLSyntaxError("No JOB statement found", 0);
    // A source of procedures without a JOB statement.
    result = procedure_source_ ? procedure_source_ : procedure_source_job();
    for (const auto& proc : *pending_procedures) result->add_procedure(proc);
  }
  model::StringList& warnings = *result->warnings;
  warnings.insert(warnings.end(), pending_warnings->begin(), pending_warnings->end());
  result->spool_controls->insert(result->spool_controls->end(), pending_spool_controls->begin(),
                                 pending_spool_controls->end());
  result->jes_typed_statements->insert(result->jes_typed_statements->end(), pending_jes_typed->begin(),
                                       pending_jes_typed->end());
  if (!orphaned_dds->empty()) {
    std::vector<std::string> names;
    for (const auto& dd : *orphaned_dds) names.push_back(display_name(dd->name));
    warnings.push_back(
        std::to_string(orphaned_dds->size()) +
        " DD statement(s) found with no EXEC step anywhere in the job; discarded: " + text::join(names, ", "));
  }
  for (const auto& [block, branch] : conditional_stack) {
    warnings.push_back(line_warning(block->line_number, "IF block has no matching ENDIF"));
  }
  return result;
}

}  // namespace tolvane::model_assembly
