// Phase 3, first half: scale curve, class, layer and zone factors, E values, the E file and the
// large-E list with its statistics.
#include "orvex/solve/normalise.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "fortio/record.hpp"

namespace orvex::solve {

namespace {

using fortio::F;
using fortio::I;
using fortio::lit;

constexpr int NC = SOLVER_VECTOR_SIZE;
constexpr int RECORDS_PER_BLOCK = NC / 4;  // unique-reflection records of 4 words
constexpr double NOT_GIVEN = 8e9;          // parameters beyond this magnitude were not given

double frac(double x) noexcept { return x - std::trunc(x); }
int itrunc(double x) noexcept { return static_cast<int>(std::trunc(x)); }

// fmod(x, 2) without the library call: x / 2 and twice its whole part are exact, and so is the difference
// of two numbers within a factor of two of each other (or of x and 0).
double mod_two(double x) noexcept {
  if (!(x >= 0 && x < 0x1p52)) return std::fmod(x, 2.0);
  return x - 2 * std::trunc(0.5 * x);
}

// One unique-reflection record as phase 2 leaves it.
struct UniqueRecord {
  double packed;  // packed index of the representative
  double f;       // F, negative when the reflection takes no part in phasing
  double s;       // sin²θ
  int cls;        // parity class 0-7
  double code;    // 1000 c + 2 p + 1/ε
};

UniqueRecord decode(const SolverWord* w) noexcept {
  UniqueRecord r;
  r.packed = w[0];
  r.f = w[1];
  const double w3 = w[2];
  r.cls = std::clamp(itrunc(w3), 0, 7);
  r.s = w3 - std::trunc(w3);
  r.code = w[3];
  return r;
}

// Streams unit A through SOLVER_VECTOR_1 once, from its start to the record with a packed index
// below 0.5 (or to the end of the file), and leaves it rewound.
template <class Handle>
void stream_unique_reflections(SolverState& st, Handle&& handle) {
  ScratchFile& unit = st.scratch(st.ctl.scratch_unit_a());
  unit.rewind();
  bool done = false;
  while (!done && unit.read(st.v1.all())) {
    SXCC_S97(st);
    for (int r = 0; r < RECORDS_PER_BLOCK; ++r) {
      const SolverWord* w = st.v1.ptr(1 + 4 * r);
      if (w[0] < 0.5f) {
        done = true;
        break;
      }
      handle(decode(w));
    }
  }
  unit.rewind();
}

// The E file on unit D: records (packed index, F, E), 1365 to a block, written through V2.
class EFileWriter {
 public:
  explicit EFileWriter(SolverState& st) : st_(st), unit_(st.scratch(st.ctl.scratch_unit_d())) { unit_.rewind(); }
  void put(double packed, double f, float e) {
    st_.V2(next_) = static_cast<SolverWord>(packed);
    st_.V2(next_ + 1) = static_cast<SolverWord>(f);
    st_.V2(next_ + 2) = e;
    next_ += 3;
    if (next_ >= NC - 1) {
      unit_.write(st_.v2.all());
      next_ = 1;
    }
  }
  void close() {
    st_.V2(next_) = 0.0f;
    unit_.write(st_.v2.all());
    unit_.rewind();
  }

 private:
  SolverState& st_;
  ScratchFile& unit_;
  int next_ = 1;
};

// The list of possible reflections of the EGEN range on unit B, read a block at a time into
// SOLVER_WORK: pairs (packed index + 0.5, sin²θ) in ascending packed index, ended by 9e9.
class EgenList {
 public:
  explicit EgenList(SolverState& st) : st_(st), unit_(st.scratch(st.ctl.scratch_unit_b())) { unit_.rewind(); }
  // The current pair; false once the list is exhausted.
  bool current(double& value, double& s) {
    if (ended_) return false;
    if (pos_ > NC - 1) {
      if (!unit_.read(st_.work.words(1, NC))) {
        ended_ = true;
        return false;
      }
      pos_ = 1;
    }
    value = st_.W(pos_);
    s = st_.W(pos_ + 1);
    if (value > 8.9e9) {  // the end mark
      ended_ = true;
      return false;
    }
    return true;
  }
  void advance() noexcept { pos_ += 2; }
  void close() noexcept { unit_.rewind(); }

