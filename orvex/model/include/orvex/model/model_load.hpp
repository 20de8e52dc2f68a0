// The project load, the crystal system of the model cell, and the diffractometer files that carry
// an accurate cell (CAD4 Express .xpr) or an orientation matrix (.omx), with the four-circle
// angles calculated from them.
#pragma once

#include <filesystem>
#include <optional>
#include <utility>
#include <string>

#include "orvex/model/structure_model.hpp"
#include "xtalmath/api.hpp"

namespace orvex {

// Loads the current project: the reader silenced, CRYSTAL_INFO reset, the model from the .ins (an
// empty model and a note when there is none) and its space group. After start-up also the .xpr
// accurate cell and the project's .hkl as the current reflection file. Returns 2 (the dialog
// callback convention: the calling window stays open).
int F_INITIALISE();
// Start-up tells the project load when the program's own start has finished.
void set_startup_finished(bool finished);

// The crystal system of the model cell ("Cubic", "Tetragonal", "Orthorhombic", "Trigonal" (also a
// hexagonal metric), "Rhombohedral", "Monoclinic", "Triclinic"), compared within 0.000001; a model
// without a cell (|a|+|b|+|c| < 4) gives the system named by the project's CIF files.
std::string F_GETCRYSTALSYSTEM();
std::string crystal_system_of(const xtalmath::UnitCell& cell);

// The accurate cell of a CAD4 Express file: the three lines after "Accurate cell using set4".
// `first`: the first line that contains the words (blank and "#" lines passed over); `last`: every
// line that begins with them, the last block counting. A block cut short by the end of the file
// leaves what was decoded and counts as not found.
enum class AccurateCellBlock { first, last };
bool read_accurate_cell(const std::filesystem::path& xpr, AccurateCellBlock which, ExperimentCell& cell);

// 1 when the project's .xpr gave its (first) accurate cell to EXPERIMENT_CELL, else 0.
int READXPRFILE();
// The last accurate cell of the project's .xpr into EXPERIMENT_CELL, then the offer to update the
// .ins with it.
void READ_XPRFILE();

// An orientation-matrix file: three lines with the rows of UB, optionally after a line with the
// wavelength (then exactly four lines). Defaults 0.71073 and the unit matrix. UB is kept column by
// column (xtalmath::el(ub, i, j) is row i, column j).
void READ_OMXFILE(const std::filesystem::path& file, double& wavelength, xtalmath::Mat3& ub);
// The wavelength that an orientation-matrix file states on its line of its own; nothing when the file is
// not there, has no such line, or the number is no wavelength.
std::optional<double> omx_wavelength(const std::filesystem::path& file);
// The number on that line as it stands, however impossible a wavelength, with its text as written.
std::optional<std::pair<double, std::string>> omx_stated_wavelength(const std::filesystem::path& file);

// Four-circle angles in degrees of reflection h k l: bisecting position turned by psi about the
// scattering vector (Eulerian setting). error 1 with theta 90 for a reflection outside the
// limiting sphere.
void ANGLE1(int h, int k, int l, const xtalmath::Mat3& ub, double wavelength, double psi, double& theta, double& omega,
            double& phi, double& chi, int& error);

// The CAD4 angle calculator: indices, psi and orientation in, the angles of both settings out.
struct Cad4AngleCalculator {
  int h = 0, k = 0, l = 0;
  double psi = 0;
  double wavelength = 0.71073;
  xtalmath::Mat3 ub{1, 0, 0, 0, 1, 0, 0, 0, 1};
  double theta = 0, omega = 0;
  double phi_euler = 0, chi_euler = 0;    // psi as given
  double phi_bisect = 0, chi_bisect = 0;  // psi = 0
};

// The angles of the calculator's indices: theta 0 for 0 0 0; for a reflection outside the limiting
// sphere the box "Impossible value for theta" and every angle 0. The window is cad4_angles.hpp of the
// model's windows.
void calculate_cad4_angles(Cad4AngleCalculator& calculator);

}  // namespace orvex
