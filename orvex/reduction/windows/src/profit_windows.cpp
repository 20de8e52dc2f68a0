/*
 * Runs the PROFIT data reduction as a windowed job: it finds the project's diffractometer data
 * file, shows an options panel, and hands the completed run to profit::run_profit. RUN_WPROFIT
 * drives the sequence, and DISPLAYPROFITBOX copies the options into plain locals the controls can
 * edit, storing them back when the panel closes with result 1. While it works, the calculation
 * asks its questions through WindowQuestions, which turns each one into a box and the answer into
 * a bool, an optional or changed options. The geometry must be known before the panel opens,
 * because it decides which boxes can be changed.
 */
#include "orvex/reduction/profit_windows.hpp"

#include <array>
#include <exception>
#include <filesystem>
#include <span>
#include <sstream>
#include <vector>
#include <cmath>
#include <cstdio>
#include <optional>

#include "dlgkit/buttons.hpp"
#include "dlgkit/fields.hpp"
#include "dlgkit/frame.hpp"
#include "dlgkit/layout.hpp"
#include "orvex/core/file_names.hpp"
#include "orvex/core/jobs.hpp"
#include "orvex/core/messages.hpp"
#include "orvex/core/paths.hpp"
#include "orvex/core/project_state.hpp"
#include "orvex/model/crystal_data.hpp"
#include "winkit/menus.hpp"
#include "xtalmath/crystal_cell.hpp"
#include "xtalmath/text.hpp"

namespace orvex {

namespace fs = std::filesystem;

namespace {

// Typed text is edited in blank-padded buffers of this length and trimmed afterwards, so an output
// name longer than 80 characters is cut before the panel shows it.
constexpr std::size_t output_field_length = 80;

// The position here is also the button's position on the panel, and captions and comparisons rely
// on two upper-case letters. The int array of button states and the count given to the gang
// control must stay at the same length of 6.
constexpr std::array<const char*, 6> radiations = {"AG", "MO", "CU", "CO", "FE", "CR"};

// The numbers of a typed answer, as many as read before the first word that is not one.
std::vector<double> numbers_of(std::string_view text) {
  std::vector<double> values;
  std::istringstream in{std::string(text)};
  // Extraction ends at the first failure, so a comma ends it too: "0.1, 0.2" yields only 0.1, and
  // typed_matrix then treats the row as incomplete.
  for (double v; in >> v;) values.push_back(v);
  return values;
}

// Cuts or pads to exactly the given length. The edit controls receive a pointer and a size, so the
// buffer must have its full length before the dialog opens.
std::string fitted_text(const std::string& text, std::size_t length) {
  std::string field = text.substr(0, length);
  field.resize(length, ' ');
  return field;
}

using namespace dlgkit;

// The questions of a run, in boxes over the job window.
class WindowQuestions final : public profit::ProfitQuestions {
 public:
  explicit WindowQuestions(fs::path folder) : folder_(std::move(folder)) {}

  // No further file is the answer in three cases: the question is not answered with yes, the box
  // is cancelled, or the name is left blank. Whether the named file exists is not checked here.
  std::optional<fs::path> another_data_file() override {
    int answer = 0;
    question_default_no("Process another data file for current crystal (Y/N)? [N]:", answer);
    if (answer != 1) return std::nullopt;
    std::string name = fitted_text("", output_field_length);
    OVXOPENDIALOGBOXW("PROFIT - Further Data File");
    OVXTEXTW("Enter full diffractometer filename         :");
    OVXFORMFEEDW();
    // The control works on the string's own storage, so name must not be resized or moved until
    // the dialog has closed.
    OVXEDITSTRINGW(gui::TextRef(name.data(), name.size()), 40);
    int result = 0, control = 0;
    OVXCLOSEDIALOGBOXW(1, result, control);
    const std::string typed(xtalmath::trim(name));
    if (result != 1 || typed.empty()) return std::nullopt;
    const fs::path path(typed);
    // A bare name such as run2.dat is looked for in the run's folder, while an absolute path is
    // taken as typed.
    return path.is_absolute() ? path : folder_ / path;
  }

