/*
 * Reads a project's instructions into settings and a model, lets the user edit the settings in a
 * tabbed window and writes shelxd.ins from both. MAIN owns the one Panel record and passes it to
 * run_window, which builds six property sheets and then the main dialog that loads them. The
 * fields are given the members of that record by reference, so the record has to stay in place
 * until the window has closed. Two callbacks keep the starting model and the front tab in step:
 * CB_FUNC1 goes from radio button to tab, CB_FUNC2 from tab to radio button. A result of 2 from
 * run_window makes MAIN leave before the write.
 */
#include "panel.hpp"

#include <array>
#include <iostream>
#include <span>
#include <string>
#include <vector>

#include "dlgkit/buttons.hpp"
#include "dlgkit/fields.hpp"
#include "dlgkit/frame.hpp"
#include "dlgkit/layout.hpp"
#include "dlgkit/sheets.hpp"
#include "gui/app.hpp"
#include "gui/start_words.hpp"
#include "gui/message_box.hpp"
#include "winkit/state.hpp"
#include "xtalmath/text.hpp"

namespace solvepanel {

namespace {

using namespace dlgkit;

// The panel's one run: the window binds to these records for as long as it is open.
struct Panel {
  SxdSettings settings;
  SxdModel model;
};

// The reference carries the string's present buffer and length and cannot make the string grow.
// Room for typed text must therefore be in the string already, and resizing or reassigning the
// string while a field uses the reference would leave it pointing at old storage.
gui::TextRef text_ref(std::string& s) { return {s.data(), s.size()}; }

// The blue help lines at the top of a page, each wide enough to show in full.
void help_box(std::initializer_list<std::string_view> lines) {
  // The longest line has to be known before the first one is written, hence two passes over the
  // list. Lines of 60 and 84 characters are both written with width 84.
  int width = 0;
  for (std::string_view l : lines) width = std::max(width, static_cast<int>(l.size()));
  int r = 0, g = 0, b = 255;
  OVXOPENBOXW("depressed", " ");
  OVXTEXTCOLORW(r, g, b);
  for (std::string_view l : lines) {
    OVXWRITESTRINGW(l, width, 0);
    OVXFORMFEEDW();
  }
  // Without this reset the labels that follow on the page would be written in the help colour too.
  OVXTEXTCOLORDEFAULTW();
  OVXCLOSEBOXW();
  OVXFORMFEEDW();
  OVXNEWLINEW();
}

// Leaves the dialog open for the page's fields, so each call needs a page_end after them. The
// handle is an element of the settings' sheet array, which run_window later passes on to load the
// tabs.
void page_start(std::string_view caption, int& handle, std::initializer_list<std::string_view> help) {
  OVXOPENDIALOGBOXW(caption);
  OVXCREATEPROPSHEETW(handle);
  help_box(help);
}

// Closes the page with 0 where run_window closes the main dialog with 1. The result and control
// number are dropped, as the user's answer is taken from the main dialog alone.
void page_end() {
  int result = 0, ctl = 0;
  OVXCLOSEDIALOGBOXW(0, result, ctl);
}

// Groups fields into a column without a frame or caption. The caller closes it with OVXCLOSEBOXW,
// and nested columns need one close each.
void column_box() { OVXOPENBOXW("invisible", " "); }

// The value is bound by reference, so callers pass members of the settings and not temporaries or
// locals.
void int_field(std::string_view label, int& value, int label_width = 8) {
  OVXWRITESTRINGW(label, label_width, 0);
  OVXEDITINTEGERW(value, 6);
  OVXFORMFEEDW();
}
void real_field(std::string_view label, double& value, int label_width = 8) {
  OVXWRITESTRINGW(label, label_width, 0);
  OVXEDITREALW(value, 6);
  OVXFORMFEEDW();
}

// Callback for the search buttons on the Patterson and Rigid Group pages. It changes no setting
// itself and returns 1, as CB_FUNC1 does.
int SXD_REFRESH() { return 1; }

void SXD_PAGE1(Panel& p) {
  // The project's instruction file as it is spelled on disk, which the panel reads the atoms from.
  const std::string ins = std::string(xtalmath::trim(p.settings.project_id)) + ".ins";
  // For project sucrose this line ends in "the sucrose.ins file in". Both built lines are named
  // strings because the help list holds only views, which must stay valid until page_start has
  // drawn them.
  const std::string given = "The atomic coordinates of the partial structure must be given in the " + ins + " file in";
  const std::string numbering = "from this file - note the SFAC numbering in this file MUST correspond to " + ins + ".";
  page_start("Structure Expansion", p.settings.sheet[0],
             {"A starting partial structure is expanded using the peaklist optimization (PLOP) algorithm.", given,
              "normal SHELX format. Alternatively, if a SHELX file name is given, the atoms will be read", numbering});
  OVXWRITESTRINGW("SHELX coordinate file : ", 15, 0);
  OVXEDITSTRINGW(text_ref(p.settings.shelx_coordinate_file), 20);
  page_end();
}

void SXD_PAGE2(Panel& p) {
  SxdSettings& s = p.settings;
  page_start("Patterson", s.sheet[1],
             {"Heavy atoms are first located using a (super-sharp) Patterson function, and then the",
              "structure is expanded using the FIND and peak-list optimization (PLOP) algorithms.",
              "Two variations on the Patterson search algorithm are available."});
  int no_grey = 0;
  column_box();
  OVXOPENBOXW("scored,named_l", "Search algorithm");
  OVXRADIOBUTTONEXW("Use top np peaks", s.pats_search[0], 1, 0, no_grey, SXD_REFRESH);
  OVXFORMFEEDW();
  OVXRADIOBUTTONEXW("Use random orientation vector", s.pats_search[1], 1, 0, no_grey, SXD_REFRESH);
  OVXWRITESTRINGW(" ", 2, 0);
  OVXCLOSEBOXW();
  // Joins the two flags bound above into one either-or choice; the count has to match the number
  // of buttons. The same flags are passed to the PATS_np and PATS_dis fields below, tying each
  // field to its own search method.
  OVXGANGCONTROLEXW(2, s.pats_search);
  OVXFORMFEEDW();
  OVXNEWLINEW();
  OVXOPENBOXW("scored,named_l", "Options");
  OVXCHECKBOXW("Use full-symmetry Patterson SMF", s.full_symmetry_smf);
  OVXFORMFEEDW();
  OVXCHECKBOXW("Use super-sharp Patterson", s.super_sharp);
  OVXFORMFEEDW();
  OVXCHECKBOXW("Use calculated PATFOM value", s.calculated_patfom);
  OVXCLOSEBOXW();
  OVXCLOSEBOXW();
  OVXSPACEW();
  column_box();
  OVXWRITESTRINGW("PATS_np", 8, 0);
  OVXEDITINTEGERGW(s.PATS_np, 6, s.pats_search[0]);
  OVXFORMFEEDW();
  OVXWRITESTRINGW("PATS_dis", 8, 0);
  OVXEDITREALGW(s.PATS_dis, 6, s.pats_search[1]);
  OVXFORMFEEDW();
  int_field("PATS_npt", s.PATS_npt);
  int_field("PATS_nf", s.PATS_nf);
  OVXCLOSEBOXW();
  for (int i = 0; i < 3; ++i) OVXSPACEW();
  column_box();
  real_field("PSMF_pres", s.PSMF_pres);
  real_field("PSMF_psfac", s.PSMF_psfac);
  real_field("FRES_res", s.FRES_res);
  OVXCLOSEBOXW();
  page_end();
}

void SXD_PAGE3(Panel& p) {
  SxdSettings& s = p.settings;
  page_start("Rigid Group", s.sheet[2],
             {"A 6D Patterson search for a small rigid group is implemented. The coordinates of the",
              "rigid group must be given in PDB format in a separate file. The method works best",
              "in combination with the P1 expansion option, since then only a 3D search is required."});
  int no_grey = 0;
  column_box();
  OVXWRITESTRINGW("PDB coordinate file : ", 13, 0);
  OVXEDITSTRINGW(text_ref(s.pdb_coordinate_file), 18);
  OVXFORMFEEDW();
  OVXNEWLINEW();
  OVXOPENBOXW("scored,named_l", "Search algorithm");
  OVXRADIOBUTTONEXW("Use PMF based search (heavy-atoms)", s.grop_search[0], 1, 0, no_grey, SXD_REFRESH);
  OVXFORMFEEDW();
  OVXRADIOBUTTONEXW("Use structure-factor search (equal-atoms)", s.grop_search[1], 1, 0, no_grey, SXD_REFRESH);
  OVXCLOSEBOXW();
  OVXGANGCONTROLEXW(2, s.grop_search);
  OVXFORMFEEDW();
  OVXNEWLINEW();
  OVXOPENBOXW("scored,named_l", "Options");
  OVXCHECKBOXW("Use calculated correlation coeff. CC20", s.calculated_cc20);
  OVXWRITESTRINGW(" ", 2, 0);
  OVXCLOSEBOXW();
  OVXCLOSEBOXW();
  OVXSPACEW();
  column_box();
  OVXWRITESTRINGW("GROP_ZZ", 8, 0);
  // GROP_ZZ goes with the first search flag and GROP_Egr with the second, the pairing used for the
  // two Patterson fields.
  OVXEDITREALGW(s.GROP_ZZ, 6, s.grop_search[0]);
  OVXFORMFEEDW();
  OVXWRITESTRINGW("GROP_Egr", 8, 0);
  OVXEDITREALGW(s.GROP_Egr, 6, s.grop_search[1]);
  OVXFORMFEEDW();
  int_field("GROP_ngt", s.GROP_ngt);
  int_field("GROP_nor", s.GROP_nor);
  OVXCLOSEBOXW();
  for (int i = 0; i < 3; ++i) OVXSPACEW();
  column_box();
  int_field("GROP_ntr", s.GROP_ntr);
  OVXCLOSEBOXW();
  page_end();
}

// Has help text but no fields of its own. The sheet is still needed because the first four tabs
// stand for the four starting models in order, and CB_FUNC1 brings up tab 4 for this one.
void SXD_PAGE4(Panel& p) {
  page_start("Random", p.settings.sheet[3],
             {"Useful for an approximately equal-atom problem where little is known about the structure.",
              " Random starting positions are used with the FIND instruction, which should search for",
              " approximately the expected number of atoms in the ASU. Structure expansion with the",
              "peak-list optimisation (PLOP) algorithm is used to expand to the full structure"});
  page_end();
}

void SXD_PAGE5(Panel& p) {
  SxdSettings& s = p.settings;
  page_start("Global", s.sheet[4],
             {"Parameters used for several options - default values are not necessarily sensible !"});
  OVXWRITESTRINGW("Number of starting peaks for each PLOP cycle", 30, 0);
  // Edited as one line of text, not as a number, so it can hold a value for each cycle.
  OVXEDITSTRINGW(text_ref(s.plop_text), 27);
  OVXFORMFEEDW();
  OVXNEWLINEW();
  column_box();
  column_box();
  int_field("KEEP_nh", s.KEEP_nh);
  int_field("FIND_na", s.FIND_na);
  int_field("FIND_ncy", s.FIND_ncy);
  int_field("NTRY", s.NTRY);
  OVXCLOSEBOXW();
  OVXSPACEW();
  column_box();
  real_field("MIND_mdis", s.MIND_mdis);
  real_field("MIND_mdeq", s.MIND_mdeq);
  real_field("SKIP_min2", s.SKIP_min2);
  real_field("WEED_fr", s.WEED_fr);
  OVXCLOSEBOXW();
  OVXSPACEW();
  column_box();
  int_field("PREJ_maxb", s.PREJ_maxb);
  real_field("PREJ_dsp", s.PREJ_dsp);
  int_field("PREJ_mf", s.PREJ_mf);
  int_field("NTPR", s.NTPR);
  OVXCLOSEBOXW();
  OVXSPACEW();
  column_box();
  real_field("SHEL_dmax", s.SHEL_dmax);
  real_field("SHEL_dmin", s.SHEL_dmin);
  real_field("ESEL_emin", s.ESEL_emin);
  real_field("ESEL_dlim", s.ESEL_dlim);
  OVXCLOSEBOXW();
  OVXCLOSEBOXW();
  page_end();
}

void SXD_PAGE6(Panel& p) {
  SxdSettings& s = p.settings;
  page_start("Twinning", s.sheet[5],
             {"One of the major advantages of SHELXD for small molecules is the possibility to solve",
              "ab-initio structures from data sets of merohedral twins.",
              "Give the proposed twin matrix and an estimate for the percentage of the twin component",
              "A non-unit twin matrix flags the presence of a twinned crystal"});
  column_box();
  // Boxes are laid out side by side, so the outer loop runs over columns. The first box holds m11,
  // m21 and m31; m21 is bound to twin[1][0], keeping the array in row, column order.
  for (int col = 0; col < 3; ++col) {
    if (col > 0) OVXSPACEW();
    column_box();
    for (int row = 0; row < 3; ++row) {
      const std::string label = "m" + std::to_string(row + 1) + std::to_string(col + 1);
      int_field(label, s.twin[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)], 3);
    }
    OVXCLOSEBOXW();
  }
  OVXCLOSEBOXW();
  OVXSPACEW();
  OVXWRITESTRINGW("Twin component :", 11, 0);
  OVXEDITREALW(s.twin_fraction, 6);
  page_end();
}

// A starting model chosen by its radio button: the values that suit the method, and its page in front.
int CB_FUNC1(Panel& p) {
  SxdSettings& s = p.settings;
  // Every choice starts from these common values, so nothing set for an earlier choice lingers.
  // Going from Patterson to rigid group, for example, brings MIND_mdis back from 1.6 to 1.0 and
  // ESEL_emin from 1.5 to 1.2. Values typed for these settings are overwritten.
  s.MIND_mdis = 1.0;
  s.ESEL_emin = 1.2;
  s.skip_top_peak = 1;
  s.random_omit_weeding = 1;
  switch (s.method()) {
  case expand:
    s.current_page() = 1;
    s.skip_top_peak = 0;
    s.random_omit_weeding = 0;
    break;
  case patterson:
    s.current_page() = 2;
    s.MIND_mdis = 1.6;
    s.ESEL_emin = 1.5;
    break;
  case rigid_group: s.current_page() = 3; break;
  default: s.current_page() = 4; break;
  }
  winkit::WINDOWUPDATEINT(s.current_page());
  return 1;
}

// A method's tab brought forward chooses that method; the Global and Twinning tabs leave it alone.
int CB_FUNC2(Panel& p) {
  // Tabs count from 1 and the flags from 0, so tab 3 sets starting_model[2] alone. The range test
  // also keeps the index inside the four flags.
  const int n = winkit::CLEARWININFO("SHEET_NO");
  if (n >= 1 && n <= 4) {
    p.settings.starting_model.fill(0);
    p.settings.starting_model[static_cast<std::size_t>(n - 1)] = 1;
  }
  // One choice changes two buttons, the old and the new, so the whole set is updated.
  for (int& flag : p.settings.starting_model) winkit::WINDOWUPDATEINT(flag);
  return 2;
}

int run_window(Panel& p) {
  SxdSettings& s = p.settings;
  s.current_page() = 1;
  // The pages come first because each one fills in its handle in s.sheet, and the sheet loading
  // below needs all six. Their order sets the tab numbers that the callbacks rely on.
  SXD_PAGE1(p);
  SXD_PAGE2(p);
  SXD_PAGE3(p);
  SXD_PAGE4(p);
  SXD_PAGE5(p);
  SXD_PAGE6(p);

  OVXOPENDIALOGBOXW("SHELXD Control Panel");
  OVXOPENBOXW("scored,named_l", "Starting model");
  int no_grey = 0;
  const auto on_model = [&p] { return CB_FUNC1(p); };
  static constexpr std::array<std::string_view, 4> models = {
      "Expand model from given fragment", "Generate atom set from Patterson", "Rigid group search from PDB atoms file",
      "Generate random atom set"};
  for (std::size_t i = 0; i < models.size(); ++i) {
    OVXRADIOBUTTONEXW(models[i], s.starting_model[i], 1, 0, no_grey, on_model);
    if (i + 1 < models.size()) OVXFORMFEEDW();
  }
  OVXGANGCONTROLEXW(4, s.starting_model);
  OVXCLOSEBOXW();
  OVXOPENBOXW("scored,named_l", "Global options");
  OVXCHECKBOXW("Expand structure to space group P1", s.p1_expansion);
  OVXFORMFEEDW();
  OVXCHECKBOXW("Test to skip the top peak in FIND", s.skip_top_peak);
  OVXFORMFEEDW();
  OVXCHECKBOXW("Apply random omit weeding in FIND", s.random_omit_weeding);
  OVXCLOSEBOXW();
  OVXFORMFEEDW();
  OVXNEWLINEW();
  OVXLOADPROPERTYSHEETSEX2W(6, s.sheet, [&p] { return CB_FUNC2(p); });
  int result = 0, ctl = 0;
  OVXCLOSEDIALOGBOXW(1, result, ctl);
  // A zero result is turned into 2, so MAIN treats it like a cancelled window and writes nothing.
  return result == 0 ? 2 : result;
}

}  // namespace

