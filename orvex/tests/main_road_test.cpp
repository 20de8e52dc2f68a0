// The main road of a crystallographer's first hour, run headless through driver scripts on a copy of the
// example project sucrose, one orvex32 start per step as a user who comes back to the project would:
// AUTO-START (the example's own driver script), FOURIER MAP (Fo-Fc), CONTOUR after a restart (its picture
// written), GEOM (the bonds of the solution against the published ones), the crystal-data sheet as it
// stands, CIF ARCHIVE and IUCr validation. The refinement is an outside program (SHELXL) that is not
// part of the suite: its CIF is the published one, copied in where SHELXL would have written it.
#include "orvex_test/scoped_env.hpp"
#include "orvex_test/temp_folder.hpp"
#include "orvex_test/test_data.hpp"
#include "syskit/process.hpp"

#include <gtest/gtest.h>
#include <gemmi/cif.hpp>
#include <gemmi/numb.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <list>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using orvex_test::read_file;

// Every window of the road lies whole on the screen of a small laptop (1366 x 768, set up below).
const std::string kMain = "expect-fits all\nwait \"Orvex v0.1    : Crystallographic Programs for Linux\"\n";

fs::path example(const std::string& name) { return fs::path(ORVEX_TEST_DIR) / ".." / "examples" / name; }

void write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// The value of a single item of a CIF's first block, as written ("?" included); nullopt when absent.
std::optional<std::string> cif_value(const fs::path& file, const std::string& tag) {
  gemmi::cif::Document doc = gemmi::cif::read_file(file.string());
  for (const gemmi::cif::Block& block : doc.blocks)
    if (const std::string* v = block.find_value(tag)) return *v;
  return std::nullopt;
}

// The bonds between atoms other than hydrogen of a GEOM listing: per pair of atoms (unordered) its length.
// Difference peaks (Q) are not atoms: after an Fo-Fc map of the unrefined solution they sit on the atoms.
// Under each atom's "****<atom>      bond lengths" heading a bond is a line "<atom>  -  <partner>  <length>
// <s.u.> ..." (GEOM lists every bond from both of its atoms; the s.u. is blank where it is not known).
std::map<std::pair<std::string, std::string>, double> listed_bonds(const std::string& listing) {
  std::map<std::pair<std::string, std::string>, double> bonds;
  const std::regex row(R"(^(\S+)\s+-\s+(\S+)\s+(\d+\.\d+)\s)");
  const auto hydrogen_or_peak = [](const std::string& label) {
    return !label.empty() && std::string("HhQq").find(label[0]) != std::string::npos;
  };
  for (const std::string& line : lines_of(listing)) {
    std::smatch m;
    if (!std::regex_search(line, m, row)) continue;
    const std::string atom = m[1], other = m[2];
    if (hydrogen_or_peak(atom) || hydrogen_or_peak(other)) continue;
    const auto key = std::minmax(atom, other);
    bonds[{key.first, key.second}] = std::stod(m[3]);
  }
  return bonds;
}

// The bonds between non-hydrogen atoms of the published CIF, from its own geometry loop.
std::vector<double> published_bonds() {
  gemmi::cif::Document doc = gemmi::cif::read_file(orvex_test::structure_file("sucrose", "cif").string());
  gemmi::cif::Block& b = doc.blocks.at(0);
  std::vector<double> lengths;
  for (auto row : b.find("_geom_bond_", {"atom_site_label_1", "atom_site_label_2", "distance"})) {
    const std::string a = row.str(0), c = row.str(1);
    if (a[0] == 'H' || c[0] == 'H') continue;
    lengths.push_back(gemmi::cif::as_number(row[2]));
  }
  std::sort(lengths.begin(), lengths.end());
  return lengths;
}

