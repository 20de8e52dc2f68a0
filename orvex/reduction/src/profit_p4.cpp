// The Siemens P4 data file as PROFIT reads it, with the packed profile numbers, and the listing of a run.
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "orvex/reduction/profit.hpp"
#include "profit_fields.hpp"

namespace orvex::profit {

namespace {

// Carriage returns go too, so a file with CR LF line ends gives the same text as one with plain
// line feeds. The result views the caller's characters and lives no longer than they do.
std::string_view trimmed_right(std::string_view s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\r' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

void put_line(std::string& to, int blank_lines, std::string_view line) {
  for (int i = 0; i < blank_lines; ++i) to += '\n';
  // The cut to 79 characters comes before the trimming, so that blanks left at the end by the cut
  // are dropped as well.
  line = trimmed_right(line.substr(0, std::min<std::size_t>(line.size(), 79)));
  to.append(line);
  to += '\n';
}

// Digit values of the terminator characters: 0-9, then these 32 in order (values 10 to 41).
constexpr std::string_view terminator_tail = "`~!@#$%^&*()-_=+|\\[{]};:'\",<.>/?";
// These 32 characters and the ten digits give the radix 42 of the last place, and pack_count
// indexes the tail up to 41 - 10 = 31.
static_assert(terminator_tail.size() == 32);

constexpr std::array<signed char, 256> terminator_values = [] {
  std::array<signed char, 256> t{};
  // The mark for no terminator has to be negative, since the character 0 is a terminator of value
  // 0.
  t.fill(-1);
  for (int d = 0; d < 10; ++d) t[static_cast<unsigned char>('0' + d)] = static_cast<signed char>(d);
  for (std::size_t i = 0; i < terminator_tail.size(); ++i)
    t[static_cast<unsigned char>(terminator_tail[i])] = static_cast<signed char>(10 + i);
  return t;
}();

constexpr std::array<signed char, 256> letter_values = [] {
  std::array<signed char, 256> t{};
  t.fill(-1);
  for (int i = 0; i < 26; ++i) {
    t[static_cast<unsigned char>('A' + i)] = static_cast<signed char>(i);
    t[static_cast<unsigned char>('a' + i)] = static_cast<signed char>(26 + i);
  }
  return t;
}();

constexpr std::array<std::string_view, 48> header_names = {
    "FILEID", "SITEID", "TITLE",  "CHEM",   "CELL",   "CELLSD", "ORT1",   "ORT2",  "ORT3",  "ZEROS",
    "SOURCE", "DETECT", "LIMITS", "HWARE",  "MICROS", "PLOT",   "MINMAX", "SCAN",  "SLEW",  "DATCOL",
    "CHECKR", "PSIHKL", "RECENT", "WYCOFF", "CENTER", "CENTR2", "SEARCH", "HEMIS", "PHOTO", "INDEX",
    "COLORS", "LOG",    "AUTO",   "MENU1",  "MENU2",  "MENU3",  "CHECKN", "FACE",  "REFL",  "REDUCE",
    "REDFIL", "MORPH",  "DNSMET", "CCOLOR", "CSIZE",  "SGTM",   "SLM",    "DATA"};

// The key is compared at its full six characters, both sides padded with blanks: LOG followed by
// three blanks matches, LOGX does not. Case counts.
bool is_header(std::string_view line) {
  char key[6];
  for (std::size_t i = 0; i < 6; ++i) key[i] = i < line.size() ? line[i] : ' ';
  for (std::string_view name : header_names) {
    bool same = true;
    for (std::size_t i = 0; i < 6 && same; ++i) same = key[i] == (i < name.size() ? name[i] : ' ');
    if (same) return true;
  }
  return false;
}

// An empty or short line counts as blank too.
bool blank_start(std::string_view line) {
  for (std::size_t i = 0; i < 8 && i < line.size(); ++i)
    if (line[i] != ' ') return false;
  return true;
}

}  // namespace

void ProfitListing::both(int blank_lines, std::string_view line) {
  listing(blank_lines, line);
  screen(blank_lines, line);
}

void ProfitListing::screen(int blank_lines, std::string_view line) {
  // The length before the append marks where the new text starts, so on_screen gets this line with
  // its leading blank lines and nothing shown earlier.
  const std::size_t from = screen_.size();
  put_line(screen_, blank_lines, line);
  if (on_screen) on_screen(screen_.substr(from));
}

void ProfitListing::listing(int blank_lines, std::string_view line) { put_line(listing_, blank_lines, line); }

// Returns the number of terminators in the text. The values are written only if that number equals
// their count; otherwise they stay untouched, so the caller must compare the two. In BA3 the
// letters give 1 * 52 + 0 = 52 and the terminator 3, hence 42 * 52 + 3 = 2187.
std::size_t decode_packed_profile(std::string_view text, std::span<int> values) {
  text = trimmed_right(text);
  std::size_t terminators = 0;
  for (char c : text)
    if (terminator_values[static_cast<unsigned char>(c)] >= 0) ++terminators;
  if (terminators != values.size()) return terminators;
  // Each number is the text after the previous terminator up to its own, right-justified in six
  // characters: the five before the terminator are base-52 digits, least significant next to it; anything
  // that is not a letter counts as a zero digit, and what stands further left is cut off.
  std::size_t n = 0, start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const int t = terminator_values[static_cast<unsigned char>(text[i])];
    if (t < 0) continue;
    long letters = 0, power = 1;
    // The bound on j keeps the letters of the previous number out, and the power grows even over a
    // character that is no letter, which thus holds its place as a zero.
    for (std::size_t j = i; j > start && i - j < 5; --j) {
      const int v = letter_values[static_cast<unsigned char>(text[j - 1])];
      if (v > 0) letters += v * power;
      power *= 52;
    }
    // Five letters can reach 42 * 380204031 + 41, beyond an int, so the value is clamped before it
    // is narrowed.
    values[n++] = static_cast<int>(std::min<long>(42 * letters + t, std::numeric_limits<int>::max()));
    start = i + 1;
  }
  return terminators;
}

// The inverse of decode_packed_profile for one number: 2187 leaves 3 over 42 * 52, and 52 in base
// 52 is BA, giving BA3. Values below 42 have no letters, so zero is the single character 0; a
// negative value is packed as zero.
std::string pack_count(long value) {
  if (value < 0) value = 0;
  std::string out;
  long letters = value / 42;
  const int t = static_cast<int>(value % 42);
  std::string head;
  while (letters > 0) {
    const int d = static_cast<int>(letters % 52);
    // Digits come out least significant first, so each goes in front of those before it.
    head.insert(head.begin(), static_cast<char>(d < 26 ? 'A' + d : 'a' + d - 26));
    letters /= 52;
  }
  out = head;
  out += t < 10 ? static_cast<char>('0' + t) : terminator_tail[static_cast<std::size_t>(t - 10)];
  return out;
}

bool P4Reader::read_line(std::string& line) {
  // A line put back by next was counted when it was first read, so line_number_ stays as it is.
  if (has_pending_) {
    line.swap(pending_);
    has_pending_ = false;
    return true;
  }
  if (!std::getline(in_, line)) return false;
  ++line_number_;
  // Cutting first also removes the carriage return of a longer line; the check below handles the
  // lines that fit.
  if (line.size() > 140) line.resize(140);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

// Takes one reflection record and joins the lines after it into its packed profile, until a line
// too long for a profile shows that the next record has begun. That line waits in pending_ for the
// next call.
ReadStatus P4Reader::next(ProfitReflection& out) {
  out = ProfitReflection{};
  message_.clear();
  std::string record;
  for (;;) {
    if (!read_line(record)) return ReadStatus::end;
    if (!blank_start(record) && !is_header(record)) break;
  }
  // Whether the record was just read or had been waiting in pending_, line_number_ still stands at
  // it here, before the profile lines move it on.
  const long record_line = line_number_ - (has_pending_ ? 1 : 0);
  profile_.clear();
  std::string line;
  for (;;) {
    if (!read_line(line)) {
      // A last reflection whose profile lacks numbers was cut off by the end of the file.
      std::array<int, profile_steps> counts{};
      if (decode_packed_profile(profile_, counts) != static_cast<std::size_t>(profile_steps))
        cut_short_ = "at line " + std::to_string(line_number_) + ": the profile of the reflection at line " +
                     std::to_string(record_line) + " is cut short";
      return ReadStatus::end;
    }
    const std::string_view t = trimmed_right(line);
    // Length alone tells the two kinds of line apart: the fields of a record run to column 119. It
    // is measured without trailing blanks, so a padded profile line is not taken for a record.
    if (t.size() > 80) {
      pending_.swap(line);
      has_pending_ = true;
      break;
    }
    // A profile longer than its 96 numbers can be lies outside the format; what is kept is enough to tell.
    if (profile_.size() < 4096) profile_.append(t);
  }
  const std::string_view r = record;
  long number = 0, h = 0, k = 0, l = 0, bl = 0, p = 0, br = 0;
  // The fields adjoin without gaps, and reading stops at the first bad one, leaving those after it
  // at their reset values. An angle written 2534 without a point is 25.34, while an intensity of
  // 2534 is 253.4.
  const bool ok = field_int(r, 2, 6, number) && field_int(r, 8, 4, h) && field_int(r, 12, 4, k) &&
                  field_int(r, 16, 4, l) && field_real(r, 20, 8, 2, out.two_theta) &&
                  field_real(r, 28, 8, 2, out.omega) && field_real(r, 36, 8, 2, out.phi) &&
                  field_real(r, 44, 8, 2, out.chi) && field_real(r, 52, 5, 2, out.scan_width) &&
                  field_real(r, 57, 8, 2, out.speed) && field_int(r, 65, 6, bl) && field_int(r, 71, 12, p) &&
                  field_int(r, 83, 6, br) && field_real(r, 89, 15, 1, out.intensity) &&
                  field_real(r, 104, 8, 1, out.sigma) && field_real(r, 112, 8, 2, out.time);
  if (!ok) {
    message_ = "line " + std::to_string(record_line) + ": the reflection record cannot be read";
    // The following record is already in pending_, so the caller can go on after this status and
    // loses one reflection only.
    return ReadStatus::unreadable;
  }
  out.number = static_cast<int>(number);
  out.h = static_cast<int>(h), out.k = static_cast<int>(k), out.l = static_cast<int>(l);
  out.back_left = static_cast<double>(bl), out.peak = static_cast<double>(p);
  out.back_right = static_cast<double>(br);
  // With a wrong number of steps the counts keep the values of the reset at the top.
  const std::size_t found = decode_packed_profile(profile_, out.counts);
  if (found != static_cast<std::size_t>(profile_steps)) {
    char text[64];
    std::snprintf(text, sizeof text, " ::Not%3d steps for reflection %d", profile_steps, out.number);
    message_ = text;
    return ReadStatus::unreadable;
  }
  return ReadStatus::read;
}

// The digit after ORT chooses the row, so the records may come in any order. Reading ends after
// three of them or with the stream, and rows tells the caller how many were taken.
P4Orientation read_p4_orientation(std::istream& in) {
  P4Orientation o;
  std::string line;
  while (o.rows < 3 && std::getline(in, line)) {
    if (line.empty() || line[0] == ' ') continue;
    if (line.size() < 4 || line.compare(0, 3, "ORT") != 0 || line[3] < '1' || line[3] > '3') continue;
    const int row = line[3] - '0';
    for (int j = 1; j <= 3; ++j) {
      double v = 0;
      // Columns 7, 23 and 39 start the three fields. A failed read can leave the number parsed
      // before the bad character in v, hence the explicit zero.
      if (!field_real(line, 7 + 16 * (j - 1), 16, 0, v)) v = 0;
      xtalmath::el(o.ub, row, j) = v;
    }
    ++o.rows;
  }
  return o;
}

}  // namespace orvex::profit
