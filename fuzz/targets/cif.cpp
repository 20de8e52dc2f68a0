// CIF through ciftbx: every block made current in turn, and in each the items the suite reads (cell,
// symmetry, formula, a loop of atoms, a text field) read as text and as numbers; then the syntax
// checker of the same text.
#include <cstdint>
#include <string>

#include "ciftbx/syntax.hpp"
#include "ciftbx/toolbox.hpp"
#include "fuzz_support.hpp"

namespace {

const char* const single[] = {"_cell_length_a",        "_cell_angle_gamma",
                              "_cell_formula_units_Z", "_symmetry_space_group_name_H-M",
                              "_chemical_formula_sum", "_diffrn_radiation_wavelength",
                              "_exptl_crystal_colour"};
const char* const looped[] = {"_atom_site_label", "_atom_site_fract_x", "_atom_site_U_iso_or_equiv",
                              "_symmetry_equiv_pos_as_xyz"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = orvex_fuzz::text_of(data, size);
  const auto cif = orvex_fuzz::write_input("fuzz.cif", text);
  ciftbx::Toolbox t;
  t.CIFTBX_INIT();
  if (!t.INIT_(21, 22, 23, 0) || !t.OCIF_(cif.string())) return 0;
  for (int block = 0; block < 20 && t.DATA_(" "); ++block) {
    std::string value;
    float v = 0, su = 0;
    double d = 0, dsu = 0;
    for (const char* name : single) {
      t.CHAR_(name, value);
      t.NUMB_(name, v, su);
      t.NUMD_(name, d, dsu);
      t.TYPE_();
    }
    for (const char* name : looped)
      for (int packet = 0; packet < 200; ++packet) {
        if (!t.CHAR_(name, value) || !t.LOOP_()) break;
        t.NUMD_(name, d, dsu);
      }
    for (int line = 0; line < 200; ++line)
      if (!t.CHAR_("_publ_section_comment", value) || !t.TEXT_()) break;
  }
  ciftbx::syntax_listing(ciftbx::check_cif_text(text, "fuzz.cif"));
  return 0;
}
