#include "wkob92/peaks.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "wkob92/special.hpp"
#include "xtalmath/mat3f.hpp"

namespace wkob92 {

std::array<float, 3> image_of(const SymOp& op, const std::array<float, 3>& x) {
  std::array<float, 3> r{};
  for (std::size_t i = 0; i < 3; ++i) {
    r[i] = static_cast<float>(op.tran[i]) / 24.0f;
    for (std::size_t j = 0; j < 3; ++j) r[i] += static_cast<float>(op.rot[i][j]) * x[j];
  }
  return r;
}

std::vector<SymOp> general_position(const SymmetryData& symmetry) {
  std::vector<SymOp> ops;
  const int stored = symmetry.stored > 0 ? symmetry.stored : static_cast<int>(symmetry.operators.size());
  std::vector<std::array<int, 3>> centring = symmetry.centring;
  if (centring.empty()) centring.push_back({0, 0, 0});
  for (int sign : {1, -1}) {
    if (sign < 0 && symmetry.centre != 1) break;
    for (const auto& c : centring)
      for (int m = 0; m < stored; ++m) {
        const SymOp& op = symmetry.operators[static_cast<std::size_t>(m)];
        SymOp p;
        for (std::size_t i = 0; i < 3; ++i) {
          for (std::size_t j = 0; j < 3; ++j) p.rot[i][j] = sign * op.rot[i][j];
          p.tran[i] = op.tran[i] + c[i];
        }
        ops.push_back(p);
      }
  }
  return ops;
}

std::array<double, 3> axis_reach(const Metric& g, double length) {
  const double c00 = g[1][1] * g[2][2] - g[1][2] * g[2][1], c11 = g[0][0] * g[2][2] - g[0][2] * g[2][0],
               c22 = g[0][0] * g[1][1] - g[0][1] * g[1][0];
  const double det = g[0][0] * c00 - g[0][1] * (g[1][0] * g[2][2] - g[1][2] * g[2][0]) +
                     g[0][2] * (g[1][0] * g[2][1] - g[1][1] * g[2][0]);
  if (!(det > 0.0)) return {1.0, 1.0, 1.0};
  const auto reach = [&](double cofactor) { return 1.01 * length * std::sqrt(std::max(0.0, cofactor / det)); };
  return {reach(c00), reach(c11), reach(c22)};
}

namespace {

// Neighbour offsets (dx, dz, dy): the first nine must be strictly lower than a peak, their opposites
// no higher, so that of two equal neighbouring points exactly one qualifies. The neighbours along x come
// first, then those of the same section: most points fail on a neighbour near them in memory.
constexpr std::array<std::array<int, 3>, 9> strict{
    {{-1, 0, 0}, {0, -1, 0}, {-1, -1, 0}, {-1, 1, 0}, {-1, 0, -1}, {0, -1, -1}, {0, 0, -1}, {0, 1, -1}, {1, 0, -1}}};

class Scanner {
 public:
  Scanner(const DensityMap& map, const CrystalData& crystal, const SymmetryData& symmetry, float min_distance)
      : map_(map), ops_(general_position(symmetry)) {
    const float r = min_distance;
    const auto& e = crystal.edges;
    std::array<float, 3> ca{}, sa{};
    for (std::size_t i = 0; i < 3; ++i) {
      const float rad = crystal.angles[i] * 0.017453292519943295f;
      ca[i] = std::cos(rad);
      sa[i] = std::sin(rad);
    }
    const float v = e[0] * e[1] * e[2] *
                    std::sqrt(1.0f - ca[0] * ca[0] - ca[1] * ca[1] - ca[2] * ca[2] + 2.0f * ca[0] * ca[1] * ca[2]);
    box_ = {r * e[1] * e[2] * sa[0] / v, r * e[0] * e[2] * sa[1] / v, r * e[0] * e[1] * sa[2] / v};
    r2_ = r * r;
    g_ = xtalmath::Mat3f::from_rows({e[0] * e[0], e[0] * e[1] * ca[2], e[0] * e[2] * ca[1],  //
                                     e[0] * e[1] * ca[2], e[1] * e[1], e[1] * e[2] * ca[0],  //
                                     e[0] * e[2] * ca[1], e[1] * e[2] * ca[0], e[2] * e[2]});
  }

