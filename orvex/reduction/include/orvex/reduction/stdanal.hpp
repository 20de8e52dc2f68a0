// STDANAL: the intensity-control standards of a CAD4 data collection as XCAD4 wrote them to the project's
// standards file, their fits against time (weighted straight line, polynomial of self-chosen degree,
// piecewise interpolation) and the scaling function that combines the fitted curves into the relative
// intensity expected at a given time, so that the reflection file can be divided by it.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "xtalmath/unit_cell.hpp"

namespace orvex {
struct StructureModel;
}

namespace orvex::stdanal {

inline constexpr double reference_intensity = 1000.0;  // every standard's first measurement reads this
inline constexpr int max_standards = 10;
inline constexpr int max_measurements = 3000;

// One standard: its measurements in time order, intensities and sigmas normalised by `norm` so that the
// first measurement reads 1000, times in hours.
struct Standard {
  std::array<int, 3> hkl{};
  std::vector<double> intensity, sigma, time;
  double norm = 0;            // reference_intensity / first usable raw intensity
  double imax = 0, imin = 0;  // raw extremes
  double r = 0;               // sum |I - <I>| / sum I over the normalised intensities
};

struct StandardsData {
  std::vector<Standard> standards;
  bool time_reset = false;  // the time counter ran backwards and was continued
  int misread = 0;          // lines that did not decode
  int unusable = 0;         // standards left out because no measurement had a positive intensity
  int first_misread = 0;    // the line of the first record that did not decode
  // The last line when the file ends inside it (no line end, shorter than a record): the file was cut
  // short, and the line is not used. 0 when the file ends whole.
  int cut_line = 0;
  std::string error;  // the status line when the analysis cannot go on; empty when it can
  double mean_r() const;
};

// Reads the text of a standards file (h k l, I, sigma, sequence number, time in seconds per line, 52
// columns as XCAD4 writes them). Standards beyond the tenth are ignored; more than 3000 measurements of
// one standard stop the analysis.
StandardsData read_standards(std::string_view text);

struct LineFit {
  double a = 0, b = 0, siga = 0, sigb = 0, chi2 = 0;  // I(t) = a + b t
};
// Weighted least-squares straight line through (x, y) with the uncertainties sig.
LineFit fit_line(const std::vector<double>& x, const std::vector<double>& y, const std::vector<double>& sig);

// Why a fit of one order gave no fit: its decomposition did not settle, or its sums (of squares of the rows,
// chi-square) left the range of doubles, as with sigmas of 1e+300.
enum class FitFailure { did_not_converge, beyond_range };

struct PolynomialFit {
  std::vector<double> coef, sig;  // coefficient of t^k and its standard uncertainty, 2 to 6 of them
  double chi2 = 0;
  // The order whose fit failed, which ended the search: the fit is then the last order reached, the straight
  // line in closed form when order 1 itself failed. None when chi-square chose it.
  std::optional<int> unconverged_order;
  FitFailure failure = FitFailure::did_not_converge;  // why unconverged_order failed
  int order() const { return static_cast<int>(coef.size()) - 1; }
};
// Least-squares polynomial by singular value decomposition with the number of coefficients chosen by
// the fit: more are taken while chi-square does not grow, at most 6.
PolynomialFit fit_polynomial(const std::vector<double>& x, const std::vector<double>& y,
                             const std::vector<double>& sig);
// Least squares with `m` coefficients of the powers of x. Throws std::runtime_error when the decomposition
// does not converge or its sums leave the range of doubles.
PolynomialFit fit_polynomial_of(int m, const std::vector<double>& x, const std::vector<double>& y,
                                const std::vector<double>& sig);
// What the fit kept when an order failed: "the fit of order 2 did not converge: the standards are fitted with
// a straight line" ("... with a polynomial of order 2" for a later order; "the sums of the fit of order 1 are
// beyond the range of numbers: ..." when they left the doubles); empty when chi-square chose the order.
std::string unconverged_fit_text(const PolynomialFit& fit);
double polynomial_value(const std::vector<double>& coef, double t);

// Neville interpolation through (xa, ya) at x; dy is the last correction. False when two abscissae
// coincide ("DEN is zero"); y then holds the value reached so far.
bool interpolate(const std::vector<double>& xa, const std::vector<double>& ya, double x, double& y, double& dy);

enum class Function { none = 0, line = 1, polynomial = 2, interpolation = 3 };

struct Weighting {
  bool aniso = false, intensity = false, angle = false;
};

// The reciprocal metric tensor G* of the cell (UnitCell::reciprocal_metric).
using Metric = xtalmath::Mat3;

// The scaling function over the standards: the chosen fit of every standard, done once at construction.
class Decay {
 public:
  Decay(const StandardsData& data, Function function, int interpolation_order = 1, Weighting weighting = {},
        const Metric& gstar = {1, 0, 0, 0, 1, 0, 0, 0, 1});

