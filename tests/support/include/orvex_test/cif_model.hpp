// A published structure as gemmi holds it, for structure factors worked out in a test independently of
// the suite: the cell and the atom sites of the CIF's first block, each site's occupancy divided by its
// site-symmetry order, because gemmi sums over every image of a site.
#pragma once

#include <filesystem>

#include <gemmi/cif.hpp>
#include <gemmi/small.hpp>
#include <gemmi/symmetry.hpp>

namespace orvex_test {

inline gemmi::SmallStructure read_cif_model(const std::filesystem::path& cif, const gemmi::SpaceGroup* group) {
  gemmi::cif::Document doc = gemmi::cif::read_file(cif.string());
  gemmi::cif::Block& b = doc.blocks.at(0);
  const auto number = [&](const char* tag) { return gemmi::cif::as_number(*b.find_value(tag)); };
  gemmi::SmallStructure small;
  small.cell.set(number("_cell_length_a"), number("_cell_length_b"), number("_cell_length_c"),
                 number("_cell_angle_alpha"), number("_cell_angle_beta"), number("_cell_angle_gamma"));
  small.cell.set_cell_images_from_spacegroup(group);
  if (group != nullptr) small.spacegroup_hm = group->hm;
  for (auto row : b.find("_atom_site_", {"label", "type_symbol", "fract_x", "fract_y", "fract_z", "U_iso_or_equiv",
                                         "?occupancy", "?site_symmetry_order"})) {
    gemmi::SmallStructure::Site site;
    site.label = row.str(0);
    site.element = gemmi::Element(row.str(1));
    site.fract =
        gemmi::Fractional(gemmi::cif::as_number(row[2]), gemmi::cif::as_number(row[3]), gemmi::cif::as_number(row[4]));
    site.u_iso = gemmi::cif::as_number(row[5]);
    const double occupancy = row.has(6) ? gemmi::cif::as_number(row[6], 1.0) : 1.0;
    const double order = row.has(7) ? gemmi::cif::as_number(row[7], 1.0) : 1.0;
    site.occ = occupancy / order;
    small.sites.push_back(site);
  }
  return small;
}

}  // namespace orvex_test
