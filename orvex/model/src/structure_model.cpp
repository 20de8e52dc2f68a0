// The shared structure model and its companion records.
#include "orvex/model/structure_model.hpp"

#include "xtalmath/text.hpp"

namespace orvex {

// Holds the program-wide model, cell and crystal records and gives the model its empty state. The
// constructor runs reset(), which refills the arrays in place, so one object can serve load after
// load. is_peak() reads the types, labels and scattering-factor names stored there.
StructureModel STRUCTURE_MODEL;
ExperimentCell EXPERIMENT_CELL;
CrystalInfo CRYSTAL_INFO;

bool StructureModel::is_peak(int i) const {
  const auto slot = static_cast<std::size_t>(i);
  const int type = atom_type[slot];
  // Types count from 1, so type 3 reads sfac_names[2]. Type 0, as reset() leaves it, or one above
  // sfac_count leaves the label to decide.
  if (type >= 1 && type <= sfac_count &&
      xtalmath::upper(xtalmath::trim(sfac_names[static_cast<std::size_t>(type - 1)])) == "Q")
    return true;
  return !labels[slot].empty() && xtalmath::to_upper(labels[slot][0]) == 'Q';
}

StructureModel::StructureModel() {
  reset();
  // reset() does not touch quiet, so a caller's setting outlives later resets.
  quiet = 0;
}

void StructureModel::reset() {
  atom_count = 0;
  operator_count = 1;
  // The one point is the zero translation filled in below.
  lattice_point_count = 1;
  sfac_count = 0;

  atom_type.fill(0);
  for (auto& p : xyz) p = {0, 0, 0};
  gx_connectivity.fill(0);
  occupancy.fill(0);
  for (auto& v : u) v = {0.05, 0, 0, 0, 0, 0};
  for (auto& p : xyz_su) p = {0, 0, 0};
  occupancy_su.fill(0);
  for (auto& v : u_su) v = {0, 0, 0, 0, 0, 0};
  residue.fill(0);

  wavelength = 0.71073;
  cell = xtalmath::UnitCell();
  cell_read = false;
  cell_su = {0, 0, 0, 0, 0, 0};
  gx_cosines = false;

  operators.fill(xtalmath::RealSymOp{});
  for (auto& t : lattice_translations) t = {0, 0, 0};
  acentric = 0;

  for (auto& s : sfac_coefficients) s.fill(0);
  unit_counts.fill(0);
  unit_line = 0;
  free_variables.fill(1.0);
  temperature = 298;
  temperature_read = false;
  free_variable_count = 0;
  eta = 1.0;
  z = 0;
  extinction = 0;

  title.clear();
  for (auto& l : labels) l.clear();
  for (auto& n : sfac_names) n.clear();

  reader_error = 0;
  reader_status = 0;
  reader_line = 0;
  reader_message.clear();
  listing_mode = 0;
  res_present = 0;
  ins_present = 0;
  cgls_listing = 0;
  skip_column1 = 0;
}

}  // namespace orvex
