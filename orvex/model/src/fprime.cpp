// FPRIME: Cromer-Liberman anomalous dispersion from the orbital cross-sections of XSECT_N.DAT,
// and its interpolation and quadrature helpers.
#include "orvex/model/fprime.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "fortio/error.hpp"
#include "fortio/format.hpp"
#include "fortio/lines.hpp"
#include "fortio/read.hpp"
#include "orvex/core/messages.hpp"
#include "orvex/core/paths.hpp"
#include "orvex/core/project_state.hpp"
#include "syskit/resolve.hpp"
#include "xtalmath/quadrature.hpp"
#include "xtalmath/text.hpp"

namespace orvex {

namespace {

constexpr double inverse_fine_structure = 137.0367;
constexpr double pi = 3.1415927;
constexpr double barns_per_bohr2 = 2.80022e7;
constexpr double kev_per_hartree = 0.02721;
constexpr double hc_kev_angstrom = 12.39764;
constexpr double tiny = 1e-20;
constexpr double default_wavelength = 0.71073;
constexpr int max_orbitals = 24;
constexpr const char* table_name = "XSECT_N.DAT";

// ---------------------------------------------------------------------------------------------
// Reports: each distinct problem once per run, so that a model with many SFAC types or a
// periodic table clicked element by element does not repeat the same box.

std::mutex report_mutex;
std::set<std::string>& reported() {
  static std::set<std::string> texts;
  return texts;
}

void report_once(const std::string& text) {
  {
    const std::lock_guard<std::mutex> lock(report_mutex);
    if (!reported().insert(text).second) return;
  }
  OVXINFOMESSAGE(text);
}

const std::string zero_note = "f', f'' and the absorption cross-section are set to 0";

// ---------------------------------------------------------------------------------------------
// XSECT_N.DAT: per orbital three records of 120 columns.

struct Orbital {
  int function_type = 0;            // 0 edge term, 1 and 2 the two edge-less integrands
  double binding = 0;               // keV
  std::array<double, 11> energy{};  // keV
  std::array<double, 11> sigma{};   // barns
};

struct ElementOrbitals {
  int z = 0;
  int count = 0;
  std::array<Orbital, max_orbitals> orbitals;
};

enum class Lookup { found, no_file, no_element, bad_data };

std::string display_symbol(std::string_view key) {
  std::string s(xtalmath::trim_right(key));
  for (std::size_t i = 1; i < s.size(); ++i) s[i] = xtalmath::to_lower(s[i]);
  return s;
}

bool next_record(fortio::LineReader& in, std::string_view& line) {
  try {
    return in.next(line);
  } catch (const fortio::Error&) {
    return false;
  }
}

// The orbital blocks of the element `key` (two upper-case characters). `line` receives the
// number of a record that could not be read.
Lookup read_element(const std::filesystem::path& path, std::string_view key, ElementOrbitals& out, long& line) {
  static const fortio::Format atomic_number("(2X,I3)");
  static const fortio::Format first_record("(A2,I3,I3,A6,I1,7E15.8)");
  static const fortio::Format next_records("(8E15.8)");
  line = 0;
  std::optional<fortio::LineReader> in;
  try {
    in.emplace(path.string());
  } catch (const fortio::Error&) {
    return Lookup::no_file;
  }
  auto symbol_of = [](std::string_view r) { return r.substr(0, std::min<std::size_t>(r.size(), 2)); };
  // Blocks start at records 1, 4, 7 ...; only their first columns are looked at until the
  // element turns up.
  std::string_view record;
  long number = 0;
  for (;;) {
    if (!next_record(*in, record)) return Lookup::no_element;
    if (++number % 3 == 1 && symbol_of(record) == key) break;
  }
  try {
    line = number;
    fortio::read(record, atomic_number, out.z);
    out.count = orbital_count(out.z);
    if (out.count == 0) return Lookup::bad_data;
    for (int k = 0; k < out.count; ++k) {
      if (k > 0) {
        line = number + 1;
        if (!next_record(*in, record) || symbol_of(record) != key) return Lookup::bad_data;
        ++number;
      }
      Orbital& o = out.orbitals[static_cast<std::size_t>(k)];
      double p[22];
      std::string symbol, name;
      int z = 0, orbital_number = 0;
      line = number;
      fortio::read(record, first_record, symbol, z, orbital_number, name, o.function_type, o.binding, p[0], p[1], p[2],
                   p[3], p[4], p[5]);
      if (z != out.z || o.function_type < 0 || o.function_type > 2 || !(o.binding > 0)) return Lookup::bad_data;
      for (double* q = p + 6; q < p + 22; q += 8) {
        line = number + 1;
        if (!next_record(*in, record)) return Lookup::bad_data;
        ++number;
        fortio::read(record, next_records, q[0], q[1], q[2], q[3], q[4], q[5], q[6], q[7]);
      }
      line = number - 2;
      for (std::size_t i = 0; i < 11; ++i) {
        o.energy[i] = p[2 * i];
        o.sigma[i] = p[2 * i + 1];
      }
      // Logarithms are taken of every energy that enters the calculation. An edge pair of
      // 0, 0 means that the source gives no edge point (cerium's 3d3/2).
      for (std::size_t i = 0; i < 10; ++i)
        if (!(o.energy[i] > 0) || !(o.sigma[i] >= 0)) return Lookup::bad_data;
      if (o.function_type == 0 && !(o.energy[10] > 0 && o.sigma[10] >= 0) && !(o.energy[10] == 0 && o.sigma[10] == 0))
        return Lookup::bad_data;
    }
  } catch (const fortio::Error&) {
    return Lookup::bad_data;
  }
  return Lookup::found;
}

// ---------------------------------------------------------------------------------------------
// The Gauss-Legendre rules of 4 to 16 points on (0, 1), worked out once.
struct GaussRules {
  static constexpr int first = 4, last = 16;
  std::array<std::array<double, last>, last - first + 1> abscissa{}, weight{};

