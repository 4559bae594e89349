// tolvane.program_profiles.sort: the sort program profile and its statement
// patterns.
#include "common.hpp"
// common.hpp first

#include <string_view>

#include "profile.hpp"
#include "tolvane/program_profiles/sort.hpp"

namespace {

namespace sort = tolvane::program_profiles::sort;
using tolvane::bindings::bind_profile;

}  // namespace

// Binds the sort profile and then compiles six statement patterns from the core's text for Python
// to use. These are plain module attributes: replacing one does not touch the core's constant.
PYBIND11_MODULE(sort, m) {
  const tolvane::bindings::ModuleInit init;  // first: see python_boundary.hpp
  tolvane::bindings::import_module_as_attribute(m, "re");
  tolvane::bindings::import_names(m, "tolvane.program_profiles.base",
                                  {"ProgramProfile", "ProgramAnalysis", "_sysin_text"});
  // SortProfile must be constructible without arguments, both for Python callers and because
  // bind_profile makes one to read its program names.
  bind_profile<sort::SortProfile>(m, "SortProfile");

  // All six are compiled with IGNORECASE alone, re flag value 2, so a ^ would match only at the
  // start of the text and a $ only at its end or before a final newline.
  m.attr("_RE_SORT_FIELDS") = tolvane::bindings::compiled_pattern(sort::RE_SORT_FIELDS, tolvane::regex::IGNORECASE);
  m.attr("_RE_INCLUDE") = tolvane::bindings::compiled_pattern(sort::RE_INCLUDE, tolvane::regex::IGNORECASE);
  m.attr("_RE_OMIT") = tolvane::bindings::compiled_pattern(sort::RE_OMIT, tolvane::regex::IGNORECASE);
  m.attr("_RE_INREC") = tolvane::bindings::compiled_pattern(sort::RE_INREC, tolvane::regex::IGNORECASE);
  m.attr("_RE_OUTREC") = tolvane::bindings::compiled_pattern(sort::RE_OUTREC, tolvane::regex::IGNORECASE);
  m.attr("_RE_MERGE") = tolvane::bindings::compiled_pattern(sort::RE_MERGE, tolvane::regex::IGNORECASE);
}
