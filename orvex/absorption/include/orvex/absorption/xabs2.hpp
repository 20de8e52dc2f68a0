// XABS2: the apparent transmission of each reflection as a function of the direction and length of its
// scattering vector, fitted to Fo^2 / Fc^2 of a refined model: for each of the six quadratic direction
// terms a polynomial in sin^2(theta) of degree 1 (linear, 12 coefficients), 2 (quadratic, 18) or 3
// (cubic, 24).
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "orvex/absorption/difabs.hpp"
#include "xtalmath/unit_cell.hpp"

namespace orvex {

struct Xabs2Settings {
  char function = 'C';  // C cubic, Q quadratic, L linear
  xtalmath::UnitCell cell;
  double wavelength = 0.71073;
  double mu = 0, size = 0;  // mm-1, and the panel's MeanR in mm (0 or less counts as 0.25)
  // The crystal's size as struct.cif gives it (max, mid, min in mm); 0 where it gives none.
  std::array<double, 3> crystal{};
  double sin_max = 1.0, sin_min = 0.05;
  double omit = 3.0, exti = 0.5, sin_exti = 0.3, fact = 0.15;
  double f000 = 0;
  double mean_u = 0.05;  // A^2
  int blocks() const { return function == 'L' ? 2 : function == 'Q' ? 3 : 4; }
  double mu_r() const { return mu * (size > 0 ? size : 0.25); }
};

struct Xabs2Result {
  bool solved = false;  // false when the normal equations have no solution (no reflection used)
  long used = 0;
  std::vector<double> coefficients;  // 6 (j - 1) + i: block j, direction term i
  std::vector<DifabsCorrected> corrected;
  double f_min = 1, f_max = 1, f_mean = 0;
  double t1 = 1, path_difference = 0;  // mm: ln(f max / f min) / mu
  double r_before = 0, r_after = 0;
  double r_before_numerator = 0, r_after_numerator = 0, r_before_denominator = 0, r_after_denominator = 0;
  int scale = 1;  // 100 when the largest Fo^2 is above 999999
  // Why the fit corrects nothing, empty when it serves: a factor of 0 or below, factors further apart than
  // the crystal's absorption can set them (`beyond_crystal`), or corrected data that agree worse with the
  // model.
  std::string refusal;
  bool beyond_crystal = false;
  // Whether path_difference is a figure of the crystal: every factor above 0, an absorbing crystal of known
  // size, and no path difference beyond its diagonal. Otherwise the listing leaves it out.
  bool path_within_crystal = false;
  // The transmissions of the listing's file and the CIF: t1 times the factors, lowered together so that
  // none is above 1; their ratio is the factors'.
  double t_scale() const { return t1 * f_max > 1 ? 1 / f_max : t1; }
};

// The largest difference of two transmissions' path lengths (mm) that a crystal of the size struct.cif gives
// (max, mid, min in mm) can cause: its diagonal. Over the crystal the mean path of a beam in and out is at
// most the longest chord, which no chord of a crystal within those sizes passes, so that no transmission is
// below exp(-mu diagonal); none is above 1. 0 when a size is missing.
double xabs2_longest_path(const std::array<double, 3>& crystal);
// The crystal's size (max, mid, min in mm) as struct.cif gives it; nullopt without three sizes that a crystal
// has.
std::optional<std::array<double, 3>> struct_cif_crystal_size();
// For the path difference an empirical correction's factors give (mm): where it exceeds the diagonal of the
// crystal of struct.cif (max, mid, min in mm), the words that say so in place of a figure the crystal does not
// have; empty where it does not or the size is missing.
std::string path_beyond_crystal(double path_difference, const std::array<double, 3>& crystal);

Xabs2Result run_xabs2(const std::vector<NcfRecord>& records, const Xabs2Settings& settings);

// The Z^2-weighted mean U of the atoms (atomic number, U); a hydrogen atom with U not above 0.05 counts
// with 0.08; 0.05 without atoms.
double xabs2_mean_u(const std::vector<std::pair<int, double>>& atoms);

// The listing: for the output window (transmissions relative to the largest scale) or for xabs2.lst.
std::string xabs2_listing(const Xabs2Result& result, const Xabs2Settings& settings, bool for_file);
std::string xabs2_cif_text(std::string_view structure_name, const Xabs2Result& result, const Xabs2Settings& settings);

}  // namespace orvex