  // Repeats until each row gives three numbers or the box is cancelled. The rows are held outside
  // the loop, so after an error the box opens again with what was typed.
  std::optional<xtalmath::Mat3> typed_matrix() override {
    std::array<std::string, 3> rows;
    for (auto& row : rows) row = fitted_text("", output_field_length);
    static constexpr std::array<const char*, 3> labels = {"First  row:", "Second row:", "Third  row:"};
    for (;;) {
      OVXOPENDIALOGBOXW("PROFIT - Orientation Matrix");
      OVXTEXTW("Enter orientation matrix:");
      for (std::size_t i = 0; i < 3; ++i) {
        OVXFORMFEEDW();
        OVXTEXTW(labels[i]);
        OVXSPACEW();
        OVXEDITSTRINGW(gui::TextRef(rows[i].data(), rows[i].size()), 40);
      }
      int result = 0, control = 0;
      OVXCLOSEDIALOGBOXW(1, result, control);
      if (result != 1) return std::nullopt;
      // A fresh matrix for each attempt, so values from an incomplete earlier one cannot remain in
      // the result.
      xtalmath::Mat3 m{};
      bool complete = true;
      for (std::size_t i = 0; i < 3; ++i) {
        const std::vector<double> values = numbers_of(rows[i]);
        if (values.size() < 3) complete = false;
        // The matrix is addressed from 1, hence the added ones. The second bound protects short
        // rows, and numbers after the third are ignored.
        for (std::size_t j = 0; j < 3 && j < values.size(); ++j)
          xtalmath::el(m, static_cast<int>(i) + 1, static_cast<int>(j) + 1) = values[j];
      }
      if (complete) return m;
      OVXERRORMESSAGE("Each row of the orientation matrix needs three numbers");
    }
  }

  bool accept_cell(const xtalmath::UnitCell& c) override {
    // The label and six fields of nine characters make 59 characters, and snprintf cuts the text
    // if unusually large values need more.
    char line[120];
    std::snprintf(line, sizeof line, "Cell:%9.4f%9.4f%9.4f%9.3f%9.3f%9.3f", c.a(), c.b(), c.c(), c.alpha(), c.beta(),
                  c.gamma());
    int answer = 0;
    OVXQUESTIONMESSAGE(std::string(line) + "\n\nCorrect (Y/N)? [Y]:", answer);
    // Anything but an explicit no (2) accepts, in keeping with the [Y] shown in the question.
    return answer != 2;
  }

  // Returns true when the distribution stands. False is returned only after new limits have been
  // stored in o, so the caller can tell that the options changed.
  bool accept_distribution(std::string_view table, profit::ProfitOptions& o) override {
    std::string text(table);
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    int answer = 0;
    OVXQUESTIONMESSAGE(text + "\n\nCorrect (Y/N)? [Y]:", answer);
    if (answer != 2) return true;
    // The dialog edits copies, so that cancelling it leaves the limits in o as they were.
    double slowest = o.slowest_scan_rate, minimum = o.min_i_sigma;
    OVXOPENDIALOGBOXW("PROFIT - Rejection Parameters");
    OVXTEXTW("****** New rejection parameters must be entered. ******");
    OVXFORMFEEDW();
    OVXTEXTW("Enter slowest scan rate, deg/min");
    OVXSPACEW();
    OVXEDITREALEXW(slowest, 8, 0.1, 0.0, 100.0);
    OVXFORMFEEDW();
    OVXTEXTW("Enter minimum  I/sigma(I)  criteria");
    OVXSPACEW();
    OVXEDITREALEXW(minimum, 8, 0.5, 0.0, 1000.0);
    int result = 0, control = 0;
    OVXCLOSEDIALOGBOXW(1, result, control);
    // Cancelling the parameter box counts as accepting the table, since there are no new limits to
    // apply.
    if (result != 1) return true;
    // The sign is dropped as in DISPLAYPROFITBOX, so that -3 is stored as 3.
    o.slowest_scan_rate = std::abs(slowest);
    o.min_i_sigma = std::abs(minimum);
    return false;
  }

