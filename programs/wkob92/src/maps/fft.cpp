#include "wkob92/fft.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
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

// One value of the transform at a time: element k of a buffer is the complex number k.
struct One {
  using V = cf;
  static V load(const cf* p, std::ptrdiff_t k) { return p[k]; }
  static void store(cf* p, std::ptrdiff_t k, V v) { p[k] = v; }
  static V add(V a, V b) { return a + b; }
  static V sub(V a, V b) { return a - b; }
  static V scale(float f, V a) { return f * a; }
  static V minus_i(V z) { return wkob92::minus_i(z); }
  static V mul(V x, cf w) { return wkob92::mul(x, w); }
};

#if defined(__SSE2__)
// Two transforms of one length worked together: element k of a buffer is the pair of complex numbers
// 2k, 2k + 1 (re, im, re, im), each lane worked with the very operations of One, in the same order.
struct Two {
  using V = __m128;
  static V load(const cf* p, std::ptrdiff_t k) { return _mm_loadu_ps(reinterpret_cast<const float*>(p + 2 * k)); }
  static void store(cf* p, std::ptrdiff_t k, V v) { _mm_storeu_ps(reinterpret_cast<float*>(p + 2 * k), v); }
  static V add(V a, V b) { return _mm_add_ps(a, b); }
  static V sub(V a, V b) { return _mm_sub_ps(a, b); }
  static V scale(float f, V a) { return _mm_mul_ps(_mm_set1_ps(f), a); }
  // (im, -re) of each number.
  static V minus_i(V z) {
    const __m128 swapped = _mm_shuffle_ps(z, z, _MM_SHUFFLE(2, 3, 0, 1));
    return _mm_xor_ps(swapped, _mm_castsi128_ps(_mm_set_epi32(std::numeric_limits<int>::min(), 0,
                                                              std::numeric_limits<int>::min(), 0)));
  }
  // (xr wr - xi wi, xi wr + xr wi): the difference as the sum with the product negated, the sum in the
  // other order, both exactly as One forms them.
  static V mul(V x, cf w) {
    const __m128 a = _mm_mul_ps(x, _mm_set1_ps(w.real()));
    const __m128 b = _mm_mul_ps(_mm_shuffle_ps(x, x, _MM_SHUFFLE(2, 3, 0, 1)), _mm_set1_ps(w.imag()));
    return _mm_add_ps(a, _mm_xor_ps(b, _mm_castsi128_ps(_mm_set_epi32(0, std::numeric_limits<int>::min(), 0,
                                                                      std::numeric_limits<int>::min()))));
  }
};
#endif

// One stage of radix P: from x, s values a group, into y.
template <int P, class L>
void stage(const cf* x, cf* y, int s, int m, const cf* w) {
  using V = typename L::V;
  const std::ptrdiff_t is = static_cast<std::ptrdiff_t>(s) * m;
  for (int pp = 0; pp < m; ++pp, w += P - 1) {
    for (int q = 0; q < s; ++q) {
      const std::ptrdiff_t in = q + s * pp, out = q + s * P * pp;
      const auto at = [&](int j) { return L::load(x, in + j * is); };
      const auto put = [&](int j, V v) { L::store(y, out + j * s, v); };
      if constexpr (P == 2) {
        const V a0 = at(0), a1 = at(1);
        put(0, L::add(a0, a1));
        put(1, L::mul(L::sub(a0, a1), w[0]));
      } else if constexpr (P == 3) {
        const V a0 = at(0), a1 = at(1), a2 = at(2);
        const V t = L::add(a1, a2);
        const V mid = L::sub(a0, L::scale(0.5f, t));
        const V r = L::minus_i(L::scale(s60, L::sub(a1, a2)));
        put(0, L::add(a0, t));
        put(1, L::mul(L::add(mid, r), w[0]));
        put(2, L::mul(L::sub(mid, r), w[1]));
      } else if constexpr (P == 4) {
        const V a0 = at(0), a1 = at(1), a2 = at(2), a3 = at(3);
        const V e = L::add(a0, a2), f = L::sub(a0, a2), g = L::add(a1, a3), h = L::minus_i(L::sub(a1, a3));
        put(0, L::add(e, g));
        put(1, L::mul(L::add(f, h), w[0]));
        put(2, L::mul(L::sub(e, g), w[1]));
        put(3, L::mul(L::sub(f, h), w[2]));
      } else {
        const V a0 = at(0), a1 = at(1), a2 = at(2), a3 = at(3), a4 = at(4);
        const V t1 = L::add(a1, a4), t2 = L::add(a2, a3), d1 = L::sub(a1, a4), d2 = L::sub(a2, a3);
        const V m1 = L::add(L::add(a0, L::scale(c72, t1)), L::scale(c144, t2));
        const V m2 = L::add(L::add(a0, L::scale(c144, t1)), L::scale(c72, t2));
        const V r1 = L::minus_i(L::add(L::scale(s72, d1), L::scale(s144, d2)));
        const V r2 = L::minus_i(L::sub(L::scale(s144, d1), L::scale(s72, d2)));
        put(0, L::add(L::add(a0, t1), t2));
        put(1, L::mul(L::add(m1, r1), w[0]));
        put(2, L::mul(L::add(m2, r2), w[1]));
        put(3, L::mul(L::sub(m2, r2), w[2]));
        put(4, L::mul(L::sub(m1, r1), w[3]));
      }
    }
  }
}

