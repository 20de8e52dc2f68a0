// Per-trial vector kernels of the direct-methods phasing and the cosine kernel of the heavy-atom
// location. Each is one loop over contiguous single-precision elements, one per trial, with no
// dependence between elements, so that the phasing decodes a relation once and applies it to all
// of its parallel trials. The outputs of a kernel never share storage with each other or its inputs
// (restrict), so that each loop is vectorised without run-time overlap checks.
#include <cmath>

#include "orvex/solve/phases.hpp"

namespace orvex {

// The hot kernels are built twice, for the base instruction set and for AVX2 (eight trials a
// vector instead of four), and the loader picks the one the processor runs. Each element is
// computed by the same operations either way.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define ORVEX_TRIAL_KERNEL __attribute__((target_clones("avx2", "default")))
#else
#define ORVEX_TRIAL_KERNEL
#endif

namespace {

// |a| with the sign of b (b = 0 counts as positive).
inline float sign_of(float a, float b) noexcept { return b >= 0.0f ? std::fabs(a) : -std::fabs(a); }

// One step of a trial's multiplicative generator n <- 5n mod 2^21 on odd n, held as n / 2^21.
inline float advance(float r) noexcept {
  const float n = std::trunc(1048576.0f * r + 0.3f);
  const float y = 5.0f * (2.0f * n + 1.0f) / 2097152.0f;
  return y - std::trunc(y);
}

}  // namespace

float trial_random_step(float r) noexcept { return advance(r); }

ORVEX_TRIAL_KERNEL void SV21(float* s, const float* x, const float* y, int n) noexcept {
  for (int i = 0; i < n; ++i) s[i] += y[i] * x[i];
}

ORVEX_TRIAL_KERNEL void SV22(float* s, const float* x, const float* y, float v, int n) noexcept {
  for (int i = 0; i < n; ++i) s[i] += y[i] * x[i] * v;
}

ORVEX_TRIAL_KERNEL void SV23(float* sre, float* sim, const float* xc, const float* xs, const float* yc, const float* ys,
                             float sa, float sb, float c, float sn, int n) noexcept {
  for (int i = 0; i < n; ++i) {
    const float ar = xc[i], ai = xs[i] * sa;
    const float pr = ar * c - ai * sn, pi = ar * sn + ai * c;
    const float br = yc[i], bi = ys[i] * sb;
    sre[i] += pr * br - pi * bi;
    sim[i] += pr * bi + pi * br;
  }
}

ORVEX_TRIAL_KERNEL void SV24(float* s, const float* x, const float* y, const float* z, float u, int n) noexcept {
  for (int i = 0; i < n; ++i) s[i] += z[i] * y[i] * x[i] * u;
}

ORVEX_TRIAL_KERNEL void SV25(float* __restrict sre, float* __restrict sim, const float* x1c, const float* x1s,
                             const float* x2c, const float* x2s, const float* x3c, const float* x3s, float s1, float s2,
                             float s3, float e, float f, int n) noexcept {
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

ORVEX_TRIAL_KERNEL void SV26(float* a1, float* b1, float* a2, float* b2, float c, float s, int n) noexcept {
  for (int i = 0; i < n; ++i) {
    const float x = a1[i] * c + b1[i] * s;
    const float y = a2[i] * c + b2[i] * s;
    a1[i] = x * c;
    b1[i] = x * s;
    a2[i] = y * c;
    b2[i] = y * s;
  }
}

ORVEX_TRIAL_KERNEL void SV27(const float* qre, const float* tre, float* __restrict dot, float* __restrict mag,
                             float* __restrict d, float* __restrict sa, float* __restrict nn, float kappa,
                             float alpha_est, float w, int n) noexcept {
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

ORVEX_TRIAL_KERNEL void SV28(const float* qre, const float* qim, const float* tre, const float* tim,
                             float* __restrict dot, float* __restrict mag, float* __restrict d, float* __restrict sa,
                             float* __restrict nn, float kappa, float alpha_est, float w, int n) noexcept {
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

ORVEX_TRIAL_KERNEL void SV29(float* a, float* b, float c, float s, int n) noexcept {
  for (int i = 0; i < n; ++i) {
    const float x = a[i] * c + b[i] * s;
    b[i] = s * x;
    a[i] = c * x;
  }
}

void SV2A(float* dot, const float* mag, float* d, float* sa, const float* nn, float r, int n) noexcept {
  for (int i = 0; i < n; ++i) {
    d[i] = d[i] / nn[i];
    dot[i] = dot[i] / mag[i];
    sa[i] = sa[i] / r;
  }
}

void SV2B(float* qre, float* qim, float* tre, float* tim, float* r, float* xc, float* xs, float b, float e, float rho2,
          int n) noexcept {
  for (int i = 0; i < n; ++i) {
    const float big_b = std::sqrt(tre[i] * tre[i] + tim[i] * tim[i]) + 0.0001f;
    r[i] = advance(r[i]);
    const float l = std::log(r[i] + 0.000001f) / big_b;
    const float k = (4.0f * b + l) / (4.0f * b - l);
    const float c = std::min(k, std::sqrt(rho2) / big_b);
    const float dd = qre[i] * tim[i] - qim[i] * tre[i] + std::fmod(r[i], 0.002f) - 0.001f;
    const float s = sign_of(std::sqrt(std::fabs(1.0f - c * c)), dd);
    xc[i] = (c * tre[i] - s * tim[i]) * e / big_b;
    xs[i] = (s * tre[i] + c * tim[i]) * e / big_b;
    qre[i] = qim[i] = tre[i] = tim[i] = 0.0f;
  }
}

ORVEX_TRIAL_KERNEL void SV2C(float* qre, float* qim, float* tre, float* tim, float* xc, float* xs, float e,
                             int n) noexcept {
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

void SV2E(float* qre, float* tre, float* r, float* xc, float* xs, float b, float e, int n) noexcept {
  for (int i = 0; i < n; ++i) {
    r[i] = advance(r[i]);
    const float d = tre[i] - qre[i];
    xc[i] = sign_of(e, d * (std::fabs(b * d) - std::log(2.0f * r[i] + 0.000001f)));
    xs[i] = -xc[i];
    qre[i] = tre[i] = 0.0f;
  }
}

void SV2F(float* qre, float* qim, float* tre, float* tim, float rho2, int n) noexcept {
  for (int i = 0; i < n; ++i) {
    const float q = tre[i] * tre[i] + tim[i] * tim[i];
    if (rho2 > q) continue;
    const float g = rho2 / q;
    const float s =
        sign_of(std::sqrt(std::fabs(1.0f - g)), tim[i] * qre[i] - qim[i] * tre[i] + std::fmod(g, 0.002f) - 0.001f);
    const float c = std::sqrt(g);
    // T turned by the angle (c, s); the quartet sum no longer counts, so that the tangent step
    // that follows (SV2C, which takes T - Q) gives E times the unit vector of the turned T.
    const float x = tre[i] * c - tim[i] * s;
    const float y = tim[i] * c + tre[i] * s;
    tre[i] = x;
    tim[i] = y;
    qre[i] = qim[i] = 0.0f;
  }
}

void SV2G(float* qre, float* qim, float* tre, float* tim, float* r, float* xc, float* xs, float b, float e,
          int n) noexcept {
  for (int i = 0; i < n; ++i) {
    r[i] = advance(r[i]);
    const float dx = tre[i] - qre[i], dy = tim[i] - qim[i];
    const float d = std::sqrt(dx * dx + dy * dy);
    const float w = sign_of(e / (d + 0.0001f), b * d - std::log(2.0f * r[i] + 0.000001f));
    xc[i] = w * dx;
    xs[i] = w * dy;
    qre[i] = qim[i] = tre[i] = tim[i] = 0.0f;
  }
}

void SV2H(float* a, float* b, float* c, float* d, int n) noexcept {
  for (int i = 0; i < n; ++i) a[i] = b[i] = c[i] = d[i] = 0.0f;
}

void SV2I(float* tre, float* xc, float* xs, float b, float e, int n) noexcept {
  for (int i = 0; i < n; ++i) {
    xc[i] = sign_of(std::min(std::fabs(tre[i]) * b, 1.0f) * e, tre[i]);
    xs[i] = -xc[i];
    tre[i] = 0.0f;
  }
}

void SV2J(float* tre, float* tim, float* xc, float* xs, float b, float e, int n) noexcept {
  for (int i = 0; i < n; ++i) {
    const float x = tre[i] * b, y = tim[i] * b;
    const float f = e / std::sqrt(std::max(x * x + y * y, 1.0f));
    xc[i] = f * x;
    xs[i] = f * y;
    tre[i] = tim[i] = 0.0f;
  }
}

ORVEX_TRIAL_KERNEL void SV2K(float* q, const float* x0, const float* x1, const float* x2, const float* x3, float u,
                             int n) noexcept {
  for (int i = 0; i < n; ++i) q[i] += x3[i] * x2[i] * x1[i] * x0[i] * u;
}

ORVEX_TRIAL_KERNEL void SV2L(float* q, const float* x0c, const float* x0s, const float* x1c, const float* x1s,
                             const float* x2c, const float* x2s, const float* x3c, const float* x3s, float sa, float sb,
                             float sc, float e, float f, int n) noexcept {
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

void SV2P(float* b, float w, float s3, float s4, float s5, int n) noexcept {
  for (int j = 0; j + 1 <= n - 3; j += 5) b[j] += w * std::cos(b[j + 1] * s3 + b[j + 2] * s4 + b[j + 3] * s5);
}

}  // namespace orvex
