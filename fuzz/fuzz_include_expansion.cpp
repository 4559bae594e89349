// INCLUDE expansion of arbitrary bytes, decoded as files are, and the parse
// of the text it gives. The input holds the job and, after it, the members
// it may include: a line "@@NAME" starts member NAME, which runs to the next
// such line. A member including itself and an expansion past its budget are
// JCL errors, expected outcomes; anything else escaping is a finding.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tolvane/errors.hpp"
#include "tolvane/member_splice.hpp"
#include "tolvane/parser.hpp"
#include "tolvane/text.hpp"
#include "tolvane/utils.hpp"

namespace {

namespace ms = tolvane::member_splice;

constexpr std::string_view kMemberMark = "@@";
// The parse of a larger expansion would take seconds of every run under the
// sanitizers; the parse of large texts has its own tests.
constexpr std::size_t kMaxParsedExpansion = std::size_t{1} << 20;

struct FuzzedSource {
  std::string job;
  std::vector<std::pair<std::string, std::optional<std::string>>> members;
};

FuzzedSource split_members(std::string_view text) {
  FuzzedSource source;
  std::string* into = &source.job;
  for (const std::string_view line : tolvane::text::splitlines(text, true)) {
    if (tolvane::text::starts_with(line, kMemberMark)) {
      const std::string_view name = tolvane::text::strip(line.substr(kMemberMark.size()));
      source.members.emplace_back(std::string(name), std::string());
      into = &*source.members.back().second;
    } else {
      into->append(line);
    }
  }
  return source;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text = tolvane::utils::decode_with_fallback({reinterpret_cast<const char*>(data), size});
  const FuzzedSource source = split_members(text);
  const ms::DictMemberLoader loader(source.members);
  std::string expanded;
  try {
    expanded = ms::resolve_includes(source.job, loader);
  } catch (const tolvane::errors::JCLError&) {
    return 0;
  }
  if (expanded.size() > kMaxParsedExpansion) return 0;
  tolvane::parser::ParseOptions options;
  options.proc_base_path = "/nonexistent/tolvane-fuzz";  // built-in procedures only
  try {
    (void)tolvane::parser::parse_jcl_text(expanded, false, options);
  } catch (const tolvane::errors::JCLError&) {
  }
  return 0;
}
