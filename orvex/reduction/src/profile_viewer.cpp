/*
 * Reads reflections with their step profiles from CAD4 and P4 data files and turns each into the
 * texts and curve a viewer shows. open() loads the file as lines and settles its kind; next() then
 * hands each call to the reader of that kind, and both readers fill the same ViewerReflection.
 * They share one position in the loaded lines, which goes back to the start when the data end. A
 * sequence error, or any error in a P4 file, sets the kind to none, and next() then refuses until
 * open() is called again. The plotting and text functions need only a filled reflection.
 */
#include "orvex/reduction/profile_viewer.hpp"

#include <algorithm>
#include <cmath>
#include <fstream>

#include "fortio/format.hpp"
#include "fortio/error.hpp"
#include "fortio/read.hpp"
#include "fortio/whole_number.hpp"
#include "xtalmath/text.hpp"

namespace orvex::profiles {

namespace {

constexpr std::string_view end_text = "End of datafile encountered";
constexpr std::size_t max_profile_text = 576;

const fortio::Format cad4_type_format("(1X,I3)");
// The fields of this format and of the next two add up to 62 columns (here 4+6+15+1+6+7+4+6+7+6),
// which is why cad4_aligned() brings the last character of a short record to column 62.
const fortio::Format reflection_format("(4X,I6,3I5,1X,6A1,F7.2,I4,I6,I7,I6)");
const fortio::Format angle_format("(4X,I6,F8.3,3F9.3,F7.3,I7,I3)");
const fortio::Format profile_format("(4X,I6,4(1X,3I4))");
// The fields take 119 columns, so a full record is longer than the 80 characters by which
// next_p4_record() tells a reflection record from profile lines.
const fortio::Format p4_format("(1X,I6,3I4,4F8.2,F5.2,F8.2,I6,I12,I6,F15.1,F8.1,F8.2)");

// A character's place in this string is its value as the lowest digit of a count, from 0 for '0'
// to 41 for '?', so the order must not change.
constexpr std::string_view terminators = "0123456789`~!@#$%^&*()-_=+|\\[{]};:'\",<.>/?";
static_assert(terminators.size() == 42);

// Digits of base 52: A to Z give 0 to 25, a to z give 26 to 51. For the -1 of other characters
// decode_profile() adds nothing.
int letter_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return 26 + (c - 'a');
  return -1;
}

// A CAD4 record as the viewer takes it: 80 characters, the last non-blank one moved to column 62.
std::string cad4_aligned(std::string_view line) {
  line = xtalmath::trim_right(line.substr(0, std::min<std::size_t>(line.size(), 80)));
  if (line.size() >= 62) return std::string(line);
  return std::string(62 - line.size(), ' ') + std::string(line);
}

bool skipped_cad4(std::string_view line) {
  return xtalmath::is_blank(line) || xtalmath::trim_left(line).starts_with('$');
}

bool p4_header(std::string_view line) {
  const std::string name = xtalmath::padded(line, 6);
  return std::find(p4_record_names.begin(), p4_record_names.end(), xtalmath::trim_right(name)) !=
             p4_record_names.end() &&
         !xtalmath::is_blank(name);
}

std::string fmt(const char* format, double v) { return fortio::formatted(fortio::Format(format), v); }
std::string left(std::string text) { return std::string(xtalmath::trim_left(text)); }

}  // namespace

const std::array<std::string_view, 48> p4_record_names{
    "FILEID", "SITEID", "TITLE",  "CHEM",   "CELL",   "CELLSD", "ORT1",   "ORT2",  "ORT3",  "ZEROS",
    "SOURCE", "DETECT", "LIMITS", "HWARE",  "MICROS", "PLOT",   "MINMAX", "SCAN",  "SLEW",  "DATCOL",
    "CHECKR", "PSIHKL", "RECENT", "WYCOFF", "CENTER", "CENTR2", "SEARCH", "HEMIS", "PHOTO", "INDEX",
    "COLORS", "LOG",    "AUTO",   "MENU1",  "MENU2",  "MENU3",  "CHECKN", "FACE",  "REFL",  "REDUCE",
    "REDFIL", "MORPH",  "DNSMET", "CCOLOR", "CSIZE",  "SGTM",   "SLM",    "DATA"};

