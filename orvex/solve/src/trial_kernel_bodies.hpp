// The kernels of kernels_vector.cpp, which includes this file once for each instruction set it builds them
// for, each time inside a namespace of its own and under that instruction set: no include guard. The vectors
// of the relation kernels hold ORVEX_KERNEL_LANES trials, 16 where the instruction set has 64-byte vectors
// (whose intrinsics the file then uses), else 8. Each element is computed by the same operations in the same
// order whatever the instruction set.

constexpr int LANES = ORVEX_KERNEL_LANES;

// |a| with the sign of b (b = 0 counts as positive).
inline float sign_of(float a, float b) noexcept { return b >= 0.0f ? std::fabs(a) : -std::fabs(a); }

// One step of a trial's multiplicative generator n <- 5n mod 2^21 on odd n, held as n / 2^21.
inline float advance(float r) noexcept {
  const float n = std::trunc(1048576.0f * r + 0.3f);
  const float y = 5.0f * (2.0f * n + 1.0f) / 2097152.0f;
  return y - std::trunc(y);
}

// x modulo 0.002f, exactly as the remainder function gives it, for x in [0, 1] without a library call:
// the whole part n of x / 0.002f is below 501, so n times the divisor (at most 33 significant bits) and
// x less that multiple are exact in double; one step mends a quotient rounded across a whole number.
inline float remainder_in_range(float x) noexcept {
  constexpr double d = 0.002f;
  const double v = x;
  double rem = v - std::floor(v / d) * d;
  if (rem < 0.0)
    rem += d;
  else if (rem >= d)
    rem -= d;
  return static_cast<float>(rem);
}

inline float draw_remainder(float x) noexcept {
  if (!(x >= 0.0f && x <= 1.0f)) return std::fmod(x, 0.002f);
  return remainder_in_range(x);
}

// The natural logarithm of x in [LOG_ESTIMATE_LOW, LOG_ESTIMATE_HIGH], within 4e-6 of the library's
// single-precision one (which is within one unit of its last place of the true value), by single-precision
// operations that vectorise: x = m 2^k with m in [sqrt(1/2), sqrt(2)), ln m = 2 atanh t with
// t = (m - 1) / (m + 1), |t| < 0.172, by its series to t^9 (the rest below 3e-9).
constexpr float LOG_ESTIMATE_LOW = 0x1p-21f, LOG_ESTIMATE_HIGH = 4.0f;
// How far a value must lie from the estimate to lie on the same side of the library's logarithm, with
// room to spare: the estimate's error, the rounding of the comparison and of the library are all below 1e-5.
constexpr float LOG_MARGIN = 0x1p-10f;

inline float log_estimate(float x) noexcept {
  std::int32_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  // The exponent that leaves the mantissa in [sqrt(1/2), sqrt(2)): 0x3f3504f3 is sqrt(1/2) rounded.
  const std::int32_t k = (bits - 0x3f3504f3) >> 23;
  const std::uint32_t mb = static_cast<std::uint32_t>(bits) - (static_cast<std::uint32_t>(k) << 23);
  float m;
  std::memcpy(&m, &mb, sizeof m);
  const float t = (m - 1.0f) / (m + 1.0f);
  const float t2 = t * t;
  const float series = t * (2.0f + t2 * (2.0f / 3.0f + t2 * (2.0f / 5.0f + t2 * (2.0f / 7.0f + t2 * (2.0f / 9.0f)))));
  return static_cast<float>(k) * 0.693147180559945f + series;
}

// cos x and sin x for |x| < 8 within 1e-15 (the caller checks the range): x less the nearest multiple k of
// pi/2 is r, |r| < 0.8: k pi/2 is taken in two parts, the first of 33 bits, so that k times it and x less that
// are exact and r is within 1e-16; cos r and sin r by their series to r^16 and r^15 (the rest below 1e-16).
// The quadrant by selections, not jumps, so that a loop of these runs in vectors: cos x is cos r, -sin r,
// -cos r, sin r and sin x is sin r, cos r, -sin r, -cos r for k = 0, 1, 2, 3 (mod 4).
inline void quadrant_series(double x, double& cos_x, double& sin_x) noexcept {
  constexpr double two_over_pi = 0.63661977236758134308;
  constexpr double pio2_hi = 1.57079632673412561417;  // pi/2 to 33 bits
  constexpr double pio2_lo = 6.07710050650619224932e-11;
  const double k = std::floor(x * two_over_pi + 0.5);
  const double r = (x - k * pio2_hi) - k * pio2_lo;
  const double r2 = r * r;
  const double sin_r =
      r + r * r2 *
              (-1.0 / 6 +
               r2 * (1.0 / 120 +
                     r2 * (-1.0 / 5040 +
                           r2 * (1.0 / 362880 +
                                 r2 * (-1.0 / 39916800 + r2 * (1.0 / 6227020800.0 + r2 * (-1.0 / 1307674368000.0)))))));
  const double cos_r =
      1.0 + r2 * (-0.5 + r2 * (1.0 / 24 +
                               r2 * (-1.0 / 720 + r2 * (1.0 / 40320 +
                                                        r2 * (-1.0 / 3628800 + r2 * (1.0 / 479001600.0 +
                                                                                     r2 * (-1.0 / 87178291200.0 +
                                                                                           r2 / 20922789888000.0)))))));
  const double q = k - 4.0 * std::floor(k * 0.25);  // k mod 4, in 0 .. 3 for a negative k too
  const bool odd = q == 1.0 || q == 3.0;
  const double a = odd ? sin_r : cos_r;
  const double b = odd ? cos_r : sin_r;
  cos_x = q == 1.0 || q == 2.0 ? -a : a;
  sin_x = q >= 2.0 ? -b : b;
}

