// The graphics files that modules and outside programs leave in the structure folder (HPGL plots,
// PostScript, POV-Ray scenes, pictures), and the outside programs that show, print or convert them.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvex {

// The patterns searched, in this order.
inline constexpr std::array<std::string_view, 12> plot_file_patterns = {
    "*.hpg", "*.hgl", "*.ps", "*.eps", "*.pov", "*.tif", "*.gif", "*.jpg", "*.png", "*.ppm", "*.tga", "*.bmp"};
inline constexpr int most_plot_files = 100;

// The graphics files of the structure folder: their names as on disk, pattern by pattern and within a
// pattern by name, at most 100 (once the list is full no further pattern is searched).
std::vector<std::string> plot_file_list();

// The option strings handed to the HPGL viewer, one per button.
struct PlotOptions {
  std::string plot = "/FL /WB /AO0,0 /MF0.95 /O1 /LF7.60,10.87 /DW";
  std::string preview = "/CKCMGRYCKB /LB /O1";
  std::string hpgl_to_ps = "/CKCMGRYCKB /LF7.60,10.87 /O1 /FS /WC /Dexport01.ps";
};

// The installation's redefinition of the option strings: "pld.def" in the system-files folder.
std::string plot_definition_file();
// Reads a definition file over the defaults: blank lines and lines beginning "#" are skipped; the first
// remaining line (up to 80 characters) replaces the Plot options, the second the Preview options, the
// third the HPGL-to-PostScript options; further lines are not read. A missing file changes nothing and
// is no error; false when the file is there but cannot be read.
bool read_plot_definitions(const std::string& path, PlotOptions& options);

// The buttons of the chooser, numbered as the dialog returns them.
namespace plot_button {
enum : int { cancel = 1, preview = 2, plot = 3, hpgl_to_ps = 4 };
}

// A program and its arguments, each passed as it is (never through a shell).
struct PlotCommand {
  std::string program;
  std::vector<std::string> arguments;
};

// The start for a chosen file (a name of the structure folder) and button, by the file's extension:
// PostScript (.ps, .eps) to the PostScript viewer (slot 2), HPGL (.hpg, .hgl) to the HPGL viewer
// (slot 3) with the button's option string, POV-Ray scenes (.pov) to POV-Ray (slot 17) as
// "+D +W800 +H600 +I<file>", anything else to the graphics viewer (slot 10). A slot may hold a
// program path, a name on PATH or a command line with options of its own, which come before the file.
// nullopt when nothing is to be started; the reason is shown first where there is one: the advice
// of POSTSCRIPT_MESSAGE for a missing PostScript viewer, "PRINTGL not found" for a missing HPGL
// viewer; a blank POV-Ray or graphics-viewer slot starts nothing silently.
std::optional<PlotCommand> plot_command(std::string_view file, int button, const PlotOptions& options);

// Tool-bar button "View and plot graphics files": lists the graphics files ("No plotfiles were found"
// when there are none), lets the user choose one and a button in "Select Graphics File", reads the
// option strings anew and starts the program for the file without waiting.
void ORVEXPLOT();

}  // namespace orvex
