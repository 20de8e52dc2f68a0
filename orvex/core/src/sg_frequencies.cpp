// The CSD and ICSD counts per space group, read once from sgfreq.dat.
#include "orvex/core/sg_frequencies.hpp"

#include "orvex/core/messages.hpp"
#include "orvex/core/paths.hpp"

#include "fortio/lines.hpp"
#include "syskit/resolve.hpp"

#include <algorithm>
#include <charconv>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

namespace orvex {

namespace {

// One refused line of the file, collected during reading and shown by report at the end.
struct Damage {
  long line;
  std::string reason;
};

// The three fields of a data line (a count written "?" is not known), or the reason they cannot be taken.
std::optional<std::array<long long, 3>> numbers_of(std::string_view text, std::string& reason) {
  std::array<long long, 3> v{};
  int count = 0;
  std::size_t at = 0;
  for (;;) {
    at = text.find_first_not_of(" \t,", at);
    if (at == std::string_view::npos) break;
    // Without a further separator find_first_of gives npos, which min turns into the end of the
    // text. Runs of separators count as one, so "14, 5 ?" yields 14, 5 and SGFREQ_UNKNOWN.
    const std::size_t end = std::min(text.find_first_of(" \t,", at), text.size());
    const std::string_view field = text.substr(at, end - at);
    at = end;
    if (count == 3) {
      reason = "more than three numbers";
      return std::nullopt;
    }
    long long value = 0;
    // Only a count may be unknown: a "?" in the first field goes on to the number parser and is
    // refused there.
    if (field == "?" && count > 0) {
      value = SGFREQ_UNKNOWN;
    } else {
      // from_chars takes no leading plus, so it is removed first; a lone "+" leaves nothing and is
      // refused. The check of rest refuses "12a", and the error code refuses a value too large for
      // long long.
      const std::string_view digits = field.starts_with('+') ? field.substr(1) : field;
      const auto [rest, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
      if (digits.empty() || error != std::errc() || rest != digits.data() + digits.size()) {
        reason = "\"" + std::string(field) + "\" is not a whole number";
        return std::nullopt;
      }
      // A negative first field passes here and is refused by the range check in load_sgfreq.
      if (count > 0 && value < 0) {
        reason = "a count is negative";
        return std::nullopt;
      }
    }
    v[static_cast<std::size_t>(count++)] = value;
  }
  if (count < 3) {
    reason = "fewer than three numbers (space-group number, CSD count, ICSD count)";
    return std::nullopt;
  }
  return v;
}

// One box for the whole file, so that a badly damaged file does not bury the user in boxes.
void report(const std::string& path, const std::vector<Damage>& damage) {
  // With 13 damaged lines the box lists ten and ends with "and 3 more damaged lines".
  constexpr std::size_t shown = 10;
  std::string text = "Space-group frequencies: lines of " + path + " ignored";
  for (std::size_t k = 0; k < std::min(shown, damage.size()); ++k)
    text += "%nlline " + std::to_string(damage[k].line) + ": " + damage[k].reason;
  if (damage.size() > shown) text += "%nland " + std::to_string(damage.size() - shown) + " more damaged lines";
  OVXINFOMESSAGE(text);
}

// done means that a load was tried, not that it succeeded.
struct Loaded {
  bool done = false;
  SpaceGroupFrequencies table;
};

Loaded& loaded() {
  static Loaded l;
  return l;
}

}  // namespace

// Returns false only when the file cannot be opened, and the table is then left in its default
// state. Damaged lines are skipped and reported, and the result is still true.
bool load_sgfreq(const std::string& path, SpaceGroupFrequencies& table) {
  table = SpaceGroupFrequencies{};
  std::unique_ptr<fortio::LineReader> reader;
  try {
    // An installation copied from elsewhere may spell the name in capitals.
    if (const auto found = syskit::resolve_case(path)) reader = std::make_unique<fortio::LineReader>(found->string());
  } catch (const std::exception&) {
    reader.reset();
  }
  if (!reader) {
    OVXINFOMESSAGE("Cannot open " + path + "%nlThe space-group frequencies are unknown.");
    return false;
  }
  std::vector<Damage> damage;
  // Marks the groups already filled, so that the first valid line for a group counts and later
  // ones are reported. A line refused earlier does not mark its group.
  std::array<bool, SPACE_GROUP_COUNT> given{};
  std::string_view text;
  try {
    while (reader->next(text)) {
      const long line = reader->line_number();
      // Cuts a comment off; without a "#" find gives npos and substr keeps the whole line. A line
      // with nothing else on it is skipped without being called damaged.
      text = text.substr(0, text.find('#'));
      if (text.find_first_not_of(" \t") == std::string_view::npos) continue;
      std::string reason;
      const auto v = numbers_of(text, reason);
      if (!v) {
        damage.push_back({line, reason});
        continue;
      }
      const auto [number, csd, icsd] = *v;
      if (number < 1 || number > SPACE_GROUP_COUNT) {
        damage.push_back({line, "space-group number " + std::to_string(number) + " is not between 1 and 230"});
        continue;
      }
      // Checked while the counts are still long long, since the table stores int and the casts
      // below would change a larger value.
      if (csd > std::numeric_limits<int>::max() || icsd > std::numeric_limits<int>::max()) {
        damage.push_back({line, "a count is too large"});
        continue;
      }
      // Groups count from 1 and the arrays from 0: group 230 is stored at index 229.
      const auto k = static_cast<std::size_t>(number - 1);
      if (given[k]) {
        damage.push_back({line, "space group " + std::to_string(number) + " is given a second time"});
        continue;
      }
      given[k] = true;
      table.csd[k] = static_cast<int>(csd);
      table.icsd[k] = static_cast<int>(icsd);
    }
  } catch (const std::exception& e) {
    // A read failure part way keeps what was read before it.
    damage.push_back({reader->line_number() + 1, std::string("the file cannot be read further: ") + e.what()});
  }
  if (!damage.empty()) report(path, damage);
  return true;
}

// done is set even after a failure, so that GETSGDBENTRIES does not try the file again and repeat
// the message on each call.
bool use_sgfreq_file(const std::string& path) {
  Loaded& l = loaded();
  const bool ok = load_sgfreq(path, l.table);
  l.done = true;
  return ok;
}

// The next GETSGDBENTRIES call then reads sgfreq.dat again, whichever file was in use before.
void reset_sgfreq() {
  Loaded& l = loaded();
  l.done = false;
  l.table = SpaceGroupFrequencies{};
}

// The first call loads sgfreq.dat unless use_sgfreq_file has already chosen a file. A number out
// of range is clamped, not refused: 0 gives the counts of group 1, and 300 those of group 230.
void GETSGDBENTRIES(int number, int& csd, int& icsd) {
  Loaded& l = loaded();
  if (!l.done) use_sgfreq_file(FILEPATH("sgfreq.dat"));
  const auto k = static_cast<std::size_t>(std::clamp(number, 1, SPACE_GROUP_COUNT) - 1);
  csd = l.table.csd[k];
  icsd = l.table.icsd[k];
}

}  // namespace orvex
