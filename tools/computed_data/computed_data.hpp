// Diffraction data computed from a model with known answers, where no public raw data show the case: a
// model in a space group (a molecule grown and placed clear of its symmetry images, a molecule given by
// hand, a published structure read from its CIF with one atom made heavy, or light atoms at random general
// positions), its structure factors from gemmi's IT92 scattering factors (every atom under every operator
// of the group, isotropic U; optionally with f' and f'' at the wavelength from the suite's own tables, so
// that a heavy atom scatters as it does at Mo or Cu and h and -h differ), data given in the conventional
// cell or in another cell of the lattice (the reduced cell an indexing program hands over), and the files
// a project holds:
// name.hkl (HKLF 4, optionally with the phase of each reflection), name.ins (the crystal data, with or
// without the group's symmetry) and name.res (the model itself, the true sites to check a solution
// against). One model, one set of data options and one set of writers serve the structure-solution tests,
// the space-group assignment tests and the make_computed_data program.
#pragma once

#include <array>
#include <complex>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gemmi/symmetry.hpp>

#include "xtalmath/unit_cell.hpp"

namespace computed_data {

using xtalmath::UnitCell;

// ---- the model

struct Atom {
  std::string label;
  std::string element;          // "C", "Cl"
  std::array<double, 3> xyz{};  // fractional in a Model, Cartesian (Å) in a molecule to place
  double u_iso = 0.04;          // Å²
};

// U from B: B = 8 pi² U.
double u_from_b(double b);

struct Model {
  std::string title;
  // The space group: a name gemmi knows ("P 3 1 c", "P 1 21/c 1", "R -3 c:H") or a Hall symbol
  // ("P 2 2ab", "-F 4 2 3").
  std::string group;
  UnitCell cell;
  double wavelength = 0.71073;
  std::vector<Atom> atoms;  // one asymmetric unit, fractional; atoms on special positions count once
};

// The structure of a CIF's first block (a published structure, tests/data/*/*.cif): its cell, its group
// (by its Hall symbol or H-M name), its wavelength (Mo K-alpha when it gives none) and every atom site,
// hydrogen atoms among them, each with its isotropic U (U(eq) for an anisotropic atom). Throws
// std::runtime_error when the file cannot be read or holds no cell, group or atom.
Model read_cif_model(const std::filesystem::path& cif);

// The model with the atom `label` (as the model names it, any case) made `element`: the hydrogen atoms
// within 1.3 Å of it (its own, which the heavy atom has none of) left out, and, when `bond` is above 0, the
// atom moved along its bond to the nearest other atom to `bond` Å (C-Br 1.94, C-I 2.14). The new atom is
// labelled by the element and the old label's number ("C2" made Br is "Br2"). Throws std::invalid_argument
// for a label the model does not hold or an element gemmi does not know.
Model with_heavy_atom(Model model, const std::string& label, const std::string& element, double bond = 0.0);

// The model with a heavy atom `element` bonded to its atom `label` in place of that atom's hydrogen atom, as
// an aryl halide or an organotin has it: the hydrogen atom nearest `label` (within 1.3 Å) left out and the new
// atom `bond` Å from `label` along the old X-H direction, labelled by the element and the old label's number
// ("C14" carrying I gives "I14"). Unlike with_heavy_atom on an atom bonded to several others, this leaves no
// atom of the molecule nearer the heavy atom than a bond; the packing stays as it was, so that a heavy atom
// that points at a neighbouring molecule may stand nearer it than a real crystal allows (check the contacts).
// Throws std::invalid_argument for a label the model does not hold, an atom that carries no hydrogen atom, or
// an element gemmi does not know.
Model with_heavy_substituent(Model model, const std::string& label, const std::string& element, double bond);

// f' and f'' (electrons) of an element at a wavelength (Å), from the suite's own tables (XSECT_N.DAT of the
// repository's data folder, by the Cromer-Liberman method of the suite's FPRIME). Throws std::runtime_error
// when the tables give none.
std::complex<double> dispersion(const std::string& element, double wavelength);

// The operators of the group (with the centring). Throws std::invalid_argument for a group that is
// neither a name gemmi knows nor a Hall symbol.
gemmi::GroupOps group_operations(const std::string& group);
// The SHELX lattice number (LATT, positive) of the group's centring: 1 P, 2 I, 3 R (obverse), 4 F, 5 A,
// 6 B, 7 C. Throws std::invalid_argument for a centring SHELX has no number for.
int shelx_lattice(const std::string& group);

// An operator as a SHELX SYMM card, each row as "1/2-X+Y": "SYMM -X, 1/2+Y, -Z\n".
std::string symm_card(const gemmi::Op& op);

// The number of each element in the cell, heaviest first (what a cell-content line asks for).
std::vector<std::pair<std::string, int>> cell_content(const Model& model);

// Z, the formula units in the cell: the largest number that divides the multiplicity of every site of the
// asymmetric unit, so that the cell contents over Z are whole. A molecule in a general position gives the
// group's order; one on a special position fewer (a molecule on a three-fold axis of P 31c, Z 2).
int formula_units(const Model& model);

// ---- models

enum class MoleculeKind {
  // A planar polycyclic molecule grown on a honeycomb of 1.39 Å bonds, carbon with some nitrogen in the
  // rings and oxygen on the rim, hydrogen on the rim carbons; its plane can be tilted to stack along a
  // short axis (the shape of many aromatic crystals with one axis near 4.8 Å).
  flake,
  // A branched molecule with tetrahedral angles and 1.50 Å bonds (a saturated skeleton).
  chain,
};

struct MoleculeOptions {
  MoleculeKind kind = MoleculeKind::flake;
  int heavy_atoms = 50;          // non-hydrogen atoms of the molecule
  double oxygen_share = 0.12;    // of the heavy atoms, on the rim (flake) or at the ends (chain)
  double nitrogen_share = 0.06;  // of the heavy atoms, in the rings (flake) or the skeleton (chain)
  bool hydrogen = true;          // riding hydrogen atoms on the rim carbons (flake only)
  // Flake only: the angle between the molecule's plane normal and the c axis, so that the molecules of
  // a short c axis stack about c cos(tilt) apart.
  double tilt_degrees = 43.0;
  double b = 3.0;  // isotropic B (Å²) of every atom
  std::uint32_t seed = 1;
};

struct PlacementOptions {
  std::string group = "P 2 2ab";  // P 21 21 2
  UnitCell cell{24.0, 30.0, 4.8, 90.0, 90.0, 90.0};
  double wavelength = 1.54184;    // Cu K-alpha
  double shortest_contact = 3.2;  // Å between atoms of different molecules (hydrogen: 2.2)
  int attempts = 4000;            // random placements tried before the cell grows by 3 %
  bool grow_c = false;            // whether c grows with a and b (a short axis does not)
};

// A molecule grown as asked and placed once in the asymmetric unit of the group, clear of every image
// of itself; its atoms are labelled by element and serial number, hydrogen atoms last. Throws
// std::runtime_error when the group cannot be read or nothing fits in 40 growths.
Model make_structure(const MoleculeOptions& molecule, const PlacementOptions& placement, const std::string& title);

// A molecule given by hand (Cartesian coordinates about any origin) turned and moved into the cell so
// that no atom of it comes nearer than `contact` Å to an atom of a symmetry image; the first of `tries`
// random placements (from `seed`) that fits, at Mo K-alpha. Throws std::runtime_error when none fits.
Model place_molecule(const std::string& title, const std::string& group, const UnitCell& cell,
                     const std::vector<Atom>& molecule, double contact = 3.0, std::uint32_t seed = 1,
                     int tries = 20000);

// A molecule given by hand with its symmetry axis along z through the origin (Cartesian, Å), set on the
// axis of the group along c through the fractional point (x, y) of `axis`, turned about it and moved along
// it at random (from `seed`) until its images keep `contact` Å away; only its asymmetric unit is kept (the
// atoms on the axis count once). Throws std::runtime_error when no placement fits in `tries`, or the
// molecule's symmetry is not the axis's.
Model place_on_axis(const std::string& title, const std::string& group, const UnitCell& cell,
                    const std::vector<Atom>& molecule, const std::array<double, 2>& axis, double contact = 3.0,
                    std::uint32_t seed = 1, int tries = 20000);

// A chloronitrobenzene in P31c (Z = 6), its Cl the one atom a Patterson map shows.
Model chloronitrobenzene_p31c();
// Two molecules of (4-chlorophenyl)dimethylphosphine oxide in the asymmetric unit of P31c: two P and two
// Cl, heavy atoms of near atomic number that only their peak heights tell apart.
Model chlorophenyl_phosphine_oxide_p31c();
// Tris(4-chlorophenyl)phosphine oxide, C18H12Cl3OP, a propeller with its three-fold axis along z through P
// and O (Cartesian, Å), non-hydrogen atoms first.
std::vector<Atom> tris_chlorophenyl_phosphine_oxide();
// That molecule on the three-fold axis through (1/3, 2/3, z) of a trigonal or hexagonal group (P and O on
// the axis, one third of the rest in the asymmetric unit), from the seed of place_on_axis.
Model tris_chlorophenyl_phosphine_oxide(const std::string& group, const UnitCell& cell, std::uint32_t seed = 1);
// 1,2-bis[(4-chlorophenyl)(methyl)phosphoryl]ethane, C16H18Cl2O2P2, in Cartesian coordinates (Å): two P
// and two Cl in one molecule with its hydrogen atoms, non-hydrogen atoms first.
std::vector<Atom> chlorophenyl_phosphoryl_ethane();
// That molecule placed once in the asymmetric unit of a group (a name gemmi knows) and cell, clear of its
// images by 3 Å, from the seed of place_molecule.
Model chlorophenyl_phosphoryl_ethane(const std::string& group, const UnitCell& cell, std::uint32_t seed = 1);

// ---- data

struct Reflection {
  int h = 0, k = 0, l = 0;
  double intensity = 0.0;  // F² on the scale of the data
  double sigma = 0.0;
  double phase = 0.0;   // degrees, of the model at its origin
  bool absent = false;  // forbidden by the group
};

struct Data {
  std::vector<Reflection> reflections;
  int absent = 0;          // reflections that the group forbids
  double mean_isigma = 0;  // measured, over the reflections that exist
};

// Which reflections a data set holds.
enum class Indices {
  full_sphere,             // every reflection, as an unmerged data set has them
  half_sphere,             // one of each Friedel pair: h > 0, or h = 0 and k > 0, or h = k = 0 and l > 0
  largest_of_equivalents,  // one of each class under the Laue group: the largest index triple of the class
  reciprocal_asu,          // one of each class: the one in gemmi's reciprocal asymmetric unit
};

// How intensities are measured.
enum class Noise {
  // None: the calculated F² on a scale where the strongest is `strongest`, sigma(F²) = 2 % of F² + 0.5.
  none,
  // On a scale where the strongest is `strongest`, sigma(F²)² = (r F²)² + (a F²max)² + c F²max F², and
  // Gaussian noise of that sigma added.
  relative,
  // On a mean intensity of 100 (the strongest at most 60,000, so that the F8.2 fields hold it), counting
  // statistics over a background of the mean intensity with a 2 % floor, sigma scaled so that the
  // reflections that exist reach `mean_isigma`, and Gaussian noise of that sigma added. Negative
  // intensities are kept, as a data reduction writes them.
  counting,
};

struct DataOptions {
  // The resolution: d_min in Å, or, when theta_max is above 0, the Bragg angle in degrees at the model's
  // wavelength.
  double d_min = 0.8;
  double theta_max = 0.0;
  Indices indices = Indices::half_sphere;
  bool axial_rows = true;  // false: the h00, 0k0 and 00l rows left out, as a detector may miss them
  // Whether the reflections the group forbids are kept (with no intensity, measured as the others).
  bool keep_absent = false;
  Noise noise = Noise::none;
  double strongest = 90000.0;    // none and relative
  double relative_noise = 0.02;  // relative: r, a and c above
  double absolute_noise = 2e-4;
  double counting = 2e-4;
  double mean_isigma = 20.0;  // counting
  std::uint32_t seed = 7;     // of the noise
  // Whether each atom scatters with f' and f'' at the model's wavelength (dispersion above), so that F(h)
  // and F(-h) differ as they do in a measured crystal: the data of a heavy atom at Mo or Cu.
  bool dispersion = false;
};

// The data of solution tests: to theta 67.5 degrees, one reflection of each class, 2 % noise on a scale
// where the strongest is 9999.
DataOptions molecule_data();

// The reflections of the model. Throws std::invalid_argument when the group cannot be read, the cell
// closes no lattice, no reflection exists, or (counting) the mean I/sigma asked for cannot be reached.
Data compute(const Model& model, const DataOptions& options);

// ---- light atoms in general positions

// A few light atoms (C, N, O, C, C, S in turn) at random general positions of a group, U between 0.025
// and 0.045 Å², with their data measured by counting statistics: data that stand in for a real unmerged
// data set whose space group is known.
struct RandomModel {
  std::string group;  // a name gemmi knows: "P 1 21/c 1", "R -3 c:H"
  UnitCell cell;
  int atoms = 6;            // independent atoms in general positions
  double mean_isigma = 20;  // of the reflections that exist
  unsigned seed = 1;        // of the sites and the noise
  double dmin = 0.85;       // resolution (Å)
  bool merged = false;      // one reflection per group of equivalents (the reciprocal asymmetric unit)
  bool no_axial = false;    // the h00, 0k0 and 00l rows left out, as a detector may miss them
  // The atoms joined as a molecule is: each 1.50 Å from one atom drawn before it, and every other atom
  // and image at least 2.2 Å away, so that each stands at a bond, none near its own images or at a distance
  // no crystal has. Without it the sites are drawn anywhere, two of them (or an atom and its image on an
  // axis) as near as the draw puts them: enough for data whose space group is to be told, not for a
  // solution whose atoms are judged as a crystallographer judges them.
  bool bonded = false;
  // The cell the data are given in, as an indexing program may hand it over: its axes (rows) in the axes of
  // the model's cell, integers for a supercell or another basis, thirds for the primitive cell of an R
  // lattice. The identity gives the model's own cell.
  std::array<std::array<double, 3>, 3> setting{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
};

// The model of `m`: its light atoms at the sites its data come from (compute of the same RandomModel).
Model random_model(const RandomModel& m);
// The cell the data of `m` are given in (its setting applied to its cell).
UnitCell given_cell(const RandomModel& m);
// The SHELX lattice number (LATT, positive) of the cell the data of `m` are given in: the model's lattice
// translations in the axes of that cell (1 for the primitive cell of a centred lattice, 2 for an I-centred
// supercell). Throws std::invalid_argument when they make no centring SHELX has a number for.
int given_lattice(const RandomModel& m);

// The reduced cell of a lattice (the group's centring in the cell), as a setting for RandomModel: the rows
// are the axes of the Niggli-reduced primitive cell in the axes of `cell`, right-handed. A reduced cell has
// either three acute angles or none; its angles are as the reduction gives them (for a lattice whose reduced
// cell has no acute angle: all three obtuse or right, the cell an indexing program hands over for many
// centred monoclinic crystals). Throws std::invalid_argument for a group gemmi does not know.
std::array<std::array<double, 3>, 3> reduced_setting(const std::string& group, const UnitCell& cell);

// The full sphere to dmin, absences kept with no intensity, indexed in the setting's cell: the reflections
// of a supercell that its lattice forbids are measured as absences too, those without whole indices in a
// smaller cell are not there. Throws std::invalid_argument for a group gemmi does not know, a cell that closes
// no lattice or a singular setting.
Data compute(const RandomModel& m);

int shelx_lattice(const RandomModel& m);

// ---- files

// The HKLF 4 records (3I4, 2F8.2; with phases a third column of the phase in degrees, F8.1), ending with
// the 0 0 0 record. Throws std::runtime_error when a value does not fit its field.
std::string hkl_text(const std::vector<Reflection>& reflections, bool phases = false);
// The model as a SHELX result file: TITL, CELL, ZERR, LATT, SYMM, SFAC, UNIT, the atoms (Uiso), HKLF 4, END.
std::string res_text(const Model& model);

// The files of a model solved from its crystal data.
struct Files {
  std::string ins;  // TITL, CELL, ZERR, LATT, SYMM, SFAC, UNIT, the solution card, HKLF 4, END
  std::string hkl;  // h k l F^2 sigma(F^2), one index of each Friedel pair, the absences left out
  std::string res;  // the crystal data and the model's atoms
};

// The files of the model with exact data to `d_min` Å on a scale where the strongest intensity is
// 90,000. `solution` is the card that asks for the method ("TREF", "PATT"). The group must be a name
// gemmi knows.
Files make_files(const Model& model, double d_min = 0.8, const std::string& solution = "TREF");
// The same with the data as `data` asks (noise, dispersion, resolution), one reflection of each Friedel
// pair (both with dispersion, whose members differ).
Files make_files(const Model& model, const DataOptions& data, const std::string& solution);

// The chemical formula of the model's asymmetric unit over Z (formula_units), as a CIF's
// _chemical_formula_sum gives it: C first, then H, then the others alphabetically ("C22 H20 Br N").
std::string formula_sum(const Model& model);
// The crystal data that AUTO-START's sheet asks for (struct.cif): the formula, colour, morphology and size.
std::string crystal_data_cif(const std::string& name, const std::string& formula);
// The instruction file of a random model's data in the cell they are given in, before the space group is
// known: that cell, its lattice centring (given_lattice), Z and the model's contents in it.
std::string instructions_text(const RandomModel& m);

// Writes the text to the file. Throws std::runtime_error when it cannot be written.
void write_text(const std::filesystem::path& file, const std::string& text);
// The reflection file of the data. Throws std::runtime_error when a value does not fit its field or the
// file cannot be written.
void write_hkl(const std::filesystem::path& file, const Data& d);
// The instruction file a user has before the space group is known: the cell the data are given in and its
// lattice centring (given_lattice) from the indexing, no other symmetry, Z 4 and the contents C40 N8 O8 S4
// whatever the model (instructions_text gives the model's own).
void write_instructions(const std::filesystem::path& file, const RandomModel& m);

}  // namespace computed_data
