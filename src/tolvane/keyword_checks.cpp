/*
 * Checks DISP values and data set names by normalising the text, splitting it into parts and
 * appending a message for each fault found. Errors decide validity, while warnings travel along
 * without affecting it. The DISP check compares each position with its own value set. The name
 * check peels off layers in a fixed order, first apostrophes, then a leading "&&", then a
 * parenthesised suffix, and only then measures and reads the qualifiers. A fault in an outer layer
 * returns at once as the sole error, whereas length and qualifier faults are collected together.
 */
#include "tolvane/keyword_checks.hpp"

#include <algorithm>
#include <set>
#include <span>

#include "tolvane/regex.hpp"
#include "tolvane/text.hpp"

namespace tolvane::keyword_checks {

namespace {

using Messages = std::vector<std::string>;

// Sorts a copy, so the listing in messages does not depend on the order in which the sets are
// declared.
std::string join_sorted(std::span<const std::string_view> members) {
  std::vector<std::string> items(members.begin(), members.end());
  std::sort(items.begin(), items.end());
  return text::join(items, ", ");
}

// The comparison is exact, so callers must pass values already upper-cased, as disp_parts does.
bool is_member(std::string_view value, std::span<const std::string_view> members) {
  return std::find(members.begin(), members.end(), value) != members.end();
}

// ---- DISP -------------------------------------------------------------------

// The comma-separated parts of a DISP value, one pair of enclosing
// parentheses removed, each part trimmed and upper-cased.
std::vector<std::string> disp_parts(std::string_view value) {
  std::string_view s = text::strip(value);
  // Parentheses go only as a pair: "(new, catlg)" yields "NEW" and "CATLG", while "(NEW" keeps its
  // parenthesis and is later reported as an invalid status.
  if (s.size() >= 2 && s.front() == '(' && s.back() == ')') s = s.substr(1, s.size() - 2);
  std::vector<std::string> parts;
  for (std::string_view part : text::split_on(s, ",")) parts.push_back(text::upper(text::strip(part)));
  return parts;
}

// An empty part is an omitted one and always accepted.
void check_part(const std::string& part, const std::function<bool(const std::string&)>& is_member_of,
                std::string_view what, const std::string& listing, Messages& errors) {
  if (part.empty() || is_member_of(part)) return;
  errors.push_back("Invalid DISP " + std::string(what) + ": " + part + ". Valid values: " + listing);
}

// ---- data set names ---------------------------------------------------------

// The patterns must match the whole text: a trailing line feed is not one of
// the characters a name may hold.
const regex::Regex& qualifier_re() {
  static const regex::Regex re(DatasetNameValidator::QUALIFIER_PATTERN);
  return re;
}

// Accepts an optionally signed number such as "(0)", "(+1)" or "(-2)". A member name cannot start
// with a digit or a sign, so no suffix fits both this pattern and the member pattern.
const regex::Regex& gdg_re() {
  static const regex::Regex re(DatasetNameValidator::GDG_PATTERN);
  return re;
}

// A partitioned data set's member: no generation, so allow_gdg does not apply.
const regex::Regex& member_re() {
  static const regex::Regex re(R"(^\([A-Z$#@][A-Z0-9$#@]{0,7}\)$)");
  return re;
}

// Any alphabetic first character passes here; one outside A-Z is then
// reported by the character check.
bool has_acceptable_start(std::string_view qualifier) {
  static const regex::Regex re(R"([\p{L}$#@])");
  return re.matches(qualifier);
}

// The distinct characters outside VALID_QUALIFIER_CHARS, in code point order
// (byte order of UTF-8 is code point order).
std::set<std::string> invalid_chars(std::string_view qualifier) {
  // The set removes repeats as well as ordering them: "A?B!?" yields "!" and "?".
  std::set<std::string> found;
  std::size_t i = 0;
  while (i < qualifier.size()) {
    const std::size_t start = i;
    text::next_code_point(qualifier, i);
    const std::string_view ch = qualifier.substr(start, i - start);
    // The size test comes first because the permitted characters are all single bytes; a
    // multi-byte character is invalid without looking at its first byte.
    if (ch.size() != 1 || VALID_QUALIFIER_CHARS.find(ch[0]) == std::string_view::npos) found.emplace(ch);
  }
  return found;
}

std::string quoted(std::string_view qualifier) { return "Qualifier '" + std::string(qualifier) + "'"; }

// Appends at most two errors for a qualifier: its length, and either its first character or its
// invalid characters. Positions count from 1, so "A..B" reports an empty qualifier at position 2.
void check_qualifier(std::string_view qualifier, std::size_t position, Messages& errors) {
  if (qualifier.empty()) {
    errors.push_back("Empty qualifier at position " + std::to_string(position));
    return;
  }
  const std::size_t length = text::length(qualifier);
  if (length > 8) {
    errors.push_back(quoted(qualifier) + " too long: " + std::to_string(length) + " characters (max 8)");
  }
  // The pattern also limits the length, so an overlong qualifier fails here and goes on to the
  // character checks, which may add a second error.
  if (qualifier_re().fullmatch(qualifier)) return;
  if (!has_acceptable_start(qualifier)) {
    errors.push_back(quoted(qualifier) + " must start with A-Z, $, #, or @");
    return;
  }
  const std::set<std::string> bad = invalid_chars(qualifier);
  // Reached with nothing to list when length is the only fault, as in "ABCDEFGHI", which has
  // already been reported above.
  if (bad.empty()) return;
  errors.push_back(quoted(qualifier) + " contains invalid characters: " +
                   text::join(std::vector<std::string>(bad.begin(), bad.end()), ", "));
}

ValidationResult single_error(std::string message) { return ValidationResult::invalid({std::move(message)}); }

std::string too_long(std::size_t length) {
  return "Dataset name too long: " + std::to_string(length) + " characters (max 44)";
}

// The size test keeps a lone apostrophe from serving as both the opening and the closing one, and
// guards front() and back() against an empty view.
bool is_quoted(std::string_view name) { return name.size() >= 2 && name.front() == '\'' && name.back() == '\''; }

// A name in apostrophes is taken as written: any characters, a doubled
// apostrophe standing for one. Only its length is checked.
ValidationResult validate_quoted(std::string_view quoted_name) {
  const std::string_view inner = quoted_name.substr(1, quoted_name.size() - 2);
  std::size_t length = text::length(inner);
  // Each doubled apostrophe takes one off the length, and stepping by two keeps pairs from
  // overlapping: IT''S counts as 4, and four apostrophes in a row count as 2.
  for (std::size_t at = inner.find("''"); at != std::string_view::npos; at = inner.find("''", at + 2)) --length;
  if (length == 0) return single_error("Dataset name is empty");
  if (length > 44) return single_error(too_long(length));
  return ValidationResult::valid();
}

}  // namespace

// ---- ValidationResult ---------------------------------------------------------

ValidationResult ValidationResult::valid(std::vector<std::string> warnings) {
  return ValidationResult{true, {}, std::move(warnings)};
}

ValidationResult ValidationResult::invalid(std::vector<std::string> errors, std::vector<std::string> warnings) {
  return ValidationResult{false, std::move(errors), std::move(warnings)};
}

ValidationResult ValidationResult::from_errors(std::vector<std::string> errors, std::vector<std::string> warnings) {
  // Taken before the messages are moved into the result, after which the vector can no longer be
  // relied on to hold them.
  const bool ok = errors.empty();
  return ValidationResult{ok, std::move(errors), std::move(warnings)};
}

// ---- DISPValidator --------------------------------------------------------------

const std::string& DISPValidator::valid_status_str() {
  // Built on the first call and returned by reference afterwards; the other two lists work the
  // same way.
  static const std::string text = join_sorted(VALID_STATUS);
  return text;
}

const std::string& DISPValidator::valid_normal_term_str() {
  static const std::string text = join_sorted(VALID_NORMAL_TERM);
  return text;
}

const std::string& DISPValidator::valid_abnormal_term_str() {
  static const std::string text = join_sorted(VALID_ABNORMAL_TERM);
  return text;
}

const DISPValidator::ValueSets& DISPValidator::builtin_sets() {
  // The order must follow the fields of ValueSets. The three tests have interchangeable types, so
  // swapping two would still compile but check the wrong position. PASS belongs to the normal set
  // only, so (NEW,PASS,PASS) gets an error for its third part.
  static const ValueSets sets{[](const std::string& part) { return is_member(part, VALID_STATUS); },
                              [](const std::string& part) { return is_member(part, VALID_NORMAL_TERM); },
                              [](const std::string& part) { return is_member(part, VALID_ABNORMAL_TERM); },
                              valid_status_str(),
                              valid_normal_term_str(),
                              valid_abnormal_term_str()};
  return sets;
}

ValidationResult DISPValidator::validate(std::optional<std::string_view> disp_value) {
  return validate(disp_value, builtin_sets());
}

ValidationResult DISPValidator::validate(std::optional<std::string_view> disp_value, const ValueSets& sets) {
  if (!disp_value || disp_value->empty()) return ValidationResult::valid();
  Messages errors;
  Messages warnings;
  const std::vector<std::string> parts = disp_parts(*disp_value);
  // Read without a size check, so disp_parts must return at least one part even for "()". An empty
  // status counts as omitted and passes.
  check_part(parts[0], sets.is_status, "status", sets.status_str, errors);
  if (parts.size() >= 2 && !parts[1].empty()) {
    check_part(parts[1], sets.is_normal_term, "normal termination", sets.normal_term_str, errors);
    // Compares with fixed words rather than the supplied sets, so a caller's own sets do not
    // change when this warning appears.
    if (parts[0] == "NEW" && parts[1] == "PASS") {
      warnings.emplace_back("DISP=(NEW,PASS) - consider using CATLG or KEEP for permanent datasets");
    }
  }
  if (parts.size() >= 3) {
    check_part(parts[2], sets.is_abnormal_term, "abnormal termination", sets.abnormal_term_str, errors);
  }
  // Parts after the third are counted but not checked, and they do not make the value invalid:
  // (OLD,KEEP,KEEP,X) is valid with one warning.
  if (parts.size() > 3) {
    warnings.push_back("DISP has " + std::to_string(parts.size()) +
                       " parameters, expected 1-3. Extra parameters will be ignored.");
  }
  return ValidationResult::from_errors(std::move(errors), std::move(warnings));
}

// ---- DatasetNameValidator -------------------------------------------------------

ValidationResult DatasetNameValidator::validate(std::optional<std::string_view> dsn, bool allow_temporary,
                                                bool allow_gdg) {
  if (!dsn || dsn->empty()) return single_error("Dataset name is empty");
  // Kept untrimmed and in its original case for messages that echo the whole input; messages about
  // a qualifier or suffix show the upper-cased text.
  const std::string_view as_passed = *dsn;
  const std::string_view trimmed = text::strip(as_passed);
  // Decided before upper-casing and before any other layer, so neither allow_temporary nor
  // allow_gdg affects a quoted name.
  if (is_quoted(trimmed)) return validate_quoted(trimmed);
  std::string name = text::upper(trimmed);

  const bool is_temporary = text::starts_with(name, "&&");
  if (is_temporary) {
    if (!allow_temporary) return single_error("Temporary datasets (&&) not allowed: " + std::string(as_passed));
    name.erase(0, 2);
  }

  // Everything from the last parenthesis on is the suffix, so "A(1)X" fails with "(1)X". In
  // "A(B)(1)" only "(1)" is removed, and "A(B)" is then reported for its parentheses.
  if (const std::size_t open = name.rfind('('); open != std::string::npos) {
    const std::string suffix = name.substr(open);
    const bool is_member = member_re().fullmatch(suffix).has_value();
    // The form is judged before the permission, so a malformed suffix gets this message even when
    // allow_gdg is false.
    if (!is_member && !gdg_re().fullmatch(suffix)) return single_error("Invalid GDG generation: " + suffix);
    if (!is_member && !allow_gdg) return single_error("GDG datasets not allowed: " + std::string(as_passed));
    name.erase(open);
  }

  Messages errors;
  Messages warnings;
  // Measured after "&&" and the suffix are gone, so a 44-character name followed by "(MEMBER)" is
  // still within the limit.
  const std::size_t length = text::length(name);
  if (length > 44) errors.push_back(too_long(length));
  // Nothing may be left after the peeling: "&&", "(ABC)" and a value of blanks all end here.
  if (name.empty()) return single_error("Dataset name has no qualifiers");

  // The qualifiers are views into name, which must therefore stay unchanged until the last of them
  // has been read.
  const std::vector<std::string_view> qualifiers = text::split_on(name, ".");
  for (std::size_t i = 0; i < qualifiers.size(); ++i) check_qualifier(qualifiers[i], i + 1, errors);

  if (qualifiers.size() == 1 && !is_temporary) {
    warnings.push_back("Single-level dataset name: " + std::string(as_passed) + ". Consider using multi-level names.");
  }
  // 23 non-empty qualifiers need at least 23 characters and 22 dots, 45 in all, so this warning
  // accompanies a length error or an empty-qualifier error.
  if (qualifiers.size() > 22) {
    warnings.push_back("Dataset has " + std::to_string(qualifiers.size()) +
                       " qualifiers. This is unusual (typical: 2-5).");
  }
  return ValidationResult::from_errors(std::move(errors), std::move(warnings));
}

// An unquoted name in ASCII keeps its characters when upper-cased; without
// a generation or member, one longer than 44 characters after any "&&" is
// invalid whatever else validate would find in it.
bool DatasetNameValidator::is_valid(std::optional<std::string_view> dsn, bool allow_temporary, bool allow_gdg) {
  if (dsn) {
    std::string_view name = text::strip(*dsn);
    // These conditions keep the shortcut in agreement with validate: doubled apostrophes count
    // once, a suffix is not counted, and size() counts bytes, which equal characters only in
    // ASCII.
    if (!is_quoted(name) && name.find('(') == std::string_view::npos && text::is_ascii(name)) {
      if (text::starts_with(name, "&&")) name.remove_prefix(2);
      // Only a negative answer is given early; a name within the limit still needs the full check
      // below.
      if (name.size() > 44) return false;
    }
  }
  return validate(dsn, allow_temporary, allow_gdg).is_valid;
}

}  // namespace tolvane::keyword_checks
