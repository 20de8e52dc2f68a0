#include "orvex/absorption/difabs.hpp"

#include <algorithm>
#include <cmath>

#include "fortio/edit.hpp"
#include "fortio/record.hpp"
#include "orvex/absorption/absorb_cif.hpp"

namespace orvex {

namespace {

struct Amplitudes {
  double fo = 0, sigma = 0, fc = 0;
};

Amplitudes amplitudes(const NcfRecord& r) {
  Amplitudes a;
  a.fo = std::sqrt(std::abs(r.fo2));
  if (a.fo < 0.01) a.fo = 0.05;
  a.sigma = 0.5 * r.sigma / a.fo;
  a.fc = std::sqrt(std::abs(r.fc2));
  return a;
}

// What the pass keeps of a reflection for the later cycles.
struct Pass {
  bool used = false;
  Amplitudes amp;
  DifabsPaths paths;
  DifabsBasis basis;
};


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
  for (const NcfRecord& r : records) {
    if (r.h == 0 && r.k == 0 && r.l == 0) break;
    Pass p;
    p.amp = amplitudes(r);
    ++result.input;
    double x[3];
    for (int i = 0; i < 3; ++i) x[i] = ub[i] * r.h + ub[3 + i] * r.k + ub[6 + i] * r.l;
    const double inverse_d = std::sqrt(x[0] * x[0] + x[1] * x[1] + x[2] * x[2]);
    const double sin_theta = std::min(1.0, inverse_d / 2 * lambda);
    const double cos_theta = std::sqrt(1 - sin_theta * sin_theta);
    if (inverse_d > 0) {
      const DifabsSetting setting = difabs_setting(ub, r.h, r.k, r.l, inverse_d);
      p.paths = difabs_bisect(setting.chi, setting.phi, sin_theta, cos_theta);
    }
    p.basis = difabs_basis(difabs_beams(p.paths, sin_theta, cos_theta, lambda));
    const Amplitudes& a = p.amp;
    if (!(a.fo / a.sigma >= 3)) {
      ++result.rejected_signal;
    } else if (!(a.fc / a.sigma >= 3)) {
      ++result.rejected_fc_signal;
    } else if (2 * a.fo <= a.fc) {
      ++result.rejected_fc_twice;
    } else {
      p.used = true;
      first.add(c, p.basis, a.fo, a.fc);
    }
    pass.push_back(p);
  }
  result.before = first.residuals();
  auto apply = [&c](const DifabsCoefficients& shift) {
    for (std::size_t k = 0; k < c.size(); ++k) c[k] += shift[k];
  };
  apply(first.shifts());
  const int last = settings.theta ? settings.cycles + 1 : settings.cycles;
  for (int cycle = 2; cycle <= last; ++cycle) {
    DifabsNormalEquations equations(cycle, settings.theta);
    for (const Pass& p : pass)
      if (p.used) equations.add(c, p.basis, p.amp.fo, p.amp.fc);
    apply(equations.shifts());
  }