 private:
  SolverState& st_;
  ScratchFile& unit_;
  int pos_ = NC + 1;
  bool ended_ = false;
};

void write_line(SolverState& st, std::string& line) {
  st.list(line);
  line.clear();
}

}  // namespace

double wilson_slope(const std::array<double, 5>& sums, double lambda) noexcept {
  double b = 20.0;
  if (sums[0] >= 0.5) {
    const double det = sums[2] * sums[0] - sums[1] * sums[1];
    if (det >= 1e-6) b = (sums[3] * sums[1] - sums[4] * sums[0]) / det;
  }
  return b / (lambda * lambda);
}

CurveNode curve_node(double s, double g) noexcept {
  const double x = std::max(s * g, 0.0);
  int n = itrunc(x) + 1;
  double f = x - std::trunc(x);
  if (n > 10) {  // only a sin²θ beyond the data's largest could get here
    n = 10;
    f = 1.0;
  }
  return {n, f};
}

std::array<float, 10> large_e_thresholds(float emin) noexcept {
  std::array<float, 10> t{};
  float x = std::fabs(emin);
  for (float& v : t) {
    v = x;
    x += 0.1f;
  }
  return t;
}

bool equivalent_packed(const SolverWord* op, double h, double k, double l, double& packed) noexcept {
  const double h1 = op[0] * h + op[3] * k + op[6] * l;
  const double h2 = op[1] * h + op[4] * k + op[7] * l;
  const double h3 = op[2] * h + op[5] * k + op[8] * l;
  if (std::fabs(h1) > 99.5 || std::fabs(h2) > 99.5 || std::fabs(h3) > 99.5) return false;
  packed = std::fabs(std::trunc(1.001 * h1) + 200.0 * (std::trunc(1.001 * h2) + 200.0 * std::trunc(1.001 * h3)));
  return true;
}

int distinct_equivalents(SolverState& st, double h, double k, double l, std::span<double> out) {
  int n = 0;
  const int last = st.ctl.list_pointer(1);
  for (int op = 75; op <= last && n < static_cast<int>(out.size()); op += 12) {
    double p;
    if (!equivalent_packed(st.data.ptr(op), h, k, l, p)) continue;
    bool seen = false;
    for (int i = 0; i < n && !seen; ++i) seen = std::fabs(out[static_cast<std::size_t>(i)] - p) < 0.5;
    if (!seen) out[static_cast<std::size_t>(n++)] = p;
  }
  return n;
}

double sin2theta(const SolverState& st, double h, double k, double l) noexcept {
  const std::array<float, 6>& d = st.cellsym.sin2_terms;
  return d[0] * h * h + d[1] * k * k + d[2] * l * l + d[3] * k * l + d[4] * l * h + d[5] * h * k;
}

namespace {

// The terms of the scaling from the parameters and the Wilson plot; sets the end of the layer
// table (field 7) and the start of the large-E list (field 20).
struct ScaleTerms {
  int P = 0;
  double b = 0;       // Wilson slope
  double g = 0;       // curve nodes per unit of sin²θ
  int axis = 0;       // ESEL axis of the layer factors (1-3), else none
  double renorm = 0;  // ESEL renorm: the share of a class or layer factor applied
  bool layers = false;
  int layer_end = 0;    // end of the layer table
  double u = 0, v = 0;  // the Emax and dU terms of the E values
  bool egen = false;
  double emin = 0;
};

ScaleTerms scale_terms(SolverState& st) {
  ScaleTerms t;
  t.P = st.ctl.list_pointer(6);
  const double lambda = st.cellsym.wavelength;
  const double lambda2 = lambda * lambda;
  const std::array<float, 5>& w = st.limits.wilson_sums;
  const std::array<double, 5> sums{w[0], w[1], w[2], w[3], w[4]};
  t.b = wilson_slope(sums, lambda);
  t.g = 10.0 / (st.limits.max_sin2 + 0.001);
  const double d29 = st.esel.renorm;
  t.axis = itrunc(d29 / 10.0);
  t.renorm = d29 - 10.0 * t.axis;
  t.layers = t.axis >= 1 && t.axis <= 3;
  t.layer_end = t.P + 39;
  if (t.layers) t.layer_end = t.P + 39 + 2 * itrunc(st.limits.max_index[static_cast<std::size_t>(t.axis - 1)] + 1.5);
  st.ctl.ne_set_end() = t.layer_end;
  st.ctl.reflection_end() = t.layer_end - 2;
  const double emax = st.esel.emax;
  t.u = 1.0 / (emax * emax * emax * emax);
  t.v = 78.9568 * st.esel.del_u / lambda2;
  SXZA_S97(st.v2.ptr(1), 38);
  t.egen = st.esel.egen_dmin < st.esel.egen_dmax;
  t.emin = st.esel.emin;
  return t;
}

// Pass 1: class counts and sums, node weights and weighted intensities.
struct ClassNodeSums {
  std::array<double, 8> class_count{}, class_sum{};
  std::array<double, 13> node_weight{}, node_sum{};  // nodes 1..11
};

ClassNodeSums class_and_node_sums(SolverState& st, const ScaleTerms& t) {
  ClassNodeSums sums;
  stream_unique_reflections(st, [&](const UniqueRecord& r) {
    const double in = r.f * r.f * std::exp(t.b * r.s) * mod_two(r.code);
    const CurveNode c = curve_node(r.s, t.g);
    sums.class_count[r.cls] += 1;
    sums.class_sum[r.cls] += in;
    sums.node_weight[c.n] += 1 - c.f;
    sums.node_weight[c.n + 1] += c.f;
    sums.node_sum[c.n] += (1 - c.f) * in;
    sums.node_sum[c.n + 1] += c.f * in;
  });
  return sums;
}

// The scale curve K(1..11) and the class factors C(0..7) at P + 8 and P + 19, and the E expected
// of an unmeasured reflection at each node.
struct ScaleCurve {
  std::array<double, 13> kcurve{};
  std::array<double, 8> cfac{};
  std::array<double, 13> w_unmeasured{};
};

ScaleCurve scale_curve(SolverState& st, const ScaleTerms& t, const ClassNodeSums& sums) {
  const int P = t.P;
  // A node's weight over its weighted intensity, and the overall mean over each class mean.
  SXZA_S97(st.data.ptr(P + 27), t.layer_end - P - 26);
  double count_all = 0, sum_all = 0;
  for (int k = 0; k < 8; ++k) {
    count_all += sums.class_count[k];
    sum_all += sums.class_sum[k];
  }
  const double mean = count_all / std::max(sum_all, 0.01);
  for (int j = 1; j <= 11; ++j)
    st.D(P + 7 + j) = static_cast<SolverWord>(sums.node_weight[j] / std::max(sums.node_sum[j], 0.01));
  for (int k = 0; k < 8; ++k) {
    const double c = sums.class_count[k] / std::max(sums.class_sum[k] * mean, 0.01);
    st.D(P + 19 + k) = static_cast<SolverWord>(1.0 + (c - 1.0) * t.renorm);
  }
  ScaleCurve curve;
  // With EGEN, the nodes where part of the possible reflections was not measured are rescaled
  // for the missing weak ones, and W(n) is the E expected of an unmeasured reflection there.
  if (t.egen) {
    for (int j = 1; j <= 11; ++j) {
      const double q = sums.node_weight[j] /
                       std::max(static_cast<double>(st.limits.egen_histogram[static_cast<std::size_t>(j - 1)]), 0.01);
      double z = 0.49;
      if (std::fabs(q - 0.5) <= 0.499) {
        z = q * std::log(q) + 1.0 - q;
        st.D(P + 7 + j) = static_cast<SolverWord>(st.D(P + 7 + j) * std::sqrt((1.0 - (1.0 - q) * z) / q));
      }
      curve.w_unmeasured[j] = std::sqrt(z);
    }
  }
  for (int j = 1; j <= 11; ++j) curve.kcurve[j] = st.D(P + 7 + j);
  for (int k = 0; k < 8; ++k) curve.cfac[k] = st.D(P + 19 + k);
  return curve;
}

// Zones 0kl, h0l, hk0 and general (1-4), else 0.
int zone_of(double h, double k, double l) {
  const bool zh = std::fabs(h) <= 0.5, zk = std::fabs(k) <= 0.5, zl = std::fabs(l) <= 0.5;
  if (zh && !zk && !zl) return 1;
  if (!zh && zk && !zl) return 2;
  if (!zh && !zk && zl) return 3;
  if (!zh && !zk && !zl) return 4;
  return 0;
}

// Passes 2 to 4 over the unique reflections: the layer factors, the zone statistics, then the E
// values to the E file and the large ones to the list from field 20 on; with EGEN the possible
// reflections that were not measured are reinstated as weak ones.
class EValuePasses {
 public:
  EValuePasses(SolverState& st, const ScaleTerms& t, const ScaleCurve& curve)
      : st_(st),
        t_(t),
        curve_(curve),
        layer_words_(t.layer_end - (t.P + 39)),
        layer_(static_cast<std::size_t>(std::max(layer_words_, 0)), 0.0),
        equiv_(static_cast<std::size_t>(st.operator_count())),
        efile_(st),
        reflection_end_(t.layer_end - 2) {
    if (t.egen) possible_.emplace(st);
  }

