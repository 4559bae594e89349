#include "tolvane/parser.hpp"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tolvane/card_merge.hpp"
#include "tolvane/finishing_passes.hpp"
#include "tolvane/model_assembly.hpp"
#include "tolvane/routine_library.hpp"
#include "tolvane/statement_parser.hpp"
#include "tolvane/text.hpp"

namespace tolvane::parser {

namespace {

// Statement cards hold a sequence number in columns 73-80 (HOST.md §6).
constexpr std::size_t kStatementColumns = 72;
// Procedure texts are parsed again inside the external procedure pass; past
// this nesting, external loading is turned off (the JCL nesting limit).
constexpr int kMaxProcedureNesting = 15;

thread_local int g_parse_depth = 0;

struct DepthGuard {
  DepthGuard() { ++g_parse_depth; }
  ~DepthGuard() { --g_parse_depth; }
  DepthGuard(const DepthGuard&) = delete;
  DepthGuard& operator=(const DepthGuard&) = delete;
};

// JCL_PROCLIB_PATH as the outermost parse on this thread has it, so that the
// procedure texts parsed inside it read no environment of their own.
thread_local const std::optional<std::string>* g_proclib_path = nullptr;

// The value of JCL_PROCLIB_PATH for one parse, made current for the parses
// nested in it.
class ProclibPathScope {
 public:
  explicit ProclibPathScope(const ParseOptions& options)
      : value_(options.proclib_path_variable ? *options.proclib_path_variable
               : g_proclib_path              ? *g_proclib_path
                                             : routine_library::proclib_path_variable()),
        outer_(std::exchange(g_proclib_path, &value_)) {}
  ~ProclibPathScope() { g_proclib_path = outer_; }
  ProclibPathScope(const ProclibPathScope&) = delete;
  ProclibPathScope& operator=(const ProclibPathScope&) = delete;

  [[nodiscard]] const std::optional<std::string>& value() const { return value_; }

 private:
  std::optional<std::string> value_;
  const std::optional<std::string>* outer_;
};

// The library base: the caller's, else the default, which is found only when
// the job will look there (the working directory may be gone).
std::optional<std::string> procedure_base(const ParseOptions& options, const ProclibPathScope& proclib_path,
                                          const model::Job& job, bool external) {
  if (options.proc_base_path || !external || job.jcllib_order->empty()) return options.proc_base_path;
  return routine_library::default_base_path(proclib_path.value()).string();
}

// Lines split at "\n", one trailing "\r" dropped; no line after a final "\n".
std::vector<std::string_view> split_source_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  lines.reserve(text.size() / 40 + 1);
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    const std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    start = next;
  }
  return lines;
}

std::string_view cut_sequence_field(std::string_view line) {
  if (line.size() <= kStatementColumns) return line;
  if (!text::starts_with(line, "//") && !text::starts_with(line, "/*")) return line;
  return text::prefix(line, kStatementColumns);
}

void assemble(model_assembly::ModelAssembly& assembly, const std::vector<std::string_view>& raw,
              const std::vector<std::string_view>& cards) {
  static const card_merge::ContinuationLineHandler merger;
  std::size_t i = 0;
  while (i < raw.size()) {
    const auto number = static_cast<std::int64_t>(i + 1);
    if (assembly.consume_inline_data(raw[i])) {
      ++i;
      continue;
    }
    const std::string_view line = cards[i];
    const std::string_view stripped = text::strip(line);
    if (stripped.empty()) {
      ++i;
    } else if (text::starts_with(stripped, "//*")) {
      assembly.handle_comment_line(line, number);
      ++i;
    } else if (text::starts_with(line, "//")) {
      // A statement that opens in-stream data takes further cards only while
      // it is pending, so its first data record is never glued onto it
      // (HOST.md §12).
      statement_parser::InlineDataProbe probe;
      const auto merged =
          merger.merge_statement(cards, i, [&probe](std::string_view text) { return probe.opens_inline_data(text); });
      if (merged.text.empty()) {
        // A card that adds nothing: only its warning remains.
        const auto sink = assembly.warnings_sink();
        sink->insert(sink->end(), merged.warnings.begin(), merged.warnings.end());
        i = merged.next_index;
        continue;
      }
      const model::StatementPtr stmt = statement_parser::parse_statement(merged.text, number);
      // Cards the merge passed over are warned about with the statement.
      for (const auto& warning : merged.warnings) stmt->warnings->push_back(warning);
      assembly.handle_statement(stmt, number);
      for (const auto& [comment, comment_number] : merged.held_comments) {
        assembly.handle_comment_line(comment, comment_number);
      }
      i = merged.next_index;
    } else {
      // Data after a step's statements that no DD statement opened is read
      // as if `//SYSIN DD *` stood before it; elsewhere it is stray text.
      if (!assembly.consume_implicit_sysin(raw[i], number)) {
        assembly.handle_statement(statement_parser::parse_statement(line, number), number);
      }
      ++i;
    }
  }
}

}  // namespace

model::JobPtr parse_jcl_text(std::string_view text, bool strict_mode, const ParseOptions& options) {
  DepthGuard depth;
  const ProclibPathScope proclib_path(options);
  const auto raw = split_source_lines(text);
  std::vector<std::string_view> cards;
  cards.reserve(raw.size());
  for (const auto line : raw) cards.push_back(cut_sequence_field(line));

  model_assembly::ModelAssembly assembly;
  assembly.substitution_budget = explosion::SubstitutionBudget(text.size());
  assemble(assembly, raw, cards);
  model::JobPtr job = assembly.finish();

  const bool external = options.enable_external_procs && g_parse_depth - 1 <= kMaxProcedureNesting;
  finishing_passes::load_external_procedures(job, strict_mode, procedure_base(options, proclib_path, *job, external),
                                             external, options.include_builtin_procs);
  finishing_passes::resolve_output_refs_and_set_symbols(job, &assembly.substitution_budget);
  if (strict_mode && job->steps->empty() && job->procedures->empty()) {
    finishing_passes::enforce_strict_dd_structure(text);
  }
  return job;
}

}  // namespace tolvane::parser