// w v rounded to single precision as the library's value would round, where the arithmetic here can tell:
// v within 1e-15 of the true value, and so of the library's (within a unit of its last place), puts w v
// within |w| 2^-46 + |w v| 2^-40 of the library's product, and single precision rounds every value in that
// range alike, unless the range holds a boundary between two floats, zero among them.
inline bool rounded_as_library(double w, double v, float& out) noexcept {
  const double p = w * v;
  const double slack = std::fabs(w) * 0x1p-46 + std::fabs(p) * 0x1p-40;
  out = static_cast<float>(p);
  return (out != 0.0f) & (static_cast<float>(p - slack) == out) & (static_cast<float>(p + slack) == out);
}

void draw_general_starts(float* __restrict y, float* __restrict c, float* __restrict s, double w, bool shifted,
                         double shift, int n) noexcept {
  // Blocks of trials: the phases by the series for all of them in vectors, then the library's cosine and
  // sine for the few the series cannot tell.
  constexpr int BLOCK = 64;
  for (int i0 = 0; i0 < n; i0 += BLOCK) {
    const int m = n - i0 < BLOCK ? n - i0 : BLOCK;
    float* const yb = y + i0;
    float* const cb = c + i0;
    float* const sb = s + i0;
    double x[BLOCK], cos_x[BLOCK], sin_x[BLOCK];
    unsigned char sure[BLOCK];
    for (int i = 0; i < m; ++i) {
      yb[i] = advance(yb[i]);
      x[i] = 2.0 * std::numbers::pi * static_cast<double>(yb[i]);
    }
    if (shifted)
      for (int i = 0; i < m; ++i) x[i] = 2.0 * std::numbers::pi * (std::fmod(shift - yb[i] + 9.25, 0.5) + yb[i] - 0.25);
    for (int i = 0; i < m; ++i) quadrant_series(x[i], cos_x[i], sin_x[i]);
    int unsure = 0;
    for (int i = 0; i < m; ++i) {
      const bool in_range = (x[i] > -8.0) & (x[i] < 8.0);
      const bool c_sure = rounded_as_library(w, cos_x[i], cb[i]);
      const bool s_sure = rounded_as_library(w, sin_x[i], sb[i]);
      sure[i] = in_range & c_sure & s_sure;
      unsure += sure[i] ? 0 : 1;
    }
    if (unsure == 0) continue;
    for (int i = 0; i < m; ++i) {
      if (sure[i]) continue;
      cb[i] = static_cast<float>(w * std::cos(x[i]));
      sb[i] = static_cast<float>(w * std::sin(x[i]));
    }
  }
}

void draw_centric_starts(float* __restrict y, float* __restrict c, float* __restrict s, double w, int n) noexcept {
  for (int i = 0; i < n; ++i) {
    y[i] = advance(y[i]);
    // y lies in [0, 1): the remainder modulo one, exactly as the remainder function gives it.
    const double turn = y[i] + 0.75;
    const double sign = (turn >= 1.0 ? turn - 1.0 : turn) - 0.5 >= 0 ? 1.0 : -1.0;
    c[i] = static_cast<float>(w * sign);
    s[i] = static_cast<float>(-w * sign);
  }
}

void SV21(float* s, const float* x, const float* y, int n) noexcept {
  for (int i = 0; i < n; ++i) s[i] += y[i] * x[i];
}

void SV22(float* s, const float* x, const float* y, float v, int n) noexcept {
  for (int i = 0; i < n; ++i) s[i] += y[i] * x[i] * v;
}

void SV23(float* sre, float* sim, const float* xc, const float* xs, const float* yc, const float* ys, float sa,
          float sb, float c, float sn, int n) noexcept {
  for (int i = 0; i < n; ++i) {
    const float ar = xc[i], ai = xs[i] * sa;
    const float pr = ar * c - ai * sn, pi = ar * sn + ai * c;
    const float br = yc[i], bi = ys[i] * sb;
    sre[i] += pr * br - pi * bi;
    sim[i] += pr * bi + pi * br;
  }
}

// L trials' words (eight or sixteen), read and written where they lie (a row of trials starts on any word).
// The type is named inside the kernels: as a template argument, it would lose its alignment and aliasing.
template <int L>
struct TrialsOf;
template <>
struct TrialsOf<8> {
  typedef float type __attribute__((vector_size(32), aligned(4), may_alias));
};
template <>
struct TrialsOf<16> {
  typedef float type __attribute__((vector_size(64), aligned(4), may_alias));
};

