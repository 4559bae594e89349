#include "tolvane/program_profiles/ftp.hpp"

#include <cstdint>
#include <optional>

#include "tolvane/regex.hpp"
#include "tolvane/text.hpp"

namespace tolvane::program_profiles::ftp {

namespace {

constexpr std::uint32_t kFlags = regex::IGNORECASE | regex::MULTILINE;
constexpr std::string_view kMask = "********";

const regex::Regex& re_open() {
  static const regex::Regex pattern(RE_OPEN, kFlags);
  return pattern;
}

const regex::Regex& re_user() {
  static const regex::Regex pattern(RE_USER, kFlags);
  return pattern;
}

const regex::Regex& re_secret_command() {
  static const regex::Regex pattern(RE_SECRET_COMMAND, kFlags);
  return pattern;
}

const regex::Regex& re_transfer() {
  static const regex::Regex pattern(RE_TRANSFER, kFlags);
  return pattern;
}

const regex::Regex& re_mode() {
  static const regex::Regex pattern(RE_MODE, kFlags);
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

// The lines that hold something other than white space, from `from` on.
std::optional<std::size_t> next_filled_line(std::string_view text, const std::vector<Line>& lines, std::size_t from) {
  for (std::size_t i = from; i < lines.size(); ++i)
    if (!is_blank(text, lines[i])) return i;
  return std::nullopt;
}

void mask_whole(std::vector<LineMask>& masks, std::size_t index) { masks[index].kind = LineMask::Kind::Whole; }

void mask_after(std::vector<LineMask>& masks, std::size_t index, std::size_t cut) {
  if (masks[index].kind == LineMask::Kind::Keep) masks[index] = {LineMask::Kind::Cut, cut};
}

// What follows group 1 of each match of `pattern` (the user id of a USER
// subcommand, a password or account command): the rest of its line, else
// the next line that holds anything. The groups of successive matches stand
// on later and later lines, so the text is walked once.
void mask_operands_after(const regex::Regex& pattern, std::string_view text, const std::vector<Line>& lines,
                         std::vector<LineMask>& masks) {
  std::size_t index = 0;
  pattern.for_each(text, [&](const regex::Match& m) {
    while (lines[index].end < m.start(1)) ++index;
    const Line& line = lines[index];
    if (!text::strip(text.substr(m.end(1), line.end - m.end(1))).empty()) {
      mask_after(masks, index, m.end(1) - line.begin);
      return;
    }
    if (auto next = next_filled_line(text, lines, index + 1)) mask_whole(masks, *next);
  });
}

// The offset just after the first word of a line.
std::size_t first_word_end(std::string_view line) {
  const std::size_t start = line.size() - text::lstrip(line).size();
  return start + text::first_word(line.substr(start)).size();
}

// Whether a line reads as a host, alone or with a port number. A line with
// other words may be a user id and a password instead.
bool reads_as_host(std::string_view line) {
  const std::vector<std::string_view> words = text::split(line);
  return words.size() == 1 || (words.size() == 2 && text::is_ascii_digits(words[1]));
}

// Where the client logs in without a USER subcommand: it reads the user id
// from the first line that holds anything at or after `from` and the
// password from the rest of that line, or else from the next such line. A
// USER subcommand there is masked by its own rule.
void mask_login(const regex::Subject& subject, const std::vector<Line>& lines, std::size_t from,
                std::vector<LineMask>& masks) {
  const std::string_view text = subject.text();
  const std::optional<std::size_t> user_line = next_filled_line(text, lines, from);
  if (!user_line) return;
  const Line& line = lines[*user_line];
  if (re_user().match(subject, line.begin)) return;
  const std::string_view content = text.substr(line.begin, line.end - line.begin);
  const std::size_t user_end = first_word_end(content);
  if (!text::strip(content.substr(user_end)).empty()) {
    mask_after(masks, *user_line, user_end);
    return;
  }
  if (auto password_line = next_filled_line(text, lines, *user_line + 1)) mask_whole(masks, *password_line);
}

// Whether the line starting at `begin` is a subcommand rather than the host
// the client connects to. An operand may stand on a later line.
bool starts_subcommand(const regex::Subject& subject, std::size_t begin) {
  return re_open().match(subject, begin) || re_user().match(subject, begin) || re_transfer().match(subject, begin) ||
         re_mode().match(subject, begin);
}

// Decides the mask of every line. A login follows each OPEN subcommand,
// and the start of the text when the host is named in PARM or by the first
// line; a line that two rules mask stays masked whole. The text's UTF-8 is
// checked once for all the matches made at its lines.
std::vector<LineMask> decide_masks(std::string_view text, const std::vector<Line>& lines, bool host_in_parm) {
  const regex::Subject subject(text);
  std::vector<LineMask> masks(lines.size());
  mask_operands_after(re_user(), text, lines, masks);
  mask_operands_after(re_secret_command(), text, lines, masks);
  std::size_t host_line = 0;  // the hosts of successive matches stand on later and later lines
  re_open().for_each(text, [&](const regex::Match& m) {
    while (lines[host_line].end < m.start(1)) ++host_line;
    mask_login(subject, lines, host_line + 1, masks);
  });
  if (host_in_parm) {
    mask_login(subject, lines, 0, masks);
    return masks;
  }
  const std::optional<std::size_t> first = next_filled_line(text, lines, 0);
  if (!first || starts_subcommand(subject, lines[*first].begin)) return masks;
  const std::string_view first_text = text.substr(lines[*first].begin, lines[*first].end - lines[*first].begin);
  // Unsure whether the first line is the host or the login: masked as both.
  if (!reads_as_host(first_text)) mask_after(masks, *first, first_word_end(first_text));
  mask_login(subject, lines, *first + 1, masks);
  return masks;
}

std::optional<std::string> first_group(const regex::Regex& pattern, std::string_view text) {
  const std::optional<regex::Match> m = pattern.search(text);
  if (!m) return std::nullopt;
  return std::string(*m->group(1));
}

std::vector<std::string> subcommand_notes(std::string_view text) {
  std::vector<std::string> notes;
  if (auto host = first_group(re_open(), text)) notes.push_back("OPEN " + *host);
  if (auto user = first_group(re_user(), text)) notes.push_back("USER " + *user);
  re_transfer().for_each(
      text, [&](const regex::Match& m) { notes.push_back(text::upper(*m.group(1)) + " " + std::string(*m.group(2))); });
  if (auto mode = first_group(re_mode(), text)) notes.push_back(text::upper(*mode));
  return notes;
}

// The PARM names the host when a word stands before its options, which
// begin at the first "(".
bool names_host(std::string_view parm) { return !text::strip(parm.substr(0, parm.find('('))).empty(); }

}  // namespace

std::string mask_passwords(std::string_view text, bool host_in_parm) {
  const std::vector<Line> lines = lines_of(text);
  const std::vector<LineMask> masks = decide_masks(text, lines, host_in_parm);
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
  if (!text.empty()) result.raw_control = mask_passwords(text, names_host(base::received_parm(step, " ")));
  return result;
}

}  // namespace tolvane::program_profiles::ftp
