#include "tolvane/dataset_lifecycle.hpp"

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

}  // namespace tolvane::dataset_lifecycle
