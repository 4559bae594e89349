/*
 * Checks system symbol lookup through a table-backed mock, a runtime provider built from
 * arguments, environment and clock, and an environment provider that reads a variable at each
 * lookup before asking its fallback. Expected tables are compared entry by entry, so the order of
 * symbols is part of what is tested. Two pieces of state outlive a single test: the process
 * environment, which EnvGuard puts back, and the shared default provider, which its test clears
 * before and after use. Providers that depend on a variable must be built after the guard has set
 * it.
 */
#include "tolvane/host_symbols.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <map>

namespace hs = tolvane::host_symbols;

namespace {

// Sets or unsets environment variables for one test and restores them.
class EnvGuard {
 public:
  // Passing nullopt removes the variable, which is a different state from setting it to an empty
  // string.
  void set(const std::string& name, const std::optional<std::string>& value) {
    // Only the first call for a name records the old value. Setting USER to "first" and then
    // "second" therefore still restores what was there before the test, not "first".
    if (!saved_.count(name)) {
      // The text is copied into saved_ before the variable is changed, because the pointer from
      // getenv may no longer be valid after setenv or unsetenv.
      const char* old = std::getenv(name.c_str());
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value) {
      setenv(name.c_str(), value->c_str(), 1);
    } else {
      unsetenv(name.c_str());
    }
  }
  // Runs on every exit from the scope, including the early return of a failed ASSERT, so changed
  // variables don't leak into later tests.
  ~EnvGuard() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
  }

 private:
  // Original values by variable name; nullopt records that the variable did not exist and must be
  // removed again.
  std::map<std::string, std::optional<std::string>> saved_;
};

// The closure captures the numbers by value, so it stays usable after this call returns and gives
// the same moment on each read.
hs::Clock fixed_clock(int year, int month, int day, int hour, int minute) {
  return [=] { return hs::LocalDateTime{year, month, day, hour, minute}; };
}

// Answers every name with the name itself, as it was passed in.
class EchoProvider : public hs::SystemSymbolProvider {
 public:
  // The "echo:" prefix shows that the fallback gave the answer, and the untouched name shows which
  // spelling it was handed.
  std::optional<std::string> get_symbol(const std::string& name) const override { return "echo:" + name; }
};

// Copies the map into a vector of pairs, so that EXPECT_EQ compares the order of entries as well
// as their contents.
std::vector<std::pair<std::string, std::string>> entries(const tolvane::model::OrderedMap<std::string>& map) {
  return {map.begin(), map.end()};
}

// Names match in any letter case, but a leading ampersand is not stripped: "&SYSUID" counts as an
// unknown name.
TEST(HostSymbolsMock, DefaultTableAnyCase) {
  hs::MockSystemSymbolProvider mock;
  for (const char* name : {"SYSUID", "sysuid", "SysUid"}) EXPECT_EQ(mock.get_symbol(name), "TESTUSER");
  EXPECT_EQ(mock.get_symbol("SYSCLONE"), "A");
  EXPECT_EQ(mock.get_symbol("NOSUCH"), std::nullopt);
  EXPECT_FALSE(mock.has_symbol("NOSUCH"));
  EXPECT_FALSE(mock.has_symbol("&SYSUID"));
  EXPECT_EQ(entries(mock.symbols()), (std::vector<std::pair<std::string, std::string>>{{"SYSUID", "TESTUSER"},
                                                                                       {"SYSDATE", "25/12/09"},
                                                                                       {"SYSTIME", "14:30"},
                                                                                       {"SYSJOBID", "JOB12345"},
                                                                                       {"SYSJOBNAME", "TESTJOB"},
                                                                                       {"SYSNODE", "NODE01"},
                                                                                       {"SYSPLEX", "PLEX01"},
                                                                                       {"SYSCLONE", "A"},
                                                                                       {"SYSSYMDEF", "STATIC"}}));
}

