// The LePage program: its keyword language (CELL, LATT, CRIT, METR, SUB, SUPE, TRAN, CALC ...), the
// search for the two-fold axes of a cell's lattice and the crystal system and conventional cell that
// they describe, written to the screen and the listing lepage.lst.
//
// The program runs on a LepageState made for the run, reading keyword lines from a line source (the
// keyword file) and then from a keyboard, and writing through a LepageIo, so that it runs the same
// inside the job (output window, lepage.lst) and in tests (strings).
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "fortio/lines.hpp"
#include "orvex/symmetry/lepage_math.hpp"
#include "xtalmath/api.hpp"
#include "xtalmath/unit_cell.hpp"

namespace orvex {

// Where the program's output and input go.
struct LepageIo {
  // One record to the screen (the job output window).
  std::function<void(std::string_view line)> screen;
  // One line typed after the prompt; no value at the end of keyboard input.
  std::function<std::optional<std::string>(std::string_view prompt)> keyboard;
  // The listing lepage.lst; nullptr writes no listing.
  std::ostream* listing = nullptr;
  // A stop request of the job (polled before every keyboard read and between the cells of a set).
  std::function<bool()> stop_requested;
  // An information box ("Imaginary cell volume !!").
  std::function<void(std::string_view text)> message_box;
  // The automatic run's offer of a new cell: the conventional cell (a, b, c, alpha, beta, gamma,
  // volume, which it may regularise in place), the system letter, the centring letter and the matrix
  // from the input to the conventional cell. 1: the cell was applied; 2: ignored; 0: closed.
  std::function<int(std::array<double, 7>& cell, char system, char centring, const xtalmath::Mat3& m)> transform;
  // Clears the job's stop request once the offer was answered.
  std::function<void()> clear_stop_request;
  bool automatic = false;  // the automatic pipeline runs: results are offered, not only reported
};

// One entry of the axis list: a direct row u of the reduced lattice that lies within CRIT of the normal
// of the lattice plane h, with u . h (the index product) 1 or 2.
struct LepageAxis {
  LepageRow direct{};
  LepageRow reciprocal{};
  double delta = 0;   // degrees between u and the normal of h
  double length = 0;  // |u| in angstroms
  int product = 0;    // index product N
  xtalmath::Vec3 unit{};
  int perpendicular = 0;  // number of the other axes perpendicular to it (within CRIT)
};

// What one classification pass found.
struct LepageResult {
  std::string system;        // "triclinic   " ... "cubic       " (12 characters)
  char system_letter = 'a';  // a m o t h c
  char centring = 'P';       // P A B C I R F
  int axes = 0;              // axes classified
  bool fits = false;         // false: "not even pseudo"
  bool metrical = false;     // fits and DMAX within METR
  double dmax = 0;
  std::array<double, 7> cell{};  // conventional a, b, c, alpha, beta, gamma, volume (when it fits)
  xtalmath::Mat3 matrix{};       // input to conventional cell (when it fits)
  int verdict = 0;               // 1 applied, 2 reported or ignored, 0 dialog closed (when it fits)
  bool same_as_input = false;    // "No alternative metrical symmetry found"
  bool same_lattice = false;     // the lattice of the cell in use on other axes: nothing offered
};

inline constexpr int lepage_max_axes = 15;

struct LepageState {
  // Keyword settings.
  xtalmath::UnitCell input_cell{10, 10, 10, 90, 90, 90};
  double input_volume = 1000;
  std::string title;  // 75 characters at most
  int lattice_index = 1;
  char input_lattice = 'P';
  char primitive_label = 'P';
  double crit = 2.5;
  double metr = 0.1;
  xtalmath::Mat3 special{};  // TRMX / TRAN, used as the transformation with lattice index 8
  int set_offset = 15;
  int current_matrix = 16;
  int last_matrix = 16;
  int set_size = 1;
  int idet = 1;
  std::string set_label = "SUPER";
  std::string set_det_label = "  DET";
  int print_flag = 0, sub_flag = 0, super_flag = 0, more_flag = 0;
  int criteria_changed = 1, cell_given = 0, no_screen = 0;

