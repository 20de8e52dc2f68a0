// PROFIT: the reduction of serial-diffractometer data (Siemens P4 .p4t files, Enraf-Nonius CAD4 .dat files)
// by Lehmann-Larsen profile analysis.
//
// A run reads the data file twice. The first pass keeps the strong, well measured reflections with their
// 96-step scan profiles in the scratch file "profit3.tmp"; from them come the peak borders (where sigma(I)/I
// of the growing peak region is smallest, averaged over all good profiles) and the mean profile of each
// 5-degree 2-theta division. The second pass integrates every reflection between those borders, widened for
// the K-alpha doublet, fits weak ones to the mean profile of their division, and writes the SHELX
// reflection file with the Lorentz-polarisation factor and the decay of the standards divided out.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <istream>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "orvex/reduction/cad4_file.hpp"
#include "orvex/reduction/card_wavelength.hpp"
#include "xtalmath/unit_cell.hpp"

namespace orvex::profit {

inline constexpr int profile_steps = 96;
inline constexpr int mean_profile_divisions = 30;
inline constexpr double degrees_per_radian = 57.2957764;

// One measured reflection as the readers deliver it.
struct ProfitReflection {
  int number = 0;  // sequence number in the data file; zero or negative for an intensity-control standard
  int h = 0, k = 0, l = 0;
  double two_theta = 0, omega = 0, phi = 0, chi = 0;  // Eulerian setting, degrees
  double scan_width = 0;                              // degrees; negative when measured with the attenuator
  double speed = 0;                                   // degrees per minute
  double back_left = 0, peak = 0, back_right = 0;
  double intensity = 0, sigma = 0;  // an intensity of -100000 or less marks an unusable measurement
  double time = 0;                  // hours
  std::array<int, profile_steps> counts{};
};

// Marks of the CAD4 reader on the current reflection.
enum class ReflectionFlag : std::uint8_t { normal = 0, weak = 1, attenuated = 2, forbidden = 3 };

enum class ReadStatus : std::uint8_t { read, unreadable, end };

// Where a run's messages go: the listing "profit.lst" and the job output window. A line is written after
// `blank_lines` empty lines; only its first 79 characters are kept, trailing blanks dropped.
class ProfitListing {
 public:
  void both(int blank_lines, std::string_view line);
  void screen(int blank_lines, std::string_view line);
  void listing(int blank_lines, std::string_view line);
  const std::string& listing_text() const { return listing_; }
  const std::string& screen_text() const { return screen_; }
  // Called with every line shown on the screen, as it is shown (the job window's output).
  std::function<void(const std::string&)> on_screen;

 private:
  std::string listing_, screen_;
};

// ---- Siemens P4 data file ---------------------------------------------------------------------------------

// The values of the packed numbers of a profile text (at most five letters A-Z a-z read in base 52, times
// 42, plus the value of one terminator character). Returns the number of terminators found; the values are
// filled only when that equals values.size().
std::size_t decode_packed_profile(std::string_view text, std::span<int> values);
// The packed form of a count (0 to 42 x 52^5 - 1), the inverse of the decoding.
std::string pack_count(long value);

// Reads one reflection after another from a P4 file; the stream must stay alive while the reader is used.
class P4Reader {
 public:
  explicit P4Reader(std::istream& in) : in_(in) {}
  // `unreadable` for a reflection record whose fields are not numbers or a profile without exactly 96
  // packed numbers (message() says which); `end` at the end of the data (a last reflection without a
  // following record longer than 80 characters is not delivered, as its profile may be cut).
  ReadStatus next(ProfitReflection& out);
  const std::string& message() const { return message_; }
  long line() const { return line_number_; }
  // Set when the file ends inside the profile lines of a reflection whose profile lacks numbers: the file
  // was cut short there ("at line 4711: the profile of the reflection at line 4705 is cut short").
  const std::string& cut_short() const { return cut_short_; }

