/*
 * Gathers a step's control text and PARM as plain strings for the profiles. The SYSIN reader walks
 * the DD list in order, since a concatenation is known only by position, while both PARM readers
 * share one template and differ just in the conversion applied to each item.
 */
#include "tolvane/program_profiles/base.hpp"

#include <variant>

#include "tolvane/text.hpp"

namespace tolvane::program_profiles::base {

std::optional<std::string> sysin_text(const model::Step& step) {
  const auto& dds = *step.dd_statements;
  const model::DDPtr sysin = step.get_dd(std::string("SYSIN"));
  if (!sysin) return std::nullopt;
  // Position matters here, so the statement found by name is located again by pointer identity.
  std::size_t i = 0;
  while (i < dds.size() && dds[i] != sysin) ++i;
  std::vector<std::string> parts;
  // The SYSIN statement, then the unnamed statements concatenated to it.
  for (std::size_t k = i; k < dds.size(); ++k) {
    const model::DDStatement& dd = *dds[k];
    // The k > i test exempts SYSIN itself, whose own name would otherwise end the loop at once.
    if (k > i && dd.name && !dd.name->empty()) break;
    if (dd.inline_data) parts.push_back(*dd.inline_data);
  }
  if (parts.empty()) return std::nullopt;
  return text::join(parts, "\n");
}

namespace {

std::string unquoted(std::string_view value) {
  // The length test keeps a lone apostrophe, which is both front and back, from being stripped as
  // a pair.
  if (value.size() < 2 || value.front() != '\'' || value.back() != '\'') return std::string(value);
  return text::replace_all(value.substr(1, value.size() - 2), "''", "'");
}

template <class Convert>
std::string parm_text(const model::Step& step, std::string_view separator, Convert convert) {
  const model::ParamValue* raw = step.parameters->get("PARM");
  if (!raw) return {};
  if (const auto* items = std::get_if<std::vector<std::string>>(raw)) {
    std::vector<std::string> converted;
    converted.reserve(items->size());
    // Items are converted before joining, so apostrophes are judged per item and not across the
    // joined text.
    for (const std::string& item : *items) converted.push_back(convert(item));
    return text::join(converted, separator);
  }
  return convert(std::get<std::string>(*raw));
}

}  // namespace

std::string held_parm(const model::Step& step, std::string_view separator) {
  return parm_text(step, separator, [](std::string_view item) { return std::string(item); });
}

std::string received_parm(const model::Step& step, std::string_view separator) {
  return parm_text(step, separator, unquoted);
}

}  // namespace tolvane::program_profiles::base
