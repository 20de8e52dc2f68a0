// A DIFABS run on the reflection records of a refined model (h, k, l, Fc^2, Fo^2, sigma(Fo^2) from the
// LIST 4 structure-factor file): the beams of every reflection from the CAD4 orientation matrix, the
// least-squares cycles of the absorption surface, the corrected reflections and the transmission range.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orvex/absorption/difabs_fit.hpp"
#include "xtalmath/unit_cell.hpp"

namespace orvex {

struct NcfRecord {
  int h = 0, k = 0, l = 0;
  double fc2 = 0, fo2 = 0, sigma = 0;
};

struct DifabsSettings {
  xtalmath::Mat3 ub{};  // column by column; UB h is the scattering vector in the phi-axis frame
  double wavelength = 0.71073;
  double mu_r = 0;      // the panel's mu (mm-1) times its crystal size (mm)
  double model_mu = 0;  // the model's coefficient, cm-1 (0 when unknown)
  // The crystal's size as struct.cif gives it (max, mid, min in mm); 0 where it gives none.
  std::array<double, 3> crystal{};
  bool theta = true;  // the theta dependence
  int cycles = 5;     // as the panel shows it
};

struct DifabsCorrected {
  int h = 0, k = 0, l = 0;
  double intensity = 0, sigma = 0;  // (A Fo)^2 and 2 (A Fo)(A sigma(Fo))
};

// The extremes of the correction factor with the paths that set them (degrees).
struct DifabsExtreme {
  double a = 0;
  DifabsPaths paths;
};

// One least-squares cycle: the agreement it started from and the shifts it applied (one per parameter).
struct DifabsCycle {
  DifabsResiduals residuals;
  std::vector<double> shifts;
};

struct DifabsResult {
  long input = 0, rejected_signal = 0, rejected_fc_signal = 0, rejected_fc_twice = 0;
  DifabsResiduals before, after;
  DifabsCoefficients coefficients{};
  std::vector<DifabsCycle> cycles;         // the first starts from A = 1
  std::vector<DifabsCorrected> corrected;  // every input reflection, in input order
  DifabsExtreme smallest{100, {}}, largest{-100, {}};
  double mean = 0;
  // The same for the observed reflections (Fo > 2 sigma(Fo)).
  long observed = 0;
  DifabsExtreme smallest_observed{100, {}}, largest_observed{-100, {}};
  double mean_observed = 0;
  double theta_max = 0, mu_min = 100, mu_max = -100;  // degrees; mu of the primary path
  std::array<long, 16> octants{};                     // primary then secondary path, quadrants of phi; +mu then -mu
  std::string pass_lines, applied_lines;              // the sampled reflections of the pass and of the application
  double t_min = 0, t_max = 0;
  double mu = 0;               // mm-1, the model's
  double path_difference = 0;  // mm; 0 without mu
};

// What a run writes before its reflection pass. The listing: the banner, the warning when the matrix does
// not fit the model's cell, the model's cell, the theta note, and the orientation matrix (rows of UB) with
// the cell it describes. The output window: the banner, the model's cell and the matrix's cell.
struct DifabsOpening {
  std::string listing, window;
};
DifabsOpening difabs_opening(const xtalmath::UnitCell& model, const xtalmath::Mat3& ub, bool consistent, bool theta);

DifabsResult run_difabs(const std::vector<NcfRecord>& records, const DifabsSettings& settings);

// The LIST 4 records of a structure-factor file (the .ncf of DIFABS, the .fcf of XABS2), read as every
// reflection file is (read_list4_records: what is passed over or left out is told to the user); with
// `to_end_record` the reflections end before 0 0 0. Nothing when the file cannot be opened, or when it is of
// another layout or stops being readable (`refusal` then says why).
std::optional<std::vector<NcfRecord>> read_ncf_records(const std::filesystem::path& file, bool to_end_record,
                                                       std::string* refusal = nullptr);

// The CAD4 orientation-matrix file (.omx): an optional wavelength line (then exactly four lines) and UB row by
// row, into `ub` column by column. False when nine numbers are not there or they make a singular matrix.
bool read_difabs_orientation(const std::filesystem::path& file, double& wavelength, xtalmath::Mat3& ub);

// The listing of a run as difabs.lst and the output window show it, from the column heads of the reflection
// pass on: the sampled reflections, the rejections, theta and elevation ranges and path octants, each
// cycle's residuals and coefficient shifts, the sampled corrected reflections, the residuals after
// correction, the extremes and means of the correction, the transmission range, mu and the path
// difference, the coefficients, and the absorption surface with the theta curve.
std::string difabs_summary(const DifabsResult& result, const DifabsSettings& settings);

// The tables of the absorption surface (P S at 10-degree azimuths and 5-degree elevations between mu_min and
// mu_max, degrees) and, with the theta dependence, the theta curve up to theta_max.
std::string difabs_surface(const DifabsCoefficients& c, double wavelength, double mu_min, double mu_max,
                           double theta_max, bool theta);

// difabs.cif.
std::string difabs_cif_text(std::string_view structure_name, double mu, double mu_r, double t_max, double t_min);

}  // namespace orvex