std::string_view search_mode_name(SearchMode mode) {
  static constexpr std::array<std::string_view, 9> names{"Sequential", "Zone <0KL>",   "Zone <H0L>",
                                                         "Zone <HK0>", "Axis <H00>",   "Axis <0K0>",
                                                         "Axis <00L>", "Specific HKL", "Specific NREF"};
  return names[static_cast<std::size_t>(mode) - 1];
}

// Splits the text at the first `steps` terminators. Each terminator gives the low digit of a
// count, and the letters before it, taken backwards, weigh 42, 42 * 52 and so on: "B3" is 3 + 42 *
// 1 = 45 and "BA0" is 42 * 52 = 2184. With too few terminators it returns false and leaves counts
// untouched; text after the last one needed is ignored.
bool decode_profile(std::string_view text, std::array<long, steps>& counts) {
  text = xtalmath::trim_right(text);
  std::array<std::size_t, steps> ends{};
  std::size_t found = 0;
  for (std::size_t i = 0; i < text.size() && found < steps; ++i)
    if (terminators.find(text[i]) != std::string_view::npos) ends[found++] = i;
  if (found < steps) return false;
  std::size_t from = 0;
  for (std::size_t n = 0; n < steps; ++n) {
    // The number right-justified in six characters: only its last five characters before the
    // terminator can count as letters.
    const std::size_t to = ends[n];
    long value = terminators.find(text[to]);
    long weight = 42;
    for (std::size_t i = to, place = 0; i > from && place < 5; ++place) {
      --i;
      const int v = letter_value(text[i]);
      if (v >= 0) value += weight * v;
      weight *= 52;
    }
    counts[n] = value;
    from = to + 1;
  }
  return true;
}

// Probes up to 20 lines, blank ones included. A P4 header record settles the kind at once and
// reading goes on behind it; without one the file counts as CAD4. A file that cannot be opened
// gives none and leaves message unchanged.
FileKind ProfileFile::open(const std::filesystem::path& path, std::string& message) {
  close();
  std::ifstream in(path, std::ios::binary);
  if (!in) return kind_;
  for (std::string text; std::getline(in, text);) {
    if (!text.empty() && text.back() == '\r') text.pop_back();
    lines_.push_back(std::move(text));
  }
  std::string last;
  bool text = false;
  for (std::size_t i = 0; i < 20; ++i) {
    if (!line(last)) {
      // A short CAD4 file (a few reflections) is read from its start; only a file without text is refused.
      if (text) {
        rewind();
        break;
      }
      message = "Datafile error at : " + last.substr(0, std::min<std::size_t>(last.size(), 50));
      close();
      return kind_;
    }
    if (xtalmath::is_blank(last)) continue;
    text = true;
    if (p4_header(last)) return kind_ = FileKind::p4;
  }
  // The probe's lines are not read again: the first reflection shown is the first after them.
  return kind_ = FileKind::cad4;
}

void ProfileFile::close() {
  lines_.clear();
  pos_ = 0;
  kind_ = FileKind::none;
}

bool ProfileFile::line(std::string& text) {
  if (pos_ >= lines_.size()) return false;
  text = lines_[pos_++];
  return true;
}

ReadStatus ProfileFile::end(std::string& message) {
  message = end_text;
  rewind();
  return ReadStatus::end;
}

ReadStatus ProfileFile::next(ViewerReflection& r, std::string& message) {
  message.clear();
  if (kind_ == FileKind::none) return ReadStatus::error;
  return kind_ == FileKind::p4 ? next_p4(r, message) : next_cad4(r, message);
}

