// The normalisation command: the Wilson plot gives the overall temperature factor and the absolute
// scale, and every reflection of list 7 gets its normalised magnitude E; list 7 is rewritten in order of
// decreasing E with the strong and weak reflections the later commands use counted in its header.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <iosfwd>
#include <string>
#include <vector>

#include "wkob92/crystal.hpp"
#include "wkob92/lists.hpp"
#include "wkob92/symbols.hpp"

namespace wkob92 {

class Run;

inline constexpr int max_wilson_points = 30;

// INT(8 log10(0.05 max(N, 100) + 0.5)), at most 30.
int wilson_point_count(int reflections);

// One reflection as the normalisation sees it.
struct NormalTerm {
  float s2 = 0.0f;
  int weight = 1;   // equivalents in the sphere, Friedel mates included
  int epsilon = 1;  // operators (centring aside) that leave the index where it is
  float intensity = 0.0f;
  float normalised = 0.0f;  // I / (n_lat epsilon Sigma)
  float fragment = -1.0f;   // with a known fragment: its Fc² / (n_lat epsilon Sigma); below 0 without one
  bool observed = true;
  int shell = 0;  // 0-based Wilson shell
};

struct WilsonPoint {
  float low = 0.0f, high = 0.0f;
  int count = 0;
  float mean_s2 = 0.0f, mean_intensity = 0.0f, mean_normalised = 0.0f, debye = 0.0f, wilson = 0.0f;
};

struct UnobservedShell {
  int observed = 0, unobserved = 0;
  float ratio = 0.0f, zmax = 0.0f, zmed = 0.0f, sigma = 0.0f;
};

struct WilsonPlot {
  bool ok = false;
  int npts = 0;
  float s2max = 0.0f;
  std::vector<WilsonPoint> points;
  std::array<double, 6> normal_equations{};  // Sxx Sx Sxy / Sx Sw Sy
  double slope = 0.0, intercept = 0.0;
  float b = 0.0f, scale = 1.0f;
  std::vector<UnobservedShell> unobserved;  // empty when every reflection was observed
  std::array<float, max_wilson_points> shell_min{};
};

// Regularised lower incomplete gamma function P(a, x) and the inverse error function.
double lower_gamma_p(double a, double x);
double inverse_erf(double p);

// The expected mean and spread of z = E² below zmax for the unobserved reflections of a shell.
UnobservedShell unobserved_shell(int observed, int unobserved, bool centric);

// The terms of the reflections: s², weights, epsilon and the normalised intensities from the cell's
// scattering power.
std::vector<NormalTerm> normal_terms(const std::vector<Reflection>& records, const CrystalData& crystal,
                                     const SymmetryData& symmetry, const std::vector<Species>& species);

// The Wilson plot on npts shells; sets each term's shell.
WilsonPlot wilson_plot(std::vector<NormalTerm>& terms, int npts, float lattice_points, bool centric);

// E² of every term on the plot's scale, rescaled so that their weighted mean is 1; returns the factor
// that the scale becomes.
float rescale(const std::vector<NormalTerm>& terms, WilsonPlot& plot, std::vector<float>& e2);

// The E statistics of one pass: <E²> in shells of sin(theta)/lambda, the moments of E, the cumulative
// distribution N(z) of z = E² and the counts of large |E|, all but the counts weighted by multiplicity.
struct EStatistics {
  explicit EStatistics(float largest_s) : s_max(largest_s) {}
  void add(float s, float e, int weight);
  float s_max = 0.0f;
  std::array<double, 10> shell_weight{}, shell_e2{};
  std::array<double, 25> z_bins{};
  std::array<double, 10> moments{};
  double weight = 0.0;
  std::array<int, 26> e_counts{};  // [j]: reflections with |E| in 0.1 j .. 0.1 (j + 1), the last open
};
void list_e_statistics(std::ostream& listing, const EStatistics& stats);

// The fo/sig field of a listed reflection (width 7 or 6): blank without sigmas, "gen." for a generated one.
std::string fo_sigma_field(float f, float sigma, bool sigma_usable, int width);
// Lists the first nref (strong) and the last nzro (weak) records of a normalised list 7.
void list_chosen_reflections(std::ostream& listing, const ReflectionList& list);

// The F tables that close a normalisation: how many amplitudes exceed p sigma(F) for p = 0.5 .. 5.0 (when
// the list holds sigmas), and the amplitude that each tenth of the observed reflections reaches. Returns
// the amplitude above which 70 % of the observed reflections lie; nothing with fewer than ten of them.
std::optional<float> list_f_tables(std::ostream& listing, const ReflectionList& list);

// The same two lists after a partial structure pass, with each reflection's E of the unknown part, E of
// the fragment, the fragment's phase and the E of the first pass.
void list_fragment_reflections(std::ostream& listing, const ReflectionList& list);

// The listing of the plot (table, normal equations, result) and of the unobserved shells.
void list_wilson(std::ostream& listing, const WilsonPlot& plot, int print_level);

// A known fragment's atom as the "part" directive gives it.
struct FragmentAtom {
  std::string type;  // as written, at most 2 characters
  int species = -1;  // index into list 3 once matched
  std::array<float, 3> xyz{};
  float occupancy_read = 0.0f;  // 0 when none was given
  float occupancy = 1.0f;       // used: as read, or 1 / the order of the site's symmetry
};
using FragmentGroup = std::vector<FragmentAtom>;

// The atom lines of a "part" group, from the rest of the directive line and the lines after it. The
// group ends at a line whose first word is longer than 2 characters (handed back in next_line) or at the
// end of the lines. Returns the bad line's text when a line is not an atom.
std::optional<std::string> read_fragment_group(const std::string& rest,
                                               const std::function<std::optional<std::string>()>& next,
                                               const CrystalData& crystal, const SymmetryData& symmetry,
                                               FragmentGroup& group, std::optional<std::string>& next_line);

// What is wrong with a fragment, as the listing says it: an atom type that the cell content lacks, or
// more atoms of a species (in the first counted_groups groups) than the cell holds, or no atom other than
// hydrogen left outside. Empty when the fragment fits.
std::string fragment_errors(const std::vector<Species>& species, const SymmetryData& symmetry,
                            const std::vector<FragmentGroup>& groups, std::size_t counted_groups);

// The partial structure pass: the fragment's structure factors and phases, the Wilson plot of the rest
// of the structure, and list 7 rewritten with the E values of the unknown part and of the fragment.
// The list comes normalised by a first pass. Returns the command's status.
int partial_structure_pass(std::ostream& listing, StructureFile& file, const CrystalData& crystal,
                           const SymmetryData& symmetry, std::vector<Species> species,
                           const std::vector<FragmentGroup>& groups, int print_level);

struct PseudoRequest;
// The numbers of the "pseu" directive; false when they make no request.
bool read_pseudo_request(const std::vector<double>& numbers, PseudoRequest& request);

// The normalisation command as the job loop calls it.
void NORMAL(Run& run, int& status);

}  // namespace wkob92
