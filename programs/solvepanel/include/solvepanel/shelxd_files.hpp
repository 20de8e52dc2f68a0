// The SHELXD run that solvepanel prepares: the settings its window edits, what it takes from the
// project's instruction file (name.ins), and the SHELXD input shelxd.ins written from both.
#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace solvepanel {

// Positions in the starting-model gang (and the page that belongs to each method).
enum StartingModel : int { expand = 0, patterson = 1, rigid_group = 2, random_start = 3 };

inline constexpr std::size_t path_length = 255;
inline constexpr int max_plop_values = 10;

// Every value a control of the panel edits. The dialog library binds to these fields directly, so
// grouped choices are runs of consecutive integers and texts keep their fixed, blank-padded length.
struct SxdSettings {
  std::string project_id;
  std::array<int, 4> starting_model{1, 0, 0, 0};  // expand, Patterson, rigid group, random
  int p1_expansion = 0;
  int skip_top_peak = 0;
  int random_omit_weeding = 0;
  // Handles of pages 1 to 6, then the page in front (1-6): the run the property sheet takes.
  std::array<int, 7> sheet{0, 0, 0, 0, 0, 0, 1};

  std::string shelx_coordinate_file = std::string(path_length, ' ');

  std::array<int, 2> pats_search{1, 0};  // use top np peaks, use random orientation vector
  int full_symmetry_smf = 0;
  int super_sharp = 0;
  int calculated_patfom = 0;
  int PATS_np = 100;
  double PATS_dis = 1.95;
  int PATS_npt = 100;
  int PATS_nf = 5;
  double PSMF_pres = 4.0;
  double PSMF_psfac = 0.34;
  double FRES_res = 3.0;

  std::string pdb_coordinate_file = padded_name("atoms.pdb");
  std::array<int, 2> grop_search{1, 0};  // PMF based search, structure-factor search
  int calculated_cc20 = 1;
  double GROP_ZZ = 0.0;
  double GROP_Egr = 0.0;
  int GROP_ngt = 99;
  int GROP_nor = 99;
  int GROP_ntr = 9999;

  int plop_count = 2;
  std::array<int, max_plop_values> plop{100, 150};
  std::string plop_text = std::string(80, ' ');  // filled by plop_text_of() at start
  int KEEP_nh = 0;
  int FIND_na = 0;
  int FIND_ncy = 20;
  int NTRY = 20;
  double MIND_mdis = 1.0;
  double MIND_mdeq = 2.2;
  double SKIP_min2 = 0.5;
  double WEED_fr = 0.3;
  int PREJ_maxb = 3;
  double PREJ_dsp = -0.01;
  int PREJ_mf = 1;
  int NTPR = 100;
  double SHEL_dmax = 999.99;
  double SHEL_dmin = 0.0;
  double ESEL_emin = 1.2;
  double ESEL_dlim = 1.0;

  std::array<std::array<int, 3>, 3> twin{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
  double twin_fraction = 0.5;
  int hklf = 4;

  int& current_page() { return sheet[6]; }
  int method() const;  // the chosen StartingModel
  static std::string padded_name(std::string_view name) {
    std::string s(name);
    s.resize(path_length, ' ');
    return s;
  }
};

// What the project file gives: the header cards as 80-character lines, each card whole (a card continued
// with "=" keeps its lines, parted by line breaks), the element symbols of the SFAC cards and the atoms of a
// partial structure (normalised atom lines).
struct SxdModel {
  std::string titl, cell, zerr, latt;
  std::string unit;                     // the last UNIT card
  std::vector<std::string> unit_cards;  // the UNIT cards as given (more types than one card holds go on)
  std::string hklf_card;                // the HKLF card as given (its scale and index matrix)
  std::vector<std::string> symm;        // at most 48 cards, each whole
  std::vector<std::string> sfac;        // at most 30 lines, continuation lines included
  std::vector<std::string> elements;
  std::vector<std::string> atoms;
  int non_hydrogen_total = 0;
};

// Defaults of every setting, the PLOP text of the default values, and an empty model.
void SXD_INIT(SxdSettings& settings, SxdModel& model);

// Option 1: reads <project ID>.ins of `folder` (a missing file leaves the defaults); a file that gives no CELL
// card, or one whose numbers do not read, puts the words for it, naming the file and line, into *problem (when
// given). Option 2: removes an old shelxd.ins of `folder`; any other option does nothing.
void SXD_READINS(int option, SxdSettings& settings, SxdModel& model, const std::filesystem::path& folder,
                 std::string* problem = nullptr);

// Appends the element symbols of one SFAC card.
void SXD_SFAC(std::string_view line, SxdModel& model);

// The non-hydrogen total of the UNIT card and, from it and the Z of the ZERR card, the suggested
// PLOP values, PLOP text and FIND_na.
void SXD_UNIT(SxdSettings& settings, SxdModel& model);

// The atom line of one card ("" when the card is no atom): name, SFAC number, x, y, z.
std::string atom_line(std::string_view card);

// The PLOP values written one after another, each in 5 columns (80 characters, blank-padded).
std::string plop_text_of(const SxdSettings& settings);

// shelxd.ins in `folder` from the settings and the model, written whole or not at all. False (and no
// shelxd.ins) when the run cannot be described completely: an expansion without atoms, a method
// that needs FIND without a positive FIND_na, a rigid-group search without PDB atoms, or a file that
// cannot be written.
// When shelxd.ins cannot be written, *why (when given) gets the system's words for it.
bool SXD_WRITEINS(SxdSettings& settings, SxdModel& model, const std::filesystem::path& folder,
                  std::string* why = nullptr);

}  // namespace solvepanel
