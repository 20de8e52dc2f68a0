// PSI-SCANS: the semi-empirical absorption correction of serial-diffractometer data from psi scans.
// A few strong reflections near chi = 90 degrees are measured through a full turn of psi; each scan,
// put on a regular grid of the Eulerian phi, is an experimental transmission curve. The curves are
// symmetrised, averaged and normalised into one transmission function of phi, and every reflection is
// divided by the mean of that function at phi +- theta cos(chi) (times a spherical theta correction).
//
// All routines work on one PsiScanState (the program's PSI_SCAN_STATE unless a caller passes another);
// the psi-scan window of the windows library drives them. Arrays keep the 1-based numbering of sets and
// grid points that the listing and summary show.
#pragma once

#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "orvex/reflections/sort_merge.hpp"
#include "xtalmath/unit_cell.hpp"

namespace orvex {

inline constexpr int psi_max_sets = 9;
inline constexpr int psi_max_points = 100;    // points of one scan, and of the transmission function
inline constexpr int psi_max_applied = 5000;  // corrections kept for the graph
inline constexpr int psi_summary_lines = 30;

struct PsiScanState {
  // The extracted scans (psi_hkl.psi) as lines, and the listing psi_scan.lst.
  std::filesystem::path psi_file;
  std::vector<std::string> psi_lines;
  std::ofstream listing;

  int scan_step = 0;  // degrees
  int points_per_scan = 73;
  int measured_sets = 9;
  int grid_count = 0;
  int accepted_sets = 0;
  int passes = 0;
  std::array<std::array<int, 3>, psi_max_sets + 1> set_hkl{};  // 1..9
  std::array<int, 11> omit{};                                  // 1..10
  using Table = std::array<std::array<double, 102>, 11>;       // [set 1..10][grid point 1..101]
  Table curve{}, raw_curve{}, normalised{};
  double small = 1e-20;
  int half_count = 0, average_column = 0;
  std::array<double, 11> curve_max{};
  std::array<double, 101> transmission{};  // 1..grid count
  std::array<double, 1025> working{};      // 1..1024

  // Crystal, instrument and correction parameters.
  xtalmath::UnitCell cell;
  xtalmath::Mat3 ub{1, 0, 0, 0, 1, 0, 0, 0, 1};
  int matrix_read = 0;
  double wavelength = 0.71073;
  double mu = 0;  // mm-1
  double r = 0;   // crystal semi-dimension, mm
  // The crystal's size as struct.cif gives it (max, mid, min in mm); 0 where it gives none.
  std::array<double, 3> crystal{};
  int fourier_window = 0;
  int weight_anisotropic = 0, weight_intensity = 0, weight_angle = 0;
  int weighted = 0;
  int theta_correction = 1;
  double t_max = 1e-20, t_min = 1e20;
  double theta_factor_max = -1e20, theta_factor_min = 1e20;
  MergeSymmetry symmetry;  // the model's, for R(merge)

  // Display state of the window.
  int no_data = 1, show_points = 1, show_curve = 1, show_grid = 1, corrections_available = 0;
  int graph = 1, current_set = 1, reverse_video = 0, full_listing = 0, keep_extracted = 1;
  int width = 0, height = 0;

  std::string status, theta_text = "yes", weighting_text = "no ";
  std::array<std::string, 3> info{};
  // 1..30; the lines of what a reading said (2: the psi file, 28: the reflection file) may hold several
  // lines, parted by '\n'.
  std::array<std::string, psi_summary_lines + 1> summary{};

  // Graph data.
  std::array<double, psi_max_points + 1> plot_x{}, plot_y{};
  std::array<double, psi_max_points + 1> corrected_angles{};
  std::array<std::array<double, psi_max_points + 1>, psi_max_sets + 1> corrected_measured{}, corrected_values{};
  std::vector<double> applied_phi, applied_factor;  // at most psi_max_applied
  int applied_count = 0;

  // Results of the last correction.
  double factor_max = -1e20, factor_min = 1e20, factor_mean = 0;
  double theta_factor_mean = 0, absolute_transmission = 1;
  double r_before = 0, r_after = 0;
  long reflections = 0, negative = 0, angle_errors = 0, unreadable = 0;

