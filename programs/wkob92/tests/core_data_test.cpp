// The %data command on three published structures: the cell, the space group and the reflections that
// list 1, 2 and 7 hold are checked against the structure's own files, with gemmi's symmetry and
// reciprocal asymmetric unit as the independent reference for the merging of equivalents.
#include <gtest/gtest.h>

#include <gemmi/symmetry.hpp>
#include <gemmi/unitcell.hpp>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <map>
#include <set>
#include <sstream>

#include "job_helpers.hpp"
#include "orvex_test/temp_folder.hpp"
#include "orvex_test/test_data.hpp"
#include "wkob92/crystal.hpp"
#include "wkob92/data.hpp"
#include "wkob92/job.hpp"
#include "wkob92/lists.hpp"

namespace {

struct Structure {
  const char* name;
  const char* symbol;      // the program's spelling
  const char* gemmi_name;  // gemmi's name of the same group
  const char* content;
};

const Structure structures[] = {
    {"sucrose", "p 21", "P 1 21 1", "c 24 h 44 o 22"},
    {"alert", "p -1", "P -1", "c 44 h 46 n 2"},
    {"p21c", "p 21/c", "P 1 21/c 1", "c 136 h 96 o 16 f 144 al 4 ga 4"},
};

// Runs a command file whose commands are %data alone.
std::pair<int, std::string> run_data(const std::string& commands, const orvex_test::TempFolder& tmp) {
  return run_job(commands, tmp, {{wkob92::cmd_data, wkob92::DATAKOB}});
}

// The first of each set of equivalents of a published structure's reflection file, as gemmi's reciprocal
// asymmetric unit finds them, in file order: absences and reflections beyond rhomax 1.98 left out, F from F^2.
struct Reference {
  std::vector<std::array<int, 3>> order;
  std::map<std::array<int, 3>, float> first;
};
Reference reference_reflections(const Structure& st, const gemmi::UnitCell& uc, const gemmi::SpaceGroup& sg) {
  const gemmi::GroupOps gops = sg.operations();
  const gemmi::ReciprocalAsu asu(&sg);
  Reference ref;
  for (const auto& [hkl, f2] : published_records(st.name)) {
    const gemmi::Miller m{{hkl[0], hkl[1], hkl[2]}};
    if (gops.is_systematically_absent(m)) continue;
    if (uc.calculate_1_d2(m) / 4.0 >= 1.98) continue;
    const auto key = asu.to_asu(m, gops).first;
    if (ref.first.emplace(key, std::sqrt(std::max(static_cast<float>(f2), 0.0f))).second) ref.order.push_back(key);
  }
  return ref;
}

// The %data command of a published structure on a reflection file of the test's.
std::string data_commands(const Structure& st, const xtalmath::UnitCell& cell, const std::filesystem::path& hkl) {
  std::ostringstream commands;
  commands << "%structure " << st.name << "\n%data\ncell";
  for (double v : cell.parameters()) commands << ' ' << v;
  commands << "\nspacegroup " << st.symbol << "\ncontent " << st.content << "\nreflections " << hkl.string()
           << "\nformat (3i4,2f8.2)\nfosq\n%end\n";
  return commands.str();
}

TEST(DataCommand, PublishedStructuresGiveTheirCellGroupAndReflections) {
  for (const Structure& st : structures) {
    SCOPED_TRACE(st.name);
    orvex_test::TempFolder tmp;
    const auto cell = res_cell(orvex_test::structure_file(st.name, "res"));
    const auto [status, listing] = run_data(data_commands(st, cell, orvex_test::structure_file(st.name, "hkl")), tmp);
    ASSERT_EQ(status, 0) << listing;
    wkob92::StructureFile file;
    open_existing(file, tmp / (std::string(st.name) + ".bin"));

    // Cell.
    const wkob92::CrystalData crystal = wkob92::YFL01(file.SLDL(1));
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_NEAR(crystal.edges[i], cell.parameters()[i], 1e-4);
      EXPECT_NEAR(crystal.angles[i], cell.parameters()[3 + i], 1e-3);
    }
    const gemmi::UnitCell uc(cell.a(), cell.b(), cell.c(), cell.alpha(), cell.beta(), cell.gamma());
    EXPECT_NEAR(crystal.volume, uc.volume, uc.volume * 1e-5);

    // Space group: the operators of list 2 with their inverted copies, against gemmi's.
    const wkob92::SymmetryData sym = wkob92::YFL02(file.SLDL(2));
    const gemmi::SpaceGroup* sg = gemmi::find_spacegroup_by_name(st.gemmi_name);
    ASSERT_NE(sg, nullptr);
    const gemmi::GroupOps gops = sg->operations();
    std::set<std::pair<wkob92::SymOp::Rot, wkob92::SymOp::Tran>> mine, theirs;
    for (const auto& op : sym.operators) mine.insert({op.rot, op.tran});
    for (const gemmi::Op& op : gops.all_ops_sorted()) {
      wkob92::SymOp::Rot r{};
      std::array<int, 3> t{};
      for (std::size_t i = 0; i < 3; ++i) {
        for (std::size_t j = 0; j < 3; ++j) r[i][j] = op.rot[i][j] / gemmi::Op::DEN;
        t[i] = ((op.tran[i] % 24) + 24) % 24;
      }
      theirs.insert({r, t});
    }
    EXPECT_EQ(mine, theirs);

    // Reflections: the first of each set of equivalents, absences and repeats dropped, F from F².
    const gemmi::ReciprocalAsu asu(sg);
    auto [order, first] = reference_reflections(st, uc, *sg);
    const wkob92::ReflectionList list = wkob92::read_reflections(file);
    ASSERT_EQ(list.records.size(), order.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
      const auto& r = list.records[i];
      const auto key = asu.to_asu({r.hkl.h, r.hkl.k, r.hkl.l}, gops).first;
      ASSERT_EQ(key, order[i]) << i;
      EXPECT_NEAR(r.f, first[key], 1e-4 * std::max(1.0f, first[key])) << i;
      EXPECT_EQ(r.code(), sym.centre == 1 ? 13 : r.code());
    }
    EXPECT_GT(list.header.largest_e_count, 100);
    EXPECT_FLOAT_EQ(list.header.absolute_scale, -99.9f);
    EXPECT_NE(listing.find("input reflections"), std::string::npos);
  }
}