  bool reduce_after_early_end(std::string_view why) override {
    int answer = 0;
    question_default_no(std::string(why) + "%nlReduce the reflections read before it all the same ?", answer);
    // Only an explicit yes goes on with a partial file; closing the question any other way
    // declines.
    return answer == 1;
  }

  // The border dialogue: its questions in boxes over the job window, which shows the eigenvalues too.
  bool apply_anisotropic_borders(std::string_view listed, const profit::ProfitOptions&) override {
    int answer = 0;
    // plain_block ends with an empty line, or returns nothing for an empty listing, so the
    // question can be joined on directly in both cases.
    question_default_no(plain_block(listed) + "Apply anisotropic peak borders (Y/N)?   [N]:", answer);
    return answer == 1;
  }

  bool retain_average_borders(int first, int last, const profit::ProfitOptions&) override {
    char text[160];
    // snprintf turns each doubled percent sign into one, so the box receives %nl and %2nl as its
    // line breaks. With borders of up to four digits the text takes 141 characters of the 160.
    std::snprintf(text, sizeof text,
                  "Average start of peak profile (in steps):%4d%%nlAverage  end  of peak profile (in steps):%4d%%2nl"
                  "Retain current average peak borders?    [Y]:",
                  first, last);
    int answer = 0;
    OVXQUESTIONMESSAGE(text, answer);
    return answer != 2;
  }

  // Hands the typed text back unparsed. An empty string means the box was confirmed without an
  // entry, while nullopt means it was cancelled, and the two must stay distinct.
  std::optional<std::string> new_average_borders(int first, int last, const profit::ProfitOptions&) override {
    std::string typed = fitted_text("", output_field_length);
    char prompt[80];
    std::snprintf(prompt, sizeof prompt, "peaks     (default is N =%3d, M =%3d)?     :", first, last);
    OVXOPENDIALOGBOXW("PROFIT - Peak Borders");
    OVXTEXTW("Enter new left (N) and right (M) borders of");
    OVXFORMFEEDW();
    OVXTEXTW(prompt);
    OVXSPACEW();
    OVXEDITSTRINGW(gui::TextRef(typed.data(), typed.size()), 12);
    int result = 0, control = 0;
    OVXCLOSEDIALOGBOXW(1, result, control);
    if (result != 1) return std::nullopt;
    return std::string(xtalmath::trim_right(typed));
  }

 private:
  // Listing lines as the lines of a box: trailing blank lines dropped, each line ended by a new line.
  static std::string plain_block(std::string_view lines) {
    std::string out;
    std::size_t start = 0;
    while (start < lines.size()) {
      std::size_t end = lines.find('\n', start);
      // A last line without a newline runs to the end of the text; start then passes the size and
      // the loop ends.
      if (end == std::string_view::npos) end = lines.size();
      const std::string_view line = xtalmath::trim(lines.substr(start, end - start));
      // Blank lines are skipped wherever they occur and the others are trimmed at both ends. The
      // lines "  a", "" and " b" become "a%nlb%nl%nl", the last mark coming from the return below.
      if (!line.empty()) out += std::string(line) + "%nl";
      start = end + 1;
    }
    return out.empty() ? out : out + "%nl";
  }

