#include "status_window.hpp"

#include <algorithm>
#include <array>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <system_error>

#include "dlgkit/buttons.hpp"
#include "dlgkit/fields.hpp"
#include "dlgkit/frame.hpp"
#include "dlgkit/layout.hpp"
#include "dlgkit/menus.hpp"
#include "dlgkit/sheets.hpp"
#include "graphics.hpp"
#include "menus.hpp"
#include "moldisp.hpp"
#include "status_pages.hpp"
#include "gui/app.hpp"
#include "gui/winio.hpp"
#include "orvex/core/core_windows.hpp"
#include "orvex/core/messages.hpp"
#include "orvex/core/project_lock.hpp"
#include "orvex/core/window_services.hpp"
#include "syskit/atomic_file.hpp"
#include "syskit/environment.hpp"
#include "syskit/error.hpp"
#include "syskit/folders.hpp"
#include "xtalmath/text.hpp"
#include "syskit/resolve.hpp"
#include "winkit/screen.hpp"
#include "winkit/state.hpp"
#include "wkob92/data.hpp"
#include "wkob92/export.hpp"
#include "wkob92/interp.hpp"
#include "wkob92/job.hpp"
#include "wkob92/kobref.hpp"
#include "wkob92/shell.hpp"

namespace wkob92 {

namespace {

struct ShellState {
  int window_open = -1;
  int job_running = 1;
  int region = 1;
  std::array<char, 25> caption{};  // bound to the window's title bar
  // What a quit during the job leaves in order: the listing so far written out, the scratch files gone.
  std::function<void()> before_quit;
};

ShellState& state() {
  static ShellState s;
  return s;
}

// The close button asks while a job runs; afterwards the window simply closes.
int F_CLOSE() {
  if (state().job_running == 0) return 0;
  int answer = 0;
  orvex::OVXQUESTIONMESSAGE("Do you really wish to quit KOB92 ?", answer);
  if (answer != 1) return 2;
  if (state().before_quit) state().before_quit();
  std::exit(1);
}

// Left clicks on the region are queued for the click waits of the menus.
int F_REGION() {
  if (winkit::CLEARWINSTRING("CALLBACK_REASON") == "MOUSE_LEFT_CLICK")
    queue_click(winkit::CLEARWININFO("GRAPHICS_MOUSE_X"), winkit::CLEARWININFO("GRAPHICS_MOUSE_Y"));
  return 2;
}

// Each press counts: the next wait that shows the Quit button takes one.
int F_QUITKEY() {
  ++quit_key();
  return 2;
}

void copy_caption(std::string_view text) {
  std::array<char, 25>& c = state().caption;
  c.fill(' ');
  std::copy_n(text.begin(), std::min(text.size(), c.size()), c.begin());
}

void open_window(const ShellSettings& settings, const std::filesystem::path& folder) {
  int width = 640, height = 480;
  winkit::GETWINDOWSIZE(width, height);
  const Region r = status_region(width, height);
  reset_graphics();
  ShellScale& scale = shell_scale();
  scale = ShellScale{};
  scale.sx = r.x_scale;
  scale.sy = r.y_scale;
  scale.screen_width = width;
  scale.screen_height = height;
  scale.region = state().region;
  scale.screen_font = settings.screen_font;
  scale.help_text = settings.help_text;
  scale.folder = folder;

  dlgkit::OVXOPENDIALOGBOXW("");
  // The caption is bound to a text of the shell, so that the molecular display can put up its own and
  // give the window's back afterwards (dlgkit passes captions by value only).
  copy_caption("KOB92 Status Window");
  gui::winio("%ca@&", {gui::Value::ref(gui::TextRef(state().caption))});
  dlgkit::OVXWINDOWPROPERTIESW("no_border");
  dlgkit::OVXSETPOSITIONW(0, 0);
  dlgkit::OVXMINIMIZEICONW("ovxico");
  dlgkit::OVXCLOSECONTROLW(F_CLOSE);
  dlgkit::OVXADDPIVOTW();
  dlgkit::OVXSETCURSORW("CURSOR_ARROW");
  // Enter and Esc stand for the end page's Quit button.
  dlgkit::OVXACCELERATORW("Enter", F_QUITKEY);
  dlgkit::OVXACCELERATORW("ESC", F_QUITKEY);
  dlgkit::OVXOPENGRAPHICSWINDOWEXW(r.width, r.height, "black", state().region, 1, F_REGION, nullptr);
  int result = 0;
  dlgkit::OVXCLOSEDIALOGBOXW(2, result, state().window_open);
}

void close_window() {
  if (state().window_open == 0) return;
  state().window_open = 0;
  winkit::WINDOWUPDATEINT(state().window_open);
}

// The answers without windows: the box's caption and text on standard error, and its default answer.
int on_terminal(char kind, std::string_view text) {
  static orvex::WindowServices terminal;
  return terminal.message_box(kind, text);
}

// Lines of a box, each shown as it stands (a path may hold a "%").
std::string box_lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += (text.empty() ? "" : "%nl") + orvex::literal_text(line);
  return text;
}

// The box of a run that ends in error ('E' or 'I'). Where nobody sees the window it goes to the terminal at
// once, as the closing message does: not even a driver script written for a good run waits on it.
void fault_box(char kind, std::string_view text) {
  if (nobody_sees())
    on_terminal(kind, text);
  else if (kind == 'E')
    orvex::OVXERRORMESSAGE(text);
  else
    orvex::OVXINFOMESSAGE(text);
}

// The message boxes of one run (the quit question, the open errors), put back as they were when it ends.
// Where someone can answer them (a screen, or a driver script that presses their buttons) they are the
// suite's own boxes, as in orvex32. Without a display, where nobody can click or the caller asked for the
// boxes on the terminal (ORVEX_HEADLESS_MESSAGES=stdout), they say their text on standard error and take their
// default answer instead of waiting for a click that cannot come; the window engine's own boxes then print too.
class RunMessages {
 public:
  RunMessages() : caller_setting_(syskit::env_value(headless_setting)) {
    orvex::install_core_window_services();
    if (!nobody_sees() || (caller_setting_ != "stdout" && !nobody_to_click())) return;
    syskit::set_env(headless_setting, "stdout");
    on_terminal_.emplace([](char kind, std::string_view text) {
      if (kind != 'F') return on_terminal(kind, text);
      orvex::FileCheckNotice notice;
      notice.text = text;
      orvex::WindowServices().file_check_box(notice);
      return 1;
    });
  }
  RunMessages(const RunMessages&) = delete;
  RunMessages& operator=(const RunMessages&) = delete;
  ~RunMessages() {
    if (caller_setting_)
      syskit::set_env(headless_setting, *caller_setting_);
    else
      syskit::unset_env(headless_setting);
  }

