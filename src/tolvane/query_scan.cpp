/*
 * Finds SQL in in-stream data by how each line begins. Control runs from job to step to DD to text
 * to line, and the step level adds the DD names, the program and the DB2 flag to the hits that
 * come back. A line is tried against one regex built from the keyword table, then the upper-cased
 * match is looked up in the same table for its category. Pattern and regex are built on first use
 * and shared afterwards.
 */
#include "tolvane/query_scan.hpp"

#include <algorithm>

#include "tolvane/regex.hpp"
#include "tolvane/text.hpp"

namespace tolvane::query_scan {

namespace {

// As Python's re.escape: the characters that are special in a pattern get a
// backslash (a blank too, so "EXEC SQL" matches exactly one blank).
std::string escape(std::string_view literal) {
  static constexpr std::string_view kSpecial = "()[]{}?*+-|^$\\.&~# \t\n\r\v\f";
  std::string out;
  for (char c : literal) {
    if (kSpecial.find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

std::string build_keyword_pattern() {
  std::string pattern = "^\\s*(";
  for (std::size_t i = 0; i < SQL_STATEMENT_PATTERNS.size(); ++i) {
    if (i) pattern += '|';
    pattern += escape(SQL_STATEMENT_PATTERNS[i].keyword);
  }
  return pattern + ")\\b";
}

const regex::Regex& keyword_regex() {
  static const regex::Regex compiled(sql_keyword_pattern(), regex::IGNORECASE);
  return compiled;
}

// The comparison is exact, so callers must pass upper case. The pointer leads into the static
// table and stays valid.
const KeywordCategory* find_entry(std::string_view keyword) noexcept {
  for (const auto& entry : SQL_STATEMENT_PATTERNS)
    if (entry.keyword == keyword) return &entry;
  return nullptr;
}

// The keyword that begins one line, with its category.
std::optional<SQLHit> hit_of_line(std::string_view raw_line) {
  const std::string_view line = text::strip(raw_line);
  if (line.empty() || text::starts_with(line, "--")) return std::nullopt;
  const auto match = keyword_regex().match(line);
  if (!match) return std::nullopt;
  // SSO: an upper-cased keyword fits in the string itself.
  const std::string keyword = text::upper(*match->group(1));
  // The hit takes its views from the table entry, not from the local `keyword`, which is gone
  // after the return. A line "exec sql select ..." yields EXEC SQL and EMBEDDED; the SELECT behind
  // it is not looked at.
  if (const KeywordCategory* entry = find_entry(keyword)) return SQLHit{entry->keyword, entry->category};
  // Matched through Unicode case folding only, with no category of its own.
  return std::nullopt;
}

}  // namespace

const std::string& sql_keyword_pattern() {
  static const std::string pattern = build_keyword_pattern();
  return pattern;
}

std::optional<std::string_view> category_of(std::string_view keyword) noexcept {
  if (const KeywordCategory* entry = find_entry(keyword)) return entry->category;
  return std::nullopt;
}

std::vector<std::string_view> SQLDetectionResult::sql_categories() const {
  std::vector<std::string_view> out;
  for (const auto& stmt : sql_statements)
    if (std::find(out.begin(), out.end(), stmt.category) == out.end()) out.push_back(stmt.category);
  std::sort(out.begin(), out.end());
  return out;
}

bool is_db2_program(const std::optional<std::string>& program_name) {
  if (!program_name || program_name->empty()) return false;
  const std::string upper = text::upper(*program_name);
  return std::find(DB2_PROGRAMS.begin(), DB2_PROGRAMS.end(), upper) != DB2_PROGRAMS.end();
}

std::vector<SQLHit> detect_sql_in_text(std::string_view text) {
  std::vector<SQLHit> results;
  for (const std::string_view line : text::splitlines(text))
    if (auto hit = hit_of_line(line)) results.push_back(*hit);
  return results;
}

std::vector<SQLHit> detect_sql_in_dd(const model::DDStatement& dd) {
  if (!dd.inline_data || dd.inline_data->empty()) return {};
  return detect_sql_in_text(*dd.inline_data);
}

SQLDetectionResult detect_sql_in_step(const model::Step& step) {
  SQLDetectionResult result;
  result.step_name = step.name;
  result.program = step.program;
  result.is_db2_program = is_db2_program(step.program);
  // Each statement gets its own copy of the DD name, so the result does not depend on the model
  // staying alive.
  for (const auto& dd : *step.dd_statements) {
    if (!dd) continue;
    for (const SQLHit& hit : detect_sql_in_dd(*dd))
      result.sql_statements.push_back({hit.keyword, hit.category, dd->name});
  }
  return result;
}

std::vector<SQLDetectionResult> detect_sql_in_job(const model::Job& job) {
  std::vector<SQLDetectionResult> results;
  model::for_each_execution_step(*job.steps, [&](const model::StepPtr& step) {
    SQLDetectionResult det = detect_sql_in_step(*step);
    // A step running IKJEFT01 is kept even with an empty statement list, because has_sql() accepts
    // the program alone.
    if (det.has_sql()) results.push_back(std::move(det));
  });
  return results;
}

}  // namespace tolvane::query_scan
