// The button menus of wkob92's graphics window, the click loop behind the menu request, the pickers that
// collect click positions, the relabel legend, the help pages and the hard copy (printer page or picture
// file).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace wkob92 {

struct Points;

struct Button {
  std::string_view label;  // as first shown; buttons 29, 30, 31, 47 and 75 change theirs at run time
  double x;
  double y;
  int width;
};
inline constexpr int button_count = 78;
const Button& button(int k);  // k = 1..78
// The label a button shows now (14 characters, blank padded).
std::string button_label(int k);
void set_button_label(int k, std::string_view label);
void reset_button_labels();

// Draws menu m (0 the main menu, -1 the Quit button alone, 2..13 the sub-menus) and makes its buttons the
// active ones.
void DRAWMENU(int m);
// One button pressed and raised again, with its label.
void DRAWTASTO(int k);
// The button of the active range under a logical position, minus 10; -1 when none.
int KEBOX(int x, int y);
void CLEARMESSAGE();
// The relabel legend button under a position (1..count), -1 when none.
int KESPEC(int x, int y, int count);

// Clicks on the region, in logical coordinates. The region's callback queues them; the waits below take
// them one at a time while the window serves its events (nothing sleeps). False when the window is gone.
// While the Quit button is among the active buttons (the end page, the molecular display's main menu),
// each press of Enter or Esc counts as a click on it.
// Without a display and with no driver actions left, nobody can click: a wait where Quit is active
// takes it at once (the last look and the end page do not hold the run), and any other wait ends as if
// the window were gone.
void queue_click(int pixel_x, int pixel_y);
bool nobody_to_click();
// Without a display nobody sees the window, a driver script or not: a run that has ended in error then
// waits for no click and no button, and what it has to say goes to standard output.
bool nobody_sees();
// The presses of the window's Enter and Esc keys not yet taken by a wait.
int& quit_key();
bool GET_CLICKED_POSN(int& x, int& y);
// One click that is not on the title text (a click there writes hcopy.pcx and is passed over).
bool SORCIO(int& x, int& y, int& button_state);

// Polygon selection: 1 delete, 2 hide, 3 display, 4 show all, -1 cancelled.
int SELEZIONA(Points& p);
// Atom picking of a kind (1 delete, 2 distances, 3 angles, 4 torsions, 7 add and 8 delete bonds); mode in
// 0 shows the prompt, 1 does not; mode out 0, or -1 when cancelled.
void SELECTATMS(Points& p, int& mode, int kind);
void CREATEHELP();
// The lines of the help file (0-based) that one page shows: from `first` up to, not including, `end`,
// at most 21; the first line of the file is its heading and never shown. `next` is where the next page
// starts: back at 1 once a page has met the end of the file.
struct HelpPage {
  std::size_t first = 1;
  std::size_t end = 1;
  std::size_t next = 1;
};
HelpPage help_page(std::size_t line_count, std::size_t from);

// The region as a PCX picture (24 bits, run-length encoded); false when it cannot be written.
bool write_region_pcx(const std::filesystem::path& file);
// The picture file of the hard copy: the structure file's name up to its first "." + ".pcx", cut to 12.
std::string pcx_name(std::string_view structure_file);

// Operation 5 of GRAPHS: count in is the menu to draw when the buttons need it, the result is returned.
int menu_request(Points& p, int menu);

}  // namespace wkob92
