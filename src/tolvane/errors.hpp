// The error classes of the system (Python module tolvane.errors).
//
// JCLSyntaxError is a fatal fault in the source, with a line number (0 where
// no line applies); JCLStructureError (strict DD check) and
// JCLValidationError (strict symbol substitution) carry a message only.
// ValidationError is a finding, returned in lists and never thrown.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

namespace tolvane::errors {

class JCLError : public std::runtime_error {
 public:
  explicit JCLError(std::string message) : std::runtime_error(message), message_(std::move(message)) {}
  [[nodiscard]] const std::string& message() const noexcept { return message_; }
  [[nodiscard]] virtual std::optional<std::int64_t> line_number() const noexcept { return std::nullopt; }

 private:
  std::string message_;
};

class JCLSyntaxError : public JCLError {
 public:
  JCLSyntaxError(std::string message, std::int64_t line_number)
      : JCLError(std::move(message)), line_number_(line_number) {}
  [[nodiscard]] std::optional<std::int64_t> line_number() const noexcept override { return line_number_; }

 private:
  std::int64_t line_number_;
};

class JCLStructureError : public JCLError {
 public:
  using JCLError::JCLError;
};

class JCLValidationError : public JCLError {
 public:
  using JCLError::JCLError;
};

// ORDER ERROR_TYPE: the Python enum is built from error_type_name in this order.
enum class ErrorType { VALIDATION_ERROR, STRUCTURE_ERROR, SEMANTIC_ERROR, SYNTAX_ERROR };
inline constexpr const char* kErrorTypeNames[] = {"VALIDATION_ERROR", "STRUCTURE_ERROR", "SEMANTIC_ERROR",
                                                  "SYNTAX_ERROR"};

// ORDER ERROR_SEVERITY
enum class ErrorSeverity { ERROR, WARNING, INFO };
inline constexpr const char* kErrorSeverityNames[] = {"ERROR", "WARNING", "INFO"};

struct ValidationError {
  std::string message;
  ErrorType error_type = ErrorType::VALIDATION_ERROR;
  ErrorSeverity severity = ErrorSeverity::ERROR;
  std::optional<std::int64_t> line_number;

  bool operator==(const ValidationError&) const = default;
};

}  // namespace tolvane::errors
