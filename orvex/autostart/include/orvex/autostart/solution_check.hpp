// What a run of the structure solution left, as the automatic run judges it: the independent atoms its
// result file names against the sites the cell contents ask for, the figure of merit of its E-map from the
// listing, and whether the atoms of another result (the heavy atoms of a Patterson run, or another run's
// whole structure) lie on its atoms at an origin and hand the space group allows.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orvex/reflections/hklf_card.hpp"
#include "xtalmath/form_factor.hpp"
#include "xtalmath/unit_cell.hpp"

namespace orvex {

// An E-map whose peaks fit the E values with an RE below this is taken as a solution. Right phase sets of
// light-atom structures gave 0.149 to 0.196 (a computed P -1 chain 0.149, alert 0.181, sucrose 0.196), the
// best wrong ones 0.323 to 0.402; the CFOM parts them less well (the chain's right set 0.032, its best wrong
// one 0.045), and 9 to 10 % of the default trials reach the right set of the chain and of alert, so that 50
// trials may miss it. Above it lie right sets too: one or two atoms of chlorine or sulfur among light atoms
// gave 0.221 to 0.371 (ten computed crystals in P 31c, P -1 and P 21/c), light atoms with data to 1.3 or
// 1.5 Å 0.250 to 0.258, as far up as the wrong sets; there the run with more trials follows, and a result
// both runs reach stands (same_structure).
inline constexpr double CONVINCING_RE = 0.22;

// A result file's atom: a site named by an element (peaks, named Q, and hydrogen atoms are not atoms here).
struct SolutionAtom {
  std::string label;
  std::string element;          // upper case: "C", "GA"
  double scattering = 0;        // the scattering factor at sin(theta)/lambda = 0, about the atomic number
  std::array<double, 3> xyz{};  // fractional
  double radius = 0;            // covalent radius, Å (0 where the element table gives none)
  xtalmath::FormFactorCoefficients form_factor{};
  double fprime = 0;         // f' at the wavelength of the result's CELL card (its DISP card)
  std::string peak_element;  // the element its peak height gave it, before the data named it
};

// The bonds a pair of elements makes, from the sum of their covalent radii (Cordero's). Two atoms that bond
// to each other by multiple bonds (of B, C, N, O, P and S) stand from this share of it (the triple bonds of
// the first row, C-C 1.20, C-N 1.14 and N-N 1.10 A, are 0.77 to 0.80 of it; P=O and S=O 0.84), and a
// peak's place in an E-map may be a few hundredths of an angstrom off; a pair of which one makes single
// bonds only (a halogen, a metal or a heavier atom) from SINGLE_BOND_SHARE of it (C-F 1.27 to 1.43 A of
// 1.33, C-Cl 1.70 of 1.78, Ga-C 1.93 of 1.98, Ga-O 1.85 of 1.88, C-Br 1.88 of 1.96: 0.95 and more). The
// longest bonds are LONGEST_BOND_SHARE of the sum (C-C 1.60 A of 1.52, Ga-O 2.0 of 1.88), and a pair of
// E-map peaks may stand PEAK_OFFSET farther apart than their atoms. The Fourier ripples of a heavy atom stand
// 1.0 to 1.2 A from it (0.55 to 0.66 of a bond from P or Cl to C), and with data to 1.15 A 1.7 A from Ga
// (0.86 of a bond from Ga to C).
inline constexpr double MULTIPLE_BOND_SHARE = 0.72;
inline constexpr double SINGLE_BOND_SHARE = 0.88;
inline constexpr double LONGEST_BOND_SHARE = 1.08;
inline constexpr double PEAK_OFFSET = 0.35;

struct BondRange {
  double shortest = 0, longest = 0;  // Å
  bool holds(double d) const { return d >= shortest && d <= longest; }
};
// The distances at which two atoms of the elements (upper case, with their covalent radii) are bonded.
BondRange bond_range(const std::string& a, double radius_a, const std::string& b, double radius_b);

// A peak named by an element that stands closer to a heavier atom (or to an earlier, higher one of its
// element) than any bond between them allows: a ripple of that atom's density, not an atom.
struct RipplePeak {
  std::string label, element;
  std::string near;  // the atom it is a ripple of
  double distance = 0;
};

// An atom of the result that no bond confirms, judged as a crystallographer judges it. One that stands at
// no bonding distance from any atom is an atom where a crystal holds such atoms: water or a hydroxide (an
// oxygen on hydrogen bonds), ammonium or ammonia (a nitrogen on them), a halide ion (on hydrogen bonds, or
// at the contacts of an ion with the atoms around it), a metal or other heavy atom (a partial structure
// places them before their neighbours), or an atom two bonds from another with the atom between them not
// shown. Anywhere else, and nearer an atom than any contact, it stands where no atom does: a peak of the
// map that its height named. So does an atom on a special position bonded to more images of one atom than
// its element binds (a chlorine on a three-fold axis among three carbon atoms).
struct DoubtfulAtom {
  std::string label, element;
  std::string near;  // the nearest atom (or its image)
  double distance = 0;
  bool atom = false;            // counted as an atom
  std::string why;              // "on a hydrogen bond to O2 (2.71 A)", "too near C4 (2.96 A) for a contact" ...
  bool beyond_valence = false;  // bonded to more images of one atom than any element there binds
  bool by_data = false;         // set aside because the observed data do not confirm it (set_aside_unconfirmed)
};

// An element of the formula (but hydrogen), as the checks of doubtful atoms take it.
struct FormulaElement {
  std::string element;    // upper case
  double radius = 0;      // covalent, Å
  double scattering = 0;  // about the atomic number
  xtalmath::FormFactorCoefficients form_factor{};
  double fprime = 0;
};

// One operation of the space group, x' = R x + t.
struct GroupOperation {
  xtalmath::Mat3 r{};
  std::array<double, 3> t{};
};

// One element of the formula: the independent sites the formula asks for and those the result names.
struct ElementSites {
  std::string element;  // upper case
  int expected = 0;     // sites of the asymmetric unit (see SolutionResult::formula_sites)
  int named = 0;        // atoms of the result named by this element (without the lone peaks)
};

// Where a run of the solver stopped at an error of its own: the listing's " ** MESSAGE **" right before
// its end banner, and the card of the instruction file it names on the line after (" ** in shelxs.ins
// (line 9): DISP ..."), when the error is one of the instructions.
struct SolverStop {
  std::string message;  // "INSTRUCTIONS IN WRONG ORDER"; empty when the run did not stop at an error
  std::string file;     // the instruction file as the listing names it; empty when no card is named
  long line = 0;
  std::string card;
};

// A peak of the Patterson map a Patterson run lists: where a vector between atoms ends, and its height
// (the origin's 999).
struct PattersonPeak {
  std::array<double, 3> xyz{};  // fractional
  double height = 0;
};

// How the atoms of a result account for the observed data: the structure factors of its atoms (each
// with the scattering factor and f' of the suite's tables, every image of the group, a site on a special
// position weighted by its share of a general position) against the amplitudes of the observed reflections
// (I > 2 sigma(I), merged over the Laue group, read through the HKLF card as the solver reads them, within
// the sphere the wavelength reaches), with a scale and an overall B fitted. The element of each atom is the
// one of the formula that fits best (the solver names peaks by their heights, and a sulfur atom named N
// or a carbon named S alone lifts the R1 of a right structure from 0.15 to 0.5), no element given more
// sites than the formula holds. Judged are the fit against that of the same atoms at random places, the
// share of the cell's scattering the atoms hold (a right heavy-atom partial structure leaves the light
// atoms' part unexplained), and each atom: whether leaving it out makes the fit worse.
// One atom of a fit: the element the data give it and how much R1 rises when it is left out.
struct AtomFit {
  std::string label, element;
  double rise = 0;
};

struct DataFit {
  bool judged = false;
  std::string not_judged;          // why there is no judgement: no reflection file, too few observed reflections
  int observed = 0;                // reflections the fit is judged on
  double r1 = 0;                   // sum |Fo - k exp(-B s^2) |Fc|| / sum Fo
  double b = 0;                    // the overall B, Å^2
  double random_r1 = 0;            // the same atoms at random places (RANDOM_FIT_SETS of them, the mean)
  double share = 1;                // the atoms' share of the cell's scattering power, sum f^2 (at most 1)
  int atoms = 0;                   // atoms fitted: the result's atoms but the peaks not counted
  int confirmed = 0;               // of them, those without which R1 rises by more than CONFIRMING_RISE
  int renamed = 0;                 // atoms the data give another element than their peak height did
  std::vector<AtomFit> atom_fits;  // per atom fitted, in the order of the result
  // The general positions the atoms not confirmed make up, each the share of one its site holds: a peak on a
  // site 32 of P 6 2 2 a sixth of one, as it is a sixth of an atom in the fit. Below 0 where the fit did not
  // weigh them, each then one.
  double unconfirmed_positions = -1;
  // The R1 a right model of that share leaves: PEAK_R1 for the places of its peaks, and about random_r1
  // sqrt(1 - share) for the scattering it lacks.
  double right_r1() const;
  // The parameters the atoms were fitted with: three coordinates each (the E-map's peak search, the moves to
  // the tops of their peaks), the scale and the overall B.
  int parameters() const { return 3 * atoms + 2; }
  // The R1 the atoms can be expected to leave on reflections they were not fitted to, r1 sqrt((n + p) / (n - p))
  // for p parameters fitted to n reflections (Tickle's relation of the free R to the working R), 1 where the
  // parameters are as many as the reflections. What the judgement weighs: random atoms are fitted to nothing, and
  // a right model's PEAK_R1 was measured with many reflections to each parameter. With few (data to 1.8 A of a
  // computed P 31c crystal, 104 to 114 observed reflections) E-map peaks mostly off the structure and moved to
  // the tops of their peaks fitted with R1 0.25 to 0.36 (7 to 18 atoms, two to four of them on the structure)
  // against 0.53 to 0.55 for the same atoms at random places, and a result of 15 atoms (R1 0.289) passed for a
  // whole structure: 0.36 to 0.58 expected, none. The right results of the same crystal with data to 0.9 A (833
  // to 900 reflections, 6 to 8 atoms) fitted with 0.17 to 0.21, as expected; p21c at 2.2909 A (2827 reflections,
  // 59 atoms) 0.299, 0.318 expected; alert, sucrose and p21c at 0.71073 A 1 to 3 % more than their R1.
  double expected_free_r1() const;
  // How much of the way from random atoms (random_r1) to a right model (right_r1) the fit goes, by the R1 to
  // expect on reflections the atoms were not fitted to (expected_free_r1).
  double quality() const;
  // The atoms fit the data as far as they go, as a right structure's or a right part of it does (quality
  // FIT_QUALITY or more).
  bool fits() const;
  // The same for the atoms taken as the whole structure: the way from random atoms to PEAK_R1.
  double whole_quality() const;
  // The atoms account for the data as a whole right structure's do (whole_quality FIT_QUALITY or more).
  bool whole() const;
  // Enough of its atoms are confirmed one by one: all but a share 1 - CONFIRMED_SHARE of them, or but one,
  // or but FEWEST_UNCONFIRMED where two thirds of them stay confirmed; those not confirmed counted by the
  // general positions they make up (unconfirmed_positions), so that false peaks on special positions beside a
  // right structure (three of fourteen peaks of a computed P 6 2 2 crystal, a sixth, a quarter and a third of
  // an atom) weigh as much as they scatter.
  bool atoms_confirmed() const;
};

// The judgement's thresholds, measured on the results AUTO-START kept or set aside (each checked against the
// true structure) for the published crystals sucrose, alert and p21c at 0.71073, 1.0, 1.54184 and 2.2909 A,
// for crystals computed from alert with its C2 made Br or I and from sucrose with its O4 made Br, at Mo and
// Cu, and for C 2/c crystals of 20 light atoms (seeds 1 to 8, data to 0.85 A, and seed 3 to 1.5 A) in their
// standard and their all-obtuse reduced cells.
//
// A right model of E-map peaks leaves R1 about this for the places of its peaks: the right whole results
// fitted with 0.112 to 0.220 (sucrose 0.117 to 0.162, alert 0.191 to 0.216, C 2/c 0.112 to 0.220), p21c
// with its disordered CF3 groups 0.217 to 0.304.
inline constexpr double PEAK_R1 = 0.2;
// Right whole results went 0.78 or more of the way from random atoms to a right model (p21c at 2.2909 A 0.78,
// at the other wavelengths 0.90 to 0.96, the others 0.92 and more) and the heavy atoms of Patterson runs, a
// right part of the structure, 1.37 to 3.2 of the way to a right part of their share; wrong results 0.59 at
// most: sucrose moved a quarter along a (a right molecule where no origin of P 21 allows it, R1 0.347) 0.59,
// sucrose's wrong phase set at 2.2909 A 0.52, the C 2/c results of 1.5 A data with half their atoms wrong 0.47
// and 0.54. (A right C 2/c result without one of its three S atoms, R1 0.467, went 0.48: no whole structure.)
inline constexpr double FIT_QUALITY = 0.65;
// Right whole results had 0.85 to 1 of their atoms confirmed (C 2/c seed 1 three wrong atoms of 20, p21c at
// 2.2909 A six of 74), results with a third to half of their atoms wrong 0.61 to 0.71 (alert with Br or I:
// 27 of 44, 22 of 36, 25 of 39; sucrose with Br 15 of 21), though their R1 passed: an E-map phased by heavy
// atoms shows the structure together with a false image of it, which fits part of the data.
inline constexpr double CONFIRMED_SHARE = 0.8;
// The solver names as many peaks as the formula has sites, and the E-map of a structure of few atoms has one or
// two false peaks among its highest whatever its size: right results of 6 to 8 light atoms (P 3 2 1, P 3 1 m,
// P 3 1 2, computed) carried two named peaks 1.1 to 3.4 Å from any atom, each of which the data set aside,
// with 5 of 7 and 7 of 9 atoms confirmed. A share of a small model is no measure there; a wrong result of
// many atoms (a third to half of them wrong, above) still falls by the share, and the few heavy atoms of a
// Patterson run by the two thirds.
inline constexpr int FEWEST_UNCONFIRMED = 2;
// Every atom of the right results that stands on an atom of the true structure raised R1 by 0.0007 or more
// when left out but one (p21c at 1.0 A, -0.0003); every atom off them lowered it, by 0.0001 to 0.035 (the
// six peaks of p21c at 2.2909 A between the F atoms of its disordered CF3 groups and 1.7 A from Ga, a C atom
// 1.52 A from C26 at 0.71073 A, the wrong atoms of C 2/c).
inline constexpr double CONFIRMING_RISE = 0;
inline constexpr int RANDOM_FIT_SETS = 3;
// Fewer observed reflections than this per atom (and than FEWEST_OBSERVED) judge nothing.
inline constexpr int FEWEST_OBSERVED = 50;
inline constexpr int OBSERVED_PER_ATOM = 5;

struct SolutionResult {
  std::string result_file;
  std::string listing_file;
  bool read = false;  // the result file could be read
  int sites = 0;      // atoms and peaks of the result file
  // The atoms named by an element, without the ripples.
  std::vector<SolutionAtom> atoms;
  std::vector<RipplePeak> ripples;
  // The atoms that no bond confirms, those judged atoms counted with the rest: "N of M atoms found"
  // leaves out the others.
  std::vector<DoubtfulAtom> doubtful;
  // The elements of the cell contents but hydrogen, in the order of the SFAC types.
  std::vector<FormulaElement> formula;
  // The whole group: the operators, the inversion of a centric lattice and the centring translations.
  std::vector<GroupOperation> group;
  xtalmath::UnitCell cell{0, 0, 0, 0, 0, 0};
  // The cell contents hold hydrogen.
  bool hydrogen = false;
  // Non-hydrogen atoms of the cell by element (UNIT), in the order of the SFAC types.
  std::vector<std::pair<std::string, double>> cell_content;
  // Per element of the formula (and per element named in the result that the formula lacks): the
  // independent sites expected and named.
  std::vector<ElementSites> elements;
  // The independent non-hydrogen sites the formula asks for, counted as a crystallographer counts the
  // atoms of an asymmetric unit: a site on a special position is one site, though it holds a fraction
  // of a general position's atoms. Per element, the atoms of the cell that the result's sites on special
  // positions hold are taken off, and the rest fill general positions (the group's order of atoms each).
  // When that rest is no whole number of general positions, some atoms lie on special positions the
  // result does not show: their number is then rounded up and `sites_estimated` is set. 0 without cell
  // contents.
  int formula_sites = 0;
  bool sites_estimated = false;
  // The independent non-hydrogen atoms the result names, each site once whatever its multiplicity and
  // whatever element its peak height gave it, but for the lone peaks.
  int atoms_found = 0;
  double re = -1;  // the listing's last " RE =" (the E-map of the phase set kept); -1 without one
  SolverStop stop;
  // The peaks of the Patterson map the listing lists (a Patterson run's), the origin's among them.
  std::vector<PattersonPeak> patterson;
  double wavelength = 0.71073;  // of the CELL card, Å
  // How its atoms fit the observed data (fit_to_data); not judged until then.
  DataFit fit;
};

// The atoms of a fitted result that the data do not confirm (leaving each out fits as well or better) made
// doubtful peaks, not counted as atoms, and the count made again; how many. Its fit is then that of the
// atoms before: fit them again.
int set_aside_unconfirmed(SolutionResult& result);

// Atoms whose images stand within the distance of the atom itself (a peak a few tenths of an ångström off
// the special position its atom is on) put on that position: the mean of those images, taken again from the
// mean until the images near the place are those that leave it where it is. The fit weighs such an atom as
// one site, and so does a refinement of the result file only where the atom stands on the site; an atom whose
// images settle on no such place stays where it is, on a general position.
void settle_special_positions(SolutionResult& result);

// Fourier recycling from the atoms of a fitted result (but its doubtful peaks): PLACE_CYCLES times, each
// atom moved to the top of its peak in the map of 2 Fo - Fc phased by the atoms themselves (with the
// elements and the overall B of the fit), none further than PLACE_REACH from where the solution put it, an
// atom on a special position kept on it. An E-map places a peak of a right structure up to half an ångström
// from its atom (two of twelve atoms of a computed R 3 m crystal 0.46 and 0.49 Å); the map of the data
// phased by the rest of the atoms shows it where it is. False where the data could not be read. Its fit is
// then that of the atoms before: fit them again.
inline constexpr int PLACE_CYCLES = 3;
inline constexpr double PLACE_REACH = 0.8;
bool refine_places(SolutionResult& result, const std::filesystem::path& reflections, const HklfSettings& hklf);

// The elements the fit gave the atoms (DataFit::atom_fits) made theirs, and the sites counted again, so that
// what is said of the result is said of the atoms that were fitted.
void adopt_fitted_elements(SolutionResult& result);

// The atoms (but the doubtful peaks) that the data named by another element than their peak height did.
int renamed_by_data(const SolutionResult& result);

// The result file with each atom as the result holds it: its element's SFAC number (an atom the data named
// anew labelled by its element and the next free number, its label changed throughout the result), its
// place and the occupancy of its site (10 + its share of a general position). The file is replaced whole or
// not at all; the words of the fault, or empty.
std::string write_fitted_atoms(SolutionResult& result);

// The names the result file gives its ripples and doubtful peaks once keep_ripples_as_peaks has named them
// as the map's peaks they are (Q and the next free numbers, in the order of `ripples`, then `doubtful`):
// the solver's label and the file's.
std::vector<std::pair<std::string, std::string>> peak_names(const SolutionResult& result);

// The text with each label of `names` that stands in it as a word given its new name.
std::string with_peak_names(const std::string& text, const std::vector<std::pair<std::string, std::string>>& names);

// How the result's atoms (but its doubtful peaks) fit the reflections of the file, read through the HKLF
// card's settings as the solver reads them.
DataFit fit_to_data(const SolutionResult& result, const std::filesystem::path& reflections, const HklfSettings& hklf);

// The error a run stopped at, from its listing; an empty message when it ended as a run does.
SolverStop listing_stop(const std::string& listing_file);

// The atoms a result places of the formula's sites: its named atoms, at most the formula's sites (more
// are peaks named beyond what the cell holds). Without cell contents, all the named atoms.
int formula_atoms_placed(const SolutionResult& result);

// The result file with each ripple and each doubtful peak of `result` named as the map's peak it is (Q and the
// next free number, its line otherwise as the solver wrote it), so that no viewer or refinement takes it
// for an atom. The file is replaced whole or not at all; the words of the fault, or empty.
std::string keep_ripples_as_peaks(const SolutionResult& result);

// Reads the result file (through the SHELX reader, quietly: the shared model is replaced) and the listing.
// Peaks named by an element that are ripples of another atom go to `ripples`, not to `atoms`; the atoms
// that no bond confirms are also in `doubtful`, as an atom or as a peak.
SolutionResult read_solution(const std::string& result_file, const std::string& listing_file);

// The line after those of a result with doubtful atoms that are peaks: " --->>> Not counted as atoms: <n>
// peaks stand at no bonding distance from any atom and are kept as Q peaks in the result file: Q31 (C6 of the
// listing), no bond, hydrogen bond or contact of an ion; ...", each peak by the name the result file gives it
// (peak_names), with the solver's.
std::string doubtful_peaks_line(const SolutionResult& result);

// The line of the atoms set aside because the data do not confirm them (set_aside_unconfirmed): " --->>> Not
// counted as atoms: 6 peaks named by an element are not confirmed by the observed data (the fit is as good or
// better without each) and are kept as Q peaks in the result file: Q85 (C22 of the listing, R1 0.0025 lower
// without it); ...".
std::string unconfirmed_peaks_line(const SolutionResult& result);

// The last "RE =" of a listing's peak-list optimisation; -1 when there is none.
double listing_re(const std::string& listing_file);

// How many of the reference atoms lie within `tolerance` Å of an atom of the trial, at the best origin
// shift and hand that map the trial's space group onto itself, and turned where the cell and the group let
// a rotation do that too (in P 31c the two-fold axis along c).
int reproduced_atoms(const std::vector<SolutionAtom>& reference, const SolutionResult& trial, double tolerance);

// The reference atoms of a Patterson result: the atoms of its heaviest element.
std::vector<SolutionAtom> heaviest_atoms(const SolutionResult& result);

// Whether the trial places the Patterson run's heavy atoms: all of them when there are one or two (one
// alone on an atom of its own element), two thirds of more.
bool confirms_heavy_atoms(const SolutionResult& patterson, const SolutionResult& trial);

// How many of the distinct vectors between the atoms (each atom and the images of itself and of the others,
// taken once however the Patterson's symmetry repeats them) end on a peak of the Patterson, within
// PATTERSON_VECTOR_TOLERANCE. Heavy atoms placed right have every vector of theirs on a peak, for the heavy
// atoms' vectors are the map's highest; a place a few peaks happen to fit leaves some of its own vectors
// where the map shows nothing. Vectors that end at a lattice point (the origin peak) are not counted.
struct VectorFit {
  int on_peaks = 0;
  int vectors = 0;
};
// Peaks of a Patterson and atoms of an E-map stand a few tenths of an ångström off; a vector between two
// atoms takes the offsets of both.
inline constexpr double PATTERSON_VECTOR_TOLERANCE = 0.8;
VectorFit patterson_vector_fit(const std::vector<SolutionAtom>& atoms, const SolutionResult& frame,
                               const std::vector<PattersonPeak>& peaks);

// The atoms of a result named by one element (upper case).
std::vector<SolutionAtom> atoms_of(const SolutionResult& result, const std::string& element);

// Whether two results of the direct methods place the same structure: at an origin, hand and turn the
// group allows (as reproduced_atoms), at least SAME_STRUCTURE_SHARE of each one's atoms lie within 0.5 Å
// of an atom of the other. Runs of different trial numbers start from different random phases, so that
// both reaching one structure is a check that does not lean on the E-map's fit. Measured on the computed
// crystals whose first run, of 50 trials, fitted with RE 0.221 or more: where both runs were right, 97 to
// 100 % of each one's atoms lay on the other's (eleven crystals of 10 to 90 atoms, six with chlorine,
// three with sulfur); a wrong set and the other run's set shared no atom (seven wrong sets of 20 to 120
// atoms, RE 0.323 to 0.401, among them one crystal where both runs were wrong).
inline constexpr double SAME_STRUCTURE_SHARE = 0.8;
bool same_structure(const SolutionResult& a, const SolutionResult& b);

// The atoms of a result that stand at a bonding distance from another atom (any equivalent): within the
// bonds their pair of elements makes (bond_range), or that a pair of the first row's elements makes where
// peak heights may have misnamed them. What two runs that reach the same structure confirm is these; an atom
// with no such neighbour is confirmed by nothing.
std::vector<bool> bonded_atoms(const SolutionResult& result);

// The share of the cell's scattering power that the heaviest element of the result's cell contents holds
// (heaviest_element_share of the symmetry library); 0 without cell contents.
double heaviest_element_share(const SolutionResult& result);

// A centre of symmetry the atoms of a result hold though the group they were solved in lacks one: a point
// through which every heavy atom and many of the others (CENTRE_SHARE of the atoms in general positions, but the
// doubtful peaks; an atom on a special position stands on its own image through any point of some axes)
// stand on an image of an atom within CENTRE_TOLERANCE, and whose inversion with the group's operations makes a
// space group of the tables with its origin there. An E-map or a Patterson run places atoms up to half an
// angstrom off; a light atom of an acentric structure finds some atom within 0.7 A of its image through a point
// about one time in twelve, while the found atoms of a centric structure solved without its centre hold both
// images of many of its atoms: 30 of 35 (alert with C1 made Br, in P 1), 11 of 22 (a C 2/c crystal with Pt on
// its two-fold axis, in C c). The structure solved again in the group with the centre must then account for
// the data, or the group without it stays.
inline constexpr double CENTRE_TOLERANCE = 0.7;
inline constexpr double CENTRE_SHARE = 0.4;
// Of a few atoms that share is two or three, which chance and pseudo-symmetry give: 3 of 6 light atoms of a
// computed P -4 2 m crystal and 4 of 6 of a P 6 m m one stood on images through a point, though neither group
// has the centre.
inline constexpr int CENTRE_FEWEST_ATOMS = 8;
// An atom of the result carried into the group with the centre, with its origin at the centre.
struct CarriedAtom {
  SolutionAtom atom;
  double site_share = 1;  // the site's multiplicity over the group's order (1/2 on a two-fold axis)
};
struct StructureCentre {
  std::array<double, 3> centre{};  // fractional, in the result's axes
  std::string group;               // the group with the centre at its origin, as the tables name it ("C 1 2/c 1")
  int atoms = 0;                   // atoms tested: those in general positions
  int matched = 0;                 // of them, those whose image through the centre stands on an atom
  // The result's atoms in that group: a result in a group without its centre holds a centric structure twice
  // over (the structure and its image through the centre) or parts of each, so that each atom is averaged with
  // the atom on its image, and one of each set the centre makes equivalent is kept, the heaviest first. They
  // hold every atom either half held (17 of C 2/c Pt's 21 sites, all on true atoms, from 22 atoms of its two
  // halves in C c) where a run in the group with the centre may find fewer (5).
  std::vector<CarriedAtom> carried;
};
// Nothing for a group that holds an inversion already, for fewer than CENTRE_FEWEST_ATOMS atoms in general
// positions, and where no point passes.
std::optional<StructureCentre> centre_from_structure(const SolutionResult& result);

// The light atoms a partial structure lacks, found by Fourier recycling from its atoms (the heavy ones and
// the light ones placed, all but its doubtful peaks): each cycle a map of 2 m E - D Ec phased by the atoms (E of
// the observed reflections, the figures of merit m and D of the share of the cell's scattering they hold), its
// peaks taken highest first as atoms of the formula's light element of the most sites where they make chemical
// sense, at most a quarter of the formula's sites a cycle, until a cycle adds none or the sites are full. A
// peak makes sense as an atom when it stands no nearer to an atom than the shortest bond of their elements
// (the Fourier ripples of a heavy atom stand nearer), at a bonding distance from one at least, at no angle below
// GROWTH_ANGLE with the bonds of a light atom it bonds to, and gives no light atom more than GROWTH_MOST_BONDS
// bonds; on a general position; and at least GROWTH_HEIGHT of the median height of the light atoms placed. The
// atoms carried into a group with a centre of symmetry (StructureCentre::carried) hold most of the structure,
// and their phases show the rest. Returns the atoms with those added (each with its site's share of a general
// position), `added` of them new; nothing where none was added or the data could not be read.
inline constexpr int GROWTH_CYCLES = 12;
inline constexpr double GROWTH_GRID = 0.3;  // Å
inline constexpr double GROWTH_HEIGHT = 0.5;
inline constexpr double GROWTH_ANGLE = 90;  // degrees
inline constexpr int GROWTH_MOST_BONDS = 4;
std::vector<CarriedAtom> grown_structure(const SolutionResult& result, const std::filesystem::path& reflections,
                                         const HklfSettings& hklf, int* added = nullptr);

// The instruction file with the atoms carried into the group with the centre in place of its solution card
// (PATT or TREF): the solver then writes them as its result, named by the file's SFAC cards. Empty where an
// atom's element has no SFAC card.
std::string with_carried_atoms(const std::string& instructions, const std::vector<CarriedAtom>& atoms);

}  // namespace orvex
