/*
 * Checks how procedure text becomes a Procedure and how the in-memory, directory and chained
 * loaders find one by name, with their caches, log messages and path limits. Most member files
 * hold a single step whose program names the file, so the program of the loaded procedure tells
 * which file was read. Tests that read directories mostly run twice, with and without a listing
 * scope, and must give the same result both times. Log messages go to a recording sink that the
 * fixture installs before each test and takes away after it. The cost tests count file-system
 * operations and allocations instead of time.
 */
#include "tolvane/routine_library.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

#include "allocation_count.hpp"
#include "tolvane/errors.hpp"
#include "tolvane/log.hpp"
#include "tolvane/parser.hpp"
#include "tolvane/stock_routines.hpp"

namespace fs = std::filesystem;
namespace rl = tolvane::routine_library;
using tolvane::model::ProcedurePtr;
using tolvane::model::Step;

namespace {

// A fresh directory per test, removed afterwards.
class TempDir {
 public:
  // mkdtemp writes the final name over the X characters, so it needs a writable buffer and not a
  // literal.
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "tolvane_rl_XXXXXX").string();
    path_ = fs::path(::mkdtemp(pattern.data()));
  }
  // The overload with an error code reports failures without throwing, which matters in a
  // destructor.
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  [[nodiscard]] const fs::path& path() const { return path_; }
  // Parent directories come first because opening a file does not create them. The temporary
  // stream is closed at the end of its statement, so the content is in the file when the function
  // returns.
  void write(const fs::path& relative, const std::string& content) const {
    fs::create_directories((path_ / relative).parent_path());
    std::ofstream(path_ / relative, std::ios::binary) << content;
  }

 private:
  fs::path path_;
};

// A member that holds one step running `program`, so the program tells
// which file was read.
std::string steps_running(const std::string& program) { return "//S1 EXEC PGM=" + program + "\n"; }

// Gives an empty string for a null procedure, one without steps, a first entry that is not a Step,
// and a step without a program. Tests can therefore expect "" for a failed lookup without a null
// check.
std::string first_program(const ProcedurePtr& proc) {
  if (!proc || proc->steps->empty()) return "";
  auto step = std::dynamic_pointer_cast<Step>(proc->steps->front());
  return step && step->program ? *step->program : "";
}

const std::string kBadText = "//S1 EXEC\n";  // an EXEC statement without program or procedure
// The loaders' warnings end with this parser message, so the tests build their expected log lines
// from it.
const std::string kBadMessage = "EXEC statement missing program or procedure";

class RoutineLibrary : public ::testing::Test {
 protected:
  void SetUp() override { tolvane::log::set_sink(&sink_); }
  // The logger holds a pointer to a member of this fixture, so it must be detached before the
  // fixture is destroyed.
  void TearDown() override { tolvane::log::set_sink(nullptr); }
  std::vector<std::string> messages(tolvane::log::Level level) const {
    std::vector<std::string> out;
    // Nested parses log through other modules' loggers; only this one counts here.
    for (const auto& r : sink_.records) {
      if (r.logger == "tolvane.routine_library" && r.level == level) out.push_back(r.message);
    }
    return out;
  }
  // A new fixture object is made for each test, so the records start empty.
  tolvane::log::RecordingSink sink_;
};

// ---- procedure text ---------------------------------------------------------

TEST_F(RoutineLibrary, WholeJobTextIsNeitherParsedNorAProcedure) {
  // Parsed, two JOB statements would raise.
  EXPECT_EQ(rl::build_procedure_from_content("// SET A=1\n//J1 JOB\n//J2 JOB\n//MYPROC PROC\n// PEND\n", "MYPROC"),
            nullptr);
}

// The name is compared without regard to case, and the result keeps the spelling of the PROC
// statement, not that of the request.
TEST_F(RoutineLibrary, ProcStatementGivesTheNamedProcedure) {
  const std::string text = "//MYPROC PROC\n//S1 EXEC PGM=IEFBR14\n// PEND\n";
  auto proc = rl::build_procedure_from_content(text, "myproc");
  ASSERT_NE(proc, nullptr);
  EXPECT_EQ(proc->name, "MYPROC");
  EXPECT_TRUE(proc->is_external);
  EXPECT_EQ(first_program(proc), "IEFBR14");
}

TEST_F(RoutineLibrary, StepsAloneBecomeAProcedureNamedAsRequested) {
  auto proc = rl::build_procedure_from_content(steps_running("IEFBR14") + "//DD1 DD DUMMY\n", "MyName");
  ASSERT_NE(proc, nullptr);
  EXPECT_EQ(proc->name, "MyName");
  EXPECT_TRUE(proc->parameters->empty());
  EXPECT_EQ(proc->line_number, 0);
  EXPECT_TRUE(proc->is_external);
  EXPECT_EQ(first_program(proc), "IEFBR14");
}

// The step inside OTHER must not be taken as loose steps and returned under the requested name.
TEST_F(RoutineLibrary, ProcedureOfAnotherNameGivesNothing) {
  EXPECT_EQ(rl::build_procedure_from_content("//OTHER PROC\n//S1 EXEC PGM=X\n// PEND\n", "MYPROC"), nullptr);
}

// This function lets the parser's exception through. The loaders that use procedure text turn such
// a failure into a warning and a null result.
TEST_F(RoutineLibrary, ParseFailuresReachTheCaller) {
  EXPECT_THROW(rl::build_procedure_from_content(kBadText, "P"), tolvane::errors::JCLSyntaxError);
}

// ---- in-memory loaders ------------------------------------------------------

