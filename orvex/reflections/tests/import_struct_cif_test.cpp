// STRUCT.CIF taking the crystal data of an import: items replaced where they stand, new ones added to the
// structure's block, every other line kept, and files that cannot be updated safely left as they were.
// Read back with gemmi.
#include "orvex/reflections/import_struct_cif.hpp"

#include <gtest/gtest.h>

#include <gemmi/cif.hpp>
#include <gemmi/numb.hpp>

#include "estats_project_fixture.hpp"
#include "orvex_test/temp_folder.hpp"

namespace orvex {
namespace {

namespace cif = gemmi::cif;

// Applies one fixed update to an earlier STRUCT.CIF, to a folder without one and to two malformed
// files. The results are checked twice: as text, for the lines and columns that must not move, and
// parsed by gemmi, for the values. Values are looked up through a helper that returns "(missing)"
// for an absent item, so a lost item shows up as a failed comparison instead of a null pointer.
std::string value(const cif::Block& block, const std::string& name) {
  const std::string* raw = block.find_value(name);
  return raw ? cif::as_string(*raw) : std::string("(missing)");
}

// The wavelength item lists two data names for one value: a name already in the file is used,
// otherwise the first. A value with an uncertainty is written in CIF form, 7.716 and 0.003 as
// 7.716(3). The loop's values run row by row, so eight values under four names make two faces; the
// list after them has the same layout.
StructCifUpdate sample_update() {
  StructCifUpdate u;
  u.block = "sucrose";
  u.creation_method = "Orvex-Routine IMPORT-KappaCCD";
  u.items.push_back({{"_cell_length_a"}, {}, 7.716, 0.003, true});
  u.items.push_back({{"_cell_angle_beta"}, {}, 102.982, 0.009, true});
  u.items.push_back({{"_cell_measurement_wavelength", "_diffrn_radiation_wavelength"}, {}, 0.71073, 0, false});
  u.items.push_back({{"_chemical_formula_sum"}, std::string("C12 H22 O11"), 0, 0, false});
  u.loops.push_back({{"_exptl_crystal_face_index_h", "_exptl_crystal_face_index_k", "_exptl_crystal_face_index_l",
                      "_exptl_crystal_face_perp_dist"},
                     {1, 0, 0, 0.15, -1, 0, 0, 0.15},
                     {0, 0, 0, 0.001, 0, 0, 0, 0.001}});
  return u;
}

// Each part sets a trap: a second block with its own _cell_length_a, a wavelength whose value
// stands on the next line, a face loop to be replaced, and a text field and comments that must
// come through untouched.
const char* const earlier_struct_cif =
    "# written by hand\n"
    "data_other\n"
    "_cell_length_a                    99.9\n"
    "\n"
    "data_sucrose\n"
    "_audit_creation_method            'Orvex routine-INITIALISE'\n"
    "_cell_length_a                    7.70(1)\n"
    "_cell_length_b                    8.664(2)\n"
    "_diffrn_radiation_wavelength\n"
    "    1.54184\n"
    "loop_\n"
    "  _exptl_crystal_face_index_h\n"
    "  _exptl_crystal_face_index_k\n"
    "  _exptl_crystal_face_index_l\n"
    "  _exptl_crystal_face_perp_dist\n"
    "  0 0 1 0.5\n"
    "# the colour was seen under the microscope\n"
    "_exptl_crystal_colour             colourless\n"
    "_exptl_crystal_description\n"
    ";\n"
    "a block\n"
    "cut from a plate\n"
    ";\n"
    "\n";

TEST(ImportStructCif, ReplacesInPlaceAddsTheRestAndKeepsEveryOtherLine) {
  const orvex_test::TempFolder dir("orvex-struct-cif");
  const auto file = dir.write("struct.cif", earlier_struct_cif);
  std::string error;
  ASSERT_TRUE(update_struct_cif(file, sample_update(), error)) << error;

  const std::string text = orvex_test::read_file(file);
  const auto before = test::text_lines(earlier_struct_cif), after = test::text_lines(text);
  // Every line that held no replaced item is there, in its order.
  std::size_t at = 0;
  // The position in the new text only moves forward, so a kept line that has changed places counts
  // as lost.
  for (const std::string& line : before) {
    // Skipped are the lines of replaced items: the old cell length, the wavelength's name and
    // value, and the whole face loop. _audit_creation_method is not among them, so an existing
    // file keeps its own entry although the update carries another. The 99.9 of data_other is
    // checked too, because the cell length is matched by its old value.
    if (line.find("7.70(1)") != std::string::npos || line.find("1.54184") != std::string::npos ||
        line.starts_with("_diffrn_radiation_wavelength") || line.find("_exptl_crystal_face") != std::string::npos ||
        line == "  0 0 1 0.5" || line == "loop_")
      continue;
    while (at < after.size() && after[at] != line) ++at;
    ASSERT_LT(at, after.size()) << "lost: " << line << "\n" << text;
  }
  // The cell length stays where it stood, between the creation method and b.
  EXPECT_EQ(after[6].substr(0, 14), "_cell_length_a") << text;
  EXPECT_EQ(after[7], "_cell_length_b                    8.664(2)") << text;

  cif::Document doc = cif::read_string(text);
  ASSERT_EQ(doc.blocks.size(), 2u);
  EXPECT_EQ(value(doc.blocks[0], "_cell_length_a"), "99.9");  // another block is not the structure's
  cif::Block& b = doc.blocks[1];
  EXPECT_EQ(value(b, "_cell_length_a"), "7.716(3)");
  // The earlier block had neither beta nor the formula; both are additions.
  EXPECT_EQ(value(b, "_cell_angle_beta"), "102.982(9)");
  EXPECT_EQ(value(b, "_diffrn_radiation_wavelength"), "0.71073");
  EXPECT_EQ(value(b, "_cell_measurement_wavelength"), "(missing)");  // the file's own name for it is used
  EXPECT_EQ(value(b, "_chemical_formula_sum"), "C12 H22 O11");
  EXPECT_EQ(value(b, "_exptl_crystal_colour"), "colourless");
  // The value starts with a line break because the opening semicolon stands alone on its line.
  EXPECT_EQ(value(b, "_exptl_crystal_description"), "\na block\ncut from a plate");
  cif::Table faces = b.find("_exptl_crystal_face_", {"index_h", "index_k", "index_l", "perp_dist"});
  // Two faces, not three: the new loop takes the place of the old one, and its 0 0 1 is gone.
  ASSERT_EQ(faces.length(), 2u);
  EXPECT_EQ(faces[1][0], "-1");
  // as_number leaves out an uncertainty in brackets, so the distance compares as a plain number.
  EXPECT_DOUBLE_EQ(cif::as_number(faces[1][3]), 0.15);
}

TEST(ImportStructCif, AProjectWithoutOneGetsANewFile) {
  const orvex_test::TempFolder dir("orvex-struct-cif");
  std::string error;
  ASSERT_TRUE(update_struct_cif(dir / "struct.cif", sample_update(), error)) << error;
  cif::Document doc = cif::read_file((dir / "struct.cif").string());
  ASSERT_EQ(doc.blocks.size(), 1u);
  const cif::Block& b = doc.blocks[0];
  EXPECT_EQ(b.name, "sucrose");
  // Only here does the update's creation method appear, as there is no earlier entry to keep.
  EXPECT_EQ(value(b, "_audit_creation_method"), "Orvex-Routine IMPORT-KappaCCD");
  EXPECT_EQ(value(b, "_cell_length_a"), "7.716(3)");
  // With no name in use yet, the first of the item's two names is taken.
  EXPECT_EQ(value(b, "_cell_measurement_wavelength"), "0.71073");
  // The getters read a value on its data name's line; STRUCT.CIF has its values at column 36.
  const std::string text = orvex_test::read_file(dir / "struct.cif");
  const std::string name = "_chemical_formula_sum";
  // The name has 21 characters, so 14 blanks bring the value to column 36. The formula is quoted
  // because it contains blanks, and the leading line break requires the name to start its line.
  EXPECT_NE(text.find("\n" + name + std::string(35 - name.size(), ' ') + "'C12 H22 O11'\n"), std::string::npos) << text;
}

// In the first case, items added at the end would fall inside the open text field. In the second,
// replacing the line of _cell_length_a would take _cell_length_b with it. Both must be refused
// with a message, the second naming the line, counted from 1.
TEST(ImportStructCif, FilesThatCannotBeUpdatedSafelyAreLeftAlone) {
  struct Case {
    const char* name;
    const char* text;
    const char* expected;
  } cases[] = {
      {"a text field never closed", "data_sucrose\n_cell_length_a 7.7\n_exptl_crystal_description\n;\nplate\n",
       "struct.cif was not updated"},
      {"two items on the replaced item's line", "data_sucrose\n_cell_length_a 7.7 _cell_length_b 8.6\n",
       "line 2 holds more than one item"},
  };
  for (const auto& c : cases) {
    const orvex_test::TempFolder dir("orvex-struct-cif");
    const auto file = dir.write("struct.cif", c.text);
    std::string error;
    EXPECT_FALSE(update_struct_cif(file, sample_update(), error)) << c.name;
    EXPECT_NE(error.find(c.expected), std::string::npos) << c.name << ": " << error;
    // A refusal must leave the file identical to the byte, not merely equal in its values.
    EXPECT_EQ(orvex_test::read_file(file), c.text) << c.name;
  }
}

}  // namespace
}  // namespace orvex
