// The seminvariant algebra against published tables: the structure seminvariants of nine groups
// as the Hauptman-Karle tables (International Tables vol. B, 2.2.3) give their vectors and moduli,
// confirmed by the permissible origin shifts worked out from gemmi's operators; the congruence of a
// first-rank seminvariant against its defining relation h = k (I - R); and the matrix classes
// against conjugacy computed here.
#include <gtest/gtest.h>

#include <gemmi/symmetry.hpp>
#include <set>

#include "wkob92/seminv_algebra.hpp"

namespace {

using wkob92::Indices;
using wkob92::IntMatrix;

struct SeminvariantCase {
  const char* symbol;  // the program's spelling
  const char* gemmi_name;
  std::vector<Indices> vectors;  // rows of the seminvariant vector
  std::vector<int> moduli;       // 0: the component must vanish
};

const std::vector<SeminvariantCase>& cases() {
  static const std::vector<SeminvariantCase> table = {
      {"p -1", "P -1", {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {2, 2, 2}},
      {"p 1 21 1", "P 1 21 1", {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {2, 0, 2}},
      {"p 1 21/c 1", "P 1 21/c 1", {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {2, 2, 2}},
      {"p 21 21 21", "P 21 21 21", {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {2, 2, 2}},
      {"c 1 2/c 1", "C 1 2/c 1", {{0, 1, 0}, {0, 0, 1}}, {2, 2}},
      {"p n a 21", "P n a 21", {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {2, 2, 0}},
      {"p 43 21 2", "P 43 21 2", {{1, 1, 0}, {0, 0, 1}}, {2, 2}},
      {"r -3", "R -3", {{0, 0, 1}}, {2}},
      {"f m 3 m", "F m -3 m", {{1, 1, 1}}, {2}},
  };
  return table;
}

bool lattice_allows(const wkob92::SymmetryData& d, const Indices& h) {
  for (const auto& c : d.centring)
    if ((h[0] * c[0] + h[1] * c[1] + h[2] * c[2]) % 24 != 0) return false;
  return true;
}

bool published_seminvariant(const SeminvariantCase& c, const Indices& h) {
  for (std::size_t i = 0; i < c.vectors.size(); ++i) {
    const int s = c.vectors[i][0] * h[0] + c.vectors[i][1] * h[1] + c.vectors[i][2] * h[2];
    if (c.moduli[i] == 0 ? s != 0 : s % c.moduli[i] != 0) return false;
  }
  return true;
}

// Origin shifts s (24ths) that leave every operator's translation unchanged modulo the lattice:
// (I - R) s must be a lattice vector.
std::vector<Indices> permissible_shifts(const gemmi::SpaceGroup& sg) {
  const gemmi::GroupOps ops = sg.operations();
  std::vector<Indices> out;
  for (int x = 0; x < 24; ++x)
    for (int y = 0; y < 24; ++y)
      for (int z = 0; z < 24; ++z) {
        bool ok = true;
        for (const gemmi::Op& op : ops.sym_ops) {
          std::array<int, 3> v{};
          const std::array<int, 3> s{x, y, z};
          for (std::size_t i = 0; i < 3; ++i) {
            v[i] = s[i] * gemmi::Op::DEN;
            for (std::size_t j = 0; j < 3; ++j) v[i] -= op.rot[i][j] * s[j];
            v[i] /= gemmi::Op::DEN;  // (I - R) s in 24ths
          }
          bool lattice = false;
          for (const auto& c : ops.cen_ops) {
            bool same = true;
            for (std::size_t i = 0; i < 3; ++i) same = same && ((v[i] - c[i] * 24 / gemmi::Op::DEN) % 24 == 0);
            lattice = lattice || same;
          }
          ok = ok && lattice;
          if (!ok) break;
        }
        if (ok) out.push_back({x, y, z});
      }
  return out;
}

TEST(SeminvariantAlgebra, StructureSeminvariantsAreThoseOfThePublishedTables) {
  for (const auto& c : cases()) {
    SCOPED_TRACE(c.symbol);
    const auto d = wkob92::INSYM(c.symbol, std::nullopt);
    ASSERT_TRUE(d.has_value());
    const auto shifts =
        permissible_shifts(gemmi::find_spacegroup_by_name(c.gemmi_name) ? *gemmi::find_spacegroup_by_name(c.gemmi_name)
                                                                        : gemmi::SpaceGroup{});
    ASSERT_FALSE(shifts.empty());
    EXPECT_EQ(wkob92::MODULO(*d, {0, 0, 0}), 0);
    int seminvariants = 0;
    for (int h = -6; h <= 6; ++h)
      for (int k = -6; k <= 6; ++k)
        for (int l = -6; l <= 6; ++l) {
          const Indices hkl{h, k, l};
          if (!lattice_allows(*d, hkl)) continue;
          const bool expected = published_seminvariant(c, hkl);
          bool by_shifts = true;
          for (const auto& s : shifts) by_shifts = by_shifts && (h * s[0] + k * s[1] + l * s[2]) % 24 == 0;
          ASSERT_EQ(by_shifts, expected) << h << " " << k << " " << l << " (published table against origin shifts)";
          EXPECT_EQ(wkob92::MODULO(*d, hkl), expected ? 0 : 1) << h << " " << k << " " << l;
          seminvariants += expected ? 1 : 0;
        }
    EXPECT_GT(seminvariants, 1);
  }
}

TEST(SeminvariantAlgebra, TwofoldAxisAlongCHasModulusTwoAndItsPrintedCondition) {
  const IntMatrix r{{{-1, 0, 0}, {0, -1, 0}, {0, 0, 1}}};
  EXPECT_EQ(wkob92::CONG4(r), 692);
  EXPECT_EQ(wkob92::CONG5(692).value_or(""), "(h,k,l) congruent to 0 mod. (2,2,0)");
  EXPECT_EQ(wkob92::CONG4({{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}), 3972);
  EXPECT_FALSE(wkob92::CONG5(3972).has_value());
  const auto g = wkob92::G12SP(wkob92::identity_minus_transpose(r));
  EXPECT_EQ(g.modulus, 2);
  // h = k (I - R) = (2k1, 2k2, 0): (2, 4, 0) is one, (1, 2, 0) and (2, 4, 1) are not.
  const auto inv = wkob92::GENINV({IntMatrix{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}, r});
  const IntMatrix m = wkob92::identity_minus_transpose(r);
  const auto sol = wkob92::DIOF(m, inv[1], {2, 4, 0});
  ASSERT_TRUE(sol.has_value());
  EXPECT_EQ(sol->particular, (Indices{1, 2, 0}));
  EXPECT_EQ(sol->variable[2], 'l');
  EXPECT_EQ(sol->variable[0], '0');
  EXPECT_FALSE(wkob92::DIOF(m, inv[1], {1, 2, 0}).has_value());
  EXPECT_FALSE(wkob92::DIOF(m, inv[1], {2, 4, 1}).has_value());

  // A diagonal 2-fold, (x, y, z) -> (-y, -x, -z): k (I - R) = (k1 + k2, k1 + k2, 2 k3).
  const IntMatrix diagonal{{{0, -1, 0}, {-1, 0, 0}, {0, 0, -1}}};
  const IntMatrix md = wkob92::identity_minus_transpose(diagonal);
  const auto gd = wkob92::GENINV({IntMatrix{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}, diagonal});
  EXPECT_TRUE(wkob92::DIOF(md, gd[1], {3, 3, 2}).has_value());
  EXPECT_TRUE(wkob92::DIOF(md, gd[1], {-4, -4, -4}).has_value());
  EXPECT_FALSE(wkob92::DIOF(md, gd[1], {-4, 0, -4}).has_value());
  EXPECT_FALSE(wkob92::DIOF(md, gd[1], {3, 3, 1}).has_value());
}

Indices times(const IntMatrix& m, const Indices& k) {
  Indices h{};
  for (std::size_t a = 0; a < 3; ++a)
    for (std::size_t b = 0; b < 3; ++b) h[a] += m[a][b] * k[b];
  return h;
}

// Every h = k (I - R) of a small box is recognised, and every solution family the congruence
// returns satisfies the defining relation.
TEST(SeminvariantAlgebra, CongruenceSolutionsSatisfyTheirDefiningRelation) {
  for (const auto& c : cases()) {
    SCOPED_TRACE(c.symbol);
    const auto d = wkob92::INSYM(c.symbol, std::nullopt);
    ASSERT_TRUE(d.has_value());
    const auto algebra = wkob92::build_seminvariant_algebra(*d);
    for (std::size_t op = 1; op < algebra.rotations.size(); ++op) {
      const IntMatrix m = wkob92::identity_minus_transpose(algebra.rotations[op]);
      if (algebra.inverses[op].modulus == 0) continue;
      std::set<Indices> images;
      for (int x = -2; x <= 2; ++x)
        for (int y = -2; y <= 2; ++y)
          for (int z = -2; z <= 2; ++z) images.insert(times(m, {x, y, z}));
      for (const Indices& h : images) {
        const auto sol = wkob92::DIOF(m, algebra.inverses[op], h);
        ASSERT_TRUE(sol.has_value()) << "operator " << op + 1 << " h " << h[0] << " " << h[1] << " " << h[2];
        for (int t = -2; t <= 2; ++t) {
          Indices k = sol->particular;
          for (std::size_t a = 0; a < 3; ++a)
            for (std::size_t b = 0; b < 3; ++b)
              k[a] += sol->homogeneous[a][b] * (b == 0 ? t : (b == 1 ? 1 - t : 2 * t));
          EXPECT_EQ(times(m, k), h);
        }
      }
    }
  }
}

IntMatrix product(const IntMatrix& a, const IntMatrix& b) {
  IntMatrix c{};
  for (std::size_t i = 0; i < 3; ++i)
    for (std::size_t j = 0; j < 3; ++j)
      for (std::size_t k = 0; k < 3; ++k) c[i][j] += a[i][k] * b[k][j];
  return c;
}

TEST(SeminvariantAlgebra, MatrixClassesGroupConjugateOperators) {
  const auto p212121 = wkob92::INSYM("p 21 21 21", std::nullopt);
  ASSERT_TRUE(p212121.has_value());
  const auto orth = wkob92::build_seminvariant_algebra(*p212121);
  EXPECT_EQ(orth.classes, (std::vector<std::vector<int>>{{2}, {3}, {4}}));

  for (const char* symbol : {"f m 3 m", "p 43 21 2", "r -3"}) {
    SCOPED_TRACE(symbol);
    const auto d = wkob92::INSYM(symbol, std::nullopt);
    ASSERT_TRUE(d.has_value());
    const auto a = wkob92::build_seminvariant_algebra(*d);
    const auto& rot = a.rotations;
    const IntMatrix minus_identity{{{-1, 0, 0}, {0, -1, 0}, {0, 0, -1}}};
    if (d->centre != 0) {
      ASSERT_FALSE(a.classes.empty());
      ASSERT_EQ(a.classes.back().size(), 1u);
      EXPECT_EQ(rot[static_cast<std::size_t>(a.classes.back()[0] - 1)], minus_identity);
    }
    // Conjugacy and inverses worked out here from the matrices.
    auto conjugate = [&](const IntMatrix& x, const IntMatrix& y) {
      for (const auto& g : rot) {
        IntMatrix gi{};
        if (wkob92::INV3(g, gi) == 0) return false;
        if (product(product(gi, x), g) == y) return true;
      }
      return false;
    };
    std::set<int> seen;
    for (const auto& cls : a.classes) {
      EXPECT_LE(cls.size(), 8u);
      for (int member : cls) {
        EXPECT_TRUE(seen.insert(member).second) << "operator " << member << " in two classes";
        EXPECT_NE(member, 1);
        EXPECT_TRUE(conjugate(rot[static_cast<std::size_t>(cls[0] - 1)], rot[static_cast<std::size_t>(member - 1)]));
      }
    }
    // An operator and its inverse never open two classes.
    for (std::size_t i = 0; i < a.classes.size(); ++i)
      for (std::size_t j = i + 1; j < a.classes.size(); ++j) {
        IntMatrix inv{};
        wkob92::INV3(rot[static_cast<std::size_t>(a.classes[i][0] - 1)], inv);
        EXPECT_NE(inv, rot[static_cast<std::size_t>(a.classes[j][0] - 1)]);
      }
    // The product table names the operator equal to every product.
    const std::size_t n = rot.size();
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t j = 0; j < n; ++j) {
        const int l = a.product[i * n + j];
        ASSERT_GT(l, 0);
        EXPECT_EQ(rot[static_cast<std::size_t>(l - 1)], product(rot[i], rot[j]));
      }
  }
}

TEST(SeminvariantAlgebra, ListingNamesTheFirstRankConditionOfEveryClass) {
  // P21/c: the 2-fold along b ties (h, l) modulo 2 with k = 0, the centre all three modulo 2 and the
  // mirror k modulo 2 with h = l = 0.
  const auto d = wkob92::INSYM("p 1 21/c 1", std::nullopt);
  ASSERT_TRUE(d.has_value());
  const std::string text = wkob92::WRCON(*d, wkob92::build_seminvariant_algebra(*d));
  const std::string pad(20, ' ');
  EXPECT_NE(text.find("\nFirst rank seminvariant condition(s) :\n\n" + pad +
                      "(h,k,l)    congruent to 0 mod. (2,0,2)  because of matrix n.  2\n" + pad +
                      "(h,k,l)    congruent to 0 mod. (2,2,2)  because of matrix n.  3\n" + pad +
                      "(h,k,l)    congruent to 0 mod. (0,2,0)  because of matrix n.  4\n\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.rfind("\nSeminvariant condition : ", 0), 0u);
}

}  // namespace