TEST_F(RoutineLibrary, InlineLoaderKeepsTheLaterOfTwoEqualNames) {
  auto first = std::make_shared<tolvane::model::Procedure>();
  first->name = "PROCA";
  auto second = std::make_shared<tolvane::model::Procedure>();
  second->name = "proca";
  // Its name is unset, and it must not become reachable through an empty request.
  auto nameless = std::make_shared<tolvane::model::Procedure>();
  rl::InlineProcedureLoader loader(tolvane::model::ProcedureList{first, second, nameless});
  // Compares pointers: PROCA and proca are one key, and the later procedure replaces the earlier.
  EXPECT_EQ(loader.load_procedure("Proca", std::nullopt), second);
  // The list of libraries has no influence on procedures held in memory.
  EXPECT_EQ(loader.load_procedure("PROCA", rl::LibraryList{"ANY.LIB"}), second);
  EXPECT_EQ(loader.load_procedure("", std::nullopt), nullptr);
  EXPECT_TRUE(loader.has_procedure("proca", std::nullopt));
  EXPECT_FALSE(loader.has_procedure("PROCB", std::nullopt));
}

TEST_F(RoutineLibrary, DictLoaderParsesLazilyAndOnce) {
  // The first two keys differ in case alone and become one entry with the later text. Together
  // with EMPTY that makes the size of two checked below.
  rl::DictProcedureLoader loader({{"myproc", "//OLD PROC\n//S1 EXEC PGM=OLD\n// PEND\n"},
                                  {"MYPROC", "//MYPROC PROC\n//S1 EXEC PGM=NEW\n// PEND\n"},
                                  {"EMPTY", std::nullopt}});
  EXPECT_EQ(loader.content().size(), 2u);
  // Building the loader parses nothing; a text is parsed on the first request for its name.
  EXPECT_TRUE(loader.parsed().empty());
  auto proc = loader.load_procedure("MyProc", std::nullopt);
  ASSERT_NE(proc, nullptr);
  EXPECT_EQ(first_program(proc), "NEW");
  EXPECT_TRUE(proc->is_external);
  // The same object comes back for another spelling and another list of libraries, so the parsed
  // entry depends on the name alone.
  EXPECT_EQ(loader.load_procedure("myproc", rl::LibraryList{"X"}), proc);
  EXPECT_EQ(loader.parsed().size(), 1u);
  EXPECT_EQ(loader.load_procedure("", std::nullopt), nullptr);
  EXPECT_EQ(loader.load_procedure("EMPTY", std::nullopt), nullptr);
  EXPECT_EQ(loader.load_procedure("ABSENT", std::nullopt), nullptr);
  // The three misses above leave no entry among the parsed procedures, and they log nothing
  // either.
  EXPECT_EQ(loader.parsed().size(), 1u);
  EXPECT_TRUE(sink_.records.empty());
}

// The request says "Steps" and the key "steps", yet the procedure is called STEPS. The directory
// loader differs here: it keeps the spelling of the request.
TEST_F(RoutineLibrary, DictLoaderStepsAloneTakeTheUpperCasedKey) {
  rl::DictProcedureLoader loader({{"steps", steps_running("X")}});
  auto proc = loader.load_procedure("Steps", std::nullopt);
  ASSERT_NE(proc, nullptr);
  EXPECT_EQ(proc->name, "STEPS");
}

// A failure is not remembered, so each request parses the text again and warns again.
// has_procedure does the same work as a load, which is why the message appears twice. It names the
// upper-cased key, not the spelling requested.
TEST_F(RoutineLibrary, DictLoaderWarnsOnEveryFailedRequest) {
  rl::DictProcedureLoader loader({{"broken", kBadText}});
  EXPECT_EQ(loader.load_procedure("Broken", std::nullopt), nullptr);
  EXPECT_FALSE(loader.has_procedure("BROKEN", std::nullopt));
  const std::string expected = "Failed to parse in-memory procedure 'BROKEN': JCLSyntaxError: " + kBadMessage;
  EXPECT_EQ(messages(tolvane::log::Level::Warning), (std::vector<std::string>{expected, expected}));
  EXPECT_TRUE(loader.parsed().empty());
}

// ---- library directories ----------------------------------------------------

// Runs `check` with lookups that ask the file system for every candidate,
// then again inside a listing scope, where a parse's lookups run.
template <class F>
void with_and_without_listings(F&& check) {
  for (const bool listed : {false, true}) {
    SCOPED_TRACE(listed ? "inside a listing scope" : "without listings");
    // The optional lets one loop body serve both passes: it stays empty in the first, and in the
    // second the scope lasts until the check has run.
    std::optional<rl::LibraryListingScope> scope;
    if (listed) scope.emplace();
    check();
  }
}

// The order of files says nothing about priority; it gives each file the number that its step
// carries. Several cases put names that differ only in case side by side, so they need a
// case-sensitive file system.
struct CandidateCase {
  std::vector<std::string> files;  // each holds a step running the file's index
  std::string request;
  int expected;  // index into files, -1 for nothing
};

class RoutineLibraryCandidates : public RoutineLibrary, public ::testing::WithParamInterface<CandidateCase> {};

TEST_P(RoutineLibraryCandidates, FirstExistingCandidateInOrderIsRead) {
  TempDir base;
  const auto& c = GetParam();
  for (std::size_t i = 0; i < c.files.size(); ++i)
    base.write(fs::path("LIB") / c.files[i], steps_running("F" + std::to_string(i)));
  with_and_without_listings([&] {
    // Built anew in each pass. A loader kept from the first pass would answer the second from its
    // cache, and the listing scope would go untested.
    rl::JCLLIBProcedureLoader loader(base.path());
    auto proc = loader.load_procedure(c.request, rl::LibraryList{"LIB"});
    if (c.expected < 0) {
      EXPECT_EQ(proc, nullptr);
    } else {
      EXPECT_EQ(first_program(proc), "F" + std::to_string(c.expected));
      EXPECT_EQ(proc->name, c.request);  // steps alone: the name as requested
    }
  });
}

