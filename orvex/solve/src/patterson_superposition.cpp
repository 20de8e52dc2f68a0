// Patterson interpretation: origin-shift search on a superposition map (SX2I) and heavy-atom
// location from the shifts (SX2J).
#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "map_internal.hpp"
#include "xtalmath/api.hpp"
#include "orvex/solve/patterson_phases.hpp"
#include "heavy_atom_expansion.hpp"
#include "peak_labels.hpp"

namespace orvex {

namespace {

using maps::F;
using maps::I;

constexpr double TWO_PI = 6.283185307179586;
// The refinement of a heavy atom on its E-map peak keeps it within this of where it was found (A).
constexpr double MAP_REACH = 0.5;

int itrunc(double v) noexcept { return static_cast<int>(std::trunc(v)); }

double frac01(double v) noexcept { return v - std::floor(v); }

// The symmetry and metric of the run as both phases read them.
struct Frame {
  maps::Metric metric;
  std::vector<maps::SymOp> ops;
  std::vector<maps::LatticeEntry> lat;  // all entries (both signs when centrosymmetric)
  bool centric = false;
  xtalmath::UnitCell cell;
  double zmax = 1;
  double zmin = 0;
  int maxat = 0;
  explicit Frame(SolverState& st) : metric(st) {
    for (int i = 0; i < maps::operator_count(st); ++i) ops.push_back(maps::operator_at(st, i));
    for (int i = 0; i < maps::lattice_count(st); ++i) lat.push_back(maps::lattice_at(st, i));
    centric = st.cellsym.noncentrosymmetric < 0.5f;
    cell = st.cell;
    zmax = 1;
    for (int t = 1; t <= maps::type_count(st); ++t) zmax = std::max(zmax, maps::scattering_at_zero(st, t));
    const double w = std::fabs(st.patt.maxat);
    maxat = itrunc(w);
    zmin = std::round(100.0 * (w - maxat) * 100.0) / 100.0;
  }
  // a, b, c, alpha, beta, gamma by number (from 0).
  double cell_at(int i) const { return cell.parameters()[static_cast<std::size_t>(i)]; }
  // Rhombohedral axes: the three angles equal and three or six operators.
  bool rhombohedral() const {
    const bool equal = std::fabs(cell_at(3) - cell_at(4)) + std::fabs(cell_at(4) - cell_at(5)) < 0.1;
    return equal && (ops.size() == 3 || ops.size() == 6);
  }
  // Only the identity and no inversion: space-group type P1.
  bool p1() const { return !centric && ops.size() == 1; }
  double d2(const double* d) const { return metric.d2(d[0], d[1], d[2]); }
  // Squared length of the reduced difference a - b.
  double d2_between(const double* a, const double* b) const {
    const double d[3] = {maps::wrap(a[0] - b[0]), maps::wrap(a[1] - b[1]), maps::wrap(a[2] - b[2])};
    return d2(d);
  }
  // All images sigma (R x + t) + T, the identity first.
  std::vector<std::array<double, 3>> images(const double* x) const {
    std::vector<std::array<double, 3>> out;
    for (const maps::LatticeEntry& l : lat)
      for (const maps::SymOp& o : ops) {
        const auto y = maps::apply_words(o, x);
        out.push_back({l.e * y[0] + l.t[0], l.e * y[1] + l.t[1], l.e * y[2] + l.t[2]});
      }
    return out;
  }
};

// The hand-over block of phase 9 behind the list end: r², equivalent records, shifts, kept
// peaks; the equivalent list follows it, the shift list follows that.
int hand_over(SolverState& st) { return st.ctl.method_switch() + 16; }
int eq_start(SolverState& st) { return hand_over(st) + 8; }

// Records whose z lies in [z0, z1] (z0 >= 0), through the bucket index in V1.
template <class Fn>
void scan_z(SolverState& st, int start, int count, double z0, double z1, Fn&& fn) {
  int b = std::clamp(itrunc(100.0 * z0) + 1, 1, 101);
  int rec = itrunc(st.V1(b));
  for (; rec < count; ++rec) {
    const int at = start + 5 * rec;
    const double z = st.equivalent(at).x(2);
    if (z > z1) break;
    if (z >= z0) fn(at);
  }
}

// How many origins the symmetry cannot tell apart along x and y (1, 2 or 4).
int alternative_origins(const Frame& fr) {
  int m1 = 1, m2 = 1;
  for (const maps::SymOp& o : fr.ops) {
    if (std::fabs(o.rot[0][1]) > 0.9) m1 = 2;
    if (std::fabs(o.rot[0][0]) + std::fabs(o.rot[0][1]) > 1.9) m2 = 2;
  }
  int m = m1 * m2;
  for (const maps::SymOp& o : fr.ops)
    if (std::fabs(o.rot[0][2]) + std::fabs(o.rot[1][2]) > 0.1) m = 4;
  if (fr.rhombohedral()) m = 1;
  return m;
}

// The origin-shift candidates of a non-centrosymmetric group from pairs (and triples) of peaks,
// and the period of the shift along each axis for their merging.
struct PairCandidates {
  std::vector<std::array<double, 4>> list;  // weight, shift
  double period[3] = {1, 1, 1};
};

// A matrix row by row whose third row and third column are (0, 0, z) within 0.1.
bool keeps_plane(const maps::SymOp& o, double z) {
  return std::fabs(o.rot[0][2]) <= 0.1 && std::fabs(o.rot[1][2]) <= 0.1 && std::fabs(o.rot[2][0]) <= 0.1 &&
         std::fabs(o.rot[2][1]) <= 0.1 && std::fabs(o.rot[2][2] - z) <= 0.1;
}

double half_reduced(double v) { return v - 0.5 * std::floor(2.0 * v); }

class PairSearch {
 public:
  PairSearch(SolverState& st, const Frame& fr, int head, int e0, int n, int kept, double r2, double t1, double t2)
      : st_(st), fr_(fr), head_(head), e0_(e0), n_(n), kept_(kept), r2_(r2), k_(8.0 / r2), t1_(t1), t2_(t2) {
    for (const maps::SymOp& o : fr.ops) {
      free_[0] = free_[0] || o.rot[0][0] < 0.9;
      free_[1] = free_[1] || o.rot[1][1] < 0.9;
      free_[2] = free_[2] || o.rot[2][2] < 0.9;
    }
  }

  PairCandidates run() {
    if (fr_.rhombohedral())
      rhombohedral();
    else if (free_[2] && !free_[0])
      two_fold(0);
    else if (free_[2] && !free_[1])
      two_fold(1);
    else
      characteristic();
    return std::move(out_);
  }

 private:
  struct Rec {
    double zh;
    double x[3];
  };

  double zh_of(int i) const { return st_.atom(head_ + 8 * i).occupancy(); }
  Rec peak(int i) const {
    const int p = head_ + 8 * i;
    return {zh_of(i), {st_.atom(p).x(0), st_.atom(p).x(1), st_.atom(p).x(2)}};
  }
  // The records of the equivalent list a pair may use: inside the cell, Zh >= T2.
  template <class Fn>
  void records(Fn&& fn) const {
    for (int r = 0; r < n_; ++r) {
      const int at = e0_ + 5 * r;
      if (st_.equivalent(at).x(2) >= 1.0f || st_.equivalent(at).weight() < t2_) continue;
      const Rec rec{st_.equivalent(at).weight(),
                    {st_.equivalent(at).x(0), st_.equivalent(at).x(1), st_.equivalent(at).x(2)}};
      if (!fn(rec)) return;
    }
  }
  // The usable records whose x lies within the radius of x0 (modulo 1), through a list sorted by x
  // built on first use: the third-peak search looks up one position per pair and variant.
  template <class Fn>
  void records_near_x(double x0, Fn&& fn) {
    if (!by_x_built_) {
      records([&](const Rec& r) {
        by_x_.push_back(r);
        return true;
      });
      std::stable_sort(by_x_.begin(), by_x_.end(), [](const Rec& a, const Rec& b) { return a.x[0] < b.x[0]; });
      by_x_built_ = true;
    }
    // Within the radius in the plane, x differs by at most r / (a sin gamma).
    const double sin_gamma = std::max(std::sin(fr_.cell_at(5) * 0.017453292519943295), 0.1);
    const double reach = std::sqrt(r2_) / (fr_.cell_at(0) * sin_gamma) + 1e-6;
    const double c = frac01(x0);
    // The window, and its part that wraps past 0 or 1.
    const double ranges[3][2] = {{c - reach, c + reach}, {c - reach + 1.0, 1.0}, {0.0, c + reach - 1.0}};
    for (const auto& rg : ranges) {
      if (rg[1] < rg[0]) continue;
      auto it = std::lower_bound(by_x_.begin(), by_x_.end(), rg[0], [](const Rec& r, double v) { return r.x[0] < v; });
      for (; it != by_x_.end() && it->x[0] <= rg[1]; ++it)
        if (!fn(*it)) return;
    }
  }
  // The usable first peaks: among the first (n + 12) / 3, at most 50, Zh >= T1.
  template <class Fn>
  void first_peaks(Fn&& fn) {
    const int first_max = std::min({(kept_ + 12) / 3, 50, kept_});
    for (int i = 1; i <= first_max && !full_; ++i) {
      SXCC_S97(st_);
      if (zh_of(i) >= t1_) fn(peak(i));
    }
  }
  bool add(double w, double sx, double sy, double sz) {
    if (static_cast<int>(out_.list.size() + 1) * 5 > SOLVER_WORK_SIZE - 19) {
      full_ = true;
      return false;
    }
    // The shift list holds each shift with 1/2 added, and phase 10 adds the stored value to the
    // peaks: the candidate carries the shift less 1/2.
    const double s[3] = {sx - 0.5, sy - 0.5, sz - 0.5};
    out_.list.push_back({w, s[0] - std::floor(s[0]), s[1] - std::floor(s[1]), s[2] - std::floor(s[2])});
    return true;
  }

  // A two-fold (screw) axis along x or y: the shift along the two reversed axes follows from one
  // pair; the kept axis is polar.
  void two_fold(int u) {
    const maps::SymOp* op = nullptr;
    for (const maps::SymOp& o : fr_.ops) {
      bool match = true;
      for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b) {
          const double want = a != b ? 0.0 : (a == u ? 1.0 : -1.0);
          match = match && std::fabs(o.rot[static_cast<std::size_t>(a)][static_cast<std::size_t>(b)] - want) <= 0.1;
        }
      if (match) {
        op = &o;
        break;
      }
    }
    if (op == nullptr) SXER_S97(st_, "UNKNOWN SPACE GROUP");
    const double edge = fr_.cell_at(u);
    const double window = 4.0 * std::sqrt(r2_) / edge;
    const xtalmath::Vec3 t = maps::word_translation(*op);
    const double tu = t[static_cast<std::size_t>(u)];
    for (int a = 0; a < 3; ++a) out_.period[a] = a == u ? 1.0 : 0.5;
    first_peaks([&](const Rec& pi) {
      records([&](const Rec& pj) {
        const double miss = maps::wrap(pi.x[u] + tu - pj.x[u]);
        if (std::fabs(miss) > window) return true;
        const double d = std::fabs(miss) * edge;
        if (d * d > r2_) return true;
        double s[3] = {0, 0, 0};
        for (int a = 0; a < 3; ++a)
          if (a != u) {
            const double v = t[static_cast<std::size_t>(a)] - pi.x[a] - pj.x[a];
            s[a] = (v - std::floor(v)) / 2.0;
          }
        return add(pi.zh * pj.zh / (k_ * d * d + 1.0), s[0], s[1], s[2]);
      });
    });
  }