// Sucrose's 119,065 reflections give the same independent ones however the lines of the file are laid out:
// a blank line before line 50001 (which used to end the data at 3,870 of them), a line of a tab, CRLF line
// ends, a byte-order mark before the first record (which used to cost the reflection 1 0 0). The count is gemmi's, and
// the blank lines are named in the listing and the closing message.
TEST(DataCommand, SucroseGivesItsIndependentReflectionsWhateverItsLineLayout) {
  const Structure& st = structures[0];
  const auto cell = res_cell(orvex_test::structure_file(st.name, "res"));
  const gemmi::UnitCell uc(cell.a(), cell.b(), cell.c(), cell.alpha(), cell.beta(), cell.gamma());
  const gemmi::SpaceGroup* sg = gemmi::find_spacegroup_by_name(st.gemmi_name);
  ASSERT_NE(sg, nullptr);
  const std::size_t independent = reference_reflections(st, uc, *sg).order.size();
  EXPECT_EQ(independent, 9632u);

  const std::string published = orvex_test::read_file(orvex_test::structure_file(st.name, "hkl"));
  std::size_t line_50001 = 0;
  for (int n = 1; n < 50001; ++n) line_50001 = published.find('\n', line_50001) + 1;
  std::string crlf;
  for (char c : published) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  const std::string note =
      "sucrose.hkl line 50001 is blank: it was passed over and the reflections after it read "
      "(a refinement program may take a blank line for the end of the data)";
  struct Case {
    const char* what;
    std::string text;
    bool blank;
  };
  const Case cases[] = {
      {"as published", published, false},
      {"a blank line at 50001", std::string(published).insert(line_50001, "\n"), true},
      {"a line of a tab at 50001", std::string(published).insert(line_50001, "\t\n"), true},
      {"CRLF line ends", crlf, false},
      {"a byte-order mark before the first line", "\xEF\xBB\xBF" + published, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    orvex_test::TempFolder tmp;
    tmp.write("sucrose.hkl", c.text);
    // The command file as an editor that puts a UTF-8 byte-order mark before the first line saves it.
    std::istringstream in("\xEF\xBB\xBF" + data_commands(st, cell, tmp / "sucrose.hkl"));
    std::ostringstream listing;
    wkob92::Run run(in, listing, tmp.path());
    run.form_dat = orvex_test::data_file("form.dat");
    run.install(wkob92::cmd_data, wkob92::DATAKOB);
    ASSERT_EQ(run.KOB92(), 0) << listing.str();
    EXPECT_NE(listing.str().find(" " + std::to_string(independent) + "  independent input reflections"),
              std::string::npos)
        << listing.str();
    wkob92::StructureFile file;
    open_existing(file, tmp / "sucrose.bin");
    EXPECT_EQ(wkob92::read_reflections(file).records.size(), independent);
    EXPECT_EQ(run.closing_notes(), c.blank ? std::vector<std::string>{note} : std::vector<std::string>{});
    EXPECT_EQ(listing.str().find(note) != std::string::npos, c.blank);
  }
}

TEST(DataCommand, DirectiveFaultsEndTheCommandWithAMessage) {
  struct Case {
    const char* directives;
    const char* message;
  };
  const Case cases[] = {
      {"spac p 21\ncont c 4\n", " *** error *** no cell parameters supplied"},
      {"cell 5 5 5 90 90 90\ncont c 4\n", " *** error *** no space group symbol supplied"},
      {"cell 5 5 5 90 90 90\nspac p 21\n", " *** error *** no cell content supplied"},
      {"cell 5 5 5 90 90\n", " error in directive : cell 5 5 5 90 90"},
      {"cell 5 5 5 90 90 90\nspac q 21\n", " error in directive : spac q 21"},
      {"rhom 1.01\n", " error in directive : rhom 1.01"},
      {"shif 5 0 0\n", " origin shift components must be integral multiples"},
      {"bogus 1\n", " wrong directive on following line:"},
      {"cell 5 5 5 90 90 90\nspac p 21\ncont xx 4\n", " *** error ***  atom type not expected"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.directives);
    orvex_test::TempFolder tmp;
    const auto [status, listing] = run_data(std::string("%data\n") + c.directives + "%end\n", tmp);
    EXPECT_EQ(status, -1);
    EXPECT_NE(listing.find(c.message), std::string::npos) << listing;
    EXPECT_NE(listing.find(" KOB92 ends in error"), std::string::npos);
  }
}

TEST(DataCommand, CosinesGiveTheSameCellAndReflectionsFollowInTheCommandFile) {
  const auto degrees = wkob92::FRM01(wkob92::CellParameters::from_card({5.0f, 6.0f, 7.0f, 90.0f, 100.0f, 90.0f}));
  const auto cosines = wkob92::FRM01(wkob92::CellParameters::from_card(
      {5.0f, 6.0f, 7.0f, 0.0f, static_cast<float>(std::cos(100.0 * M_PI / 180.0)), 0.0f}));
  for (std::size_t i = 5; i < 55; ++i) EXPECT_NEAR(wkob92::real_of(degrees[i]), wkob92::real_of(cosines[i]), 1e-5) << i;

  orvex_test::TempFolder tmp;
  const auto [status, listing] = run_data(
      "%data\ncell 5 6 7 90 100 90\nspac p 21/c\ncont c 8 o 4\nrefl follow\nfosq\nfrag\nc 0.1 0.2 0.3\no 0 0 0\n%end\n"
      "   1   0   0    4.00    1.00\n  -1   0   0    9.00    1.00\n   0   1   0    5.00    1.00\n"
      "   0   1   1    0.50    1.00\n   1   2   3   16.00    2.00\n   0   0   0    0.00    0.00\n",
      tmp);
  ASSERT_EQ(status, 0) << listing;
  wkob92::StructureFile file;
  open_existing(file, tmp / "struct.bin");
  const auto list = wkob92::read_reflections(file);  // the structure file as the run left it
  // (-1 0 0) repeats (1 0 0); (0 1 0) is absent (2-fold screw along b); F and sigma(F) come from F².
  ASSERT_EQ(list.records.size(), 3u);
  const float expected[3][2] = {{2.0f, 0.25f}, {0.70711f, 0.5f}, {4.0f, 0.25f}};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_NEAR(list.records[i].f, expected[i][0], 1e-4);
    EXPECT_NEAR(list.records[i].sigma, expected[i][1], 1e-4);
    EXPECT_EQ(list.records[i].code(), 13);
  }
  EXPECT_GT(list.records[0].key, list.records[2].key);
  // The fragment: a general position keeps occupancy 1, the inversion centre gets 1/2.
  const wkob92::AtomSet atoms = wkob92::SFL15(file);
  ASSERT_EQ(atoms.atoms.size(), 2u);
  EXPECT_FLOAT_EQ(atoms.atoms[0].occupancy, 1.0f);
  EXPECT_FLOAT_EQ(atoms.atoms[1].occupancy, 0.5f);
  EXPECT_EQ(atoms.atoms[1].label_code(), 201);

  // A later run lists what the structure file holds.
  const auto [again, summary] = run_data("%history\n%end\n", tmp);
  EXPECT_EQ(again, 0);
  for (const char* line : {"       cell parameters ", "     2 symmetry operators ", "     2 atomic species",
                           "     3 not normalized reflections ", "     2 Patterson's peaks"})
    EXPECT_NE(summary.find(line), std::string::npos) << line << "\n" << summary;
}

