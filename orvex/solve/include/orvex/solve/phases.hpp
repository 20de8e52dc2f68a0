// The phases of the solution program, called by the driver SHELXS97 in its fixed order. Each
// works on the state of the run; the sizes of its areas are SOLVER_DATA_SIZE (NA),
// SOLVER_WORK_SIZE (NB) and SOLVER_VECTOR_SIZE (NC) of state.hpp. A phase ends the run only
// through SXER_S97 or SXIT_S97, which throw SolverRunEnded for the driver.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "orvex/solve/state.hpp"

namespace orvex {

// The instruction file of a run, in the structure folder.
inline constexpr std::string_view instruction_file_name = "shelxs.ins";

// Where the card being read stands, as an error of the instructions names it on the listing's line after
// its message (" ** INSTRUCTIONS IN WRONG ORDER **"): "in shelxs.ins (line 9): DISP  C ...", the card
// without its trailing blanks.
std::string instruction_card_place(const SolverState& st);

// Phase 1: read the instructions (shelxs.ins) and set up cell, symmetry and scattering types.
void SX2A(SolverState& st);
// Phase 2: reflection reading and screening, merging, resolution statistics.
void SX2B(SolverState& st);
// Phase 3: normalisation and E statistics, parameter summary and starting phases.
void SX2C(SolverState& st);
// Phase 4: triple phase relations and negative quartets.
void SX2D(SolverState& st);
// Phase 5: multi-trial phase annealing and tangent refinement; leaves the phases of the best trial
// in the large-E list.
void SX2E(SolverState& st);
// After phase 5, when the trials reached several phase sets worth an E-map (state phase_sets): expands
// each in a copy of the run (tangent expansion and E-Fourier recycling), keeps the one whose E-maps fit
// the E values best, lists the comparison and carries on from the kept copy (expansion_done set).
// Nothing when there is no choice to make.
void choose_phase_set(SolverState& st);
// Phase 6: tangent expansion of the best phases and the E-map coefficients (first call), the map
// grid and the peak-list optimisation (later calls).
void SX2F(SolverState& st);

// ---------------------------------------------------------------------------------------------
// Per-trial vector kernels of phase 5 (and SV2P of the heavy-atom location). Each works element
// by element on the first n elements of its arrays (one element per trial); n < 1 does nothing.
// Complex values are pairs of arrays (cosine-like, sine-like).

void SV21(float* s, const float* x, const float* y, int n) noexcept;           // S += X Y
void SV22(float* s, const float* x, const float* y, float v, int n) noexcept;  // S += X Y v
// S += (Xc + i sa Xs)(c + i sn)(Yc + i sb Ys)
void SV23(float* sre, float* sim, const float* xc, const float* xs, const float* yc, const float* ys, float sa,
          float sb, float c, float sn, int n) noexcept;
void SV24(float* s, const float* x, const float* y, const float* z, float u, int n) noexcept;  // S += X Y Z u
// S += (e + i f) conj(P), P = (X1c + i s1 X1s)(X2c + i s2 X2s)(X3c + i s3 X3s)
void SV25(float* sre, float* sim, const float* x1c, const float* x1s, const float* x2c, const float* x2s,
          const float* x3c, const float* x3s, float s1, float s2, float s3, float e, float f, int n) noexcept;
// Both pairs (A1, B1) and (A2, B2) projected on the direction (c, s).
void SV26(float* a1, float* b1, float* a2, float* b2, float c, float s, int n) noexcept;
// Cycle statistics, centrosymmetric: dot += Tre Qre, mag += |Tre Qre|, alpha = kappa |Tre|,
// Sa += alpha, N += w alpha^2, D += w (alpha - alpha_est)^2.
void SV27(const float* qre, const float* tre, float* dot, float* mag, float* d, float* sa, float* nn, float kappa,
          float alpha_est, float w, int n) noexcept;
// The same with complex sums: dot += T.Q, mag += |T||Q|, alpha = kappa |T|.
void SV28(const float* qre, const float* qim, const float* tre, const float* tim, float* dot, float* mag, float* d,
          float* sa, float* nn, float kappa, float alpha_est, float w, int n) noexcept;
void SV29(float* a, float* b, float c, float s, int n) noexcept;  // (A, B) projected on (c, s)
// dot /= mag, D /= N, Sa /= r.
void SV2A(float* dot, const float* mag, float* d, float* sa, const float* nn, float r, int n) noexcept;
// Annealing step of a general reflection (rho2 = rho squared); clears Q and T.
void SV2B(float* qre, float* qim, float* tre, float* tim, float* r, float* xc, float* xs, float b, float e, float rho2,
          int n) noexcept;
// Tangent value E (T - Q) / sqrt(|T - Q|^2 + 0.0001); clears Q and T.
void SV2C(float* qre, float* qim, float* tre, float* tim, float* xc, float* xs, float e, int n) noexcept;
// Centrosymmetric tangent value: Xc = E with the sign of Tre - Qre, Xs = -Xc; clears Qre, Tre.
void SV2D(float* qre, float* tre, float* xc, float* xs, float e, int n) noexcept;
// Centrosymmetric annealing step; clears Qre, Tre.
void SV2E(float* qre, float* tre, float* r, float* xc, float* xs, float b, float e, int n) noexcept;
// When |T|^2 >= rho2: T turned by theta (cos theta = rho / |T|) and Q cleared, so that a following
// SV2C gives E times the unit vector of the turned T; otherwise nothing changes.
void SV2F(float* qre, float* qim, float* tre, float* tim, float rho2, int n) noexcept;
// Annealing step of a restricted reflection of a non-centrosymmetric group; clears Q and T.
void SV2G(float* qre, float* qim, float* tre, float* tim, float* r, float* xc, float* xs, float b, float e,
          int n) noexcept;
void SV2H(float* a, float* b, float* c, float* d, int n) noexcept;  // clears the four arrays
// Centrosymmetric weighted tangent step: Xc = min(|Tre| b, 1) E with the sign of Tre; clears Tre.
void SV2I(float* tre, float* xc, float* xs, float b, float e, int n) noexcept;
// Weighted tangent step: X = E b T / max(|b T|, 1); clears T.
void SV2J(float* tre, float* tim, float* xc, float* xs, float b, float e, int n) noexcept;
// The filter's triplet sums: G += |Tre| E (centrosymmetric), G += |T| E.
void add_centric_magnitudes(float* g, const float* tre, float e, int n) noexcept;
void add_magnitudes(float* g, const float* tre, const float* tim, float e, int n) noexcept;
void SV2K(float* q, const float* x0, const float* x1, const float* x2, const float* x3, float u,
          int n) noexcept;  // q += X0 X1 X2 X3 u
// q += Re((e + i f) conj((X0c + i sa X0s)(X1c + i sb X1s)(X2c + i sc X2s)(X3c + i X3s)))
void SV2L(float* q, const float* x0c, const float* x0s, const float* x1c, const float* x1s, const float* x2c,
          const float* x2s, const float* x3c, const float* x3s, float sa, float sb, float sc, float e, float f,
          int n) noexcept;

// The pairs of one relation group, applied to every element in their order, as one SV22 (SV21) or
// SV23 call per pair would: the sum of each element is made by the same operations in the same order,
// but stays in a register from pair to pair. Row r of the trials' phases starts at base + r * stride;
// a general pair's sine-like rows lie sine_offset words behind its cosine-like ones.
struct CentricPair {
  std::int32_t x = 0, y = 0;  // the rows of X and Y
  float v = 1.0f;             // the weight; exactly 1 for a unit weight, which then leaves X Y as it is
};
struct GeneralPair {
  std::int32_t a = 0, b = 0;  // the cosine-like rows of X and Y
  float sa = 1, sb = 1, c = 0, s = 0;
};
struct CentricQuartet {
  std::int32_t x = 0, y = 0, z = 0;  // the rows of X, Y and Z
  float u = 0;
};
// Whether the relation kernels below take sixteen trials a vector (the AVX-512 kernels, solve/kernels.hpp)
// or eight; the sums are the same either way.
bool trial_kernels_wide() noexcept;
// S += X Y v, pair after pair.
void add_centric_pairs(float* s, const float* base, std::ptrdiff_t stride, const CentricPair* pairs, int count,
                       int n) noexcept;
// The same for pairs that all weigh one (v = 1), as a rule all of a group's: S += X Y.
void add_unit_centric_pairs(float* s, const float* base, std::ptrdiff_t stride, const CentricPair* pairs, int count,
                            int n) noexcept;
// S += (Xc + i sa Xs)(c + i s)(Yc + i sb Ys), pair after pair.
void add_general_pairs(float* sre, float* sim, const float* base, std::ptrdiff_t stride, std::ptrdiff_t sine_offset,
                       const GeneralPair* pairs, int count, int n) noexcept;
// S += X Y Z u, quartet after quartet, as one SV24 call each would.
void add_centric_quartets(float* s, const float* base, std::ptrdiff_t stride, const CentricQuartet* quartets, int count,
                          int n) noexcept;
// Rows of trials that each hold one magnitude with a sign per trial, as the phases of a centrosymmetric
// structure do once the annealing has set them: row r's magnitude is magnitude[r] and its signs lie in
// signs[r * words ...], sixteen trials a word (bit i of word w the sign of trial 16 w + i).
struct SignedRows {
  const std::uint16_t* signs = nullptr;
  std::ptrdiff_t words = 0;
  const float* magnitude = nullptr;
};
// add_centric_pairs (add_unit_centric_pairs where unit) and add_centric_quartets on such rows. The product
// of a pair or quartet has the product of the magnitudes for its magnitude and the product of the signs for
// its sign, rounding being the same on either side of zero: each sum is made bit for bit as the kernels on
// the rows' words make it, from sixteen bits a row instead of sixteen words.
void add_signed_centric_pairs(float* s, const SignedRows& rows, const CentricPair* pairs, int count, bool unit,
                              int n) noexcept;
void add_signed_centric_quartets(float* s, const SignedRows& rows, const CentricQuartet* quartets, int count,
                                 int n) noexcept;
// The sign bits of a row's n words into SignedRows words (bits beyond n in the last word are 0); whether all
// n words have the one finite magnitude |v[0]|.
void row_signs(const float* v, int n, std::uint16_t* signs) noexcept;
bool row_of_one_magnitude(const float* v, int n) noexcept;
// The E-map's in-section sums along a row of N points, point by point: X += C re - S im and
// Y -= S re + C im for a column's value (re, im) and the row's cosines C and sines S; then a row of the
// section, row += Y s + X c.
void map_column_terms(float* x, float* y, const float* c, const float* s, float re, float im, int n) noexcept;
void map_row_sum(float* row, const float* y, const float* x, float s, float c, int n) noexcept;
// For the 5-word records b[0..], b[5..], ... whose first word (counted from 1) is at most n - 3:
// record[0] += w cos(record[1] s3 + record[2] s4 + record[3] s5).
void SV2P(float* b, float w, float s3, float s4, float s5, int n) noexcept;
// One step of a trial's random generator: r = frac(5 (2 trunc(2^20 r + 0.3) + 1) / 2^21).
float trial_random_step(float r) noexcept;
// The starting phases of a centrosymmetric reflection drawn at random, trial by trial: each trial's
// generator Y one step on, then C = w and S = -w, both negated where frac(Y + 0.75) < 0.5.
void draw_centric_starts(float* y, float* c, float* s, double w, int n) noexcept;
// The same for a general reflection: C = w cos 2 pi t and S = w sin 2 pi t for t = Y, or for a reflection
// restricted by a shift (in cycles), t = fmod(shift - Y + 9.25, 0.5) + Y - 0.25.
void draw_general_starts(float* y, float* c, float* s, double w, bool shifted, double shift, int n) noexcept;
// The natural logarithm of x in [2^-21, 4] within 1e-5 of the library's, by operations that vectorise:
// the annealing step's estimate, which decides where the library's last bits cannot matter.
float trial_log_estimate(float x) noexcept;
// fmod(x, 0.002f) as the annealing and refinement steps take it (x in [0, 1]; other x by the library).
float trial_draw_remainder(float x) noexcept;

}  // namespace orvex