  // Rhombohedral axes: the three-fold along the body diagonal keeps x + y + z; with six operators
  // a two-fold that reverses the diagonal fixes the shift along it through a third peak.
  void rhombohedral() {
    const maps::SymOp* reverse = nullptr;
    double window = 5.333 * std::sqrt(r2_) / fr_.cell_at(2);
    if (fr_.ops.size() == 6) {
      for (const maps::SymOp& o : fr_.ops)
        if (o.rot[2][2] <= -0.9) {
          reverse = &o;
          break;
        }
      if (reverse == nullptr) SXER_S97(st_, "UNKNOWN SPACE GROUP");
      window *= 1.5;
    }
    const auto u_of = [](const double* x) { return frac01(x[0] + x[1] + x[2]); };
    first_peaks([&](const Rec& pi) {
      records([&](const Rec& pj) {
        const double du = std::fabs(maps::wrap(u_of(pi.x) - u_of(pj.x)));
        if (du > window) return true;
        const double d = fr_.cell_at(0) * du;
        const double w = pi.zh * pj.zh / (k_ * d * d + 1.0);
        // The two three-folds (x, y, z) -> (z, x, y) and -> (y, z, x), the shift along the
        // diagonal left at 0.
        const double s1x = pi.x[2] - pj.x[0];
        const double s1[3] = {s1x, pi.x[0] + s1x - pj.x[1], 0.0};
        const double s2y = pi.x[2] - pj.x[1];
        const double s2[3] = {pi.x[1] + s2y - pj.x[0], s2y, 0.0};
        for (const double* s : {s1, s2}) {
          if (reverse == nullptr) {
            if (!add(w, s[0], s[1], s[2])) return false;
            continue;
          }
          // The two-fold sends peak i under s to q; a shift lambda along the diagonal moves the
          // image by -2 lambda (1, 1, 1), so a third peak at q - 2 lambda (1, 1, 1) fixes lambda.
          double y[3];
          for (int a = 0; a < 3; ++a) y[a] = pi.x[a] + s[a];
          const auto q0 = maps::apply_words(*reverse, y);
          double q[3];
          for (int a = 0; a < 3; ++a) q[a] = q0[static_cast<std::size_t>(a)] - s[a];
          bool more = true;
          records([&](const Rec& pm) {
            double e[3];
            for (int a = 0; a < 3; ++a) e[a] = q[a] - pm.x[a];
            const double ez = frac01(e[2]);
            const double ex = ez + maps::wrap(e[0] - e[2]);
            const double ey = ez + maps::wrap(e[1] - e[2]);
            if (std::fabs(ex - ez) > window || std::fabs(ey - ez) > window) return true;
            // What is left of the image's misfit off the diagonal must lie within the radius.
            const double mean = (ex + ey + ez) / 3.0;
            if (fr_.metric.d2(ex - mean, ey - mean, ez - mean) > r2_) return true;
            const double lambda = mean / 2.0;
            const double wm = w * pm.zh;
            for (double l : {lambda, lambda + 0.5})
              if (!add(wm, s[0] + l, s[1] + l, s[2] + l)) {
                more = false;
                return false;
              }
            return true;
          });
          if (!more) return false;
        }
        return true;
      });
    });
  }

  // Every other group: an operator that keeps z (its third row and column (0, 0, 1)) and moves the
  // plane gives the in-plane shift from a pair; when some operator reverses z, one that reverses
  // it alone gives the shift along z from a third peak.
  void characteristic() {
    const maps::SymOp* op = nullptr;
    double best_key = 9e9, det = 0;
    for (const maps::SymOp& o : fr_.ops) {
      if (!keeps_plane(o, 1.0)) continue;
      const double dt = (o.rot[0][0] - 1.0) * (o.rot[1][1] - 1.0) - o.rot[0][1] * o.rot[1][0];
      if (fr_.ops.size() != 2 && std::fabs(dt) < 0.1) continue;
      const double key = std::fmod(maps::word_translation(o)[2] + 99.99, 1.0);
      if (key < best_key) {
        best_key = key;
        op = &o;
        det = dt;
      }
    }
    if (op == nullptr) SXER_S97(st_, "UNKNOWN SPACE GROUP");
    const xtalmath::Vec3 t = maps::word_translation(*op);
    int code = itrunc(std::fabs(det) + 0.01);
    // Whether the in-plane part of the operator is inverted, or one in-plane axis is kept and the
    // other reversed.
    const bool full_plane = free_[2] || (free_[0] && free_[1]);
    // A mirror or glide plane alone (two operators) fixes one in-plane axis as a two-fold does.
    if (code == 0 && fr_.ops.size() == 2 && !full_plane) code = 1;
    if (code == 0) SXER_S97(st_, "UNKNOWN SPACE GROUP");
    if (code == 2 && fr_.ops.size() > 12) code = 4;
    const maps::SymOp* reverse = nullptr;
    if (free_[2]) {
      for (const maps::SymOp& o : fr_.ops)
        if (keeps_plane(o, -1.0)) {
          reverse = &o;
          break;
        }
      if (reverse == nullptr) SXER_S97(st_, "UNKNOWN SPACE GROUP");
    }
    // (R - 1)^-1 in the plane; with one in-plane axis kept the other is reversed: -1/2.
    double inv[4] = {-0.5, 0.0, 0.0, -0.5};
    if (full_plane) {
      const double m[4] = {op->rot[0][0] - 1.0, static_cast<double>(op->rot[0][1]), static_cast<double>(op->rot[1][0]),
                           op->rot[1][1] - 1.0};
      const double dt = m[0] * m[3] - m[1] * m[2];
      inv[0] = m[3] / dt;
      inv[1] = -m[1] / dt;
      inv[2] = -m[2] / dt;
      inv[3] = m[0] / dt;
    }
    const bool three_lattice = fr_.lat.size() == 3;
    const bool thirds = code == 3 && !three_lattice;
    for (int a = 0; a < 3; ++a) out_.period[a] = 1.0;
    bool mixes_z = false;
    for (const maps::SymOp& o : fr_.ops)
      mixes_z = mixes_z ||
                std::fabs(o.rot[0][2]) + std::fabs(o.rot[1][2]) + std::fabs(o.rot[2][0]) + std::fabs(o.rot[2][1]) > 0.1;
    out_.period[2] = mixes_z ? 1.0 : 0.5;

    first_peaks([&](const Rec& pi) {
      records([&](const Rec& pj) {
        const double dz = maps::wrap(pi.x[2] + t[2] - pj.x[2]) * fr_.cell_at(2);
        double d2 = dz * dz;
        for (int a = 0; a < 2; ++a)
          if (!free_[a]) {
            const double da = maps::wrap(pi.x[a] + t[static_cast<std::size_t>(a)] - pj.x[a]) * fr_.cell_at(a);
            d2 += da * da;
          }
        if (d2 > r2_) return true;
        const double v[2] = {pj.x[0] - pi.x[0] - t[0], pj.x[1] - pi.x[1] - t[1]};
        double s[2] = {inv[0] * v[0] + inv[1] * v[1] - pi.x[0], inv[2] * v[0] + inv[3] * v[1] - pi.x[1]};
        for (int a = 0; a < 2; ++a)
          if (!free_[a]) s[a] = 0.0;
        const double w = pi.zh * pj.zh / (k_ * d2 + 1.0);
        if (reverse == nullptr) {
          if (code != 3) {
            s[0] = half_reduced(s[0]);
            s[1] = half_reduced(s[1]);
          }
          if (!add(w, s[0], s[1], 0.0)) return false;
          if ((code == 2 || code == 4) && !add(w, s[0] + 0.5, s[1], 0.0)) return false;
          if (thirds && fr_.ops.size() != 3 &&
              (!add(w, s[0] + 1.0 / 3, s[1] + 2.0 / 3, 0.0) || !add(w, s[0] + 2.0 / 3, s[1] + 4.0 / 3, 0.0)))
            return false;
          return true;
        }
        std::vector<std::array<double, 2>> variants{{s[0], s[1]}};
        if (code == 2 || code == 4) variants.push_back({s[0] + 0.5, s[1] + 0.5});
        if (code == 4) variants.push_back({s[0], s[1] + 0.5});
        if (thirds) {
          variants.push_back({s[0] + 1.0 / 3, s[1] + 2.0 / 3});
          variants.push_back({s[0] + 2.0 / 3, s[1] + 4.0 / 3});
        }
        bool more = true;
        for (const auto& sv : variants) {
          // Where the z-reversing operator puts peak i under this shift, in the plane.
          const double y[3] = {pi.x[0] + sv[0], pi.x[1] + sv[1], 0.0};
          const auto q = maps::apply_words(*reverse, y);
          records_near_x(q[0] - sv[0], [&](const Rec& pk) {
            const double dd =
                fr_.metric.d2(maps::wrap(pk.x[0] - (q[0] - sv[0])), maps::wrap(pk.x[1] - (q[1] - sv[1])), 0.0);
            if (dd > r2_) return true;
            more = add(w * pk.zh, sv[0], sv[1], (maps::word_translation(*reverse)[2] - pi.x[2] - pk.x[2]) / 2.0);
            return more;
          });
          if (!more) return false;
        }
        return true;
      });
    });
  }

