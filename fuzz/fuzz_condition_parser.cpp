// The IF condition parser on arbitrary text.
#include <string_view>

#include "tolvane/condition_parser.hpp"
#include "tolvane/utils.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text = tolvane::utils::decode_with_fallback({reinterpret_cast<const char*>(data), size});
  (void)tolvane::condition_parser::parse_condition(text);
  return 0;
}
