// Raster3D for real on sucrose: the scene (a PDB file with the published atoms and their displacement
// ellipsoids, made here from the CIF with gemmi, as ellview leaves raster3d.dat) turned into a picture by
// the panel's "Run Raster3D" through rastep and render, the picture shown by the configured viewer (the
// stand-in that records its arguments). With ORVEX_KEEP_PNG set the window and the picture are kept for a
// person to look at.
#include "panel.hpp"

#include <QImage>
#include <gemmi/cif.hpp>
#include <gemmi/numb.hpp>
#include <gemmi/unitcell.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <thread>

#include "gui/driver.hpp"
#include "orvex_test/scoped_env.hpp"
#include "orvex_test/temp_folder.hpp"
#include "orvex_test/test_data.hpp"

namespace renderpanel {
namespace {

namespace fs = std::filesystem;

// The asymmetric unit in Cartesian coordinates with Uij turned Cartesian (U = A N Ufrac N A^T).
std::string sucrose_pdb() {
  gemmi::cif::Document doc = gemmi::cif::read_file(orvex_test::structure_file("sucrose", "cif").string());
  gemmi::cif::Block& b = doc.blocks.at(0);
  const auto num = [&](const char* tag) { return gemmi::cif::as_number(*b.find_value(tag)); };
  const gemmi::UnitCell cell(num("_cell_length_a"), num("_cell_length_b"), num("_cell_length_c"),
                             num("_cell_angle_alpha"), num("_cell_angle_beta"), num("_cell_angle_gamma"));
  std::map<std::string, std::array<double, 6>> aniso;
  for (auto row : b.find("_atom_site_aniso_", {"label", "U_11", "U_22", "U_33", "U_12", "U_13", "U_23"}))
    aniso[row.str(0)] = {gemmi::cif::as_number(row[1]), gemmi::cif::as_number(row[2]), gemmi::cif::as_number(row[3]),
                         gemmi::cif::as_number(row[4]), gemmi::cif::as_number(row[5]), gemmi::cif::as_number(row[6])};
  std::string out;
  char line[100];
  std::snprintf(line, sizeof line, "CRYST1%9.3f%9.3f%9.3f%7.2f%7.2f%7.2f P 1 21 1\n", cell.a, cell.b, cell.c,
                cell.alpha, cell.beta, cell.gamma);
  out += line;
  int serial = 0;
  const double n[3] = {cell.ar, cell.br, cell.cr};
  for (auto row : b.find("_atom_site_", {"label", "type_symbol", "fract_x", "fract_y", "fract_z", "U_iso_or_equiv"})) {
    const gemmi::Position p = cell.orthogonalize(
        gemmi::Fractional(gemmi::cif::as_number(row[2]), gemmi::cif::as_number(row[3]), gemmi::cif::as_number(row[4])));
    const std::string label = row.str(0), el = row.str(1);
    std::snprintf(line, sizeof line, "HETATM%5d %-4s SUC A   1    %8.3f%8.3f%8.3f%6.2f%6.2f          %2s\n", ++serial,
                  label.c_str(), p.x, p.y, p.z, 1.0, 8 * 9.8696 * gemmi::cif::as_number(row[5]), el.c_str());
    out += line;
    const auto found = aniso.find(label);
    if (found == aniso.end()) continue;
    const auto& f = found->second;
    const double uf[3][3] = {{f[0], f[3], f[4]}, {f[3], f[1], f[5]}, {f[4], f[5], f[2]}};
    double u[3][3] = {};
    const auto& a = cell.orth.mat;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j)
        for (int k = 0; k < 3; ++k)
          for (int l = 0; l < 3; ++l) u[i][j] += a[i][k] * n[k] * uf[k][l] * n[l] * a[j][l];
    std::snprintf(line, sizeof line, "ANISOU%5d %-4s SUC A   1 %7d%7d%7d%7d%7d%7d      %2s\n", serial, label.c_str(),
                  int(u[0][0] * 1e4), int(u[1][1] * 1e4), int(u[2][2] * 1e4), int(u[0][1] * 1e4), int(u[0][2] * 1e4),
                  int(u[1][2] * 1e4), el.c_str());
    out += line;
  }
  return out + "END\n";
}

class SucrosePicture : public ::testing::Test {
 protected:
  void SetUp() override {
    old_ = fs::current_path();
    fs::create_directories(folder_ / "home");
    fs::create_directories(folder_ / "bin");
    std::ofstream(folder_ / "raster3d.dat") << sucrose_pdb();
    fs::current_path(folder_.path());
    gui::driver().clear();
    gui::driver().set_timeout(60000);
  }
  void TearDown() override {
    fs::current_path(old_);
    const auto errors = gui::driver().take_errors();
    EXPECT_TRUE(errors.empty()) << errors.front();
  }
  void settings(const std::string& viewer) {
    std::ofstream(folder_ / "home" / "orvex.ini")
        << "[Directories]\nForeignProgDirectory=" << (folder_ / "bin").string()
        << "\n[Executables]\nSysExec(10)=" << viewer << "\n";
  }
  orvex_test::TempFolder folder_;
  fs::path old_;
};

TEST_F(SucrosePicture, RasterThreeDDrawsTheMolecule) {
  fs::create_symlink(RENDERPANEL_VIEWER_STANDIN, folder_ / "bin" / "viewer");
  settings((folder_ / "bin" / "viewer").string());
  orvex_test::ScopedEnv home("ORVEXDIR", (folder_ / "home").string());
  const char* keep = std::getenv("ORVEX_KEEP_PNG");
  gui::driver().wait_for("Raster3D Control Panel").expect_unclipped();
  if (keep) gui::driver().grab(std::string(keep) + "_renderpanel.png");
  gui::driver().press("&Run Raster3D from GUI").press("&Exit");
  EXPECT_EQ(MAIN(), 0);

  ASSERT_TRUE(fs::exists(folder_ / "raster3d.png"));
  if (keep)
    fs::copy_file(folder_ / "raster3d.png", std::string(keep) + "_sucrose_raster3d.png",
                  fs::copy_options::overwrite_existing);
  const QImage picture(QString::fromStdString((folder_ / "raster3d.png").string()));
  ASSERT_FALSE(picture.isNull());
  // The default image: 80 x 64 tiles of 8 x 8 pixels.
  EXPECT_EQ(picture.width(), 640);
  EXPECT_EQ(picture.height(), 512);
  // Not blank: the molecule covers a good part of the white ground, in many shades.
  std::set<QRgb> colours;
  int drawn = 0;
  for (int y = 0; y < picture.height(); y += 2)
    for (int x = 0; x < picture.width(); x += 2) {
      const QRgb c = picture.pixel(x, y);
      colours.insert(c);
      drawn += c != picture.pixel(0, 0);
    }
  EXPECT_GT(colours.size(), 50u);
  EXPECT_GT(drawn, 640 * 512 / 4 / 20);
  // The scratch files go when the panel closes; the scene and the picture stay.
  EXPECT_FALSE(fs::exists(folder_ / "raster3d.par"));
  EXPECT_FALSE(fs::exists(folder_ / "render.lst"));
  EXPECT_TRUE(fs::exists(folder_ / "raster3d.r3d"));
  for (int i = 0; i < 100 && !fs::exists(folder_ / "viewer-args.txt"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::ifstream args(folder_ / "viewer-args.txt");
  const std::string recorded{std::istreambuf_iterator<char>(args), {}};
  EXPECT_NE(recorded.find("\n12:raster3d.png\n"), std::string::npos) << recorded;
}

}  // namespace
}  // namespace renderpanel
