// The figure of merit of a phase known to concentration x (the argument of its probability distribution,
// 2 E Ec sigmaA / (1 - sigmaA^2) for a model's phase): tanh(x / 2) for a centric reflection, I1(x) / I0(x) for
// an acentric one. Header-only and by one polynomial, so that the solver's expansion and the main job's
// recycling of a structure weigh their maps alike, each compiled with its own library's rules.
#pragma once

#include <cmath>

namespace xtalmath {

// I1(x) / I0(x): the figure of merit of an acentric phase of concentration x, from the polynomial
// approximations of the two functions (Abramowitz and Stegun 9.8.1 to 9.8.4, within 2e-7 of them); above
// 3.75 their common factor exp(x) / sqrt(x) cancels.
inline double bessel_ratio(double x) {
  if (x < 3.75) {
    const double t = (x / 3.75) * (x / 3.75);
    const double i0 =
        1 + t * (3.5156229 + t * (3.0899424 + t * (1.2067492 + t * (0.2659732 + t * (0.0360768 + t * 0.0045813)))));
    const double i1 =
        x * (0.5 + t * (0.87890594 +
                        t * (0.51498869 + t * (0.15084934 + t * (0.02658733 + t * (0.00301532 + t * 0.00032411))))));
    return i1 / i0;
  }
  const double t = 3.75 / x;
  const double i0 =
      0.39894228 +
      t * (0.01328592 +
           t * (0.00225319 +
                t * (-0.00157565 +
                     t * (0.00916281 + t * (-0.02057706 + t * (0.02635537 + t * (-0.01647633 + t * 0.00392377)))))));
  const double i1 =
      0.39894228 +
      t * (-0.03988024 +
           t * (-0.00362018 +
                t * (0.00163801 +
                     t * (-0.01031555 + t * (0.02282967 + t * (-0.02895312 + t * (0.01787654 + t * -0.00420059)))))));
  return i1 / i0;
}

inline double phase_merit(double x, bool centric) { return centric ? std::tanh(0.5 * x) : bessel_ratio(x); }

}  // namespace xtalmath
