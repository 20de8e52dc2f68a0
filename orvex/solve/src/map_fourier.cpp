// Phase 7: one Fourier or Patterson map, section by section, and its peak search.
//
// The map coefficients are expanded to their symmetry equivalents and summed first along the
// section axis into one column of complex values per (row index, column index) pair; each
// section is then made from the columns by two table-driven sums over whole hundredths of the
// cell. Three sections are held at a time for the peak search; peaks go into the atom and peak
// list, equivalent positions merged.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "fortio/edit.hpp"
#include "map_internal.hpp"
#include "orvex/solve/map_phases.hpp"
#include "orvex/solve/phases.hpp"
#include "parallel.hpp"

namespace orvex {

namespace maps {

std::string label_of(SolverWord w) { return SXUS_S97(w); }

std::string F(int w, int d, double v) {
  std::string s;
  fortio::append(s, fortio::F(w, d), v);
  return s;
}

std::string I(int w, long long v) {
  std::string s;
  fortio::append(s, fortio::I(w), v);
  return s;
}

}  // namespace maps

using maps::F;
using maps::I;

namespace {

// K terms' rotations along the same n words, each word taking the terms in their order; `next`, where given,
// receives each term with its next value.
template <int K>
void rotations_side_by_side(float* a, const ColumnRotation* t, int n, ColumnRotation* next = nullptr) noexcept {
  float c[K], s[K], xx[K], yy[K];
  for (int k = 0; k < K; ++k) {
    c[k] = t[k].c;
    s[k] = t[k].s;
    xx[k] = t[k].x;
    yy[k] = t[k].y;
  }
  for (int i = 0; i < n; i += 2) {
    for (int k = 0; k < K; ++k) {
      a[i] += yy[k];
      a[i + 1] += xx[k];
      const float u = c[k] * yy[k] - s[k] * xx[k];
      xx[k] = s[k] * yy[k] + c[k] * xx[k];
      yy[k] = u;
    }
  }
  if (next)
    for (int k = 0; k < K; ++k) next[k] = {c[k], s[k], xx[k], yy[k]};
}

}  // namespace

void SXF1(float* a, float c, float s, float& x, float& y, int n) noexcept {
  const ColumnRotation term{c, s, x, y};
  ColumnRotation next;
  rotations_side_by_side<1>(a, &term, n, &next);
  x = next.x;
  y = next.y;
}

void SXF2(float* a, float c, float s, float& x, float& y, float& x2, float& y2, int n) noexcept {
  float yy = y, xx = x, yy2 = y2, xx2 = x2;
  for (int i = 0; i < n; i += 4) {
    a[i] += yy;
    a[i + 1] += xx;
    float t = c * yy - s * xx;
    xx = s * yy + c * xx;
    yy = t;
    a[i + 2] += yy2;
    a[i + 3] += xx2;
    t = c * yy2 - s * xx2;
    xx2 = s * yy2 + c * xx2;
    yy2 = t;
  }
  y = yy;
  x = xx;
  y2 = yy2;
  x2 = xx2;
}

void add_rotations(float* a, std::span<const ColumnRotation> terms, int n) noexcept {
  std::size_t k = 0;
  for (; k + 4 <= terms.size(); k += 4) rotations_side_by_side<4>(a, terms.data() + k, n);
  switch (terms.size() - k) {
  case 3: rotations_side_by_side<3>(a, terms.data() + k, n); break;
  case 2: rotations_side_by_side<2>(a, terms.data() + k, n); break;
  case 1: rotations_side_by_side<1>(a, terms.data() + k, n); break;
  default: break;
  }
}

namespace {

constexpr double TWO_PI = 6.283185307179586;
constexpr int COLUMN_TABLE = 8135;
constexpr int LARGE_WORDS = SOLVER_WORK_SIZE;
constexpr int COLUMN_LIMIT = 16000;

int itrunc(double x) noexcept { return static_cast<int>(std::trunc(x)); }

// One listed equivalent of the reflection being read.
struct Equivalent {
  int i1, i2, i3;  // row, column and section index (permuted)
  int q;           // 127 i1 + i2
  double shift;    // phase shift, hundredths of a cycle
  double shift2;   // superposition: shift of the second value
  double abs_p;    // |packed index| of h', for duplicates
  bool in_map;     // within the column limits
};

// One equivalent's contribution to its column: its index along the section axis and its phase shifts.
struct ColumnTerm {
  double lz, s, s2;
  double cre, cim;
};

// One usable record of the coefficient file: its index and its two values.
struct MapCoefficient {
  int h, k, l;
  float y1, y2;
};

// A run makes many maps one after another: their buffers stay with the thread that makes them, since fresh
// ones cost a page fault for every page on each map.
struct ColumnBuffers {
  std::vector<ColumnTerm> terms;
  std::vector<int> start;
  std::vector<MapCoefficient> coefficients;
  // The map's terms in reflection order: the first of each reflection, and the place of each among the
  // terms sorted by column.
  std::vector<int> first_term, term_place;
  // Each column's row and column index (127 i1 + i2).
  std::vector<int> column_index;
  // The terms' row and column indices found by each part of the reflections, parts in reflection order.
  std::vector<std::vector<int>> part_columns;
  std::vector<float> sections;
  std::vector<float> step_cos, step_sin;  // by whole index along the section axis
};

ColumnBuffers& column_buffers() {
  thread_local ColumnBuffers buffers;
  return buffers;
}

class MapRun {
 public:
  explicit MapRun(SolverState& st) : st_(st), metric_(st), x_bound_(metric_.first_axis_bound()) {}
  void run();

 private:
  // set-up and list
  bool set_up();
  void read_operators();
  // coefficient file
  template <class Fn>
  void each_reflection(Fn&& fn);
  void equivalents(int h, int k, int l, std::vector<Equivalent>& eqs) const;
  // The coefficients in ranges of consecutive reflections on at most `threads` threads: part(p, from, to)
  // for each, p counting the ranges in reflection order (at most four a thread); returns how many there are.
  int in_parts(int threads, const std::function<void(int, int, int)>& part);
  void pass1();
  void make_terms();
  void load_columns(int first_section, int sections);
  // sections
  // X and S: the row sums of one column index, N words each.
  void make_section(int section, float* out, int half, float* X, float* S) const;
  // The section, and for a superposition its first map (which the data area keeps).
  void synthesise(int section, float* out, float* first, float* X, float* S) const;
  void search(const float* before, const float* mid, const float* after, int section);
  void add_peak(double x[3], double height);
  void write_grid_section(const float* mid, int section_number);
  // after the map
  void finish();
  void name_peaks(bool assign);
  void patterson_vectors();
  void choose_vectors();