// Blocks of V vectors of trials, each block's sums held in registers through the group's relations (eight
// sums beside the factors). Where every pair of the group has a weight of one, the product X Y is left as it
// is, as multiplying it by one would leave it.
template <int L, int V, bool UNIT>
__attribute__((always_inline)) inline void add_centric_pair_block(float* s, const float* base, std::ptrdiff_t stride,
                                                                  const CentricPair* pairs, int count, int i) noexcept {
  using Vec = typename TrialsOf<L>::type;
  Vec* out = reinterpret_cast<Vec*>(s + i);
  Vec sum[V];
  for (int h = 0; h < V; ++h) sum[h] = out[h];
  for (int k = 0; k < count; ++k) {
    const CentricPair& p = pairs[k];
    const Vec* x = reinterpret_cast<const Vec*>(base + p.x * stride + i);
    const Vec* y = reinterpret_cast<const Vec*>(base + p.y * stride + i);
    if constexpr (UNIT) {
      for (int h = 0; h < V; ++h) sum[h] += y[h] * x[h];
    } else {
      for (int h = 0; h < V; ++h) sum[h] += y[h] * x[h] * p.v;
    }
  }
  for (int h = 0; h < V; ++h) out[h] = sum[h];
}

// Blocks of eight, four, two and one vectors, then the trials left one by one.
template <int L, class Block, class One>
__attribute__((always_inline)) inline void in_blocks(int n, const Block& block, const One& one) noexcept {
  int i = 0;
  for (; i + 8 * L <= n; i += 8 * L) block.template operator()<L, 8>(i);
  if (i + 4 * L <= n) {
    block.template operator()<L, 4>(i);
    i += 4 * L;
  }
  if (i + 2 * L <= n) {
    block.template operator()<L, 2>(i);
    i += 2 * L;
  }
  for (; i + L <= n; i += L) block.template operator()<L, 1>(i);
  if constexpr (L > 8)
    for (; i + 8 <= n; i += 8) block.template operator()<8, 1>(i);
  for (; i < n; ++i) one(i);
}

template <int L, bool UNIT>
__attribute__((always_inline)) inline void add_centric_pair_blocks(float* s, const float* base, std::ptrdiff_t stride,
                                                                   const CentricPair* pairs, int count,
                                                                   int n) noexcept {
  in_blocks<L>(
      n, [=]<int W, int V>(int i) { add_centric_pair_block<W, V, UNIT>(s, base, stride, pairs, count, i); },
      [=](int i) {
        float sum = s[i];
        for (int k = 0; k < count; ++k) {
          const CentricPair& p = pairs[k];
          sum += base[p.y * stride + i] * base[p.x * stride + i] * p.v;
        }
        s[i] = sum;
      });
}

template <int L, int V>
__attribute__((always_inline)) inline void add_centric_quartet_block(float* s, const float* base, std::ptrdiff_t stride,
                                                                     const CentricQuartet* quartets, int count,
                                                                     int i) noexcept {
  using Vec = typename TrialsOf<L>::type;
  Vec* out = reinterpret_cast<Vec*>(s + i);
  Vec sum[V];
  for (int h = 0; h < V; ++h) sum[h] = out[h];
  for (int k = 0; k < count; ++k) {
    const CentricQuartet& q = quartets[k];
    const Vec* x = reinterpret_cast<const Vec*>(base + q.x * stride + i);
    const Vec* y = reinterpret_cast<const Vec*>(base + q.y * stride + i);
    const Vec* z = reinterpret_cast<const Vec*>(base + q.z * stride + i);
    for (int h = 0; h < V; ++h) sum[h] += z[h] * y[h] * x[h] * q.u;
  }
  for (int h = 0; h < V; ++h) out[h] = sum[h];
}

template <int L>
__attribute__((always_inline)) inline void add_centric_quartet_blocks(float* s, const float* base,
                                                                      std::ptrdiff_t stride,
                                                                      const CentricQuartet* quartets, int count,
                                                                      int n) noexcept {
  in_blocks<L>(
      n, [=]<int W, int V>(int i) { add_centric_quartet_block<W, V>(s, base, stride, quartets, count, i); },
      [=](int i) {
        float sum = s[i];
        for (int k = 0; k < count; ++k) {
          const CentricQuartet& q = quartets[k];
          sum += base[q.z * stride + i] * base[q.y * stride + i] * base[q.x * stride + i] * q.u;
        }
        s[i] = sum;
      });
}

// Blocks of up to four vectors (32 or 64 trials), the real and imaginary sums in registers: the more trials a
// block, the less each pays for taking its pairs apart, which outweighs the one sum the compiler keeps on the
// stack at 32 trials in vectors of eight.
template <int L, int V>
__attribute__((always_inline)) inline void add_general_block(float* sre, float* sim, const float* base,
                                                             std::ptrdiff_t stride, std::ptrdiff_t sine_offset,
                                                             const GeneralPair* pairs, int count, int i) noexcept {
  using Vec = typename TrialsOf<L>::type;
  Vec* out_re = reinterpret_cast<Vec*>(sre + i);
  Vec* out_im = reinterpret_cast<Vec*>(sim + i);
  Vec re[V], im[V];
  for (int h = 0; h < V; ++h) {
    re[h] = out_re[h];
    im[h] = out_im[h];
  }
  for (int k = 0; k < count; ++k) {
    const GeneralPair& p = pairs[k];
    const float* a = base + p.a * stride + i;
    const float* b = base + p.b * stride + i;
    for (int h = 0; h < V; ++h) {
      const Vec ar = reinterpret_cast<const Vec*>(a)[h];
      const Vec ai = reinterpret_cast<const Vec*>(a + sine_offset)[h] * p.sa;
      const Vec pr = ar * p.c - ai * p.s, pi = ar * p.s + ai * p.c;
      const Vec br = reinterpret_cast<const Vec*>(b)[h];
      const Vec bi = reinterpret_cast<const Vec*>(b + sine_offset)[h] * p.sb;
      re[h] += pr * br - pi * bi;
      im[h] += pr * bi + pi * br;
    }
  }
  for (int h = 0; h < V; ++h) {
    out_re[h] = re[h];
    out_im[h] = im[h];
  }
}