 private:
  static constexpr std::string_view headless_setting = "ORVEX_HEADLESS_MESSAGES";
  std::optional<std::string> caller_setting_;
  std::optional<orvex::ScopedMessageObserver> on_terminal_;
};

// The closing message's lines as its box shows them: a line longer than `width` broken at its blanks, so
// that the box fits the screen and no text is cut off (standard output takes the lines whole).
std::vector<std::string> box_width_lines(const std::vector<std::string>& lines, std::size_t width) {
  std::vector<std::string> out;
  for (const std::string& line : lines)
    for (std::string_view piece : xtalmath::fold_at_blanks(line, width)) out.emplace_back(piece);
  return out;
}

void KOBCLOSEMESSAGE(const std::vector<std::string>& lines, bool failed) {
  // Nobody could press OK, or nobody sees a run that failed: the message goes to standard output, as
  // the message boxes' does, and the program ends.
  const char* caption = failed ? error_closing_caption : closing_caption;
  if (nobody_to_click() || (failed && nobody_sees())) {
    std::cout << caption << '\n';
    for (const std::string& l : lines) std::cout << l << '\n';
    std::cout.flush();
    return;
  }
  int result = 0, ctl = 0;
  dlgkit::OVXOPENDIALOGBOXW(caption);
  dlgkit::OVXOPENBOXW("invisible", "");
  dlgkit::OVXSTANDARDICONW(failed ? 1 : 3);
  dlgkit::OVXCLOSEBOXW();
  dlgkit::OVXSPACEW();
  dlgkit::OVXOPENBOXW("invisible", "");
  int r = 0, g = 0, b = 255;
  dlgkit::OVXTEXTCOLORW(r, g, b);
  const std::vector<std::string> shown = box_width_lines(lines, 90);
  std::size_t widest = 37;
  for (const std::string& l : shown) widest = std::max(widest, l.size());
  for (const std::string& l : shown) {
    dlgkit::OVXWRITESTRINGW(std::string_view(l), static_cast<int>(widest), 0);
    dlgkit::OVXFORMFEEDW();
  }
  dlgkit::OVXTEXTCOLORDEFAULTW();
  dlgkit::OVXCLOSEBOXW();
  dlgkit::OVXFORMFEEDW();
  dlgkit::OVXNEWLINEW();
  dlgkit::OVXCENTERW();
  dlgkit::OVXBUTTONW("&OK", 10, 1);
  dlgkit::OVXCLOSEDIALOGBOXW(0, result, ctl);
}

}  // namespace

void set_window_caption(std::string_view caption) {
  copy_caption(caption);
  winkit::WINDOWUPDATECHAR(gui::TextRef(state().caption));
}

