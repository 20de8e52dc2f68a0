// The render settings and the chain they drive, against values worked out by hand: raster3d.par of the
// defaults, the programs and options of each drawing style, the two keys of orvex.ini and the rendering
// time of render's listing.
#include "renderpanel/render_chain.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "orvex_test/scoped_env.hpp"
#include "orvex_test/temp_folder.hpp"
#include "orvex_test/test_data.hpp"

namespace renderpanel {
namespace {

// A file that cannot be opened gives an empty list, so the line count asserted by the caller is
// what catches a missing file.
std::vector<std::string> lines_of(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

// Nine-column fields of a line, trimmed.
std::vector<std::string> fields(const std::string& line) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < line.size(); i += 9) {
    std::string f = line.substr(i, 9);
    // A field of blanks alone would make find_first_not_of return npos and substr throw, so this
    // suits only lines whose columns are all filled. The last field may be shorter than nine.
    out.push_back(f.substr(f.find_first_not_of(' ')));
  }
  return out;
}

TEST(RenderSettings, DefaultsInRaster3dPar) {
  orvex_test::TempFolder folder;
  ASSERT_TRUE(SAVEPAR(default_settings(), folder.path()));
  const auto lines = lines_of(folder / "raster3d.par");
  // An assertion that ends the test, because the checks below index up to lines[6].
  ASSERT_EQ(lines.size(), 7u);
  // Nine characters a value: 90 is ten values, 63 seven, 45 five and 27 three. That makes 10 + 10
  // + 10 + 7 = 37 integers in the first four lines and 5 + 5 + 3 = 13 reals in the last three.
  const std::size_t lengths[] = {90, 90, 90, 63, 45, 45, 27};
  for (std::size_t i = 0; i < 7; ++i) EXPECT_EQ(lines[i].size(), lengths[i]) << i;
  using V = std::vector<std::string>;
  EXPECT_EQ(fields(lines[0]), (V{"1", "0", "0", "0", "1", "0", "0", "0", "0", "0"}));
  EXPECT_EQ(fields(lines[1])[6], "16777215");  // white background, r + 256 g + 65536 b
  EXPECT_EQ(fields(lines[3]), (V{"0", "1", "0", "1", "1", "0", "1"}));
  EXPECT_EQ(fields(lines[4]), (V{"0.50", "5.00", "50.00", "0.07", "0.20"}));
  EXPECT_EQ(fields(lines[6]), (V{"15.00", "0.60", "0.60"}));
}

TEST(RenderSettings, ProgramsAndOptionsOfEachStyle) {
  struct Case {
    const char* what;
    std::function<void(RenderSettings&)> set;
    std::string program;
    std::vector<std::string> options;
  };
  const auto style = [](int slot_no) {
    // The slot number is captured by value, since the inner function outlives the call that made
    // it. Slots 1 to 4 are exclusive, so setting one clears the other three.
    return [slot_no](RenderSettings& s) {
      for (int k = 1; k <= 4; ++k) s.in(k) = k == slot_no ? 1 : 0;
    };
  };
  const Case cases[] = {
      {"defaults", [](RenderSettings&) {}, "rastep", {"-fancy0", "-radius", "0.07"}},
      {"Style 5", [](RenderSettings& s) { s.in(5) = 0, s.in(9) = 1; }, "rastep", {"-fancy5", "-radius", "0.07"}},
      {"Style 4", [](RenderSettings& s) { s.in(5) = 0, s.in(8) = 1; }, "rastep", {"-fancy3", "-radius", "0.07"}},
      {"probability 75, B colours, no H, isotropic",
       [](RenderSettings& s) { s.re(3) = 75, s.in(12) = 1, s.in(31) = 1, s.in(11) = 1, s.re(4) = 0.1; },
       "rastep",
       {"-fancy0", "-Bcolor", "0.50", "5.00", "-prob", "75.00", "-nohydro", "-iso"}},
      {"ball + stick at 0.1", [&](RenderSettings& s) { style(2)(s), s.re(4) = 0.1; }, "rods", {"-b"}},
      {"rod bonds at 0.2", [&](RenderSettings& s) { style(4)(s), s.re(4) = 0.2; }, "rods", {}},
      {"rod bonds at 0.3 with B colours",
       [&](RenderSettings& s) { style(4)(s), s.re(4) = 0.3, s.in(12) = 1; },
       "rods",
       {"-radius", "0.30", "-Bcolor", "0.50", "5.00"}},
      {"van der Waals", style(3), "balls", {}},
  };
  for (const Case& c : cases) {
    // Each case starts from fresh defaults, so its function needs to set only what differs from
    // them.
    RenderSettings s = default_settings();
    c.set(s);
    const ChainStep step = model_step(s);
    EXPECT_EQ(step.program, c.program) << c.what;
    EXPECT_EQ(step.options, c.options) << c.what;
    EXPECT_EQ(step.input, "raster3d.dat");
    EXPECT_EQ(step.output, "raster3d.r3d");
  }
  // A probability below 10 is raised to 10 and kept so.
  RenderSettings s = default_settings();
  s.re(3) = 5;
  // The options are compared in order: -prob comes before -radius. The call also writes to its
  // argument, which the next check reads back.
  EXPECT_EQ(model_step(s).options, (std::vector<std::string>{"-fancy0", "-prob", "10.00", "-radius", "0.07"}));
  EXPECT_EQ(s.re(3), 10.0);

  EXPECT_FALSE(surface_step(s));
  s.in(13) = 1;
  const auto surface = surface_step(s);
  ASSERT_TRUE(surface);
  EXPECT_EQ(surface->program, "balls");
  EXPECT_EQ(surface->options, std::vector<std::string>{"-h"});
  // The panel runs this step after the model step on the same scene, so it has to add to the file
  // and not begin it anew.
  EXPECT_TRUE(surface->append);

  EXPECT_EQ(render_step(s).options, (std::vector<std::string>{"-png", "raster3d.png"}));
  EXPECT_EQ(picture_name(s), "raster3d.png");
  // Slots 32 and 33 are the PNG and TIFF choices. Both are set here because no button gang clears
  // the other one outside the window.
  s.in(32) = 0, s.in(33) = 1;
  EXPECT_EQ(render_step(s).options, (std::vector<std::string>{"-tiff", "raster3d.tif"}));
  EXPECT_EQ(render_step(s).input, "raster3d.r3d");
  EXPECT_EQ(picture_name(s), "raster3d.tif");
}

TEST(RenderSettings, KeysOfOrvexIni) {
  orvex_test::TempFolder home;
  orvex_test::ScopedEnv env("ORVEXDIR", home.path().string());
  struct Case {
    const char* ini;
    const char* folder;
    const char* viewer;
  };
  // The cases fix how the file is read: section headers are not needed, trailing blanks go, a
  // missing final slash is added, the first of two equal keys wins and the folder key is
  // case-sensitive. The value starts at a fixed distance from the line's start, so one leading
  // blank shifts it and the '=' becomes part of the folder.
  const Case cases[] = {
      {"[Directories]\nForeignProgDirectory=/opt/orvex/bin   \n[Executables]\nSysExec(10)=/usr/bin/eog  \n",
       "/opt/orvex/bin/", "/usr/bin/eog"},
      {"ForeignProgDirectory=/opt/orvex/bin/\nForeignProgDirectory=/second/\n", "/opt/orvex/bin/", ""},
      {" ForeignProgDirectory=/opt\n", "=/opt/", ""},
      {"foreignprogdirectory=/opt\nSysExec(10)=viewer\n", "", "viewer"},
  };
  for (const Case& c : cases) {
    // The temporary stream closes at the end of this statement, so the text is on disk before
    // GETORVEXPAR reads it. Opening it also empties the file of the case before.
    std::ofstream(home / "orvex.ini") << c.ini;
    // The starting "x" shows that a key not found clears its string and does not leave the old
    // value.
    std::string folder = "x", viewer = "x";
    GETORVEXPAR(folder, viewer);
    EXPECT_EQ(folder, c.folder) << c.ini;
    EXPECT_EQ(viewer, c.viewer) << c.ini;
  }
  // Without the file the folder must come back empty too: MAIN takes an empty folder as its sign
  // to stop.
  std::filesystem::remove(home / "orvex.ini");
  std::string folder = "x", viewer = "x";
  GETORVEXPAR(folder, viewer);
  EXPECT_EQ(folder, "");
}

// The help text comes from the programs folder when it is there, else from data/help beside the bin folder
// of the installation; it fits the listing window whole (at most 40 lines of 80 characters kept).
TEST(RenderSettings, HelpFileOfTheInstallation) {
  orvex_test::TempFolder root;
  std::filesystem::create_directories(root / "bin");
  std::filesystem::create_directories(root / "data" / "help");
  std::filesystem::create_directories(root / "programs");
  PanelState state;
  state.folder = (root / "programs").string() + "/";
  // With neither file present the result is an empty path, which the panel's menu turns into a
  // message.
  EXPECT_TRUE(help_file(state, root / "bin").empty());
  root.write("data/help/renderpanel.hlp", "installed\n");
  EXPECT_EQ(help_file(state, root / "bin"), root / "data" / "help" / "renderpanel.hlp");
  root.write("programs/renderpanel.hlp", "beside the programs\n");
  EXPECT_EQ(help_file(state, root / "bin"), root / "programs" / "renderpanel.hlp");
  // An empty programs folder must not hide the installed text, although the other copy still
  // exists.
  state.folder.clear();
  EXPECT_EQ(help_file(state, root / "bin"), root / "data" / "help" / "renderpanel.hlp");

  std::ifstream in(orvex_test::data_dir() / "help" / "renderpanel.hlp");
  ASSERT_TRUE(in);
  // Counts the lines that are not blank, as the listing window does when it stops at 40.
  int kept = 0;
  for (std::string l; std::getline(in, l);) {
    EXPECT_LE(l.size(), 80u) << l;
    kept += l.find_first_not_of(' ') != std::string::npos ? 1 : 0;
  }
  // The lower bound catches a help file that is present but nearly empty.
  EXPECT_GT(kept, 20);
  EXPECT_LE(kept, 40);
}

TEST(RenderSettings, RenderingTimeOfTheListing) {
  orvex_test::TempFolder folder;
  // No listing at all gives an empty optional, unlike a listing without a time, which gives an
  // empty string at the end of this test.
  EXPECT_FALSE(rendering_time(folder / "render.lst"));
  // Two lines match and the later one wins. The text before the phrase and the carriage return at
  // the end are both dropped.
  std::ofstream(folder / "render.lst") << "x\n  Rendering time  1.0 s\nmore\nfinal Rendering time 0.5 sec\r\n";
  EXPECT_EQ(rendering_time(folder / "render.lst"), "Rendering time 0.5 sec");
  // As Raster3D 3.0.5 writes it.
  std::ofstream(folder / "render.lst") << "  rendering time -     0 sec\n";
  EXPECT_EQ(rendering_time(folder / "render.lst"), "rendering time -     0 sec");
  std::ofstream(folder / "render.lst") << "nothing of the kind\n";
  EXPECT_EQ(rendering_time(folder / "render.lst"), "");
}

}  // namespace
}  // namespace renderpanel