template <int L>
__attribute__((always_inline)) inline void add_general_blocks(float* sre, float* sim, const float* base,
                                                              std::ptrdiff_t stride, std::ptrdiff_t sine_offset,
                                                              const GeneralPair* pairs, int count, int n) noexcept {
  int i = 0;
  for (; i + 4 * L <= n; i += 4 * L) add_general_block<L, 4>(sre, sim, base, stride, sine_offset, pairs, count, i);
  if (i + 3 * L <= n) {
    add_general_block<L, 3>(sre, sim, base, stride, sine_offset, pairs, count, i);
    i += 3 * L;
  }
  if (i + 2 * L <= n) {
    add_general_block<L, 2>(sre, sim, base, stride, sine_offset, pairs, count, i);
    i += 2 * L;
  }
  for (; i + L <= n; i += L) add_general_block<L, 1>(sre, sim, base, stride, sine_offset, pairs, count, i);
  if constexpr (L > 8)
    for (; i + 8 <= n; i += 8) add_general_block<8, 1>(sre, sim, base, stride, sine_offset, pairs, count, i);
  for (; i < n; ++i) {
    float sum_re = sre[i], sum_im = sim[i];
    for (int k = 0; k < count; ++k) {
      const GeneralPair& p = pairs[k];
      const float* a = base + p.a * stride + i;
      const float* b = base + p.b * stride + i;
      const float ar = a[0], ai = a[sine_offset] * p.sa;
      const float pr = ar * p.c - ai * p.s, pi = ar * p.s + ai * p.c;
      const float br = b[0], bi = b[sine_offset] * p.sb;
      sum_re += pr * br - pi * bi;
      sum_im += pr * bi + pi * br;
    }
    sre[i] = sum_re;
    sim[i] = sum_im;
  }
}

inline const std::uint16_t* signs_of(const SignedRows& rows, std::int32_t row) noexcept {
  return rows.signs + row * rows.words;
}

// The magnitude of a relation's product, rounded as the kernels on the rows' words round it (Y X v, Z Y X u).
template <bool UNIT>
inline float relation_magnitude(const SignedRows& rows, const CentricPair& p) noexcept {
  const float yx = rows.magnitude[p.y] * rows.magnitude[p.x];
  return UNIT ? yx : yx * p.v;
}
template <bool UNIT>
inline float relation_magnitude(const SignedRows& rows, const CentricQuartet& q) noexcept {
  return rows.magnitude[q.z] * rows.magnitude[q.y] * rows.magnitude[q.x] * q.u;
}

inline unsigned relation_flips(const SignedRows& rows, const CentricPair& p, int word) noexcept {
  return static_cast<unsigned>(signs_of(rows, p.x)[word] ^ signs_of(rows, p.y)[word]);
}
inline unsigned relation_flips(const SignedRows& rows, const CentricQuartet& q, int word) noexcept {
  return static_cast<unsigned>(signs_of(rows, q.x)[word] ^ signs_of(rows, q.y)[word] ^ signs_of(rows, q.z)[word]);
}

// The trials [from, n) one by one, relation after relation.
template <bool UNIT, class Relation>
void add_signed_from(float* s, const SignedRows& rows, const Relation* relations, int count, int from, int n) noexcept {
  if (from >= n) return;
  for (int k = 0; k < count; ++k) {
    const float m = relation_magnitude<UNIT>(rows, relations[k]);
    for (int i = from; i < n; ++i) {
      const unsigned flips = relation_flips(rows, relations[k], i / 16);
      s[i] += (flips >> (i % 16)) & 1U ? -m : m;
    }
  }
}

#if ORVEX_KERNEL_LANES == 16
// The signed relation kernels: a block of W words of sixteen trials, each word's sums in a register; a term is
// the relation's magnitude, negated where the rows' signs differ.
template <int W>
__attribute__((always_inline)) inline void word_flips(const std::uint16_t* a, const std::uint16_t* b,
                                                      __mmask16 (&flip)[W]) noexcept {
  if constexpr (W % 4 == 0) {
    for (int q = 0; q < W / 4; ++q) {
      std::uint64_t x, y;
      std::memcpy(&x, a + 4 * q, sizeof x);
      std::memcpy(&y, b + 4 * q, sizeof y);
      x ^= y;
      for (int j = 0; j < 4; ++j) flip[4 * q + j] = static_cast<__mmask16>(x >> (16 * j));
    }
  } else if constexpr (W == 2) {
    std::uint32_t x, y;
    std::memcpy(&x, a, sizeof x);
    std::memcpy(&y, b, sizeof y);
    x ^= y;
    flip[0] = static_cast<__mmask16>(x);
    flip[1] = static_cast<__mmask16>(x >> 16);
  } else {
    flip[0] = static_cast<__mmask16>(a[0] ^ b[0]);
  }
}

// The lanes of the word that starts at trial i of n.
inline __mmask16 word_lanes(int i, int n) noexcept {
  return n - i >= 16 ? static_cast<__mmask16>(0xffff) : static_cast<__mmask16>((1U << (n - i)) - 1);
}

