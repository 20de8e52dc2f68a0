// Bonds, angles, torsions and hydrogen-bond contacts of three published structures against the geometry
// loops of their CIFs, read here with gemmi; symmetry codes compared as whole operations (operator and
// translation) in gemmi's terms.
#include <gemmi/cif.hpp>
#include <gemmi/symmetry.hpp>
#include <gemmi/unitcell.hpp>
#include <gemmi/util.hpp>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "orvex/geom/cif_model.hpp"
#include "orvex/geom/geometry.hpp"
#include "orvex/model/element_table.hpp"
#include "orvex/model/gx_model.hpp"
#include "orvex/model/shelx_reader.hpp"
#include "orvex_test/test_data.hpp"

namespace orvex::geom {
namespace {

// "1.4136(5)" as value and su; "1.0000" has su 0.
struct Measured {
  double value = 0, su = 0;
};
Measured measured(const std::string& text) {
  Measured m;
  m.value = std::stod(text);
  const auto open = text.find('(');
  if (open == std::string::npos) return m;
  const auto dot = text.find('.');
  const int decimals = dot == std::string::npos || dot > open ? 0 : static_cast<int>(open - dot - 1);
  m.su = std::stod(text.substr(open + 1)) * std::pow(10.0, -decimals);
  return m;
}

struct Published {
  gemmi::cif::Document doc;
  std::map<std::string, int> index;  // atom-site label -> position in the atom_site loop
  std::vector<gemmi::Op> symops;     // in the order of the CIF's operator list

