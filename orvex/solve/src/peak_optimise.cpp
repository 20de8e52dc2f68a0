// Peak-list optimisation between two E-maps: the atoms of the instruction file and the peaks of
// the last map are a trial model; peaks are taken out one at a time while the correlation of
// |Fc| with E does not drop, and the surviving model's phases, weighted, become the next map's
// coefficients.
#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "map_internal.hpp"
#include "orvex/solve/map_phases.hpp"
#include "parallel.hpp"

namespace orvex {

namespace {

constexpr int RECORD = 9;  // h, k, l, F', eps, A, B, 47 s^1.5, q

// sin(2 pi i / 1000), i = 0 .. 1250, to single precision; the cosine of i is entry i + 250. Kept as
// doubles, which the sums take without a conversion each.
const std::array<double, 1251>& sine_table() {
  static const std::array<double, 1251> table = [] {
    std::array<double, 1251> t{};
    for (int i = 0; i < 1251; ++i)
      t[static_cast<std::size_t>(i)] = static_cast<float>(std::sin(6.283185307179586 * i / 1000.0));
    return t;
  }();
  return table;
}

// The scattering estimate of an atom of atomic number z at 47 s^1.5 = t47, from Z^0.75 computed once per atom.
double scattering_z75(double z, double z75, double t47) { return z * z75 / (t47 + z75); }

// The atomic numbers of the scattering types with the dispersion each has at the run's wavelength (the
// first type of a number gives it).
struct ZDispersion {
  double z;
  TypeDispersion d;
};

// The sine-table index of an angle in thousandths of a cycle (offset to keep it positive): the whole
// part modulo 1000, as fmod gives it, by integer arithmetic where the value fits.
int table_index(double thousandths) {
  if (thousandths >= 0.0 && thousandths < 9.0e15) return static_cast<int>(static_cast<long long>(thousandths) % 1000);
  return static_cast<int>(std::fmod(thousandths, 1000.0));
}

// The reflections a pass takes at a time: their table indices, then their sums.
constexpr int PASS_BLOCK = 64;

// What a pass reads of one reflection, in the doubles it computes with. A quotient by a power of two is
// the product with its inverse, exactly: the inverses are kept for those (0 for any other divisor), so
// that most reflections cost a pass no division.
struct PassReflection {
  double fp;                     // F'
  double root_eps, eps;          // sqrt(eps) and eps, eps at least 1e-6
  double inv_root_eps, inv_eps;  // 1 / root_eps and 1 / eps where exact, else 0
};

// The scattering estimate of one Z for every reflection: the atoms of a trial model have a few types.
struct ScatteringColumn {
  double z;
  std::size_t at;  // start of its values
};

// A run optimises many peak lists one after another: the buffers stay with the thread that calls, since
// fresh ones cost a page fault for every page on each list.
struct PeakBuffers {
  std::vector<double> h, k, l;  // in columns, which the phase loops take two at a time
  std::vector<PassReflection> reflections;
  std::vector<ScatteringColumn> columns;
  std::vector<double> scattering;
  // A pass's terms of each reflection when it runs on several threads, summed in reflection order.
  std::vector<double> c_terms, n_terms;
  std::vector<double> positions;  // the atom's, under every operator
  std::vector<double> model_z75;  // Z^0.75 of the instruction file's atoms
};

PeakBuffers& peak_buffers() {
  thread_local PeakBuffers buffers;
  return buffers;
}

double exact_inverse(double v) {
  int e = 0;
  return std::frexp(v, &e) == 0.5 ? 1.0 / v : 0.0;
}

class PeakOptimiser {
 public:
  PeakOptimiser(SolverState& st, int grain) : st_(st), W_(st.work.ptr(1)), grain_(std::max(1, grain)) {}
  void run();

