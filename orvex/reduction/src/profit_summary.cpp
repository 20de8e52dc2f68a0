// The end of a PROFIT reduction: the summary with the analysis of systematic absences, and dreduc.cif.
#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>

#include "orvex/reduction/profit.hpp"
#include "profit_fields.hpp"
#include "xtalmath/crystal_cell.hpp"

namespace orvex::profit {

namespace {

// Text placed from a 1-based column of a line, padding it with blanks.
void place(std::string& line, std::size_t column, std::string_view text) {
  // Text already there is overwritten, not shifted, so values can be set into the gaps of a
  // caption. column must be at least 1, as 0 would wrap around.
  if (line.size() < column - 1 + text.size()) line.resize(column - 1 + text.size(), ' ');
  line.replace(column - 1, text.size(), text);
}

std::string padded(std::string text, std::size_t width) {
  // Only fills up: a text longer than width is kept whole.
  text.resize(std::max(text.size(), width), ' ');
  return text;
}

// The anode whose line the wavelength is, as the serial reductions' CIFs name it ("Mok\\a", "Cuk\\a~1~" for
// K-alpha-1 alone), or synchrotron where none fits: 0.70 A is no tube's.
std::string radiation_type(double wavelength) {
  const xtalmath::AnodeLine line = xtalmath::anode_line(wavelength);
  if (!line) return "synchrotron";
  return std::string(line.anode) + (line.alpha1 ? "k\\a~1~" : "k\\a");
}

}  // namespace

// Enters one reflection in each group it belongs to: one of eight by the parities of h, k and l,
// those of the zones and axes it lies on, and the total. For 0 0 5 these are groups 5, 11, 17, 26
// and 27.
void AbsenceGroups::add(int h, int k, int l, double intensity, double sigma) {
  // Comparing with zero instead of 1 makes negative odd indices count as odd, since -3 % 2 is -1.
  const int ph = h % 2 != 0, pk = k % 2 != 0, pl = l % 2 != 0;
  auto visit = [&](int g) {
    Group& group = groups[static_cast<std::size_t>(g - 1)];
    group.n += 1;
    // Without a positive sigma the reflection still counts in the total and the means, but not as
    // observed.
    const double ratio = sigma > 0 ? intensity / sigma : 0;
    if (ratio > 3.0) group.n3 += 1;
    if (ratio > 10.0) group.n10 += 1;
    group.sum_i += intensity;
    group.sum_sigma += sigma;
  };
  visit(1 + ph + 2 * pk + 4 * pl);
  // The axis along h is tested in the else branch because its reflections do not have h = 0; the
  // two blocks below do the same for k and l.
  if (h == 0)
    visit(9 + pk + 2 * pl);
  else if (k == 0 && l == 0)
    visit(13 + ph);
  if (k == 0)
    visit(15 + ph + 2 * pl);
  else if (h == 0 && l == 0)
    visit(19 + pk);
  if (l == 0)
    visit(21 + ph + 2 * pk);
  else if (h == 0 && k == 0)
    visit(25 + pl);
  visit(27);
}

// Only reads the counts, so it has to run after the reduction has filled them.
void print_summary(const ProfitState& state, const ReductionCounts& c, const std::string& output_name,
                   ProfitListing& out) {
  const ProfitOptions& o = state.options;
  out.both(
      1, formatted(" %7ld data read, of which %6ld standards and %6ld rejected", c.read, c.standards_read, c.rejected));
  // The name is cut or filled to exactly 12 characters. The temporary string lives until the call
  // ends, so its c_str() stays valid.
  out.both(1,
           formatted(" %7ld reflections written to file %s", c.written, padded(output_name.substr(0, 12), 12).c_str()));
  out.both(1, formatted(" Analysis of the %6ld rejected data:", c.rejected));
  out.both(1, formatted(" %7ld bad standards", c.bad_standards));
  out.both(0, formatted(" %7ld intensities too large", c.too_large));
  out.both(0, formatted(" %7ld corrupted data records", c.corrupted));
  out.both(0, formatted(" %7ld forbidden reflections", c.forbidden));
  if (o.geometry == Geometry::kappa) out.both(0, formatted(" %7ld reflections rejected on [W] mark", c.w_rejected));
  out.both(1, "                Experimental min/max parameters are:");
  auto range_line = [&](const char* which, double two_theta) {
    // The angle is the full 2-theta in degrees, hence the half: 50 degrees at 0.7093 A give 0.4226
    // / 0.7093 = 0.596.
    const double s = std::sin(two_theta / 2 / degrees_per_radian) / state.wavelength_a1;
    return formatted("          TwoTheta (%s) =%6.2f    sin(T)/L (%s) =%6.3f", which, two_theta, which, s);
  };
  // With nothing written and the minimum still above the maximum no angle was recorded, and zeros
  // are printed instead of the starting values.
  const bool any = c.written > 0 || c.max_two_theta >= c.min_two_theta;
  out.both(0, range_line("min", any ? c.min_two_theta : 0));
  out.both(0, range_line("max", any ? c.max_two_theta : 0));
  out.both(1, formatted("          H(min) =%4d          K(min) =%4d          L(min) =%4d", c.index_min[0],
                        c.index_min[1], c.index_min[2]));
  out.both(0, formatted("          H(max) =%4d          K(max) =%4d          L(max) =%4d", c.index_max[0],
                        c.index_max[1], c.index_max[2]));
  // Without standards nothing is said about decay at all; with standards but no usable curve the
  // listing says so.
  if (c.standards_read > 0) {
    if (c.decay_applied) {
      out.both(1, " Correction curve from standards (intensities divided by curve coefficient):");
      std::string line;
      place(line, 2, "Minimum:          Mean:          Maximum:          Final:");
      // The columns are the gaps after the captions: "Minimum:" ends in column 9 and "Mean:" in
      // 24. Changing the caption line means changing these numbers.
      place(line, 10, formatted("%8.4f", c.decay_min));
      place(line, 25, formatted("%8.4f", c.decay_mean));
      place(line, 43, formatted("%8.4f", c.decay_max));
      place(line, 59, formatted("%8.4f", c.decay_final));
      out.both(1, line);
    } else {
      out.both(1, " ** No decay correction applied **");
    }
  }
  if (o.monochromator == Monochromator::beta_filter)
    out.both(1, formatted("    LP correction applied - filtered radiation, Lambda =%8.5f", state.wavelength));
  else
    out.both(1,
             formatted("    LP correction applied, including graphite monochromator, Lambda =%8.5f", state.wavelength));
  if (o.replace_weak)
    out.both(1, formatted(" %7ld intensities less than 0.5*Sigma replaced by 0.25*Sigma", c.replaced));
  out.both(2, timed("- Analysis of possible systematic absences:   S=Sigma(I)"));
  out.both(1, " Group Total   N>3S  N>10S Mean(I) Mean(S)");
  for (std::size_t g = 0; g < 27; ++g) {
    const AbsenceGroups::Group& group = c.absences.groups[g];
    // The group counts are floating-point, so an empty group is recognised by a threshold; its
    // means print as 0 instead of dividing by zero.
    const double mean_i = group.n >= 0.1 ? group.sum_i / group.n : 0,
                 mean_s = group.n >= 0.1 ? group.sum_sigma / group.n : 0;
    // Sets off the first row of each block: the general parities, the blocks for h = 0, k = 0 and
    // l = 0 with their axes, and the total.
    const int blank = (g == 0 || g == 8 || g == 14 || g == 20 || g == 26) ? 1 : 0;
    out.both(blank, formatted("  %s%6.0f.%6.0f.%6.0f.%8.1f%8.1f", AbsenceGroups::labels[g], group.n, group.n3,
                              group.n10, mean_i, mean_s));
  }
  // Twelve counts of five columns each fall between the thirteen limits of the heading; an empty
  // label still takes its 12 columns, which keeps them aligned.
  auto counts_line = [](const char* label, const std::array<long, 12>& d) {
    std::string line = formatted(" %-12s", label);
    for (long v : d) line += formatted("%5ld", v);
    return line;
  };
  // The fitted distribution is printed only with profile analysis and without anisotropic borders;
  // the other two cases show the raw one alone.
  if (!o.profile_analysis) {
    out.both(1, " Distribution intensities on I/Sigma(I) ratio:");
    out.both(1, " I/Sigma:  -INF   -4   -2    0    2    4    6    8   10   20   30   40  +INF");
    out.both(0, counts_line("", c.distribution_raw));
  } else if (state.anisotropic_borders) {
    out.both(1, " Distribution with anisotropic width profile analysis:");
    out.both(1, " I/Sigma:  -INF   -4   -2    0    2    4    6    8   10    20   30   40  +INF");
    out.both(0, counts_line("", c.distribution_raw));
  } else {
    out.both(1, " Distribution without and with profile fitting:");
    out.both(1, " I/Sigma:  -INF   -4   -2    0    2    4    6    8   10   20   30   40  +INF");
    out.both(0, counts_line("Without:", c.distribution_raw));
    out.both(0, counts_line("With LS:", c.distribution_fitted));
    out.both(1, formatted(" %6ld reflections with I/sigma > 3 before and %6ld after profile fitting", c.strong_before,
                          c.strong_after));
    out.both(1, formatted(" Profile fitting has been done for %6ld reflections with I/sigma(I)  <%6.2f", c.fitted,
                          o.profile_fit_limit));
  }
}

// Builds the CIF text in memory and returns it; the listing is used for one warning on the screen.
std::string profit_cif(const ProfitState& state, const ReductionCounts& c, std::string_view structure,
                       std::string_view date, ProfitListing& out) {
  const ProfitOptions& o = state.options;
  const bool eulerian = o.geometry == Geometry::eulerian;
  std::string cif;
  auto line = [&](const std::string& text) {
    cif += text;
    cif += '\n';
  };
  line(" ");
  line("data_" + std::string(structure));
  line(" ");
  line("_audit_creation_method           'Orvex-Routine PROFIT'");
  line("_audit_creation_date             " + std::string(date));
  line(formatted("%-33s%7.5f", "_diffrn_radiation_wavelength", state.wavelength));
  line(formatted("%-33s%s", "_diffrn_radiation_type", radiation_type(state.wavelength).c_str()));
  line("_diffrn_source                   'fine-focus sealed tube'");
  line("_diffrn_detector                 'scintillation LiI'");
  // CIF gives the dead time in microseconds: 0.0000025 is written as 2.500.
  line(formatted("%-33s%5.3f", "_diffrn_detector_dtime", o.dead_time * 1000000));
  line("_diffrn_radiation_monochromator  graphite");
  line(eulerian ? "_diffrn_measurement_device_type  'Siemens P4'  "
                : "_diffrn_measurement_device_type  'Enraf Nonius CAD4'  ");
  line(o.profile_analysis ? "_diffrn_measurement_method       'profiled omega/2theta scans'"
                          : "_diffrn_measurement_method       'non-profiled omega/2theta scans' ");
  line(padded("_diffrn_refln_scan_mode          ot", 61));
  line(formatted("%-30s%8.2f", "_diffrn_refln_scan_width", std::abs(c.last_scan_width)));
  line("_diffrn_refln_scan_mode_backgd   mo");
  const int n = static_cast<int>(c.standards.size());
  line(formatted("%-32s%2d", "_diffrn_standards_number", n));
  // A loop_ header without any rows would not be valid CIF.
  if (n >= 1) {
    line("loop_");
    line("_diffrn_standard_refln_index_h");
    line("_diffrn_standard_refln_index_k");
    line("_diffrn_standard_refln_index_l");
    for (const auto& s : c.standards) line(formatted("%5d%5d%5d", s[0], s[1], s[2]));
  }
  // n divides below, so the intervals are written only when there are standards.
  if (n != 0) {
    const double minutes = c.last_time * 60;
    // An incomplete last round is reported but does not stop the output: the division below drops
    // it, so 34 measurements of 3 standards count as 11 rounds.
    if (c.standards_read % n != 0) {
      out.screen(1, "  >>>> Irregular collection of standards");
      out.screen(0, "");
    }
    const long g = c.standards_read / n;
    // Standards measured fewer times than there are standards give no interval: the items say so.
    if (g > 0) {
      // After 10 hours with 11 rounds the interval is 600 / 11, rounded to 55 minutes; with 1000
      // other reflections the count is 90, since that division truncates.
      line(formatted("%-33s%4ld", "_diffrn_standards_interval_time", std::lround(minutes / static_cast<double>(g))));
      line(formatted("%-33s%4ld", "_diffrn_standards_interval_count", (c.read - c.standards_read) / g));
    } else {
      line(formatted("%-33s%4s", "_diffrn_standards_interval_time", "?"));
      line(formatted("%-33s%4s", "_diffrn_standards_interval_count", "?"));
    }
  }
  // The small addition keeps the truncation from losing a percent: 0.57 times 100 comes out just
  // under 57 in doubles and would otherwise give 44 instead of 43. A final coefficient of 1.02
  // gives -2.
  line(formatted("%-31s%4d", "_diffrn_standards_decay_%", 100 - static_cast<int>(100 * c.decay_final + 1e-9)));
  // The blank between name and value comes from the field width: 0.987 fills five of its six
  // places.
  line(formatted("_diffrn_standards_decay_corr_max%6.3f", c.decay_max));
  line(formatted("_diffrn_standards_decay_corr_min%6.3f", c.decay_min));
  if (eulerian) {
    line("_computing_data_collection       'XSCANS (Siemens, 1992)' ");
    line("_computing_cell_refinement       'XSCANS (Siemens, 1992)' ");
  } else {
    line("_computing_data_collection       'CAD4 Express (Enraf Nonius, 1992)' ");
    line("_computing_cell_refinement       'CAD4 Express (Enraf Nonius, 1992)' ");
  }
  line(formatted("%-33s%s", "_computing_data_reduction", "'PROFIT (Streltsov & Zavodnik, 1989)'"));
  return cif;
}

}  // namespace orvex::profit