  void to_crystal(const double role_pos[3], double x[3]) const {
    for (int r = 0; r < 3; ++r) x[perm_[r]] = role_pos[r];
  }

  SolverState& st_;
  maps::Metric metric_;
  // d2 of a difference is at least x_bound_ times its first component squared: most differences
  // between a new peak and the list's entries are ruled out by that component alone.
  double x_bound_;
  std::vector<maps::SymOp> ops_;
  std::vector<maps::LatticeEntry> lat_;
  int n_ = 0;     // map kind after its mapping
  int code_ = 0;  // integer part of the map code
  bool psee_ = false;
  bool sup_ = false;     // superposition minimum function
  bool centric_ = true;  // cellsym.noncentrosymmetric < 0.5
  int N_ = 53;
  int w_ = 2;
  int ns_ = 0;
  double r2_ = 0.1;
  double tw_ = 0;
  int eq_ops_ = 1;  // operators used for peak equivalence
  int eq_lat_ = 1;  // lattice entries used for peak equivalence
  double shift_vec_[3] = {0, 0, 0};
  int wanted_ = 0;    // peaks wanted
  int head_ = 0;      // list pointer 6
  int end_slot_ = 0;  // entry that marks the end of the wanted list
  float saved_head_height_ = 0;
  int free_ = 0;   // first free word of D
  int ring_ = 0;   // start of the section ring in D
  int table_ = 0;  // start of the column table in D
  int axis_ = 1;
  int perm_[3] = {2, 1, 0};  // map role (row, column, section) -> crystal axis
  double s0_ = 0, c0_ = 0, r0_ = 0, ds_ = 0, dc_ = 0, dr_ = 0;
  std::size_t term_count_ = 0;  // the map's terms in each load, counted in the first pass
  int columns_ = 0;
  int column_len_ = 0;
  int per_load_ = 0;
  bool disk_ = false;
  double sum_abs_ = 0;
  double scale_ = 0;
  float sine_[126] = {};
  // The in-section sums' cosines and sines along a row, for each column index i2 (-63..63): N words each,
  // the values of sine_ at the whole hundredths the row's points fall on.
  std::vector<float> column_cos_, column_sin_;
  double map_min_ = 9999;
  double rms_sum_ = 0;
  double rms_count_ = 0;
  int max_w_used_ = 0;
  // The terms of a load, column after column, each column's in reflection order; where each column's begin.
  ColumnBuffers& buffers_ = column_buffers();
  std::vector<ColumnTerm>& terms_ = buffers_.terms;
  std::vector<int>& term_start_ = buffers_.start;
  // The coefficient file's records, read once for every load of the map.
  std::vector<MapCoefficient>& coefficients_ = buffers_.coefficients;
  solve::WorkerPool& pool_ = solve::thread_pool();  // columns and sections on all threads, peaks searched in order
};

bool MapRun::set_up() {
  SolverControl& c = st_.ctl;
  code_ = itrunc(st_.fmap.fmap_code);
  c.method_switch() = c.list_pointer(6);
  int next = 0;
  if (code_ < 4) next = -1;
  if (code_ == 0) next = 0;
  if (code_ > 6) next = 1;
  c.recycling() = next;
  n_ = code_;
  if (n_ == 6)
    n_ = 4;
  else if (n_ > 6)
    n_ = 6;
  if (n_ == 0 || std::fabs(st_.fmap.plan_npeaks) < 0.5f) return false;
  st_.last_map_kind = n_;

  const double max_angle = std::max({st_.cell.alpha(), st_.cell.beta(), st_.cell.gamma()});
  r2_ = max_angle > 110.0 ? 0.3 : 0.1;
  psee_ = st_.patt.maxat < -8e9f;
  if (psee_) st_.fmap.fmap_sections = std::fabs(st_.fmap.fmap_sections);
  N_ = st_.fmap.fmap_sections < 0 ? 103 : 53;
  w_ = 2;
  centric_ = st_.cellsym.noncentrosymmetric < 0.5f;
  tw_ = n_ <= 3 ? 0.0 : 1.0;
  read_operators();
  eq_ops_ = static_cast<int>(ops_.size());
  eq_lat_ = static_cast<int>(lat_.size());
  head_ = c.list_pointer(6);
  // A peak count from the instructions beyond what the data area can hold is cut to that, so the
  // memory check below reports it instead of the slot arithmetic overflowing.
  const auto peak_count = [](float word) {
    return itrunc(std::min(std::fabs(word), static_cast<float>(SOLVER_DATA_SIZE / 8)));
  };
  int npeaks = peak_count(st_.fmap.plan_npeaks);

  const std::string head_label = SXUS_S97(st_.atom(head_).label());
  if (head_label == "VECT") {
    sup_ = true;
    SXPG_S97(st_, c.listing_unit());
    st_.list("");
    st_.list("");
    st_.list(" Patterson vector superposition minimum function for " + st_.text.title);
    const AtomRecord vector = st_.atom(head_);
    const double vx = vector.x(0), vy = vector.x(1), vz = vector.x(2);
    // The vector's number: packed into the type word by the vector choice; an input vector
    // carries no packed text there.
    std::string number = SXUS_S97(vector.code());
    for (char& ch : number)
      if (static_cast<unsigned char>(ch) < ' ') ch = ' ';
    std::string line;
    if (vector.height() >= 0) {
      line = " Patt. sup. on vector " + number + F(8, 4, vx) + F(8, 4, vy) + F(8, 4, vz) + "   Height" +
             F(5, 0, vector.height()) + "   Length" + F(6, 2, vector.length());
    } else {
      line = " Patterson superposition on input vector " + number + F(8, 4, vx) + F(8, 4, vy) + F(8, 4, vz);
    }
    st_.both(line);
    npeaks = peak_count(st_.patt.nsup);
    eq_ops_ = 1;
    w_ = 4;
    if (centric_) eq_lat_ = std::max(1, eq_lat_ / 2);
    shift_vec_[0] = 50.0 * vx;
    shift_vec_[1] = 50.0 * vy;
    shift_vec_[2] = 50.0 * vz;
    c.list_pointer(6) = c.list_pointer(5);
    head_ = c.list_pointer(5);
  } else {
    st_.window(n_ <= 3 ? " Patterson and peaksearch" : " Fourier and peaksearch");
    if (n_ <= 3 && !psee_) {
      const int nv = std::max(0, itrunc(std::fabs(st_.patt.nv)));
      const int start = c.list_pointer(3) - 3 + 8 * nv;
      c.list_pointer(5) = start;
      c.list_pointer(6) = start;
      head_ = start;
    }
  }
  if (sup_) st_.last_map_kind = 0;
  if (n_ >= 4 && n_ != 5) {
    head_ = std::min(head_, c.list_pointer(5) + 8 * std::max(st_.assigned_atoms, 0));
    c.list_pointer(6) = head_;
    r2_ = 0.5;
  }

  wanted_ = npeaks;
  if (st_.fmap.fmap_code > 8.5f) wanted_ = itrunc(npeaks / (st_.fmap.fmap_code - 7.0));
  wanted_ = std::max(wanted_, 1);
  end_slot_ = head_ + 8 * wanted_;
  ns_ = itrunc(std::fabs(st_.fmap.fmap_sections));
  // The list, the column table, the three (four) sections and the equivalent list must fit the
  // data area; the column table is counted too, so that it can never run past the area's end.
  const int sections = (sup_ ? 4 : 3) * N_ * N_;
  table_ = end_slot_ + 16;
  ring_ = table_ + COLUMN_TABLE;
  free_ = ring_ + sections;
  if (end_slot_ + 8 > SOLVER_DATA_SIZE || free_ + 200 > SOLVER_DATA_SIZE)
    SXER_S97(st_, "INSUFFICIENT MEMORY FOR FOURIER");
  saved_head_height_ = st_.atom(head_).height();
  st_.atom(head_).height() = 9e9f;
  st_.atom(end_slot_).height() = 0.0f;
  c.method_switch() = head_;  // empty peak list
  st_.map_maximum = 0;
  SXZA_S97(st_.data.ptr(table_), COLUMN_TABLE);

  int a = itrunc(st_.fmap.fmap_axis);
  axis_ = a;
  int turns = std::clamp(std::abs(a), 1, 3);
  int idx[3] = {0, 1, 2};
  for (int t = 0; t < turns; ++t) {
    const int first = idx[0];
    idx[0] = idx[1];
    idx[1] = idx[2];
    idx[2] = first;
  }
  if (a >= 0) std::swap(idx[0], idx[1]);
  perm_[0] = idx[0];
  perm_[1] = idx[1];
  perm_[2] = idx[2];
  // The in-section sums work in whole hundredths of the cell; the section axis may be finer.
  s0_ = st_.fmap.grid_section;
  ds_ = st_.fmap.grid_section_step;
  c0_ = std::round(st_.fmap.grid_column);
  r0_ = std::round(st_.fmap.grid_row);
  dc_ = std::round(st_.fmap.grid_column_step);
  dr_ = std::round(st_.fmap.grid_row_step);
  return true;
}

void MapRun::read_operators() {
  const int nops = maps::operator_count(st_);
  ops_.clear();
  for (int i = 0; i < nops; ++i) ops_.push_back(maps::operator_at(st_, i));
  const int nlat = maps::lattice_count(st_);
  lat_.clear();
  for (int i = 0; i < nlat; ++i) lat_.push_back(maps::lattice_at(st_, i));
}

// Calls fn(h, k, l, y1, y2) for every usable record of the coefficient file; rewinds it.
template <class Fn>
void MapRun::each_reflection(Fn&& fn) {
  ScratchFile& file = st_.scratch_d;
  file.rewind();
  std::span<SolverWord> buf = st_.v1.all();
  bool done = false;
  while (!done) {
    if (!file.read(buf)) break;  // a file without its end record ends like one with it
    SXCC_S97(st_);
    for (int i = 0; i + 3 <= SOLVER_VECTOR_SIZE; i += 3) {
      const double p = buf[static_cast<std::size_t>(i)];
      if (std::fabs(p) < 0.5) {
        done = true;
        break;
      }
      const double y1 = buf[static_cast<std::size_t>(i + 1)], y2 = buf[static_cast<std::size_t>(i + 2)];
      if (y1 * y1 + y2 * y2 < 1e-10) continue;
      int h, k, l;
      SXH2(p, h, k, l);
      fn(p, h, k, l, y1, y2);
    }
  }
  file.rewind();
}

void MapRun::equivalents(int h, int k, int l, std::vector<Equivalent>& eqs) const {
  eqs.clear();
  for (const maps::SymOp& o : ops_) {
    const xtalmath::Vec3 image = solve::hkl_image(o, h, k, l);
    const int hp[3] = {itrunc(1.001 * image[0]), itrunc(1.001 * image[1]), itrunc(1.001 * image[2])};
    const double pp = hp[0] + 200.0 * (hp[1] + 200.0 * hp[2]);
    bool seen = false;
    for (const Equivalent& e : eqs)
      if (std::fabs(e.abs_p - std::fabs(pp)) < 0.5) seen = true;
    if (seen) continue;
    Equivalent e{};
    e.i1 = hp[perm_[0]];
    e.i2 = hp[perm_[1]];
    e.i3 = hp[perm_[2]];
    e.q = 127 * e.i1 + e.i2;
    e.abs_p = std::fabs(pp);
    if (std::abs(e.i2) > 63 || std::abs(e.q) > 8134) {
      // Left out of the map, but still seen: a later operator giving the same index adds nothing.
      e.in_map = false;
      eqs.push_back(e);
      continue;
    }
    e.in_map = true;
    // F(h') = F(h) exp(-2 pi i h.t) for h' = h R and x' = R x + t.
    const double ht = solve::phase_cycles(o, h, k, l);
    e.shift = n_ >= 4 ? 100.0 * ht : 0.0;
    if (sup_) {
      const double hv = hp[0] * shift_vec_[0] + hp[1] * shift_vec_[1] + hp[2] * shift_vec_[2];
      e.shift = hv;
      e.shift2 = -hv;
    }
    eqs.push_back(e);
  }
}

int MapRun::in_parts(int threads, const std::function<void(int, int, int)>& part) {
  // Ranges of at least 64 reflections, so that a thread's share outweighs waking it.
  return pool_.run_numbered_ranges(static_cast<int>(coefficients_.size()), threads, 64, part,
                                   [this] { SXCC_S97(st_); });
}

void MapRun::pass1() {
  float* table = st_.data.ptr(table_);
  coefficients_.clear();
  each_reflection([&](double, int h, int k, int l, double y1, double y2) {
    coefficients_.push_back({h, k, l, static_cast<float>(y1), static_cast<float>(y2)});
  });
  // The equivalents of the reflections on all threads, the terms of each counted; the table marked in
  // their order.
  const int threads = solve::solver_threads(st_);
  std::vector<std::vector<int>>& part_columns = buffers_.part_columns;
  if (part_columns.size() < 4 * static_cast<std::size_t>(threads))
    part_columns.resize(4 * static_cast<std::size_t>(threads));
  std::vector<int>& first_term = buffers_.first_term;
  first_term.assign(coefficients_.size() + 1, 0);
  const int parts = in_parts(threads, [&](int p, int from, int to) {
    std::vector<int>& columns = part_columns[static_cast<std::size_t>(p)];
    columns.clear();
    std::vector<Equivalent> eqs;
    for (int i = from; i < to; ++i) {
      const MapCoefficient& c = coefficients_[static_cast<std::size_t>(i)];
      equivalents(c.h, c.k, c.l, eqs);
      for (const Equivalent& e : eqs)
        if (e.in_map) {
          columns.push_back(std::abs(e.q));
          ++first_term[static_cast<std::size_t>(i) + 1];
        }
    }
  });
  for (std::size_t i = 1; i < first_term.size(); ++i) first_term[i] += first_term[i - 1];
  term_count_ = 0;
  for (int p = 0; p < parts; ++p)
    for (int q : part_columns[static_cast<std::size_t>(p)]) {
      table[q] = 1.1f;
      ++term_count_;
    }
  columns_ = 0;
  for (int i = 0; i < COLUMN_TABLE; ++i)
    if (table[i] > 1.0f) ++columns_;
  if (columns_ == 0) SXER_S97(st_, "NO DATA FOR FOURIER");
  const int mc = std::min(LARGE_WORDS / columns_, COLUMN_LIMIT);
  per_load_ = std::min((mc - 1) / w_, ns_);
  disk_ = per_load_ < ns_;
  column_len_ = per_load_ * w_ + 1;
  if (column_len_ <= 1) SXER_S97(st_, "INSUFFICIENT MEMORY FOR FOURIER");
  int number = 0;
  std::vector<int>& column_index = buffers_.column_index;
  column_index.clear();
  for (int i = 0; i < COLUMN_TABLE; ++i)
    if (table[i] > 1.0f) {
      table[i] = static_cast<float>(number++);
      column_index.push_back(i);
    } else {
      table[i] = -1.0f;
    }
  // Every load holds the same terms: where each column's terms begin, column after column, and the place of each
  // term there, each column's in the order of the reflections.
  term_start_.assign(static_cast<std::size_t>(columns_) + 1, 0);
  for (int p = 0; p < parts; ++p)
    for (int q : part_columns[static_cast<std::size_t>(p)]) ++term_start_[static_cast<std::size_t>(table[q]) + 1];
  for (int col = 0; col < columns_; ++col)
    term_start_[static_cast<std::size_t>(col) + 1] += term_start_[static_cast<std::size_t>(col)];
  std::vector<int>& term_place = buffers_.term_place;
  term_place.resize(term_count_);
  std::vector<int> next(term_start_.begin(), term_start_.end() - 1);
  std::size_t j = 0;
  for (int p = 0; p < parts; ++p)
    for (int q : part_columns[static_cast<std::size_t>(p)])
      term_place[j++] = next[static_cast<std::size_t>(table[q])]++;
}

// The terms of the map, each into its place, on all threads; the sum of their sizes in the order of the
// reflections. Every load of the map takes the same terms.
void MapRun::make_terms() {
  terms_.resize(term_count_);
  const std::vector<int>& first_term = buffers_.first_term;
  const std::vector<int>& term_place = buffers_.term_place;
  const double f_flag = sup_ ? 1.0 : (centric_ ? 0.0 : 1.0);
  in_parts(solve::solver_threads(st_), [&](int, int from, int to) {
    std::vector<Equivalent> eqs;
    for (int i = from; i < to; ++i) {
      const MapCoefficient& c = coefficients_[static_cast<std::size_t>(i)];
      const int h = c.h, k = c.k, l = c.l;
      const double y1 = c.y1, y2 = c.y2;
      equivalents(h, k, l, eqs);
      int e = 0;
      const double p = h + 200.0 * (k + 200.0 * l);
      for (const maps::SymOp& o : ops_) {
        const xtalmath::Vec3 image = solve::hkl_image(o, h, k, l);
        const double pp =
            itrunc(1.001 * image[0]) + 200.0 * (itrunc(1.001 * image[1]) + 200.0 * itrunc(1.001 * image[2]));
        if (std::fabs(pp - p) < 0.5) ++e;
        if (std::fabs(pp + p) < 0.5 - f_flag) ++e;
      }
      const double se = std::sqrt(static_cast<double>(std::max(e, 1)));
      double re = 0, im = 0;
      switch (n_) {
      case 3: re = y1; break;
      case 1: re = y1 * y1; break;
      case 2: {
        re = std::fabs(y1 * y2 * se);
        if (!(psee_ && st_.patt.psee_count() > 0)) re = std::sqrt(re) * y2 * se;
        break;
      }
      case 5:
        re = y1;
        im = y2;
        break;
      default:  // 4 and 6
        re = y1 * se;
        im = y2 * se;
        break;
      }
      int t = first_term[static_cast<std::size_t>(i)];
      for (const Equivalent& eq : eqs) {
        if (!eq.in_map) continue;
        const double f = eq.q >= 0 ? 1.0 : -1.0;
        terms_[static_cast<std::size_t>(term_place[static_cast<std::size_t>(t++)])] = {f * eq.i3, f * eq.shift,
                                                                                       f * eq.shift2, re, f * im};
      }
    }
  });
  sum_abs_ = 0;
  for (const int place : term_place) {
    const ColumnTerm& t = terms_[static_cast<std::size_t>(place)];
    sum_abs_ += std::sqrt(t.cre * t.cre + t.cim * t.cim);
  }
}

// Fills the column store with sections first_section .. first_section + sections - 1 (from 0).
void MapRun::load_columns(int first_section, int sections) {
  float* W = st_.work.ptr(1);
  const int used = columns_ * column_len_ + 1;
  max_w_used_ = std::max(max_w_used_, used);
  if (first_section == 0) make_terms();
  const std::vector<int>& column_index = buffers_.column_index;

  const double start = s0_ + first_section * ds_;
  // The step along the section axis depends on the term's whole index there alone: its cosine and sine
  // once for each index instead of once for each term.
  int reach = 0;
  for (const ColumnTerm& t : terms_) reach = std::max(reach, static_cast<int>(std::fabs(t.lz)));
  std::vector<float>& step_cos = buffers_.step_cos;
  std::vector<float>& step_sin = buffers_.step_sin;
  step_cos.resize(2 * static_cast<std::size_t>(reach) + 1);
  step_sin.resize(step_cos.size());
  for (int i = -reach; i <= reach; ++i) {
    const double lz = i;
    const double delta = TWO_PI * ds_ * lz / 100.0;
    step_cos[static_cast<std::size_t>(i + reach)] = static_cast<float>(std::cos(delta));
    step_sin[static_cast<std::size_t>(i + reach)] = static_cast<float>(std::sin(delta));
  }
  pool_.run_ranges(
      columns_, solve::solver_threads(st_), 16,
      [&](int from, int to) {
        // A column's terms are summed four at a time, side by side (add_rotations).
        constexpr std::size_t side_by_side = 4;
        ColumnRotation rotations[side_by_side];
        for (int col = from; col < to; ++col) {
          float* column = W + static_cast<std::ptrdiff_t>(col) * column_len_;
          std::fill(column, column + column_len_, 0.0f);
          column[0] = static_cast<float>(column_index[static_cast<std::size_t>(col)] + 0.001);
          std::size_t waiting = 0;
          for (int i = term_start_[static_cast<std::size_t>(col)]; i < term_start_[static_cast<std::size_t>(col) + 1];
               ++i) {
            const ColumnTerm& t = terms_[static_cast<std::size_t>(i)];
            const double lz = t.lz, s = t.s, cre = t.cre, cim = t.cim;
            const double phi = TWO_PI * (lz * start + s) / 100.0;
            // An index of 0 may carry a sign, which the sine keeps.
            const auto step = static_cast<std::size_t>(static_cast<int>(lz) + reach);
            const float cd = step_cos[step];
            const float sd = lz != 0 ? step_sin[step] : static_cast<float>(std::sin(TWO_PI * ds_ * lz / 100.0));
            // conj(c) exp(i phi): real part y, imaginary part x.
            float y = static_cast<float>(cre * std::cos(phi) + cim * std::sin(phi));
            float x = static_cast<float>(cre * std::sin(phi) - cim * std::cos(phi));
            if (!sup_) {
              rotations[waiting++] = {cd, sd, x, y};
              if (waiting == side_by_side) {
                add_rotations(column + 1, rotations, sections * 2);
                waiting = 0;
              }
            } else {
              const double phi2 = TWO_PI * (lz * start + t.s2) / 100.0;
              float y2 = static_cast<float>(cre * std::cos(phi2) + cim * std::sin(phi2));
              float x2 = static_cast<float>(cre * std::sin(phi2) - cim * std::cos(phi2));
              SXF2(column + 1, cd, sd, x, y, x2, y2, sections * 4);
            }
          }
          add_rotations(column + 1, std::span<const ColumnRotation>(rotations, waiting), sections * 2);
        }
      },
      [this] { SXCC_S97(st_); });
  W[static_cast<std::ptrdiff_t>(columns_) * column_len_] = 1000000.0f;
}

// Section `local` (from 0 within the load) into out (N x N, row by row), from the first (half 0)
// or second (half 1) complex value of each column.
void MapRun::make_section(int local, float* out, int half, float* X, float* S) const {
  const int N = N_;
  std::fill(out, out + N * N, 0.0f);
  const float* W = st_.work.ptr(1);
  const int r0h = static_cast<int>(r0_) % 100 + 100, drh = static_cast<int>(dr_) % 100 + 100;
  const int offset = 1 + local * w_ + 2 * half;
  int col = 0;
  while (col < columns_) {
    const int q0 = static_cast<int>(W[static_cast<std::ptrdiff_t>(col) * column_len_]);
    const int i1 = static_cast<int>(std::trunc(q0 / 127.0 + 0.5));
    std::fill(X, X + N, 0.0f);
    std::fill(S, S + N, 0.0f);
    bool any = false;
    while (col < columns_) {
      const float* column = W + static_cast<std::ptrdiff_t>(col) * column_len_;
      const int q = static_cast<int>(column[0]);
      if (q >= 127 * i1 + 63.5) break;
      const int i2 = q - 127 * i1;
      const float re = static_cast<float>(scale_) * column[offset];
      const float im = static_cast<float>(scale_) * column[offset + 1];
      ++col;
      if (re == 0.0f && im == 0.0f) continue;
      any = true;
      const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(i2 + 63) * N;
      map_column_terms(X, S, column_cos_.data() + at, column_sin_.data() + at, re, im, N);
    }
    if (!any) continue;
    int ps = (r0h * i1) % 100;
    const int pstep = (drh * i1) % 100;
    for (int i = 0; i < N; ++i) {
      const float sn = sine_[ps], cs = sine_[ps + 25];
      map_row_sum(out + i * N, S, X, sn, cs, N);
      ps += pstep;
      if (ps >= 100) ps -= 100;
    }
  }
}

void MapRun::synthesise(int local, float* out, float* first, float* X, float* S) const {
  make_section(local, out, 0, X, S);
  if (sup_) {
    std::copy(out, out + N_ * N_, first);
    make_section(local, out, 1, X, S);
    for (int i = 0; i < N_ * N_; ++i) out[i] = std::min(out[i], first[i]);
  }
}

void MapRun::write_grid_section(const float* mid, int section_number) {
  const int N = N_;
  for (int row = 2; row <= N - 1; ++row) {
    std::string a = I(3, section_number) + I(2, row - 1);
    std::string b;
    for (int col = 2; col <= N - 1; ++col) {
      const int v = std::clamp(itrunc(mid[(row - 1) * N + (col - 1)]), -99, 999);
      if (col - 2 < 25)
        a += I(3, v);
      else
        b += I(3, v);
    }
    st_.result(a + st_.text.line_end);
    st_.result(b + st_.text.line_end);
  }
}

namespace {

// std::min of `low` and each of the n points in order, the first of equal values kept. In a loop of its own:
// in the peak search, which calls out for a peak, the running value would go through memory at every
// point. Four running values side by side instead of one: only two zeros of opposite signs compare equal
// and differ, so where the lowest is a zero the points are taken again one by one, for the zero that comes first.
double lowest(double low, const float* v, int n) noexcept {
  constexpr float none = std::numeric_limits<float>::infinity();
  float m[4] = {none, none, none, none};
  int j = 0;
  for (; j + 4 <= n; j += 4)
    for (int k = 0; k < 4; ++k) m[k] = v[j + k] < m[k] ? v[j + k] : m[k];
  for (; j < n; ++j) m[0] = v[j] < m[0] ? v[j] : m[0];
  float row = m[0];
  for (int k = 1; k < 4; ++k) row = m[k] < row ? m[k] : row;
  if (row != 0.0f) return std::min(low, static_cast<double>(row));
  for (j = 0; j < n; ++j) low = std::min(low, static_cast<double>(v[j]));
  return low;
}

}  // namespace

void MapRun::search(const float* before, const float* mid, const float* after, int section) {
  const int N = N_;
  const bool patterson_rms = n_ <= 3 && !sup_;
  const double zc = s0_ + section * ds_;
  // The height a point needs changes only with a new peak.
  double map_min = map_min_;
  float threshold = st_.atom(end_slot_).height();
  for (int i = 1; i < N - 1; ++i) {
    const double rc = r0_ + i * dr_;
    map_min = lowest(map_min, mid + i * N + 1, N - 2);
    for (int j = 1; j < N - 1; ++j) {
      const int at = i * N + j;
      const float r0 = mid[at];
      if (patterson_rms) {
        double role[3] = {rc / 100.0, (c0_ + j * dc_) / 100.0, zc / 100.0};
        double x[3];
        to_crystal(role, x);
        bool near = false;
        for (const maps::LatticeEntry& le : lat_) {
          const double d0 = maps::wrap(x[0] + le.t[0]), d1 = maps::wrap(x[1] + le.t[1]),
                       d2 = maps::wrap(x[2] + le.t[2]);
          if ((std::fabs(d0) < 0.1 && std::fabs(d1) < 0.1 && std::fabs(d2) < 0.1) || metric_.d2(d0, d1, d2) < 6.25) {
            near = true;
            break;
          }
        }
        if (!near) {
          rms_sum_ += static_cast<double>(r0) * r0;
          rms_count_ += 1;
        }
      }
      if (1.2f * r0 < threshold) continue;
      if (r0 < mid[at - 1] || r0 < mid[at + 1]) continue;
      if (r0 < mid[at - N - 1] || r0 < mid[at - N] || r0 < mid[at - N + 1] || r0 < mid[at + N - 1] ||
          r0 < mid[at + N] || r0 < mid[at + N + 1])
        continue;
      bool low = false;
      for (const float* s : {before, after})
        if (r0 < s[at] || r0 < s[at - 1] || r0 < s[at + 1] || r0 < s[at - N] || r0 < s[at + N]) low = true;
      if (low) continue;
      // Parabolic interpolation along each map axis.
      const double pairs[3][2] = {{mid[at - N], mid[at + N]}, {mid[at - 1], mid[at + 1]}, {before[at], after[at]}};
      double u[3], sum = 0;
      for (int a = 0; a < 3; ++a) {
        const double d = pairs[a][0] - pairs[a][1];
        const double den = pairs[a][0] + pairs[a][1] - 2.0 * r0;
        // A flat top (both neighbours equal to the point) leaves the point where it is.
        u[a] = den != 0.0 ? d / den : 0.0;
        if (!std::isfinite(u[a]) || std::fabs(u[a]) > 1.0)
          u[a] = std::clamp(std::isfinite(u[a]) ? u[a] : 0.0, -1.0, 1.0);
        sum += u[a] * d;
      }
      const double height = r0 - sum / 24.0;
      st_.map_maximum = std::max(st_.map_maximum, static_cast<float>(height));
      if (height < threshold) continue;
      const double role[3] = {(rc + u[0] / 2.0 * dr_) / 100.0, (c0_ + j * dc_ + u[1] / 2.0 * dc_) / 100.0,
                              (zc + u[2] / 2.0 * ds_) / 100.0};
      double x[3];
      to_crystal(role, x);
      add_peak(x, height);
      threshold = st_.atom(end_slot_).height();
    }
  }
  map_min_ = map_min;
}

void MapRun::add_peak(double x[3], double height) {
  const int signs = (sup_ || (n_ <= 3 && !centric_)) ? 2 : 1;
  const int compare_from = (n_ >= 4 ? st_.ctl.list_pointer(5) : head_) + 8;
  int& end = st_.ctl.method_switch();  // start of the last entry
  double sum[3] = {0, 0, 0};
  int count = 0;
  int replace = 0;
  for (int sg = 0; sg < signs; ++sg) {
    const double sigma = sg == 0 ? 1.0 : -1.0;
    for (int o = 0; o < eq_ops_; ++o) {
      const maps::SymOp& op = ops_[static_cast<std::size_t>(o)];
      const xtalmath::Vec3 t = maps::word_translation(op);
      double rx[3];
      for (std::size_t i = 0; i < 3; ++i)
        rx[i] = op.rot[i][0] * x[0] + op.rot[i][1] * x[1] + op.rot[i][2] * x[2] + tw_ * t[i];
      for (int li = 0; li < eq_lat_; ++li) {
        const maps::LatticeEntry& le = lat_[static_cast<std::size_t>(li)];
        double xp[3];
        for (int i = 0; i < 3; ++i) xp[i] = le.e * sigma * rx[i] + le.t[i];
        const double d0 = maps::wrap(xp[0] - x[0]);
        if (x_bound_ * d0 * d0 <= r2_) {
          const double d1 = maps::wrap(xp[1] - x[1]), d2 = maps::wrap(xp[2] - x[2]);
          if (metric_.d2(d0, d1, d2) <= r2_) {
            sum[0] += x[0] + d0;
            sum[1] += x[1] + d1;
            sum[2] += x[2] + d2;
            ++count;
          }
        }
        for (int k = compare_from; k <= end; k += 8) {
          const AtomRecord other = st_.atom(k);
          const double e0 = maps::wrap(xp[0] - other.x(0));
          if (x_bound_ * e0 * e0 >= other.reach()) continue;
          const double e1 = maps::wrap(xp[1] - other.x(1)), e2 = maps::wrap(xp[2] - other.x(2));
          if (metric_.d2(e0, e1, e2) < other.reach()) {
            if (k <= head_ || other.height() >= height) return;
            if (replace == 0 || k < replace) replace = k;
          }
        }
      }
    }
  }
  if (count == 0) {
    sum[0] = x[0];
    sum[1] = x[1];
    sum[2] = x[2];
    count = 1;
  }
  // Place of the new entry: behind every higher entry.
  int last = replace;
  if (last == 0) {
    last = std::min(end + 8, end_slot_);
    if (end + 8 <= end_slot_) end += 8;
  }
  int at = last;
  while (at - 8 > head_ && st_.atom(at - 8).height() < height) {
    for (int w = 0; w < AtomRecord::WORDS; ++w) st_.D(at + w) = st_.D(at - AtomRecord::WORDS + w);
    at -= 8;
  }
  const AtomRecord peak = st_.atom(at);
  peak.label() = 0.0f;
  peak.code() = 1000.1f;
  for (int i = 0; i < 3; ++i) peak.x(i) = static_cast<float>(sum[i] / count);
  peak.occupancy() = static_cast<float>(1.0 / count);
  peak.height() = static_cast<float>(height);
  peak.reach() = static_cast<float>(r2_);
}

void MapRun::run() {
  if (!set_up()) return;
  pass1();
  for (int i = 0; i < 126; ++i) sine_[i] = static_cast<float>(std::sin(TWO_PI * i / 100.0));
  {
    const int c0h = static_cast<int>(c0_) % 100 + 100, dch = static_cast<int>(dc_) % 100 + 100;
    column_cos_.resize(static_cast<std::size_t>(127 * N_));
    column_sin_.resize(column_cos_.size());
    for (int i2 = -63; i2 <= 63; ++i2) {
      float* cs = column_cos_.data() + static_cast<std::ptrdiff_t>(i2 + 63) * N_;
      float* sn = column_sin_.data() + static_cast<std::ptrdiff_t>(i2 + 63) * N_;
      int th = (c0h * (i2 + 100)) % 100;
      const int step = (dch * (i2 + 100)) % 100;
      for (int j = 0; j < N_; ++j) {
        sn[j] = sine_[th];
        cs[j] = sine_[th + 25];
        th += step;
        if (th >= 100) th -= 100;
      }
    }
  }

  const int NN = N_ * N_;
  float* ring[3] = {st_.data.ptr(ring_), st_.data.ptr(ring_ + NN), st_.data.ptr(ring_ + 2 * NN)};
  if (psee_ && n_ <= 3) {
    std::string head = "PATT" + I(4, axis_) + I(4, ns_ - 2) + "      GRID" + F(8, 3, s0_ + ds_) +
                       I(3, itrunc(c0_ + dc_)) + I(3, itrunc(r0_ + dr_)) + F(8, 3, ds_) + I(3, itrunc(dc_)) +
                       I(3, itrunc(dr_)) + st_.text.line_end;
    st_.result(head);
  }
  // Sections are made a batch at a time on the threads, each into a place of its own, and searched for
  // peaks one after the other on the calling thread, batch after batch, as the workers make the next:
  // the making of a section does not read what the search writes. Two batches' places in turn, so that
  // the search still reads one while the next is made.
  const int threads = solve::solver_threads(st_);
  const int batch = threads > 1 ? 2 * threads : 1;
  constexpr int slots = 2;
  const std::size_t section_words = static_cast<std::size_t>(NN) * (sup_ ? 2 : 1) + 2 * static_cast<std::size_t>(N_);
  std::vector<float>& made = buffers_.sections;
  made.assign(static_cast<std::size_t>(slots * batch) * section_words, 0.0f);
  const auto place = [&](int slot, int k) {
    return made.data() + static_cast<std::size_t>(slot * batch + k) * section_words;
  };
  float* const first_map = st_.data.ptr(ring_ + 3 * NN);
  int filled = 0;
  // The batch made last, not yet searched.
  struct Made {
    int slot = 0, first = 0, count = 0;
  } unsearched;
  const auto search_batch = [&](const Made& m) {
    for (int k = 0; k < m.count; ++k) {
      SXCC_S97(st_);
      const int section = m.first + k;
      float* newest = ring[section % 3];
      std::copy_n(place(m.slot, k), NN, newest);
      if (sup_) std::copy_n(place(m.slot, k) + NN, NN, first_map);
      ++filled;
      if (filled >= 3) {
        const float* b = ring[(section - 2) % 3];
        const float* m1 = ring[(section - 1) % 3];
        if (psee_ && n_ <= 3) write_grid_section(m1, section - 1);
        search(b, m1, newest, section - 1);
      }
    }
  };
  int done = 0;
  int slot = 0;
  while (done < ns_) {
    const int load = std::min(per_load_, ns_ - done);
    load_columns(done, load);
    if (done == 0) scale_ = sum_abs_ > 0 ? 999.1 / sum_abs_ : 0.0;
    for (int from = 0; from < load; from += batch) {
      const int count = std::min(batch, load - from);
      const Made before = unsearched;
      pool_.run_beside(
          count, threads,
          [&](int k) {
            float* p = place(slot, k);
            float* X = p + (sup_ ? 2 : 1) * NN;
            synthesise(from + k, p, p + NN, X, X + N_);
          },
          [&] { search_batch(before); }, [this] { SXCC_S97(st_); });
      unsearched = {slot, done + from, count};
      slot = (slot + 1) % slots;
    }
    done += load;
  }
  search_batch(unsearched);
  finish();
}

void MapRun::finish() {
  SolverControl& c = st_.ctl;
  st_.atom(head_).height() = saved_head_height_;
  st_.list("");
  st_.list("");
  const std::string& title = st_.text.title;
  if (n_ == 2 && !(sup_ && !psee_))
    st_.list(" Super-sharp Patterson for " + title);
  else if (n_ <= 3)
    st_.list(" Patterson for " + title);
  else
    st_.list(" E-Fourier for " + title);
  const int d_used = free_ + 200;
  std::string line = " Maximum =" + F(8, 2, st_.map_maximum) + ",  minimum =" + F(8, 2, map_min_) + "      " +
                     " highest memory used =" + I(6, d_used) + " /" + I(6, max_w_used_);
  if (disk_) line += std::string(1, st_.text.line_end) + "     disk mode";
  st_.list(line);
  SXTM(st_, c.phase_clock, c.listing_unit());

  bool assign = false;
  if (st_.heavy_atom_request == 0) {
    if (n_ == 6) return;
  } else {
    st_.heavy_atom_request = 0;
    if (st_.assigned_atoms > 0) return;
    double zmax = 0;
    for (int t = 1; t <= maps::type_count(st_); ++t)
      zmax = std::max(zmax, static_cast<double>(maps::type_of(st_, t).atomic_number()));
    if (zmax < 10.5) return;
    assign = n_ == 6;
  }
  name_peaks(assign);
  if (n_ <= 3 && !sup_) {
    patterson_vectors();
    choose_vectors();
  }
}

void MapRun::name_peaks(bool assign) {
  SolverControl& c = st_.ctl;
  int& end = c.method_switch();
  const int first = head_ + 8;
  if (end >= first + 8 * 9999) end = first + 8 * 9998;
  int number = 0;
  for (int k = first; k <= end; k += 8) SXPN_S97(st_.atom(k).label(), ++number);
  if (!assign || end < first) return;
  const int ntypes = maps::type_count(st_);
  // Heights go on the scale of what each type scatters, its dispersion at the run's wavelength included.
  double zmax = 0;
  for (int t = 1; t <= ntypes; ++t) zmax = std::max(zmax, maps::scattering_at_zero(st_, t));
  const double top = st_.atom(first).height();
  if (!(top > 0)) return;
  const double scale = 1.1 * zmax / top;
  const double zmin = std::max(10.0, 0.2 * scale);
  for (int k = first; k <= end; k += 8) {
    const AtomRecord peak = st_.atom(k);
    const double z = peak.height() * scale;
    int best = 0;
    double best_ratio = 9e99;
    for (int t = 1; t <= ntypes; ++t) {
      const double Z = maps::scattering_at_zero(st_, t);
      if (Z <= 0) continue;
      const double r = std::fabs(z / Z - 1.0);
      if (r < best_ratio) {
        best_ratio = r;
        best = t;
      }
    }
    if (best == 0) break;
    const double Z = maps::scattering_at_zero(st_, best);
    if (Z < zmin || 0.4 * Z > z) break;
    if (st_.assigned_atoms == 0) {
      st_.list("");
      st_.list("");
      st_.list(" Heavy-atom assignments:");
      st_.list("");
      st_.list("            x       y       z    s.o.f.   Height");
    }
    std::string name = SXUS_S97(maps::type_of(st_, best).label());
    name = name.substr(0, name.find(' '));
    std::string digits = SXUS_S97(peak.label());
    digits = digits.substr(0, digits.find(' '));
    peak.code() = static_cast<float>(1000.0 * best + 0.1);
    SXPS_S97(peak.label(), (name + digits).substr(0, 4));
    ++st_.assigned_atoms;
    head_ = k;
    c.list_pointer(6) = k;
    const auto& o = st_.origin_shift;
    st_.list(" " + SXUS_S97(peak.label()) + F(8, 4, peak.x(0) + o[0]) + F(8, 4, peak.x(1) + o[1]) +
             F(8, 4, peak.x(2) + o[2]) + F(8, 4, peak.occupancy()) + F(8, 1, peak.height()));
  }
}

void MapRun::patterson_vectors() {
  SolverControl& c = st_.ctl;
  const int end = c.method_switch();
  const double rms = rms_count_ > 0 ? std::sqrt(rms_sum_ / rms_count_) : 0.0;
  st_.list("");
  st_.list(" Rms Patterson density excluding points close to the origin or an equivalent");
  st_.list(" lattice point is" + F(8, 2, rms));
  st_.list("");
  st_.list("          X       Y       Z    Weight  Peak   Sigma  Length");
  for (int k = head_ + 8; k <= end; k += 8) {
    const AtomRecord vector = st_.atom(k);
    double best[3] = {0, 0, 0};
    double best_d2 = 9e99;
    for (const maps::LatticeEntry& le : lat_) {
      double v[3];
      for (int i = 0; i < 3; ++i) v[i] = maps::wrap(le.e * vector.x(i) + le.t[i]);
      const double d2 = metric_.d2(v[0], v[1], v[2]);
      if (d2 < best_d2) {
        best_d2 = d2;
        std::copy(v, v + 3, best);
      }
    }
    for (int i = 0; i < 3; ++i) vector.x(i) = static_cast<float>(std::fmod(best[i] + 99.0, 1.0));
    vector.occupancy() = vector.occupancy() != 0 ? 1.0f / vector.occupancy() : 1.0f;
    vector.length() = static_cast<float>(std::sqrt(best_d2));
    const double h = vector.height();
    st_.list(" " + SXUS_S97(vector.label()) + F(8, 4, vector.x(0)) + F(8, 4, vector.x(1)) + F(8, 4, vector.x(2)) +
             F(7, 0, vector.occupancy()) + F(8, 0, h) + F(8, 2, rms > 0 ? h / rms : 0.0) + F(8, 2, vector.length()));
  }
}

void MapRun::choose_vectors() {
  SolverControl& c = st_.ctl;
  const int nv = std::max(0, itrunc(std::fabs(st_.patt.nv)));
  if (psee_ || nv == 0) SXIT_S97(st_);
  c.recycling() = 1;
  st_.fmap.fmap_axis = 0.0f;
  const double dmin = std::max(std::fmod(100.0 * std::fabs(st_.patt.nsup), 100.0), 0.01);
  const int end = c.method_switch();
  int usable = 0;
  for (int k = head_ + 8; k <= end && usable < nv; k += 8)
    if (st_.atom(k).length() >= dmin) ++usable;
  if (usable == 0) SXER_S97(st_, "NO SUITABLE SUPERPOSITION VECTOR");
  st_.list("");
  st_.list("");
  st_.list(" Vectors selected for Patterson superposition:");
  st_.list("");
  st_.list(" Vector   X       Y       Z     Weight  Peak  Length");
  for (int v = 1; v <= usable; ++v) {
    int best = 0;
    double best_ratio = -9e99;
    for (int k = head_ + 8; k <= end; k += 8) {
      if (st_.atom(k).length() < dmin) continue;
      const double ratio = st_.atom(k).height() / std::max(static_cast<double>(st_.atom(k).occupancy()), 1e-6);
      if (ratio > best_ratio) {
        best_ratio = ratio;
        best = k;
      }
    }
    if (best == 0) break;
    const AtomRecord chosen = st_.atom(head_ - 8 * (v - 1)), from = st_.atom(best);
    SXPS_S97(chosen.label(), "VECT");
    SXPN_S97(chosen.code(), v);
    for (int i = 2; i < AtomRecord::WORDS; ++i) chosen.w[i] = from.w[i];
    std::string label = I(4, v);
    st_.list(" " + label + F(8, 4, chosen.x(0)) + F(8, 4, chosen.x(1)) + F(8, 4, chosen.x(2)) +
             F(7, 0, chosen.occupancy()) + F(8, 0, chosen.height()) + F(8, 2, chosen.length()));
    from.length() = 0.0f;
    chosen.occupancy() = -9e9f;
  }
  c.list_pointer(6) = head_;
}

}  // namespace

void SX2G(SolverState& st) {
  MapRun run(st);
  run.run();
}

}  // namespace orvex