 private:
  void read_e_values();
  void prepare_records();
  const double* scattering_of(double z);
  // The estimate of an atom of atomic number z whose normal scattering is f0, with its dispersion.
  double with_dispersion(double z, double f0) const {
    for (const ZDispersion& e : dispersion_)
      if (e.z == z) return e.d.f1 == 0 && e.d.f2 == 0 ? f0 : std::hypot(f0 + e.d.f1, static_cast<double>(e.d.f2));
    return f0;
  }
  // The atom's positions under every operator, in thousandths of the cell, into out (3 per operator).
  void atom_positions(int atom, double* out) const;
  double figure(double C, double N) const {
    if (!(N > 0) || !(sf2_ > 0)) return 0.0;
    return C * C / (N * sf2_);
  }
  // Adds -sign x the atom's contribution to the trial sums (store: into the records); returns CC^2.
  double pass(int atom, bool store);
  // The model's structure factors, atom after atom from `end` down; returns the CC^2 of the last pass.
  double model_factors(int end, int& survivors);
  // The CC^2 of leaving out each of `atoms`, one thread an atom; trial[i] of atoms[i].
  void trial_passes(const std::vector<int>& atoms, std::vector<double>& trial);
  template <class Sink>
  void pass_range(int from, int to, bool store, double g_scale, const double* scattering, const double* pos, Sink sink);
  void write_coefficients(int code);