// Taken together, the cases give this order: the upper-cased name with .jcl or .JCL, the name as
// given with either extension, the lower-cased name with .jcl and then .JCL, and last the bare
// lower-cased and bare upper-cased names. In the first case both files match the request "myproc",
// and MYPROC.jcl wins as the earlier candidate. Other extensions, mixed case such as .Jcl among
// them, are not tried.
INSTANTIATE_TEST_SUITE_P(Order, RoutineLibraryCandidates,
                         ::testing::Values(CandidateCase{{"myproc.jcl", "MYPROC.jcl"}, "myproc", 1},
                                           CandidateCase{{"MyProc.jcl", "MYPROC.JCL"}, "MyProc", 1},
                                           CandidateCase{{"myproc.jcl", "MyProc.jcl"}, "MyProc", 1},
                                           CandidateCase{{"myproc.jcl", "MyProc.JCL"}, "MyProc", 1},
                                           CandidateCase{{"myproc.JCL", "myproc.jcl"}, "MyProc", 1},
                                           CandidateCase{{"myproc", "myproc.JCL"}, "MyProc", 1},
                                           CandidateCase{{"MYPROC", "myproc"}, "MyProc", 1},
                                           CandidateCase{{"MYPROC"}, "MyProc", 0},
                                           // The name as given is never tried without an extension.
                                           CandidateCase{{"MyProc"}, "MyProc", -1},
                                           CandidateCase{{"MYPROC.txt", "myproc.Jcl"}, "MyProc", -1}));

TEST_F(RoutineLibrary, CandidateThatIsADirectoryIsPassedOver) {
  TempDir base;
  // MYPROC.jcl comes first in the order of candidates, so the search has to notice that it is no
  // file and go on to the bare lower-cased name.
  fs::create_directories(base.path() / "LIB" / "MYPROC.jcl");
  base.write("LIB/myproc", steps_running("FILE"));
  with_and_without_listings([&] {
    rl::JCLLIBProcedureLoader loader(base.path());
    EXPECT_EQ(first_program(loader.load_procedure("MYPROC", rl::LibraryList{"LIB"})), "FILE");
  });
}

// Both layouts exist, so the result shows that the period is kept as part of the directory name
// and not turned into a path separator.
TEST_F(RoutineLibrary, DottedLibraryNameIsOneDirectory) {
  TempDir base;
  base.write("SYS1.PROCLIB/MYPROC.jcl", steps_running("FLAT"));
  base.write("SYS1/PROCLIB/MYPROC.jcl", steps_running("NESTED"));
  with_and_without_listings([&] {
    rl::JCLLIBProcedureLoader loader(base.path());
    EXPECT_EQ(first_program(loader.load_procedure("MYPROC", rl::LibraryList{"SYS1.PROCLIB"})), "FLAT");
  });
}

// Every read stays inside the base path; a library that would leave it
// gives nothing and the lookup goes on with the next library.
TEST_F(RoutineLibrary, LibrariesAndNamesCannotLeaveTheBasePath) {
  TempDir root;
  root.write("outside/MYPROC.jcl", steps_running("OUTSIDE"));
  root.write("outside/ESCAPE.jcl", steps_running("OUTSIDE"));
  root.write("base/GOOD/MYPROC.jcl", steps_running("GOOD"));
  // Lies inside the base path but outside the library GOOD, so a name that climbs out of the
  // library could reach it.
  root.write("base/ESCAPE.jcl", steps_running("BASE"));
  const fs::path base = root.path() / "base";
  fs::create_directories(base / "LINKS");
  // The two links differ: LINKED is itself a library that leads outside, while LINKS is a real
  // directory whose member leads outside. Both lie below the base by their text, so the check has
  // to follow the links.
  fs::create_directory_symlink(root.path() / "outside", base / "LINKED");
  fs::create_symlink(root.path() / "outside" / "MYPROC.jcl", base / "LINKS" / "MYPROC.jcl");
  // The four forms are a relative climb, an absolute path, a linked directory and a linked member.
  const std::vector<std::string> escaping = {"../outside", (root.path() / "outside").string(), "LINKED", "LINKS"};
  with_and_without_listings([&] {
    for (const auto& library : escaping) {
      rl::JCLLIBProcedureLoader loader(base);
      EXPECT_EQ(loader.load_procedure("MYPROC", rl::LibraryList{library}), nullptr) << library;
      // The list goes on to GOOD, so a refused library must not end the whole search.
      EXPECT_EQ(first_program(loader.load_procedure("myproc", rl::LibraryList{library, "GOOD"})), "GOOD") << library;
    }
    rl::JCLLIBProcedureLoader loader(base);
    // Here the library is fine and the name does the climbing: first to a file still under the
    // base, then to one outside it, and below by an absolute path.
    EXPECT_EQ(loader.load_procedure("../ESCAPE", rl::LibraryList{"GOOD"}), nullptr);
    EXPECT_EQ(loader.load_procedure("../../outside/ESCAPE", rl::LibraryList{"GOOD"}), nullptr);
    EXPECT_EQ(loader.load_procedure((root.path() / "outside" / "ESCAPE").string(), rl::LibraryList{"GOOD"}), nullptr);
  });
  // Refusals are silent; they are treated as names not found, not as failures to report.
  EXPECT_TRUE(sink_.records.empty());
}

struct PathNameCase {
  std::string name;      // "@" stands for the base directory
  std::string expected;  // the program of the file read, "" for nothing
};

class RoutineLibraryPathNames : public RoutineLibrary, public ::testing::WithParamInterface<PathNameCase> {};