 private:
  bool read_line(std::string& line);
  std::istream& in_;
  std::string pending_, profile_, message_, cut_short_;
  bool has_pending_ = false;
  long line_number_ = 0;
};

// The rows ORT1 to ORT3 of a P4 file; `rows` counts the orientation records found (3 on success).
struct P4Orientation {
  xtalmath::Mat3 ub{};
  int rows = 0;
};
P4Orientation read_p4_orientation(std::istream& in);

// ---- CAD4 data file, as PROFIT reads it -------------------------------------------------------------------

struct Cad4ProfitHeader {
  double theta_limit = 0, scan_a = 0, scan_b = 0;
  int scan_type = 0;
  int max_time = 0;  // seconds
  bool profiles_stored = true;
  double kappa_s2 = 0, kappa_ca = 0;  // sin^2 and cosine of the kappa-axis tilt
  double left_scan_range = 0;         // from the standards record, 0 when none was read
  xtalmath::Mat3 ub{};                // in PROFIT's frame: U row 2, -U row 1, U row 3
  bool has_matrix = false;
  double lambda1 = 0, lambda2 = 0, attenuator = 0;
  long orientation_line = 0;     // the line of the record that gives the wavelengths
  double slowest_scan_rate = 0;  // from the first shell record
};

// Reads PROFIT's view of a CAD4 data file: every record aligned by its right end to column 62. The
// orientation records of the header are read where they stand, as every reader of the file reads them: one
// cut short, running on past its last field or giving an attenuator factor of 0 cannot be moved into place.
class Cad4ProfitReader {
 public:
  // `name`: the file as refusals name it.
  Cad4ProfitReader(std::istream& in, std::string name) : in_(in), name_(std::move(name)) {}
  // `unreadable`: one damaged reflection or record, reported through message(); the next call goes on
  // with the following line. `end` at the end of the file or a "$" line. Throws std::runtime_error naming
  // the file, the line and the field for damaged orientation records in the header.
  ReadStatus next(ProfitReflection& out, ReflectionFlag& flag);
  const Cad4ProfitHeader& header() const { return header_; }
  // The header is taken from the records met until the first reflection is complete; later header
  // records are passed over. A reader that starts the file again keeps the header of the first pass.
  void keep_header(const Cad4ProfitHeader& header) {
    header_ = header;
    header_done_ = true;
  }
  const std::string& message() const { return message_; }
  // Set when the file ends between the records of one reflection: it was cut short there.
  const std::string& cut_short() const { return cut_short_; }
  // The attenuator factor in force: the dialogue's answer, replaced by a non-zero factor of the file's
  // orientation record. An attenuated measurement with a factor of 1 or less is unusable.
  void set_attenuator_factor(double factor) { attenuator_factor_ = factor; }
  // Set for each reflection with overflowed ("****") counts; the counts were shared out.
  bool overflowed() const { return overflowed_; }

 private:
  bool read_header_record(const std::string& record, int type);
  // Takes a line of the header that is an orientation record (or the record after the first): true when
  // it was one.
  bool take_orientation(const std::string& raw);
  // The message of a damaged reflection (numbered after `number` once its first record was read) or
  // record; both return `unreadable`.
  ReadStatus unreadable_reflection(int number);
  ReadStatus unreadable_record();