  int multiplicity() const { return static_cast<int>(ops_.size()); }

  // One scan of sections 0 to last with threshold t; peaks found go to `peaks`, at most `cap` before the
  // list is cut to `wanted`. Returns the threshold as the scan left it.
  float scan(int last, float t, int cap, int wanted, std::vector<Peak>& peaks) const {
    peaks.clear();
    const int nx = map_.nx, ny = map_.ny, nz = map_.nz;
    // The scan and its neighbours reach one point beyond each end of an axis: the wrapped points' offsets
    // into the map, looked up instead of reduced for every neighbour of every point.
    const auto wrapped = [](int n, int highest, std::size_t stride) {
      std::vector<std::size_t> offset;
      for (int c = -1; c <= highest + 1; ++c) offset.push_back(static_cast<std::size_t>(((c % n) + n) % n) * stride);
      return offset;
    };
    const std::vector<std::size_t> ox = wrapped(nx, nx, 1), oy = wrapped(ny, last, static_cast<std::size_t>(nx)),
                                   oz = wrapped(nz, nz, static_cast<std::size_t>(nx) * static_cast<std::size_t>(ny));
    const float* values = map_.values.data();
    const auto at = [&](int x, int y, int z) {
      return values[ox[static_cast<std::size_t>(x + 1)] + oy[static_cast<std::size_t>(y + 1)] +
                    oz[static_cast<std::size_t>(z + 1)]];
    };
    // Point (x, y, z) against the threshold and its neighbours; a peak is merged into the list.
    const auto consider = [&](int x, int y, int z) {
      const float v = at(x, y, z);
      if (v < t) return;
      for (const auto& o : strict)
        if (!(v > at(x + o[0], y + o[2], z + o[1])) || !(v >= at(x - o[0], y - o[2], z - o[1]))) return;
      Peak cand{interpolate(x, y, z), v, 1.0f};
      if (!merge(cand, peaks)) return;
      peaks.push_back(cand);
      if (static_cast<int>(peaks.size()) >= cap) {
        sort_by_height(peaks);
        peaks.resize(static_cast<std::size_t>(std::min<int>(wanted, static_cast<int>(peaks.size()))));
        t = std::floor(peaks.back().height + 0.5f);
      }
    };
    for (int y = 0; y <= last; ++y)
      for (int z = 1; z <= nz; ++z) {
        // Inside the row (x - 1 and x + 1 without wrapping) four points at a time are tried against the
        // threshold and their neighbours along x first: what fails there fails in consider() too. A
        // threshold moved by a peak found is taken up for the points after it.
        const float* row = values + oy[static_cast<std::size_t>(y + 1)] + oz[static_cast<std::size_t>(z + 1)];
        int x = 1;
        for (; x + 3 <= nx - 2; x += 4) {
          unsigned bits = near_candidates(row + x, t);
          for (int k = 0; bits != 0; ++k, bits >>= 1) {
            if ((bits & 1u) == 0) continue;
            const float before = t;
            consider(x + k, y, z);
            if (t != before) bits = near_candidates(row + x, t) >> k;
          }
        }
        for (; x <= nx; ++x) consider(x, y, z);
      }
    return t;
  }

  // Of the four points from p: bit k set when point k is at least t, above its neighbour before it along
  // x and not below the one after it.
  static unsigned near_candidates(const float* p, float t) {
#if defined(__SSE2__)
    const __m128 v = _mm_loadu_ps(p);
    const __m128 keep = _mm_and_ps(_mm_and_ps(_mm_cmpge_ps(v, _mm_set1_ps(t)), _mm_cmpgt_ps(v, _mm_loadu_ps(p - 1))),
                                   _mm_cmpge_ps(v, _mm_loadu_ps(p + 1)));
    return static_cast<unsigned>(_mm_movemask_ps(keep));
#else
    unsigned bits = 0;
    for (int k = 0; k < 4; ++k)
      if (p[k] >= t && p[k] > p[k - 1] && p[k] >= p[k + 1]) bits |= 1u << k;
    return bits;
#endif
  }