  // The window's hooks: a changed status line, and a pause (OVXSLEEP when not set).
  std::function<void()> status_changed;
  std::function<void(double seconds)> pause;
};

extern PsiScanState PSI_SCAN_STATE;

// PSI_CLEAR: arrays and numbers back to zero (texts and hooks stay).
void PSI_CLEAR(PsiScanState& s = PSI_SCAN_STATE);
// PSI_CELL: the cell of the model.
void PSI_CELL(const xtalmath::UnitCell& cell, PsiScanState& s = PSI_SCAN_STATE);
// PSI_INIT: reads the psi file, opens the listing (replaced) with its banner, sets the start values;
// mu in mm-1, r in mm. False (with the reason in s.status) when a file cannot be opened.
bool PSI_INIT(const std::filesystem::path& psi_file, const std::filesystem::path& listing, double wavelength, double mu,
              double r, PsiScanState& s = PSI_SCAN_STATE);
// PSI_RDOM: the orientation matrix from line 1.
void PSI_RDOM(PsiScanState& s = PSI_SCAN_STATE);
// PSI_CHECK: 1 when the file is unusable (after its message), else 0. The scan points run to the end
// record 0 0 0 (or the end of the file); a line that is no point is named in the listing and to the user,
// counted in the summary and left out, here and wherever the points are read; a blank line is passed over
// and noted alike; a file of another layout is refused with its reader's words.
int PSI_CHECK(PsiScanState& s = PSI_SCAN_STATE);
// PSI_PROCESS: the curves from the file, then the transmission function.
void PSI_PROCESS(PsiScanState& s = PSI_SCAN_STATE);
void PSI_SORT(int n, std::span<int> phi, std::span<double> intensity, std::span<double> companion);
void PSI_TRFUNC(PsiScanState& s = PSI_SCAN_STATE);
// PSI_FTSM: y[1..n] smoothed in place with window pts; returns the message ("" on success).
std::string PSI_FTSM(std::span<double> y, int n, double pts);
void REALFT(std::span<double> data, int n, int isign);
void FOUR1(std::span<double> data, int nn, int isign);
void PSI_NORM(double& angle);
double PSI_CORF(double phi, double theta, double chi, int set, PsiScanState& s = PSI_SCAN_STATE);
double PSI_CORF1(int h, int k, int l, double f2, double phi, double theta, double chi,
                 PsiScanState& s = PSI_SCAN_STATE);
double WPSI1(int set, const std::array<int, 3>& hkl, const PsiScanState& s = PSI_SCAN_STATE);
double WPSI2(int set, double f2, const PsiScanState& s = PSI_SCAN_STATE);
double WPSI3(int set, const std::array<int, 3>& hkl, const PsiScanState& s = PSI_SCAN_STATE);

// PSI_APPLY: `input` corrected up to its end record into `output` (psi_scan.hkl, written whole with the
// input's line ends, what follows the end record copied after the output's own byte for byte) and `cif`
// (psi_scan.cif) written; returns the error flag (1 after a failure the window reports). Every reflection
// read is written: one whose setting angles cannot be computed keeps its intensity (and is listed), a
// record that cannot be used is named (listing), counted (summary) and left out rather than ending the
// data, and a blank line is passed over and noted (listing and summary). Nothing is written when the input
// holds no reflection, nor for a file of another layout (refused with its reader's words).
int PSI_APPLY(const std::filesystem::path& input, const std::filesystem::path& output, const std::filesystem::path& cif,
              std::string_view structure_name, PsiScanState& s = PSI_SCAN_STATE);
// PSI_CIF's text.
std::string psi_scan_cif_text(std::string_view structure_name, const PsiScanState& s = PSI_SCAN_STATE);
// CALCCORRPSISCAN: measured and corrected intensities of every psi-scan point.
void CALCCORRPSISCAN(PsiScanState& s = PSI_SCAN_STATE);

// R(merge) on F of a reflection file under the symmetry (STMERGE's figures): fraction, unique
// reflections, observations and groups of equivalents.
struct MergeFigures {
  double r = 0;
  long reflections = 0, observations = 0, equivalents = 0;
};
MergeFigures merge_figures(const MergeSymmetry& symmetry, const std::filesystem::path& file);

// The box of a psi-scan job that finds no data, as OVXINFOMESSAGE shows it: "No psi-scan data found", the files
// it reads the scans from (psi.dat, or the project's .psi file `project_psi`, blank when it names none) and the
// folder in which neither is.
std::string no_psi_scan_data_text(std::string_view project_psi);

}  // namespace orvex