  void run() {
    for (int pass = 2; pass <= 4; ++pass) {
      if (pass == 2 && !t_.layers) continue;
      if (pass == 3 && t_.layers) store_layer_factors();
      if (pass == 4) store_zone_factors();
      stream_unique_reflections(st_, [&](const UniqueRecord& r) { reflection(pass, r); });
    }
    for (int z = 1; z <= 4; ++z) st_.D(t_.P + 34 + z) = static_cast<SolverWord>(zone_dev_[z]);
    st_.ctl.reflection_end() = reflection_end_;
  }

  // Closes the E file (and the list of possible reflections, with its count line).
  void close() {
    if (possible_) {
      possible_->close();
      std::string line;
      st_.list("");
      st_.list("");
      fortio::Record(line) << I(8) << reinstated_ << lit(" missing weak reflections reinstated");
      write_line(st_, line);
    }
    efile_.close();
  }

  int list_end() const noexcept { return reflection_end_; }

 private:
  // Layer table along the chosen axis: a pair (count, sum) for each value of 2|index|.
  int layer_slot(double h, double k, double l) const {
    const double idx = t_.axis == 1 ? h : t_.axis == 2 ? k : l;
    const int i = itrunc(2.0 * std::fabs(idx) + 0.5);
    return i + 1 < layer_words_ ? i : -1;
  }