// The stages of a plan from x (ping-ponging with y); returns the buffer holding the result.
template <class L>
cf* run_stages(const std::vector<FftPlan::Stage>& stages, const cf* twiddles, cf* x, cf* y) {
  int s = 1;
  for (const FftPlan::Stage& st : stages) {
    const int m = st.span / st.radix;
    const cf* w = twiddles + st.twiddle;
    switch (st.radix) {
    case 2: stage<2, L>(x, y, s, m, w); break;
    case 3: stage<3, L>(x, y, s, m, w); break;
    case 4: stage<4, L>(x, y, s, m, w); break;
    default: stage<5, L>(x, y, s, m, w); break;
    }
    std::swap(x, y);
    s *= st.radix;
  }
  return x;
}

}  // namespace

void FftPlan::transform(cf* data, std::ptrdiff_t stride) const {
  if (n_ == 1) return;
  for (int i = 0; i < n_; ++i) row_[static_cast<std::size_t>(i)] = data[i * stride];
  // Stockham's self-sorting arrangement: each stage reads one buffer and writes the other, and the
  // result comes out in natural order without a digit-reversal pass.
  const cf* x = run_stages<One>(stages_, twiddles_.data(), row_.data(), work_.data());
  for (int i = 0; i < n_; ++i) data[i * stride] = x[i];
}

void FftPlan::transform_pair(cf* a, cf* b, std::ptrdiff_t stride) const {
#if defined(__SSE2__)
  if (n_ == 1) return;
  pair_row_.resize(2 * static_cast<std::size_t>(n_));
  pair_work_.resize(2 * static_cast<std::size_t>(n_));
  for (int i = 0; i < n_; ++i) {
    pair_row_[2 * static_cast<std::size_t>(i)] = a[i * stride];
    pair_row_[2 * static_cast<std::size_t>(i) + 1] = b[i * stride];
  }
  const cf* x = run_stages<Two>(stages_, twiddles_.data(), pair_row_.data(), pair_work_.data());
  for (int i = 0; i < n_; ++i) {
    a[i * stride] = x[2 * static_cast<std::size_t>(i)];
    b[i * stride] = x[2 * static_cast<std::size_t>(i) + 1];
  }
#else
  transform(a, stride);
  transform(b, stride);
#endif
}

MapTransform::MapTransform(int nx, int ny, int nz) : x_(nx), y_(ny), z_(nz) {
  if (nz % 2 != 0) throw std::invalid_argument("the grid count along z must be even");
  column_.resize(2 * static_cast<std::size_t>(nz));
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
    // Rows and then columns two at a time.
    cf* waiting = nullptr;
    for (int y = 0; y < ny; ++y) {
      if (!row_used_[static_cast<std::size_t>(y)]) continue;
      cf* row = base + static_cast<std::size_t>(y) * static_cast<std::size_t>(nx);
      if (waiting == nullptr) {
        waiting = row;
      } else {
        x_.transform_pair(waiting, row, 1);
        waiting = nullptr;
      }
    }
    if (waiting != nullptr) x_.transform(waiting, 1);
    int x = 0;
    for (; x + 1 < nx; x += 2) y_.transform_pair(base + x, base + x + 1, nx);
    if (x < nx) y_.transform(base + x, nx);
  }
  map.nx = nx;
  map.ny = ny;
  map.nz = nz;
  // Every point is written below: a map kept from an earlier cycle is not cleared first.
  map.values.resize(plane * static_cast<std::size_t>(nz));
  // Two real columns in one complex column: with G1 and G2 Hermitian along l, the transform of G1 + iG2
  // is rho1 + i rho2. Two such columns are transformed at a time.
  const auto gather = [&](int y, int x, cf* column) {
    std::fill(column, column + nz, cf{});
    const bool pair = x + 1 < nx;
    for (int l = 0; l <= lmax; ++l) {
      const std::size_t at1 = static_cast<std::size_t>(l) * plane +
                              static_cast<std::size_t>(y) * static_cast<std::size_t>(nx) + static_cast<std::size_t>(x);
      const cf g1 = planes_[at1];
      const cf g2 = pair ? planes_[at1 + 1] : cf{};
      column[l] = g1 + cf{-g2.imag(), g2.real()};
      if (l > 0) column[nz - l] = std::conj(g1) + cf{g2.imag(), g2.real()};
    }
  };
  const auto scatter = [&](int y, int x, cf* column) {
    if (rounding_scale)
      round_scaled(reinterpret_cast<float*>(column), 2 * static_cast<std::size_t>(nz), *rounding_scale);
    const bool pair = x + 1 < nx;
    for (int z = 0; z < nz; ++z) {
      map.values[map.index(x, y, z)] = column[z].real();
      if (pair) map.values[map.index(x + 1, y, z)] = column[z].imag();
    }
  };
  column_.resize(2 * static_cast<std::size_t>(nz));
  cf* first_column = column_.data();
  cf* second_column = column_.data() + nz;
  for (int y = 0; y < ny; ++y) {
    int x = 0;
    for (; x + 2 < nx; x += 4) {
      gather(y, x, first_column);
      gather(y, x + 2, second_column);
      z_.transform_pair(first_column, second_column, 1);
      scatter(y, x, first_column);
      scatter(y, x + 2, second_column);
    }
    if (x < nx) {
      gather(y, x, first_column);
      z_.transform(first_column, 1);
      scatter(y, x, first_column);
    }
  }
}

void scale_and_round(DensityMap& map, float scale) { round_scaled(map.values.data(), map.values.size(), scale); }

}  // namespace wkob92
