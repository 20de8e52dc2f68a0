// The HKLF 5 twin reflection file made from an HKLF 4 file and one twin law: each reflection whose
// twin-related point falls on a reciprocal-lattice point is written as a group of two components
// (the twin indices with -2, then its own with 1), one far from any point alone with 1, and one in
// between left out.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "twinwriter/twin_laws.hpp"

namespace twinwriter {

enum class Discriminator {
  index_delta,     // distance of T h from the nearest whole indices, in index units
  vector_angle,    // angle between T h and the nearest lattice vector, in degrees
  stol_difference  // 100 |sin(theta)/lambda (T h) - sin(theta)/lambda (nearest)|
};

struct Hklf5Settings {
  Mat3f twin{};    // h' = T h
  Mat3f g_star{};  // reciprocal metric tensor of the cell
  LatticeType lattice = 1;
  float r1 = 0.15f;  // full overlap at df <= R1
  float r2 = 0.15f;  // partial overlap for R1 < df < R2 (left out)
  Discriminator discriminator = Discriminator::index_delta;
};

struct Hklf5Counts {
  long read = 0;
  long written = 0;
  long omitted = 0;
  // Records left out because they cannot be used (a line that does not read, an index, I or sigma that
  // is no number or that no record's columns hold): their count, and the first ten named with file and
  // line followed by the count line, for the summary the user sees.
  long refused = 0;
  std::vector<std::string> left_out;
};

// Streams `input` once into `output`, which is replaced as a whole only when the run completes.
// nullopt (with the reason in *why when given) when the input cannot be opened, the output cannot
// be made, or both name the same file: the reflections are never written over. A record that cannot be
// used is left out, named and counted, and the reading goes on to the end record; blank lines are passed
// over. What follows the end record goes after the output's own end record byte for byte. Also nullopt,
// with the output left as it was, when the input holds no usable reflection record (*why then names the
// records left out), a record whose twin component the record cannot carry (*why names that line), or twin
// components already (an HKLF 5 file; *why names its first).
std::optional<Hklf5Counts> write_hklf5(const std::filesystem::path& input, const std::filesystem::path& output,
                                       const Hklf5Settings& settings, std::string* why = nullptr);

// True when the whole numbers nearest to h, k, l are absent for the lattice centring.
bool lattice_absent(float h, float k, float l, LatticeType lattice);

// sin(theta)/lambda = sqrt(x G* x) / 2, for whole and non-whole indices alike.
float sin_theta_over_lambda(const Vec3f& x, const Mat3f& g_star);

}  // namespace twinwriter
