// Model > REDUCE without its panel: every lattice vector of a cell up to a maximum length, sorted by
// length, the reduced primitive cell built from the shortest independent ones, and the listing reduce.lst.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "xtalmath/unit_cell.hpp"

namespace orvex {

inline constexpr int MAX_LATTICE_VECTORS = 2000;
inline constexpr int MAX_ANGLE_TABLE_VECTORS = 200;
inline constexpr double REDUX_LENGTH_INCREMENT = 5.0;

struct LatticeVector {
  std::array<int, 3> hkl{};
  double length = 0;
};

struct ReduxResult {
  std::string error;  // the cell was refused or the vectors were too many; the listing then stops early
  std::vector<LatticeVector> vectors;  // sorted by length
  bool reduced = false;
  std::array<std::array<int, 3>, 3> j{};  // rows: the starting-cell vectors that span the reduced cell
  xtalmath::UnitCell reduced_cell;
  bool delaunay = false;
  std::string listing;  // reduce.lst
};

// The default maximum vector length: the whole part of the longest edge plus 5 Å.
double default_max_vector_length(const std::array<double, 6>& cell);

// The starting cell of six panel values: angles above 1 are degrees, others cosines; a first value of 1
// or less makes all six a reciprocal cell. nullopt with `error` set for numbers that close no lattice.
std::optional<xtalmath::UnitCell> redux_starting_cell(const std::array<double, 6>& values, std::string& error);

// The whole listing of one run. A maximum length of magnitude 1e-35 or less takes the default.
ReduxResult reduce_cell(const std::array<double, 6>& values, double max_length);

// What the job asks: the cell, the maximum length and the print-angles flag; false for Cancel.
struct ReduxRequest {
  std::array<double, 6> cell{};  // the panel's six values, as typed (see redux_starting_cell)
  double max_length = 0;
  bool print_angles = false;
};
using ReduxPanel = std::function<bool(ReduxRequest& request)>;

// The cell the panel starts from: the model's, else the model of the instruction file, else the
// diffractometer's accurate cell.
xtalmath::UnitCell redux_default_cell();

// REDUX_MAIN: the job "REDUCE" with the panel `ask`, reduce.lst in the structure folder and its echo in
// "REDUCE - Output Window".
void run_redux_job(const ReduxPanel& ask);

}  // namespace orvex
