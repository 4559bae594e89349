/*
 * Answers system symbol lookups from three sources: a table of preset values, a table filled once
 * at construction, and environment variables read at each lookup with another provider behind
 * them. Both tables are keyed by upper-case names, and lookups upper-case the name before
 * searching, so an entry stored under a lower-case key would not be found. One process-wide slot
 * holds the default provider and stays empty until it is set or first asked for.
 */
#include "tolvane/host_symbols.hpp"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <stdexcept>
#include <string_view>

#include "tolvane/text.hpp"
#include "tolvane/utils.hpp"

namespace tolvane::host_symbols {

namespace {

// A non-empty argument, else the default.
std::string or_default(const std::optional<std::string>& value, std::string_view fallback) {
  return value && !value->empty() ? *value : std::string(fallback);
}

// A non-empty argument, else nullopt.
std::optional<std::string> non_empty(const std::optional<std::string>& value) {
  return value && !value->empty() ? value : std::nullopt;
}

// USER is tried before USERNAME, and a variable set to "" is passed over: USER="" with
// USERNAME="bob" gives "bob". The unqualified getenv is this namespace's own, which returns an
// optional.
std::string default_userid() {
  for (const char* name : {"USER", "USERNAME"}) {
    if (auto value = getenv(name); value && !value->empty()) return *value;
  }
  return "UNKNOWN";
}

// Upper-cased and cut to eight characters, as system symbol values are.
std::string symbol_name_value(std::string_view s) { return std::string(text::prefix(text::upper(s), 8)); }

// "%y/%m/%d": two-digit year, month and day.
std::string format_date(const LocalDateTime& t) {
  // The double remainder keeps the year non-negative whatever a supplied clock returns: 2025 gives
  // 25, and -1 gives -1 + 100 = 99. The width in %02d pads but does not cut, so the buffer leaves
  // room for oversized month and day values.
  char buf[48];
  std::snprintf(buf, sizeof buf, "%02d/%02d/%02d", ((t.year % 100) + 100) % 100, t.month, t.day);
  return buf;
}

// "%H:%M": hours of the 24-hour clock and minutes.
std::string format_time(const LocalDateTime& t) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d:%02d", t.hour, t.minute);
  return buf;
}

constexpr int kMaxFallbackNesting = 1000;

// Returned by reference so that reading, filling and replacing the default all act on the same
// pointer.
std::shared_ptr<SystemSymbolProvider>& default_slot() {
  // Never freed: it may hold a Python object, which must not be released
  // after the interpreter has finished.
  static auto* slot = new std::shared_ptr<SystemSymbolProvider>();
  return *slot;
}

}  // namespace

std::optional<std::string> getenv(const std::string& name) {
  // The explicit length 2 keeps the NUL in the searched set; built from the literal alone, the
  // view would end before it. A name holding NUL would be cut there by c_str() and read a
  // different variable.
  if (name.find_first_of(std::string_view("=\0", 2)) != std::string::npos) return std::nullopt;
  // The std:: qualifier matters: an unqualified call would find this function again and recurse.
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) return std::nullopt;
  return utils::decode_with_fallback(value);
}

LocalDateTime system_clock_now() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // tm_year counts from 1900 and tm_mon from 0, so 125 and 11 become 2025 and 12.
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min};
}

MockSystemSymbolProvider::MockSystemSymbolProvider(
    const std::vector<std::pair<std::string, std::string>>& custom_symbols)
    : symbols_{{"SYSUID", "TESTUSER"},   {"SYSDATE", "25/12/09"},   {"SYSTIME", "14:30"},
               {"SYSJOBID", "JOB12345"}, {"SYSJOBNAME", "TESTJOB"}, {"SYSNODE", "NODE01"},
               {"SYSPLEX", "PLEX01"},    {"SYSCLONE", "A"},         {"SYSSYMDEF", "STATIC"}} {
  for (const auto& [name, value] : custom_symbols) symbols_.set(text::upper(name), value);
}

std::optional<std::string> MockSystemSymbolProvider::get_symbol(const std::string& symbol_name) const {
  const std::string* value = symbols_.get(text::upper(symbol_name));
  if (value == nullptr) return std::nullopt;
  return *value;
}

