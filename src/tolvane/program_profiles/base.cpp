#include "tolvane/program_profiles/base.hpp"

#include "tolvane/text.hpp"

namespace tolvane::program_profiles::base {

std::optional<std::string> sysin_text(const model::Step& step) {
  const auto& dds = *step.dd_statements;
  const model::DDPtr sysin = step.get_dd(std::string("SYSIN"));
  if (!sysin) return std::nullopt;
  std::size_t i = 0;
  while (i < dds.size() && dds[i] != sysin) ++i;
  std::vector<std::string> parts;
  // The SYSIN statement, then the unnamed statements concatenated to it.
  for (std::size_t k = i; k < dds.size(); ++k) {
    const model::DDStatement& dd = *dds[k];
    if (k > i && dd.name && !dd.name->empty()) break;
    if (dd.inline_data) parts.push_back(*dd.inline_data);
  }
  if (parts.empty()) return std::nullopt;
  return text::join(parts, "\n");
}

}  // namespace tolvane::program_profiles::base
