// Start-up of orvex32 up to the main window: installation checks, orvex.ini, the installation data
// files, the outside programs named by the environment, and the opening of the project. What it asks of
// the structure-model subsystem is model_startup() of subsystem_services.hpp.
#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace orvex {

// The new-project dialog that start-up shows when no project can be opened: folder and name in/out,
// the result 3 for Cancel. The project layer installs it; without one, start-up cannot ask and ends.
using NewProjectDialog = std::function<int(std::string& folder, std::string& name)>;
NewProjectDialog set_new_project_dialog(NewProjectDialog dialog);

// Everything between the program's start and its main window: defaults, the checks of PGFONT and
// ORVEXDIR, orvex.ini, rgbcols.dat and the element and space-group tables, the outside programs named by
// the environment, the project (orvex.ini, the history, the command line or the new-project dialog), the
// file-name table and the project's model. PROJECT_STATE's program path and command line are set before.
// Returns only when the program can go on; every fatal fault ends the program (ProgramEnd) after its box.
void OVXINITIALISE();

// The defaults of PROJECT_STATE, OPTION_FLAGS and the project tables before anything is read (the
// first steps of OVXINITIALISE).
void set_startup_defaults();

// PGFONT: a blank value, or one naming no TrueType or OpenType font file, shows the installation box and
// ends the program.
void check_plot_font();
// True when the file begins with the signature of a TrueType or OpenType font (or collection).
bool is_truetype_file(const std::filesystem::path& file);

// ORVEXDIR: the home folder, without a trailing "/", made the current folder after checking that it is
// set, exists and takes a file; otherwise the installation box and the end of the program.
void GETORVEXDIR();

// The new-project dialog with the two texts as its fields; answer 3 is Cancel.
void OVXINIT1(std::string& folder, std::string& name, int& answer);

// The installation-problem box: white text on dark blue, links to the help on environment variables and
// to the installation notes, and OK. Without a display and with ORVEX_HEADLESS_MESSAGES=stdout, the
// caption and the text go to standard output instead; a message observer (messages.hpp) gets it as 'I'.
void OVXSTARTMESSAGE(std::string_view text, std::string_view caption);
int INSTALL_PROC1();  // opens the help on environment variables; returns 2
int INSTALL_PROC2();  // opens the installation notes; returns 2

// Where the installation box's two links lead: the README of the installation, and the installation
// notes (install_ovx.htm of the help folder, else the README).
std::string faq_address();
std::string installation_notes_address();

// Applies PROJECT_STATE's command line to its structure folder and name: an existing file selects its
// folder and, as name, its file name up to the first "." (project_from_file of projects.hpp). A blank
// argument or one that names no file changes nothing.
void OVXCHECKCOMMANDLINE();

// The full path of the running program.
void OVXGETPROGRAMNAME(std::string& name);

// The named colours of rgbcols.dat.
struct ColourName {
  std::string name;  // at most 20 characters, first letter upper case
  double red = 0, green = 0, blue = 0;
};
struct ColourNameTable {
  static constexpr int capacity = 130;
  std::array<ColourName, capacity> entries{};
  int count = 0;  // 0: no named colours, every user falls back to its own
};
extern ColourNameTable COLOUR_NAME_TABLE;

// Loads COLOUR_NAME_TABLE from rgbcols.dat of the system-files folder. A missing or faulty file is
// reported and leaves the table empty; it is not fatal.
void READRGBCOLORSFILE();

}  // namespace orvex
