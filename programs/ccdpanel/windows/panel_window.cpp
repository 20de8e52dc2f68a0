/*
 * Builds the property pages and the frame dialog of the CCD panel and ties them to a settings
 * record owned by the caller. The controls work on toggles and blank-filled texts kept beside that
 * record: load copies the record into them, store copies them back, and many numbers are bound to
 * the record directly. A callback that starts a job stores first, lets the run control change the
 * record, then loads and redraws, so that both copies agree again. The panel class is also the
 * host through which the run control shows help and messages, starts programs and sends requests.
 */
#include "panel_window.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>

#include "ccdpanel/cell_loaders.hpp"
#include "ccdpanel/cell_math.hpp"
#include "ccdpanel/help_pages.hpp"
#include "ccdpanel/messages.hpp"
#include "ccdpanel/reflection_files.hpp"
#include "ccdpanel/run_control.hpp"
#include "ccdpanel/start_file.hpp"
#include "ccdpanel/scan_sets.hpp"
#include "ccdpanel/mu_calc.hpp"
#include "dlgkit/buttons.hpp"
#include "dlgkit/fields.hpp"
#include "dlgkit/frame.hpp"
#include "dlgkit/layout.hpp"
#include "dlgkit/sheets.hpp"
#include "gui/message_box.hpp"
#include "gui/messaging.hpp"
#include "gui/winio.hpp"
#include "orvex/core/locate.hpp"
#include "orvex/core/messages.hpp"
#include "orvex/core/process.hpp"
#include "orvex/core/project_lock.hpp"
#include "orvex/core/project_state.hpp"
#include "orvex/model/element_table.hpp"
#include "orvex/reflections/ranges.hpp"
#include "winkit/events.hpp"
#include "winkit/messages.hpp"
#include "winkit/screen.hpp"
#include "winkit/system.hpp"
#include "winkit/state.hpp"
#include "syskit/atomic_file.hpp"
#include "xtalmath/text.hpp"

// Qt last: its keyword macros would clash with names in the headers above.
#include <QWidget>

namespace ccdpanel {

namespace fs = std::filesystem;

namespace {

// The size of the array of page handles and the count given to the frame dialog. The page methods
// use the indexes 0 to 7, so a new page needs this number, a method of its own and a call in run.
constexpr int page_count = 8;
constexpr int text_length = 255;

using Text = std::array<char, text_length>;

// Fills the whole buffer with blanks before copying, so nothing of a longer earlier text remains.
// Text beyond 255 characters is cut, and no closing null is written: the buffer must be read by
// its size.
void put(Text& t, std::string_view s) {
  t.fill(' ');
  std::memcpy(t.data(), s.data(), std::min(s.size(), t.size()));
}
// Takes the blank filling off again, so a field left empty comes back as an empty string.
std::string get(const Text& t) { return std::string(xtalmath::trim(std::string_view(t.data(), t.size()))); }

// The toggles and texts of the pages; numbers are bound to the record directly.
struct Controls {
  std::array<int, 3> program{};  // import, conversion, merging
  // a, b, c, alpha, beta, gamma as the fields hold them: numbers being typed need close no cell, and
  // become the record's cell when the panel stores.
  std::array<double, 6> cell{};
  Text denzo_folder{}, conversion_output{}, unimerge_file{};
  std::array<std::string, max_scan_sets> scan_names{};
  std::array<int, max_scan_sets> scan_selected{};
  int scan_count = 0;
  std::array<int, 4> conversion_options{};
  std::array<int, 3> batch_numbering{};

  std::array<int, 7> source{};  // in the page's order
  // The grey state of the file name field on the Unimerge page: 1 while the user's own file is the
  // source, otherwise 0.
  int user_file_enabled = 0;
  std::array<std::string, point_group_count> point_groups{};
  int point_group_count_shown = point_group_count;
  std::array<int, 5> options{};  // gaussian, refine, empirical, merge, bayesian
  int auto_reject = 0;
  std::array<std::string, limiting_condition_count> condition_items{};
  std::array<int, limiting_condition_count> conditions{};
  int condition_count = limiting_condition_count;
  // The six text lines under the limiting conditions. They hold the labels of ticked conditions
  // and are filled again whenever a tick changes.
  std::array<std::string, 6> condition_display{};

  // Pairs of radio buttons, the Laue group at index 0 and the crystal group at index 1, in the
  // order of the equivalents table.
  std::array<int, 2> scale_equivalents{}, absorption_equivalents{}, merge_equivalents{};
  int theta_correction = 0;
  std::array<int, 5> even{}, odd{};
  std::array<int, 2> weights{};
  std::array<int, 3> down_weighting{};
  int qr_test = 0, chauvenet = 0;
  std::array<int, 4> listing{};
  std::array<int, 2> plots{};
  std::array<int, 4> azimuth{};
  int remove_unmerged = 0, remove_extraneous = 0;

  // The four result lists, indexed by the numeric value of ResultKind, as in the record. Text,
  // ticks, count and summary with the same index belong together.
  std::array<std::array<std::string, result_list_lines>, 4> result_lines{};
  std::array<std::array<int, result_list_lines>, 4> result_ticks{};
  std::array<int, 4> result_counts{};
  std::array<std::string, 4> result_summaries{};

  std::string identity;
  // Primary input, Unimerge input, Shelx output and Unimerge output, in this order. The frame
  // dialog displays these strings, and refresh_names writes them.
  std::array<std::string, 4> names{};
  // One handle per page, filled while the pages are built and read when the frame dialog takes
  // them in.
  std::array<int, page_count> pages{};
};

// Page order of the input sources, and the record's source for each.
constexpr std::array<InputSource, 7> source_order{
    InputSource::conversion,   InputSource::kappaccd_cif, InputSource::evalccd, InputSource::gaussian,
    InputSource::concatenated, InputSource::user_file,    InputSource::unmerged};
// The toggle at index i stands for the order at index i here, and the page makes its labels from
// the same numbers, so label and stored value cannot drift apart.
constexpr std::array<int, 5> even_orders{0, 2, 4, 6, 8};
constexpr std::array<int, 5> odd_orders{0, 1, 3, 5, 7};

// Sets the toggle whose table entry equals the value and clears the others. With the even orders,
// a value of 4 gives 0 0 1 0 0; a value missing from the table leaves all toggles at 0.
template <class E, std::size_t N>
void one_of(std::array<int, N>& toggles, E value, const std::array<E, N>& values) {
  for (std::size_t i = 0; i < N; ++i) toggles[i] = values[i] == value ? 1 : 0;
}
// The way back: the value becomes the table entry of the toggle that is set. If none is set the
// value stays as it was, and if several are set the last one counts.
template <class E, std::size_t N>
void chosen(const std::array<int, N>& toggles, E& value, const std::array<E, N>& values) {
  for (std::size_t i = 0; i < N; ++i)
    if (toggles[i] != 0) value = values[i];
}

// In this table and those that follow, the order is that of the radio buttons on the pages. A
// button moved on its page without moving its entry here would load and store a different choice.
constexpr std::array<Equivalents, 2> equivalents{Equivalents::laue, Equivalents::crystal};
constexpr std::array<Weights, 2> weight_values{Weights::unit, Weights::experimental};
constexpr std::array<DownWeighting, 3> down_values{DownWeighting::none, DownWeighting::normal_probability,
                                                   DownWeighting::tukey};
constexpr std::array<ReflectionListing, 4> listing_values{ReflectionListing::none, ReflectionListing::discordant,
                                                          ReflectionListing::axial, ReflectionListing::zonal};
constexpr std::array<AzimuthPlots, 4> azimuth_values{AzimuthPlots::none, AzimuthPlots::principal,
                                                     AzimuthPlots::also_110, AzimuthPlots::also_111};
// on_sheet writes the program toggles as literal triples, so it depends on this order as well as
// the Main page does.
constexpr std::array<Program, 3> program_values{Program::import, Program::conversion, Program::merging};

// Holds the controls, the record and the small dialogs' lasting choices for as long as the window
// is open. Control callbacks capture the object itself, so it must stay in place until the dialog
// has ended.
class Panel : public ChainHost {
 public:
  // Keeps a reference to the caller's record, which must outlive the panel, but its own copy of
  // the folder. The controls are loaded here, so the pages built later in run show the record's
  // values from the start.
  Panel(CcdPanelSettings& s, fs::path folder) : s_(s), folder_(std::move(folder)) {
    cell_file_.fill(' ');
    // If the variable is not set the path stays empty, and program_path hands that empty path on
    // when it looks up a configured program.
    if (const char* home = std::getenv("ORVEXDIR")) home_ = home;
    load();
  }

  void run();

  // What the run control asks of the window and the system.
  void help(std::string_view topic) override;
  void message(std::string_view text) override;
  void set_panel_visible(bool visible) override { set_visible(visible); }
  bool start(const Command& command, bool wait) override;
  // True means that the receiver answered with the receipt text. Any other reply counts as
  // unanswered, on which the run control repeats a conversion request.
  bool send(std::string_view window_class, std::string_view text) override {
    return xtalmath::trim(winkit::SENDSYSTEMMESSAGE(window_class, text)) == gui::kMessageReceived;
  }
  void pause(double seconds) override { winkit::SLEEP(seconds); }
  void fields_changed() override;

 private:
  void load();
  void store();
  void refresh_names();
  int on_program_change();
  int on_sheet();
  int on_source();
  int on_user_file();
  int on_conditions();
  int on_mu();
  int on_denzo_file();
  int on_load_cif();
  int on_load_rmat();
  void redraw_cell();
  int on_message();
  int on_close();
  int on_run(bool from_files);
  int on_new_window();
  int on_auto_reject();
  int on_topic(std::string_view topic);
  int on_edit(const char* file);
  int on_filter(const char* program);
  int on_concatenate();
  int on_data_quality();
  int on_plot();
  int on_save_files();
  int on_statistics();
  std::string program_path(const std::string& name);
  void show_help(const fs::path& file, std::string_view topic, const HelpPageStyle& style, int x, int y, bool ok);
  void set_visible(bool visible);