  void store_layer_factors() {
    for (int i = 0; i + 1 < layer_words_; i += 2) {
      const double c =
          1.0 +
          t_.renorm *
              (layer_[static_cast<std::size_t>(i)] / std::max(layer_[static_cast<std::size_t>(i) + 1], 0.01) - 1.0);
      st_.D(t_.P + 39 + i) = static_cast<SolverWord>(c);
      st_.D(t_.P + 40 + i) = static_cast<SolverWord>(layer_[static_cast<std::size_t>(i) + 1]);
    }
  }

  void store_zone_factors() {
    for (int z = 1; z <= 4; ++z) {
      zone_factor_[z] = static_cast<SolverWord>(zone_count_[z] / std::max(zone_sum_[z], 0.01));
      st_.D(t_.P + 26 + z) = static_cast<SolverWord>(zone_count_[z]);
      st_.D(t_.P + 30 + z) = static_cast<SolverWord>(zone_factor_[z]);
    }
  }

  void reflection(int pass, const UniqueRecord& r) {
    const CurveNode c = curve_node(r.s, t_.g);
    double in = r.f * r.f * std::exp(t_.b * r.s) * mod_two(r.code);
    in *= ((1 - c.f) * curve_.kcurve[c.n] + c.f * curve_.kcurve[c.n + 1]) * curve_.cfac[r.cls];
    double h, k, l;
    SXH2(r.packed, h, k, l);
    if (t_.layers) {
      const int i = layer_slot(h, k, l);
      if (pass == 2) {
        if (i >= 0) {
          layer_[static_cast<std::size_t>(i)] += 1;
          layer_[static_cast<std::size_t>(i) + 1] += in;
        }
        return;
      }
      if (i >= 0) in *= st_.D(t_.P + 39 + i);
    }
    // Zone statistics in the middle of the resolution range only.
    if (std::abs(c.n - 5) <= 2) {
      if (const int z = zone_of(h, k, l); z > 0) {
        if (pass == 3) {
          zone_count_[z] += 1;
          zone_sum_[z] += in;
        } else {
          zone_dev_[z] += std::fabs(1.0 - zone_factor_[z] * in);
        }
      }
    }
    if (pass != 4) return;
    // Measurement error: 2 (σ(F²)/F²)² added to the normalised intensity.
    const double p = std::trunc(std::fmod(r.code, 1000.0) / 2.0);
    const double e = 0.0002 * p * p;
    in = (in + e) / (e + 1.0);
    double ev = in;
    if (in > 0.001) ev = std::pow(1.0 / (1.0 / (in * in) + t_.u), 0.25) * std::exp(r.s * t_.v);
    emit(r.packed, r.f, static_cast<float>(ev), h, k, l, r.code);
    if (possible_) reinstate_below(r.packed);
  }

