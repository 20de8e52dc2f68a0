// E statistics: whether a structure is centrosymmetric, judged from the distribution of its normalised
// structure-factor amplitudes. The data are merged with the model's symmetry, put on an absolute scale
// with a Wilson plot, normalised per parity group and compared with the acentric, centric and
// hypercentric distributions; the verdict goes to CRYSTAL_INFO for the space-group assignment.
#pragma once

#include <array>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "orvex/model/structure_model.hpp"
#include "orvex/symmetry/hklf_reading.hpp"
#include "xtalmath/unit_cell.hpp"

namespace orvex {

// Species the instruction file lists on its CONTENTS card, and the symmetry operators it may hold.
inline constexpr int estats_max_species = 12;
inline constexpr int estats_max_operators = 24;

// ESTATS: Model > "E-Statistics" (silent 0) and the automatic run (silent 1). ierr 1 when the run stopped
// without a verdict: no reflection file, file check failed, crystal-data dialog cancelled, no
// reflections, a file that cannot be read or written, or statistics that could not be formed (an
// instruction card that does not read, a failed Wilson plot). Once the data have been taken up, every
// failure resets the verdict of CRYSTAL_INFO to unknown, so that nothing downstream uses an older one.
// A blank current reflection file is chosen through project_services() (without that service the
// project's .hkl is taken when it exists); the graphs and the crystal-data dialog are those of
// estats_windows().
void ESTATS(int silent, int& ierr);

// The text of "e-stats.ins" for a model and a SHELX lattice number (1 to 7; others count as 1).
std::string estats_instruction_text(const StructureModel& model, int lattice);
// The scattering substitute that CONTENTS lists for an SFAC name ("Sc" -> "CA", "La" -> "BA"), upper
// case; "" for a name that is not one of the 86 elements H ... U without the noble gases.
std::string estats_species_code(std::string_view sfac_name);
// ES_PREP: writes "e-stats.ins" in the structure folder from the project's instruction file, or from the
// crystal-data dialog when there is none. ierr 1 when that dialog was cancelled or the file cannot be
// written.
void ES_PREP(int& ierr);
// ES_PREP1: cell, symmetry and contents of the model from the crystal-data dialog; latt 1, or 99 when
// the dialog was cancelled. Without the dialog the values it would open with are taken as if OK had
// been pressed, and a formula that does not read stops the run (latt 99) after its message, since
// nobody can correct it.
void ES_PREP1(int& latt);

// One merged reflection as the statistics read it.
struct EstatsReflection {
  int h, k, l;
  double intensity, sigma;
};

// How the merge reads the records: through the HKLF card of the instruction file (the model's indices of
// each record; those the index matrix takes between lattice points left out and said), and, with
// `find_centring` (a cell given primitive), without the reflections that the centring the data show forbids
// (by the lattice test of the space-group steps, on the same records): the statistics are those of the
// reflections the lattice allows, as integration in the primitive cell writes the others with I about 0.
// Direct methods find a structure's atoms from reflections to about this spacing (Å), and from none that
// end short of it.
inline constexpr double ATOMIC_RESOLUTION = 1.2;

// A reflection that the wavelength of the cell (model.wavelength) cannot reach (sin(theta) above 1) is no
// measurement at that wavelength: it is passed over and counted, as the solution passes it over. Where the
// reflections the wavelength reaches end short of ATOMIC_RESOLUTION the wavelength is too long for the data,
// and the merge stops, naming the first such reflection with its line and `cell_card`, where the wavelength
// stands ("sucrose.ins, line 9").
struct EstatsReading {
  InstructionHklf hklf;
  bool find_centring = false;
  std::string cell_card;
};

// ES_MERGE: the reflections of `file` merged with the model's symmetry (absences dropped, equivalents
// averaged with weights 1/sigma(F)^2), each as its SHELX record reads back. Lines to `listing`: the count
// read and the mean I/sigma, and what was left out. False with a message when the file cannot be read,
// holds no reflection, the index matrix does not fit it or the symmetry does not fit the merge tables.
bool estats_merge(const StructureModel& model, const std::string& file, const std::string& scratch,
                  const std::function<void(std::string_view)>& listing, std::vector<EstatsReflection>& merged,
                  std::string& message, const EstatsReading& reading = {});

// What the graphs show.
struct EstatsPlots {
  // Wilson plot: curve points (s^2, ln <E^2 raw>), the ends of the least-squares line, B and K.
  std::vector<double> curve_x, curve_y;
  std::array<double, 2> line_x{}, line_y{};
  double b = 0, k = 0;
  // N(z) (z and four curves) and the |E| distribution (limits and four curves in percent).
  std::array<double, 25> nz_z{}, nz_exp{}, nz_acentric{}, nz_centric{}, nz_hypercentric{};
  std::array<double, 25> e_limit{}, e_exp{}, e_acentric{}, e_centric{}, e_hypercentric{};
};

// The outcome of one run of the statistics.
struct EstatsResult {
  bool ok = false;
  std::string failure;  // why there are no statistics
  int nref = 0;
  int shells = 0;
  int symmetry_class = 0;
  double wilson_b = 0, wilson_k = 0;                // B of exp(-2B s^2) and the scale K = exp(-a)
  std::array<std::array<double, 10>, 5> moments{};  // class (all, general, zones 3-5) by row
  std::array<double, 5> weights{};
  double rms_acentric = 0, rms_centric = 0;
  double nz_acentric = 0, nz_centric = 0, nz_hypercentric = 0;
  double e_acentric = 0, e_centric = 0, e_hypercentric = 0;
  double da = 0, dc = 0, probability = 0;
  char verdict = 'u';
  EstatsPlots plots;
};

// Which graph is to be shown: 1 the Wilson plot, 2 N(z), 3 the |E| distribution.
using EstatsPlotViewer = std::function<void(int which, const EstatsPlots& plots)>;

// The crystal-data dialog (DISPLAYESTATSDATABOX): cell, su, formula and Z shown and edited; 2 for OK, 3
// for Cancel.
using EstatsCrystalData =
    std::function<int(xtalmath::UnitCell& cell, std::array<double, 6>& su, std::string& formula, int& z)>;

// What ESTATS asks of the windows, set by the windows library (install_reflections). A member left empty
// is passed over: no graph colours, no graphs, and the crystal-data dialog's values taken as they stand.
struct EstatsWindows {
  std::function<void()> job_started;  // ES_COLS: the graph colours of the job
  EstatsPlotViewer show_plot;         // ES_PLOT, in the interactive run
  EstatsCrystalData crystal_data;     // DISPLAYESTATSDATABOX, when there is no instruction file
};
EstatsWindows& estats_windows();

// ES_NORMAL80 on the cards of "e-stats.ins" (the TITL card first) and the merged reflections: the
// listing goes to `listing` line by line; with silent 0 the group tables and distributions are listed
// and `viewer` shows the graphs. Does not touch CRYSTAL_INFO.
EstatsResult estats_statistics(std::span<const std::string> cards, std::span<const EstatsReflection> reflections,
                               int silent, const std::function<void(std::string_view)>& listing,
                               const EstatsPlotViewer& viewer);

// The verdict for a probability P (percent) that the structure is centrosymmetric: 'a', 'c' or 'u',
// with the listing line that says it.
char estats_verdict(double probability, std::string* line = nullptr);

// The theoretical values of the tests, in the row order of the listing.
extern const std::array<std::array<double, 3>, 10> estats_theoretical_moments;

// The Z estimate of the crystal-data dialog's "&Estimate Z" button: the formula units of `formula` that
// fill the cell at 14 cubic angstroms per atom (formulas with C and H or D) or 15 (others), a hydrogen
// counting a third. Returns z unchanged when the cell lengths add up to 3.0 or less or the formula has no
// element other than hydrogen.
int estimate_z(const xtalmath::UnitCell& cell, const std::string& formula, int z);

}  // namespace orvex
