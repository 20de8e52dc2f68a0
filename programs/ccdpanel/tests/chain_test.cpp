// The CCD chain with the suite's real programs: the panel, driven headless, starts the conversion server
// from the programs folder and hears its reports; then faceprep and gaussian correct the converted file
// for absorption by a crystal whose transmissions the test works out on its own. Only UNIMERGE, not ours,
// is the suite's stand-in.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "denzo_data.hpp"
#include "gui/app.hpp"
#include "gui/driver.hpp"
#include "gui/messaging.hpp"
#include "gui/winio.hpp"
#include "orvex/core/project_state.hpp"
#include "orvex_test/scoped_env.hpp"
#include "orvex_test/temp_folder.hpp"
#include "orvex_test/test_data.hpp"
#include "windows/panel_window.hpp"

// Qt last: its keyword macros would clash with names in the headers above.
#include <QApplication>
#include <QTabWidget>
#include <QWidget>

namespace ccdpanel {
namespace {

namespace fs = std::filesystem;

void show_page(int index) {
  gui::driver().call([index] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->windowTitle() == "CCD Data Processing")
        if (auto* tabs = w->findChild<QTabWidget*>()) tabs->setCurrentIndex(index);
  });
}

bool panel_visible() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible() && w->windowTitle() == "CCD Data Processing") return true;
  return false;
}

