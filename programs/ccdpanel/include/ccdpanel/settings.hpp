// The panel's one settings and state record: every parameter of the three jobs it drives (KappaCCD
// CIF import, Denzo conversion, UNIMERGE merging), the cell and orientation, and the run state.
// Start values are those of a panel that finds no saved state.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "xtalmath/unit_cell.hpp"

namespace ccdpanel {

// Column by column, element (i, j) at [(j - 1) * 3 + i - 1], as the instrument files hold them.
using xtalmath::Mat3;

// The record's cell before one is known: zeros, which every writer refuses ("no cell").
inline const xtalmath::UnitCell no_cell{0, 0, 0, 0, 0, 0};

// a*, b*, c* (1/angstrom) and the cosines of the reciprocal angles.
struct ReciprocalCell {
  double a = 0, b = 0, c = 0;
  double cos_alpha = 0, cos_beta = 0, cos_gamma = 0;
};

enum class Program { none, import, conversion, merging };

// Stored in this order; the page shows them in another.
enum class InputSource { conversion, kappaccd_cif, user_file, evalccd, gaussian, concatenated, unmerged };

enum class Equivalents { laue, crystal };
enum class BatchNumbering { scan_set, frame, single };
enum class Weights { unit, experimental };
enum class DownWeighting { none, normal_probability, tukey };
enum class ReflectionListing { none, discordant, axial, zonal };
enum class AzimuthPlots { none, principal, also_110, also_111 };

inline constexpr int point_group_count = 44;
inline constexpr int limiting_condition_count = 38;
inline constexpr int max_scan_sets = 100;
inline constexpr int max_exclusions = 100;
inline constexpr int result_list_lines = 100;

struct ConversionParameters {
  bool invert_indices = false;
  bool direction_cosines = true;
  bool allow_reorientation = true;
  bool sum_partials = true;
  BatchNumbering batch_numbering = BatchNumbering::scan_set;
  int batch_number = 1;
  double stl_min = 0.0;
  double stl_max = 10.0;
  double max_chisq = 10.0;
  double max_incidence_cos = 0.7;
};

struct ScanSet {
  std::string name;  // 7 characters, "s01f###"
  bool selected = true;
};

// Values UNIMERGE takes but the panel has no control for; kept and passed on as read.
struct HiddenUnimergeValues {
  std::array<int, 2> scale{0, 0};
  int absorption = 8;
  std::array<double, 6> absorption_doubles{3.0, 1.0e10, 0.0, 9.0, 0.5, 1.5};
  int absorption_flag = 0;
  int output = 0;
};

struct UnimergeParameters {
  InputSource source = InputSource::conversion;
  int point_group = 1;  // 1-44
  double instability = 0.01;
  bool gaussian_correction = false;
  bool refine_scales = true;
  bool empirical_correction = true;
  bool merge_output = false;
  bool bayesian = false;
  std::array<bool, limiting_condition_count> conditions{};
  std::array<std::string, 6> condition_display{};

  // Scaling page
  int scale_factor_count = 0;
  double qmin = 3.0;
  double zmax = 4.0;
  Equivalents scale_equivalents = Equivalents::laue;

  // Emp. Absorption page
  Equivalents absorption_equivalents = Equivalents::laue;
  bool theta_correction = false;
  int max_even_order = 6;  // 0, 2, 4, 6, 8
  int max_odd_order = 3;   // 0, 1, 3, 5, 7
  double wavelength = 0.71073;
  double mu = 0.0;      // mm-1
  double radius = 0.0;  // mm
  double min_dimension = 0.0;
  double max_dimension = 0.0;
  double mu_tbar_error = 0.01;
  double ahi_weight = 1.0;
  double eigenvalue_filter = 5.0e-16;

  // Merging page
  Weights weights = Weights::experimental;
  DownWeighting down_weighting = DownWeighting::tukey;
  double tukey_zmax = 6.0;
  Equivalents merge_equivalents = Equivalents::crystal;
  double rij = 0.5;
  double sisj = 1.0e-4;
  double stl_min = 0.0;
  double stl_max = 10.0;
  bool qr_test = false;
  bool chauvenet = false;
  std::array<double, 6> rejection{1.0, 4.0, 0.05, 0.0, 0.0, 1.0};  // Q, R, C1, C2, C3, C4

  // Output page
  double discordant_rmsd = 4.0;
  double outlier_deviation = 4.0;
  double table_threshold = 3.0;
  ReflectionListing listing = ReflectionListing::discordant;
  int list_every = 0;
  bool display_plots = false;
  AzimuthPlots azimuth = AzimuthPlots::principal;
  bool remove_unmerged_on_exit = false;
  bool remove_extraneous_on_exit = false;

  HiddenUnimergeValues hidden;
};

// A reflection the user or the rejection cycle keeps out of the next merge.
struct Exclusion {
  int record = 0;
  int h = 0, k = 0, l = 0;
  friend bool operator==(const Exclusion&, const Exclusion&) = default;
};

struct ResultLine {
  std::string text;  // 80 characters
  bool ticked = false;
};

struct ResultList {
  std::vector<ResultLine> lines;  // at most 100
  int total = 0;                  // accepted records of the file, not limited to 100
  std::string summary;
};

enum class ResultKind { outliers, discordant, rejected, missing };

struct ResultLists {
  std::array<ResultList, 4> lists;
  ResultList& operator[](ResultKind k) { return lists[static_cast<std::size_t>(k)]; }
  const ResultList& operator[](ResultKind k) const { return lists[static_cast<std::size_t>(k)]; }
};

struct RunState {
  int current_page = 0;  // 1-8 once a page was shown
  bool framesrv_started = false;
  bool run_from_file = false;
  bool auto_reject_enabled = false;
  int rejection_cycle = 0;
  bool warning_sound = true;
};

struct CcdPanelSettings {
  std::string compound_id = std::string(8, ' ');
  std::string job_title;  // compound ID, blank-padded to 255 when written
  Program program = Program::conversion;

  std::string denzo_folder;
  std::vector<ScanSet> scan_sets;
  std::string conversion_shelx_output = "framesrv.sad";
  std::string conversion_output = "framesrv_hkl.unimerge";
  std::string unimerge_file = "framesrv_hkl.unimerge";
  std::string user_file;
  std::string run_input;
  std::string unimerge_listing = "unimerge.out";
  std::string system_folder;

  xtalmath::UnitCell cell = no_cell;
  Mat3 ub{};
  Mat3 u{};
  Mat3 b{};
  ReciprocalCell reciprocal;
  double kappa_support_angle = 50.0;

  ConversionParameters conversion;
  UnimergeParameters unimerge;
  std::vector<Exclusion> exclusions;
  ResultLists results;
  RunState run;
};

// The record of a panel started with this command-line argument: the first 8 characters are the
// compound ID (shorter ones blank-padded), which also starts the job title.
CcdPanelSettings initial_settings(std::string_view argument);

// "Compound ID : " and the 8-character ID.
std::string identity_line(const CcdPanelSettings& s);

// The limiting conditions are orvex::absence_condition_labels, in the order of their flags.

// Point group texts as the page lists them, and as unimerge.dat and fwpost.dat carry them (41 and 44
// differ: "M-3" is written "M3").
const std::array<const char*, point_group_count>& point_group_labels();
const std::array<const char*, point_group_count>& point_group_file_texts();

// The reflection file UNIMERGE reads for a source; for the user's file the "Unimerge file :" name.
std::string source_file_name(InputSource source, const CcdPanelSettings& s);

}  // namespace ccdpanel