// A name holding separators is joined to the library as it is: it may reach
// a file below the library, or come back into it, but never leave it.
TEST_P(RoutineLibraryPathNames, ReachOnlyFilesWithinTheLibrary) {
  TempDir root;
  root.write("outside/ESCAPE.jcl", steps_running("OUTSIDE"));
  root.write("base/GOOD/MYPROC.jcl", steps_running("GOOD"));
  root.write("base/GOOD/SUB/INNER.jcl", steps_running("INNER"));
  root.write("base/OTHER/MYPROC.jcl", steps_running("OTHER"));
  root.write("base/ESCAPE.jcl", steps_running("BASE"));
  const fs::path base = root.path() / "base";
  // OUT leads out of the base altogether. LINKED stays under the base but ends in the neighbouring
  // library OTHER, which is refused just the same, since the limit is the library itself.
  fs::create_directory_symlink(root.path() / "outside", base / "GOOD" / "OUT");
  fs::create_symlink(base / "OTHER" / "MYPROC.jcl", base / "GOOD" / "LINKED.jcl");
  std::string name = GetParam().name;
  // The temporary directory is not known until the test runs, so the case holds a mark that is
  // replaced here. The test with no mark leaves the name as it is.
  if (const auto at = name.find('@'); at != std::string::npos) name.replace(at, 1, base.string());
  with_and_without_listings([&] {
    rl::JCLLIBProcedureLoader loader(base);
    EXPECT_EQ(first_program(loader.load_procedure(name, rl::LibraryList{"GOOD"})), GetParam().expected) << name;
  });
}

// Paths are followed on disk, not shortened as text. "SUB/../MYPROC" works because SUB exists,
// while "NOSUCH/../MYPROC" and "MYPROC.jcl/../MYPROC" give nothing, although shortening would turn
// each into plain MYPROC. "../GOOD/MYPROC" leaves the library and comes back, which is allowed,
// because the place where the path ends decides.
INSTANTIATE_TEST_SUITE_P(
    Names, RoutineLibraryPathNames,
    ::testing::Values(PathNameCase{"./MYPROC", "GOOD"}, PathNameCase{".//./MYPROC", "GOOD"},
                      PathNameCase{"SUB/INNER", "INNER"}, PathNameCase{"SUB/../MYPROC", "GOOD"},
                      PathNameCase{"../GOOD/MYPROC", "GOOD"}, PathNameCase{"../GOOD/SUB/../SUB/INNER", "INNER"},
                      PathNameCase{"@/GOOD/MYPROC", "GOOD"}, PathNameCase{"@/../base/GOOD/MYPROC", "GOOD"},
                      PathNameCase{"../OTHER/MYPROC", ""}, PathNameCase{"../ESCAPE", ""}, PathNameCase{"@/ESCAPE", ""},
                      PathNameCase{"OUT/ESCAPE", ""}, PathNameCase{"MYPROC.jcl/../MYPROC", ""},
                      PathNameCase{"NOSUCH/../MYPROC", ""}, PathNameCase{"LINKED", ""}, PathNameCase{"..", ""},
                      PathNameCase{"/", ""}, PathNameCase{"", ""}));

TEST_F(RoutineLibrary, FailingFileWarnsAndTheNextLibraryServes) {
  TempDir base;
  base.write("A/MYPROC.jcl", kBadText);
  // A valid member that comes later in the order of candidates, there to show that a broken
  // earlier one is not replaced by it.
  base.write("A/myproc", steps_running("LATER"));
  base.write("B/MYPROC.jcl", steps_running("GOODB"));
  with_and_without_listings([&] {
    // Both passes share the sink, so the first pass's warning must go before the second is
    // counted.
    sink_.records.clear();
    rl::JCLLIBProcedureLoader loader(base.path());
    auto proc = loader.load_procedure("myproc", rl::LibraryList{"A", "B"});
    EXPECT_EQ(first_program(proc), "GOODB");
    EXPECT_EQ(loader.load_procedure("MYPROC", rl::LibraryList{"A", "B"}), proc);  // cached: no second read
    const std::string path = (base.path() / "A" / "MYPROC.jcl").string();
    // Checked before the last lookup, which uses another list, misses the cache and reads the
    // broken file again. The two lookups above give one warning between them, and it carries the
    // name as first requested.
    EXPECT_EQ(messages(tolvane::log::Level::Warning),
              std::vector<std::string>{"Failed to load procedure 'myproc' from " + path +
                                       ": JCLSyntaxError: " + kBadMessage});
    // The failing file decides for its library: the good "myproc" there is not tried.
    EXPECT_EQ(loader.load_procedure("myproc", rl::LibraryList{"A"}), nullptr);
  });
}

// The cache key is the upper-cased name together with the list of libraries, and a miss is stored
// like a find. A member added later is therefore not seen by the same loader for the same key.
TEST_F(RoutineLibrary, LookupsAreCachedPerNameAndLibraryList) {
  TempDir base;
  rl::JCLLIBProcedureLoader loader(base.path());
  EXPECT_EQ(loader.load_procedure("late", rl::LibraryList{"LIB"}), nullptr);
  base.write("LIB/LATE.jcl", steps_running("LATE"));
  EXPECT_EQ(loader.load_procedure("LATE", rl::LibraryList{"LIB"}), nullptr);  // remembered miss
  // The longer list makes a new key, so this lookup goes to the disk and finds the file written
  // since.
  auto found = loader.load_procedure("Late", rl::LibraryList{"LIB", "OTHER"});
  EXPECT_EQ(first_program(found), "LATE");
  EXPECT_EQ(found->name, "Late");
  // Another case form shares the entry, and the name of the first request.
  EXPECT_EQ(loader.load_procedure("LATE", rl::LibraryList{"LIB", "OTHER"}), found);
  // One entry holds the miss for the single library, the other the find for the two.
  EXPECT_EQ(loader.cache().size(), 2u);
}