  void page_main();
  void page_framesrv();
  void page_unimerge();
  void page_scaling();
  void page_absorption();
  void page_merging();
  void page_output();
  void page_results();

  // Frame for one page: the handle goes into slot n, the dialog is opened, fill adds the controls,
  // and the dialog is closed. The page methods differ in what they pass as fill, and each must use
  // its own n.
  template <class Fill>
  void page(int n, std::string_view caption, Fill fill) {
    int result = 0, ctl = 0;
    dlgkit::OVXCREATEPROPSHEETW(c_.pages[static_cast<std::size_t>(n)]);
    dlgkit::OVXOPENDIALOGBOXW(caption);
    fill();
    dlgkit::OVXCLOSEDIALOGBOXW(0, result, ctl);
  }

  CcdPanelSettings& s_;
  fs::path folder_;
  Controls c_;
  // Shared by the two buttons on the Main page that load a cell. Each callback reads the path that
  // its file dialog has just put here.
  Text cell_file_{};
  // The frame window's handle, 0 until run obtains it. Hiding, showing and placing help beside the
  // panel go through it.
  int window_ = 0;
  fs::path home_;
  int always_on_ = 1;  // the grey state of controls that are never greyed
  // The file list of the concatenate dialog. It is a member so that the list is still there when
  // the dialog is opened again.
  std::vector<ConcatEntry> concat_;
  int concat_batch_per_file_ = 1;
  // Choices of the data quality dialog, kept from one opening to the next. The file and Laue class
  // numbers count from 1.
  int quality_file_ = 1, quality_laue_ = 1, quality_random_ = 1;
  std::array<int, 2> quality_variant_{1, 0};
};

// Copies the record into the controls without redrawing; callers do that afterwards. Anything
// typed but not stored is overwritten, so store has to come first where the typed values matter.
void Panel::load() {
  const UnimergeParameters& u = s_.unimerge;
  one_of(c_.program, s_.program, program_values);
  // The six numbers are copied out and edited freely. The record's cell does not change while the
  // user is halfway through typing one of them.
  c_.cell = s_.cell.parameters();
  put(c_.denzo_folder, s_.denzo_folder);
  put(c_.conversion_output, s_.conversion_output);
  put(c_.unimerge_file, s_.unimerge_file);
  c_.scan_count = static_cast<int>(s_.scan_sets.size());
  for (std::size_t i = 0; i < s_.scan_sets.size() && i < max_scan_sets; ++i) {
    c_.scan_names[i] = s_.scan_sets[i].name;
    c_.scan_selected[i] = s_.scan_sets[i].selected ? 1 : 0;
  }
  const ConversionParameters& cv = s_.conversion;
  c_.conversion_options = {cv.invert_indices, cv.direction_cosines, cv.allow_reorientation, cv.sum_partials};
  one_of(c_.batch_numbering, cv.batch_numbering,
         std::array{BatchNumbering::scan_set, BatchNumbering::frame, BatchNumbering::single});
  one_of(c_.source, u.source, source_order);
  // Derived from the source, so the file name field has the right grey state after any reload and
  // not just after a click on a source button.
  c_.user_file_enabled = u.source == InputSource::user_file ? 1 : 0;
  for (std::size_t i = 0; i < point_group_count; ++i) c_.point_groups[i] = point_group_labels()[i];
  c_.options = {u.gaussian_correction, u.refine_scales, u.empirical_correction, u.merge_output, u.bayesian};
  c_.auto_reject = s_.run.auto_reject_enabled ? 1 : 0;
  for (std::size_t i = 0; i < limiting_condition_count; ++i) {
    c_.condition_items[i] = std::string(orvex::absence_condition_labels[i]);
    c_.conditions[i] = u.conditions[i] ? 1 : 0;
  }
  c_.condition_display = u.condition_display;
  one_of(c_.scale_equivalents, u.scale_equivalents, equivalents);
  one_of(c_.absorption_equivalents, u.absorption_equivalents, equivalents);
  one_of(c_.merge_equivalents, u.merge_equivalents, equivalents);
  c_.theta_correction = u.theta_correction;
  one_of(c_.even, u.max_even_order, even_orders);
  one_of(c_.odd, u.max_odd_order, odd_orders);
  one_of(c_.weights, u.weights, weight_values);
  one_of(c_.down_weighting, u.down_weighting, down_values);
  c_.qr_test = u.qr_test;
  c_.chauvenet = u.chauvenet;
  one_of(c_.listing, u.listing, listing_values);
  // Two buttons for one yes or no value, so they are set to opposite states. When storing, the
  // first one alone decides.
  c_.plots = {u.display_plots ? 1 : 0, u.display_plots ? 0 : 1};
  one_of(c_.azimuth, u.azimuth, azimuth_values);
  c_.remove_unmerged = u.remove_unmerged_on_exit;
  c_.remove_extraneous = u.remove_extraneous_on_exit;
  // Index k is the same list on both sides. Ticks are copied along with the lines, so marks the
  // user made survive a reload once they have been stored.
  for (std::size_t k = 0; k < 4; ++k) {
    const ResultList& list = s_.results.lists[k];
    c_.result_counts[k] = static_cast<int>(list.lines.size());
    c_.result_summaries[k] = list.summary;
    for (std::size_t i = 0; i < list.lines.size(); ++i) {
      c_.result_lines[k][i] = list.lines[i].text;
      c_.result_ticks[k][i] = list.lines[i].ticked ? 1 : 0;
    }
  }
  c_.identity = identity_line(s_);
}

// Copies the controls back into the record. Numbers that the pages bind straight to the record do
// not appear here, and the user file name and current page are kept up by their own callbacks.
void Panel::store() {
  UnimergeParameters& u = s_.unimerge;
  // Reset first because chosen leaves its target alone when no toggle is set. Without this line a
  // program that was unticked would remain the one to run.
  s_.program = Program::none;
  chosen(c_.program, s_.program, program_values);
  s_.cell = xtalmath::UnitCell(c_.cell);
  s_.denzo_folder = get(c_.denzo_folder);
  s_.conversion_output = get(c_.conversion_output);
  s_.unimerge_file = get(c_.unimerge_file);
  // The selection alone goes back. The names come from the folder and cannot be edited on the
  // page; a new list is put into the record by on_denzo_file.
  for (std::size_t i = 0; i < s_.scan_sets.size() && i < max_scan_sets; ++i)
    s_.scan_sets[i].selected = c_.scan_selected[i] != 0;
  ConversionParameters& cv = s_.conversion;
  cv.invert_indices = c_.conversion_options[0] != 0;
  cv.direction_cosines = c_.conversion_options[1] != 0;
  cv.allow_reorientation = c_.conversion_options[2] != 0;
  cv.sum_partials = c_.conversion_options[3] != 0;
  chosen(c_.batch_numbering, cv.batch_numbering,
         std::array{BatchNumbering::scan_set, BatchNumbering::frame, BatchNumbering::single});
  chosen(c_.source, u.source, source_order);
  u.gaussian_correction = c_.options[0] != 0;
  u.refine_scales = c_.options[1] != 0;
  u.empirical_correction = c_.options[2] != 0;
  u.merge_output = c_.options[3] != 0;
  u.bayesian = c_.options[4] != 0;
  for (std::size_t i = 0; i < limiting_condition_count; ++i) u.conditions[i] = c_.conditions[i] != 0;
  u.condition_display = c_.condition_display;
  chosen(c_.scale_equivalents, u.scale_equivalents, equivalents);
  chosen(c_.absorption_equivalents, u.absorption_equivalents, equivalents);
  chosen(c_.merge_equivalents, u.merge_equivalents, equivalents);
  u.theta_correction = c_.theta_correction != 0;
  chosen(c_.even, u.max_even_order, even_orders);
  chosen(c_.odd, u.max_odd_order, odd_orders);
  chosen(c_.weights, u.weights, weight_values);
  chosen(c_.down_weighting, u.down_weighting, down_values);
  u.qr_test = c_.qr_test != 0;
  u.chauvenet = c_.chauvenet != 0;
  chosen(c_.listing, u.listing, listing_values);
  u.display_plots = c_.plots[0] != 0;
  chosen(c_.azimuth, u.azimuth, azimuth_values);
  u.remove_unmerged_on_exit = c_.remove_unmerged != 0;
  u.remove_extraneous_on_exit = c_.remove_extraneous != 0;
  // Lines and summaries are output of the merge, so just the ticks return to the record.
  for (std::size_t k = 0; k < 4; ++k) {
    auto& lines = s_.results.lists[k].lines;
    for (std::size_t i = 0; i < lines.size(); ++i) lines[i].ticked = c_.result_ticks[k][i] != 0;
  }
}

// The names depend on the program, source and file names, so the controls are stored before the
// names are worked out. Callers therefore also get an up-to-date record, which some callbacks rely
// on.
void Panel::refresh_names() {
  store();
  const DisplayedNames n = displayed_names(s_);
  c_.names = {n.primary, n.unimerge_input, n.shelx_output, n.unimerge_output};
  for (std::string& name : c_.names) winkit::WINDOWUPDATECHAR(name);
}

int Panel::on_program_change() {
  refresh_names();
  return 1;
}

// Turning to a page also picks the program it belongs to. Sheets count from 1: sheet 2 is the
// Framesrv page and selects conversion, sheets 3 and up select merging, and sheet 1, the Main
// page, leaves the choice alone.
int Panel::on_sheet() {
  s_.run.current_page = winkit::CLEARWININFO("SHEET_NO");
  if (s_.run.current_page == 2) c_.program = {0, 1, 0};
  if (s_.run.current_page >= 3) c_.program = {0, 0, 1};
  // The toggles are drawn on the Main page, so they are updated one by one to show the new choice
  // there.
  for (int& p : c_.program) winkit::WINDOWUPDATEINT(p);
  refresh_names();
  return 2;
}

// A new source brings its own file name and its own default options. The store at the start is
// needed because the switch below reads the source from the record, where the click has not
// arrived yet.
int Panel::on_source() {
  store();
  UnimergeParameters& u = s_.unimerge;
  // The user's own name is kept apart from the name in use, so going to a standard source and back
  // brings it up again. Other sources get the name that belongs to them.
  s_.unimerge_file = u.source == InputSource::user_file ? s_.user_file : source_file_name(u.source, s_);
  put(c_.unimerge_file, s_.unimerge_file);
  winkit::WINDOWUPDATECHAR(std::span<char>(c_.unimerge_file));
  const bool unmerged = u.source == InputSource::unmerged;
  // Gaussian, refine, empirical, merge, Bayesian. Most sources start with 0 1 1 0 0; unmerged data
  // starts with 0 0 0 1 0, so it is merged without new scaling or correction.
  c_.options = {0, unmerged ? 0 : 1, unmerged ? 0 : 1, unmerged ? 1 : 0, 0};
  for (int& o : c_.options) winkit::WINDOWUPDATEINT(o);
  c_.user_file_enabled = u.source == InputSource::user_file ? 1 : 0;
  winkit::WINDOWUPDATEINT(c_.user_file_enabled);
  // This stores once more, which carries the file name and options set above from the controls
  // into the record.
  refresh_names();
  return 1;
}

// Remembers the typed name separately. on_source would otherwise have nothing to put back after
// another source had replaced the field's text.
int Panel::on_user_file() {
  s_.user_file = get(c_.unimerge_file);
  return 1;
}

int Panel::on_conditions() {
  std::size_t shown = 0;
  // Cleared first, so that lines of conditions no longer ticked become empty.
  c_.condition_display.fill({});
  for (std::size_t i = 0; i < limiting_condition_count && shown < c_.condition_display.size(); ++i)
    if (c_.conditions[i] != 0) c_.condition_display[shown++] = xtalmath::lower(c_.condition_items[i]);
  for (std::string& line : c_.condition_display) winkit::WINDOWUPDATECHAR(line);
  return 2;
}

// A Denzo file chosen in the dialog names its folder, whose scan sets fill the list.
int Panel::on_denzo_file() {
  const fs::path chosen(get(c_.denzo_folder));
  // A bare file name without a folder gives nothing to search, so the field and the list stay as
  // they are.
  if (!chosen.has_parent_path()) return 1;
  const fs::path folder = chosen.parent_path();
  // The file dialog has put a whole path into the field. It is cut back to the folder with a
  // closing slash: /data/run1/s01f0001.x becomes /data/run1/.
  put(c_.denzo_folder, folder.string() + "/");
  winkit::WINDOWUPDATECHAR(std::span<char>(c_.denzo_folder));
  const auto sets = scan_sets_in(folder);
  if (!sets) return 1;
  // The record gets the list directly, since store copies back nothing but the selection and runs
  // over the sets the record already has.
  s_.scan_sets = *sets;
  c_.scan_names.fill({});
  // All sets of a new folder start selected. The old names are blanked first, because the new list
  // may be shorter than the previous one.
  c_.scan_selected.fill(1);
  for (std::size_t i = 0; i < sets->size(); ++i) c_.scan_names[i] = (*sets)[i].name;
  c_.scan_count = static_cast<int>(sets->size());
  gui::redraw_all();
  return 1;
}

// The cell contents typed as a formula give mu for the record's wavelength and cell.
int Panel::on_mu() {
  Text formula{};
  formula.fill(' ');
  int result = 0, ctl = 0;
  dlgkit::OVXOPENDIALOGBOXW("Calculate Mu");
  dlgkit::OVXTEXTW("Give cell contents as character string, e.g. C12 H24 O11");
  dlgkit::OVXNEWLINEW();
  dlgkit::OVXWRITESTRINGW(std::string_view("Cell contents :"), 15, 0);
  // The field takes 80 characters of the 255 in the buffer. The rest stays blank and is trimmed
  // away when the formula is read.
  dlgkit::OVXEDITSTRINGW(std::span<char>(formula.data(), 80), 30);
  dlgkit::OVXNEWLINEW();
  dlgkit::OVXRIGHTJUSTIFYW();
  dlgkit::OVXBUTTONW("&OK", 10, 1);
  dlgkit::OVXBUTTONW("&Cancel", 10, 0);
  dlgkit::OVXCLOSEDIALOGBOXW(1, result, ctl);
  const std::string text = get(formula);
  // Result 1 is the first push button, OK. Cancel, another way of closing, or an empty formula
  // leaves the coefficient untouched.
  if (result != 1 || text.empty()) return 1;
  // Without the element table the panel says so and keeps running; the table reader would end it.
  std::error_code ec;
  if (!fs::is_regular_file(fs::path(s_.system_folder) / "element.dat", ec)) {
    message("element.dat is not in the system-files folder " + s_.system_folder);
    return 1;
  }
  orvex::ElementTable elements;
  orvex::read_element_files(elements, s_.system_folder);
  // The volume comes from the numbers now in the cell fields, so a cell just typed counts without
  // being stored first. The wavelength is bound to the record and is current anyway.
  const MuResult mu = linear_absorption(elements, fs::path(s_.system_folder) / "XSECT_N.DAT", text,
                                        s_.unimerge.wavelength, xtalmath::UnitCell(c_.cell).volume());
  message(mu.message);
  s_.unimerge.mu = mu.mu;
  winkit::WINDOWUPDATEREAL(s_.unimerge.mu);
  return 1;
}

// Programs and utilities on the left, crystal data beside them, and below these the buttons for
// loading a cell, editing input files and filtering.
void Panel::page_main() {
  using namespace dlgkit;
  page(0, "Main", [&] {
    OVXOPENBOXW("depressed,named_l", "Programs");
    OVXCHECKBOXEXW("Run Import KappaCCD", c_.program[0], 1, 0, c_.program[0], [this] { return on_program_change(); });
    OVXNEWLINEW();
    OVXCHECKBOXEXW("Run Framesrv (KappaCCD)", c_.program[1], 1, 0, c_.program[1],
                   [this] { return on_program_change(); });
    OVXNEWLINEW();
    OVXCHECKBOXEXW("Run Unimerge ", c_.program[2], 1, 0, c_.program[2], [this] { return on_program_change(); });
    // The three boxes form one group because the record holds a single program. With two of them
    // ticked, store would silently take the later one.
    OVXGANGW(3, {c_.program[0], c_.program[1], c_.program[2]});
    OVXNEWLINEW();
    const std::pair<const char*, gui::Callback> utilities[4] = {
        {"&Info on Unimerge", [this] { return on_topic("Running Unimerge"); }},
        {"&Concatenate Utility", [this] { return on_concatenate(); }},
        {"&Data Quality", [this] { return on_data_quality(); }},
        {"&Graphplot Utility", [this] { return on_plot(); }}};
    for (const auto& [caption, callback] : utilities) {
      OVXCENTERW();
      OVXBUTTONEXW(caption, 15, 0, 1, 0, always_on_, callback);
      OVXNEWLINEW();
    }
    OVXCLOSEBOXW();
    OVXOPENBOXW("depressed,named_l", "Crystal data ");
    OVXWRITESTRINGW(c_.identity, 20, 0);
    // Each row pairs a length with its angle, so the indexes run 0 and 3, 1 and 4, 2 and 5. The
    // pointers lead into the controls' copy of the cell, not into the record.
    const std::pair<const char*, double*> rows[3][2] = {{{"a =", &c_.cell[0]}, {"alpha =", &c_.cell[3]}},
                                                        {{"b =", &c_.cell[1]}, {"beta =", &c_.cell[4]}},
                                                        {{"c =", &c_.cell[2]}, {"gamma =", &c_.cell[5]}}};
    for (const auto& row : rows) {
      OVXNEWLINEW();
      for (const auto& [label, field] : row) {
        OVXWRITESTRINGW(std::string_view(label), 7, 0);
        OVXEDITREALW(*field, 10);
      }
    }
    OVXCLOSEBOXW();
    OVXNEWLINEW();
    OVXCENTERW();
    OVXBROWSEFILEBUTTONEXW("Load cell from import.cif", 23, std::span<char>(cell_file_),
                           [this] { return on_load_cif(); });
    OVXBROWSEFILEBUTTONEXW("Load cell from RMAT file", 23, std::span<char>(cell_file_),
                           [this] { return on_load_rmat(); });
    const std::pair<const char*, gui::Callback> tools[4] = {
        {"Edit Framesrv Input File", [this] { return on_edit("framesrv.ins"); }},
        {"Edit Unimerge Input File", [this] { return on_edit("unimerge.dat"); }},
        {"Filter by Sin(theta)/lambda", [this] { return on_filter("filtersl"); }},
        {"Filter by Batch Number", [this] { return on_filter("filterbn"); }}};
    for (std::size_t i = 0; i < 4; ++i) {
      // A new centred line begins before buttons 0 and 2, which gives two rows of two.
      if (i % 2 == 0) {
        OVXNEWLINEW();
        OVXCENTERW();
      }
      OVXBUTTONEXW(tools[i].first, 23, 0, 1, 0, always_on_, tools[i].second);
    }
  });
}

// For use after the record's cell has changed: copies it to the fields and redraws each number.
// Called before a store, it would throw away what was typed.
void Panel::redraw_cell() {
  c_.cell = s_.cell.parameters();
  for (double& v : c_.cell) winkit::WINDOWUPDATEREAL(v);
}

int Panel::on_load_cif() {
  const std::string file = get(cell_file_);
  // An empty path means that no file was chosen.
  if (file.empty()) return 1;
  // The file's numbers replace the typed ones item by item, also when some are missing.
  s_.cell = xtalmath::UnitCell(c_.cell);
  const CifLoad loaded = load_cell_from_cif(file, s_);
  // Done whatever the outcome, since the loader may have changed some items even when others were
  // missing. Otherwise the next store would put the old numbers back over them.
  c_.cell = s_.cell.parameters();
  switch (loaded) {
  case CifLoad::loaded: redraw_cell(); break;
  case CifLoad::data_missing: message("Data missing in IMPORT CIF"); break;
  case CifLoad::unreadable:
  case CifLoad::disagree: break;
  }
  return 1;
}

// The path is tested first, so the loader is not called without a file. Unless the load succeeds,
// the typed numbers stay in the fields.
int Panel::on_load_rmat() {
  const std::string file = get(cell_file_);
  if (!file.empty() && load_cell_from_rmat(file, s_) == RmatLoad::loaded) redraw_cell();
  return 1;
}

// The conversion's input folder and scan sets, its output name, the switches, the batch numbering
// and the numeric limits.
void Panel::page_framesrv() {
  using namespace dlgkit;
  page(1, "Framesrv", [&] {
    OVXOPENBOXW("scored,named_l", "Source of Denzo.x files");
    OVXWRITESTRINGW(std::string_view("Directory :"), 10, 0);
    OVXEDITSTRINGW(std::span<char>(c_.denzo_folder), 20);
    OVXNEWLINEW();
    OVXMULTIBOXW(10, 7, std::span<std::string>(c_.scan_names), c_.scan_count, std::span<int>(c_.scan_selected));
    // The dialog writes the chosen file into the same buffer as the folder field. on_denzo_file
    // then reduces it to the folder and fills the list above.
    OVXBROWSEFILEBUTTONEXW("&Select ...", 10, std::span<char>(c_.denzo_folder), [this] { return on_denzo_file(); });
    OVXBUTTONEXW("&Open CD tray", 10, 0, 1, 0, always_on_, [] {
      winkit::OPENCDTRAY();
      return 2;
    });
    OVXBUTTONEXW("&Close CD tray", 10, 0, 1, 0, always_on_, [] {
      winkit::CLOSECDTRAY();
      return 2;
    });
    OVXNEWLINEW();
    OVXCENTERW();
    OVXBUTTONEXW("Info on Select", 12, 0, 1, 0, always_on_, [this] { return on_topic("Selection of Denzo .x files"); });
    OVXBUTTONEXW("Info on Invert", 12, 0, 1, 0, always_on_, [this] { return on_topic("Inversion of Miller indices"); });
    OVXCLOSEBOXW();
    OVXNEWLINEW();
    OVXWRITESTRINGW(std::string_view("Output Unimerge file :"), 17, 0);
    OVXEDITSTRINGW(std::span<char>(c_.conversion_output), 17);
    OVXNEWLINEW();
    OVXOPENBOXW("named_l", "Options");
    // The order of these captions is that in which load and store index conversion_options:
    // inversion, cosines, re-orientation, partials.
    const char* options[4] = {"Invert indices", "Direction cosines", "Allow re-orientation", "Sum partials"};
    for (std::size_t i = 0; i < 4; ++i) {
      OVXCHECKBOXW(options[i], c_.conversion_options[i]);
      OVXNEWLINEW();
    }
    OVXCLOSEBOXW();
    OVXOPENBOXW("named_l", "Batch numbers");
    // The three buttons follow the array of numbering modes spelled out in load and again in
    // store. A change of order has to be made in all three places.
    OVXRADIOBUTTONW("Use scan-set index", c_.batch_numbering[0]);
    OVXNEWLINEW();
    OVXRADIOBUTTONW("Use frame index", c_.batch_numbering[1]);
    OVXNEWLINEW();
    OVXRADIOBUTTONW("Single batch no.", c_.batch_numbering[2]);
    OVXGANGW(3, {c_.batch_numbering[0], c_.batch_numbering[1], c_.batch_numbering[2]});
    OVXCLOSEBOXW();
    OVXNEWLINEW();
    OVXOPENBOXW("named_l", "Program parameters");
    // The limits below are edited in the record itself. They take effect without store, and load
    // does not bring back an earlier value.
    ConversionParameters& cv = s_.conversion;
    OVXWRITESTRINGW(std::string_view("Sin(theta)/lambda minimum :"), 21, 0);
    OVXEDITREALEXW(cv.stl_min, 8, 0.05, 0, 100);
    OVXNEWLINEW();
    OVXWRITESTRINGW(std::string_view("Sin(theta)/lambda maximum :"), 21, 0);
    OVXEDITREALEXW(cv.stl_max, 8, 0.05, 0, 100);
    OVXNEWLINEW();
    OVXWRITESTRINGW(std::string_view("Maximum Chisq for profile fit :"), 21, 0);
    OVXEDITREALEXW(cv.max_chisq, 8, 0.05, 0, 100);
    OVXNEWLINEW();
    OVXWRITESTRINGW(std::string_view("Batch number in output file :"), 21, 0);
    OVXEDITINTEGEREXW(cv.batch_number, 8, 1, -1, 100000);
    OVXNEWLINEW();
    OVXWRITESTRINGW(std::string_view("Maximum incidence angle (cos) :"), 21, 0);
    OVXEDITREALEXW(cv.max_incidence_cos, 8, 0.05, 0, 1);
    OVXCLOSEBOXW();
  });
}

// The merge's input file and point group, its main options, the button for rejecting outliers, and
// the limiting conditions.
void Panel::page_unimerge() {
  using namespace dlgkit;
  page(2, "Unimerge", [&] {
    OVXOPENBOXW("scored,named_l", "Input reflection file");
    // In the order of source_order: button i sets toggle i, and store looks the source up with the
    // same index.
    const char* sources[7] = {"Processed Framesrv file",    "Processed KappaCCD CIF", "EvalCCD output file",
                              "GAUSSIAN output file",       "Concatenated file",      "User specified reflection file",
                              "Unmerged data from Unimerge"};
    int no_grey = 1;
    for (std::size_t i = 0; i < 7; ++i) {
      OVXRADIOBUTTONEXW(sources[i], c_.source[i], 1, 0, no_grey, [this] { return on_source(); });
      OVXNEWLINEW();
    }
    OVXGANGCONTROLW(7, std::span<int>(c_.source));
    OVXWRITESTRINGW(std::string_view("Unimerge file :"), 7, 0);
    // The field can be edited while the user's own file is the source. For other sources it is
    // greyed and shows the name that on_source put there.
    OVXEDITSTRINGEXW(std::span<char>(c_.unimerge_file), 21, 1, 1, c_.user_file_enabled,
                     [this] { return on_user_file(); });
    OVXCLOSEBOXW();
    OVXOPENBOXW("named_l", "Data");
    OVXWRITESTRINGW(std::string_view("Crystal class point group"), 18, 0);
    // The selected number is bound to the record directly, so the point group needs no line in
    // load or store beyond its labels.
    OVXDROPLISTBOXW(5, 5, std::span<std::string>(c_.point_groups), c_.point_group_count_shown, s_.unimerge.point_group);
    OVXNEWLINEW();
    OVXWRITESTRINGW(std::string_view("Instrumental instability const."), 18, 0);
    OVXEDITREALEXW(s_.unimerge.instability, 8, 0.01, 0, 1);
    OVXCLOSEBOXW();
    OVXNEWLINEW();
    OVXOPENBOXW("named_l", "Program options");
    // The captions follow c_.options. on_source sets the same five toggles as a literal list, so a
    // new option has to be added there too.
    const char* options[5] = {"Apply GAUSSIAN absorption correction", "Refine frame/batch scale factors",
                              "Apply empirical absorption correction", "Merge reflection data for output",
                              "Apply Bayesian post-processing"};
    for (std::size_t i = 0; i < 5; ++i) {
      OVXCHECKBOXW(options[i], c_.options[i]);
      OVXNEWLINEW();
    }
    OVXCENTERW();
    // The grey state comes from the record's flag through load. A merging run sets that flag, and
    // the reload after the run then enables the button; a cycle that finds nothing new turns it
    // off again.
    OVXBUTTONEXW("Auto Reject Outliers", 20, 0, 1, 1, c_.auto_reject, [this] { return on_auto_reject(); });
    OVXCLOSEBOXW();
    OVXNEWLINEW();
    OVXOPENBOXW("scored,named_l", "Limiting conditions");
    int blue_r = 0, blue_g = 0, blue_b = 255;
    OVXOPENBOXW("", "");
    OVXTEXTCOLORW(blue_r, blue_g, blue_b);
    // These texts are bound to the display lines, so on_conditions can change them on the open
    // page without building it again.
    for (std::size_t i = 0; i < c_.condition_display.size(); ++i) {
      if (i > 0) OVXNEWLINEW();
      OVXWRITESTRINGW(c_.condition_display[i], 12, 0);
    }
    OVXTEXTCOLORDEFAULTW();
    OVXCLOSEBOXW();
    OVXMULTIBOXEXW(14, 5, std::span<std::string>(c_.condition_items), c_.condition_count, std::span<int>(c_.conditions),
                   [this] { return on_conditions(); });
    OVXCLOSEBOXW();
  });
}

void Panel::page_scaling() {
  using namespace dlgkit;
  UnimergeParameters& u = s_.unimerge;
  page(3, "Scaling", [&] {
    OVXWRITESTRINGW(std::string_view("Number of frame/batch scale factors to refine"), 31, 0);
    // Can be typed, but a merging run also writes it from the batches it counts in the input file,
    // and the reload afterwards shows that number.
    OVXEDITINTEGERW(u.scale_factor_count, 8);
    OVXNEWLINEW();
    OVXWRITESTRINGW(std::string_view("QMIN - threshold for weak reflections"), 31, 0);
    OVXEDITREALEXW(u.qmin, 6, 0.1, 0, 100);
    OVXNEWLINEW();
    OVXWRITESTRINGW(std::string_view("Reject if Yi/sigma(Yi) < QMIN"), 31, 0);
    OVXNEWLINEW();
    OVXWRITESTRINGW(std::string_view("ZMAX - threshold for extreme outliers"), 31, 0);
    OVXEDITREALEXW(u.zmax, 6, 0.1, 0, 100);
    OVXNEWLINEW();
    OVXWRITESTRINGW(std::string_view("Reject if (Yi-Ymean/ki)/sigma(Yi) > ZMAX*max(z,1)"), 31, 0);
    OVXNEWLINEW();
    OVXOPENBOXW("named_l", "Equivalent reflections for scale-factor fitting");
    OVXRADIOBUTTONW("Use Laue point group", c_.scale_equivalents[0]);
    OVXNEWLINEW();
    OVXRADIOBUTTONW("Use crystal point group", c_.scale_equivalents[1]);
    OVXGANGW(2, {c_.scale_equivalents[0], c_.scale_equivalents[1]});
    OVXCLOSEBOXW();
  });
}

// Settings for the empirical correction. The numbers are bound to the record, while the
// equivalents, the theta switch and the two orders go through the toggles.
void Panel::page_absorption() {
  using namespace dlgkit;
  UnimergeParameters& u = s_.unimerge;
  page(4, "Emp. Absorption", [&] {
    OVXOPENBOXW("named_l", "Equivalent reflections for Y(lm) fitting");
    OVXRADIOBUTTONW("Use Laue point group", c_.absorption_equivalents[0]);
    OVXNEWLINEW();
    OVXRADIOBUTTONW("Use crystal point group", c_.absorption_equivalents[1]);
    OVXGANGW(2, {c_.absorption_equivalents[0], c_.absorption_equivalents[1]});
    OVXCLOSEBOXW();
    OVXNEWLINEW();
    OVXCHECKBOXW("Apply theta dependent correction", c_.theta_correction);
    OVXNEWLINEW();
    // Draws one row of boxes for the harmonic orders. The captions are made from the value table,
    // and the five are grouped because a single maximum is stored for the even and one for the odd
    // orders.
    const auto orders = [](const char* title, std::array<int, 5>& toggles, const std::array<int, 5>& values) {
      OVXOPENBOXW("named_l", title);
      for (std::size_t i = 0; i < 5; ++i) OVXCHECKBOXW(std::to_string(values[i]), toggles[i]);
      OVXGANGCONTROLW(5, std::span<int>(toggles));
      OVXCLOSEBOXW();
    };
    orders("Max. even order spherical harmonic", c_.even, even_orders);
    orders("Max.  odd order spherical harmonic", c_.odd, odd_orders);
    OVXNEWLINEW();
    OVXOPENBOXW("depressed", "");
    const std::pair<const char*, double*> left[4] = {{"Wavelength (\xC3\x85)", &u.wavelength},
                                                     {"Linear abs. coeff. (mm-1)", &u.mu},
                                                     {"Spherical crystal radius (mm)", &u.radius},
                                                     {"Rel. weighting factor for <Ahi>", &u.ahi_weight}};
    const std::pair<const char*, double*> right[4] = {{"Min. crystal dimension (mm)", &u.min_dimension},
                                                      {"Max. crystal dimension (mm)", &u.max_dimension},
                                                      {"Fractional error in mu*tbar", &u.mu_tbar_error},
                                                      {"Eigenvalue filter factor", &u.eigenvalue_filter}};
    // One line holds a left and a right entry with the same index. The first field on the left,
    // the wavelength, gets the initial focus.
    for (std::size_t i = 0; i < 4; ++i) {
      OVXWRITESTRINGW(std::string_view(left[i].first), 18, 0);
      OVXEDITREALW(*left[i].second, 7);
      if (i == 0) OVXINITIALFOCUSW();
      OVXWRITESTRINGW(std::string_view(right[i].first), 18, 0);
      OVXEDITREALW(*right[i].second, 7);
      OVXNEWLINEW();
    }
    OVXCLOSEBOXW();
    // Decided once, while the page is being built. If the record already has a positive
    // coefficient, the button does not appear for the life of this window, even if the value is
    // later set to zero.
    if (u.mu <= 0) {
      OVXNEWLINEW();
      OVXCENTERW();
      OVXBUTTONEXW("Calculate Linear Abs. Coefficient", 30, 0, 1, 0, c_.auto_reject, [this] { return on_mu(); });
    }
  });
}

// How equivalents are averaged: the weights, the down-weighting, the equivalents used, the
// resolution limits and the tests for rejecting outliers.
void Panel::page_merging() {
  using namespace dlgkit;
  UnimergeParameters& u = s_.unimerge;
  page(5, "Merging", [&] {
    OVXOPENBOXW("depressed", "");
    OVXTEXTW("Weights are wi x wj");
    OVXNEWLINESW(2);
    OVXTEXTW("Robust/resistant weights after J. W. Tukey, as applied to the");
    OVXNEWLINEW();
    OVXTEXTW("averaging of equivalent intensities by R. H. Blessing,");
    OVXNEWLINEW();
    OVXTEXTW("Cryst. Rev. 1, 3-58 (1987).");
    OVXNEWLINEW();
    OVXCLOSEBOXW();
    OVXNEWLINEW();
    OVXOPENBOXW("scored,named_l", "Weights for averaging");
    // Two separate groups share this box: the basic weights, one of two, and the down-weighting,
    // one of three. Joining them in one group would let a choice in the first clear the second.
    OVXRADIOBUTTONW("Unit weights", c_.weights[0]);
    OVXNEWLINEW();
    OVXRADIOBUTTONW("Experimental weights", c_.weights[1]);
    OVXGANGW(2, {c_.weights[0], c_.weights[1]});
    OVXNEWLINEW();
    OVXRADIOBUTTONW("No down-weighting", c_.down_weighting[0]);
    OVXNEWLINEW();
    OVXRADIOBUTTONW("Relative normal probability weighting", c_.down_weighting[1]);
    OVXNEWLINEW();
    OVXRADIOBUTTONW("Robust/resistant Tukey weighting", c_.down_weighting[2]);
    OVXGANGW(3, {c_.down_weighting[0], c_.down_weighting[1], c_.down_weighting[2]});
    OVXNEWLINEW();
    OVXEDITREALW(u.tukey_zmax, 6);
    OVXWRITESTRINGW(std::string_view("Zmax for Tukey weights"), 15, 0);
    OVXCLOSEBOXW();
    OVXOPENBOXW("named_l", "Equivalent reflections for merging");
    OVXRADIOBUTTONW("Use Laue point group", c_.merge_equivalents[0]);
    OVXNEWLINEW();
    OVXRADIOBUTTONW("Use crystal point group", c_.merge_equivalents[1]);
    OVXGANGW(2, {c_.merge_equivalents[0], c_.merge_equivalents[1]});
    OVXCLOSEBOXW();
    OVXNEWLINEW();
    OVXOPENBOXW("named_l", "Variables for estimating sig(<Y>)");
    OVXWRITESTRINGW(std::string_view("RIJ"), 3, 0);
    OVXEDITREALW(u.rij, 6);
    OVXWRITESTRINGW(std::string_view("SISJ"), 4, 0);
    OVXEDITREALW(u.sisj, 6);
    OVXCLOSEBOXW();
    OVXOPENBOXW("named_l", "Sin(theta)/lambda limits");
    OVXWRITESTRINGW(std::string_view("Min"), 3, 0);
    OVXEDITREALW(u.stl_min, 6);
    OVXWRITESTRINGW(std::string_view("Max"), 4, 0);
    OVXEDITREALW(u.stl_max, 6);
    OVXCLOSEBOXW();
    OVXNEWLINEW();
    OVXOPENBOXW("named_l", "Outlier rejection");
    OVXCHECKBOXW("Reject abnormally low outliers from sample maximum by QR test", c_.qr_test);
    OVXNEWLINEW();
    OVXCHECKBOXW("Reject abnormal outliers from sample median by Chauvenet's criterion ", c_.chauvenet);
    OVXNEWLINEW();
    OVXWRITESTRINGW(std::string_view("Rejection parameters :"), 14, 0);
    OVXNEWLINEW();
    const char* names[6] = {"Q", "R", "C1", "C2", "C3", "C4"};
    // Entry i of the record's rejection array belongs to name i, so Q is at index 0 and C4 at
    // index 5.
    for (std::size_t i = 0; i < 6; ++i) {
      OVXWRITESTRINGW(std::string_view(names[i]), i == 0 ? 2 : 3, 0);
      OVXEDITREALW(u.rejection[i], 4);
    }
    OVXNEWLINEW();
    OVXWRITESTRINGW(std::string_view("It is recommended to use Tukey downweighting, rather than outlier "
                                     "rejection by either of these criteria"),
                    64, 0);
    OVXCLOSEBOXW();
  });
}

// Thresholds for the printed tables, the extent of the listing and plots, the clean-up on exit,
// and buttons for saving files and for statistics.
void Panel::page_output() {
  using namespace dlgkit;
  UnimergeParameters& u = s_.unimerge;
  page(6, "Output", [&] {
    OVXEDITREALW(u.discordant_rmsd, 6);
    OVXWRITESTRINGW(std::string_view("Minimum rmsd/esd to define discordant measurement"), 37, 0);
    OVXNEWLINEW();
    OVXEDITREALW(u.outlier_deviation, 6);
    OVXWRITESTRINGW(std::string_view("Minimum abs(Y-Ymean)/esd to define statistical outlier"), 37, 0);
    OVXNEWLINEW();
    OVXEDITREALW(u.table_threshold, 6);
    OVXWRITESTRINGW(std::string_view("Threshold Ymean/max(rmsd,esd) for compiling printed tables"), 37, 0);
    OVXNEWLINEW();
    OVXCENTERW();
    OVXBUTTONEXW("&Info on Unimerge output...", 20, 0, 1, 0, always_on_,
                 [this] { return on_topic("Unimerge output"); });
    OVXBUTTONEXW("&Save Unimerge files", 20, 0, 1, 0, always_on_, [this] { return on_save_files(); });
    OVXBUTTONEXW("&Unmerged Data Statistics", 20, 0, 1, 0, always_on_, [this] { return on_statistics(); });
    OVXNEWLINEW();
    OVXOPENBOXW("scored,named_l", "Reflection listing");
    const char* listing[4] = {"Do not list reflections", "List discordant reflections", "Also list axial reflections",
                              "Also list zonal reflections"};
    for (std::size_t i = 0; i < 4; ++i) {
      OVXRADIOBUTTONW(listing[i], c_.listing[i]);
      OVXNEWLINEW();
    }
    OVXGANGCONTROLW(4, std::span<int>(c_.listing));
    OVXEDITINTEGERW(u.list_every, 6);
    OVXWRITESTRINGW(std::string_view("List every n-th reflection"), 15, 0);
    OVXCLOSEBOXW();
    OVXNEWLINEW();
    // Both buttons are needed for the group, but store reads the first one alone. The second is
    // set to its opposite in load.
    OVXRADIOBUTTONW("Display plots", c_.plots[0]);
    OVXRADIOBUTTONW("Do not display plots", c_.plots[1]);
    OVXGANGW(2, {c_.plots[0], c_.plots[1]});
    OVXNEWLINEW();
    OVXOPENBOXW("named_l", "Azimuth plots");
    const char* azimuth[4] = {"No azimuth plots", "Azimuth plots for 100, 010 and 001",
                              "Also for 110, -110, 101, -101, 011 and 0-11", "Also for 111, -111, -1-11 and 1-11"};
    for (std::size_t i = 0; i < 4; ++i) {
      OVXRADIOBUTTONW(azimuth[i], c_.azimuth[i]);
      OVXNEWLINEW();
    }
    OVXGANGCONTROLW(4, std::span<int>(c_.azimuth));
    OVXCLOSEBOXW();
    OVXNEWLINEW();
    OVXCHECKBOXW("Remove unmerged data files on exit", c_.remove_unmerged);
    OVXNEWLINEW();
    OVXCHECKBOXW("Remove all extraneous UNIMERGE files", c_.remove_extraneous);
  });
}

// Shows the reflections a merge left in its lists. The tick beside a line is copied to the record
// by store, so it is there when the run control next works on the record.
void Panel::page_results() {
  using namespace dlgkit;
  page(7, "Results", [&] {
    // Statistical outliers, discordant duplicates and rejected reflections stacked; the missing ones beside.
    constexpr std::array<ResultKind, 3> stacked{ResultKind::outliers, ResultKind::discordant, ResultKind::rejected};
    OVXOPENBOXW("", "");
    for (ResultKind kind : stacked) {
      // The kind's numeric value is the index into all four result arrays, whatever order the
      // lists are stacked in on the page.
      const auto k = static_cast<std::size_t>(kind);
      // Wide enough for the count and the longest caption once a merge has filled them in.
      OVXWRITESTRINGW(c_.result_summaries[k], 46, 0);
      OVXNEWLINEW();
      // A typeface with equal widths keeps the columns of the reflection lines under one another.
      // The standard font is put back before the next caption.
      OVXFONTNAMEW("Courier New");
      OVXTEXTSIZEW(0.8);
      OVXMULTIBOXW(37, 3, std::span<std::string>(c_.result_lines[k]), c_.result_counts[k],
                   std::span<int>(c_.result_ticks[k]));
      OVXSTANDARDFONTW();
      OVXNEWLINEW();
    }
    OVXCLOSEBOXW();
    const auto m = static_cast<std::size_t>(ResultKind::missing);
    OVXOPENBOXW("", "");
    OVXWRITESTRINGW(c_.result_summaries[m], 28, 0);
    OVXNEWLINEW();
    OVXFONTNAMEW("Courier New");
    OVXTEXTSIZEW(0.8);
    OVXMULTIBOXW(15, 13, std::span<std::string>(c_.result_lines[m]), c_.result_counts[m],
                 std::span<int>(c_.result_ticks[m]));
    OVXSTANDARDFONTW();
    OVXCLOSEBOXW();
  });
}

// Builds the pages, then the frame around them, and keeps the record current to the end. Handles,
// callbacks and bound variables must all be in place before the closing call of the dialog.
void Panel::run() {
  using namespace dlgkit;
  // The programs the panel starts run in the structure folder.
  orvex::PROJECT_STATE.structure_folder = folder_.string();
  // The pages come before the frame, because loading the property sheets below needs their handles
  // in c_.pages. The handle's slot fixes a page's place among the tabs.
  page_main();
  page_framesrv();
  page_unimerge();
  page_scaling();
  page_absorption();
  page_merging();
  page_output();
  page_results();

  OVXOPENDIALOGBOXW("CCD Data Processing");
  // Gives the window a class name, by which a sender can address it in the same way as send
  // addresses other windows here.
  OVXDEFINECLASSNAMEW("FRAMESRVGUI");
  int blue_r = 0, blue_g = 0, blue_b = 255;
  // One label in the default colour followed by a name in blue. The name is one of the four
  // strings in c_.names, so refresh_names can update it in place.
  const auto name_line = [&](const char* label, int width, std::string& name) {
    OVXWRITESTRINGW(std::string_view(label), width, 0);
    OVXTEXTCOLORW(blue_r, blue_g, blue_b);
    OVXWRITESTRINGW(name, 30, 0);
    OVXTEXTCOLORDEFAULTW();
  };
  OVXOPENBOXW("depressed,named_l", "Input reflection files");
  name_line("Primary :", 8, c_.names[0]);
  OVXNEWLINEW();
  name_line("Unimerge :", 8, c_.names[1]);
  OVXCLOSEBOXW();
  OVXOPENBOXW("depressed,named_l", "Output reflection files");
  name_line("Shelx :", 5, c_.names[2]);
  OVXNEWLINEW();
  name_line("Unimerge :", 5, c_.names[3]);
  OVXCLOSEBOXW();
  OVXNEWLINEW();
  // on_sheet is called when the user turns to another tab, which keeps the program choice and the
  // names above the tabs in step with the page.
  OVXLOADPROPERTYSHEETSEXW(page_count, std::span<int>(c_.pages), [this] { return on_sheet(); });
  OVXNEWLINEW();
  OVXRIGHTJUSTIFYW();
  int always = 1;
  OVXBUTTONEXW("&Run", 12, 1, 1, 0, always, [this] { return on_run(false); });
  OVXBUTTONEXW("Run from &File", 12, 0, 1, 0, always, [this] { return on_run(true); });
  OVXBUTTONEXW("&New Window", 12, 0, 1, 0, always, [this] { return on_new_window(); });
  OVXBUTTONEXW("&Close", 12, 0, 1, 0, always, [this] { return on_close(); });
  OVXWINDOWHANDLEW(window_);
  OVXDEFINEMESSAGECALLBACKW([this] { return on_message(); });
  // The window's own close control takes the same path as the Close button, so the server is told
  // to end in both cases.
  OVXCLOSECONTROLW([this] { return on_close(); });
  int result = 0, ctl = 0;
  OVXCLOSEDIALOGBOXW(3, result, ctl);
  // Stored once more after the dialog, so that the caller's record holds what the fields last
  // showed.
  store();
}

// Does nothing while there is no widget for the handle, for instance before the frame window
// exists.
void Panel::set_visible(bool visible) {
  if (QWidget* w = gui::window_widget(window_)) w->setVisible(visible);
}

// Handles a request from another program. The text is fetched first and the receipt sent next,
// before any work is done, so the sender does not have to wait for the reaction to finish.
int Panel::on_message() {
  const std::string text = winkit::CLEARWINSTRING("MESSAGE_TEXT");
  winkit::SENDREPLYMESSAGE("MESSAGE_RECEIVED");
  // The typed values go into the record before the reaction reads and changes it. The load further
  // down then brings the changes back; in the opposite order one side would be lost.
  store();
  const Reaction r = react_to_message(text, s_, folder_);
  // The request ends the panel: it is closed in the usual way, with the server told to stop, and
  // then the process ends. None of the steps below are reached.
  if (r.close_and_end) {
    on_close();
    winkit::ABORTPROGRAM(0);
  }
  if (r.panel != PanelVisibility::unchanged) set_visible(r.panel == PanelVisibility::show);
  // Just when the reaction says that shown values have changed. The names are refreshed after the
  // load, since refresh_names stores the controls.
  if (r.redraw) {
    load();
    refresh_names();
    gui::redraw_all();
  }
  if (!r.notice.empty()) gui::message_box("Orvex Message", r.notice, gui::Icon::information, gui::Buttons::ok);
  // Comes last, after the notice has been shown, and does not wait for the program to end.
  if (r.start) start(*r.start, false);
  return 2;
}

int Panel::on_close() {
  // The options for removing files on exit are toggles in the controls, so they have to reach the
  // record before the closing step reads it.
  store();
  // The server ends with the panel, whether or not this panel started it.
  close_panel(s_, folder_, *this);
  return 0;
}
// Called after the record was changed from outside the controls. load must come first:
// refresh_names begins with a store, which would write the old controls over the new record.
void Panel::fields_changed() {
  load();
  refresh_names();
  gui::redraw_all();
}

// The panel's message box: blue text beside the information icon, with the warning sound unless the
// settings silence it.
void Panel::message(std::string_view text) {
  using namespace dlgkit;
  // A blank text opens no box, so callers may pass on a result without testing it.
  if (xtalmath::trim(text).empty()) return;
  int blue_r = 0, blue_g = 0, blue_b = 255, result = 0, ctl = 0;
  OVXOPENDIALOGBOXW("Orvex Message");
  if (s_.run.warning_sound) OVXSOUNDW();
  OVXTEXTCOLORW(blue_r, blue_g, blue_b);
  OVXSTANDARDICONW(3);
  // A %nl in the text is meant as a line break. Texts from exceptions and from the concatenation
  // are therefore passed through literal_text before they get here.
  OVXTEXTW(text);
  OVXNEWLINESW(2);
  OVXCENTERW();
  OVXBUTTONW("&OK", 10, 1);
  OVXCLOSEDIALOGBOXW(0, result, ctl);
}

// The suite's own programs come from its programs folder or PATH; an outside program from the path that
// orvex.ini gives under "<name>program", else it is looked for the same way.
std::string Panel::program_path(const std::string& name) {
  // For the program plot the key is plotprogram. An entry that is missing or empty leads to the
  // general search below.
  const std::string configured = orvex_parameter(home_, name + "program");
  if (!configured.empty()) return orvex::installed_program(configured);
  return orvex::find_outside_program(name);
}

// Finds the program and starts it, waiting for its end if asked. False means that it was not found
// or could not be started.
bool Panel::start(const Command& command, bool wait) {
  const std::string program = program_path(command.program);
  if (program.empty()) {
    // The run control may have hidden the panel before this call. It is brought back first, so the
    // user is not left with a message and no window.
    set_visible(true);
    message("The program " + command.program + " was not found.%nlName it as " + command.program +
            "program in orvex.ini, or install it in the programs folder or on the PATH, then run again.");
    return false;
  }
  // Just -1 counts as a failure. A program that ran and ended with another code still gives true,
  // so a caller that needs its result has to look for the file it should have written.
  return orvex::OVXSYSCALL1(program, command.arguments, wait ? orvex::start_and_wait : orvex::start_detached) != -1;
}

// A topic of a help file in a modal window, cyan on dark blue.
void Panel::show_help(const fs::path& file, std::string_view topic, const HelpPageStyle& style, int x, int y, bool ok) {
  using namespace dlgkit;
  const auto t = read_help_topic(file, topic, style);
  // An unknown topic or a missing help file opens no window.
  if (!t) return;
  int bg_r = 0, bg_g = 0, bg_b = 150, fg_r = 0, fg_g = 255, fg_b = 255;
  OVXOPENDIALOGBOXW(xtalmath::trim(topic));
  OVXBACKGROUNDCOLORW(bg_r, bg_g, bg_b);
  OVXTEXTCOLORW(fg_r, fg_g, fg_b);
  // Two positive coordinates are needed to place the window. The statistics help passes 0 and 0
  // and so leaves the placing to the dialog library.
  if (x > 0 && y > 0) OVXSETPOSITIONW(x, y);
  for (const std::string& line : t->lines) {
    // The width is that of the topic, but at least 1, so a topic made of empty lines still has a
    // usable field width.
    OVXWRITESTRINGW(std::string_view(line), std::max(t->width, 1), 0);
    OVXNEWLINEW();
  }
  if (ok) {
    OVXTEXTCOLORDEFAULTW();
    OVXSTANDARDFONTW();
    OVXCENTERW();
    OVXBUTTONW("&OK", 10, 1);
  }
  int result = 0, ctl = 0;
  OVXCLOSEDIALOGBOXW(0, result, ctl);
}

// Opens the topic beside the panel's upper left corner, 30 to the right and 170 down: with the
// panel at 100, 50 the help appears at 130, 220.
void Panel::help(std::string_view topic) {
  int x = 0, y = 0, w = 0, h = 0;
  winkit::GETWINDOWLOCATION(window_, x, y, w, h);
  show_help(system_file(s_.system_folder, "kappaccd.inf"), topic, help_page, x + 30, y + 170, false);
}

int Panel::on_topic(std::string_view topic) {
  help(topic);
  return 2;
}

// The job works on the record, so the fields are stored before it. It may change the program, the
// options, the scale factor count and the reject button, and fields_changed shows all that
// afterwards.
int Panel::on_run(bool from_files) {
  store();
  if (from_files)
    run_job_from_files(s_, folder_, *this);
  else
    run_job(s_, folder_, *this);
  fields_changed();
  return 2;
}

int Panel::on_new_window() {
  store();
  open_server_window(s_, *this);
  return 2;
}

// The same frame as a run: store, one rejection cycle, reload. The reload also greys the button
// when the cycle found nothing new.
int Panel::on_auto_reject() {
  store();
  auto_reject(s_, folder_, *this);
  fields_changed();
  return 2;
}

int Panel::on_edit(const char* file) {
  std::error_code ec;
  // A file that has not been written yet is not opened, so the editor does not create an empty
  // input file.
  if (!fs::is_regular_file(folder_ / file, ec)) return 2;
  std::vector<std::string> command = orvex::text_editor_command();
  if (command.empty()) {
    message("No text editor is set.%nlName one as EDITOR in the settings, then try again.");
    return 2;
  }
  // The editor command may carry its own options. The first word is the program, the other words
  // stay in front, and the file's full path goes last.
  const std::string program = command.front();
  command.erase(command.begin());
  command.push_back((folder_ / file).string());
  orvex::OVXSYSCALL1(program, command, orvex::start_detached);
  return 2;
}

// Writes the filter's input from the stored cell and then starts it on the file shown as Unimerge
// input. If the input cannot be written the filter is not started, as it would find none or an
// older one.
int Panel::on_filter(const char* program) {
  store();
  if (!write_filter_ins(folder_, s_.cell)) return 2;
  start(Command{program, {std::string(xtalmath::trim(displayed_names(s_).unimerge_input))}}, false);
  return 2;
}

int Panel::on_plot() {
  Command c{"plot", {}};
  // Without a plot file the program is still started, just with no argument.
  if (const auto file = first_plot_file(folder_)) c.arguments.push_back(*file);
  start(c, false);
  return 2;
}

int Panel::on_statistics() {
  start(Command{"stats", {}}, false);
  return 2;
}

int Panel::on_save_files() {
  using namespace dlgkit;
  // The suggestion is worked out from the folder before any window opens. Without one there is no
  // dialog.
  const auto suggested = next_save_prefix(folder_);
  if (!suggested) return 2;
  Text prefix{};
  put(prefix, *suggested);
  int keep = 0;
  OVXOPENDIALOGBOXW("Saving Unimerge Files");
  OVXOPENBOXW("depressed", "");
  for (const char* line :
       {"Normally Unimerge overwrites all files. This avoids proliferation",
        "of files but sometimes it is useful to save intermediate output.",
        "This facility allows you to save the current unimerge.cif and ", "unimerge.lst files with new prefixes."}) {
    OVXWRITESTRINGW(std::string_view(line), 36, 0);
    OVXNEWLINEW();
  }
  OVXCLOSEBOXW();
  OVXNEWLINEW();
  OVXWRITESTRINGW(std::string_view("Prefix for renamed files :"), 15, 0);
  OVXEDITSTRINGW(std::span<char>(prefix.data(), 80), 26);
  OVXNEWLINEW();
  OVXCHECKBOXW("Do not overwrite if file already exists", keep);
  int result = 0, ctl = 0;
  OVXCLOSEDIALOGBOXW(1, result, ctl);
  // Anything but the confirming result leaves the files as they are. The prefix is read after this
  // test, so an edited but abandoned name has no effect.
  if (result != 1) return 2;
  save_unimerge_files(folder_, get(prefix), keep != 0);
  return 2;
}

// Asks for a file, limits, a Laue class and a kind of statistics, writes these to rmergea.ins, and
// starts rmerge, which is given no arguments.
int Panel::on_data_quality() {
  using namespace dlgkit;
  store();
  std::vector<std::string> files = data_quality_files(folder_);
  if (files.empty()) return 2;
  int file_count = static_cast<int>(files.size());
  // The list is read anew each time and may be shorter than at the last opening. A remembered 4
  // with two files left becomes 2.
  quality_file_ = std::clamp(quality_file_, 1, file_count);
  std::array<std::string, 16> classes;
  for (std::size_t i = 0; i < classes.size(); ++i) classes[i] = laue_classes[i];
  int class_count = 16;
  double high = 100.0, low = 0.1;
  int blue_r = 0, blue_g = 0, blue_b = 255;
  OVXOPENDIALOGBOXW("Data Quality");
  OVXOPENBOXW("depressed", "");
  for (const char* line :
       {" This utility provides a quick indication of data quality using several different statistical "
        "descriptors, i.e.",
        " the standard Rmerge (Rsym), the redundancy-independent Rmeas (Rrim), the pooled coefficient of",
        " variation (PCV) or the precision indicating R-value (Rpim).    For a definition of these descriptors,  "
        "see :"}) {
    OVXWRITESTRINGW(std::string_view(line), 60, 0);
    OVXNEWLINEW();
  }
  OVXTEXTCOLORW(blue_r, blue_g, blue_b);
  OVXWRITESTRINGW(std::string_view("K. Diederichs & P. A. Karplus, Nature Struct. Biol. 4, 269-275 (1997)."), 60, 0);
  OVXNEWLINEW();
  OVXWRITESTRINGW(std::string_view("M. S. Weiss, J. Appl. Cryst. 34, 130-135 (2001)."), 60, 0);
  OVXTEXTCOLORDEFAULTW();
  OVXCLOSEBOXW();
  OVXNEWLINEW();
  OVXOPENBOXW("depressed", "");
  OVXWRITESTRINGW(std::string_view("High resolution limit (\xC3\x85) :"), 18, 0);
  OVXEDITREALW(high, 11);
  OVXNEWLINEW();
  OVXWRITESTRINGW(std::string_view("Low resolution limit (\xC3\x85) :"), 18, 0);
  OVXEDITREALW(low, 11);
  OVXNEWLINEW();
  OVXWRITESTRINGW(std::string_view("Laue class for merging :"), 18, 0);
  OVXLISTBOXW(7, 6, std::span<std::string>(classes), class_count, quality_laue_);
  OVXCLOSEBOXW();
  OVXOPENBOXW("depressed,named_l", "Reflection file :");
  OVXLISTBOXW(15, 6, std::span<std::string>(files), file_count, quality_file_);
  OVXCLOSEBOXW();
  OVXNEWLINEW();
  OVXOPENBOXW("depressed", "");
  OVXRADIOBUTTONEXW("Statistics over all equivalents", quality_variant_[0], 1, 0, always_on_, [] { return 1; });
  OVXNEWLINEW();
  OVXRADIOBUTTONEXW("Statistics over P,Q subsets", quality_variant_[1], 1, 0, always_on_, [] { return 1; });
  OVXGANGW(2, {quality_variant_[0], quality_variant_[1]});
  OVXNEWLINEW();
  // The box follows the P,Q button: its grey state is that button's toggle, since random subsets
  // mean nothing for statistics over all equivalents.
  OVXCHECKBOXEXW("Use random P,Q subsets", quality_random_, 0, 1, quality_variant_[1], [] { return 1; });
  OVXCLOSEBOXW();
  OVXNEWLINEW();
  OVXRIGHTJUSTIFYW();
  OVXBUTTONEXW("&Info on Statistical Descriptors", 25, 0, 1, 0, always_on_, [this] {
    show_help(system_file(s_.system_folder, "rmerge.inf"), "Information on Statistical Descriptors", long_help_page, 0,
              0, true);
    return 1;
  });
  OVXBUTTONW("&OK", 10, 1);
  OVXBUTTONW("&Cancel", 10, 0);
  int result = 0, ctl = 0;
  OVXCLOSEDIALOGBOXW(0, result, ctl);
  // The information button is the first push button, OK the second.
  if (result != 2 || quality_file_ < 1 || quality_file_ > file_count) return 2;
  DataQualityChoice choice;
  // The list box counts from 1 and the vector from 0. The range was tested above, so the index is
  // valid here.
  choice.file = files[static_cast<std::size_t>(quality_file_ - 1)];
  choice.variant = quality_variant_[1] != 0 ? 'P' : 'A';
  choice.random_subsets = quality_random_ != 0;
  choice.laue_class = quality_laue_;
  choice.high_limit = high;
  choice.low_limit = low;
  try {
    // Written before the start below. Both handlers return early, so rmerge is not run on an
    // rmergea.ins left from another choice.
    orvex::write_project_file(folder_ / "rmergea.ins", rmergea_ins_text(choice, s_.cell));
  } catch (const orvex::ProjectFolderRefused& e) {
    message(orvex::literal_text(e.what()));
    return 2;
  } catch (const std::exception&) {
    return 2;
  }
  start(Command{"rmerge", {}}, false);
  return 2;
}

// Collects files with their limits, then joins them into one reflection file. Its closures work on
// the local names and ticks, which mirror concat_ for the list box and have to be copied both
// ways.
int Panel::on_concatenate() {
  using namespace dlgkit;
  store();
  Text file{};
  file.fill(' ');
  // Proposes the usual output name in the control alone. The record takes the name over when the
  // dialog has ended.
  put(c_.unimerge_file, "concat_hkl.unimerge");
  std::array<double, 6> limits{0.0, 10.0, -1000000.0, 1000000.0, -20.0, 10000.0};
  // Files kept from an earlier opening go back to the default limits, in agreement with what the
  // limit fields show when the dialog opens.
  for (ConcatEntry& e : concat_) {
    e.stl_min = limits[0], e.stl_max = limits[1], e.i_min = limits[2], e.i_max = limits[3];
    e.i_sigma_min = limits[4], e.i_sigma_max = limits[5];
  }
  std::array<int, 2> batches{0, 1};  // keep the files' frame numbers / one batch per file
  std::array<std::string, max_concat_entries> names{};
  std::array<int, max_concat_entries> ticks{};
  ticks.fill(1);
  int count = 0;
  // Copies the list into the arrays that the list box shows. It overwrites the ticks, so
  // take_ticks has to run before it if the user may have changed them.
  const auto show_list = [&] {
    names.fill({});
    count = static_cast<int>(concat_.size());
    for (std::size_t i = 0; i < concat_.size(); ++i) {
      names[i] = concat_[i].short_name;
      ticks[i] = concat_[i].ticked ? 1 : 0;
    }
  };
  show_list();
  // Copies the ticks from the list box into the entries, which is the opposite direction to
  // show_list.
  const auto take_ticks = [&] {
    for (std::size_t i = 0; i < concat_.size(); ++i) concat_[i].ticked = ticks[i] != 0;
  };
  OVXOPENDIALOGBOXW("Concatenate Utility");
  OVXOPENBOXW("depressed", "");
  for (const char* line : {"The current Orvex version of Unimerge allows only one input reflection file.", "",
                           "This utility allows you to concatenate a series of Unimerge reflection files",
                           "and apply different batch scale factors and theta cut-offs to each file.",
                           "Current limits are applied when clicking the 'Add to List' button."}) {
    OVXWRITESTRINGW(std::string_view(line), 45, 0);
    OVXNEWLINEW();
  }
  OVXCLOSEBOXW();
  OVXNEWLINEW();
  OVXOPENBOXW("depressed,named_l", "Input files");
  OVXWRITESTRINGW(std::string_view("Filename :"), 7, 0);
  OVXEDITSTRINGW(std::span<char>(file), 20);
  OVXFILTERW("Unimerge reflection files", "*_hkl.unimerge", 0);
  OVXFILTERW("All files", "*", 1);
  OVXBROWSEFILEBUTTONW(std::span<char>(file), [] { return 2; });
  OVXNEWLINEW();
  OVXWRITESTRINGW(std::string_view("File list :"), 7, 0);
  OVXMULTIBOXW(15, 4, std::span<std::string>(names), count, std::span<int>(ticks));
  OVXNEWLINEW();
  OVXBUTTONEXW("&Add to list", 12, 0, 1, 0, always_on_, [&] {
    // Saves the ticks first, then adds the file with the limits as they now stand, empties the
    // name field and shows the longer list. Without the first step, ticks changed since the last
    // button press would be undone.
    take_ticks();
    add_concat_entry(concat_, get(file), limits);
    file.fill(' ');
    show_list();
    return 1;
  });
  OVXBUTTONEXW("&Clear list", 12, 0, 1, 0, always_on_, [&] {
    concat_.clear();
    ticks.fill(1);
    show_list();
    return 1;
  });
  OVXCLOSEBOXW();
  OVXNEWLINEW();
  OVXOPENBOXW("depressed,named_l", "Data limits");
  const char* ranges[3] = {"Sin(theta)/lambda ranges:", "Intensity ranges :", "I/sig(I) ranges :"};
  // The limits lie in pairs of minimum and maximum: row i uses 2i and 2i + 1, so the intensity
  // row, i = 1, edits entries 2 and 3.
  for (std::size_t i = 0; i < 3; ++i) {
    OVXWRITESTRINGW(std::string_view(ranges[i]), 14, 0);
    OVXWRITESTRINGW(std::string_view("min"), 3, 0);
    OVXEDITREALW(limits[2 * i], 8);
    OVXWRITESTRINGW(std::string_view("max"), 3, 0);
    OVXEDITREALW(limits[2 * i + 1], 8);
    OVXNEWLINEW();
  }
  OVXCLOSEBOXW();
  OVXNEWLINEW();
  OVXOPENBOXW("depressed,named_l", "Output file");
  OVXWRITESTRINGW(std::string_view("File for Unimerge :"), 10, 0);
  OVXEDITSTRINGW(std::span<char>(c_.unimerge_file), 30);
  OVXNEWLINEW();
  OVXRADIOBUTTONW("Keep original frame numbers from input files", batches[0]);
  OVXNEWLINEW();
  OVXRADIOBUTTONW("Single batch scale number per input file", batches[1]);
  OVXGANGW(2, {batches[0], batches[1]});
  OVXCLOSEBOXW();
  int result = 0, ctl = 0;
  OVXCLOSEDIALOGBOXW(1, result, ctl);
  // The ticks are taken once more, as they may have changed after the last Add. From here to the
  // reload, the output name and numbering go into the record whichever button ended the dialog.
  take_ticks();
  s_.unimerge_file = get(c_.unimerge_file);
  // "Keep original frame numbers" is the Framesrv page's "Single batch no.".
  if (batches[0] != 0)
    s_.conversion.batch_numbering = BatchNumbering::single;
  else if (s_.conversion.batch_numbering == BatchNumbering::single)
    s_.conversion.batch_numbering = BatchNumbering::scan_set;
  concat_batch_per_file_ = batches[1];
  // The record's file name and numbering have just changed, so the main window's fields are loaded
  // again before any early return.
  fields_changed();
  // Browse, Add and Clear come first; OK is the fourth push button.
  if (result != 4 || concat_.empty()) return 2;
  // A single batch per file needs a number for each file. The fields are bound to the entries, so
  // the numbers are in place when the dialog closes, and leaving it without confirming stops the
  // concatenation.
  if (concat_batch_per_file_ != 0) {
    OVXOPENDIALOGBOXW("Set Scale Factors");
    for (ConcatEntry& e : concat_) {
      OVXWRITESTRINGW(e.short_name, 20, 0);
      OVXEDITINTEGERW(e.batch, 4);
      OVXNEWLINEW();
    }
    OVXCLOSEDIALOGBOXW(1, result, ctl);
    if (result != 1) return 2;
  }
  // A relative name is placed in the structure folder, not in the process's current folder; an
  // absolute path is used as given.
  const fs::path output(s_.unimerge_file);
  const ConcatResult done =
      concatenate(concat_, output.is_relative() ? folder_ / output : output, s_.cell, concat_batch_per_file_ != 0);
  std::string said = orvex::literal_text(done.error);
  // The error, if there is one, comes first and each note follows on a line of its own. The break
  // is added outside literal_text, so it still works as a break, while the notes' own text is
  // shown as it stands.
  for (const std::string& line : done.notes) said += (said.empty() ? "" : "%nl") + orvex::literal_text(line);
  if (!said.empty()) message(said);
  return 2;
}

}  // namespace

// Works out the four names shown above the tabs from the record alone, so no window is needed. The
// order is primary input, Unimerge input, Shelx output, Unimerge output, and an empty string means
// that the program has no such file.
DisplayedNames displayed_names(const CcdPanelSettings& s) {
  switch (s.program) {
  case Program::conversion: return {"Denzo X files from KappaCCD", "", s.conversion_shelx_output, s.conversion_output};
  case Program::import: return {"CIF from Nonius/Collect CIFIN", "", "import.hkl", "import_hkl.unimerge"};
  case Program::merging: {
    std::string input;
    switch (s.unimerge.source) {
    case InputSource::conversion: input = s.conversion_output; break;
    case InputSource::kappaccd_cif: input = "import_hkl.unimerge"; break;
    case InputSource::evalccd: input = "nanny_hkl.unimerge"; break;
    // The gaussian, concatenated, user and unmerged sources share the file name field, which
    // on_source fills for them.
    default: input = s.unimerge_file;
    }
    // A blank name is replaced by a word, so the user can see before a run that no input has been
    // chosen.
    if (xtalmath::trim(input).empty()) input = "undefined";
    return {"", input, "unimerge.hkl", ""};
  }
  case Program::none: break;
  }
  // With no program chosen all four names are empty.
  return {};
}

// Returns when the window has closed. The panel works on the caller's record by reference, so the
// changes made in the window are in s afterwards.
void run_panel_window(CcdPanelSettings& s, const fs::path& folder) {
  Panel panel(s, folder);
  panel.run();
}

}  // namespace ccdpanel
