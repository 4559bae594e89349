// tolvane.program_profiles.iehlist: the IEHLIST profile and its patterns (as
// Python pattern objects).
#include "common.hpp"
// common.hpp first

#include <string_view>

#include "profile.hpp"
#include "tolvane/program_profiles/iehlist.hpp"

namespace {

namespace iehlist = tolvane::program_profiles::iehlist;

}  // namespace

// Makes the IEHLIST profile available to Python together with three patterns, one for each
// statement constant it takes from the core. The class comes first, but the patterns do not depend
// on it.
PYBIND11_MODULE(iehlist, m) {
  const tolvane::bindings::ModuleInit init;  // first: see python_boundary.hpp
  tolvane::bindings::import_module_as_attribute(m, "re");
  tolvane::bindings::import_names(m, "tolvane.program_profiles.base",
                                  {"ProgramAnalysis", "ProgramProfile", "_sysin_text"});
  // Held by shared_ptr, as ProgramProfile is; pybind11 rejects a derived class with the default
  // holder under a base with another one.
  tolvane::bindings::bind_profile<iehlist::IEHLISTProfile>(m, "IEHLISTProfile");
  // IGNORECASE lets lower-case statements match, and MULTILINE lets a ^ match after each newline,
  // not just at the start of the text.
  m.attr("_RE_LISTVTOC") = tolvane::bindings::compiled_pattern(iehlist::LISTVTOC_PATTERN,
                                                               tolvane::regex::IGNORECASE | tolvane::regex::MULTILINE);
  m.attr("_RE_LISTPDS") = tolvane::bindings::compiled_pattern(iehlist::LISTPDS_PATTERN,
                                                              tolvane::regex::IGNORECASE | tolvane::regex::MULTILINE);
  m.attr("_RE_LISTDG") = tolvane::bindings::compiled_pattern(iehlist::LISTDG_PATTERN,
                                                             tolvane::regex::IGNORECASE | tolvane::regex::MULTILINE);
}
