// Every setting of the space-group table, typed into the KOB92 panel on a cell that has its symmetry, goes
// through the command file into wkob92's %data: the group that wkob92 keeps in its structure file has
// gemmi's crystal family and gemmi's operators (every operator with every centring vector). An entry whose
// centre of symmetry lies off the origin (origin choice 1) reaches wkob92 at a centre, as gemmi's operators
// moved there; an R group on rhombohedral axes is taken so on its rhombohedral cell. A setting that no
// symbol of wkob92's gives is refused with the panel's message, which names the standard one. A cubic
// symbol on a cell without cubic symmetry is refused by the panel and, given in a command file, by wkob92.
#include "orvex/refine/kob_command_file.hpp"

#include <gtest/gtest.h>

#include <gemmi/symmetry.hpp>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <numbers>
#include <sstream>
#include <tuple>

#include "orvex/model/element_table.hpp"
#include "orvex/model/spacegroups.hpp"
#include "orvex_test/temp_folder.hpp"
#include "orvex_test/test_data.hpp"
#include "symkit/group.hpp"
#include "wkob92/crystal.hpp"
#include "wkob92/job.hpp"
#include "wkob92/shell.hpp"
#include "wkob92/structure_file.hpp"
#include "xtalmath/text.hpp"

namespace orvex {
namespace {

using Ops = std::vector<xtalmath::SymOp>;

// A cell with exactly the symmetry of the rotations: a general metric averaged over the group.
xtalmath::UnitCell cell_of(const symkit::Group& g) {
  using xtalmath::el;
  const xtalmath::UnitCell general(7.1, 8.3, 9.7, 81.0, 97.0, 103.0);
  const xtalmath::Mat3& g0 = general.metric();
  xtalmath::Mat3 m{};
  for (const xtalmath::SymOp& op : g.operators())
    for (int i = 1; i <= 3; ++i)
      for (int j = 1; j <= 3; ++j)
        for (int k = 1; k <= 3; ++k)
          for (int l = 1; l <= 3; ++l)
            el(m, i, j) += op.rot[static_cast<std::size_t>(k - 1)][static_cast<std::size_t>(i - 1)] * el(g0, k, l) *
                           op.rot[static_cast<std::size_t>(l - 1)][static_cast<std::size_t>(j - 1)];
  const double n = static_cast<double>(g.operators().size());
  for (double& x : m) x /= n;
  return xtalmath::UnitCell::from_metric(m);
}

// gemmi's crystal family of a group number, in wkob92's codes (5 for trigonal and hexagonal).
int family_of(int number) {
  return number <= 2 ? 1 : number <= 15 ? 2 : number <= 74 ? 3 : number <= 142 ? 4 : number <= 194 ? 5 : 6;
}

// gemmi's operators of a Hall symbol, with the origin moved onto a centre of symmetry (half the
// inversion's translation, with a centring vector where that makes it whole) by gemmi's change of basis.
Ops gemmi_at_centre(const std::string& hall) {
  gemmi::GroupOps ops = gemmi::symops_from_hall(hall.c_str());
  const gemmi::Op::Rot minus = gemmi::Op::identity().negated_rot();
  bool moved = false;
  for (const gemmi::Op& op : ops.all_ops_sorted())
    for (const auto& c : ops.cen_ops) {
      if (moved || op.rot != minus) continue;
      gemmi::Op shift = gemmi::Op::identity();
      bool whole = true;
      for (int i = 0; i < 3; ++i) {
        const int v = ((op.tran[i] + c[i]) % gemmi::Op::DEN + gemmi::Op::DEN) % gemmi::Op::DEN;
        whole = whole && v % 2 == 0;
        shift.tran[i] = -v / 2;
      }
      if (!whole) continue;
      ops.change_basis_forward(shift);
      moved = true;
    }
  Ops out;
  for (const gemmi::Op& op : ops.all_ops_sorted()) {
    xtalmath::SymOp o;
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j)
        o.rot[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] = op.rot[i][j] / gemmi::Op::DEN;
      o.tran[static_cast<std::size_t>(i)] = ((op.tran[i] % gemmi::Op::DEN) + gemmi::Op::DEN) % gemmi::Op::DEN;
    }
    out.push_back(o);
  }
  std::sort(out.begin(), out.end());
  return out;
}