int MAIN(std::string_view project_id) {
  if (xtalmath::is_blank(project_id)) {
    gui::say_at_start("solvepanel",
                      "solvepanel: no project named; usage: solvepanel PROJECT, in the folder of PROJECT.ins");
    return 1;
  }
  gui::ensure_application();
  Panel p;
  // Set before SXD_INIT and both reads, which take the settings with the project name in them.
  p.settings.project_id = std::string(xtalmath::trim(project_id));
  SXD_INIT(p.settings, p.model);
  std::string problem;
  SXD_READINS(1, p.settings, p.model, ".", &problem);
  if (!problem.empty()) {
    // SHELXD would stop at once on instructions without a cell: the file to mend is named instead, and an
    // earlier shelxd.ins stays as it was.
    gui::message_box("SHELXD", problem + ": no SHELXD instruction file is written", gui::Icon::error, gui::Buttons::ok);
    return 1;
  }
  SXD_READINS(2, p.settings, p.model, ".");
  if (gui::unattended()) {
    // The panel would wait for a click that cannot come; with no shelxd.ins SHELXD is not started.
    std::cerr << "solvepanel: no display to show the SHELXD control panel on: shelxd.ins is not written\n";
    return 1;
  }
  // Leaving without writing also ends with status 0, so the status does not tell a cancelled panel
  // from a written shelxd.ins.
  if (run_window(p) == 2) return 0;
  std::string why;
  if (!SXD_WRITEINS(p.settings, p.model, ".", &why) && !why.empty()) {
    // SHELXD would start on no instructions, or on another run's: the user hears which file failed and why.
    gui::message_box("SHELXD", "Cannot write shelxd.ins: " + why, gui::Icon::error, gui::Buttons::ok);
    return 1;
  }
  return 0;
}

}  // namespace solvepanel
