// The symmetry of the solver's data reduction against gemmi over every setting of its table: the
// operators and lattice translations as the solver's words give them make the group, and the screen and
// the merge answer from it which reflections are absent, their representative, epsilon and the phase
// restriction of a centric one.
#include <gemmi/symmetry.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "orvex/solve/merge.hpp"

namespace orvex::solve {
namespace {

using Op = xtalmath::SymOp;

xtalmath::SymOp::Rot rotation_of(const gemmi::Op& op) {
  xtalmath::SymOp::Rot r{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r[i][j] = op.rot[i][j] / gemmi::Op::DEN;
  return r;
}

// The setting as a SHELX file states it, the way the solver's first SFAC card stores it: with the
// inversion at the origin (a positive LATT) only the operators of proper rotation, the inversion coming
// from the centre of symmetry; else every coset representative. The centring translations as the
// lattice entries' real numbers.
ReductionSymmetry as_solver_stores(const gemmi::GroupOps& ops) {
  ReductionSymmetry s;
  bool inversion_at_origin = false;
  const auto wrapped = [](int t) { return (t % 24 + 24) % 24; };
  if (const gemmi::Op* inv = ops.find_by_rotation({{{-24, 0, 0}, {0, -24, 0}, {0, 0, -24}}}))
    for (const gemmi::Op::Tran& c : ops.cen_ops) {
      bool same = true;
      for (int i = 0; i < 3; ++i) same = same && wrapped(inv->tran[i]) == wrapped(c[i]);
      inversion_at_origin = inversion_at_origin || same;
    }
  for (const gemmi::Op& g : ops.sym_ops) {
    const Op op{rotation_of(g), {g.tran[0], g.tran[1], g.tran[2]}};
    if (inversion_at_origin && op.determinant() < 0) continue;
    s.operators.push_back(op);
  }
  for (const gemmi::Op::Tran& c : ops.cen_ops) s.lattice.push_back({c[0] / 24.0, c[1] / 24.0, c[2] / 24.0});
  s.noncentrosymmetric = !inversion_at_origin;
  s.metric = {1e-4, 1e-4, 1e-4, 0, 0, 0};
  return s;
}

TEST(ReductionGroup, EverySettingAnswersAsGemmi) {
  int settings = 0;
  for (const gemmi::SpaceGroup& sg : gemmi::spacegroup_tables::main) {
    SCOPED_TRACE(sg.hall);
    const gemmi::GroupOps ops = sg.operations();
    ReductionSymmetry sym = as_solver_stores(ops);
    ASSERT_TRUE(sym.make_group());
    ASSERT_EQ(sym.group.order(), ops.order());

    HklfSettings hklf;
    std::string listing;
    ReflectionScreen screen(sym, hklf, listing);
    for (int h = -3; h <= 3; ++h)
      for (int k = -3; k <= 3; ++k)
        for (int l = -3; l <= 3; ++l) {
          if (h == 0 && k == 0 && l == 0) continue;
          const gemmi::Op::Miller m{{h, k, l}};
          const std::size_t before = screen.accepted().size();
          screen.screen(h, k, l, 1e4, 1);
          const bool accepted = screen.accepted().size() > before;
          ASSERT_EQ(!accepted, ops.is_systematically_absent(m)) << h << ' ' << k << ' ' << l;
          if (!accepted) continue;
          // The representative: the largest |h + 200 k + 40000 l| among the equivalents.
          std::int32_t best = 0;
          for (const gemmi::Op& g : ops.sym_ops) {
            const gemmi::Op::Miller e = g.apply_to_hkl(m);
            best = std::max(best, std::abs(packed_hkl(e[0], e[1], e[2])));
          }
          ASSERT_EQ(screen.accepted().back().packed, best) << h << ' ' << k << ' ' << l;
        }

    // One measurement of each representative, 10000(1): no sigma code, so the codes hold 1/epsilon
    // and, for a centric reflection without a centre of symmetry, 1000 (12 + its restriction in twelfths).
    MergeSettings settings_of_merge;
    settings_of_merge.wavelength = 1;
    ResolutionShells shells;
    std::vector<UniqueReflectionRecord> records;
    std::string merge_listing, window, result;
    merge_equivalents(screen.accepted(), screen.counts(), screen.counts().violations, sym, settings_of_merge, shells,
                      records, merge_listing, window, result);
    ASSERT_FALSE(records.empty());
    for (const UniqueReflectionRecord& r : records) {
      const Index3 i = unpack_representative(static_cast<std::int32_t>(r.packed));
      const gemmi::Op::Miller m{{i.h, i.k, i.l}};
      const double thousands = std::floor(r.codes / 1000.0);
      EXPECT_NEAR(r.codes - 1000 * thousands, 1.0 / ops.epsilon_factor_without_centering(m), 0.004)
          << i.h << ' ' << i.k << ' ' << i.l;
      int restriction = -1;
      if (sym.noncentrosymmetric && ops.is_reflection_centric(m))
        for (const gemmi::Op& g : ops.sym_ops)
          if (g.apply_to_hkl(m) == gemmi::Op::Miller{{-i.h, -i.k, -i.l}}) {
            const int t = ((i.h * g.tran[0] + i.k * g.tran[1] + i.l * g.tran[2]) % 24 + 24) % 24;
            restriction = t / 2;  // h.t in twelfths of a turn
            break;
          }
      EXPECT_EQ(static_cast<int>(thousands), restriction < 0 ? 0 : 12 + restriction) << i.h << ' ' << i.k << ' ' << i.l;
    }
    ++settings;
  }
  EXPECT_GT(settings, 500);
}

// A list that does not make a group with the lattice given is refused.
TEST(ReductionGroup, OperatorsThatDoNotCloseAreRefused) {
  ReductionSymmetry s;
  s.operators.push_back(Op{{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}, {0, 0, 0}});
  // The same 2-fold once as a rotation and once as a screw: x, y, z would also have to be a lattice
  // translation by half of b.
  s.operators.push_back(Op{{{{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}}}, {0, 0, 0}});
  s.operators.push_back(Op{{{{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}}}, {0, 12, 0}});
  s.lattice.push_back({0, 0, 0});
  s.noncentrosymmetric = true;
  EXPECT_FALSE(s.make_group());
  EXPECT_TRUE(s.group.empty());
}

}  // namespace
}  // namespace orvex::solve
