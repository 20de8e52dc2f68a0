// E statistics: the instruction file, the Z estimate, the verdict table, the statistics of three
// published structures against an independent normalisation, and the failures that leave no verdict.
#include "orvex/reflections/estats.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>

#include "estats_project_fixture.hpp"
#include "orvex/model/shelx_reader.hpp"
#include "xtalmath/symop.hpp"

namespace orvex {
namespace {

namespace fs = std::filesystem;

TEST(EstatsZ, EstimateFollowsTheVolumePerAtom) {
  struct Case {
    xtalmath::UnitCell cell;
    const char* formula;
    int z_in, z_out;
    const char* why;
  };
  const Case cases[] = {
      // 1000 / 14 / (0.333 x 12 + 12) = 4.47
      {{10, 10, 10, 90, 90, 90}, "C6 H12 O6", 1, 4, "organic: 14 A^3 per atom, H a third"},
      // 1000 / 15 / 5 = 13.3
      {{10, 10, 10, 90, 90, 90}, "Fe2 O3", 1, 13, "inorganic: 15 A^3 per atom"},
      {{10, 10, 10, 90, 90, 90}, "H2", 7, 7, "hydrogen only: unchanged"},
      {{1, 1, 1, 90, 90, 90}, "C6 H12 O6", 7, 7, "no cell: unchanged"},
      // V = 8 x 9 x 10 x sin(100 deg) = 709.1; 709.1 / 15 / 4 = 11.8
      {{8, 9, 10, 90, 100, 90}, "Na Cl O2", 1, 12, "monoclinic volume"},
  };
  for (const Case& c : cases) EXPECT_EQ(estimate_z(c.cell, c.formula, c.z_in), c.z_out) << c.why;
}

TEST(EstatsVerdict, ProbabilityBandsGiveTheLetter) {
  struct Case {
    double p;
    char letter;
    const char* words;
  };
  const Case cases[] = {
      {10, 'a', "strongly indicate the structure is NON-CENTROSYMMETRIC"},
      {20, 'a', "The E-statistics indicate the structure is NON-CENTROSYMMETRIC"},
      {35, 'a', "suggest the structure may be NON-CENTROSYMMETRIC"},
      {50, 'u', "do not clearly indicate  the centricity."},
      {65, 'c', "suggest the structure may be CENTROSYMMETRIC"},
      {80, 'c', "The E-statistics indicate the structure is CENTROSYMMETRIC"},
      {90, 'c', "strongly indicate the structure is CENTROSYMMETRIC"},
  };
  for (const Case& c : cases) {
    std::string line;
    EXPECT_EQ(estats_verdict(c.p, &line), c.letter) << c.p;
    EXPECT_NE(line.find(c.words), std::string::npos) << line;
    EXPECT_EQ(line.rfind("  --->>> ", 0), 0u);
  }
}

StructureModel small_model() {
  StructureModel m;
  m.title = "test structure";
  m.cell = {10, 11, 12, 90, 100, 90};
  m.operator_count = 2;
  m.op(2) = xtalmath::RealSymOp::from_rows({{{-1, 0, 0, 0}, {0, 1, 0, 0.5}, {0, 0, -1, 0.5}}});
  return m;
}

TEST(EstatsInstructions, CardsFollowTheModel) {
  StructureModel m = small_model();
  const char* names[] = {"C", "H", "N", "O", "ZN", "Xe", "La"};
  const int counts[] = {24, 44, 2, 8, 2, 1, 4};
  m.sfac_count = 7;
  for (int t = 0; t < 7; ++t) {
    m.sfac_names[static_cast<std::size_t>(t)] = names[t];
    m.unit_counts[static_cast<std::size_t>(t)] = counts[t];
  }
  const std::string text = estats_instruction_text(m, 7);
  const auto lines = test::text_lines(text);
  ASSERT_EQ(lines.size(), 8u);
  EXPECT_EQ(lines[0].substr(0, 19), "TITL test structure");
  EXPECT_EQ(lines[0].size(), 77u);
  EXPECT_EQ(lines[1], "CELL     10.0000   11.0000   12.0000   90.0000  100.0000   90.0000");
  EXPECT_EQ(lines[2], "CEN");
  EXPECT_EQ(lines[3], "LATT  C");
  EXPECT_EQ(lines[4], "SYMM    X, Y, Z");
  EXPECT_EQ(lines[5], "      -X,1/2+Y,1/2-Z");
  EXPECT_EQ(lines[6], "CONTENTS  C 24 H 44 N 2 O 8 ZN 2 BA 4 ");  // Xe has no stand-in
  EXPECT_EQ(lines[7], "END");

  m.acentric = 1;
  EXPECT_NE(estats_instruction_text(m, 1).find("\nNON\nLATT  P\n"), std::string::npos);
  EXPECT_NE(estats_instruction_text(m, 9).find("\nLATT  P\n"), std::string::npos);

  // Twelve species at most.
  m.sfac_count = 14;
  for (int t = 0; t < 14; ++t) {
    m.sfac_names[static_cast<std::size_t>(t)] = "C";
    m.unit_counts[static_cast<std::size_t>(t)] = t + 1;
  }
  const std::string many = estats_instruction_text(m, 1);
  EXPECT_NE(many.find("C 12 \n"), std::string::npos);
  EXPECT_EQ(many.find("C 13 "), std::string::npos);

  struct Code {
    const char* name;
    const char* code;
  };
  for (const Code& c : {Code{"CL", "CL"}, Code{"Sc", "CA"}, Code{"ga", "ZN"}, Code{"Te", "I"}, Code{"U", "BI"},
                        Code{"Ir", "OS"}, Code{"Ar", ""}, Code{"Q", ""}})
    EXPECT_EQ(estats_species_code(c.name), c.code) << c.name;
}

// ---------------------------------------------------------------------------------------------------
// An independent normalisation: equivalents averaged by the point group, the intensity divided by the
// mean of I/epsilon in shells of 400 reflections in sin(theta)/lambda, no scattering factors involved.

using xtalmath::SymOp;

struct IndependentCase {
  const char* name;
  std::vector<SymOp> group;  // point-group operations, (h, k, l) R
  bool (*absent)(int h, int k, int l);
};

std::array<double, 6> reciprocal_metric(const std::array<double, 6>& cell) {
  const double d = M_PI / 180;
  const double ca = std::cos(cell[3] * d), cb = std::cos(cell[4] * d), cg = std::cos(cell[5] * d);
  const double sa = std::sin(cell[3] * d), sb = std::sin(cell[4] * d), sg = std::sin(cell[5] * d);
  const double v = cell[0] * cell[1] * cell[2] * std::sqrt(1 - ca * ca - cb * cb - cg * cg + 2 * ca * cb * cg);
  const double as = cell[1] * cell[2] * sa / v, bs = cell[0] * cell[2] * sb / v, cs = cell[0] * cell[1] * sg / v;
  const double cas = (cb * cg - ca) / (sb * sg), cbs = (ca * cg - cb) / (sa * sg), cgs = (ca * cb - cg) / (sa * sb);
  return {as * as, bs * bs, cs * cs, 2 * as * bs * cgs, 2 * as * cs * cbs, 2 * bs * cs * cas};
}

double independent_mean_e2_minus_1(const IndependentCase& c, const std::array<double, 6>& cell) {
  std::ifstream in(orvex_test::structure_file(c.name, "hkl"));
  std::map<std::array<int, 3>, std::pair<double, int>> unique;
  std::string line;
  while (std::getline(in, line)) {
    if (line.size() < 28) continue;
    const int h = std::stoi(line.substr(0, 4)), k = std::stoi(line.substr(4, 4)), l = std::stoi(line.substr(8, 4));
    if (h == 0 && k == 0 && l == 0) break;
    if (c.absent(h, k, l)) continue;
    const double intensity = std::stod(line.substr(12, 8));
    std::array<int, 3> best{h, k, l};
    for (const SymOp& m : c.group) best = std::max(best, m.apply_to_hkl({h, k, l}));
    auto& u = unique[best];
    u.first += intensity;
    u.second += 1;
  }
  const auto g = reciprocal_metric(cell);
  struct R {
    double s2, i_eps;
    bool general;
  };
  std::vector<R> data;
  for (const auto& [hkl, sum] : unique) {
    const int h = hkl[0], k = hkl[1], l = hkl[2];
    int eps = 0;
    for (const SymOp& m : c.group)
      if (m.apply_to_hkl(hkl) == hkl) ++eps;
    const double s2 = g[0] * h * h + g[1] * k * k + g[2] * l * l + g[3] * h * k + g[4] * h * l + g[5] * k * l;
    data.push_back({s2, std::max(sum.first / sum.second, 0.0) / eps, h != 0 && k != 0 && l != 0});
  }
  std::sort(data.begin(), data.end(), [](const R& a, const R& b) { return a.s2 < b.s2; });
  double total = 0;
  int n = 0;
  for (std::size_t start = 0; start < data.size(); start += 400) {
    const std::size_t end = std::min(data.size(), start + 400);
    double mean = 0;
    for (std::size_t i = start; i < end; ++i) mean += data[i].i_eps;
    mean /= static_cast<double>(end - start);
    for (std::size_t i = start; i < end; ++i)
      if (data[i].general) {
        total += std::abs(data[i].i_eps / mean - 1);
        ++n;
      }
  }
  return total / n;
}

constexpr SymOp identity{};
constexpr SymOp inversion{{{{-1, 0, 0}, {0, -1, 0}, {0, 0, -1}}}, {}};
constexpr SymOp two_b{{{{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}}}, {}};
constexpr SymOp mirror_b{{{{1, 0, 0}, {0, -1, 0}, {0, 0, 1}}}, {}};

bool none_absent(int, int, int) { return false; }
bool screw_b(int h, int k, int l) { return h == 0 && l == 0 && k % 2 != 0; }
bool screw_b_glide_c(int h, int k, int l) { return screw_b(h, k, l) || (k == 0 && l % 2 != 0); }

class EstatsJob : public test::ProjectFolder {};

struct Published {
  IndependentCase independent;
  double quoted;  // mean |E^2 - 1| of the general reflections quoted for the data
  char verdict;   // what the probability bands give; 0 when not pinned
};

TEST_F(EstatsJob, PublishedStructuresAgainstAnIndependentNormalisation) {
  const Published published[] = {
      {{"sucrose", {identity, two_b}, screw_b}, 0.74, 'a'},
      {{"alert", {identity, inversion}, none_absent}, 0.95, 'c'},
      {{"p21c", {identity, two_b, inversion, mirror_b}, screw_b_glide_c}, 0.88, 0},
  };
  for (const Published& p : published) {
    const std::string name = p.independent.name;
    project(name);
    int mode = 1;
    SXMDLIN(mode);
    const StructureModel model = STRUCTURE_MODEL;
    std::vector<std::string> listing;
    const auto sink = [&listing](std::string_view line) { listing.emplace_back(line); };
    std::vector<EstatsReflection> merged;
    std::string message;
    ASSERT_TRUE(estats_merge(model, path(name + ".hkl"), path("file3.tmp"), sink, merged, message)) << message;
    const auto cards = lines(estats_instruction_text(model, 1));
    const EstatsResult r = estats_statistics(cards, merged, 1, sink, nullptr);
    ASSERT_TRUE(r.ok) << r.failure;

    const double independent = independent_mean_e2_minus_1(p.independent, model.cell.parameters());
    const double computed = r.moments[1][6];
    // The independent normalisation sets negative intensities to zero where the module uses 0.125 sigma,
    // which matters for the weak data of p21c.
    EXPECT_NEAR(computed, independent, 0.07) << name;
    EXPECT_NEAR(computed, p.quoted, 0.02) << name;
    if (p.verdict != 0) {
      EXPECT_EQ(r.verdict, p.verdict) << name << " P = " << r.probability;
    }
    // Whatever the verdict, the listing carries the numbers it came from.
    std::string all;
    for (const auto& l : listing) all += l + "\n";
    EXPECT_NE(all.find(" Wilson plot : B ="), std::string::npos) << name;
    // The criterion line gives the mean |E^2 - 1| of the general reflections (class 2, the hkl column of
    // the table), the value checked against the independent normalisation above, not the all-data one.
    const std::string criterion = "  --->>> Mean |E2 - 1| criterion is ";
    const auto line =
        std::find_if(listing.begin(), listing.end(), [&](const std::string& l) { return l.rfind(criterion, 0) == 0; });
    ASSERT_NE(line, listing.end()) << name;
    EXPECT_EQ(line->substr(criterion.size() + 6), "   ( CEN = 0.968, ACEN = 0.736 )") << name;
    const double shown = std::stod(line->substr(criterion.size(), 6));
    EXPECT_NEAR(shown, independent, 0.07) << name;
    EXPECT_NEAR(shown, computed, 0.0005) << name;
    if (std::abs(r.moments[0][6] - computed) > 0.002) {
      EXPECT_GT(std::abs(shown - r.moments[0][6]), 0.001) << name;
    }
    EXPECT_NE(all.find("Probability that structure is centrosymmetric = "), std::string::npos) << name;
    EXPECT_NE(all.find("RMS deviations from theoretical for N(z) distribution :"), std::string::npos) << name;
    EXPECT_GT(r.wilson_k, 0) << name;
    EXPECT_GT(r.wilson_b, 0) << name;
    if (name == "sucrose") {  // more records than the reflection list holds: all are taken
      EXPECT_NE(all.find("119065 reflections read from file sucrose.hkl"), std::string::npos);
    }
  }
}

TEST_F(EstatsJob, SilentRunLeavesTheVerdictForTheAssignment) {
  project("alert");
  JOB_CONTROL.automatic_run = 1;
  FILE_NAME_TABLE[file_slot::current_reflection_file] = path("elsewhere.hkl");
  int ierr = -1;
  ESTATS(1, ierr);
  EXPECT_EQ(ierr, 0);
  EXPECT_EQ(CRYSTAL_INFO.centricity, 'c');
  EXPECT_LT(CRYSTAL_INFO.e_stat_centric, CRYSTAL_INFO.e_stat_acentric);
  // The automatic run works on the project's .hkl and leaves no scratch or instruction file behind.
  EXPECT_EQ(FILE_NAME_TABLE[file_slot::current_reflection_file], FILE_NAME_TABLE[file_slot::hkl]);
  EXPECT_FALSE(fs::exists(path("e-stats.ins")));
  EXPECT_FALSE(fs::exists(path("file3.tmp")));
  EXPECT_FALSE(fs::exists(path("alert.hks")));
  for (const Box& box : boxes_) ADD_FAILURE() << box;
}

// The crystal data come from whoever answers for the dialog; nobody answering means its values as they
// stand, and a formula that does not read then stops the run instead of asking again.
TEST_F(EstatsJob, WithoutInstructionFileTheCrystalDataComeFromTheWindowsHook) {
  const EstatsWindows saved = estats_windows();
  project("alert");
  fs::remove(path("alert.ins"));
  CRYSTAL_INFO.formula = "C22 H23 N";
  std::vector<std::string> shown;
  estats_windows() = EstatsWindows{};
  estats_windows().crystal_data = [&shown](xtalmath::UnitCell& cell, std::array<double, 6>&, std::string& formula,
                                           int& z) {
    shown.push_back(formula);
    cell = xtalmath::UnitCell(9.7438, 9.9224, 10.984, 64.0859, 78.3544, 63.5035);  // alert.res
    z = 2;
    return 2;
  };
  int ierr = -1;
  ESTATS(1, ierr);
  EXPECT_EQ(ierr, 0);
  EXPECT_EQ(shown, std::vector<std::string>{"C22 H23 N"});
  EXPECT_EQ(CRYSTAL_INFO.centricity, 'c');
  EXPECT_EQ(STRUCTURE_MODEL.unit_counts[0], 44);

  estats_windows() = EstatsWindows{};
  CRYSTAL_INFO.formula = "22";
  CRYSTAL_INFO.centricity = 'a';
  boxes_.clear();
  ESTATS(1, ierr);
  EXPECT_EQ(ierr, 1);
  EXPECT_EQ(CRYSTAL_INFO.centricity, 'a');
  EXPECT_THAT(boxes_, ::testing::ElementsAre(Box{'I', "Error in chemical formula string"}));
  estats_windows() = saved;
}

TEST_F(EstatsJob, NoStatisticsMeansNoVerdict) {
  project("alert", false);
  write("alert.ins", "TITL t\nCELL 0.71073 10 10 10 90 90 90\nLATT 1\nSFAC C\nUNIT 8\nEND\n");
  // A low- and a high-angle reflection only: the shells between them are empty.
  write("alert.hkl",
        "   1   0   0  100.00    1.00\n   1   1   0  100.00    1.00\n  12  12  12  100.00    1.00\n"
        "   0   0   0    0.00    0.00\n");
  CRYSTAL_INFO.centricity = 'c';
  CRYSTAL_INFO.e_stat_acentric = 0.5;
  int ierr = 0;
  ESTATS(1, ierr);
  EXPECT_EQ(ierr, 1);
  EXPECT_EQ(CRYSTAL_INFO.centricity, 'u');
  EXPECT_EQ(CRYSTAL_INFO.e_stat_acentric, 1.0);
  ASSERT_FALSE(boxes_.empty());
  EXPECT_NE(boxes_.back().text.find("Failure in ESUM. Probably the data-set is incomplete"), std::string::npos);
}

// An instruction file the reader refuses, or one without a cell, gives no statistics: the statistics of what
// was read before the fault, or on a stand-in cell, would pass for the structure's. The box names the file,
// the line and what is wrong.
TEST_F(EstatsJob, AnInstructionFileThatCannotBeReadStopsTheRun) {
  struct Case {
    const char* what;
    const char* cell;
    const char* said;
  } cases[] = {
      {"wavelength 0", "CELL 0 9.7438 9.9224 10.984 64.0859 78.3544 63.5035",
       "The wavelength 0 A on the CELL card of alert.ins (line 2) is not above 0 A"},
      {"cell edge no number", "CELL 0.71073 nan 9.9224 10.984 64.0859 78.3544 63.5035",
       "The CELL card of alert.ins (line 2) gives no cell (a cell edge that is no finite number: a = nan)"},
      {"no CELL card", "ZERR 4 0.001 0.001 0.001 0.01 0.01 0.01",
       "alert.ins has no CELL card:%nlthe cell is missing, and the E-statistics run needs it."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    project("alert");
    write("alert.ins", std::string("TITL alert\n") + c.cell + "\nLATT 1\nSFAC C H N\nUNIT 44 46 2\nEND\n");
    CRYSTAL_INFO.centricity = 'u';
    boxes_.clear();
    int ierr = 0;
    ESTATS(1, ierr);
    EXPECT_EQ(ierr, 1);
    EXPECT_EQ(CRYSTAL_INFO.centricity, 'u');
    EXPECT_TRUE(boxes_.contains(c.said)) << boxes_;
    EXPECT_FALSE(fs::exists(path("e-stats.ins")));
  }
}

TEST(EstatsCards, BadCardStopsTheStatistics) {
  const std::vector<EstatsReflection> data{{1, 0, 0, 100, 1}};
  for (const char* bad : {"CELL 10 10 10 90 90", "CELL 10 10 10 90 90 90 #", "LATT Q"}) {
    const std::vector<std::string> cards{"TITL x", bad, "SYMM X,Y,Z", "CONTENTS C 8", "END"};
    std::vector<std::string> listing;
    const EstatsResult r = estats_statistics(
        cards, data, 1, [&](std::string_view l) { listing.emplace_back(l); }, nullptr);
    EXPECT_FALSE(r.ok) << bad;
    EXPECT_NE(r.failure.find("Error in the instruction file"), std::string::npos) << bad;
    if (std::string(bad).rfind("CELL", 0) == 0) {
      ASSERT_FALSE(listing.empty());
      EXPECT_EQ(listing.front().rfind(" :: Error in line     CELL", 0), 0u) << listing.front();
    }
  }
}

TEST(EstatsCards, TwelveSpeciesAreRead) {
  std::vector<EstatsReflection> data;
  for (int h = 1; h <= 12; ++h)
    for (int k = 0; k <= 12; ++k)
      for (int l = 0; l <= 12; ++l) data.push_back({h, k, l, 100.0 + (h * 7 + k * 3 + l) % 50, 1.0});
  std::string contents = "CONTENTS";
  for (const char* e : {"C", "H", "N", "O", "S", "P", "CL", "BR", "FE", "CU", "ZN", "NA"})
    contents += std::string(" ") + e + " 4";
  std::vector<std::string> cards{"TITL x", "CELL 10 10 10 90 90 90", "NON", "LATT P", "SYMM X,Y,Z", contents, "END"};
  EXPECT_TRUE(estats_statistics(cards, data, 1, nullptr, nullptr).ok);
  cards[5] += " K 4";
  const EstatsResult r = estats_statistics(cards, data, 1, nullptr, nullptr);
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.failure.find("more than 12 species"), std::string::npos);
}

// A million reflections and more: the E distribution's counts take wider columns, all three rows alike,
// rather than show asterisks.
TEST(EstatsCards, CountsOfAMillionWidenTheDistributionTable) {
  std::vector<EstatsReflection> data;
  std::mt19937 random(85);
  std::exponential_distribution<double> wilson(1.0 / 1000);
  // Nearly all E values exceed 0.1: the first count of the table passes a million.
  constexpr std::size_t count = 1030000;
  for (int h = 0; h <= 70 && data.size() < count; ++h)
    for (int k = -70; k <= 70 && data.size() < count; ++k)
      for (int l = -70; l <= 70 && data.size() < count; ++l)
        if (h > 0 || k > 0 || (k == 0 && l > 0)) data.push_back({h, k, l, wilson(random), 1.0});
  ASSERT_EQ(data.size(), count);
  const std::vector<std::string> cards{"TITL x",     "CELL 40 40 40 90 90 90", "NON", "LATT P",
                                       "SYMM X,Y,Z", "CONTENTS C 2000",        "END"};
  std::vector<std::string> listing;
  const EstatsResult r = estats_statistics(
      cards, data, 0, [&](std::string_view l) { listing.emplace_back(l); }, nullptr);
  ASSERT_TRUE(r.ok) << r.failure;
  const auto row =
      std::find_if(listing.begin(), listing.end(), [](const std::string& l) { return l.rfind("  No. ", 0) == 0; });
  ASSERT_NE(row, listing.end());
  ASSERT_NE(row, listing.begin());
  EXPECT_EQ(row->find('*'), std::string::npos) << *row;
  // Eight wide, a blank before seven digits: the E limits above and the shares below stand over and under
  // their counts.
  EXPECT_EQ(row->size(), (row - 1)->size());
  EXPECT_EQ(row->size(), (row + 1)->size());
  EXPECT_EQ(row->size(), 6 + 25 * 8u);
  EXPECT_EQ((*row)[6], ' ') << *row;
  EXPECT_GT(std::stol(row->substr(6, 8)), 999999) << *row;
}

TEST(EstatsCards, EpsilonAndMultiplicityInP2overC) {
  // In P2/c the h0l reflections have eps 2 and m 1, the general ones eps 1 and m 2: with a flat Wilson
  // curve the general and h0l zone means of E^2 both come to 1 only when eps and m are right.
  const std::vector<std::string> cards{"TITL x",           "CELL 10 10 10 90 90 90", "CEN", "LATT P", "SYMM X,Y,Z",
                                       "      -X,Y,1/2-Z", "CONTENTS C 100",         "END"};
  std::vector<EstatsReflection> data;
  for (int h = 0; h <= 12; ++h)
    for (int k = 0; k <= 12; ++k)
      for (int l = -12; l <= 12; ++l) {
        if ((h == 0 && k == 0 && l == 0) || (h == 0 && l < 0) || (k == 0 && l % 2 != 0)) continue;
        data.push_back({h, k, l, 1000.0 * (k == 0 ? 2 : 1), 1.0});
      }
  const EstatsResult r = estats_statistics(cards, data, 1, nullptr, nullptr);
  ASSERT_TRUE(r.ok) << r.failure;
  EXPECT_EQ(r.symmetry_class, 2);
  EXPECT_NEAR(r.moments[3][1], r.moments[1][1], 0.15);  // h0l zone against general reflections
}

}  // namespace
}  // namespace orvex
