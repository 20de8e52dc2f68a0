/*
 * Fits an empirical absorption correction to observed and calculated amplitudes, applies it to the
 * reflections, and writes the listings and CIF text. run_difabs reads the records once, computing
 * beam paths and basis values for each and gathering the first normal equations. Further cycles
 * reuse the stored values, and a last pass applies the factor and collects the statistics.
 * Coefficients are shifted after each cycle, so the residuals of a cycle describe the state before
 * its own shift. difabs_summary prints the result and needs the same settings the run was given.
 */
#include "orvex/absorption/difabs.hpp"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <numbers>
#include <sstream>

#include "fortio/format.hpp"
#include "fortio/lines.hpp"
#include "orvex/absorption/absorb_cif.hpp"
#include "orvex/absorption/xabs2.hpp"
#include "orvex/reflections/fcf.hpp"
#include "xtalmath/matrix.hpp"
#include "xtalmath/text.hpp"

namespace orvex {

namespace {

// On the scale of F, whereas the records hold squares.
struct Amplitudes {
  double fo = 0, sigma = 0, fc = 0;
};

Amplitudes amplitudes(const NcfRecord& r) {
  Amplitudes a;
  a.fo = std::sqrt(std::abs(r.fo2));
  // Keeps the division below finite: an observed square of zero becomes an amplitude of 0.05.
  if (a.fo < 0.01) a.fo = 0.05;
  // The error of F is that of its square over 2 F: a square of 400 with sigma 8 gives F = 20 and
  // sigma 0.2.
  a.sigma = 0.5 * r.sigma / a.fo;
  a.fc = std::sqrt(std::abs(r.fc2));
  return a;
}

// What the pass keeps of a reflection for the later cycles.
struct Pass {
  // Set when the reflection passed the three tests and takes part in the fit. The others are still
  // corrected.
  bool used = false;
  Amplitudes amp;
  DifabsPaths paths;
  DifabsBasis basis;
};

}  // namespace

namespace {

// The format is a Fortran format string, and its edits must match the arguments in number and
// order.
template <class... Args>
std::string line(const char* format, const Args&... args) {
  return fortio::formatted(fortio::Format(format), args...) + "\n";
}

// Values written n to a line, each line opened by its prefix.
std::string rows(const std::vector<double>& values, std::size_t n, const char* prefix, const char* item) {
  std::string out;
  for (std::size_t i = 0; i < values.size(); i += n) {
    out += prefix;
    for (std::size_t j = i; j < std::min(values.size(), i + n); ++j)
      out += fortio::formatted(fortio::Format(item), values[j]);
    out += "\n";
  }
  return out;
}

std::string residual_lines(const DifabsResiduals& r) {
  return "\n **ANALYSIS OF RESIDUALS**\n" + line("(' For the',I6,' reflections')", r.count) +
         line("(' the relative residual was ',F6.4,'   and the relative rms residual was ',F6.4)", r.r(), r.rms()) +
         "\n";
}

std::string shift_lines(const std::vector<double>& shifts) {
  return "\n Coefficient shifts\n" + rows(shifts, 10, " ", "(F8.5)");
}

std::string extreme_line(const char* what, const DifabsExtreme& e) {
  return line("(A,F6.3,'     at  PHI(P)=',F5.1,' MU(P)=',F5.1,'   PHI(S)=',F5.1,' MU(S)=',F5.1)", what, e.a,
              e.paths.phi_p, e.paths.mu_p, e.paths.phi_s, e.paths.mu_s);
}

// Equal values replace the one held, so the last reflection with an extreme factor is the one
// reported.
void keep_extremes(double a, const DifabsPaths& paths, DifabsExtreme& smallest, DifabsExtreme& largest) {
  if (a <= smallest.a) smallest = {a, paths};
  if (a >= largest.a) largest = {a, paths};
}

}  // namespace

DifabsResult run_difabs(const std::vector<NcfRecord>& records, const DifabsSettings& settings) {
  DifabsResult result;
  // A wavelength given is the wavelength used, whatever the radiation.
  const double lambda = settings.wavelength > 0 ? settings.wavelength : 0.71073;
  const xtalmath::Mat3& ub = settings.ub;
  std::vector<Pass> pass;
  pass.reserve(records.size());
  DifabsCoefficients& c = result.coefficients;
  DifabsNormalEquations first(1, settings.theta);
  double largest_sin_theta = 0, its_cos_theta = 1;
  for (const NcfRecord& r : records) {
    // A record with indices 0 0 0 ends the list. The stored pass may thus be shorter than the
    // records, but position i is the same reflection in both.
    if (r.h == 0 && r.k == 0 && r.l == 0) break;
    Pass p;
    p.amp = amplitudes(r);
    ++result.input;
    double x[3];
    // The orientation matrix is column-major, so its columns lie three apart. The length of the
    // product is 1/d.
    for (int i = 0; i < 3; ++i) x[i] = ub[i] * r.h + ub[3 + i] * r.k + ub[6 + i] * r.l;
    const double inverse_d = std::sqrt(x[0] * x[0] + x[1] * x[1] + x[2] * x[2]);
    // Bragg's law: with 1/d = 1 and 0.71073 the sine is 0.3554. The upper bound keeps a reflection
    // out of reach of this wavelength from giving the root below a negative argument.
    const double sin_theta = std::min(1.0, inverse_d / 2 * lambda);
    const double cos_theta = std::sqrt(1 - sin_theta * sin_theta);
    if (sin_theta > largest_sin_theta) largest_sin_theta = sin_theta, its_cos_theta = cos_theta;
    DifabsSetting setting;
    // A vector of zero length has no direction to set, so the paths keep their defaults.
    if (inverse_d > 0) {
      setting = difabs_setting(ub, r.h, r.k, r.l, inverse_d);
      p.paths = difabs_bisect(setting.chi, setting.phi, sin_theta, cos_theta);
    }
    // The range is taken from the angles before rescaling, and difabs_summary hands it on as the
    // span of the surface table.
    result.mu_min = std::min(result.mu_min, p.paths.mu_p);
    result.mu_max = std::max(result.mu_max, p.paths.mu_p);
    const double mu_p = difabs_rescaled(p.paths.mu_p, lambda), mu_s = difabs_rescaled(p.paths.mu_s, lambda);
    for (int path = 0; path < 2; ++path) {
      const double phi = path == 0 ? p.paths.phi_p : p.paths.phi_s, mu = path == 0 ? mu_p : mu_s;
      // Quarter turns from 0 to 3, so phi = 200 falls in 2. The clamp puts 360 in the last
      // quarter.
      const int quadrant = std::clamp(static_cast<int>(std::floor(phi / 90)), 0, 3);
      // Sixteen counters: the quarter, plus 4 for the secondary beam, plus 8 for negative mu. A
      // secondary path at phi = 200 with negative mu lands in 14. difabs_summary prints them by
      // these positions.
      ++result.octants[static_cast<std::size_t>(quadrant + 4 * path + (mu < 0 ? 8 : 0))];
    }
    p.basis = difabs_basis(difabs_beams(p.paths, sin_theta, cos_theta, lambda));
    const Amplitudes& a = p.amp;
    // The tests are negated so that a ratio that is not a number counts as a rejection. Each
    // reflection is counted under the first test it fails.
    if (!(a.fo / a.sigma >= 3)) {
      ++result.rejected_signal;
    } else if (!(a.fc / a.sigma >= 3)) {
      ++result.rejected_fc_signal;
    } else if (2 * a.fo <= a.fc) {
      ++result.rejected_fc_twice;
    } else {
      p.used = true;
      // The first cycle is gathered during the reading pass, while the coefficients still have
      // their starting values.
      first.add(c, p.basis, a.fo, a.fc);
    }
    // Lists the first twenty reflections and after them one in a hundred.
    if (result.input <= 20 || result.input % 100 == 0)
      result.pass_lines += line("(3I4,F8.4,7F7.1,F9.2,F8.1,I6)", r.h, r.k, r.l, inverse_d / 2, setting.chi, setting.phi,
                                setting.omega, p.paths.phi_p, p.paths.phi_s, mu_p, mu_s, a.fo, a.sigma, result.input);
    // Rejected reflections are kept too, because the correction is applied to them as well.
    pass.push_back(p);
  }
  result.theta_max = difabs_arctan(its_cos_theta, largest_sin_theta);
  result.before = first.residuals();
  // Solves one cycle, records its residuals with the shifts of the parameters it refined, and then
  // adds the shifts. The next cycle's equations must be built after this, since they start from
  // the new coefficients.
  auto apply = [&c, &result](const DifabsNormalEquations& equations) {
    const DifabsCoefficients shift = equations.shifts();
    result.cycles.push_back(
        {equations.residuals(), std::vector<double>(shift.begin(), shift.begin() + equations.parameters())});
    for (std::size_t k = 0; k < c.size(); ++k) c[k] += shift[k];
  };
  apply(first);
  // The theta part needs one more cycle: a setting of 2 runs cycles 1 to 3 with it and 1 to 2
  // without. The first has already been applied above.
  const int last = settings.theta ? settings.cycles + 1 : settings.cycles;
  for (int cycle = 2; cycle <= last; ++cycle) {
    DifabsNormalEquations equations(cycle, settings.theta);
    for (const Pass& p : pass)
      if (p.used) equations.add(c, p.basis, p.amp.fo, p.amp.fc);
    apply(equations);
  }

  // The theta factor takes part from the third cycle on, so in the application whenever it is wanted
  // and there were cycles enough.
  const bool theta_factor = settings.theta && last + 1 > 2;
  double sum = 0, sum_observed = 0;
  result.corrected.reserve(pass.size());
  for (std::size_t i = 0; i < pass.size(); ++i) {
    const Pass& p = pass[i];
    const double a = difabs_factor(c, p.basis, theta_factor).a;
    keep_extremes(a, p.paths, result.smallest, result.largest);
    sum += a;
    if (p.amp.fo > 2 * p.amp.sigma) {
      keep_extremes(a, p.paths, result.smallest_observed, result.largest_observed);
      sum_observed += a;
      ++result.observed;
    }
    // Residuals after correction cover only the reflections that were fitted, so they compare with
    // those before.
    if (p.used) result.after.add(p.amp.fc, a * p.amp.fo);
    const double f = a * p.amp.fo, s = a * p.amp.sigma;
    const NcfRecord& r = records[i];
    // Back to squares, the reverse of amplitudes(): F = 20 with sigma 0.2 becomes 400 with sigma
    // 8.
    result.corrected.push_back({r.h, r.k, r.l, f * f, 2 * f * s});
    const long number = static_cast<long>(i) + 1;
    if (number <= 20 || number % 100 == 0)
      result.applied_lines += line("(1X,3I3,5F8.1,I6)", r.h, r.k, r.l, p.amp.fc, f, s, p.amp.fo, p.amp.sigma, number);
  }
  result.mean = pass.empty() ? 0 : sum / static_cast<double>(pass.size());
  result.mean_observed = result.observed > 0 ? sum_observed / static_cast<double>(result.observed) : 0;
  // The factor multiplies F while transmission concerns intensity, hence the square: 0.9 and 1.1
  // give 0.669.
  const double ratio = result.largest.a != 0 ? std::pow(result.smallest.a / result.largest.a, 2) : 1.0;
  // The largest transmission is estimated from mu times radius alone, and the smallest follows
  // from the spread of the factors.
  result.t_max = std::exp(-settings.mu_r);
  result.t_min = result.t_max * ratio;
  result.mu = settings.model_mu;
  if (settings.model_mu > 0) {
    result.mu = settings.model_mu / 10;
    // From the exponential law of absorption: a ratio of 0.669 with mu = 1 per mm means paths that
    // differ by 0.401 mm.
    result.path_difference = ratio > 0 ? std::log(1 / ratio) / result.mu : 0;
  }
  return result;
}

namespace {

std::string cell_lines(const char* title, const xtalmath::UnitCell& p) {
  return std::string(title) + "\n" + line("('  a=',F7.3,'  b=',F7.3,'  c=',F7.3)", p.a(), p.b(), p.c()) +
         line("('   alpha=',F7.2,'  beta=',F7.2,'  gamma=',F7.2)", p.alpha(), p.beta(), p.gamma());
}

}  // namespace

// Makes two texts from the same pieces: the listing also holds the matrix, the warning about an
// inconsistent matrix and the theta note, while the window text has only the banner and the two
// cells.
DifabsOpening difabs_opening(const xtalmath::UnitCell& model, const xtalmath::Mat3& ub, bool consistent, bool theta) {
  static const std::string banner =
      " DIFABS (Ver8.8) version using non-linear least-squares\n"
      " for Enraf-Nonius CAD4 data collected in bisecting geometry\n";
  const std::string model_cell = cell_lines(" Unit Cell Parameters from Model File:", model);
  // A singular matrix spans no cell: its lines show zeros.
  const xtalmath::UnitCell from_ub = xtalmath::cell_from_ub(ub);
  const std::string matrix_cell = cell_lines(" Unit Cell Parameters from Orientation Matrix:",
                                             from_ub.is_valid() ? from_ub : xtalmath::UnitCell(0, 0, 0, 0, 0, 0));
  DifabsOpening o;
  o.listing = banner;
  if (!consistent) o.listing += "           Orientation matrix inconsistent with cell in .INS file\n";
  o.listing += model_cell;
  if (!theta) o.listing += " The correction will not depend on theta \n";
  o.listing += " Orientation Matrix:\n";
  for (int i = 0; i < 3; ++i)
    o.listing += line("(5X,3F10.6)", ub[static_cast<std::size_t>(i)], ub[static_cast<std::size_t>(3 + i)],
                      ub[static_cast<std::size_t>(6 + i)]);
  o.listing += matrix_cell;
  o.window = banner + model_cell + matrix_cell;
  return o;
}

std::string difabs_surface(const DifabsCoefficients& c, double wavelength, double mu_min, double mu_max,
                           double theta_max, bool theta) {
  // Steps of 5 degrees. Adding 0.8 before cutting widens the table once the angle passes a step by
  // about a fifth: 62 gives 13 steps, so 65 degrees, while 60 stays at 12.
  const int jmax = static_cast<int>(mu_max / 5 + 0.8), jmin = static_cast<int>(mu_min / 5 - 0.8);
  std::string out;
  for (const int phi0 : {0, 180}) {
    out += "\n\n" + line("(' Absorption surface for phi =',I4,' --->',I4,' with mu range =',I3,' --->',I3)", phi0,
                         phi0 + 170, 5 * jmin, 5 * jmax);
    out += "      ";
    for (int i = 0; i < 18; ++i) out += fortio::formatted(fortio::Format("(I3)"), phi0 + 10 * i) + "  ";
    out += "\n";
    // Rows run from the highest mu down, with eighteen columns of phi 10 degrees apart.
    for (int j = jmax; j >= jmin; --j) {
      const double mu = 5.0 * j;
      out += fortio::formatted(fortio::Format("(I4)"), 5 * j) + " ";
      for (int i = 0; i < 18; ++i) {
        const double phi = phi0 + 10.0 * i;
        // Both beams get the same direction and theta is zero, so each entry shows the surface at
        // a single point. The theta part is left out here and tabulated on its own below.
        const DifabsBasis basis = difabs_basis(difabs_beams({phi, phi, mu, mu}, 0.0, 1.0, wavelength));
        out += fortio::formatted(fortio::Format("(F5.2)"), difabs_factor(c, basis, false).a);
      }
      out += "\n";
    }
  }
  if (theta) {
    const int jtheta = static_cast<int>(theta_max / 5 + 0.8);
    std::vector<double> angles, curve;
    for (int j = 0; j <= jtheta; ++j) {
      const double t = 5.0 * j * std::numbers::pi / 180;
      // Default paths serve here, because only the theta part of the factor is taken from the
      // result.
      const DifabsBasis basis = difabs_basis(difabs_beams({}, std::sin(t), std::cos(t), wavelength));
      angles.push_back(5.0 * j);
      curve.push_back(difabs_factor(c, basis, true).theta);
    }
    out += "\n" + line("(' Curve for THETA = 0 --->',I3)", 5 * jtheta);
    for (std::size_t i = 0; i < angles.size(); i += 18) {
      out += "   ";
      for (std::size_t j = i; j < std::min(angles.size(), i + 18); ++j)
        out += fortio::formatted(fortio::Format("(I7)"), static_cast<int>(angles[j]));
      out += "\n";
    }
    out += rows(curve, 18, "     ", "(F7.3)");
  }
  return out;
}

std::string difabs_summary(const DifabsResult& r, const DifabsSettings& settings) {
  std::string out = " \n\n\n" + std::string(19, ' ') +
                    " *** Empirical Absorption Correction ***\n\n"
                    "   h   k   l  sint/l   chie   phie  omega  phi 1  phi 2   mu 1   mu 2     Fobs    sigF   nref\n\n";
  out += r.pass_lines + "\n";
  out += line("(I6,' Reflections input')", r.input);
  // Always zero, since amplitudes() raises a vanishing observed amplitude before any test.
  out += line("(I6,' Rejected with Fobs=0')", 0);
  out += line("(I6,' Rejected with Fobs/SigFobs .LT. 3')", r.rejected_signal);
  out += line("(I6,' Rejected with Fcalc/SigFobs .LT. 3')", r.rejected_fc_signal);
  out += line("(I6,' Rejected with Fcalc .GT. 2*Fobs')", r.rejected_fc_twice);
  out += "\n" + line("(' Maximum THETA =',F6.2,' degrees')", r.theta_max);
  out += line("(' Minimum MU =',F6.2,' degrees')", r.mu_min);
  out += line("(' Maximum MU =',F6.2,' degrees')", r.mu_max);
  out += "\n NUMBER OF REFLECTION PATHS IN EACH OCTANT\n" + std::string(12, ' ') + "Primary" + std::string(20, ' ') +
         "Secondary\n";
  for (int i = 0; i < 2; ++i) out += "     0-90 -180 -270 -360    ";
  out += "\n";
  const auto& o = r.octants;
  out += line("(' +MU',4I5,8X,4I5)", o[0], o[1], o[2], o[3], o[4], o[5], o[6], o[7]);
  out += line("(' -MU',4I5,8X,4I5)", o[8], o[9], o[10], o[11], o[12], o[13], o[14], o[15]);
  for (std::size_t i = 0; i < r.cycles.size(); ++i) {
    // The residuals of entry i were computed before its own shift, so they belong to the state
    // after cycle i, and those of entry 0 to the uncorrected data.
    out += i == 0 ? std::string("\n\n Residuals before correction\n")
                  : "\n\n" + line("(' Residuals after cycle ',I3)", static_cast<int>(i));
    out += residual_lines(r.cycles[i].residuals) + shift_lines(r.cycles[i].shifts);
  }
  out += "\n\n   h  k  l   Fcalc   Fcorr  sigcor    Fobs    sigF  nref\n\n" + r.applied_lines;
  out += "\n\n Residuals after correction\n" + residual_lines(r.after);
  out += "\n\n" + line("(I6,' Reflections corrected')", static_cast<long>(r.corrected.size()));
  out += extreme_line(" Minimum absorption correction =", r.smallest);
  out += extreme_line(" Maximum absorption correction =", r.largest);
  out += line("(' Average absorption correction =',F6.3)", r.mean);
  out += "\n\n" + line("(I6,' observed (F > 2*sigF) reflections')", r.observed);
  out += "\n For these reflections:\n";
  out += extreme_line(" Minimum absorption correction =", r.smallest_observed);
  out += extreme_line(" Maximum absorption correction =", r.largest_observed);
  out += line("(' Average absorption correction =',F6.3)", r.mean_observed);
  out += "\n\n" + line("(' Absolute transmission factors in the range  ',F6.4,'  to ',F6.4)", r.t_max, r.t_min);
  if (r.mu > 0 && settings.model_mu > 0) {
    out += "\n\n" + line("(' Linear absorption coefficient MU    = ',F10.3,' mm-1')", r.mu);
    // A spread the crystal of struct.cif cannot cause gives no path difference of it.
    if (const std::string beyond = path_beyond_crystal(r.path_difference, settings.crystal); !beyond.empty()) {
      for (const std::string_view folded : xtalmath::fold_at_blanks(beyond, 78))
        out += " " + std::string(folded) + "\n";
      out += "\n";
    } else {
      out += line("(' Maximum path difference on T values = ',F10.3,' mm')", r.path_difference) + "\n\n";
    }
  }
  out += "\n *** Values for coefficients ***\n\n";
  // How the coefficients are split into printed rows, 44 in all. Without theta the last two rows
  // are left out and 34 are printed. The split must follow the order of the coefficient array.
  static constexpr int per_line[8] = {6, 6, 4, 4, 7, 7, 5, 5};
  std::size_t next = 0;
  for (int row = 0; row < (settings.theta ? 8 : 6); ++row) {
    const std::vector<double> values(r.coefficients.begin() + static_cast<std::ptrdiff_t>(next),
                                     r.coefficients.begin() + static_cast<std::ptrdiff_t>(next + per_line[row]));
    next += static_cast<std::size_t>(per_line[row]);
    out += rows(values, values.size(), "", "(F10.4)");
    if (row % 2 == 1) out += "\n";
  }
  // The same fallback as in run_difabs. If the two differed, the table would not belong to the
  // fitted coefficients.
  const double lambda = settings.wavelength > 0 ? settings.wavelength : 0.71073;
  return out + difabs_surface(r.coefficients, lambda, r.mu_min, r.mu_max, r.theta_max, settings.theta);
}

std::string difabs_cif_text(std::string_view structure_name, double mu, double mu_r, double t_max, double t_min) {
  std::string out = "\n";
  out += "data_" + cif_field(structure_name, 80) + "\n";
  out += cif_field("_exptl_absorpt_correction_type", 32) + "     refdelf\n";
  out += refdelf_value_line("_exptl_absorpt_coefficient_mu", mu, 3);
  out += refdelf_value_line("_exptl_absorpt_factor_muR", mu_r, 3);
  // The process details form a CIF text field, whose semicolons must stand first on their lines.
  out += cif_field("_exptl_absorpt_process_details", 32) + "\n;\n";
  out += "DIFABS (Walker & Stuart, Acta Cryst. (1983) A39, 158-166)\n;\n";
  out += refdelf_value_line("_exptl_absorpt_correction_T_min", t_min, 4);
  out += refdelf_value_line("_exptl_absorpt_correction_T_max", t_max, 4);
  return out;
}

// Gives nothing when the file cannot be opened or a record cannot be read, and sets the refusal
// text only in the second case. An empty list is therefore not a failure.
std::optional<std::vector<NcfRecord>> read_ncf_records(const std::filesystem::path& file, bool to_end_record,
                                                       std::string* refusal) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<NcfRecord> records;
  try {
    fortio::LineReader lines(in, file.string());
    read_list4_records(lines, [&](const List4Record& r) {
      // The 0 0 0 record that ends the list is not stored itself.
      if (to_end_record && r.h == 0 && r.k == 0 && r.l == 0) return false;
      records.push_back({r.h, r.k, r.l, r.fc2, r.fo2, r.sigma});
      return true;
    });
  } catch (const fortio::Error& e) {
    // A file of another layout, or one that stopped being readable: none of it is taken.
    if (refusal) *refusal = e.what();
    return std::nullopt;
  }
  return records;
}

// Takes either nine matrix numbers alone or, in a file of exactly four lines, a wavelength on the
// first and the matrix after it. Without the wavelength line the caller's value is left as it was.
bool read_difabs_orientation(const std::filesystem::path& file, double& wavelength, xtalmath::Mat3& ub) {
  std::ifstream in(file);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::size_t first = 0;
  if (lines.size() == 4) {
    std::istringstream(lines[0]) >> wavelength;
    first = 1;
  }
  std::istringstream numbers;
  std::string rest;
  // The remaining lines are joined, so the nine numbers may be broken over lines in any way. They
  // are read row by row.
  for (std::size_t i = first; i < lines.size(); ++i) rest += lines[i] + " ";
  numbers.str(rest);
  xtalmath::Mat3 read{};
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 3; ++j)
      if (!(numbers >> read(i, j))) return false;
  // The matrix is handed over once all nine numbers are read, so a caller gets a singular one
  // along with the result false.
  ub = read;
  // A matrix without an inverse spans no lattice: no reflection would have a setting.
  xtalmath::Mat3 inverse{};
  int singular = 0;
  xtalmath::LIB1_AMI3(ub, inverse, singular);
  return singular == 0;
}

}  // namespace orvex
