// The CIF imports: the KappaCCD (Collect) CIF into the project's reflection files, data-reduction CIF,
// faces.def and ccdpanel.ins (its reflection loop read past the toolbox by CifLoopRows), the reflections of
// a structure-factor CIF or of a published CIF's _shelx_hkl_file, and the project's STRUCT.CIF that an
// import updates. The input's first byte chooses the import; the KappaCCD CIF's reflection loop is also
// read row by row by CifLoopRows itself.
#include <array>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <string>
#include <string_view>

#include "cif_loop_rows.hpp"
#include "fuzz_support.hpp"
#include "orvex/model/structure_model.hpp"
#include "orvex/reflections/cif_reflections_import.hpp"
#include "orvex/reflections/import_struct_cif.hpp"
#include "orvex/reflections/kappaccd_import.hpp"
#include "orvex_setup.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  orvex_fuzz::quiet_orvex();
  const auto [choice, text] = orvex_fuzz::first_byte_and_text(data, size);
  const auto& folder = orvex_fuzz::scratch();
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    if (entry.path().filename().string().starts_with("import")) std::filesystem::remove(entry.path());
  const auto cif = orvex_fuzz::write_input("import.cif.in", text);
  if (choice % 4 == 3) {
    orvex::StructCifUpdate update;
    update.block = "fuzz";
    update.creation_method = "fuzz";
    update.items.push_back({{"_cell_length_a"}, std::nullopt, 10.5, 0.002, true});
    update.items.push_back({{"_symmetry_space_group_name_H-M", "_space_group_name_H-M_alt"}, "P 21/c", 0, 0, false});
    update.loops.push_back({{"_exptl_crystal_face_index_h", "_exptl_crystal_face_index_k",
                             "_exptl_crystal_face_index_l", "_exptl_crystal_face_perp_dist"},
                            {1, 0, 0, 0.1, -1, 0, 0, 0.1},
                            {}});
    std::string error;
    orvex::update_struct_cif(orvex_fuzz::write_input("struct.cif", text), update, error);
    return 0;
  }
  if (choice % 2) {
    int blocks = 0;
    orvex::import_cif_reflections(
        cif, folder, [&blocks, choice = choice](std::string_view) { return ++blocks > static_cast<int>(choice >> 5); });
    return 0;
  }
  orvex::STRUCTURE_MODEL.reset();
  std::filesystem::remove(folder / "struct.cif");
  orvex::KappaccdFiles files{cif, folder / "fuzz.unimerge", folder / "fuzz.hkl", folder / "dreduc.cif", folder};
  orvex::KappaccdReport report;
  report.mode = static_cast<int>(choice >> 1) % 2;
  orvex::import_kappaccd(files, "fuzz", report);
  orvex::scan_kappaccd_order(cif);
  constexpr std::string_view names[] = {"_refln_index_h", "_refln_index_k", "_refln_index_l", "_refln_F_squared_meas",
                                        "_refln_F_squared_sigma"};
  orvex::CifLoopRows rows;
  std::string error, rest, head;
  if (!rows.open(cif, "", names[0], names, error, &rest, &head)) return 0;
  std::array<double, std::size(names)> values{};
  for (int row = 0; row < 100000 && rows.next(values, error); ++row) {}
  return 0;
}