TEST_F(RoutineLibrary, NoLibrariesMeansNoLookupAndAnEmptyKey) {
  TempDir base;
  // A member directly in the base directory; it must not be found when no library is named.
  base.write("MYPROC.jcl", steps_running("X"));
  rl::JCLLIBProcedureLoader loader(base.path());
  EXPECT_EQ(loader.load_procedure("myproc", std::nullopt), nullptr);
  EXPECT_EQ(loader.load_procedure("MyProc", rl::LibraryList{}), nullptr);
  ASSERT_EQ(loader.cache().size(), 1u);
  // A missing list and an empty one share one key, with the name upper-cased and no libraries.
  EXPECT_EQ(loader.cache().begin()->first, (rl::LookupKey{"MYPROC", {}}));
}

TEST_F(RoutineLibrary, BaseDirectoryComesFromTheEnvironmentOrTheWorkingDirectory) {
  const char* saved = std::getenv("JCL_PROCLIB_PATH");
  // Copied into a string, because the pointer from getenv may become invalid once the environment
  // is changed.
  const std::optional<std::string> previous = saved ? std::optional<std::string>(saved) : std::nullopt;
  ::setenv("JCL_PROCLIB_PATH", "/some/proclib", 1);
  EXPECT_EQ(rl::JCLLIBProcedureLoader().base_path(), fs::path("/some/proclib"));
  // A path given to the constructor wins over the variable, which is still set at this point.
  EXPECT_EQ(rl::JCLLIBProcedureLoader(fs::path("given")).base_path(), fs::path("given"));
  ::setenv("JCL_PROCLIB_PATH", "", 1);
  // An empty variable counts as unset and leads to the working directory.
  EXPECT_EQ(rl::JCLLIBProcedureLoader().base_path(), fs::current_path());
  ::unsetenv("JCL_PROCLIB_PATH");
  EXPECT_EQ(rl::JCLLIBProcedureLoader().base_path(), fs::current_path());
  // With no earlier value nothing is left to do, as the variable has just been unset.
  if (previous) ::setenv("JCL_PROCLIB_PATH", previous->c_str(), 1);
}

// A parse given the value of JCL_PROCLIB_PATH reads no environment: it and
// the procedure texts parsed inside it look in the libraries under the value.
TEST_F(RoutineLibrary, ParseUsesTheLibraryPathItWasGivenDownToNestedParses) {
  TempDir base;
  // OUTER has its own JCLLIB statement and calls INNER, so loading it starts a second parse that
  // must look under the same base path.
  base.write("LIB/OUTER.jcl", "// JCLLIB ORDER=LIB\n//S1 EXEC INNER\n");
  base.write("LIB/INNER.jcl", steps_running("FOUND"));
  const char* saved = std::getenv("JCL_PROCLIB_PATH");
  const std::optional<std::string> previous = saved ? std::optional<std::string>(saved) : std::nullopt;
  ::setenv("JCL_PROCLIB_PATH", "/nonexistent/tolvane-proclib", 1);
  tolvane::parser::ParseOptions options;
  // The option carries the path, while the real variable points to a directory that does not
  // exist. A nested parse that read the environment would not find INNER.
  options.proclib_path_variable = base.path().string();
  const auto job = tolvane::parser::parse_jcl_text("//J JOB 1\n// JCLLIB ORDER=LIB\n//S EXEC OUTER\n", false, options);
  // Restored before the checks below, because a failing ASSERT returns at once and would leave the
  // variable changed for later tests.
  if (previous) {
    ::setenv("JCL_PROCLIB_PATH", previous->c_str(), 1);
  } else {
    ::unsetenv("JCL_PROCLIB_PATH");
  }
  ASSERT_NE(job->get_procedure(std::string("OUTER")), nullptr);
  // INNER comes first: the nested parse of OUTER's text resolves it before the outer lookup has
  // finished and can report its own find.
  EXPECT_EQ(messages(tolvane::log::Level::Debug),
            (std::vector<std::string>{"resolved procedure 'INNER' via JCLLIBProcedureLoader",
                                      "resolved procedure 'OUTER' via JCLLIBProcedureLoader"}));
}

TEST_F(RoutineLibrary, ListingNamesProcedureFilesPerLibrary) {
  TempDir root;
  const fs::path base = root.path() / "base";
  // Library B mixes the forms: x.jcl is listed without its extension and Y as it is, while z.txt
  // is left out. To std::filesystem the name .hidden has no extension, so it counts as a bare
  // member.
  root.write("base/B/x.jcl", "");
  root.write("base/B/Y", "");
  root.write("base/B/z.txt", "");
  root.write("base/B/.hidden", "");
  root.write("base/C/ABC.jcl", "");
  root.write("base/C/abc", "");
  root.write("base/loose.jcl", "");
  // An empty directory does not appear in the listing, nor does the file lying loose in the base.
  fs::create_directories(base / "A");
  root.write("outside/OUT.jcl", "");
  // The link leads outside the base path, so D is left out, although it holds a proper member.
  fs::create_directory_symlink(root.path() / "outside", base / "D");
  rl::JCLLIBProcedureLoader loader(base);
  tolvane::model::OrderedMap<std::vector<std::string>> expected;
  expected.set("B", {".HIDDEN", "X", "Y"});
  // ABC.jcl and abc give the same upper-cased name, and both are kept.
  expected.set("C", {"ABC", "ABC"});
  const auto listing = loader.list_all_procedures();
  EXPECT_TRUE(listing == expected);
  ASSERT_EQ(listing.size(), 2u);
  EXPECT_EQ(listing.begin()->first, "B");
  // A missing base directory gives an empty listing, not an error.
  EXPECT_TRUE(rl::JCLLIBProcedureLoader(root.path() / "missing").list_all_procedures().empty());
}