// The reflection list holds indices up to 63. In a hexagonal group the standard equivalent of (h, k) within
// 63 may reach h + k: such a reflection is counted among those beyond 63, not stored with its index wrapped.
TEST(DataCommand, AHexagonalStandardIndexBeyond63IsLeftOutNotWrapped) {
  orvex_test::TempFolder tmp;
  const auto [status, listing] = run_data(
      "%data\ncell 60 60 10 90 90 120\nspac p 6/m m m\ncont c 72\nrefl follow\n%end\n"
      "  40  40   0  100.00    1.00\n  30  30   0   50.00    1.00\n   1   0   0   20.00    1.00\n"
      "   0   0   0    0.00    0.00\n",
      tmp);
  ASSERT_EQ(status, 0) << listing;
  EXPECT_NE(listing.find("    1  rejected reflections with indices .gt. 63"), std::string::npos) << listing;
  wkob92::StructureFile file;
  open_existing(file, tmp / "struct.bin");
  const auto list = wkob92::read_reflections(file);
  std::multiset<int> kept;  // h² + hk + k², the same for every hexagonal equivalent
  for (const auto& r : list.records) {
    EXPECT_LE(std::max({std::abs(r.hkl.h), std::abs(r.hkl.k), std::abs(r.hkl.l)}), 63);
    EXPECT_EQ(r.hkl.l, 0);
    kept.insert(r.hkl.h * r.hkl.h + r.hkl.h * r.hkl.k + r.hkl.k * r.hkl.k);
  }
  EXPECT_EQ(kept, (std::multiset<int>{1, 2700}));
}

// On rhombohedral axes there is no R centring: the absences are the group's own, as gemmi has them.
TEST(DataCommand, RhombohedralAxesHaveTheGroupsOwnAbsences) {
  for (const auto& [symbol, hall] :
       {std::pair{"r 3", "P 3*"}, std::pair{"r -3 c", "-P 3* 2n"}, std::pair{"r 3 2", "P 3* 2"}}) {
    SCOPED_TRACE(symbol);
    const auto rhombohedral = wkob92::INSYM(symbol, std::nullopt, nullptr, nullptr, true);
    ASSERT_TRUE(rhombohedral);
    const gemmi::GroupOps ops = gemmi::symops_from_hall(hall);
    for (int h = -3; h <= 3; ++h)
      for (int k = -3; k <= 3; ++k)
        for (int l = -3; l <= 3; ++l)
          if (h != 0 || k != 0 || l != 0) {
            EXPECT_EQ(wkob92::EXTIN(*rhombohedral, {h, k, l}), ops.is_systematically_absent({{h, k, l}}))
                << h << k << l;
          }
  }
}

}  // namespace
