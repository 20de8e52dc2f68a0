// mogul.out in Mogul's layout made up here from sucrose's published geometry (the bonds, angles and
// torsions of the CIF, read with gemmi) with statistics chosen so that every Z-score is known: the
// tables, the Z-score summary worked out from the chosen values, the list texts and the reading faults.
#include "geomcheck/mogul_results.hpp"

#include <gemmi/cif.hpp>
#include <gemmi/numb.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "orvex_test/temp_folder.hpp"
#include "orvex_test/test_data.hpp"

namespace geomcheck {
namespace {

namespace fs = std::filesystem;

std::string value_text(const std::string& cif_value) { return cif_value.substr(0, cif_value.find('(')); }

// The geometry of the published structure and what the made-up Mogul statistics give for it.
struct Sucrose {
  std::string file;  // mogul.out
  int bonds = 0, bonds_with_stats = 0, angles = 0, torsions = 0;
  double bond_z_sum = 0, bond_z_max = -1, angle_z_sum = 0, angle_z_max = -1;
  std::vector<std::string> worst_bond, worst_angle;
  std::string first_negative_torsion_text;
};

// Z-score of entry i: 0.25 (i mod 7), except every fifth bond, which has no hits. The mean of the
// statistics is the value plus Z standard deviations, so |value - mean| / sd is that Z again.
Sucrose make_mogul_out() {
  gemmi::cif::Document doc = gemmi::cif::read_file(orvex_test::structure_file("sucrose", "cif").string());
  gemmi::cif::Block& cif = doc.blocks.at(0);
  Sucrose s;
  std::ostringstream out;
  out << "MOGUL results written for the test\n\nbond A1 A2 1.0 0 X Y\n";
  const auto stats = [&](double value, double z, double sd) {
    char line[200];
    std::snprintf(line, sizeof line, "STATS %d %.4f %.4f %.4f %.4f %.4f %.4f %.4f\n", 40, value + z * sd, value - 0.1,
                  value + 0.1, value, sd, value + 0.02, value - 0.02);
    return std::string(line);
  };
  int i = 0;
  for (auto row : cif.find("_geom_bond_", {"atom_site_label_1", "atom_site_label_2", "distance"})) {
    const double value = gemmi::cif::as_number(row[2]);
    out << "BOND "
        << "a" << i << "1 a" << i << "2 " << value_text(row[2]) << " x " << row.str(0) << ' ' << row.str(1) << '\n';
    ++s.bonds;
    if (i % 5 == 4) {
      out << "NOHITS\n";
    } else {
      const double z = 0.25 * (i % 7);
      out << stats(value, z, 0.01);
      ++s.bonds_with_stats;
      s.bond_z_sum += z;
      if (z > s.bond_z_max) {
        s.bond_z_max = z;
        s.worst_bond = {row.str(0), row.str(1)};
      }
    }
    ++i;
  }
  i = 0;
  for (auto row : cif.find("_geom_angle", {"_atom_site_label_1", "_atom_site_label_2", "_atom_site_label_3", ""})) {
    const double value = gemmi::cif::as_number(row[3]);
    out << "ANGLE r1,r2,r3," << value_text(row[3]) << " x " << row.str(0) << ' ' << row.str(1) << ' ' << row.str(2)
        << '\n';
    const double z = 0.5 * (i % 5);
    out << stats(value, z, 1.5);
    s.angle_z_sum += z;
    if (z > s.angle_z_max) {
      s.angle_z_max = z;
      s.worst_angle = {row.str(0), row.str(1), row.str(2)};
    }
    ++s.angles;
    ++i;
  }
  for (auto row : cif.find("_geom_torsion", {"_atom_site_label_1", "_atom_site_label_2", "_atom_site_label_3",
                                             "_atom_site_label_4", ""})) {
    const std::string value = value_text(row[4]);
    out << "TORSION t1 t2 t3 t4 " << value << " x " << row.str(0) << ' ' << row.str(1) << ' ' << row.str(2) << ' '
        << row.str(3) << "\nSTATS 30\nDISTRIBUTION 10 0 180 18 x";
    for (int bin = 0; bin < 18; ++bin) out << ' ' << (bin == 6 ? 12 : 0);
    out << '\n';
    if (value[0] == '-' && s.first_negative_torsion_text.empty()) {
      std::string v = value.substr(1);
      s.first_negative_torsion_text = row.str(3) + std::string(5 - row.str(3).size(), ' ') + row.str(2) +
                                      std::string(5 - row.str(2).size(), ' ') + row.str(1) +
                                      std::string(5 - row.str(1).size(), ' ') + row.str(0) +
                                      std::string(5 - row.str(0).size(), ' ') + std::string(8 - v.size(), ' ') + v;
    }
    ++s.torsions;
  }
  s.file = out.str();
  return s;
}

class MogulResultsFile : public ::testing::Test {
 protected:
  std::optional<MogulResults> read(const std::string& text) {
    std::ofstream(folder_ / "mogul.out") << text;
    diagnostics_.str("");
    return read_mogul_out(folder_ / "mogul.out", diagnostics_);
  }
  orvex_test::TempFolder folder_;
  std::ostringstream diagnostics_;
};

TEST_F(MogulResultsFile, SucroseGeometryWithKnownStatistics) {
  const Sucrose s = make_mogul_out();
  ASSERT_GT(s.bonds, 20);
  const auto r = read(s.file);
  ASSERT_TRUE(r);
  // The lower-case "bond" line starts nothing.
  EXPECT_EQ(r->bonds.size(), static_cast<std::size_t>(s.bonds));
  EXPECT_EQ(r->angles.size(), static_cast<std::size_t>(s.angles));
  EXPECT_EQ(r->torsions.size(), static_cast<std::size_t>(s.torsions));
  EXPECT_EQ(r->bond_summary.with_statistics, s.bonds_with_stats);
  EXPECT_NEAR(r->bond_summary.mean, s.bond_z_sum / s.bonds_with_stats, 1e-3);
  EXPECT_NEAR(r->bond_summary.largest, s.bond_z_max, 1e-3);
  EXPECT_NEAR(r->angle_summary.mean, s.angle_z_sum / s.angles, 1e-3);
  EXPECT_NEAR(r->angle_summary.largest, s.angle_z_max, 1e-3);
  std::vector<std::string> worst;
  for (const auto& w : r->bond_summary.worst_labels) worst.emplace_back(w.substr(0, w.find(' ')));
  EXPECT_EQ(worst, s.worst_bond);
  worst.clear();
  for (const auto& w : r->angle_summary.worst_labels) worst.emplace_back(w.substr(0, w.find(' ')));
  EXPECT_EQ(worst, s.worst_angle);

  // The first bond is O1-C1 at 1.4136; the fifth, C1-H1, has no hits.
  EXPECT_EQ(r->bond_texts[0], "O1   C1   1.4136        ");
  EXPECT_EQ(r->bonds[4].word(6), no_hits);
  EXPECT_EQ(r->bonds[0].word(1), "a01     ");
  EXPECT_EQ(r->angles[0].word(3), "r3      ");
  EXPECT_EQ(r->angle_texts[0].size(), 32u);
  // A negative torsion is listed without its sign, its atoms in reverse order.
  const auto negative = std::find_if(r->torsion_texts.begin(), r->torsion_texts.end(), [&](const std::string& t) {
    return t.substr(0, 28) == s.first_negative_torsion_text;
  });
  EXPECT_NE(negative, r->torsion_texts.end()) << s.first_negative_torsion_text;
  EXPECT_EQ(r->torsions[1].word(5), "   54.96");
  EXPECT_EQ(r->torsions[1].word(10), "30      ");
  EXPECT_EQ(r->torsions[1].word(21), "12      ");
  EXPECT_TRUE(diagnostics_.str().empty());
}

TEST_F(MogulResultsFile, SummaryEdgeCases) {
  // Z 1.5 and 2.5: mean 2.0, largest 2.5 with the second bond's labels.
  auto r = read(
      "BOND 1 2 1.50 x C1 C2\nSTATS 10 1.35 1 2 1.4 0.10 1.5 1.3\nBOND 3 4 1.50 x C3 C4\n"
      "STATS 10 1.25 1 2 1.4 0.10 1.5 1.3\n");
  ASSERT_TRUE(r);
  EXPECT_NEAR(r->bond_summary.mean, 2.0, 1e-9);
  EXPECT_NEAR(r->bond_summary.largest, 2.5, 1e-9);
  EXPECT_EQ(r->bond_summary.worst_labels, (std::vector<Word>{"C3      ", "C4      "}));
  EXPECT_EQ(z_text(*z_score("1.50", "1.40", "0.05")), "  2.0000");

  // Without any statistics: mean 0, largest -1.0E10, no worst labels.
  r = read("BOND 1 2 1.50 x C1 C2\nNOHITS\nANGLE 1 2 3 109.5 x C1 C2 C3\nNOHITS\n");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->bond_summary.mean, 0.0);
  EXPECT_EQ(r->bond_summary.largest, -1.0e10);
  EXPECT_TRUE(r->bond_summary.worst_labels.empty());
  EXPECT_EQ(r->angles[0].word(8), no_hits);
}

TEST_F(MogulResultsFile, FaultsEndTheReadingAndKeepWhatCameBefore) {
  struct Case {
    const char* text;
    std::size_t bonds, torsions;
    const char* diagnostic;
    int stopped_at;  // the line named to the user
  };
  const Case cases[] = {
      {"BOND 1 2 1.5 x C1 C2\nNOHITS\nBOND 1 2\nBOND 3 4 1.5 x C3 C4\n", 1, 0, "", 3},
      {"BOND 1 2 1.5 x C1 C2\nSTATS 1 2\nBOND 3 4 1.5 x C3 C4\n", 1, 0, "", 2},
      {"TORSION 1 2 3\n", 0, 0, "fail1\n", 1},
      {"TORSION 1 2 3 4 60 x A B C D", 0, 1, "fail2\n", 1},
      {"TORSION 1 2 3 4 60 x A B C D\nSTATS 5\n", 0, 1, "fail4\n", 2},
      {"TORSION 1 2 3 4 60 x A B C D\nSTATS 5\nDISTRIBUTION 1 2\n", 0, 1, "fail5\n", 3},
      {"TORSION 1 2 3 4 60 x A B C D\nSTATS 5\nOTHER\nBOND 1 2 1.5 x C1 C2\n", 0, 1, "", 3},
      // Text that is no Mogul output at all: nothing read and no fault, an empty result to refuse.
      {"<html>\n\x01\x02garbage\nbond 1 2 1.5 x C1 C2\n", 0, 0, "", 0},
  };
  for (const Case& c : cases) {
    const auto r = read(c.text);
    ASSERT_TRUE(r) << c.text;
    EXPECT_EQ(r->bonds.size(), c.bonds) << c.text;
    EXPECT_EQ(r->torsions.size(), c.torsions) << c.text;
    EXPECT_EQ(diagnostics_.str(), c.diagnostic) << c.text;
    EXPECT_EQ(r->stopped_at, c.stopped_at) << c.text;
    EXPECT_EQ(r->empty(), c.bonds + c.torsions == 0) << c.text;
  }
  EXPECT_FALSE(read_mogul_out(folder_ / "none.out", diagnostics_));
}

TEST_F(MogulResultsFile, ViewScriptOfAnAngle) {
  ASSERT_TRUE(WRITEMOGULFILE(folder_ / "mogul_view.ins", "ANGLE", {"r1", "r2", "r3"}));
  std::ifstream in(folder_ / "mogul_view.ins");
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  EXPECT_EQ(lines, (std::vector<std::string>{"# MOGUL instruction file written by Orvex",
                                             "MOGUL MOLECULE FILE mogul.res", "MOGUL OUTPUT FILE mogul_view.out",
                                             "MOGUL GUI OPEN ", "ANGLE r1      r2      r3      "}));
}

}  // namespace
}  // namespace geomcheck
