// Project load, crystal system, CAD4 Express cell files, orientation matrices and setting angles.
#include "orvex/model/model_load.hpp"
#include "text_files.hpp"

#include <cmath>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "fortio/error.hpp"
#include "fortio/list_read.hpp"
#include "orvex/model/model_services.hpp"
#include "orvex/model/shelx_reader.hpp"
#include "orvex/model/shelx_writer.hpp"
#include "orvex/core/card_fields.hpp"
#include "orvex/core/file_names.hpp"
#include "orvex/core/file_utils.hpp"
#include "orvex/core/messages.hpp"
#include "orvex/core/paths.hpp"
#include "orvex/core/project_state.hpp"
#include "syskit/file_info.hpp"
#include "syskit/resolve.hpp"
#include "xtalmath/api.hpp"
#include "xtalmath/crystal_cell.hpp"
#include "xtalmath/text.hpp"

namespace orvex {
namespace fs = std::filesystem;
using xtalmath::el;

namespace {

// Loads a project's model and experiment cell into the shared STRUCTURE_MODEL, CRYSTAL_INFO and
// EXPERIMENT_CELL, and turns orientation matrices into setting angles. F_INITIALISE resets the
// crystal information before the instruction file is read and, once startup is marked finished,
// goes on to the xpr file, whose cell can lead to a rewritten instruction file. The orientation
// readers all go through read_omx and differ in how they treat a wavelength that is not stated.
// Both angle entry points share setting_angles.
bool startup_finished = false;
constexpr double eps = 0.000001;
constexpr double degrees = 180.0 / std::numbers::pi;

bool near(double a, double b) { return std::abs(a - b) <= eps; }

constexpr std::string_view accurate_cell_words = "Accurate cell using set4";

}  // namespace

void set_startup_finished(bool finished) { startup_finished = finished; }

// Judges by the cell's metric alone, to within 0.000001, so an angle of 90.001 does not count as
// 90. The order matters: the tests run from the most special shape to the most general and the
// first match wins. Right angles with a = b = 10 and c = 12 miss Cubic and give Tetragonal.
std::string crystal_system_of(const xtalmath::UnitCell& c) {
  const double a = c.a(), b = c.b(), cc = c.c(), al = c.alpha(), be = c.beta(), ga = c.gamma();
  if (near(al, 90) && near(be, 90) && near(ga, 90)) {
    if (near(a, b) && near(b, cc)) return "Cubic";
    if (near(a, b) || near(b, cc) || near(a, cc)) return "Tetragonal";
    return "Orthorhombic";
  }
  if (near(al, 90) && near(be, 90) && near(ga, 120)) return "Trigonal";
  if (near(a, b) && near(b, cc) && near(al, be) && near(be, ga)) return "Rhombohedral";
  if (near(al, 90) && near(ga, 90)) return "Monoclinic";
  return "Triclinic";
}

std::string F_GETCRYSTALSYSTEM() {
  const xtalmath::UnitCell& c = STRUCTURE_MODEL.cell;
  // A placeholder cell of ones sums to 3 and falls below this limit, so the system then comes from
  // the CIF service, or is "unknown" when none is set.
  if (std::abs(c.a()) + std::abs(c.b()) + std::abs(c.c()) < 4.0) {
    const auto& from_cif = model_services().crystal_system_from_cif;
    return from_cif ? from_cif() : std::string("unknown");
  }
  return crystal_system_of(c);
}

int F_INITIALISE() {
  StructureModel& m = STRUCTURE_MODEL;
  m.quiet = 1;
  // The default service clears EXPERIMENT_CELL, so this has to run before READ_XPRFILE fills it
  // below.
  if (const auto& zero = model_services().zero_common) zero();
  CRYSTAL_INFO.crystal_system = "unknown";
  CRYSTAL_INFO.space_group = "unknown";
  CRYSTAL_INFO.centricity = 'u';
  CRYSTAL_INFO.formula.clear();
  CRYSTAL_INFO.e_stat_acentric = 1.0;
  CRYSTAL_INFO.e_stat_centric = 1.0;

  if (!existing_file(FILE_NAME_TABLE[file_slot::ins])) {
    OVXINFOMESSAGE("No .INS file was found for structure " + PROJECT_STATE.structure_name);
    SXMDLINIT();
    return 2;
  }
  int mode = 1;
  SXMDLIN(mode);
  const auto& hm = model_services().hm_space_group;
  CRYSTAL_INFO.space_group = hm ? hm() : std::string("unknown");
  if (startup_finished) {
    OVXRESETDIRECTORY();
    if (existing_file(FILE_NAME_TABLE[file_slot::xpr])) READ_XPRFILE();
    FILE_NAME_TABLE[file_slot::current_reflection_file] = FILE_NAME_TABLE[file_slot::hkl];
  }
  return 2;
}

// With `first`, the search ends at the first complete block; otherwise each later block overwrites
// the earlier one, so the last stands. On false, the cell may already hold rows of a block that
// was cut off.
bool read_accurate_cell(const fs::path& xpr, AccurateCellBlock which, ExperimentCell& cell) {
  const auto path = existing_file(xpr);
  if (!path) return false;
  std::vector<std::string> lines;
  if (!read_file_lines(*path, lines)) return false;
  bool found = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string_view line = lines[i];
    if (line.size() > 120) line = line.substr(0, 120);
    bool header = false;
    if (which == AccurateCellBlock::first) {
      if (xtalmath::is_blank(line) || line.starts_with("#")) continue;
      header = line.find(accurate_cell_words) != std::string_view::npos;
    } else {
      header = line.starts_with(accurate_cell_words);
    }
    if (!header) continue;
    int decoded = 0;
    // Row k gives length k and angle k, so a comes with alpha. The inner loop advances i itself,
    // which keeps the three rows from being tested as headers; a header with two lines after it
    // decodes 2 and fails.
    for (int k = 0; k < 3 && i + 1 < lines.size(); ++k, ++decoded) {
      ++i;
      DECODE_LINE(lines[i], cell.lengths[static_cast<std::size_t>(k)], cell.length_su[static_cast<std::size_t>(k)],
                  cell.angles[static_cast<std::size_t>(k)], cell.angle_su[static_cast<std::size_t>(k)]);
    }
    if (decoded < 3) return false;
    found = true;
    if (which == AccurateCellBlock::first) return true;
  }
  return found;
}