  // The theta factor takes part from the third cycle on, so in the application whenever it is wanted
  // and there were cycles enough.
  const bool theta_factor = settings.theta && last + 1 > 2;
  double sum = 0;
  result.corrected.reserve(pass.size());
  for (std::size_t i = 0; i < pass.size(); ++i) {
    const Pass& p = pass[i];
    const double a = difabs_factor(c, p.basis, theta_factor).a;
    if (a <= result.smallest.a) result.smallest = {a, p.paths};
    if (a >= result.largest.a) result.largest = {a, p.paths};
    sum += a;
    if (p.used) result.after.add(p.amp.fc, a * p.amp.fo);
    const double f = a * p.amp.fo, s = a * p.amp.sigma;
    const NcfRecord& r = records[i];
    result.corrected.push_back({r.h, r.k, r.l, f * f, 2 * f * s});
  }
  result.mean = pass.empty() ? 0 : sum / static_cast<double>(pass.size());
  const double ratio = result.largest.a != 0 ? std::pow(result.smallest.a / result.largest.a, 2) : 1.0;
  result.t_max = std::exp(-settings.mu_r);
  result.t_min = result.t_max * ratio;
  result.mu = settings.model_mu;
  if (settings.model_mu > 0) {
    result.mu = settings.model_mu / 10;
    result.path_difference = ratio > 0 ? std::log(1 / ratio) / result.mu : 0;
  }
  return result;
}

namespace {

std::string residual_lines(const DifabsResiduals& r) {
  std::string out = "\n **ANALYSIS OF RESIDUALS**\n";
  fortio::Record(out) << fortio::Lit{" For the"} << fortio::I(6) << r.count << fortio::Lit{" reflections"};
  out += "\n";
  fortio::Record(out) << fortio::Lit{" the relative residual was "} << fortio::F(6, 4) << r.r()
                      << fortio::Lit{"   and the relative rms residual was "} << r.rms();
  return out + "\n\n";
}

std::string extreme_line(std::string_view what, const DifabsExtreme& e) {
  std::string out;
  fortio::Record(out) << fortio::Lit{what} << fortio::F(6, 3) << e.a << fortio::Lit{"     at  PHI(P)="}
                      << fortio::F(5, 1) << e.paths.phi_p << fortio::Lit{" MU(P)="} << e.paths.mu_p
                      << fortio::Lit{"   PHI(S)="} << e.paths.phi_s << fortio::Lit{" MU(S)="} << e.paths.mu_s;
  return out + "\n";
}

}  // namespace

std::string difabs_summary(const DifabsResult& r, bool theta) {
  std::string out = "\n";
  auto count = [&out](long n, std::string_view text) {
    fortio::Record(out) << fortio::I(6) << n << fortio::Lit{text};
    out += "\n";
  };
  count(r.input, " Reflections input");
  count(0, " Rejected with Fobs=0");
  count(r.rejected_signal, " Rejected with Fobs/SigFobs .LT. 3");
  count(r.rejected_fc_signal, " Rejected with Fcalc/SigFobs .LT. 3");
  count(r.rejected_fc_twice, " Rejected with Fcalc .GT. 2*Fobs");
  out += "\n\n Residuals before correction\n" + residual_lines(r.before);
  out += "\n\n Residuals after correction\n" + residual_lines(r.after);
  out += "\n\n";
  count(static_cast<long>(r.corrected.size()), " Reflections corrected");
  out += extreme_line(" Minimum absorption correction =", r.smallest);
  out += extreme_line(" Maximum absorption correction =", r.largest);
  fortio::Record(out) << fortio::Lit{" Average absorption correction ="} << fortio::F(6, 3) << r.mean;
  out += "\n\n\n";
  fortio::Record(out) << fortio::Lit{" Absolute transmission factors in the range  "} << fortio::F(6, 4) << r.t_max
                      << fortio::Lit{"  to "} << r.t_min;
  out += "\n";
  if (r.path_difference > 0 || r.mu > 0) {
    out += "\n\n";
    fortio::Record(out) << fortio::Lit{" Linear absorption coefficient MU    = "} << fortio::F(10, 3) << r.mu
                        << fortio::Lit{" mm-1"};
    out += "\n";
    fortio::Record(out) << fortio::Lit{" Maximum path difference on T values = "} << fortio::F(10, 3)
                        << r.path_difference << fortio::Lit{" mm"};
    out += "\n\n\n";
  }
  out += "\n *** Values for coefficients ***\n\n";
  static constexpr int rows[8] = {6, 6, 4, 4, 7, 7, 5, 5};
  int next = 0;
  for (int row = 0; row < (theta ? 8 : 6); ++row) {
    std::string line;
    fortio::Record record(line);
    record << fortio::F(10, 4);
    for (int i = 0; i < rows[row]; ++i) record << r.coefficients[static_cast<std::size_t>(next++)];
    out += line + "\n";
    if (row % 2 == 1) out += "\n";
  }
  return out;
}

std::string difabs_cif_text(std::string_view structure_name, double mu, double mu_r, double t_max, double t_min) {
  std::string out = "\n";
  out += "data_" + cif_field(structure_name, 80) + "\n";
  out += cif_field("_exptl_absorpt_correction_type", 32) + "     refdelf\n";
  out += refdelf_value_line("_exptl_absorpt_coefficient_mu", mu, 3);
  out += refdelf_value_line("_exptl_absorpt_factor_muR", mu_r, 3);
  out += cif_field("_exptl_absorpt_process_details", 32) + "\n;\n";
  out += "DIFABS (Walker & Stuart, Acta Cryst. (1983) A39, 158-166)\n;\n";
  out += refdelf_value_line("_exptl_absorpt_correction_T_min", t_min, 4);
  out += refdelf_value_line("_exptl_absorpt_correction_T_max", t_max, 4);
  return out;
}

}  // namespace orvex