TEST(HostSymbolsMock, CustomAndSetSymbols) {
  // Custom entries are laid over the nine defaults. "sysuid" replaces a default, while "MyVar" and
  // "MYVAR" fold to one key whose later value wins, so the table grows from 9 to 10.
  hs::MockSystemSymbolProvider mock({{"sysuid", "ME"}, {"MyVar", "one"}, {"MYVAR", "two"}});
  EXPECT_EQ(mock.get_symbol("SYSUID"), "ME");
  EXPECT_EQ(mock.get_symbol("myvar"), "two");
  EXPECT_EQ(mock.symbols().size(), 10u);
  // Replacing a value keeps the entry's place: SYSUID is still first, and the new key goes to the
  // end.
  EXPECT_EQ(mock.symbols().begin()->first, "SYSUID");
  EXPECT_EQ(std::prev(mock.symbols().end())->first, "MYVAR");
  mock.set_symbol("newone", "v1");
  EXPECT_EQ(mock.get_symbol("NEWONE"), "v1");
  mock.set_symbol("NewOne", "v2");
  EXPECT_EQ(mock.get_symbol("newone"), "v2");
  // A blank value is still a defined symbol, so has_symbol is true and the lookup yields an empty
  // string, not nullopt.
  mock.set_symbol("blank", "");
  EXPECT_EQ(mock.get_symbol("BLANK"), "");
  EXPECT_TRUE(mock.has_symbol("blank"));
}

// With neither variable set, the user id falls to "UNKNOWN". SYSPLEX and SYSCLONE have no default
// here, unlike in the mock, and are left out of the table.
TEST(HostSymbolsRuntime, DefaultsWithoutUserVariables) {
  EnvGuard env;
  env.set("USER", std::nullopt);
  env.set("USERNAME", std::nullopt);
  hs::RuntimeSystemSymbolProvider provider({.clock = fixed_clock(2025, 12, 9, 14, 30)});
  EXPECT_EQ(entries(provider.symbol_map()),
            (std::vector<std::pair<std::string, std::string>>{{"SYSUID", "UNKNOWN"},
                                                              {"SYSDATE", "25/12/09"},
                                                              {"SYSTIME", "14:30"},
                                                              {"SYSJOBID", "JOB00000"},
                                                              {"SYSJOBNAME", "RUNTIME"},
                                                              {"SYSNODE", "NODE01"},
                                                              {"SYSSYMDEF", "DYNAMIC"}}));
  EXPECT_EQ(provider.get_symbol("SYSPLEX"), std::nullopt);
  EXPECT_EQ(provider.get_symbol("sysclone"), std::nullopt);
  EXPECT_EQ(provider.userid, "UNKNOWN");
}

// One row of inputs and the SYSUID expected from them; nullopt stands for an unset variable or an
// argument not given.
struct UserCase {
  std::optional<std::string> user;
  std::optional<std::string> username;
  std::optional<std::string> argument;
  std::string sysuid;
};

// The sources are tried in the order argument, USER, USERNAME, then "UNKNOWN", and an empty one is
// passed over like a missing one. The winner is upper-cased and cut to eight characters:
// "longusername" becomes "LONGUSER".
TEST(HostSymbolsRuntime, UserIdSources) {
  // In the last row the sharp s expands to "SS" before the cut, giving "STRASSENBAHN" and then
  // "STRASSEN". Its literal is split because the "e" after \x9F would otherwise be read as another
  // hex digit.
  const std::vector<UserCase> cases = {
      {"alice", "bob", std::nullopt, "ALICE"},
      {"", "longusername", std::nullopt, "LONGUSER"},
      {std::nullopt, "bob", std::nullopt, "BOB"},
      {"", "", std::nullopt, "UNKNOWN"},
      {"alice", "bob", "", "ALICE"},
      {"alice", "bob", "carol", "CAROL"},
      {"stra\xC3\x9F"
       "enbahn",
       std::nullopt, std::nullopt, "STRASSEN"},
  };
  for (const auto& c : cases) {
    // Declared inside the loop, so each row starts from the original environment.
    EnvGuard env;
    env.set("USER", c.user);
    env.set("USERNAME", c.username);
    hs::RuntimeSystemSymbolProvider provider({.userid = c.argument});
    EXPECT_EQ(provider.get_symbol("sysuid"), c.sysuid) << c.sysuid;
  }
}

