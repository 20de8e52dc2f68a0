// Input files for outside programs written from the project's model: GAMESS-UK (Cartesian
// geometry), NKA (displacement parameters) and PROMETHEUS (refinement control and parameters);
// and the numbered export names shared by the model exports.
#pragma once

#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>

#include "orvex/model/structure_model.hpp"

namespace orvex {

// The first of stem01.ext ... stem99.ext (two digits) that does not exist in the structure folder,
// looked up without regard to case; "" when all 99 exist.
std::string first_free_numbered_file(std::string_view stem, std::string_view extension);

// Model-menu "GAMESS-UK File": the model of the project's .res as "gamess-uk.in" and
// "gamess-uk.xyz" in the structure folder, Cartesian coordinates in angstroms relative to the first
// atom; "GAMESS-UK input file written". A missing .res, a model without atoms or a file that cannot be
// written is said in a box naming the file, and nothing is written; a cell whose orthogonalisation
// matrix cannot be inverted gives "Failure to invert matrix".
void WRITEGAMESSFILE();

// What the NKA file names besides the model: its data set and the temperature of that data set (K).
struct NkaSettings {
  int data_set = 1;
  double temperature = 295.0;
};
// Asks for the settings, shown with what they hold; false when the user cancels.
using NkaSettingsDialog = std::function<bool(NkaSettings& settings)>;

// The NKA export (Model-menu "NKA File", nka_dialog.hpp of the model's windows): the best model of
// the project, then the settings through `ask` (their defaults without it), written as "nka.adp". A
// model without atoms asks nothing and writes nothing; a Cancel writes nothing.
void write_nka_export(const NkaSettingsDialog& ask = {});

// The model as a Protein Data Bank file: CRYST1 with the cell and the space group given, one HETATM
// record per atom in Cartesian angstroms of the PDB frame (x along a, y in the a,b plane), the element
// from the atom's SFAC type, then END. The peaks of a map (label Q..., the type "Q": what a solution
// finds) are written too, as atoms without an element. RasMol and Jmol both read it. With `anisou` each
// atom with anisotropic displacements is followed by its ANISOU record (U in the PDB frame, 10^-4 A^2)
// and the B column holds 8 pi^2 Uiso (Ueq of an anisotropic atom): the scene Raster3D's rastep draws
// as ellipsoids.
std::string pdb_model_text(const StructureModel& model, std::string_view space_group, bool anisou = false);

// Model-menu "Prometheus File": the model of the project's .res as "model_RE.PAR".
void WRITEPROMETHEUSFILE();

// The symmetry lines of operators 2 ... n of STRUCTURE_MODEL in the Prometheus form.
void PROMSYMOUT(int unit);
void PROMSYMOUT(std::ostream& out);

// Appends one operator row at `position` (1-based) of `line`, which grows as needed, and advances
// `position`: a translation as a fraction of one-digit terms (1/2, 2/3, 5/6), then for each
// coefficient that is not 0 "  -" or "  +", its size as F3.1 when it is not 1, and the letter. A
// translation is taken modulo 1 first; one that is no multiple of 1/12 is written as F5.3.
void PRCRDOUT(std::string& line, int& position, double r1, double r2, double r3, double t);

// The file contents, for a model at hand. Cartesian coordinates are M x fractional (M the
// orthogonalisation matrix of the cell: x along a, y in the a,b plane) minus the first atom's.
struct GamessFiles {
  std::string input;  // gamess-uk.in
  std::string xyz;    // gamess-uk.xyz
};
GamessFiles gamess_files(const StructureModel& model);
std::string nka_file(const StructureModel& model, int data_set, double temperature);
std::string prometheus_file(const StructureModel& model);

}  // namespace orvex
