// GEOM's model from a CIF (cell and operators with their s.u., atom sites), and on a small model the
// bonds, angles, torsions and contacts it leads to.
#include <cstdint>

#include "fuzz_support.hpp"
#include "orvex/geom/cif_model.hpp"
#include "orvex/geom/geometry.hpp"
#include "orvex_setup.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  orvex_fuzz::quiet_orvex();
  const auto cif = orvex_fuzz::write_input("fuzz.cif", data, size);
  // The model is large: one for the process, reset by the reader.
  static orvex::StructureModel model;
  std::string error;
  if (!orvex::geom::read_cif_model(cif, model, error)) return 0;
  // Geometry of a random cell can be huge; the search's own bounds are what is checked on small
  // models, the reader on every model.
  if (model.atom_count > 40) return 0;
  const orvex::geom::Working w = orvex::geom::working_values(model);
  orvex::geom::Limits limits;
  limits.contact_limit = 3.0;
  const orvex::geom::BondSearch bonds = orvex::geom::find_bonds(w, false, limits);
  orvex::geom::find_angles(w, bonds);
  orvex::geom::find_torsions(w, bonds);
  orvex::geom::find_contacts(w, orvex::geom::ContactMode::all, limits);
  return 0;
}
