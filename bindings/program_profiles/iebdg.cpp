// tolvane.program_profiles.iebdg: the IEBDG profile and its patterns (as
// Python pattern objects).
#include "common.hpp"
// common.hpp first

#include <string_view>

#include "profile.hpp"
#include "tolvane/program_profiles/iebdg.hpp"

namespace {

namespace iebdg = tolvane::program_profiles::iebdg;

}  // namespace

// Publishes the IEBDG profile class first and then its three patterns, each compiled by Python's
// re from the text the core holds.
PYBIND11_MODULE(iebdg, m) {
  const tolvane::bindings::ModuleInit init;  // first: see python_boundary.hpp
  tolvane::bindings::import_module_as_attribute(m, "re");
  tolvane::bindings::import_names(m, "tolvane.program_profiles.base",
                                  {"ProgramAnalysis", "ProgramProfile", "_sysin_text"});
  // The bound analyze holds the model lock for reading and keeps the GIL; it names
  // IEBDGProfile::analyze outright, so the call is not dispatched to an override.
  tolvane::bindings::bind_profile<iebdg::IEBDGProfile>(m, "IEBDGProfile");
  // Compiled during the import: text that Python's re cannot parse would make the whole module
  // fail to load.
  m.attr("_RE_DSD") =
      tolvane::bindings::compiled_pattern(iebdg::DSD_PATTERN, tolvane::regex::IGNORECASE | tolvane::regex::MULTILINE);
  m.attr("_RE_FD") =
      tolvane::bindings::compiled_pattern(iebdg::FD_PATTERN, tolvane::regex::IGNORECASE | tolvane::regex::MULTILINE);
  m.attr("_RE_CREATE") = tolvane::bindings::compiled_pattern(iebdg::CREATE_PATTERN,
                                                             tolvane::regex::IGNORECASE | tolvane::regex::MULTILINE);
}
