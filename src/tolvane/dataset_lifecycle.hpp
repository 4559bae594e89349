// Data set lifecycle helpers (Python module tolvane.dataset_lifecycle).
#pragma once

#include <array>
#include <optional>
#include <string>

#include "tolvane/model.hpp"

namespace tolvane::dataset_lifecycle {

// (status, normal, abnormal), each upper-cased or nullopt; a missing status
// with a normal or abnormal part present is "NEW".
using DispTokens = std::array<std::optional<std::string>, 3>;
DispTokens parse_disp_tokens(const std::optional<model::ParamValue>& disposition);

}  // namespace tolvane::dataset_lifecycle