  std::istream& in_;
  Cad4ProfitHeader header_;
  bool header_done_ = false, overflowed_ = false;
  // The records of a damaged reflection after the one that said so, passed over quietly up to the next
  // reflection: one damaged reflection is one corrupted record, whichever call meets its records.
  bool passing_damaged_ = false;
  int last_type_ = 0;
  double speed_ = 0, attenuator_factor_ = 30.81;
  std::string message_, cut_short_;
  long line_ = 0;
  std::array<double, 3> u_row1_{}, u_row2_{};
  bool row_pending_ = false;
  std::string name_;
  // The orientation record 1 as read, waiting for its record 2.
  struct HeldOrientation {
    std::string text;
    long line = 0;
    xcad4::Alignment alignment = xcad4::Alignment::standard;
  };
  std::optional<HeldOrientation> orientation1_;
};

// ---- Options and state of a run ---------------------------------------------------------------------------

enum class Geometry : std::uint8_t { eulerian = 0, kappa = 1 };
enum class Monochromator : std::uint8_t { beta_filter = 0, horizontal = 1, vertical = 2 };
enum class StandardsMode : std::uint8_t { eliminate = 0, scale_eliminate = 1, scale_retain = 2, as_data = 3 };

struct Radiation {
  const char* symbol;
  double mean, alpha1, alpha2;
};
// The radiations the dialogue offers, by their two-letter symbol ("AG", "MO", "CU", "CO", "FE", "CR", in
// either case); nullptr for any other.
const Radiation* radiation(std::string_view symbol);

// The wavelengths a data file states: a CAD4 file in its orientation record (K-alpha1 and K-alpha2, whose
// weighted mean (2 K-alpha1 + K-alpha2) / 3 the radiation is), a P4 file in its SOURCE record (the tube's
// symbol, then the mean, K-alpha1 and K-alpha2). One line given alone (a CAD4 file's two fields alike, a
// SOURCE record with the mean only) is the tube's K-alpha mean, and the tube's doublet is placed about it;
// K-alpha1 alone, or a wavelength no tube has, stays one line. Empty where the file states none.
struct StatedWavelengths {
  double mean = 0, alpha1 = 0, alpha2 = 0;
  std::string record;  // "the orientation record", "the SOURCE record"
  long line = 0;
  explicit operator bool() const { return mean > 0; }
};
// Throws std::runtime_error naming the file, record and line for a wavelength no experiment uses.
StatedWavelengths read_p4_source(std::istream& in, const std::string& file_name);

// The answers of the options dialogue. A dead time, attenuator factor or slowest scan rate of 0 takes the
// default of the data file (for CAD4 data its header's values, otherwise 8.69e-7 s, 30.81 and 3 deg/min).
struct ProfitOptions {
  Geometry geometry = Geometry::eulerian;
  bool profile_analysis = true;
  Monochromator monochromator = Monochromator::horizontal;
  // The tube by its symbol (radiation()); empty: the data file's wavelengths, Mo where it states none. A
  // symbol of the data file's own tube also takes the data file's wavelengths.
  std::string radiation;
  double attenuator_factor = 0;
  double dead_time = 0;
  bool retain_weak = true;
  bool replace_weak = false;
  StandardsMode standards_mode = StandardsMode::scale_eliminate;
  bool print_standards = false;
  double slowest_scan_rate = 0;
  double min_i_sigma = 8.0;
  bool print_profiles = false;
  bool angles_output = false;
  // Where a needed orientation matrix comes from when the data file's header holds none: the setting
  // angles of three reflections, else (and for P4 data when false) the ORT rows of a P4 file.
  bool matrix_from_reflections = true;
  bool refine_cell = false;
  double left_scan_range = 1.0;
  double profile_fit_limit = 4.0;
  // Direction-dependent peak borders from the limit tensors, when the tensors allow them (then no weak
  // reflection is fitted).
  bool anisotropic_borders = false;
  // New average peak borders N and M in steps instead of those found (both must be non-zero).
  int new_first_border = 0, new_last_border = 0;
  // Decay scaling from the curves of the three standards combined by each reflection's direction, instead
  // of the running ratio (P4 data with profile analysis, standards modes 1 and 2).
  bool anisotropic_scale = false;
};

// The mean normalised net profile of each 5-degree division of 2-theta, with the number of reflections
// that went into it (0 for a division that took its profile from its neighbours).
struct MeanProfiles {
  std::array<std::array<double, profile_steps>, mean_profile_divisions> profile{};
  std::array<double, mean_profile_divisions> count{};
  int divisions = 0;  // the last division with at least 3 reflections
};

struct ProfitState {
  ProfitOptions options;
  double wavelength = 0, wavelength_a1 = 0, wavelength_a2 = 0;
  double polarisation_a = 1, polarisation_b = 0.5;
  xtalmath::Mat3 orientation{};
  bool has_orientation = false;
  xtalmath::Mat3 refined{};
  bool use_refined = false;
  int peak_first = 17, peak_last = 78;  // the average peak borders, in steps
  MeanProfiles profiles;
  // Selection
  long selected = 0, read = 0, standards_read = 0;
  double min_two_theta = 1000, max_two_theta = -1000, max_two_theta_width = 0;
  // Profile analysis
  long accepted_profiles = 0, bad_profiles = 0;
  // The squared start (set 0) and end (set 1) of a peak in steps as quadratic forms in the unit vector u
  // along UB h: c1 u1^2 + c2 u1 u2 + c3 u1 u3 + c4 u2^2 + c5 u2 u3 + c6 u3^2.
  std::array<std::array<double, 6>, 2> limit_tensors{};
  bool tensors_usable = false;
  bool anisotropic_borders = false;
};

// The peak borders of reflection h k l from the limit tensors, along m (h, k, l); false when a quadratic
// form is negative for that direction.
bool tensor_borders(const ProfitState& state, const xtalmath::Mat3& m, int h, int k, int l, int& first, int& last);

// The principal borders of a limit tensor, normalised so that their mean square is border^2 (in the order
// of the trigonometric solution of the characteristic cubic).
std::array<double, 3> limit_eigenvalues(const std::array<double, 6>& c, double border);

// Sets the wavelengths and polarisation coefficients from the radiation and monochromator of the options.
// Returns false for an unknown radiation symbol.
bool apply_radiation(ProfitState& state);
// Sets the three wavelengths, and the polarisation coefficients of the options' monochromator for them.
void apply_wavelengths(ProfitState& state, double mean, double alpha1, double alpha2);

// The wavelengths the data file states (stated_wavelengths()) or, where it states none or the options choose
// another tube, the options' tube (Mo where none is chosen) into the state, said in the listing with where
// they come from, and with the CELL card's wavelength where that is another tube's line. Throws
// std::runtime_error for an unknown radiation symbol.
void choose_wavelengths(ProfitState& state, const StatedWavelengths& stated, std::string_view data_name,
                        const std::optional<CardWavelength>& card, ProfitListing& out);

// ---- Scratch file of the selected reflections -------------------------------------------------------------

// "profit3.tmp": one 512-byte record per selected reflection, items of 4 bytes little-endian.
class SelectionFile {
 public:
  static constexpr std::size_t record_length = 512;
  // Creates (or empties) the file. Throws std::runtime_error when it cannot.
  explicit SelectionFile(const std::filesystem::path& path);
  void append(const ProfitReflection& r);
  // Record n, 1-based; throws std::runtime_error when it cannot be read.
  void read(long n, ProfitReflection& r);
  void rewrite(long n, const ProfitReflection& r);
  long size() const { return records_; }
  // Writes what is buffered, so that others see the records.
  void flush();
  const std::filesystem::path& path() const { return path_; }
  // The record bytes of a reflection (first number item, then the rest as the layout fixes).
  static void encode(const ProfitReflection& r, std::span<unsigned char, record_length> out);
  static void decode(std::span<const unsigned char, record_length> in, ProfitReflection& r);