  explicit Published(const std::string& name)
      : doc(gemmi::cif::read_file(orvex_test::structure_file(name, "cif").string())) {
    gemmi::cif::Block& b = block();
    int n = 0;
    for (const std::string& label : b.find_values("_atom_site_label")) index[label] = n++;
    gemmi::cif::Column ops = b.find_values("_space_group_symop_operation_xyz");
    if (ops.length() == 0) ops = b.find_values("_symmetry_equiv_pos_as_xyz");
    for (const std::string& t : ops) symops.push_back(gemmi::parse_triplet(gemmi::cif::as_string(t)));
  }
  gemmi::cif::Block& block() {
    for (gemmi::cif::Block& b : doc.blocks)
      if (b.find_value("_atom_site_fract_x") || b.find_loop("_atom_site_fract_x").length() > 0) return b;
    return doc.blocks.at(0);
  }
  int atom(const std::string& label) const { return index.at(label); }
  // "." or "2_655": operator n of the list, then the translation klm - 555.
  gemmi::Op code(const std::string& text) const {
    if (text == "." || text == "?") return gemmi::Op::identity();
    const auto bar = text.find('_');
    gemmi::Op op = symops.at(static_cast<std::size_t>(std::stoi(text.substr(0, bar)) - 1));
    if (bar != std::string::npos)
      for (std::size_t k = 0; k < 3; ++k) op.tran[k] += (text[bar + 1 + k] - '5') * gemmi::Op::DEN;
    return op;
  }
};

gemmi::Op as_op(const Working& w, const SiteCode& code) {
  const std::optional<xtalmath::SymOp> o = w.operation(code).exact(1e-6);
  EXPECT_TRUE(o) << "an operation of the model is no exact one";
  gemmi::Op op;
  for (std::size_t r = 0; r < 3; ++r) {
    for (std::size_t c = 0; c < 3; ++c) op.rot[r][c] = o ? o->rot[r][c] * gemmi::Op::DEN : 0;
    op.tran[r] = o ? o->tran[r] : 0;
  }
  return op;
}

struct Site {
  int atom;
  gemmi::Op op;
  bool operator==(const Site& o) const { return atom == o.atom && op == o.op; }
};

// Riding hydrogen atoms are published without s.u. and, in some CIFs, to four decimals only: up to
// 0.0005 A off their refined place, which moves a bond to them by up to about 0.001 A and an angle at
// a 1 A bond by up to about 0.06 degrees each (0.0005 sqrt(3) / 0.96 rad). Values that involve them get
// that much more room.
bool riding(const Working& w, int atom) {
  const auto& su = w.atoms[static_cast<std::size_t>(atom)].fractional_su;
  return su[0] == 0 && su[1] == 0 && su[2] == 0;
}

Working published_model(const std::string& name) {
  StructureModel model;
  std::string error;
  EXPECT_TRUE(read_cif_model(orvex_test::structure_file(name, "cif"), model, error)) << error;
  convert_to_gx(model, true);
  return working_values(model);
}

class PublishedGeometry : public ::testing::TestWithParam<const char*> {
 protected:
  static void SetUpTestSuite() { READPROPERTIESFILE(orvex_test::data_dir().string()); }
};

TEST_P(PublishedGeometry, EveryBondAngleAndTorsionOfTheCifIsReproducedWithItsSymmetry) {
  Published cif(GetParam());
  const Working w = published_model(GetParam());
  ASSERT_EQ(w.atoms.size(), cif.index.size());
  const BondSearch bonds = find_bonds(w, false, Limits{});
  EXPECT_TRUE(bonds.messages.empty());
  gemmi::cif::Block& b = cif.block();

  int count = 0;
  for (const auto& row :
       b.find("_geom_bond_", {"atom_site_label_1", "atom_site_label_2", "distance", "?site_symmetry_2"})) {
    const int i = cif.atom(row[0]);
    const Site want{cif.atom(row[1]), cif.code(row.has(3) ? row[3] : ".")};
    const Measured m = measured(row[2]);
    const auto& list = bonds.neighbours[static_cast<std::size_t>(i)];
    const auto found = std::find_if(list.begin(), list.end(), [&](const Neighbour& n) {
      return Site{n.code.atom, as_op(w, n.code)} == want;
    });
    ASSERT_NE(found, list.end()) << row[0] << "-" << row[1];
    const double slack = riding(w, i) || riding(w, want.atom) ? 0.001 : 0.0;
    EXPECT_NEAR(found->distance, m.value, std::max(m.su, 0.001) + slack) << row[0] << "-" << row[1];
    ++count;
  }
  EXPECT_GT(count, 20);

  const std::vector<Angle> angles = find_angles(w, bonds);
  count = 0;
  for (const auto& row : b.find("_geom_angle", {"_atom_site_label_1", "_atom_site_label_2", "_atom_site_label_3", "",
                                                "?_site_symmetry_1", "?_site_symmetry_3"})) {
    const int centre = cif.atom(row[1]);
    const Site s1{cif.atom(row[0]), cif.code(row.has(4) ? row[4] : ".")},
        s3{cif.atom(row[2]), cif.code(row.has(5) ? row[5] : ".")};
    const Measured m = measured(row[3]);
    const auto found = std::find_if(angles.begin(), angles.end(), [&](const Angle& a) {
      if (a.centre != centre) return false;
      const Site p{a.a.code.atom, as_op(w, a.a.code)}, q{a.b.code.atom, as_op(w, a.b.code)};
      return (p == s1 && q == s3) || (p == s3 && q == s1);
    });
    ASSERT_NE(found, angles.end()) << row[0] << "-" << row[1] << "-" << row[2];
    const double slack = 0.06 * (riding(w, s1.atom) + riding(w, centre) + riding(w, s3.atom));
    EXPECT_NEAR(found->value, m.value, std::max(m.su, 0.1) + slack) << row[0] << "-" << row[1] << "-" << row[2];
    ++count;
  }
  EXPECT_GT(count, 30);

  // Torsions: both lists brought to the second atom at its identity position, in either direction.
  const std::vector<Torsion> torsions = find_torsions(w, bonds);
  using Chain = std::array<Site, 4>;
  auto normalised = [](Chain c) {
    const gemmi::Op back = c[1].op.inverse();
    for (Site& s : c) s.op = back.combine(s.op);
    return c;
  };
  count = 0;
  for (const auto& row : b.find(
           "_geom_torsion", {"_atom_site_label_1", "_atom_site_label_2", "_atom_site_label_3", "_atom_site_label_4", "",
                             "?_site_symmetry_1", "?_site_symmetry_2", "?_site_symmetry_3", "?_site_symmetry_4"})) {
    Chain want;
    for (std::size_t k = 0; k < 4; ++k) want[k] = Site{cif.atom(row[k]), cif.code(row.has(5 + k) ? row[5 + k] : ".")};
    want = normalised(want);
    Chain reverse{want[3], want[2], want[1], want[0]};
    reverse = normalised(reverse);
    const Measured m = measured(row[4]);
    const auto found = std::find_if(torsions.begin(), torsions.end(), [&](const Torsion& t) {
      Chain ours;
      for (std::size_t k = 0; k < 4; ++k) ours[k] = Site{t.sites[k].atom, as_op(w, t.sites[k])};
      return ours == want || ours == reverse;
    });
    ASSERT_NE(found, torsions.end()) << row[0] << "-" << row[1] << "-" << row[2] << "-" << row[3];
    double diff = std::fabs(found->value - m.value);
    diff = std::min(diff, 360 - diff);
    double slack = 0;
    for (const Site& site : want) slack += riding(w, site.atom) ? 0.06 : 0.0;
    EXPECT_LE(diff, std::max(m.su, 0.1) + slack) << row[0] << "-" << row[1] << "-" << row[2] << "-" << row[3];
    ++count;
  }
  // The CIF of alert lists no torsions.
  EXPECT_GT(count, std::string(GetParam()) == "alert" ? -1 : 10);
}

INSTANTIATE_TEST_SUITE_P(Structures, PublishedGeometry, ::testing::Values("sucrose", "alert", "p21c"));

class SucroseGeometry : public PublishedGeometry {};

TEST_F(SucroseGeometry, ContactListHoldsEveryHydrogenBondOfTheCif) {
  Published cif("sucrose");
  const Working w = published_model("sucrose");
  const BondSearch bonds = find_bonds(w, false, Limits{});
  for (const Limits& limits : {Limits{}, Limits{0.01, 3.5}}) {
    const std::vector<Contact> contacts = find_contacts(w, ContactMode::all, limits);
    int count = 0;
    for (const auto& row :
         cif.block().find("_geom_hbond_", {"atom_site_label_D", "atom_site_label_H", "atom_site_label_A", "distance_HA",
                                           "distance_DA", "site_symmetry_A"})) {
      const int d = cif.atom(row[0]), h = cif.atom(row[1]);
      const Site a{cif.atom(row[2]), cif.code(row[5])};
      // D-H is a bond.
      const auto& around = bonds.neighbours[static_cast<std::size_t>(d)];
      EXPECT_TRUE(std::any_of(around.begin(), around.end(),
                              [&](const Neighbour& n) { return n.code.atom == h && n.code.identity(); }))
          << row[0] << "-" << row[1];
      // H...A is a contact, listed from whichever atom comes first.
      auto listed = [&](int from, const Site& to, double distance) {
        for (const Contact& c : contacts) {
          if (c.central == from && Site{c.n.code.atom, as_op(w, c.n.code)} == to)
            return std::fabs(c.n.distance - distance) <= 0.01;
          // Seen from the partner: the inverse operation takes the hydrogen there.
          if (c.central == to.atom && c.n.code.atom == from &&
              Site{from, to.op.inverse()} == Site{from, as_op(w, c.n.code)})
            return std::fabs(c.n.distance - distance) <= 0.01;
        }
        return false;
      };
      EXPECT_TRUE(listed(h, a, measured(row[3]).value)) << row[1] << "..." << row[2] << " " << row[5];
      if (limits.contact_limit > 0) {
        EXPECT_TRUE(listed(d, a, measured(row[4]).value)) << row[0] << "..." << row[2] << " " << row[5];
      }
      ++count;
    }
    EXPECT_EQ(count, 4);  // the four HTAB bonds of the refinement
  }
}

// The model of a result file, which holds no s.u. of the positions, as GEOM loads it.
Working result_model(const std::string& name) {
  int mode = 2;
  ShelxFiles files;
  files.res = orvex_test::structure_file(name, "res");
  load_shelx_model(mode, files);
  convert_to_gx(STRUCTURE_MODEL, true);
  return working_values(STRUCTURE_MODEL);
}

// The atom of a model with the label of the CIF ("O1" for O(1)).
int atom_named(const Working& w, const std::string& label) {
  for (std::size_t i = 0; i < w.atoms.size(); ++i) {
    std::string bare;
    for (char c : w.atoms[i].label)
      if (c != '(' && c != ')') bare += c;
    if (bare == gemmi::to_upper(label)) return static_cast<int>(i);
  }
  ADD_FAILURE() << label << " is no atom of the model";
  return 0;
}

// The bond of the CIF's row among the bonds found.
const Neighbour* bond_of(const Working& w, const BondSearch& bonds, const Published& cif,
                         const gemmi::cif::Table::Row& row, int i, int j) {
  const gemmi::Op want = cif.code(row.has(3) ? row[3] : ".");
  for (const Neighbour& n : bonds.neighbours[static_cast<std::size_t>(i)])
    if (n.code.atom == j && as_op(w, n.code) == want) return &n;
  return nullptr;
}

// A distance has an s.u. from both atoms and the cell exactly where the CIF gives one (none to a riding hydrogen
// atom), near the CIF's: its s.u. come from the full matrix of the refinement, these from the coordinates' s.u.
// and the cell cosines as correlations, within half as much again either way (O1-C1: 0.0005 in both). From the
// result file, whose positions have no s.u., every distance has the cell's s.u. alone: a lower bound (O1-C1
// 0.0003), checked here against the distance in cells moved by their s.u. through gemmi. An angle has an s.u.
// where the CIF gives one, near it, and none from the result file: the cell's s.u. do not enter an angle.
TEST_F(SucroseGeometry, AnSuIsGivenWhereItIsKnownAndFromWhatItIsKnown) {
  Published cif("sucrose");
  gemmi::cif::Block& b = cif.block();
  const Working published = published_model("sucrose");
  const Working result = result_model("sucrose");
  const BondSearch published_bonds = find_bonds(published, false, Limits{});
  const BondSearch result_bonds = find_bonds(result, false, Limits{});
  ASSERT_FALSE(result.atoms_su);
  int with_su = 0, without_su = 0;
  for (const auto& row :
       b.find("_geom_bond_", {"atom_site_label_1", "atom_site_label_2", "distance", "?site_symmetry_2"})) {
    SCOPED_TRACE(row[0] + "-" + row[1]);
    const Measured m = measured(row[2]);
    const Neighbour* n =
        bond_of(published, published_bonds, cif, row, atom_named(published, row[0]), atom_named(published, row[1]));
    ASSERT_NE(n, nullptr);
    if (m.su > 0) {
      ++with_su;
      EXPECT_EQ(n->su_source, SuSource::model);
      EXPECT_GE(n->su, m.su / 1.5);
      EXPECT_LE(n->su, m.su * 1.5);
    } else {
      ++without_su;
      EXPECT_EQ(n->su_source, SuSource::none);
      EXPECT_EQ(n->su, 0);
    }
    // From the result file: the cell's s.u. alone, as the distance moves with each cell parameter.
    const int i = atom_named(result, row[0]), j = atom_named(result, row[1]);
    const Neighbour* r = bond_of(result, result_bonds, cif, row, i, j);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->su_source, SuSource::cell_only);
    const std::array<double, 6> p = result.cell.parameters();
    Vec3 dx{};
    for (std::size_t k = 0; k < 3; ++k)
      dx[k] = result.atoms[static_cast<std::size_t>(i)].fractional[k] - r->fractional[k];
    const auto distance = [&](const std::array<double, 6>& q) {
      const gemmi::UnitCell cell(q[0], q[1], q[2], q[3], q[4], q[5]);
      return cell.orthogonalize_difference(gemmi::Fractional(dx[0], dx[1], dx[2])).length();
    };
    double s2 = 0;
    for (std::size_t k = 0; k < 6; ++k) {
      std::array<double, 6> up = p, down = p;
      const double h = 1e-4;
      up[k] += h;
      down[k] -= h;
      const double slope = (distance(up) - distance(down)) / (2 * h);
      s2 += slope * slope * result.cell_su[k] * result.cell_su[k];
    }
    EXPECT_NEAR(r->su, std::sqrt(s2), 2e-7);
    if (row[0] == "O1" && row[1] == "C1") {
      EXPECT_NEAR(n->su, 0.0005, 0.00005);
      EXPECT_NEAR(r->su, 0.0003, 0.00005);
    }
  }
  EXPECT_GT(with_su, 20);
  EXPECT_GT(without_su, 10);

