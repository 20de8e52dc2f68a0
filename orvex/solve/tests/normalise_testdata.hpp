// Synthetic data for the normalisation and phase-relation tests: structure factors of random
// point atoms with a known overall B, laid out as phase 2 leaves them (unique-reflection records
// on unit A, the Wilson sums in SOLVER_VECTOR_2) in a solver state with the instruction
// parameters in SOLVER_DATA.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>

#include "orvex_test/temp_folder.hpp"
#include <fstream>
#include <numbers>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "orvex/solve/state.hpp"

namespace orvex::solve::testdata {

struct Reflection {
  int h, k, l;
  double s;   // sin²θ
  double f2;  // |F|²
};

struct Crystal {
  double a = 10.0, b = 11.0, c = 12.0;  // orthorhombic cell (Å)
  double lambda = 0.71073;
  double dmin = 0.9;
  double bfactor = 3.0;  // overall B (Å²)
  int atoms = 40;        // point atoms of equal weight 6
  bool centric = false;  // P-1 (atoms in pairs x, -x) instead of P1
  unsigned seed = 12345;

  double sin2(int h, int k, int l) const {
    const double q = h * h / (a * a) + k * k / (b * b) + l * l / (c * c);
    return lambda * lambda * q / 4.0;
  }
};

// One representative of each Friedel pair (the larger packed index) inside the resolution limit,
// in ascending packed index, with |F|² = Σ f² exp(-2B s²) |Σ exp(2πi h·x)|².
inline std::vector<Reflection> make_reflections(const Crystal& cr) {
  std::mt19937 rng(cr.seed);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  const int n_sites = cr.centric ? cr.atoms / 2 : cr.atoms;
  std::vector<double> x(static_cast<std::size_t>(3 * n_sites));
  for (double& v : x) v = u(rng);
  const int hmax = static_cast<int>(cr.a / cr.dmin) + 1, kmax = static_cast<int>(cr.b / cr.dmin) + 1,
            lmax = static_cast<int>(cr.c / cr.dmin) + 1;
  const double smax = cr.lambda * cr.lambda / (4.0 * cr.dmin * cr.dmin);
  std::vector<Reflection> out;
  for (int l = 0; l <= lmax; ++l)
    for (int k = -kmax; k <= kmax; ++k)
      for (int h = -hmax; h <= hmax; ++h) {
        if (h + 200 * k + 40000 * l <= 0) continue;
        const double s = cr.sin2(h, k, l);
        if (s > smax) continue;
        double re = 0, im = 0;
        for (int j = 0; j < n_sites; ++j) {
          const double arg = 2.0 * std::numbers::pi *
                             (h * x[static_cast<std::size_t>(3 * j)] + k * x[static_cast<std::size_t>(3 * j + 1)] +
                              l * x[static_cast<std::size_t>(3 * j + 2)]);
          re += std::cos(arg);
          im += std::sin(arg);
        }
        if (cr.centric) {
          re *= 2.0;
          im = 0.0;
        }
        const double f = 6.0 * std::exp(-cr.bfactor * s / (cr.lambda * cr.lambda));
        out.push_back({h, k, l, s, f * f * (re * re + im * im)});
      }
  return out;
}

// The Wilson sums of phase 2: shells of width 0.03 in sin²θ/λ², those with at least ten
// reflections, x the shell centre and y the log of the shell's mean intensity.
inline std::array<double, 5> wilson_sums(const std::vector<Reflection>& refl, double lambda) {
  std::array<double, 15> count{}, sum{};
  for (const Reflection& r : refl) {
    const int j = static_cast<int>(std::min(14.1, 33.3333 * r.s / (lambda * lambda)));
    count[static_cast<std::size_t>(j)] += 1;
    sum[static_cast<std::size_t>(j)] += r.f2;
  }
  std::array<double, 5> w{};
  for (int j = 0; j < 15; ++j) {
    if (count[static_cast<std::size_t>(j)] < 9.5) continue;
    const double xx = 0.015 + 0.03 * j;
    const double yy = std::log(sum[static_cast<std::size_t>(j)] / count[static_cast<std::size_t>(j)]);
    w[0] += 1;
    w[1] += xx;
    w[2] += xx * xx;
    w[3] += yy;
    w[4] += xx * yy;
  }
  return w;
}

// A state set up as after phases 1 and 2 for the crystal (P1 or P-1, ESEL 1.2 5.0 0 0.7), with
// the reflections on unit A, and the listing open in `folder`.
inline void prepare_state(SolverState& st, const Crystal& cr, const std::vector<Reflection>& refl,
                          const std::filesystem::path& folder) {
  st.clear_storage();
  std::filesystem::create_directories(folder);
  st.host.folder = folder;
  st.ctl.time_limit = 9999999.0;
  st.ctl.scratch_unit_a() = 4;
  st.ctl.scratch_unit_b() = 8;
  st.ctl.scratch_unit_c() = 9;
  st.ctl.scratch_unit_d() = 32;
  st.ctl.listing_unit() = 10;
  st.ctl.result_unit() = 7;
  st.open_listing(folder / "test.lst");
  st.text.title = "synthetic";
  st.text.line_end = ' ';

  st.cellsym.wavelength = static_cast<float>(cr.lambda);
  st.cell =
      xtalmath::UnitCell(static_cast<float>(cr.a), static_cast<float>(cr.b), static_cast<float>(cr.c), 90, 90, 90);
  const double l2 = cr.lambda * cr.lambda / 4.0;
  st.cellsym.sin2_terms[0] = static_cast<float>(l2 / (cr.a * cr.a));
  st.cellsym.sin2_terms[1] = static_cast<float>(l2 / (cr.b * cr.b));
  st.cellsym.sin2_terms[2] = static_cast<float>(l2 / (cr.c * cr.c));
  st.patt.maxat = 0;
  st.patt.nv = 0;
  st.patt.kapscal() = static_cast<float>(cr.centric ? 0.9 : 0.85);
  st.cellsym.noncentrosymmetric = cr.centric ? 0.0f : 1.0f;
  st.esel.emin = 1.2f;
  st.esel.emax = 5.0f;
  st.esel.del_u = 0.0f;
  st.esel.renorm = 0.7f;
  st.esel.texp_na = -9e9f;
  st.esel.texp_nh = 0;
  st.esel.texp_ek = 1.5f;
  st.tref.np = 256.01f;
  st.tref.ne = 150.0f;
  st.tref.ntan = 2.01f;
  st.patt.wn() = -0.5f;
  st.tref.phan_steps = 10.1f;
  st.tref.phan_cool = 0.9f;
  st.cellsym.kappa0 = 2.0f;
  st.esel.omit_s_half = 2.0f;
  st.esel.omit_limit = 1.0f;
  st.fmap.fmap_code = 8.0f;
  st.fmap.plan_npeaks = 0;
  st.fmap.plan_del1 = 0.5f;
  st.fmap.plan_del2 = 1.5f;
  st.esel.egen_dmin = 15.0f;
  st.esel.egen_dmax = 0.0f;
  st.tref.init_nn = 10.32f;
  st.tref.init_splus = 0.8f;
  st.tref.init_nf = 8.2f;
  st.fmap.more_level = 1.1f;
  st.tref.phan_boltz = 0.3f;
  st.tref.phan_ns = 60.1f;
  st.tref.phan_mtpr = 40.1f;
  st.tref.phan_mnqr = 10.1f;
  // The identity, then the lattice entries (origin, and the inversion for P-1) with their offset
  // removed as phase 2 leaves them.
  const float ident[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
  const int op = SolverState::operator_word(1);
  for (int i = 0; i < 12; ++i) st.D(op + i) = ident[i];
  st.ctl.list_pointer(1) = op;
  // Lattice entries of 4 words each after the operators.
  int lp2 = op + 12;
  st.D(lp2) = 1.0f;
  if (cr.centric) {
    lp2 += 4;
    st.D(lp2) = -1.0f;
  }
  st.ctl.list_pointer(2) = lp2;
  // One scattering type (carbon) and no PHAS, no atoms.
  const int lp3 = lp2 + 4;
  st.D(lp3) = 6.0f;
  st.ctl.list_pointer(3) = lp3;
  st.ctl.list_pointer(4) = lp3 + 3;
  st.ctl.list_pointer(5) = lp3 + 3 - 6;
  st.ctl.list_pointer(6) = lp3 + 3 - 6;
  const int P = st.ctl.list_pointer(6);
  st.ctl.words_in_use() = P + 7;

  double smax = 0, hmax = 0, kmax = 0, lmax = 0;
  for (const Reflection& r : refl) {
    smax = std::max(smax, r.s);
    hmax = std::max(hmax, std::abs(static_cast<double>(r.h)));
    kmax = std::max(kmax, std::abs(static_cast<double>(r.k)));
    lmax = std::max(lmax, std::abs(static_cast<double>(r.l)));
  }
  st.limits.max_index = {static_cast<float>(hmax), static_cast<float>(kmax), static_cast<float>(lmax)};
  st.limits.max_sin2 = static_cast<float>(smax);

  // Unique-reflection records, 1024 to a block, ended by a packed index 0.
  std::vector<float> block(4096, 0.0f);
  int w = 0;
  for (const Reflection& r : refl) {
    const int cls = (r.h & 1) + 2 * (r.k & 1) + 4 * (r.l & 1);
    block[static_cast<std::size_t>(w)] = static_cast<float>(r.h + 200 * r.k + 40000 * r.l);
    block[static_cast<std::size_t>(w) + 1] = static_cast<float>(std::sqrt(std::max(r.f2, 1e-8)));
    block[static_cast<std::size_t>(w) + 2] = static_cast<float>(cls + r.s);
    block[static_cast<std::size_t>(w) + 3] = 1.0f;  // ε = 1, σ code 0, acentric code 0
    w += 4;
    if (w == 4096) {
      st.scratch_a.write(block);
      w = 0;
    }
  }
  block[static_cast<std::size_t>(w)] = 0.0f;
  st.scratch_a.write(block);
  st.scratch_a.rewind();

  const auto sums = wilson_sums(refl, cr.lambda);
  for (std::size_t i = 0; i < 5; ++i) st.limits.wilson_sums[i] = static_cast<float>(sums[i]);
  st.limits.merge_words = 1234.0f;
}

// The E file as (packed, F, E) triples.
struct ERecord {
  float packed, f, e;
};
inline std::vector<ERecord> read_e_file(SolverState& st) {
  std::vector<ERecord> out;
  std::vector<float> block(4096);
  st.scratch_d.rewind();
  while (st.scratch_d.read(block)) {
    for (int r = 0; r < 1365; ++r) {
      const float p = block[static_cast<std::size_t>(3 * r)];
      if (p < 0.5f) {
        st.scratch_d.rewind();
        return out;
      }
      out.push_back({p, block[static_cast<std::size_t>(3 * r) + 1], block[static_cast<std::size_t>(3 * r) + 2]});
    }
  }
  st.scratch_d.rewind();
  return out;
}

// The listing written so far (the listing is closed).
inline std::vector<std::string> listing_lines(SolverState& st, const std::filesystem::path& folder) {
  st.close_listing();
  std::ifstream in(folder / "test.lst");
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

}  // namespace orvex::solve::testdata
