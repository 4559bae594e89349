// tolvane.program_profiles.ftp: the batch FTP profile.
#include "common.hpp"
// common.hpp first
#include "profile.hpp"
#include "tolvane/program_profiles/ftp.hpp"

namespace {

namespace ftp = tolvane::program_profiles::ftp;

// The pattern as Python's re compiles it, case-insensitive and multi-line.
py::object compiled(std::string_view pattern) {
  const py::module_ re = py::module_::import("re");
  return re.attr("compile")(py::str(pattern.data(), pattern.size()),
                            re.attr("IGNORECASE").attr("__or__")(re.attr("MULTILINE")));
}

}  // namespace

PYBIND11_MODULE(ftp, m) {
  py::module_::import("tolvane.model");
  m.attr("_RE_OPEN") = compiled(ftp::RE_OPEN);
  m.attr("_RE_USER") = compiled(ftp::RE_USER);
  m.attr("_RE_TRANSFER") = compiled(ftp::RE_TRANSFER);
  m.attr("_RE_MODE") = compiled(ftp::RE_MODE);
  tolvane::bindings::bind_profile<ftp::FTPProfile>(m, "FTPProfile");
}