std::string window_caption() {
  const std::array<char, 25>& c = state().caption;
  std::string text(c.begin(), c.end());
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

void open_status_window(const ShellSettings& settings, const std::filesystem::path& folder) {
  state() = ShellState{};
  open_window(settings, folder);
}

void close_status_window() {
  state().job_running = 0;
  close_window();
}

std::vector<std::string> command_words(int argc, char** argv) {
  std::vector<std::string> words;
  for (int i = 1; i < argc && i <= 2; ++i) words.emplace_back(argv[i]);
  return words;
}

int run_program(const std::vector<std::string>& words, const std::filesystem::path& folder) {
  gui::ensure_application();
  const RunMessages messages;
  state() = ShellState{};
  const std::string home = syskit::env_value("ORVEXDIR").value_or("");
  std::string cause;
  const auto settings = KOB_FILE_SETUP(home, syskit::program_folder().parent_path() / "data", &cause);
  if (!settings) {
    fault_box('E', box_lines(start_fault_lines(cause)));
    return 1;
  }
  // The run writes the project's files to its end (the results file last): not beside another run.
  const orvex::ProjectFolderHold hold(folder.string());
  if (!hold.held()) {
    fault_box('I', box_lines(orvex::refusal_lines(*hold.refusal(), "KOB92")));
    return 1;
  }
  open_window(*settings, folder);

  const RunFiles files = run_files(words);
  std::ifstream input_file;
  std::optional<syskit::OutputFile> listing_file;
  std::istream* input = &std::cin;
  std::ostream* listing = &std::cout;
  int status = 0;
  RunEnd end;
  // What cannot be opened is named with the system's reason, in the box (the listing cannot take it yet)
  // and in the closing message.
  const auto cannot_open = [&](const std::string& file, const std::string& name, const std::string& verb,
                               const syskit::SystemError& e, std::vector<std::string> hint = {}) {
    const std::string reason = e.code().message();
    hint.insert(hint.begin(), open_error_text(name, reason));
    fault_box('I', box_lines(hint));
    end.fault = file + " " + name + " cannot be " + verb + ": " + reason + ".";
    status = -2;
  };
  if (!files.input_is_console) {
    try {
      input_file = syskit::open_for_reading(folder / files.input);
    } catch (const syskit::SystemError& e) {
      // A program started by hand in a folder without its command file is told what it is and needs.
      cannot_open("The command file", files.input, "read", e,
                  e.code() == std::errc::no_such_file_or_directory
                      ? missing_command_file_lines(files.input, (folder / files.input).parent_path())
                      : std::vector<std::string>{});
    }
    input = &input_file;
  }
  if (status == 0 && !files.listing_is_console) {
    // Rewound: a second run of the same command file replaces the listing of the first.
    try {
      listing = &listing_file.emplace(folder / files.listing);
      end.listing = files.listing;
    } catch (const syskit::SystemError& e) {
      cannot_open("The listing", files.listing, "written", e);
    }
  }
  if (status == 0) {
    state().before_quit = [listing, &folder] {
      listing->flush();
      DELETE_TMP_FILES(folder);
    };
    Run run(*input, *listing, folder);
    run.set_input_name(files.input_is_console ? std::string() : files.input);
    run.form_dat = settings->form_dat;
    run.set_window_on(!files.listing_is_console);
    StatusPages pages(run);
    // Once the end page is up the job is over: the window's close box then simply closes it.
    pages.on_end_page = [] { state().job_running = 0; };
    MolecularDisplay display(run.structure(), run.listing());
    pages.draw_atoms = [&display](int mode) { display.GYRAVI(mode); };
    pages.look_at_atoms = [&display] { display.GYRAVI(3); };
    display.regroup = [&run](AtomSet& atoms, int& mode) {
      regroup_for_display(run.structure(), atoms, mode, run.listing());
    };
    run.set_display(&pages);
    shell_scale().structure_file = run.files().structure;
    install_commands(run);
    status = run.KOB92();
    end.fault = run.first_fault();
    end.notes = run.closing_notes();
    end.results_written = run.has_written(results_file(folder, settings->structure_name));
    if (const auto& model = run.exported_model()) {
      end.model = model->name;
      end.model_format = model->format;
    }
  }
  end.status = status;
  if (!xtalmath::is_blank(settings->structure_name)) {
    std::error_code ec;
    end.results_there = std::filesystem::exists(results_file(folder, settings->structure_name), ec);
  }
  state().before_quit = nullptr;
  state().job_running = 0;
  close_window();
  // A listing cut short (a full disk) says nothing of why: the closing message does.
  if (listing_file)
    if (const int error = listing_file->close(); error != 0) end.listing_fault = std::generic_category().message(error);
  DELETE_TMP_FILES(folder);
  // A run that ended in error leaves the results file as it was.
  std::vector<std::string> lines;
  if (status >= 0) {
    const CellMerge merge = WRITESHELXFILE(folder, settings->structure_name, !end.results_written);
    if (merge.outcome == CellMerge::Outcome::failed)
      lines.push_back("The cell was not merged into the results file: " + merge.reason);
  }
  // Started without a project (no orvex.ini names one) the run has no results file to name.
  const std::vector<std::string> closing = closing_lines(
      xtalmath::is_blank(settings->structure_name) ? std::string()
                                                   : results_file(folder, settings->structure_name).filename().string(),
      end);
  lines.insert(lines.begin(), closing.begin(), closing.end());
  KOBCLOSEMESSAGE(lines, status < 0);
  return status < 0 ? 1 : 0;
}

}  // namespace wkob92
