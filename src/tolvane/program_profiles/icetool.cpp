#include "tolvane/program_profiles/icetool.hpp"

#include <functional>
#include <utility>

#include "tolvane/regex.hpp"
#include "tolvane/text.hpp"

namespace tolvane::program_profiles::icetool {

namespace {

// The operator line pattern after its leading "^\s*".
std::string operator_and_tail_pattern() {
  std::string pattern = "(";
  for (std::size_t i = 0; i < OPERATORS.size(); ++i) {
    if (i > 0) pattern += '|';
    pattern += OPERATORS[i];
  }
  return pattern + R"()\b(.*)$)";
}

// Matched at the first non-blank character of a line, on that line alone.
const regex::Regex& operator_at_line_start() {
  static const regex::Regex pattern(operator_and_tail_pattern(), regex::IGNORECASE | regex::MULTILINE);
  return pattern;
}

const regex::Regex& from_pattern() {
  static const regex::Regex pattern(RE_FROM, regex::IGNORECASE);
  return pattern;
}

const regex::Regex& to_pattern() {
  static const regex::Regex pattern(RE_TO, regex::IGNORECASE);
  return pattern;
}

// Each operator line of text: its operator and the rest of the line.
//
// Equivalent to a multi-line search with the whole pattern, but linear: the
// leading "\s*" of every line start in one run of blanks and line feeds ends
// at the same character, so one look there settles all those line starts
// together, and each match is tried on its own line only.
void for_each_operator_line(std::string_view text,
                            const std::function<void(std::string_view op, std::string_view tail)>& visit) {
  std::size_t line_start = 0;
  while (true) {
    const std::size_t first = text.size() - text::lstrip(text.substr(line_start)).size();
    std::size_t line_end = text.find('\n', first);
    if (line_end == std::string_view::npos) line_end = text.size();
    const std::string_view line = text.substr(first, line_end - first);
    if (auto m = operator_at_line_start().match(line)) visit(*m->group(1), *m->group(2));
    if (line_end == text.size()) break;
    line_start = line_end + 1;
  }
}

std::string dd_names(const regex::Regex& pattern, std::string_view tail) {
  std::string names;
  pattern.for_each(tail, [&names](const regex::Match& m) {
    if (!names.empty()) names += ',';
    names += *m.group(1);
  });
  return names;
}

std::string operator_note(std::string_view op, std::string_view tail) {
  std::string note = text::upper(op);
  const std::string froms = dd_names(from_pattern(), tail);
  const std::string tos = dd_names(to_pattern(), tail);
  if (!froms.empty()) note += " FROM(" + froms + ")";
  if (!tos.empty()) note += " TO(" + tos + ")";
  return note;
}

}  // namespace

std::string operator_line_pattern() { return R"(^\s*)" + operator_and_tail_pattern(); }

std::string toolin_text(const model::Step& step) {
  const model::DDPtr toolin = step.get_dd(std::string("TOOLIN"));
  // In-stream TOOLIN data wins even when it holds only blanks.
  if (toolin && toolin->inline_data && !toolin->inline_data->empty()) return *toolin->inline_data;
  return base::sysin_text(step).value_or("");
}

base::ProgramAnalysis ICETOOLProfile::analyze(const model::Step& step) const {
  std::string text = toolin_text(step);
  base::ProgramAnalysis result;
  result.program = "ICETOOL";
  result.step_name = step.name.value_or("");
  for_each_operator_line(
      text, [&result](std::string_view op, std::string_view tail) { result.notes.push_back(operator_note(op, tail)); });
  result.summary = result.notes.empty() ? std::string("ICETOOL with no recognised TOOLIN operators")
                                        : "ICETOOL: " + std::to_string(result.notes.size()) + " operator(s)";
  if (!text.empty()) result.raw_control = std::move(text);
  return result;
}

}  // namespace tolvane::program_profiles::icetool
