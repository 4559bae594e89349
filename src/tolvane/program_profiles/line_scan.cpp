/*
 * Rewrites the head of a line-anchored pattern so that a search passes each run of white space
 * only once.
 */
#include "tolvane/program_profiles/line_scan.hpp"

#include <stdexcept>

namespace tolvane::program_profiles::line_scan {

std::string skipping_blank_runs(std::string_view pattern) {
  constexpr std::string_view kLead = R"(^\s*)";
  if (pattern.substr(0, kLead.size()) != kLead) {
    throw std::invalid_argument("pattern does not begin with ^\\s*: " + std::string(pattern));
  }
  // `^\s*(\w+)` becomes `^\s*+(*SKIP)(\w+)`.
  return R"(^\s*+(*SKIP))" + std::string(pattern.substr(kLead.size()));
}

}  // namespace tolvane::program_profiles::line_scan
