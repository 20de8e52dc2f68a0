// Start-up of orvex32: installation checks, settings, data files and the project to open.
#include "orvex/shell/startup.hpp"

#include "orvex/core/card_fields.hpp"
#include "orvex/core/fatal.hpp"
#include "orvex/core/file_names.hpp"
#include "orvex/core/ini_file.hpp"
#include "orvex/core/jobs.hpp"
#include "orvex/core/locate.hpp"
#include "orvex/shell/main_window.hpp"
#include "orvex/core/messages.hpp"
#include "orvex/core/paths.hpp"
#include "orvex/core/process.hpp"
#include "orvex/core/project_state.hpp"
#include "orvex/core/subsystem_services.hpp"
#include "orvex/shell/projects.hpp"
#include "xtalmath/text.hpp"

#include "dlgkit/buttons.hpp"
#include "dlgkit/frame.hpp"
#include "dlgkit/layout.hpp"
#include "fortio/lines.hpp"
#include "gui/app.hpp"
#include "gui/driver.hpp"
#include "gui/message_box.hpp"
#include "gui/winio.hpp"
#include "syskit/environment.hpp"
#include "syskit/file_info.hpp"
#include "syskit/file_ops.hpp"
#include "syskit/resolve.hpp"

#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <utility>

namespace orvex {

ColourNameTable COLOUR_NAME_TABLE;

namespace fs = std::filesystem;

namespace {

constexpr std::size_t longest_structure_folder = 242;
constexpr std::string_view installation_problem = "Installation Problem";
constexpr std::string_view default_font_file = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

NewProjectDialog& new_project_dialog() {
  static NewProjectDialog dialog;
  return dialog;
}

void run(const std::function<void()>& service) {
  if (service) service();
}

// Texts from outside (folders, addresses) inside a coded box text: a "%" of theirs is not a layout code.
std::string literal(std::string_view text) {
  std::string out;
  for (char c : text) {
    out += c;
    if (c == '%') out += '%';
  }
  return out;
}

std::string without_slash(std::string folder) {
  if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

// An absolute folder without a trailing "/", its letters as given; a relative one is taken in the home
// folder, where orvex.ini and the start-up dialogs place the user.
std::string absolute_folder(std::string_view folder) {
  fs::path path(xtalmath::trim(folder));
  if (path.empty()) return {};
  if (path.is_relative()) path = fs::path(xtalmath::trim(PROJECT_STATE.home_folder)) / path;
  return without_slash(path.lexically_normal().string());
}

std::string stopping_tail() {
  return "If you do not know how to set environment variables, see%nl%cn" + literal(faq_address()) +
         "%2nlOrvex is now STOPPING.";
}

[[noreturn]] void installation_fault(const std::string& text, const std::string& why) {
  OVXSTARTMESSAGE(text, installation_problem);
  end_program(1, why);
}

// Whether a file can be made, written and removed in the folder.
bool folder_takes_files(const std::string& folder) {
  std::string name = folder + "/test.XXXXXX.tmp";
  const int fd = ::mkstemps(name.data(), 4);
  if (fd < 0) return false;
  constexpr std::string_view probe = "testdelete\n";
  const bool written = ::write(fd, probe.data(), probe.size()) == static_cast<ssize_t>(probe.size());
  const bool closed = ::close(fd) == 0;
  return ::unlink(name.c_str()) == 0 && written && closed;
}

bool headless_to_stdout() {
  const char* mode = std::getenv("ORVEX_HEADLESS_MESSAGES");
  return mode && std::string_view(mode) == "stdout" && !gui::has_display();
}

// An argument that is empty or blank: what a script passes for a variable that is not set.
constexpr std::string_view empty_argument = "No project named: the argument is empty";
bool names_nothing(std::string_view argument) { return argument.find_first_not_of(" \t") == std::string_view::npos; }

// Nobody can be asked in a run that a driver script drives or whose boxes print.
bool unwatched_run() { return headless_to_stdout() || gui::driver().runs_script(); }

// Why the argument names no project file: empty, not there, a folder, or something there that is not a file
// (a device, a pipe). What a person is told before the project is chosen another way, and what ends a run
// that nobody watches.
std::string no_project_file(const std::string& argument) {
  if (names_nothing(argument)) return std::string(empty_argument);
  std::error_code ec;
  const fs::file_type type = fs::status(argument, ec).type();
  if (type == fs::file_type::directory)
    return "File not found: " + literal(argument) + " is a folder, not a project file";
  if (type != fs::file_type::not_found && type != fs::file_type::none && type != fs::file_type::regular) {
    const std::string_view what = type == fs::file_type::character || type == fs::file_type::block ? "a device"
                                  : type == fs::file_type::fifo                                    ? "a pipe"
                                  : type == fs::file_type::socket                                  ? "a socket"
                                                                                                   : "no file";
    return literal(argument) + " is there but is not an instruction file: it is " + std::string(what) +
           ", not a file of a project";
  }
  std::string text = "File not found: " + literal(argument);
  const std::string folder = fs::path(argument).parent_path().string();
  if (!folder.empty() && !syskit::is_folder(folder)) text += " (there is no folder " + literal(folder) + ")";
  return text;
}

// A run that nobody watches works on the project it was given or on none: where a person would be told
// that its file is not there and choose another project, such a run would go on with the last project of
// the history and rewrite its files. It ends before anything is written.
void end_unwatched_run_without_its_project() {
  if (!PROJECT_STATE.command_line || !unwatched_run()) return;
  const std::string argument(xtalmath::trim(*PROJECT_STATE.command_line));
  if (!names_nothing(argument) && project_from_file(argument)) return;
  const std::string text =
      no_project_file(argument) +
      "%nlOrvex ends without opening a project: a run that nobody watches works only on the project it "
      "was given.";
  if (headless_to_stdout())
    OVXINFOMESSAGE(text);
  else
    std::cerr << gui::coded_text_to_plain(text) << std::endl;
  end_program(1, "the project of the command line is not there");
}

// A project's name is its files' name up to the first dot, so an instruction file whose name holds a dot
// before ".ins" (sucrose.v2.ins) would open the project of the shorter name and have its files rewritten:
// that run ends, watched or not, before it has read or written anything.
void end_run_on_another_projects_file() {
  if (!PROJECT_STATE.command_line) return;
  const std::string argument(xtalmath::trim(*PROJECT_STATE.command_line));
  if (names_nothing(argument)) return;
  const std::optional<ProjectChoice> chosen = project_from_file(argument);
  if (!chosen) return;
  const fs::path given = syskit::resolve_case(fs::absolute(argument).lexically_normal()).value_or(argument);
  if (xtalmath::lower(given.extension().string()) != ".ins") return;
  const fs::path own = fs::path(chosen->folder) / (chosen->name + ".ins");
  const std::optional<fs::path> found = syskit::resolve_case(own);
  std::error_code ec;
  if (found && syskit::is_file(*found) && fs::equivalent(*found, given, ec)) return;
  const std::string would_take =
      found && syskit::is_file(*found) ? literal(found->string()) : literal(own.string()) + ", which is not there";
  const std::string text = literal(given.filename().string()) + " is not the instruction file of a project: a " +
                           "project's name holds no dot, so this file would open the project " + literal(chosen->name) +
                           " and work on " + would_take +
                           ".%nlOrvex ends without opening a project; to work on this file, give it a name "
                           "without a dot before .ins.";
  if (headless_to_stdout() || !gui::driver().runs_script())
    OVXINFOMESSAGE(text);
  else
    std::cerr << gui::coded_text_to_plain(text) << std::endl;
  end_program(1, "the file of the command line is not a project's instruction file");
}

// Outside programs named by environment variables fill their slots when orvex.ini left them blank.
void programs_from_environment() {
  struct FromEnvironment {
    int slot;
    std::string_view variable;
    std::array<std::string_view, 2> programs;  // in the folder the variable names; none: the value is the program
  };
  constexpr FromEnvironment table[] = {
      {program_slot::Ellview, "ELLVIEW3DIR", {"ellview32", "ellview3"}},
      {program_slot::Dirdif, "DIRDIFDIR", {"dirdif", ""}},
      {program_slot::RasMol, "RASEXE", {"", ""}},
      {program_slot::PovRay, "POVEXE", {"", ""}},
      {program_slot::WebBrowser, "NETEXE", {"", ""}},
      {program_slot::Polyview, "POLYVIEWDIR", {"polyview", ""}},
  };
  for (const auto& e : table) {
    std::string& slot = EXTERNAL_PROGRAM_TABLE[e.slot];
    if (!xtalmath::is_blank(slot)) continue;
    const std::string value(xtalmath::trim(syskit::env_value(e.variable).value_or("")));
    if (value.empty()) continue;
    if (e.programs[0].empty()) {
      slot = installed_program(value);
      continue;
    }
    for (std::string_view program : e.programs) {
      if (program.empty()) break;
      const auto found = syskit::resolve_case(fs::path(value) / program);
      if (found && syskit::is_file(*found)) {
        slot = found->string();
        break;
      }
    }
  }
}

// The project to open: the command line, orvex.ini, the history or the new-project dialog, in that order.
void choose_project(std::string& folder, std::string& name) {
  folder = std::string(xtalmath::trim(PROJECT_STATE.structure_folder));
  name = std::string(xtalmath::trim(PROJECT_STATE.structure_name));
  if (folder.size() > longest_structure_folder) {
    OVXINFOMESSAGE("Folder name in ORVEX.INI file is too long");
    end_program(1, "structure folder name too long");
  }
  folder = absolute_folder(folder);
  // A file named on the command line opens its project without asking; one that is not there is said
  // before the project is chosen another way.
  if (PROJECT_STATE.command_line) {
    const std::string argument(xtalmath::trim(*PROJECT_STATE.command_line));
    if (auto chosen = project_from_file(argument)) {
      folder = chosen->folder;
      name = chosen->name;
      return;
    }
    OVXINFOMESSAGE(no_project_file(argument) + "%nlThe project is chosen as at a start without a file.");
  }
  for (;;) {
    if (!name.empty() && OVXCHECKDIR(folder)) return;
    for (const ProjectHistoryEntry& entry : PROJECT_HISTORY.entries) {
      const std::string entry_folder = absolute_folder(entry.folder);
      const auto slash = entry_folder.find_last_of('/');
      if (slash == std::string::npos || !OVXCHECKDIR(entry_folder)) continue;
      folder = entry_folder;
      // The entry's own name: the folder's last part would name files the project does not have when the
      // folder is not called after the project.
      name = std::string(xtalmath::trim(entry.name));
      if (name.empty()) name = entry_folder.substr(slash + 1);
      if (!name.empty()) return;
    }
    gui::set_file_dialog_folder(PROJECT_STATE.home_folder);
    int answer = 3;
    OVXINIT1(folder, name, answer);
    if (answer == 3) {
      WRITEINITFILE();
      end_program(0, "no project chosen");
    }
    folder = std::string(xtalmath::trim(folder));
    name = std::string(xtalmath::trim(name));
    if (folder.empty()) continue;
    folder = absolute_folder(folder);
    if (!syskit::is_folder(folder)) {
      try {
        syskit::make_folder(folder);
      } catch (const std::exception&) {
        OVXINFOMESSAGE("Failed to switch folders");
      }
    }
  }
}

}  // namespace

NewProjectDialog set_new_project_dialog(NewProjectDialog dialog) {
  return std::exchange(new_project_dialog(), std::move(dialog));
}

void set_startup_defaults() {
  OPTION_FLAGS.clear();
  OPTION_FLAGS[option::BeepOnWarnings] = 1;
  OPTION_FLAGS[option::ConfirmProgramExit] = 1;
  OPTION_FLAGS[option::MercuryInputProjectCif] = 1;
  OPTION_FLAGS[option::EnciferInputProjectCif] = 1;
  JOB_CONTROL.esc_request = 0;
  JOB_CONTROL.automatic_run = 0;
  JOB_CONTROL.stop_flag = 0;
  JOB_CONTROL.output_window_handle = 0;
  PROJECT_STATE.teaching_use = 0;
  MENU_STATE.anchor.fill(0);
  MENU_STATE.item_count.fill(0);
  run(model_startup().reset_crystal_info);
  PROJECT_STATE.dialog_font.clear();
  PROJECT_STATE.current_map_file.clear();
  FILE_NAME_TABLE[file_slot::current_reflection_file].clear();
  USER_MENU_TABLE.clear();
  PROJECT_HISTORY.entries.clear();
  PROJECT_STATE.close_delay = 2;
  PROJECT_STATE.debug_sleep_off = 0;
}

bool is_truetype_file(const fs::path& file) {
  if (!syskit::is_file(file)) return false;
  std::ifstream in(file, std::ios::binary);
  char tag[4] = {};
  if (!in.read(tag, 4)) return false;
  const std::string_view t(tag, 4);
  return t == std::string_view("\0\1\0\0", 4) || t == "true" || t == "OTTO" || t == "ttcf";
}

void check_plot_font() {
  const std::string font(xtalmath::trim(syskit::env_value("PGFONT").value_or("")));
  const bool set = !font.empty();
  if (set && is_truetype_file(font)) return;
  const std::string text =
      std::string(set ? "The environment variable PGFONT is not correctly set !"
                      : "The environment variable PGFONT is not set !") +
      "%2nlThis points to the location of the TrueType font file which%nl"
      "is required by the PGPLOT graphics library.%2nl" +
      (set ? "Please set this environment variable properly." : "Please set this environment variable.") +
      "%2nlIf you have installed Orvex in the default directory, it%nlwill have the value \"" +
      std::string(default_font_file) + "\".%2nl" + stopping_tail();
  installation_fault(text, set ? "PGFONT names no font file" : "PGFONT is not set");
}

void GETORVEXDIR() {
  std::string home(xtalmath::trim(syskit::env_value("ORVEXDIR").value_or("")));
  if (home.empty())
    installation_fault(
        "The environment variable ORVEXDIR is not set !%2nlTo complete the installation of Orvex, please set the%nl"
        "the environment variable ORVEXDIR, which points to%nlthe directory/folder containing the file orvex.ini (or%nl"
        "any writable folder in case of a fresh install).%2nl" +
            stopping_tail(),
        "ORVEXDIR is not set");
  home = without_slash(home);
  const std::string shown = literal(home);
  {
    std::error_code ec;
    const fs::path absolute = fs::absolute(fs::path(home), ec);
    if (!ec) home = without_slash(absolute.lexically_normal().string());
  }
  if (::chdir(home.c_str()) != 0)
    installation_fault("Environment variable ORVEXDIR is set to the following%nlnon-existent folder : " + shown +
                           " %2nlThis variable should point to an existing folder, which MUST%nl"
                           "have write permissions.%2nlPlease reset this variable to a suitable value.%2nl" +
                           stopping_tail(),
                       "ORVEXDIR names no folder");
  // The settings are written here all through the run: a folder that takes no file is no home. The probe
  // has a name of its own, so that programs started together do not take one another's probe away.
  if (!folder_takes_files(home))
    installation_fault("Environment variable ORVEXDIR has been set to the%nlexisting folder : " + shown +
                           "%nlbut this folder does not appear to be write-enabled.%2nl%nl"
                           "Please change the write permissions on this folder.%2nl"
                           "If you do not know how to do this, please consult your%nl"
                           "local friendly system administrator for help.%2nlOrvex is now STOPPING.",
                       "ORVEXDIR is not writable");
  PROJECT_STATE.home_folder = home;
  gui::set_file_dialog_folder(home);
}

std::string faq_address() {
  return "file://" + installation_folders(PROJECT_STATE.program_path).system_files + "README.md";
}

std::string installation_notes_address() {
  // The notes are installed with the help pages; an installation without them has its README.
  const std::string notes = installation_folders(PROJECT_STATE.program_path).help + "install_ovx.htm";
  return syskit::is_file(notes) ? notes : faq_address();
}

void OVXSTARTMESSAGE(std::string_view text, std::string_view caption) {
  if (headless_to_stdout()) {
    std::cout << caption << '\n' << gui::coded_text_to_plain(text) << std::endl;
    return;
  }
  int ignored = 0;
  if (detail::observe_box('I', text, ignored)) return;
  int blue_r = 0, blue_g = 0, blue_b = 150;
  int white_r = 255, white_g = 255, white_b = 255;
  int grey = 0;
  dlgkit::OVXOPENDIALOGBOXW(caption);
  dlgkit::OVXBACKGROUNDCOLORW(blue_r, blue_g, blue_b);
  dlgkit::OVXTEXTCOLORW(white_r, white_g, white_b);
  dlgkit::OVXTEXTW(text);
  dlgkit::OVXFORMFEEDW();
  dlgkit::OVXNEWLINEW();
  dlgkit::OVXDEFAULTFONTW();
  // The white of the text would leave the buttons' captions white on their light faces.
  dlgkit::OVXTEXTCOLORDEFAULTW();
  dlgkit::OVXCENTERW();
  dlgkit::OVXBUTTONEXW("Click here for Orvex FAQ pages on environment variables", 50, 0, 1, 0, grey, INSTALL_PROC1);
  dlgkit::OVXFORMFEEDW();
  dlgkit::OVXNEWLINEW();
  dlgkit::OVXCENTERW();
  dlgkit::OVXBUTTONEXW("Click here for Orvex installation notes", 35, 0, 1, 0, grey, INSTALL_PROC2);
  dlgkit::OVXSPACEW();
  dlgkit::OVXBUTTONW("OK", 10, 1);
  int result = 0, ctl = 0;
  dlgkit::OVXCLOSEDIALOGBOXW(0, result, ctl);
}

int INSTALL_PROC1() {
  open_with_desktop(faq_address());
  return 2;
}

int INSTALL_PROC2() {
  const std::string program(xtalmath::trim(PROJECT_STATE.program_path));
  if (program.empty()) return 2;
  const fs::path notes = fs::path(program).parent_path() / "install_ovx.pdf";
  open_with_desktop(syskit::is_file(notes) ? notes.string() : installation_notes_address());
  return 2;
}

void OVXINIT1(std::string& folder, std::string& name, int& answer) {
  answer = 3;
  if (new_project_dialog()) answer = new_project_dialog()(folder, name);
}

void OVXCHECKCOMMANDLINE() {
  if (auto chosen = project_from_file(PROJECT_STATE.command_line.value_or(""))) {
    PROJECT_STATE.structure_folder = chosen->folder;
    PROJECT_STATE.structure_name = chosen->name;
  }
}

void OVXGETPROGRAMNAME(std::string& name) {
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  name = ec ? std::string() : self.string();
}

void READRGBCOLORSFILE() {
  COLOUR_NAME_TABLE = ColourNameTable{};
  const auto file = syskit::resolve_case(FILEPATH("rgbcols.dat"));
  if (!file || !syskit::is_file(*file)) {
    OVXINFOMESSAGE("RGB Colours definition file not found.%nlDefault colours used.");
    return;
  }
  auto fault = [] {
    COLOUR_NAME_TABLE = ColourNameTable{};
    OVXINFOMESSAGE("Error in RGB Colours definition file");
  };
  std::string text;
  try {
    text = syskit::read_whole_file(*file);
  } catch (const std::exception&) {
    fault();
    return;
  }
  ColourNameTable table;
  fortio::TextLines lines(text, file->string());
  std::string_view raw;
  while (table.count < ColourNameTable::capacity && lines.next(raw)) {
    // Records of 80 characters, as the file has always been written.
    const std::string_view record = xtalmath::trim(raw.substr(0, std::min<std::size_t>(raw.size(), 80)));
    if (record.empty() || record.front() == '#') continue;
    const auto blank = record.find(' ');
    ColourName entry;
    entry.name = std::string(record.substr(0, std::min<std::size_t>(blank, 20)));
    entry.name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(entry.name[0])));
    const std::string rest(blank == std::string_view::npos ? std::string_view{} : record.substr(blank));
    int n = 0;
    FieldColumns start{}, width{};
    PARSE_(rest, n, start, width);
    if (n != 3) {
      fault();
      return;
    }
    double* values[3] = {&entry.red, &entry.green, &entry.blue};
    for (std::size_t k = 0; k < 3; ++k) {
      int ierr = 0;
      FFORMT_(rest, start[k], width[k], *values[k], ierr, 1);
      if (ierr != 0 || width[k] == 0) {
        fault();
        return;
      }
    }
    table.entries[static_cast<std::size_t>(table.count++)] = std::move(entry);
  }
  COLOUR_NAME_TABLE = std::move(table);
}

void OVXINITIALISE() {
  set_startup_defaults();
  check_plot_font();
  end_unwatched_run_without_its_project();
  end_run_on_another_projects_file();
  GETORVEXDIR();
  READINITFILE();

  READRGBCOLORSFILE();
  run(model_startup().load_element_tables);
  run(model_startup().load_space_groups);
  programs_from_environment();

  std::string folder, name;
  choose_project(folder, name);
  PROJECT_STATE.structure_folder = folder;
  PROJECT_STATE.structure_name = name;
  int ierr = 0;
  ATTACHTODIRECTORY(PROJECT_STATE.structure_folder, ierr);

  const ProjectState& ps = PROJECT_STATE;
  if (PROJECT_HISTORY.entries.empty())
    PROJECT_HISTORY.entries.push_back(ProjectHistoryEntry{ps.structure_folder, ps.structure_name});
  WRITEINITFILE();
  OVXFILESETUP();

  OVXUPDATEDIRECTORY();
  PROJECT_STATE.backup_folder = (ps.structure_folder == "/" ? std::string() : ps.structure_folder) + "/backup";

  run(model_startup().load_project_model);
  run(model_startup().startup_finished);
}

}  // namespace orvex