  GaussRules() {
    for (int n = first; n <= last; ++n) {
      const xtalmath::GaussRule rule = xtalmath::gauss_legendre_unit(n);
      std::copy(rule.x.begin(), rule.x.end(), abscissa[static_cast<std::size_t>(n - first)].begin());
      std::copy(rule.w.begin(), rule.w.end(), weight[static_cast<std::size_t>(n - first)].begin());
    }
  }
};

const GaussRules& gauss_rules() {
  static const GaussRules rules;
  return rules;
}

// The k-th call of an integrand (from 1) takes XG(6 - k): the smallest abscissa pairs with the
// highest quadrature energy.
double next_cross_section(DispersionIntegrand& s) {
  const int k = s.calls++ % 5;
  return s.XG[static_cast<std::size_t>(4 - k)];
}

// ---------------------------------------------------------------------------------------------
// One orbital's share of f', f'' and the absorption.

struct OrbitalTerms {
  double fp = 0, fpp = 0, sigma = 0;
};

OrbitalTerms orbital_terms(const Orbital& o, double energy, int order) {
  OrbitalTerms t;
  // Quadrature set: pairs 6-10. Interpolation set: pairs 1-10, and the edge pair for
  // edge-term orbitals.
  double qe[5], qs[5];
  for (int i = 0; i < 5; ++i) {
    qe[i] = o.energy[static_cast<std::size_t>(5 + i)];
    qs[i] = o.sigma[static_cast<std::size_t>(5 + i)];
  }
  FPSORT(5, qe, qs);
  const int n = o.function_type == 0 && o.energy[10] > 0 ? 11 : 10;
  double le[11], ls[11];
  for (int i = 0; i < n; ++i) {
    le[i] = o.energy[static_cast<std::size_t>(i)];
    ls[i] = o.sigma[static_cast<std::size_t>(i)];
  }
  FPSORT(n, le, ls);
  for (int i = 0; i < n; ++i) {
    le[i] = std::log(le[i]);
    ls[i] = ls[i] > 0 ? std::log(ls[i]) : 0.0;
  }

  DispersionIntegrand s;
  s.BB = o.binding / kev_per_hartree;
  for (std::size_t k = 0; k < 5; ++k) s.XG[k] = qs[k] / barns_per_bohr2;
  s.XE = o.function_type == 0 ? o.sigma[10] / barns_per_bohr2 : 0.0;
  s.CX = energy / kev_per_hartree;

  const bool above_edge = energy >= o.binding;
  if (above_edge) {
    const double x = std::log(energy);
    double v = 0;
    bool any = true;
    if (order == 0) {
      XSECT(x, le, ls, v, n);
    } else {
      // Zero cross-sections (below the edge) lead the sorted table and stay out of it.
      int first = 0;
      while (first < n && std::abs(ls[first]) <= tiny) ++first;
      any = first < n;
      double work[4];
      if (any) v = AKNINT(x, n - first, order, le + first, ls + first, work);
    }
    if (any) {
      t.sigma = std::exp(v);
      s.XS = t.sigma / barns_per_bohr2;
    }
  }

  double (*integrand)(DispersionIntegrand&, double) = SIGMA2;
  if (o.function_type == 0)
    integrand = above_edge ? SIGMA0 : SIGMA3;
  else if (o.function_type == 1)
    integrand = SIGMA1;
  static constexpr int five[] = {5};
  s.calls = 0;
  const double integral = DGAUSS(
      1, [&](std::span<const double> x) { return integrand(s, x[0]); }, five);

  const double two_pi2 = 2 * pi * pi;
  t.fp = inverse_fine_structure * integral / two_pi2;
  if (std::abs(s.XS) > tiny) {
    t.fpp = inverse_fine_structure * s.CX * s.XS / (4 * pi);
    // At the edge itself the logarithm's denominator vanishes; it is taken as one hartree there,
    // as gemmi's implementation of the method takes it, so that the two agree at that energy.
    double above = s.CX - s.BB;
    if (std::abs(above) <= 1e-9) above = 1;
    t.fp -= inverse_fine_structure * 0.5 * s.CX * s.XS * std::log((s.CX + s.BB) / above) / two_pi2;
  } else if (o.function_type == 0 && !above_edge) {
    t.fp +=
        inverse_fine_structure * 0.5 * s.BB * s.BB * s.XE * std::log((s.BB - s.CX) / (s.BB + s.CX)) / (s.CX * two_pi2);
  }
  return t;
}

std::string folder_of(const std::filesystem::path& path) {
  const std::string folder = path.parent_path().string();
  return folder.empty() ? std::string("(not set)") : folder;
}

void compute(const std::optional<std::filesystem::path>& table, std::string_view symbol, int& order, double& wavelength,
             double& fp, double& fpp, double& mu) {
  fp = fpp = mu = 0;
  order = std::clamp(order, 0, 3);
  if (!(wavelength >= 0.01) || !std::isfinite(wavelength)) wavelength = default_wavelength;
  const double energy = wavelength >= 100 ? wavelength / 1000 : hc_kev_angstrom / wavelength;

  const std::string key = xtalmath::upper(xtalmath::padded(symbol, 2));
  // Hydrogen and helium have no orbital data: their terms are nil at X-ray energies.
  if (key == "H " || key == "HE") return;

  if (!table) {
    report_once("SystemFilesDirectory is not set in ORVEX.INI: cannot open file " + std::string(table_name) + "%nl" +
                zero_note + ".");
    return;
  }
  ElementOrbitals element;
  long line = 0;
  std::optional<std::filesystem::path> found = syskit::resolve_case(*table);
  const Lookup lookup = found ? read_element(*found, key, element, line) : Lookup::no_file;
  switch (lookup) {
  case Lookup::found: break;
  case Lookup::no_file:
    report_once("Cannot open file " + table->filename().string() +
                "%nlThis file should be in the directory : " + folder_of(*table) + "%2nl" + zero_note + ".");
    return;
  case Lookup::no_element:
    report_once("No anomalous-dispersion data for the element " + display_symbol(key) + " in " +
                table->filename().string() + "%nl" + zero_note + " for " + display_symbol(key) + ".");
    return;
  case Lookup::bad_data:
    report_once("Error reading file " + found->string() + " at record " + std::to_string(line) + " (element " +
                display_symbol(key) + ")%nl" + zero_note + " for " + display_symbol(key) + ".");
    return;
  }

  double sum_fp = 0, sum_fpp = 0, sum_mu = 0;
  for (int k = 0; k < element.count; ++k) {
    const OrbitalTerms t = orbital_terms(element.orbitals[static_cast<std::size_t>(k)], energy, order);
    sum_fp += t.fp;
    sum_fpp += t.fpp;
    sum_mu += t.sigma;
  }
  fp = sum_fp - relativistic_term(element.z) + FKP(element.z);
  fpp = sum_fpp;
  mu = sum_mu;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

void FPRIME(std::string_view SYMBOL, int& ORDER, double& WAVELENGTH, double& FP, double& FPP, double& MU) {
  // An unset folder must not pick up a stray file from the current (structure) folder.
  const std::string& folder = PROJECT_STATE.system_files_folder;
  std::optional<std::filesystem::path> table;
  if (!xtalmath::is_blank(folder)) table = FILEPATH(table_name);
  compute(table, SYMBOL, ORDER, WAVELENGTH, FP, FPP, MU);
}

void fprime_from_file(const std::filesystem::path& table, std::string_view symbol, int& order, double& wavelength,
                      double& fp, double& fpp, double& mu) {
  compute(table, symbol, order, wavelength, fp, fpp, mu);
}

void fprime_dispersion(std::string_view symbol, double wavelength, double& fp, double& fpp, double& mu) {
  int order = 2;
  FPRIME(symbol, order, wavelength, fp, fpp, mu);
  // mu of the crystal and of a DISP card is the total attenuation, as the element table's columns at
  // Cu, Mo and Ag give it: the X-rays scattered out of the beam are lost to it as those absorbed.
  if (const std::optional<double> total = total_attenuation(symbol, wavelength)) mu = *total;
}

// ---------------------------------------------------------------------------------------------
// attenuation.dat: per element a header (A2,I4,I5) and its points, four a line (4(F10.5,E13.6)).

namespace {

constexpr const char* attenuation_name = "attenuation.dat";
constexpr double hc_kev_angstrom_codata = 12.398419843320026;

struct AttenuationPoint {
  double energy = 0;  // keV
  double barns = 0;
};

struct AttenuationTable {
  bool read = false;                 // the file was there and read whole
  std::string problem;               // why not, for the one report
  std::vector<std::string> symbols;  // upper case, as the headers give them
  std::vector<std::vector<AttenuationPoint>> points;
};

AttenuationTable read_attenuation(const std::filesystem::path& path) {
  AttenuationTable table;
  std::optional<fortio::LineReader> in;
  try {
    in.emplace(path.string());
  } catch (const fortio::Error&) {
    table.problem =
        "Cannot open file " + path.filename().string() + "%nlThis file should be in the directory : " + folder_of(path);
    return table;
  }
  static const fortio::Format header("(A2,I4,I5)");
  static const fortio::Format four("(4(F10.5,E13.6))");
  std::string_view record;
  long number = 0;
  try {
    while (next_record(*in, record)) {
      ++number;
      if (record.starts_with('#') || xtalmath::is_blank(record)) continue;
      std::string symbol;
      int z = 0, count = 0;
      fortio::read(record, header, symbol, z, count);
      if (count < 2) throw fortio::Error("no points");
      std::vector<AttenuationPoint> points;
      while (static_cast<int>(points.size()) < count) {
        if (!next_record(*in, record)) throw fortio::Error("ends inside an element");
        ++number;
        std::array<double, 8> v{};
        fortio::read(record, four, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]);
        for (std::size_t i = 0; i < 8 && static_cast<int>(points.size()) < count; i += 2) {
          // Energies ascend (an edge twice); cross-sections are positive, for their logarithms.
          if (!(v[i + 1] > 0) || !(v[i] > 0) || (!points.empty() && v[i] < points.back().energy))
            throw fortio::Error("not a point");
          points.push_back({v[i], v[i + 1]});
        }
      }
      table.symbols.push_back(xtalmath::upper(xtalmath::padded(symbol, 2)));
      table.points.push_back(std::move(points));
    }
  } catch (const fortio::Error&) {
    table.problem = "Error reading file " + path.string() + " at line " + std::to_string(number);
    table.symbols.clear();
    table.points.clear();
    return table;
  }
  table.read = true;
  return table;
}

// Each file read once while the program runs.
const AttenuationTable& attenuation_table(const std::filesystem::path& path) {
  static std::mutex mutex;
  static std::map<std::filesystem::path, AttenuationTable> tables;
  const std::lock_guard<std::mutex> lock(mutex);
  auto it = tables.find(path);
  if (it == tables.end()) it = tables.emplace(path, read_attenuation(path)).first;
  return it->second;
}

// Log-log between the neighbours of `energy`; at an edge's energy itself the value above it.
std::optional<double> interpolate(const std::vector<AttenuationPoint>& points, double energy) {
  if (energy < points.front().energy || energy > points.back().energy) return std::nullopt;
  const auto above = std::upper_bound(points.begin(), points.end(), energy,
                                      [](double e, const AttenuationPoint& p) { return e < p.energy; });
  if (above == points.end()) return points.back().barns;
  const AttenuationPoint& b = *above;
  const AttenuationPoint& a = *(above - 1);
  if (b.energy == a.energy) return b.barns;
  const double t = std::log(energy / a.energy) / std::log(b.energy / a.energy);
  return std::exp(std::log(a.barns) + t * std::log(b.barns / a.barns));
}

}  // namespace

std::optional<double> attenuation_from_file(const std::filesystem::path& table, std::string_view symbol,
                                            double wavelength) {
  if (!(wavelength > 0) || !std::isfinite(wavelength)) return std::nullopt;
  const std::optional<std::filesystem::path> found = syskit::resolve_case(table);
  const AttenuationTable& t = attenuation_table(found.value_or(table));
  if (!t.read) {
    report_once(t.problem + "%2nlmu counts photo-absorption alone, without the X-rays scattered out of the beam.");
    return std::nullopt;
  }
  const std::string key = xtalmath::upper(xtalmath::padded(symbol, 2));
  const auto it = std::find(t.symbols.begin(), t.symbols.end(), key);
  if (it == t.symbols.end()) return std::nullopt;
  const double energy = wavelength >= 100 ? wavelength / 1000 : hc_kev_angstrom_codata / wavelength;
  return interpolate(t.points[static_cast<std::size_t>(it - t.symbols.begin())], energy);
}

std::optional<double> total_attenuation(std::string_view symbol, double wavelength) {
  // An unset folder must not pick up a stray file from the current (structure) folder; FPRIME says so.
  if (xtalmath::is_blank(PROJECT_STATE.system_files_folder)) return std::nullopt;
  return attenuation_from_file(FILEPATH(attenuation_name), symbol, wavelength);
}

void forget_fprime_reports() {
  const std::lock_guard<std::mutex> lock(report_mutex);
  reported().clear();
}

int orbital_count(int z) {
  struct Range {
    int last, count;
  };
  static constexpr Range ranges[] = {{2, 0},   {4, 2},   {6, 3},   {12, 4},  {13, 5},  {14, 6},  {22, 7},
                                     {23, 8},  {37, 9},  {39, 12}, {41, 13}, {54, 14}, {57, 17}, {63, 18},
                                     {71, 19}, {74, 20}, {79, 21}, {81, 22}, {83, 23}, {98, 24}};
  if (z < 1) return 0;
  for (const Range& r : ranges)
    if (z <= r.last) return r.count;
  return 0;
}

void FPSORT(int n, double* keys, double* values) {
  for (int i = 0; i + 1 < n; ++i)
    for (int j = i + 1; j < n; ++j)
      if (keys[j] < keys[i]) {
        std::swap(keys[i], keys[j]);
        std::swap(values[i], values[j]);
      }
}

double AKNINT(double x, int n, int order, const double* xa, const double* ya, double* work) {
  const int count = std::abs(n);
  if (count < 1) return 0;
  if (count < 2) return ya[0];
  const int m = std::clamp(order, 0, count - 1);
  const double first_step = xa[1] - xa[0];
  if (n > 2)
    for (int i = 1; i < count; ++i)
      if (!((xa[i] - xa[i - 1]) * first_step > 0)) return ya[0];
  const bool descending = first_step < 0;
  int at = count - 1;  // 0-based: the first abscissa at or beyond x, else the last
  for (int i = 0; i < count; ++i)
    if (descending ? xa[i] <= x : xa[i] >= x) {
      at = i;
      break;
    }
  const int start = std::min(std::max(at - (m + 1) / 2, 0), count - 1 - m);
  const double* xs = xa + start;
  for (int j = 0; j <= m; ++j) work[j] = ya[start + j];
  for (int i = 0; i < m; ++i)
    for (int j = i + 1; j <= m; ++j) work[j] = ((xs[j] - x) * work[i] - (xs[i] - x) * work[j]) / (xs[j] - xs[i]);
  return work[m];
}

void XSECT(double x, const double* xa, const double* ya, double& result, int n) {
  if (n < 1) {
    result = 0;
    return;
  }
  if (n < 3) {
    result = n == 1 || xa[1] == xa[0] ? ya[0] : ya[0] + (ya[1] - ya[0]) * (x - xa[0]) / (xa[1] - xa[0]);
    return;
  }
  double best = 1e6;
  int nearest = 0;
  for (int i = 0; i < n; ++i)
    if (std::abs(xa[i] - x) <= best) {
      best = std::abs(xa[i] - x);
      nearest = i;
    }
  int s = std::max(nearest - 1, 0);
  if (std::abs(ya[s]) <= tiny) ++s;
  s = std::min(s, n - 3);
  const double x0 = xa[s], x1 = xa[s + 1], x2 = xa[s + 2];
  result = ya[s] * (x - x1) * (x - x2) / ((x0 - x1) * (x0 - x2)) +
           ya[s + 1] * (x - x0) * (x - x2) / ((x1 - x0) * (x1 - x2)) +
           ya[s + 2] * (x - x0) * (x - x1) / ((x2 - x0) * (x2 - x1));
}

void DLGNDR(int n, int j, double& weight, double& abscissa) {
  if (n < GaussRules::first || n > GaussRules::last || j < 1 || j > n)
    throw std::out_of_range("DLGNDR: no point " + std::to_string(j) + " of an " + std::to_string(n) + "-point rule");
  const GaussRules& g = gauss_rules();
  weight = g.weight[static_cast<std::size_t>(n - GaussRules::first)][static_cast<std::size_t>(j - 1)];
  abscissa = g.abscissa[static_cast<std::size_t>(n - GaussRules::first)][static_cast<std::size_t>(j - 1)];
}

double DGAUSS(int dimension, const std::function<double(std::span<const double>)>& integrand,
              std::span<const int> points) {
  constexpr int max_dimension = 8;
  if (dimension < 1 || dimension > max_dimension || static_cast<std::size_t>(dimension) > points.size())
    throw std::out_of_range("DGAUSS: dimension " + std::to_string(dimension) + " with " +
                            std::to_string(points.size()) + " point counts");
  const auto d = static_cast<std::size_t>(dimension);
  std::array<int, max_dimension> index;
  std::array<double, max_dimension> x, w;
  index.fill(1);
  for (std::size_t k = 0; k < d; ++k) DLGNDR(points[k], 1, w[k], x[k]);
  double sum = 0;
  for (;;) {
    double weight = 1;
    for (std::size_t k = 0; k < d; ++k) weight *= w[k];
    sum += weight * integrand(std::span<const double>(x.data(), d));
    // Next point, the last dimension fastest.
    std::size_t k = d;
    while (k > 0) {
      --k;
      if (index[k] < points[k]) {
        ++index[k];
        DLGNDR(points[k], index[k], w[k], x[k]);
        break;
      }
      index[k] = 1;
      DLGNDR(points[k], 1, w[k], x[k]);
      if (k == 0) return sum;
    }
  }
}

// The integrands. Where a denominator vanishes (the photon energy at a quadrature energy), the
// numerator vanishes with it when XS equals XG there, and the limit of the quotient is taken.

double SIGMA0(DispersionIntegrand& s, double x) {
  const double xg = next_cross_section(s);
  const double den = x * x * s.CX * s.CX - s.BB * s.BB;
  if (std::abs(den) <= 1e-12 * s.BB * s.BB) return -xg * s.CX * s.CX / s.BB;
  return (s.BB * s.BB * s.BB * xg / (x * x) - s.BB * s.XS * s.CX * s.CX) / den;
}

// The 1s orbital of the heaviest atoms is integrated in E' = BB / sqrt(x). Above its edge the
// integrand needs the same principal-value subtraction of the cross-section at the photon
// energy as the others (the logarithmic term that balances it is added for every kind of
// orbital); below the edge XS is 0 and the subtraction vanishes. Without it f' above about
// 80 keV swings by tens of electrons as the pole passes the quadrature points.
double SIGMA1(DispersionIntegrand& s, double x) {
  const double xg = next_cross_section(s);
  const double den = (x * x * s.CX * s.CX - s.BB * s.BB * x) * std::sqrt(x);
  if (std::abs(den) <= 1e-12 * s.BB * s.BB * x * std::sqrt(x)) return -0.5 * s.CX * s.CX * s.CX * xg / (s.BB * s.BB);
  return 0.5 * s.BB * (s.BB * s.BB * xg - s.CX * s.CX * s.XS * x) / den;
}

double SIGMA2(DispersionIntegrand& s, double x) {
  const double xg = next_cross_section(s);
  const double den = x * x * x * s.CX * s.CX - s.BB * s.BB / x;
  if (std::abs(den) <= 1e-12 * s.BB * s.BB / x) return -2 * xg * s.BB / (x * x * x);
  return (2 * s.BB * s.BB * s.BB * xg / (x * x * x * x) - 2 * s.BB * s.XS * s.CX * s.CX) / den;
}

double SIGMA3(DispersionIntegrand& s, double x) {
  const double xg = next_cross_section(s);
  return (xg - x * x * s.XE) * s.BB * s.BB * s.BB / ((x * x * s.CX * s.CX - s.BB * s.BB) * x * x);
}

}  // namespace orvex
