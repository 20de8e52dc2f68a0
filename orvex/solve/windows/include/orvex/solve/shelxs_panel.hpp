// The SHELXS-97 control panel: the user's choice of solution method and its parameters, preset from
// the previous run's listing, written out as the solver's instruction file shelxs.ins.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvex {

// The panel's fields, one per parameter of the cards it writes. Reset to the defaults at every
// opening, then preset from the last listing, then edited.
struct ShelxsPanelState {
  // OMIT
  double omit_s = 4.0;
  double omit_2theta = 180.0;
  // ESEL
  double esel_emin = 1.2;
  double esel_emax = 5.0;
  double esel_delu = 0.005;
  double esel_renorm = 0.7;
  int esel_axis = 0;
  // TREF
  int tref_np = 100;
  int tref_ne = 0;
  double tref_kapscal = 0.0;
  int tref_ntan = 0;
  double tref_wn = 0.0;
  // INIT
  int init_nn = 0;
  int init_nf = 0;
  double init_splus = 0.8;
  double init_sminus = 0.2;
  double init_wr = 0.2;
  // PHAN
  int phan_steps = 10;
  double phan_cool = 0.9;
  double phan_boltz = 0.0;
  int phan_ns = 0;
  int phan_mtpr = 40;
  int phan_mnqr = 10;
  // PATT
  int patt_nv = 0;
  double patt_dmin = 0.0;
  double patt_resl = 0.0;
  int patt_nsup = 0;
  double patt_zmin = 0.0;
  int patt_maxat = 0;
  // TEXP
  int texp_na = 0;
  int texp_nh = 0;
  double texp_ek = 0.0;

  // The chosen method: 1 direct methods, 2 Patterson interpretation, 3 partial-structure expansion.
  int page = 1;
  std::array<std::string, 3> descriptions{"Ab initio direct methods", "Heavy atom location by Patterson interpretation",
                                          "Partial structure expansion"};
  std::string job_text = "Ab initio direct methods";  // the chosen page's description, shown on the panel

  void reset() { *this = ShelxsPanelState{}; }
};

extern ShelxsPanelState SHELXS_PANEL_STATE;

// Shows the panel and writes shelxs.ins in the structure folder. flag 0: shelxs.ins is in place
// (kept or newly written), go on; flag 1: do not run the solver (cancelled, or not written).
void WRITESHELXSFILE(int& flag);

// The refusal of a panel value the solver cannot use: one that is no number a card can carry, or an ESEL
// delta-U beyond LARGEST_ESEL_DELTA_U (its field takes up to 100). Nothing when every value will do.
std::optional<std::string> refused_panel_number(const ShelxsPanelState& state);

// The instruction file of the panel's run, written to `target` from the project's instruction file: its TITL,
// CELL, LATT, SYMM, SFAC, DISP, UNIT and ZERR cards (each with all its continuation lines), the panel's cards,
// for the expansion the project's other lines that are no instructions, then its HKLF card (HKLF 4 without
// one) and END. The target is put in place only when complete. Nothing when written; otherwise the message to
// show (a refused panel value, "Cannot open INS file", "Error in INS file", "Unit cell data invalid", a card
// the solver would refuse, an HKLF matrix that takes a record of `reflection_file` past the limiting
// sphere ...), and no new target.
std::optional<std::string> write_shelxs_instructions(const std::string& project_ins, const std::string& target,
                                                     const ShelxsPanelState& state,
                                                     const std::string& reflection_file = {});

// Presets the panel fields from the parameter summary of shelxs.lst in the structure folder.
void READSHELXSLSTFILE();

// The page-change callback of the panel's property sheet; keeps the panel open (2).
int F_SXS1();
// Build the three pages under their handles in PROPERTY_PAGE_IDS (the first three entries).
int F_SHELXSPAGE1();
int F_SHELXSPAGE2();
int F_SHELXSPAGE3();

// The cards the panel sets, in file order: OMIT, ESEL, then by page the bare TREF or INIT, PHAN,
// TREF; PATT; TEXP. An empty result means the page is none of 1 to 3.
std::vector<std::string> shelxs_panel_cards(const ShelxsPanelState& state);

// Whether a line (its first four characters, upper-cased) is one of the instruction names that the
// expansion copy passes over.
bool is_shelxs_instruction_name(std::string_view first_four);

// An instruction text for the solver with a DISP card, from the suite's tables at its CELL card's
// wavelength, for each element of its SFAC cards (short form, H aside) that none names, before its first
// UNIT card: off the tube lines the solver's own table would take the absorption of another wavelength. At a
// tube line the text is returned as it is. The SHELXS-97 panel writes shelxs.ins so, and PATSEE's front end.
std::string with_dispersion_cards(std::string_view instructions);

}  // namespace orvex
