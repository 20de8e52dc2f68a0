// SCANRED: turns the step-scan profiles of a MERAK reflection file into Lorentz-polarisation corrected net
// intensities with standard uncertainties, and writes the printer-style listing of the run.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "xtalmath/mat3f.hpp"
#include "xtalmath/unit_cell.hpp"

namespace scanred {

// Column by column, element (i, j) from 1 through el(); single precision, as the listing's digits follow it.
using xtalmath::el;
using xtalmath::Mat3f;

// A fatal input fault; what() is the message the program shows before it stops.
class InputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// No instruction file in the folder, as when the program is started bare: the message is followed by
// missing_instructions_lines().
class MissingInstructions : public InputError {
 public:
  using InputError::InputError;
};

// What the program is, where its instructions come from and which items of Orvex write them and start it,
// said after the message of a start without instructions.
std::vector<std::string> missing_instructions_lines();

struct HalfWidth {
  int model = 0;  // 1 "LRNZ", 2 "GAUS", 3 "PLMC", 0 unrecognised
  std::string word;
  Mat3f q{}, sig_q{};
  float t = 0, sig_t = 0;
};

struct Control {
  std::string run_time, run_date;
  std::string job_time, job_date, title, input_file, output_file;
  xtalmath::UnitCell cell{0, 0, 0, 0, 0, 0};  // as read in single precision
  Mat3f gstar{};
  int iaxes = 0, irad = 0;
  float theta_m = 0, rho_m = 0, frac_dyn = 0, sig_frac = 0;
  float sig_frac_read = 0;  // as read, for the listing
  float filt_edge = 0, alpha1 = 0, alpha_bar = 0, alpha2 = 0;
  float sig_theta = 0, sig_time = 0;                 // degrees, microseconds as read
  float tau = 0, sig_tau = 0, att = 0, sig_att = 0;  // microseconds as read
  float window = 0, cutoff = 0;
  int nsmooth = 0;
  float i1 = 0, i2 = 0;
  int iimin = 0, iimax = 0;
  float xtmin = 0, xtmax = 0;
  Mat3f u{}, sig_u{};
  HalfWidth w1, w2;
  float f = 0, x0 = 0.5f, l1 = 0, l2 = 0;
  std::vector<std::string> condition_lines;  // as read, 18 characters each
  std::vector<int> conditions;               // codes, 0 for an unknown line
  // Derived constants.
  float k = 0, a1 = 0, a2 = 0, d = 0, b1 = 0, b2 = 0, tan_theta_m = 0;
  float tau_s = 0, sig_tau_s = 0, sig_time_s = 0;
};

// Reads the instruction lines (from the first line of `lines`), sets the model codes and the derived
// constants. Throws InputError("Error in the instruction file") for a missing or unreadable line 1 to 46, and
// an InputError naming `file` and the line (`lines` start at line `first_line` of it) for a cell that
// cannot be read or closes no cell.
Control read_instructions(const std::vector<std::string>& lines, const std::string& file = "scanred.dat",
                          std::size_t first_line = 1);

// The lines after the first "MODULE" line of the master file `file` that names `key`; throws InputError,
// naming the file, when there is none.
std::vector<std::string> section_after(const std::vector<std::string>& master, const std::string& key,
                                       const std::string& file = "merak.master");

void derive_constants(Control& c);

// The condition table: code (1-based position) of an 18-character line, 0 when it is not in the table.
int condition_code(const std::string& line);
bool forbidden(const std::vector<int>& codes, int h, int k, int l);

struct ProfileRecord {
  std::int32_t serial = 0, h = 0, k = 0, l = 0;
  std::array<float, 4> angles{};
  float scan_width = 0, scan_speed = 0;
  std::array<std::int32_t, 5> unused{};
  float exposure = 0;
  std::array<std::int32_t, 96> counts{};
};

struct Result {
  std::int32_t serial = 0, h = 0, k = 0, l = 0;
  float s = 0, y = 0, sig = 0;
  std::int32_t x0 = 0, xe = 0, l1 = 0, l2 = 0;
  float w = 0, no_centroid = 0;
};

// Sequential unformatted records: each record's bytes between two 4-byte little-endian length words.
std::vector<ProfileRecord> read_profile_file(const std::filesystem::path& path);
std::string profile_record_bytes(const ProfileRecord& r);
std::string corrected_record_bytes(const ProfileRecord& r, float y, float sig);

// Pieces of the per-reflection correction, exposed for testing.
// G* worked out in single precision from the cell's single-precision parameters (the cell is read as
// floats, which go to double and back exactly).
Mat3f metric(const xtalmath::UnitCell& cell);
float sinthl(int h, int k, int l, const Mat3f& gstar);
std::array<float, 4> geom(int iaxes, const std::array<float, 4>& a);  // 2theta, omega, chi, phi
float a180(float angle);
int nindex(const std::vector<float>& x, float v);  // 1-based
void smooth(int passes, std::vector<float>& v);
struct Line {
  float a = 0, b = 0, va = 0, vb = 0, cab = 0;
};
Line fitline(const std::vector<float>& x, const std::vector<float>& y);
int findl(const std::vector<float>& y, const std::vector<float>& v, float window, float cutoff);
void lorentz(float theta, float vtheta, float& l, float& vl);
void polarisation(const Control& c, float theta, float vtheta, float& p, float& vp);

struct Profile {
  std::vector<float> x, y, vx, vy;
};
Profile xydata(const Control& c, float scan_width, float scan_speed, const std::array<std::int32_t, 96>& counts);

bool selected(const Control& c, const ProfileRecord& r);
Result process_reflection(const Control& c, const ProfileRecord& r);

// Listing and statistics.
// Whether a result is listed: not a standard, and on an axis or a main diagonal of the lattice.
bool on_axis_or_diagonal(int serial, int h, int k, int l);
std::string settings_listing(const Control& c);
std::string output_listing(const Control& c, const std::vector<Result>& results);

// The whole run in `folder`: instructions, conditions, reflections, output file and listing.
// Returns the number of processed reflections; throws InputError for a fatal input fault.
std::size_t run(const std::filesystem::path& folder);

}  // namespace scanred