// ---- how the work of a parse grows ------------------------------------------

struct ScaleCase {
  int libraries;  // distinct library directories, each holding unrelated members
  int repeats;    // how often ORDER names each of them
  int missing;    // steps calling procedures that no library holds
  int found;      // steps calling procedures that the last library holds
};

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// ScaleCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const ScaleCase& c, std::ostream* os) {
  *os << c.libraries << " libraries x" << c.repeats << ", " << c.missing << " missing, " << c.found << " found";
}

// Writes the libraries as one JCLLIB statement over as many cards as needed, with no text past
// column 71. A continuation is two slashes and 13 blanks, so its operand begins in column 16.
// Needs at least one library, because the closing parenthesis comes with the last name.
std::string order_statement(const std::vector<std::string>& libraries) {
  std::string text = "//L JCLLIB ORDER=(";
  std::size_t card = text.size();
  for (std::size_t i = 0; i < libraries.size(); ++i) {
    const std::string piece = libraries[i] + (i + 1 < libraries.size() ? "," : ")");
    // Each piece carries its own comma, so a card breaks after a comma and not inside a name. With
    // 68 characters on the card, "L10," would make 72 and goes to the next one.
    if (card + piece.size() > 71) {
      text += "\n//             ";
      card = 15;
    }
    text += piece;
    card += piece.size();
  }
  return text + "\n";
}

class RoutineLibraryScale : public RoutineLibrary, public ::testing::WithParamInterface<ScaleCase> {};

// Each library is read once per parse and the names are looked up in memory:
// the file-system work grows with the libraries plus the names, not with
// their product. A member written between two parses is seen by the second.
TEST_P(RoutineLibraryScale, FileSystemWorkGrowsWithLibrariesPlusNames) {
  const auto& c = GetParam();
  TempDir base;
  std::vector<std::string> order;
  for (int i = 0; i < c.libraries; ++i) base.write("L" + std::to_string(i) + "/OTHER.jcl", steps_running("OTHER"));
  // Repeats the whole sequence, L0 to the last and again from L0. The list grows while the number
  // of directories stays the same, so work done per list entry would show.
  for (int r = 0; r < c.repeats; ++r)
    for (int i = 0; i < c.libraries; ++i) order.push_back("L" + std::to_string(i));
  // The members to be found lie in the last library, so a lookup has to pass all the others first.
  const std::string last = "L" + std::to_string(c.libraries - 1);
  std::string steps;
  for (int i = 0; i < c.missing; ++i) steps += "//M" + std::to_string(i) + " EXEC MISS" + std::to_string(i) + "\n";
  for (int i = 0; i < c.found; ++i) {
    base.write(last + "/FOUND" + std::to_string(i) + ".jcl", steps_running("FOUND"));
    steps += "//F" + std::to_string(i) + " EXEC FOUND" + std::to_string(i) + "\n";
  }
  // LATE is called in both parses, but its file is written between them.
  const std::string jcl = "//J JOB 1\n" + order_statement(order) + steps + "//N EXEC LATE\n";
  tolvane::parser::ParseOptions options;
  options.proc_base_path = base.path().string();
  // Built-in procedures are switched off so that the count of procedures below comes from the
  // libraries alone.
  options.include_builtin_procs = false;
  // Generous per-library and per-name allowances; a search of every name in
  // every library entry costs more than ten operations per pair.
  const std::size_t bound =
      8 * static_cast<std::size_t>(c.libraries) + 4 * static_cast<std::size_t>(c.missing + c.found + 1);

  // The counter runs on through the whole process, so each parse is measured by the difference.
  const std::size_t before_first = rl::file_system_operations();
  const auto first = tolvane::parser::parse_jcl_text(jcl, false, options);
  EXPECT_LE(rl::file_system_operations() - before_first, bound);
  EXPECT_EQ(first->procedures->size(), static_cast<std::size_t>(c.found));
  EXPECT_EQ(first->get_procedure(std::string("LATE")), nullptr);

  // A listing kept from the first parse would hide this file, so the second parse must read the
  // directories afresh, and within the same bound.
  base.write(last + "/LATE.jcl", steps_running("LATE"));
  const std::size_t before_second = rl::file_system_operations();
  const auto second = tolvane::parser::parse_jcl_text(jcl, false, options);
  EXPECT_LE(rl::file_system_operations() - before_second, bound);
  EXPECT_EQ(first_program(second->get_procedure(std::string("LATE"))), "LATE");
  EXPECT_EQ(second->procedures->size(), static_cast<std::size_t>(c.found + 1));
}

// The shapes set a list that names one library 40 times against one that names twelve libraries
// once. With 12 libraries, 20 missing and 4 found, the bound is 8*12 + 4*25 = 196, where a search
// of each name in each library at ten operations a pair would take 3000.
INSTANTIATE_TEST_SUITE_P(Shapes, RoutineLibraryScale,
                         ::testing::Values(ScaleCase{1, 40, 30, 0}, ScaleCase{1, 40, 30, 3}, ScaleCase{12, 1, 20, 4},
                                           ScaleCase{5, 4, 25, 2}));