void MockSystemSymbolProvider::set_symbol(const std::string& symbol_name, std::string value) {
  symbols_.set(text::upper(symbol_name), std::move(value));
}

RuntimeSystemSymbolProvider::RuntimeSystemSymbolProvider(Options options)
    : userid(non_empty(options.userid) ? *options.userid : default_userid()),
      jobid(or_default(options.jobid, "JOB00000")),
      jobname(or_default(options.jobname, "RUNTIME")),
      node(or_default(options.node, "NODE01")),
      sysplex(std::move(options.sysplex)),
      clone(std::move(options.clone)) {
  // One reading serves both SYSDATE and SYSTIME; two readings around midnight could pair the old
  // date with the new time.
  const LocalDateTime now = options.clock ? options.clock() : system_clock_now();
  // Only the table entry is shortened: userid "longusername" is looked up as "LONGUSER" while the
  // field keeps the full text. The job name is treated alike, but jobid and node are stored as
  // given.
  symbol_map_.set("SYSUID", symbol_name_value(userid));
  symbol_map_.set("SYSDATE", format_date(now));
  symbol_map_.set("SYSTIME", format_time(now));
  symbol_map_.set("SYSJOBID", jobid);
  symbol_map_.set("SYSJOBNAME", symbol_name_value(jobname));
  symbol_map_.set("SYSNODE", node);
  symbol_map_.set("SYSSYMDEF", "DYNAMIC");
  // These two have no default, so without an argument the symbol is absent and has_symbol is
  // false.
  if (auto value = non_empty(sysplex)) symbol_map_.set("SYSPLEX", *value);
  if (auto value = non_empty(clone)) symbol_map_.set("SYSCLONE", *value);
}

std::optional<std::string> RuntimeSystemSymbolProvider::get_symbol(const std::string& symbol_name) const {
  const std::string* value = symbol_map_.get(text::upper(symbol_name));
  if (value == nullptr) return std::nullopt;
  return *value;
}

EnvironmentSystemSymbolProvider::EnvironmentSystemSymbolProvider(std::string prefix_,
                                                                 std::shared_ptr<SystemSymbolProvider> fallback_)
    : prefix(std::move(prefix_)),
      fallback(fallback_ ? std::move(fallback_) : std::make_shared<RuntimeSystemSymbolProvider>()) {}

std::optional<std::string> EnvironmentSystemSymbolProvider::get_symbol(const std::string& symbol_name) const {
  // With the prefix "JCL_SYS_", "sysuid" reads JCL_SYS_SYSUID. The prefix itself is used as
  // written.
  if (auto value = getenv(prefix + text::upper(symbol_name))) return value;
  // A fallback cleared after construction answers nothing rather than fail.
  if (!fallback) return std::nullopt;
  // Fallbacks that lead back to this provider would otherwise recurse until
  // the native stack runs out.
  static int nesting = 0;
  // The counter is shared by all providers of this class, so a cycle through several of them is
  // caught too. The check precedes the increment, so a refused lookup leaves the count unchanged.
  if (nesting >= kMaxFallbackNesting) throw std::runtime_error("fallback providers nested too deeply (a cycle?)");
  ++nesting;
  // Lowers the count on return and also when the fallback throws; otherwise failed lookups would
  // add up until every later one was refused.
  struct Leave {
    ~Leave() { --nesting; }
  } leave;
  return fallback->get_symbol(symbol_name);
}

std::shared_ptr<SystemSymbolProvider> get_default_provider() {
  // The reference is needed for the new provider to be kept; with a copy, each call on an empty
  // slot would make another.
  auto& slot = default_slot();
  if (!slot) slot = std::make_shared<MockSystemSymbolProvider>();
  return slot;
}

std::shared_ptr<SystemSymbolProvider> current_default_provider() { return default_slot(); }

// Callers that already obtained the previous provider share its ownership, so it outlives the
// replacement for as long as they hold it.
void set_default_provider(std::shared_ptr<SystemSymbolProvider> provider) { default_slot() = std::move(provider); }

}  // namespace tolvane::host_symbols