  SolverState& st_;
  float* W_;
  int grain_;      // the fewest reflections a pass gives a thread
  int count_ = 0;  // stored E-value records
  double sf2_ = 0;
  double zmax_ = 0;
  std::vector<ZDispersion> dispersion_;
  double nmiss_ = 27;
  double z2_sum_ = 0;
  int nops_ = 0;
  double max_h_ = 0, max_k_ = 0, max_l_ = 0;  // the largest |h|, |k|, |l| of the records
  PeakBuffers& buf_ = peak_buffers();
  solve::WorkerPool& pool_ = solve::thread_pool();
};

void PeakOptimiser::read_e_values() {
  ScratchFile& unit = st_.scratch_b;
  unit.rewind();
  std::span<SolverWord> buf = st_.v1.all();
  double threshold = 0;
  const int limit = SOLVER_WORK_SIZE;
  bool done = false;
  while (!done && unit.read(buf)) {
    for (int i = 0; i + 3 <= SOLVER_VECTOR_SIZE; i += 3) {
      const double p = buf[static_cast<std::size_t>(i)];
      if (p < 0.5) {
        done = true;
        break;
      }
      const double ec = buf[static_cast<std::size_t>(i + 1)];
      if (ec < 0) continue;
      const double e = std::fmod(ec, 10.0);
      if (std::fabs(e * e - 0.8) < threshold) continue;
      // A full work area keeps the E values far from 0.8: the strong ones and the weakest.
      while (count_ > 0 && (count_ - 1) * RECORD + 1 + 16 >= limit) {
        threshold += 0.05;
        for (int r = 0; r < count_;) {
          float* rec = W_ + static_cast<std::ptrdiff_t>(r) * RECORD;
          if (std::fabs(rec[3] * rec[3] - 0.8) <= threshold) {
            std::copy_n(W_ + static_cast<std::ptrdiff_t>(count_ - 1) * RECORD, RECORD, rec);
            --count_;
          } else {
            ++r;
          }
        }
      }
      float* rec = W_ + static_cast<std::ptrdiff_t>(count_) * RECORD;
      int h, k, l;
      SXH2(p, h, k, l);
      rec[0] = static_cast<float>(h);
      rec[1] = static_cast<float>(k);
      rec[2] = static_cast<float>(l);
      rec[3] = static_cast<float>(e);
      rec[4] = buf[static_cast<std::size_t>(i + 2)];
      ++count_;
    }
  }
  unit.rewind();
}

void PeakOptimiser::prepare_records() {
  const int lp5 = st_.ctl.list_pointer(5), lp6 = st_.ctl.list_pointer(6);
  const double lambda = st_.cellsym.wavelength;
  const auto n = static_cast<std::size_t>(count_);
  buf_.h.resize(n);
  buf_.k.resize(n);
  buf_.l.resize(n);
  buf_.reflections.resize(n);
  buf_.c_terms.resize(n);
  buf_.n_terms.resize(n);
  buf_.columns.clear();
  buf_.scattering.clear();
  std::vector<double>& z75 = buf_.model_z75;
  z75.clear();
  for (int a = lp5 + 8; a <= lp6; a += 8) z75.push_back(std::pow(st_.atom(a).atomic_number(), 0.75));
  // Some tens of nanoseconds a reflection (two powers): threads join for a few thousand.
  pool_.run_ranges(count_, solve::solver_threads(st_), 256, [&](int from, int to) {
    for (int r = from; r < to; ++r) {
      float* rec = W_ + static_cast<std::ptrdiff_t>(r) * RECORD;
      const double h = rec[0], k = rec[1], l = rec[2];
      const double s2 = st_.cellsym.sin2_terms[0] * h * h + st_.cellsym.sin2_terms[1] * k * k +
                        st_.cellsym.sin2_terms[2] * l * l + st_.cellsym.sin2_terms[3] * k * l +
                        st_.cellsym.sin2_terms[4] * h * l + st_.cellsym.sin2_terms[5] * h * k;
      const double s = std::sqrt(std::max(s2, 0.0)) / lambda;
      const double t47 = 47.0 * std::pow(s, 1.5);
      const double fc = 3.834 / (t47 + 3.834);
      double f2 = nmiss_ * fc * fc;
      for (int a = lp5 + 8, i = 0; a <= lp6; a += 8, ++i) {
        const double z = st_.atom(a).atomic_number();
        const double f = with_dispersion(z, scattering_z75(z, z75[static_cast<std::size_t>(i)], t47));
        f2 += f * f * st_.atom(a).occupancy();
      }
      const double q = std::sqrt(z2_sum_ / f2);
      const double fp = rec[3] / q;
      rec[3] = static_cast<float>(fp);
      rec[5] = 0.0f;
      rec[6] = 0.0f;
      rec[7] = static_cast<float>(t47);
      rec[8] = static_cast<float>(q);
      buf_.c_terms[static_cast<std::size_t>(r)] = fp * fp;
      buf_.h[static_cast<std::size_t>(r)] = h;
      buf_.k[static_cast<std::size_t>(r)] = k;
      buf_.l[static_cast<std::size_t>(r)] = l;
      PassReflection& p = buf_.reflections[static_cast<std::size_t>(r)];
      p.fp = rec[3];
      p.eps = std::max(static_cast<double>(rec[4]), 1e-6);
      p.root_eps = std::sqrt(p.eps);
      p.inv_root_eps = exact_inverse(p.root_eps);
      p.inv_eps = exact_inverse(p.eps);
    }
  });
  sf2_ = 0;
  for (int r = 0; r < count_; ++r) sf2_ += buf_.c_terms[static_cast<std::size_t>(r)];
  max_h_ = max_k_ = max_l_ = 0;
  for (int r = 0; r < count_; ++r) {
    max_h_ = std::max(max_h_, std::fabs(buf_.h[static_cast<std::size_t>(r)]));
    max_k_ = std::max(max_k_, std::fabs(buf_.k[static_cast<std::size_t>(r)]));
    max_l_ = std::max(max_l_, std::fabs(buf_.l[static_cast<std::size_t>(r)]));
  }
}

const double* PeakOptimiser::scattering_of(double z) {
  for (const ScatteringColumn& c : buf_.columns)
    if (c.z == z) return buf_.scattering.data() + c.at;
  const double z75 = std::pow(z, 0.75);
  const std::size_t at = buf_.scattering.size();
  buf_.columns.push_back({z, at});
  buf_.scattering.resize(at + static_cast<std::size_t>(count_));
  double* column = buf_.scattering.data() + at;
  for (int r = 0; r < count_; ++r)
    column[r] = with_dispersion(z, scattering_z75(z, z75, W_[static_cast<std::ptrdiff_t>(r) * RECORD + 7]));
  return column;
}

void PeakOptimiser::atom_positions(int atom, double* out) const {
  const double x[3] = {st_.atom(atom).x(0), st_.atom(atom).x(1), st_.atom(atom).x(2)};
  for (int o = 0; o < nops_; ++o) {
    const std::array<double, 3> y = maps::apply_words(maps::operator_at(st_, o), x);
    for (int i = 0; i < 3; ++i) out[3 * o + i] = 1000.0 * y[static_cast<std::size_t>(i)];
  }
}

template <class Sink>
void PeakOptimiser::pass_range(int from, int to, bool store, double g_scale, const double* scattering,
                               const double* pos, Sink sink) {
  const std::array<double, 1251>& table = sine_table();
  const double acentric = st_.cellsym.noncentrosymmetric;
  const int nops = nops_;
  // A block's table indices first, then its sums, each loop over independent reflections: the processor
  // overlaps them instead of waiting on one reflection's long chain.
  thread_local std::vector<int> index;
  thread_local std::vector<double> block_sums;
  index.resize(static_cast<std::size_t>(PASS_BLOCK * nops));
  block_sums.resize(2 * PASS_BLOCK);
  const double *hs = buf_.h.data(), *ks = buf_.k.data(), *ls = buf_.l.data();
  const PassReflection* reflections = buf_.reflections.data();
  int* const indices = index.data();
  double* const sc = block_sums.data();
  double* const ss = sc + PASS_BLOCK;
  // Angles that stay well within (0, 2^31) take a plain conversion.
  const auto plain = [&](int o) {
    return max_h_ * std::fabs(pos[3 * o]) + max_k_ * std::fabs(pos[3 * o + 1]) + max_l_ * std::fabs(pos[3 * o + 2]) <
           990000.0;
  };
  for (int b0 = from; b0 < to; b0 += PASS_BLOCK) {
    const int m = std::min(to - b0, PASS_BLOCK);
    const double *h = hs + b0, *k = ks + b0, *l = ls + b0;
    for (int o = 0; o < nops; ++o) {
      const double x0 = pos[3 * o], x1 = pos[3 * o + 1], x2 = pos[3 * o + 2];
      int* n = indices + o * PASS_BLOCK;
      if (plain(o)) {
        maps::pass_indices(n, h, k, l, m, x0, x1, x2);
      } else {
        for (int j = 0; j < m; ++j) n[j] = table_index(h[j] * x0 + k[j] * x1 + l[j] * x2 + 1000000.0);
      }
    }
    maps::pass_sums(sc, ss, indices, PASS_BLOCK, table.data(), m, nops);
    for (int j = 0; j < m; ++j) {
      const int r = b0 + j;
      const PassReflection& p = reflections[r];
      float* rec = W_ + static_cast<std::ptrdiff_t>(r) * RECORD;
      const double g = g_scale * scattering[r];
      const double a = rec[5] - g * sc[j];
      const double b = rec[6] - acentric * g * ss[j];
      if (store) {
        rec[5] = static_cast<float>(a);
        rec[6] = static_cast<float>(b);
      }
      const double f = std::sqrt(a * a + b * b);
      const double c = p.inv_root_eps != 0 ? f * p.fp * p.inv_root_eps : f * p.fp / p.root_eps;
      const double nn = p.inv_eps != 0 ? f * f * p.inv_eps : f * f / p.eps;
      sink(r, c, nn);
    }
  }
}

double PeakOptimiser::pass(int atom, bool store) {
  SXCC_S97(st_);
  const double occ = st_.atom(atom).occupancy();
  buf_.positions.resize(static_cast<std::size_t>(3 * nops_));
  atom_positions(atom, buf_.positions.data());
  const double* pos = buf_.positions.data();
  const double* scattering = scattering_of(st_.atom(atom).atomic_number());
  const double g_scale = st_.cellsym.e_scale * occ;
  // The sums run in reflection order on any number of threads, so that the result does not depend on them.
  // A reflection costs a pass a few nanoseconds: a thread is worth waking for some thousands of them.
  double C = 0, N = 0;
  const int grain = grain_;
  const int threads = solve::solver_threads(st_);
  if (solve::WorkerPool::range_threads(count_, threads, grain) <= 1) {
    pass_range(0, count_, store, g_scale, scattering, pos, [&](int, double c, double n) {
      C += c;
      N += n;
    });
  } else {
    double* c_terms = buf_.c_terms.data();
    double* n_terms = buf_.n_terms.data();
    pool_.run_ranges(count_, threads, grain, [&](int from, int to) {
      pass_range(from, to, store, g_scale, scattering, pos, [=](int r, double c, double n) {
        c_terms[r] = c;
        n_terms[r] = n;
      });
    });
    for (int r = 0; r < count_; ++r) {
      C += c_terms[r];
      N += n_terms[r];
    }
  }
  return figure(C, N);
}

double PeakOptimiser::model_factors(int end, int& survivors) {
  const int lp5 = st_.ctl.list_pointer(5);
  std::vector<int> atoms;
  for (int a = end; a >= lp5 + 8; a -= 8) {
    ++survivors;
    if (std::fabs(st_.atom(a).occupancy()) < 1e-8) continue;
    atoms.push_back(a);
    scattering_of(st_.atom(a).atomic_number());
  }
  if (atoms.empty()) return 0.0;
  SXCC_S97(st_);
  // Each reflection takes the atoms in turn as pass after pass would, the reflections shared among
  // threads: a pass on its own is too short to share, the whole model is not.
  const std::size_t stride = static_cast<std::size_t>(3 * nops_);
  buf_.positions.resize(stride * atoms.size());
  std::vector<const double*> scattering(atoms.size());
  std::vector<double> g_scale(atoms.size());
  for (std::size_t i = 0; i < atoms.size(); ++i) {
    atom_positions(atoms[i], buf_.positions.data() + stride * i);
    scattering[i] = scattering_of(st_.D(atoms[i] + 6));
    g_scale[i] = st_.cellsym.e_scale * st_.D(atoms[i] + 5);
  }
  double* c_terms = buf_.c_terms.data();
  double* n_terms = buf_.n_terms.data();
  const std::size_t last = atoms.size() - 1;
  const int grain = std::max(1, grain_ / static_cast<int>(atoms.size()));
  pool_.run_ranges(count_, solve::solver_threads(st_), grain, [&](int from, int to) {
    for (std::size_t i = 0; i < atoms.size(); ++i) {
      const double* pos = buf_.positions.data() + stride * i;
      if (i == last)
        pass_range(from, to, true, g_scale[i], scattering[i], pos, [=](int r, double c, double n) {
          c_terms[r] = c;
          n_terms[r] = n;
        });
      else
        pass_range(from, to, true, g_scale[i], scattering[i], pos, [](int, double, double) {});
    }
  });
  double C = 0, N = 0;
  for (int r = 0; r < count_; ++r) {
    C += c_terms[r];
    N += n_terms[r];
  }
  return figure(C, N);
}

void PeakOptimiser::trial_passes(const std::vector<int>& atoms, std::vector<double>& trial) {
  trial.assign(atoms.size(), 0.0);
  if (atoms.size() == 1) {
    trial[0] = pass(atoms[0], false);
    return;
  }
  SXCC_S97(st_);
  const std::size_t stride = static_cast<std::size_t>(3 * nops_);
  buf_.positions.resize(stride * atoms.size());
  for (const int a : atoms) scattering_of(st_.atom(a).atomic_number());
  std::vector<const double*> scattering(atoms.size());
  for (std::size_t i = 0; i < atoms.size(); ++i) {
    atom_positions(atoms[i], buf_.positions.data() + stride * i);
    scattering[i] = scattering_of(st_.D(atoms[i] + 6));
  }
  // Each atom's sums in reflection order on one thread, as the pass of the one-thread run makes them.
  pool_.run(static_cast<int>(atoms.size()), solve::solver_threads(st_), [&](int e) {
    const std::size_t i = static_cast<std::size_t>(e);
    double C = 0, N = 0;
    pass_range(0, count_, false, st_.cellsym.e_scale * st_.D(atoms[i] + 5), scattering[i],
               buf_.positions.data() + stride * i, [&](int, double c, double n) {
                 C += c;
                 N += n;
               });
    trial[i] = figure(C, N);
  });
}

void PeakOptimiser::write_coefficients(int code) {
  double model = 0;
  for (int r = 0; r < count_; ++r) {
    const float* rec = W_ + static_cast<std::ptrdiff_t>(r) * RECORD;
    model += static_cast<double>(rec[5]) * rec[5] + static_cast<double>(rec[6]) * rec[6];
  }
  const double K = model > 0 ? std::sqrt(sf2_ / model) : 0.0;
  const bool to_result = code - st_.ctl.result_extras() == 5;
  const bool scale_q = st_.fmap.fmap_code > 6.5f;
  ScratchFile& unit = st_.scratch_d;
  unit.rewind();
  std::span<SolverWord> buf = st_.v1.all();
  int at = 0;
  const auto put = [&](float p, float a, float b) {
    buf[static_cast<std::size_t>(at)] = p;
    buf[static_cast<std::size_t>(at + 1)] = a;
    buf[static_cast<std::size_t>(at + 2)] = b;
    at += 3;
    if (at >= 4095) {
      unit.write(buf);
      at = 0;
    }
  };
  constexpr double PI8 = 78.9568;
  // Each reflection's coefficient on its own, on all threads (a few transcendental functions a
  // reflection), then written in order; the pass buffers are free meanwhile.
  double* const a_of = buf_.c_terms.data();
  double* const b_of = buf_.n_terms.data();
  pool_.run_ranges(count_, solve::solver_threads(st_), 64, [&](int from, int to) {
    for (int r = from; r < to; ++r) {
      const float* rec = W_ + static_cast<std::ptrdiff_t>(r) * RECORD;
      const double t47 = rec[7];
      const double s = std::pow(t47 / 47.0, 2.0 / 3.0);
      double w = 1.0;
      if (!(zmax_ > 18.5)) {
        const double u = PI8 * s * s, v = 4.0 * 3.14159265358979 * s;
        static const double terms[3][3] = {{-0.5, 0.8, -0.02}, {-0.5, 1.9, -0.02}, {1.0, 2.4, -0.01}};
        double sum = 1.0;
        for (const auto& t : terms) {
          const double bv = t[1] * v;
          sum += t[0] * std::exp(t[2] * u) * (bv != 0 ? std::sin(bv) / bv : 1.0);
        }
        w = std::sqrt(std::max(sum, 0.0));
      }
      const double fp = rec[3], eps = std::max(static_cast<double>(rec[4]), 1e-6), q = rec[8];
      const double kf = K * std::sqrt(static_cast<double>(rec[5]) * rec[5] + static_cast<double>(rec[6]) * rec[6]);
      double c = 0;
      // A reflection the model leaves at zero has no phase to give; it stays out of the map.
      if (kf > 0) {
        const double x = q * q * fp * kf / std::sqrt(eps);
        c = (2.0 * fp * std::tanh(x) / kf - 1.0 / std::sqrt(eps)) * w * 100.0;
        if (scale_q) c *= q;
      }
      a_of[r] = static_cast<float>(c * K * rec[5]);
      b_of[r] = static_cast<float>(c * K * rec[6]);
    }
  });
  for (int r = 0; r < count_; ++r) {
    const float* rec = W_ + static_cast<std::ptrdiff_t>(r) * RECORD;
    const int h = static_cast<int>(rec[0]), k = static_cast<int>(rec[1]), l = static_cast<int>(rec[2]);
    const auto ca = static_cast<float>(a_of[r]), cb = static_cast<float>(b_of[r]);
    put(static_cast<float>(h + 200.0 * k + 40000.0 * l), ca, cb);
    if (to_result) {
      // Phases in the user's origin when the run moved it onto a centre of symmetry.
      const auto& o = st_.origin_shift;
      const double turn = 2.0 * std::numbers::pi * (h * o[0] + k * o[1] + l * o[2]);
      const double ua = ca * std::cos(turn) - cb * std::sin(turn), ub = ca * std::sin(turn) + cb * std::cos(turn);
      st_.result(maps::I(4, h) + maps::I(4, k) + maps::I(4, l) + maps::F(8, 2, ua) + maps::F(8, 2, ub) +
                 st_.text.line_end);
    }
  }
  put(0.0f, 0.0f, 0.0f);
  if (at > 0) {
    std::fill(buf.begin() + at, buf.end(), 0.0f);
    unit.write(buf);
  }
  unit.rewind();
}

void PeakOptimiser::run() {
  SolverControl& c = st_.ctl;
  const int code = static_cast<int>(std::trunc(st_.fmap.fmap_code));
  st_.fmap.fmap_code = st_.fmap.fmap_code - 1.0f;
  const int end = c.method_switch();
  c.words_in_use() = end + 8;
  const int lp5 = c.list_pointer(5), lp6 = c.list_pointer(6);
  nmiss_ = std::max((std::fabs(st_.fmap.plan_npeaks) - 5.0) * 27.0, 27.0);
  z2_sum_ = nmiss_;
  zmax_ = 0;
  const int base = c.list_pointer(2) - 1;
  dispersion_.clear();
  for (int t = 1; t <= maps::type_count(st_); ++t) {
    const double z = st_.D(base + 5 * t);
    if (std::none_of(dispersion_.begin(), dispersion_.end(), [&](const ZDispersion& e) { return e.z == z; }))
      dispersion_.push_back({z, st_.dispersion.of(t)});
  }
  for (int a = lp5 + 8; a <= end; a += 8) {
    const int t = static_cast<int>(0.001 * st_.atom(a).code());
    const double z = st_.D(base + 5 * t);
    st_.atom(a).atomic_number() = static_cast<float>(z);
    if (a <= lp6) {
      zmax_ = std::max(zmax_, z);
      const double f = with_dispersion(z, z);
      z2_sum_ += f * f * st_.atom(a).occupancy();
    }
  }
  read_e_values();
  prepare_records();

  // The model's structure factors, then its sign turned.
  nops_ = maps::operator_count(st_);
  int survivors = 0;
  double cc = model_factors(end, survivors);
  for (int r = 0; r < count_; ++r) {
    W_[r * RECORD + 5] = -W_[r * RECORD + 5];
    W_[r * RECORD + 6] = -W_[r * RECORD + 6];
  }
  int allowed = std::max(0, (end - lp6) / 8) / 2;
  bool removed = true;
  // Peaks are tried a few at a time side by side, as many as there are threads, against the model as it
  // stands: the first whose removal does not lower CC goes, and the trials after it, made against the
  // model it left, are made again.
  const auto side_by_side = static_cast<std::size_t>(solve::solver_threads(st_));
  std::vector<int> batch;
  std::vector<double> trial;
  while (removed && allowed > 0) {
    removed = false;
    int a = end;
    while (a > lp6 && allowed > 0) {
      batch.clear();
      for (int b = a; b > lp6 && batch.size() < side_by_side; b -= 8)
        if (std::fabs(st_.atom(b).occupancy()) >= 1e-8) batch.push_back(b);
      if (batch.empty()) break;
      trial_passes(batch, trial);
      a = batch.back() - 8;
      for (std::size_t i = 0; i < batch.size(); ++i) {
        if (trial[i] < cc) continue;
        pass(batch[i], true);
        st_.D(batch[i] + 5) = 0.0f;
        --survivors;
        --allowed;
        cc = trial[i];
        removed = true;
        a = batch[i] - 8;
        break;
      }
    }
  }
  const double re = std::sqrt(std::max(1.0 - cc, 0.0));
  st_.last_re = static_cast<float>(re);
  write_coefficients(code);

  st_.list("");
  st_.list("");
  st_.list(" Peak list optimization");
  st_.list(" RE =" + maps::F(6, 3, re) + " for" + maps::I(4, survivors) + " surviving atoms and" + maps::I(5, count_) +
           " E-values    Highest memory used =" + maps::I(6, c.words_in_use() + 1250) + " /" +
           maps::I(6, count_ * RECORD));
  st_.window(" RE =" + maps::F(6, 3, re) + " for" + maps::I(4, survivors) + " atoms and" + maps::I(6, count_) +
             " E-values");
  SXFL(st_);
  if (code - c.result_extras() == 5)
    st_.result(maps::I(4, 0) + maps::I(4, 0) + maps::I(4, 0) + maps::F(8, 2, 0.0) + maps::F(8, 2, 0.0) +
               st_.text.line_end);
  SXTM(st_, c.phase_clock, c.listing_unit());
}

}  // namespace

void optimise_peak_list(SolverState& st, int reflections_per_thread) {
  PeakOptimiser(st, reflections_per_thread).run();
}

}  // namespace orvex
