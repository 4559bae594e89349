// System symbol providers (Python module tolvane.host_symbols).
//
// A provider gives the value of a system symbol (SYSUID, SYSDATE, ...) by
// name, without the leading ampersand; every provider looks the name up
// upper-cased. One shared default provider serves callers that bring none.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tolvane/ordered.hpp"

namespace tolvane::host_symbols {

// The value of an environment variable, read now, or nullopt when it is not
// set (a variable set to "" is set). Names holding "=" or NUL are never set.
std::optional<std::string> getenv(const std::string& name);

// A local date and time to the minute; month 1-12.
struct LocalDateTime {
  int year = 0;
  int month = 0;
  int day = 0;
  int hour = 0;
  int minute = 0;
};

// Gives the current local date and time. Providers read it once.
using Clock = std::function<LocalDateTime()>;

// The process's local clock.
LocalDateTime system_clock_now();

// The plug-in interface: Python subclasses reach the core through a
// trampoline.
class SystemSymbolProvider {
 public:
  virtual ~SystemSymbolProvider() = default;
  // The symbol's value, or nullopt when the provider has none.
  [[nodiscard]] virtual std::optional<std::string> get_symbol(const std::string& symbol_name) const = 0;
  // True when get_symbol gives a value, the empty string included.
  [[nodiscard]] bool has_symbol(const std::string& symbol_name) const { return get_symbol(symbol_name).has_value(); }
};

// Nine fixed values for tests, which custom values replace or extend.
class MockSystemSymbolProvider : public SystemSymbolProvider {
 public:
  // The custom entries in the mapping's order, stored under their
  // upper-cased names: a default keeps its place and takes the new value,
  // other names follow the defaults, and of two names equal when upper-cased
  // the later wins.
  explicit MockSystemSymbolProvider(const std::vector<std::pair<std::string, std::string>>& custom_symbols = {});

  [[nodiscard]] std::optional<std::string> get_symbol(const std::string& symbol_name) const override;
  // Stores the value under the upper-cased name, replacing an earlier one.
  void set_symbol(const std::string& symbol_name, std::string value);
  [[nodiscard]] const model::OrderedMap<std::string>& symbols() const noexcept { return symbols_; }

 private:
  model::OrderedMap<std::string> symbols_;
};

// Values fixed at construction from the arguments, USER or USERNAME and the
// clock. Empty arguments count as not given. Later changes to the public
// fields or to the environment do not reach the symbol table.
class RuntimeSystemSymbolProvider : public SystemSymbolProvider {
 public:
  struct Options {
    std::optional<std::string> userid = std::nullopt;
    std::optional<std::string> jobid = std::nullopt;
    std::optional<std::string> jobname = std::nullopt;
    std::optional<std::string> node = std::nullopt;
    std::optional<std::string> sysplex = std::nullopt;
    std::optional<std::string> clone = std::nullopt;
    Clock clock = {};  // empty: system_clock_now
  };

  RuntimeSystemSymbolProvider() : RuntimeSystemSymbolProvider(Options{}) {}
  explicit RuntimeSystemSymbolProvider(Options options);

  [[nodiscard]] std::optional<std::string> get_symbol(const std::string& symbol_name) const override;
  [[nodiscard]] const model::OrderedMap<std::string>& symbol_map() const noexcept { return symbol_map_; }

  std::string userid;   // the argument, else USER, else USERNAME, else "UNKNOWN"
  std::string jobid;    // else "JOB00000"
  std::string jobname;  // else "RUNTIME"
  std::string node;     // else "NODE01"
  std::optional<std::string> sysplex;
  std::optional<std::string> clone;

 private:
  model::OrderedMap<std::string> symbol_map_;
};

// Values from environment variables named by the prefix and the upper-cased
// symbol name, read at every lookup; the fallback answers when the variable
// is not set.
class EnvironmentSystemSymbolProvider : public SystemSymbolProvider {
 public:
  // A null fallback is replaced by a new RuntimeSystemSymbolProvider made now.
  explicit EnvironmentSystemSymbolProvider(std::string prefix = "JCL_SYS_",
                                           std::shared_ptr<SystemSymbolProvider> fallback = nullptr);

  // The variable's value, even when empty; else the fallback's answer for the
  // name as passed in; nullopt when the fallback was cleared. Throws
  // std::runtime_error when fallbacks nest past 1000 levels (a cycle).
  [[nodiscard]] std::optional<std::string> get_symbol(const std::string& symbol_name) const override;

  std::string prefix;
  std::shared_ptr<SystemSymbolProvider> fallback;
};

// The shared default provider; a new MockSystemSymbolProvider when none is
// set, kept as the default.
std::shared_ptr<SystemSymbolProvider> get_default_provider();

// The shared default as it stands, nullptr when none is set; makes nothing.
std::shared_ptr<SystemSymbolProvider> current_default_provider();

// Makes `provider` the shared default; nullptr clears it.
void set_default_provider(std::shared_ptr<SystemSymbolProvider> provider);

}  // namespace tolvane::host_symbols