int READXPRFILE() {
  return read_accurate_cell(FILE_NAME_TABLE[file_slot::xpr], AccurateCellBlock::first, EXPERIMENT_CELL) ? 1 : 0;
}

void READ_XPRFILE() {
  // The instruction file is rewritten only after a successful read, never from a partly filled
  // cell.
  if (read_accurate_cell(FILE_NAME_TABLE[file_slot::xpr], AccurateCellBlock::last, EXPERIMENT_CELL))
    WRITE_UPDATED_INSFILE();
}

namespace {

// The orientation file's wavelength, when it states one, and its UB (the unit matrix as far as it does not).
std::optional<double> read_omx(const fs::path& file, xtalmath::Mat3& ub) {
  // Set before anything can fail, so the caller gets a usable matrix even without a file.
  ub = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  const auto path = existing_file(file);
  std::vector<std::string> lines;
  if (!path || !read_file_lines(*path, lines)) return std::nullopt;
  // Lines that begin with a number, up to the first that does not.
  auto first_number = [](const std::string& line, double& v) {
    try {
      fortio::ListScanner scan(line);
      fortio::ListItem item;
      if (!scan.next(item) || item.kind == fortio::ListItem::Kind::null) return false;
      v = item.real;
      return true;
    } catch (const fortio::Error&) {
      return false;
    }
  };
  std::size_t count = 0;
  for (double v = 0; count < lines.size() && first_number(lines[count], v);) ++count;
  if (count < 3) return std::nullopt;
  std::optional<double> wavelength;
  std::size_t row0 = 0;
  // Only a run of exactly four numeric lines has a wavelength, on its first line; otherwise the
  // matrix starts at the first line.
  if (count == 4) {
    double w = 0;
    first_number(lines[0], w);
    wavelength = w;
    row0 = 1;
  }
  for (int r = 0; r < 3; ++r) {
    // Starting from the unit row lets a short line keep the rest of it: "0.1 0.2" as the first row
    // gives 0.1, 0.2, 0. Reading then stops and the later rows stay unit rows, while a line that
    // throws leaves its own row unchanged too.
    double x[3] = {el(ub, r + 1, 1), el(ub, r + 1, 2), el(ub, r + 1, 3)};
    try {
      if (fortio::read_list(lines[row0 + static_cast<std::size_t>(r)], x[0], x[1], x[2]) < 3) {
        for (int c = 0; c < 3; ++c) el(ub, r + 1, c + 1) = x[c];
        return wavelength;
      }
    } catch (const fortio::Error&) {
      return wavelength;
    }
    for (int c = 0; c < 3; ++c) el(ub, r + 1, c + 1) = x[c];
  }
  return wavelength;
}

}  // namespace

void READ_OMXFILE(const fs::path& file, double& wavelength, xtalmath::Mat3& ub) {
  wavelength = read_omx(file, ub).value_or(0.71073);
}

// Returns the number together with its spelling in the file, so a first line of "0.7107, x" gives
// 0.7107 and "0.7107".
std::optional<std::pair<double, std::string>> omx_stated_wavelength(const fs::path& file) {
  xtalmath::Mat3 ub{};
  const auto w = read_omx(file, ub);
  if (!w) return std::nullopt;
  // The number as the first line writes it.
  std::vector<std::string> lines;
  std::string text;
  if (const auto path = existing_file(file); path && read_file_lines(*path, lines) && !lines.empty()) {
    const std::string_view first = xtalmath::trim_white(lines[0]);
    text = std::string(first.substr(0, first.find_first_of(" \t,")));
  }
  return std::pair{*w, text};
}

