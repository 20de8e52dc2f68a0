#include "wkob92/fft.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <stdexcept>

namespace wkob92 {

namespace {

using cf = std::complex<float>;

// -i z
inline cf minus_i(cf z) { return {z.imag(), -z.real()}; }

std::vector<int> radices(int n) {
  std::vector<int> r;
  while (n % 4 == 0) {
    r.push_back(4);
    n /= 4;
  }
  while (n % 2 == 0) {
    r.push_back(2);
    n /= 2;
  }
  while (n % 3 == 0) {
    r.push_back(3);
    n /= 3;
  }
  while (n % 5 == 0) {
    r.push_back(5);
    n /= 5;
  }
  if (n != 1) throw std::invalid_argument("transform length " + std::to_string(n) + " has a factor above 5");
  return r;
}

}  // namespace

bool fft_length_ok(int n) {
  if (n <= 0) return false;
  for (int f : {2, 3, 5})
    while (n % f == 0) n /= f;
  return n == 1;
}

FftPlan::FftPlan(int n) : n_(n) {
  if (n <= 0) throw std::invalid_argument("transform length must be positive");
  int span = n;
  for (int p : radices(n)) {
    Stage st{p, span, twiddles_.size()};
    const int m = span / p;
    // Decimation in frequency: after the small transform, output u of group pp turns by w^(pp u).
    for (int pp = 0; pp < m; ++pp)
      for (int u = 1; u < p; ++u) {
        const double angle = -2.0 * std::numbers::pi * static_cast<double>(pp) * u / span;
        twiddles_.emplace_back(static_cast<float>(std::cos(angle)), static_cast<float>(std::sin(angle)));
      }
    stages_.push_back(st);
    span = m;
  }
  row_.resize(static_cast<std::size_t>(n));
  work_.resize(static_cast<std::size_t>(n));
}

void FftPlan::transform(cf* data, std::ptrdiff_t stride) const {
  if (n_ == 1) return;
  for (int i = 0; i < n_; ++i) row_[static_cast<std::size_t>(i)] = data[i * stride];
  // Stockham's self-sorting arrangement: each stage reads one buffer and writes the other, and the
  // result comes out in natural order without a digit-reversal pass.
  cf* x = row_.data();
  cf* y = work_.data();
  int s = 1;
  constexpr float s60 = 0.8660254037844386f;
  constexpr float c72 = 0.30901699437494745f, s72 = 0.9510565162951535f;
  constexpr float c144 = -0.8090169943749475f, s144 = 0.5877852522924731f;
  for (const Stage& st : stages_) {
    const int p = st.radix;
    const int m = st.span / p;
    const cf* w = twiddles_.data() + st.twiddle;
    for (int pp = 0; pp < m; ++pp, w += p - 1) {
      for (int q = 0; q < s; ++q) {
        const cf* in = x + q + s * pp;
        cf* out = y + q + s * p * pp;
        const std::ptrdiff_t is = static_cast<std::ptrdiff_t>(s) * m;
        switch (p) {
        case 2: {
          const cf a0 = in[0], a1 = in[is];
          out[0] = a0 + a1;
          out[s] = (a0 - a1) * w[0];
          break;
        }
        case 3: {
          const cf a0 = in[0], a1 = in[is], a2 = in[2 * is];
          const cf t = a1 + a2;
          const cf mid = a0 - 0.5f * t;
          const cf r = minus_i(s60 * (a1 - a2));
          out[0] = a0 + t;
          out[s] = (mid + r) * w[0];
          out[2 * s] = (mid - r) * w[1];
          break;
        }
        case 4: {
          const cf a0 = in[0], a1 = in[is], a2 = in[2 * is], a3 = in[3 * is];
          const cf e = a0 + a2, f = a0 - a2, g = a1 + a3, h = minus_i(a1 - a3);
          out[0] = e + g;
          out[s] = (f + h) * w[0];
          out[2 * s] = (e - g) * w[1];
          out[3 * s] = (f - h) * w[2];
          break;
        }
        default: {  // 5
          const cf a0 = in[0], a1 = in[is], a2 = in[2 * is], a3 = in[3 * is], a4 = in[4 * is];
          const cf t1 = a1 + a4, t2 = a2 + a3, d1 = a1 - a4, d2 = a2 - a3;
          const cf m1 = a0 + c72 * t1 + c144 * t2, m2 = a0 + c144 * t1 + c72 * t2;
          const cf r1 = minus_i(s72 * d1 + s144 * d2), r2 = minus_i(s144 * d1 - s72 * d2);
          out[0] = a0 + t1 + t2;
          out[s] = (m1 + r1) * w[0];
          out[2 * s] = (m2 + r2) * w[1];
          out[3 * s] = (m2 - r2) * w[2];
          out[4 * s] = (m1 - r1) * w[3];
          break;
        }
        }
      }
    }
    std::swap(x, y);
    s *= p;
  }
  for (int i = 0; i < n_; ++i) data[i * stride] = x[i];
}

MapTransform::MapTransform(int nx, int ny, int nz) : x_(nx), y_(ny), z_(nz) {
  if (nz % 2 != 0) throw std::invalid_argument("the grid count along z must be even");
  column_.resize(static_cast<std::size_t>(nz));
}

void MapTransform::transform(std::span<const MapCoefficient> coefficients, DensityMap& map) {
  const int nx = x_.size(), ny = y_.size(), nz = z_.size();
  int lmax = 0;
  for (const MapCoefficient& c : coefficients) {
    const bool in_hemisphere = c.l > 0 || (c.l == 0 && (c.h > 0 || (c.h == 0 && c.k >= 0)));
    // 2|h| < n keeps h and -h apart on the grid; l < nz/2 keeps the z columns Hermitian.
    const bool resolved = 2 * std::abs(c.h) < nx && 2 * std::abs(c.k) < ny && 2 * c.l < nz;
    if (!in_hemisphere || !resolved)
      throw std::invalid_argument("coefficient " + std::to_string(c.h) + " " + std::to_string(c.k) + " " +
                                  std::to_string(c.l) + " lies outside the hemisphere of the grid");
    lmax = std::max(lmax, c.l);
  }
  const std::size_t plane = static_cast<std::size_t>(nx) * static_cast<std::size_t>(ny);
  planes_.assign(plane * static_cast<std::size_t>(lmax + 1), cf{});
  const auto at = [&](int h, int k, int l) -> cf& {
    return planes_[static_cast<std::size_t>(l) * plane +
                   static_cast<std::size_t>(((k % ny) + ny) % ny) * static_cast<std::size_t>(nx) +
                   static_cast<std::size_t>(((h % nx) + nx) % nx)];
  };
  for (const MapCoefficient& c : coefficients) {
    at(c.h, c.k, c.l) += cf{c.a, c.b};
    // The l = 0 plane is completed here; the negative l are implied by the Hermitian columns along z.
    if (c.l == 0 && (c.h != 0 || c.k != 0)) at(-c.h, -c.k, 0) += cf{c.a, -c.b};
  }
  for (int l = 0; l <= lmax; ++l) {
    cf* base = planes_.data() + static_cast<std::size_t>(l) * plane;
    for (int y = 0; y < ny; ++y) x_.transform(base + static_cast<std::size_t>(y) * static_cast<std::size_t>(nx), 1);
    for (int x = 0; x < nx; ++x) y_.transform(base + x, nx);
  }
  map.nx = nx;
  map.ny = ny;
  map.nz = nz;
  // Every point is written below: a map kept from an earlier cycle is not cleared first.
  map.values.resize(plane * static_cast<std::size_t>(nz));
  // Two real columns at once: with G1 and G2 Hermitian along l, the transform of G1 + iG2 is
  // rho1 + i rho2.
  for (int y = 0; y < ny; ++y)
    for (int x = 0; x < nx; x += 2) {
      const bool pair = x + 1 < nx;
      std::fill(column_.begin(), column_.end(), cf{});
      for (int l = 0; l <= lmax; ++l) {
        const std::size_t at1 = static_cast<std::size_t>(l) * plane +
                                static_cast<std::size_t>(y) * static_cast<std::size_t>(nx) +
                                static_cast<std::size_t>(x);
        const cf g1 = planes_[at1];
        const cf g2 = pair ? planes_[at1 + 1] : cf{};
        column_[static_cast<std::size_t>(l)] = g1 + cf{-g2.imag(), g2.real()};
        if (l > 0) column_[static_cast<std::size_t>(nz - l)] = std::conj(g1) + cf{g2.imag(), g2.real()};
      }
      z_.transform(column_.data(), 1);
      for (int z = 0; z < nz; ++z) {
        map.values[map.index(x, y, z)] = column_[static_cast<std::size_t>(z)].real();
        if (pair) map.values[map.index(x + 1, y, z)] = column_[static_cast<std::size_t>(z)].imag();
      }
    }
}

void scale_and_round(DensityMap& map, float scale) {
  for (float& v : map.values) v = round_half_away(v * scale);
}

}  // namespace wkob92