class Kob92SpaceGroups : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    READPROPERTIESFILE(orvex_test::data_dir().string());
    if (SPACEGROUP_TABLE.count() == 0) load_sginfo(orvex_test::data_file("sginfo.dat").string(), SPACEGROUP_TABLE);
  }
  static KobPanelValues values(const std::string& group, const xtalmath::UnitCell& cell) {
    KobPanelValues v;
    v.cell = cell;
    v.elements = "C O";
    v.contents = "48 16";
    v.space_group = group;
    v.reflection_file = "abc.hkl";
    return v;
  }
  // The command file's %data up to its content, run by wkob92: the listing, and the group of list 2.
  struct Run {
    int status = 0;
    std::string listing;
    std::optional<wkob92::SymmetryData> group;
  };
  Run run_data(const std::vector<std::string>& cards) {
    std::string commands = "%structure abc\n";
    bool in_data = false;
    for (const std::string& c : cards) {
      if (c == "%data") in_data = true;
      if (c.find("Reflections") != std::string::npos) break;
      if (in_data) commands += c + "\n";
    }
    commands += "%end\n";
    std::filesystem::remove(tmp_ / "abc.bin");
    std::istringstream in(commands);
    std::ostringstream listing;
    wkob92::Run run(in, listing, tmp_.path());
    run.form_dat = orvex_test::data_file("form.dat");
    wkob92::install_commands(run);
    Run r;
    r.status = run.KOB92();
    r.listing = listing.str();
    wkob92::StructureFile file;
    std::string reason, title;
    if (file.open(tmp_ / "abc.bin", reason) && file.set_up(title, false) && file.SRLIN(2))
      r.group = wkob92::YFL02(file.SLDL(2));
    return r;
  }
  orvex_test::TempFolder tmp_{"kob92-groups"};
};

TEST_F(Kob92SpaceGroups, EveryTableSettingReachesWkob92AsGemmisGroup) {
  std::vector<std::string> failures, refused;
  int moved = 0, shifted = 0;
  for (int k = 0; k < SPACEGROUP_TABLE.count(); ++k) {
    const SpaceGroupEntry& e = SPACEGROUP_TABLE.entries[static_cast<std::size_t>(k)];
    symkit::Group g;
    ASSERT_EQ(g.set_hall(e.hall), 0) << e.hall;
    // A name the panel's lookup takes back to this entry: the table name, its second name or the spaced symbol.
    std::string name;
    const std::string primary = e.symbol.substr(0, e.symbol.find('='));
    const std::string second = e.symbol.find('=') == std::string::npos ? "" : e.symbol.substr(e.symbol.find('=') + 1);
    for (const std::string& candidate : {primary, second, e.second_symbol})
      if (!candidate.empty() && name.empty() && find_spacegroup_symbol(candidate).index == k) name = candidate;
    if (name.empty()) continue;  // a duplicate that no name reaches
    KobPanelValues v = values(name, cell_of(g));
    const KobCheck check = check_kob_values(v, 92);
    if (!check.data) {
      refused.push_back(e.second_symbol);
      continue;
    }
    if (check.data->origin_shift) ++shifted;
    const Run r = run_data(kob_command_cards(*kob_program(92), *check.data, {"abc", "groups", "abc.res"}));
    if (!r.group) {
      failures.push_back(name + ": no list 2\n" + r.listing.substr(r.listing.find("%data")));
      continue;
    }
    Ops mine;
    for (const wkob92::SymOp& op : r.group->operators) mine.push_back({op.rot, op.tran});
    mine = symkit::all_operations(mine, r.group->centring);
    Ops reference = symkit::all_operations(g.operators(), g.centring());
    if (g.centrosymmetric() && !g.inversion_at_origin()) {
      reference = gemmi_at_centre(e.hall);
      ++moved;
    }
    if (mine != reference) failures.push_back(name + " (" + e.hall + "): other operators");
    if (r.group->family != family_of(e.number))
      failures.push_back(name + ": family " + std::to_string(r.group->family));
  }
  for (const std::string& f : failures) ADD_FAILURE() << f;
  // Every setting has a symbol of wkob92's, the C-centred -4 2 b included.
  EXPECT_TRUE(refused.empty()) << ::testing::PrintToString(refused);
  EXPECT_GT(moved, 30);
  EXPECT_GT(shifted, 5);
}

// The C-centred -4 2 b settings of the table pass with their own symbol, the -4 at the origin as in gemmi's
// table; were the table's symbol one that wkob92 does not read (a glide a, the same group, in its place),
// the panel would refuse it and name the standard setting to transform to.
TEST_F(Kob92SpaceGroups, ASettingWithoutASymbolOfWkob92sIsRefusedWithTheStandardOne) {
  KobPanelValues v = values("C-42b", {10.2, 10.2, 7.3, 90, 90, 90});
  const KobCheck check = check_kob_values(v, 92);
  ASSERT_TRUE(check.data) << check.message;
  EXPECT_EQ(check.data->space_symbol, "C -4 2 b");
  EXPECT_FALSE(check.data->origin_shift);

  const SpaceGroupTable kept = SPACEGROUP_TABLE;
  for (SpaceGroupEntry& e : SPACEGROUP_TABLE.entries)
    if (e.second_symbol == "C -4 2 b") e.second_symbol = "C -4 2 a";
  KobPanelValues w = values("C-42b", {10.2, 10.2, 7.3, 90, 90, 90});
  const KobCheck refused = check_kob_values(w, 92);
  SPACEGROUP_TABLE = kept;
  EXPECT_FALSE(refused.data);
  EXPECT_EQ(refused.message,
            "KOB92 cannot take the space group C-42b in this setting:%nltransform the cell and "
            "the reflections to the standard setting P-4b2 first");
}

