// Binding of one native program profile: a class derived from
// tolvane.program_profiles.base.ProgramProfile, made without arguments, with
// its program names as the class attribute `program_names` (a frozenset).
//   tolvane::bindings::bind_profile<IdcamsProfile>(m, "IdcamsProfile");
#pragma once

#include "common.hpp"
// common.hpp first

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string_view>

#include "analysis_record.hpp"
#include "tolvane/program_profiles/base.hpp"
#include "tolvane/regex.hpp"

namespace tolvane::bindings {

// A pattern constant as Python sees it: re.compile of the core's pattern
// text, with the re flags that match the core's regex flags.
inline py::object compiled_pattern(std::string_view pattern, std::uint32_t flags) {
  const py::module_ re = py::module_::import("re");
  int re_flags = 0;
  if (flags & regex::IGNORECASE) re_flags |= re.attr("IGNORECASE").cast<int>();
  if (flags & regex::MULTILINE) re_flags |= re.attr("MULTILINE").cast<int>();
  return re.attr("compile")(py::str(pattern.data(), pattern.size()), re_flags);
}

// The names a profile module imports, as its attributes, so that host code
// that reads or patches them finds them; native code calls its own.
inline void import_names(py::module_& m, const char* module, std::initializer_list<const char*> names) {
  const py::module_ source = py::module_::import(module);
  for (const char* name : names) m.attr(name) = source.attr(name);
}

inline void import_module_as_attribute(py::module_& m, const char* module) {
  m.attr(module) = py::module_::import(module);
}

template <class Profile>
py::class_<Profile, program_profiles::base::ProgramProfile, std::shared_ptr<Profile>> bind_profile(py::module_& m,
                                                                                                   const char* name) {
  py::module_::import("tolvane.program_profiles.base");
  py::class_<Profile, program_profiles::base::ProgramProfile, std::shared_ptr<Profile>> cls(m, name);
  cls.def(py::init<>());
  cls.def(
      "analyze", [](const Profile& self, const model::Step& step) { return self.Profile::analyze(step); },
      model_reads(), py::arg("step").none(false));
  cls.attr("program_names") = py::frozenset(py::cast(Profile().program_names()));
  return cls;
}

}  // namespace tolvane::bindings
