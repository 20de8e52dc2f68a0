// The SHELX model reader: published structures checked against their CIFs, and the card rules.
#include "orvex/model/shelx_reader.hpp"

#include <gtest/gtest.h>

#include <gemmi/cif.hpp>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "orvex/model/model_services.hpp"
#include "orvex/model/structure_model.hpp"
#include "shelx_test_support.hpp"
#include "xtalmath/text.hpp"

namespace orvex {
namespace {

using orvex_test::MessageBoxes;
using orvex_test::TempFolder;
const StructureModel& M = STRUCTURE_MODEL;

class ShelxReader : public ::testing::Test {
 protected:
  void SetUp() override {
    model_test::load_elements();
    STRUCTURE_MODEL.quiet = 1;
  }

  // Loads `text` as the project's .ins (mode 1) and returns the reader status.
  int load_ins(const std::string& text) {
    const auto ins = dir.write("test.ins", text);
    int mode = 1;
    load_shelx_model(mode, {ins, dir / "test.res", {}});
    return M.reader_status;
  }

  TempFolder dir;
  MessageBoxes unexpected;  // a box that reached the screen would wait for a click
};

// A CIF number with its su, "0.4179(3)": the value and half a unit of its last decimal, the
// rounding the CIF applied to the refined value.
struct CifNumber {
  double value = 0;
  double rounding = 0;
};
CifNumber cif_number(const std::string& text) {
  CifNumber n;
  const std::string v = text.substr(0, text.find('('));
  n.value = std::stod(v);
  const auto point = v.find('.');
  const int decimals = point == std::string::npos ? 0 : static_cast<int>(v.size() - point - 1);
  n.rounding = 0.5 * std::pow(10.0, -decimals) + 1e-9;
  return n;
}
double cif_su(const std::string& text) {
  const auto open = text.find('(');
  if (open == std::string::npos) return 0;
  const std::string v = text.substr(0, open);
  const auto point = v.find('.');
  const int decimals = point == std::string::npos ? 0 : static_cast<int>(v.size() - point - 1);
  return std::stod(text.substr(open + 1)) * std::pow(10.0, -decimals);
}

struct Published {
  const char* name;
  int acentric;
  int operators;  // stored operators: the identity and the SYMM cards
};

class PublishedStructure : public ::testing::TestWithParam<Published> {
 protected:
  void SetUp() override {
    model_test::load_elements();
    STRUCTURE_MODEL.quiet = 1;
  }
  TempFolder dir;
};

// Compares the loaded model with the published CIF of the structure.
void expect_matches_cif(const Published& p) {
  const auto cif_path = model_test::fixture_folder() / (std::string(p.name) + "_ref.cif");
  gemmi::cif::Document doc = gemmi::cif::read_file(cif_path.string());
  gemmi::cif::Block& b = doc.blocks.at(0);

  const char* cell_tags[] = {"_cell_length_a",    "_cell_length_b",   "_cell_length_c",
                             "_cell_angle_alpha", "_cell_angle_beta", "_cell_angle_gamma"};
  for (int k = 0; k < 6; ++k) {
    const std::string v = *b.find_value(cell_tags[k]);
    const double su = cif_su(v);
    // The .res cell is the refinement's; the CIF may quote it rounded to its su.
    EXPECT_NEAR(M.cell.parameters()[k], cif_number(v).value, std::max(su, cif_number(v).rounding)) << cell_tags[k];
  }
  EXPECT_DOUBLE_EQ(M.wavelength, cif_number(*b.find_value("_diffrn_radiation_wavelength")).value);
  EXPECT_EQ(M.z, std::stoi(*b.find_value("_cell_formula_units_Z")));

  // Symmetry: the CIF lists every operation; the model keeps the inversion and the centring apart.
  auto symops = b.find_values("_space_group_symop_operation_xyz");
  const int full = static_cast<int>(symops.length());
  EXPECT_EQ(M.operator_count * (M.acentric ? 1 : 2) * M.lattice_point_count, full);
  EXPECT_EQ(M.operator_count, p.operators);
  EXPECT_EQ(M.acentric, p.acentric);

  auto sites = b.find("_atom_site_", {"label", "type_symbol", "fract_x", "fract_y", "fract_z", "occupancy"});
  ASSERT_EQ(M.atom_count, static_cast<int>(sites.length())) << p.name;
  int hydrogens = 0;
  for (int i = 0; i < M.atom_count; ++i) {
    auto row = sites[static_cast<std::size_t>(i)];
    std::string label = row.str(0);
    label = label.substr(0, label.find('_'));  // the CIF adds _n to residue atoms
    EXPECT_EQ(xtalmath::lower(M.labels[static_cast<std::size_t>(i)]), xtalmath::lower(label))
        << p.name << " atom " << i + 1;
    const int type = M.atom_type[static_cast<std::size_t>(i)];
    ASSERT_GE(type, 1);
    EXPECT_EQ(M.sfac_names[static_cast<std::size_t>(type - 1)], row.str(1)) << label;
    hydrogens += row.str(1) == "H";
    for (int k = 0; k < 3; ++k) {
      const CifNumber c = cif_number(row[static_cast<std::size_t>(2 + k)]);
      EXPECT_NEAR(M.xyz[static_cast<std::size_t>(i)][static_cast<std::size_t>(k)], c.value, c.rounding)
          << p.name << " " << label << " coordinate " << k + 1;
    }
    const CifNumber occ = cif_number(row[5]);
    EXPECT_NEAR(M.occupancy[static_cast<std::size_t>(i)], occ.value, occ.rounding) << label;
  }
  EXPECT_GT(hydrogens, 0);
}

TEST_P(PublishedStructure, LoadsAsPublished) {
  const Published p = GetParam();
  const auto res = model_test::fixture_folder() / (std::string(p.name) + ".res");
  MessageBoxes boxes;
  int mode = 2;
  load_shelx_model(mode, {dir / "none.ins", res, {}});
  EXPECT_EQ(M.reader_error, 0);
  EXPECT_EQ(M.reader_status, reader_status::USED_RES);
  EXPECT_TRUE(boxes.empty()) << boxes;
  expect_matches_cif(p);
}

// CR LF line ends, and the UTF-8 byte-order mark that some Windows editors put before the first line
// (TITL would not be read there), change nothing.
TEST_P(PublishedStructure, CrlfLineEndsAndAByteOrderMarkReadTheSame) {
  const Published p = GetParam();
  const auto res = model_test::fixture_folder() / (std::string(p.name) + ".res");
  const std::string lf = orvex_test::read_file(res);
  std::string crlf;
  for (char c : lf) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  int mode = 2;
  load_shelx_model(mode, {{}, res, {}});
  const std::string title = M.title;
  for (const std::string& text : {crlf, "\xEF\xBB\xBF" + crlf}) {
    const auto copy = dir.write("crlf.res", text);
    load_shelx_model(mode, {{}, copy, {}});
    EXPECT_EQ(M.reader_status, reader_status::USED_RES);
    EXPECT_EQ(M.reader_error, 0);
    EXPECT_EQ(M.title, title);
    expect_matches_cif(p);
  }
}

INSTANTIATE_TEST_SUITE_P(Testdata, PublishedStructure,
                         ::testing::Values(Published{"sucrose", 1, 2}, Published{"p21c", 0, 2},
                                           Published{"alert", 0, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// Details of one file read by eye: SFAC/UNIT, free variables, temperature, title.
TEST_F(ShelxReader, P21cCardsAsInTheFile) {
  int mode = 2;
  load_shelx_model(mode, {{}, model_test::fixture_folder() / "p21c.res", {}});
  EXPECT_EQ(M.title, "p21c in P2(1)/c");
  ASSERT_EQ(M.sfac_count, 6);
  const char* names[] = {"C", "H", "O", "F", "Al", "Ga"};
  const int units[] = {136, 96, 16, 144, 4, 4};
  for (int t = 0; t < 6; ++t) {
    EXPECT_EQ(M.sfac_names[t], names[t]);
    EXPECT_EQ(M.unit_counts[t], units[t]);
  }
  ASSERT_EQ(M.free_variable_count, 3);
  EXPECT_DOUBLE_EQ(M.free_variables[1], 0.48166);
  EXPECT_NEAR(M.temperature, -173.18 + 273, 1e-9);
  const std::array<double, 6> su{0.0003, 0.0005, 0.0005, 0, 0.001, 0};
  EXPECT_EQ(M.cell_su, su);
  // The operator -X, 1/2+Y, 1/2-Z.
  EXPECT_EQ(M.operators[1], xtalmath::RealSymOp::from_rows({{{-1, 0, 0, 0}, {0, 1, 0, 0.5}, {0, 0, -1, 0.5}}}));
  // Ga1: anisotropic, continued on the next line.
  const std::array<double, 6> u{0.02411, 0.02509, 0.02491, 0.00000, -0.00158, 0.00159};
  EXPECT_EQ(M.labels[0], "Ga1");
  EXPECT_EQ(M.atom_type[0], 6);
  EXPECT_EQ(M.u[0], u);
  // The reciprocal cell follows the load: c* of a monoclinic cell is 1/(c sin beta).
  const double beta = 94.13 * 3.14159265358979323846 / 180;
  EXPECT_NEAR(M.cell.reciprocal_lengths()[2], 1 / (20.5072 * std::sin(beta)), 1e-9);
  EXPECT_NEAR(M.cell.reciprocal_cosines()[0], 0, 1e-12);
}

}  // namespace
}  // namespace orvex
