/*
 * Takes starting values from files left by other programs. read_start_file takes in ccdpanel.ins
 * and deletes it, so its values are applied once and do not return over later edits. Most of them
 * only fill what is still unset, with the mu of gaussian.ins as a last resort. The remaining
 * functions look up keys in the suite's own files below home and fall back on defaults.
 */
#include "ccdpanel/start_file.hpp"

#include <cmath>
#include <fstream>
#include <numbers>

#include "ccdpanel/cell_math.hpp"
#include "fortio/error.hpp"
#include "fortio/lines.hpp"
#include "fortio/list_read.hpp"
#include "xtalmath/text.hpp"

namespace ccdpanel {

namespace fs = std::filesystem;
using xtalmath::lower;

namespace {

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// An unreadable record costs only its own values and the next one is still tried; ended stops the
// reading.
enum class Record { read, unreadable, ended };

template <class... Ts>
Record read_record(fortio::LineSource& source, Ts&... targets) {
  try {
    return fortio::read_list(source, targets...) ? Record::read : Record::ended;
  } catch (const fortio::Error&) {
    return Record::unreadable;
  }
}

// The mu of the ABSC card of the absorption input; nothing when the card or its number is missing.
std::optional<double> gaussian_mu(const fs::path& file) {
  std::error_code ec;
  if (!fs::exists(file, ec)) return std::nullopt;
  const std::string text = read_text(file);
  fortio::TextLines lines(text);
  std::string_view line;
  while (lines.next(line)) {
    if (line.substr(0, 4) != "ABSC") continue;
    double mu = 0;
    try {
      // The comparison is with the number of values read, not with mu. The first ABSC card
      // decides, so one without a readable number ends the search.
      if (fortio::read_list(line.substr(4, 76), mu) > 0) return mu;
    } catch (const fortio::Error&) {}
    return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

bool read_start_file(const fs::path& folder, CcdPanelSettings& s) {
  const fs::path file = folder / "ccdpanel.ins";
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) return false;
  const std::string text = read_text(file);
  fortio::TextLines lines(text);
  UnimergeParameters& u = s.unimerge;

  std::array<double, 6> cell{};
  Record r = read_record(lines, cell[0], cell[1], cell[2], cell[3], cell[4], cell[5]);
  if (r == Record::read && s.cell.a() <= 0) {
    // Angles may be given as cosines. A size of at most 1 is taken as one: 0 becomes 90 degrees
    // and -0.5 becomes 120, while 90 stays.
    for (int i = 3; i < 6; ++i)
      if (std::abs(cell[static_cast<std::size_t>(i)]) <= 1.0)
        cell[static_cast<std::size_t>(i)] = std::acos(cell[static_cast<std::size_t>(i)]) * 180.0 / std::numbers::pi;
    s.cell = xtalmath::UnitCell(cell);
    update_reciprocal(s);
  }
  if (r != Record::ended) {
    double wavelength = 0, mu = 0, radius = 0, dmin = 0, dmax = 0;
    // Read into local variables so that a record failing half way changes none of the settings.
    r = read_record(lines, wavelength, mu, radius, dmin, dmax);
    if (r == Record::read) {
      // A positive wavelength replaces the one held; the other values only fill gaps.
      if (wavelength > 0) u.wavelength = wavelength;
      if (u.mu <= 0) u.mu = mu;
      if (u.radius <= 0) u.radius = radius;
      if (u.min_dimension <= 0) u.min_dimension = dmin;
      if (u.max_dimension <= 0) u.max_dimension = dmax;
    }
  }
  if (r != Record::ended) {
    int scales = 0;
    if (read_record(lines, scales) == Record::read) u.scale_factor_count = scales;
  }
  fs::remove(file, ec);

  if (u.mu <= 0)
    if (const auto mu = gaussian_mu(folder / "gaussian.ins")) u.mu = *mu;
  if (s.cell.a() <= 0 && s.cell.b() <= 0) s.cell = no_cell;
  return true;
}

// The line is compared in lower case but the key is not converted, so callers have to pass it in
// lower case. For "systemfilesdirectory=/data" the key has 20 characters and the value is taken
// from offset 21, just past the "=". The first line containing the key decides, even if its value
// is empty.
std::string orvex_parameter(const fs::path& home, std::string_view key) {
  const std::string trimmed_key(xtalmath::trim(key));
  std::error_code ec;
  if (home.empty() || trimmed_key.empty() || !fs::is_regular_file(home / "orvex.ini", ec)) return {};
  const std::string text = read_text(home / "orvex.ini");
  fortio::TextLines lines(text);
  std::string_view line;
  while (lines.next(line)) {
    const std::string_view l = line.substr(0, 80);
    if (lower(l).find(trimmed_key) == std::string::npos) continue;
    // The value stands after the key and its "=" when the key starts the line; elsewhere the same
    // columns are taken all the same. It keeps its case: a folder name on this system depends on it.
    const std::size_t from = trimmed_key.size() + 1;
    return from < l.size() ? std::string(xtalmath::trim(l.substr(from))) : std::string{};
  }
  return {};
}

// Returns 0 when the file, the line or its number is missing. The number is read from the seventh
// column, right after an "alpha=" that starts the line.
double kappa_support_file_angle(const fs::path& home) {
  const fs::path file = home / "files" / "kappasupport.dat";
  std::error_code ec;
  if (home.empty() || !fs::is_regular_file(file, ec)) return 0.0;
  const std::string text = read_text(file);
  fortio::TextLines lines(text);
  std::string_view line;
  while (lines.next(line)) {
    const std::string l = lower(line.substr(0, 80));
    // The test for a blank line comes first because front() must not be called on an empty string.
    if (xtalmath::trim(l).empty() || l.front() == '#') continue;
    if (l.find("alpha=") == std::string::npos) continue;
    double angle = 0;
    try {
      if (l.size() > 6) fortio::read_list(std::string_view(l).substr(6), angle);
    } catch (const fortio::Error&) {
      angle = 0;
    }
    return angle;
  }
  return 0.0;
}

void apply_suite_settings(const fs::path& home, CcdPanelSettings& s) {
  s.run.warning_sound = true;
  s.system_folder = orvex_parameter(home, "systemfilesdirectory");
  if (orvex_parameter(home, "beeponwarnings") == "no") s.run.warning_sound = false;
  const double angle = kappa_support_file_angle(home);
  // An angle that is absent or not positive is replaced by 50 degrees.
  s.kappa_support_angle = angle > 0 ? angle : 50.0;
}

}  // namespace ccdpanel