  // The fitted curve of standard i (0-based) at t on the normalised scale; with interpolation a t outside
  // the standard's time range is moved to its nearer end.
  double curve(std::size_t i, double& t) const;
  // The weighted mean of the curves divided by 1000: 1.0 means as intense as at the first measurement.
  double factor(const std::array<int, 3>& hkl, double iref, double& t) const;

  const std::vector<LineFit>& lines() const { return lines_; }
  const std::vector<PolynomialFit>& polynomials() const { return polynomials_; }
  const StandardsData& data() const { return data_; }

 private:
  double weight(std::size_t i, const std::array<int, 3>& hkl, double iref, double& t) const;
  StandardsData data_;
  Function function_;
  int order_;
  Weighting weighting_;
  Metric gstar_;
  std::vector<LineFit> lines_;
  std::vector<PolynomialFit> polynomials_;
};

// The reflections of the uncorrected reflection file divided by the scaling function at their measuring
// times, and the standards after the same scaling.
struct Scaling {
  std::string hkl;                    // SHELX records with the batch (and cosines when present), end record
  std::vector<std::string> findings;  // what the check of the file found, one listing line each
  std::string error;                  // set when nothing could be scaled; hkl is then empty
  int count = 0, misread = 0;
  bool cosines = false, time_reset = false, not_commenced = false, not_terminated = false;
  int cut_line = 0;  // the last line of the file, cut short (not used); 0 when the file ends whole
  // The reflections go on for more than two of the longest intervals between standards after the last
  // standard: the standards file lacks its end, and the decay there is extrapolated.
  bool standards_end_early = false;
  double standards_end = 0, reflections_end = 0;  // hours
  double cf_max = -1e30, cf_min = 1e30, cf_mean = 0;
  std::vector<double> plot_time, plot_value;     // the first 66000 reflections: hours, 1000 / factor
  std::vector<std::vector<double>> scaled;       // per standard, its normalised intensities / factor
  std::vector<double> scaled_mean, r_after;      // mean and R of each standard after scaling
  std::vector<std::array<double, 2>> deviation;  // largest positive and negative deviation, % of the mean
};

// Scales the text of an uncorrected reflection file (h k l, I, sigma, batch, time in seconds, sequence
// number, optionally six direction cosines). A factor that is not positive stops the step: dividing by it
// would turn intensities over or make them infinite.
Scaling scale_reflections(std::string_view unc_text, const Decay& decay);

// The name of the scaling function as the listing and the CIF give it: "linear fit", "polynomial fit",
// "linear interpolation" to "quartic interpolation".
std::string function_name(Function function, int interpolation_order);

// stdanal.cif: the standards and the decay scaling as CIF items in one data block; empty when no
// reflection was scaled.
std::string standards_cif(const StandardsData& data, const Scaling& scaling, Function function, int interpolation_order,
                          std::string_view structure_name);

// How the reflections of a file to be merged are laid out: the uncorrected reflection file (h k l in 3I4,
// I and sigma in 2F10.2) or a SHELX reflection file (3I4, 2F8.2).
enum class MergeLayout { uncorrected = 1, shelx = 2 };

// One set of equivalents: its representative index, how many observations it holds and their mean F
// weighted by 1 / sigma(F)^2.
struct MergedSet {
  std::array<int, 3> hkl{};
  int count = 0;
  double f = 0;
};

// How well the symmetry equivalents of a reflection file agree: R on F as a fraction, the reflections
// accepted (read and not systematically absent), the observations in sets of two or more and those sets.
struct MergeResult {
  double r = 0;
  long reflections = 0, observations = 0, equivalents = 0;
  long out_of_range = 0;        // indices beyond -127 ... 127, which the packed key cannot hold: left out
  std::string error;            // the model's symmetry does not fit the merge tables
  std::vector<MergedSet> sets;  // filled only when asked for
};

// Merges the reflections of `text` under the model's symmetry (lattice centring and screw or glide
// absences left out; Friedel opposites together for a centrosymmetric model). Reading stops at the first
// 0 0 0 record; lines that do not decode and blank lines are passed over. All results are 0 when the model
// holds no cell. At most `capacity` observations are held in memory; more go through `scratch`, which is
// removed afterwards. Throws syskit::SystemError when the scratch file cannot be written.
MergeResult merge(std::string_view text, MergeLayout layout, const StructureModel& model,
                  const std::filesystem::path& scratch, bool keep_sets = false, int capacity = 7500);

}  // namespace orvex::stdanal
