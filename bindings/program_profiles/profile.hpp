// Binding of one native program profile: a class derived from
// tolvane.program_profiles.base.ProgramProfile, made without arguments, with
// its program names as the class attribute `program_names` (a frozenset).
//   tolvane::bindings::bind_profile<IdcamsProfile>(m, "IdcamsProfile");
#pragma once

#include "common.hpp"
// common.hpp first

#include <memory>

#include "tolvane/program_profiles/base.hpp"

namespace tolvane::bindings {

template <class Profile>
py::class_<Profile, program_profiles::base::ProgramProfile, std::shared_ptr<Profile>> bind_profile(py::module_& m,
                                                                                                   const char* name) {
  py::module_::import("tolvane.program_profiles.base");
  py::class_<Profile, program_profiles::base::ProgramProfile, std::shared_ptr<Profile>> cls(m, name);
  cls.def(py::init<>());
  cls.def(
      "analyze", [](const Profile& self, const model::Step& step) { return self.Profile::analyze(step); },
      py::arg("step").none(false));
  cls.attr("program_names") = py::frozenset(py::cast(Profile().program_names()));
  return cls;
}

}  // namespace tolvane::bindings