// Reads one reflection as a chain of records: type 1 with index and flags, type 2 with the angles,
// and types 3 to 10 with the counts if the second flag is '*'. Other types are passed over only
// while looking for type 1; later an unexpected type is a sequence error.
ReadStatus ProfileFile::next_cad4(ViewerReflection& r, std::string& message) {
  r.number = r.h = r.k = r.l = 0;
  r.counts.fill(0);
  r.theta = r.scan_width = 0;
  r.time = 0;
  std::string text;
  // The reflection record.
  for (;;) {
    if (!line(text)) return end(message);
    if (skipped_cad4(text)) continue;
    const std::string record = cad4_aligned(text);
    int type = 0;
    try {
      fortio::read(record, cad4_type_format, type);
      if (type != 1) continue;
      std::array<std::string, 6> f;
      fortio::read(record, reflection_format, r.number, r.h, r.k, r.l, f[0], f[1], f[2], f[3], f[4], f[5], r.psi, r.npi,
                   r.bl, r.p, r.br);
      for (std::size_t i = 0; i < 6; ++i) r.flags[i] = f[i].empty() ? ' ' : f[i][0];
    } catch (const fortio::Error&) {
      // The index was set to 0 0 0 at the start, so if it is still that, no reflection was begun
      // and the failure counts as the end of the data.
      if (r.h == 0 && r.k == 0 && r.l == 0) return end(message);
      message = "Read error in datafile.";
      return ReadStatus::error;
    }
    break;
  }
  if (r.h == 0 && r.k == 0 && r.l == 0) return end(message);
  const auto sequence_error = [&] {
    message = "No profiles (or sequence error) in datafile";
    // This stops all further reading, unlike a read error in a CAD4 file, after which next() may
    // be called again.
    kind_ = FileKind::none;
    return ReadStatus::error;
  };
  // Its angle record.
  do {
    if (!line(text)) return end(message);
  } while (skipped_cad4(text));
  try {
    const std::string record = cad4_aligned(text);
    int type = 0;
    fortio::read(record, cad4_type_format, type);
    if (type != 2) return sequence_error();
    int number = 0;
    fortio::read(record, angle_format, number, r.theta, r.phi, r.omega, r.chi, r.scan_width, r.time, r.sign_field);
    r.phi = r.omega = r.chi = 0;  // kappa angles are not shown
  } catch (const fortio::Error&) {
    message = "Read error in datafile.";
    return ReadStatus::error;
  }
  if (r.flags[1] != '*') {
    // No profile follows: counts stays 0, for which profile_plot() gives no plot, and an npi of 1
    // leaves the intensity unscaled.
    r.npi = 1;
    return ReadStatus::read;
  }
  // The eight profile records, types 3 to 10.
  for (int expected = 3; expected <= 10; ++expected) {
    do {
      if (!line(text)) return end(message);
    } while (skipped_cad4(text));
    std::string record = cad4_aligned(text);
    int type = 0;
    try {
      fortio::read(record, cad4_type_format, type);
    } catch (const fortio::Error&) {
      continue;  // passed over: its steps stay 0
    }
    if (type != expected) return sequence_error();
    // Fortran fills a field with asterisks when a number does not fit, so an overflowed "****" is
    // taken as 9999, the most four digits can hold, and not as a read error.
    std::replace(record.begin(), record.end(), '*', '9');
    std::array<long, 12> c{};
    int number = 0;
    try {
      fortio::read(record, profile_format, number, c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7], c[8], c[9], c[10],
                   c[11]);
    } catch (const fortio::Error&) {
      continue;
    }
    std::copy(c.begin(), c.end(), r.counts.begin() + 12 * (expected - 3));
  }
  return ReadStatus::read;
}

// Reads a reflection record and the profile lines after it, up to the next line of over 80
// characters. fields_read turns true once the record itself is read, which tells a bad profile
// from a bad record.
ReadStatus ProfileFile::next_p4_record(P4Reflection& r, std::string& message, bool& fields_read) {
  fields_read = false;
  std::string text;
  for (;;) {
    if (!line(text)) return end(message);
    if (xtalmath::is_blank(xtalmath::padded(text, 8)) || p4_header(text)) continue;
    break;
  }
  r = P4Reflection{};
  try {
    fortio::read(xtalmath::padded(text, 140), p4_format, r.number, r.h, r.k, r.l, r.two_theta, r.omega, r.phi, r.chi,
                 r.scan_width, r.speed, r.bl, r.p, r.br, r.intensity, r.sigma, r.hours);
  } catch (const fortio::Error&) {
    message = "Read error in datafile";
    return ReadStatus::error;
  }
  fields_read = true;
  std::string profile;
  bool too_long = false;
  for (;;) {
    if (!line(text)) return end(message);
    const std::string_view t = xtalmath::trim_right(text);
    if (t.size() > 80) {
      --pos_;  // the next reflection record
      break;
    }
    // Beyond the room of 96 numbers of five letters and a terminator the text cannot be a profile.
    if (profile.size() + t.size() > max_profile_text)
      too_long = true;
    else
      profile += t;
  }
  if (too_long || !decode_profile(profile, r.counts)) {
    message = "Read error in datafile";
    return ReadStatus::error;
  }
  return ReadStatus::read;
}