TEST(HostSymbolsRuntime, ArgumentsCutCasedOrKept) {
  // Only the user id and job name are upper-cased and cut to eight characters in the table. The
  // other arguments pass through unchanged, and the public fields keep the text as given.
  hs::RuntimeSystemSymbolProvider provider({.userid = "abcdefghij",
                                            .jobid = "job12345678xyz",
                                            .jobname = "longjobname",
                                            .node = "node-with-a-long-name",
                                            .sysplex = "plx",
                                            .clone = "c1"});
  EXPECT_EQ(provider.get_symbol("SYSUID"), "ABCDEFGH");
  EXPECT_EQ(provider.userid, "abcdefghij");
  EXPECT_EQ(provider.get_symbol("SYSJOBNAME"), "LONGJOBN");
  EXPECT_EQ(provider.jobname, "longjobname");
  EXPECT_EQ(provider.get_symbol("SYSJOBID"), "job12345678xyz");
  EXPECT_EQ(provider.get_symbol("SYSNODE"), "node-with-a-long-name");
  EXPECT_EQ(provider.get_symbol("SYSPLEX"), "plx");
  EXPECT_EQ(provider.get_symbol("SYSCLONE"), "c1");
  // Seven symbols are always present here; the given sysplex and clone add the other two.
  EXPECT_EQ(provider.symbol_map().size(), 9u);

  // Empty arguments act like missing ones: three symbols take their defaults and the two optional
  // ones are omitted. The sysplex field nevertheless keeps the empty string it was given.
  hs::RuntimeSystemSymbolProvider empty(
      {.userid = "u", .jobid = "", .jobname = "", .node = "", .sysplex = "", .clone = ""});
  EXPECT_EQ(empty.get_symbol("SYSJOBID"), "JOB00000");
  EXPECT_EQ(empty.get_symbol("SYSJOBNAME"), "RUNTIME");
  EXPECT_EQ(empty.get_symbol("SYSNODE"), "NODE01");
  EXPECT_FALSE(empty.has_symbol("SYSPLEX"));
  EXPECT_FALSE(empty.has_symbol("SYSCLONE"));
  EXPECT_EQ(empty.sysplex, std::optional<std::string>(""));
}

TEST(HostSymbolsRuntime, ClockReadOnceAndFormatted) {
  int reads = 0;
  // Each read would report a later year. The first makes reads 1 and the year 2006, hence "06"; a
  // second read would show up in the count.
  hs::RuntimeSystemSymbolProvider provider({.clock = [&] {
    ++reads;
    return hs::LocalDateTime{2005 + reads, 1, 2, 3, 4};
  }});
  EXPECT_EQ(provider.get_symbol("SYSDATE"), "06/01/02");
  EXPECT_EQ(provider.get_symbol("SYSTIME"), "03:04");
  EXPECT_EQ(provider.get_symbol("SYSTIME"), "03:04");
  EXPECT_EQ(reads, 1);
  // The year is reduced to its last two digits, so 2100 prints as "00", and midnight keeps its
  // leading zeros.
  hs::RuntimeSystemSymbolProvider midnight({.clock = fixed_clock(2100, 10, 31, 0, 0)});
  EXPECT_EQ(midnight.get_symbol("SYSDATE"), "00/10/31");
  EXPECT_EQ(midnight.get_symbol("SYSTIME"), "00:00");
}

// The user id is resolved when the provider is built. Neither a new USER value nor an assignment
// to the public userid field alters the stored symbol.
TEST(HostSymbolsRuntime, LaterChangesDoNotReachTheTable) {
  EnvGuard env;
  env.set("USER", "first");
  hs::RuntimeSystemSymbolProvider provider;
  env.set("USER", "second");
  provider.userid = "third";
  EXPECT_EQ(provider.get_symbol("SYSUID"), "FIRST");
}

