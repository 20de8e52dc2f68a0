// What the import tests read back and expect: the records of a SHELX reflection file, and the direction
// cosines of a reflection.
//
// The direction cosines that the import tests expect of a reflection, worked out apart from the generator of
// the import files: the generator turns the crystal by a rotation matrix, this by the geometry of the plane in
// which that rotation lies.
#pragma once

#include <array>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <cmath>
#include <utility>

#include "import_files.hpp"
#include "orvex/reflections/hkl_records.hpp"
#include "xtalmath/api.hpp"

namespace orvex::test {

using xtalmath::Vec3;

// The records up to the end record, cosines included; every line must read.
inline std::vector<HklRecord> read_records(const std::filesystem::path& file) {
  HklReadOptions options;
  options.fields = HklFields::cosines;
  std::vector<HklRecord> out;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    HklRecord r;
    EXPECT_TRUE(read_hkl_record(line, r, options)) << file << ": " << line;
    if (r.is_end()) break;
    out.push_back(r);
  }
  return out;
}

// The beams of h for a crystal turned the least way onto the Ewald sphere, beam along +x: in the crystal's
// frame the incident beam lies in the plane of r = UB h and the laboratory x axis, at 90 + theta from r.
inline std::pair<Vec3, Vec3> expected_cosines(const xtalmath::Mat3& ub, double lambda, int h, int k, int l) {
  Vec3 r{};
  for (int i = 1; i <= 3; ++i)
    r[i - 1] = xtalmath::el(ub, i, 1) * h + xtalmath::el(ub, i, 2) * k + xtalmath::el(ub, i, 3) * l;
  const double length = std::hypot(r[0], r[1], r[2]);
  const Vec3 rhat{r[0] / length, r[1] / length, r[2] / length};
  Vec3 e{1 - rhat[0] * rhat[0], -rhat[0] * rhat[1], -rhat[0] * rhat[2]};  // x minus its part along r
  const double el = std::hypot(e[0], e[1], e[2]);
  for (auto& x : e) x /= el;
  const double beta = std::acos(-lambda * length / 2);  // 90 degrees + theta
  Vec3 incident{}, diffracted{};
  for (int i = 0; i < 3; ++i) {
    incident[i] = std::cos(beta) * rhat[i] + std::sin(beta) * e[i];
    diffracted[i] = incident[i] + lambda * r[i];
  }
  Vec3 c0{}, c1{};
  for (int j = 0; j < 3; ++j) {
    const double* column = &ub[static_cast<std::size_t>(3 * j)];
    const double axis = std::hypot(column[0], column[1], column[2]);
    c0[j] = -(incident[0] * column[0] + incident[1] * column[1] + incident[2] * column[2]) / axis;
    c1[j] = (diffracted[0] * column[0] + diffracted[1] * column[1] + diffracted[2] * column[2]) / axis;
  }
  return {c0, c1};
}

}  // namespace orvex::test
