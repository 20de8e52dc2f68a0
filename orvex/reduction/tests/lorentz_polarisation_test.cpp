// The Lorentz-polarisation factor of the two serial-diffractometer reductions, worked out here from the
// geometry of the graphite monochromator, at Mo, Cu and Ag, on the CAD4 and P4 files of sucrose that
// tools/cad4_data makes with each tube's K-alpha1 and K-alpha2 lines:
// - XCAD4 multiplies the net counts P - 2 (BL + BR) of a reflection by 2 sin 2theta / (|NPI| ((2 - A) cos^2 2theta
//   + A)), A = c/(c + 1) + c^2/(c^2 + 1), c = cos 2thetaM = 1 - 0.177788 (lambda/2)^2 (graphite's (002) angle);
// - PROFIT multiplies them by 0.1 x 16.48 / |NPI| and by sin 2theta / (Ap - Bp sin^2 2theta), with
//   t = 0.1293 lambda, c' = 1 - 2 t^2, Ap = (c'^2 + 1)/2 and Bp = 1/2 (monochromator across the diffractometer's
//   plane, the CAD4's) or Ap - 1/2 (in it, the P4's).
// Over each of six bins of theta, the mean of what a reduction wrote over what these factors give from the
// counts must stay within 0.5 % of one: the two reductions of one file agree, and a P4 file's intensities
// come out flat in theta against the published F^2.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <numbers>
#include <string>
#include <vector>

#include "cad4_data.hpp"
#include "orvex/reduction/xcad4.hpp"
#include "p4_data.hpp"
#include "profit_fixture.hpp"
#include "reduction_fixture.hpp"

namespace orvex::profit {
namespace {

constexpr double deg = std::numbers::pi / 180;

struct Tube {
  const char* symbol;
  double alpha1, alpha2;  // International Tables Vol. C, Table 4.2.2.1
  double mean() const { return (2 * alpha1 + alpha2) / 3; }
};
constexpr Tube tubes[] = {{"MO", 0.709300, 0.713590}, {"CU", 1.540562, 1.544390}, {"AG", 0.559407, 0.563798}};

// XCAD4's polarisation constant A at the mean wavelength.
double xcad4_constant(double lambda) {
  const double c = 1 - 0.177788 * (lambda / 2) * (lambda / 2);
  return c / (c + 1) + c * c / (c * c + 1);
}

// XCAD4's factor from net counts to intensity.
double xcad4_factor(double theta, int npi, double lambda) {
  const double a = xcad4_constant(lambda), c2 = std::pow(std::cos(2 * theta * deg), 2);
  return 2 * std::sin(2 * theta * deg) / (std::abs(npi) * ((2 - a) * c2 + a));
}

enum class Plane { across, within };  // the monochromator's plane of reflection against the diffractometer's

// PROFIT's factor from net counts to intensity, 0.1 x 16.48 / |NPI| x sin 2theta / (Ap - Bp sin^2 2theta).
double profit_factor(double two_theta, int npi, double lambda, Plane plane) {
  const double t = 0.1293 * lambda, c = 1 - 2 * t * t;
  const double a = 0.5 * c * c + 0.5, b = plane == Plane::across ? 0.5 : a - 0.5;
  const double s2 = std::sin(two_theta * deg);
  return 0.1 * 16.48 / std::abs(npi) * s2 / (a - b * s2 * s2);
}

// Means of a ratio over six equal bins of theta between the lowest and highest theta measured.
class ThetaBins {
 public:
  ThetaBins(double low, double high) : low_(low), width_((high - low) / 6 + 1e-9) {}
  void add(double theta, double ratio) {
    auto& bin = bins_[static_cast<std::size_t>(std::clamp(static_cast<int>((theta - low_) / width_), 0, 5))];
    bin.first += ratio;
    ++bin.second;
    all_.first += ratio;
    ++all_.second;
  }
  double mean() const { return all_.first / all_.second; }
  // Every bin with reflections in it: its mean within `tolerance` of `expected` (1, or the mean over all bins:
  // flat in theta); at least five bins filled.
  void expect_near(double expected, double tolerance, const std::string& what) const {
    int filled = 0;
    for (std::size_t i = 0; i < bins_.size(); ++i) {
      if (bins_[i].second == 0) continue;
      ++filled;
      const double mean = bins_[i].first / bins_[i].second;
      EXPECT_NEAR(mean / expected, 1, tolerance)
          << what << ", theta " << low_ + static_cast<double>(i) * width_ << " to "
          << low_ + static_cast<double>(i + 1) * width_ << " (" << bins_[i].second << " reflections)";
    }
    EXPECT_GE(filled, 5) << what;
  }

