// renderpanel's settings and the Raster3D chain they drive: raster3d.dat (the scene ellview writes) through
// a model program (rastep, rods or balls) into raster3d.r3d, then render into raster3d.png or .tif.
//
// Raster3D's programs on Linux read their input on standard input and write the scene on standard output,
// so the "-i" and "-o" files of each step are connected to the started program as files; render writes
// the picture named by its option and its messages go to render.lst.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace renderpanel {

// The value slots as the window binds them and raster3d.par lists them, numbered from 1.
struct RenderSettings {
  std::array<int, 41> i{};     // slots 1..40 (0 unused)
  std::array<double, 14> r{};  // slots 1..13 (0 unused)
  int& in(int slot) { return i.at(static_cast<std::size_t>(slot)); }
  double& re(int slot) { return r.at(static_cast<std::size_t>(slot)); }
  int in(int slot) const { return i.at(static_cast<std::size_t>(slot)); }
  double re(int slot) const { return r.at(static_cast<std::size_t>(slot)); }
};

// Slots with a meaning of their own in the chain.
namespace slot {
enum : int {
  thermal_ellipsoid = 1,
  ball_and_stick = 2,
  van_der_waals = 3,
  rod_bonds = 4,
  first_ellipsoid_style = 5,
  isotropic = 11,
  bvalue_colours = 12,
  vdw_surface = 13,
  bond_colour = 16,
  background_colour = 17,
  no_hydrogens = 31,
  png = 32,
  tiff = 33,
  run_render = 34,
  display_image = 35,
  show_output = 36,
};
namespace real {
enum : int { bcolor_min = 1, bcolor_max = 2, probability = 3, bond_radius = 4 };
}
}  // namespace slot

struct PanelState {
  std::string folder;  // the programs folder of the settings, ending in "/"; empty when not found
  std::string viewer;  // the graphics viewer (SysExec(10)); empty when not configured
  std::string status;
  std::array<std::string, 4> image_sizes{"640 x 512", "960 x 768", "1280 x 1024", "2560 x 2048"};
};

// The defaults of every slot (background white as winkit's RGB packs it).
RenderSettings default_settings();

// ForeignProgDirectory= and SysExec(10)= of $ORVEXDIR/orvex.ini, as the keys stand at the start of their
// lines; folder "" when $ORVEXDIR, the file or the key is missing.
void GETORVEXPAR(std::string& folder, std::string& viewer);
// Why GETORVEXPAR found no programs folder, for the line the panel leaves when it stops at once.
std::string missing_folder_reason();

// The panel's help text: renderpanel.hlp in the programs folder, else in the installation's help folder
// (data/help beside the programs' bin folder); "" when neither has it.
std::filesystem::path help_file(const PanelState& state, const std::filesystem::path& program_folder);

// raster3d.par in `folder`: integer slots 1-37 ten to a line, real slots 1-13 five to a line, each in
// 9 columns (reals with 2 decimals). Written whole; false when it cannot be written.
bool SAVEPAR(const RenderSettings& s, const std::filesystem::path& folder);

// One program of the chain with its options; stdin and stdout files when it reads and writes the scene.
struct ChainStep {
  std::string program;  // "rastep", "rods", "balls", "render"
  std::vector<std::string> options;
  std::string input;    // connected to standard input
  std::string output;   // standard output goes here
  bool append = false;  // the output is added to the end of that file (the van der Waals surface)
};

// The model program of the drawing style with its options (a probability below 10 is raised to 10 in
// the settings first), the van der Waals surface when asked for, and the render step.
ChainStep model_step(RenderSettings& s);
std::optional<ChainStep> surface_step(const RenderSettings& s);
ChainStep render_step(const RenderSettings& s);
// The picture the render step writes: raster3d.tif for TIFF, else raster3d.png.
std::string picture_name(const RenderSettings& s);

// A program of the chain: the programs folder's copy when it is there and executable, else the one on
// PATH; "" when neither exists.
std::string chain_program(const PanelState& state, std::string_view name);

// The text of "Rendering time" in render.lst (the last such line, from the phrase on, at most 80
// characters); nullopt without the file, "" when no line holds it.
std::optional<std::string> rendering_time(const std::filesystem::path& listing);

// Runs one step in `folder` and waits for it. False (with the reason) when it could not be started.
bool run_step(const ChainStep& step, const PanelState& state, const std::filesystem::path& folder, std::string& why);

}  // namespace renderpanel