ReadStatus ProfileFile::next_p4(ViewerReflection& r, std::string& message) {
  P4Reflection p;
  bool fields_read = false;
  const ReadStatus status = next_p4_record(p, message, fields_read);
  if (status == ReadStatus::error) kind_ = FileKind::none;
  if (status != ReadStatus::read) return status;
  r.number = p.number, r.h = p.h, r.k = p.k, r.l = p.l;
  r.omega = p.omega, r.phi = p.phi, r.chi = p.chi;
  r.scan_width = p.scan_width, r.scan_speed = p.speed;
  r.bl = p.bl, r.p = p.p, r.br = p.br;
  r.intensity = p.intensity;
  r.counts = p.counts;
  r.flags = {'N', ' ', ' ', 'N', ' ', ' '};
  if (r.number < 0) {
    r.flags[0] = 'I';
    r.number = -r.number;
  }
  // The negated test makes a sigma of 0 or less count as weak as well. Intensity 100 with sigma 60
  // gives 1.67, also weak.
  if (!(p.sigma > 0 && p.intensity / p.sigma > 2)) r.flags[3] = 'W';
  r.theta = p.two_theta / 2;
  // The time in seconds and the scan's count of steps are whole numbers: a record that gives neither within
  // the integers' range is refused as one that does not read.
  const std::optional<long> time = fortio::whole_number<long>(p.hours * 3600);
  // The inverse of the speed that reflection_info() works out from npi for CAD4; a speed of 0 or
  // less gives 1 and avoids the division. This local name hides the constant steps.
  const std::optional<int> steps = p.speed > 0 ? fortio::whole_number(16.48 / p.speed) : 1;
  if (!time || !steps) {
    message = "Read error in datafile: reflection " + std::to_string(p.number) + " has a time or a scan speed " +
              "beyond the whole numbers";
    kind_ = FileKind::none;
    return ReadStatus::error;
  }
  r.time = *time;
  r.npi = std::max(1, *steps);
  return ReadStatus::read;
}

// A zone includes the axes that lie in it: 0 0 4 passes both zone_0kl and zone_h0l. For nref in P4
// data the target must not be negative, since next_p4() removes the sign that marks standards.
bool wanted(SearchMode mode, const SearchTarget& t, const ViewerReflection& r) {
  switch (mode) {
  case SearchMode::sequential: return true;
  case SearchMode::zone_0kl: return r.h == 0;
  case SearchMode::zone_h0l: return r.k == 0;
  case SearchMode::zone_hk0: return r.l == 0;
  case SearchMode::axis_h00: return r.k == 0 && r.l == 0;
  case SearchMode::axis_0k0: return r.h == 0 && r.l == 0;
  case SearchMode::axis_00l: return r.h == 0 && r.k == 0;
  case SearchMode::hkl: return r.h == t.h && r.k == t.k && r.l == t.l;
  case SearchMode::nref: return r.number == t.number;
  }
  return false;
}

