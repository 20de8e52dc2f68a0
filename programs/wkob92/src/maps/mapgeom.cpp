/*
 * Prepares what a density map needs before its transform: a grid, a half-space of coefficients,
 * and the atoms of a known fragment. choose_grid widens the spacing until the grid fits both the
 * length rules of the transform and the point limit. expand_to_hemisphere takes such a grid and
 * drops the indices it cannot hold while it applies the symmetry operators to each reflection.
 * read_fragment stands apart: it turns a coordinate file into sorted atoms and a printable
 * listing, or into an error text.
 */
#include "wkob92/mapgeom.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numbers>
#include <unordered_set>

#include "syskit/memory.hpp"
#include "wkob92/cards.hpp"
#include "wkob92/special.hpp"
#include "xtalmath/text.hpp"

namespace wkob92 {

std::size_t map_point_limit() {
  // Half of what the machine has free, at most the fixed cap: a map never takes the memory the rest of
  // the system needs, and on any ordinary machine the cap alone decides, so results do not depend on it.
  const std::uint64_t available = syskit::memory_info().available_bytes;
  const std::uint64_t by_memory = available / 2 / bytes_per_map_point;
  // With a limit of zero no grid would ever be accepted and choose_grid would loop without end, so
  // the cap stands in.
  if (by_memory == 0) return largest_map_points;
  return static_cast<std::size_t>(std::min<std::uint64_t>(largest_map_points, by_memory));
}

MapGrid choose_grid(const std::array<float, 3>& edges, float spacing) {
  // Measured once, on the first call, so later grids of the same run do not change with the memory
  // then free.
  static const std::size_t limit = map_point_limit();
  return choose_grid(edges, spacing, limit);
}

MapGrid choose_grid(const std::array<float, 3>& edges, float spacing, std::size_t max_points) {
  MapGrid g;
  // Each pass rounds all three axes afresh from the current spacing and returns only when both
  // limits hold.
  for (;;) {
    std::array<int, 3> n{};
    for (std::size_t i = 0; i < 3; ++i) {
      // Adding 0.5 before the cast rounds to the nearest count: an edge of 10.5 at spacing 0.3
      // gives 35 cells, which z then raises to at least 36. The bound of 1e9 keeps the cast within
      // the range of int.
      const double cells = std::min(static_cast<double>(edges[i]) / spacing + 0.5, 1e9);
      n[i] = std::max(1, static_cast<int>(cells));
      // z is transformed as a Hermitian sequence of half length: it must be even.
      const int step = i == 2 ? 2 : 1;
      if (step == 2 && n[i] % 2 != 0) ++n[i];
      while (!fft_length_ok(n[i])) n[i] += step;
    }
    // Multiplied as doubles, since the product of three long axes can overflow an int.
    const double points = static_cast<double>(n[0]) * n[1] * n[2];
    if (n[0] <= 150 && points <= static_cast<double>(max_points)) {
      g.nx = n[0];
      g.ny = n[1];
      g.nz = n[2];
      g.spacing = spacing;
      return g;
    }
    if (points > static_cast<double>(max_points)) {
      // Coarser in every direction at once, by about as much as the grid is too large.
      g.memory_bound = true;
      // A grid eight times too large doubles the spacing; the step of at least 0.02 keeps the loop
      // moving when the excess is slight.
      spacing =
          std::max(spacing + 0.02f, static_cast<float>(spacing * std::cbrt(points / static_cast<double>(max_points))));
    } else {
      // Here the total fits and only the 150 points allowed along x are exceeded.
      spacing += 0.02f;
    }
  }
}

HemisphereCoefficients expand_to_hemisphere(std::span<const PhasedCoefficient> reflections,
                                            const SymmetryData& symmetry, const MapGrid& grid) {
  HemisphereCoefficients out;
  out.coefficients.reserve(reflections.size() * symmetry.operators.size());
  // An axis of 8 points gives limit 4, so indices from -3 to 3 pass; index 4 would coincide with
  // -4 on that grid.
  const std::array<int, 3> limit{(grid.nx + 1) / 2, (grid.ny + 1) / 2, (grid.nz + 1) / 2};
  // Translations are whole 24ths: the phase shifts of one reflection are multiples of 15 degrees.
  std::array<std::complex<float>, 24> turn{};
  for (int t = 0; t < 24; ++t) {
    const double a = 2.0 * std::numbers::pi * t / 24.0;
    turn[static_cast<std::size_t>(t)] = {static_cast<float>(std::cos(a)), static_cast<float>(std::sin(a))};
  }
  std::vector<std::array<int, 3>> seen;
  seen.reserve(symmetry.operators.size());
  for (const PhasedCoefficient& r : reflections) {
    seen.clear();
    const std::array<int, 3> h{r.hkl.h, r.hkl.k, r.hkl.l};
    for (const SymOp& op : symmetry.operators) {
      std::array<int, 3> hp{};
      for (std::size_t c = 0; c < 3; ++c)
        for (std::size_t row = 0; row < 3; ++row) hp[c] += h[row] * op.rot[row][c];
      // Of h and -h one is kept: l positive, or l zero and h positive, or both zero and k not
      // negative. So (-2, 1, 0) gets s = -1 and is stored as (2, -1, 0).
      const int s = (hp[2] < 0 || (hp[2] == 0 && hp[0] < 0) || (hp[2] == 0 && hp[0] == 0 && hp[1] < 0)) ? -1 : 1;
      bool beyond = false;
      for (std::size_t i = 0; i < 3; ++i) {
        // Taken before the cut, so indices too high for the grid still count here.
        out.highest[i] = std::max(out.highest[i], hp[i]);
        if (std::abs(hp[i]) >= limit[i]) beyond = true;
      }
      if (beyond) continue;
      const std::array<int, 3> key{s * hp[0], s * hp[1], s * hp[2]};
      // Operators that send a reflection to itself or to its Friedel mate give the same key, and a
      // second entry would double its weight. The list is cleared for each reflection, so
      // equivalents within the input itself are not caught.
      if (std::any_of(seen.begin(), seen.end(),
                      [&](const std::array<int, 3>& s) { return s[0] == key[0] && s[1] == key[1] && s[2] == key[2]; }))
        continue;
      seen.push_back(key);
      // F(hR) = F(h) exp(-2 pi i h.t).
      int t24 = 0;
      for (std::size_t i = 0; i < 3; ++i) t24 -= h[i] * op.tran[i];
      // A negative number leaves a negative remainder in C++: h = (1, 0, 0) with translation 12
      // gives -12, brought to 12, a half turn.
      t24 = ((t24 % 24) + 24) % 24;
      const std::complex<float> f = std::complex<float>(r.a, r.b) * turn[static_cast<std::size_t>(t24)];
      // For a real density F(-h) is the conjugate of F(h), so turning the indices round changes
      // the sign of the imaginary part.
      const float b = s > 0 ? f.imag() : -f.imag();
      out.coefficients.push_back({key[0], key[1], key[2], f.real(), b});
      out.modulus_sum += std::abs(f);
    }
  }
  return out;
}

namespace {

std::string lower_trimmed(std::string s) {
  LCASE(s);
  return std::string(xtalmath::trim(s));
}

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

// The atoms are put into the result only after every line has been read and matched to a species,
// so an error never comes with a partial list.
FragmentResult read_fragment(std::istream& in, const std::vector<Species>& species, const CrystalData& crystal,
                             const SymmetryData& symmetry) {
  FragmentResult result;
  const std::string bad_file = "\n\n *** error ***  check coordinate file \n\n";
  struct Read {
    int atomic_number = 0;
    std::array<float, 3> xyz{};
  };
  std::vector<Read> read;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (SHIFT(line) < 0) {
      result.error = bad_file;  // an empty line has an empty label
      return result;
    }
    std::string word;
    CUTST(line, word);
    const std::string label = lower_trimmed(word);
    int z = 0;
    if (label.size() >= 3) {
      // Three or more characters mean carbon whatever the letters are; a shorter label must equal
      // the first two characters of a species label.
      z = 6;
    } else {
      for (const Species& s : species)
        if (lower_trimmed(s.label).substr(0, 2) == label) z = s.atomic_number;
    }
    const Numbers numbers = GETNUM(line);
    // Coordinates must be there: an atom without three numbers has no place to be put.
    if (z == 0 || numbers.status < 0 || numbers.count < 3) {
      result.error = bad_file;
      return result;
    }
    read.push_back({z, {numbers.reals[0], numbers.reals[1], numbers.reals[2]}});
  }
  if (read.empty()) {
    result.error = bad_file;
    return result;
  }
  struct Keyed {
    FragmentFileAtom atom;
    int key = 0;
  };
  std::vector<Keyed> keyed;
  for (const Read& r : read) {
    int j = 0;
    // j counts species from 1, which leaves 0 for no match; of several species with one atomic
    // number the last is taken.
    for (std::size_t s = 0; s < species.size(); ++s)
      if (species[s].atomic_number == r.atomic_number) j = static_cast<int>(s) + 1;
    if (j == 0) {
      // A long label is carbon; without a carbon species the atom could not be scattered by anything.
      result.error = bad_file;
      return result;
    }
    const Site site = KSPECB(crystal, symmetry, r.xyz);
    // A site multiplicity of 2 gives occupancy 0.5. The key puts heavier elements first: oxygen as
    // species 1 has 801, carbon as species 2 has 602.
    keyed.push_back({{j, r.xyz, 1.0f / static_cast<float>(site.multiplicity)}, 100 * r.atomic_number + j});
  }
  // The stable sort keeps atoms of one species in file order.
  std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) { return a.key > b.key; });
  for (const Keyed& k : keyed) result.atoms.push_back(k.atom);

  const float general = static_cast<float>((symmetry.centre + 1) * symmetry.stored) * symmetry.multiplicity;
  char buf[160];
  std::snprintf(buf, sizeof buf, "\n\n%25sFragment : known positions for%5d  atoms having multiplicity =%5.1f\n\n", "",
                static_cast<int>(result.atoms.size()), static_cast<double>(general));
  result.listing = buf;
  std::snprintf(buf, sizeof buf, "%28stype%12sx%14sy%14sz%12socc\n\n", "", "", "", "", "");
  result.listing += buf;
  for (const FragmentFileAtom& a : result.atoms) {
    std::string label = lower_trimmed(species[static_cast<std::size_t>(a.species - 1)].label).substr(0, 2);
    // Padding keeps the columns aligned and makes sure that label[0] exists.
    label.resize(2, ' ');
    label[0] = upper(label[0]);
    std::snprintf(buf, sizeof buf, " %28s%s%15.4f%15.4f%15.4f%15.4f\n", "", label.c_str(),
                  static_cast<double>(a.xyz[0]), static_cast<double>(a.xyz[1]), static_cast<double>(a.xyz[2]),
                  static_cast<double>(a.occupancy));
    result.listing += buf;
  }
  return result;
}

}  // namespace wkob92