  // Reinstates the possible reflections below this one that were not measured.
  void reinstate_below(double packed) {
    double value, s;
    while (possible_->current(value, s)) {
      const double d = value - packed;
      if (d > 0.5) break;
      if (d <= -0.5) {
        // The list carries P + 0.5; the E record gets P itself so that it unpacks to its own
        // indices.
        const double pm = std::trunc(value);
        const CurveNode cn = curve_node(s, t_.g);
        const float eu =
            static_cast<float>((1 - cn.f) * curve_.w_unmeasured[cn.n] + cn.f * curve_.w_unmeasured[cn.n + 1]);
        double hm, km, lm;
        SXH2(pm, hm, km, lm);
        ++reinstated_;
        emit(pm, -0.01, eu, hm, km, lm, 0.0);
      }
      possible_->advance();
    }
  }

  // One reflection (all its distinct equivalents for difference data) to the E file, and to the
  // large-E list when its E reaches Emin.
  void emit(double packed, double f, float e, double h, double k, double l, double code) {
    const double emin = t_.emin;
    int n = 1;
    if (emin >= 0) {
      equiv_[0] = packed;
    } else {
      n = distinct_equivalents(st_, h, k, l, equiv_);
    }
    for (int i = 0; i < n; ++i) efile_.put(equiv_[static_cast<std::size_t>(i)], f, e);
    if (!(std::fabs(emin) <= e && f >= 0)) return;
    for (int i = 0; i < n; ++i) {
      reflection_end_ += 4;
      if (reflection_end_ > SOLVER_DATA_SIZE - 2000) {
        st_.ctl.reflection_end() = reflection_end_ - 4;
        SXER_S97(st_, "TOO MANY LARGE E - REDUCE DELTA(U) OR INCREASE E(MIN)");
      }
      const ReflectionRecord r = st_.reflection(reflection_end_);
      r.index() = static_cast<SolverWord>(equiv_[static_cast<std::size_t>(i)]);
      r.e_code() = std::min(e, 9.0f);
      r.phase() = emin > 0 ? static_cast<SolverWord>(10.0 * std::trunc(code / 1000.0)) : 0.0f;
      r.epsilon() = emin > 0 ? static_cast<SolverWord>(1.0 / mod_two(code)) : 1.0f;
    }
  }

