#include "tolvane/explosion.hpp"

#include <algorithm>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "tolvane/errors.hpp"

namespace tolvane::explosion {

namespace {

// The name characters of the reference pattern: upper-case ASCII letters,
// digits, "@", "#" and "$" (no lower case: "&a" is no reference).
bool is_name_char(char c) noexcept {
  return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '@' || c == '#' || c == '$';
}

// The token of the reference pattern at the "&" at `amp`: "&&", a lone "&"
// or a reference, whose name is followed by at most one "." that ends it.
struct Token {
  std::size_t end;        // past its last character
  std::string_view name;  // empty for "&&" and a lone "&"
};

Token token_at(std::string_view text, std::size_t amp) noexcept {
  std::size_t i = amp + 1;
  if (i < text.size() && text[i] == '&') return {i + 1, {}};  // "&&" is tried first, as in the pattern
  while (i < text.size() && is_name_char(text[i])) ++i;
  if (i == amp + 1) return {i, {}};
  const std::string_view name = text.substr(amp + 1, i - amp - 1);
  if (i < text.size() && text[i] == '.') ++i;  // the period ending a reference is part of it
  return {i, name};
}

// Names are a few characters long: compared in line, faster than a call.
bool same_name(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

bool is_pair(const Token& token, std::size_t amp) noexcept { return token.end == amp + 2 && token.name.empty(); }

// What a reference written as `written` characters adds when `value` replaces it.
std::size_t growth(std::size_t written, const std::string& value) noexcept {
  return value.size() > written ? value.size() - written : 0;
}

Substitution substitute_impl(std::string_view text, const SymbolLookup& lookup, const SubstituteOptions& options) {
  if (options.budget) options.budget->count_scanned(text.size());
  std::size_t amp = text.find('&');
  if (amp == std::string_view::npos) return {std::string(text), std::nullopt};
  const std::size_t limit = substitution_limit(text);
  Substitution result;
  std::string& out = result.text;
  out.reserve(text.size());
  std::size_t copied = 0;  // text before this offset is already in `out`
  while (amp != std::string_view::npos) {
    const Token token = token_at(text, amp);
    if (is_pair(token, amp)) {
      out.append(text.substr(copied, amp - copied));
      out.append(options.collapse_double_amp ? "&" : "&&");
      copied = token.end;
      amp = text.find('&', copied);
      continue;
    }
    if (token.name.empty()) {  // a lone "&" matches nothing: keep scanning after it
      amp = text.find('&', amp + 1);
      continue;
    }
    const std::size_t i = token.end;
    const std::string* value = lookup(token.name);
    if (options.budget) options.budget->count_lookup();
    if (!value && !options.allow_undefined) {
      throw errors::JCLValidationError("undefined symbol &" + std::string(token.name));
    }
    // What the text would hold with this value in and the rest as written.
    if (value && out.size() + (amp - copied) + value->size() + (text.size() - i) > limit) {
      result.stopped_at = std::string(token.name);
      break;  // this reference and the rest stay as written
    }
    if (value && options.budget && !options.budget->take(growth(i - amp, *value), token.name)) {
      break;  // the job has gained all it may: the rest stays as written
    }
    if (value) {  // a reference kept as written is copied with the text around it
      out.append(text.substr(copied, amp - copied));
      out.append(*value);
      copied = i;
    }
    amp = text.find('&', i);
  }
  out.append(text.substr(copied));
  return result;
}

// True when no token of the reference pattern can run across `at`, whatever
// stands before: the character before it ends every token it can be part
// of, or the one at `at` goes on with none.
bool is_token_boundary(std::string_view text, std::size_t at) noexcept {
  if (at == 0 || at >= text.size()) return true;
  const char before = text[at - 1];
  const char next = text[at];
  if (before == '&') return next != '&' && !is_name_char(next);
  if (is_name_char(before)) return next != '.' && !is_name_char(next);
  return true;
}

using Span = ResubstitutedText::Span;

// One substitution of a ResubstitutedText. The text before the first span
// stays where it is; `out` gets the new text from there on, built only once
// something is replaced: text kept as written is copied in bulk when a value
// after it is inserted, so a scan that replaces nothing copies nothing.
//
// Text outside the spans is left unscanned: its tokens were scanned before
// and replaced nothing, and as names found stay found they still replace
// nothing (what followed a stop is kept in a span). Each span is scanned
// from a token boundary at or before it to one at or after it, so tokens
// that an inserted value joins to the text around it are read as a scan of
// the whole text reads them.
class Rescan {
  static constexpr std::size_t kCopiesBlock = 256;

 public:
  Rescan(std::string_view text, const SymbolLookup& lookup, SubstitutionBudget* budget)
      : text_(text), lookup_(lookup), budget_(budget), limit_(substitution_limit(text)), length_(text.size()) {}

  // False when substitution stopped at a reference around `span`; the
  // scan then ends there.
  bool scan(Span span) {
    if (span.end <= pos_) return true;  // scanned with the span before
    std::size_t from = std::max(span.begin, pos_);
    const std::size_t wanted = from;
    while (from > pos_ && !is_token_boundary(text_, from)) --from;
    count_scanned(wanted - from);
    if (start_ == std::string_view::npos) {
      start_ = from;
      copied_ = from;
    }
    pos_ = from;
    while (pos_ < span.end || !is_token_boundary(text_, pos_)) {
      if (text_[pos_] != '&') {
        skip_literal(span.end);
      } else if (!substitute_token(span.end)) {
        return false;
      }
    }
    return true;
  }

  // After a stop in the scan of spans[stopped]: the rest stays as written,
  // to be scanned again from the reference it stopped at.
  void keep_after_stop(const std::vector<Span>& spans, std::size_t stopped) {
    const std::size_t end = std::max(spans[stopped].end, token_at(text_, pos_).end);
    keep_pending(moved(pos_), moved(end));
    for (std::size_t i = stopped + 1; i < spans.size(); ++i) {
      if (spans[i].end > pos_) keep_pending(moved(std::max(spans[i].begin, pos_)), moved(spans[i].end));
    }
  }

  // The rest of the text, which nothing changes, joins `out` when
  // something before it did.
  void finish() {
    if (replaced_) out_.append(text_.substr(copied_));
    if (budget_) budget_->count_scanned(scanned_);
  }

  [[nodiscard]] bool replaced() const noexcept { return replaced_; }
  [[nodiscard]] std::size_t start() const noexcept { return start_; }
  std::string& out() noexcept { return out_; }
  std::vector<Span>& pending() noexcept { return pending_; }
  std::optional<std::string>& stopped_at() noexcept { return stopped_at_; }

 private:
  // Where an offset of the text at or after copied_ lands in the new text.
  [[nodiscard]] std::size_t moved(std::size_t offset) const noexcept { return offset - copied_ + start_ + out_.size(); }

  // Kept here while the scan runs and handed to the budget once at the end.
  void count_scanned(std::size_t characters) noexcept { scanned_ += characters; }

  // Text without "&", at once up to the end of the span, one character at a
  // time past it while looking for a token boundary.
  void skip_literal(std::size_t span_end) {
    std::size_t next = pos_ + 1;
    if (pos_ < span_end) next = std::min(text_.substr(0, span_end).find('&', pos_), span_end);
    count_scanned(next - pos_);
    pos_ = next;
  }

  // The token at pos_, replaced when it refers to a symbol found; false
  // when its value does not fit the text's limit or the job's budget.
  bool substitute_token(std::size_t span_end) {
    const Token token = token_at(text_, pos_);
    const std::size_t written = token.end - pos_;
    count_scanned(written);
    const std::string* value = token.name.empty() ? nullptr : find(token.name);
    if (!value) {
      pos_ = token.end;
      if (!token.name.empty()) skip_unresolved_run(token.end - written, span_end);  // last_name_: this name
      return true;
    }
    if (length_ - written + value->size() > limit_) {
      stopped_at_ = std::string(token.name);
      return false;
    }
    if (budget_ && !budget_->take(growth(written, *value), token.name)) return false;
    out_.append(text_.substr(copied_, pos_ - copied_));
    copied_ = pos_;
    keep_pending(moved(pos_), moved(pos_) + value->size());
    out_.append(*value);
    length_ = length_ - written + value->size();
    pos_ = token.end;
    copied_ = pos_;
    replaced_ = true;
    return true;
  }

  // Passes over the references up to `span_end` that name the symbol just
  // found without a value, as a value made by doubling holds them, with no
  // lookup: each would keep its reference as written.
  void skip_unresolved_run(std::size_t token_begin, std::size_t span_end) {
    skip_token_copies(pos_ - token_begin, span_end);
    const std::size_t length = last_name_.size();
    while (pos_ < span_end && text_[pos_] == '&') {
      const std::size_t name = pos_ + 1;
      std::size_t end = name + length;
      if (end > text_.size() || !same_name(text_.substr(name, length), last_name_)) return;
      if (end < text_.size() && is_name_char(text_[end])) return;  // a longer name
      if (end < text_.size() && text_[end] == '.') ++end;
      count_scanned(end - pos_);
      pos_ = end;
    }
  }

  // Blocks of exact copies of the token of `width` characters just passed,
  // each compared at once with the text `width` before it. The last copy
  // of a block is kept back when what follows could lengthen it.
  void skip_token_copies(std::size_t width, std::size_t span_end) {
    const std::size_t block = width * std::max<std::size_t>(1, kCopiesBlock / width);
    while (pos_ + block < span_end && text_.compare(pos_, block, text_.substr(pos_ - width, block)) == 0) {
      const char next = text_[pos_ + block];
      const bool ends_token = text_[pos_ - 1] == '.' || (next != '.' && !is_name_char(next));
      const std::size_t passed = ends_token ? block : block - width;
      count_scanned(passed);
      pos_ += passed;
      if (!ends_token) return;
    }
  }

  // The value of `name`. Nothing changes the values while one substitution
  // runs, so a name written again right after itself, as in a value made
  // by doubling, takes the answer of the last lookup.
  const std::string* find(std::string_view name) {
    if (!same_name(name, last_name_)) {
      last_name_ = name;
      last_value_ = lookup_(name);
      if (budget_) budget_->count_lookup();
    }
    return last_value_;
  }

  // Adds a span of the new text, joined to the last one when they touch.
  void keep_pending(std::size_t begin, std::size_t end) {
    if (!pending_.empty() && begin <= pending_.back().end) {
      pending_.back().end = std::max(pending_.back().end, end);
    } else {
      pending_.push_back({begin, end});
    }
  }

  std::string_view text_;
  const SymbolLookup& lookup_;
  SubstitutionBudget* budget_;
  std::size_t limit_;
  std::size_t length_;  // of the text with the replacements made so far
  std::size_t start_ = std::string_view::npos;
  std::size_t pos_ = 0;     // the text before it is dealt with; a token boundary
  std::size_t copied_ = 0;  // the text from start_ before it is in out_; the rest up to pos_ stays as written
  std::string out_;
  std::vector<Span> pending_;
  bool replaced_ = false;
  std::optional<std::string> stopped_at_;
  std::size_t scanned_ = 0;
  std::string_view last_name_;  // never a name: a name is not empty
  const std::string* last_value_ = nullptr;
};

bool has_ampersand(const std::string& text) noexcept { return text.find('&') != std::string::npos; }

bool has_ampersand(const model::ParamValue& value) noexcept {
  if (const auto* s = std::get_if<std::string>(&value)) return has_ampersand(*s);
  for (const auto& item : std::get<std::vector<std::string>>(value)) {
    if (has_ampersand(item)) return true;
  }
  return false;
}

SymbolLookup scope_lookup(const SymbolScope& scope) {
  return [&scope](std::string_view name) { return scope.lookup(name); };
}

// The first symbol left out of a value that stopped growing.
using Stop = std::optional<std::string>;

std::string substitute_text(std::string_view text, const SymbolLookup& lookup, const SubstituteOptions& options,
                            Stop& stop) {
  Substitution result = substitute_impl(text, lookup, options);
  if (result.stopped_at && !stop) stop = std::move(result.stopped_at);
  return std::move(result.text);
}

model::ParamValue substitute_value(const model::ParamValue& value, const SymbolLookup& lookup,
                                   const SubstituteOptions& options, Stop& stop) {
  if (const auto* s = std::get_if<std::string>(&value)) return substitute_text(*s, lookup, options, stop);
  const auto& items = std::get<std::vector<std::string>>(value);
  std::vector<std::string> out;
  out.reserve(items.size());
  for (const auto& item : items) out.push_back(substitute_text(item, lookup, options, stop));
  return out;
}

// The values of `params` that change, by position; `params` itself is left
// alone, so a symbol that raises leaves it as it was.
using ChangedValues = std::vector<std::pair<std::size_t, model::ParamValue>>;

// Adds job_growth_warning to `warnings` when substitution in the job has
// just stopped.
void warn_if_job_stopped(const SubstituteOptions& options, model::StringList* warnings) {
  if (!options.budget) return;
  const auto stop = options.budget->take_unreported_stop();
  if (stop && warnings) warnings->push_back(job_growth_warning(options.budget->bound(), *stop));
}

ChangedValues substituted_values(const model::ParamMap& params, const SymbolLookup& lookup,
                                 const SubstituteOptions& options, model::StringList* warnings) {
  ChangedValues values;
  std::size_t index = 0;
  for (const auto& entry : params) {
    if (has_ampersand(entry.second)) {
      Stop stop;
      values.emplace_back(index, substitute_value(entry.second, lookup, options, stop));
      if (stop && warnings) warnings->push_back(growth_warning("Parameter " + entry.first, *stop));
      warn_if_job_stopped(options, warnings);
    }
    ++index;
  }
  return values;
}

void store_values(model::ParamMap& params, ChangedValues& values) {
  const auto first = params.begin();
  for (auto& [i, value] : values) (first + static_cast<std::ptrdiff_t>(i))->second = std::move(value);
}

}  // namespace

std::string growth_warning(std::string_view what, std::string_view symbol) {
  return std::string(what) + " grows past " + std::to_string(MAX_SUBSTITUTED_LENGTH) +
         " characters; substitution stopped at &" + std::string(symbol);
}

bool SubstitutionBudget::take(std::size_t added, std::string_view symbol) {
  if (stopped_) return false;
  if (added <= bound_ - added_) {
    added_ += added;
    return true;
  }
  stopped_ = true;
  unreported_stop_ = std::string(symbol);
  return false;
}

std::optional<std::string> SubstitutionBudget::take_unreported_stop() { return std::exchange(unreported_stop_, {}); }

std::string job_growth_warning(std::size_t bound, std::string_view symbol) {
  return "symbols add more than " + std::to_string(bound) + " characters to the job; substitution stopped at &" +
         std::string(symbol);
}

std::string substitute_symbols(std::string_view text, const SymbolScope& scope, const SubstituteOptions& options) {
  return substitute_impl(text, scope_lookup(scope), options).text;
}

std::string substitute_symbols(std::string_view text, const SymbolLookup& lookup, const SubstituteOptions& options) {
  return substitute_impl(text, lookup, options).text;
}

Substitution substitute_bounded(std::string_view text, const SymbolLookup& lookup, const SubstituteOptions& options) {
  return substitute_impl(text, lookup, options);
}

ResubstitutedText::ResubstitutedText(std::string text) : text_(std::move(text)) {
  if (text_.find('&') != std::string::npos) pending_.push_back({0, text_.size()});
}

ResubstitutedText::Result ResubstitutedText::substitute(const SymbolLookup& lookup, SubstitutionBudget* budget) {
  Rescan rescan(text_, lookup, budget);
  std::size_t i = 0;
  while (i < pending_.size() && rescan.scan(pending_[i])) ++i;
  if (i < pending_.size()) rescan.keep_after_stop(pending_, i);
  rescan.finish();
  Result result{false, std::move(rescan.stopped_at())};
  if (rescan.replaced()) {
    std::string& out = rescan.out();
    result.changed = text_.compare(rescan.start(), std::string::npos, out) != 0;
    text_.resize(rescan.start());
    text_ += out;
  }
  pending_ = std::move(rescan.pending());
  return result;
}

void substitute_dd_statement(model::DDStatement& dd, const SymbolScope& scope, bool strict, model::StringList* warnings,
                             bool collapse_double_amp, SubstitutionBudget* budget) {
  const SubstituteOptions options{!strict, collapse_double_amp, budget};
  const SymbolLookup lookup = scope_lookup(scope);
  // Everything is worked out before anything is stored, so an undefined
  // symbol under strict leaves the DD statement as it was. Values without
  // "&" are neither copied nor stored again.
  Stop stop;
  std::optional<std::string> dataset_name;
  if (dd.dataset_name && has_ampersand(*dd.dataset_name))
    dataset_name = substitute_text(*dd.dataset_name, lookup, options, stop);
  std::optional<model::ParamValue> disposition;
  if (dd.disposition && has_ampersand(*dd.disposition))
    disposition = substitute_value(*dd.disposition, lookup, options, stop);
  model::StringList messages;
  if (stop) messages.push_back(growth_warning("Value", *stop));
  warn_if_job_stopped(options, &messages);
  auto values = substituted_values(*dd.parameters, lookup, options, &messages);
  if (warnings) {
    const std::string prefix =
        "Line " + std::to_string(dd.line_number) + ": DD " + dd.name.value_or("(unnamed)") + ": ";
    for (const auto& message : messages) warnings->push_back(prefix + message);
  }

  if (dataset_name) dd.dataset_name = std::move(dataset_name);
  if (disposition) dd.disposition = std::move(disposition);
  store_values(*dd.parameters, values);
}

std::shared_ptr<model::ParamMap> substitute_parameters_dict(const model::ParamMap& params, const SymbolScope& scope,
                                                            bool strict, model::StringList* warnings,
                                                            bool collapse_double_amp, SubstitutionBudget* budget) {
  const SubstituteOptions options{!strict, collapse_double_amp, budget};
  auto values = substituted_values(params, scope_lookup(scope), options, warnings);
  auto out = std::make_shared<model::ParamMap>(params);
  store_values(*out, values);
  return out;
}

std::shared_ptr<model::ParamMap> substitute_parameters_dict(model::ParamMap&& params, const SymbolScope& scope,
                                                            bool strict, model::StringList* warnings,
                                                            bool collapse_double_amp, SubstitutionBudget* budget) {
  const SubstituteOptions options{!strict, collapse_double_amp, budget};
  auto values = substituted_values(params, scope_lookup(scope), options, warnings);
  auto out = std::make_shared<model::ParamMap>(std::move(params));
  store_values(*out, values);
  return out;
}

}  // namespace tolvane::explosion