// A named list is known by its address; an equal list given otherwise, or
// another list, is still told apart by its names.
TEST(RoutineLibraryWork, NamedListsAndOtherListsKeepTheirOwnResults) {
  TempDir base;
  base.write("A/P.jcl", steps_running("FROMA"));
  base.write("B/P.jcl", steps_running("FROMB"));
  rl::JCLLIBProcedureLoader loader(base.path());
  // Keeps directory listings in force for all the lookups below, as a parse would.
  const rl::LibraryListingScope listings;
  {
    const rl::NamedLibraryList a(rl::LibraryList{"A"});
    // A list held by a NamedLibraryList has a number other than 0; a plain list has 0.
    EXPECT_NE(rl::library_list_number(a.libraries()), 0u);
    EXPECT_EQ(first_program(loader.load_procedure("p", a.libraries())), "FROMA");
    // An unnamed list used between two lookups with the named one must not be given the result of
    // the other.
    EXPECT_EQ(first_program(loader.load_procedure("p", rl::LibraryList{"B"})), "FROMB");
    const rl::NamedLibraryList b(rl::LibraryList{"B"});
    EXPECT_NE(rl::library_list_number(b.libraries()), rl::library_list_number(a.libraries()));
    EXPECT_EQ(first_program(loader.load_procedure("p", b.libraries())), "FROMB");
    EXPECT_EQ(first_program(loader.load_procedure("p", a.libraries())), "FROMA");
  }
  // Both named lists are gone here. This list has the same contents as the first but no number, so
  // it has to find the earlier entry by comparing names.
  const rl::Libraries a_again(rl::LibraryList{"A"});
  EXPECT_EQ(rl::library_list_number(a_again), 0u);
  EXPECT_EQ(first_program(loader.load_procedure("p", a_again)), "FROMA");
  // Named or not, equal lists share one entry, which leaves one for A and one for B.
  EXPECT_EQ(loader.cache().size(), 2u);
}

// The job's list of libraries is named once per parse: a step's lookup
// neither copies it nor compares it, so what a step costs does not grow with
// the list. Names longer than a string holds in place make every copy of the
// list allocate once per name.
TEST(RoutineLibraryWork, StepLookupCostsNothingPerLibrary) {
  TempDir base;
  // Runs two parses that differ by 200 steps and divides the difference. What a parse allocates
  // once, such as for reading the libraries and the ORDER list, cancels out and leaves the cost of
  // a step.
  const auto allocations_per_step = [&base](int libraries) {
    std::vector<std::string> order;
    for (int i = 0; i < libraries; ++i) {
      order.push_back("LIBRARY.OF.PROCEDURES.L" + std::to_string(i));
      base.write(order.back() + "/OTHER.jcl", steps_running("OTHER"));
    }
    tolvane::parser::ParseOptions options;
    options.proc_base_path = base.path().string();
    const auto allocations = [&](int steps) {
      std::string jcl = "//J JOB 1\n" + order_statement(order);
      for (int i = 0; i < steps; ++i) jcl += "//M" + std::to_string(i) + " EXEC MISS" + std::to_string(i) + "\n";
      // Read after the JCL text has been put together, so that the building of the input is not
      // counted.
      const long before = allocation_count();
      (void)tolvane::parser::parse_jcl_text(jcl, false, options);
      return allocation_count() - before;
    };
    return static_cast<double>(allocations(400) - allocations(200)) / 200;
  };
  const double few = allocations_per_step(2);
  const double many = allocations_per_step(300);
  // The one extra allocation is slack for rounding and buffer growth. A copy of the list per step
  // would add about 300.
  EXPECT_LE(many, few + 1) << "a step allocates " << many << " times with 300 libraries, " << few << " with 2";
}

// ---- the chain --------------------------------------------------------------

// Records the libraries each request receives.
class RecordingLoader : public rl::ProcedureLoader {
 public:
  // The given result is returned for every request, so a null one makes a loader that always
  // misses.
  explicit RecordingLoader(ProcedurePtr result) : result_(std::move(result)) {}
  ProcedurePtr load_procedure(const std::string& name, const rl::Libraries& libraries) override {
    // Stores the name and list exactly as the chain hands them over, so tests can see the spelling
    // and how an empty list arrives.
    requests.emplace_back(name, libraries);
    return result_;
  }
  // The chain puts this name into its debug messages.
  [[nodiscard]] std::string class_name() const override { return "RecordingLoader"; }
  std::vector<std::pair<std::string, rl::Libraries>> requests;

 private:
  ProcedurePtr result_;
};

TEST_F(RoutineLibrary, ChainAsksInOrderAndCachesFinds) {
  auto proc = std::make_shared<tolvane::model::Procedure>();
  auto miss = std::make_shared<RecordingLoader>(nullptr);
  auto hit = std::make_shared<RecordingLoader>(proc);
  // Would also succeed, but stands behind a loader that does, so it must not be asked.
  auto never = std::make_shared<RecordingLoader>(std::make_shared<tolvane::model::Procedure>());
  rl::CompositeProcedureLoader chain(std::make_shared<rl::LoaderList>(rl::LoaderList{miss, hit, never}));
  EXPECT_EQ(chain.load_procedure("MyProc", rl::LibraryList{"L1", "L2"}), proc);
  // Another spelling is answered from the cache, as is has_procedure below; the members are still
  // asked once, with the spelling of the first request.
  EXPECT_EQ(chain.load_procedure("MYPROC", rl::LibraryList{"L1", "L2"}), proc);
  EXPECT_TRUE(chain.has_procedure("myproc", rl::LibraryList{"L1", "L2"}));
  const std::vector<std::pair<std::string, rl::Libraries>> once = {{"MyProc", rl::LibraryList{"L1", "L2"}}};
  EXPECT_EQ(miss->requests, once);
  EXPECT_EQ(hit->requests, once);
  EXPECT_TRUE(never->requests.empty());
  // Answers from the cache log nothing, so three calls leave one message.
  EXPECT_EQ(messages(tolvane::log::Level::Debug),
            std::vector<std::string>{"resolved procedure 'MyProc' via RecordingLoader"});
  // Another list of libraries is another key.
  EXPECT_EQ(chain.load_procedure("MYPROC", rl::LibraryList{"L2"}), proc);
  EXPECT_EQ(hit->requests.size(), 2u);
}