// Waits up to `seconds` for a file to hold the text.
bool file_shows(const fs::path& file, const std::string& text, int seconds = 20) {
  for (int i = 0; i < seconds * 20; ++i) {
    if (orvex_test::read_file(file).find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

void keep_png(const orvex_test::TempFolder& dir, const std::string& name) {
  if (const char* keep = std::getenv("ORVEX_KEEP_PNG"))
    if (fs::exists(dir / name)) fs::copy_file(dir / name, fs::path(keep) / name, fs::copy_options::overwrite_existing);
}

struct Line {
  std::array<int, 3> hkl{};
  double f2 = 0, sigma = 0;
  int batch = 0;
};

// The UNIMERGE reflection layout: 3I5, 2F10, I5, then the direction cosines.
std::vector<Line> read_unimerge(const fs::path& file) {
  std::vector<Line> out;
  std::istringstream in(orvex_test::read_file(file));
  std::string l;
  while (std::getline(in, l)) {
    if (l.size() < 40) continue;
    Line r;
    for (int i = 0; i < 3; ++i) r.hkl[i] = std::stoi(l.substr(5 * i, 5));
    r.f2 = std::stod(l.substr(15, 10));
    r.sigma = std::stod(l.substr(25, 10));
    r.batch = std::stoi(l.substr(35, 5));
    out.push_back(r);
  }
  return out;
}

// The SADABS layout: 3I4, 2F8.
std::vector<Line> read_sad(const fs::path& file) {
  std::vector<Line> out;
  std::istringstream in(orvex_test::read_file(file));
  std::string l;
  while (std::getline(in, l)) {
    if (l.size() < 28) continue;
    Line r;
    for (int i = 0; i < 3; ++i) r.hkl[i] = std::stoi(l.substr(4 * i, 4));
    r.f2 = std::stod(l.substr(12, 8));
    r.batch = std::stoi(l.substr(28, 4));
    out.push_back(r);
  }
  return out;
}

// Transmission of a parallelepiped bounded by faces normal to a*, b*, c* at distances plus[i] and
// minus[i] (mm) from the centre. A direction's cosines with a*, b*, c* are the rates at which it moves
// the point's coordinates along the three face normals, so the path to the surface along it is the
// nearest face's remaining distance over its cosine. The same equally weighted points, given as
// fractions of each edge, along all three edges.
double parallelepiped_transmission(const std::array<double, 3>& plus, const std::array<double, 3>& minus, double mu,
                                   const std::array<double, 3>& incident, const std::array<double, 3>& diffracted,
                                   const std::vector<double>& points) {
  const auto path = [&](const std::array<double, 3>& y, const std::array<double, 3>& c) {
    double t = 1e30;
    for (int i = 0; i < 3; ++i) {
      if (c[i] > 1e-12) t = std::min(t, (plus[i] - y[i]) / c[i]);
      if (c[i] < -1e-12) t = std::min(t, (-minus[i] - y[i]) / c[i]);
    }
    return t;
  };
  double sum = 0;
  std::array<double, 3> y{};
  for (double f0 : points) {
    y[0] = -minus[0] + f0 * (plus[0] + minus[0]);
    for (double f1 : points) {
      y[1] = -minus[1] + f1 * (plus[1] + minus[1]);
      for (double f2 : points) {
        y[2] = -minus[2] + f2 * (plus[2] + minus[2]);
        sum += std::exp(-mu * (path(y, incident) + path(y, diffracted)));
      }
    }
  }
  const double n = static_cast<double>(points.size());
  return sum / (n * n * n);
}

// Midpoints of 48 equal steps: the transmission itself, to a few parts in 10^4.
std::vector<double> midpoints() {
  std::vector<double> f;
  for (int i = 0; i < 48; ++i) f.push_back((i + 0.5) / 48);
  return f;
}

// absorb.ins of the face indexing: the orientation matrix (any orientation will do: cosines are taken
// against the reciprocal axes) and the six faces.
std::string absorb_ins(const xtalmath::UnitCell& cell, const std::array<double, 3>& plus,
                       const std::array<double, 3>& minus) {
  const xtalmath::Mat3 b = denzo_data::b_matrix(cell);
  std::string text = " Sucrose plate for the chain test\nRMAT\n";
  char row[80];
  for (int i = 1; i <= 3; ++i) {
    std::snprintf(row, sizeof row, "%12.7f%12.7f%12.7f\n", xtalmath::el(b, i, 1), xtalmath::el(b, i, 2),
                  xtalmath::el(b, i, 3));
    text += row;
  }
  const char* faces[] = {"1 0 0", "0 1 0", "0 0 1"};
  for (int i = 0; i < 3; ++i) {
    std::snprintf(row, sizeof row, "FACE %s %.4f\n", faces[i], plus[i]);
    text += row;
    std::string minus_face = faces[i];
    minus_face.replace(minus_face.find('1'), 1, "-1");
    std::snprintf(row, sizeof row, "FACE %s %.4f\n", minus_face.c_str(), minus[i]);
    text += row;
  }
  return text;
}

// The first F8.5 pair after the text.
std::array<double, 2> range_after(const std::string& listing, const std::string& text) {
  const auto at = listing.find(text);
  if (at == std::string::npos) return {-1, -1};
  const std::string rest = listing.substr(at + text.size(), 16);
  return {std::stod(rest.substr(0, 8)), std::stod(rest.substr(8, 8))};
}

TEST(Chain, PanelServerFaceprepAndGaussianRunTogether) {
  const cad4_data::Source source = cad4_data::merged_source(orvex_test::structure_file("sucrose", "cif"),
                                                            orvex_test::structure_file("sucrose", "hkl"), 22.0);
  denzo_data::Options o;
  o.scans = {{"s01f", true, 0, 12, 0, 0, false}};
  const denzo_data::DenzoSet set = denzo_data::make_denzo_set(source, o);

  orvex_test::TempFolder dir("chain"), runtime("xdg"), home("home"), bin("bin");
  fs::permissions(runtime.path(), fs::perms::owner_all);
  orvex_test::ScopedEnv env("XDG_RUNTIME_DIR", runtime.path().string());
  orvex_test::ScopedEnv orvexdir("ORVEXDIR", home.path().string());
  fs::create_symlink(ORVEX_OUTSIDE_STANDIN, bin / "unimerge");
  home.write("orvex.ini", "unimergeprogram=" + (bin / "unimerge").string() + "\n");
  fs::create_directory(dir / "denzo");
  denzo_data::write_files(set, dir / "denzo");
  // A plate 0.16 x 0.30 x 0.44 mm, off-centre along a*, absorbing enough for the shape to matter.
  const std::array<double, 3> plus{0.05, 0.15, 0.22}, minus{0.11, 0.15, 0.22};
  const double mu = 1.0;  // mm-1
  dir.write("absorb.ins", absorb_ins(set.cell, plus, minus));

  // The suite's programs come from its programs folder, as installed.
  const std::string programs_before = orvex::PROJECT_STATE.programs_folder;
  orvex::PROJECT_STATE.programs_folder = std::string(CCDPANEL_PROGRAMS_FOLDER) + "/";

  gui::ensure_application();
  gui::driver().clear();
  gui::driver().set_timeout(30000);
  CcdPanelSettings s = initial_settings("sucrose");
  s.cell = set.cell;
  s.denzo_folder = (dir / "denzo").string() + "/";
  s.scan_sets = {{"s01f###", true}};
  s.unimerge.wavelength = set.wavelength;
  s.unimerge.mu = mu;
  s.unimerge.gaussian_correction = true;
  s.unimerge.merge_output = false;
  // One scan: no frame scale factors to refine; the Gaussian correction alone.
  s.unimerge.refine_scales = false;
  s.unimerge.empirical_correction = false;

  // The panel's run callbacks keep the windows alive while they wait, so the driver's next actions may
  // run inside them: the pauses let each run reach its end first.
  bool hidden_during_conversion = false, hidden_during_merge = false, back_after_conversion = false;
  gui::driver().wait_for("CCD Data Processing");
  show_page(1);
  gui::driver().press("&Run").call([&] { hidden_during_conversion = !panel_visible(); }).pause(4000);
  // The server's MAXIMIZE_WINDOW hands the panel back once the conversion has stopped.
  gui::driver().call([&] {
    for (int i = 0; i < 600 && !panel_visible(); ++i) {
      QApplication::processEvents();
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    back_after_conversion = panel_visible();
  });
  gui::driver().wait_for("CCD Data Processing");
  gui::driver().expect_unclipped().grab(dir.file("ccdpanel_after_conversion.png"));
  // The Emp. Absorption page runs the merge, Gaussian correction first.
  show_page(4);
  gui::driver().press("&Run").call([&] {
    hidden_during_merge = !panel_visible();
    file_shows(dir / "gaussian_hkl.unimerge", "\n", 30);
  });
  gui::driver().pause(1500).call([&] { file_shows(dir / "unimerge-args.txt", "sucrose"); });
  // UNIMERGE, a stand-in here, would say it stopped.
  gui::driver().call([] { gui::deliver_message("FRAMESRVGUI", "UNIMERGE_STOPPED"); });
  gui::driver().wait_for("CCD Data Processing", 10000);
  show_page(7);
  gui::driver().expect_unclipped().grab(dir.file("ccdpanel_after_merge.png"));
  gui::driver().press("&Close");
  // The panel works in its project's folder, as ccdpanel does: its server serves that folder's messages.
  const fs::path folder_before = fs::current_path();
  fs::current_path(dir.path());
  run_panel_window(s, dir.path());
  fs::current_path(folder_before);
  orvex::PROJECT_STATE.programs_folder = programs_before;
  // The server heard KILL_SERVER as the panel closed, and ended.
  bool server_gone = false;
  fs::current_path(dir.path());
  for (int i = 0; i < 50 && !server_gone; ++i) {
    server_gone = gui::send_message("FRAMESRVSERVER", " ", 200) == gui::kNoReply;
    if (!server_gone) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  fs::current_path(folder_before);
  EXPECT_TRUE(server_gone);
  const auto errors = gui::driver().take_errors();
  EXPECT_TRUE(errors.empty()) << errors.front();
  keep_png(dir, "ccdpanel_after_conversion.png");
  keep_png(dir, "ccdpanel_after_merge.png");
  EXPECT_TRUE(hidden_during_conversion);
  EXPECT_TRUE(back_after_conversion);
  EXPECT_TRUE(hidden_during_merge);

  // The conversion: every reflection back at the structure's F^2, in both output files.
  // The source lists one reflection of each set of equivalents of 2/m; the conversion writes them as
  // measured.
  std::map<std::array<int, 3>, double> f2;
  for (const auto& r : source.reflections)
    for (const std::array<int, 3>& e : {std::array<int, 3>{r.h, r.k, r.l}, std::array<int, 3>{-r.h, r.k, -r.l},
                                        std::array<int, 3>{-r.h, -r.k, -r.l}, std::array<int, 3>{r.h, -r.k, r.l}})
      f2[e] = r.f2 * set.intensity_scale;
  const std::vector<Line> converted = read_unimerge(dir / "framesrv_hkl.unimerge");
  ASSERT_EQ(static_cast<int>(converted.size()), set.counts.written);
  for (const Line& r : converted) {
    const auto it = f2.find(r.hkl);
    ASSERT_NE(it, f2.end()) << r.hkl[0] << " " << r.hkl[1] << " " << r.hkl[2];
    EXPECT_NEAR(r.f2, it->second, 0.005 * it->second) << r.hkl[0] << " " << r.hkl[1] << " " << r.hkl[2];
  }
  const std::vector<Line> sad = read_sad(dir / "framesrv.sad");
  ASSERT_EQ(sad.size(), converted.size());
  for (const Line& r : sad) {
    const auto it = f2.find(r.hkl);
    ASSERT_NE(it, f2.end()) << r.hkl[0] << " " << r.hkl[1] << " " << r.hkl[2];
    EXPECT_NEAR(r.f2, it->second, 0.005 * it->second + 0.05) << r.hkl[0] << " " << r.hkl[1] << " " << r.hkl[2];
  }
  EXPECT_FALSE(fs::exists(dir / "framesrvdir.dat"));

  // faceprep wrote the faces with the coefficient it was given.
  EXPECT_NE(dir.read("faces.def").find("ABSC    1.000\n"), std::string::npos);
  // gaussian: each reflection divided by the transmission of its own beam paths, the generator's.
  std::map<std::array<int, 3>, const denzo_data::Record*> record;
  for (const auto& r : set.records) record[r.true_index] = &r;
  const std::vector<Line> corrected = read_unimerge(dir / "gaussian_hkl.unimerge");
  ASSERT_EQ(corrected.size(), converted.size());
  double a_min = 1, a_max = 0;
  for (std::size_t i = 0; i < corrected.size(); ++i) {
    ASSERT_EQ(corrected[i].hkl, converted[i].hkl);
    const denzo_data::Record& r = *record.at(converted[i].hkl);
    const double a = parallelepiped_transmission(plus, minus, mu, r.incident, r.diffracted, midpoints());
    a_min = std::min(a_min, a);
    a_max = std::max(a_max, a);
    // gaussian integrates the plate exactly, also along its thin edge: the factor it applied is the
    // midpoint sum's to the few parts in 10^4 of the sum's own steps, beside the rounding of the F^2 it
    // read (one decimal) and wrote (two).
    const double applied = converted[i].f2 / corrected[i].f2;
    const double rounding = (0.05 + 0.005 * applied) / corrected[i].f2;
    EXPECT_NEAR(applied, a, 0.002 * a + rounding) << r.h << " " << r.k << " " << r.l;
  }
  ASSERT_LT(a_min, a_max);
  const std::array<double, 2> range =
      range_after(dir.read("gaussian.lst"), " Range of transmission factors on Fsquared = ");
  EXPECT_NEAR(range[0], a_min, 0.025 * a_min);
  EXPECT_NEAR(range[1], a_max, 0.025 * a_max);
  // The listing's range is that of the factors applied to the file.
  double applied_min = 1, applied_max = 0;
  for (std::size_t i = 0; i < corrected.size(); ++i) {
    applied_min = std::min(applied_min, converted[i].f2 / corrected[i].f2);
    applied_max = std::max(applied_max, converted[i].f2 / corrected[i].f2);
  }
  EXPECT_NEAR(range[0], applied_min, 2e-3);
  EXPECT_NEAR(range[1], applied_max, 2e-3);
  // UNIMERGE was handed the corrected file, without merging.
  ASSERT_TRUE(file_shows(dir / "unimerge-args.txt", "NOMERGE"));
  EXPECT_EQ(dir.read("unimerge-args.txt"),
            std::to_string(dir.path().string().size()) + ":" + dir.path().string() + "\n7:sucrose\n7:NOMERGE\n");
}

}  // namespace
}  // namespace ccdpanel
