/*
 * Turns the panel's settings into the command lines of the Raster3D programs and runs them one
 * step at a time. model_step picks the program that makes the scene, surface_step may add a second
 * part to it, and render_step makes the picture from the result, so they have to run in that
 * order. run_step finds each program through chain_program, connects its files and waits for it.
 * The rest finds the programs folder and the help text, saves the settings and reads the rendering
 * time from the listing.
 */
#include "renderpanel/render_chain.hpp"

#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "fortio/record.hpp"
#include "syskit/atomic_file.hpp"
#include "syskit/file_info.hpp"
#include "syskit/file_ops.hpp"
#include "syskit/process.hpp"
#include "xtalmath/text.hpp"

namespace renderpanel {

namespace fs = std::filesystem;

namespace {

// A real option's number: one blank, then 6 columns with 2 decimals.
std::string number(double v) {
  std::string out = " ";
  fortio::Record r(out);
  r << fortio::F(6, 2) << v;
  return out;
}

// Name and value go in as two separate arguments, the value without its padding: 0.07 becomes
// "-radius", "0.07".
void add_real(std::vector<std::string>& options, const char* name, double v) {
  options.emplace_back(name);
  options.push_back(std::string(xtalmath::trim(number(v))));
}

// Adds one option with two values, the lower bound first; the default bounds 0.5 and 5.0 give
// -Bcolor 0.50 5.00.
void add_bcolor(std::vector<std::string>& options, const RenderSettings& s) {
  if (s.in(slot::bvalue_colours) != 1) return;
  options.emplace_back("-Bcolor");
  options.push_back(std::string(xtalmath::trim(number(s.re(slot::real::bcolor_min)))));
  options.push_back(std::string(xtalmath::trim(number(s.re(slot::real::bcolor_max)))));
}

}  // namespace

// Slots that are not listed keep the 0 of their initialiser. The defaults choose thermal
// ellipsoids in the first style and a PNG picture that is rendered and displayed. White in slot 17
// comes to 16777215.
RenderSettings default_settings() {
  RenderSettings s;
  for (const auto& [n, v] : std::initializer_list<std::pair<int, int>>{{1, 1},
                                                                       {5, 1},
                                                                       {14, 1},
                                                                       {17, 255 + 256 * 255 + 65536 * 255},
                                                                       {18, 1},
                                                                       {21, 25},
                                                                       {23, 60},
                                                                       {24, 20},
                                                                       {26, 1},
                                                                       {27, 1},
                                                                       {30, 2},
                                                                       {32, 1},
                                                                       {34, 1},
                                                                       {35, 1},
                                                                       {37, 1}})
    s.in(n) = v;
  const double reals[] = {0.5, 5.0, 50.0, 0.07, 0.2, 0.15, 0.05, 0.25, 4.0, 0.9, 15.0, 0.6, 0.6};
  // The table counts from 0 and the slots from 1, so reals[3] = 0.07 lands in slot 4, the bond
  // radius.
  for (int n = 1; n <= 13; ++n) s.re(n) = reals[n - 1];
  return s;
}

void GETORVEXPAR(std::string& folder, std::string& viewer) {
  // Both results are emptied first, so each early return leaves "not found" and no value of an
  // earlier call.
  folder.clear();
  viewer.clear();
  const char* home = std::getenv("ORVEXDIR");
  if (!home || xtalmath::is_blank(home)) return;
  const fs::path ini = fs::path(std::string(xtalmath::trim(home))) / "orvex.ini";
  std::ifstream in(ini);
  if (!in) return;
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) {
    // Drops the carriage return of a file with DOS line ends, which would otherwise end up in the
    // value.
    if (!l.empty() && l.back() == '\r') l.pop_back();
    lines.push_back(std::move(l));
  }
  // The key is taken to start its line, as orvex32 writes it: a line with anything before the key gives
  // a value that begins inside the key.
  const auto value = [&](std::string_view key) -> std::optional<std::string> {
    // The first line that holds the key decides, with upper and lower case told apart. A line with
    // the key alone gives an empty value, and later lines are not tried.
    for (const std::string& l : lines)
      if (l.find(key) != std::string::npos)
        return std::string(xtalmath::trim(l.size() > key.size() ? std::string_view(l).substr(key.size()) : ""));
    return std::nullopt;
  };
  // The folder gets its closing slash here: /opt/raster3d becomes /opt/raster3d/. An empty value
  // leaves folder empty, the same as a missing key.
  if (auto f = value("ForeignProgDirectory="); f && !f->empty()) folder = f->back() == '/' ? *f : *f + '/';
  if (auto v = value("SysExec(10)=")) viewer = *v;
}

