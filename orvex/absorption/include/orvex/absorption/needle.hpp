// The needle correction: a needle crystal (optionally in a capillary) on a four-circle diffractometer
// in bisecting geometry, its axis along the goniometer phi axis. The part of the crystal inside the
// beam is integrated by Gaussian quadrature over the circular section and the bathed length.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "xtalmath/api.hpp"
#include "xtalmath/quadrature.hpp"

namespace orvex {

struct NeedleControls {
  double wavelength = 0.71073;
  double beam_width = 0.15;   // mm, the half-extent of the bathed length
  double radius = 0.1;        // mm
  double capillary = 0;       // wall thickness, mm
  double mu = 0;              // crystal, mm-1
  double mu_capillary = 0.1;  // mm-1
  int radial_points = 16;
  int length_points = 16;
};

// The panel's rule for a grid order: below 2 is 2, 19-23 is 16, 25-31 is 24, above 32 is 32, odd is 16.
int needle_panel_order(int n);

// Gauss-Legendre points and weights of order n on the interval 0 to 1 (weights summing to 1).
using xtalmath::gauss_legendre_unit;
using xtalmath::GaussRule;

// ABSCYL_PATH: distance from (x, y) along (dx, dy) to the circle of radius r about the origin.
double ABSCYL_PATH(double dx, double dy, double x, double y, double r);

// ABSCYL_ANGS: theta, chi and phi in hundredths of a degree; false when |UB h| < 0.0002.
bool ABSCYL_ANGS(const xtalmath::Mat3& ub, int h, int k, int l, double wavelength, int angles[3]);

// What a run did, for the caller's messages.
struct NeedleResult {
  // other_layout: the reflection file is of another layout (its reader's words in left_out); twin_groups:
  // it holds twin components (HKLF 5), which the corrected file, every record of batch 1, cannot carry (why
  // in left_out). Nothing was written in either case.
  enum class Status { done, bad_files, bad_grid, singular_matrix, unfinished, other_layout, twin_groups };
  Status status = Status::done;
  long reflections = 0;
  double volume_min = 1000, volume_max = 0;
  double crystal_min = 1000, crystal_max = 0;
  double capillary_min = 1000, capillary_max = 0;
  double combined_min = 1000, combined_max = 0;
  // Records of the input that could not be used and were left out (the first ten named with file and
  // line, then their count) and the note of blank lines among the records, passed over; or why a file of
  // another layout was refused. Also in the listing and the window.
  std::vector<std::string> left_out;
};

// ABSCYL_MAIN: `reflections` corrected, up to its end record, into needle.hkl (with the input's line ends,
// what follows the end record copied after the output's own, byte for byte) with the listing needle.lst
// (both paths given);
// `window` receives the lines the output window shows. The grid orders are left as the run used them.
NeedleResult ABSCYL_MAIN(NeedleControls& controls, const xtalmath::Mat3& ub, const std::filesystem::path& reflections,
                         const std::filesystem::path& listing, const std::filesystem::path& output,
                         const std::function<void(std::string_view)>& window);

}  // namespace orvex
