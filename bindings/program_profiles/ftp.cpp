// tolvane.program_profiles.ftp: the batch FTP profile.
#include "common.hpp"
// common.hpp first
#include "profile.hpp"
#include "tolvane/program_profiles/ftp.hpp"

namespace {

namespace ftp = tolvane::program_profiles::ftp;

}  // namespace

// Gives Python the FTP profile and, beside it, the names and patterns that go with it; the four
// patterns are compiled from the core's text during the import. Rebinding one of them from Python
// leaves the core's constant as it was.
PYBIND11_MODULE(ftp, m) {
  const tolvane::bindings::ModuleInit init;  // first: see python_boundary.hpp
  tolvane::bindings::import_module_as_attribute(m, "re");
  // Each name is read from base at once, so one missing there fails this import.
  tolvane::bindings::import_names(m, "tolvane.program_profiles.base",
                                  {"ProgramAnalysis", "ProgramProfile", "_sysin_text"});
  py::module_::import("tolvane.model");
  m.attr("_RE_OPEN") =
      tolvane::bindings::compiled_pattern(ftp::RE_OPEN, tolvane::regex::IGNORECASE | tolvane::regex::MULTILINE);
  m.attr("_RE_USER") =
      tolvane::bindings::compiled_pattern(ftp::RE_USER, tolvane::regex::IGNORECASE | tolvane::regex::MULTILINE);
  m.attr("_RE_TRANSFER") =
      tolvane::bindings::compiled_pattern(ftp::RE_TRANSFER, tolvane::regex::IGNORECASE | tolvane::regex::MULTILINE);
  m.attr("_RE_MODE") =
      tolvane::bindings::compiled_pattern(ftp::RE_MODE, tolvane::regex::IGNORECASE | tolvane::regex::MULTILINE);
  // Makes a temporary FTPProfile to read its names into the frozenset program_names, so a name
  // listed twice appears there once.
  tolvane::bindings::bind_profile<ftp::FTPProfile>(m, "FTPProfile");
}