 private:
  double low_, width_;
  std::array<std::pair<double, int>, 6> bins_{};
  std::pair<double, int> all_{};
};

// The crystal measured at the wavelength, out to sin(theta)/lambda 0.63.
const cad4_data::Source& sucrose_out_to(double lambda) {
  static std::map<double, cad4_data::Source> at;
  auto found = at.find(lambda);
  if (found == at.end())
    found = at.emplace(lambda, cad4_data::at_wavelength(reduction_test::sucrose_to_high_angles(), lambda)).first;
  return found->second;
}

// One CAD4 file reduced by XCAD4 and by PROFIT (its profile analysis on, as a user runs it; the CAD4's
// monochromator across the diffractometer's plane). The file has counting noise, both lines in every scan, no
// decay; the prescan puts the attenuator in where a step would count more than 5000 per second, as the
// diffractometer does, so that no step needs a dead-time correction, which PROFIT makes and XCAD4 does not.
// Neither scales by the standards nor writes them. In each theta bin, over the reflections the generator made
// stronger than 50 sigma:
// - XCAD4's intensities are its factor times the counts of the file (to the 0.1 % of their two decimals);
// - PROFIT's over XCAD4's, divided by the ratio of the two factors, stay within 0.5 % of their mean over all
//   bins; that mean is within 1 % of one (PROFIT integrates within the peak's borders, XCAD4 the whole scan);
// - PROFIT's over XCAD4's as they stand, within 0.5 % of their mean: the factors' ratio itself is flat.
TEST(LorentzPolarisation, TheTwoReductionsOfOneCad4FileAgreeInEveryThetaBinAtMoCuAndAg) {
  for (const Tube& tube : tubes) {
    SCOPED_TRACE(tube.symbol);
    const double lambda = tube.mean();
    cad4_data::Options generate;
    generate.profiles = true;
    generate.doublet = std::array<double, 2>{tube.alpha1, tube.alpha2};
    generate.shadowed = 0;
    generate.renninger = false;
    generate.decay_per_group = 0;
    generate.max_step_rate = 5000;
    const cad4_data::Cad4File file = cad4_data::make_cad4_file(sucrose_out_to(lambda), generate);

    xcad4::Options by_xcad4;
    by_xcad4.standards = 'd';
    xcad4::Context context;
    context.interactive = false;
    context.structure_name = "sucrose";
    context.date = "2026-01-01";
    const auto xcad4 = records_of(xcad4::reduce(reduction_test::read_text(file.text), by_xcad4, context).hkl);

    orvex_test::TempFolder folder;
    ProfitOptions by_profit;
    by_profit.monochromator = Monochromator::vertical;
    by_profit.standards_mode = StandardsMode::eliminate;
    ProfitListing listing;
    run_on(folder, "sucrose.dat", file.text, by_profit, listing);
    const auto profit = records_of(orvex_test::read_file(folder.path() / "out.hkl"));

    double low = 90, high = 0;
    for (const cad4_data::Measurement& m : file.measurements)
      low = std::min(low, m.theta), high = std::max(high, m.theta);
    ThetaBins xcad4_over_counts(low, high), profit_over_xcad4(low, high), as_they_stand(low, high);
    for (const cad4_data::Measurement& m : file.measurements) {
      if (m.role != cad4_data::Role::normal || m.intensity < 50 * m.sigma) continue;
      const auto x = xcad4.find({m.h, m.k, m.l});
      const auto p = profit.find({m.h, m.k, m.l});
      ASSERT_NE(x, xcad4.end()) << m.h << " " << m.k << " " << m.l;
      ASSERT_NE(p, profit.end()) << m.h << " " << m.k << " " << m.l;
      const double net = static_cast<double>(m.p - 2 * (m.bl + m.br));
      const double attenuator = m.npi < 0 ? file.attenuator : 1;
      const double xcad4_lp = xcad4_factor(m.theta, m.npi, lambda);
      xcad4_over_counts.add(m.theta, x->second.intensity / (net * attenuator * xcad4_lp));
      const double ratio = p->second.intensity / x->second.intensity;
      profit_over_xcad4.add(m.theta, ratio / (profit_factor(2 * m.theta, m.npi, lambda, Plane::across) / xcad4_lp));
      as_they_stand.add(m.theta, ratio);
    }
    xcad4_over_counts.expect_near(1, 0.001, "XCAD4 over its factor times the counts");
    profit_over_xcad4.expect_near(profit_over_xcad4.mean(), 0.005, "PROFIT over XCAD4 over the factors' ratio");
    EXPECT_NEAR(profit_over_xcad4.mean(), 1, 0.01);
    as_they_stand.expect_near(as_they_stand.mean(), 0.005, "PROFIT over XCAD4");
  }
}

// P4 files of the same crystal with each tube (the SOURCE record giving the lines, the angles set for
// K-alpha1, a 6-degree scan of 96 steps, the expected counts without noise), their monochromator in the
// diffractometer's plane, the counts made by the generator from the published F^2 with the polarisation of a
// graphite monochromator half perfect and half ideally mosaic (XCAD4's A, worked out here). PROFIT's
// intensities, its profile analysis on, over the published 20 F^2 scaled by PROFIT's factor over the
// generator's, stay within 0.5 % of their mean in every theta bin, and that mean within 1 % of one: the peak
// windows that the profile analysis sets leave room for the K-alpha doublet as its separation grows with
// theta (at Cu up to 11 steps of the scan at theta 68 degrees), no more and no less at any tube.
TEST(LorentzPolarisation, P4IntensitiesAreFlatInThetaAtMoCuAndAg) {
  for (const Tube& tube : tubes) {
    SCOPED_TRACE(tube.symbol);
    const double lambda = std::round(tube.mean() * 1e5) / 1e5;
    cad4_data::P4Options generate;
    generate.anode = tube.symbol;
    generate.lambda_mean = lambda;
    generate.lambda1 = tube.alpha1, generate.lambda2 = tube.alpha2;
    generate.noise = false;
    const cad4_data::P4File file = cad4_data::make_p4_file(
        cad4_data::at_wavelength(sucrose_out_to(lambda), lambda, std::asin(0.6 * lambda) / deg), generate);
    orvex_test::TempFolder folder;
    ProfitOptions by_profit;
    by_profit.standards_mode = StandardsMode::eliminate;
    by_profit.left_scan_range = generate.left_range;
    ProfitListing listing;
    run_on(folder, "sucrose.p4t", file.text, by_profit, listing);
    const auto profit = records_of(orvex_test::read_file(folder.path() / "out.hkl"));

    // The generator's factor, 0.1 sin 2theta over (2 - A + A cos^2 2theta) / (2 (2 - A)): 0.1 x 2 at 2theta
    // 90 degrees, as without a monochromator.
    const double a = xcad4_constant(lambda);
    const auto generated_factor = [&](double two_theta) {
      return 0.1 * std::sin(two_theta * deg) * 2 * (2 - a) / (2 - a + a * std::pow(std::cos(two_theta * deg), 2));
    };
    double low = 90, high = 0;
    for (const cad4_data::P4Measurement& m : file.measurements)
      low = std::min(low, m.two_theta / 2), high = std::max(high, m.two_theta / 2);
    ThetaBins flat(low, high);
    for (const cad4_data::P4Measurement& m : file.measurements) {
      if (m.number < 0 || m.net_counts < 2500) continue;
      const auto p = profit.find({m.h, m.k, m.l});
      ASSERT_NE(p, profit.end()) << m.h << " " << m.k << " " << m.l;
      const double expected =
          m.intensity * profit_factor(m.two_theta, 1, lambda, Plane::within) / 16.48 / generated_factor(m.two_theta);
      flat.add(m.two_theta / 2, p->second.intensity / expected);
    }
    flat.expect_near(flat.mean(), 0.005, "PROFIT over the published intensities");
    EXPECT_NEAR(flat.mean(), 1, 0.01);
  }
}

}  // namespace
}  // namespace orvex::profit
