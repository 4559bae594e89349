// A profile's pattern constant as Python sees it: re.compile of the core's
// pattern text, with the re flags that match the core's regex flags.
#pragma once

#include "common.hpp"
// common.hpp first

#include <cstdint>
#include <string_view>

#include "tolvane/regex.hpp"

namespace tolvane::bindings {

inline py::object compiled_pattern(std::string_view pattern, std::uint32_t flags) {
  const py::module_ re = py::module_::import("re");
  int re_flags = 0;
  if (flags & regex::IGNORECASE) re_flags |= re.attr("IGNORECASE").cast<int>();
  if (flags & regex::MULTILINE) re_flags |= re.attr("MULTILINE").cast<int>();
  return re.attr("compile")(py::str(pattern.data(), pattern.size()), re_flags);
}

}  // namespace tolvane::bindings
