// Continuation merging on arbitrary lines.
#include <string_view>
#include <vector>

#include "tolvane/card_merge.hpp"
#include "tolvane/text.hpp"
#include "tolvane/utils.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text = tolvane::utils::decode_with_fallback({reinterpret_cast<const char*>(data), size});
  // The lines are views into text, which must therefore stay alive and unchanged until the merge
  // below has returned.
  const std::vector<std::string_view> lines = tolvane::text::split_on(text, "\n");
  const tolvane::card_merge::ContinuationLineHandler handler;
  (void)handler.merge_continuation_lines(lines);
  return 0;
}