  SolverState& st_;
  const ScaleTerms& t_;
  const ScaleCurve& curve_;
  int layer_words_;
  std::vector<double> layer_;
  std::array<double, 5> zone_count_{}, zone_sum_{}, zone_dev_{}, zone_factor_{};
  std::vector<double> equiv_;
  EFileWriter efile_;
  std::optional<EgenList> possible_;
  long reinstated_ = 0;
  int reflection_end_;
};

// Steps 2 to 7: the four passes over the unique reflections.
void scale_and_e_values(SolverState& st, NormaliseRun& run, double merge_words) {
  const ScaleTerms terms = scale_terms(st);
  const ClassNodeSums sums = class_and_node_sums(st, terms);
  const ScaleCurve curve = scale_curve(st, terms, sums);
  EValuePasses passes(st, terms, curve);
  passes.run();
  passes.close();
  st.ctl.words_in_use() = std::max(st.ctl.words_in_use(), passes.list_end() + 3);
  std::string line;
  st.list("");
  st.list("");
  fortio::Record(line) << lit(" Highest memory for sort/merge =") << I(6) << st.ctl.words_in_use() << lit(" /")
                       << static_cast<int>(std::trunc(merge_words));
  write_line(st, line);
  (void)run;
}

// Step 9: zone means, threshold counts, the list moved to D(P + 8) and its copy on unit B.
void finish_list(SolverState& st, NormaliseRun& run) {
  const int P = st.ctl.list_pointer(6);
  const int layer_end = st.ctl.ne_set_end();

  // Zones that the symmetry couples are pooled.
  bool g1 = false, g2 = false, g3 = false;
  for (int n = 1; n <= st.operator_count(); ++n) {
    const OperatorRecord op = st.operator_at(SolverState::operator_word(n));
    g1 = g1 || op.rot(0, 1) != 0.0f;
    g2 = g2 || op.rot(0, 2) != 0.0f;
    g3 = g3 || op.rot(1, 2) != 0.0f;
  }
  auto pool = [&](std::initializer_list<int> zones) {
    float count = 0, dev = 0;
    for (int z : zones) {
      count += st.D(P + 26 + z);
      dev += st.D(P + 34 + z);
    }
    for (int z : zones) {
      st.D(P + 26 + z) = count;
      st.D(P + 34 + z) = dev;
    }
  };
  if (g1 && g2 && g3)
    pool({1, 2, 3});
  else if (g1)
    pool({1, 2});
  else if (g2)
    pool({1, 3});
  else if (g3)
    pool({2, 3});
  for (int z = 1; z <= 4; ++z)
    st.limits.zone_e2_deviation[static_cast<std::size_t>(z - 1)] = st.D(P + 34 + z) / std::max(st.D(P + 26 + z), 0.01f);

  int reflection_end = st.ctl.reflection_end();
  st.ctl.words_in_use() = std::max(st.ctl.words_in_use(), reflection_end + 3);
  const float emin = std::fabs(st.esel.emin);
  if (emin > NOT_GIVEN) {
    // No list can exist without a threshold; leave it empty at its final place.
    st.ctl.reflection_end() = P + 4;
    return;
  }
  const std::array<float, 10> threshold = large_e_thresholds(emin);
  std::string line;
  if (reflection_end <= layer_end) {
    st.both("");
    fortio::Record(line) << lit(" ** NO OBSERVED E ABOVE") << F(7, 3) << static_cast<double>(emin) << lit(" **");
    st.both(line);
    SXIT_S97(st);
  }
  std::array<int, 10> above{};
  ScratchFile& copy = st.scratch(st.ctl.scratch_unit_b());
  copy.rewind();
  int dst = P + 8;
  int next = 1;
  for (int src = layer_end + 2; src <= reflection_end; src += 4, dst += 4) {
    // Before the move the phase word holds 10 times the restriction code.
    const ReflectionRecord from = st.reflection(src), to = st.reflection(dst);
    const SolverWord packed = from.index(), e = from.e_code(), c10 = from.phase(), eps = from.epsilon();
    for (int j = 0; j < 10; ++j)
      if (threshold[static_cast<std::size_t>(j)] < e) ++above[static_cast<std::size_t>(j)];
    const SolverWord ec = e + c10;
    to.index() = packed;
    to.e_code() = ec;
    to.phase() = -1.0f;
    to.epsilon() = eps;
    st.V1(next) = packed;
    st.V1(next + 1) = ec;
    st.V1(next + 2) = eps;
    next += 3;
    if (next >= NC - 1) {
      SXCC_S97(st);
      copy.write(st.v1.all());
      next = 1;
    }
  }
  st.ctl.reflection_end() = dst - 4;
  st.V1(next) = 0.0f;
  copy.write(st.v1.all());
  copy.rewind();
  run.list_ready = true;

  st.list("");
  st.list("");
  st.list("");
  {
    fortio::Record r(line);
    r << lit(" Observed E .GT.") << F(6, 3);
    for (float x : threshold) r << static_cast<double>(x);
  }
  write_line(st, line);
  st.list("");
  {
    fortio::Record r(line);
    r << lit(" Number        ") << I(6);
    for (int n : above) r << n;
  }
  write_line(st, line);
}

// Step 10: the mean |E² - 1| of the zones beside the values expected for centric and acentric
// distributions.
void statistics(SolverState& st, NormaliseRun& run) {
  std::string line;
  st.list("");
  st.list("");
  st.list(std::string(18, ' ') + " Centric Acentric    0kl      h0l      hk0      Rest");
  st.list("");
  {
    fortio::Record r(line);
    r << lit(" Mean Abs(E*E-1)    0.968    0.736") << F(9, 3);
    for (const float deviation : st.limits.zone_e2_deviation) r << static_cast<double>(deviation);
  }
  write_line(st, line);
  st.list("");
  run.phase_start = st.ctl.phase_clock;
  SXTM(st, st.ctl.phase_clock, st.ctl.listing_unit());
}

}  // namespace

void normalise_reflections(SolverState& st, NormaliseRun& run) {
  const int P = st.ctl.list_pointer(6);
  if (std::fabs(st.esel.texp_na) < 0.5f) st.tref.init_nn = static_cast<SolverWord>(frac(st.tref.init_nn));
  run.map_code = std::abs(itrunc(st.fmap.fmap_code));
  run.fixed_end = P + 4;
  run.list_ready = false;
  run.phase_start = st.ctl.phase_clock;
  const double merge_words = st.limits.merge_words;

  if (run.map_code != 3 && run.map_code != 5) scale_and_e_values(st, run, merge_words);

  // Phase 2 took the 99.5 offset off the lattice translations; the later phases expect it.
  for (int n = 0; n < st.lattice_count(); ++n)
    for (int i = 0; i < 3; ++i) st.lattice(n).translation(i) += 99.5f;
  if (run.map_code == 3 || run.map_code == 5) return;

  finish_list(st, run);
  statistics(st, run);
}

}  // namespace orvex::solve
