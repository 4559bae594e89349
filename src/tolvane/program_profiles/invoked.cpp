#include "tolvane/program_profiles/invoked.hpp"

#include <algorithm>
#include <unordered_set>

#include "tolvane/query_scan.hpp"
#include "tolvane/regex.hpp"
#include "tolvane/text.hpp"

namespace tolvane::program_profiles::invoked {

namespace {

const regex::Regex& run_program_regex() {
  static const regex::Regex compiled(RE_RUN_PROGRAM, regex::IGNORECASE);
  return compiled;
}

const regex::Regex& call_regex() {
  static const regex::Regex compiled(RE_CALL, regex::IGNORECASE);
  return compiled;
}

const regex::Regex& simple_name_regex() {
  static const regex::Regex compiled(RE_SIMPLE_NAME);
  return compiled;
}

const regex::Regex& member_regex() {
  static const regex::Regex compiled(RE_MEMBER);
  return compiled;
}

// The whole text is one plain name. fullmatch, not the pattern's own "$",
// which would also accept a name followed by a line feed.
bool is_simple_name(std::string_view s) { return simple_name_regex().fullmatch(s).has_value(); }

// The CALL operand freed of its run-time parameters, blanks and apostrophes.
std::string_view bare_operand(std::string_view raw) {
  std::string_view operand = text::strip(raw);
  operand = operand.substr(0, operand.find(','));
  operand = text::strip(operand);
  operand = text::strip_chars(operand, "'");
  return text::strip(operand);
}

// Collects names in the order first seen, each once under its upper case.
class Collector {
 public:
  void add(std::optional<std::string> name, std::string_view via) {
    if (!name || name->empty()) return;
    std::string upper = text::upper(*name);
    if (!seen_.insert(upper).second) return;
    found_.push_back({std::move(upper), std::string(via)});
  }
  std::vector<InvokedProgram> take() { return std::move(found_); }

 private:
  std::vector<InvokedProgram> found_;
  std::unordered_set<std::string> seen_;
};

}  // namespace

std::optional<std::string> resolve_call_target(std::string_view raw) {
  const std::string_view operand = bare_operand(raw);
  if (operand.empty()) return std::nullopt;
  const auto member = member_regex().search(operand);
  if (!member) {
    if (is_simple_name(operand)) return text::upper(operand);
    return std::nullopt;
  }
  const std::string_view prefix = operand.substr(0, member->start());
  // The current load library or a library named by its data set name.
  if (prefix == "*" || prefix.find('.') != std::string_view::npos) return text::upper(*member->group(1));
  // Otherwise the parentheses hold the parameters of a program name.
  if (is_simple_name(prefix)) return text::upper(prefix);
  return std::nullopt;
}

std::vector<InvokedProgram> extract_invoked_programs(std::string_view text) {
  if (text.empty()) return {};
  Collector collector;
  run_program_regex().for_each(
      text, [&](const regex::Match& m) { collector.add(std::string(*m.group(1)), VIA_RUN_PROGRAM); });
  call_regex().for_each(text, [&](const regex::Match& m) {
    // An operand in apostrophes counts even when empty.
    const std::string_view raw = m.group(1) ? *m.group(1) : m.group(2).value_or("");
    collector.add(resolve_call_target(raw), VIA_CALL);
  });
  return collector.take();
}

std::string collect_control_text(const model::Step& step) {
  std::vector<std::string> texts;
  for (const char* dd_name : {"SYSTSIN", "SYSIN"}) {
    const model::DDPtr dd = step.get_dd(std::string(dd_name));
    if (dd && dd->inline_data && !dd->inline_data->empty()) texts.push_back(*dd->inline_data);
  }
  return text::join(texts, "\n");
}

InvokedAndNotes invoked_and_sql_notes(std::string_view combined) {
  InvokedAndNotes out;
  out.invoked = extract_invoked_programs(combined);
  for (const InvokedProgram& prog : out.invoked) out.notes.push_back(prog.via + "(" + prog.name + ")");
  if (combined.empty()) return out;
  std::vector<std::string> categories;
  for (const query_scan::SQLHit& hit : query_scan::detect_sql_in_text(combined)) {
    if (std::find(categories.begin(), categories.end(), hit.category) == categories.end())
      categories.emplace_back(hit.category);
  }
  if (categories.empty()) return out;
  std::sort(categories.begin(), categories.end());
  out.notes.push_back("embedded SQL: " + text::join(categories, ", "));
  return out;
}

}  // namespace tolvane::program_profiles::invoked
