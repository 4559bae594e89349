// Line-anchored profile patterns in the form the scans run them.
#pragma once

#include <string>
#include <string_view>

namespace tolvane::program_profiles::line_scan {

// `pattern`, a multi-line pattern that begins with `^\s*` followed by an item
// that cannot match white space, with `\s*+(*SKIP)` for that `\s*`. Every
// line start inside one run of white space reaches the same first word, so
// after a miss the search goes on behind the run instead of trying each of
// its line starts again: a long run of blank lines would otherwise make a
// scan quadratic. The matches are those of `pattern`.
// Throws std::invalid_argument for a pattern that does not begin with `^\s*`.
std::string skipping_blank_runs(std::string_view pattern);

}  // namespace tolvane::program_profiles::line_scan
