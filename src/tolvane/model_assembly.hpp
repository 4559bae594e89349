// The assembly state machine (Python module tolvane._model_assembly).
// The host's parse loop drives one ModelAssembly per parse.
//
// Calling protocol: every raw source line goes first to consume_inline_data;
// a line it does not take is either a comment line (handle_comment_line), a
// statement ("//" or "/*"), parsed and handed to handle_statement, or other
// text, offered to consume_implicit_sysin and, when it does not take it,
// parsed and handed to handle_statement; finish() once at the end. The
// finishing passes are not run here.
//
// Warnings are complete lines "Line <n>: <message>":
//   "Line <n>: IF block has no matching ENDIF"            (finish)
//   "<k> DD statement(s) found with no EXEC step anywhere in the job; discarded: <names>"  (finish)
//   "Line <n>: THEN with no matching IF; ignored"         (and ELSE, ENDIF)
//   "Line <n>: unrecognized statement type '<word>' ignored"
// Errors (errors::JCLSyntaxError): "Multiple JOB statements found",
// "EXEC statement before JOB statement", "EXEC statement missing program or
// procedure" (each with the statement's line) and "No JOB statement found"
// (line 0, from finish). A rejected statement changes nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tolvane/explosion.hpp"
#include "tolvane/model.hpp"

namespace tolvane::spool_controls {
class XmitStatement;
}

namespace tolvane::model_assembly {

class ModelAssembly {
 public:
  // An open IF block and the branch that now receives steps: "THEN" or "ELSE".
  using OpenBlock = std::pair<model::BlockPtr, std::string>;

  ModelAssembly();
  ~ModelAssembly();
  ModelAssembly(const ModelAssembly&) = delete;
  ModelAssembly& operator=(const ModelAssembly&) = delete;

  // True when the raw line belongs to an open in-stream data block (a record
  // or its closing delimiter). False when no block is open, or when a "//"
  // line closes a DD * block without DLM (the caller then handles the line).
  // Records are stored unchanged.
  bool consume_inline_data(std::string_view line);
  // A data line that no in-stream DD statement opened (a line neither blank
  // nor a statement or comment): with a step current, it opens an in-stream
  // block under a new DD statement SYSIN of that step, made as `//SYSIN DD *`
  // at this line would be, and is its first record. False, changing nothing,
  // when no step is current, a block is open or a null statement came after
  // the step's last EXEC or DD statement (the job ended there), or for any
  // other line.
  bool consume_implicit_sysin(std::string_view line, std::int64_t line_number);
  // Records a JES3 ROUTE XEQ comment once the job exists; drops the rest.
  void handle_comment_line(std::string_view line, std::int64_t line_number);
  // Copies the statement's warnings to the active list, then dispatches on
  // its type. Throws errors::JCLSyntaxError (see above).
  void handle_statement(const model::StatementPtr& stmt, std::int64_t line_number);
  // The assembled job; throws errors::JCLSyntaxError("No JOB statement found", 0).
  model::JobPtr finish();

  // The active warning list: pending_warnings before the JOB statement, the
  // job's own list afterwards.
  [[nodiscard]] std::shared_ptr<model::StringList> warnings_sink() const;
  // Closes the open in-stream block: the records go to current_dd (if any).
  void flush_inline_data();

  // Statement handlers; line_num is the number handle_statement received.
  void on_job(const model::Statement& stmt, std::int64_t line_num);
  void on_exec(const model::Statement& stmt, std::int64_t line_num);
  void on_dd(const model::Statement& stmt, std::int64_t line_num);
  void on_conditional(const model::Statement& stmt, std::int64_t line_num);
  void on_proc(const model::Statement& stmt);
  void on_pend();
  void on_set(const model::Statement& stmt);
  void on_export(const model::Statement& stmt);
  void on_jcllib(const model::Statement& stmt);
  void on_include(const model::Statement& stmt);
  void on_jes(const model::Statement& stmt);
  void on_output(const model::Statement& stmt);
  void on_xmit(const model::Statement& stmt);
  void on_unknown(const model::Statement& stmt, std::int64_t line_num);

  // State, in the order the constructor sets it (Python attributes of the
  // same names). Lists are shared so that they can be handed out live.
  model::JobPtr job;
  std::vector<OpenBlock> conditional_stack;  // innermost last
  model::StepPtr current_step;
  model::DDPtr current_dd;  // receives the in-stream data when a block closes
  std::shared_ptr<model::StringList> inline_data_lines = model::fresh<model::StringList>();
  bool in_inline_data = false;
  model::ProcedurePtr current_procedure;
  std::shared_ptr<model::ProcedureList> pending_procedures = model::fresh<model::ProcedureList>();
  std::string current_delimiter = "/*";
  bool current_terminates_on_slash = false;  // a "//" line also closes the block
  std::shared_ptr<model::DDList> orphaned_dds = model::fresh<model::DDList>();
  bool in_joblib_concat = false;  // the last DD without a step was job-level, or concatenated to one
  std::shared_ptr<model::StringList> pending_warnings = model::fresh<model::StringList>();
  std::shared_ptr<model::StringList> pending_spool_controls = model::fresh<model::StringList>();
  std::shared_ptr<model::JESList> pending_jes_typed = model::fresh<model::JESList>();
  // What SET values have gained by substitution, which the finishing passes
  // go on counting for the rest of the job; not seen from Python. The parse
  // sizes it to the text it reads.
  explosion::SubstitutionBudget substitution_budget;

 private:
  // The JES2 /*XMIT statement whose block is open: it keeps the transmitted
  // lines instead of current_dd.
  std::shared_ptr<spool_controls::XmitStatement> open_xmit_;
  // A null statement came after the last EXEC or DD statement: data lines
  // that follow belong to no step.
  bool after_null_statement_ = false;
  // The job that finish() returns for a source of procedures without a JOB
  // statement. It records the SET, EXPORT, JCLLIB, INCLUDE and IF statements
  // of its procedures, as the job does those of an in-stream procedure.
  model::JobPtr procedure_source_;

  model::Job* recording_job();
  void store_inline_data();
  void open_inline_block(const std::string& delimiter, bool terminates_on_slash);
  void attach_item(const model::ModelItemPtr& item);
  void place_dd_without_step(const model::DDPtr& dd);
  void open_if_block(const model::Statement& stmt, model::Job& owner);
  void warn_unmatched(std::string_view word, std::int64_t line_num);
};

}  // namespace tolvane::model_assembly