// `lanes` the trials of the block's last word that are summed (all sixteen but in the part word that ends a chunk).
template <int W, bool QUARTETS, bool UNIT, class Relation>
inline void signed_block(float* s, const SignedRows& rows, const Relation* relations, int count, int w0,
                         __mmask16 lanes = 0xffff) noexcept {
  __m512 sum[W];
#pragma GCC unroll 8
  for (int h = 0; h < W - 1; ++h) sum[h] = _mm512_loadu_ps(s + 16 * (w0 + h));
  sum[W - 1] = _mm512_maskz_loadu_ps(lanes, s + 16 * (w0 + W - 1));
  for (int k = 0; k < count; ++k) {
    const Relation& r = relations[k];
    __mmask16 flip[W];
    if constexpr (QUARTETS) {
      word_flips<W>(signs_of(rows, r.x) + w0, signs_of(rows, r.y) + w0, flip);
      const std::uint16_t* z = signs_of(rows, r.z) + w0;
#pragma GCC unroll 8
      for (int h = 0; h < W; ++h) flip[h] = static_cast<__mmask16>(flip[h] ^ z[h]);
    } else {
      word_flips<W>(signs_of(rows, r.x) + w0, signs_of(rows, r.y) + w0, flip);
    }
    const float m = relation_magnitude<UNIT>(rows, r);
    const __m512 plus = _mm512_set1_ps(m), minus = _mm512_set1_ps(-m);
#pragma GCC unroll 8
    for (int h = 0; h < W; ++h) sum[h] = _mm512_add_ps(sum[h], _mm512_mask_blend_ps(flip[h], plus, minus));
  }
#pragma GCC unroll 8
  for (int h = 0; h < W - 1; ++h) _mm512_storeu_ps(s + 16 * (w0 + h), sum[h]);
  _mm512_mask_storeu_ps(s + 16 * (w0 + W - 1), lanes, sum[W - 1]);
}

// Blocks of eight, four, two and one words, then a part word.
template <bool QUARTETS, bool UNIT, class Relation>
void add_signed_wide(float* s, const SignedRows& rows, const Relation* relations, int count, int n) noexcept {
  const int words = n / 16;
  int w = 0;
  for (; w + 8 <= words; w += 8) signed_block<8, QUARTETS, UNIT>(s, rows, relations, count, w);
  if (w + 4 <= words) {
    signed_block<4, QUARTETS, UNIT>(s, rows, relations, count, w);
    w += 4;
  }
  if (w + 2 <= words) {
    signed_block<2, QUARTETS, UNIT>(s, rows, relations, count, w);
    w += 2;
  }
  if (w < words) signed_block<1, QUARTETS, UNIT>(s, rows, relations, count, w++);
  // The part word's signs beyond the chunk are not the chunk's: their lanes are neither read nor written.
  if (16 * w < n) signed_block<1, QUARTETS, UNIT>(s, rows, relations, count, w, word_lanes(16 * w, n));
}

void row_signs_wide(const float* v, int n, std::uint16_t* signs) noexcept {
  const __m512i zero = _mm512_setzero_si512();
  for (int i = 0, w = 0; i < n; i += 16, ++w) {
    const __mmask16 lanes = word_lanes(i, n);
    signs[w] = _mm512_mask_cmplt_epi32_mask(lanes, _mm512_maskz_loadu_epi32(lanes, v + i), zero);
  }
}

// Compares the words' bits less the sign: for a finite magnitude, equal bits are equal magnitudes (zero too).
bool row_of_one_magnitude_wide(const float* v, int n, float magnitude) noexcept {
  std::int32_t bits;
  std::memcpy(&bits, &magnitude, sizeof bits);
  const __m512i want = _mm512_set1_epi32(bits);
  const __m512i unsigned_part = _mm512_set1_epi32(0x7fffffff);
  __mmask16 differ = 0;
  for (int i = 0; i < n; i += 16) {
    const __mmask16 lanes = word_lanes(i, n);
    const __m512i x = _mm512_and_si512(_mm512_maskz_loadu_epi32(lanes, v + i), unsigned_part);
    differ = static_cast<__mmask16>(differ | _mm512_mask_cmpneq_epi32_mask(lanes, x, want));
  }
  return differ == 0;
}
#endif

// The relation kernels on LANES trials a vector, then on eight, then one by one.
void add_centric_pairs(float* s, const float* base, std::ptrdiff_t stride, const CentricPair* pairs, int count,
                       int n) noexcept {
  add_centric_pair_blocks<LANES, false>(s, base, stride, pairs, count, n);
}

void add_unit_centric_pairs(float* s, const float* base, std::ptrdiff_t stride, const CentricPair* pairs, int count,
                            int n) noexcept {
  add_centric_pair_blocks<LANES, true>(s, base, stride, pairs, count, n);
}

void add_centric_quartets(float* s, const float* base, std::ptrdiff_t stride, const CentricQuartet* quartets, int count,
                          int n) noexcept {
  add_centric_quartet_blocks<LANES>(s, base, stride, quartets, count, n);
}

void add_general_pairs(float* sre, float* sim, const float* base, std::ptrdiff_t stride, std::ptrdiff_t sine_offset,
                       const GeneralPair* pairs, int count, int n) noexcept {
  add_general_blocks<LANES>(sre, sim, base, stride, sine_offset, pairs, count, n);
}

