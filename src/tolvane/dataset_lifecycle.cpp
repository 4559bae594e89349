#include "tolvane/dataset_lifecycle.hpp"

#include <unordered_map>

#include "tolvane/text.hpp"

namespace tolvane::dataset_lifecycle {

namespace {

std::vector<std::string> disposition_items(const model::ParamValue& value) {
  if (const auto* items = std::get_if<std::vector<std::string>>(&value)) return *items;
  std::string_view s = text::strip(std::get<std::string>(value));
  if (s.size() >= 2 && s.front() == '(' && s.back() == ')') s = s.substr(1, s.size() - 2);
  std::vector<std::string> out;
  for (auto part : text::split_on(s, ",")) out.emplace_back(part);
  return out;
}

bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (const char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// "(+n)", "(-n)" or "(0)" at the end: a relative generation of a data set group.
bool ends_in_generation(std::string_view name) {
  if (name.empty() || name.back() != ')') return false;
  const auto open = name.rfind('(');
  if (open == std::string_view::npos) return false;
  const std::string_view inside = name.substr(open + 1, name.size() - open - 2);
  if (inside == "0") return true;
  return (text::starts_with(inside, "+") || text::starts_with(inside, "-")) && all_digits(inside.substr(1));
}

// The data set a name stands for: upper-cased, a trailing "(member)" removed.
std::string dataset_key(std::string_view name) {
  if (!name.empty() && name.back() == ')') {
    if (const auto open = name.rfind('('); open != std::string_view::npos) name = name.substr(0, open);
  }
  return text::upper(name);
}

std::string step_label(const model::Step& step) {
  return step.name && !step.name->empty() ? *step.name : std::string("(unnamed)");
}

}  // namespace

DispTokens parse_disp_tokens(const std::optional<model::ParamValue>& disposition) {
  DispTokens tokens;
  if (!disposition) return tokens;
  if (const auto* s = std::get_if<std::string>(&*disposition); s && s->empty()) return tokens;
  const auto items = disposition_items(*disposition);
  for (std::size_t i = 0; i < items.size() && i < 3; ++i) {
    std::string item = text::upper(text::strip(items[i]));
    if (!item.empty()) tokens[i] = std::move(item);
  }
  if (!tokens[0] && (tokens[1] || tokens[2])) tokens[0] = "NEW";
  return tokens;
}

std::string action_from_disp(std::string_view status) {
  const std::string upper = text::upper(status);
  if (upper == "NEW") return "ALLOCATE";
  if (upper == "SHR") return "OPEN_SHARED";
  if (upper == "OLD") return "OPEN_EXCLUSIVE";
  if (upper == "MOD") return "EXTEND";
  return "UNKNOWN";
}

std::vector<errors::ValidationError> validate_dataset_lifecycle(const model::Job& job) {
  std::vector<errors::ValidationError> findings;
  std::unordered_map<std::string, std::string> deleted_by;  // data set key -> step label
  model::for_each_execution_step(*job.steps, [&](const model::StepPtr& step) {
    // A disposition takes effect when its step ends: the step's own later DD
    // statements still see the data set.
    std::unordered_map<std::string, std::string> deleted_here;
    for (const auto& dd : *step->dd_statements) {
      if (!dd->dataset_name || dd->dataset_name->empty()) continue;
      const std::string& name = *dd->dataset_name;
      if (text::starts_with(name, "*.") || ends_in_generation(name)) continue;
      const std::string key = dataset_key(name);
      const auto tokens = parse_disp_tokens(dd->disposition);
      const auto& status = tokens[0];
      const auto& normal = tokens[1];
      // No DISP status is NEW, the JCL default: the DD statement makes the data set.
      const bool is_new = !status || *status == "NEW";
      if (const auto it = deleted_by.find(key); it != deleted_by.end()) {
        if (!is_new) {
          findings.push_back(
              {"Dataset " + name + " referenced in step " + step_label(*step) + " after deletion in step " + it->second,
               errors::ErrorType::SEMANTIC_ERROR, errors::ErrorSeverity::WARNING, dd->line_number});
        }
        deleted_by.erase(it);  // one finding per deletion; a NEW allocation starts afresh
      }
      if (normal && *normal == "DELETE") deleted_here[key] = step_label(*step);
    }
    for (auto& [key, label] : deleted_here) deleted_by[key] = std::move(label);
  });
  return findings;
}

}  // namespace tolvane::dataset_lifecycle
