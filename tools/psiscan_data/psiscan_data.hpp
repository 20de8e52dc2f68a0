// Psi-scan data of a plate crystal with a known transmission, made from a published structure's
// reflections. The crystal sits on a four-circle diffractometer with its c* axis along the phi axis, so
// that the reflections 0 0 l lie at chi = 90 degrees. The transmission of every measurement is the
// Gaussian integral of exp(-mu (l_in + l_out)) over the plate, with the beams of the bisecting setting
// (turned by psi about the scattering vector) in the crystal's frame.
//
// Frames: the crystal (phi-axis) frame holds the scattering vector UB h. The setting angles are those of
// the diffractometer's angle routine (ANGLE1): phi about z, then chi about x, then omega - theta about z
// bring the scattering vector onto the laboratory +y axis; the beams run in the laboratory x,y plane,
// incident -sin(theta) y + cos(theta) x, diffracted sin(theta) y + cos(theta) x.
#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "import_files.hpp"
#include "xtalmath/unit_cell.hpp"

namespace psiscan_data {

// A rectangular plate centred at the origin of the crystal frame, half-extents in mm along x, y, z
// (z the phi axis); its thin direction along x, so that the path lengths change as phi turns.
struct Plate {
  std::array<double, 3> half{0.025, 0.20, 0.15};
  double mu = 1.0;  // mm-1
  int points = 10;  // Gauss-Legendre points along each edge
};

// Transmission of the plate for an incident and a diffracted beam direction (unit vectors, crystal frame).
double plate_transmission(const Plate& plate, const xtalmath::Vec3& incident, const xtalmath::Vec3& diffracted);

// The beams of reflection h at psi in the crystal frame; false outside the limiting sphere.
bool beams(const xtalmath::Mat3& ub, double wavelength, int h, int k, int l, double psi, xtalmath::Vec3& incident,
           xtalmath::Vec3& diffracted);

struct KnownReflection {
  int h = 0, k = 0, l = 0;
  double transmission = 0;
};

struct Options {
  Plate plate;
  int sets = 3;                                      // psi scans, of the strongest reflections near chi = 90
  int step = 10;                                     // degrees of psi between points
  double min_chi = 80;                               // degrees
  double min_sin_theta = 0.08, max_sin_theta = 0.2;  // the band of the psi-scan reflections
  double rotation = 23;                              // degrees about the phi axis
  std::size_t max_reflections = 0;                   // of the published .hkl in the reflection file, 0 = all
};

struct PsiScanData {
  xtalmath::Mat3 ub{};  // column by column
  double wavelength = 0.71073;
  xtalmath::UnitCell cell;
  std::string psi_file;                                // psi_hkl.psi
  std::string hkl_file;                                // the reflections with the plate's absorption, SHELX HKLF 4
  std::vector<KnownReflection> known;                  // one per record of hkl_file, in order
  std::vector<std::array<int, 3>> scans;               // indices of the psi scans
  std::vector<std::vector<double>> scan_transmission;  // per scan and psi point
};

// Throws std::runtime_error when the structure's files cannot be read or too few reflections lie near chi 90.
PsiScanData make_psi_scan_data(const std::filesystem::path& cif, const std::filesystem::path& hkl,
                               const Options& options = {});

// CAD4 data files for the RUDOD ODUZUV correction, absorbed by the plate: psi.dat holds, at psi = 0, every
// Laue 2/m equivalent of the strongest low-angle reflections (the parents the correction fits its model
// to); main.dat the structure's lowest-angle reflections, the main data set. No counting noise, no decay.
struct CamelOptions {
  Plate plate{{0.05, 0.20, 0.15}, 2.0, 8};
  int parents = 30;
  std::size_t main_reflections = 300;
};

struct CamelKnown {
  int h = 0, k = 0, l = 0;
  double intensity = 0;     // what the reduction gives without absorption
  double transmission = 0;  // of the plate in the measurement's setting
};

struct CamelData {
  std::string psi_dat, main_dat;
  std::vector<CamelKnown> main_known;                 // the measurements of main.dat that are not standards, in order
  double transmission_min = 1, transmission_max = 0;  // over main_known
};

// Throws std::runtime_error when the structure's files cannot be read.
CamelData make_camel_data(const std::filesystem::path& cif, const std::filesystem::path& hkl,
                          const CamelOptions& options = {});

}  // namespace psiscan_data