// The kernels on signed rows take a word of sixteen trials a vector where the vectors hold sixteen, else the
// trials one by one.
void add_signed_centric_pairs(float* s, const SignedRows& rows, const CentricPair* pairs, int count, bool unit,
                              int n) noexcept {
#if ORVEX_KERNEL_LANES == 16
  if (unit)
    add_signed_wide<false, true>(s, rows, pairs, count, n);
  else
    add_signed_wide<false, false>(s, rows, pairs, count, n);
#else
  if (unit)
    add_signed_from<true>(s, rows, pairs, count, 0, n);
  else
    add_signed_from<false>(s, rows, pairs, count, 0, n);
#endif
}

void add_signed_centric_quartets(float* s, const SignedRows& rows, const CentricQuartet* quartets, int count,
                                 int n) noexcept {
#if ORVEX_KERNEL_LANES == 16
  add_signed_wide<true, false>(s, rows, quartets, count, n);
#else
  add_signed_from<false>(s, rows, quartets, count, 0, n);
#endif
}

void row_signs(const float* v, int n, std::uint16_t* signs) noexcept {
#if ORVEX_KERNEL_LANES == 16
  row_signs_wide(v, n, signs);
#else
  for (int w = 0; 16 * w < n; ++w) {
    unsigned bits = 0;
    for (int i = 16 * w; i < std::min(n, 16 * w + 16); ++i) bits |= (std::signbit(v[i]) ? 1U : 0U) << (i - 16 * w);
    signs[w] = static_cast<std::uint16_t>(bits);
  }
#endif
}

bool row_of_one_magnitude(const float* v, int n) noexcept {
  const float magnitude = std::fabs(v[0]);
  if (!std::isfinite(magnitude)) return false;
#if ORVEX_KERNEL_LANES == 16
  return row_of_one_magnitude_wide(v, n, magnitude);
#else
  bool one = true;
  for (int i = 0; i < n; ++i) one = one && std::fabs(v[i]) == magnitude;
  return one;
#endif
}

void SV24(float* s, const float* x, const float* y, const float* z, float u, int n) noexcept {
  for (int i = 0; i < n; ++i) s[i] += z[i] * y[i] * x[i] * u;
}

void SV25(float* __restrict sre, float* __restrict sim, const float* x1c, const float* x1s, const float* x2c,
          const float* x2s, const float* x3c, const float* x3s, float s1, float s2, float s3, float e, float f,
          int n) noexcept {
  for (int i = 0; i < n; ++i) {
    const float ar = x1c[i], ai = x1s[i] * s1;
    const float br = x2c[i], bi = x2s[i] * s2;
    const float pr = ar * br - ai * bi, pi = ar * bi + ai * br;
    const float cr = x3c[i], ci = x3s[i] * s3;
    const float tr = pr * cr - pi * ci, ti = pr * ci + pi * cr;
    sre[i] += e * tr + f * ti;
    sim[i] += f * tr - e * ti;
  }
}

void SV26(float* a1, float* b1, float* a2, float* b2, float c, float s, int n) noexcept {
  for (int i = 0; i < n; ++i) {
    const float x = a1[i] * c + b1[i] * s;
    const float y = a2[i] * c + b2[i] * s;
    a1[i] = x * c;
    b1[i] = x * s;
    a2[i] = y * c;
    b2[i] = y * s;
  }
}

void SV27(const float* qre, const float* tre, float* __restrict dot, float* __restrict mag, float* __restrict d,
          float* __restrict sa, float* __restrict nn, float kappa, float alpha_est, float w, int n) noexcept {
  for (int i = 0; i < n; ++i) {
    const float p = tre[i] * qre[i];
    dot[i] += p;
    mag[i] += std::fabs(p);
    const float t = std::fabs(tre[i]) * kappa;
    sa[i] += t;
    nn[i] += t * t * w;
    d[i] += (t - alpha_est) * (t - alpha_est) * w;
  }
}

void SV28(const float* qre, const float* qim, const float* tre, const float* tim, float* __restrict dot,
          float* __restrict mag, float* __restrict d, float* __restrict sa, float* __restrict nn, float kappa,
          float alpha_est, float w, int n) noexcept {
  for (int i = 0; i < n; ++i) {
    dot[i] += tim[i] * qim[i] + tre[i] * qre[i];
    const float tm = std::sqrt(tre[i] * tre[i] + tim[i] * tim[i]);
    mag[i] += std::sqrt(qre[i] * qre[i] + qim[i] * qim[i]) * tm;
    const float t = kappa * tm;
    sa[i] += t;
    nn[i] += t * t * w;
    d[i] += (t - alpha_est) * (t - alpha_est) * w;
  }
}

void SV29(float* a, float* b, float c, float s, int n) noexcept {
  for (int i = 0; i < n; ++i) {
    const float x = a[i] * c + b[i] * s;
    b[i] = s * x;
    a[i] = c * x;
  }
}

// The annealing step of a general reflection from its sums, its generator's new value y, the library's
// logarithm of y + 0.000001 and the offset drawn from y.
inline void general_annealing(float tr, float ti, float qr, float qi, float lg, float offset, float b, float e,
                              float root, float& xc, float& xs) noexcept {
  const float big_b = std::sqrt(tr * tr + ti * ti) + 0.0001f;
  const float l = lg / big_b;
  const float k = (4.0f * b + l) / (4.0f * b - l);
  const float c = std::min(k, root / big_b);
  const float dd = qr * ti - qi * tr + offset - 0.001f;
  const float s = sign_of(std::sqrt(std::fabs(1.0f - c * c)), dd);
  xc = (c * tr - s * ti) * e / big_b;
  xs = (s * tr + c * ti) * e / big_b;
}

