#include "tolvane/record_makers.hpp"

#include "tolvane/explosion.hpp"
#include "tolvane/text.hpp"
#include "tolvane/utils.hpp"

namespace tolvane::record_makers {

namespace {

const std::string& first_positional_key() {
  static const std::string key = utils::positional_key(0);
  return key;
}

// Removes the entry under `key` from `params` and returns its value.
std::optional<model::ParamValue> take(model::ParamMap& params, std::string_view key) {
  auto it = params.find(key);
  if (it == params.end()) return std::nullopt;
  model::ParamValue value = std::move(it->second);
  params.erase(it);
  return value;
}

std::optional<std::string> text_under(const model::ParamMap& params, std::string_view key) {
  const model::ParamValue* value = params.get(key);
  if (!value) return std::nullopt;
  return operand_text(*value);
}

}  // namespace

const regex::Regex& set_symbol_pattern() {
  static const regex::Regex pattern(SET_SYMBOL_PATTERN);
  return pattern;
}

std::string resolve_set_value(std::string_view value, const model::StringMap& known_symbols,
                              std::optional<std::string>* stopped_at, explosion::SubstitutionBudget* budget) {
  if (value.find('&') == std::string_view::npos) return std::string(value);
  // The result's length is the value's plus what each replacement added.
  const std::size_t limit = explosion::substitution_limit(value);
  std::size_t length = value.size();
  bool stopped = false;
  return set_symbol_pattern().sub(value, [&](const regex::Match& m) {
    const std::string_view written = *m.group(0);
    const auto name = m.group(1);
    const std::string* known = name && !stopped ? known_symbols.get(*name) : nullptr;
    if (known && length - written.size() + known->size() > limit) {
      stopped = true;
      if (stopped_at) *stopped_at = std::string(*name);
      known = nullptr;
    }
    const std::size_t added = known && known->size() > written.size() ? known->size() - written.size() : 0;
    if (known && budget && !budget->take(added, *name)) {
      stopped = true;
      known = nullptr;
    }
    if (!known) return std::string(written);  // "&&", unknown and later references stay as written
    length = length - written.size() + known->size();
    return *known;
  });
}

namespace {

bool is_symbol_name_char(char c) noexcept {
  return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '@' || c == '#' || c == '$';
}

// The search of the SET pattern in a text that needs no UTF-8 check: "&&"
// is passed over, a lone "&" matches nothing, "&" and a name is a reference.
bool has_reference_in_ascii(std::string_view value) noexcept {
  std::size_t amp = value.find('&');
  while (amp != std::string_view::npos && amp + 1 < value.size()) {
    const char next = value[amp + 1];
    if (is_symbol_name_char(next)) return true;
    amp = value.find('&', next == '&' ? amp + 2 : amp + 1);
  }
  return false;
}

}  // namespace

bool has_unresolved_symbol_ref(std::string_view value) {
  if (value.find('&') == std::string_view::npos) return false;
  if (text::is_ascii(value)) return has_reference_in_ascii(value);
  // The first reference answers; no match is empty, so each search goes on
  // where the last match ended.
  const regex::Subject subject(value);
  std::size_t pos = 0;
  while (const auto m = set_symbol_pattern().search(subject, pos)) {
    if (m->group(1)) return true;
    pos = m->end();
  }
  return false;
}

bool exec_has_program_spec(const model::ParamMap& parameters) {
  if (parameters.contains("PGM") || parameters.contains("PROC")) return true;
  for (const auto& [key, value] : parameters) {
    if (utils::is_positional_key(key)) return true;
  }
  return false;
}

std::string operand_text(const model::ParamValue& value) {
  if (const auto* s = std::get_if<std::string>(&value)) return *s;
  std::string out = "(";
  out += text::join(std::get<std::vector<std::string>>(value), ",");
  out += ')';
  return out;
}

model::JobPtr create_job_from_statement(const model::Statement& stmt) {
  auto params = std::make_shared<model::ParamMap>(*stmt.parameters);
  std::optional<std::string> accounting;
  if (auto value = take(*params, first_positional_key())) {
    // Positional operands arrive as strings (HOST.md R9); a list made by
    // other code is joined so that it reads as the written operand would.
    std::string written;
    if (auto* s = std::get_if<std::string>(&*value)) {
      written = std::move(*s);
    } else {
      written = text::join(std::get<std::vector<std::string>>(*value), ",");
    }
    accounting = std::string(text::strip_chars(written, "()"));
  }
  auto job = model::fresh<model::Job>();
  job->name = stmt.name;
  job->parameters = std::move(params);
  job->accounting_info = std::move(accounting);
  job->line_number = stmt.line_number;
  return job;
}

model::StepPtr create_step_from_statement(const model::Statement& stmt) {
  model::ParamMap& params = *stmt.parameters;
  std::optional<std::string> program;
  std::optional<std::string> procedure;
  if (auto pgm = take(params, "PGM")) {
    program = operand_text(*pgm);
  } else if (auto proc = take(params, "PROC")) {
    procedure = operand_text(*proc);
  } else if (auto first = take(params, first_positional_key())) {
    std::string name = operand_text(*first);
    if (name.find_first_of("./") != std::string::npos) {
      program = std::move(name);
    } else {
      procedure = std::move(name);
    }
  }
  auto step = model::fresh<model::Step>();
  step->name = stmt.name;
  step->program = std::move(program);
  step->procedure = std::move(procedure);
  step->parameters = stmt.parameters;
  step->line_number = stmt.line_number;
  return step;
}

model::DDPtr create_dd_from_statement(const model::Statement& stmt) {
  auto dd = model::fresh<model::DDStatement>();
  dd->name = stmt.name;
  // DSNAME is the long form of DSN; the parameters keep the keyword as written.
  dd->dataset_name = text_under(*stmt.parameters, "DSN");
  if (!dd->dataset_name) dd->dataset_name = text_under(*stmt.parameters, "DSNAME");
  if (const model::ParamValue* disp = stmt.parameters->get("DISP")) dd->disposition = *disp;
  dd->parameters = stmt.parameters;
  dd->line_number = stmt.line_number;
  return dd;
}

}  // namespace tolvane::record_makers