// The name is upper-cased and appended to the prefix to find the variable. A variable that is set
// but blank still wins; only an unset one reaches the fallback, which receives the caller's
// spelling.
TEST(HostSymbolsEnvironment, VariableThenFallback) {
  EnvGuard env;
  env.set("JCL_SYS_SYSUID", "envuser");
  env.set("JCL_SYS_BLANK", "");
  env.set("JCL_SYS_MISSING", std::nullopt);
  env.set("MYSYM", "bare");
  hs::EnvironmentSystemSymbolProvider provider("JCL_SYS_", std::make_shared<EchoProvider>());
  EXPECT_EQ(provider.get_symbol("sysuid"), "envuser");
  EXPECT_EQ(provider.get_symbol("SysUid"), "envuser");
  EXPECT_EQ(provider.get_symbol("blank"), "");
  EXPECT_TRUE(provider.has_symbol("blank"));
  EXPECT_EQ(provider.get_symbol("Missing"), "echo:Missing");
  hs::EnvironmentSystemSymbolProvider bare("", std::make_shared<EchoProvider>());
  EXPECT_EQ(bare.get_symbol("mysym"), "bare");
  // "=" would let the C library match the wrong variable.
  env.set("JCL_SYS_A", "B=wrong");
  // The stored entry reads "JCL_SYS_A=B=wrong", so a plain search for "JCL_SYS_A=B" could return
  // "wrong". Names holding "=" are treated as unset and go to the fallback.
  EXPECT_EQ(provider.get_symbol("A=B"), "echo:A=B");
  EXPECT_EQ(hs::getenv("JCL_SYS_A=B"), std::nullopt);
}

// The same provider first answers from its fallback and then from the variable set afterwards,
// which shows that no result is cached.
TEST(HostSymbolsEnvironment, ReadsEachTimeAndDefaultFallbackIsRuntime) {
  EnvGuard env;
  env.set("JCL_SYS_SYSJOBID", std::nullopt);
  hs::EnvironmentSystemSymbolProvider provider;
  EXPECT_EQ(provider.prefix, "JCL_SYS_");
  ASSERT_NE(std::dynamic_pointer_cast<hs::RuntimeSystemSymbolProvider>(provider.fallback), nullptr);
  EXPECT_EQ(provider.get_symbol("SYSJOBID"), "JOB00000");
  env.set("JCL_SYS_SYSJOBID", "J1");
  EXPECT_EQ(provider.get_symbol("SYSJOBID"), "J1");
  // Without a fallback an unset variable simply yields nullopt.
  provider.fallback = nullptr;
  EXPECT_EQ(provider.get_symbol("NOTSET_ANYWHERE"), std::nullopt);
}

// The two providers point at each other and neither finds a variable, so the lookup would recurse
// without end; a limit on nesting turns that into a runtime_error.
TEST(HostSymbolsEnvironment, FallbackCycleFailsInsteadOfCrashing) {
  auto first = std::make_shared<hs::EnvironmentSystemSymbolProvider>("UNSET_PREFIX_", std::make_shared<EchoProvider>());
  auto second = std::make_shared<hs::EnvironmentSystemSymbolProvider>("UNSET_PREFIX_", first);
  first->fallback = second;
  EXPECT_THROW((void)first->get_symbol("X"), std::runtime_error);
  // The nesting count is back to zero: a sound chain still answers.
  first->fallback = std::make_shared<EchoProvider>();
  EXPECT_EQ(second->get_symbol("X"), "echo:X");
  first->fallback = nullptr;  // break the ownership cycle
}

TEST(HostSymbolsDefault, MadeOnceReplacedAndCleared) {
  // Clears whatever an earlier test in this process may have installed, so that the next get has
  // to make a new provider.
  hs::set_default_provider(nullptr);
  const auto first = hs::get_default_provider();
  ASSERT_NE(std::dynamic_pointer_cast<hs::MockSystemSymbolProvider>(first), nullptr);
  EXPECT_EQ(hs::get_default_provider(), first);
  auto echo = std::make_shared<EchoProvider>();
  hs::set_default_provider(echo);
  EXPECT_EQ(hs::get_default_provider(), echo);
  hs::set_default_provider(nullptr);
  const auto fresh = hs::get_default_provider();
  // Holding `first` keeps its object alive, so the new provider cannot reuse that address and the
  // comparison is meaningful.
  EXPECT_NE(fresh, first);
  EXPECT_NE(std::dynamic_pointer_cast<hs::MockSystemSymbolProvider>(fresh), nullptr);
  hs::set_default_provider(nullptr);
}

}  // namespace