void SV2B(float* __restrict qre, float* __restrict qim, float* __restrict tre, float* __restrict tim,
          float* __restrict r, float* __restrict xc, float* __restrict xs, float b, float e, float rho2,
          int n) noexcept {
  // The library's logarithm goes in a loop of its own, so that the rest vectorises; an offset outside the
  // exact arithmetic's range is mended by the library's remainder afterwards. Blocks of trials keep the
  // logarithms on the stack.
  constexpr int BLOCK = 64;
  const float root = std::sqrt(rho2);
  for (int i0 = 0; i0 < n; i0 += BLOCK) {
    const int m = n - i0 < BLOCK ? n - i0 : BLOCK;
    float* const y = r + i0;
    float lg[BLOCK];
    for (int i = 0; i < m; ++i) {
      y[i] = advance(y[i]);
      lg[i] = y[i] + 0.000001f;
    }
    for (int i = 0; i < m; ++i) lg[i] = std::log(lg[i]);
    int outside[BLOCK];
    int any = 0;
    for (int i = 0; i < m; ++i) {
      const int j = i0 + i;
      general_annealing(tre[j], tim[j], qre[j], qim[j], lg[i], remainder_in_range(y[i]), b, e, root, xc[j], xs[j]);
      outside[i] = y[i] >= 0.0f && y[i] <= 1.0f ? 0 : 1;
      any |= outside[i];
    }
    if (any != 0)
      for (int i = 0; i < m; ++i)
        if (outside[i] != 0) {
          const int j = i0 + i;
          general_annealing(tre[j], tim[j], qre[j], qim[j], lg[i], draw_remainder(y[i]), b, e, root, xc[j], xs[j]);
        }
    for (int i = i0; i < i0 + m; ++i) qre[i] = qim[i] = tre[i] = tim[i] = 0.0f;
  }
}

void SV2C(float* qre, float* qim, float* tre, float* tim, float* xc, float* xs, float e, int n) noexcept {
  for (int i = 0; i < n; ++i) {
    const float dx = tre[i] - qre[i], dy = tim[i] - qim[i];
    const float f = e / std::sqrt(dx * dx + dy * dy + 0.0001f);
    xc[i] = f * dx;
    xs[i] = f * dy;
    qre[i] = qim[i] = tre[i] = tim[i] = 0.0f;
  }
}

void SV2D(float* qre, float* tre, float* xc, float* xs, float e, int n) noexcept {
  for (int i = 0; i < n; ++i) {
    xc[i] = sign_of(e, tre[i] - qre[i]);
    xs[i] = -xc[i];
    qre[i] = tre[i] = 0.0f;
  }
}

void SV2E(float* __restrict qre, float* __restrict tre, float* __restrict r, float* __restrict xc, float* __restrict xs,
          float b, float e, int n) noexcept {
  // The step keeps only the sign of D (|b D| - log(2 r + 0.000001)). Where the estimate of the logarithm
  // leaves |b D| clear of it, and D is neither tiny nor infinite, that sign is the sign of D times the
  // side of the logarithm |b D| lies on, whatever the library's last bit; the others take the library's
  // logarithm. Blocks of trials keep the list of those short and on the stack.
  constexpr int BLOCK = 64;
  for (int i0 = 0; i0 < n; i0 += BLOCK) {
    const int m = n - i0 < BLOCK ? n - i0 : BLOCK;
    float* const q = qre + i0;
    float* const t = tre + i0;
    float* const y = r + i0;
    float* const c = xc + i0;
    float* const s = xs + i0;
    float d[BLOCK];
    int unsure[BLOCK];
    int any = 0;
    for (int i = 0; i < m; ++i) {
      y[i] = advance(y[i]);
      d[i] = t[i] - q[i];
      const float a = 2.0f * y[i] + 0.000001f;
      const float side = std::fabs(b * d[i]) - log_estimate(a);
      const float size = std::fabs(d[i]);
      const bool sure = (side > LOG_MARGIN || side < -LOG_MARGIN) && size >= 1e-30f && size <= 3e38f &&
                        a >= LOG_ESTIMATE_LOW && a <= LOG_ESTIMATE_HIGH;
      const bool negative = (d[i] < 0.0f) != (side < 0.0f);
      c[i] = negative ? -std::fabs(e) : std::fabs(e);
      s[i] = -c[i];
      unsure[i] = sure ? 0 : 1;
      any |= unsure[i];
      q[i] = t[i] = 0.0f;
    }
    if (any == 0) continue;
    for (int i = 0; i < m; ++i)
      if (unsure[i] != 0) {
        c[i] = sign_of(e, d[i] * (std::fabs(b * d[i]) - std::log(2.0f * y[i] + 0.000001f)));
        s[i] = -c[i];
      }
  }
}

// T turned by the angle whose cosine is sqrt(g) = rho / |T|, to the side the offset's remainder gives: the
// quartet sum no longer counts, so that the tangent step that follows (SV2C, which takes T - Q) gives E
// times the unit vector of the turned T.
inline void turned(float tre, float tim, float qre, float qim, float g, float remainder, float& x, float& y) noexcept {
  const float s = sign_of(std::sqrt(std::fabs(1.0f - g)), tim * qre - qim * tre + remainder - 0.001f);
  const float c = std::sqrt(g);
  x = tre * c - tim * s;
  y = tim * c + tre * s;
}