// A project's symbol carries no axes ("R3", as the model's symmetry reads): on a rhombohedral cell the
// panel takes the group on rhombohedral axes, on a hexagonal one on hexagonal axes, and wkob92 keeps
// gemmi's operators of that setting.
TEST_F(Kob92SpaceGroups, AnRSymbolTakesTheAxesOfTheCell) {
  const xtalmath::UnitCell rhombohedral(9.84, 9.84, 9.84, 82.5, 82.5, 82.5), hexagonal(13.0, 13.0, 17.2, 90, 90, 120);
  for (const auto& [typed, hall_r, hall_h] :
       {std::tuple{"R3", "P 3*", "R 3"}, std::tuple{"R-3", "-P 3*", "-R 3"}, std::tuple{"R32", "P 3* 2", "R 3 2\""},
        std::tuple{"R3m", "P 3* -2", "R 3 -2\""}, std::tuple{"R3c", "P 3* -2n", "R 3 -2\"c"},
        std::tuple{"R-3m", "-P 3* 2", "-R 3 2\""}, std::tuple{"R-3c", "-P 3* 2n", "-R 3 2\"c"}}) {
    for (const auto& [cell, hall] : {std::pair{rhombohedral, hall_r}, std::pair{hexagonal, hall_h}}) {
      SCOPED_TRACE(std::string(typed) + " " + hall);
      KobPanelValues v = values(typed, cell);
      const KobCheck check = check_kob_values(v, 92);
      ASSERT_TRUE(check.data) << check.message;
      EXPECT_EQ(v.space_group, typed);
      const Run r = run_data(kob_command_cards(*kob_program(92), *check.data, {"abc", "groups", "abc.res"}));
      ASSERT_TRUE(r.group) << r.listing;
      Ops mine;
      for (const wkob92::SymOp& op : r.group->operators) mine.push_back({op.rot, op.tran});
      symkit::Group g;
      ASSERT_EQ(g.set_hall(hall), 0);
      EXPECT_EQ(symkit::all_operations(mine, r.group->centring), symkit::all_operations(g.operators(), g.centring()));
      EXPECT_EQ(r.group->family, 5);
      EXPECT_FLOAT_EQ(r.group->multiplicity, cell == rhombohedral ? 1.0f : 3.0f);
    }
  }
}

TEST_F(Kob92SpaceGroups, ACubicSymbolOnAnotherCellIsRefused) {
  // The panel refuses it with its message and shows itself again.
  KobPanelValues v = values("Pm-3m", {7.7, 8.6, 10.8, 90.0, 103.0, 90.0});
  const KobCheck check = check_kob_values(v, 92);
  EXPECT_FALSE(check.data);
  EXPECT_EQ(check.message, "Space group Pm-3m does not fit the unit cell");
  // A P 21/c symbol (b unique) on a cell whose unique angle is gamma does not fit either.
  KobPanelValues c = values("P21/c", {7.7, 8.6, 10.8, 90.0, 90.0, 103.0});
  EXPECT_EQ(check_kob_values(c, 92).message, "Space group P21/c does not fit the unit cell");

  // wkob92 given the same in its command file builds nothing and says why; the modern and the barless
  // spelling are the same group.
  for (const char* symbol : {"f m -3 m", "F m 3 m"}) {
    const Run r = run_data({"%data", "         Cell      7.716   8.664  10.812  90.000 102.982  90.000",
                            std::string("         Space   ") + symbol, "         Content   C 24 O 22"});
    EXPECT_LT(r.status, 0) << symbol;
    EXPECT_NE(r.listing.find(" *** error *** the cell does not fit the cubic space group " + xtalmath::upper(symbol)),
              std::string::npos)
        << r.listing;
  }
  const Run cubic = run_data({"%data", "         Cell     10.000  10.000  10.000  90.000  90.000  90.000",
                              "         Space   f m -3 m", "         Content   C 24 O 22"});
  EXPECT_EQ(cubic.status, 0) << cubic.listing;
  ASSERT_TRUE(cubic.group);
  EXPECT_EQ(cubic.group->family, 6);
  EXPECT_EQ(cubic.group->operators.size(), 48u);
}

}  // namespace
}  // namespace orvex
