// Crystal-data getters: quantities computed from the loaded model, single items looked up in the
// project's CIF files (STRUCT.CIF first), the CIF syntax check, and the computing texts.
//
// The CIF item getters read a file's values as CIF reads them (a value on the line after its data name,
// quoted or in a text field, the first packet of a loop), and past a syntax error, so that a half-edited or
// broken CIF still gives what it holds: the item's value is the first (or last, see each getter) of the data
// name, compared without regard to case. The nulls "?" and "." give no value. Numbers may carry a standard
// uncertainty ("100(2)" reads as 100). Files are named in the structure folder and found without regard to
// case (struct.cif is STRUCT.CIF); among the files a getter tries, the first that exists is the only one
// read. A missing file, item or number gives the getter's default.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "xtalmath/transform.hpp"

namespace orvex {

struct StructureModel;

// The cell parameters that a model's symmetry ties (a = b of a tetragonal or trigonal cell), and the s.u.
// of its cell volume with those moving together: the one rule of every listing and CIF.
xtalmath::CellTies cell_ties_of(const StructureModel& model);
double cell_volume_su(const StructureModel& model);

// From STRUCTURE_MODEL.
double F_GETCELLVOL();       // cubic angstroms
double F_GETCELLVOLERROR();  // its standard uncertainty from the cell's
double F_GETMU();            // cm-1; 0 without SFAC types or with V <= 5
double F_GETF000();          // 0 without SFAC types
int F_IF000();               // F_GETF000 rounded, halves away from zero
double F_GETSINTL(int h, int k, int l);
double F_GETLAMBDA();            // the model's wavelength, 0.71073 when it has none
std::string F_GETLATTICETYPE();  // "P", "A", "B", "C", "I", "R" or "F"
// The Hermann-Mauguin symbol of the model's symmetry (the model reloaded from the project's .ins),
// without a setting suffix; "unknown" when the space-group table has no entry with its operators.
std::string F_GETHMSPACEGROUP();

// Single items of the project's CIF files. Texts are returned trimmed.
std::string F_GETCRYSTALSYSTEM1();  // "Monoclinic" ...; "unknown"
std::string F_GETCRYSTALCOLOR();    // lower case; ""
std::string F_GETCRYSTALDESCR();    // lower case; ""
std::string F_GETCRYSTALSIZE();     // "max mid min" as written; ""
// An item of STRUCT.CIF as the file gives it, for the words that refuse its value: its text (without quotes;
// empty for a null), the file as it is spelled on disk and the value's line.
struct CifItem {
  std::string name;
  std::string text;
  std::string file;
  long line = 0;
};
// The first value of the data name in STRUCT.CIF; nothing when the file or the item is not there.
std::optional<CifItem> struct_cif_item(std::string_view name);
int F_GETIZ();                       // 0
std::string F_GETCHEMICALFORMULA();  // case kept; ""
std::string F_GETDENSITYMETHOD();    // case kept; "not measured"
double F_GETEXPTDENSITY();           // g cm-3; 0
double F_GETMINCRYSTSIZE();          // mm; 0, also for a size no crystal has (crystal_size_fault)
double F_GETMAXCRYSTSIZE();          // mm; 0, also for a size no crystal has (crystal_size_fault)
double F_GETMEANRADIUS();            // mm; 0 when a size is missing or one no crystal has
// The largest edge of a crystal that a single-crystal diffractometer measures, in mm. Its X-ray beam is
// at most about a millimetre across, and the largest crystals measured whole, for neutron diffraction,
// have edges of a few millimetres: a larger figure is a slip (a size in micrometres, 300 for 0.3 mm; a
// power of ten), and would size every absorption correction and mu times r after it.
inline constexpr double LARGEST_CRYSTAL_SIZE = 10.0;
// Why a crystal size in mm is impossible, in words for after "is impossible: " ("a crystal's size is a length
// above 0 mm"); empty for a size above 0 and up to LARGEST_CRYSTAL_SIZE.
std::string crystal_size_fault(double size);
// Why the sizes of STRUCT.CIF are no crystal's, naming the item, its value, the file and the line ("The item
// _exptl_crystal_size_max of struct.cif (line 14) gives the crystal size 1e9, which ..."); empty when each
// is a crystal's or not given.
std::string struct_cif_size_refusal();
// The longest text of STRUCT.CIF that the crystal-data sheet keeps whole (its fields, and the lines of the file).
inline constexpr std::size_t STRUCT_CIF_TEXT_LENGTH = 80;
// Why the crystal-data sheet cannot take STRUCT.CIF as it stands: a CIF syntax error (named with its line), or
// a text of the sheet's longer than it keeps whole (naming the item, file and line); empty when it can.
std::string struct_cif_refusal();
int F_GETCELLREFLNS();   // 0
double F_GETCELLTEMP();  // K; 293.0
// The cell-measurement temperature of STRUCT.CIF or dreduc.cif; nullopt when neither gives one.
std::optional<double> cell_measurement_temperature();
// The same item as the file wrote it, s.u. and all ("293(2)"); nullopt when it gives no number.
std::optional<std::string> cell_measurement_temperature_text();
// The wavelength that a crystal-data CIF states (_diffrn_radiation_wavelength, else
// _cell_measurement_wavelength), with the file that states it: struct.cif, else dreduc.cif. Of a loop of
// wavelengths (K-alpha-1 and K-alpha-2) the one of weight 1 (_diffrn_radiation_wavelength_wt), else the first.
// A number that no experiment uses is stated all the same, with the words that refuse it in `fault`.
struct StatedWavelength {
  double wavelength = 0;
  std::string file;  // as it is spelled on disk
  std::string item;  // the data name as written
  std::string text;  // the number as written ("1.54056")
  long line = 0;
  std::string fault;  // why the number is no wavelength, naming the item, file and line; empty for a good one
};
std::optional<StatedWavelength> cif_wavelength();
// The same of one file of the structure folder alone.
std::optional<StatedWavelength> cif_wavelength_in(std::string_view file);
// The cell of the first of struct.cif and dreduc.cif that gives its six numbers (_cell_length_a ...
// _cell_angle_gamma), with their s.u. and the file; `fault` says why the numbers it gives are no crystal's
// cell (naming the file). Nothing when neither gives all six.
struct CifCell {
  std::array<double, 6> cell{}, su{};
  std::string file;  // as it is spelled on disk
  std::string fault;
};
std::optional<CifCell> cif_cell();
// The s.u. of the six cell parameters that struct.cif (else dreduc.cif) gives beside the same cell as `cell`
// (each parameter equal to the last digit written); nullopt when the file gives another cell or none.
std::optional<std::array<double, 6>> cif_cell_su(const std::array<double, 6>& cell);
double F_GETCELLMAXTHETA();         // degrees; 0
double F_GETCELLMINTHETA();         // degrees; 0
std::string F_GETPROBERADIATION();  // "x-ray" or "neutron"; "x-ray"
int F_GETSPGPNUMBER();              // International Tables number; 0
// The point group of F_GETSPGPNUMBER ("2/m", "-3m1" ...); "" outside 1-230.
std::string F_GETPTGPSYMBOL();
std::string point_group_of_number(int number);

// The cell part of CRYSTAL_DATA_SHEET (cell, su, reflections used, theta limits, temperature,
// wavelength) from struct.cif, else dreduc.cif, as far as the CIF's block named after the
// structure holds them. 1 when one of the two files exists (whatever it held), else 1 when the
// model has a cell (a + b + c > 3), else 0.
int F_GETCIFCELL();

// The seven computing texts of CRYSTAL_DATA_SHEET: "?" for data collection, cell refinement and
// data reduction unless dreduc.cif names them; the structure-solution program of the most recent
// solution listing; SHELXL-97, Ellview-3 and the publication routines. Returns 2.
int F_GETPROGRAMINFO();
// The citation of a program by the name of its listing ("shelxs", "kob97" ...; any other name,
// blank included, gives SHELXS-86).
std::string solution_program_citation(std::string_view listing_name);

// The CIF syntax check by the outside checker vcifs of the programs folder, which leaves its count
// in vcif.out of the structure folder. The count of syntax errors (0 for a clean file); -1 when the
// file does not exist; vcif_not_checked when the checker could not be started or left no count
// (so that a missing or broken checker never passes for a clean file).
inline constexpr int vcif_not_checked = -2;
int VCIF(std::string_view file);

// What VCIF found, with the reason when the file was not checked.
struct VcifResult {
  int count = vcif_not_checked;
  std::string reason;
  bool checked() const { return count >= 0; }
};
VcifResult run_vcif(std::string_view file);

}  // namespace orvex