// SV2F on one trial.
inline void turn_by_rho(float& qre, float& qim, float& tre, float& tim, float rho2) noexcept {
  const float q = tre * tre + tim * tim;
  if (rho2 > q) return;
  const float g = rho2 / q;
  turned(tre, tim, qre, qim, g, draw_remainder(g), tre, tim);
  qre = qim = 0.0f;
}

void SV2F(float* __restrict qre, float* __restrict qim, float* __restrict tre, float* __restrict tim, float rho2,
          int n) noexcept {
  // Every trial's turn is worked out and kept where |T| reaches rho, so that the loop vectorises; a block in
  // which a trial that turns has rho^2 / |T|^2 outside the remainder's exact range goes trial by trial.
  constexpr int BLOCK = 64;
  for (int i0 = 0; i0 < n; i0 += BLOCK) {
    const int end = n - i0 < BLOCK ? n : i0 + BLOCK;
    int outside = 0;
    for (int i = i0; i < end; ++i) {
      const float q = tre[i] * tre[i] + tim[i] * tim[i];
      const float g = rho2 / q;
      outside |= !(rho2 > q) && !(g >= 0.0f && g <= 1.0f) ? 1 : 0;
    }
    if (outside != 0) {
      for (int i = i0; i < end; ++i) turn_by_rho(qre[i], qim[i], tre[i], tim[i], rho2);
      continue;
    }
    for (int i = i0; i < end; ++i) {
      const float q = tre[i] * tre[i] + tim[i] * tim[i];
      const bool turn = !(rho2 > q);
      const float g = rho2 / q;
      float x, y;
      turned(tre[i], tim[i], qre[i], qim[i], g, remainder_in_range(g), x, y);
      tre[i] = turn ? x : tre[i];
      tim[i] = turn ? y : tim[i];
      qre[i] = turn ? 0.0f : qre[i];
      qim[i] = turn ? 0.0f : qim[i];
    }
  }
}

void SV2I(float* __restrict tre, float* __restrict xc, float* __restrict xs, float b, float e, int n) noexcept {
  for (int i = 0; i < n; ++i) {
    xc[i] = sign_of(std::min(std::fabs(tre[i]) * b, 1.0f) * e, tre[i]);
    xs[i] = -xc[i];
    tre[i] = 0.0f;
  }
}

void add_centric_magnitudes(float* __restrict g, const float* tre, float e, int n) noexcept {
  for (int i = 0; i < n; ++i) g[i] += std::fabs(tre[i]) * e;
}

void add_magnitudes(float* __restrict g, const float* tre, const float* tim, float e, int n) noexcept {
  for (int i = 0; i < n; ++i) g[i] += std::sqrt(tre[i] * tre[i] + tim[i] * tim[i]) * e;
}

void SV2K(float* q, const float* x0, const float* x1, const float* x2, const float* x3, float u, int n) noexcept {
  for (int i = 0; i < n; ++i) q[i] += x3[i] * x2[i] * x1[i] * x0[i] * u;
}

void SV2L(float* q, const float* x0c, const float* x0s, const float* x1c, const float* x1s, const float* x2c,
          const float* x2s, const float* x3c, const float* x3s, float sa, float sb, float sc, float e, float f,
          int n) noexcept {
  for (int i = 0; i < n; ++i) {
    const float ar = x0c[i], ai = x0s[i] * sa;
    const float br = x1c[i], bi = x1s[i] * sb;
    float pr = ar * br - ai * bi, pi = ar * bi + ai * br;
    const float cr = x2c[i], ci = x2s[i] * sc;
    float tr = pr * cr - pi * ci, ti = pr * ci + pi * cr;
    // times (e - i f)
    pr = tr * e + ti * f;
    pi = ti * e - tr * f;
    const float dr = x3c[i], di = x3s[i];
    q[i] += pr * dr - pi * di;
  }
}

void map_column_terms(float* __restrict x, float* __restrict y, const float* c, const float* s, float re, float im,
                      int n) noexcept {
  for (int j = 0; j < n; ++j) {
    x[j] += c[j] * re - s[j] * im;
    y[j] -= s[j] * re + c[j] * im;
  }
}

void map_row_sum(float* __restrict row, const float* y, const float* x, float s, float c, int n) noexcept {
  for (int j = 0; j < n; ++j) row[j] += y[j] * s + x[j] * c;
}

// The peak optimiser's pass kernels.
void pass_indices(int* __restrict n, const double* __restrict h, const double* __restrict k, const double* __restrict l,
                  int m, double x0, double x1, double x2) noexcept {
  for (int j = 0; j < m; ++j)
    n[j] = static_cast<int>(static_cast<unsigned>(static_cast<int>(h[j] * x0 + k[j] * x1 + l[j] * x2 + 1000000.0)) %
                            1000u);
}

void pass_sums(double* __restrict sc, double* __restrict ss, const int* __restrict indices, int stride,
               const double* __restrict table, int m, int nops) noexcept {
  for (int j = 0; j < m; ++j) sc[j] = ss[j] = 0.0;
  for (int o = 0; o < nops; ++o) {
    const int* n = indices + o * stride;
    for (int j = 0; j < m; ++j) {
      sc[j] += table[n[j] + 250];
      ss[j] += table[n[j]];
    }
  }
}
