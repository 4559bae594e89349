#include "tolvane/explosion.hpp"

#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "tolvane/errors.hpp"

namespace tolvane::explosion {

namespace {

// The name characters of the reference pattern: upper-case ASCII letters,
// digits, "@", "#" and "$" (no lower case: "&a" is no reference).
bool is_name_char(char c) noexcept {
  return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '@' || c == '#' || c == '$';
}

Substitution substitute_impl(std::string_view text, const SymbolLookup& lookup, const SubstituteOptions& options) {
  if (options.budget) options.budget->count_scanned(text.size());
  std::size_t amp = text.find('&');
  if (amp == std::string_view::npos) return {std::string(text), std::nullopt};
  const std::size_t limit = substitution_limit(text);
  Substitution result;
  std::string& out = result.text;
  out.reserve(text.size());
  std::size_t copied = 0;  // text before this offset is already in `out`
  while (amp != std::string_view::npos) {
    std::size_t i = amp + 1;
    if (i < text.size() && text[i] == '&') {  // "&&" is tried first, as in the pattern
      out.append(text.substr(copied, amp - copied));
      out.append(options.collapse_double_amp ? "&" : "&&");
      copied = i + 1;
      amp = text.find('&', copied);
      continue;
    }
    while (i < text.size() && is_name_char(text[i])) ++i;
    if (i == amp + 1) {  // a lone "&" matches nothing: keep scanning after it
      amp = text.find('&', amp + 1);
      continue;
    }
    const std::string_view name = text.substr(amp + 1, i - amp - 1);
    if (i < text.size() && text[i] == '.') ++i;  // the period ending a reference is part of it
    const std::string* value = lookup(name);
    if (options.budget) options.budget->count_lookup();
    if (!value && !options.allow_undefined) throw errors::JCLValidationError("undefined symbol &" + std::string(name));
    // What the text would hold with this value in and the rest as written.
    if (value && out.size() + (amp - copied) + value->size() + (text.size() - i) > limit) {
      result.stopped_at = std::string(name);
      break;  // this reference and the rest stay as written
    }
    const std::size_t written = i - amp;
    if (value && options.budget && !options.budget->take(value->size() > written ? value->size() - written : 0, name)) {
      break;  // the job has gained all it may: the rest stays as written
    }
    out.append(text.substr(copied, amp - copied));
    out.append(value ? std::string_view(*value) : text.substr(amp, i - amp));
    copied = i;
    amp = text.find('&', copied);
  }
  out.append(text.substr(copied));
  return result;
}

bool has_ampersand(const std::string& text) noexcept { return text.find('&') != std::string::npos; }

bool has_ampersand(const model::ParamValue& value) noexcept {
  if (const auto* s = std::get_if<std::string>(&value)) return has_ampersand(*s);
  for (const auto& item : std::get<std::vector<std::string>>(value)) {
    if (has_ampersand(item)) return true;
  }
  return false;
}

SymbolLookup scope_lookup(const SymbolScope& scope) {
  return [&scope](std::string_view name) { return scope.lookup(name); };
}

// The first symbol left out of a value that stopped growing.
using Stop = std::optional<std::string>;

std::string substitute_text(std::string_view text, const SymbolLookup& lookup, const SubstituteOptions& options,
                            Stop& stop) {
  Substitution result = substitute_impl(text, lookup, options);
  if (result.stopped_at && !stop) stop = std::move(result.stopped_at);
  return std::move(result.text);
}

model::ParamValue substitute_value(const model::ParamValue& value, const SymbolLookup& lookup,
                                   const SubstituteOptions& options, Stop& stop) {
  if (const auto* s = std::get_if<std::string>(&value)) return substitute_text(*s, lookup, options, stop);
  const auto& items = std::get<std::vector<std::string>>(value);
  std::vector<std::string> out;
  out.reserve(items.size());
  for (const auto& item : items) out.push_back(substitute_text(item, lookup, options, stop));
  return out;
}

// The values of `params` that change, by position; `params` itself is left
// alone, so a symbol that raises leaves it as it was.
using ChangedValues = std::vector<std::pair<std::size_t, model::ParamValue>>;

// Adds job_growth_warning to `warnings` when substitution in the job has
// just stopped.
void warn_if_job_stopped(const SubstituteOptions& options, model::StringList* warnings) {
  if (!options.budget) return;
  const auto stop = options.budget->take_unreported_stop();
  if (stop && warnings) warnings->push_back(job_growth_warning(*stop));
}

ChangedValues substituted_values(const model::ParamMap& params, const SymbolLookup& lookup,
                                 const SubstituteOptions& options, model::StringList* warnings) {
  ChangedValues values;
  std::size_t index = 0;
  for (const auto& entry : params) {
    if (has_ampersand(entry.second)) {
      Stop stop;
      values.emplace_back(index, substitute_value(entry.second, lookup, options, stop));
      if (stop && warnings) warnings->push_back(growth_warning("Parameter " + entry.first, *stop));
      warn_if_job_stopped(options, warnings);
    }
    ++index;
  }
  return values;
}

void store_values(model::ParamMap& params, ChangedValues& values) {
  const auto first = params.begin();
  for (auto& [i, value] : values) (first + static_cast<std::ptrdiff_t>(i))->second = std::move(value);
}

}  // namespace

std::string growth_warning(std::string_view what, std::string_view symbol) {
  return std::string(what) + " grows past " + std::to_string(MAX_SUBSTITUTED_LENGTH) +
         " characters; substitution stopped at &" + std::string(symbol);
}

bool SubstitutionBudget::take(std::size_t added, std::string_view symbol) {
  if (stopped_) return false;
  if (added <= MAX_JOB_SUBSTITUTED_GROWTH - added_) {
    added_ += added;
    return true;
  }
  stopped_ = true;
  unreported_stop_ = std::string(symbol);
  return false;
}

std::optional<std::string> SubstitutionBudget::take_unreported_stop() { return std::exchange(unreported_stop_, {}); }

std::string job_growth_warning(std::string_view symbol) {
  return "symbols add more than " + std::to_string(MAX_JOB_SUBSTITUTED_GROWTH) +
         " characters to the job; substitution stopped at &" + std::string(symbol);
}

std::string substitute_symbols(std::string_view text, const SymbolScope& scope, const SubstituteOptions& options) {
  return substitute_impl(text, scope_lookup(scope), options).text;
}

std::string substitute_symbols(std::string_view text, const SymbolLookup& lookup, const SubstituteOptions& options) {
  return substitute_impl(text, lookup, options).text;
}

Substitution substitute_bounded(std::string_view text, const SymbolLookup& lookup, const SubstituteOptions& options) {
  return substitute_impl(text, lookup, options);
}

void substitute_dd_statement(model::DDStatement& dd, const SymbolScope& scope, bool strict, model::StringList* warnings,
                             bool collapse_double_amp, SubstitutionBudget* budget) {
  const SubstituteOptions options{!strict, collapse_double_amp, budget};
  const SymbolLookup lookup = scope_lookup(scope);
  // Everything is worked out before anything is stored, so an undefined
  // symbol under strict leaves the DD statement as it was. Values without
  // "&" are neither copied nor stored again.
  Stop stop;
  std::optional<std::string> dataset_name;
  if (dd.dataset_name && has_ampersand(*dd.dataset_name))
    dataset_name = substitute_text(*dd.dataset_name, lookup, options, stop);
  std::optional<model::ParamValue> disposition;
  if (dd.disposition && has_ampersand(*dd.disposition))
    disposition = substitute_value(*dd.disposition, lookup, options, stop);
  model::StringList messages;
  if (stop) messages.push_back(growth_warning("Value", *stop));
  warn_if_job_stopped(options, &messages);
  auto values = substituted_values(*dd.parameters, lookup, options, &messages);
  if (warnings) {
    const std::string prefix =
        "Line " + std::to_string(dd.line_number) + ": DD " + dd.name.value_or("(unnamed)") + ": ";
    for (const auto& message : messages) warnings->push_back(prefix + message);
  }

  if (dataset_name) dd.dataset_name = std::move(dataset_name);
  if (disposition) dd.disposition = std::move(disposition);
  store_values(*dd.parameters, values);
}

std::shared_ptr<model::ParamMap> substitute_parameters_dict(const model::ParamMap& params, const SymbolScope& scope,
                                                            bool strict, model::StringList* warnings,
                                                            bool collapse_double_amp, SubstitutionBudget* budget) {
  const SubstituteOptions options{!strict, collapse_double_amp, budget};
  auto values = substituted_values(params, scope_lookup(scope), options, warnings);
  auto out = std::make_shared<model::ParamMap>(params);
  store_values(*out, values);
  return out;
}

std::shared_ptr<model::ParamMap> substitute_parameters_dict(model::ParamMap&& params, const SymbolScope& scope,
                                                            bool strict, model::StringList* warnings,
                                                            bool collapse_double_amp, SubstitutionBudget* budget) {
  const SubstituteOptions options{!strict, collapse_double_amp, budget};
  auto values = substituted_values(params, scope_lookup(scope), options, warnings);
  auto out = std::make_shared<model::ParamMap>(std::move(params));
  store_values(*out, values);
  return out;
}

}  // namespace tolvane::explosion
