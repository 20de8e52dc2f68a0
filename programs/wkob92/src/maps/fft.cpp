#include "wkob92/fft.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <stdexcept>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// round_half_away(v * scale) of n values in place, four at a time where the processor has the registers:
// a map's millions of points are rounded without a branch each.
void round_scaled(float* values, std::size_t n, float scale) {
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128 s = _mm_set1_ps(scale), half = _mm_set1_ps(0.5f), minus_half = _mm_set1_ps(-0.5f),
               one = _mm_set1_ps(1.0f), whole = _mm_set1_ps(8388608.0f);
  const __m128 sign = _mm_castsi128_ps(_mm_set1_epi32(static_cast<int>(0x80000000u)));
  for (; i + 4 <= n; i += 4) {
    const __m128 v = _mm_mul_ps(_mm_loadu_ps(values + i), s);
    __m128 r = _mm_cvtepi32_ps(_mm_cvttps_epi32(v));
    const __m128 rest = _mm_sub_ps(v, r);
    r = _mm_add_ps(r, _mm_and_ps(_mm_cmpge_ps(rest, half), one));
    r = _mm_sub_ps(r, _mm_and_ps(_mm_cmple_ps(rest, minus_half), one));
    r = _mm_or_ps(_mm_andnot_ps(sign, r), _mm_and_ps(sign, v));  // the sign of v, also on a zero
    const __m128 small = _mm_cmplt_ps(_mm_andnot_ps(sign, v), whole);
    _mm_storeu_ps(values + i, _mm_or_ps(_mm_and_ps(small, r), _mm_andnot_ps(small, v)));
  }
#endif
  for (; i < n; ++i) values[i] = round_half_away(values[i] * scale);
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

namespace {

// x times w as the compiler's complex product forms it (xr wr - xi wi, xr wi + xi wr), without its
// check for infinities: the values of a map are finite.
inline cf mul(cf x, cf w) {
  return {x.real() * w.real() - x.imag() * w.imag(), x.real() * w.imag() + x.imag() * w.real()};
}

constexpr float s60 = 0.8660254037844386f;
constexpr float c72 = 0.30901699437494745f, s72 = 0.9510565162951535f;
constexpr float c144 = -0.8090169943749475f, s144 = 0.5877852522924731f;

// One stage of radix P: from x, s values a group, into y.
template <int P>
void stage(const cf* x, cf* y, int s, int m, const cf* w) {
  const std::ptrdiff_t is = static_cast<std::ptrdiff_t>(s) * m;
  for (int pp = 0; pp < m; ++pp, w += P - 1) {
    for (int q = 0; q < s; ++q) {
      const cf* in = x + q + s * pp;
      cf* out = y + q + s * P * pp;
      if constexpr (P == 2) {
        const cf a0 = in[0], a1 = in[is];
        out[0] = a0 + a1;
        out[s] = mul(a0 - a1, w[0]);
      } else if constexpr (P == 3) {
        const cf a0 = in[0], a1 = in[is], a2 = in[2 * is];
        const cf t = a1 + a2;
        const cf mid = a0 - 0.5f * t;
        const cf r = minus_i(s60 * (a1 - a2));
        out[0] = a0 + t;
        out[s] = mul(mid + r, w[0]);
        out[2 * s] = mul(mid - r, w[1]);
      } else if constexpr (P == 4) {
        const cf a0 = in[0], a1 = in[is], a2 = in[2 * is], a3 = in[3 * is];
        const cf e = a0 + a2, f = a0 - a2, g = a1 + a3, h = minus_i(a1 - a3);
        out[0] = e + g;
        out[s] = mul(f + h, w[0]);
        out[2 * s] = mul(e - g, w[1]);
        out[3 * s] = mul(f - h, w[2]);
      } else {
        const cf a0 = in[0], a1 = in[is], a2 = in[2 * is], a3 = in[3 * is], a4 = in[4 * is];
        const cf t1 = a1 + a4, t2 = a2 + a3, d1 = a1 - a4, d2 = a2 - a3;
        const cf m1 = a0 + c72 * t1 + c144 * t2, m2 = a0 + c144 * t1 + c72 * t2;
        const cf r1 = minus_i(s72 * d1 + s144 * d2), r2 = minus_i(s144 * d1 - s72 * d2);
        out[0] = a0 + t1 + t2;
        out[s] = mul(m1 + r1, w[0]);
        out[2 * s] = mul(m2 + r2, w[1]);
        out[3 * s] = mul(m2 - r2, w[2]);
        out[4 * s] = mul(m1 - r1, w[3]);
      }
    }
  }
}

}  // namespace

void FftPlan::transform(cf* data, std::ptrdiff_t stride) const {
  if (n_ == 1) return;
  for (int i = 0; i < n_; ++i) row_[static_cast<std::size_t>(i)] = data[i * stride];
  // Stockham's self-sorting arrangement: each stage reads one buffer and writes the other, and the
  // result comes out in natural order without a digit-reversal pass.
  cf* x = row_.data();
  cf* y = work_.data();
  int s = 1;
  for (const Stage& st : stages_) {
    const int m = st.span / st.radix;
    const cf* w = twiddles_.data() + st.twiddle;
    switch (st.radix) {
    case 2: stage<2>(x, y, s, m, w); break;
    case 3: stage<3>(x, y, s, m, w); break;
    case 4: stage<4>(x, y, s, m, w); break;
    default: stage<5>(x, y, s, m, w); break;
    }
    std::swap(x, y);
    s *= st.radix;
  }
  for (int i = 0; i < n_; ++i) data[i * stride] = x[i];
}

MapTransform::MapTransform(int nx, int ny, int nz) : x_(nx), y_(ny), z_(nz) {
  if (nz % 2 != 0) throw std::invalid_argument("the grid count along z must be even");
  column_.resize(static_cast<std::size_t>(nz));
}

void MapTransform::transform(std::span<const MapCoefficient> coefficients, DensityMap& map) {
  transform(coefficients, map, std::nullopt);
}

void MapTransform::transform_rounded(std::span<const MapCoefficient> coefficients, float scale, DensityMap& map) {
  transform(coefficients, map, scale);
}

void MapTransform::transform(std::span<const MapCoefficient> coefficients, DensityMap& map,
                             std::optional<float> rounding_scale) {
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
  // The coefficients plane by plane, in their order within a plane.
  plane_start_.assign(static_cast<std::size_t>(lmax + 2), 0);
  for (const MapCoefficient& c : coefficients) ++plane_start_[static_cast<std::size_t>(c.l + 1)];
  for (std::size_t l = 1; l < plane_start_.size(); ++l) plane_start_[l] += plane_start_[l - 1];
  by_plane_.resize(coefficients.size());
  {
    std::vector<std::size_t> next(plane_start_.begin(), plane_start_.end() - 1);
    for (std::size_t i = 0; i < coefficients.size(); ++i)
      by_plane_[next[static_cast<std::size_t>(coefficients[i].l)]++] = i;
  }
  const std::size_t plane = static_cast<std::size_t>(nx) * static_cast<std::size_t>(ny);
  planes_.resize(plane * static_cast<std::size_t>(lmax + 1));
  row_used_.resize(static_cast<std::size_t>(ny));
  const auto wrap = [](int i, int n) { return static_cast<std::size_t>(((i % n) + n) % n); };
  // Each plane is cleared, filled and transformed along x and y while it is in the cache; a row without
  // coefficients stays zero under the transform along x and is passed over.
  for (int l = 0; l <= lmax; ++l) {
    cf* base = planes_.data() + static_cast<std::size_t>(l) * plane;
    std::fill(base, base + plane, cf{});
    std::fill(row_used_.begin(), row_used_.end(), char{0});
    const std::size_t first = plane_start_[static_cast<std::size_t>(l)],
                      last = plane_start_[static_cast<std::size_t>(l) + 1];
    if (first == last) continue;
    for (std::size_t i = first; i < last; ++i) {
      const MapCoefficient& c = coefficients[by_plane_[i]];
      base[wrap(c.k, ny) * static_cast<std::size_t>(nx) + wrap(c.h, nx)] += cf{c.a, c.b};
      row_used_[wrap(c.k, ny)] = 1;
      // The l = 0 plane is completed here; the negative l are implied by the Hermitian columns along z.
      if (c.l == 0 && (c.h != 0 || c.k != 0)) {
        base[wrap(-c.k, ny) * static_cast<std::size_t>(nx) + wrap(-c.h, nx)] += cf{c.a, -c.b};
        row_used_[wrap(-c.k, ny)] = 1;
      }
    }
    for (int y = 0; y < ny; ++y)
      if (row_used_[static_cast<std::size_t>(y)])
        x_.transform(base + static_cast<std::size_t>(y) * static_cast<std::size_t>(nx), 1);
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
      if (rounding_scale) round_scaled(reinterpret_cast<float*>(column_.data()), 2 * column_.size(), *rounding_scale);
      for (int z = 0; z < nz; ++z) {
        map.values[map.index(x, y, z)] = column_[static_cast<std::size_t>(z)].real();
        if (pair) map.values[map.index(x + 1, y, z)] = column_[static_cast<std::size_t>(z)].imag();
      }
    }
}

void scale_and_round(DensityMap& map, float scale) { round_scaled(map.values.data(), map.values.size(), scale); }

}  // namespace wkob92
