#include "tolvane/program_profiles/adrdssu.hpp"

#include <cstddef>
#include <optional>
#include <utility>

#include "tolvane/program_profiles/line_scan.hpp"
#include "tolvane/regex.hpp"
#include "tolvane/text.hpp"

namespace tolvane::program_profiles::adrdssu {

namespace {

std::string command_alternatives() {
  std::string out;
  for (std::string_view command : COMMANDS) {
    if (!out.empty()) out += '|';
    out += command;
  }
  return out;
}

const regex::Regex& command_re() {
  static const regex::Regex re(line_scan::skipping_blank_runs(command_pattern()), regex::IGNORECASE | regex::MULTILINE);
  return re;
}

const regex::Regex& dataset_include_re() {
  static const regex::Regex re(DATASET_INCLUDE_PATTERN, regex::IGNORECASE);
  return re;
}

// The note of one command: the keyword, and the names of the first INCLUDE
// list in the command's segment of the text.
std::string command_note(std::string command, std::string_view segment) {
  // Every match ends at a ')'. Cutting the subject after the last one keeps
  // an unclosed list from sending the search to the end of the segment once
  // for each DATASET that follows it.
  const std::size_t last_close = segment.rfind(')');
  if (last_close == std::string_view::npos) return command;
  const std::optional<regex::Match> m = dataset_include_re().search(segment.substr(0, last_close + 1));
  if (!m) return command;
  std::string note = std::move(command);
  note += " DATASET(INCLUDE(";
  bool first = true;
  for (std::string_view name : text::split(*m->group(1))) {
    if (!first) note += ' ';
    note += name;
    first = false;
  }
  note += "))";
  return note;
}

}  // namespace

std::string command_pattern() { return R"(^\s*()" + command_alternatives() + R"()\b)"; }

std::vector<std::string> ADRDSSUProfile::program_names() const { return {"ADRDSSU"}; }

base::ProgramAnalysis ADRDSSUProfile::analyze(const model::Step& step) const {
  const std::string text = base::sysin_text(step).value_or("");
  const std::string_view view(text);
  const std::vector<regex::Match> matches = command_re().find_all(view);
  std::vector<std::string> notes;
  notes.reserve(matches.size());
  for (std::size_t i = 0; i < matches.size(); ++i) {
    // A command's operands run up to the next command line.
    const std::size_t segment_end = i + 1 < matches.size() ? matches[i + 1].start() : view.size();
    const std::size_t segment_start = matches[i].end();
    notes.push_back(
        command_note(text::upper(*matches[i].group(1)), view.substr(segment_start, segment_end - segment_start)));
  }
  base::ProgramAnalysis analysis;
  analysis.program = "ADRDSSU";
  analysis.step_name = step.name.value_or("");
  analysis.summary = notes.empty() ? std::string("ADRDSSU with no recognised commands")
                                   : "ADRDSSU: " + std::to_string(notes.size()) + " command(s)";
  analysis.notes = std::move(notes);
  if (!text.empty()) analysis.raw_control = text;
  return analysis;
}

}  // namespace tolvane::program_profiles::adrdssu
