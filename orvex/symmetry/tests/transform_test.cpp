// The model-and-data transformation on a published P21/c structure and a C-centred cell: bond lengths,
// displacement tensors, systematic absences, cell uncertainties and the refusals.
#include "orvex/symmetry/transform.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <numbers>
#include <sstream>

#include "orvex/model/element_table.hpp"
#include "orvex/model/model_load.hpp"
#include "orvex/model/shelx_reader.hpp"
#include "orvex_test/message_boxes.hpp"
#include "orvex_test/read_only.hpp"
#include "shelx_card_group.hpp"
#include "transform_listing.hpp"
#include "orvex/model/spacegroups.hpp"
#include "orvex/reflections/hkl_records.hpp"
#include "orvex/symmetry/hklf_reading.hpp"
#include "orvex_test/hklf_variants.hpp"
#include "orvex_test/temp_folder.hpp"
#include "orvex_test/test_data.hpp"
#include "xtalmath/matrix.hpp"
#include "xtalmath/text.hpp"

namespace orvex {
namespace {

namespace fs = std::filesystem;
using xtalmath::Mat3;

// A matrix as one writes it, row by row.
constexpr auto rows = &Mat3::from_rows;

// The metric tensor of a cell, worked out here from the textbook formula.
Mat3 metric(const std::array<double, 6>& p) {
  const double d = std::numbers::pi / 180.0;
  const double ca = std::cos(p[3] * d), cb = std::cos(p[4] * d), cg = std::cos(p[5] * d);
  return {p[0] * p[0],      p[0] * p[1] * cg, p[0] * p[2] * cb, p[0] * p[1] * cg, p[1] * p[1],
          p[1] * p[2] * ca, p[0] * p[2] * cb, p[1] * p[2] * ca, p[2] * p[2]};
}

// The cell in the axes M by the textbook route, G' = M G M^T.
std::array<double, 6> cell_after(const std::array<double, 6>& p, const Mat3& m) {
  const Mat3 g = metric(p);
  double gn[3][3]{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k)
        for (int l = 0; l < 3; ++l) gn[i][j] += m(i + 1, k + 1) * g(k + 1, l + 1) * m(j + 1, l + 1);
  const double a = std::sqrt(gn[0][0]), b = std::sqrt(gn[1][1]), c = std::sqrt(gn[2][2]);
  const double r = 180.0 / std::numbers::pi;
  return {
      a, b, c, std::acos(gn[1][2] / (b * c)) * r, std::acos(gn[0][2] / (a * c)) * r, std::acos(gn[0][1] / (a * b)) * r};
}

struct Atom {
  std::string label;
  std::array<double, 3> x;
  std::array<double, 6> u;
};
struct Model {
  std::array<double, 6> cell;
  std::vector<Atom> atoms;
};

Model read_model(const fs::path& ins) {
  int mode = 1;
  load_shelx_model(mode, ShelxFiles{ins, {}, {}});
  Model m;
  m.cell = STRUCTURE_MODEL.cell.parameters();
  for (int i = 0; i < STRUCTURE_MODEL.atom_count; ++i) {
    const auto k = static_cast<std::size_t>(i);
    m.atoms.push_back({STRUCTURE_MODEL.labels[k], STRUCTURE_MODEL.xyz[k], STRUCTURE_MODEL.u[k]});
  }
  return m;
}

double distance(const std::array<double, 6>& cell, const std::array<double, 3>& x1, const std::array<double, 3>& x2) {
  const Mat3 g = metric(cell);
  const std::array<double, 3> d{x2[0] - x1[0], x2[1] - x1[1], x2[2] - x1[2]};
  double s = 0;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) s += d[static_cast<std::size_t>(i)] * g(i + 1, j + 1) * d[static_cast<std::size_t>(j)];
  return std::sqrt(s);
}

// Every bond (below 2.0 Å within the listed atoms), by label pair.
std::map<std::pair<std::string, std::string>, double> bonds(const Model& m) {
  std::map<std::pair<std::string, std::string>, double> b;
  for (std::size_t i = 0; i < m.atoms.size(); ++i)
    for (std::size_t j = i + 1; j < m.atoms.size(); ++j) {
      const double d = distance(m.cell, m.atoms[i].x, m.atoms[j].x);
      if (d < 2.0) b[{m.atoms[i].label + "#" + std::to_string(i), m.atoms[j].label + "#" + std::to_string(j)}] = d;
    }
  return b;
}

// Ueq = 1/3 sum U_ij a*_i a*_j (a_i . a_j), from the cell alone.
double u_equivalent(const std::array<double, 6>& cell, const std::array<double, 6>& u) {
  const xtalmath::UnitCell c(cell);
  const Mat3 g = metric(cell);
  const auto& r = c.reciprocal_lengths();
  const double um[3][3] = {{u[0], u[5], u[4]}, {u[5], u[1], u[3]}, {u[4], u[3], u[2]}};
  double s = 0;
  for (std::size_t i = 0; i < 3; ++i)
    for (std::size_t j = 0; j < 3; ++j)
      s += um[i][j] * r[i] * r[j] * g(static_cast<int>(i) + 1, static_cast<int>(j) + 1);
  return s / 3.0;
}

std::vector<std::string> file_lines(const fs::path& p) {
  std::vector<std::string> lines;
  std::ifstream in(p);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

bool listing_has(const TransformResult& r, std::string_view text) {
  for (const std::string& l : r.listing)
    if (l.find(text) != std::string::npos) return true;
  return false;
}

using transform_test::listed;
using transform_test::says;

std::vector<std::string> split(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

class TransformProject : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_EQ(load_sginfo(orvex_test::data_file("sginfo.dat").string(), SPACEGROUP_TABLE), SginfoStatus::ok);
    READPROPERTIESFILE(orvex_test::data_dir().string());
  }
  void TearDown() override { STRUCTURE_MODEL.reset(); }

  TransformFiles files_in(const fs::path& folder, const fs::path& ins, const fs::path& hkl) const {
    return TransformFiles{ins, {}, hkl, folder};
  }
  const orvex_test::TempFolder scratch_{"orvex-transform"};
  orvex_test::MessageBoxes boxes_{0};
};

// The mean I/sigma of the reflections in a class, from a file.
struct ClassMean {
  double sum = 0;
  long count = 0;
  double mean() const { return count > 0 ? sum / static_cast<double>(count) : 0; }
};
template <class Pred>
ClassMean class_mean(const fs::path& hkl, Pred in_class) {
  ClassMean m;
  HklRecordReader in(hkl);
  for (HklRecord r; in.next(r) == HklLine::record;) {
    if (in_class(r.h, r.k, r.l)) {
      m.sum += r.intensity / std::max(r.sigma, 0.001);
      ++m.count;
    }
  }
  return m;
}

TEST_F(TransformProject, P21cToP21nAndBackKeepsBondsAdpsAndAbsences) {
  const fs::path project = scratch_ / "project";
  const fs::path step1 = scratch_ / "step1";
  const fs::path step2 = scratch_ / "step2";
  for (const fs::path& p : {project, step1, step2}) fs::create_directories(p);
  fs::copy_file(orvex_test::structure_file("p21c", "res"), project / "p21c.ins");
  fs::copy_file(orvex_test::structure_file("p21c", "hkl"), project / "p21c.hkl");

  // a' = a, b' = b, c' = a + c turns the c glide into an n glide.
  TransformChoice to_n;
  to_n.m = rows({1, 0, 0, 0, 1, 0, 1, 0, 1});
  to_n.space_group = "P 1 21/n 1";
  const TransformResult r1 = transform_project(to_n, files_in(step1, project / "p21c.ins", project / "p21c.hkl"));
  ASSERT_FALSE(r1.refused);
  ASSERT_TRUE(r1.ins_written && r1.hkl_written);
  EXPECT_FALSE(r1.nonfit_written);
  EXPECT_TRUE(listing_has(r1, " Transformed data written to file(s) new.ins  new.hkl"));

  TransformChoice to_c;
  to_c.m = rows({1, 0, 0, 0, 1, 0, -1, 0, 1});
  to_c.space_group = "P 1 21/c 1";
  const TransformResult r2 = transform_project(to_c, files_in(step2, step1 / "new.ins", step1 / "new.hkl"));
  ASSERT_FALSE(r2.refused);

  const Model original = read_model(project / "p21c.ins");
  const Model n_setting = read_model(step1 / "new.ins");
  const Model back = read_model(step2 / "new.ins");
  ASSERT_EQ(original.atoms.size(), n_setting.atoms.size());
  ASSERT_EQ(original.atoms.size(), back.atoms.size());
  ASSERT_GT(original.atoms.size(), 50u);

  // Every bond of the model keeps its length in the new setting and after the way back.
  const auto b0 = bonds(original), b1 = bonds(n_setting), b2 = bonds(back);
  ASSERT_GT(b0.size(), 40u);
  EXPECT_EQ(b0.size(), b1.size());
  for (const auto& [pair, d] : b0) {
    ASSERT_TRUE(b1.contains(pair)) << pair.first << "-" << pair.second;
    EXPECT_NEAR(b1.at(pair), d, 0.001) << pair.first << "-" << pair.second;
    ASSERT_TRUE(b2.contains(pair));
    EXPECT_NEAR(b2.at(pair), d, 0.001);
  }
  // Each atom comes back where it was, and the equivalent isotropic U of each anisotropic atom holds.
  for (std::size_t i = 0; i < original.atoms.size(); ++i) {
    EXPECT_EQ(original.atoms[i].label, back.atoms[i].label);
    for (std::size_t k = 0; k < 3; ++k)
      EXPECT_NEAR(back.atoms[i].x[k], original.atoms[i].x[k], 2e-5) << original.atoms[i].label;
    const auto& u = original.atoms[i].u;
    if (std::abs(u[1]) + std::abs(u[2]) > 1e-6) {
      EXPECT_NEAR(u_equivalent(n_setting.cell, n_setting.atoms[i].u), u_equivalent(original.cell, u), 2e-5)
          << original.atoms[i].label;
      for (std::size_t k = 0; k < 6; ++k) EXPECT_NEAR(back.atoms[i].u[k], u[k], 2e-5) << original.atoms[i].label;
    }
  }
  // The cell comes back.
  for (std::size_t k = 0; k < 6; ++k) EXPECT_NEAR(back.cell[k], original.cell[k], 1e-3);

  // The cards of the new group replace the old ones; instructions the program does not know pass unchanged.
  const std::vector<std::string> ins = file_lines(step1 / "new.ins");
  auto count = [&](std::string_view head) {
    return std::count_if(ins.begin(), ins.end(), [&](const std::string& l) { return l.starts_with(head); });
  };
  EXPECT_EQ(count("LATT"), 1);
  EXPECT_EQ(count("SYMM"), 1);
  EXPECT_EQ(count("RIGU_CCF3 O1 > F9"), 1);
  EXPECT_EQ(count("fmap 2"), 1);
  EXPECT_EQ(count("REM  transformed to space group : P 1 21/n 1"), 1);

  // With no group chosen the model's own cards are carried into the new axes: P21/n again.
  const fs::path step3 = scratch_ / "step3";
  fs::create_directories(step3);
  TransformChoice own = to_n;
  own.space_group.clear();
  ASSERT_FALSE(transform_project(own, files_in(step3, project / "p21c.ins", project / "p21c.hkl")).refused);
  std::vector<std::string> own_cards;
  for (const std::string& l : file_lines(step3 / "new.ins"))
    if (l.starts_with("LATT") || l.starts_with("SYMM")) own_cards.push_back(l);
  EXPECT_EQ(group_of_cards(own_cards), gemmi::find_spacegroup_by_name("P 1 21/n 1")->operations().all_ops_sorted());

  // The same reflections stay absent: 0k0 with k odd, and h0l now with h + l odd (the n glide).
  const fs::path new_hkl = step1 / "new.hkl";
  const ClassMean absent_0k0 = class_mean(new_hkl, [](int h, int k, int l) { return h == 0 && l == 0 && k % 2 != 0; });
  const ClassMean absent_h0l = class_mean(new_hkl, [](int h, int k, int l) { return k == 0 && (h + l) % 2 != 0; });
  const ClassMean present_h0l = class_mean(new_hkl, [](int h, int k, int l) { return k == 0 && (h + l) % 2 == 0; });
  const ClassMean old_absent_h0l =
      class_mean(project / "p21c.hkl", [](int h, int k, int l) { return k == 0 && l % 2 != 0; });
  ASSERT_GT(absent_0k0.count, 5);
  ASSERT_GT(absent_h0l.count, 100);
  EXPECT_EQ(absent_h0l.count, old_absent_h0l.count);
  EXPECT_LT(absent_0k0.mean(), 3.0);
  EXPECT_LT(absent_h0l.mean(), 3.0);
  EXPECT_GT(present_h0l.mean(), 10.0);
  // And the way back gives the original records.
  EXPECT_EQ(file_lines(step2 / "new.hkl").size(), file_lines(project / "p21c.hkl").size());
}

// A C-centred cell to its primitive cell: the reflections with h + k odd have no whole indices there.
// The records of a reflection file up to its end record: indices and the 16 columns of I and sigma.
std::vector<std::string> hkl_records(const fs::path& hkl) {
  std::vector<std::string> out;
  for (const std::string& line : file_lines(hkl)) {
    if (line.size() < 28) continue;
    if (line.substr(0, 12) == "   0   0   0") break;
    out.push_back(line.substr(0, 28));
  }
  return out;
}

// Sucrose's data written as the diffractometer's k, h, -l, with the card that takes them to the model's axes
// (HKLF 4 1 0 1 0 1 0 0 0 0 -1), transformed to the C-centred cell a + b, -a + b, c: new.hkl holds the records
// that the same transformation gives the published file (each h + k, -h + k, l, worked out here), and new.ins's
// card reads it as it stands (the raw indices were transformed and the card kept: 1,976 of the first 2,000
// records differed). A card that takes the records past the limiting sphere (tens), between the lattice points
// (halves, measured records) or is no card (nan) is refused, and nothing is written.
TEST_F(TransformProject, AnHklfMatrixCardGoesWithTheTransformation) {
  const fs::path plain = scratch_ / "plain", carded = scratch_ / "carded";
  for (const fs::path& p : {plain, carded}) fs::create_directories(p);
  const std::string res = orvex_test::read_file(orvex_test::structure_file("sucrose", "res"));
  const fs::path published_hkl = orvex_test::structure_file("sucrose", "hkl");
  std::ofstream(plain / "sucrose.ins") << res;
  fs::copy_file(published_hkl, plain / "sucrose.hkl");
  std::string swapped;
  std::vector<std::string> wanted;
  for (const std::string& line : file_lines(published_hkl)) {
    if (line.size() < 28) continue;
    const int h = std::stoi(line.substr(0, 4)), k = std::stoi(line.substr(4, 4)), l = std::stoi(line.substr(8, 4));
    char index[40];
    std::snprintf(index, sizeof index, "%4d%4d%4d", k, h, -l);
    swapped += index + line.substr(12) + "\n";
    if (h == 0 && k == 0 && l == 0) break;
    std::snprintf(index, sizeof index, "%4d%4d%4d", h + k, -h + k, l);
    wanted.push_back(index + line.substr(12, 16));
  }
  std::ofstream(carded / "sucrose.hkl") << swapped;
  TransformChoice to_c;
  to_c.m = rows({1, 1, 0, -1, 1, 0, 0, 0, 1});
  const TransformResult p = transform_project(to_c, files_in(plain, plain / "sucrose.ins", plain / "sucrose.hkl"));
  ASSERT_FALSE(p.refused) << listed(p);
  EXPECT_EQ(hkl_records(plain / "new.hkl"), wanted);

  for (const char* card : {"HKLF 4 1 0 1 0 1 0 0 0 0 -1", "HKLF 4 1 0 1 0 =\n 1 0 0 0 0 -1 ! k, h, -l"}) {
    SCOPED_TRACE(card);
    std::ofstream(carded / "sucrose.ins") << orvex_test::with_hklf_card(res, card);
    const TransformResult r = transform_project(to_c, files_in(carded, carded / "sucrose.ins", carded / "sucrose.hkl"));
    ASSERT_FALSE(r.refused) << listed(r);
    EXPECT_EQ(hkl_records(carded / "new.hkl"), wanted);
    const std::vector<std::string> ins = file_lines(carded / "new.ins");
    EXPECT_NE(std::find(ins.begin(), ins.end(), "HKLF 4 1"), ins.end()) << orvex_test::read_file(carded / "new.ins");
    EXPECT_EQ(hklf_card_of_file(carded / "new.ins").card.settings.matrix, xtalmath::Mat3::identity());
    // The rest of new.ins is the plain project's.
    EXPECT_EQ(orvex_test::read_file(carded / "new.ins"),
              orvex_test::with_hklf_card(orvex_test::read_file(plain / "new.ins"), "HKLF 4 1"));
  }

  for (const auto& [card, said] : {std::pair<const char*, const char*>{"HKLF 4 1 10 0 0 0 10 0 0 0 10",
                                                                       "Check wavelength !! -  impossible theta for d"},
                                   {"HKLF 4 1 0.5 0 0 0 1 0 0 0 1", "the matrix does not fit these"},
                                   {"HKLF 4 1 nan 0 0 0 1 0 0 0 1", "nan is not a number"}}) {
    SCOPED_TRACE(card);
    const fs::path folder = scratch_ / "refused";
    fs::remove_all(folder);
    fs::create_directories(folder);
    std::ofstream(folder / "sucrose.ins") << orvex_test::with_hklf_card(res, card);
    fs::copy_file(published_hkl, folder / "sucrose.hkl");
    const TransformResult r = transform_project(to_c, files_in(folder, folder / "sucrose.ins", folder / "sucrose.hkl"));
    EXPECT_TRUE(r.refused);
    EXPECT_TRUE(listing_has(r, said)) << listed(r);
    EXPECT_FALSE(fs::exists(folder / "new.ins"));
    EXPECT_FALSE(fs::exists(folder / "new.hkl"));
  }
}

TEST_F(TransformProject, CentredToPrimitiveSendsNonfittingReflectionsToNonfit) {
  const fs::path ins = scratch_.write("c2c.ins",
                                      "TITL c2c\n"
                                      "CELL 0.71073 12.000 8.000 10.000 90 105.0 90\n"
                                      "ZERR 4 0.002 0.001 0.003 0 0.02 0\n"
                                      "LATT 7\n"
                                      "SYMM -X,Y,0.5-Z\n"
                                      "SFAC C O\n"
                                      "UNIT 16 8\n"
                                      "OMIT 1 1 0\n"
                                      "OMIT 1 0 0\n"
                                      "OMIT -3 50\n"
                                      "C1 1 0.10000 0.20000 0.30000 11.00000 0.05\n"
                                      "O1 2 0.20000 0.25000 0.35000 11.00000 0.02 0.03 0.04 0.001 0.002 0.003\n"
                                      "HKLF 4\n"
                                      "END\n");
  std::string hkl;
  int odd = 0;
  double odd_i = 0;
  for (int h = -3; h <= 3; ++h)
    for (int k = 0; k <= 3; ++k)
      for (int l = 0; l <= 2; ++l) {
        if (h == 0 && k == 0 && l == 0) continue;  // the end record, which closes the data
        const bool fits = (h + k) % 2 == 0;
        const double i = fits ? 100.0 + h + k + l : 4.0;
        if (!fits) {
          ++odd;
          odd_i += i;
        }
        char line[80];
        std::snprintf(line, sizeof line, "%4d%4d%4d%8.2f%8.2f\n", h, k, l, i, 2.0);
        hkl += line;
      }
  hkl += "   0   0   0    0.00    0.00\n";
  const fs::path hkl_file = scratch_.write("c2c.hkl", hkl);

  // An orientation matrix of this cell (columns a*, b*, c* in the diffractometer frame).
  const xtalmath::UnitCell old_cell(12.0, 8.0, 10.0, 90, 105, 90);
  const xtalmath::Mat3& f = old_cell.fractionalisation(xtalmath::Axes::a_along_x);
  std::string omx = "   0.71073\n";
  for (int i = 1; i <= 3; ++i) {
    char row[64];
    std::snprintf(row, sizeof row, "%12.6f%12.6f%12.6f\n", xtalmath::el(f, 1, i), xtalmath::el(f, 2, i),
                  xtalmath::el(f, 3, i));
    omx += row;
  }
  TransformFiles files = files_in(scratch_.path(), ins, hkl_file);
  files.omx = scratch_.write("c2c.omx", omx);

  TransformChoice choice;
  choice.m = rows({0.5, 0.5, 0, 0.5, -0.5, 0, 0, 0, -1});
  const TransformResult r = transform_project(choice, files);
  ASSERT_FALSE(r.refused);
  // The new orientation matrix describes the new cell.
  ASSERT_TRUE(r.omx_written);
  EXPECT_TRUE(listing_has(r, "new.ins  new.hkl  NEW.OMX"));
  double wavelength = 0;
  xtalmath::Mat3 ub{};
  READ_OMXFILE(scratch_ / "NEW.OMX", wavelength, ub);
  const xtalmath::UnitCell omx_cell = xtalmath::cell_from_ub(ub);
  EXPECT_NEAR(wavelength, 0.71073, 1e-6);
  EXPECT_TRUE(r.nonfit_written);
  EXPECT_EQ(file_lines(scratch_ / "nonfit.hkl").size(), static_cast<std::size_t>(odd));
  EXPECT_TRUE(listing_has(r, " WARNING - transform results in non-integral indices !!"));
  EXPECT_TRUE(listing_has(r, " Number of reflections written to nonfit.hkl = " +
                                 std::to_string(odd).insert(0, 6 - std::to_string(odd).size(), ' ')));
  char mean[64];
  std::snprintf(mean, sizeof mean, "<I> = %10.2f", odd_i / odd);
  EXPECT_TRUE(listing_has(r, mean)) << mean;
  // Without a group chosen, the model's own group is carried over: C2/c becomes P-1 with its twofold axis
  // along the new c, as gemmi's table has C 1 2/c 1 in these axes.
  const std::vector<std::string> new_ins = file_lines(scratch_ / "new.ins");
  std::vector<std::string> cards;
  for (const std::string& l : new_ins)
    if (l.starts_with("LATT") || l.starts_with("SYMM")) cards.push_back(l);
  const gemmi::GroupOps c2c = gemmi::find_spacegroup_by_name("C 1 2/c 1")->operations();
  // The new axes as columns in the old ones (the transpose of M), the operator that gemmi changes back by.
  const gemmi::Op cob = gemmi::parse_triplet("x/2+y/2,x/2-y/2,-z");
  gemmi::GroupOps primitive = c2c;
  primitive.change_basis_backward(cob);
  EXPECT_EQ(group_of_cards(cards), primitive.all_ops_sorted());
  EXPECT_EQ(cards.front(), "LATT   1");
  // Fitting records plus the end record, each with whole indices.
  const std::vector<std::string> fitting = file_lines(scratch_ / "new.hkl");
  EXPECT_EQ(fitting.size(), static_cast<std::size_t>(7 * 4 * 3 - 1 - odd + 1));
  // The primitive cell holds half the volume.
  const Model m = read_model(scratch_ / "new.ins");
  const double old_volume = old_cell.volume();
  EXPECT_NEAR(xtalmath::UnitCell(m.cell).volume(), old_volume / 2, 0.05);
  for (std::size_t k = 0; k < 6; ++k) EXPECT_NEAR(omx_cell.parameters()[k], m.cell[k], k < 3 ? 1e-3 : 0.02) << k;
  // OMIT 1 1 0 becomes 1 0 0; OMIT 1 0 0 (h + k odd) and the two-field card go; the one-line
  // anisotropic atom does not swallow the HKLF line after it.
  const std::vector<std::string> ins_out = file_lines(scratch_ / "new.ins");
  EXPECT_NE(std::find(ins_out.begin(), ins_out.end(), "OMIT     1   0   0"), ins_out.end());
  EXPECT_EQ(std::count_if(ins_out.begin(), ins_out.end(), [](const std::string& l) { return l.starts_with("OMIT"); }),
            1);
  EXPECT_EQ(ins_out.back(), "HKLF 4");
  ASSERT_EQ(m.atoms.size(), 2u);
  EXPECT_NEAR(u_equivalent(m.cell, m.atoms[1].u),
              u_equivalent({12.0, 8.0, 10.0, 90, 105, 90}, {0.02, 0.03, 0.04, 0.001, 0.002, 0.003}), 2e-5);
}

// The new group's cards find their place also in a file without ZERR (before SFAC) or without both. The model
// with atoms is of the chosen group, as a chosen group must be.
TEST_F(TransformProject, TheNewGroupsCardsReplaceTheOldOnesWhereverTheFileAllows) {
  struct Case {
    const char* ins;
    const char* before;  // the card that follows the group's block
  };
  const Case cases[] = {
      {"TITL a\nCELL 0.71073 5 6 7 90 100 90\nlatt 1\nsymm -x,1/2+y,1/2-z\nSFAC C\nUNIT 4\nC1 1 0.1 0.2 0.3 11 "
       "0.05\nHKLF 4\n",
       "SFAC"},
      {"TITL b\nCELL 0.71073 5 6 7 90 100 90\nLATT 1\nUNIT 4\nHKLF 4\n", "UNIT"},
  };
  for (const Case& c : cases) {
    const fs::path ins = scratch_.write("g.ins", c.ins);
    TransformChoice choice;
    choice.space_group = "P 1 21/c 1";
    ASSERT_FALSE(transform_project(choice, files_in(scratch_.path(), ins, scratch_ / "none.hkl")).refused);
    const std::vector<std::string> lines = file_lines(scratch_ / "new.ins");
    const auto latt = std::find_if(lines.begin(), lines.end(),
                                   [](const std::string& l) { return xtalmath::starts_with_nocase(l, "LATT"); });
    ASSERT_NE(latt, lines.end()) << [&] {
      std::string t;
      for (auto& l : lines) t += l + '\n';
      return t;
    }();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return xtalmath::starts_with_nocase(l, "LATT"); }),
              1);
    EXPECT_EQ(split(*latt), (std::vector<std::string>{"LATT", "1"}));
    EXPECT_TRUE(std::next(latt, 2)->starts_with(c.before)) << *std::next(latt, 2);
  }
}

