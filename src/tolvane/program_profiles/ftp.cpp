#include "tolvane/program_profiles/ftp.hpp"

#include <cstdint>
#include <optional>

#include "tolvane/regex.hpp"
#include "tolvane/text.hpp"

namespace tolvane::program_profiles::ftp {

namespace {

constexpr std::uint32_t kFlags = regex::IGNORECASE | regex::MULTILINE;
constexpr std::string_view kMask = "********";

const regex::Regex& re_user() {
  static const regex::Regex pattern(RE_USER, kFlags);
  return pattern;
}

// How a line of the kept text is masked: kept, cut after the user id, or
// replaced whole (which wins over a cut).
struct LineMask {
  enum class Kind : unsigned char { Keep, Cut, Whole } kind = Kind::Keep;
  std::size_t cut = 0;  // offset in the line where the password begins
};

struct Line {
  std::size_t begin;
  std::size_t end;  // the line feed, or the end of the text
};

std::vector<Line> lines_of(std::string_view text) {
  std::vector<Line> lines;
  std::size_t begin = 0;
  for (;;) {
    const std::size_t feed = text.find('\n', begin);
    if (feed == std::string_view::npos) break;
    lines.push_back({begin, feed});
    begin = feed + 1;
  }
  lines.push_back({begin, text.size()});
  return lines;
}

bool is_blank(std::string_view text, const Line& line) {
  return text::strip(text.substr(line.begin, line.end - line.begin)).empty();
}

// Decides the mask of every line. The user ids of successive matches stand on
// later and later lines, and the search for a password line stops at the next
// user id's line at the latest, so the text is walked once.
std::vector<LineMask> decide_masks(std::string_view text, const std::vector<Line>& lines) {
  std::vector<LineMask> masks(lines.size());
  std::size_t index = 0;
  re_user().for_each(text, [&](const regex::Match& m) {
    while (lines[index].end < m.start(1)) ++index;
    const Line& line = lines[index];
    if (!text::strip(text.substr(m.end(1), line.end - m.end(1))).empty()) {
      if (masks[index].kind == LineMask::Kind::Keep) masks[index] = {LineMask::Kind::Cut, m.end(1) - line.begin};
      return;
    }
    for (std::size_t next = index + 1; next < lines.size(); ++next) {
      if (!is_blank(text, lines[next])) {
        masks[next].kind = LineMask::Kind::Whole;
        return;
      }
    }
  });
  return masks;
}

std::optional<std::string> first_group(const regex::Regex& pattern, std::string_view text) {
  const std::optional<regex::Match> m = pattern.search(text);
  if (!m) return std::nullopt;
  return std::string(*m->group(1));
}

std::vector<std::string> subcommand_notes(std::string_view text) {
  static const regex::Regex re_open(RE_OPEN, kFlags);
  static const regex::Regex re_transfer(RE_TRANSFER, kFlags);
  static const regex::Regex re_mode(RE_MODE, kFlags);
  std::vector<std::string> notes;
  if (auto host = first_group(re_open, text)) notes.push_back("OPEN " + *host);
  if (auto user = first_group(re_user(), text)) notes.push_back("USER " + *user);
  re_transfer.for_each(
      text, [&](const regex::Match& m) { notes.push_back(text::upper(*m.group(1)) + " " + std::string(*m.group(2))); });
  if (auto mode = first_group(re_mode, text)) notes.push_back(text::upper(*mode));
  return notes;
}

}  // namespace

std::string mask_passwords(std::string_view text) {
  const std::vector<Line> lines = lines_of(text);
  const std::vector<LineMask> masks = decide_masks(text, lines);
  std::string masked;
  masked.reserve(text.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) masked += '\n';
    const std::string_view line = text.substr(lines[i].begin, lines[i].end - lines[i].begin);
    switch (masks[i].kind) {
      case LineMask::Kind::Keep:
        masked += line;
        break;
      case LineMask::Kind::Cut:
        masked += line.substr(0, masks[i].cut);
        masked += ' ';
        masked += kMask;
        break;
      case LineMask::Kind::Whole:
        masked += kMask;
        break;
    }
  }
  return masked;
}

std::vector<std::string> FTPProfile::program_names() const { return {"FTP"}; }

base::ProgramAnalysis FTPProfile::analyze(const model::Step& step) const {
  const std::string text = base::sysin_text(step).value_or(std::string());
  std::vector<std::string> notes = subcommand_notes(text);

  base::ProgramAnalysis result;
  result.program = "FTP";
  result.step_name = step.name.value_or(std::string());
  result.summary = notes.empty() ? "FTP with no recognised SYSIN subcommands"
                                 : "FTP: " + std::to_string(notes.size()) + " subcommand(s)";
  result.notes = std::move(notes);
  if (!text.empty()) result.raw_control = mask_passwords(text);
  return result;
}

}  // namespace tolvane::program_profiles::ftp
