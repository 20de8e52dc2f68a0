// Sucrose's LIST 4 structure-factor file and SHELXL listing for the weighting-scheme tests: Fo^2 and
// sigma from the published reflection file, Fc^2 from the published atoms (non-hydrogen point
// scatterers with an overall fall-off, put on the scale of Fo^2), WGHT 0.0388 0.0146 and 224 parameters
// as refined.
#pragma once

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "orvex_test/structure_match.hpp"
#include "orvex_test/test_data.hpp"

namespace orvex::test {

// sin(theta)/lambda of a monoclinic (b unique) cell, written out for the check.
inline double monoclinic_sintl(const double cell[6], int h, int k, int l) {
  const double beta = cell[4] * 3.14159265358979323846 / 180.0, sb = std::sin(beta);
  const double d2 = h * h / (cell[0] * cell[0] * sb * sb) + k * k / (cell[1] * cell[1]) +
                    l * l / (cell[2] * cell[2] * sb * sb) -
                    2.0 * h * l * std::cos(beta) / (cell[0] * cell[2] * sb * sb);
  return 0.5 * std::sqrt(d2);
}

inline constexpr double sucrose_cell[6] = {7.7160, 8.6638, 10.8118, 90.0, 102.982, 90.0};

// Writes `count` reflections (every 39th of the published file, which is sorted by l, so that every
// index range is covered) as sucrose.fcf in `folder`, with a CIF
// header, and shelxl.lst beside it.
inline void write_sucrose_refinement(const std::filesystem::path& folder, int count) {
  const match_test::Structure s = match_test::read_res(orvex_test::structure_file("sucrose", "res"));
  struct Row {
    int h, k, l;
    double fc2, fo2, sigma;
  };
  std::vector<Row> rows;
  std::ifstream hkl(orvex_test::structure_file("sucrose", "hkl"));
  double sum_fo2 = 0, sum_fc2 = 0;
  int number = 0;
  for (std::string line; static_cast<int>(rows.size()) < count && std::getline(hkl, line);) {
    if (number++ % 39 != 0) continue;
    int h = 0, k = 0, l = 0;
    double fo2 = 0, sigma = 0;
    if (std::sscanf(line.c_str(), "%4d%4d%4d%8lf%8lf", &h, &k, &l, &fo2, &sigma) != 5 || (h == 0 && k == 0 && l == 0))
      continue;
    double magnitude = 0;
    match_test::calc_phase(s, h, k, l, &magnitude);
    const double st = monoclinic_sintl(sucrose_cell, h, k, l);
    const double fc = magnitude * std::exp(-3.0 * st * st);
    rows.push_back({h, k, l, fc * fc, fo2, sigma});
    sum_fo2 += fo2;
    sum_fc2 += fc * fc;
  }
  std::ofstream fcf(folder / "sucrose.fcf");
  fcf << "data_sucrose\n_shelx_refln_list_code          4\n_shelx_F_calc_maximum      99.99\n\n"
         "loop_\n _refln_index_h\n _refln_index_k\n _refln_index_l\n _refln_F_squared_calc\n"
         " _refln_F_squared_meas\n _refln_F_squared_sigma\n _refln_observed_status\n";
  char text[128];
  for (const Row& r : rows) {
    std::snprintf(text, sizeof text, "%4d%4d%4d%12.2f%12.2f%10.2f o\n", r.h, r.k, r.l, r.fc2 * sum_fo2 / sum_fc2, r.fo2,
                  r.sigma);
    fcf << text;
  }
  std::ofstream lst(folder / "shelxl.lst");
  lst << " \n    Refinement of sucrose\n \n"
         " WGHT    0.038800    0.014600\n \n"
         " Least-squares cycle   1  Maximum vector length =  511   Memory required = 4012 /   456998\n \n"
         " Total number of l.s. parameters =    224    Maximum vector length =  511    Memory required = 4012\n"
         " wR2 =  0.0741 before cycle   1 for   18544 data and    224 /    224 parameters\n";
}

}  // namespace orvex::test