  const std::vector<Angle> published_angles = find_angles(published, published_bonds);
  for (const auto& row : b.find("_geom_angle", {"_atom_site_label_1", "_atom_site_label_2", "_atom_site_label_3", "",
                                                "?_site_symmetry_1", "?_site_symmetry_3"})) {
    if (row.has(4) && row[4] != ".") continue;
    if (row.has(5) && row[5] != ".") continue;
    SCOPED_TRACE(row[0] + "-" + row[1] + "-" + row[2]);
    const int a1 = atom_named(published, row[0]), centre = atom_named(published, row[1]),
              a3 = atom_named(published, row[2]);
    const auto found = std::find_if(published_angles.begin(), published_angles.end(), [&](const Angle& a) {
      return a.centre == centre && a.a.code.identity() && a.b.code.identity() &&
             ((a.a.code.atom == a1 && a.b.code.atom == a3) || (a.a.code.atom == a3 && a.b.code.atom == a1));
    });
    ASSERT_NE(found, published_angles.end());
    const Measured m = measured(row[3]);
    // Known where its three atoms have s.u.: not for a riding hydrogen atom, which has none; an angle that a
    // constraint of the refinement fixed (at a rotating OH group) has s.u. for its atoms, and one here.
    const auto has_su = [&](int atom) { return !riding(published, atom); };
    EXPECT_EQ(found->su_known, has_su(a1) && has_su(centre) && has_su(a3));
    if (!found->su_known) {
      EXPECT_EQ(found->su, 0);
    }
    // The angle's s.u. takes the diagonal of the variances alone, without the correlations of the refinement:
    // within a factor of two of the CIF's.
    if (m.su > 0) {
      EXPECT_TRUE(found->su_known);
      EXPECT_GE(found->su, m.su / 2);
      EXPECT_LE(found->su, m.su * 2);
    }
  }
  for (const Angle& a : find_angles(result, result_bonds)) {
    EXPECT_FALSE(a.su_known);
    EXPECT_EQ(a.su, 0);
  }
  for (const Torsion& t : find_torsions(result, result_bonds)) EXPECT_EQ(t.su, 0);
}

}  // namespace
}  // namespace orvex::geom