class MainRoad : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(project_);
    for (const char* name : {"sucrose.ins", "sucrose.hkl", "struct.cif"})
      fs::copy_file(example("sucrose") / name, project_ / name);
    fs::create_directories(home_);
    fs::create_directories(root_ / "run");
    fs::permissions(root_ / "run", fs::perms::owner_all);
    write(root_ / "screen.json",
          "{\"screens\": [{\"name\": \"laptop\", \"x\": 0, \"y\": 0, \"width\": 1366, \"height\": 768, "
          "\"logicalDpi\": 96, \"logicalBaseDpi\": 96, \"dpr\": 1}]}\n");
    set("QT_QPA_PLATFORM", "offscreen:configfile=" + (root_ / "screen.json").string());
    set("DISPLAY", std::nullopt);
    set("WAYLAND_DISPLAY", std::nullopt);
    set("ORVEX_HEADLESS_MESSAGES", "stdout");
    set("ORVEX_DRIVER_TIMEOUT", "60000");
    set("ORVEXDIR", home_.string());
    set("PGFONT", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    set("XDG_RUNTIME_DIR", (root_ / "run").string());
  }
  void TearDown() override {
    // With ORVEX_KEEP_PNG set, the pictures of the road are kept for a look.
    if (const char* keep = std::getenv("ORVEX_KEEP_PNG"))
      for (const auto& e : fs::directory_iterator(root_))
        if (e.path().extension() == ".png")
          fs::copy_file(e.path(), std::string(keep) + "_road_" + e.path().filename().string(),
                        fs::copy_options::overwrite_existing);
  }
  void set(const std::string& name, std::optional<std::string> value) { env_.emplace_back(name, std::move(value)); }

  // One start of orvex32 on the project, driven by the script; its output (windows and boxes) is kept.
  int run(const std::string& step, const std::string& script_text, const fs::path& script_file = {}) {
    fs::path file = script_file;
    if (file.empty()) {
      file = root_ / (step + ".driver");
      write(file, script_text);
    }
    orvex_test::ScopedEnv script("ORVEX_DRIVER_SCRIPT", file.string());
    syskit::Command command(ORVEX32_PROGRAM, {(project_ / "sucrose.ins").string()});
    command.working_folder = root_;
    command.output_file = root_ / (step + ".out");
    command.error_to_output = true;
    const int code = syskit::run_process(command).code;
    output_ = read_file(root_ / (step + ".out"));
    // No window of the road draws a complaint of the window engine about its definition.
    for (const std::string& line : lines_of(output_)) EXPECT_FALSE(line.starts_with("winio: ")) << step << ": " << line;
    return code;
  }
  std::string png(const std::string& name) const { return (root_ / (name + ".png")).string(); }

  orvex_test::TempFolder scratch_{"main-road"};
  fs::path root_ = scratch_.path();
  fs::path project_ = root_ / "sucrose";
  fs::path home_ = root_ / "home";
  std::string output_;

 private:
  std::list<orvex_test::ScopedEnv> env_;
};

