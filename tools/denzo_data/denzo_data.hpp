// Denzo integration files (.x, one per frame) made up from a published structure, so that a conversion
// run has known answers: every reflection's intensity is intensity_scale x F^2 of the structure, spread
// evenly over a known rocking range about the omega at which it diffracts; a frame that holds all of it
// records it as fully recorded, otherwise each frame it touches records its known fraction as a partial.
// The incidence angle at the detector and the detector position follow from the diffracted beam.
//
// Geometry (that of the conversion's goniostat): the omega axis is z, the reversed incident beam +x, the
// incident wave vector (-1/lambda, 0, 0); a crystal-frame vector x turns into the laboratory as
// Rz(omega) Ry(-alpha) Rz(kappa) Ry(alpha) Rz(phi) x with Rz(a) = [[c, s, 0], [-s, c, 0], [0, 0, 1]] and
// Ry(a) = [[c, 0, -s], [0, 1, 0], [s, 0, c]]. UB = U B with B of Busing & Levy (a* along x). The detector
// is flat, perpendicular to the direct beam (2theta 0), 0.25 mm pixels, its centre at pixel (287.5, 310.5).
//
// A scan may be indexed by Denzo in the other setting of the monoclinic lattice, (h, k, l) -> (-h, k, -l)
// (the two-fold about b): its files carry those indices and the orientation matrix U D with D =
// diag(-1, 1, -1), so that its frames differ from the first frame's orientation by that re-indexing.
//
// The headers say "goniostat nonius kappa" and "y scale -1.0", as a KappaCCD run's files do.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "cad4_data.hpp"

namespace denzo_data {

using import_files::Mat3;

struct Scan {
  std::string prefix = "s01f";  // file names prefix + frame number + ".x"
  bool padded = true;           // s01f0001.x, else s01f1.x
  double omega_start = 0;       // degrees: where the scanned angle starts (omega, or phi in a phi scan)
  int frames = 12;
  double kappa = 0, phi = 0;  // degrees; phi is fixed in an omega scan
  bool reindexed = false;     // indexed in the (-h, k, -l) setting
  bool phi_scan = false;      // phi turns, omega stays at `omega`
  double omega = 0;
};

struct Options {
  std::vector<Scan> scans;
  double width = 1.0;   // degrees of omega per frame
  double alpha = 50.0;  // kappa tilt written nowhere: the conversion's instruction file gives it
  std::array<double, 3> orientation{17, -32, 51};  // U = Rz Ry Rx of these angles (degrees), standard sense
  double intensity_scale = 10;
  double min_intensity = 50;                    // reflections weaker than this (intensity_scale x F^2) are left out
  double rocking_min = 0.3, rocking_max = 1.9;  // degrees, drawn evenly per reflection
  double min_fraction = 0.05;                   // reflections with a smaller share on some frame are left out
  int high_chi = 3;                             // fully recorded reflections written with chi-squared 15
  int negative_sigma = 2;                       // extra lines with a negative sigma (dropped by the reader)
  double tolerance = 0.5;                       // the spindle line's per-frame tolerance
  std::uint32_t seed = 20261213;
};

// One line written for a reflection on a frame.
struct Record {
  int frame = 0;            // 1-based over the whole run, scans in order
  int h = 0, k = 0, l = 0;  // as written (in the scan's setting)
  std::array<int, 3> true_index{};
  bool partial = false;
  double fraction = 1;
  double intensity = 0;  // as written, before rounding to F8.1
  double sigma = 0;
  double incidence_cos = 0;  // as written (3 decimals)
  float chi = 1;
  float p = 0, q = 0;       // detector x and y in pixels
  double omega_centre = 0;  // where the reflection diffracts: the scanned angle (degrees)
  // Cosines of the reversed incident beam and of the diffracted beam with a*, b*, c* of the true setting
  // at omega_centre.
  std::array<double, 3> incident{}, diffracted{};
};

struct Counts {
  int frames = 0;
  int measurements = 0;  // lines the reader accepts
  int full = 0, partial = 0, negative_sigma = 0;
  int summed = 0;     // partial groups of two or more consecutive frames
  int scan_edge = 0;  // of those, groups that touch the first or last frame of a scan
  int high_chi = 0, low_incidence = 0;
  int written = 0;
  std::array<int, 10> frames_spanned{};
};

struct DenzoSet {
  std::vector<std::pair<std::string, std::string>> files;  // name, text
  std::vector<Record> records;
  Mat3 u{}, b{};
  double wavelength = 0;
  xtalmath::UnitCell cell;
  std::vector<std::pair<int, int>> scan_frames;  // first and last frame of each scan
  Counts counts;  // with the instruction file's defaults (chi-squared 10, incidence cosine 0.7, sums on)
  double min_incidence_cos = 0.7;
  double intensity_scale = 0;
};

using import_files::b_matrix;

DenzoSet make_denzo_set(const cad4_data::Source& source, const Options& options);

// Writes the files into `folder`.
void write_files(const DenzoSet& set, const std::filesystem::path& folder);

}  // namespace denzo_data
