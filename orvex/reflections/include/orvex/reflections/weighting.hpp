// Analysis of the weighting scheme of the last SHELXL refinement: every reflection of the LIST 4
// structure-factor file weighted as SHELXL weighted it (WGHT parameters from shelxl.lst), the goodness
// of fit, the discrepant reflections, and the mean normalised squared deviation by index, parity, Fo range
// and sin(theta)/lambda shell. A flat mean near 1 across the groups means the scheme suits the data.
#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace orvex {

// The six WGHT parameters and the number of refined parameters. Without a WGHT card SHELXL's
// defaults stand (f is the six-digit value, not exactly one third).
struct WeightingScheme {
  float a = 0.1f, b = 0.0f, c = 0.0f, d = 0.0f, e = 0.0f, f = 0.333333f;
  int npar = 0;
};

// GETWEIGHTS on a SHELXL listing: 0 WGHT card and parameter count found, 1 no WGHT card (defaults kept),
// 2 WGHT card without a parameter count, 3 neither (also for a listing that cannot be opened).
int read_weighting_scheme(const std::filesystem::path& listing, WeightingScheme& scheme);

// CALCWEIGHTS: SHELXL's weight of one reflection at s = sin(theta)/lambda; 1.0 where it comes out at
// or below 0.
float shelxl_weight(const WeightingScheme& scheme, float s, float fo2, float sigma_fo2, float fc2, float lambda);

// One group of the tables: mean Fo, R = sum|Fo - Fc| / sum Fo, mean q^2 (q = |Fo - Fc| / (sigma(F) S))
// and the number of reflections. A group without reflections holds zeros.
struct WtanalGroup {
  float mean_fo = 0, r = 0, mean_q2 = 0;
  int count = 0;
};

inline constexpr int wtanal_index_groups = 25;  // index values 0 .. 23, and 24 and above together
inline constexpr std::array<float, 6> wtanal_histogram_lower{0.0f, 0.5f, 1.5f, 2.5f, 3.5f, 4.5f};
inline constexpr std::array<float, 6> wtanal_histogram_upper{0.5f, 1.5f, 2.5f, 3.5f, 4.5f, 99.0f};

// Everything the listing prints and the graphs plot.
struct WtanalResults {
  int n = 0;    // reflections analysed
  float s = 0;  // goodness of fit
  std::array<int, 6> histogram_count{};
  std::array<float, 6> histogram_percent{};
  std::array<std::array<WtanalGroup, wtanal_index_groups>, 3> index{};  // h, k, l by |index| + 1
  std::array<int, 3> highest_group{1, 1, 1};                            // per index, from 1
  std::array<WtanalGroup, 8> parity{};                                  // eee, eeo, eoe, eoo, oee, oeo, ooe, ooo
  std::array<WtanalGroup, 15> parity_sums{};  // all, then even/odd of h, k, l, h+k, h+l, k+l, h+k+l
  std::array<float, 11> fo_bounds{};
  std::array<WtanalGroup, 10> fo_ranges{};
  std::array<float, 10> shell_limits{};  // upper sin(theta)/lambda of each shell
  std::array<WtanalGroup, 10> shells{};
  int graph_shown = 0;  // the graph window's last graph, 1 to 14
};

// What an analysis needs besides the structure-factor file.
struct WtanalSettings {
  WeightingScheme scheme;
  float limit = 3.0f;  // q above which a reflection is listed as discrepant
  float lambda = 0.71073f;
  double cell_volume = 0;  // for the electron-density error line; none at 0
  std::function<double(int, int, int)> sintl;
};

// WTANAL_MAIN's analysis of a LIST 4 .fcf (records 3I4, F12, F12, F10: h, k, l, Fc^2, Fo^2, sigma(Fo^2);
// unreadable lines and 0 0 0 skipped). Every listing line goes to `window`; the same lines, without the
// electron-density one, to `listing` when it is given. False with `message` and nothing listed when the
// file cannot be opened, holds no reflection, or holds no more reflections than refined parameters
// (the goodness of fit then has no value).
bool wtanal_analyse(const std::filesystem::path& fcf, const WtanalSettings& settings,
                    const std::function<void(std::string_view)>& window, std::ostream* listing, WtanalResults& results,
                    std::string& message);

// The fourteen graphs of the results: title, axis labels and points (x, y), as the graph window draws them.
struct WtanalGraph {
  std::string title, x_label, y_label;
  std::vector<float> x, y;
};
inline constexpr int wtanal_graph_count = 14;
WtanalGraph wtanal_graph(const WtanalResults& results, int number);

}  // namespace orvex
