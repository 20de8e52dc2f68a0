// The report lines of the validation and the value checks through which the tests read single items.
#include "orvex/cif/check_validation.hpp"
#include "check_text.hpp"

#include <cmath>

namespace orvex {

ValidationTally VALIDATION_TALLY;

// A sink that is not set drops the line, so a run can be made with only one of the outputs
// connected.
void CheckRun::window(std::string_view line) const {
  if (out.window) out.window(line);
}
void CheckRun::listing(std::string_view line) const {
  if (out.listing) out.listing(line);
}
void CheckRun::both(std::string_view line) const {
  window(line);
  listing(line);
}

namespace {

// Only the three upper-case levels count; a lower-case or other letter is written but counted nowhere.
void count_level(CheckRun& run, std::string_view level) {
  if (level.empty()) return;
  switch (level.front()) {
  case 'A': ++run.tally.alerts_a; break;
  case 'B': ++run.tally.alerts_b; break;
  case 'C': ++run.tally.alerts_c; break;
  default: break;
  }
}

// Tests pass a blank level to read an item without reporting it. The alert functions then return
// early and leave alert_repeated as it was.
bool blank_level(std::string_view level) { return check_text::trimmed(level).empty(); }

// The alert's lines, written and counted unless the block has had the same alert already.
void give_alert(CheckRun& run, std::string_view level, const std::string& first, const std::string& second = {}) {
  // The level letter is part of the first line, so the same message at another level is a new
  // alert. The flag is set before the early return because NOTICE and NOTICE1 use it to drop the
  // lines that belong to a repeated alert.
  run.alert_repeated = !run.alerts_given.insert(first + '\n' + second).second;
  if (run.alert_repeated) return;
  run.listing("");
  run.listing(first);
  if (!second.empty()) run.listing(second);
  count_level(run, level);
}

}  // namespace

void ALERT(CheckRun& run, std::string_view level, std::string_view message) {
  if (blank_level(level)) return;
  give_alert(run, level, " ALERT " + std::string(level.substr(0, 1)) + " - " + check_text::right_trimmed(message));
}

// The data name is part of the text that is compared, so several tests that miss the same item at
// the same level give one line and one count.
void ABSENT(CheckRun& run, std::string_view level, std::string_view data_name) {
  if (blank_level(level)) return;
  give_alert(run, level,
             " ALERT " + std::string(level.substr(0, 1)) +
                 " - Mandatory item missing: " + check_text::right_trimmed(data_name));
}

// Changes the caller's string: a blank value becomes "?" so that the second line shows something.
void ALERT_CHAR(CheckRun& run, std::string_view level, std::string_view data_name, std::string& value) {
  if (blank_level(level)) return;
  if (check_text::trimmed(value).empty()) value = "?";
  give_alert(run, level,
             " ALERT " + std::string(level.substr(0, 1)) + " - Data item " + check_text::right_trimmed(data_name),
             "           has unrecognised value: " + check_text::right_trimmed(value));
}

// Clears the repeat flag, so a notice after a comment is written even if the last alert was a
// repeat. Comments touch no alert count.
void COMMENT(CheckRun& run, std::string_view message) {
  run.alert_repeated = false;
  run.both("");
  run.both(" COMMENT - " + check_text::right_trimmed(message));
}

void COMMENT1(CheckRun& run, std::string_view message) {
  run.alert_repeated = false;
  run.window("");
  run.window(" COMMENT - " + check_text::right_trimmed(message));
}

// Continues the alert or comment before it, so it must be called directly after the one it
// explains.
void NOTICE(CheckRun& run, std::string_view message) {
  if (run.alert_repeated) return;
  run.listing("         - " + check_text::right_trimmed(message));
}

void NOTICE1(CheckRun& run, std::string_view message) {
  if (run.alert_repeated) return;
  run.both("         - " + check_text::right_trimmed(message));
}

void ERROR(CheckRun& run, std::string_view message) {
  run.alert_repeated = false;
  run.both("");
  run.both(" ERROR   - " + check_text::right_trimmed(message));
}

// Does not return, so callers use it as a guard in front of divisions. The throw follows even when
// the alert itself was given before; the tally then stays unchanged.
void ERRSTOP(CheckRun& run, std::string_view message) {
  ERROR(run, message);
  ALERT(run, "A", message);
  throw check_stop{};
}

namespace {

// Returns 1 with a non-empty value, or 0 with value empty. The placeholders "?" and "." count as
// missing, just like an absent name.
int read_char_item(CheckRun& run, std::string_view data_name, std::string& value, std::string_view level,
                   bool keep_case) {
  value.clear();
  const std::string name = check_text::right_trimmed(data_name);
  if (!run.cif.TEST_(name)) {
    ABSENT(run, level, name);
    return 0;
  }
  std::string read;
  bool got = run.cif.CHAR_(name, read);
  while (got) {
    std::string v = check_text::trimmed(read);
    if (!v.empty() && v != "?" && v != ".") {
      // Lower case lets the tests compare with lower-case words. Formulas keep their case because
      // it separates Co, cobalt, from CO, carbon and oxygen.
      value = keep_case ? v : check_text::lower(v);
      return 1;
    }
    // A text field whose first lines are blank: its first line with something in it counts.
    if (!run.cif.TEXT_()) break;
    got = run.cif.CHAR_(name, read);
  }
  ABSENT(run, level, name);
  return 0;
}

}  // namespace

int CHKCHAR(CheckRun& run, std::string_view data_name, std::string& value, std::string_view level) {
  return read_char_item(run, data_name, value, level, false);
}

int CHKFORMULA(CheckRun& run, std::string_view data_name, std::string& value, std::string_view level) {
  return read_char_item(run, data_name, value, level, true);
}

// Accepts a zero, unlike CHKNUM. On failure value and su are both 0, never left unset.
int CHKNUM1(CheckRun& run, std::string_view data_name, double& value, double& su, std::string_view level) {
  value = 0.0;
  su = 0.0;
  const std::string name = check_text::right_trimmed(data_name);
  double v = 0.0, s = 0.0;
  if (!run.cif.NUMD_(name, v, s) || !std::isfinite(v)) {
    ABSENT(run, level, name);
    return 0;
  }
  value = v;
  su = s;
  return 1;
}

int CHKNUM(CheckRun& run, std::string_view data_name, double& value, double& su, std::string_view level) {
  if (!CHKNUM1(run, data_name, value, su, level)) return 0;
  // A number within 1.0e-6 of zero is reported as missing, although value keeps what was read.
  // Negative numbers pass, so callers that need a positive one must test for it.
  if (std::fabs(value) > 1.0e-6) return 1;
  ABSENT(run, level, data_name);
  return 0;
}

}  // namespace orvex