// Each of the three calls reaches the member and logs its own line, whatever the spelling. This
// differs from the directory loader, which remembers its misses.
TEST_F(RoutineLibrary, ChainNeverCachesAMiss) {
  auto miss = std::make_shared<RecordingLoader>(nullptr);
  rl::CompositeProcedureLoader chain(std::make_shared<rl::LoaderList>(rl::LoaderList{miss}));
  EXPECT_EQ(chain.load_procedure("NOPE", rl::LibraryList{}), nullptr);
  EXPECT_FALSE(chain.has_procedure("nope", std::nullopt));
  EXPECT_EQ(chain.load_procedure("nope", rl::LibraryList{"A", "B"}), nullptr);
  // An empty list reaches the members as none.
  const std::vector<std::pair<std::string, rl::Libraries>> expected = {
      {"NOPE", std::nullopt}, {"nope", std::nullopt}, {"nope", rl::LibraryList{"A", "B"}}};
  EXPECT_EQ(miss->requests, expected);
  // The libraries are written in Python's notation, with None for an empty list as well as for no
  // list.
  EXPECT_EQ(messages(tolvane::log::Level::Debug),
            (std::vector<std::string>{"procedure 'NOPE' not found in any loader (libraries=None)",
                                      "procedure 'nope' not found in any loader (libraries=None)",
                                      "procedure 'nope' not found in any loader (libraries=['A', 'B'])"}));
  EXPECT_TRUE(chain.cache().empty());
}

TEST_F(RoutineLibrary, ChainSeesMembersAddedToItsSharedList) {
  auto list = std::make_shared<rl::LoaderList>();
  rl::CompositeProcedureLoader chain(list);
  EXPECT_EQ(chain.load_procedure("P", std::nullopt), nullptr);
  auto proc = std::make_shared<tolvane::model::Procedure>();
  // The chain shares the list instead of copying it, so the new member counts at once. The second
  // lookup also relies on the miss above not having been cached.
  list->push_back(std::make_shared<RecordingLoader>(proc));
  EXPECT_EQ(chain.load_procedure("P", std::nullopt), proc);
  EXPECT_EQ(chain.loaders(), list);
}

TEST_F(RoutineLibrary, DefaultChainMembersFollowTheFlags) {
  auto procedures = std::make_shared<tolvane::model::ProcedureList>();
  // The classes stand in the order in which the chain asks them. The inline loader is present
  // whatever the flags say.
  const struct {
    bool jcllib, builtins;
    std::vector<std::string> classes;
  } cases[] = {
      {true, true, {"InlineProcedureLoader", "JCLLIBProcedureLoader", "DictProcedureLoader"}},
      {true, false, {"InlineProcedureLoader", "JCLLIBProcedureLoader"}},
      {false, true, {"InlineProcedureLoader", "DictProcedureLoader"}},
      {false, false, {"InlineProcedureLoader"}},
  };
  for (const auto& c : cases) {
    auto loader = rl::create_default_loader(procedures, fs::path("/nonexistent"), c.jcllib, c.builtins);
    // The factory returns the loader by its base type, so the cast is needed to reach the members.
    auto chain = std::dynamic_pointer_cast<rl::CompositeProcedureLoader>(loader);
    ASSERT_NE(chain, nullptr);
    std::vector<std::string> classes;
    for (const auto& member : *chain->loaders()) classes.push_back(member->class_name());
    EXPECT_EQ(classes, c.classes);
  }
}

TEST_F(RoutineLibrary, DefaultChainPrefersInlineThenLibrariesThenBuiltins) {
  TempDir base;
  base.write("PROCS/IGYWCL.jcl", "//IGYWCL PROC\n//ONLY EXEC PGM=FROMLIB\n// PEND\n");
  // INSTRM exists both inline and in the library, so the pointer returned below shows which source
  // is asked first.
  base.write("PROCS/INSTRM.jcl", "//INSTRM PROC\n//ONLY EXEC PGM=FROMLIB\n// PEND\n");
  auto inline_proc = std::make_shared<tolvane::model::Procedure>();
  inline_proc->name = "INSTRM";
  auto procedures = std::make_shared<tolvane::model::ProcedureList>(tolvane::model::ProcedureList{inline_proc});
  auto chain = rl::create_default_loader(procedures, base.path());
  const rl::LibraryList libs{"PROCS"};
  EXPECT_EQ(chain->load_procedure("instrm", libs), inline_proc);
  EXPECT_EQ(first_program(chain->load_procedure("igywcl", libs)), "FROMLIB");
  // IMSBATCH is neither inline nor in PROCS, so the request falls through to the built-in texts.
  auto builtin = chain->load_procedure("imsbatch", libs);
  ASSERT_NE(builtin, nullptr);
  EXPECT_EQ(builtin->name, "IMSBATCH");
  EXPECT_TRUE(builtin->is_external);
  EXPECT_EQ(chain->load_procedure("NOSUCH", libs), nullptr);
  // The messages confirm the source of each find and repeat the name as requested, in lower case,
  // although the procedures carry upper-case names.
  EXPECT_EQ(messages(tolvane::log::Level::Debug),
            (std::vector<std::string>{"resolved procedure 'instrm' via InlineProcedureLoader",
                                      "resolved procedure 'igywcl' via JCLLIBProcedureLoader",
                                      "resolved procedure 'imsbatch' via DictProcedureLoader",
                                      "procedure 'NOSUCH' not found in any loader (libraries=['PROCS'])"}));
}

}  // namespace
