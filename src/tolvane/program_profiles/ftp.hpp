// Profile of a batch FTP step: the host, user id, transfers and transfer mode
// of its SYSIN subcommands, with the login passwords masked in the text it
// keeps (Python module tolvane.program_profiles.ftp).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tolvane/model.hpp"
#include "tolvane/program_profiles/base.hpp"

namespace tolvane::program_profiles::ftp {

// Each subcommand word must stand first on its line; `\s` spans line feeds,
// so a word without an operand on its line takes the next line's first word.
inline constexpr std::string_view RE_OPEN = R"(^\s*OPEN\s+(\S+))";
inline constexpr std::string_view RE_USER = R"(^\s*USER\s+(\S+))";
inline constexpr std::string_view RE_TRANSFER = R"(^\s*(PUT|GET|MPUT|MGET)\s+(\S+))";
inline constexpr std::string_view RE_MODE = R"(^\s*(ASCII|BINARY)\b)";
// A password or account sent raw, or through QUOTE: group 1 is the
// protocol command, whose operand is masked.
inline constexpr std::string_view RE_SECRET_COMMAND = R"(^\s*(?:QUOTE\s+)?(PASS|ACCT|ACCOUNT)(?=\s|$))";

// `text` with every password replaced by asterisks: that of a USER
// subcommand, and that of each login the client makes without one, after an
// OPEN subcommand and at the start, where the host stands in PARM
// (`host_in_parm`) or on the first line. A password is the rest of the user
// id's line when it holds anything, else the next line that does. The
// operand of PASS, ACCT and ACCOUNT, raw or after QUOTE, is masked alike:
// the rest of the command's line, else the next line that holds anything.
std::string mask_passwords(std::string_view text, bool host_in_parm);

class FTPProfile : public base::ProgramProfile {
 public:
  [[nodiscard]] std::vector<std::string> program_names() const override;
  [[nodiscard]] base::ProgramAnalysis analyze(const model::Step& step) const override;
};

}  // namespace tolvane::program_profiles::ftp