TEST_F(MainRoad, FromAutoStartToAValidatedArchiveCif) {
  // AUTO-START with the example's own driver script, as scripts/run and the README give it.
  ASSERT_EQ(run("autostart", "", example("autostart.driver")), 0) << output_;
  const std::string log = read_file(project_ / "orvex.log");
  ASSERT_NE(log.find("--->>> AUTO-START result: "), std::string::npos) << output_;
  // The sheet as AUTO-START showed it and accepted it: the measured temperature with its s.u. as struct.cif
  // gave it, "?" where nobody knew.
  const fs::path structcif = project_ / "struct.cif";
  EXPECT_EQ(cif_value(structcif, "_cell_measurement_temperature").value_or(""), "100(2)") << read_file(structcif);
  for (const char* unknown :
       {"_cell_measurement_reflns_used", "_cell_measurement_theta_min", "_cell_measurement_theta_max"})
    EXPECT_EQ(cif_value(structcif, unknown).value_or(""), "?") << unknown;

  // FOURIER MAP, a difference map of the solution.
  ASSERT_EQ(run("fourier", kMain +
                               "menu Maps > FOURIER MAP > Slant Plane\n"
                               "wait \"FOURIER MAP Control Panel\"\n"
                               "toggle \"3D Fourier (Beevers-Lipson)\"\n"
                               "toggle \"Fo - Fc\"\n"
                               "grab " +
                               png("fourier_panel") +
                               "\n"
                               "press &OK\n"
                               "wait-idle 300000\n"
                               "wait \"FOURIER MAP Status\"\n"
                               "grab " +
                               png("fourier_status") +
                               "\n"
                               "press &Close\n"
                               "exit 0\n"),
            0)
      << output_;
  ASSERT_TRUE(fs::exists(project_ / "four001.mpf")) << output_;  // waits for the solution's atoms (solver)

  // CONTOUR after a restart: the session remembers no map, the newest of the folder is shown.
  ASSERT_EQ(run("contour", kMain +
                               "menu Maps > CONTOUR\n"
                               "wait \"CONTOUR - Graphical Display of Fourier Map for sucrose\"\n"
                               "pause 500\n"
                               "grab " +
                               png("contour") +
                               "\n"
                               "close\n"
                               "wait-idle\n"
                               "exit 0\n"),
            0)
      << output_;
  EXPECT_EQ(output_.find("which is missing"), std::string::npos) << output_;
  EXPECT_GT(fs::file_size(png("contour")), 5000u);

  // GEOM: every bond between non-hydrogen atoms of the solution near the published one. The solution is
  // unrefined: its E-map peaks lie up to 0.03 A from the refined sites (neighbouring peaks pull each other in, so
  // C-C bonds come out short by about 0.02 A), so a bond may be off by 0.05 A, but not on average.
  ASSERT_EQ(run("geom", kMain +
                            "menu Analyse > GEOM\n"
                            "wait \"GEOM Control Panel\"\n"
                            "grab " +
                            png("geom_panel") +
                            "\n"
                            "press &OK\n"
                            "wait-idle 120000\n"
                            "exit 0\n"),
            0)
      << output_;
  ASSERT_TRUE(fs::exists(project_ / "geom.lst")) << output_;
  const auto bonds = listed_bonds(read_file(project_ / "geom.lst"));
  std::vector<double> found;
  for (const auto& [pair, length] : bonds) found.push_back(length);
  std::sort(found.begin(), found.end());
  const std::vector<double> published = published_bonds();
  ASSERT_EQ(found.size(), published.size()) << read_file(project_ / "geom.lst");  // waits for the solver's labels
  double sum_of_deviations = 0;
  for (std::size_t k = 0; k < found.size(); ++k) {
    EXPECT_NEAR(found[k], published[k], 0.05) << k;
    sum_of_deviations += std::abs(found[k] - published[k]);
  }
  EXPECT_LT(sum_of_deviations / static_cast<double>(found.size()), 0.02);

  // The crystal-data sheet as it stands, accepted once more.
  ASSERT_EQ(run("sheet", kMain +
                             "menu Model > Edit STRUCT.CIF\n"
                             "wait \"Edit STRUCT.CIF\"\n"
                             "grab " +
                             png("sheet") +
                             "\n"
                             "press &OK\n"
                             "wait-idle\n"
                             "exit 0\n"),
            0)
      << output_;
  EXPECT_NE(output_.find("New struct.cif file written"), std::string::npos) << output_;
  EXPECT_EQ(cif_value(structcif, "_diffrn_ambient_temperature").value_or(""), "100(2)");

  // The refinement's CIF, as SHELXL writes it beside the project (the published one), then ARCHIVE with
  // struct.cif as the secondary CIF.
  fs::copy_file(orvex_test::structure_file("sucrose", "cif"), project_ / "sucrose.cif");
  ASSERT_EQ(run("archive", kMain +
                               "menu Publish > Create CIF > ARCHIVE\n"
                               "wait \"CIF ARCHIVE Control Panel\"\n"
                               "grab " +
                               png("archive_panel") +
                               "\n"
                               "press &OK\n"
                               "wait \"Select Secondary CIFs\"\n"
                               "select 1 1\n"
                               "press &OK\n"
                               "wait \"Absolute Configuration\"\n"
                               "press &OK\n"
                               "wait-idle\n"
                               "exit 0\n"),
            0)
      << output_;
  const fs::path archive = project_ / "archive.cif";
  ASSERT_TRUE(fs::exists(archive)) << output_;

  // IUCr validation of the archive CIF, with the core dictionary of the data files.
  ASSERT_EQ(run("validate", kMain + "menu Publish > Validate CIF > IUCr Validate\n"
                                    "wait \"Select CIF File\"\n"
                                    "select 1 1\n"
                                    "press &OK\n"
                                    "wait-idle 120000\n"
                                    "exit 0\n"),
            0)
      << output_;
  // The core dictionary of the data files is there and loads.
  EXPECT_NE(output_.find(">> Dictionary cif_core.dic checked"), std::string::npos) << output_;
  const std::string listing = read_file(project_ / "iucrval.lst");
  ASSERT_FALSE(listing.empty()) << output_;
  // No A alert from a value the sheet made up: none on the temperatures (the measured 100 K), and an item
  // that is missing is one that nobody knows, "?" in the archive and in the sheet's STRUCT.CIF alike.
  const std::regex missing(R"(ALERT A - Mandatory item missing: (\S+))");
  for (const std::string& line : lines_of(listing)) {
    if (line.find("ALERT A") == std::string::npos) continue;
    EXPECT_EQ(line.find("temperature"), std::string::npos) << line;
    std::smatch m;
    if (!std::regex_search(line, m, missing)) continue;
    const std::string item = m[1];
    const auto in_archive = cif_value(archive, item);
    EXPECT_TRUE(!in_archive || *in_archive == "?") << line << ": " << in_archive.value_or("");
    const auto in_sheet = cif_value(structcif, item);
    EXPECT_TRUE(!in_sheet || *in_sheet == "?") << line << ": " << in_sheet.value_or("");
  }
  EXPECT_EQ(cif_value(archive, "_cell_measurement_temperature").value_or(""), "100(2)");
}

}  // namespace
