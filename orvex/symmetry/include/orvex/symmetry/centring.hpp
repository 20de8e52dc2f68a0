// The lattice-centring test: how many reflections each centring forbids, how strong they are, and the
// lattice type the data suggest.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "orvex/symmetry/assign_support.hpp"

namespace orvex {

// Columns of the table: P, A, B, C, I, F, R(obv), R(rev), All.
inline constexpr int lattice_column_count = 9;
extern const std::array<std::string_view, 8> LATTICE_TYPE_NAMES;  // "P     " ... "R(rev)", 6 characters each

struct LatticeExceptions {
  // By column 0..8; P (0) stays zero, All (8) counts every reflection.
  std::array<float, lattice_column_count> count{};
  std::array<float, lattice_column_count> strong{};  // with I > 3 sigma
  std::array<float, lattice_column_count> sum{};     // of I/sigma
  std::array<float, lattice_column_count> strong_sum{};
  std::array<float, lattice_column_count> mean{};  // sum / count (a count of 0 counts as 1)
  std::array<float, lattice_column_count> strong_mean{};
  int suggested = 0;  // column of the suggested type, 0 (P) to 7 (R(rev))
};

// Whether the lattice of a column (1 A to 7 R(rev); P forbids nothing) forbids the reflection h, k, l.
constexpr bool lattice_forbids(int column, int h, int k, int l) {
  const bool a = (k + l) % 2 != 0, b = (h + l) % 2 != 0, c = (h + k) % 2 != 0;
  switch (column) {
  case 1: return a;
  case 2: return b;
  case 3: return c;
  case 4: return (h + k + l) % 2 != 0;
  case 5: return a || b || c;
  case 6: return (-h + k + l) % 3 != 0;
  case 7: return (h - k + l) % 3 != 0;
  default: return false;
  }
}

// Counts the exceptions of every centring in one pass and suggests the type: from R(rev) back to A, the
// first whose forbidden reflections have a mean I/sigma below a tenth of the mean of all, or below 1.0 and
// below a third of the mean of the reflections it allows (weak data have every class below 1.0).
LatticeExceptions count_lattice_exceptions(const ReflectionSpan& reflections);

// The table lines: two empty lines, the title line, four lines of numbers and an empty line.
std::vector<std::string> lattice_exception_table(const LatticeExceptions& e);

// The suggested lattice letter ("P", "A", "B", "C", "I", "F" or "R"), kept until the next test; the LePage
// search reads it in automatic runs.
extern char SUGGESTED_LATTICE;

// LATTICE_EXCEPTIONS: the test on entries 1 to count of REFLECTION_LIST, the table to the job output window
// and, outside automatic runs, to the assignment listing; sets SUGGESTED_LATTICE. An empty list does
// nothing.
void LATTICE_EXCEPTIONS();
// The lattice step of the automatic run: the current reflection file read into REFLECTION_LIST (unless it
// holds that file unchanged), then LATTICE_EXCEPTIONS, whose suggestion LePage takes. Without reflections
// the suggestion is the model's lattice.
void automatic_lattice_test();
// The same on any reflections and destinations.
void lattice_exceptions(const ReflectionSpan& reflections, bool automatic, const AssignListing& out);

}  // namespace orvex