// Five-point smoothing by a least-squares cubic (Savitzky-Golay weights -3, 12, 17, 12, -3 over
// 35), written with fourth differences. In one pass a lone count of 35 becomes 17, its neighbours
// 12, and the -3 two steps away is raised to 0. Fewer than 6 points are left as they are.
void smooth(int passes, std::span<double> y) {
  const std::size_t n = y.size();
  if (passes <= 0 || n < 6) return;
  std::vector<double> old(n);
  for (int pass = 0; pass < passes; ++pass) {
    std::copy(y.begin(), y.end(), old.begin());
    const auto v = [&old](std::size_t i) { return old[i - 1]; };  // 1-based, as the formulas count
    double d3 = v(4) - 3 * v(3) + 3 * v(2) - v(1);
    double d4 = v(1) - 4 * v(2) + 6 * v(3) - 4 * v(4) + v(5);
    y[0] = v(1) + d3 / 5 + 3 * d4 / 35;
    y[1] = v(2) - 2 * d3 / 5 - d4 / 7;
    y[2] = v(3) - 3 * d4 / 35;
    for (std::size_t i = 4; i <= n - 2; ++i) {
      d4 = v(i - 2) - 4 * v(i - 1) + 6 * v(i) - 4 * v(i + 1) + v(i + 2);
      y[i - 1] = v(i) - 3 * d4 / 35;
    }
    d3 = v(n) - 3 * v(n - 1) + 3 * v(n - 2) - v(n - 3);
    // d4 still holds the loop's last value, centred on point n - 2, which these end formulas need.
    y[n - 2] = v(n - 1) + 2 * d3 / 5 - d4 / 7;
    y[n - 1] = v(n) + 3 * d4 / 35 - d3 / 5;
    for (double& value : y) value = std::max(value, 0.0);
  }
}

std::optional<ProfilePlot> profile_plot(const ViewerReflection& r, bool smoothing) {
  ProfilePlot p;
  double sum = 0;
  for (int i = 0; i < steps; ++i) {
    p.x[static_cast<std::size_t>(i)] = i * r.scan_width / steps;
    p.y[static_cast<std::size_t>(i)] = static_cast<double>(r.counts[static_cast<std::size_t>(i)]);
    sum += p.y[static_cast<std::size_t>(i)];
  }
  if (sum <= 0) return std::nullopt;
  const auto [xmin, xmax] = std::minmax_element(p.x.begin(), p.x.end());
  const auto [ymin, ymax] = std::minmax_element(p.y.begin(), p.y.end());
  p.x_min = *xmin, p.x_max = *xmax, p.y_min = *ymin, p.y_max = *ymax;
  // A weak profile is kept to the lower third of the plot: a highest count of 80 gives a limit of
  // 240. The limits are set before smoothing, so they belong to the raw counts.
  if (sum / steps <= 30 || p.y_max < 100) p.y_max *= 3;
  if (smoothing) smooth(2, p.y);
  return p;
}

std::string reflection_type(const ViewerReflection& r) {
  if (r.flags[1] == 'C') return "Not measured";
  // A CAD4 file marks only its standards (with "I"); other reflections have a blank there.
  return r.flags[0] == 'I' ? "Intensity control" : "Normal";
}

std::array<std::string, 9> reflection_info(const ViewerReflection& r, FileKind kind) {
  std::array<std::string, 9> t;
  t[0] = fortio::formatted(fortio::Format("(3I4)"), r.h, r.k, r.l);
  t[1] = left(fortio::formatted(fortio::Format("(I5)"), r.number));
  t[2] = reflection_type(r);
  t[3] = r.flags[3] == 'W' ? "Weak" : "Normal";
  const bool cad4 = kind != FileKind::p4;
  const double npi = r.npi == 0 ? 1 : r.npi;  // a reflection record without NPI is shown unscaled
  // CAD4 intensities are worked out from the scan: p 1000, bl 100, br 150 and npi 2 give (1000 -
  // 500) / 2 = 250.
  t[4] = left(fmt("(F10.1)", cad4 ? (r.p - 2.0 * (r.bl + r.br)) / npi : r.intensity));
  t[5] = left(fmt("(F6.2)", r.theta));
  t[6] = left(fmt("(F6.3)", cad4 ? 16.48 / npi : r.scan_speed));
  t[7] = left(fmt("(F6.3)", r.scan_width));
  t[8] = left(fmt("(F6.3)", 0.35 * std::tan(r.theta * 3.1415927 / 180)));
  return t;
}

std::string degrees_text(double degrees) { return left(fmt("(F6.3)", degrees)); }

double cursor_degrees(int x, int width, double scan_width) {
  // The scan starts after a margin of a tenth of the width. At width 500 and scan width 1.2 the
  // margin is 50, so x = 275 gives 225 * 1.2 / 450 = 0.6; x inside the margin gives a negative
  // angle.
  const int margin = static_cast<int>(std::lround(width / 10.0));
  if (width - margin <= 0) return 0;
  return (x - margin) * scan_width / (width - margin);
}

}  // namespace orvex::profiles
