// Every program profile, dispatched as the profile registry dispatches: the
// step's program, stripped and upper-cased, picks the profile that claims it.
// Shared by the profile fuzz target and the benchmark of bounded costs.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "tolvane/model.hpp"
#include "tolvane/program_profiles/adrdssu.hpp"
#include "tolvane/program_profiles/binder.hpp"
#include "tolvane/program_profiles/compilers.hpp"
#include "tolvane/program_profiles/dfsrrc00.hpp"
#include "tolvane/program_profiles/ftp.hpp"
#include "tolvane/program_profiles/icetool.hpp"
#include "tolvane/program_profiles/idcams.hpp"
#include "tolvane/program_profiles/iebdg.hpp"
#include "tolvane/program_profiles/iebgener.hpp"
#include "tolvane/program_profiles/iebptpch.hpp"
#include "tolvane/program_profiles/iebupdte.hpp"
#include "tolvane/program_profiles/iefbr14.hpp"
#include "tolvane/program_profiles/iehlist.hpp"
#include "tolvane/program_profiles/iehprogm.hpp"
#include "tolvane/program_profiles/ikjeft01.hpp"
#include "tolvane/program_profiles/irxjcl.hpp"
#include "tolvane/program_profiles/relational_runner.hpp"
#include "tolvane/program_profiles/sort.hpp"
#include "tolvane/text.hpp"

namespace tolvane::fuzz {

namespace profiles = tolvane::program_profiles;
using ProfilePtr = std::shared_ptr<const profiles::base::ProgramProfile>;

// Every profile class the registry lists; tests/test_fuzz_targets.py keeps
// the two in step.
inline std::vector<ProfilePtr> every_profile() {
  // Each call builds new instances, held as pointers to const. The order counts when two profiles
  // claim the same program name, since profile_table keeps the first one it meets.
  return {
      std::make_shared<profiles::adrdssu::ADRDSSUProfile>(),
      std::make_shared<profiles::binder::BinderProfile>(),
      std::make_shared<profiles::compilers::CompilerProfile>(),
      std::make_shared<profiles::dfsrrc00::DFSRRC00Profile>(),
      std::make_shared<profiles::ftp::FTPProfile>(),
      std::make_shared<profiles::icetool::ICETOOLProfile>(),
      std::make_shared<profiles::idcams::IDCAMSProfile>(),
      std::make_shared<profiles::iebdg::IEBDGProfile>(),
      std::make_shared<profiles::iebgener::IEBGENERProfile>(),
      std::make_shared<profiles::iebgener::IEBCOPYProfile>(),
      std::make_shared<profiles::iebgener::ICEGENERProfile>(),
      std::make_shared<profiles::iebptpch::IEBPTPCHProfile>(),
      std::make_shared<profiles::iebupdte::IEBUPDTEProfile>(),
      std::make_shared<profiles::iefbr14::IEFBR14Profile>(),
      std::make_shared<profiles::iehlist::IEHLISTProfile>(),
      std::make_shared<profiles::iehprogm::IEHPROGMProfile>(),
      std::make_shared<profiles::ikjeft01::IKJEFT01Profile>(),
      std::make_shared<profiles::irxjcl::IRXJCLProfile>(),
      std::make_shared<profiles::relational_runner::RelationalRunnerProfile>(),
      std::make_shared<profiles::sort::SortProfile>(),
  };
}

// Maps a program name to the profile that claims it. The table is built on the first call and kept
// until the process ends, so the returned reference stays valid and later lookups construct no
// profiles.
inline const std::unordered_map<std::string, ProfilePtr>& profile_table() {
  static const auto table = [] {
    std::unordered_map<std::string, ProfilePtr> by_program;
    for (const ProfilePtr& profile : every_profile()) {
      // emplace leaves an existing key alone, so an earlier profile wins a shared name. A profile
      // with several names is stored under each of them as one shared instance, which the table
      // keeps alive once the vector is gone.
      for (const std::string& program : profile->program_names()) by_program.emplace(program, profile);
    }
    return by_program;
  }();
  return table;
}

// Runs the profile of the step's program, when one claims it.
inline void analyze_with_profile(const model::StepPtr& step) {
  // The presence test has to come first, as the second one reads the value. A program of blanks
  // alone passes both and is looked up below as an empty key.
  if (!step->program || step->program->empty()) return;
  // " iebgener " is looked up as "IEBGENER". The table's keys are stored just as program_names
  // gives them, so a name listed there in lower case would not be found.
  const auto found = profile_table().find(text::upper(text::strip(*step->program)));
  // The result is dropped because only the run itself matters here. Nothing is caught, so an
  // exception from analyze reaches the caller.
  if (found != profile_table().end()) (void)found->second->analyze(*step);
}

}  // namespace tolvane::fuzz
