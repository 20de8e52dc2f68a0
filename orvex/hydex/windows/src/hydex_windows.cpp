// Maps > "DODUVU": the job, the "DODUVU Control Panel" with its seven pages, and the plot windows.
#include "orvex/hydex/hydex_windows.hpp"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "dlgkit/buttons.hpp"
#include "dlgkit/fields.hpp"
#include "dlgkit/frame.hpp"
#include "dlgkit/layout.hpp"
#include "dlgkit/menus.hpp"
#include "dlgkit/sheets.hpp"
#include "fortio/format.hpp"
#include "orvex/core/picture_menu.hpp"
#include "orvex/core/file_names.hpp"
#include "orvex/core/file_utils.hpp"
#include "orvex/core/graphs.hpp"
#include "orvex/core/dialogs.hpp"
#include "orvex/core/jobs.hpp"
#include "orvex/core/messages.hpp"
#include "orvex/core/paths.hpp"
#include "orvex/geom/geom_windows.hpp"
#include "orvex/model/shelx_reader.hpp"
#include "orvex/model/structure_model.hpp"
#include "syskit/atomic_file.hpp"
#include "syskit/clock.hpp"
#include "syskit/file_ops.hpp"
#include "syskit/resolve.hpp"
#include "syskit/text_file.hpp"
#include "winkit/drawing.hpp"
#include "winkit/printing.hpp"
#include "winkit/screen.hpp"
#include "winkit/state.hpp"
#include "xtalmath/text.hpp"

