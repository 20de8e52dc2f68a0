// Reflections of a published structure as a CAD4 measures them from an absorbing plate crystal in
// bisecting geometry (psi 0): each intensity and its sigma times the plate's transmission for the
// reflection's beams (Gaussian integration over the plate), with the published, unabsorbed F^2 as the
// refined model's Fc^2. Records of the LIST 4 structure factors: h, k, l, Fc^2, Fo^2, sigma(Fo^2).
#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "psiscan_data.hpp"
#include "xtalmath/unit_cell.hpp"

namespace difabs_data {

struct Record {
  int h = 0, k = 0, l = 0;
  double fc2 = 0, fo2 = 0, sigma = 0;  // fo2 and sigma absorbed
  double transmission = 1;
};

struct Options {
  psiscan_data::Plate plate{{0.03, 0.2, 0.15}, 2.0, 8};
  double rotation_x = 20, rotation_z = 35;  // degrees: the crystal's turn on the phi axis
  std::size_t max_reflections = 4000;       // of the published file, after the 3 sigma cut
};

struct DifabsData {
  xtalmath::Mat3 ub{};  // column by column
  double wavelength = 0.71073;
  std::vector<Record> records;
  std::string ncf_text;  // 3I4, 2F12.2, F10.2
  std::string omx_text;  // the wavelength, then UB row by row
};

// The cell a, b, c, alpha, beta, gamma and the published HKLF 4 file. Throws std::runtime_error when the
// file cannot be read.
DifabsData make_difabs_data(const xtalmath::UnitCell& cell, double wavelength, const std::filesystem::path& hkl,
                            const Options& options = {});

// R(int) on intensities over the equivalents of Laue class 2/m (b unique): sum |I - <I>| / sum I over the
// groups of two or more; the figure the corrections must bring back to that of the unabsorbed data.
double r_int_2m(const std::vector<std::array<int, 3>>& hkl, const std::vector<double>& intensity);
// The same over the records' indices.
double r_int_2m(const std::vector<Record>& records, const std::vector<double>& intensity);

}  // namespace difabs_data
