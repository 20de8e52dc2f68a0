/*
 * Builds the Raster3D control panel and runs the drawing programs from it. MAIN reads the programs
 * folder and the viewer, has PAGE1 and PAGE2 build the two property pages, then opens the main
 * dialog that loads them. Controls and callbacks share one Panel held by MAIN, so a run uses the
 * settings as they stand when its button is pressed. EXEC_PROC takes the project folder, writes
 * the parameters, makes the scene, adds a surface if asked, renders, and shows the listing and
 * picture. The pages must be built before the dialog, because it reads their handles from slots 19
 * and 20.
 */
#include "panel.hpp"

#include <sys/utsname.h>

#include <array>
#include <chrono>
#include <fstream>
#include <span>
#include <thread>

#include "dlgkit/buttons.hpp"
#include "dlgkit/fields.hpp"
#include "dlgkit/frame.hpp"
#include "dlgkit/layout.hpp"
#include "dlgkit/menus.hpp"
#include "dlgkit/sheets.hpp"
#include "gui/app.hpp"
#include "gui/start_words.hpp"
#include "gui/message_box.hpp"
#include "orvex/core/locate.hpp"
#include "orvex/core/project_lock.hpp"
#include "renderpanel/render_chain.hpp"
#include "syskit/file_info.hpp"
#include "syskit/folders.hpp"
#include "syskit/memory.hpp"
#include "syskit/process.hpp"
#include "winkit/drawing.hpp"
#include "winkit/state.hpp"
#include "winkit/system.hpp"
#include "xtalmath/text.hpp"

