// The assembly state machine (Python module tolvane._model_assembly).
// The host's parse loop drives one ModelAssembly per parse.
#pragma once

#include <cstdint>
#include <string_view>

#include "tolvane/model.hpp"

namespace tolvane::model_assembly {

class ModelAssembly {
 public:
  ModelAssembly();
  ~ModelAssembly();
  ModelAssembly(const ModelAssembly&) = delete;
  ModelAssembly& operator=(const ModelAssembly&) = delete;

  // True when the raw line belongs to an open in-stream data block (a record
  // or its closing delimiter).
  bool consume_inline_data(std::string_view line);
  void handle_comment_line(std::string_view line, std::int64_t line_number);
  void handle_statement(const model::StatementPtr& stmt, std::int64_t line_number);
  // The assembled job; throws errors::JCLSyntaxError.
  model::JobPtr finish();

  // (the state fields and the handlers are declared by the implementation)
};

}  // namespace tolvane::model_assembly