// Repeats the checks of GETORVEXPAR in the same order. Call it only after that gave no folder: the
// last reason is returned without looking for the key.
std::string missing_folder_reason() {
  const char* home = std::getenv("ORVEXDIR");
  if (!home || xtalmath::is_blank(home)) return "the environment variable ORVEXDIR is not set";
  const fs::path ini = fs::path(std::string(xtalmath::trim(home))) / "orvex.ini";
  if (!std::ifstream(ini)) return "cannot read " + ini.string();
  return ini.string() + " names no programs folder (ForeignProgDirectory=)";
}

fs::path help_file(const PanelState& state, const fs::path& program_folder) {
  // An installation keeps its data beside its bin folder, as orvex32 finds its own.
  const fs::path root = program_folder.filename() == "bin" ? program_folder.parent_path() : program_folder;
  std::vector<fs::path> candidates;
  if (!state.folder.empty()) candidates.push_back(fs::path(state.folder) / "renderpanel.hlp");
  candidates.push_back(root / "data" / "help" / "renderpanel.hlp");
  candidates.push_back(root / "share" / "orvex" / "data" / "help" / "renderpanel.hlp");
  for (const fs::path& candidate : candidates)
    if (syskit::is_file(candidate)) return candidate;
  return {};
}

// The whole text is put together in memory and then written in one go. Integer slots 38 to 40 are
// not saved. The columns are wide enough for the white background, whose 8 digits leave one blank
// in front.
bool SAVEPAR(const RenderSettings& s, const fs::path& folder) {
  std::string out;
  const auto ints = [&](int from, int to) {
    fortio::Record r(out);
    r << fortio::I(9);
    for (int n = from; n <= to; ++n) r << s.in(n);
    out += '\n';
  };
  const auto reals = [&](int from, int to) {
    fortio::Record r(out);
    r << fortio::F(9, 2);
    for (int n = from; n <= to; ++n) r << s.re(n);
    out += '\n';
  };
  ints(1, 10);
  ints(11, 20);
  ints(21, 30);
  ints(31, 37);
  reals(1, 5);
  reals(6, 10);
  reals(11, 13);
  try {
    syskit::write_file_atomic(folder / "raster3d.par", out);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// The first style slot that is set wins, in the order ellipsoids, ball and stick, van der Waals;
// with none of them set it is plain rods, so the rod slot itself is not read.
ChainStep model_step(RenderSettings& s) {
  ChainStep step;
  step.input = "raster3d.dat";
  step.output = "raster3d.r3d";
  auto& o = step.options;
  const double radius = s.re(slot::real::bond_radius);
  if (s.in(slot::thermal_ellipsoid) == 1) {
    step.program = "rastep";
    // Style 5 and Style 6 are Raster3D's styles 5 and 6; there is no style 4 among the choices.
    static constexpr int fancy[] = {0, 1, 2, 3, 5, 6};
    // Slots 5 to 10 are the style choices and the first one set counts. Slot 9 is k = 4 and gives
    // -fancy5; with none set it stays -fancy0.
    int digit = 0;
    for (int k = 0; k < 6; ++k)
      if (s.in(slot::first_ellipsoid_style + k) == 1) {
        digit = fancy[k];
        break;
      }
    o.push_back("-fancy" + std::to_string(digit));
    add_bcolor(o, s);
    // 50 is rastep's own default and needs no option. A value of 5 is raised to 10, passed as
    // -prob 10.00 and kept in the settings, which is why they are not const here.
    if (s.re(slot::real::probability) != 50.0) {
      if (s.re(slot::real::probability) < 10.0) s.re(slot::real::probability) = 10.0;
      add_real(o, "-prob", s.re(slot::real::probability));
    }
    if (s.in(slot::no_hydrogens) == 1) o.emplace_back("-nohydro");
    if (s.in(slot::isotropic) == 1) o.emplace_back("-iso");
    if (radius != 0.1) add_real(o, "-radius", radius);
  } else if (s.in(slot::ball_and_stick) == 1) {
    step.program = "rods";
    o.emplace_back("-b");
    if (radius != 0.1) add_real(o, "-radius", radius);
    add_bcolor(o, s);
  } else if (s.in(slot::van_der_waals) == 1) {
    step.program = "balls";
  } else {
    step.program = "rods";
    // Plain rods leave the radius out at 0.2, where ball and stick and the ellipsoids leave it out
    // at 0.1.
    if (radius != 0.2) add_real(o, "-radius", radius);
    add_bcolor(o, s);
  }
  return step;
}

// The surface is appended to the model step's output, so that step must have run before. With -h
// balls leaves out the header records, which the scene already has.
std::optional<ChainStep> surface_step(const RenderSettings& s) {
  if (s.in(slot::vdw_surface) != 1) return std::nullopt;
  return ChainStep{"balls", {"-h"}, "raster3d.dat", "raster3d.r3d", true};
}

std::string picture_name(const RenderSettings& s) { return s.in(slot::tiff) == 1 ? "raster3d.tif" : "raster3d.png"; }

ChainStep render_step(const RenderSettings& s) {
  ChainStep step{"render", {}, "raster3d.r3d", "render.lst", false};
  if (s.in(slot::png) == 1)
    step.options = {"-png", "raster3d.png"};
  else if (s.in(slot::tiff) == 1)
    step.options = {"-tiff", "raster3d.tif"};
  return step;
}

std::string chain_program(const PanelState& state, std::string_view name) {
  if (!state.folder.empty()) {
    const fs::path local = fs::path(state.folder) / name;
    // A copy without execute permission is passed over, and the search goes on along PATH.
    if (syskit::is_file(local) && ::access(local.c_str(), X_OK) == 0) return local.string();
  }
  if (auto found = syskit::search_path(name)) return found->string();
  return {};
}

std::optional<std::string> rendering_time(const fs::path& listing) {
  std::ifstream in(listing);
  if (!in) return std::nullopt;
  std::string found;
  for (std::string l; std::getline(in, l);) {
    // Raster3D's render has written the phrase with a capital and without ("rendering time -  0 sec").
    if (const auto at = xtalmath::lower(l).find("rendering time"); at != std::string::npos) {
      // The position found in the lower-case copy is used on the line as written, which keeps its
      // capitals. Each hit replaces the one before, so the last line counts.
      found = l.substr(at, 80);
      if (!found.empty() && found.back() == '\r') found.pop_back();
    }
  }
  return found;
}

// True means that the program was started and has ended; its exit status is not looked at, so
// callers must judge by the files it leaves.
bool run_step(const ChainStep& step, const PanelState& state, const fs::path& folder, std::string& why) {
  const std::string program = chain_program(state, step.program);
  if (program.empty()) {
    why = "cannot find the program " + step.program;
    return false;
  }
  syskit::Command command(program, step.options);
  command.working_folder = folder;
  if (!step.input.empty()) command.input_file = folder / step.input;
  // The surface is written beside the scene first and added to its end once complete.
  const fs::path output =
      step.output.empty() ? fs::path() : folder / (step.append ? step.output + ".add" : step.output);
  command.output_file = output;
  // Only render's error output joins its standard output, in render.lst. For the model programs
  // standard output is the scene itself, and messages would spoil it.
  command.error_to_output = step.program == "render";
  try {
    syskit::start_process(command).wait();
  } catch (const std::exception& e) {
    why = e.what();
    return false;
  }
  // raster3d.r3d.add is copied to the end of raster3d.r3d and then removed. The scene stream
  // closes with this block, so the next step reads a complete file.
  if (step.append) {
    std::ifstream add(output, std::ios::binary);
    std::ofstream scene(folder / step.output, std::ios::binary | std::ios::app);
    scene << add.rdbuf();
    add.close();
    std::error_code ec;
    fs::remove(output, ec);
  }
  return true;
}

}  // namespace renderpanel
