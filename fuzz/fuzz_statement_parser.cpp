// The statement parser on one arbitrary merged statement.
#include <string_view>

#include "tolvane/statement_parser.hpp"
#include "tolvane/utils.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text = tolvane::utils::decode_with_fallback({reinterpret_cast<const char*>(data), size});
  (void)tolvane::statement_parser::parse_statement(text, 1);
  return 0;
}