// Empty both when no wavelength is stated and when wavelength_fault objects to the one that is.
std::optional<double> omx_wavelength(const fs::path& file) {
  xtalmath::Mat3 ub{};
  const auto w = read_omx(file, ub);
  if (!w || !xtalmath::wavelength_fault(*w).empty()) return std::nullopt;
  return w;
}

namespace {

// Reduces an angle to -180 <= x < 180 as x - 360 * nint(x / 360).
double reduced(double x) { return x - 360.0 * static_cast<double>(std::lround(x / 360.0)); }

// The angles of ANGLE1 with the bisecting phi0 and chi0 as well.
void setting_angles(int h, int k, int l, const xtalmath::Mat3& ub, double wavelength, double psi, double& theta,
                    double& omega, double& phi, double& chi, int& error, double& phi0, double& chi0) {
  constexpr double tiny = 1e-20;
  error = 0;
  const double hkl[3] = {static_cast<double>(h), static_cast<double>(k), static_cast<double>(l)};
  double x[3];
  for (int i = 0; i < 3; ++i) x[i] = el(ub, i + 1, 1) * hkl[0] + el(ub, i + 1, 2) * hkl[1] + el(ub, i + 1, 3) * hkl[2];
  phi0 = std::atan2(-x[0], x[1]) * degrees;
  chi0 = std::atan2(x[2], std::sqrt(x[0] * x[0] + x[1] * x[1])) * degrees;
  // The length of x is 1/d, so by Bragg's law this is sin(theta). A length of 0.2 at wavelength
  // 0.71073 gives 0.071073, a theta of about 4.08 degrees.
  const double st = std::sqrt(x[0] * x[0] + x[1] * x[1] + x[2] * x[2]) * wavelength / 2;
  // Beyond the reach of this wavelength. Only phi0 and chi0 are set by now; omega, phi and chi
  // keep what the caller passed in.
  if (st >= 1) {
    theta = 90;
    error = 1;
    return;
  }
  theta = std::atan2(st, std::sqrt(1 - st * st)) * degrees;
  const double sp = std::sin(psi / degrees), cp = std::cos(psi / degrees);
  const double sc = std::sin(chi0 / degrees), cc = std::cos(chi0 / degrees);
  // When both arguments vanish the direction is undefined and atan2 would return rounding noise,
  // so the offset is dropped instead.
  auto both_tiny = [&](double a, double b) { return std::abs(a) <= tiny && std::abs(b) <= tiny; };
  omega = both_tiny(sp * cc, sc) ? theta : theta + std::atan2(sp * cc, sc) * degrees;
  phi = both_tiny(-sp, sc * cp) ? phi0 : phi0 + std::atan2(-sp, sc * cp) * degrees;
  const double y = std::sqrt(sc * sc + (sp * cc) * (sp * cc)), z = cc * cp;
  chi = both_tiny(y, z) ? 0 : std::atan2(y, z) * degrees;
  // y is a square root, so chi comes out between 0 and 180 and the sign of chi0 has to be put
  // back. With chi0 = -30 and psi = 0, chi is 30 and omega is theta + 180; the flip gives chi =
  // -30 and omega = theta + 360, which reduces to theta, the bisecting position.
  if (chi0 < 0 || (chi0 == 0 && sp < 0)) {
    chi = -chi;
    omega += 180;
    phi += 180;
  } else if (chi0 == 0 && sp == 0) {
    chi = 0;
    phi = phi0;
    omega = theta;
  }
  phi = reduced(phi);
  omega = reduced(omega);
}

}  // namespace

// Test error before using the angles: when it is 1, theta is 90 and the other three are not
// written.
void ANGLE1(int h, int k, int l, const xtalmath::Mat3& ub, double wavelength, double psi, double& theta, double& omega,
            double& phi, double& chi, int& error) {
  double phi0 = 0, chi0 = 0;
  setting_angles(h, k, l, ub, wavelength, psi, theta, omega, phi, chi, error, phi0, chi0);
}

// Indices 0 0 0 have no direction, so only theta is reset and the other angles keep their earlier
// values.
void calculate_cad4_angles(Cad4AngleCalculator& s) {
  if (s.h == 0 && s.k == 0 && s.l == 0) {
    s.theta = 0;
  } else {
    int error = 0;
    double phi0 = 0, chi0 = 0;
    setting_angles(s.h, s.k, s.l, s.ub, s.wavelength, s.psi, s.theta, s.omega, s.phi_euler, s.chi_euler, error, phi0,
                   chi0);
    // The theta of 90 that marks the failure is replaced by 0, along with all the other angles, so
    // no stale setting remains.
    if (error != 0) {
      OVXINFOMESSAGE("Impossible value for theta");
      s.theta = s.omega = s.phi_euler = s.chi_euler = s.phi_bisect = s.chi_bisect = 0;
    } else {
      s.phi_bisect = phi0;
      s.chi_bisect = chi0;
    }
  }
}

}  // namespace orvex