  static void sort_by_height(std::vector<Peak>& peaks) {
    std::stable_sort(peaks.begin(), peaks.end(), [](const Peak& a, const Peak& b) { return a.height > b.height; });
  }

 private:
  float value(int x, int y, int z) const { return map_.periodic(x, y, z); }

  // The quadratic fit over the point and its 18 face and edge neighbours.
  std::array<float, 3> interpolate(int x, int y, int z) const {
    const float v = value(x, y, z);
    float faces = 0.0f, edges = 0.0f;
    std::array<float, 3> plus{}, minus{};  // x, y, z sums of the five points on each side
    for (int dx = -1; dx <= 1; ++dx)
      for (int dy = -1; dy <= 1; ++dy)
        for (int dz = -1; dz <= 1; ++dz) {
          const int off = std::abs(dx) + std::abs(dy) + std::abs(dz);
          if (off == 0 || off == 3) continue;
          const float w = value(x + dx, y + dy, z + dz);
          (off == 1 ? faces : edges) += w;
          const std::array<int, 3> d{dx, dy, dz};
          for (std::size_t i = 0; i < 3; ++i) {
            if (d[i] > 0) plus[i] += w;
            if (d[i] < 0) minus[i] += w;
          }
        }
    const float curvature = (30.0f * v + 11.0f * faces - 8.0f * edges) / 63.0f;
    std::array<float, 3> shift{};
    if (curvature != 0.0f) {
      for (std::size_t i = 0; i < 3; ++i) shift[i] = (plus[i] - minus[i]) / 10.0f / curvature;
      if (std::fabs(shift[0]) > 1.0f || std::fabs(shift[1]) > 1.0f || std::fabs(shift[2]) > 1.0f) shift = {};
    }
    return {(static_cast<float>(x) + shift[0]) / static_cast<float>(map_.nx),
            (static_cast<float>(y) + shift[1]) / static_cast<float>(map_.ny),
            (static_cast<float>(z) + shift[2]) / static_cast<float>(map_.nz)};
  }

  bool close(const std::array<float, 3>& stored, const std::array<float, 3>& image) const {
    std::array<float, 3> d{};
    for (std::size_t i = 0; i < 3; ++i) {
      d[i] = stored[i] - image[i];
      d[i] -= round_half_away(d[i]);
      if (std::fabs(d[i]) > box_[i]) return false;
    }
    float q = 0.0f;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) q += d[i] * g_(i + 1, j + 1) * d[j];
    return q <= r2_;
  }

  // Whether a stored peak may be close to the image: within the box along every axis, the differences
  // reduced to the nearest whole cell. While the box is below half a cell the ties of the rounding fall
  // outside it, so that this answers as close() does for every pair that close() would take.
  bool in_box(const std::array<float, 3>& stored, const std::array<float, 3>& image) const {
    for (std::size_t i = 0; i < 3; ++i) {
      const float d = stored[i] - image[i];
      if (std::fabs(d - std::nearbyint(d)) > box_[i]) return false;
    }
    return true;
  }

  // The stored peaks that may be close to the image, in order (their positions from `first` in blocks
  // of four): bit k of the answer for peak first + k.
  unsigned near_image(std::size_t first, const std::array<float, 3>& image) const {
#if defined(__SSE2__)
    // Rounding by adding and taking away 1.5 * 2^23, the nearest whole number for |d| below 2^22.
    const __m128 magic = _mm_set1_ps(12582912.0f), no_sign = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    __m128 within = _mm_castsi128_ps(_mm_set1_epi32(-1));
    for (std::size_t i = 0; i < 3; ++i) {
      const __m128 d = _mm_sub_ps(_mm_loadu_ps(&stored_[i][first]), _mm_set1_ps(image[i]));
      const __m128 rest = _mm_and_ps(_mm_sub_ps(d, _mm_sub_ps(_mm_add_ps(d, magic), magic)), no_sign);
      within = _mm_and_ps(within, _mm_cmple_ps(rest, _mm_set1_ps(box_[i])));
    }
    return static_cast<unsigned>(_mm_movemask_ps(within));
#else
    unsigned bits = 0;
    for (std::size_t k = 0; k < 4; ++k)
      if (in_box({stored_[0][first + k], stored_[1][first + k], stored_[2][first + k]}, image)) bits |= 1u << k;
    return bits;
#endif
  }