// A matrix that no change of axes has (mistyped, or beyond what the files' fields hold) is refused with a
// message naming why, and nothing is written; a real one of the same kind passes.
TEST_F(TransformProject, ImpossibleMatricesAreRefusedAndWriteNothing) {
  const fs::path ins = scratch_.write(
      "p.ins", "TITL p\nCELL 0.71073 5 6 7 90 90 90\nSFAC C\nUNIT 2\nC1 1 0.1 0.2 0.3 11 0.05\nHKLF 4\n");
  const fs::path hkl = scratch_.write("p.hkl", "   1   0   0  100.00    2.00\n   0   0   0    0.00    0.00\n");
  struct Case {
    Mat3 m;
    const char* why;  // part of the message; nullptr: accepted, new.ins and new.hkl written
  };
  const double nan = std::nan("");
  const Case cases[] = {
      {rows({1, 0, 0, 0, 1, 0, 1, 1, 0.0000001}), "singular"},
      {rows({1e30, 0, 0, 0, -1e30, 0, 0, 0, 1e30}), "has an element of 1e+30,"},
      {rows({1, 0, 0, 0, 1, 0, 0, 0, 21}), "has an element of 21,"},
      {rows({nan, 0, 0, 0, 1, 0, 0, 0, 1}), "that is not a number"},
      {rows({5, 0, 0, 0, 5, 0, 0, 0, 5}), "the determinant 125:"},
      {rows({0.2, 0, 0, 0, 0.2, 0, 0, 0, 0.2}), "the determinant 0.008:"},
      // Within the bounds, but a quarter of b is no lattice vector of the primitive cell.
      {rows({20, 0, 0, 0, 0.25, 0, 0, 0, 1}), "b' = 1/4 b is no translation of its primitive lattice (LATT 1)"},
      // Lattice vectors, but a cell whose lattice points (quarters) no LATT card names.
      {rows({4, 0, 0, 0, 4, 0, 0, 0, 4}), "the lattice of the new cell has a centring that no LATT card names"},
      {rows({0.5, 0.5, 0, 0.5, -0.5, 0, 0, 0, -1}), "a' = 1/2 a + 1/2 b and b' = 1/2 a - 1/2 b are no translation"},
      {rows({1, 1, 0, 1, -1, 0, 0, 0, -1}), nullptr},
      {rows({0, 1, 1, 1, 0, 1, 1, 1, 0}), nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why ? c.why : "accepted");
    fs::remove(scratch_ / "new.ins");
    fs::remove(scratch_ / "new.hkl");
    TransformChoice choice;
    choice.m = c.m;
    const TransformResult r = transform_project(choice, files_in(scratch_.path(), ins, hkl));
    EXPECT_EQ(r.refused, c.why != nullptr);
    if (c.why) {
      EXPECT_TRUE(says(r, c.why)) << listed(r);
      EXPECT_TRUE(listing_has(r, "nothing transformed") || listing_has(r, " Nothing was written:")) << listed(r);
    }
    EXPECT_EQ(fs::exists(scratch_ / "new.ins"), c.why == nullptr) << listed(r);
    EXPECT_EQ(fs::exists(scratch_ / "new.hkl"), c.why == nullptr);
    EXPECT_FALSE(fs::exists(scratch_ / "nonfit.hkl"));
  }
  // A new cell too long for the F8.4 field of its card: 60 A times 20.
  std::string error;
  const xtalmath::UnitCell long_cell(60, 6, 7, 90, 90, 90);
  EXPECT_FALSE(transform_matrices(rows({20, 0, 0, 0, 0.5, 0, 0, 0, 1}), long_cell, {}, error));
  EXPECT_NE(error.find("does not fit the CELL card"), std::string::npos) << error;
}

