// SMART-SAINT .raw files for the tests: records in the SAINT column layout made from the published sucrose
// reflections, with the frame and the exposure time in their places and made-up values in the columns that
// the import reads past.
#pragma once

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "estats_project_fixture.hpp"
#include "orvex_test/test_data.hpp"

namespace orvex::test {

// One .raw line in (3I4,2F8.0,I4,6F8.5,1X,A2,2F7.2,F8.2,2F7.2,F8.2,F6.3,F5.2,3F7.2,I2,I5,I9,I7,F7.2,I4,
// F6.3,I11,I3).
inline std::string saint_raw_line(int h, int k, int l, double i, double s, int batch, const std::array<double, 6>& d,
                                  double frame, double time) {
  char text[400];
  std::snprintf(text, sizeof text,
                "%4d%4d%4d%8.1f%8.2f%4d%8.5f%8.5f%8.5f%8.5f%8.5f%8.5f %2s%7.2f%7.2f%8.2f%7.2f%7.2f%8.2f%6.3f%5.2f"
                "%7.2f%7.2f%7.2f%2d%5d%9d%7d%7.2f%4d%6.3f%11d%3d",
                h, k, l, i, s, batch, d[0], d[1], d[2], d[3], d[4], d[5], "AB", 512.25, 498.5, frame, 1.5, 2.5, -20.0,
                0.123, 1.5, time, 3.25, 4.5, 1, 12345, 123456789, 1234567, 0.5, 12, 0.987, 1234567890, 7);
  return text;
}

inline constexpr std::array<double, 6> saint_cosines{-0.61232, 0.24913, -0.38921, 0.80011, 0.71235, -0.54011};
inline constexpr std::array<double, 6> saint_no_cosines{};

// Writes `file` with the n sucrose reflections from record `first` of the published file, the j-th at
// frame j and time start + step x j hours; returns their SHELX records (3I4,2F8.2,I4) as the source has them.
inline std::vector<std::string> write_sucrose_raw(const std::filesystem::path& file, std::size_t first, std::size_t n,
                                                  double start, double step, const std::array<double, 6>& cosines) {
  static const std::vector<std::string> hkl =
      text_lines(orvex_test::read_file(orvex_test::structure_file("sucrose", "hkl")));
  std::vector<std::string> source;
  std::ofstream out(file);
  for (std::size_t j = 0; j < n; ++j) {
    const std::string& s = hkl.at(first + j);
    out << saint_raw_line(std::stoi(s.substr(0, 4)), std::stoi(s.substr(4, 4)), std::stoi(s.substr(8, 4)),
                          std::stod(s.substr(12, 8)), std::stod(s.substr(20, 8)), std::stoi(s.substr(28, 4)), cosines,
                          static_cast<double>(j), start + step * static_cast<double>(j))
        << "\n";
    source.push_back(s);
  }
  return source;
}

}  // namespace orvex::test
