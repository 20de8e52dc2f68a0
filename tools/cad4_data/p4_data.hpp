// Siemens P4 data files (.p4t) made up from a published structure, with packed 96-step scan profiles whose
// answer is known: each reflection's net counts come from its F^2 through the Lorentz-polarisation factor
// and the scan speed that a profile reduction divides out, spread over the steps as a K-alpha1 Gaussian and
// the K-alpha2 Gaussian of half its height at the doublet's 2-theta, on a flat background, with Poisson
// counts from a fixed seed and the counter's dead-time loss.
//
// Scan geometry: step i (1 to 96) is centred at 2-theta_set - left_range + i x width/96, so that the scan
// is centred on the set 2-theta when left_range is half the width; the angles are set for K-alpha1. The setting is
// bisecting (omega = theta), with phi and chi putting the scattering vector UB h, in the Eulerian frame x = d (-cos chi
// sin phi, cos chi cos phi, sin chi). The set angles and the ORT rows may come from a cell other than the true one; the
// peaks always stand where the true cell puts them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cad4_data.hpp"

namespace cad4_data {

struct P4Options {
  import_files::Orientation orientation;
  double intensity_scale = 20;                    // the reduced intensity of a reflection is intensity_scale x F^2
  double background = 20;                         // expected counts of each step's background
  double scan_width = 6.0;                        // degrees of 2-theta over the 96 steps
  double left_range = 3.0;                        // degrees below the set 2-theta where the scan starts
  double peak_sigma = 3.0;                        // steps: the standard deviation of each Gaussian
  double dead_time = 8.69e-7;                     // seconds; the loss of steps counting 5000 per second or more
  double polarisation_a = 0, polarisation_b = 0;  // 0: p4_polarisation's at the mean wavelength
  // The tube: its symbol and lines as the SOURCE record gives them (the weighted mean, K-alpha1, K-alpha2;
  // K-alpha1 thrice without the doublet); the angles are set for K-alpha1. Without the record the file states
  // no wavelength.
  std::string anode = "MO";
  double lambda_mean = 0.71073, lambda1 = 0.70930, lambda2 = 0.71359;
  bool source_record = true;
  int standards_every = 50;    // reflections between two groups of three standards; 0 for none
  double decay_per_group = 0;  // intensity lost by the crystal at each standards group
  // A decay that depends on direction: along the three standards (then the strongest h00, 0k0 and 00l) the
  // relative intensity falls as Y_s(t) = 1 - decay_per_hour[s] t, and a reflection of direction h decays
  // by K = 1 / sqrt(sum_s w_s / Y_s(t)^2) at the time of its measurement, w_s = (h . e_s)^2 normalised to
  // a sum of 1, e_s,j = h_s,j |a*_j|^2 / |UB h_s|. All 0: no such decay (decay_per_group applies).
  std::array<double, 3> decay_per_hour{};
  bool noise = true;  // Poisson counts; false writes the expected counts rounded
  std::uint32_t seed = 20261213;
  // The cell of the set angles and the ORT rows, when it differs from the true one (none: the true cell).
  std::optional<xtalmath::UnitCell> setting_cell;
  int line_length = 78;  // characters per profile line (at most 80)
  bool doublet = true;   // false: K-alpha1 alone, all of the net counts, and the SOURCE record's one wavelength
};

struct P4Measurement {
  int number = 0;  // negative for a standard
  int h = 0, k = 0, l = 0;
  double two_theta = 0;                       // as set (degrees)
  double speed = 0;                           // degrees per minute
  double decay = 1;                           // the factor of the measured intensity at the time of the measurement
  double time = 0;                            // hours, as written
  double intensity = 0;                       // intensity_scale x F^2, what the reduction should give
  double net_counts = 0;                      // expected net counts of the whole scan
  double full_intensity = 0, full_sigma = 0;  // the diffractometer's own: whole scan, 12-step backgrounds
  std::vector<long> counts;                   // the 96 steps as written
};

struct P4File {
  std::string text;
  Mat3 ub{};      // the true orientation matrix
  Mat3 set_ub{};  // the one of the ORT rows and the set angles
  xtalmath::UnitCell set_cell;
  std::vector<P4Measurement> measurements;
  std::array<std::array<int, 3>, 3> standards{};  // h k l of the three standards, in their order
};

// The relative intensity of standard s at `hours` under the direction-dependent decay.
double p4_standard_decay(const P4Options& options, std::size_t s, double hours);

// The polarisation coefficients A, B of a graphite monochromator whose plane of reflection is that of the
// diffractometer, in the form of the profile reduction's factor sin 2theta / (A - B sin^2 2theta): the
// monochromator's (002) reflection taken as half that of an ideally mosaic and half that of a perfect crystal,
// as the CAD4 files' polarisation_constant P takes it, so that A - B sin^2 2theta is proportional to
// (2 - P) + P cos^2 2theta, with A - B = 1/2 as without a monochromator: B = P / (2 (2 - P)), A = 1/2 + B.
std::array<double, 2> p4_polarisation(double wavelength);

// The packed text of a count (as the decoder of the reduction reads it: letters in base 52 times 42, and
// a terminator character).
std::string p4_packed(long count);

P4File make_p4_file(const Source& source, const P4Options& options);

}  // namespace cad4_data
