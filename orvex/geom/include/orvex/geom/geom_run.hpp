// One GEOM run on a loaded model: the listing geom.lst, the table file and tables.lst, with the
// settings of the control panel. The windows library supplies the panel and the plane dialog.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "orvex/geom/geometry.hpp"
#include "orvex/geom/tables.hpp"

namespace orvex::geom {

// Distances of the searches, bonds and contacts alike, go at most this far: beyond it a search finds the
// whole crystal, and no contact a chemist looks for lies there.
inline constexpr double LONGEST_SEARCH = 20.0;

// The control-panel values of one run, with their defaults.
struct Settings {
  int read_shelx = 1, read_ma = 0;
  int use_asu = 0;
  int atoms_table = 0, bond_table = 0, angle_table = 0, torsion_table = 0;
  int local_geometry = 1, contacts = 0, contacts_excl_asu = 0, planes = 0;
  TableFormat table_format{1, 0, 1};
  double dmax = 0.0, dmin = 0.01;
  int sigma_xyz = 20, sigma_uij = 10, sigma_bond = 20;
  int copies = 1, page_length = 55;

  bool any_table() const { return atoms_table + bond_table + angle_table + torsion_table != 0; }
  // The calculations that write to the listing.
  int listing_count() const {
    return planes + local_geometry + torsion_table + bond_table + angle_table + (contacts | contacts_excl_asu);
  }
  bool anything() const { return any_table() || listing_count() != 0; }
  // What the panel must have for the run to go on: any table, any calculation, or "Use ASU only".
  bool chosen() const { return anything() || use_asu != 0; }
};

// One plane or line definition: atom names as typed, and whether the centrosymmetric images count.
struct PlaneRequest {
  std::vector<std::string> names;
  bool centrosymmetric = false;
};
// Asks for definition `number` (1-based); false ends the definitions.
using PlaneSource = std::function<bool(int number, PlaneRequest& request)>;

struct RunFiles {
  std::filesystem::path listing;  // geom.lst
  std::filesystem::path table;    // the project's .tb
  std::filesystem::path tables;   // tables.lst
};

// Reports a message to the user (a message box in the program).
using Informer = std::function<void(const std::string&)>;

// The model name as the plane dialog's names are matched: upper case, and without brackets put in the
// bracket form of the model (C12 -> C(12), CL1 -> CL(1)).
std::string bracket_name(const std::string& typed);

// Runs the calculations of the settings on the model (GX conventions) and writes the files. False with
// `error` set when a file cannot be written (nothing half-written is left in place), or, before anything
// is written, when a distance limit is no number or lies beyond LONGEST_SEARCH, or an atom lies at no
// position.
bool run_geom(const Settings& settings, const StructureModel& model, const RunFiles& files, const PlaneSource& planes,
              const Informer& inform, std::string& error);

}  // namespace orvex::geom
