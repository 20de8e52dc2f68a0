// The crystallographic Fourier transform: structure-factor coefficients of one hemisphere of reciprocal
// space become a real map on a grid of the unit cell,
//   rho(x, y, z) = sum over the full sphere of (A + iB) exp(-2 pi i (hx + ky + lz)),
// the other hemisphere supplied by Friedel's law. Grid counts may hold the factors 2, 3 and 5 only.
#pragma once

#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace wkob92 {

// True when n > 0 has no prime factor above 5.
bool fft_length_ok(int n);

// One complex transform length, X(m) = sum_j x(j) exp(-2 pi i jm / N), unnormalised. The plan keeps its
// twiddle factors and its work row, so transforming many rows allocates nothing.
class FftPlan {
 public:
  explicit FftPlan(int n);  // throws std::invalid_argument for a length with a factor above 5
  int size() const { return n_; }
  // In place on n values spaced `stride` apart.
  void transform(std::complex<float>* data, std::ptrdiff_t stride = 1) const;
  // Two sequences at once, each transformed exactly as transform() would.
  void transform_pair(std::complex<float>* a, std::complex<float>* b, std::ptrdiff_t stride = 1) const;

  // One pass of the transform: a radix, the length still to be split, its first twiddle factor.
  struct Stage {
    int radix = 0;
    int span = 0;
    std::size_t twiddle = 0;
  };

 private:
  int n_ = 0;
  std::vector<Stage> stages_;
  std::vector<std::complex<float>> twiddles_;
  mutable std::vector<std::complex<float>> row_, work_;
  mutable std::vector<std::complex<float>> pair_row_, pair_work_;  // two sequences interleaved
};

// A coefficient of the hemisphere l > 0, or l = 0 with h > 0, or h = l = 0 with k >= 0.
struct MapCoefficient {
  int h = 0, k = 0, l = 0;
  float a = 0.0f, b = 0.0f;
};

// A map over the unit cell, x running fastest, then y, then z.
struct DensityMap {
  int nx = 0, ny = 0, nz = 0;
  std::vector<float> values;
  std::size_t index(int x, int y, int z) const {
    return static_cast<std::size_t>(x) +
           static_cast<std::size_t>(nx) *
               (static_cast<std::size_t>(y) + static_cast<std::size_t>(ny) * static_cast<std::size_t>(z));
  }
  float at(int x, int y, int z) const { return values[index(x, y, z)]; }
  // With wrap-around: any integer grid coordinates.
  float periodic(int x, int y, int z) const {
    return at(((x % nx) + nx) % nx, ((y % ny) + ny) % ny, ((z % nz) + nz) % nz);
  }
};

// The transform for one grid; kept across map cycles, it reuses its arrays.
class MapTransform {
 public:
  MapTransform(int nx, int ny, int nz);  // throws std::invalid_argument for an odd nz or a bad factor
  // The map of the coefficients. Every coefficient must lie in the hemisphere and inside the grid's
  // resolution (|h| < nx/2 and so on, l < nz/2); otherwise std::invalid_argument names it.
  void transform(std::span<const MapCoefficient> coefficients, DensityMap& map);
  // The same map, each value scaled and rounded as it is stored: what scale_and_round leaves, in one pass.
  void transform_rounded(std::span<const MapCoefficient> coefficients, float scale, DensityMap& map);
  int nx() const { return x_.size(); }
  int ny() const { return y_.size(); }
  int nz() const { return z_.size(); }

 private:
  void transform(std::span<const MapCoefficient> coefficients, DensityMap& map, std::optional<float> rounding_scale);

  FftPlan x_, y_, z_;
  std::vector<std::complex<float>> planes_;  // (l, y, x), x fastest, l = 0 .. highest l
  std::vector<std::complex<float>> column_;  // two z columns, each a pair of real columns
  std::vector<std::size_t> plane_start_;     // the coefficients of plane l: by_plane_[start[l] .. start[l + 1])
  std::vector<std::size_t> by_plane_;
  std::vector<char> row_used_;  // per row of the plane being made: whether a coefficient lies on it
};

// std::round of a float (half away from zero, the sign of a zero kept) without a library call, for the
// loops over every point of a map.
inline float round_half_away(float v) {
  if (!(std::fabs(v) < 8388608.0f)) return v;  // whole already, or not a number
  float r = static_cast<float>(static_cast<std::int32_t>(v));
  const float rest = v - r;  // exact: the fraction of a float
  if (rest >= 0.5f) r += 1.0f;
  if (rest <= -0.5f) r -= 1.0f;
  return std::copysign(r, v);
}

// The map values scaled and rounded half away from zero, as the peak search reads them.
void scale_and_round(DensityMap& map, float scale);

}  // namespace wkob92
