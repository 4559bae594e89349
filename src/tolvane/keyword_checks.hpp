// Checks of a DISP value and of a data set name on their own, without a job
// model (Python module tolvane.keyword_checks). Every fault in a value is a
// message in the result; nothing is thrown for a bad value.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane::keyword_checks {

struct ValidationResult {
  bool is_valid = true;
  std::vector<std::string> errors;
  std::vector<std::string> warnings;

  static ValidationResult valid(std::vector<std::string> warnings = {});
  static ValidationResult invalid(std::vector<std::string> errors, std::vector<std::string> warnings = {});
  // Valid exactly when `errors` is empty.
  static ValidationResult from_errors(std::vector<std::string> errors, std::vector<std::string> warnings = {});

  bool operator==(const ValidationResult&) const = default;
};

// The characters a data set name qualifier may hold.
inline constexpr std::string_view VALID_QUALIFIER_CHARS = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789$#@-";

class DISPValidator {
 public:
  // Each set in ascending order, the order in which messages list them.
  static constexpr std::array<std::string_view, 4> VALID_STATUS{"MOD", "NEW", "OLD", "SHR"};
  static constexpr std::array<std::string_view, 5> VALID_NORMAL_TERM{"CATLG", "DELETE", "KEEP", "PASS", "UNCATLG"};
  static constexpr std::array<std::string_view, 4> VALID_ABNORMAL_TERM{"CATLG", "DELETE", "KEEP", "UNCATLG"};

  // The members of each set joined with ", ", for the messages.
  static const std::string& valid_status_str();
  static const std::string& valid_normal_term_str();
  static const std::string& valid_abnormal_term_str();

  // The value sets a check reads, as membership tests, with the lists that
  // its messages show.
  struct ValueSets {
    std::function<bool(const std::string&)> is_status;
    std::function<bool(const std::string&)> is_normal_term;
    std::function<bool(const std::string&)> is_abnormal_term;
    std::string status_str;
    std::string normal_term_str;
    std::string abnormal_term_str;
  };
  static const ValueSets& builtin_sets();

  // An absent or empty value is valid. Up to three errors (status, normal,
  // abnormal termination) and two warnings.
  static ValidationResult validate(std::optional<std::string_view> disp_value);
  // The same check against other value sets (those of a class that changed them).
  static ValidationResult validate(std::optional<std::string_view> disp_value, const ValueSets& sets);
};

class DatasetNameValidator {
 public:
  static constexpr std::string_view QUALIFIER_PATTERN = "^[A-Z$#@][A-Z0-9$#@-]{0,7}$";
  static constexpr std::string_view GDG_PATTERN = R"(^\([+-]?\d+\)$)";

  static ValidationResult validate(std::optional<std::string_view> dsn, bool allow_temporary = true,
                                   bool allow_gdg = true);
  // validate(...).is_valid without the messages: a name too long to be
  // valid is answered without reading its qualifiers.
  static bool is_valid(std::optional<std::string_view> dsn, bool allow_temporary = true, bool allow_gdg = true);
};

}  // namespace tolvane::keyword_checks
