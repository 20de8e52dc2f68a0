/*
 * Builds the twin-law dialog, keeps its values in one Session and writes the reflection file on
 * request. run fills the Session through start_session before a window exists, then hands it to
 * run_dialog, whose controls edit its members in place. The write button goes through write_file,
 * which copies the edited values into a settings record, checks the hold on the project folder and
 * shows either the counts or the reason for a failure. Names and descriptions cross between
 * strings and blank-padded arrays by set_text and text_of.
 */
#include "twinwriter_window.hpp"

#include "syskit/resolve.hpp"

#include <algorithm>
#include <iostream>

#include "dlgkit/buttons.hpp"
#include "dlgkit/fields.hpp"
#include "dlgkit/frame.hpp"
#include "dlgkit/layout.hpp"
#include "gui/app.hpp"
#include "gui/start_words.hpp"
#include "gui/message_box.hpp"
#include "orvex/core/project_lock.hpp"
#include "xtalmath/text.hpp"

namespace twinwriter {

namespace {

namespace fs = std::filesystem;

// Text longer than the field is cut at the field's size. The blank fill comes first so that a
// shorter text leaves nothing of the previous one behind: "ab" put over "HELLO" in a field of five
// gives "ab" and three blanks.
template <std::size_t N>
void set_text(std::array<char, N>& field, std::string_view text) {
  field.fill(' ');
  std::copy_n(text.begin(), std::min(text.size(), field.size()), field.begin());
}

template <std::size_t N>
std::string text_of(const std::array<char, N>& field) {
  std::string s(field.begin(), field.end());
  // In an all-blank field the search gives npos, and npos + 1 wraps to 0, so the whole string is
  // erased and the result is empty. Blanks inside a name stay.
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

// Overwrites the edited matrix, so changes typed into the nine elements are lost when another law
// is loaded. s.laws must not be empty and s.current must be below its size.
void show_law(Session& s) {
  const TwinLaw& law = s.laws[s.current];
  for (std::size_t i = 0; i < 9; ++i) s.edited[i] = law.matrix[i];
  set_text(s.description, law.description);
  set_text(s.merit, law.merit);
}

// by_index is not consulted: index_delta is the fallback when neither other flag is set, and the
// angle wins if both are.
Discriminator chosen(const Session& s) {
  if (s.by_angle != 0) return Discriminator::vector_angle;
  if (s.by_stol != 0) return Discriminator::stol_difference;
  return Discriminator::index_delta;
}

void show_counts(const Hklf5Counts& n, const std::string& input, const std::string& output) {
  using namespace dlgkit;
  const auto row = [](long count, std::string_view words, const std::string& name) {
    const std::string number = std::to_string(count);
    // Six columns line up the usual counts; a longer number asks for its own length, so 1234567
    // gets seven.
    OVXWRITESTRINGW(number, std::max<int>(6, static_cast<int>(number.size())), 0);
    OVXWRITESTRINGW(words, static_cast<int>(words.size()), 0);
    if (!name.empty()) OVXWRITESTRINGW(name, std::max<int>(10, static_cast<int>(name.size())), 0);
    OVXNEWLINEW();
  };
  OVXOPENDIALOGBOXW("HKLF5 File Output");
  // The files as they are spelled on disk.
  row(n.read, "reflections read from : ", input);
  row(n.written, "reflections written to : ", output);
  row(n.omitted, "reflections omitted ", "");
  // The records that could not be used, named with file and line, and their count: folded at their blanks as
  // a message box folds its lines, so that the window keeps to the screen, a path whole on a line of its own.
  for (const std::string& line : n.left_out)
    for (std::string_view piece : xtalmath::fold_at_blanks(line, gui::box_line_width)) {
      OVXWRITESTRINGW(piece, static_cast<int>(piece.size()), 0);
      OVXNEWLINEW();
    }
  OVXCENTERW();
  OVXBUTTONW("&OK", 10, 1);
  int result = 0, control = 0;
  OVXCLOSEDIALOGBOXW(0, result, control);
}

// Returns 1 on success and failure alike, which keeps the dialog open for another file; the Cancel
// button's 0 ends it.
int write_file(Session& s) {
  Hklf5Settings settings;
  // The elements keep their column-by-column order, the one in which the edit boxes index them;
  // only the precision drops from double to float.
  for (std::size_t i = 0; i < 9; ++i) settings.twin[i] = static_cast<float>(s.edited[i]);
  settings.g_star = s.metric.g_star;
  settings.lattice = s.start.lattice;
  settings.r1 = static_cast<float>(s.r1);
  settings.r2 = static_cast<float>(s.r2);
  settings.discriminator = chosen(s);
  const std::string input = text_of(s.input), output = text_of(s.output);
  // The file goes into the project folder: not beside another run that writes there.
  const orvex::ProjectFolderHold hold(fs::current_path().string());
  // hold is a local object, so it lives past the writing and the counts window until this function
  // returns. A refusal leaves before anything is written.
  if (!hold.held()) {
    gui::message_box("HKLF5 File Output", orvex::refusal_box_text(*hold.refusal(), "Writing the HKLF5 file"),
                     gui::Icon::error, gui::Buttons::ok);
    return 1;
  }
  std::string why;
  const auto counts = write_hklf5(input, output, settings, &why);
  if (!counts) {
    // The dialog stays as it was, for another law or other limits.
    gui::message_box("HKLF5 File Output", "No HKLF5 file was written: " + why, gui::Icon::error, gui::Buttons::ok);
    return 1;
  }
  show_counts(*counts, input, output);
  return 1;
}

void matrix_box(const char* name, const Mat3f& m) {
  using namespace dlgkit;
  OVXOPENBOXW("scored,named_l", name);
  for (int i = 1; i <= 3; ++i) {
    if (i > 1) OVXNEWLINEW();
    for (int j = 1; j <= 3; ++j) OVXWRITESTRINGW(metric_element_text(el(m, i, j)), 10, 1);
  }
  OVXCLOSEBOXW();
}

}  // namespace

// The steps build on each other: the laws and the metric must be in place before the ratios and
// show_law can use them. After a false return s may be partly filled.
bool start_session(Session& s, const std::vector<std::string>& args, const fs::path& folder) {
  const auto arg = [&](std::size_t i) {
    // A missing argument and one of blanks only both come out empty, so the callers below need a
    // single test.
    std::string a = i < args.size() ? args[i] : std::string();
    a.erase(a.find_last_not_of(' ') + 1);
    return a;
  };
  const std::string input = arg(0);
  if (input.empty()) return false;
  // The file system tells capitals apart: the name is the file's own where the letters' case alone
  // differs, and otherwise stays as given (a project named "Sucrose" has "Sucrose.hkl").
  const auto found = syskit::resolve_case(folder / input);
  // With "Sucrose.hkl" on disk, "SUCROSE.HKL" is shown as "Sucrose.hkl". A name that matches no
  // file is kept and the session still starts, since the user can correct it in the dialog.
  set_text(s.input, found ? fs::relative(*found, folder).string() : input);
  const std::string output = arg(1);
  set_text(s.output, output.empty() ? std::string("hklf5.hkl") : output);
  const auto start = read_start_file(folder / "twinwriter.ins");
  if (!start) return false;
  s.start = *start;
  s.laws = collect_twin_laws(folder);
  // With a single law there is no other matrix to step to.
  s.next_law_enabled = s.laws.size() > 1 ? 1 : 0;
  s.metric = metric_of(s.start.cell);
  s.ratios = metric_ratio_text(s.metric.g);
  s.current = 0;
  show_law(s);
  return true;
}

// The button actions capture s by reference and read it when pressed, so they see the values as
// edited by then. Boxes nest and close innermost first; an added box needs its own close before
// the enclosing one ends.
void run_dialog(Session& s) {
  using namespace dlgkit;
  int blue_r = 0, blue_g = 0, blue_b = 255;
  OVXOPENDIALOGBOXW("Make HKLF5 File");
  OVXWINDOWPROPERTIESW("topmost,no_sysmenu");

  OVXOPENBOXW("depressed", "");
  matrix_box("Metric tensor G", s.metric.g);
  matrix_box("Reciprocal metric tensor Ginv", s.metric.g_star);
  OVXNEWLINEW();
  OVXCENTERW();
  OVXTEXTW("G11 : G22 : G33 : G12 : G13 : G23");
  OVXNEWLINEW();
  OVXCENTERW();
  OVXTEXTW(s.ratios);
  OVXNEWLINEW();
  OVXWRITESTRINGW(std::string_view("If these ratios are rational or near rational numbers, then twinning is possible "
                                   "(Friedels condition)"),
                  58, 0);
  OVXNEWLINEW();
  OVXWRITESTRINGW(
      std::string_view("For non-triclinic lattices, similar conditions hold. See International Tables Vol C, pp 10-20"),
      58, 0);
  OVXCLOSEBOXW();

  OVXNEWLINEW();
  OVXOPENBOXW("depressed", "");
  OVXOPENBOXW("invisible", "");
  OVXOPENBOXW("scored,named_l", "Twin law matrix");
  for (int i = 1; i <= 3; ++i) {
    if (i > 1) OVXNEWLINEW();
    // Rows are laid out across, but the matrix is stored by columns: row 1, column 2 is element 0
    // + 3 * 1 = 3, and row 3, column 1 is element 2.
    for (int j = 1; j <= 3; ++j) OVXEDITREALW(s.edited[static_cast<std::size_t>((i - 1) + 3 * (j - 1))], 7);
  }
  OVXCLOSEBOXW();
  OVXCLOSEBOXW();
  OVXOPENBOXW("invisible", "");
  OVXCENTERW();
  OVXBUTTONEXW("Load next TWIN matrix", 25, 0, 1, 1, s.next_law_enabled, [&s] {
    // Wraps round after the last law: with three laws, current runs 0, 1, 2 and then 0 again.
    s.current = (s.current + 1) % s.laws.size();
    show_law(s);
    return 1;
  });
  for (const char* line :
       {"A reflection and its twin related component are", "deemed to overlap if the discriminator function",
        "is less than or equal to the overlap radius R1.", "Partial overlaps with R1 < df < R2 are omitted."}) {
    OVXNEWLINEW();
    OVXWRITESTRINGW(std::string_view(line), 28, 0);
  }
  OVXNEWLINESW(2);
  OVXTEXTW("Overlap R1 :");
  OVXEDITREALW(s.r1, 7);
  OVXTEXTW(" R2 :");
  OVXEDITREALW(s.r2, 7);
  OVXCLOSEBOXW();
  OVXNEWLINEW();
  OVXWRITESTRINGW(std::string_view("Twin law corresponds to : "), 15, 0);
  OVXTEXTCOLORW(blue_r, blue_g, blue_b);
  OVXREADONLYSTRINGW(s.description, 50);
  OVXTEXTCOLORDEFAULTW();
  OVXNEWLINEW();
  OVXWRITESTRINGW(std::string_view("Figure of merit : "), 15, 0);
  OVXTEXTCOLORW(blue_r, blue_g, blue_b);
  OVXREADONLYSTRINGW(s.merit, 10);
  OVXTEXTCOLORDEFAULTW();
  OVXNEWLINEW();
  OVXOPENBOXW("scored,named_l", "Files");
  OVXWRITESTRINGW(std::string_view("Input reflection file :"), 12, 0);
  OVXEDITSTRINGW(s.input, 14);
  OVXNEWLINEW();
  OVXWRITESTRINGW(std::string_view("Output HKLF5 file :"), 12, 0);
  OVXEDITSTRINGW(s.output, 14);
  OVXCLOSEBOXW();
  OVXOPENBOXW("invisible", "");
  OVXOPENBOXW("scored,named_l", "Overlap discriminator function");
  OVXRADIOBUTTONW("Delta function on index non-integrality", s.by_index);
  OVXNEWLINEW();
  OVXRADIOBUTTONW("Angle between scattering vectors", s.by_angle);
  OVXNEWLINEW();
  OVXRADIOBUTTONW("Sin(theta)/lambda difference(*100)", s.by_stol);
  // Joins the three flags into one choice, which chosen turns into the discriminator when the file
  // is written.
  OVXGANGW(3, {s.by_index, s.by_angle, s.by_stol});
  OVXCLOSEBOXW();
  OVXCLOSEBOXW();
  OVXCLOSEBOXW();

  OVXNEWLINEW();
  OVXRIGHTJUSTIFYW();
  OVXBUTTONEXW("&Write HKLF5 File", 20, 1, 1, 0, s.next_law_enabled, [&s] { return write_file(s); });
  OVXBUTTONEXW("&Cancel", 10, 0, 1, 0, s.next_law_enabled, [] { return 0; });
  int result = 0, control = 0;
  OVXCLOSEDIALOGBOXW(0, result, control);
}

int run(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  Session session;
  if (!start_session(session, args, fs::current_path())) {
    // No window yet: a terminal says why, and a box where the program was started from a desktop.
    gui::say_at_start("twinwriter",
                      args.empty() || args[0].find_first_not_of(' ') == std::string::npos
                          ? "twinwriter: no reflection file named; usage: twinwriter FILE.hkl [OUTPUT.hkl], in a "
                            "folder with twinwriter.ins"
                          : "twinwriter: no twinwriter.ins with a cell and a lattice type in " +
                                fs::current_path().string() + "; orvex32 writes it when it starts twinwriter");
    return 1;
  }
  gui::ensure_application();
  // Tested after start_session, so a bad command line or folder is reported first even where there
  // is no display.
  if (gui::unattended()) {
    std::cerr << "twinwriter: no display to show the Make HKLF5 File dialog on\n";
    return 1;
  }
  run_dialog(session);
  // The status is 0 once the dialog has run, whether or not a file was written in it.
  return 0;
}

}  // namespace twinwriter
