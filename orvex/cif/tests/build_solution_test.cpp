// The CIF block of an unrefined structure, made from the published sucrose model as the loaded model: its
// derived numbers, symmetry loop, atoms and geometry against the published CIF of the same model (read by
// gemmi), and a solution's model of atoms and peaks.
#include <gtest/gtest.h>

#include <gemmi/cif.hpp>
#include <gemmi/numb.hpp>
#include <gemmi/symmetry.hpp>
#include <gemmi/unitcell.hpp>

#include <fstream>
#include <map>
#include <set>
#include <string>
#include <utility>

#include "orvex/cif/build_solution.hpp"
#include "orvex/model/element_table.hpp"
#include "orvex/model/shelx_reader.hpp"
#include "orvex/model/structure_model.hpp"
#include "orvex_test/temp_folder.hpp"
#include "orvex_test/test_data.hpp"
#include "symkit/triplet.hpp"

namespace orvex::cif_build {
namespace {

namespace cif = gemmi::cif;

// Labels compare without case: the model keeps them as SHELX reads them (H4a for H4A).
std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

double number(const cif::Block& b, const std::string& tag) {
  const std::string* v = b.find_value(tag);
  return v ? cif::as_number(*v) : -1.0;
}

class SolutionBlock : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { READPROPERTIESFILE(orvex_test::data_dir().string()); }
  void TearDown() override { STRUCTURE_MODEL.reset(); }
  // The model of a SHELX file loaded as a solution's result is.
  static void load(const std::filesystem::path& res) {
    ShelxFiles files;
    files.res = res;
    int mode = 2;
    STRUCTURE_MODEL.quiet = 1;
    load_shelx_model(mode, files);
    ASSERT_EQ(STRUCTURE_MODEL.reader_error, 0);
  }
  // The block of the model of a small result file in a monoclinic cell with C, O and Fe: its symmetry
  // and atom cards.
  cif::Block& block_of(const std::string& symmetry, const std::string& atoms) {
    std::ofstream(folder_.path() / "s.res") << "TITL s\nCELL 0.71073 10 11 12 90 100 90\n"
                                               "ZERR 4 0.001 0.001 0.001 0 0.01 0\n"
                                            << symmetry << "SFAC C O FE\nUNIT 16 8 4\n"
                                            << atoms << "HKLF 4\nEND\n";
    load(folder_.path() / "s.res");
    text_ = solution_block({"s", "", "", true});
    doc_ = cif::read_string(text_);
    return doc_.blocks.at(0);
  }
  orvex_test::TempFolder folder_{"solution-block"};
  std::string text_;
  cif::Document doc_;
};

// Every wavelength has its radiation type in the block, a synchrotron's where no anode line fits.
TEST_F(SolutionBlock, TheRadiationTypeOfEveryWavelength) {
  const std::pair<const char*, const char*> cases[] = {{"0.71073", "Mo K\\a"},     {"1.54184", "Cu K\\a"},
                                                       {"0.56087", "Ag K\\a"},     {"0.70000", "synchrotron"},
                                                       {"1.00000", "synchrotron"}, {"1.54056", "Cu K\\a~1~"}};
  for (const auto& [wavelength, type] : cases) {
    SCOPED_TRACE(wavelength);
    std::ofstream(folder_.path() / "w.res") << "TITL w\nCELL " << wavelength
                                            << " 10 11 12 90 100 90\nZERR 4 0.001 0.001 0.001 0 0.01 0\n"
                                               "LATT 1\nSYMM -X, 1/2+Y, 1/2-Z\nSFAC C O\nUNIT 16 8\n"
                                               "C1 1 0.1 0.2 0.3 11.0 0.05\nHKLF 4\nEND\n";
    load(folder_.path() / "w.res");
    const cif::Document d = cif::read_string(solution_block({"w", "", "", true}));
    const std::string* value = d.blocks.at(0).find_value("_diffrn_radiation_type");
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(cif::as_string(*value), type);
  }
}

TEST_F(SolutionBlock, TheNumbersSymmetryAtomsAndGeometryOfTheModelAgreeWithThePublishedCif) {
  load(orvex_test::structure_file("sucrose", "res"));
  const std::string text = solution_block({"sucrose", "SHELXS-97 (a citation)", "direct", false});
  for (std::size_t at = 0, next; at < text.size(); at = next + 1) {
    next = text.find('\n', at);
    EXPECT_LE(next - at, 80u) << text.substr(at, next - at);
  }
  const cif::Document mine = cif::read_string(text);
  const cif::Document published = cif::read_file(orvex_test::structure_file("sucrose", "cif").string());
  const cif::Block& b = mine.blocks.at(0);
  const cif::Block& p = published.blocks.at(0);
  EXPECT_EQ(b.name, "sucrose");
  EXPECT_EQ(*b.find_value("_chemical_formula_sum"), "'C12 H22 O11'");
  // The published values, to the last digit the element table's weights and absorption data allow.
  EXPECT_NEAR(number(b, "_chemical_formula_weight"), number(p, "_chemical_formula_weight"), 0.02);
  EXPECT_EQ(*b.find_value("_cell_volume"), *p.find_value("_cell_volume"));
  EXPECT_NEAR(number(b, "_exptl_crystal_density_diffrn"), number(p, "_exptl_crystal_density_diffrn"), 0.0015);
  EXPECT_EQ(number(b, "_exptl_crystal_F_000"), number(p, "_exptl_crystal_F_000"));
  EXPECT_NEAR(number(b, "_exptl_absorpt_coefficient_mu"), number(p, "_exptl_absorpt_coefficient_mu"), 0.002);
  EXPECT_EQ(number(b, "_diffrn_radiation_wavelength"), number(p, "_diffrn_radiation_wavelength"));
  EXPECT_EQ(cif::as_string(*b.find_value("_diffrn_radiation_type")), "Mo K\\a");
  EXPECT_EQ(*b.find_value("_atom_sites_solution_primary"), "direct");
  EXPECT_EQ(b.find_value("_computing_structure_refinement"), nullptr);  // nothing was refined

  // The operators of the group, as gemmi reads both texts.
  std::set<gemmi::Op> ops, published_ops;
  for (const std::string& t : const_cast<cif::Block&>(b).find_values("_symmetry_equiv_pos_as_xyz"))
    ops.insert(gemmi::parse_triplet(cif::as_string(t)));
  for (const std::string& t : const_cast<cif::Block&>(p).find_values("_space_group_symop_operation_xyz"))
    published_ops.insert(gemmi::parse_triplet(cif::as_string(t)));
  EXPECT_EQ(ops, published_ops);

  // Every atom, and every bond of the published list within its last digits.
  cif::Table atoms = const_cast<cif::Block&>(b).find("_atom_site_", {"label", "type_symbol", "fract_x"});
  EXPECT_EQ(atoms.length(), 45u);
  std::map<std::pair<std::string, std::string>, double> bonds;
  for (auto row : const_cast<cif::Block&>(b).find(
           "_geom_bond_", {"atom_site_label_1", "atom_site_label_2", "distance", "site_symmetry_2"}))
    if (row[3] == ".") bonds[std::minmax(upper(row.str(0)), upper(row.str(1)))] = cif::as_number(row[2]);
  int compared = 0;
  for (auto row : const_cast<cif::Block&>(p).find(
           "_geom_bond_", {"atom_site_label_1", "atom_site_label_2", "distance", "site_symmetry_2"})) {
    if (row[3] != ".") continue;
    const auto it = bonds.find(std::minmax(upper(row.str(0)), upper(row.str(1))));
    ASSERT_NE(it, bonds.end()) << row.str(0) << "-" << row.str(1);
    EXPECT_NEAR(it->second, cif::as_number(row[2]), 0.0015) << row.str(0) << "-" << row.str(1);
    ++compared;
  }
  EXPECT_GE(compared, 45);
  EXPECT_EQ(static_cast<int>(bonds.size()), compared);
}

// A solution: its atoms, and peaks that are no atoms. Without a solution listing no program is credited,
// and the new names of the symmetry loop follow the option.
TEST_F(SolutionBlock, PeaksAreNoAtomsAndWhatIsNotKnownIsLeftOut) {
  cif::Block& b = block_of("LATT 1\nSYMM -X, 1/2+Y, 1/2-Z\n",
                           "FE1 3 0.1 0.2 0.3 11 0.05\nO1 2 0.25 0.2 0.3 11 0.05\nQ1 1 0.16 0.2 0.3 11 0.05 3.1\n");
  EXPECT_EQ(b.find_value("_computing_structure_solution"), nullptr);
  EXPECT_EQ(b.find_value("_atom_sites_solution_primary"), nullptr);
  EXPECT_EQ(b.find_values("_space_group_symop_operation_xyz").length(), 4u);
  EXPECT_EQ(b.find_values("_atom_site_label").length(), 2u);
  // Fe-O 1.5 A along a: the one bond, no bond to the peak.
  const cif::Column bonded = b.find_values("_geom_bond_atom_site_label_1");
  ASSERT_EQ(bonded.length(), 1u);
  EXPECT_NEAR(cif::as_number(b.find_values("_geom_bond_distance")[0]), 1.5, 0.001);
  EXPECT_EQ(*b.find_value("_chemical_formula_sum"), "'C4 Fe O2'");
}

// A SYMM card whose translation is no fraction of 24ths (y+0.51): the block lists the operators as the
// card gives them, with the bonds and angles; the listed operators with the site codes give the atoms'
// images at the distances the bond loop states, in gemmi's metric.
TEST_F(SolutionBlock, AnOperatorOffTheTwentyFourthsIsListedAsGivenWithTheGeometry) {
  // O1's image by -x, y+0.51, -z and the cell (1, -1, 1) lies 1.5 A from Fe1 along a.
  cif::Block& b = block_of("LATT -1\nSYMM -X, 0.51+Y, -Z\n",
                           "FE1 3 0.1 0.2 0.3 11 0.05\nO1 2 0.75 0.69 0.7 11 0.05\nC1 1 0.25 0.31 0.3 11 0.05\n");
  std::vector<xtalmath::RealSymOp> ops;
  std::vector<std::string> written;
  for (const std::string& t : b.find_values("_space_group_symop_operation_xyz")) {
    written.push_back(cif::as_string(t));
    ASSERT_TRUE(symkit::parse_triplet(written.back(), ops.emplace_back())) << written.back();
  }
  ASSERT_EQ(written.size(), 2u) << text_;
  EXPECT_EQ(written[0], "x, y, z");
  EXPECT_EQ(written[1], "-x, y+0.51, -z");

  std::map<std::string, gemmi::Fractional> sites;
  for (auto row : b.find("_atom_site_", {"label", "fract_x", "fract_y", "fract_z"}))
    sites[row.str(0)] = {cif::as_number(row[1]), cif::as_number(row[2]), cif::as_number(row[3])};
  const gemmi::UnitCell cell(10, 11, 12, 90, 100, 90);
  // The image of an atom under a site code "n_klm" of the listed operators.
  const auto image = [&](const std::string& label, const std::string& code) {
    const gemmi::Fractional x = sites.at(label);
    if (code == ".") return x;
    const xtalmath::RealSymOp& op = ops.at(std::stoul(code.substr(0, code.find('_'))) - 1);
    const xtalmath::Vec3 y = op.apply({x.x, x.y, x.z});
    const std::string shift = code.substr(code.find('_') + 1);
    return gemmi::Fractional(y[0] + shift[0] - '5', y[1] + shift[1] - '5', y[2] + shift[2] - '5');
  };
  int across = 0;
  for (auto row : b.find("_geom_bond_", {"atom_site_label_1", "atom_site_label_2", "distance", "site_symmetry_2"})) {
    const double d = cell.orthogonalize(sites.at(row.str(0))).dist(cell.orthogonalize(image(row.str(1), row[3])));
    EXPECT_NEAR(d, cif::as_number(row[2]), 0.0006) << row.str(0) << "-" << row.str(1) << " " << row[3];
    across += row[3] != ".";
  }
  EXPECT_GE(across, 1) << text_;
  const cif::Column angles = b.find_values("_geom_angle");
  EXPECT_GE(angles.length(), 1u) << text_;
}

}  // namespace
}  // namespace orvex::cif_build