 private:
  std::filesystem::path path_;
  std::vector<char> buffer_;
  std::fstream file_;
  long records_ = 0;
  enum class Last : std::uint8_t { none, read, wrote } last_ = Last::none;
  long next_ = 0;  // the record the stream stands at after the last read or write
};

// ---- Steps ------------------------------------------------------------------------------------------------

// The data file of a structure: of "<stem>.p4t" (Eulerian geometry), "<stem>.dat" and "<stem>.cad" (Kappa
// geometry) exactly one must exist. Throws std::runtime_error with the message to show otherwise.
struct DataFileChoice {
  std::filesystem::path path;
  Geometry geometry = Geometry::eulerian;
};
DataFileChoice choose_data_file(const std::filesystem::path& stem);

// The time of day as the listing shows it before the name of each step: " HH:MM:SS - " and the text.
std::string timed(std::string_view text);

// A source of reflections for the passes: the data file opened anew for each pass.
class ProfitData {
 public:
  virtual ~ProfitData() = default;
  virtual void rewind() = 0;
  // `flag` is always `normal` for P4 data.
  virtual ReadStatus next(ProfitReflection& r, ReflectionFlag& flag) = 0;
  virtual const std::string& message() const = 0;
  // The header values of a CAD4 file as read so far; nullptr for P4 data.
  virtual const Cad4ProfitHeader* cad4_header() const { return nullptr; }
  // The attenuator factor below which an attenuated CAD4 measurement is unusable.
  virtual void set_attenuator_factor(double) {}
  // Once a pass has reached the end: "<file> ends early at line N: ..." when the file was cut short inside
  // its last reflection, which is then not delivered; empty for a file that ends whole.
  virtual std::string ends_early() const { return {}; }
  // Whether the reflection just read had overflowed ("****") steps, shared out from its totals.
  virtual bool overflowed() const { return false; }
};
// Opens the data file of the geometry; throws std::runtime_error (" ** Cannot open file: " form) when it
// cannot be opened.
std::unique_ptr<ProfitData> open_profit_data(const std::filesystem::path& path, Geometry geometry);

// The wavelengths the data file of the geometry states (StatedWavelengths). Throws std::runtime_error for a
// file that cannot be opened and for a wavelength no experiment uses, naming file, record and line.
StatedWavelengths stated_wavelengths(const std::filesystem::path& path, Geometry geometry);

// Selection of the strong reflections for profile analysis into the scratch file. Throws std::runtime_error
// for a P4 record that cannot be read, after writing its message.
void select_for_profiles(ProfitData& data, ProfitState& state, SelectionFile& scratch, ProfitListing& out);

// The Lehmann-Larsen borders of one 96-step profile, before the 2-theta part is removed. `first` and `last`
// come in as the previous reflection's borders (the values kept when no candidate qualifies). Returns
// false for a bad profile.
bool lehmann_larsen_borders(std::span<const int, profile_steps> counts, double scan_width, double two_theta,
                            double dispersion, int& first, int& last);

// The K-alpha doublet's relative spread (K-alpha2 - K-alpha1) / mean, by which the borders of a profile leave
// room for K-alpha2 beside the peak of K-alpha1; molybdenum's is fixed.
double doublet_dispersion(const ProfitState& state);

// How many steps beyond the borders of a peak at 2-theta 0 a reflection's peak reaches: its K-alpha2 line
// stands 2 x 57.3 x dispersion x tan(theta) degrees of 2-theta beyond K-alpha1 (the doublet's separation, in
// steps of the reflection's scan), and the K-alpha1 side, where the borders search begins, stays where it is.
// The borders of the profile analysis are freed of this part, and every reflection's window gets it back.
struct PeakWidening {
  int left = 0, right = 0;
};
PeakWidening peak_widening(double dispersion, double two_theta, double scan_width);

class ProfitQuestions;

// The first pass of the profile analysis over the scratch file: borders of every profile, bad ones marked
// by a negative time, the average borders into state; the limit tensors with their eigenvalues and the
// border dialogue (anisotropic borders, or the average ones kept or typed anew); then the mean profiles
// per 2-theta division. Without questions the options answer the dialogue. Throws std::runtime_error
// (" ** NONSENSE") for typed borders that cannot be read at all.
void analyse_profiles(ProfitState& state, SelectionFile& scratch, ProfitListing& out, ProfitQuestions* ask = nullptr);

// The numbers of a typed answer as the dialogue reads them: digits with an optional point (no exponent:
// 1E3 is 1 and 3), a "-" before a number makes it negative, "/" and the end of the line end the list,
// every other character separates. `nonsense` for more than 126 numbers, or "=" before any number.
struct AnswerNumbers {
  std::vector<double> values;
  bool nonsense = false;
};
AnswerNumbers answer_numbers(std::string_view line);

// Net intensity and sigma of one reflection from its profile, before the Lorentz-polarisation and decay
// scaling. `two_theta` of r must be folded into 0-180 degrees.
struct Evaluation {
  double intensity = 0, sigma = 0;
  double integrated_intensity = 0, integrated_sigma = 0;  // before the fit of a weak reflection
  bool fitted = false;
  int left = 0, right = 0;  // the window: peak steps left+1 to right-1
};
// A peak step too fast for the dead-time correction keeps its count, said on the screen of `out`.
Evaluation evaluate_reflection(const ProfitState& state, ProfitReflection& r, ReflectionFlag flag,
                               ProfitListing* out = nullptr);
// The factor sin 2theta / (A - B sin^2 2theta) that turns a net intensity into F^2, times the decay
// multiplier.
double lp_scale(const ProfitState& state, double two_theta, double decay_multiplier);

// The orientation matrix from the setting angles of the first three reflections of the data file whose
// index vectors are not coplanar; false when the file has no three such reflections.
bool matrix_from_reflections(ProfitData& data, double wavelength_a1, xtalmath::Mat3& ub);

// The orientation matrix refined from the centroids of the selected profiles (their real 2-theta). The new
// matrix is taken when it moves the highest-angle peak by more than three steps; then it stands in
// state.refined, state.use_refined is set and every scratch record's number becomes its peak shift in steps.
struct MatrixCorrection {
  long reflections = 0;
  double shift = 0;  // degrees of 2-theta the change gives at the highest 2-theta of the data
  bool accepted = false;
  xtalmath::Mat3 refined{};
};
MatrixCorrection correct_matrix(ProfitState& state, SelectionFile& scratch, ProfitListing& out);

// The reflections written, by the parities of their indices (G even, U odd, 0 zero), for the analysis of
// systematic absences: count, count above 3 and 10 sigma, sums of I and sigma(I).
struct AbsenceGroups {
  static constexpr std::array<const char*, 27> labels = {"GGG", "UGG", "GUG", "UUG", "GGU", "UGU", "GUU", "UUU", "0GG",
                                                         "0UG", "0GU", "0UU", "G00", "U00", "G0G", "U0G", "G0U", "U0U",
                                                         "0G0", "0U0", "GG0", "UG0", "GU0", "UU0", "00G", "00U", "All"};
  struct Group {
    double n = 0, n3 = 0, n10 = 0, sum_i = 0, sum_sigma = 0;
  };
  std::array<Group, 27> groups{};
  void add(int h, int k, int l, double intensity, double sigma);
};

// Counters of the intensity run, for the summary and the CIF.
struct ReductionCounts {
  long read = 0, standards_read = 0, rejected = 0, bad_standards = 0, too_large = 0, corrupted = 0, forbidden = 0,
       written = 0, w_rejected = 0, fitted = 0, replaced = 0, strong_before = 0, strong_after = 0;
  long kept = 0;  // of the written, those the reflection file holds (not too large for its record)
  std::array<long, 12> distribution_raw{}, distribution_fitted{};
  std::array<int, 3> index_min{500, 500, 500}, index_max{-500, -500, -500};
  double min_two_theta = 500, max_two_theta = -500;
  double decay_min = 1, decay_max = 1, decay_final = 1, decay_mean = 1;
  std::vector<std::array<int, 3>> standards;  // distinct standards, at most 20
  double last_scan_width = 0, last_time = 0;
  AbsenceGroups absences;
  bool decay_applied = false;  // standards scaled the data (modes 1 and 2)
};

// The summary of a reduction: counts, ranges, decay, absence groups and I/sigma(I) distributions.
void print_summary(const ProfitState& state, const ReductionCounts& counts, const std::string& output_name,
                   ProfitListing& out);

// The data-reduction CIF "dreduc.cif" of a run, whole. A standards count that is not a multiple of the
// number of standards gets the screen warning.
std::string profit_cif(const ProfitState& state, const ReductionCounts& counts, std::string_view structure,
                       std::string_view date, ProfitListing& out);

// ---- Standards curve --------------------------------------------------------------------------------------

// The interpolating cubic spline through (x_i, y_i), i = 0 to n-1, as segments y_i + b_i dt + c_i dt^2 +
// d_i dt^3 from x_i on; its third derivative at each end is that of the cubic through the four end points.
// Two points give the straight line, one point nothing. The x must increase.
void spline_coefficients(std::span<const double> x, std::span<const double> y, std::span<double> b, std::span<double> c,
                         std::span<double> d);

// The relative intensity of each of the three standards against time, as spline segments, and the
// standards' directions e(s, j) = h_s,j |a*_j|^2 / |UB h_s|. The decay coefficient of reflection h at time t
// is K = 1 / sqrt(sum_s w_s / Y_s(t)^2), with w_s = (h . e_s)^2 / |UB h|^2 normalised to a sum of 1.
struct StandardsCurve {
  static constexpr std::size_t max_groups = 86;
  xtalmath::Mat3 directions{};                    // el(directions, s, j) = e(s, j)
  std::array<std::array<int, 3>, 3> standards{};  // h k l of the three, in the order of the first group
  std::vector<double> times;                      // hours, one per group of three
  std::array<std::vector<double>, 3> relative, b, c, d;
  // Y_s(t): 1 before the first group, the last value after the last.
  double value(std::size_t s, double t) const;
  double coefficient(const xtalmath::Mat3& ub, int h, int k, int l, double t) const;
};

// The standards curve from the standards among the selected profiles, integrated between the peak
// borders of the profile analysis. Returns false, with the reason in the listing, when the standards
// cannot give one (none, or a standard without intensity in the first group).
bool standards_curve(const ProfitState& state, SelectionFile& scratch, StandardsCurve& curve, ProfitListing& out);

// "profit4.tmp": 512-byte records of single-precision reals. Record 1 holds e(1,1) to e(2,2), record 2
// e(2,3) to e(3,3) and the number of segments n - 1, then record 3i + s - 1 holds T, Y, b, c, d of segment
// i of standard s, the last point (i = n) with b = c = d = 0. Both throw std::runtime_error
// (" ** Cannot open file: ", " ** Error reading file: ", " ** Error writing file: " forms).
void write_decay_file(const std::filesystem::path& path, const StandardsCurve& curve);
StandardsCurve read_decay_file(const std::filesystem::path& path);

// The second pass: every reflection reduced and written as SHELX records (with the end record) to hkl.
// With a standards curve the decay coefficient of every reflection comes from it.
ReductionCounts reduce_intensities(ProfitData& data, ProfitState& state, std::string& hkl, ProfitListing& out,
                                   const StandardsCurve* curve = nullptr);

// The questions a run asks on its way. The defaults answer as a run without questions goes: no further data
// file, no typed matrix, every cell and distribution accepted.
class ProfitQuestions {
 public:
  virtual ~ProfitQuestions() = default;
  // Another data file of the same crystal, asked at the end of the data in each pass that reads it all (the
  // selection of profiles and the reduction): read after those named so far in that pass; none to go on.
  virtual std::optional<std::filesystem::path> another_data_file() { return std::nullopt; }
  // The rows of the orientation matrix as typed (for CAD4 data in the diffractometer's frame); none to give
  // up when the data hold no usable matrix.
  virtual std::optional<xtalmath::Mat3> typed_matrix() { return std::nullopt; }
  // The cell of the orientation matrix: false to give the matrix anew.
  virtual bool accept_cell(const xtalmath::UnitCell&) { return true; }
  // The distribution of the profiles over 2-theta as listed: false after new rejection parameters (slowest
  // scan rate, minimum I/sigma(I)) were put into the options, to select the profiles anew.
  virtual bool accept_distribution(std::string_view, ProfitOptions&) { return true; }
  // A data file ends early (the text says where): true to reduce the reflections read before it all the
  // same. By default the run ends there and writes no reflection file.
  virtual bool reduce_after_early_end(std::string_view) { return false; }
  // The border dialogue after the eigenvalues of the limit tensors (`listed`, the lines just shown).
  // "Apply anisotropic peak borders (Y/N)?   [N]:", asked only when the tensors allow them.
  virtual bool apply_anisotropic_borders(std::string_view /*listed*/, const ProfitOptions& o) {
    return o.anisotropic_borders;
  }
  // "Retain current average peak borders?    [Y]:" for the average borders N (first) and M (last).
  virtual bool retain_average_borders(int /*first*/, int /*last*/, const ProfitOptions& o) {
    return o.new_first_border == 0 || o.new_last_border == 0;
  }
  // The answer typed to "Enter new left (N) and right (M) borders of peaks"; none goes back to the
  // question whether to keep the average borders.
  virtual std::optional<std::string> new_average_borders(int /*first*/, int /*last*/, const ProfitOptions& o) {
    return std::to_string(o.new_first_border) + " " + std::to_string(o.new_last_border);
  }
};

// A whole run without questions: the options stand for the dialogue's answers. The reflection file and the
// listing are written into place whole; a reflection file that is replaced is first kept beside itself
// under the next free number (abc001.hkl), and is not replaced when that copy fails. The scratch file lives
// in `folder` during the run only. Throws std::runtime_error with the message of the failure; nothing is
// written then but the listing.
struct ProfitRun {
  std::filesystem::path data_file, output_file, listing_file, folder;
  std::filesystem::path cif_file;  // "dreduc.cif"; none written when empty
  std::string structure_name;
  // The project's instruction file, whose CELL card's wavelength the run's is held to; none: no check.
  std::filesystem::path instruction_file;
  ProfitOptions options;
  ProfitQuestions* questions = nullptr;  // none: the defaults
};
struct ProfitResult {
  ProfitState state;
  ReductionCounts counts;
  std::filesystem::path kept_reflection_file;  // the numbered copy of the replaced file; none when new
};
ProfitResult run_profit(const ProfitRun& run, ProfitListing& out);

}  // namespace orvex::profit