// What the run cannot do soundly it refuses and says, and what it could not write it names with the
// system's reason; the summary names only the files written. The reflections end at their end record: the
// notes after it are neither read nor called unreadable, and new.hkl keeps them.
TEST_F(TransformProject, UnsoundShiftsUnfitCardsAndUnwritableFilesAreTold) {
  const std::string ins_text =
      "TITL p\nCELL 0.71073 5 6 7 90 90 90\nZERR 2 0.001 0.001 0.001 0 0 0\nSFAC C\nUNIT 1\n"
      "C1 1 2.0 0.2 0.3 11 0.05\n";
  const std::string hkl_text =
      "   1   0   0  100.00    2.00\n   0   1   0   50.00    1.00\n   0   0   0    0.00    0.00\n"
      " The instructions of the run:\n CELL 0.71075 5.000 6.000 7.000 90 90 90\n";
  const double nan = std::nan("");
  struct Case {
    const char* what;
    Mat3 m;
    xtalmath::Vec3 shift;
    const char* blocked;    // made a folder where this file goes
    bool ins, hkl;          // written
    const char* said;       // in the listing
    const char* atom = "";  // a further atom card
  };
  const Case cases[] = {
      {"origin shift 1e30",
       rows({1, 0, 0, 0, 1, 0, 0, 0, 1}),
       {0, 0, 1e30},
       nullptr,
       false,
       false,
       "The origin shift in z of 1e+30 cells moves the structure away"},
      {"origin shift nan",
       rows({1, 0, 0, 0, 1, 0, 0, 0, 1}),
       {nan, 0, 0},
       nullptr,
       false,
       false,
       "The origin shift in x is no number: nothing transformed."},
      {"origin shift -5",
       rows({1, 0, 0, 0, 1, 0, 0, 0, 1}),
       {-5, 0.5, 0},
       nullptr,
       true,
       true,
       " Transformed data written to file(s) new.ins  new.hkl"},
      // M^-1 has 8000 in its corner: the atom at x = 2 would go to z' = 15930, beyond the columns of F10.5.
      {"inverse with an element of 8000",
       rows({1, 20, 0, 0, 1, 20, 0, 0, 0.05}),
       {0, 0, 0},
       nullptr,
       false,
       false,
       "has an inverse with an element of 8000,"},
      {"new cell edge of 0.7 A",
       rows({1, 0, 0, 0, 1, 0, 0, 0, 0.1}),
       {0, 0, 0},
       nullptr,
       false,
       false,
       "does not fit the CELL card"},
      // A Uiso of 99999 A^2 (a number, though no displacement) would fill its ten columns with asterisks.
      {"U beyond its columns",
       rows({0, 1, 0, 0, 0, 1, 1, 0, 0}),
       {0, 0, 0},
       nullptr,
       false,
       false,
       "Atom C9 at (0.2, 0.3, 0.1) does not fit the columns of its card",
       "C9 1 0.1 0.2 0.3 11 99999\n"},
      {"new.ins cannot be written",
       rows({1, 0, 0, 0, 1, 0, 0, 0, 1}),
       {0, 0, 0},
       "new.ins",
       false,
       true,
       " new.ins was not written: "},
      {"nothing can be written",
       rows({1, 0, 0, 0, 1, 0, 0, 0, 1}),
       {0, 0, 0},
       "both",
       false,
       false,
       " No transformed data were written."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const orvex_test::TempFolder folder("orvex-transform-faults");
    const fs::path ins = folder.write("p.ins", ins_text + c.atom + "HKLF 4\nEND\n");
    const fs::path hkl = folder.write("p.hkl", hkl_text);
    if (c.blocked && std::string(c.blocked) != "both") fs::create_directory(folder / c.blocked);
    if (c.blocked && std::string(c.blocked) == "both")
      for (const char* name : {"new.ins", "new.hkl"}) fs::create_directory(folder / name);
    TransformChoice choice;
    choice.m = c.m;
    choice.shift = c.shift;
    const TransformResult r = transform_project(choice, files_in(folder.path(), ins, hkl));
    EXPECT_TRUE(listing_has(r, c.said)) << listed(r);
    EXPECT_EQ(r.ins_written, c.ins) << listed(r);
    EXPECT_EQ(r.hkl_written, c.hkl) << listed(r);
    EXPECT_EQ(fs::is_regular_file(folder / "new.ins"), c.ins);
    if (r.ins_written) {
      EXPECT_EQ(folder.read("new.ins").find('*'), std::string::npos) << folder.read("new.ins");
    }
    if (c.blocked) {
      EXPECT_TRUE(listing_has(r, "Is a directory")) << listed(r);
    }
    if (!c.ins || !c.hkl) {
      EXPECT_FALSE(listing_has(r, "new.ins  new.hkl")) << listed(r);
    }
    EXPECT_FALSE(listing_has(r, "cannot be read")) << listed(r);
    if (r.hkl_written) {
      // Two reflections: the end record is none.
      EXPECT_TRUE(listing_has(r, " Number of reflections processed =      2")) << listed(r);
      // The notes after the end record follow the new one as they stood.
      const std::string written = folder.read("new.hkl"), trailer = hkl_text.substr(hkl_text.find(" The "));
      ASSERT_TRUE(written.ends_with(trailer)) << written;
      const std::string data = written.substr(0, written.size() - trailer.size());
      EXPECT_EQ(data.substr(data.rfind('\n', data.size() - 2) + 1, 12), "   0   0   0") << written;
    }
  }

  // A reflection file without a record (empty, or blank lines only) gives no new.hkl, and the listing names it.
  for (const char* no_records : {"", "\n   \n"}) {
    const orvex_test::TempFolder folder("orvex-transform-faults");
    const fs::path ins = folder.write("p.ins", ins_text + "HKLF 4\nEND\n");
    const fs::path hkl = folder.write("p.hkl", no_records);
    TransformChoice choice;
    choice.m = Mat3::identity();
    const TransformResult r = transform_project(choice, files_in(folder.path(), ins, hkl));
    EXPECT_TRUE(listing_has(r, " Reflection file p.hkl holds no reflection record: no new.hkl is written."))
        << listed(r);
    EXPECT_TRUE(r.ins_written);
    EXPECT_FALSE(r.hkl_written);
    EXPECT_FALSE(fs::exists(folder / "new.hkl"));
  }
}

// In a folder that cannot be written the job says so with the system's reason, and does not claim files.
// The rights of root write anywhere: then the folder is made read-only by a read-only mount where the
// machine allows one.
TEST_F(TransformProject, AReadOnlyFolderIsToldWithTheSystemsReason) {
  const orvex_test::TempFolder folder("orvex-transform-ro");
  const fs::path ins = folder.write("p.ins",
                                    "TITL p\nCELL 0.71073 5 6 7 90 90 90\nSFAC C\nUNIT 1\n"
                                    "C1 1 0.1 0.2 0.3 11 0.05\nHKLF 4\nEND\n");
  const fs::path hkl = folder.write("p.hkl", "   1   0   0  100.00    2.00\n   0   0   0    0.00    0.00\n");
  std::string why;
  if (!orvex_test::make_read_only(folder.path(), why)) GTEST_SKIP() << why;
  const TransformResult r = transform_project(TransformChoice{}, files_in(folder.path(), ins, hkl));
  orvex_test::make_writable(folder.path());
  EXPECT_TRUE(listing_has(r, " new.ins was not written: ")) << listed(r);
  EXPECT_TRUE(listing_has(r, " new.hkl was not written: ")) << listed(r);
  EXPECT_TRUE(listing_has(r, std::strerror(EROFS)) || listing_has(r, std::strerror(EACCES))) << listed(r);
  EXPECT_TRUE(listing_has(r, " No transformed data were written.")) << listed(r);
  EXPECT_FALSE(listing_has(r, "Transformed data written to file(s)")) << listed(r);
}

// The cards of the instruction file keep what the transformation does not change: labels as they are
// spelt, instructions (UNIT, which reads like an atom card) without a note, no empty group line.
TEST_F(TransformProject, LabelsCardsAndTheGroupLineStayAsTheFileHasThem) {
  const fs::path ins = scratch_.write("p.ins",
                                      "TITL p\nCELL 0.71073 5 6 7 90 90 90\nZERR 2 0.001 0.001 0.001 0 0 0\n"
                                      "LATT 1\nSFAC C GA H\nUNIT 40 8 8\nGA1 2 0.1 0.2 0.3 11 0.05\n"
                                      "C36 1 0.3 0.2 0.1 11 0.05\nH36A 3 0.25 0.2 0.15 11 -1.2\nHKLF 4\nEND\n");
  const fs::path hkl = scratch_.write("p.hkl", "   1   0   0  100.00    2.00\n   0   0   0    0.00    0.00\n");
  TransformChoice choice;
  choice.m = rows({0, 1, 0, 0, 0, 1, 1, 0, 0});
  const TransformResult r = transform_project(choice, files_in(scratch_.path(), ins, hkl));
  ASSERT_FALSE(r.refused) << listed(r);
  EXPECT_FALSE(listing_has(r, "UNIT is not in the model")) << listed(r);
  EXPECT_FALSE(listing_has(r, "is not in the model")) << listed(r);
  const std::vector<std::string> out = file_lines(scratch_ / "new.ins");
  const auto starting = [&](std::string_view head) {
    return std::count_if(out.begin(), out.end(), [&](const std::string& l) { return l.starts_with(head); });
  };
  EXPECT_EQ(starting("GA1 "), 1);
  EXPECT_EQ(starting("H36A "), 1);
  EXPECT_EQ(starting("C36 "), 1);
  EXPECT_EQ(starting("UNIT 40 8 8"), 1);
  // No group was chosen: the line that would name it is left out rather than ending in nothing.
  EXPECT_EQ(starting("REM  transformed to space group"), 0);
  // The atom on the new axes: x' = y, y' = z, z' = x.
  const auto ga = std::find_if(out.begin(), out.end(), [](const std::string& l) { return l.starts_with("GA1 "); });
  ASSERT_NE(ga, out.end());
  const auto fields = split(*ga);
  ASSERT_GE(fields.size(), 5u);
  EXPECT_NEAR(std::stod(fields[2]), 0.2, 1e-5);
  EXPECT_NEAR(std::stod(fields[3]), 0.3, 1e-5);
  EXPECT_NEAR(std::stod(fields[4]), 0.1, 1e-5);
}

// The uncertainties of the new cell agree with first-order propagation worked out here: numerical
// derivatives of the new parameters (from G' = M G M^T) with respect to the old ones.
TEST_F(TransformProject, CellUncertaintiesFollowFirstOrderPropagation) {
  const std::array<double, 6> cell{10.5086, 20.9035, 20.5072, 90, 94.13, 90};
  const std::array<double, 6> su{0.0003, 0.0005, 0.0005, 0, 0.001, 0};
  struct Case {
    const char* name;
    Mat3 m;
  };
  const Case cases[] = {{"c' = a + c", rows({1, 0, 0, 0, 1, 0, 1, 0, 1})},
                        {"C->P", rows({0.5, 0.5, 0, 0.5, -0.5, 0, 0, 0, -1})},
                        {"P->F", rows({-1, 1, 1, 1, -1, 1, 1, 1, -1})},
                        {"bca", rows({0, 1, 0, 0, 0, 1, 1, 0, 0})}};
  for (const Case& c : cases) {
    std::string error;
    const auto t = transform_matrices(c.m, xtalmath::UnitCell(cell), su, error);
    ASSERT_TRUE(t) << c.name;
    for (std::size_t out = 0; out < 6; ++out) {
      double variance = 0;
      for (std::size_t in = 0; in < 6; ++in) {
        const double h = in < 3 ? 1e-5 : 1e-4;
        std::array<double, 6> up = cell, down = cell;
        up[in] += h;
        down[in] -= h;
        const double derivative = (cell_after(up, c.m)[out] - cell_after(down, c.m)[out]) / (2 * h);
        variance += derivative * derivative * su[in] * su[in];
      }
      const double expected = std::sqrt(variance);
      EXPECT_NEAR(t->new_su[out], expected, 0.01 * expected + 1e-9) << c.name << " parameter " << out;
    }
  }
}

}  // namespace
}  // namespace orvex

