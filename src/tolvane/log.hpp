// Logging without Python: the core emits (logger name, level, printf-style
// format, arguments) to one installable sink, after a cheap enabled check.
// The Python bindings install a sink that forwards to logging.getLogger(name)
// with the format and the arguments kept apart, so "%r" is formatted by Python.
// With no sink installed nothing is emitted; the core never writes output.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tolvane::log {

enum class Level : int { Debug = 10, Info = 20, Warning = 30, Error = 40 };

// One argument of a message. monostate is Python's None.
using Arg = std::variant<std::monostate, bool, std::int64_t, std::string, std::vector<std::string>>;

class Sink {
 public:
  virtual ~Sink() = default;
  virtual bool enabled(std::string_view logger, Level level) = 0;
  virtual void emit(std::string_view logger, Level level, std::string_view format, std::span<const Arg> args) = 0;
};

// Installs the sink (nullptr: none). The caller keeps it alive.
void set_sink(Sink* sink) noexcept;
Sink* sink() noexcept;

// Formats like Python's "%" operator for %s, %d, %r and %%, for C++ sinks
// and tests.
std::string format_message(std::string_view format, std::span<const Arg> args);

class Logger {
 public:
  explicit Logger(std::string name) : name_(std::move(name)) {}
  [[nodiscard]] const std::string& name() const { return name_; }
  [[nodiscard]] bool enabled(Level level) const {
    Sink* s = sink();
    return s != nullptr && s->enabled(name_, level);
  }
  template <class... A>
  void log(Level level, std::string_view format, A&&... args) const {
    if (!enabled(level)) return;
    const Arg list[] = {Arg(to_arg(std::forward<A>(args)))..., Arg()};
    sink()->emit(name_, level, format, std::span<const Arg>(list, sizeof...(A)));
  }
  template <class... A>
  void debug(std::string_view format, A&&... args) const {
    log(Level::Debug, format, std::forward<A>(args)...);
  }
  template <class... A>
  void warning(std::string_view format, A&&... args) const {
    log(Level::Warning, format, std::forward<A>(args)...);
  }

 private:
  template <class T>
  static Arg to_arg(T&& value) {
    using D = std::decay_t<T>;
    if constexpr (std::is_same_v<D, bool>) {
      return Arg(value);
    } else if constexpr (std::is_integral_v<D>) {
      return Arg(static_cast<std::int64_t>(value));
    } else if constexpr (std::is_same_v<D, std::vector<std::string>> || std::is_same_v<D, std::monostate>) {
      return Arg(std::forward<T>(value));
    } else {
      return Arg(std::string(std::string_view(value)));
    }
  }
  std::string name_;
};

// A sink that records every message; for C++ tests.
class RecordingSink : public Sink {
 public:
  struct Record {
    std::string logger;
    Level level;
    std::string message;
  };
  bool enabled(std::string_view, Level) override { return true; }
  void emit(std::string_view logger, Level level, std::string_view format, std::span<const Arg> args) override {
    records.push_back({std::string(logger), level, format_message(format, args)});
  }
  std::vector<Record> records;
};

}  // namespace tolvane::log
