// Diffraction data computed from a model: a few light atoms in general positions of a space group, |F|^2 with
// the International Tables form factors (gemmi's structure factors) for every reflection of the full sphere to
// a resolution. A systematically absent reflection has no intensity at all; every reflection is measured with
// Gaussian noise whose sigma follows counting statistics over a background, scaled so that the reflections
// that exist reach a chosen mean I/sigma. Negative measured intensities are kept, as a data reduction writes
// them. The data stand in for a real unmerged data set whose space group is known.
#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <vector>

namespace assign_data {

struct Model {
  std::string group;           // a name gemmi knows: "P 1 21/c 1", "R -3 c:H"
  std::array<double, 6> cell;  // a, b, c (Å), alpha, beta, gamma (degrees)
  int atoms = 6;               // independent atoms in general positions
  double mean_isigma = 20;     // of the reflections that exist
  unsigned seed = 1;
  double dmin = 0.85;     // resolution (Å)
  bool merged = false;    // one reflection per group of equivalents (the reciprocal asymmetric unit)
  bool no_axial = false;  // the h00, 0k0 and 00l rows left out, as a detector may miss them
};

struct Reflection {
  int h, k, l;
  double intensity, sigma;
  bool absent;  // forbidden by the group
};

struct Data {
  std::vector<Reflection> reflections;
  int absent = 0;          // reflections that the group forbids
  double mean_isigma = 0;  // measured, over the reflections that exist
};

// Throws std::invalid_argument for a group gemmi does not know or a cell that closes no lattice.
Data compute(const Model& m);

// The SHELX lattice number (LATT, positive) of the group's centring: 1 P, 2 I, 3 R (obverse), 4 F, 5 A, 6 B,
// 7 C.
int shelx_lattice(const Model& m);

// The reflection file, (3I4,2F8.2) records and the 0 0 0 end record. Throws std::runtime_error when a value
// does not fit its field or the file cannot be written.
void write_hkl(const std::filesystem::path& file, const Data& d);

// The instruction file a user has before the space group is known: the cell and its lattice centring from
// the indexing, no other symmetry, the contents.
void write_instructions(const std::filesystem::path& file, const Model& m);

}  // namespace assign_data