  // False when the candidate is dropped or has taken the place of a stored peak.
  bool merge(const Peak& cand, std::vector<Peak>& peaks) const {
    // Each image is compared with every stored peak: the stored positions side by side, padded far away,
    // and close() asked only where the box lets a peak through. A cell below twice the distance (a box
    // of half a cell or more) asks close() of every pair.
    const std::size_t n = peaks.size(), padded = (n + 3) / 4 * 4;
    const bool filter = box_[0] < 0.5f && box_[1] < 0.5f && box_[2] < 0.5f;
    for (std::size_t i = 0; i < 3; ++i) {
      stored_[i].assign(padded + 4, 0.5f);
      for (std::size_t j = 0; j < n; ++j) stored_[i][j] = peaks[j].xyz[i];
    }
    int remembered = -1;
    for (const SymOp& op : ops_) {
      const auto image = image_of(op, cand.xyz);
      for (std::size_t first = 0; first < n; first += 4) {
        unsigned bits = filter ? near_image(first, image) : 0xfu;
        for (std::size_t j = first; bits != 0 && j < n; ++j, bits >>= 1) {
          if ((bits & 1u) == 0 || static_cast<int>(j) == remembered || !close(peaks[j].xyz, image)) continue;
          // A second stored peak near the candidate: the one the candidate replaced goes, so that the
          // candidate's place is held once. The replaced peak itself is never met again as "another".
          if (remembered >= 0) peaks[static_cast<std::size_t>(remembered)].height = 0.0f;
          if (peaks[j].height >= cand.height) return false;
          peaks[j].xyz = cand.xyz;
          peaks[j].height = cand.height;
          for (std::size_t i = 0; i < 3; ++i) stored_[i][j] = cand.xyz[i];
          remembered = static_cast<int>(j);
        }
      }
    }
    return remembered < 0;
  }

  const DensityMap& map_;
  std::vector<SymOp> ops_;
  mutable std::array<std::vector<float>, 3> stored_;  // the stored peaks' x, y and z during a merge
  std::array<float, 3> box_{};
  float r2_ = 0.0f;
  xtalmath::Mat3f g_{};
};

int half_search(const SymmetryData& symmetry) {
  if (symmetry.centre == 1) return -1;
  const int li = symmetry.lattice_index;
  if (li == 2 || li == 4 || li == 5 || li == 6) return 1;
  int flag = 0;
  const int stored = symmetry.stored > 0 ? symmetry.stored : static_cast<int>(symmetry.operators.size());
  for (int m = 1; m < stored && flag == 0; ++m) {
    const SymOp& op = symmetry.operators[static_cast<std::size_t>(m)];
    const auto& r = op.rot;
    const bool diagonal = r[0][1] == 0 && r[0][2] == 0 && r[1][0] == 0 && r[1][2] == 0 && r[2][0] == 0 && r[2][1] == 0;
    if (!diagonal) continue;
    if (r[1][1] == -1 && op.tran[1] % 24 == 0) flag = -1;
    if (r[1][1] == 1 && op.tran[1] % 24 == 12) flag = 1;
  }
  return flag;
}

}  // namespace

