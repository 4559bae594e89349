// parse_jcl on arbitrary bytes, decoded as files are. JCL errors are
// expected outcomes; anything else escaping is a finding.
#include <string_view>

#include "tolvane/errors.hpp"
#include "tolvane/parser.hpp"
#include "tolvane/utils.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text = tolvane::utils::decode_with_fallback({reinterpret_cast<const char*>(data), size});
  tolvane::parser::ParseOptions options;
  options.proc_base_path = "/nonexistent/tolvane-fuzz";  // built-in procedures only
  for (const bool strict : {false, true}) {
    try {
      (void)tolvane::parser::parse_jcl_text(text, strict, options);
    } catch (const tolvane::errors::JCLError&) {
    }
  }
  return 0;
}
