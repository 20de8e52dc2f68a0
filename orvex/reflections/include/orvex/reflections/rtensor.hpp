// The R tensor: the global R value of a refinement expanded into a direction-dependent one, a symmetric
// tensor fitted by least squares to the agreement of |Fo| and |Fc| over the reflections of a SHELXL
// LIST 4 structure-factor file; its value along a reflection's direction is that reflection's R.
#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "xtalmath/unit_cell.hpp"

namespace orvex {

struct RtensorResult {
  int n = 0;
  double rcryst = 0, mean_fo = 0, mean_reff = 0;
  double highest = 0, lowest = 0;
  std::array<int, 3> highest_hkl{}, lowest_hkl{};
  double r_h00 = 0, r_0k0 = 0, r_00l = 0;
  std::array<double, 6> t{};      // t11, t22, t33, t12, t13, t23
  std::array<double, 3> eigen{};  // as the diagonalisation leaves them
};

// RT_MAIN on `fcf` with the cell (a, b, c, alpha, beta, gamma): the listing to `window`, RT.LST and
// RT.CIF (and the work file rt013.tmp, removed again) in `folder`. False with the window line that says
// why when the file cannot be opened, holds no reflection, or the fit has no solution (a cell without
// volume, too few or coplanar reflection directions, a mean of zero); nothing is written then.
bool rtensor_run(const std::filesystem::path& fcf, const std::filesystem::path& folder, std::string_view name,
                 const xtalmath::UnitCell& cell, const std::function<void(std::string_view)>& window,
                 RtensorResult& result);

}  // namespace orvex
