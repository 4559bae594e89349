// The Python face of a profile's result record, shared by every module that
// passes one (include common.hpp first).
//
// Its fields hold Python objects, as a dataclass's do: a list read from a
// record is the record's own list, so what is appended to it stays, and a
// list handed to the constructor is kept, not copied. A core record crosses
// through the caster below: to Python as a new record of new lists, back
// (from a profile written in Python) converted field by field.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "tolvane/dataset_lifecycle.hpp"
#include "tolvane/program_profiles/base.hpp"

namespace tolvane::bindings {

struct AnalysisRecord {
  py::object program;
  py::object step_name;
  py::object summary;
  py::object dataset_events;
  py::object notes;
  py::object raw_control;
  py::object invoked_programs;
};

}  // namespace tolvane::bindings

namespace pybind11::detail {

template <>
struct type_caster<tolvane::program_profiles::base::ProgramAnalysis> {
  using Analysis = tolvane::program_profiles::base::ProgramAnalysis;
  using Record = tolvane::bindings::AnalysisRecord;
  PYBIND11_TYPE_CASTER(Analysis, const_name("ProgramAnalysis"));

  bool load(handle src, bool /*convert*/) {
    if (!isinstance<Record>(src)) return false;
    const auto& record = src.cast<const Record&>();
    value.program = record.program.cast<std::string>();
    value.step_name = record.step_name.cast<std::string>();
    value.summary = record.summary.cast<std::string>();
    value.dataset_events = record.dataset_events.cast<std::vector<tolvane::dataset_lifecycle::DatasetEvent>>();
    value.notes = record.notes.cast<std::vector<std::string>>();
    value.raw_control = record.raw_control.cast<std::optional<std::string>>();
    value.invoked_programs = record.invoked_programs.cast<std::vector<std::string>>();
    return true;
  }

  static handle cast(const Analysis& analysis, return_value_policy /*policy*/, handle /*parent*/) {
    Record record{pybind11::cast(analysis.program),         pybind11::cast(analysis.step_name),
                  pybind11::cast(analysis.summary),         pybind11::cast(analysis.dataset_events),
                  pybind11::cast(analysis.notes),           pybind11::cast(analysis.raw_control),
                  pybind11::cast(analysis.invoked_programs)};
    return pybind11::cast(std::move(record)).release();
  }
};

}  // namespace pybind11::detail
