// The Hermann-Mauguin and Hall symbols of a group in the setting of its cell. A tabulated setting is found by
// its operations in gemmi's table. Any other is a tabulated one seen from other axes: the search below tries
// the changes of basis of small whole numbers (and their inverses, for a cell smaller than the tabulated
// one), keeps those that carry the group's rotations and lattice points onto a tabulated setting's, finds the
// origin shift that carries its translations too, and writes the tabulated Hall symbol with that change of
// basis, as Hall's notation has it. The symbol is taken only when gemmi, reading it back, gives the group.
#include "orvex/cif/space_group_names.hpp"

#include <gemmi/symmetry.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <vector>

#include "orvex/model/shelx_writer.hpp"
#include "xtalmath/symop.hpp"

namespace orvex::cif_build {

namespace {

using xtalmath::SymOp;
using Rot = SymOp::Rot;
using Tran = SymOp::Tran;
constexpr int DEN = SymOp::DEN;
static_assert(gemmi::Op::DEN == DEN, "translations are 24ths in both");

using Real3 = std::array<std::array<double, 3>, 3>;

std::string trimmed(const char* text) {
  std::string s(text);
  s.erase(0, s.find_first_not_of(' '));
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

Tran wrapped(const Tran& t) {
  Tran w{};
  for (std::size_t k = 0; k < 3; ++k) w[k] = ((t[k] % DEN) + DEN) % DEN;
  return w;
}

gemmi::Op gemmi_op(const SymOp& s) {
  gemmi::Op op;
  for (std::size_t i = 0; i < 3; ++i) {
    for (std::size_t j = 0; j < 3; ++j) op.rot[i][j] = s.rot[i][j] * gemmi::Op::DEN;
    op.tran[i] = s.tran[i];
  }
  return op;
}

std::vector<gemmi::Op> all_gemmi_ops(const symkit::Group& g) {
  std::vector<gemmi::Op> ops;
  for (const SymOp& s : symkit::all_operations(g.operators(), g.centring())) ops.push_back(gemmi_op(s).wrap());
  std::sort(ops.begin(), ops.end());
  return ops;
}

// A tabulated setting: its rotations (sorted), lattice points and the translation of each rotation.
struct Setting {
  const gemmi::SpaceGroup* group = nullptr;
  std::vector<Rot> rotations;
  std::set<Tran> centring;
  std::map<Rot, Tran> translation;
};

struct Table {
  std::vector<Setting> settings;
  std::map<std::vector<Rot>, std::vector<const Setting*>> by_rotations;
};

const Table& table() {
  static const Table t = [] {
    Table out;
    out.settings.reserve(std::size(gemmi::spacegroup_tables::main));
    for (const gemmi::SpaceGroup& sg : gemmi::spacegroup_tables::main) {
      const gemmi::GroupOps ops = sg.operations();
      Setting s;
      s.group = &sg;
      for (const gemmi::Op& op : ops.sym_ops) {
        Rot r{};
        for (std::size_t i = 0; i < 3; ++i)
          for (std::size_t j = 0; j < 3; ++j) r[i][j] = op.rot[i][j] / gemmi::Op::DEN;
        s.rotations.push_back(r);
        s.translation[r] = wrapped({op.tran[0], op.tran[1], op.tran[2]});
      }
      std::sort(s.rotations.begin(), s.rotations.end());
      for (const auto& c : ops.cen_ops) s.centring.insert(wrapped({c[0], c[1], c[2]}));
      out.settings.push_back(std::move(s));
    }
    for (const Setting& s : out.settings) out.by_rotations[s.rotations].push_back(&s);
    return out;
  }();
  return t;
}

Real3 product(const Real3& a, const Real3& b) {
  Real3 c{};
  for (std::size_t i = 0; i < 3; ++i)
    for (std::size_t j = 0; j < 3; ++j)
      for (std::size_t k = 0; k < 3; ++k) c[i][j] += a[i][k] * b[k][j];
  return c;
}

// The whole number x stands for, or nullopt.
std::optional<int> whole(double x) {
  const double r = std::round(x);
  if (std::abs(x - r) > 1e-9) return std::nullopt;
  return static_cast<int>(r);
}

// The group's operations in the axes of the coordinate change x' = Q x (its inverse Qi): rotations Q W Qi,
// translations Q w (24ths). nullopt when a rotation is not whole or a translation no 24th.
struct Moved {
  std::vector<std::pair<Rot, Tran>> ops;
  std::vector<Rot> rotations;  // sorted
};

std::optional<Moved> moved(const symkit::Group& g, const Real3& q, const Real3& qi) {
  Moved m;
  for (const SymOp& s : g.operators()) {
    Real3 w{};
    for (std::size_t i = 0; i < 3; ++i)
      for (std::size_t j = 0; j < 3; ++j) w[i][j] = s.rot[i][j];
    const Real3 r = product(product(q, w), qi);
    Rot rot{};
    for (std::size_t i = 0; i < 3; ++i)
      for (std::size_t j = 0; j < 3; ++j) {
        const std::optional<int> v = whole(r[i][j]);
        if (!v) return std::nullopt;
        rot[i][j] = *v;
      }
    Tran t{};
    for (std::size_t i = 0; i < 3; ++i) {
      double x = 0;
      for (std::size_t k = 0; k < 3; ++k) x += q[i][k] * s.tran[k];
      const std::optional<int> v = whole(x);
      if (!v) return std::nullopt;
      t[i] = *v;
    }
    m.ops.emplace_back(rot, t);
    m.rotations.push_back(rot);
  }
  std::sort(m.rotations.begin(), m.rotations.end());
  return m;
}

// The lattice points of the group's lattice in the new cell (24ths), or nullopt when one is no 24th. `cells`:
// the old cells along each axis whose points reach every one of the new cell (its volume in old cells, at
// most 4, when the new cell is the larger; 1 otherwise).
std::optional<std::set<Tran>> lattice_points(const symkit::Group& g, const Real3& q, int cells) {
  std::set<Tran> points;
  for (const auto& c : g.centring())
    for (int a = 0; a < cells; ++a)
      for (int b = 0; b < cells; ++b)
        for (int e = 0; e < cells; ++e) {
          const std::array<double, 3> v{static_cast<double>(c[0] + a * DEN), static_cast<double>(c[1] + b * DEN),
                                        static_cast<double>(c[2] + e * DEN)};
          Tran p{};
          for (std::size_t i = 0; i < 3; ++i) {
            const std::optional<int> x = whole(q[i][0] * v[0] + q[i][1] * v[1] + q[i][2] * v[2]);
            if (!x) return std::nullopt;
            p[i] = *x;
          }
          points.insert(wrapped(p));
        }
  return points;
}

// The origin shift p (24ths) that carries every operation onto the setting's: w + (I - W) p is the
// setting's translation of W, up to its lattice points.
std::optional<Tran> origin_shift(const Moved& m, const Setting& s) {
  for (int x = 0; x < DEN; ++x)
    for (int y = 0; y < DEN; ++y)
      for (int z = 0; z < DEN; ++z) {
        const std::array<int, 3> p{x, y, z};
        bool fits = true;
        for (const auto& [rot, t] : m.ops) {
          Tran u{};
          for (std::size_t i = 0; i < 3; ++i) {
            u[i] = t[i] + p[i];
            for (std::size_t k = 0; k < 3; ++k) u[i] -= rot[i][k] * p[k];
          }
          const Tran& want = s.translation.at(rot);
          const Tran diff = wrapped({u[0] - want[0], u[1] - want[1], u[2] - want[2]});
          if (!s.centring.contains(diff)) {
            fits = false;
            break;
          }
        }
        if (fits) return Tran{x, y, z};
      }
  return std::nullopt;
}

// The Hall symbol of a tabulated setting with the change of basis to the group's axes, or "".
std::string hall_with_change_of_basis(const symkit::Group& g) {
  const std::vector<gemmi::Op> wanted = all_gemmi_ops(g);
  const Table& t = table();
  // A reference setting of the tables first (P 1 21 1 rather than P 21 1 1), nearer changes of basis first.
  for (const bool reference_only : {true, false})
    for (int reach = 1; reach <= 2; ++reach) {
      const int side = 2 * reach + 1;
      int count = 1;
      for (int k = 0; k < 9; ++k) count *= side;
      for (int code = 0; code < count; ++code) {
        Real3 e{};
        int c = code, largest = 0;
        for (std::size_t k = 0; k < 9; ++k) {
          const int v = c % side - reach;
          c /= side;
          e[k / 3][k % 3] = v;
          largest = std::max(largest, std::abs(v));
        }
        if (largest < reach) continue;  // tried with the smaller reach
        const double det = e[0][0] * (e[1][1] * e[2][2] - e[1][2] * e[2][1]) -
                           e[0][1] * (e[1][0] * e[2][2] - e[1][2] * e[2][0]) +
                           e[0][2] * (e[1][0] * e[2][1] - e[1][1] * e[2][0]);
        // The hand kept; no tabulated cell is more than four times another of the same lattice.
        if (det < 0.5 || det > 4.5) continue;
        Real3 inverse{};
        for (std::size_t i = 0; i < 3; ++i)
          for (std::size_t j = 0; j < 3; ++j) {
            const std::size_t i1 = (j + 1) % 3, i2 = (j + 2) % 3, j1 = (i + 1) % 3, j2 = (i + 2) % 3;
            inverse[i][j] = (e[i1][j1] * e[i2][j2] - e[i1][j2] * e[i2][j1]) / det;
          }
        // E as the coordinate change one way, then the other (a tabulated cell larger or smaller than the
        // group's).
        const int volume = static_cast<int>(std::lround(det));
        for (const bool larger : {false, true}) {
          const Real3& q = larger ? inverse : e;
          const Real3& qi = larger ? e : inverse;
          const std::optional<Moved> m = moved(g, q, qi);
          if (!m) continue;
          const auto found = t.by_rotations.find(m->rotations);
          if (found == t.by_rotations.end()) continue;
          // Lattice points per new cell: the old ones times the volume ratio.
          if (!larger && g.centring().size() % static_cast<std::size_t>(volume) != 0) continue;
          const std::size_t points = larger ? g.centring().size() * static_cast<std::size_t>(volume)
                                            : g.centring().size() / static_cast<std::size_t>(volume);
          std::optional<std::set<Tran>> lattice;
          for (const Setting* s : found->second) {
            if (reference_only && !s->group->is_reference_setting()) continue;
            if (s->centring.size() != points || points == 0) continue;
            if (!lattice) lattice = lattice_points(g, q, larger ? volume : 1);
            if (!lattice || *lattice != s->centring) continue;
            const std::optional<Tran> p = origin_shift(*m, *s);
            if (!p) continue;
            // x = Qi (x' - p): the cell's coordinates from the setting's, which Hall's change of basis gives.
            gemmi::Op cob;
            for (std::size_t i = 0; i < 3; ++i) {
              double shift = 0;
              for (std::size_t k = 0; k < 3; ++k) {
                const std::optional<int> v = whole(qi[i][k] * DEN);
                if (!v) return {};
                cob.rot[i][k] = *v;
                shift -= qi[i][k] * (*p)[k];
              }
              const std::optional<int> v = whole(shift);
              if (!v) return {};
              cob.tran[i] = *v;
            }
            const std::string hall = trimmed(s->group->hall) + " (" + cob.triplet() + ")";
            try {
              if (gemmi::symops_from_hall(hall.c_str()).all_ops_sorted() == wanted) return hall;
            } catch (const std::exception&) {}
          }
        }
      }
    }
  return {};
}

}  // namespace

SpaceGroupNames space_group_names(const symkit::Group& group) {
  SpaceGroupNames names;
  if (group.empty()) return names;
  const std::vector<gemmi::Op> all = all_gemmi_ops(group);
  const gemmi::GroupOps ops = gemmi::split_centering_vectors(all);
  if (const gemmi::SpaceGroup* sg = gemmi::find_spacegroup_by_ops(ops)) {
    names.hm = trimmed(sg->hm);
    if (sg->ext) names.hm += std::string(" :") + sg->ext;
    names.hall = trimmed(sg->hall);
    names.number = sg->number;
    return names;
  }
  names.hall = hall_with_change_of_basis(group);
  if (!names.hall.empty()) {
    const gemmi::GroupOps table_ops = gemmi::symops_from_hall(names.hall.substr(0, names.hall.find(" (")).c_str());
    if (const gemmi::SpaceGroup* sg = gemmi::find_spacegroup_by_ops(table_ops)) names.number = sg->number;
  }
  return names;
}

SpaceGroupNames space_group_names(const StructureModel& model) {
  symkit::Group group;
  const int count = std::clamp(model.operator_count, 1, MAX_OPERATORS);
  if (group.set_operations(std::span(model.operators.data(), static_cast<std::size_t>(count)), lattice_digit(model),
                           model.acentric == 0) != 0)
    return {};
  return space_group_names(group);
}

}  // namespace orvex::cif_build
