// Typed records of job entry subsystem control statements: JES2 control
// statements ("/*" followed by a command word) and the JES3 routing comment
// "//*ROUTE XEQ node".
//
// Records are plain mutable values. Each class reports its own name, printed
// form and field-wise equality, so the bindings can expose them as
// dataclass-like records without knowing the fields.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "tolvane/model.hpp"

namespace tolvane::spool_controls {

// Base record. `type` is always "JES" unless a caller changes it; it takes
// part in equality but not in the printed form.
class JESControlStatement {
 public:
  JESControlStatement() = default;
  explicit JESControlStatement(std::string name, std::string raw = {}, std::int64_t line_number = 0)
      : name(std::move(name)), raw(std::move(raw)), line_number(line_number) {}
  JESControlStatement(const JESControlStatement&) = default;
  JESControlStatement& operator=(const JESControlStatement&) = default;
  virtual ~JESControlStatement() = default;

  std::string name;
  std::string raw;
  std::int64_t line_number = 0;
  std::string type = "JES";

  // The record's class name, as Python shows it.
  [[nodiscard]] virtual std::string_view class_name() const { return "JESControlStatement"; }
  // Dataclass-style text: ClassName(name='X', raw='', line_number=0, ...).
  [[nodiscard]] std::string repr() const { return repr(class_name()); }
  // The same text under another class name (a subclass made elsewhere).
  [[nodiscard]] std::string repr(std::string_view shown_class_name) const;
  // Same dynamic class and equal fields, `type` included.
  [[nodiscard]] bool equals(const JESControlStatement& other) const;

 protected:
  // Appends ", field=value" for each own field of a subclass.
  virtual void append_own_fields(std::string& out) const;
  // Own fields of the subclass equal; `other` has the same dynamic class.
  [[nodiscard]] virtual bool own_fields_equal(const JESControlStatement& other) const;
};

// /*JOBPARM: keyword parameters of the job.
class JobParmStatement : public JESControlStatement {
 public:
  using JESControlStatement::JESControlStatement;
  // Each record owns a fresh mapping.
  std::shared_ptr<model::StringMap> parameters = model::fresh<model::StringMap>();

  [[nodiscard]] std::string_view class_name() const override { return "JobParmStatement"; }

 protected:
  void append_own_fields(std::string& out) const override;
  [[nodiscard]] bool own_fields_equal(const JESControlStatement& other) const override;
};

// /*ROUTE: routing of output or execution.
class RouteStatement : public JESControlStatement {
 public:
  using JESControlStatement::JESControlStatement;
  std::optional<std::string> subcommand;
  std::optional<std::string> destination;

  [[nodiscard]] std::string_view class_name() const override { return "RouteStatement"; }

 protected:
  void append_own_fields(std::string& out) const override;
  [[nodiscard]] bool own_fields_equal(const JESControlStatement& other) const override;
};

// /*XMIT: transmission of a job to another node. The transmitted lines, up to
// the statement's delimiter, are its data: `inline_data`, joined by line feeds.
class XmitStatement : public JESControlStatement {
 public:
  using JESControlStatement::JESControlStatement;
  std::optional<std::string> destination;
  std::optional<std::string> dlm;
  std::optional<std::string> inline_data;

  [[nodiscard]] std::string_view class_name() const override { return "XmitStatement"; }

 protected:
  void append_own_fields(std::string& out) const override;
  [[nodiscard]] bool own_fields_equal(const JESControlStatement& other) const override;
};

// /*SIGNON: no fields of its own.
class SignonStatement : public JESControlStatement {
 public:
  using JESControlStatement::JESControlStatement;
  [[nodiscard]] std::string_view class_name() const override { return "SignonStatement"; }
};

// /*MESSAGE: message to the operator.
class MessageStatement : public JESControlStatement {
 public:
  using JESControlStatement::JESControlStatement;
  std::string text;

  [[nodiscard]] std::string_view class_name() const override { return "MessageStatement"; }

 protected:
  void append_own_fields(std::string& out) const override;
  [[nodiscard]] bool own_fields_equal(const JESControlStatement& other) const override;
};

// /*NETACCT: network accounting number.
class NetacctStatement : public JESControlStatement {
 public:
  using JESControlStatement::JESControlStatement;
  std::optional<std::string> account;

  [[nodiscard]] std::string_view class_name() const override { return "NetacctStatement"; }

 protected:
  void append_own_fields(std::string& out) const override;
  [[nodiscard]] bool own_fields_equal(const JESControlStatement& other) const override;
};

// /*NOTIFY: alternate notify destination.
class NotifyStatement : public JESControlStatement {
 public:
  using JESControlStatement::JESControlStatement;
  std::optional<std::string> destination;

  [[nodiscard]] std::string_view class_name() const override { return "NotifyStatement"; }

 protected:
  void append_own_fields(std::string& out) const override;
  [[nodiscard]] bool own_fields_equal(const JESControlStatement& other) const override;
};

// /*PRIORITY: job selection priority; no value when the operand is not an
// integer that fits 64 bits.
class PriorityStatement : public JESControlStatement {
 public:
  using JESControlStatement::JESControlStatement;
  std::optional<std::int64_t> value;

  [[nodiscard]] std::string_view class_name() const override { return "PriorityStatement"; }

 protected:
  void append_own_fields(std::string& out) const override;
  [[nodiscard]] bool own_fields_equal(const JESControlStatement& other) const override;
};

// JES3 //*ROUTE XEQ: execution routing.
class Jes3RouteXeqStatement : public JESControlStatement {
 public:
  using JESControlStatement::JESControlStatement;
  std::optional<std::string> node;

  [[nodiscard]] std::string_view class_name() const override { return "Jes3RouteXeqStatement"; }

 protected:
  void append_own_fields(std::string& out) const override;
  [[nodiscard]] bool own_fields_equal(const JESControlStatement& other) const override;
};

// The record for one JES2 control statement: `name` is the command word as
// given (compared upper-cased, never stripped), `raw` the operand text.
// nullptr for a command without a record class. Never throws for any text.
model::JESPtr parse_jes_control(std::string_view name, std::string_view raw, std::int64_t line_number = 0);

// The record for a comment line of the form "//*ROUTE XEQ [node] ..." (any
// case, blanks around the words); nullptr for any other line.
model::JESPtr parse_jes3_route_xeq(std::string_view line, std::int64_t line_number = 0);

// Operand text to keywords: split at commas outside parentheses; "K=V"
// pieces go under the upper-cased key, other non-empty pieces under "_pos0",
// "_pos1", ... A repeated key keeps its first place and takes the last value.
model::StringMap split_keyword_params(std::string_view params);

// Python int() of an already stripped decimal text: optional sign, digits
// (any Unicode decimal digit) with single underscores between them.
// nullopt when the text is no such integer or does not fit 64 bits.
std::optional<std::int64_t> parse_decimal(std::string_view text);

}  // namespace tolvane::spool_controls
