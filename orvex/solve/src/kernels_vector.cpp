// Per-trial vector kernels of the direct-methods phasing, the E-map's row sums, the peak optimiser's passes
// and the cosine kernel of the heavy-atom location. Each is one loop over contiguous single-precision elements, one per
// trial, with no dependence between elements, so that the phasing decodes a relation once and applies it to all of its
// parallel trials. The outputs of a kernel never share storage with each other or its inputs (restrict), so that each
// loop is vectorised without run-time overlap checks.
//
// The hot kernels (trial_kernel_bodies.hpp) are built three times, for the base instruction set, for AVX2
// (eight trials a vector instead of four) and for AVX-512 (sixteen), and each call runs the variant of
// solver_kernels(). Each element is computed by the same operations either way.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>

#include "orvex/solve/kernels.hpp"
#include "map_internal.hpp"
#include "orvex/solve/phases.hpp"

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#include <immintrin.h>
#define ORVEX_KERNEL_VARIANTS 1
#endif

namespace orvex {

namespace {

namespace kernels_scalar {
// The bodies are included once per variant, each time inside another namespace, so equal function
// names stay apart. The lane count has to be set before each inclusion and undefined after it. The
// base build takes eight lanes like AVX2, although its own vectors hold four floats.
#define ORVEX_KERNEL_LANES 8
#include "trial_kernel_bodies.hpp"  // NOLINT(bugprone-suspicious-include)
#undef ORVEX_KERNEL_LANES
}  // namespace kernels_scalar

#ifdef ORVEX_KERNEL_VARIANTS
#pragma GCC push_options
#pragma GCC target("avx2")
namespace kernels_avx2 {
#define ORVEX_KERNEL_LANES 8
#include "trial_kernel_bodies.hpp"  // NOLINT(bugprone-suspicious-include)
#undef ORVEX_KERNEL_LANES
}  // namespace kernels_avx2
#pragma GCC pop_options

#pragma GCC push_options
#pragma GCC target("avx512f")
namespace kernels_avx512 {
// Sixteen floats of 4 bytes fill one 64-byte vector. The target is AVX-512F alone, so a body that
// needs byte or word mask instructions does not build here, even though the avx512 set is chosen
// only on processors with the whole x86-64-v4 level.
#define ORVEX_KERNEL_LANES 16
#include "trial_kernel_bodies.hpp"  // NOLINT(bugprone-suspicious-include)
#undef ORVEX_KERNEL_LANES
}  // namespace kernels_avx512
#pragma GCC pop_options

// The kernel `call` of the variant chosen.
#define ORVEX_ON_KERNELS(call)                                \
  switch (solve::solver_kernels()) {                          \
  case solve::KernelSet::avx512: return kernels_avx512::call; \
  case solve::KernelSet::avx2: return kernels_avx2::call;     \
  case solve::KernelSet::scalar: break;                       \
  }                                                           \
  return kernels_scalar::call
#else
// As in the macro with variants, the last return has no semicolon; the one written after the
// macro's use ends it.
#define ORVEX_ON_KERNELS(call) return kernels_scalar::call
#endif

}  // namespace

// Asks the same solver_kernels() as the dispatch, so the answer fits the kernels that the next
// calls run, as long as set_solver_kernels does not change the choice in between.
bool trial_kernels_wide() noexcept { return solve::solver_kernels() == solve::KernelSet::avx512; }

// These three give single values from the base build, which runs on any processor and needs no
// dispatch.
float trial_log_estimate(float x) noexcept { return kernels_scalar::log_estimate(x); }
// The same step that SV2G applies to each r[i]: stepping a copy of a trial's state once for each
// SV2G call reproduces the state that those calls leave.
float trial_random_step(float r) noexcept { return kernels_scalar::advance(r); }
float trial_draw_remainder(float x) noexcept { return kernels_scalar::draw_remainder(x); }

// The macro puts the variant's namespace before the call, so the inner name is that variant's
// kernel and not this function calling itself. The same holds for the wrappers below.
void draw_general_starts(float* y, float* c, float* s, double w, bool shifted, double shift, int n) noexcept {
  ORVEX_ON_KERNELS(draw_general_starts(y, c, s, w, shifted, shift, n));
}
void draw_centric_starts(float* y, float* c, float* s, double w, int n) noexcept {
  ORVEX_ON_KERNELS(draw_centric_starts(y, c, s, w, n));
}
void SV21(float* s, const float* x, const float* y, int n) noexcept { ORVEX_ON_KERNELS(SV21(s, x, y, n)); }
void SV22(float* s, const float* x, const float* y, float v, int n) noexcept { ORVEX_ON_KERNELS(SV22(s, x, y, v, n)); }
void SV23(float* sre, float* sim, const float* xc, const float* xs, const float* yc, const float* ys, float sa,
          float sb, float c, float sn, int n) noexcept {
  ORVEX_ON_KERNELS(SV23(sre, sim, xc, xs, yc, ys, sa, sb, c, sn, n));
}
// One call takes a whole list of pairs, so the variant is looked up once per list and not once per
// pair.
void add_centric_pairs(float* s, const float* base, std::ptrdiff_t stride, const CentricPair* pairs, int count,
                       int n) noexcept {
  ORVEX_ON_KERNELS(add_centric_pairs(s, base, stride, pairs, count, n));
}
void add_unit_centric_pairs(float* s, const float* base, std::ptrdiff_t stride, const CentricPair* pairs, int count,
                            int n) noexcept {
  ORVEX_ON_KERNELS(add_unit_centric_pairs(s, base, stride, pairs, count, n));
}
void add_centric_quartets(float* s, const float* base, std::ptrdiff_t stride, const CentricQuartet* quartets, int count,
                          int n) noexcept {
  ORVEX_ON_KERNELS(add_centric_quartets(s, base, stride, quartets, count, n));
}
void add_general_pairs(float* sre, float* sim, const float* base, std::ptrdiff_t stride, std::ptrdiff_t sine_offset,
                       const GeneralPair* pairs, int count, int n) noexcept {
  ORVEX_ON_KERNELS(add_general_pairs(sre, sim, base, stride, sine_offset, pairs, count, n));
}
void add_signed_centric_pairs(float* s, const SignedRows& rows, const CentricPair* pairs, int count, bool unit,
                              int n) noexcept {
  ORVEX_ON_KERNELS(add_signed_centric_pairs(s, rows, pairs, count, unit, n));
}
void add_signed_centric_quartets(float* s, const SignedRows& rows, const CentricQuartet* quartets, int count,
                                 int n) noexcept {
  ORVEX_ON_KERNELS(add_signed_centric_quartets(s, rows, quartets, count, n));
}
void row_signs(const float* v, int n, std::uint16_t* signs) noexcept { ORVEX_ON_KERNELS(row_signs(v, n, signs)); }
// The macro's return hands the kernel's bool through; in the void wrappers it returns a void
// expression, which C++ allows.
bool row_of_one_magnitude(const float* v, int n) noexcept { ORVEX_ON_KERNELS(row_of_one_magnitude(v, n)); }
void SV24(float* s, const float* x, const float* y, const float* z, float u, int n) noexcept {
  ORVEX_ON_KERNELS(SV24(s, x, y, z, u, n));
}
void SV25(float* sre, float* sim, const float* x1c, const float* x1s, const float* x2c, const float* x2s,
          const float* x3c, const float* x3s, float s1, float s2, float s3, float e, float f, int n) noexcept {
  ORVEX_ON_KERNELS(SV25(sre, sim, x1c, x1s, x2c, x2s, x3c, x3s, s1, s2, s3, e, f, n));
}
void SV26(float* a1, float* b1, float* a2, float* b2, float c, float s, int n) noexcept {
  ORVEX_ON_KERNELS(SV26(a1, b1, a2, b2, c, s, n));
}
void SV27(const float* qre, const float* tre, float* dot, float* mag, float* d, float* sa, float* nn, float kappa,
          float alpha_est, float w, int n) noexcept {
  ORVEX_ON_KERNELS(SV27(qre, tre, dot, mag, d, sa, nn, kappa, alpha_est, w, n));
}
void SV28(const float* qre, const float* qim, const float* tre, const float* tim, float* dot, float* mag, float* d,
          float* sa, float* nn, float kappa, float alpha_est, float w, int n) noexcept {
  ORVEX_ON_KERNELS(SV28(qre, qim, tre, tim, dot, mag, d, sa, nn, kappa, alpha_est, w, n));
}
void SV29(float* a, float* b, float c, float s, int n) noexcept { ORVEX_ON_KERNELS(SV29(a, b, c, s, n)); }
void SV2B(float* qre, float* qim, float* tre, float* tim, float* r, float* xc, float* xs, float b, float e, float rho2,
          int n) noexcept {
  ORVEX_ON_KERNELS(SV2B(qre, qim, tre, tim, r, xc, xs, b, e, rho2, n));
}
void SV2C(float* qre, float* qim, float* tre, float* tim, float* xc, float* xs, float e, int n) noexcept {
  ORVEX_ON_KERNELS(SV2C(qre, qim, tre, tim, xc, xs, e, n));
}
void SV2D(float* qre, float* tre, float* xc, float* xs, float e, int n) noexcept {
  ORVEX_ON_KERNELS(SV2D(qre, tre, xc, xs, e, n));
}
void SV2E(float* qre, float* tre, float* r, float* xc, float* xs, float b, float e, int n) noexcept {
  ORVEX_ON_KERNELS(SV2E(qre, tre, r, xc, xs, b, e, n));
}
void SV2F(float* qre, float* qim, float* tre, float* tim, float rho2, int n) noexcept {
  ORVEX_ON_KERNELS(SV2F(qre, qim, tre, tim, rho2, n));
}
void SV2I(float* tre, float* xc, float* xs, float b, float e, int n) noexcept {
  ORVEX_ON_KERNELS(SV2I(tre, xc, xs, b, e, n));
}
// Here and in add_magnitudes the sums are const, whereas SV2J and SV2G zero theirs. To see the
// same sums, these have to run before a kernel that clears them.
void add_centric_magnitudes(float* g, const float* tre, float e, int n) noexcept {
  ORVEX_ON_KERNELS(add_centric_magnitudes(g, tre, e, n));
}
void add_magnitudes(float* g, const float* tre, const float* tim, float e, int n) noexcept {
  ORVEX_ON_KERNELS(add_magnitudes(g, tre, tim, e, n));
}
void SV2K(float* q, const float* x0, const float* x1, const float* x2, const float* x3, float u, int n) noexcept {
  ORVEX_ON_KERNELS(SV2K(q, x0, x1, x2, x3, u, n));
}
void SV2L(float* q, const float* x0c, const float* x0s, const float* x1c, const float* x1s, const float* x2c,
          const float* x2s, const float* x3c, const float* x3s, float sa, float sb, float sc, float e, float f,
          int n) noexcept {
  ORVEX_ON_KERNELS(SV2L(q, x0c, x0s, x1c, x1s, x2c, x2s, x3c, x3s, sa, sb, sc, e, f, n));
}
void map_column_terms(float* x, float* y, const float* c, const float* s, float re, float im, int n) noexcept {
  ORVEX_ON_KERNELS(map_column_terms(x, y, c, s, re, im, n));
}
// Takes y before x and s before c, the reverse of map_column_terms. The pointers share one type
// and so do the scalars, so a swapped pair of arguments would still compile.
void map_row_sum(float* row, const float* y, const float* x, float s, float c, int n) noexcept {
  ORVEX_ON_KERNELS(map_row_sum(row, y, x, s, c, n));
}

// Defined under its qualified name, so it has to match the declaration in namespace maps exactly.
// This kernel and pass_sums work on doubles, of which a vector holds half as many as floats: eight
// instead of sixteen with AVX-512.
void maps::pass_indices(int* n, const double* h, const double* k, const double* l, int m, double x0, double x1,
                        double x2) noexcept {
  ORVEX_ON_KERNELS(pass_indices(n, h, k, l, m, x0, x1, x2));
}
void maps::pass_sums(double* sc, double* ss, const int* indices, int stride, const double* table, int m,
                     int nops) noexcept {
  ORVEX_ON_KERNELS(pass_sums(sc, ss, indices, stride, table, m, nops));
}

// The kernels below gain nothing from wider vectors (a library call per element, or a loop the compiler
// leaves scalar): built once.
void SV2A(float* dot, const float* mag, float* d, float* sa, const float* nn, float r, int n) noexcept {
  // Each quotient replaces its numerator, so a second call on the same rows would divide again.
  // The divisors nn and mag differ by trial, while r is common to all: a zero in nn or mag spoils
  // one trial's value with an infinity or NaN, a zero r the whole of sa.
  for (int i = 0; i < n; ++i) {
    d[i] = d[i] / nn[i];
    dot[i] = dot[i] / mag[i];
    sa[i] = sa[i] / r;
  }
}

void SV2G(float* qre, float* qim, float* tre, float* tim, float* r, float* xc, float* xs, float b, float e,
          int n) noexcept {
  for (int i = 0; i < n; ++i) {
    // The state advances before it is used, once per element and call, so the number of calls
    // fixes each trial's random sequence.
    r[i] = kernels_scalar::advance(r[i]);
    const float dx = tre[i] - qre[i], dy = tim[i] - qim[i];
    const float d = std::sqrt(dx * dx + dy * dy);
    // The second argument is positive where b * d exceeds log(2r). With b * d = 0.5, r = 0.8 gives
    // 0.5 - 0.47, above zero, and r = 0.9 gives 0.5 - 0.59, below it. The 0.0001 keeps the
    // quotient finite when both points coincide, where dx = dy = 0 make the result zero anyway;
    // the 0.000001 keeps the logarithm finite at r = 0.
    const float w = kernels_scalar::sign_of(e / (d + 0.0001f), b * d - std::log(2.0f * r[i] + 0.000001f));
    xc[i] = w * dx;
    xs[i] = w * dy;
    // Clears the sums for the next round, which must come last because dx and dy are taken from
    // them.
    qre[i] = qim[i] = tre[i] = tim[i] = 0.0f;
  }
}

void SV2H(float* a, float* b, float* c, float* d, int n) noexcept {
  for (int i = 0; i < n; ++i) a[i] = b[i] = c[i] = d[i] = 0.0f;
}

void SV2J(float* tre, float* tim, float* xc, float* xs, float b, float e, int n) noexcept {
  for (int i = 0; i < n; ++i) {
    const float x = tre[i] * b, y = tim[i] * b;
    // The floor of 1 limits the length without dividing by zero. With b = 0.5, (6, 8) becomes (3,
    // 4) of length 5 and leaves with length e, as (0.6e, 0.8e); (0.6, 0.8) becomes (0.3, 0.4),
    // shorter than 1, and is only multiplied by e.
    const float f = e / std::sqrt(std::max(x * x + y * y, 1.0f));
    xc[i] = f * x;
    xs[i] = f * y;
    tre[i] = tim[i] = 0.0f;
  }
}

void SV2P(float* b, float w, float s3, float s4, float s5, int n) noexcept {
  // n counts floats, not records. Each record is five floats apart: the first gathers the cosine
  // term, the next three are its coordinates, the fifth is not touched. The bound keeps b[j + 3]
  // inside the array: n = 9 still handles the record at j = 5, n = 8 stops after the first, and n
  // below 4 does nothing.
  for (int j = 0; j + 1 <= n - 3; j += 5) b[j] += w * std::cos(b[j + 1] * s3 + b[j + 2] * s4 + b[j + 3] * s5);
}

}  // namespace orvex