namespace renderpanel {

namespace {

using namespace dlgkit;

constexpr std::string_view home_page = "http://www.bmsc.washington.edu/raster3d/";
constexpr std::string_view reference_1 = "Merritt & Bacon (1997)";
constexpr std::string_view reference_2 = "Meth. Enzymol. 277, 505-524";

// The controls are bound to these members and the callbacks hold a reference to the object, so it
// must stay in place until the dialog has closed.
struct Panel {
  RenderSettings s = default_settings();
  PanelState state;
  std::string status = std::string(80, ' ');
  int listing_window = 0;
  std::vector<std::string> listing;
};

void message(const std::string& text) {
  gui::message_box("Orvex Message", text, gui::Icon::information, gui::Buttons::ok);
}

// The scene, the picture and the scratch files go into the project folder: Raster3D runs only while the
// panel holds it, and the box says why not.
bool folder_held(const orvex::ProjectFolderHold& hold) {
  if (!hold.held()) message(orvex::refusal_box_text(*hold.refusal(), "Raster3D"));
  return hold.held();
}

// The text is padded to 80 characters so that a short status covers a longer one before it:
// "Finished rendering." has 19 characters and gets 61 blanks. The update must follow the
// assignment, as it passes the new string's address and length.
void show_status(Panel& p, std::string_view text) {
  p.status = xtalmath::padded(text, 80);
  winkit::WINDOWUPDATECHAR(gui::TextRef(p.status.data(), p.status.size()));
}

// The error_code form does not throw when the removal fails, and the error is dropped. Callers can
// therefore name files that may not exist.
void remove_quietly(const std::filesystem::path& file) {
  std::error_code ec;
  std::filesystem::remove(file, ec);
}

// The model program and render are what the chain cannot do without: named before anything starts.
bool chain_installed(const Panel& p, const std::vector<std::string>& programs) {
  // An empty path from chain_program means not found. The first missing program is reported and
  // ends the search, so the user gets one message at a time.
  for (const std::string& name : programs) {
    if (!chain_program(p.state, name).empty()) continue;
    message("Program " + name +
            " (Raster3D) not available%nlInstall the Raster3D package, or put its programs "
            "in the programs folder of the settings (ForeignProgDirectory), and run this again.");
    return false;
  }
  return true;
}

void start_viewer(const Panel& p, const std::string& picture) {
  // Without a SysExec(10) entry the desktop's own opener is used.
  std::string viewer = p.state.viewer.empty() ? std::string("xdg-open") : p.state.viewer;
  const std::string program = orvex::installed_program(viewer);
  if (program.empty()) {
    message("Unable to start the graphics viewer " + viewer + "%nlEnter it as SysExec(10) in the settings.");
    return;
  }
  // A failed start arrives as an exception. It is caught here so that it becomes a message and the
  // panel goes on.
  try {
    syskit::start_process(syskit::Command(program, {picture}));
  } catch (const std::exception& e) {
    message("Unable to start " + program + "%nl" + e.what());
  }
}

// The listing window: at most 40 non-blank lines of the file, in a window beside the panel.
void OVXDISPLAYFILE(Panel& p, const std::filesystem::path& file, std::string_view title) {
  // The handle is set to zero and announced before the lines are cleared, so an earlier listing
  // window is let go before its text is replaced.
  p.listing_window = 0;
  winkit::WINDOWUPDATEINT(p.listing_window);
  p.listing.clear();
  std::ifstream in(file);
  std::size_t longest = 0;
  // The size is tested before reading, so reading stops once 40 lines are kept. Skipped blank
  // lines do not count towards the 40.
  for (std::string l; p.listing.size() < 40 && std::getline(in, l);) {
    if (!l.empty() && l.back() == '\r') l.pop_back();
    // The cut comes before the blank test, so a line with text only beyond column 80 counts as
    // blank and is skipped.
    l = l.substr(0, 80);
    if (xtalmath::is_blank(l)) continue;
    // A line with nothing after its first character is emptied but still kept, as an empty row
    // that counts towards the 40. The line is not blank here, so it has a first character and
    // substr(1) cannot throw.
    if (xtalmath::is_blank(std::string_view(l).substr(1))) l.clear();
    longest = std::max(longest, xtalmath::trim_right(l).size());
    p.listing.push_back(l);
  }
  // The width is zero when each kept line was emptied above. There is nothing to show then, and no
  // window is opened.
  if (p.listing.empty() || longest == 0) return;
  p.listing_window = -1;
  OVXOPENDIALOGBOXW(title);
  OVXWINDOWPROPERTIESW("topmost,no_maxminbox");
  OVXFONTNAMEW("Courier New");
  for (std::string& l : p.listing) {
    // Each row gets the width of the longest line, measured without trailing blanks, so the window
    // is no wider than its text needs.
    OVXWRITESTRINGW(std::string_view(l), static_cast<int>(longest), 0);
    OVXFORMFEEDW();
  }
  OVXFORMFEEDW();
  OVXNEWLINEW();
  OVXCENTERW();
  OVXDEFAULTFONTW();
  int no_grey = 0;
  OVXBUTTONEXW("&Dismiss", 10, 0, 1, 0, no_grey, [] { return 0; });
  int result = 0;
  OVXCLOSEDIALOGBOXW(2, result, p.listing_window);
}

// Runs the chain for the button. Each stage returns early with a message if it cannot go on, and
// each path returns 2, while the callbacks that close a window return 0.
int EXEC_PROC(Panel& p) {
  const std::filesystem::path here = ".";
  // The hold is a local object that lasts until the function returns, so it covers the programs,
  // the listing and the start of the viewer.
  const orvex::ProjectFolderHold hold(std::filesystem::current_path().string());
  if (!folder_held(hold)) return 2;
  SAVEPAR(p.s, here);
  show_status(p, "");
  // The old scene goes before the model program runs, so a scene found after a run was not left by
  // an earlier one.
  remove_quietly("raster3d.r3d");
  ChainStep model = model_step(p.s);
  const auto surface = surface_step(p.s);
  std::vector<std::string> needed{model.program};
  // render is required only when this run is to use it. A user who wants just the scene file can
  // work without it.
  if (p.s.in(slot::run_render) == 1) needed.emplace_back("render");
  if (!chain_installed(p, needed)) return 2;
  if (!syskit::is_file("raster3d.dat")) {
    message("No scene file raster3d.dat in this folder%nlDraw the structure with ELLVIEW first.");
    return 2;
  }
  show_status(p, "Running Raster3D ...");
  std::string why;
  bool made = run_step(model, p.state, here, why);
  // The surface is added to the model's scene, so it runs only after the model step has succeeded.
  if (made && surface) made = run_step(*surface, p.state, here, why);
  // Keeps the running message up for at least half a second, even when the programs finish at
  // once.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  show_status(p, "");
  if (!made) {
    message("Raster3D could not make the scene:%nl" + why);
    return 2;
  }
  // With automatic rendering off the run ends here, leaving raster3d.r3d and a blank status.
  if (p.s.in(slot::run_render) != 1) return 2;
  show_status(p, "Rendering image ...");
  if (!run_step(render_step(p.s), p.state, here, why)) {
    message("Raster3D's render could not be run:%nl" + why);
    return 2;
  }
  // The status says what is true now: the rendering is over, in the time the listing gives where it does.
  const auto time = rendering_time("render.lst");
  // The time is absent when there is no listing and empty when the listing has no time line. Both
  // cases fall back to the fixed text, and the order of the tests keeps an absent value from being
  // read.
  show_status(p, time && !time->empty() ? *time : std::string("Finished rendering."));
  if (p.s.in(slot::show_output) == 1) OVXDISPLAYFILE(p, "render.lst", "Render Output Window");
  const std::string picture = picture_name(p.s);
  // A render step that reports success may still leave no picture, so the file is checked before a
  // viewer is started on it.
  if (!syskit::is_file(picture)) return 2;
  if (p.s.in(slot::display_image) == 1) start_viewer(p, picture);
  return 2;
}

// Serves as the window's close control and the E&xit menu item, and MAIN calls it once more after
// the dialog. Repeating it does no harm, since files already gone are ignored. The 0 it returns
// lets the window close.
int CLOSE_PROC() {
  for (const char* f : {"render.lst", "raster3d.out", "raster3d.par"}) remove_quietly(f);
  return 0;
}

// Runs on a click on a drawing style and replaces the bond radius, including one typed by hand:
// 0.07 for ellipsoids and ball + stick, 0.2 for rod bonds. With ball + stick at 0.1, another click
// on that style puts it back to 0.07. Van der Waals leaves the radius alone.
int CB_RAS1(Panel& p) {
  if (p.s.in(slot::thermal_ellipsoid) == 1 || p.s.in(slot::ball_and_stick) == 1)
    p.s.re(slot::real::bond_radius) = 0.07;
  else if (p.s.in(slot::rod_bonds) == 1)
    p.s.re(slot::real::bond_radius) = 0.2;
  return 1;
}

// A click on a colour swatch: the colour chooser, and the swatch filled with the colour chosen.
int choose_colour(Panel& p, int handle_slot, int colour_slot) {
  // The swatch must be selected before the fill below, because the panel has two of them and the
  // fill names no target.
  winkit::SELECTGRAPHICSOBJECT(p.s.in(handle_slot));
  const int colour = winkit::CHOOSE_COLOUR(p.s.in(colour_slot));
  // Zero is a colour too, black in the r + 256 g + 65536 b coding, so only negative values are
  // turned away.
  if (colour < 0) return 1;  // cancelled
  p.s.in(colour_slot) = colour;
  winkit::FILLRECTANGLE(0, 0, p.s.in(24), p.s.in(24), colour);
  return 1;
}

// The value is taken by reference, so edits reach the settings directly. The range comes as lowest
// then highest, after the step.
void edit_real(double& v, int width, double step, double lo, double hi, std::string_view label, int label_width) {
  OVXEDITREALEXW(v, width, step, lo, hi);
  OVXWRITESTRINGW(label, label_width, 0);
}

// Builds the first page as a grid of two by two boxes and leaves its handle in slot 19. Boxes must
// be closed in the reverse order of opening, and closing an outer one moves on to the next cell.
void PAGE1(Panel& p) {
  RenderSettings& s = p.s;
  int no_grey = 0;
  OVXOPENDIALOGBOXW("Model Style");
  OVXCREATEPROPSHEETW(s.in(19));
  int tips = 1;
  OVXTOOLTIPHELPW(tips);
  OVXOPENBOXARRAYW(2, 2, "invisible", " ");
  OVXOPENBOXW("scored,named_l", "Drawing Style");
  const auto style = [&p] { return CB_RAS1(p); };
  const std::pair<const char*, const char*> column1[] = {{"RAS07", "thermal ellipsoid"}, {"RAS09", "ball + stick"}};
  const std::pair<const char*, const char*> column2[] = {{"RAS08", "van der Waals"}, {"RAS10", "rod bonds"}};
  int column = 0;
  for (const auto* items : {column1, column2}) {
    if (column == 1) OVXSPACEW();
    OVXOPENBOXW("invisible", " ");
    for (int k = 0; k < 2; ++k) {
      OVXLOADBITMAPW(items[k].first);
      OVXFORMFEEDW();
      // Slots run down the columns: 1 and 2 are thermal ellipsoid and ball + stick, 3 and 4 are
      // van der Waals and rod bonds. This order must match the captions above and the tests in
      // CB_RAS1.
      const int slot_no = column == 0 ? (k == 0 ? 1 : 2) : (k == 0 ? 3 : 4);
      OVXRADIOBUTTONEXW(items[k].second, s.in(slot_no), 1, 0, no_grey, style);
      if (k == 0) OVXFORMFEEDW();
    }
    OVXCLOSEBOXW();
    ++column;
  }
  // Ties the four buttons together so that one choice clears the others. The span starts at slot 1
  // and relies on the slots lying next to each other in memory, as do the other gangs.
  OVXGANGCONTROLEXW(4, std::span<int>(&s.in(1), 4));
  OVXCLOSEBOXW();
  OVXCLOSEBOXW();  // the next cell of the grid

  OVXOPENBOXW("scored,named_l", "Ellipsoid Style");
  for (int row = 0; row < 2; ++row) {
    if (row == 1) {
      OVXFORMFEEDW();
      OVXNEWLINESW(2);
    }
    OVXOPENBOXW("invisible", " ");
    for (int k = 0; k < 3; ++k) {
      // Numbers the six styles from 0 across both rows. Row 1 with k = 1 gives n = 4, which is
      // bitmap RAS05, the caption "Style 5" and slot 9.
      const int n = row * 3 + k;
      if (k > 0) OVXSPACEW();
      OVXOPENBOXW("invisible", " ");
      OVXLOADBITMAPW("RAS0" + std::to_string(n + 1));
      OVXFORMFEEDW();
      if (n == 4) OVXMOVECONTROLW(0.2);
      // Slot 1 stands where the drawing styles pass no_grey, which ties these buttons to the
      // thermal ellipsoid choice.
      OVXRADIOBUTTONEXW("Style " + std::to_string(n + 1), s.in(5 + n), 1, 1, s.in(1), [] { return 1; });
      OVXCLOSEBOXW();
    }
    OVXCLOSEBOXW();
  }
  OVXGANGCONTROLEXW(6, std::span<int>(&s.in(5), 6));
  OVXCLOSEBOXW();
  OVXCLOSEBOXW();

  OVXMOVEVERTICALW(0.6);
  OVXOPENBOXW("scored,named_l", "Bond Properties");
  OVXOPENBOXW("invisible", " ");
  OVXRADIOBUTTONHELPW("Dual-colour scheme for bonds", s.in(14),
                      "If selected, bonds will be drawn in two colours,%nlbased on the atom colours and bond radii.");
  OVXFORMFEEDW();
  OVXRADIOBUTTONHELPW("Plain-colour scheme for bonds", s.in(15),
                      "If selected, the bonds will be drawn in%nlthe plain bond colour, as defined below.%nlThis "
                      "option overrides all other bond styles.");
  OVXGANGCONTROLEXW(2, std::span<int>(&s.in(14), 2));
  OVXCLOSEBOXW();
  OVXFORMFEEDW();
  OVXOPENBOXW("invisible", " ");
  edit_real(s.re(4), 6, 0.05, 0, 100, "Bond radius (\u00c5)", 16);
  OVXFORMFEEDW();
  edit_real(s.re(5), 6, 0.05, 0, 100, "Bond tolerance (\u00c5)", 16);
  OVXFORMFEEDW();
  OVXWRITESTRINGW(" ", 4, 0);
  OVXSETCURSORW("CURSOR_ARROW");
  // Slot 18 receives the swatch's handle and slot 16 holds its colour. The callback needs both,
  // the handle to paint and the colour to store.
  OVXOPENGRAPHICSWINDOWEXW(s.in(24), s.in(24), "black", s.in(18), 1, [&p] { return choose_colour(p, 18, 16); }, {});
  OVXWRITESTRINGW(" Bond colour", 17, 0);
  OVXCLOSEBOXW();
  OVXCLOSEBOXW();
  OVXCLOSEBOXW();

  OVXMOVEVERTICALW(0.6);
  OVXOPENBOXW("scored,named_l", "Ellipsoid Plot Options");
  OVXCHECKBOXHELPW("Isotropic probability surfaces", s.in(11),
                   "If selected, atoms will be drawn as spheres%nlscaled to the isotropic thermal parameter.");
  OVXFORMFEEDW();
  OVXCHECKBOXHELPW("Use Bvalue atom colour scheme", s.in(12),
                   "If selected, atoms colours will be based%nlon the isotropic thermal parameter.");
  OVXFORMFEEDW();
  // This box adds a second program to the chain: surface_step then returns a run of balls besides
  // the model step.
  OVXCHECKBOXHELPW("Add van der Waals surface", s.in(13),
                   "If selected, a transparent van der Waals%nlsurface will be drawn around each atom.");
  OVXFORMFEEDW();
  // The two limits reach the model program only with the B-value scheme, as the two numbers after
  // -Bcolor.
  edit_real(s.re(1), 6, 0.1, 0, 100, "Bcolor minimum", 16);
  OVXFORMFEEDW();
  edit_real(s.re(2), 6, 0.1, 0, 100, "Bcolor maximum", 16);
  OVXFORMFEEDW();
  // The field accepts values from 0, but model_step raises those below 10: an entry of 5 is passed
  // as 10.00 and stored back as 10.
  edit_real(s.re(3), 6, 5, 0, 100, "Ellipsoid probability", 16);
  OVXCLOSEBOXW();
  OVXCLOSEBOXW();
  int result = 0, ctl = 0;
  OVXCLOSEDIALOGBOXW(0, result, ctl);
}

// Builds the second page, with materials on the left and rendering options on the right, and
// leaves its handle in slot 20.
void PAGE2(Panel& p) {
  RenderSettings& s = p.s;
  OVXOPENDIALOGBOXW("Render Style");
  OVXCREATEPROPSHEETW(s.in(20));
  int tips = 1;
  OVXTOOLTIPHELPW(tips);
  OVXOPENBOXARRAYW(2, 1, "invisible", " ");
  OVXOPENBOXW("scored,named_l", "Material Properties");
  OVXEDITINTEGEREXW(s.in(21), 5, 1, 0, 100);
  OVXWRITESTRINGW("Phong power", 19, 0);
  OVXFORMFEEDW();
  edit_real(s.re(8), 5, 0.01, 0, 1, "Specular reflection component", 19);
  OVXFORMFEEDW();
  edit_real(s.re(6), 5, 0.01, 0, 1, "Secondary light contribution", 19);
  OVXFORMFEEDW();
  edit_real(s.re(7), 5, 0.01, 0, 1, "Ambient light contribution", 19);
  OVXCLOSEBOXW();
  OVXNEWLINEW();
  OVXOPENBOXW("scored,named_l", "Transparent Material Properties");
  edit_real(s.re(11), 5, 0.5, 0, 100, "Phong power", 19);
  OVXFORMFEEDW();
  edit_real(s.re(12), 5, 0.05, 0, 1, "Specular reflection component", 19);
  OVXFORMFEEDW();
  edit_real(s.re(13), 5, 0.05, 0, 1, "Clarity", 19);
  OVXCLOSEBOXW();
  OVXNEWLINEW();
  OVXSPACEW();
  edit_real(s.re(9), 5, 0.1, 0, 100, "Perspective view distance", 20);
  OVXFORMFEEDW();
  OVXSPACEW();
  // The lower limit is 0.1 where the other fields start at 0, which keeps a scale of zero out.
  edit_real(s.re(10), 5, 0.01, 0.1, 10, "Model scaling factor", 20);
  OVXCLOSEBOXW();

  OVXOPENBOXW("scored,named_l", "Rendering Options");
  OVXCHECKBOXHELPW("Calculate shadowing", s.in(22), "If selected, shadowing will be calculated.");
  OVXFORMFEEDW();
  OVXCHECKBOXHELPW("Render visible surface only", s.in(37),
                   "If selected, only the \"external\" surfaces of transparent%nlobjects will be rendered.");
  OVXFORMFEEDW();
  OVXCHECKBOXHELPW("Do not render Hydrogen atoms", s.in(31),
                   "If selected, no H atoms will be drawn.%nlOption only applies to ellipsoid plots");
  OVXNEWLINEW();
  OVXCHECKBOXHELPW("PNG graphics file", s.in(32),
                   "Output graphics file from RENDER will be%nlin PNG (Portable Network Graphics) format.");
  OVXFORMFEEDW();
  OVXCHECKBOXHELPW("TIFF graphics file", s.in(33),
                   "Output graphics file from RENDER will be%nlin TIFF format (files larger than PNG).");
  // One format at a time: render_step and picture_name both read these slots, so the picture
  // looked for is the one render was told to write.
  OVXGANGCONTROLEXW(2, std::span<int>(&s.in(32), 2));
  OVXNEWLINEW();
  OVXWRITESTRINGW("Image size", 10, 0);
  // The number of entries in the image size list. It must change with that list; the choice goes
  // to slot 27.
  int sizes = 4;
  OVXDROPLISTBOXW(12, 4, p.state.image_sizes, sizes, s.in(27));
  OVXNEWLINEW();
  OVXRADIOBUTTONW("Draft mode (no anti-aliasing)", s.in(25));
  OVXINITIALFOCUSW();
  OVXFORMFEEDW();
  OVXRADIOBUTTONW("Use anti-aliasing scheme", s.in(26));
  OVXGANGCONTROLEXW(2, std::span<int>(&s.in(25), 2));
  OVXCLOSEBOXW();
  OVXNEWLINEW();
  OVXSETCURSORW("CURSOR_ARROW");
  OVXOPENGRAPHICSWINDOWEXW(s.in(24), s.in(24), "white", s.in(30), 1, [&p] { return choose_colour(p, 30, 17); }, {});
  OVXWRITESTRINGW("Background colour", 18, 0);
  OVXNEWLINESW(2);
  OVXOPENBOXW("scored", " ");
  OVXWRITESTRINGW("Status :", 8, 0);
  int r = 0, g = 0, b = 255;
  OVXTEXTCOLORW(r, g, b);
  // The control shows the Panel's own status string, which show_status rewrites later, so a copy
  // must not be passed here.
  OVXWRITESTRINGW(p.status, 30, 0);
  OVXTEXTCOLORDEFAULTW();
  OVXFORMFEEDW();
  // Read by EXEC_PROC and by the Render File menu item, so switching it off stops rendering from
  // both.
  OVXCHECKBOXHELPW("Run Render automatically", s.in(34),
                   "If selected, the Raster3D scene description file%nlwill be rendered automatically by RENDER.");
  OVXFORMFEEDW();
  OVXCHECKBOXHELPW("Display image automatically", s.in(35),
                   "If selected, the image file will be automatically%nlopened by the Orvex designated graphics "
                   "program,%nlwhich is given in ORVEX.INI - SysExec(10).");
  OVXFORMFEEDW();
  OVXCHECKBOXHELPW("Show Render Output Window", s.in(36),
                   "If selected, the text output from RENDER will be%nldisplayed in a Window.");
  OVXCLOSEBOXW();
  OVXCLOSEBOXW();
  int result = 0, ctl = 0;
  OVXCLOSEDIALOGBOXW(0, result, ctl);
}

void start_editor(const std::string& file) {
  std::vector<std::string> command = orvex::text_editor_command();
  if (command.empty()) {
    message("No text editor found%nlEnter one as the editor in the settings.");
    return;
  }
  // The editor command may carry arguments of its own, so the file goes last. The first word is
  // the program and the rest are its arguments, which is why an empty command had to be turned
  // away before front() is used.
  command.push_back(file);
  try {
    syskit::start_process(
        syskit::Command(command.front(), std::vector<std::string>(command.begin() + 1, command.end())));
  } catch (const std::exception& e) {
    message("Unable to start " + command.front() + "%nl" + e.what());
  }
}

void ABOUTINFO() {
  // The braces zero the structure, so the system name and release are empty strings if uname
  // fails.
  struct utsname u {};
  ::uname(&u);
  const auto memory = syskit::memory_info();
  OVXOPENDIALOGBOXW("About Raster3d V2.7c");
  OVXOPENBOXW("depressed", " ");
  OVXWRITESTRINGW("Orvex 1.70.00    System Program : Raster3d V2.7c", 40, 0);
  OVXFORMFEEDW();
  OVXWRITESTRINGW("Build date : 03/01/2005", 40, 0);
  OVXFORMFEEDW();
  OVXWRITESTRINGW(std::string("Running under : ") + u.sysname + " " + u.release, 40, 0);
  OVXFORMFEEDW();
  OVXWRITESTRINGW("REFERENCE : " + std::string(reference_1) + ", " + std::string(reference_2), 52, 0);
  OVXFORMFEEDW();
  // Whole kilobytes of 1000 bytes: 8000000000 bytes are shown as 8000000 KB.
  OVXWRITESTRINGW("Physical Memory available : " + std::to_string(memory.total_bytes / 1000) + " KB", 40, 0);
  OVXCLOSEBOXW();
  OVXFORMFEEDW();
  OVXRIGHTJUSTIFYW();
  OVXBUTTONW("&OK", 10, 1);
  int result = 0, ctl = 0;
  OVXCLOSEDIALOGBOXW(0, result, ctl);
}

// One callback for the menu items other than E&xit, told apart by their text. The strings here
// must match the captions given in MAIN, including the & but without the heading outside the
// brackets. An item renamed in one place alone would do nothing.
int MENU_PROC(Panel& p) {
  const std::string item(xtalmath::trim(winkit::CLEARWINSTRING("CURRENT_MENU_ITEM")));
  if (item == "Edit File") {
    start_editor("raster3d.r3d");
  } else if (item == "Edit Master Data File") {
    start_editor("raster3d.dat");
  } else if (item == "Render File") {
    // Rendering writes into the project folder, so this item needs the hold as the run button
    // does. It lasts to the end of this branch.
    const orvex::ProjectFolderHold hold(std::filesystem::current_path().string());
    if (!folder_held(hold)) return 2;
    // With automatic rendering off, this item just shows the picture already in the folder.
    if (p.s.in(slot::run_render) == 1 && chain_installed(p, {"render"})) {
      std::string why;
      if (!run_step(render_step(p.s), p.state, ".", why)) message("Raster3D's render could not be run:%nl" + why);
    }
    if (syskit::is_file(picture_name(p.s))) start_viewer(p, picture_name(p.s));
  } else if (item == "&About Raster3D") {
    ABOUTINFO();
  } else if (item == "&Raster3D Home Page") {
    winkit::USEURL(home_page);
  } else if (item == "Info on Raster3D") {
    std::filesystem::path bin;
    try {
      // If the program's own folder cannot be found, bin stays empty and the search goes on with
      // the programs folder from the settings.
      bin = syskit::program_folder();
    } catch (const std::exception&) {}
    const std::filesystem::path help = help_file(p.state, bin);
    if (help.empty())
      message("The help text renderpanel.hlp is not installed%nl(in the programs folder or in data/help beside it).");
    else
      OVXDISPLAYFILE(p, help, "Raster3D Implementation");
  } else if (item == "Raster3D Manual") {
    // The manual lies beside the programs' "bin" folder; without one, the home page has it.
    const std::string& folder = p.state.folder;
    const auto bin = folder.find("/bin");
    // Takes what comes before the first "/bin": /opt/raster3d/bin/ gives
    // /opt/raster3d/manuals/raster3d.pdf. The path is opened only if that file exists.
    const std::string manual =
        bin == std::string::npos ? std::string() : folder.substr(0, bin) + "/manuals/raster3d.pdf";
    winkit::USEURL(!manual.empty() && syskit::is_file(manual) ? manual : std::string(home_page));
  }
  return 2;
}

}  // namespace

// Returns 1 when no programs folder is configured and 0 after the panel has been closed.
int MAIN() {
  // The application object has to exist before the first window or control is made.
  gui::ensure_application();
  Panel p;
  remove_quietly("raster3d.out");
  GETORVEXPAR(p.state.folder, p.state.viewer);
  // Without its programs folder the panel stops before any window opens; the terminal hears why.
  if (p.state.folder.empty()) {
    gui::say_at_start("renderpanel", "renderpanel: " + missing_folder_reason() +
                                         "; orvex32 writes the programs folder into orvex.ini: start the panel from "
                                         "orvex32; usage: renderpanel, in the structure folder, as Graphics > "
                                         "Raster3D starts it");
    return 1;
  }
  // Both pages come before the main dialog, since loading the property sheets below needs their
  // handles.
  PAGE1(p);
  PAGE2(p);
  OVXOPENDIALOGBOXW("Raster3D Control Panel");
  OVXWINDOWPROPERTIESW("topmost");
  OVXCLOSECONTROLW(CLOSE_PROC);
  const auto menu = [&p] { return MENU_PROC(p); };
  OVXADDMENUITEMW(1, "&File[Edit Master Data File]", 1, menu, {});
  OVXADDMENUITEMW(2, "|,Scene Description [Edit File]", 1, menu, {});
  OVXADDMENUITEMW(3, "Render File", 1, menu, {});
  OVXADDMENUITEMW(2, "|,E&xit", 1, CLOSE_PROC, {});
  OVXADDMENUITEMW(1, "&Help[&About Raster3D]", 1, menu, {});
  OVXADDMENUITEMW(2, "&Raster3D Home Page", 1, menu, {});
  OVXADDMENUITEMW(2, "|,Info on Raster3D", 1, menu, {});
  OVXADDMENUITEMW(2, "Raster3D Manual", 1, menu, {});
  OVXFORMFEEDW();
  int r = 255, g = 255, b = 220;
  OVXBACKGROUNDCONTROLCOLORW(r, g, b);
  OVXCENTERW();
  OVXOPENBOXW("invisible", " ");
  // The loop below counts to 4 by hand, and its line break after each but the last counts to 3.
  // Both change if a line is added here.
  const std::string intro[] = {
      " This is an implementation (in part) of the Raster3D graphics package of E. A. Merritt",
      " Program version 2.7c :     see " + std::string(home_page), " ",
      " If you use this program please quote :   " + std::string(reference_1) + ", " + std::string(reference_2)};
  for (std::size_t i = 0; i < 4; ++i) {
    OVXWRITESTRINGW(std::string_view(intro[i]), 80, 0);
    if (i < 3) OVXFORMFEEDW();
  }
  OVXCLOSEBOXW();
  OVXFORMFEEDW();
  OVXNEWLINEW();
  // Slots 19 and 20 are read as one span of two handles, so they must stay adjacent and in page
  // order.
  OVXLOADPROPERTYSHEETSW(2, std::span<int>(&p.s.in(19), 2));
  OVXFORMFEEDW();
  OVXNEWLINEW();
  OVXRIGHTJUSTIFYW();
  int no_grey = 0;
  // The callback captures the Panel by reference. This is sound because the object belongs to
  // MAIN, which does not return before the dialog ends.
  OVXBUTTONEXW("&Run Raster3D from GUI", 30, 1, 1, 0, no_grey, [&p] { return EXEC_PROC(p); });
  OVXSPACEW();
  OVXBUTTONW("&Exit", 10, 0);
  int result = 0, ctl = 0;
  OVXCLOSEDIALOGBOXW(0, result, ctl);
  // The Exit button has no callback of its own, so the scratch files are removed here for that way
  // out.
  CLOSE_PROC();
  return 0;
}

}  // namespace renderpanel
