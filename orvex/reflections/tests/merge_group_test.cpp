// The symmetry of Sort and Merge against gemmi over every setting of its table that a SHELX file can
// state within the merge's 24 operators: the model's operators, lattice points and centre of symmetry make
// the group, and the merge answers from it which reflections are absent and which key represents them.
#include <gemmi/symmetry.hpp>
#include <gtest/gtest.h>

#include <algorithm>

#include "orvex/reflections/sort_merge.hpp"

namespace orvex {
namespace {

// The setting as a SHELX file states it: with the inversion at the origin (a positive LATT) the operators
// of proper rotation and a centrosymmetric model; else every coset representative.
StructureModel model_of(const gemmi::GroupOps& ops) {
  StructureModel m;
  const auto wrapped = [](int t) { return (t % 24 + 24) % 24; };
  bool inversion_at_origin = false;
  if (const gemmi::Op* inv = ops.find_by_rotation({{{-24, 0, 0}, {0, -24, 0}, {0, 0, -24}}}))
    for (const gemmi::Op::Tran& c : ops.cen_ops) {
      bool same = true;
      for (int i = 0; i < 3; ++i) same = same && wrapped(inv->tran[i]) == wrapped(c[i]);
      inversion_at_origin = inversion_at_origin || same;
    }
  m.operator_count = 0;
  for (const gemmi::Op& g : ops.sym_ops) {
    if (inversion_at_origin && g.det_rot() < 0) continue;
    if (m.operator_count == static_cast<int>(m.operators.size())) break;
    xtalmath::RealSymOp op;
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) op.r(i, j) = g.rot[i][j] / 24.0;
      op.tran[i] = g.tran[i] / 24.0;
    }
    m.operators[static_cast<std::size_t>(m.operator_count++)] = op;
  }
  m.lattice_point_count = static_cast<int>(ops.cen_ops.size());
  for (std::size_t p = 0; p < ops.cen_ops.size() && p < m.lattice_translations.size(); ++p)
    for (int i = 0; i < 3; ++i) m.lattice_translations[p][static_cast<std::size_t>(i)] = ops.cen_ops[p][i] / 24.0;
  m.acentric = inversion_at_origin ? 0 : 1;
  return m;
}

TEST(MergeGroup, EverySettingAnswersAsGemmi) {
  int settings = 0, beyond = 0;
  for (const gemmi::SpaceGroup& sg : gemmi::spacegroup_tables::main) {
    SCOPED_TRACE(sg.hall);
    const gemmi::GroupOps ops = sg.operations();
    const StructureModel model = model_of(ops);
    MergeSymmetry sym;
    std::string error;
    if (model.operator_count > sort_max_operators) {
      // An origin off the centre of symmetry with more than 24 operators: the merge refuses it.
      EXPECT_FALSE(build_merge_symmetry(model, sym, error));
      EXPECT_NE(error.find("at most 24"), std::string::npos) << error;
      ++beyond;
      continue;
    }
    ASSERT_TRUE(build_merge_symmetry(model, sym, error)) << error;
    ASSERT_EQ(sym.group.order(), ops.order());
    for (int h = -3; h <= 3; ++h)
      for (int k = -3; k <= 3; ++k)
        for (int l = -3; l <= 3; ++l) {
          if (h == 0 && k == 0 && l == 0) continue;
          const gemmi::Op::Miller m{{h, k, l}};
          const Representative r = merge_representative(sym, h, k, l);
          ASSERT_EQ(r.absent, ops.is_systematically_absent(m)) << h << ' ' << k << ' ' << l;
          // The largest key among the equivalents, with their Friedel opposites when centrosymmetric.
          std::int32_t best = sort_key(h, k, l);
          for (const gemmi::Op& g : ops.sym_ops) {
            const gemmi::Op::Miller e = g.apply_to_hkl(m);
            best = std::max(best, sort_key(e[0], e[1], e[2]));
            if (model.acentric == 0) best = std::max(best, sort_key(-e[0], -e[1], -e[2]));
          }
          ASSERT_EQ(r.key, best) << h << ' ' << k << ' ' << l;
        }
    ++settings;
  }
  EXPECT_GT(settings, 450);
  EXPECT_GT(beyond, 0);
}

}  // namespace
}  // namespace orvex
