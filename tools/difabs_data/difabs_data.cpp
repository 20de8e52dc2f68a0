/*
 * Simulates how a plate crystal weakens published intensities, and measures how well equivalent
 * reflections agree. One UB matrix supplies both the beams behind each transmission and the
 * orientation text, so the records and the two texts belong together. The agreement figure is
 * computed apart from this, on intensities listed in the same order as the indices.
 */
#include "difabs_data.hpp"

#include <cmath>
#include <cstdio>
#include <algorithm>
#include <fstream>
#include <map>
#include <tuple>
#include <numbers>
#include <stdexcept>

#include "xtalmath/unit_cell.hpp"

namespace difabs_data {

namespace {

xtalmath::Mat3 product(const xtalmath::Mat3& a, const xtalmath::Mat3& b) {
  xtalmath::Mat3 m{};
  // Matrices are stored column by column: row i, column j is at i + 3 * j.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) m[i + 3 * j] += a[i + 3 * k] * b[k + 3 * j];
  return m;
}

}  // namespace

DifabsData make_difabs_data(const xtalmath::UnitCell& cell, double wavelength, const std::filesystem::path& hkl,
                            const Options& options) {
  DifabsData data;
  data.wavelength = wavelength;
  // B: the reciprocal axes in the Cartesian frame (the transpose of the fractionalisation matrix).
  const xtalmath::Mat3& f = cell.fractionalisation(xtalmath::Axes::a_along_x);
  const xtalmath::Mat3 b{f[0], f[3], f[6], f[1], f[4], f[7], f[2], f[5], f[8]};
  const double ax = options.rotation_x * std::numbers::pi / 180, az = options.rotation_z * std::numbers::pi / 180;
  const xtalmath::Mat3 rx{1, 0, 0, 0, std::cos(ax), std::sin(ax), 0, -std::sin(ax), std::cos(ax)};
  const xtalmath::Mat3 rz{std::cos(az), std::sin(az), 0, -std::sin(az), std::cos(az), 0, 0, 0, 1};
  // The turn about x acts first, then the one about z; swapping them gives another orientation.
  data.ub = product(rz, product(rx, b));

  std::ifstream in(hkl);
  if (!in) throw std::runtime_error("cannot read " + hkl.string());
  std::string line;
  while (std::getline(in, line) && data.records.size() < options.max_reflections) {
    Record r;
    double f2 = 0, sigma = 0;
    if (std::sscanf(line.c_str(), "%4d%4d%4d%8lf%8lf", &r.h, &r.k, &r.l, &f2, &sigma) != 5) continue;
    if (r.h == 0 && r.k == 0 && r.l == 0) break;
    // Written as a negation so that a NaN sigma is dropped too. With sigma 10, an F^2 of 29 is cut
    // and 30 stays.
    if (!(sigma > 0) || f2 < 3 * sigma) continue;
    xtalmath::Vec3 incident{}, diffracted{};
    if (!psiscan_data::beams(data.ub, wavelength, r.h, r.k, r.l, 0, incident, diffracted)) continue;
    r.transmission = psiscan_data::plate_transmission(options.plate, incident, diffracted);
    r.fc2 = f2;
    // Scaling both keeps F^2/sigma: 100 and 4 at transmission 0.5 become 50 and 2.
    r.fo2 = f2 * r.transmission;
    r.sigma = sigma * r.transmission;
    data.records.push_back(r);
    char record[64];
    std::snprintf(record, sizeof record, "%4d%4d%4d%12.2f%12.2f%10.2f\n", r.h, r.k, r.l, r.fc2, r.fo2, r.sigma);
    data.ncf_text += record;
  }
  char text[160];
  std::snprintf(text, sizeof text, "%10.5f\n", wavelength);
  data.omx_text = text;
  // UB is stored by columns, so a row takes every third element.
  for (int i = 0; i < 3; ++i) {
    std::snprintf(text, sizeof text, "%12.8f%12.8f%12.8f\n", data.ub[i], data.ub[3 + i], data.ub[6 + i]);
    data.omx_text += text;
  }
  return data;
}

double r_int_2m(const std::vector<std::array<int, 3>>& hkl, const std::vector<double>& intensity) {
  std::map<std::tuple<int, int, int>, std::vector<double>> groups;
  for (std::size_t i = 0; i < hkl.size() && i < intensity.size(); ++i) {
    const auto [h, k, l] = hkl[i];
    // The largest of the four equivalents is the group's key: (-1,2,-3) and (1,-2,3) both go to
    // (1,2,3).
    groups[std::max({std::tuple{h, k, l}, std::tuple{-h, k, -l}, std::tuple{-h, -k, -l}, std::tuple{h, -k, l}})]
        .push_back(intensity[i]);
  }
  double num = 0, den = 0;
  for (const auto& [key, values] : groups) {
    // A lone measurement has no spread and would only enlarge the denominator.
    if (values.size() < 2) continue;
    double mean = 0;
    for (const double v : values) mean += v / static_cast<double>(values.size());
    // Values 90 and 110 have mean 100 and add 20 to num and 200 to den, giving 0.1.
    for (const double v : values) {
      num += std::abs(v - mean);
      den += v;
    }
  }
  return den > 0 ? num / den : 0;
}

double r_int_2m(const std::vector<Record>& records, const std::vector<double>& intensity) {
  std::vector<std::array<int, 3>> hkl;
  hkl.reserve(records.size());
  for (const Record& r : records) hkl.push_back({r.h, r.k, r.l});
  return r_int_2m(hkl, intensity);
}

}  // namespace difabs_data
