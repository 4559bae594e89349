/*
 * Keeps the process-wide sink pointer and renders a format with its arguments into one string,
 * independently of that sink.
 */
#include "tolvane/log.hpp"

#include <atomic>

#include "tolvane/text.hpp"

namespace tolvane::log {

namespace {
// Installed once, when the bindings load; read by every thread that logs.
std::atomic<Sink*> g_sink{nullptr};

// The repr flag matters only for a plain string; list items are quoted either way, as Python's
// str() of a list does.
std::string arg_str(const Arg& a, bool repr) {
  struct Visitor {
    bool repr;
    std::string operator()(std::monostate) const { return "None"; }
    std::string operator()(bool b) const { return b ? "True" : "False"; }
    std::string operator()(std::int64_t v) const { return std::to_string(v); }
    std::string operator()(const std::string& s) const { return repr ? text::py_repr(s) : s; }
    std::string operator()(const std::vector<std::string>& items) const {
      std::string out = "[";
      for (std::size_t i = 0; i < items.size(); ++i) {
        if (i) out += ", ";
        out += text::py_repr(items[i]);
      }
      return out + "]";
    }
  };
  return std::visit(Visitor{repr}, a);
}
}  // namespace

// Release pairs with the acquire in sink(), so a thread that sees the pointer also sees the sink's
// construction.
void set_sink(Sink* s) noexcept { g_sink.store(s, std::memory_order_release); }
Sink* sink() noexcept { return g_sink.load(std::memory_order_acquire); }

std::string format_message(std::string_view format, std::span<const Arg> args) {
  std::string out;
  std::size_t next = 0;
  for (std::size_t i = 0; i < format.size(); ++i) {
    // A '%' at the very end has no conversion and is copied: "50%" stays "50%".
    if (format[i] != '%' || i + 1 >= format.size()) {
      out += format[i];
      continue;
    }
    const char conversion = format[++i];
    if (conversion == '%') {
      out += '%';
    } else if (next < args.size()) {
      // Conversions beyond the last argument add nothing.
      out += arg_str(args[next++], conversion == 'r');
    }
  }
  return out;
}

}  // namespace tolvane::log