namespace orvex {

// Carries the project's structure model through a dialog of search instructions, runs them and
// draws the contour maps they ask for. RUN_HYDEX loads and checks the model, then HYDEX_MAIN shows
// the panel, reads back the hydex.ins it wrote and hands the text to run_instructions, which
// reports through callbacks, draw_hydex_plot among them. The panel's fields are bound to
// HYDEX_PANEL_STATE, so its callbacks change that state in place and then ask for a redraw.
// Plotting works on the newest entry of HYDEX_PLOT_WINDOWS, so HYDEX_GRAPHICS has to come before
// the XPLOD routines.
hydex::HydexPanelState HYDEX_PANEL_STATE;
HydexPlotWindows HYDEX_PLOT_WINDOWS;

namespace fs = std::filesystem;
using namespace hydex;

namespace {

// The project's file the search reads its model from, and whose copy receives the H atoms: after a
// structure solution or a refinement the .res, else the instruction file (RUN_HYDEX chooses it).
std::string model_file;

// Borrowed from the caller and set only while HYDEXCONTROLPANEL runs. F_HYDEX2 and the atom
// browsing use it without a null test, so they must be reached from the panel alone.
const RunModel* panel_model = nullptr;
// The number of windows is added after the new one is stored, so the first region is 7701, and
// later runs go on counting because the windows are kept.
constexpr int FIRST_PLOT_REGION = 7700;
// Filled by build_page at index page - 1 and handed to the property sheet in that order, so a
// sheet's position equals its page number.
std::array<int, PANEL_PAGES> page_ids{};
int no_grey = 0;

// Covers the buffer as it is now. A string bound to a field must therefore keep its length,
// because growing could move the buffer away from the field.
gui::TextRef ref(std::string& text) { return gui::TextRef(text.data(), text.size()); }

// Every page field shows its value again.
void redraw_page_fields() {
  HydexPanelState& s = HYDEX_PANEL_STATE;
  // Hidden pages are updated along with the one on view, so no old value turns up when the user
  // changes page.
  for (std::size_t p = 0; p < PANEL_PAGES; ++p) {
    for (std::string& name : s.names[p]) winkit::WINDOWUPDATECHAR(ref(name));
    for (double& d : s.distance[p]) winkit::WINDOWUPDATEREAL(d);
    for (double& sigma : s.sigma[p]) winkit::WINDOWUPDATEREAL(sigma);
    for (double& x : s.xyz[p]) winkit::WINDOWUPDATEREAL(x);
  }
  winkit::WINDOWUPDATECHAR(ref(s.plane_text));
  winkit::WINDOWUPDATECHAR(ref(s.centroid_text));
  winkit::WINDOWUPDATEINT(s.label_atoms);
}

// Also used as the second half of F_HYDEX1. In the panel's callbacks a result of 2 leaves the
// panel open, while 0 closes it.
int SETHYDEXDEFAULTS() {
  SETHYDEXDEFAULTS1(HYDEX_PANEL_STATE);
  redraw_page_fields();
  return 2;
}

void redraw_lines() {
  winkit::WINDOWUPDATECHAR(ref(HYDEX_PANEL_STATE.instruction_line));
  winkit::WINDOWUPDATECHAR(HYDEX_PANEL_STATE.status_line);
}

int F_HYDEX1() {
  HydexPanelState& s = HYDEX_PANEL_STATE;
  // Sheets count from 1. The clamp keeps the page usable as an index after subtracting 1, so a
  // reported 0 becomes page 1.
  s.page = std::clamp(winkit::CLEARWININFO("SHEET_NO"), 1, PANEL_PAGES);
  s.instruction_line.assign(INSTRUCTION_WIDTH, ' ');
  SETHYDEXDEFAULTS();
  redraw_lines();
  return 2;
}

// load_instruction works on the state with its current page and on the model. The redraws
// afterwards bring the page fields, the instruction line and the status line in step with whatever
// the state now holds.
int F_HYDEX2() {
  load_instruction(HYDEX_PANEL_STATE, *panel_model);
  redraw_page_fields();
  redraw_lines();
  return 2;
}

int F_HYDEX3() {
  HydexPanelState& s = HYDEX_PANEL_STATE;
  // Set before the test, so OK with nothing loaded closes the panel with -1, which HYDEX_MAIN
  // treats like a cancel. The value also stands when writing fails: the panel stays open for
  // another try, and closing it by its frame straight after that does not start a run.
  s.result = -1;
  if (s.instructions.empty()) return 0;
  try {
    syskit::write_file_atomic(FULLPATH("hydex.ins"), hydex_ins_text(s.instructions));
  } catch (const std::exception& e) {
    OVXERRORMESSAGE(std::string("Cannot write hydex.ins: ") + e.what());
    return 2;
  }
  s.result = 3;
  return 0;
}

// Overrides whatever earlier Loads left in the result, so instructions already loaded are dropped:
// HYDEX_MAIN sees a value below 2 and returns without a run.
int F_HYDEX4() {
  HYDEX_PANEL_STATE.result = 1;
  return 0;
}

// The atom selection dialog over the model: up to `n` chosen names in model order; 2 when cancelled.
int GETBROWSEDATOMNAMES(std::vector<std::string>& names, std::size_t n) {
  // The dialog gets a copy of the labels, while the chosen names are taken from the model itself,
  // so changes to the copy cannot reach them.
  std::vector<std::string> labels = panel_model->labels;
  std::vector<int> selection(labels.size(), 0);
  const int result = DISPLAYSELECTATOMSBOX(labels, static_cast<int>(labels.size()), selection);
  // Done before the cancel test so that the caller can index n entries even when fewer atoms are
  // picked. Picks beyond n are dropped: with n = 2 and atoms 1, 4 and 6 selected, the names of 1
  // and 4 are returned.
  names.assign(n, std::string());
  if (result == 2) return 2;
  std::size_t k = 0;
  for (std::size_t a = 0; a < labels.size() && k < n; ++a)
    if (selection[a] != 0) names[k++] = panel_model->labels[a];
  return result;
}

int F_HYBROWSE() {
  HydexPanelState& s = HYDEX_PANEL_STATE;
  // The button does not say which page it sits on. The page comes from the state, which F_HYDEX1
  // keeps up to date, and it has to be valid before it serves as an index below.
  if (s.page < 1 || s.page > PANEL_PAGES) {
    OVXINFOMESSAGE("Unknown page number");
    return 2;
  }
  const int n = names_on_page(s.page);
  std::vector<std::string> names;
  if (GETBROWSEDATOMNAMES(names, static_cast<std::size_t>(n)) == 2) return 2;
  for (int j = 0; j < n; ++j) {
    std::string& field = s.names[static_cast<std::size_t>(s.page - 1)][static_cast<std::size_t>(j)];
    // Entries without a pick are empty and become blanks here, so choosing one atom on a page of
    // three names clears the other two. The text is overwritten in place because the field is
    // bound to its buffer.
    field.replace(0, field.size(), xtalmath::padded(names[static_cast<std::size_t>(j)], NAME_WIDTH));
    winkit::WINDOWUPDATECHAR(ref(field));
  }
  return 2;
}

// The chosen names into the plane or centroid text: names that would not fit are left out whole.
int browse_into(std::string& text, std::size_t n) {
  std::vector<std::string> names;
  if (GETBROWSEDATOMNAMES(names, n) == 2) return 2;
  std::string joined;
  // The extra 1 is the blank after each name. With 5 places left a name of 4 characters still fits
  // and one of 5 does not; a shorter name further on may still be taken.
  for (const std::string& name : names)
    if (!name.empty() && joined.size() + name.size() + 1 <= PANEL_TEXT_WIDTH) joined += name + " ";
  // Confirming the dialog without a pick keeps the old text, unlike F_HYBROWSE, which blanks its
  // fields.
  if (joined.empty()) return 2;
  text.replace(0, text.size(), xtalmath::padded(joined, PANEL_TEXT_WIDTH));
  winkit::WINDOWUPDATECHAR(ref(text));
  return 2;
}

int F_HYBROWSE1() { return browse_into(HYDEX_PANEL_STATE.plane_text, MAX_PLANE_ATOMS); }
int F_HYBROWSE2() { return browse_into(HYDEX_PANEL_STATE.centroid_text, MAX_CENTROID_ATOMS); }

void blue() {
  int r = 0, g = 0, b = 255;
  dlgkit::OVXTEXTCOLORW(r, g, b);
}

// Names, distances and sigmas side by side.
void restraint_group(int page, std::string_view names_label, int sigma_width) {
  using namespace dlgkit;
  HydexPanelState& s = HYDEX_PANEL_STATE;
  const auto p = static_cast<std::size_t>(page - 1);
  const int n = names_on_page(page);
  // Three borderless boxes stand side by side, each with a heading and n rows. Row j belongs to
  // the same atom in each of them, so the loops must keep the same count and the same line feeds.
  OVXOPENBOXW("no_border", "");
  OVXWRITESTRINGW(names_label, 20, 0);
  OVXFORMFEEDW();
  OVXEDITSTRINGW(ref(s.names[p][0]), 5);
  OVXMOVECONTROLW(0.3);
  // Placed beside the first name, which is why that row is written outside the loop. One button
  // fills the names of the whole page.
  OVXBUTTONEXW("Browse...", 8, 0, 1, 0, no_grey, [] { return F_HYBROWSE(); });
  for (int j = 1; j < n; ++j) {
    OVXFORMFEEDW();
    OVXEDITSTRINGW(ref(s.names[p][static_cast<std::size_t>(j)]), 5);
  }
  OVXCLOSEBOXW();
  OVXOPENBOXW("no_border", "");
  OVXWRITESTRINGW(std::string_view("M-H Distance (\u00c5)"), 15, 0);
  for (int j = 0; j < n; ++j) {
    OVXFORMFEEDW();
    OVXEDITREALEXW(s.distance[p][static_cast<std::size_t>(j)], 8, 0.05, 0.001, 10);
  }
  OVXCLOSEBOXW();
  OVXOPENBOXW("no_border", "");
  OVXWRITESTRINGW(std::string_view("Permitted sigma"), sigma_width, 0);
  for (int j = 0; j < n; ++j) {
    OVXFORMFEEDW();
    OVXEDITREALEXW(s.sigma[p][static_cast<std::size_t>(j)], 8, 0.001, 0.001, 10);
  }
  OVXCLOSEBOXW();
}

// The caller's fill is run between the heading and the closing of the dialog, before this function
// returns, so it may capture the caller's local variables by reference.
template <typename Fill>
void build_page(int page, std::string_view caption, std::string_view heading, Fill fill) {
  using namespace dlgkit;
  OVXOPENDIALOGBOXW(caption);
  OVXCREATEPROPSHEETW(page_ids[static_cast<std::size_t>(page - 1)]);
  OVXCENTERW();
  blue();
  OVXTEXTW(heading);
  OVXTEXTCOLORDEFAULTW();
  OVXFORMFEEDW();
  OVXNEWLINEW();
  fill();
  int result = 0, control = 0;
  OVXCLOSEDIALOGBOXW(0, result, control);
}

void build_pages() {
  using namespace dlgkit;
  HydexPanelState& s = HYDEX_PANEL_STATE;
  build_page(TERM_PAGE, "TERM", "Setup search for Terminal H-atom", [&] {
    restraint_group(TERM_PAGE, "Bonded Atom Name M", 15);
    OVXFORMFEEDW();
    OVXNEWLINEW();
    OVXNEWLINEW();
    // These settings exist once in the panel state and not per page. The cutoff and the label
    // switch are read again by HYDEX_MAIN after the panel closes and hold for the whole run.
    OVXOPENBOXW("named_l,depressed", "GENERAL PARAMETERS");
    OVXOPENBOXW("named_l", "P.E. parameters");
    OVXWRITESTRINGW(std::string_view("Max. PE functions"), 15, 1);
    OVXEDITINTEGEREXW(s.max_functions, 5, 10, 10, 250);
    OVXFORMFEEDW();
    OVXWRITESTRINGW(std::string_view("PE cutoff"), 15, 1);
    OVXEDITINTEGEREXW(s.pe_cutoff, 5, 1, 1, 30);
    OVXCLOSEBOXW();
    OVXOPENBOXW("named_l", "PLOT parameters");
    OVXWRITESTRINGW(std::string_view("Plot scale"), 12, 1);
    OVXEDITREALEXW(s.plot_scale, 5, 0.1, 1, 100);
    OVXFORMFEEDW();
    OVXNEWLINEW();
    OVXCENTERW();
    OVXRADIOBUTTONW("Label atoms", s.label_atoms);
    OVXFORMFEEDW();
    OVXMOVECONTROLW(-0.6);
    OVXSPACEW();
    OVXCLOSEBOXW();
    OVXFORMFEEDW();
    OVXMOVECONTROLW(-0.2);
    OVXSPACEW();
    OVXCLOSEBOXW();
  });
  build_page(EDGE_PAGE, "EDGE", "Setup search for Edge-bridging H-atom",
             [] { restraint_group(EDGE_PAGE, "Bonded Atom Names M", 15); });
  build_page(FACB_PAGE, "FACB", "Setup search for Face-bridging H-atom",
             [] { restraint_group(FACB_PAGE, "Bonded Atom Names M", 15); });
  struct Joint {
    int page;
    const char* caption;
    const char* heading;
    const char* label;
  };
  // The three co-refinement pages share one layout and differ in page number and texts. The page
  // number also selects the coordinates and, through names_on_page, the number of restraint rows.
  for (const Joint& j :
       {Joint{HLOC_T_PAGE, "HLOC-T", "Setup H-H co-refinement for Terminal H-atom", "Bonded Atom Name M"},
        Joint{HLOC_E_PAGE, "HLOC-E", "Setup H-H co-refinement for Edge-bridging H-atom", "Bonded Atom Names M"},
        Joint{HLOC_F_PAGE, "HLOC-F", "Setup H-H co-refinement for Face-bridging H-atom", "Bonded Atom Names M"}}) {
    build_page(j.page, j.caption, j.heading, [&] {
      Frac& xyz = s.xyz[static_cast<std::size_t>(j.page - 1)];
      OVXOPENBOXW("named_l,depressed", "H-atom fractional coordinates");
      for (int k = 0; k < 3; ++k) {
        OVXWRITESTRINGW(std::string_view(k == 0 ? "X" : k == 1 ? "Y" : "Z"), k == 0 ? 6 : 7, 1);
        OVXEDITREALW(xyz[static_cast<std::size_t>(k)], 9);
      }
      OVXCLOSEBOXW();
      OVXFORMFEEDW();
      OVXNEWLINEW();
      OVXOPENBOXW("named_l,depressed", "Refinement restraints");
      restraint_group(j.page, j.label, 12);
      OVXCLOSEBOXW();
    });
  }
  build_page(PLOT_PAGE, "PLOT", "Potential energy contour plot", [&] {
    OVXOPENBOXW("named_l,depressed", "Plot orientation");
    OVXWRITESTRINGW(std::string_view("Atoms for best-view plane"), 17, 1);
    OVXEDITSTRINGW(ref(s.plane_text), 22);
    OVXMOVECONTROLW(0.3);
    OVXBUTTONEXW("Browse...", 8, 0, 1, 0, no_grey, [] { return F_HYBROWSE1(); });
    OVXFORMFEEDW();
    OVXWRITESTRINGW(std::string_view("Atoms for plot centroid"), 17, 1);
    OVXEDITSTRINGW(ref(s.centroid_text), 22);
    OVXMOVECONTROLW(0.3);
    OVXBUTTONEXW("Browse...", 8, 0, 1, 0, no_grey, [] { return F_HYBROWSE2(); });
    OVXCLOSEBOXW();
    OVXFORMFEEDW();
    OVXNEWLINEW();
    OVXOPENBOXW("named_l,depressed", "PE refinement restraints");
    restraint_group(PLOT_PAGE, "Bonded Atom Name(s) M", 12);
    OVXCLOSEBOXW();
  });
}

// The pixel of a plot position, as the contour lines and the texts place it.
int pixel(double value) { return static_cast<int>(std::lround(value)); }

// Colour numbers count from 1. One outside the range takes the nearest end of the palette instead
// of reading past it.
int palette(int number) { return COLOUR_PALETTE[std::clamp(number, 1, ColourPalette::count)]; }

// The colour of a level's cycle value. The palette's two light greys (entries 7 and 8) vanish on the grey
// region, so the cycle's 0 is drawn black and its 7 bright red; 1 to 6 are the palette's entries 1 to 6.
int level_colour(int cycle) { return palette(cycle == 0 ? 16 : cycle == 7 ? 12 : cycle); }

}  // namespace

int HYDEXCONTROLPANEL(const RunModel& model) {
  panel_model = &model;
  HydexPanelState& s = HYDEX_PANEL_STATE;
  s.instruction_line.assign(INSTRUCTION_WIDTH, ' ');
  // Overwritten at its full length rather than given a shorter text, since the dialog below binds
  // this string.
  s.status_line.replace(0, s.status_line.size(), xtalmath::padded("0  instruction(s) loaded", PANEL_TEXT_WIDTH));
  s.instructions.clear();
  s.max_functions = DEFAULT_MAX_FUNCTIONS;
  s.pe_cutoff = 10;
  // Stands until a callback changes it, so closing the panel by its frame before anything is
  // loaded counts as cancelled.
  s.result = 1;
  s.plot_scale = 3.0;
  s.label_atoms = 1;
  SETHYDEXDEFAULTS1(s);
  // A hydex.ins of an earlier run is never read by this one.
  syskit::remove_file(FULLPATH("hydex.ins"));
  // The sheets must be built before the frame is opened, because the frame takes their handles
  // from page_ids.
  build_pages();
  s.page = TERM_PAGE;

  using namespace dlgkit;
  OVXOPENDIALOGBOXW("DODUVU Control Panel");
  OVXSTARTINGCALLBACKW([] { return F_HYDEX1(); });
  OVXCENTERW();
  OVXOPENBOXW("invisible", "");
  // The same callback serves the opening of the panel and the sheets, so the state's page and the
  // defaults are set up in one place.
  OVXLOADPROPERTYSHEETSEXW(PANEL_PAGES, std::span<int>(page_ids.data(), page_ids.size()), [] { return F_HYDEX1(); });
  OVXFORMFEEDW();
  OVXNEWLINEW();
  OVXRIGHTJUSTIFYW();
  OVXBUTTONEXW("&Cancel", 10, 0, 1, 0, no_grey, [] { return F_HYDEX4(); });
  OVXSPACEW();
  OVXBUTTONEXW("&Load Instruction", 15, 0, 1, 0, no_grey, [] { return F_HYDEX2(); });
  OVXSPACEW();
  OVXBUTTONEXW("&OK", 10, 0, 1, 0, no_grey, [] { return F_HYDEX3(); });
  OVXCLOSEBOXW();
  OVXFORMFEEDW();
  OVXNEWLINEW();
  blue();
  OVXFONTNAMEW("Arial");
  OVXTEXTSIZEW(0.8);
  OVXCENTERW();
  OVXEDITSTRINGW(ref(s.instruction_line), 65);
  OVXFORMFEEDW();
  OVXCENTERW();
  OVXWRITESTRINGW(s.status_line, 25, 0);
  int result = 0, control = 0;
  OVXCLOSEDIALOGBOXW(0, result, control);
  // The model belongs to the caller and may be gone after the return, so the pointer is not kept.
  panel_model = nullptr;
  return s.result;
}

void HYDEX_MAIN() {
  // Labels as DODUVU compares them; the atom table follows the model.
  StructureModel& m = STRUCTURE_MODEL;
  for (int i = 0; i < m.atom_count; ++i)
    m.labels[static_cast<std::size_t>(i)] = normalised_name(m.labels[static_cast<std::size_t>(i)]);
  const RunModel model = run_model_of(m);
  const fs::path listing_path = FULLPATH("doduvu.lst");
  std::ofstream listing(listing_path);
  if (HYDEXCONTROLPANEL(model) < 2) {
    // Windows does not normally delete a file that is still open, so the stream is closed first.
    // The listing was opened before the panel, so it has to be removed when there is no run.
    listing.close();
    syskit::remove_file(listing_path);
    return;
  }
  OVXCREATEIOWINDOW("DODUVU - Output Window");
  const std::string banner =
      header_lines("DODUVU - Location of H-atoms by Potential Energy Minimisation-", syskit::DATE(), syskit::TIME());
  std::istringstream lines(banner);
  for (std::string line; std::getline(lines, line);) {
    write_to_job_window(line);
    listing << line << '\n';
  }
  const fs::path instructions = FULLPATH("hydex.ins");
  std::string text;
  std::error_code ec;
  // A panel closed after a Load but without OK returns 2 and leaves no hydex.ins, since the panel
  // removed the old one at its start. The text then stays empty and the run still goes ahead with
  // it.
  if (fs::exists(instructions, ec)) text = syskit::read_text_file(instructions);
  RunSettings settings;
  settings.pe_cutoff = HYDEX_PANEL_STATE.pe_cutoff;
  settings.label_atoms = HYDEX_PANEL_STATE.label_atoms != 0;
  // The fallback to the .ins applies when HYDEX_MAIN is entered without RUN_HYDEX having chosen a
  // model file.
  const RunFiles files{model_file.empty() ? FILE_NAME_TABLE[file_slot::ins] : model_file,
                       FILE_NAME_TABLE[file_slot::res], instructions};
  RunOutput out;
  out.listing = [&](const std::string& line) { listing << line << '\n'; };
  out.window = [](const std::string& line) { write_to_job_window(line); };
  out.message = [](const std::string& text) { OVXINFOMESSAGE(text); };
  out.plot = draw_hydex_plot;
  run_instructions(model, text, settings, files, out);
  OVXREFRESHWINDOW();
}

namespace {

// What the search cannot do without, read from the model of the project's file; empty when it has it.
std::string model_fault(const StructureModel& m) {
  // A reader error is reported first, because a missing cell or an empty atom list may merely
  // follow from it. Statuses without a wording here fall back on the reader's own text.
  if (m.reader_error != 0) {
    switch (m.reader_status) {
    case reader_status::NO_FILE: return "the file cannot be read";
    case reader_status::NO_END: return "its last instruction is left open by a continuation (=)";
    case reader_status::BAD_ZERR: return "its ZERR instruction is invalid";
    case reader_status::AFORMT_ERROR:
    case reader_status::FFORMT_ERROR:
    case reader_status::IFORMT_ERROR: return "a name or number of one of its instructions cannot be read";
    default: return std::string(reader_status_text(m.reader_status));
    }
  }
  if (!m.cell_read) return "it holds no CELL instruction";
  if (m.atom_count == 0) return "it holds no atoms";
  return {};
}

}  // namespace

void RUN_HYDEX() {
  int ierr = 0;
  OVXFILECHECK(FILE_NAME_TABLE[file_slot::ins], ierr, "");
  if (ierr != 0) {
    OVXENDJOB(0);
    return;
  }
  OVXZEROCOMMON();
  // The name has to match the model just loaded, as HYDEX_MAIN passes both to the run. A result of
  // 2 stands for the .res; other results select the .ins.
  model_file = load_newest_model() == 2 ? FILE_NAME_TABLE[file_slot::res] : FILE_NAME_TABLE[file_slot::ins];
  if (const std::string fault = model_fault(STRUCTURE_MODEL); !fault.empty()) {
    OVXINFOMESSAGE("DODUVU cannot read the structure model of " + std::string(short_name(xtalmath::trim(model_file))) +
                   ":%nl" + fault);
    OVXENDJOB(0);
    return;
  }
  // The limit in the message is written out, so it has to be changed together with
  // MAX_ELEMENT_TYPES.
  if (STRUCTURE_MODEL.sfac_count > MAX_ELEMENT_TYPES) {
    OVXINFOMESSAGE("DODUVU cannot accept more than 10 element types");
    OVXENDJOB(0);
    return;
  }
  OVXSTARTJOB("DODUVU - Potential Energy Search for H-Atoms", 0);
  HYDEX_PLOT_WINDOWS.count = 0;
  HYDEX_PLOT_WINDOWS.x = HYDEX_PLOT_WINDOWS.y = 0;
  HYDEX_MAIN();
  OVXENDJOB(0);
}

// --- Plot windows -------------------------------------------------------------------------------

void HYDEX_GRAPHICS() {
  int width = 0, height = 0;
  winkit::GETWINDOWSIZE(width, height);
  // Only the height of the screen counts. A height of 1080 gives a region 918 high and 872 wide;
  // the plot square takes 24.4/25.4 of that height, about 882, which leaves a strip of some 36
  // pixels for the legend.
  HYDEX_PLOT_WINDOWS.height = pixel(0.85 * height);
  HYDEX_PLOT_WINDOWS.width = pixel(0.95 * HYDEX_PLOT_WINDOWS.height);
  CREATEHYDEXWINDOW();
}

int CREATEHYDEXWINDOW() {
  HydexPlotWindows& w = HYDEX_PLOT_WINDOWS;
  // Windows are cascaded by a fortieth of their width: at 872 pixels the step is 22, so the first
  // opens at (22, 22) and the second at (44, 44).
  const int step = pixel(w.width / 40.0);
  w.x += step;
  w.y += step;
  ++w.count;
  // A deque leaves its elements in place when it grows at the end, so the status texts bound by
  // earlier windows stay valid. A vector could move them.
  w.windows.emplace_back();
  HydexPlotWindow& k = w.windows.back();
  // Each window's region has a handle of its own, so that saving and copying find its picture.
  k.region = FIRST_PLOT_REGION + static_cast<int>(w.windows.size());
  using namespace dlgkit;
  OVXOPENDIALOGBOXW("DODUVU Graphics Window");
  OVXWINDOWPROPERTIESW("no_border,no_maxminbox");
  OVXMINIMIZEICONW("ovxico");
  OVXSETPOSITIONW(w.x, w.y);
  OVXADDMENUITEMW(1, "&File[E&xit]", 1, [] { return CB_EXIT(); }, {});
  add_picture_menu({.level = 1, .menu = "&Display", .save = [] { return F_BMP(); }, .copy = [] { return F_CLIP(); }});
  OVXFORMFEEDW();
  OVXSETCURSORW("CURSOR_ARROW");
  OVXOPENGRAPHICSWINDOWW(w.width, w.height, "grey", k.region);
  OVXFORMFEEDW();
  OVXOPENMULTBOXW("status,scored", 2, 1);
  blue();
  OVXWRITESTRINGW(k.status1, 25, 0);
  OVXCLOSEBOXW();
  OVXWRITESTRINGW(k.status2, 25, 0);
  OVXCLOSEBOXW();
  OVXWINDOWHANDLEW(k.handle);
  int result = 0;
  OVXCLOSEDIALOGBOXW(2, result, k.control);
  // Makes the new region the target of the drawing calls that follow. Without it they would go to
  // whichever region was selected before.
  winkit::SELECTGRAPHICSOBJECT(k.region);
  // The font grows with the window: 1.2 at a width of 640, about 1.64 at 872.
  winkit::SCALEFONT(1.2 * w.width / 640.0);
  return k.handle;
}

// Does not clamp, so XPLOD3 can write below the square. With a region of 872 by 918 and an extent
// of 10, position (5, 10) falls on pixel (436, 881).
void XPLOD21(double extent, double x, double y, const std::string& text, int colour) {
  const HydexPlotWindows& w = HYDEX_PLOT_WINDOWS;
  winkit::DRAWSTRING(text, pixel((w.width - 1) * x / extent), pixel((w.height - 1) * (24.4 * y) / (25.4 * extent)),
                     palette(colour));
}

void XPLOD2(double extent, double x, double y, const std::string& text, int colour) {
  XPLOD21(extent, std::clamp(x, 0.0, extent), std::clamp(y, 0.0, extent), text, colour);
}

void UPDATEHYDEXTEXT() {
  HydexPlotWindow& k = HYDEX_PLOT_WINDOWS.newest();
  winkit::WINDOWUPDATECHAR(k.status1);
  winkit::WINDOWUPDATECHAR(k.status2);
}

void XPLOD3(double extent, const std::vector<double>& levels, const std::string& text, double factor,
            const std::string& plot_line) {
  // Counts at least one level, so an empty list does not divide by zero in the spacing.
  const double n = static_cast<double>(std::max<std::size_t>(levels.size(), 1));
  // The values spread over extent / 1.8 however many there are. With 8 levels and an extent of 10
  // the step is about 0.69, the first value stands at 1.79 and the last at 6.66.
  const double dx = extent / (1.8 * n), y = extent + 0.25;
  XPLOD21(extent, 0.05, y, "Contour levels", 16);
  const HydexPlotWindows& w = HYDEX_PLOT_WINDOWS;
  for (std::size_t i = 0; i < levels.size(); ++i) {
    const double x = 1.1 + static_cast<double>(i + 1) * dx;
    // Levels are shown divided by the factor and rounded to whole numbers: 0.25 with a factor of
    // 0.05 appears as 5. The factor must not be zero.
    const std::string value = std::to_string(std::lround(levels[i] / factor));
    // Drawn directly because level_colour already gives a finished colour, whereas XPLOD21 would
    // send it through the palette again. The colours repeat after eight levels, so the ninth is
    // black like the first.
    winkit::DRAWSTRING(value, pixel((w.width - 1) * x / extent), pixel((w.height - 1) * (24.4 * y) / (25.4 * extent)),
                       level_colour(static_cast<int>(i % 8)));
  }
  HydexPlotWindow& k = HYDEX_PLOT_WINDOWS.newest();
  // Takes up to 30 characters from the 31st on. The length test matters because substr throws when
  // it starts beyond the end of the string.
  const std::string middle = plot_line.size() > 30 ? plot_line.substr(30, 30) : std::string();
  k.status1.replace(0, k.status1.size(), xtalmath::padded(middle, 80));
  k.status2.replace(0, k.status2.size(),
                    xtalmath::padded(std::string_view(text).substr(0, std::min<std::size_t>(80, text.size())), 80));
  UPDATEHYDEXTEXT();
}

int F_BMP() {
  HydexPlotWindows& w = HYDEX_PLOT_WINDOWS;
  std::string name;
  // Takes the first free name from hydex001.bmp to hydex999.bmp, so an existing picture is not
  // chosen for overwriting. When none is free the name stays empty and nothing is saved.
  for (int m = 1; m <= 999 && name.empty(); ++m) {
    const std::string candidate = fortio::formatted(fortio::Format("('hydex',I3.3,'.bmp')"), m);
    std::error_code ec;
    if (!fs::exists(FULLPATH(candidate), ec)) name = candidate;
  }
  if (name.empty() || w.windows.empty()) return 2;
  winkit::SELECTGRAPHICSOBJECT(w.newest().region);
  const int dib = winkit::GETSCREENDIB(0, 0, w.width - 1, w.height - 1);
  int error = 0;
  winkit::EXPORTBMP(dib, FULLPATH(name), error);
  // Released whether or not the export reported an error, since the error is looked at afterwards.
  winkit::RELEASESCREENDIB(dib);
  // With a count of 0, when a new run has not opened a plot yet, first_of_run would index one past
  // the last window, so the newest one takes the report instead.
  HydexPlotWindow& first = w.count > 0 ? w.first_of_run() : w.newest();
  const std::string report = error > 0 ? fortio::formatted(fortio::Format("(' Write error number ',I10)"), error)
                                       : " Written BMP file  " + name;
  first.status2.replace(0, first.status2.size(), xtalmath::padded(report, 80));
  winkit::WINDOWUPDATECHAR(first.status2);
  return 2;
}

int F_CLIP() {
  const HydexPlotWindows& w = HYDEX_PLOT_WINDOWS;
  winkit::COPYGRAPHICSTOCLIPBOARD(0, 0, w.width - 1, w.height - 1);
  return 2;
}

void draw_hydex_plot(const PotentialField& field, const std::vector<std::string>& labels, const PlotRequest& request,
                     const RunSettings& settings) {
  // Worked out before the window is opened, so an exception here leaves no empty window behind.
  const ContourMap map = contour_map(field, labels, request, settings);
  HYDEX_GRAPHICS();
  const HydexPlotWindows& w = HYDEX_PLOT_WINDOWS;
  const double e = map.extent;
  int px = 0, py = 0;
  for (const Stroke& s : map.strokes) {
    // The far edge of the square maps to the pixel just outside the region: it is drawn on the last one.
    const int x = std::min(pixel(w.width * std::clamp(s.x, 0.0, e) / e), w.width - 1);
    // The square covers only the upper 24.4/25.4 of the region. At a height of 918 its lower edge
    // falls on pixel 882, so the legend strip stays free of lines.
    const int y = std::min(pixel(w.height * (24.4 / 25.4) * std::clamp(s.y, 0.0, e) / e), w.height - 1);
    // Strokes work like a pen: one without draw only moves the position, and the next drawn one
    // starts there. The position is therefore updated after both kinds, and a path has to begin
    // with a move.
    if (s.draw) winkit::DRAWLINE(px, py, x, y, s.contour ? level_colour(s.colour) : palette(s.colour));
    px = x;
    py = y;
  }
  // Labels come after the strokes so that the contour lines do not run over them.
  for (const PlotLabel& label : map.labels) XPLOD2(e, label.x, label.y, label.text, LABEL_COLOUR);
  XPLOD3(e, request.contours.levels, map.factor_text, map.factor, request.line);
  winkit::PERFORMGRAPHICSUPDATE();
}

}  // namespace orvex