namespace orvex {
namespace {

// The new s.u. worked out here: central differences of the new parameters, each group of old parameters
// that the symmetry ties moving as one with its s.u., the groups uncorrelated, the fixed angles in none.
std::array<double, 6> tied_su(const std::array<double, 6>& cell, const std::array<double, 6>& su,
                              const std::vector<std::vector<int>>& groups, const Mat3& m) {
  std::array<double, 6> variance{};
  for (const auto& group : groups) {
    const double h = group.front() < 3 ? 1e-6 : 1e-5;
    std::array<double, 6> up = cell, down = cell;
    for (int p : group) {
      up[static_cast<std::size_t>(p)] += h;
      down[static_cast<std::size_t>(p)] -= h;
    }
    const auto cu = cell_after(up, m), cd = cell_after(down, m);
    for (std::size_t q = 0; q < 6; ++q) {
      const double term = (cu[q] - cd[q]) / (2 * h) * su[static_cast<std::size_t>(group.front())];
      variance[q] += term * term;
    }
  }
  std::array<double, 6> out{};
  for (std::size_t q = 0; q < 6; ++q) out[q] = std::sqrt(variance[q]);
  return out;
}

// The numbers of a card of a file (its keyword and Z on ZERR left out).
std::vector<double> card_numbers(const fs::path& file, std::string_view key, std::size_t skip) {
  for (const std::string& line : file_lines(file))
    if (xtalmath::starts_with_nocase(line, key)) {
      std::vector<double> v;
      const std::vector<std::string> words = split(line);
      for (std::size_t k = 1 + skip; k < words.size(); ++k) v.push_back(std::stod(words[k]));
      return v;
    }
  return {};
}

// Changes of axes there and back, as a user makes them with the dialog's standard matrices and adopts
// new.ins between them: the s.u. of the new cell are those of the conventional cell's parameters carried
// over with the symmetry's ties (worked out here), and the way back gives the s.u. of the start as they
// were written (taken apart, sucrose came back as 0.0022 0.0021 0.0037 0.006 0.007 0.018). The new cell's
// cards, Z, UNIT and atoms describe one cell.
TEST_F(TransformProject, RoundTripsKeepTheCellsUncertaintiesAndTheSymmetrysTies) {
  const std::string trigonal =
      "TITL r\nCELL 0.71073 14.9142 14.9142 17.2734 90 90 120\nZERR 18 0.0013 0.0013 0.0018 0 0 0\nLATT 3\n"
      "SYMM -Y, X-Y, Z\nSYMM -X+Y, -X, Z\nSFAC C O\nUNIT 36 18\nC1 1 0.1 0.2 0.3 11 0.05\n"
      "O1 2 0.3 0.1 0.2 11 0.02 0.03 0.04 0.001 0.002 0.003\nHKLF 4\nEND\n";
  struct Case {
    const char* name;
    fs::path ins;
    Mat3 there, back;
    std::vector<std::vector<int>> groups;  // the old cell's tied parameters
    const char* latt;                      // the LATT card of the new cell
    int z;                                 // Z of the new cell
  };
  const Case cases[] = {
      {"sucrose P21, P->C and C->P",
       orvex_test::structure_file("sucrose", "res"),
       rows({1, 1, 0, 1, -1, 0, 0, 0, -1}),
       rows({0.5, 0.5, 0, 0.5, -0.5, 0, 0, 0, -1}),
       {{0}, {1}, {2}, {4}},
       "LATT  -7",
       4},
      {"P21/c, c' = a + c and back",
       orvex_test::structure_file("p21c", "res"),
       rows({1, 0, 0, 0, 1, 0, 1, 0, 1}),
       rows({1, 0, 0, 0, 1, 0, -1, 0, 1}),
       {{0}, {1}, {2}, {4}},
       "LATT   1",
       4},
      {"R-3, R->P and P->R",
       scratch_.write("r.ins", trigonal),
       rows({2.0 / 3, 1.0 / 3, 1.0 / 3, -1.0 / 3, 1.0 / 3, 1.0 / 3, -1.0 / 3, -2.0 / 3, 1.0 / 3}),
       rows({1, -1, 0, 0, 1, -1, 1, 1, 1}),
       {{0, 1}, {2}},
       "LATT   1",
       6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path there = scratch_ / (std::string(c.name).substr(0, 3) + "-there");
    const fs::path back = scratch_ / (std::string(c.name).substr(0, 3) + "-back");
    fs::create_directories(there);
    fs::create_directories(back);
    TransformChoice choice;
    choice.m = c.there;
    const TransformResult r1 = transform_project(choice, files_in(there, c.ins, {}));
    ASSERT_TRUE(r1.ins_written) << listed(r1);
    const std::vector<double> cell = card_numbers(c.ins, "CELL", 1), su = card_numbers(c.ins, "ZERR", 1);
    ASSERT_EQ(cell.size(), 6u);
    ASSERT_EQ(su.size(), 6u);
    const std::array<double, 6> p{cell[0], cell[1], cell[2], cell[3], cell[4], cell[5]};
    const std::array<double, 6> s{su[0], su[1], su[2], su[3], su[4], su[5]};
    const std::array<double, 6> want = tied_su(p, s, c.groups, c.there);
    const std::vector<double> got = card_numbers(there / "new.ins", "ZERR", 1);
    ASSERT_EQ(got.size(), 6u);
    for (std::size_t q = 0; q < 6; ++q)
      EXPECT_NEAR(got[q], want[q], q < 3 ? 6e-6 : 6e-5) << "s.u. " << q << " in the new cell";
    // The new file is of one cell: its group's cards, Z with the volume, the atoms not multiplied.
    const std::vector<std::string> lines = file_lines(there / "new.ins");
    EXPECT_NE(std::find(lines.begin(), lines.end(), c.latt), lines.end()) << listed(r1);
    EXPECT_EQ(card_numbers(there / "new.ins", "ZERR", 0).at(0), c.z);
    EXPECT_EQ(read_model(there / "new.ins").atoms.size(), read_model(c.ins).atoms.size());

    choice.m = c.back;
    const TransformResult r2 = transform_project(choice, files_in(back, there / "new.ins", {}));
    ASSERT_TRUE(r2.ins_written) << listed(r2);
    const std::vector<double> returned = card_numbers(back / "new.ins", "ZERR", 1);
    ASSERT_EQ(returned.size(), 6u);
    for (std::size_t q = 0; q < 6; ++q)
      EXPECT_NEAR(returned[q], s[q], q < 3 ? 5e-5 : 5e-4) << "s.u. " << q << " after the way back";
    const std::vector<double> cell_back = card_numbers(back / "new.ins", "CELL", 1);
    for (std::size_t q = 0; q < 6; ++q) EXPECT_NEAR(cell_back[q], p[q], q < 3 ? 2e-4 : 2e-3) << q;
  }
  // R->P: the three lengths of the rhombohedral cell one s.u., its three angles one s.u.
  const std::vector<double> rh = card_numbers(scratch_ / "R-3-there" / "new.ins", "ZERR", 1);
  ASSERT_EQ(rh.size(), 6u);
  EXPECT_EQ(rh[0], rh[1]);
  EXPECT_EQ(rh[1], rh[2]);
  EXPECT_EQ(rh[3], rh[4]);
  EXPECT_EQ(rh[4], rh[5]);
  EXPECT_GT(rh[3], 0.0);
}

// A change of axes in which the model's group cannot be written (a cell three times as long, whose lattice
// points no LATT card names; an origin that puts the 2-fold screw at a tenth; the orthohexagonal C cell, whose
// axes the 3-fold does not keep), or a chosen group of another order than the model's: nothing is written, and
// the listing says why, where the old cards stood beside the new Z, UNIT and atoms before (and the reflections
// went to a new.hkl of their own). With the identity and an origin shift the model's cards follow the new
// origin.
TEST_F(TransformProject, NewInsDescribesOneCellOrIsNotWritten) {
  const fs::path sucrose = orvex_test::structure_file("sucrose", "res");
  const fs::path hexagonal = scratch_.write("h.ins",
                                            "TITL h\nCELL 0.71073 10 10 12 90 90 120\nZERR 6 0.001 0.001 0.002 0 0 "
                                            "0\nLATT -1\nSYMM -Y, X-Y, Z\nSYMM -X+Y, -X, Z\nSFAC C\nUNIT 18\n"
                                            "C1 1 0.1 0.2 0.3 11 0.05\nHKLF 4\nEND\n");
  const fs::path hkl = scratch_.write("x.hkl", "   1   0   0  100.00    2.00\n   0   0   0    0.00    0.00\n");
  struct Case {
    const char* name;
    fs::path ins;
    Mat3 m;
    xtalmath::Vec3 shift;
    const char* group;
    const char* said;  // nullptr: new.ins is written
  };
  const Case cases[] = {
      {"a tripled",
       sucrose,
       rows({3, 0, 0, 0, 1, 0, 0, 0, 1}),
       {},
       "",
       " The space group of the model cannot be written in the new axes (the lattice of the new cell has a "
       "centring that no LATT card names): its LATT and SYMM cards would hold for the old cell while Z, UNIT and "
       "the atoms are the new one's"},
      {"origin at a tenth",
       sucrose,
       rows({1, 0, 0, 0, 1, 0, 0, 0, 1}),
       {0.1, 0, 0},
       "",
       " The space group of the model cannot be written in the new axes (the new origin puts translations of the "
       "operators at no simple fractions)"},
      {"hexagonal to its C-centred orthohexagonal cell",
       hexagonal,
       rows({1, 0, 0, 1, 2, 0, 0, 0, 1}),
       {},
       "",
       "(the new axes do not carry the symmetry operators into whole rotations)"},
      {"P21/c chosen for P21",
       sucrose,
       rows({1, 0, 0, 0, 1, 0, 0, 0, 1}),
       {},
       "P 1 21/c 1",
       " The space group P 1 21/c 1 has 4 operations in the new cell, where the model's group has 2: the model's "
       "atoms are no asymmetric unit of it, and Z and UNIT would count another cell's contents"},
      {"P21 chosen for P21 in the doubled C cell",
       sucrose,
       rows({1, 1, 0, 1, -1, 0, 0, 0, -1}),
       {},
       "P 1 21 1",
       " The space group P 1 21 1 has 2 operations in the new cell, where the model's group has 4:"},
      {"the origin at a quarter", sucrose, rows({1, 0, 0, 0, 1, 0, 0, 0, 1}), {0.25, 0, 0}, "", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const orvex_test::TempFolder folder("orvex-transform-group");
    TransformChoice choice;
    choice.m = c.m;
    choice.shift = c.shift;
    choice.space_group = c.group;
    const TransformResult r = transform_project(choice, files_in(folder.path(), c.ins, hkl));
    EXPECT_EQ(r.refused, c.said != nullptr);
    EXPECT_EQ(r.hkl_written, c.said == nullptr) << listed(r);
    if (c.said) {
      EXPECT_TRUE(says(r, c.said)) << listed(r);
      EXPECT_TRUE(listing_has(r, " Nothing was written: no new.ins, new.hkl, nonfit.hkl or NEW.OMX")) << listed(r);
      EXPECT_FALSE(r.ins_written);
      for (const char* name : {"new.ins", "new.hkl", "nonfit.hkl", "NEW.OMX"}) EXPECT_FALSE(fs::exists(folder / name));
      EXPECT_FALSE(listing_has(r, "Transformed data written")) << listed(r);
      continue;
    }
    ASSERT_TRUE(r.ins_written) << listed(r);
    // x' = x + 1/4: the screw axis -x, 1/2+y, -z becomes 1/2-x, 1/2+y, -z.
    std::vector<std::string> cards;
    for (const std::string& l : file_lines(folder / "new.ins"))
      if (l.starts_with("LATT") || l.starts_with("SYMM")) cards.push_back(l);
    std::vector<gemmi::Op> want{gemmi::Op::identity(), gemmi::parse_triplet("1/2-x,1/2+y,-z")};
    std::sort(want.begin(), want.end());
    EXPECT_EQ(group_of_cards(cards), want);
  }
}

// NEW.OMX from an orientation file of the matrix alone takes the project's wavelength, as the CELL card has
// it, at every anode; a file that states its own keeps it.
TEST_F(TransformProject, NewOmxTakesTheProjectsWavelength) {
  const std::string matrix =
      "    0.020000    0.100000    0.030000\n    0.110000   -0.010000    0.002000\n"
      "   -0.004000    0.020000    0.090000\n";
  struct Case {
    const char* cell_wavelength;
    std::string omx;
    const char* first_line;
  };
  const Case cases[] = {
      {"1.54184", matrix, "   1.54184"},
      {"0.71073", matrix, "   0.71073"},
      {"0.56087", matrix, "   0.56087"},
      {"1.54184", "   1.54056\n" + matrix, "   1.54056"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first_line);
    const orvex_test::TempFolder folder("orvex-transform-omx");
    TransformFiles files =
        files_in(folder.path(),
                 folder.write("cu.ins", std::string("TITL cu\nCELL ") + c.cell_wavelength +
                                            " 5 6 7 90 90 90\nZERR 4 0.001 0.001 0.001 0 0 0\nLATT 1\nSFAC C\nUNIT 8\n"
                                            "C1 1 0.1 0.2 0.3 11 0.05\nHKLF 4\nEND\n"),
                 {});
    files.omx = folder.write("cu.omx", c.omx);
    TransformChoice choice;
    choice.m = rows({0, 1, 0, 1, 0, 0, 0, 0, -1});
    const TransformResult r = transform_project(choice, files);
    ASSERT_TRUE(r.omx_written) << listed(r);
    EXPECT_EQ(file_lines(folder / "NEW.OMX").at(0), c.first_line);
    // b a -c: the rows of U M^-1 are those of U with the first two columns exchanged and the third negated.
    EXPECT_EQ(file_lines(folder / "NEW.OMX").at(1), "    0.100000    0.020000   -0.030000");
  }
}

}  // namespace
}  // namespace orvex
