// What the DODUVU control panel holds and does without its window: the fields of its seven pages, the
// atom-name checks, the instruction line each "Load Instruction" adds to the list, and hydex.ins made
// from the list.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "orvex/hydex/interpreter.hpp"

namespace orvex::hydex {

inline constexpr int MAX_INSTRUCTIONS = 10;
inline constexpr std::size_t INSTRUCTION_WIDTH = 148;
inline constexpr std::size_t NAME_WIDTH = 8;
inline constexpr std::size_t PANEL_TEXT_WIDTH = 80;
inline constexpr int MAX_PLANE_ATOMS = 20;
inline constexpr int MAX_CENTROID_ATOMS = 10;

// The pages in their order on the sheet.
enum PanelPage { TERM_PAGE = 1, EDGE_PAGE, FACB_PAGE, HLOC_T_PAGE, HLOC_E_PAGE, HLOC_F_PAGE, PLOT_PAGE };
inline constexpr int PANEL_PAGES = 7;

// How many bonded-atom names a page takes: 1, 2, 3, 1, 2, 3, 3.
int names_on_page(int page);

struct HydexPanelState {
  HydexPanelState();
  // Per page (index page - 1): the bonded-atom names (8 characters, blank padded), distances and sigmas,
  // and on the HLOC pages the fractional position of the H atom.
  std::array<std::array<std::string, 3>, PANEL_PAGES> names;
  std::array<std::array<double, 3>, PANEL_PAGES> distance{}, sigma{};
  std::array<Frac, PANEL_PAGES> xyz{};
  std::string plane_text, centroid_text;     // page PLOT, 80 characters each
  std::vector<std::string> plane, centroid;  // the names split from those texts

  // General parameters: set when the panel opens, not reset with the page fields.
  int max_functions = DEFAULT_MAX_FUNCTIONS;
  int pe_cutoff = 10;
  double plot_scale = 3.0;
  int label_atoms = 1;

  int page = TERM_PAGE;
  int result = 1;                // 1 cancelled, -1 OK with nothing loaded, 2 closed after a Load, 3 hydex.ins written
  std::string instruction_line;  // 148 characters: the last instruction loaded, after one blank
  std::string status_line;       // 80 characters
  std::vector<std::string> instructions;  // HYDEX_INSTRUCTION_LIST, 148 characters each
};

// Every page field back to its default (SETHYDEXDEFAULTS1).
void SETHYDEXDEFAULTS1(HydexPanelState& state);

// Normalises the name in place (8 characters) and gives 0 when it is a label of `labels`, else 1.
int CHECKHYDEXNAME(std::string& name, const std::vector<std::string>& labels);

// Splits `text` into names (mode 1 the plane list, at most 20; mode 2 the centroid list, at most 10) and
// checks each; mode becomes -1 at a blank text or at the first name that is no atom (the names before it stay).
void HYDEX_PARSE(int& mode, std::string_view text, HydexPanelState& state, const std::vector<std::string>& labels);

// The mean of the stored positions of the centroid list's atoms.
Frac HYDEX_XYZ(const HydexPanelState& state, const RunModel& model);

enum class LoadOutcome { loaded, refused, duplicate, full };

// "Load Instruction" on the page shown (F_HYDEX2): checks the page, appends its line (two on page PLOT)
// and updates the instruction and status lines; a refused, duplicate or overflowing Load changes the list
// back and, where the panel does so, resets the page fields.
LoadOutcome load_instruction(HydexPanelState& state, const RunModel& model);

// hydex.ins as "OK" writes it: each line, GO after every line that is not an HLOC, then END.
std::string hydex_ins_text(const std::vector<std::string>& instructions);

}  // namespace orvex::hydex
