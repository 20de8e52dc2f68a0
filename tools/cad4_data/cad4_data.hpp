// CAD4 data files made up from a published structure, so that every step of a serial-diffractometer
// reduction has a known answer: each reflection's scan and background counts come from its F^2 through the
// Lorentz-polarisation and scan-speed factor that the reduction divides out, the crystal decays in known
// steps measured by three intensity-control standards, a few reflections are measured where the goniometer
// head shadows the beam, and one reflection is measured twice at two psi angles (a Renninger pair) next to
// another measured twice without multiple diffraction.
//
// Geometry (the frame the reduction's direction cosines use): in the laboratory the x axis points to the
// X-ray source, the diffracted beam of a reflection at Bragg angle theta is (-cos 2theta, sin 2theta, 0),
// z is the omega axis. The orientation matrix UB (reciprocal axes in its columns, import_files' convention)
// gives the scattering vector UB h in the frame of the phi axis. At psi = 0 the crystal stands in the
// bisecting position with the phi axis in the plane of the scattering vector and z; psi turns the crystal
// about the scattering vector. The Eulerian setting is p = (-sin w sin chi, -cos w sin chi, cos chi) for the
// phi axis p and omega w, turned into kappa angles with the kappa tilt of 49.974 degrees.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "import_files.hpp"

