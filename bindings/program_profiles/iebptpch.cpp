// tolvane.program_profiles.iebptpch: the IEBPTPCH profile and its patterns
// (as Python pattern objects).
#include "common.hpp"
// common.hpp first

#include <string_view>

#include "profile.hpp"
#include "tolvane/program_profiles/iebptpch.hpp"

namespace {

namespace iebptpch = tolvane::program_profiles::iebptpch;

}  // namespace

// Exposes the IEBPTPCH profile with the names it shares with base, then four patterns as
// attributes of the module. All of it is set up once, during the import, and the patterns are
// separate Python objects made from the core's text.
PYBIND11_MODULE(iebptpch, m) {
  const tolvane::bindings::ModuleInit init;  // first: see python_boundary.hpp
  // The attribute takes the module's name as given, here m.re; a dotted name would become one
  // attribute with a dot in it.
  tolvane::bindings::import_module_as_attribute(m, "re");
  // Binds the same objects that base holds under these names; rebinding one here leaves base's own
  // attribute alone.
  tolvane::bindings::import_names(m, "tolvane.program_profiles.base",
                                  {"ProgramAnalysis", "ProgramProfile", "_sysin_text"});
  tolvane::bindings::bind_profile<iebptpch::IEBPTPCHProfile>(m, "IEBPTPCHProfile");
  // The core's flag bits are tested one by one and replaced by re's values, so the two sets need
  // not use the same numbers.
  m.attr("_RE_MODE") = tolvane::bindings::compiled_pattern(iebptpch::MODE_PATTERN,
                                                           tolvane::regex::IGNORECASE | tolvane::regex::MULTILINE);
  m.attr("_RE_MEMBER") = tolvane::bindings::compiled_pattern(iebptpch::MEMBER_PATTERN,
                                                             tolvane::regex::IGNORECASE | tolvane::regex::MULTILINE);
  m.attr("_RE_TITLE") = tolvane::bindings::compiled_pattern(iebptpch::TITLE_PATTERN,
                                                            tolvane::regex::IGNORECASE | tolvane::regex::MULTILINE);
  m.attr("_RE_RECORD") = tolvane::bindings::compiled_pattern(iebptpch::RECORD_PATTERN,
                                                             tolvane::regex::IGNORECASE | tolvane::regex::MULTILINE);
}