  SolverState& st_;
  const Frame& fr_;
  int head_, e0_, n_, kept_;
  double r2_, k_, t1_, t2_;
  bool free_[3] = {false, false, false};
  bool full_ = false;
  std::vector<Rec> by_x_;
  bool by_x_built_ = false;
  PairCandidates out_;
};

// Candidates that differ by a lattice translation, by the shift's period along an axis, and (with
// two alternative origins) by (1/2, 1/2, 0), are one shift: weights add, the position moves to
// the weighted mean. A full list gives up its lightest entry.
void merge_pair_candidates(const Frame& fr, const std::vector<maps::LatticeEntry>& range, double r2,
                           const PairCandidates& found, std::size_t room, std::vector<std::array<double, 4>>& shifts) {
  const double ta = std::sqrt(r2) / fr.cell_at(0);
  const bool halves = alternative_origins(fr) == 2;
  const auto reduce = [&](double v, int a) {
    const double p = found.period[a];
    return v - p * std::floor(v / p + 0.5);
  };
  for (const auto& c : found.list) {
    // The nearest shift takes the candidate (see inversion_centres).
    std::array<double, 4>* nearest = nullptr;
    double nearest_d2 = r2, nearest_d[3] = {0, 0, 0};
    for (auto& sh : shifts)
      for (const maps::LatticeEntry& l : range)
        for (int half = 0; half < (halves ? 2 : 1); ++half) {
          double d[3];
          for (int a = 0; a < 3; ++a)
            d[a] = reduce(c[static_cast<std::size_t>(1 + a)] - sh[static_cast<std::size_t>(1 + a)] -
                              l.t[static_cast<std::size_t>(a)] + (half == 1 && a < 2 ? 0.5 : 0.0),
                          a);
          if (std::fabs(d[0]) > ta) continue;
          const double dd = fr.d2(d);
          if (dd <= nearest_d2) {
            nearest = &sh;
            nearest_d2 = dd;
            std::copy(d, d + 3, nearest_d);
          }
        }
    if (nearest != nullptr) {
      auto& sh = *nearest;
      const double share = c[0] / (sh[0] + c[0]);
      for (int a = 0; a < 3; ++a) sh[static_cast<std::size_t>(1 + a)] += nearest_d[a] * share;
      sh[0] += c[0];
      continue;
    }
    if (shifts.size() < room) {
      shifts.push_back(c);
    } else if (!shifts.empty()) {
      auto lightest =
          std::min_element(shifts.begin(), shifts.end(), [](const auto& a, const auto& b) { return a[0] < b[0]; });
      if ((*lightest)[0] < c[0]) *lightest = c;
    }
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Phase 9

namespace {

using Shift = std::array<double, 4>;  // weight, shift (reduced)

// What the steps of phase 9 share: the frame, the superposition peaks (from the list head, 8 words
// each) and the equivalent list of the kept peaks behind the list end (5 words a record).
struct Superposition {
  SolverState& st;
  const Frame& fr;
  std::vector<maps::LatticeEntry> range;  // the lattice entries, without the inversions when centric
  int head = 0;                           // list pointer 6
  int kept = 0;                           // peaks on the atomic-number scale
  int e0 = 0;                             // first word of the equivalent list
  int n = 0;                              // its records
  double r2 = 0;                          // squared distance within which two peaks or shifts are one
  double tc = 0;                          // that distance as a fraction of c

  double zh_of(int i) const { return st.atom(head + 8 * i).occupancy(); }
};

// Step 2: the peak heights on the atomic-number scale; returns the peaks kept.
int scale_to_atomic_numbers(Superposition& sp, double zmax) {
  SolverState& st = sp.st;
  const int head = sp.head;
  const int end = st.ctl.method_switch();
  if (end < head + 8) SXER_S97(st, "NO SUPERPOSITION PEAKS FOUND");
  const double h1 = st.atom(head + 8).height();
  const double h2 = end >= head + 16 ? st.atom(head + 16).height() : h1;
  const double s = 2.0 * zmax / std::max(h1 + h2, 1e-6);
  int kept = 0;
  for (int p = head + 8; p <= end; p += 8) {
    const double zh = st.atom(p).height() * s;
    if (zh < 0.4 * sp.fr.zmin) break;
    st.atom(p).occupancy() = static_cast<float>(zh);
    ++kept;
  }
  if (kept == 0) SXER_S97(st, "NO SUPERPOSITION PEAKS FOUND");
  return kept;
}

// Step 3: the equivalent list behind the list end: each kept peak and its inverse under every
// lattice entry, sorted by z, with the records near z = 0 repeated at z + 1; SOLVER_VECTOR_1 gets
// the first record of each z bucket of 1/100.
void equivalent_list(Superposition& sp) {
  SolverState& st = sp.st;
  const Frame& fr = sp.fr;
  sp.e0 = eq_start(st);
  const int e0 = sp.e0;
  const int limit = std::min((sp.head + 14) / 2 + (SOLVER_DATA_SIZE + 1) / 2 - 1050, SOLVER_DATA_SIZE - 3500);
  int n = 0;
  int fitted = 0;
  for (int i = 1; i <= sp.kept; ++i) {
    const int p = sp.head + 8 * i;
    const int need = 2 * static_cast<int>(sp.range.size());
    if (e0 + 5 * (n + need) > limit) break;
    for (int sigma : {1, -1})
      for (const maps::LatticeEntry& l : sp.range) {
        const int at = e0 + 5 * n++;
        st.equivalent(at).weight() = st.atom(p).occupancy();
        st.equivalent(at).number() = static_cast<float>(sigma * i);
        for (int a = 0; a < 3; ++a)
          st.equivalent(at).x(a) =
              static_cast<float>(frac01(sigma * st.atom(p).x(a) + l.t[static_cast<std::size_t>(a)]));
      }
    fitted = i;
  }
  if (fitted < sp.kept) {
    st.list("");
    st.list(" ** Restricted to" + I(6, fitted) + "  peaks by memory limitations (array A dimension) **");
    sp.kept = fitted;
  }
  std::vector<std::array<float, 5>> recs(static_cast<std::size_t>(n));
  for (int r = 0; r < n; ++r)
    for (int w = 0; w < 5; ++w) recs[static_cast<std::size_t>(r)][static_cast<std::size_t>(w)] = st.D(e0 + 5 * r + w);
  std::stable_sort(recs.begin(), recs.end(), [](const auto& a, const auto& b) { return a[4] < b[4]; });
  const double wrap_z = 2.0 * sp.tc * std::pow((2.0 - (fr.centric ? 0.0 : 1.0)) * fr.ops.size(), 0.25);
  const std::size_t base = recs.size();
  for (std::size_t r = 0; r < base && recs[r][4] <= wrap_z; ++r) {
    auto copy = recs[r];
    copy[4] += 1.0f;
    recs.push_back(copy);
  }
  n = static_cast<int>(recs.size());
  if (e0 + 5 * n > SOLVER_DATA_SIZE - 9) SXER_S97(st, "INSUFFICIENT MEMORY FOR PATTERSON ANALYSIS");
  for (int r = 0; r < n; ++r)
    for (int w = 0; w < 5; ++w) st.D(e0 + 5 * r + w) = recs[static_cast<std::size_t>(r)][static_cast<std::size_t>(w)];
  // Bucket b (from 1): first record with z >= (b - 1) / 100.
  int r = 0;
  for (int b = 1; b <= 102; ++b) {
    while (r < n && st.equivalent(e0 + 5 * r).x(2) < (b - 1) / 100.0) ++r;
    st.V1(b) = static_cast<float>(r);
  }
  sp.n = n;
}

// Step 4: the peaks with their shortest distances to the others (MORE 3), else their count and
// height range.
void list_superposition_peaks(const Superposition& sp, double dmin, double verbosity) {
  SolverState& st = sp.st;
  const int head = sp.head;
  if (verbosity < 2.5) {
    st.list("");
    st.list(I(6, sp.kept) + " Superposition peaks employed, maximum height" + F(6, 1, st.atom(head + 8).occupancy()) +
            "  and minimum height" + F(6, 1, st.atom(head + 8 * sp.kept).occupancy()) + "  on atomic number scale");
    return;
  }
  SXPG_S97(st, st.ctl.listing_unit());
  st.list(" Vector Superposition Minimum Function for " + st.text.title);
  st.list("");
  st.list("          x      y      z    Height   Shortest distances (greater than" + F(6, 2, dmin) + " Angstroms)");
  st.list("");
  const double lo2 = std::max(dmin * dmin, 0.1);
  for (int i = 1; i <= sp.kept; ++i) {
    const int p = head + 8 * i;
    const double x[3] = {st.atom(p).x(0), st.atom(p).x(1), st.atom(p).x(2)};
    std::vector<std::pair<double, int>> near;
    for (int r = 0; r < sp.n; ++r) {
      const int at = sp.e0 + 5 * r;
      if (st.equivalent(at).x(2) >= 1.0f) continue;
      const double y[3] = {st.equivalent(at).x(0), st.equivalent(at).x(1), st.equivalent(at).x(2)};
      const double d2 = sp.fr.d2_between(x, y);
      if (d2 >= lo2 && d2 <= 16.0) near.emplace_back(std::sqrt(d2), static_cast<int>(st.equivalent(at).number()));
    }
    std::stable_sort(near.begin(), near.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::string line = I(5, i) + F(7, 3, x[0]) + F(7, 3, x[1]) + F(7, 3, x[2]) + F(8, 2, st.atom(p).occupancy());
    for (std::size_t q = 0; q < near.size() && q < 8; ++q) line += I(4, near[q].second) + ":" + F(5, 2, near[q].first);
    st.list(line);
  }
}

// Step 7 (P1): every kept peak and its inverted image are atom candidates at the one origin, in
// SOLVER_WORK from word 1 (height and x y z), ended by four zeros.
void p1_candidates(const Superposition& sp, std::vector<Shift>& shifts) {
  SolverState& st = sp.st;
  const Frame& fr = sp.fr;
  int w = 1;
  for (int i = 1; i <= sp.kept; ++i) {
    const int p = sp.head + 8 * i;
    if (sp.zh_of(i) < fr.zmin) continue;
    const double x[3] = {st.atom(p).x(0), st.atom(p).x(1), st.atom(p).x(2)};
    if (w + 10 > SOLVER_WORK_SIZE - 19) break;
    st.W(w) = static_cast<float>(sp.zh_of(i));
    for (int a = 0; a < 3; ++a) st.W(w + 1 + a) = static_cast<float>(x[a]);
    w += 4;
    bool special = false;
    for (const maps::LatticeEntry& l : fr.lat) {
      const double d[3] = {maps::wrap(2 * x[0] + l.t[0]), maps::wrap(2 * x[1] + l.t[1]), maps::wrap(2 * x[2] + l.t[2])};
      special = special || fr.d2(d) <= sp.r2;
    }
    if (!special) {
      st.W(w) = static_cast<float>(sp.zh_of(i));
      for (int a = 0; a < 3; ++a) st.W(w + 1 + a) = static_cast<float>(1.0 - x[a]);
      w += 4;
    }
  }
  for (int a = 0; a < 4; ++a) st.W(w + a) = 0.0f;
  shifts.push_back({1.0, 0.0, 0.0, 0.0});
}

// Step 10 (centrosymmetric): inversion centres between pairs of peaks, merged where they agree
// (modulo 1/2), the weak ones dropped, and the origins the symmetry cannot tell apart added.
void inversion_centres(const Superposition& sp, double t1, double t2, double nv, std::vector<Shift>& shifts) {
  SolverState& st = sp.st;
  const Frame& fr = sp.fr;
  const int first_max = std::min({(sp.kept + 12) / 3, 50, sp.kept});
  for (int i = 1; i <= first_max; ++i) {
    SXCC_S97(st);
    if (sp.zh_of(i) < t1) continue;
    const int p = sp.head + 8 * i;
    const double xi[3] = {st.atom(p).x(0), st.atom(p).x(1), st.atom(p).x(2)};
    for (int r = 0; r < sp.n; ++r) {
      const int at = sp.e0 + 5 * r;
      // Half the difference is the inversion centre between peak i and the inverse of record
      // j; the record's own peak included (the centre at the superposition origin).
      if (st.equivalent(at).x(2) >= 1.0f || st.equivalent(at).weight() < t2 ||
          std::fabs(st.equivalent(at).number()) < i)
        continue;
      const double wgt = sp.zh_of(i) * st.equivalent(at).weight();
      double cand[3];
      for (int a = 0; a < 3; ++a) cand[a] = 0.5 * (xi[a] - st.equivalent(at).x(a));
      // The candidate joins the nearest shift within r², not the first one met: a shift list grows
      // in the order of the records, and a shift made early from a near coincidence would otherwise
      // draw away the candidates of the true centre beside it, splitting its weight.
      Shift* nearest = nullptr;
      double nearest_d2 = sp.r2, nearest_d[3] = {0, 0, 0};
      int nearest_sigma = 1;
      for (auto& sh : shifts)
        for (int sigma : {1, -1}) {
          double d[3];
          for (int a = 0; a < 3; ++a) {
            const double v = cand[a] - sigma * sh[1 + a];
            d[a] = v - 0.5 * std::floor(2.0 * v + 0.5);  // modulo 1/2 into [-1/4, 1/4)
          }
          const double dd = fr.d2(d);
          if (dd <= nearest_d2) {
            nearest = &sh;
            nearest_d2 = dd;
            nearest_sigma = sigma;
            std::copy(d, d + 3, nearest_d);
          }
        }
      if (nearest != nullptr) {
        Shift& sh = *nearest;
        const double share = wgt / (sh[0] + wgt);
        for (int a = 0; a < 3; ++a) sh[1 + a] += nearest_sigma * nearest_d[a] * share;
        sh[0] += wgt;
      } else {
        Shift sh{wgt, 0, 0, 0};
        for (int a = 0; a < 3; ++a) sh[1 + a] = cand[a] - 0.5 * std::floor(2.0 * cand[a] + 0.5);
        shifts.push_back(sh);
      }
    }
  }
  std::stable_sort(shifts.begin(), shifts.end(), [](const auto& a, const auto& b) { return a[0] > b[0]; });
  if (shifts.size() >= 3) {
    const double cut = 0.25 * shifts[2][0] * (nv < 0 ? 0.4 : 1.0);
    shifts.erase(std::remove_if(shifts.begin(), shifts.end(), [&](const auto& sh) { return sh[0] < cut; }),
                 shifts.end());
  }
  // Alternative origins the symmetry cannot tell apart.
  const int m = alternative_origins(fr);
  if (m == 2 || m == 4) {
    const std::size_t base = shifts.size();
    for (std::size_t q = 0; q < base; ++q) {
      auto sh = shifts[q];
      sh[2] += 0.5;
      shifts.push_back(sh);
      if (m == 4) {
        auto a = shifts[q], b = shifts[q];
        a[1] += 0.5;
        b[1] += 0.5;
        b[2] += 0.5;
        shifts.push_back(a);
        shifts.push_back(b);
      }
    }
  }
}

// Step 11: the final list, the heaviest shifts (at most 20, or 50 for a negative nv) above a
// share of the first, in D from s0 (weight, 0, shift + 1/2), and listed (MORE 2).
void final_shift_list(SolverState& st, std::vector<Shift>& shifts, int s0, double nv, double verbosity) {
  std::stable_sort(shifts.begin(), shifts.end(), [](const auto& a, const auto& b) { return a[0] > b[0]; });
  if (!shifts.empty()) {
    const double cut = shifts[0][0] * (nv <= 0 ? 0.1 : 0.2);
    const std::size_t most = nv <= 0 ? 50 : 20;
    std::vector<Shift> kept_shifts;
    for (const auto& sh : shifts) {
      if (kept_shifts.size() >= most || s0 + 5 * static_cast<int>(kept_shifts.size() + 1) > SOLVER_DATA_SIZE - 2000)
        break;
      if (sh[0] > cut || kept_shifts.empty()) kept_shifts.push_back(sh);
    }
    shifts.swap(kept_shifts);
  }
  for (std::size_t q = 0; q < shifts.size(); ++q) {
    const int at = s0 + 5 * static_cast<int>(q);
    st.equivalent(at).weight() = static_cast<float>(shifts[q][0]);
    st.equivalent(at).number() = 0.0f;
    for (int a = 0; a < 3; ++a) st.equivalent(at).x(a) = static_cast<float>(frac01(shifts[q][1 + a] + 0.5));
  }
  if (shifts.empty()) {
    st.list("");
    st.list("");
    st.list(" ** No consistent origin shift found - use another superposition vector **");
    return;
  }
  if (verbosity < 1.5) return;
  st.list("");
  st.list("");
  st.list(" Potential origin shifts before symmetry check");
  st.list("");
  st.list("  del(x)  del(y)  del(z)  Weight");
  st.list("");
  for (std::size_t q = 0; q < shifts.size(); ++q) {
    const int at = s0 + 5 * static_cast<int>(q);
    st.list(F(8, 4, st.equivalent(at).x(0)) + F(8, 4, st.equivalent(at).x(1)) + F(8, 4, st.equivalent(at).x(2)) +
            F(7, 1, shifts[q][0] * 99.9 / shifts[0][0]));
  }
}

}  // namespace

void SX2I(SolverState& st) {
  const Frame fr(st);
  SXCC_S97(st);

  // Step 1: set-up.
  Superposition sp{st, fr, {}};
  for (const maps::LatticeEntry& l : fr.lat)
    if (!fr.centric || l.e > 0) sp.range.push_back(l);
  const double dmin = std::max(std::fmod(100.0 * std::fabs(st.patt.nsup), 100.0), 0.01);
  const double zmax = fr.zmax;
  const double zc = std::min(zmax, 32.0);
  const double resl = std::max(static_cast<double>(st.patt.resl), 0.0001);
  sp.r2 = std::max(6.0 * resl * resl / zc, 0.1);
  sp.tc = std::sqrt(sp.r2) / fr.cell_at(2);
  const double nv = st.patt.nv;
  const double verbosity = st.fmap.more_level;
  sp.head = st.ctl.list_pointer(6);

  sp.kept = scale_to_atomic_numbers(sp, zmax);
  equivalent_list(sp);
  list_superposition_peaks(sp, dmin, verbosity);

  // Step 6: usable peaks.
  const int kept = sp.kept;
  double t1 = std::max({kept >= 4 ? 0.5 * sp.zh_of(4) : 0.0, sp.zh_of(std::min({(kept + 12) / 3, 50, kept})), fr.zmin});
  if (nv < 0) t1 *= 0.7;
  const double t2 = 0.4 * t1;

  // Shift list behind the equivalent list.
  const int s0 = sp.e0 + 5 * sp.n;
  std::vector<Shift> shifts;
  if (fr.p1()) {
    p1_candidates(sp, shifts);
  } else if (!fr.centric) {
    // Steps 8 and 9: pairs of peaks that a characteristic operator maps onto each other give the
    // origin shift; the candidates are merged into the shift list.
    PairSearch search(st, fr, sp.head, sp.e0, sp.n, kept, sp.r2, t1, t2);
    const PairCandidates found = search.run();
    merge_pair_candidates(fr, sp.range, sp.r2, found,
                          static_cast<std::size_t>(std::max(0, (SOLVER_DATA_SIZE - 2000 - s0) / 5)), shifts);
  } else {
    inversion_centres(sp, t1, t2, nv, shifts);
  }
  final_shift_list(st, shifts, s0, nv, verbosity);

  // Step 12: what phase 10 needs.
  const int ho = hand_over(st);
  st.D(ho) = static_cast<float>(sp.r2);
  st.D(ho + 1) = static_cast<float>(sp.n);
  st.D(ho + 2) = static_cast<float>(shifts.size());
  st.D(ho + 3) = static_cast<float>(kept);
  st.map_maximum = static_cast<float>(zmax);
}

// ---------------------------------------------------------------------------------------------
// Phase 10

namespace {

struct Potential {
  double w;  // sqrt(Zh)
  double x[3];
  int number;  // signed peak number (negative: inverted image)
  bool mark = false;
};

struct Candidate {
  double w2;
  double x[3];
};

// A potential atom under one shift, checked against the images of its site.
struct SiteCheck {
  double score = -1;  // the term of the shift's score (below 0: the site fails)
  double w = 0;       // the contributions of the images matched
  double x[3] = {0, 0, 0};
  int misses = 0;
  double min_peak = 0;
  int c = 1;  // the images on the site itself (its multiplicity)
  // Every image falls on the site (one position per lattice point, such as an inversion centre of P-1
  // or a -3 site of P-3): nothing but its own peak, counted once, speaks for it, and it says nothing
  // about the shift.
  bool alone = false;
};

struct HeavyAtom {
  double g;      // Z estimate / multiplicity
  double inv_c;  // 1 / multiplicity
  double x[3];
};

struct Solution {
  double shift[3];  // stored values
  double symfom = 0;
  std::vector<HeavyAtom> atoms;
  double sxc2 = 0, sxc = 0, sxcxo = 0;
  double cc = 0, patfom = 0.0001;
  // The correlation of |E| with the |Ec| of its heavy atoms alone (0 where it names none heavy), and
  // whether it is a fit at all: at least half of the square root of their share of the scattering, what
  // heavy atoms on their sites give (a heavy atom on a centre of symmetry, its |Ec| the same for every
  // reflection, gives none, right or wrong).
  double heavy_cc = 0;
  bool heavy_fit = false;
  std::vector<int> types;  // the scattering type of each atom as the result file names it
  bool used = false;
};

// The start of the expansion from a solution's heavy atoms: the cell contents, the atoms heavy enough to
// phase the rest (their indices in the solution) and the light atoms expected beside them.
struct ExpansionStart {
  maps::ExpansionSetting setting;
  std::vector<std::size_t> heavy;
  std::vector<maps::LabelType> types;
};

struct Image {
  double sigma;
  const maps::SymOp* op;
  xtalmath::Mat3 inv;  // (sigma R)^-1
};

// One reflection of the coefficient file for the heavy-atom sums: its distinct symmetry equivalents with
// their phase shifts, the observed value Xo and the weight of the crossword sums.
struct SumEquivalent {
  int h[3];
  double phase;
};
struct SumReflection {
  std::vector<SumEquivalent> eqs;
  double xo;
  double w;
  int epsilon = 1;
};

class HeavyAtomRun {
 public:
  explicit HeavyAtomRun(SolverState& st) : st_(st), fr_(st) {}
  void run();

 private:
  void symmetry_check();
  SiteCheck visit(Potential& p, const double* shift, bool refine);
  void choose_solutions();
  void read_reflections();
  // The atoms of each solution moved onto the peaks of the E-map their own phases give (the largest sum
  // of |E| |Fc|): the peaks of the superposition map, and the Patterson itself, are shifted by the vectors
  // that overlap them; an E-map phased by the heavy atoms is not.
  void refine_on_map();
  // The height of the E-map that a solution's own phases give at each of its atoms.
  std::vector<double> map_heights(const Solution& sol) const;
  // The scattering type of each atom of a solution from its E-map height, the heaviest types to the
  // highest atoms as many as the cell holds (0 where the heights leave an atom unnamed).
  std::vector<int> types_by_height(const Solution& sol) const;
  // Each atom's type: by its E-map height, else by the superposition's estimate of its atomic number.
  std::vector<int> atom_types(const Solution& sol) const;
  ExpansionStart expansion_start(const Solution& sol) const;
  std::vector<maps::ExpansionReflection> expansion_reflections() const;
  // The fit of each solution's heavy atoms to the E values (Solution::heavy_cc).
  void heavy_atom_fit();
  void structure_factors();
  void list_solutions();
  // The result file's atoms: the first solution's, and the light atoms the expansion from its heavy
  // atoms finds where it finds a structure.
  void write_result();
  void finish();
  int multiplicity(const double* r) const;
  int site_count(const double* r, double* mean) const;
  // Whether sigma times the rotated and translated position (an image before its lattice translation)
  // lies on the site r itself.
  bool on_site(double sigma, const xtalmath::Vec3& image, const double* r) const;

  SolverState& st_;
  Frame fr_;
  double r2_ = 0.1, k_ = 80, ta_ = 0, tb_ = 0, tc_ = 0, r2_check_ = 0.1;
  double nv_ = 1, verbosity_ = 1, nsup_ = 1, repeat_ = 1;
  int e0_ = 0, neq_ = 0, nshift_ = 0, s0_ = 0, kept_ = 0, head_ = 0;
  int m_ = 1;
  std::vector<Image> images_;  // every image but the identity
  std::vector<Potential> pot_;
  std::vector<std::array<double, 5>> shifts_;  // score, spare, shift (stored)
  std::vector<std::vector<Candidate>> cands_;
  std::vector<Solution> sols_;
  long words_main_ = 0, words_large_ = 0;
  bool any_atoms_ = false;
  long n_refl_ = 0;
  std::vector<SumReflection> refl_;
  struct PairInfo {
    int i, j;
    double dmin, patsmf;
  };
  std::vector<std::vector<PairInfo>> pair_info_;
  // The solution written to the result file, and each of its atoms' type and name.
  int written_ = -1;
  std::vector<int> written_types_;
  std::vector<std::string> written_names_;
};

int HeavyAtomRun::multiplicity(const double* r) const {
  int c = 0;
  for (const auto& y : fr_.images(r))
    if (fr_.d2_between(y.data(), r) < r2_) ++c;
  return std::max(c, 1);
}

bool HeavyAtomRun::on_site(double sigma, const xtalmath::Vec3& image, const double* r) const {
  for (const maps::LatticeEntry& l : fr_.lat) {
    if (l.e < 0) continue;
    double d[3];
    for (int a = 0; a < 3; ++a)
      d[a] = maps::wrap(sigma * image[static_cast<std::size_t>(a)] + l.t[static_cast<std::size_t>(a)] - r[a]);
    if (fr_.d2(d) < r2_) return true;
  }
  return false;
}

int HeavyAtomRun::site_count(const double* r, double* mean) const {
  int c = 0;
  double sum[3] = {0, 0, 0};
  for (const auto& y : fr_.images(r)) {
    if (fr_.d2_between(y.data(), r) < r2_) {
      ++c;
      for (int a = 0; a < 3; ++a) sum[a] += r[a] + maps::wrap(y[static_cast<std::size_t>(a)] - r[a]);
    }
  }
  // The identity image always counts, so c >= 1.
  c = std::max(c, 1);
  for (int a = 0; a < 3; ++a) mean[a] = frac01(sum[a] / c);
  return c;
}

// The contributions of the images of one potential atom under one shift: W, the misses, the
// smallest peak matched; with refine the position moves to the weighted mean of the matches while
// W grows.
SiteCheck HeavyAtomRun::visit(Potential& p, const double* shift, bool refine) {
  SiteCheck out;
  double r[3] = {frac01(p.x[0] + shift[0]), frac01(p.x[1] + shift[1]), frac01(p.x[2] + shift[2])};
  out.c = multiplicity(r);
  // All m images of the site, the identity's among them, fall on it: one position per lattice point.
  out.alone = out.c >= m_;
  const int allowed = m_ - itrunc(0.7 * (m_ + 1));
  double best_w = -1;
  double best_score = 0;
  std::vector<int> matched;
  for (int round = 0; round < 20; ++round) {
    double w = 0, score_w = 0, offset[3] = {0, 0, 0}, offset_w = 0;
    int miss = 0;
    double minp = 9e9;
    std::vector<int> hits;
    // A site alone in its cell has its own peak as its one image.
    const std::size_t looked = out.alone ? std::min<std::size_t>(images_.size(), 1) : images_.size();
    for (std::size_t i = 0; i < looked; ++i) {
      const Image& im = images_[i];
      const auto y0 = maps::apply_words(*im.op, r);
      // An image that falls back on the site is the site's own symmetry: its own peak matches it
      // whatever the Patterson holds, so it neither confirms the site nor counts against it.
      if (!out.alone && on_site(im.sigma, y0, r)) continue;
      double y[3];
      for (int a = 0; a < 3; ++a) y[a] = frac01(im.sigma * y0[static_cast<std::size_t>(a)] - shift[a]);
      double z0 = y[2] - tc_;
      z0 = frac01(z0);
      double best_d2 = r2_check_;
      int best = -1;
      double best_d[3] = {0, 0, 0};
      scan_z(st_, e0_, neq_, z0, z0 + 2 * tc_, [&](int at) {
        if (st_.equivalent(at).weight() < 0) return;
        const double dx = maps::wrap(st_.equivalent(at).x(0) - y[0]);
        if (std::fabs(dx) > ta_) return;
        const double d[3] = {dx, maps::wrap(st_.equivalent(at).x(1) - y[1]),
                             maps::wrap(st_.equivalent(at).x(2) - y[2])};
        const double d2 = fr_.d2(d);
        if (d2 < best_d2) {
          best_d2 = d2;
          best = at;
          std::copy(d, d + 3, best_d);
        }
      });
      if (best < 0) {
        ++miss;
        continue;
      }
      const double zh = st_.equivalent(best).weight();
      const double contrib = std::sqrt(zh) / (k_ * best_d2 + 1.0);
      w += contrib;
      const int number = static_cast<int>(st_.equivalent(best).number());
      score_w += std::abs(number) == std::abs(p.number) ? 0.5 * contrib : contrib;
      minp = std::min(minp, std::fabs(zh));
      hits.push_back(number);
      // The offset back in the frame of r.
      for (int a = 0; a < 3; ++a) {
        double v = 0;
        for (int b = 0; b < 3; ++b) v += im.inv(a + 1, b + 1) * best_d[b];
        offset[a] += contrib * v;
      }
      offset_w += contrib;
    }
    if (miss > allowed) return out;
    if (round > 0 && w < best_w + 0.05) {
      if (w > best_w) {
        best_w = w;
        best_score = score_w;
      }
      break;
    }
    best_w = w;
    best_score = score_w;
    out.misses = miss;
    out.min_peak = minp;
    matched = hits;
    std::copy(r, r + 3, out.x);
    if (!refine || offset_w <= 0) break;
    for (int a = 0; a < 3; ++a) r[a] = frac01(r[a] + offset[a] / offset_w);
  }
  if (refine)
    for (Potential& q : pot_)
      for (int nb : matched)
        if (q.number == nb) q.mark = true;
  out.w = best_w;
  out.score = out.alone ? 0.0 : best_score;
  return out;
}

void HeavyAtomRun::symmetry_check() {
  const int q = itrunc(std::pow(static_cast<double>(m_), 0.25));
  ta_ *= q;
  tb_ *= q;
  tc_ *= q;
  r2_check_ = r2_ * q * q;
  // Potential atoms: every peak and its inverted image.
  for (int i = 1; i <= kept_; ++i) {
    const int p = head_ + 8 * i;
    const double zh = st_.atom(p).occupancy();
    const double x[3] = {st_.atom(p).x(0), st_.atom(p).x(1), st_.atom(p).x(2)};
    if (static_cast<int>(pot_.size()) * 5 + 14 > SOLVER_DATA_SIZE / 2) {
      st_.list("");
      st_.both("** Nsup too large for full symmetry check **");
      st_.list("");
      SXFL(st_);
      break;
    }
    pot_.push_back({std::sqrt(std::max(zh, 0.0)), {x[0], x[1], x[2]}, i});
    bool special = false;
    for (const maps::LatticeEntry& l : fr_.lat) {
      if (l.e < 0) continue;
      const double d[3] = {maps::wrap(2 * x[0] + l.t[0]), maps::wrap(2 * x[1] + l.t[1]), maps::wrap(2 * x[2] + l.t[2])};
      special = special || fr_.d2(d) < r2_;
    }
    if (!special)
      pot_.push_back({std::sqrt(std::max(zh, 0.0)), {frac01(1.0 - x[0]), frac01(1.0 - x[1]), frac01(1.0 - x[2])}, -i});
  }
  words_main_ = std::max<long>(words_main_, s0_ + 5L * nshift_ + 5L * static_cast<long>(pot_.size()));
  const double threshold = pot_.empty() ? 0 : 0.4 * pot_[0].w;
  if (verbosity_ > 1.5) {
    st_.list("");
    st_.list("");
    st_.list(" Symmetry-consistent potential atoms");
    st_.list("");
    st_.list("  del(x)  del(y)  del(z)  misses  min(peak)  weight     x       y       z");
  }
  cands_.assign(shifts_.size(), {});
  // Pass 1: a rough score of every shift.
  for (auto& sh : shifts_) {
    SXCC_S97(st_);
    sh[0] = 0;
    const double shift[3] = {sh[2], sh[3], sh[4]};
    for (Potential& p : pot_) {
      if (p.w < threshold) continue;
      const SiteCheck v = visit(p, shift, false);
      if (v.score < 0 || (v.c >= 2 && nsup_ < 0)) continue;
      sh[0] += std::pow(v.score * v.score / v.c, 2) / (v.misses + 1.5);
    }
  }
  // Pass 2: refined atoms of every shift under which some site is consistent. The rough score cannot
  // tell the origin by itself: at the right centre of a centrosymmetric group a heavy atom's image is its
  // own inverted peak and counts half, while about a wrong centre between the two halves of a split peak
  // each half counts in full; the fit of the atoms to the data chooses among the shifts.
  for (std::size_t s = 0; s < shifts_.size(); ++s) {
    auto& sh = shifts_[s];
    if (sh[0] <= 0) continue;
    sh[0] = 0;
    for (Potential& p : pot_) p.mark = false;
    const double shift[3] = {sh[2], sh[3], sh[4]};
    double top = 0.0001;
    bool first = true;
    for (Potential& p : pot_) {
      SXCC_S97(st_);
      if (p.mark) continue;
      const SiteCheck v = visit(p, shift, true);
      if (v.score < 0 || (v.c >= 2 && nsup_ < 0)) continue;
      sh[0] += std::pow(v.score * v.score / v.c, 2) / (v.misses + 1.5);
      const double w2 = v.w * v.w;
      if ((w2 / top + 0.05) * fr_.zmax >= fr_.zmin) {
        cands_[s].push_back({w2, {v.x[0], v.x[1], v.x[2]}});
        if (verbosity_ >= 1.5) {
          const std::string tail = I(6, v.misses) + F(11, 2, v.min_peak) + F(10, 1, w2) + F(8, 4, v.x[0]) +
                                   F(8, 4, v.x[1]) + F(8, 4, v.x[2]);
          if (first) {
            st_.list("");
            st_.list(F(8, 4, sh[2]) + F(8, 4, sh[3]) + F(8, 4, sh[4]) + tail);
          } else {
            st_.list(std::string(24, ' ') + tail);
          }
        }
        first = false;
      }
      top = std::max(top, w2);
    }
    double rem = 0;
    for (int a = 0; a < 3; ++a) rem += std::fmod(sh[2 + a] + 99.002, 0.25);
    if (rem < 0.01) sh[0] *= 0.5;
  }
}

void HeavyAtomRun::choose_solutions() {
  std::vector<std::size_t> order(shifts_.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return shifts_[a][0] > shifts_[b][0]; });
  const double best = order.empty() ? 0 : shifts_[order[0]][0];
  if (best < 0.02) return;
  if (verbosity_ >= 1.5) {
    st_.list("");
    st_.list("");
    st_.list(" Potential origin shifts after symmetry check");
    st_.list("");
    st_.list("  del(x)  del(y)  del(z)  N(atoms)  SYMFOM  ");
    st_.list("");
  }
  // Every shift that the rough pass kept becomes a solution, however far its refined score falls below
  // the best: a score that grows with the fourth power of the matches lets a wrong shift that lines up a
  // few strong peaks outscore the right one many times over, and only the structure factors of its atoms
  // and their Patterson vectors (the CFOM) tell the two apart.
  for (std::size_t o = 0; o < order.size() && sols_.size() < 20; ++o) {
    const auto& sh = shifts_[order[o]];
    if (sh[0] <= 0) break;
    Solution sol;
    sol.shift[0] = sh[2];
    sol.shift[1] = sh[3];
    sol.shift[2] = sh[4];
    sol.symfom = sh[0] * 99.9 / best;
    auto cands = cands_[order[o]];
    std::stable_sort(cands.begin(), cands.end(), [](const Candidate& a, const Candidate& b) { return a.w2 > b.w2; });
    for (const Candidate& cd : cands) {
      SXCC_S97(st_);
      if (std::fabs(cd.w2) < 0.1) break;
      const double g = (cd.w2 / cands[0].w2 + 0.05) * fr_.zmax;
      if (g < fr_.zmin) break;
      if (fr_.maxat > 0 && static_cast<int>(sol.atoms.size()) >= fr_.maxat) break;
      bool reject = false;
      for (const auto& y : fr_.images(cd.x)) {
        for (const HeavyAtom& a : sol.atoms) {
          const double d2 = fr_.d2_between(y.data(), a.x);
          if (d2 < r2_ || (d2 <= 2.0 && a.g / a.inv_c > 2 * g)) reject = true;
        }
      }
      if (reject) continue;
      double mean[3];
      const int c = site_count(cd.x, mean);
      if (nsup_ <= 0 && c >= 2) continue;
      sol.atoms.push_back({g / c, 1.0 / c, {mean[0], mean[1], mean[2]}});
    }
    if (verbosity_ > 1.5)
      st_.list(F(8, 4, sol.shift[0]) + F(8, 4, sol.shift[1]) + F(8, 4, sol.shift[2]) +
               I(7, static_cast<long long>(sol.atoms.size())) + F(10, 1, sol.symfom));
    any_atoms_ = any_atoms_ || !sol.atoms.empty();
    sols_.push_back(std::move(sol));
  }
}

// Pair vectors of one solution, each pair's distinct image differences.
struct PairVectors {
  int i, j;
  std::vector<std::array<double, 4>> u;  // components and squared length
  std::vector<double> value;             // accumulated w cos(2 pi h u)
};

void HeavyAtomRun::read_reflections() {
  ScratchFile& file = st_.scratch_d;
  file.rewind();
  std::vector<SolverWord> buf(SOLVER_VECTOR_SIZE);
  bool done = false;
  std::vector<long> packs;
  while (!done && file.read(buf)) {
    SXCC_S97(st_);
    for (int i = 0; i + 3 <= SOLVER_VECTOR_SIZE; i += 3) {
      const double p = buf[static_cast<std::size_t>(i)];
      if (p < 0.5) {
        done = true;
        break;
      }
      const double f = buf[static_cast<std::size_t>(i + 1)], e = buf[static_cast<std::size_t>(i + 2)];
      if (f < 0) continue;
      int h[3];
      SXH2(p, h[0], h[1], h[2]);
      SumReflection r{};
      int eps = 0;
      packs.clear();
      for (const maps::SymOp& o : fr_.ops) {
        SumEquivalent q{};
        for (int a = 0; a < 3; ++a) {
          const double v = solve::hkl_image(o, h[0], h[1], h[2])[static_cast<std::size_t>(a)] * 1.001;
          q.h[a] = nint(v);
        }
        q.phase = TWO_PI * solve::phase_cycles(o, h[0], h[1], h[2]);
        if (q.h[0] == h[0] && q.h[1] == h[1] && q.h[2] == h[2]) ++eps;
        const long pk = q.h[0] + 200L * (q.h[1] + 200L * q.h[2]);
        bool repeat = false;
        for (long o2 : packs) repeat = repeat || o2 == pk || (fr_.centric && o2 == -pk);
        packs.push_back(pk);
        if (!repeat) r.eqs.push_back(q);
      }
      r.epsilon = std::max(eps, 1);
      r.xo = r.epsilon * e * e;
      r.w = std::sqrt(r.xo) * f;
      refl_.push_back(std::move(r));
    }
  }
  file.rewind();
}

void HeavyAtomRun::refine_on_map() {
  if (refl_.empty()) return;
  const xtalmath::Mat3& gs = st_.cell.reciprocal_metric();
  for (Solution& sol : sols_) {
    const std::size_t n = sol.atoms.size();
    if (n == 0) continue;
    // The figure sum |E| |Fc| of the solution's atoms at x, and its gradient by their fractional
    // coordinates. Its maximum is where each atom sits on the peak of the E-map that its own phases give.
    std::vector<double> da(3 * n), db(3 * n);
    const auto figure = [&](const std::vector<std::array<double, 3>>& x, std::vector<std::array<double, 3>>* grad) {
      double sum = 0;
      if (grad) grad->assign(n, {0, 0, 0});
      for (const SumReflection& r : refl_) {
        double A = 0, B = 0;
        std::fill(da.begin(), da.end(), 0.0);
        std::fill(db.begin(), db.end(), 0.0);
        for (const SumEquivalent& q : r.eqs)
          for (std::size_t j = 0; j < n; ++j) {
            const double ph = TWO_PI * (q.h[0] * x[j][0] + q.h[1] * x[j][1] + q.h[2] * x[j][2]) + q.phase;
            const double c = sol.atoms[j].g * std::cos(ph), sn = sol.atoms[j].g * std::sin(ph);
            A += c;
            B += sn;
            if (grad)
              for (std::size_t a = 0; a < 3; ++a) {
                da[3 * j + a] -= TWO_PI * q.h[a] * sn;
                db[3 * j + a] += TWO_PI * q.h[a] * c;
              }
          }
        if (fr_.centric) B = 0;
        const double fc = std::sqrt(A * A + B * B);
        const double e = std::sqrt(r.xo);
        sum += e * fc;
        if (grad && fc > 1e-9)
          for (std::size_t j = 0; j < n; ++j)
            for (std::size_t a = 0; a < 3; ++a) (*grad)[j][a] += e * (A * da[3 * j + a] + B * db[3 * j + a]) / fc;
      }
      return sum;
    };
    std::vector<std::array<double, 3>> x(n), start(n), grad, trial(n), dir(n);
    for (std::size_t j = 0; j < n; ++j)
      for (std::size_t a = 0; a < 3; ++a) x[j][a] = start[j][a] = sol.atoms[j].x[a];
    double best = figure(x, &grad);
    double step = 0.05;  // A
    for (int cycle = 0; cycle < 100 && step > 0.0005; ++cycle) {
      SXCC_S97(st_);
      // The steepest ascent in A: the fractional direction G* grad.
      double len2 = 0;
      for (std::size_t j = 0; j < n; ++j) {
        for (std::size_t a = 0; a < 3; ++a) {
          double v = 0;
          for (std::size_t b = 0; b < 3; ++b)
            v += xtalmath::el(gs, static_cast<int>(a) + 1, static_cast<int>(b) + 1) * grad[j][b];
          dir[j][a] = v;
        }
        len2 += fr_.d2(dir[j].data());
      }
      if (!(len2 > 0)) break;
      const double unit = 1.0 / std::sqrt(len2);
      bool moved = false;
      for (; step > 0.0005; step *= 0.5) {
        bool too_far = false;
        for (std::size_t j = 0; j < n; ++j) {
          double d[3];
          for (std::size_t a = 0; a < 3; ++a) {
            trial[j][a] = x[j][a] + step * unit * dir[j][a];
            d[a] = trial[j][a] - start[j][a];
          }
          // No atom leaves the peak it was found on.
          too_far = too_far || fr_.d2(d) > MAP_REACH * MAP_REACH;
        }
        if (too_far) continue;
        const double value = figure(trial, nullptr);
        if (value > best) {
          best = value;
          x = trial;
          moved = true;
          break;
        }
      }
      if (!moved) break;
      step = std::min(step * 1.5, 0.1);
      figure(x, &grad);
    }
    for (std::size_t j = 0; j < n; ++j) {
      // An atom on a special position stays on it: the mean of its coinciding images.
      double mean[3];
      site_count(x[j].data(), mean);
      for (std::size_t a = 0; a < 3; ++a) sol.atoms[j].x[a] = sol.atoms[j].inv_c < 0.99 ? mean[a] : frac01(x[j][a]);
    }
    // Two atoms that have climbed onto one peak, the later onto an image of the earlier, are one atom.
    std::vector<HeavyAtom> kept;
    for (const HeavyAtom& at : sol.atoms) {
      bool same = false;
      for (const HeavyAtom& earlier : kept)
        for (const auto& y : fr_.images(earlier.x)) same = same || fr_.d2_between(y.data(), at.x) < r2_;
      if (!same) kept.push_back(at);
    }
    sol.atoms.swap(kept);
  }
}

std::vector<double> HeavyAtomRun::map_heights(const Solution& sol) const {
  const std::size_t n = sol.atoms.size();
  std::vector<double> height(n, 0.0), c(n), sn(n);
  for (const SumReflection& r : refl_) {
    double A = 0, B = 0;
    std::fill(c.begin(), c.end(), 0.0);
    std::fill(sn.begin(), sn.end(), 0.0);
    for (const SumEquivalent& q : r.eqs)
      for (std::size_t j = 0; j < n; ++j) {
        const double ph =
            TWO_PI * (q.h[0] * sol.atoms[j].x[0] + q.h[1] * sol.atoms[j].x[1] + q.h[2] * sol.atoms[j].x[2]) + q.phase;
        c[j] += std::cos(ph);
        sn[j] += std::sin(ph);
        A += sol.atoms[j].g * std::cos(ph);
        B += sol.atoms[j].g * std::sin(ph);
      }
    if (fr_.centric) B = 0;
    const double fc = std::sqrt(A * A + B * B);
    if (fc < 1e-9) continue;
    const double e = std::sqrt(r.xo);
    for (std::size_t j = 0; j < n; ++j) height[j] += e * (A * c[j] + (fr_.centric ? 0.0 : B * sn[j])) / fc;
  }
  return height;
}

std::vector<int> HeavyAtomRun::types_by_height(const Solution& sol) const {
  // The superposition's estimates of the atomic numbers spread more than two elements of near number
  // differ: the atoms weighted alike phase the map, and each then by its height in turn, so that the
  // heights come from the data and not from the estimates.
  constexpr int CYCLES = 6;
  Solution weighted = sol;
  for (HeavyAtom& at : weighted.atoms) at.g = std::fabs(at.inv_c);
  std::vector<double> height;
  for (int cycle = 0; cycle < CYCLES; ++cycle) {
    height = map_heights(weighted);
    const double top = *std::max_element(height.begin(), height.end());
    if (!(top > 0)) return std::vector<int>(sol.atoms.size(), 0);
    for (std::size_t a = 0; a < height.size(); ++a)
      weighted.atoms[a].g = std::max(height[a], 0.0) / top * std::fabs(sol.atoms[a].inv_c);
  }
  const double positions = static_cast<double>(maps::operator_count(st_)) * maps::lattice_count(st_);
  std::vector<maps::LabelType> types;
  for (int t = 1; t <= maps::type_count(st_); ++t) {
    const TypeRecord type = maps::type_of(st_, t);
    std::string name = SXUS_S97(type.label());
    name = name.substr(0, name.find(' '));
    types.push_back({t, name, type.atomic_number(), type.radius(), type.weight() / positions});
  }
  std::vector<maps::LabelSite> sites;
  for (std::size_t a = 0; a < sol.atoms.size(); ++a) {
    const HeavyAtom& at = sol.atoms[a];
    sites.push_back({{at.x[0], at.x[1], at.x[2]}, height[a], std::fabs(at.inv_c), false, 0, ""});
  }
  std::vector<maps::SymOp> ops;
  for (int o = 0; o < maps::operator_count(st_); ++o) ops.push_back(maps::operator_at(st_, o));
  std::vector<maps::LatticeEntry> lattice;
  for (int l = 0; l < maps::lattice_count(st_); ++l) lattice.push_back(maps::lattice_at(st_, l));
  return maps::label_peaks(sites, types, maps::Metric(st_), ops, lattice).type;
}

std::vector<int> HeavyAtomRun::atom_types(const Solution& sol) const {
  std::vector<int> types = types_by_height(sol);
  for (std::size_t a = 0; a < sol.atoms.size(); ++a) {
    if (types[a] != 0) continue;
    const HeavyAtom& at = sol.atoms[a];
    const double atno = (at.g / std::fabs(at.inv_c) + 0.075 * fr_.zmax) * 0.95;
    types[a] = 1;
    double best = 9e99;
    for (int t = 1; t <= maps::type_count(st_); ++t) {
      const double z = std::max(maps::scattering_at_zero(st_, t), 1.0);
      const double dev = std::fabs(atno / z - 1.0);
      if (dev <= best) {
        best = dev;
        types[a] = t;
      }
    }
  }
  return types;
}

ExpansionStart HeavyAtomRun::expansion_start(const Solution& sol) const {
  // The cell contents per asymmetric unit, and which of the solution's atoms are heavy: an element
  // beyond the first row, where the light atoms of an organic structure are C, N and O.
  constexpr double LIGHTEST_HEAVY = 10.5;
  const double positions = static_cast<double>(maps::operator_count(st_)) * maps::lattice_count(st_);
  ExpansionStart start{{maps::Metric(st_), fr_.ops, fr_.lat, fr_.centric, {}, {}, 0, 6.0, 0.77, 0.0}, {}, {}};
  maps::ExpansionSetting& setting = start.setting;
  double light = 0, light_z = 0, light_radius = 0;
  for (int t = 1; t <= maps::type_count(st_); ++t) {
    const TypeRecord type = maps::type_of(st_, t);
    std::string name = SXUS_S97(type.label());
    name = name.substr(0, name.find(' '));
    const double count = type.weight() / positions;
    start.types.push_back({t, name, type.atomic_number(), type.radius(), count});
    const double z = maps::scattering_at_zero(st_, t);
    setting.sum_z2 += count * z * z;
    if (type.atomic_number() > 1.5 && type.atomic_number() < LIGHTEST_HEAVY) {
      light_radius += count * type.radius();
      light += count;
      light_z += count * type.atomic_number();
    }
  }
  for (std::size_t a = 0; a < sol.atoms.size(); ++a) {
    const int type = sol.types[a];
    maps::ExpansionAtom at;
    for (int i = 0; i < 3; ++i) at.x[static_cast<std::size_t>(i)] = sol.atoms[a].x[i];
    at.z = maps::scattering_at_zero(st_, type) * std::fabs(sol.atoms[a].inv_c);
    at.radius = maps::type_of(st_, type).radius();
    if (maps::type_of(st_, type).atomic_number() > LIGHTEST_HEAVY) {
      setting.heavy.push_back(at);
      start.heavy.push_back(a);
    } else {
      setting.placed_light.push_back(at);
    }
  }
  setting.light_atoms = static_cast<int>(std::lround(light));
  setting.light_z = light > 0 ? light_z / light : 6.0;
  setting.light_radius = light > 0 ? light_radius / light : 0.77;
  return start;
}

std::vector<maps::ExpansionReflection> HeavyAtomRun::expansion_reflections() const {
  std::vector<maps::ExpansionReflection> refl;
  refl.reserve(refl_.size());
  for (const SumReflection& r : refl_) {
    maps::ExpansionReflection e;
    for (const SumEquivalent& q : r.eqs) {
      e.h.push_back({q.h[0], q.h[1], q.h[2]});
      e.shift.push_back(q.phase);
    }
    e.epsilon = r.epsilon;
    e.e = std::sqrt(r.xo / r.epsilon);
    refl.push_back(std::move(e));
  }
  return refl;
}

void HeavyAtomRun::heavy_atom_fit() {
  if (refl_.empty()) return;
  std::vector<std::vector<maps::ExpansionAtom>> sets;
  std::vector<double> share;
  std::optional<maps::ExpansionSetting> setting;
  for (Solution& sol : sols_) {
    SXCC_S97(st_);
    if (sol.atoms.empty()) {
      sets.emplace_back();
      share.push_back(0);
      continue;
    }
    sol.types = atom_types(sol);
    ExpansionStart start = expansion_start(sol);
    sets.push_back(start.setting.heavy);
    share.push_back(0);
    for (const maps::ExpansionAtom& a : start.setting.heavy) share.back() += a.z * a.z;
    share.back() /= std::max(start.setting.sum_z2, 1e-9);
    if (!setting) setting = std::move(start.setting);
  }
  if (!setting) return;
  const std::vector<double> cc = maps::heavy_atom_correlations(*setting, sets, expansion_reflections());
  for (std::size_t s = 0; s < sols_.size(); ++s) {
    sols_[s].heavy_cc = cc[s];
    sols_[s].heavy_fit = cc[s] > 0 && cc[s] >= 0.5 * std::sqrt(std::min(share[s], 1.0));
  }
}

void HeavyAtomRun::structure_factors() {
  std::vector<std::vector<PairVectors>> pairs(sols_.size());
  long words = 0;
  for (std::size_t s = 0; s < sols_.size(); ++s) {
    const auto& at = sols_[s].atoms;
    for (std::size_t i = 0; i < at.size(); ++i)
      for (std::size_t j = i; j < at.size(); ++j) {
        PairVectors pv{static_cast<int>(i), static_cast<int>(j), {}, {}};
        for (const auto& y : fr_.images(at[i].x)) {
          double d[3];
          for (int a = 0; a < 3; ++a) d[a] = maps::wrap(y[static_cast<std::size_t>(a)] - at[j].x[a]);
          bool seen = false;
          for (const auto& u : pv.u) {
            double diff = 0;
            for (int a = 0; a < 3; ++a) diff += std::fabs(maps::wrap(u[static_cast<std::size_t>(a)] - d[a]));
            seen = seen || diff < 0.01;
          }
          if (!seen) pv.u.push_back({d[0], d[1], d[2], fr_.d2(d)});
        }
        pv.value.assign(pv.u.size(), 0.0);
        words += 5 * static_cast<long>(pv.u.size() + 1);
        pairs[s].push_back(std::move(pv));
      }
    if (words > SOLVER_WORK_SIZE - 1000) {
      sols_.resize(s);
      pairs.resize(s);
      break;
    }
  }
  words_large_ = std::max(words_large_, words);

  long n = 0;
  double sxo = 0, sxo2 = 0, sumw = 0;
  for (const SumReflection& r : refl_) {
    SXCC_S97(st_);
    const double xo = r.xo, w = r.w;
    ++n;
    sxo += xo;
    sxo2 += xo * xo;
    for (const SumEquivalent& q : r.eqs) {
      sumw += w;
      for (auto& sp : pairs)
        for (PairVectors& pv : sp)
          for (std::size_t v = 0; v < pv.u.size(); ++v)
            pv.value[v] += w * std::cos(TWO_PI * (q.h[0] * pv.u[v][0] + q.h[1] * pv.u[v][1] + q.h[2] * pv.u[v][2]));
    }
    for (Solution& sol : sols_) {
      double A = 0, B = 0;
      for (const SumEquivalent& q : r.eqs)
        for (const HeavyAtom& a : sol.atoms) {
          const double ph = TWO_PI * (q.h[0] * a.x[0] + q.h[1] * a.x[1] + q.h[2] * a.x[2]) + q.phase;
          A += a.g * std::cos(ph);
          if (!fr_.centric) B += a.g * std::sin(ph);
        }
      const double xc = A * A + B * B;
      sol.sxc2 += xc * xc;
      sol.sxc += xc;
      sol.sxcxo += xc * xo;
    }
  }
  n_refl_ = n;
  for (Solution& sol : sols_) {
    const double den = (n * sxo2 - sxo * sxo) * (n * sol.sxc2 - sol.sxc * sol.sxc);
    sol.cc = den > 0 ? (n * sol.sxcxo - sol.sxc * sxo) / std::sqrt(den) : 0.0;
  }
  // Crossword table: the minimum function of each pair's vectors.
  const double scale = 999.0 / std::max(sumw, 0.0001);
  for (std::size_t s = 0; s < sols_.size(); ++s) {
    SXCC_S97(st_);
    Solution& sol = sols_[s];
    for (PairVectors& pv : pairs[s])
      for (double& v : pv.value) v = std::max(v * scale, 0.0);
    const auto patsmf = [](const std::vector<double>& vals, int take) {
      std::vector<double> v = vals;
      std::sort(v.begin(), v.end());
      take = std::clamp(take, 1, static_cast<int>(v.size()));
      double sum = 0;
      for (int i = 0; i < take; ++i) sum += v[static_cast<std::size_t>(i)];
      return sum / take;
    };
    const std::size_t natoms = std::min<std::size_t>(sol.atoms.size(), 252);
    std::vector<bool> removed(sol.atoms.size(), false);
    std::vector<std::pair<double, const PairVectors*>> table;
    for (const PairVectors& pv : pairs[s]) {
      if (static_cast<std::size_t>(pv.j) >= natoms || pv.value.empty()) continue;
      const int count = static_cast<int>(pv.value.size());
      table.emplace_back(patsmf(pv.value, count - itrunc(0.7 * (count + 1)) + 1), &pv);
    }
    std::stable_sort(table.begin(), table.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (;;) {
      int low = -1;
      for (int t = static_cast<int>(table.size()) - 1; t >= 0; --t) {
        const auto* pv = table[static_cast<std::size_t>(t)].second;
        if (!removed[static_cast<std::size_t>(pv->i)] && !removed[static_cast<std::size_t>(pv->j)]) {
          low = t;
          break;
        }
      }
      if (low < 0 || table[static_cast<std::size_t>(low)].first > 0.01) break;
      const auto* pv = table[static_cast<std::size_t>(low)].second;
      // The atom in more failing pairs of the atoms left leaves; of two alike the later, whose estimate is
      // the lower. The candidates of one shift may hold the structure and its image in the other hand
      // (or about another origin); the atoms of each fit each other, and those of the one that comes
      // second fail with most of the first.
      const auto failing = [&](int atom) {
        int n = 0;
        for (const auto& [v, other] : table)
          if (v <= 0.01 && !removed[static_cast<std::size_t>(other->i)] &&
              !removed[static_cast<std::size_t>(other->j)] && (other->i == atom || other->j == atom))
            ++n;
        return n;
      };
      removed[static_cast<std::size_t>(failing(pv->i) > failing(pv->j) ? pv->i : pv->j)] = true;
    }
    for (const auto& [v, pv] : table)
      if (!removed[static_cast<std::size_t>(pv->i)] && !removed[static_cast<std::size_t>(pv->j)])
        sol.patfom += std::sqrt(v);
    std::vector<HeavyAtom> left;
    std::vector<int> map(sol.atoms.size(), -1);
    for (std::size_t a = 0; a < sol.atoms.size(); ++a)
      if (!removed[a]) {
        map[a] = static_cast<int>(left.size());
        left.push_back(sol.atoms[a]);
      }
    // The minimum distances and PATSMF values of the listing, per kept pair.
    pair_info_.emplace_back();
    auto& info = pair_info_.back();
    for (const PairVectors& pv : pairs[s]) {
      if (map[static_cast<std::size_t>(pv.i)] < 0 || map[static_cast<std::size_t>(pv.j)] < 0) continue;
      double dmin = repeat_;
      for (const auto& u : pv.u)
        if (u[3] > 1e-4)  // the identity image of an atom with itself is no distance
          dmin = std::min(dmin, std::sqrt(std::fabs(u[3])));
      const int count = static_cast<int>(pv.value.size());
      info.push_back({map[static_cast<std::size_t>(pv.i)], map[static_cast<std::size_t>(pv.j)], dmin,
                      patsmf(pv.value, itrunc(0.29 * count) + 1)});
    }
    sol.atoms.swap(left);
  }
}

void HeavyAtomRun::list_solutions() {
  if (verbosity_ > 1.5) SXPG_S97(st_, st_.ctl.listing_unit());
  st_.list("");
  st_.list("");
  st_.list("");
  st_.list(" Heavy-Atom Location for " + st_.text.title);
  st_.list("");
  st_.list(I(8, n_refl_) + " reflections used for structure factor sums");
  double d = 0;
  for (const Solution& sol : sols_)
    if (!sol.atoms.empty()) d = std::max(d, sol.patfom);
  if (d <= 0) return;
  const auto cfom_of = [&](const Solution& sol) {
    const double cfom = sol.cc * sol.cc * sol.patfom * 100.0 / d;
    return m_ > 2 ? cfom * sol.symfom / 100.0 : cfom;
  };
  heavy_atom_fit();
  // The solution written is the one whose heavy atoms fit the E values best, of those that fit them at
  // all (else the CFOM decides). The CFOM cannot tell the
  // origin: the intensities of a heavy atom split into two near sites about a wrong centre (half its
  // weight on each) correlate with the data almost as well as those of the atom on its site, while the
  // E values phased by the one heavy atom the result names fit only on the right one.
  int by_fit = -1;
  for (std::size_t s = 0; s < sols_.size(); ++s)
    if (!sols_[s].atoms.empty() && sols_[s].heavy_fit &&
        (by_fit < 0 || sols_[s].heavy_cc > sols_[static_cast<std::size_t>(by_fit)].heavy_cc))
      by_fit = static_cast<int>(s);
  double best_met = 0;
  int listed = 0;
  for (;;) {
    int pick = -1;
    double pick_cfom = -1;
    for (std::size_t s = 0; s < sols_.size(); ++s) {
      const Solution& sol = sols_[s];
      if (sol.used || sol.atoms.empty()) continue;
      const double cfom = cfom_of(sol);
      if (cfom >= pick_cfom) {
        pick_cfom = cfom;
        pick = static_cast<int>(s);
      }
    }
    if (listed == 0 && by_fit >= 0) {
      pick = by_fit;
      pick_cfom = cfom_of(sols_[static_cast<std::size_t>(pick)]);
    }
    if (pick < 0) break;
    best_met = std::max(best_met, pick_cfom);
    if (pick_cfom < best_met * (nv_ < 0 ? 0.2 : 0.4)) break;
    SXCC_S97(st_);
    Solution& sol = sols_[static_cast<std::size_t>(pick)];
    sol.used = true;
    ++listed;
    st_.list("");
    st_.list(" Solution" + I(3, listed) + "   CFOM =" + F(7, 2, pick_cfom) +
             "   PATFOM =" + F(7, 2, sol.patfom * 99.9 / d) + "   Corr. Coeff. =" + F(6, 1, 100.0 * sol.cc) +
             "   SYMFOM =" + F(6, 1, sol.symfom));
    st_.list("");
    st_.list(" Shift to be added to superposition coordinates:" + F(8, 4, sol.shift[0]) + F(8, 4, sol.shift[1]) +
             F(8, 4, sol.shift[2]));
    if (by_fit >= 0) st_.list(" Correlation of E with Ec: heavy atoms" + F(6, 3, sol.heavy_cc));
    st_.list("");
    st_.list(" Name  At.No.   x       y       z    s.o.f.  Minimum distances / PATSMF (self first)");
    if (listed == 1) {
      st_.window(" PATFOM =" + F(7, 2, sol.patfom * 99.9 / d) + "   Corr. Coeff. =" + F(6, 1, 100.0 * sol.cc) +
                 "   SYMFOM =" + F(6, 1, sol.symfom) + "  for" + I(3, static_cast<long long>(sol.atoms.size())) +
                 " heavy atoms");
      SXFL(st_);
    }
    const auto& info = pair_info_[static_cast<std::size_t>(pick)];
    for (std::size_t a = 0; a < sol.atoms.size(); ++a) {
      const HeavyAtom& at = sol.atoms[a];
      const double sof = std::fabs(at.inv_c);
      const double atno = (at.g / sof + 0.075 * fr_.zmax) * 0.95;
      const int type = sol.types[a];
      std::string tname = maps::label_of(maps::type_of(st_, type).label());
      while (!tname.empty() && tname.back() == ' ') tname.pop_back();
      const std::string num = std::to_string(a + 1);
      std::string name = (tname.size() >= 2 ? tname.substr(0, 2) : tname.substr(0, 1)) + num;
      name.resize(4, ' ');
      std::string dist, smf;
      int shown = 0;
      for (std::size_t b = 0; b <= a && shown < 13; ++b)
        for (const auto& pi : info)
          if ((pi.i == static_cast<int>(b) && pi.j == static_cast<int>(a)) ||
              (pi.j == static_cast<int>(b) && pi.i == static_cast<int>(a))) {
            dist += F(a == b ? 8 : 6, 2, pi.dmin);
            smf += F(a == b ? 8 : 6, 1, pi.patsmf);
            ++shown;
            break;
          }
      // Self first: the atom's own pair leads the row.
      st_.list("");
      const auto& o = st_.origin_shift;
      const double x[3] = {at.x[0] + o[0], at.x[1] + o[1], at.x[2] + o[2]};
      st_.list(" " + name + F(6, 1, atno) + F(8, 4, x[0]) + F(8, 4, x[1]) + F(8, 4, x[2]) + F(8, 4, sof) + dist);
      st_.list(std::string(43, ' ') + smf);
      if (listed == 1) {
        written_ = pick;
        written_types_.push_back(type);
        written_names_.push_back(name);
      }
    }
  }
}

void HeavyAtomRun::write_result() {
  if (written_ < 0) return;
  const Solution& sol = sols_[static_cast<std::size_t>(written_)];
  const auto& o = st_.origin_shift;
  const auto line = [&](const std::string& name, int type, const double* x, double sof) {
    std::string label = name;
    label.resize(4, ' ');
    st_.result(label + I(4, type) + F(9, 5, x[0] + o[0]) + F(9, 5, x[1] + o[1]) + F(9, 5, x[2] + o[2]) +
               F(9, 5, sof + 10.0) + "   0.04" + std::string(1, st_.text.line_end));
  };
  const auto as_written = [&] {
    for (std::size_t a = 0; a < sol.atoms.size(); ++a)
      line(written_names_[a], written_types_[a], sol.atoms[a].x, std::fabs(sol.atoms[a].inv_c));
  };

  const ExpansionStart start = expansion_start(sol);
  const maps::ExpansionSetting& setting = start.setting;
  const std::vector<std::size_t>& heavy = start.heavy;
  if (setting.heavy.empty() || setting.light_atoms < 2 || refl_.empty()) {
    as_written();
    return;
  }
  SXCC_S97(st_);
  const maps::ExpansionResult found = maps::expand_heavy_atoms(setting, expansion_reflections());
  st_.list("");
  st_.list("");
  st_.list(" Expansion from the" + I(3, static_cast<long long>(setting.heavy.size())) +
           " heavy atoms: E-maps recycled from" + I(3, found.trials) + " starts of" + I(3, found.cycles) +
           " cycles each");
  st_.list(" Correlation of E with Ec: heavy atoms" + F(6, 3, found.cc_heavy) + ", with the light atoms of start" +
           I(3, found.trial) + F(6, 3, found.cc));
  for (std::size_t t = 0; t < found.trial_cc.size(); ++t)
    st_.list("   start" + I(3, static_cast<long long>(t + 1)) + F(7, 3, found.trial_cc[t]));
  // The light atoms must raise the agreement clearly: else they are noise on the heavy atoms' map.
  constexpr double GAIN = 0.05;
  if (found.peaks.empty() || !(found.cc > found.cc_heavy + GAIN)) {
    st_.list(" No expansion: the light atoms do not raise the correlation");
    as_written();
    return;
  }
  std::vector<maps::LabelSite> sites;
  for (const std::size_t a : heavy)
    sites.push_back({{sol.atoms[a].x[0], sol.atoms[a].x[1], sol.atoms[a].x[2]},
                     0.0,
                     std::fabs(sol.atoms[a].inv_c),
                     true,
                     written_types_[a],
                     written_names_[a]});
  for (const maps::ExpansionAtom& p : found.peaks) sites.push_back({{p.x[0], p.x[1], p.x[2]}, p.z, 1.0, false, 0, ""});
  std::vector<maps::SymOp> ops;
  for (int i = 0; i < maps::operator_count(st_); ++i) ops.push_back(maps::operator_at(st_, i));
  std::vector<maps::LatticeEntry> lattice;
  for (int i = 0; i < maps::lattice_count(st_); ++i) lattice.push_back(maps::lattice_at(st_, i));
  const maps::PeakLabels labels = maps::label_peaks(sites, start.types, maps::Metric(st_), ops, lattice);
  int named = 0;
  for (const std::size_t a : heavy)
    line(written_names_[a], written_types_[a], sol.atoms[a].x, std::fabs(sol.atoms[a].inv_c));
  for (std::size_t i = heavy.size(); i < sites.size(); ++i) {
    if (labels.type[i] == 0) continue;
    line(labels.label[i], labels.type[i], sites[i].x, 1.0);
    ++named;
  }
  if (found.grown > 0)
    st_.list(I(5, found.grown) + " peaks added to the light atoms by recycling from them (at bonding distances)");
  st_.list(I(5, named) + " light atoms named from the expansion's last map; left out:" + I(3, found.ripples) +
           " peaks nearer to a heavy atom than a bond," + I(3, found.isolated) + " bonded to none," +
           I(3, found.unconfirmed) + " whose omission fits the E values as well");
  st_.window(" Expansion from the heavy atoms:" + I(4, named) + " light atoms, correlation" + F(6, 3, found.cc));
}

void HeavyAtomRun::finish() {
  SolverControl& c = st_.ctl;
  st_.list("");
  st_.list("");
  st_.list(" Maximum memory for Patterson interpretation =" + I(8, words_main_) + " /" + I(8, words_large_));
  st_.result(st_.text.hklf_card + st_.text.line_end);
  st_.result(std::string("END ") + st_.text.line_end);
  SXTM(st_, c.phase_clock, c.listing_unit());
  if (SXFN_S97(st_) != 0) c.time_limit = -1.0;
  const double now = SXTI_S97(st_);
  // The vectors wait below list pointer 5, each marked until its cycle has run.
  const int base = c.list_pointer(5);
  int current = -1, next = -1;
  for (int slot = base; slot >= 1; slot -= 8) {
    if (SXUS_S97(st_.atom(slot).label()) != "VECT") break;
    if (st_.atom(slot).occupancy() >= -8e9f) continue;
    if (current < 0) {
      current = slot;
    } else {
      next = slot;
      break;
    }
  }
  if (current > 0) st_.atom(current).occupancy() = 0.0f;
  if (now > c.time_limit || c.time_limit < 0 || next < 0) SXIT_S97(st_);
  c.list_pointer(6) = next;
}

void HeavyAtomRun::run() {
  SolverControl& c = st_.ctl;
  head_ = c.list_pointer(6);
  const int ho = hand_over(st_);
  r2_ = st_.D(ho);
  neq_ = itrunc(st_.D(ho + 1));
  nshift_ = itrunc(st_.D(ho + 2));
  kept_ = itrunc(st_.D(ho + 3));
  e0_ = eq_start(st_);
  s0_ = e0_ + 5 * neq_;
  k_ = 8.0 / r2_;
  r2_check_ = r2_;
  ta_ = std::sqrt(r2_) / fr_.cell_at(0);
  tb_ = std::sqrt(r2_) / fr_.cell_at(1);
  tc_ = std::sqrt(r2_) / fr_.cell_at(2);
  nv_ = st_.patt.nv;
  nsup_ = st_.patt.nsup;
  verbosity_ = st_.fmap.more_level;
  repeat_ = std::min({fr_.cell_at(0), fr_.cell_at(1), fr_.cell_at(2)});
  for (const maps::LatticeEntry& l : fr_.lat) {
    const double len2 = fr_.d2(l.t.data());
    if (l.e > 0 && len2 > 1e-6) repeat_ = std::min(repeat_, std::sqrt(len2));
  }
  m_ = static_cast<int>(fr_.ops.size()) * (fr_.centric ? 2 : 1);
  for (std::size_t o = 0; o < fr_.ops.size(); ++o)
    for (double sigma : {1.0, -1.0}) {
      if (sigma < 0 && !fr_.centric) continue;
      if (o == 0 && sigma > 0) continue;
      Image im{sigma, &fr_.ops[o], {}};
      xtalmath::Mat3 r{};
      for (int i = 1; i <= 3; ++i)
        for (int j = 1; j <= 3; ++j)
          r(i, j) = sigma * fr_.ops[o].rot[static_cast<std::size_t>(i - 1)][static_cast<std::size_t>(j - 1)];
      // A rotation of the group always has one: its determinant is +-1.
      im.inv = r.inverse().value();
      images_.push_back(im);
    }
  for (int s = 0; s < nshift_; ++s) {
    const int at = s0_ + 5 * s;
    shifts_.push_back({st_.equivalent(at).weight(), st_.equivalent(at).number(), st_.equivalent(at).x(0),
                       st_.equivalent(at).x(1), st_.equivalent(at).x(2)});
  }
  words_main_ = s0_ + 5L * nshift_;

  if (fr_.p1()) {
    // One origin: the atom candidates of phase 9 are the shift's candidates.
    cands_.assign(shifts_.size(), {});
    for (int w = 1; w + 3 <= SOLVER_WORK_SIZE && st_.W(w) > 0; w += 4) {
      if (!shifts_.empty())
        cands_[0].push_back({static_cast<double>(st_.W(w)), {st_.W(w + 1), st_.W(w + 2), st_.W(w + 3)}});
      words_large_ = w + 7;
    }
    for (auto& sh : shifts_) sh[0] = 1.0;
  } else if (!shifts_.empty()) {
    symmetry_check();
  }
  choose_solutions();
  if (!any_atoms_) {
    st_.list("");
    st_.list("");
    st_.list(" ** No consistent heavy atoms found **");
  } else {
    read_reflections();
    refine_on_map();
    structure_factors();
    list_solutions();
    write_result();
  }
  finish();
}

}  // namespace

void SX2J(SolverState& st) {
  HeavyAtomRun run(st);
  run.run();
}

}  // namespace orvex
