// thma.inp for the TLS programs: the published structures against their CIFs (read with gemmi), from the
// project's model and from the CIF itself, and the labels, weights and site counts of its atom lines.
#include "orvex/refine/tls.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "orvex/model/shelx_reader.hpp"
#include "parst_project.hpp"
#include "parst_published.hpp"

namespace orvex {
namespace {

using test::lines_of;
using test::numbers_after;
// Every anisotropic published site appears with its coordinates and U11 U22 U33 U12 U13 U23.
void expect_published(const std::string& text, const published::Structure& cif) {
  const std::vector<std::string> lines = lines_of(text);
  ASSERT_GT(lines.size(), 2u);
  EXPECT_EQ(lines[0].size(), 72u);
  const std::vector<double> cell = numbers_after(lines[1], 0);
  ASSERT_EQ(cell.size(), 7u);
  for (int k = 0; k < 6; ++k) EXPECT_TRUE(published::same(cell[k], cif.cell[k], 4)) << lines[1];
  std::size_t anisotropic = 0;
  for (const published::Site& site : cif.sites) {
    if (!site.u) continue;
    ++anisotropic;
    std::string label = published::upper(site.label).substr(0, 4);
    label.resize(4, ' ');
    std::size_t at = 2;
    while (at < lines.size() && lines[at].substr(0, 4) != label) at += 3;
    ASSERT_LT(at + 2, lines.size()) << label;
    const std::vector<double> xyz = numbers_after(lines[at], 5);
    ASSERT_EQ(xyz.size(), 5u);
    for (int k = 0; k < 3; ++k) EXPECT_TRUE(published::same(xyz[k], site.xyz[k], 6)) << lines[at];
    const std::vector<double> u = numbers_after(lines[at + 1], 0);
    ASSERT_EQ(u.size(), 6u);
    constexpr int order[] = {0, 1, 2, 5, 4, 3};
    for (int k = 0; k < 6; ++k) EXPECT_TRUE(published::same(u[k], (*site.u)[order[k]], 5)) << lines[at + 1];
  }
  EXPECT_GT(anisotropic, 3u);
}

class ThmaInput : public test::FrontEndProject, public ::testing::WithParamInterface<const char*> {};

TEST_P(ThmaInput, FromTheModelHoldsThePublishedStructure) {
  use_structure(GetParam());
  int mode = 1;
  SXMDLIN(mode);
  const std::optional<std::string> text = thma_inp_text(STRUCTURE_MODEL);
  ASSERT_TRUE(text);
  expect_published(*text, published::read(GetParam()));
}

TEST_P(ThmaInput, FromTheCifHoldsThePublishedStructure) {
  use_structure(GetParam());
  StructureModel m;
  int asked = 0;
  const CifLoad load = load_thma_cif(orvex_test::structure_file(GetParam(), "cif"), m, [&](const auto&) {
    ++asked;
    return std::optional<std::size_t>(0);
  });
  ASSERT_EQ(load.status, 0) << load.message;
  EXPECT_EQ(asked, 0);  // one data block: no choice
  EXPECT_EQ(m.operator_count, 1);
  EXPECT_THAT(m.title, ::testing::StartsWith("Coordinates and Uij's from : " + std::string(GetParam()) + ".cif"));
  const std::optional<std::string> text = thma_inp_text(m);
  ASSERT_TRUE(text);
  expect_published(*text, published::read(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(Published, ThmaInput, ::testing::Values("sucrose", "alert"));

class ThmaCif : public test::FrontEndProject {};

TEST_F(ThmaCif, TypesFromLabelsAndTheMessagesOfWhatIsMissing) {
  use_structure("sucrose");
  const auto choose_second = [](const std::vector<std::string>& names) {
    EXPECT_THAT(names, ::testing::ElementsAre("one", "two"));
    return std::optional<std::size_t>(1);
  };
  write(folder_ / "two.cif",
        "data_ONE\n_cell_length_a 5\n"
        "data_two\n_cell_length_a 10\n_cell_length_b 11\n_cell_length_c 12\n"
        "loop_\n_atom_site_label\n_atom_site_fract_x\n_atom_site_fract_y\n_atom_site_fract_z\n"
        "C1 0.1 0.2 0.3\nCl2 0.2 0.3 0.4\nN3 0.3 0.4 0.5\n");
  StructureModel m;
  const CifLoad load = load_thma_cif(folder_ / "two.cif", m, choose_second);
  ASSERT_EQ(load.status, 0) << load.message;
  EXPECT_EQ(m.cell.parameters()[3], 90.0);
  ASSERT_EQ(m.sfac_count, 3);
  EXPECT_THAT(std::vector<std::string>(m.sfac_names.begin(), m.sfac_names.begin() + 3),
              ::testing::ElementsAre("C", "Cl", "N"));
  EXPECT_THAT(std::vector<int>(m.atom_type.begin(), m.atom_type.begin() + 3), ::testing::ElementsAre(1, 2, 3));
  EXPECT_EQ(m.occupancy[0], 0.0);
  EXPECT_EQ(m.u[0][0], 0.05);

  EXPECT_EQ(load_thma_cif(folder_ / "two.cif", m, [](const auto&) { return std::optional<std::size_t>(); }).status, 1);
  write(folder_ / "nob.cif", "data_x\n_cell_length_a 10\n_cell_length_c 12\n");
  EXPECT_EQ(load_thma_cif(folder_ / "nob.cif", m, {}).message, "_cell_length_b                   not found");
  write(folder_ / "bad.cif", "data_x\n_cell_length_a 10\nloop_\n_a\n");
  EXPECT_EQ(load_thma_cif(folder_ / "bad.cif", m, {}).message,
            "CIF has syntax errors - use CHECK SYNTAX to locate errors.");
}

TEST(ThmaLines, LabelsWeightsAndSiteCounts) {
  READPROPERTIESFILE(orvex_test::data_dir().string());
  StructureModel m;
  m.title = "t";
  m.operator_count = 2;
  m.operators[1] =
      xtalmath::RealSymOp::from_rows({{{-1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, -1, 0}}});  // a twofold axis along b
  m.acentric = 1;
  m.sfac_count = 2;
  m.sfac_names[0] = "C";
  m.sfac_names[1] = "H";
  const char* labels[] = {"C(12)", "C12A", "C121B", "H1", "H2"};
  m.atom_count = 5;
  for (int n = 0; n < 5; ++n) {
    m.labels[n] = labels[n];
    m.atom_type[n] = n < 3 ? 1 : 2;
    m.xyz[n] = {0.1 * n + 0.05, 0.2, 0.3};
    m.u[n] = {0.02, 0.03, 0.04, 0.001, 0.002, 0.003};
  }
  m.xyz[0] = {0, 0.25, 0};  // on the axis
  m.u[4] = {0.05, 0, 0, 0, 0, 0};
  const std::vector<std::string> lines = lines_of(*thma_inp_text(m));
  ASSERT_EQ(lines.size(), 2u + 3u * 5u);
  EXPECT_EQ(lines[2], "C12     0.000000   0.250000   0.000000  12.0   2.0");
  EXPECT_EQ(lines[3], "   0.02000   0.03000   0.04000   0.00300   0.00200   0.00100");
  EXPECT_EQ(lines[5].substr(0, 5), "C12A ");
  EXPECT_EQ(lines[8].substr(0, 5), "C121 ");
  EXPECT_EQ(lines[11].substr(38), " 800.0   1.0");
  EXPECT_EQ(lines[14], "H2      0.450000   0.200000   0.300000 800.0   1.0");
  EXPECT_EQ(lines[15], "   0.03000   0.03000   0.03000   0.00000   0.00000   0.00000");

  m.atom_count = 3;
  m.u[2] = {0.05, 0, 0, 0, 0, 0};
  EXPECT_FALSE(thma_inp_text(m));
}

}  // namespace
}  // namespace orvex