namespace cad4_data {

using import_files::Mat3;
using Vec = import_files::Vec3;

inline constexpr double kappa_tilt = 49.974;  // degrees

struct SourceReflection {
  int h = 0, k = 0, l = 0;
  double f2 = 0;     // mean of the published measurements of the reflection and its equivalents
  double theta = 0;  // degrees
};

struct Source {
  xtalmath::UnitCell cell;
  double wavelength = 0.71073;
  std::string space_group;
  std::vector<SourceReflection> reflections;  // one per unique reflection (Friedel opposites merged)
};

// The published structure's unique reflections with theta up to theta_max, the `max_reflections` of lowest
// theta (all when 0), in the order h, k, l. Throws std::runtime_error naming what it cannot read.
Source merged_source(const std::filesystem::path& cif, const std::filesystem::path& hkl, double theta_max,
                     std::size_t max_reflections = 0);

// The same crystal measured at another wavelength: each reflection's theta by Bragg's law, those beyond
// theta_max (or beyond sin theta = 1) left out.
Source at_wavelength(Source source, double wavelength, double theta_max = 90);

// Where the type number of every record stands: columns 2-4 (standard), 1-3 (left) or 3-5 (right).
enum class Alignment { standard, left, right };

struct Options {
  import_files::Orientation orientation;
  double intensity_scale = 20;   // the reduced intensity of a reflection is intensity_scale x F^2
  double background = 200;       // expected counts of each background side, BL and BR
  double attenuator = 16.67;     // the attenuator factor written in the orientation record
  double attenuate_above = 4e6;  // net counts above which a reflection is measured with the attenuator
  // The prescan also inserts the attenuator when the strongest step of the scan would count more than this
  // (true counts per second at the final speed); 0: no such limit. A counter with a dead time needs one.
  double max_step_rate = 0;
  double slow_below = 3000;        // net counts below which a reflection is measured at NPI 4
  int standards_every = 40;        // reflections between two groups of intensity-control standards
  double decay_per_group = 0.004;  // intensity lost by the crystal at each standards group
  // A sudden loss on top: from the standards group of this number on (0-based; 0 switches it off) the
  // crystal has lost decay_step more.
  int decay_step_group = 0;
  double decay_step = 0;
  double shadow_cutoff = 40;       // degrees: the shadowed reflections are shadowed at this cut-off angle
  int shadowed = 3;                // how many reflections are measured in a shadowed setting
  double shadowed_fraction = 0.3;  // what the goniometer head lets through of a shadowed reflection
  bool renninger = true;           // one reflection twice, enhanced, and one twice, agreeing
  double renninger_enhancement = 1.5;
  double renninger_psi = 10;  // psi of the second measurement of each pair
  bool noise = true;          // Poisson counts; false writes the expected counts rounded
  std::uint32_t seed = 20240611;
  int scan_type = 6;  // 6 omega/2theta, 1 omega
  Alignment alignment = Alignment::standard;
  double seconds_per_reflection = 60;  // times |NPI|
  // 96-step scan profiles after each angle record (types 3 to 10, a "*" in column 28). As on the
  // diffractometer the profile is the whole scan: steps 1-16 are counted into BL, steps 17-80 into P and
  // steps 81-96 into BR (so that P - 2 (BL + BR) is the net count), each total split over its steps, the
  // peak a Gaussian of profile_width steps (sigma) at the centre of the scan on a flat background.
  bool profiles = false;
  double profile_width = 8;
  // The tube's K-alpha1 and K-alpha2 (A), written in the orientation record in place of the source's
  // wavelength twice; the angles stay set for the source's wavelength, the doublet's weighted mean. Scan
  // profiles then hold both lines, 2 : 1, each Gaussian at its own Bragg angle: the 96 steps span n/3 times
  // the angle record's width in 2-theta (scan type n), centred on the set 2-theta. None: one line.
  std::optional<std::array<double, 2>> doublet;
  // The crystal's transmission for a measurement: given the rotation that takes the phi-axis frame to the
  // laboratory (setting()) and theta in degrees; the net counts are multiplied by it. None: no absorption.
  std::function<double(const Mat3& setting, double theta)> transmission;
  // The counter's dead time (seconds): a step counting 5000 per second or more loses tau r^2 / 2 of its
  // true rate r, and BL, P and BR are the sums of the steps as counted, with profiles or without. 0 writes
  // the true counts. Needs a max_step_rate below 1 / tau, beyond which the counted rate falls again.
  double dead_time = 0;
};

enum class Role { normal, standard, shadowed, renninger_enhanced, renninger_agreeing };

// One measurement as written, in file order, with what the reduction must make of it.
struct Measurement {
  int sequence = 0;  // 1-based position among the measurements
  int h = 0, k = 0, l = 0;
  Role role = Role::normal;
  bool second = false;  // the second measurement of a Renninger pair
  double psi = 0;
  int npi = 1;
  long bl = 0, p = 0, br = 0;
  double theta = 0, phi = 0, omega = 0, kappa = 0;  // omega and phi of the kappa setting
  double chi = 0, euler_omega = 0;                  // the Eulerian setting (omega + delta)
  long time = 0;
  double scan_width = 0;      // degrees, columns 46-52 of the angle record, 0.80 + 0.35 tan(theta)
  double decay = 1;           // intensity factor of the crystal when measured
  double intensity = 0;       // the intensity the reduction should give: intensity_scale x F^2
  double sigma = 0;           // its counting sigma from the expected counts, decay divided out
  double lp_factor = 0;       // the factor F that turns net counts into intensity (attenuator included)
  std::vector<long> profile;  // the 96 steps as counted when profiles are written; they add up to bl + p + br
};

struct Cad4File {
  std::string text;  // the .dat file
  Mat3 ub{};
  double lambda1 = 0, lambda2 = 0;
  double attenuator = 1;
  double monochromator_two_theta = 0;  // degrees
  std::vector<Measurement> measurements;
  std::array<std::array<int, 3>, 3> standards{};
  int standards_groups = 0;
};

// The polarisation constant A of the reduction for a graphite monochromator at the wavelength:
// c = cos 2thetaM with 2thetaM = arccos(1 - 0.177788 (lambda/2)^2), graphite's (002) reflection, and
// A = c/(c+1) + c^2/(c^2+1): the mean of a perfect and an ideally mosaic monochromator crystal.
double polarisation_constant(double wavelength);
// The factor that turns net counts of a reflection into its intensity.
double intensity_factor(double theta, int npi, double attenuator, double polarisation);

// The rotation that takes a vector of the phi-axis frame to the laboratory for reflection h at psi.
Mat3 setting(const Mat3& ub, double wavelength, int h, int k, int l, double psi);

// The file and its measurements. Throws std::invalid_argument for a source without reflections, and for a
// dead time without a step-rate limit the counter can count.
Cad4File make_cad4_file(const Source& source, const Options& options);

}  // namespace cad4_data