PeakSearchResult search_peaks(const DensityMap& map, const CrystalData& crystal, const SymmetryData& symmetry,
                              int non_hydrogen, const PeakSettings& settings, const PeakRecycling& recycling) {
  PeakSearchResult out;
  const int requested = std::min(settings.requested, settings.max_kept - 20);
  const int stored = symmetry.stored > 0 ? symmetry.stored : static_cast<int>(symmetry.operators.size());
  const float general = static_cast<float>((symmetry.centre + 1) * stored) * symmetry.multiplicity;
  const float e = static_cast<float>(non_hydrogen) / general;
  out.expected_atoms = e;
  const int independent = static_cast<int>(static_cast<float>(non_hydrogen) / general + 0.5f);
  char buf[200];
  if (settings.cycle == 1) {
    std::snprintf(buf, sizeof buf,
                  "%10sa  number  of  atoms  has to be found\n%10ssuch that the sum of site occupancies\n%10s( occ. ) "
                  "is equal to %8.3f\n",
                  "", "", "", static_cast<double>(e));
    out.listing += buf;
  }
  int atoms = 0, wanted = 0;
  if (requested > 0) {
    atoms = wanted = requested;
    std::snprintf(buf, sizeof buf, "\n%31snumber of peaks to be considered is%6d\n", "", requested);
    out.listing += buf;
  } else {
    atoms = std::max(20, std::min(180, (2 * static_cast<int>(11.0f * e + 13.0f)) / 9));
    wanted = std::max(20, std::min(180, static_cast<int>(3.0f * e + 3.0f)));
  }
  if (settings.projections > 0) {
    std::snprintf(buf, sizeof buf, "\n%9snumber of projections  of each  cluster to be output is%3d\n", "",
                  settings.projections);
    out.listing += buf;
  }
  const Scanner scanner(map, crystal, symmetry, settings.min_distance);
  const int last = half_search(symmetry) != 0 ? map.ny / 2 : map.ny - 1;
  const int cap = std::min(2 * atoms, settings.max_kept);
  std::vector<Peak>& peaks = out.peaks;
  for (float t = 0.0f;; t -= 100.0f) {
    scanner.scan(last, t, cap, wanted, peaks);
    Scanner::sort_by_height(peaks);
    if (static_cast<int>(peaks.size()) >= wanted) break;
    if (t <= -200.0f) {
      wanted = static_cast<int>(peaks.size());
      break;
    }
  }
  // Site occupancies; a "peak" on a site holding more than the whole expected content is no atom.
  const float target = std::max(static_cast<float>(independent), e);
  for (Peak& p : peaks) {
    p.occupancy = KSPECB(crystal, symmetry, p.xyz, 0.6f, 1).occupancy;
    if (p.occupancy > 1.2f * e) p.height = -999999.0f;
  }
  std::erase_if(peaks, [](const Peak& p) { return p.height == -999999.0f; });
  float sum = 0.0f;
  int m = 0, n = 1;
  for (std::size_t i = 0; i < peaks.size(); ++i) {
    sum += peaks[i].occupancy;
    if (sum <= target) m = static_cast<int>(i) + 1;
    if (peaks[i].height > 0.001f) n = static_cast<int>(i) + 1;
  }
  if (settings.patterson) {
    atoms = m;
  } else {
    if (requested <= 0) {
      atoms = std::min(180, (11 * m + 13) / 9);
      wanted = std::min(180, (3 * m + 1) / 2);
    }
    atoms = n < 5 ? n : std::max(atoms, 5);
    if (m == 0) m = atoms;
    wanted = std::min(n, wanted);
    atoms = std::max(std::min(n, atoms), wanted);
    const int m0 = recycling.model_edited ? m : recycling.previous_expected;
    if (settings.cycle_count != 0 && recycling.residual >= 0.0f) {
      const float p = recycling.stage != 0 ? 0.5f : 0.2f;
      const float shrunk = static_cast<float>(m0) + std::pow(recycling.residual, p) * static_cast<float>(atoms - m0);
      atoms = std::min(atoms, static_cast<int>(std::floor(shrunk)));
    }
  }
  out.atoms = std::max(0, std::min(atoms, static_cast<int>(peaks.size())));
  out.wanted = wanted;
  out.expected = m;
  return out;
}

}  // namespace wkob92
