// Bonds, angles, torsions and hydrogen-bond contacts of three published structures against the geometry
// loops of their CIFs, read here with gemmi; symmetry codes compared as whole operations (operator and
// translation) in gemmi's terms.
#include <gemmi/cif.hpp>
#include <gemmi/symmetry.hpp>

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

}  // namespace
}  // namespace orvex::geom