  // Relative names typed for further data files are resolved against this folder, which
  // RUN_WPROFIT takes from the path of the listing file.
  fs::path folder_;
};

}  // namespace

// Returns 1 with the answers stored in o and output_name, or 2 with both unchanged. An option on
// this panel needs three matching steps: loading into a local above the dialog, a control bound to
// that local, and storing after the dialog closes.
int DISPLAYPROFITBOX(profit::ProfitOptions& o, std::string& output_name, const std::string& data_name,
                     const profit::StatedWavelengths& stated) {
  using namespace dlgkit;
  using profit::Geometry;
  const bool kappa = o.geometry == Geometry::kappa;
  std::string output = output_name.substr(0, output_field_length);
  output.resize(output_field_length, ' ');
  int profiles = o.profile_analysis, replace = o.replace_weak, retain = o.retain_weak,
      print_profiles = o.print_profiles;
  int print_standards = o.print_standards, cosines = o.angles_output, refine = o.refine_cell;
  int from_reflections = o.matrix_from_reflections;
  int anisotropic_scale = o.anisotropic_scale;
  // The two flags are opposites: kappa data opens the box for weak reflections, other data opens
  // those for the anisotropic scale and the cell refinement.
  int kappa_only = kappa ? 1 : 0, eulerian_only = kappa ? 0 : 1;  // 1: the box can be changed
  // A radio group is held as one int per button with a single 1 among them, so a vertical
  // monochromator becomes {0, 1, 0}.
  std::array<int, 3> mono{};
  mono[o.monochromator == profit::Monochromator::horizontal ? 0
       : o.monochromator == profit::Monochromator::vertical ? 1
                                                            : 2] = 1;
  // The data file's tube stands chosen, Mo where the file states no wavelength.
  const std::string stated_tube = stated ? xtalmath::upper(xtalmath::anode_of_wavelength(stated.mean)) : std::string();
  // A radiation already set in the options comes before the file's own tube. Upper-casing and
  // cutting to two letters lets "Mo" match the table's "MO".
  const std::string shown_tube = !o.radiation.empty() ? xtalmath::upper(o.radiation).substr(0, 2)
                                 : stated             ? stated_tube
                                                      : std::string("MO");
  std::array<int, 6> radiation{};
  // A tube that is not in the table matches no entry, so all six buttons start at 0.
  for (std::size_t i = 0; i < radiations.size(); ++i) radiation[i] = shown_tube == radiations[i] ? 1 : 0;
  std::array<int, 4> standards{};
  // The mode's numeric value is the button index, so the four standards buttons below must keep
  // the order of StandardsMode.
  standards[static_cast<std::size_t>(o.standards_mode)] = 1;
  // Dead time is edited in microseconds and stored as a millionth of that: a stored 2.5e-6 shows
  // as 2.5 and is multiplied by 1e-6 on the way back.
  double attenuator = o.attenuator_factor, dead_time = o.dead_time * 1e6, slowest = o.slowest_scan_rate;
  double min_ratio = o.min_i_sigma, fit_limit = o.profile_fit_limit, left_range = o.left_scan_range;

  OVXOPENDIALOGBOXW("PROFIT Options");
  OVXOPENBOXW("named_l", "Files");
  OVXTEXTW("Diffractometer data file:  " + data_name);
  OVXFORMFEEDW();
  OVXTEXTW("Output data file");
  OVXSPACEW();
  OVXEDITSTRINGW(gui::TextRef(output.data(), output.size()), 16);
  OVXCLOSEBOXW();
  OVXFORMFEEDW();
  OVXOPENBOXW("named_l", "Data collection options");
  OVXCHECKBOXW("Apply Lehmann-Larsen profile analysis", profiles);
  OVXFORMFEEDW();
  OVXRADIOBUTTONW("Monochromator in horizontal position", mono[0]);
  OVXFORMFEEDW();
  OVXRADIOBUTTONW("Monochromator in vertical position", mono[1]);
  OVXFORMFEEDW();
  OVXRADIOBUTTONW("Beta filter", mono[2]);
  OVXGANGCONTROLEXW(3, mono);
  OVXFORMFEEDW();
  OVXTEXTW("Radiation");
  for (std::size_t i = 0; i < radiations.size(); ++i) {
    OVXSPACEW();
    // Lowers the second letter by its distance from 'A', so "CU" gives the caption "Cu".
    const std::string caption = std::string(1, radiations[i][0]) + static_cast<char>(radiations[i][1] - 'A' + 'a');
    OVXRADIOBUTTONW(caption, radiation[i]);
  }
  OVXGANGCONTROLEXW(6, radiation);
  OVXFORMFEEDW();
  OVXTEXTW(stated ? "The data file states " + wavelength_words(stated.mean, {})
                  : std::string("The data file states no wavelength"));
  OVXFORMFEEDW();
  OVXTEXTW("Attenuator factor (0: from data file)");
  OVXSPACEW();
  OVXEDITREALEXW(attenuator, 8, 0.1, 0.0, 1000.0);
  OVXFORMFEEDW();
  OVXTEXTW("Dead time, microseconds (0: default)");
  OVXSPACEW();
  OVXEDITREALEXW(dead_time, 8, 0.01, 0.0, 100.0);
  OVXFORMFEEDW();
  OVXCHECKBOXEXW("Retain weak reflections marked by letter W", retain, 0, 1, kappa_only, {});
  OVXFORMFEEDW();
  OVXCHECKBOXW("Replace intensities less 0.5*sigma(I) by 0.25*sigma(I)", replace);
  OVXCLOSEBOXW();
  OVXFORMFEEDW();
  OVXOPENBOXW("named_l", "Standards manipulations");
  OVXRADIOBUTTONW("Eliminate standard reflections from data", standards[0]);
  OVXFORMFEEDW();
  OVXRADIOBUTTONW("Scale on standards then eliminate them", standards[1]);
  OVXFORMFEEDW();
  OVXRADIOBUTTONW("Scale on standards then retain them", standards[2]);
  OVXFORMFEEDW();
  OVXRADIOBUTTONW("Interpret standards as normal data", standards[3]);
  OVXGANGCONTROLEXW(4, standards);
  OVXFORMFEEDW();
  OVXCHECKBOXEXW("Anisotropic scale on standards", anisotropic_scale, 0, 1, eulerian_only, {});
  OVXFORMFEEDW();
  OVXCHECKBOXW("Print standard reflections", print_standards);
  OVXCLOSEBOXW();
  OVXFORMFEEDW();
  OVXOPENBOXW("named_l", "Rejection parameters for profile analysis");
  OVXTEXTW("Slowest scan rate, deg/min (0: default)");
  OVXSPACEW();
  OVXEDITREALEXW(slowest, 8, 0.1, 0.0, 100.0);
  OVXFORMFEEDW();
  OVXTEXTW("Minimum I/sigma(I)");
  OVXSPACEW();
  OVXEDITREALEXW(min_ratio, 8, 0.5, 0.0, 1000.0);
  OVXFORMFEEDW();
  OVXTEXTW("Fit weak reflections below I/sigma(I)");
  OVXSPACEW();
  // This limit may be negative, unlike the others on the panel, and it is therefore stored below
  // with its sign.
  OVXEDITREALEXW(fit_limit, 8, 0.5, -1000.0, 1000.0);
  OVXFORMFEEDW();
  OVXCHECKBOXW("Print accumulated profiles", print_profiles);
  OVXCLOSEBOXW();
  OVXFORMFEEDW();
  OVXOPENBOXW("named_l", "Direction cosines and matrix correction");
  OVXCHECKBOXW("Calculate cosines for absorption", cosines);
  OVXFORMFEEDW();
  OVXCHECKBOXW("Get orientation matrix from the data's reflections", from_reflections);
  OVXFORMFEEDW();
  OVXCHECKBOXEXW("Refine unit cell from real peak positions", refine, 0, 1, eulerian_only, {});
  OVXFORMFEEDW();
  OVXTEXTW("Left 2*theta scan range parameter, deg");
  OVXSPACEW();
  OVXEDITREALEXW(left_range, 8, 0.1, 0.0, 20.0);
  OVXCLOSEBOXW();
  int result = 0, control = 0;
  OVXCLOSEDIALOGBOXW(1, result, control);
  // Leaves before the first assignment to o, so a cancelled panel changes nothing.
  if (result != 1) return 2;

  o.profile_analysis = profiles != 0;
  // Reads the buttons back in the order they were loaded; with neither of the first two set, the
  // beta filter is taken.
  o.monochromator = mono[0]   ? profit::Monochromator::horizontal
                    : mono[1] ? profit::Monochromator::vertical
                              : profit::Monochromator::beta_filter;
  // The data file's own tube takes the file's wavelengths, not the table's.
  for (std::size_t i = 0; i < radiations.size(); ++i)
    if (radiation[i]) o.radiation = radiations[i] == stated_tube ? std::string() : std::string(radiations[i]);
  for (std::size_t i = 0; i < standards.size(); ++i)
    if (standards[i]) o.standards_mode = static_cast<profit::StandardsMode>(i);
  o.attenuator_factor = attenuator;
  o.dead_time = dead_time * 1e-6;
  // For data other than kappa the box is fixed, and weak reflections are retained whatever the
  // option held on entry.
  o.retain_weak = kappa ? retain != 0 : true;
  o.replace_weak = replace != 0;
  o.print_standards = print_standards != 0;
  // The curves come from the standards' profiles: P4 data only.
  o.anisotropic_scale = !kappa && anisotropic_scale != 0;
  o.slowest_scan_rate = std::abs(slowest);
  o.min_i_sigma = std::abs(min_ratio);
  o.profile_fit_limit = fit_limit;
  o.print_profiles = print_profiles != 0;
  o.angles_output = cosines != 0;
  o.matrix_from_reflections = from_reflections != 0;
  // A request already in the options is cleared for kappa data, where the user could not have
  // switched the fixed box off.
  o.refine_cell = !kappa && refine != 0;
  o.left_scan_range = std::abs(left_range);
  const std::string name(xtalmath::trim(output));
  // A blanked field keeps the name the caller proposed.
  if (!name.empty()) output_name = name;
  return 1;
}

namespace {

// A driver script waiting for what the run would have done (its panel, its files) hears that it will not come.
void note_failure(std::string_view why) {
  while (why.starts_with(' ') || why.starts_with('*')) why.remove_prefix(1);
  // Leading blanks and asterisks are gone by now, so " ** No data" is noted as "PROFIT: No data".
  note_command_failure("PROFIT: " + std::string(why));
}

}  // namespace

// The job ends with 1 when no data file is found, the file cannot be interpreted, the panel is
// cancelled or the run throws, and with 0 otherwise.
void RUN_WPROFIT() {
  // The cancel path below leaves the flag at 1, so it has to be cleared before a new run.
  JOB_CONTROL.stop_flag = 0;
  OVXSTARTJOB("PROFIT - Diffractometer Data Processing with Profile Fitting", 0);
  std::error_code ec;
  // A blank table slot stays an empty string instead of becoming a full path, which lets the tests
  // below tell a missing name from a missing file.
  auto project_file = [](int slot) {
    const std::string name = xtalmath::lower(std::string(short_name(xtalmath::trim(FILE_NAME_TABLE[slot]))));
    return name.empty() ? name : FULLPATH(name);
  };
  std::string project = project_file(file_slot::dat);
  // The second slot is tried only when the first names no regular file. The error_code form keeps
  // a failed look-up from throwing outside the try blocks.
  if (project.empty() || !fs::is_regular_file(project, ec)) project = project_file(file_slot::p4t);
  if (project.empty() || !fs::is_regular_file(project, ec)) {
    const auto name = [](int slot) {
      return xtalmath::lower(std::string(short_name(xtalmath::trim(FILE_NAME_TABLE[slot]))));
    };
    OVXINFOMESSAGE("No datafiles found%nlPROFIT reads the project's diffractometer data file, " +
                   literal_text(name(file_slot::dat)) + " or " + literal_text(name(file_slot::p4t)) +
                   ",%nland neither is in " +
                   literal_text(std::string(xtalmath::trim(PROJECT_STATE.structure_folder))) + ".");
    OVXENDJOB(1);
    return;
  }
  // Opened before the data file is examined, because errors from that step are written into this
  // window.
  OVXCREATEIOWINDOW("PROFIT - Dialog Window");
  fs::path stem = project;
  // choose_data_file receives the path without its extension and reports both the file it settled
  // on and its geometry. The search above only establishes that there is something to read.
  stem.replace_extension();
  // The data file, and the wavelengths it states, which the panel shows chosen.
  profit::DataFileChoice choice;
  profit::StatedWavelengths stated;
  try {
    choice = profit::choose_data_file(stem);
    stated = profit::stated_wavelengths(choice.path, choice.geometry);
  } catch (const std::exception& e) {
    write_to_job_window("");
    write_to_job_window(e.what());
    write_to_job_window("");
    OVXREFRESHWINDOW();
    note_failure(e.what());
    OVXENDJOB(1);
    return;
  }
  profit::ProfitRun run;
  run.data_file = choice.path;
  run.instruction_file = FILE_NAME_TABLE[file_slot::ins];
  run.options.geometry = choice.geometry;
  // CAD4 diffractometers carry their monochromator vertically, P4 ones horizontally.
  if (choice.geometry == profit::Geometry::kappa) run.options.monochromator = profit::Monochromator::vertical;
  // Proposes the data file's stem with .hkl, so abc.dat suggests abc.hkl; the panel may replace
  // it.
  std::string output_name = choice.path.stem().string() + ".hkl";
  if (DISPLAYPROFITBOX(run.options, output_name, choice.path.filename().string(), stated) != 1) {
    // Marks the job as stopped by the user; unlike an error, a cancelled panel is not passed to
    // note_failure.
    JOB_CONTROL.stop_flag = 1;
    OVXENDJOB(1);
    return;
  }
  run.output_file = FULLPATH(output_name);
  run.listing_file = FULLPATH("profit.lst");
  run.cif_file = FULLPATH("dreduc.cif");
  run.folder = fs::path(FULLPATH("profit.lst")).parent_path();
  run.structure_name = std::string(xtalmath::trim(PROJECT_STATE.structure_name));
  // The run keeps only a pointer to this object, so it must outlive the call to run_profit.
  WindowQuestions questions(run.folder);
  run.questions = &questions;
  profit::ProfitListing listing;
  // Hands the window one line at a time. "a\nb\n" writes a and b with no empty line after them,
  // and text without a final newline is still written.
  listing.on_screen = [](const std::string& text) {
    std::string_view rest = text;
    while (!rest.empty()) {
      const std::size_t end = rest.find('\n');
      write_to_job_window(rest.substr(0, end));
      if (end == std::string_view::npos) break;
      rest.remove_prefix(end + 1);
    }
  };
  winkit::SETWAITINGCURSOR();
  // A run that stopped, or kept nothing, ends its job as one that failed.
  int ended = 0;
  // Catching here lets the cursor, the window refresh and OVXENDJOB below take place after a
  // failed run as well.
  try {
    profit::run_profit(run, listing);
  } catch (const std::exception& e) {
    write_to_job_window("");
    write_to_job_window(e.what());
    ended = 1;
    note_failure(e.what());
  }
  winkit::SETSTANDARDCURSOR();
  OVXREFRESHWINDOW();
  OVXENDJOB(ended);
}

}  // namespace orvex
