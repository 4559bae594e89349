#include "tolvane/program_profiles/iefbr14.hpp"

#include <optional>
#include <utility>

#include "tolvane/dataset_lifecycle.hpp"

namespace tolvane::program_profiles::iefbr14 {

namespace {

namespace dl = dataset_lifecycle;

// The note of a DD statement whose DISP deletes or allocates its data set;
// nullopt for any other DISP. The tokens are compared as parsed.
std::optional<std::string> note_of(const dl::DispTokens& disp, const std::string& dataset_name) {
  const std::optional<std::string>& status = disp[0];
  const std::optional<std::string>& normal = disp[1];
  if (normal == "DELETE" && status == "OLD") return "deletes " + dataset_name;
  if ((normal == "CATLG" || normal == "CATALOG") && status == "NEW") return "allocates " + dataset_name;
  return std::nullopt;
}

}  // namespace

std::vector<std::string> IEFBR14Profile::program_names() const { return {"IEFBR14"}; }

base::ProgramAnalysis IEFBR14Profile::analyze(const model::Step& step) const {
  base::ProgramAnalysis analysis;
  analysis.program = "IEFBR14";
  analysis.step_name = step.name.value_or("");
  for (const model::DDPtr& dd : *step.dd_statements) {
    if (!dd || !dd->dataset_name || dd->dataset_name->empty()) continue;
    const dl::DispTokens disp = dl::parse_disp_tokens(dd->disposition);
    const std::optional<std::string>& status = disp[0];
    // Without a status the DISP says nothing the step would do.
    if (!status || status->empty()) continue;
    analysis.dataset_events.push_back(dl::DatasetEvent{analysis.step_name, dd->name.value_or(""),
                                                       dl::action_from_disp(*status), status, disp[1], disp[2],
                                                       dd->line_number});
    if (auto note = note_of(disp, *dd->dataset_name)) analysis.notes.push_back(std::move(*note));
  }
  analysis.summary = analysis.dataset_events.empty()
                         ? "IEFBR14 with no DD allocations"
                         : "IEFBR14: " + std::to_string(analysis.dataset_events.size()) + " DD dispositions applied";
  return analysis;
}

}  // namespace tolvane::program_profiles::iefbr14
