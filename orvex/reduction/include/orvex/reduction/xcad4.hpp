// XCAD4: the reduction of a CAD4 data file to SHELX reflections. Net intensities from the scan and background
// counts with the Lorentz-polarisation, scan-speed and attenuator factors, a decay scale from the
// intensity-control standards, screening of shadowed reflections and bad backgrounds, the pairing of two psi
// measurements of one reflection (Renninger), direction cosines for an absorption correction, the listing
// xcad4.lst, the data-reduction CIF items and the absence analysis.
//
// The run works on a file read whole (cad4_file.hpp) and returns every output as text; the job writes them
// only afterwards, so that a file that cannot be reduced leaves the project as it was.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "orvex/reduction/cad4_file.hpp"
#include "xtalmath/unit_cell.hpp"

namespace orvex::xcad4 {

// XCAD4_OPTIONS: single characters as the control panel sets them.
struct Options {
  char overwrite = 'y';       // 'y' replace the output file, 'n' append to it
  char output_form = 'd';     // 'd' with direction cosines, 'n' plain
  char standards = 's';       // 's' scale, leave out; 'r' scale, retain; 'n' normal data; 'd' delete
  char renninger = 'n';       // 'y' pair two psi measurements of one reflection
  char bad_background = 'y';  // 'y' correct bad backgrounds (asking how)
  char negative = 'n';        // 'y' replace I <= 0 by FACTOR x sigma(I)
  double factor = 0.125;
  double cutoff = 0;  // degrees; 0 switches the shadowing test off
  int batch = 1;
  int use_file_attenuator = 1;
  double attenuator = 1.0;  // used when use_file_attenuator is 0
  int rudod_file = 0;       // 1 also write camelin.hkl
};

// The options of a run without questions: append when the output exists, no background correction.
Options automatic_options(bool output_exists);

// A bad background put to the user: the reflection, its counts and how often the question was shown.
struct BackgroundQuestion {
  int h = 0, k = 0, l = 0;
  long bl = 0, p = 0, br = 0;
  int showings = 0;  // before this one
};

// The two runs for the absorption corrections: the psi-scan list (UB, then h k l I psi phi kappa) and the
// RUDOD ODUZUV list (UB, then h k l 2theta omega phi chi psi I sigma, ending " 999").
enum class Extraction { none, psi_scan, rudod };

// What the run needs from its surroundings.
struct Context {
  std::string data_name = "data.dat";  // as the listing names the files
  std::string output_name = "data.hkl";
  std::string structure_name;  // data_ block of the CIF
  std::string job_title;       // the listing heading (GET_JOB_TITLE of "XCAD4")
  std::string date;            // yyyy-mm-dd for the CIF
  bool interactive = true;     // screen lines and the absence analysis
  bool automatic = false;      // no questions, no absence analysis
  Extraction extraction = Extraction::none;
  std::function<void(std::string_view)> screen;  // the job output window
  // The background-correction dialog: 1 OK with the choice ('r', 'e', 'a', 'n', 'g'), 2 Cancel.
  std::function<int(const BackgroundQuestion&, char& choice)> ask_background;
};

struct Counters {
  int reflections = 0, shells = 0, standards = 0, zero_or_negative = 0, rejected = 0;
  int too_large = 0;  // left out: a number of theirs does not fit the fields of the reflection files
  int deviated = 0, collision = 0, chi_too_large = 0, prescan_only = 0, count_loss = 0, too_strong = 0;
  int shadowed = 0, attenuated = 0, renninger_corrected = 0, merged = 0;
  int bad_background = 0, removed = 0, equalised = 0, added = 0, written = 0;
};

struct Result {
  std::string hkl;      // the whole output file (an earlier file's lines first when appending)
  std::string unc, st;  // the whole .unc and .st files likewise
  std::string listing;  // xcad4.lst
  std::string cif;      // dreduc.cif
  std::string omx;      // the .omx file; empty without an orientation record
  std::string camelin;  // camelin.hkl when asked for
  Counters counters;
  bool oriented = false;
  double wavelength = 0;                           // mean (2 lambda1 + lambda2)/3 of the first orientation
  xtalmath::UnitCell cell;                         // from the last orientation matrix
  double scale = 1, scale_min = 1, scale_max = 1;  // decay scale S at the end, its extremes
  int intensity_standards = 0, interval_minutes = 0, scan_mode = 1;
  std::vector<std::array<int, 3>> standards_group;  // the last group read, at most 10
  std::vector<std::string> absent;                  // classes the absence analysis marks
};

// The previous output, .unc and .st files are given when the run appends (Options::overwrite 'n'): the new
// records go before the end record of the earlier output, and what follows that end record stays after
// the new one.
struct Previous {
  std::string hkl, unc, st;
};

// A reflection file that records are added to, parted at its end record (found as every reader finds it):
// the lines before it, every one ended; the bytes after its line, as they stand; and the file's line end,
// which the added lines take. A file without an end record is all head, up to its last line that is not
// blank. Throws HklLayoutError for a file of another layout, which no SHELX record may be added to.
struct AppendedFile {
  std::string head;
  std::string tail;
  std::string line_end = "\n";
};
AppendedFile split_for_appending(const std::string& text, const std::string& name);

Result reduce(const Cad4Data& data, const Options& options, const Context& context, const Previous& previous = {});

// --- The pieces of the run, for their own tests ---------------------------------------------------------

// Shadowing by the kappa goniometer (ABSCHATT): true when one of the two beams passes within the cut-off
// angle of the phi axis.
bool shadowed(double theta, double omega, double kappa, double cutoff);

// The background test: true when abs(bl - br) > 15 sqrt(bl + br) + 0.03 (net - bl - br) with bl = 2 BL,
// br = 2 BR, net = P - 2 (BL + BR).
bool bad_background(long bl, long p, long br);

// The factor that turns net counts into intensity for a reflection at theta measured at speed NPI.
double intensity_factor(double theta, int npi, double attenuator, double polarisation);
// The polarisation constant A of the graphite monochromator for half the mean wavelength.
double polarisation_constant(double half_wavelength);

// Direction cosines (RICOS) of reflection h at psi: u1, v1, u2, v2, u3, v3 (reversed incident and diffracted
// beam with a*, b*, c*). False when sin theta exceeds 1 or h is 0 0 0.
bool direction_cosines(const xtalmath::Mat3& ub, double half_wavelength, int h, int k, int l, double psi,
                       std::array<double, 6>& cosines);

// The absence analysis of a reflection file's text (AUSLX), read as every reflection file is read (`name`
// names it in the notices): its report lines and the marked classes.
std::vector<std::string> absence_report(std::string_view hkl_text, const std::string& name,
                                        std::vector<std::string>& absent);
// The class (1 to 26) of a reflection.
int absence_class(int h, int k, int l);

}  // namespace orvex::xcad4