  // Tables.
  LepageMatrixTable matrices{};
  std::array<xtalmath::Mat3, 9> saved_working{};  // copies of matrices 1 to 8

  // One search.
  std::array<double, 10> cell{};  // working cell: a, b, c, angles, volume, three spacings
  std::array<double, 7> reduced_cell{};
  double search_input_volume = 0;
  xtalmath::Mat3 transform{};        // input cell to the current working cell
  xtalmath::Mat3 saved_transform{};  // input cell to the reduced cell
  xtalmath::Mat3 g{}, g0{}, b{}, d{};
  xtalmath::Mat3 niggli{};                    // the reduced metric
  std::array<int, lepage_row_count> order{};  // table positions (0-based) sorted by length
  std::array<double, lepage_row_count> row_length{};
  std::array<xtalmath::Vec3, lepage_row_count> row_vector{};
  std::array<LepageAxis, lepage_max_axes> axes{};
  std::array<std::array<double, lepage_max_axes>, lepage_max_axes> axis_angle{};
  int axis_count = 0;
  int n0 = 0;
  double dmax = 0, amin = 180, amax = 0;
  int det_class = 1;
  char centring = 'P';
  std::vector<LepageResult> results;  // every classification of the run, in order
  bool refused = false;               // a cell without a positive-definite metric was met
};

// The set-up of the state: cleared, then the tables filled.
void LEPAGE_10(LepageState& s);
void LEPAGE_09(LepageState& s);

// The keyword program over an open keyword file (nullptr: keyboard input from the start).
// Returns after CALC, END, QUIT or STOP, at the end of keyboard input, or on a stop request.
void run_lepage_keywords(LepageState& s, fortio::LineSource* keyword_file, LepageIo& io);

// The keyword program of the job: lepage.lst is created in the structure folder and lepage.ins read
// from it (the keyboard when it cannot be opened).
void LEPAGE_00(LepageState& s, LepageIo& io);

// One search for the current matrix of the set; stop is 0 when it ran to its end.
void LEPAGE_01(LepageState& s, LepageIo& io, int reduce, int lattice_index, int& stop);

// The help text.
void LEPAGE_02(LepageIo& io, const LepageState& s, std::string_view version);

// Inter-axis angles of the first n axes.
void LEPAGE_05(LepageState& s, int n, double& amin, double& amax);

// Whether a conventional cell found by the search is new symmetry for the cell in use: a higher crystal
// system, or the same system with another centring, than the input cell has as the space-group assignment
// reads it (cubic, hexagonal, tetragonal and monoclinic only in their standard settings: a = b, c unique;
// b unique). Another basis of the same lattice (the axes reordered, the reduced cell of the same
// monoclinic lattice, an A-centred setting of a C-centred lattice) is not; neither is a lower system.
// `system` and `centring` are the result's letters; an input lattice given by a special matrix ("X")
// is always offered, as nothing tells its symmetry.
bool lepage_new_symmetry(const xtalmath::UnitCell& input_cell, char input_lattice, char system, char centring);

// Whether the automatic run offers a conventional cell of the search: new symmetry (above), or a
// conventional cell whose volume is not that of the input cell (`input_volume`, the cell as given, its
// centring not divided out). The cell in use is then a centred supercell of the lattice (a triclinic
// crystal indexed with an I-centred cell) or a primitive cell of a centred lattice (a rhombohedral lattice
// on its rhombohedral axes, whose conventional cell is the R-centred one on hexagonal axes), and the
// space-group step would find no group of the lattice in it.
bool lepage_offers_cell(const xtalmath::UnitCell& input_cell, char input_lattice, double input_volume, char system,
                        char centring, double conventional_volume);

// Remainder test of a centring vector: the sum over the three components of v1 row 1 + v2 row 2 +
// v3 row 3 of M of (|component| rounded) modulo m.
int LEPAGE_07(int m, const xtalmath::Vec3& v, const xtalmath::Mat3& matrix);

}  // namespace orvex
