// The R tensor of a refinement, fitted over the reflections of its LIST 4 structure-factor file.
#include "orvex/reflections/rtensor.hpp"

#include <cmath>
#include <fstream>
#include <optional>

#include "fortio/format.hpp"
#include "fortio/read.hpp"
#include "orvex/core/file_utils.hpp"
#include "orvex/reflections/fcf.hpp"
#include "sort_merge_text.hpp"
#include "syskit/atomic_file.hpp"
#include "xtalmath/matrix.hpp"

namespace orvex {

namespace {

// The reflections of the file up to its first 0 0 0 line, in file order, each once per call.
template <class Visit>
bool each_reflection(const std::filesystem::path& fcf, Visit visit) {
  // The file is opened afresh for each pass. False means only that it did not open; a file without
  // reflections returns true after no calls, so the caller has to count.
  std::ifstream in(fcf);
  if (!in) return false;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    List4Record r;
    // Header lines do not read as LIST 4 records and are skipped.
    if (line.find_first_not_of(' ') == std::string::npos || !read_list4(line, r)) continue;
    if (r.h == 0 && r.k == 0 && r.l == 0) break;
    visit(r);
  }
  return true;
}

// Reciprocal axis lengths and the cosines of the reciprocal angles; the numbers mean something
// only when valid is set.
struct Reciprocal {
  double as = 0, bs = 0, cs = 0, cos_al = 0, cos_be = 0, cos_ga = 0;
  bool valid = false;
};

Reciprocal reciprocal_of(const xtalmath::UnitCell& unit_cell) {
  // With this value of pi, not the cell's own trigonometry: the tensor's printed digits follow it.
  constexpr double pi = 3.1415927;
  const auto& cell = unit_cell.parameters();
  const double ca = std::cos(cell[3] * pi / 180), cb = std::cos(cell[4] * pi / 180), cg = std::cos(cell[5] * pi / 180);
  const double sa = std::sin(cell[3] * pi / 180), sb = std::sin(cell[4] * pi / 180), sg = std::sin(cell[5] * pi / 180);
  Reciprocal r;
  // The square of the volume of a cell with unit edges and these angles: 1 for three right angles,
  // not positive when the angles cannot close a cell. Written as !(root > 0), the test refuses NaN
  // as well.
  const double root = 1 - ca * ca - cb * cb - cg * cg + 2 * ca * cb * cg;
  if (!(root > 0) || !(cell[0] > 0 && cell[1] > 0 && cell[2] > 0)) return r;
  const double v = cell[0] * cell[1] * cell[2] * std::sqrt(root);
  r.as = cell[1] * cell[2] * sa / v;
  r.bs = cell[0] * cell[2] * sb / v;
  r.cs = cell[0] * cell[1] * sg / v;
  r.cos_al = (cb * cg - ca) / (sb * sg);
  r.cos_be = (ca * cg - cb) / (sa * sg);
  r.cos_ga = (ca * cb - cg) / (sa * sb);
  r.valid = true;
  return r;
}

// What one reflection contributes: the six terms q, their sum s = 1/d^2 with the cell cosines put
// in, and the two amplitudes.
struct Derived {
  std::array<double, 6> q{};
  double s = 0, fo = 0, fc = 0;
};

Derived derive(const List4Record& r, const Reciprocal& rc) {
  Derived d;
  const double h = r.h, k = r.k, l = r.l;
  // The order is 11, 22, 33, 12, 13, 23, the same as in the tensor t. The mixed terms carry the
  // factor 2 because each stands for two equal elements of a symmetric matrix.
  d.q = {h * h * rc.as * rc.as,     k * k * rc.bs * rc.bs,     l * l * rc.cs * rc.cs,
         2 * h * k * rc.as * rc.bs, 2 * h * l * rc.as * rc.cs, 2 * k * l * rc.bs * rc.cs};
  // For 1 1 0 with a* = b* = 0.1 and cos gamma* = 0.5, q is 0.01, 0.01, 0, 0.02, 0, 0 and s is
  // 0.03.
  d.s = d.q[0] + d.q[1] + d.q[2] + d.q[3] * rc.cos_ga + d.q[4] * rc.cos_be + d.q[5] * rc.cos_al;
  // An Fo^2 that is zero or negative has no usable root and is replaced by 0.7 sigma: sigma 2
  // gives 1.4 and Fo 1.18.
  const double fo2 = r.fo2 > 0 ? r.fo2 : 0.7 * r.sigma;
  d.fo = std::sqrt(std::max(fo2, 0.0));
  d.fc = std::sqrt(std::max(r.fc2, 0.0));
  return d;
}

// Dividing by s takes the length of H out, so the value depends on direction alone: 1 0 0 and 2 0
// 0 both give t[0]. s must be positive, which fit_tensor has made sure of before this is used.
double tensor_value(const Derived& d, const std::array<double, 6>& t) {
  double v = 0;
  for (std::size_t i = 0; i < 6; ++i) v += d.q[i] * t[i];
  return v / d.s;
}

// The window's lines.
struct Say {
  // A reference, so the window function has to outlive the Say.
  const std::function<void(std::string_view)>& window;
  void operator()(std::string_view text) const { detail::to_window(window, text); }
};

// Pass 1: how many reflections, and the sums of Fo and |Fo - Fc|.
struct FirstPass {
  int n = 0;
  double sum_fo = 0, sum_delta = 0;
};

// Pass 2: the normal equations of Rcryst (q . t) / s against r = |Fo - Fc| / <Fo>, solved by
// Cholesky. Nothing when a reflection has no length or the directions do not fix all six components
// (a diagonal that is not positive).
std::optional<std::array<double, 6>> fit_tensor(const std::filesystem::path& fcf, const Reciprocal& rc, double mean_fo,
                                                double rcryst) {
  std::array<std::array<double, 6>, 6> a{};
  std::array<double, 6> b{};
  bool zero_length = false;
  // With x = Rcryst q / s, the loop sums x x^T into a and x times the relative misfit into b, the
  // least-squares equations for t.
  each_reflection(fcf, [&](const List4Record& r) {
    const Derived d = derive(r, rc);
    if (!(d.s > 0)) {
      // The visitor cannot stop the reading, so the fault is only noted here and refused in the
      // factorisation below.
      zero_length = true;
      return;
    }
    const double rr = std::abs(d.fo - d.fc) / mean_fo;
    for (std::size_t i = 0; i < 6; ++i) {
      b[i] += d.q[i] * rcryst * rr / d.s;
      for (std::size_t j = 0; j < 6; ++j) a[i][j] += d.q[i] * d.q[j] * rcryst * rcryst / (d.s * d.s);
    }
  });
  std::array<double, 6> p{}, y{}, t{};
  // The lower triangle of a takes the Cholesky factor and p its diagonal; the upper triangle and
  // the diagonal of a keep the original sums, which the test below still compares with.
  for (std::size_t i = 0; i < 6; ++i)
    for (std::size_t j = i; j < 6; ++j) {
      double sum = a[i][j];
      for (std::size_t k = 0; k < i; ++k) sum -= a[i][k] * a[j][k];
      if (i == j) {
        // The pivot is measured against its own diagonal element, so the test does not depend on
        // the scale of the data. Fewer than six reflections cannot pass it, nor can Rcryst = 0,
        // where the whole matrix is zero.
        if (!(sum > 1e-12 * std::max(a[i][i], 1e-300)) || zero_length) return std::nullopt;
        p[i] = std::sqrt(sum);
      } else {
        a[j][i] = sum / p[i];
      }
    }
  // Forward substitution with the factor, then back substitution with its transpose, from the last
  // component to the first.
  for (std::size_t i = 0; i < 6; ++i) {
    double sum = b[i];
    for (std::size_t k = 0; k < i; ++k) sum -= a[i][k] * y[k];
    y[i] = sum / p[i];
  }
  // The index is unsigned, so it is tested before it is lowered: the body sees 5 down to 0.
  for (std::size_t i = 6; i-- > 0;) {
    double sum = y[i];
    for (std::size_t k = i + 1; k < 6; ++k) sum -= a[k][i] * t[k];
    t[i] = sum / p[i];
  }
  return t;
}

// Pass 3: R_h of each reflection into the work file; their sum.
double write_work_file(const std::filesystem::path& fcf, const Reciprocal& rc, const std::array<double, 6>& t,
                       const std::filesystem::path& work) {
  double sum_rh = 0;
  std::ofstream out(work);
  const fortio::Format line("(3I4,2F12.2,F10.2,F12.4)");
  // The same reader and the same skipping as in the first pass, so the work file holds as many
  // reflections as n counts.
  each_reflection(fcf, [&](const List4Record& r) {
    const double rh = tensor_value(derive(r, rc), t);
    // The sum takes the full value, while the file keeps four decimals.
    sum_rh += rh;
    out << fortio::formatted(line, r.h, r.k, r.l, r.fc2, r.fo2, r.sigma, rh) << '\n';
  });
  // The 0 0 0 line ends the list for the reader in pass 4.
  out << fortio::formatted(line, 0, 0, 0, 0.0, 0.0, 0.0, 0.0) << '\n';
  return sum_rh;
}

// Pass 4: Reff of each reflection of the work file into RT.CIF, with its extremes (from Rcryst on,
// as res holds them), axial values and mean (into res).
void write_reff(std::istream& work, double rcryst, double mean_rh, int n, std::ostream& cif, RtensorResult& res) {
  double sum_reff = 0;
  const fortio::Format cif_line("(3I4,2F12.2,F10.4,F12.4)");
  // Has to match the format in write_work_file column for column.
  static const fortio::Format work_line("(3I4,2F12.2,F10.2,F12.4)");
  for (std::string text; std::getline(work, text);) {
    int h = 0, k = 0, l = 0;
    double fc2 = 0, fo2 = 0, sigma = 0, rh = 0;
    fortio::read(text, work_line, h, k, l, fc2, fo2, sigma, rh);
    if (h == 0 && k == 0 && l == 0) break;
    // Scaled so that the mean of Reff comes back to Rcryst, apart from rounding. Rcryst 0.05 with
    // R_h 1.2 and a mean of 1.0 gives 0.06.
    const double reff = rcryst * rh / mean_rh;
    res.highest = std::max(res.highest, reff);
    // Of reflections equal within 1e-6 the last one is named. As the search starts from Rcryst,
    // the indices keep their initial values when no reflection comes up to it.
    if (std::abs(res.highest - reff) < 1e-6) res.highest_hkl = {h, k, l};
    res.lowest = std::min(res.lowest, reff);
    if (std::abs(res.lowest - reff) < 1e-6) res.lowest_hkl = {h, k, l};
    // The orders of one axis share a direction and hence a value, so it does not matter that the
    // last one read stays. An axis without reflections keeps the initial value of res.
    if (h != 0 && k == 0 && l == 0) res.r_h00 = reff;
    if (k != 0 && h == 0 && l == 0) res.r_0k0 = reff;
    if (l != 0 && h == 0 && k == 0) res.r_00l = reff;
    sum_reff += reff;
    cif << fortio::formatted(cif_line, h, k, l, fc2, fo2, sigma, reff) << '\n';
  }
  cif << fortio::formatted(cif_line, 0, 0, 0, 0.0, 0.0, 0.0, 0.0) << '\n';
  res.mean_reff = sum_reff / n;
}

// RT.LST: Rcryst, the mean and extreme Reff and the axial values.
std::string rt_listing(double rcryst, const RtensorResult& res) {
  // rtensor_run shows the first eight lines of this text in the window and cuts off their leading
  // blank, so the number of lines and the 1X belong to what it expects.
  const fortio::Format value("(1X,A15,F10.4)"), extreme("(1X,A15,F10.4,A4,3I4)");
  std::string lst = "\n";
  lst += fortio::formatted(value, "Rcryst       = ", rcryst) + "\n";
  lst += fortio::formatted(value, "Average Reff = ", res.mean_reff) + "\n";
  lst += fortio::formatted(extreme, "Highest Reff = ", res.highest, " for", res.highest_hkl[0], res.highest_hkl[1],
                           res.highest_hkl[2]) +
         "\n";
  lst += fortio::formatted(extreme, "Lowest  Reff = ", res.lowest, " for", res.lowest_hkl[0], res.lowest_hkl[1],
                           res.lowest_hkl[2]) +
         "\n";
  lst += fortio::formatted(value, "Axial R(h00) = ", res.r_h00) + "\n";
  lst += fortio::formatted(value, "Axial R(0k0) = ", res.r_0k0) + "\n";
  lst += fortio::formatted(value, "Axial R(00l) = ", res.r_00l) + "\n\n";
  return lst;
}

// The tensor as a matrix and its eigenvalues (into res), with the closing lines.
void say_tensor(const Say& say, int n, RtensorResult& res) {
  say(fortio::formatted(fortio::Format("(1X,A15,I10)"), "No. of data  = ", n));
  say("");
  const auto& t = res.t;
  say(fortio::formatted(fortio::Format("(' R-tensor in matrix form : ',3F10.4,/,27X,3F10.4,/,27X,3F10.4)"), t[0], t[3],
                        t[4], t[3], t[1], t[5], t[4], t[5], t[2]));
  xtalmath::Mat3 m{t[0], t[3], t[4], t[3], t[1], t[5], t[4], t[5], t[2]};
  xtalmath::Mat3 v{};
  // Works in place: the eigenvalues are read from the diagonal of m afterwards, which is why the
  // matrix itself was printed from t.
  xtalmath::EIGENVALS(m, v, 3);
  res.eigen = {m(1, 1), m(2, 2), m(3, 3)};
  say(fortio::formatted(fortio::Format("(' Eigenvalues of R-tensor : ',3F10.4)"), m(1, 1), m(2, 2), m(3, 3)));
  say("");
  say(" Results written to file RT.CIF");
  say("");
  say(" Please cite the published description of the anisotropic R tensor when you use these results.");
}

}  // namespace

bool rtensor_run(const std::filesystem::path& fcf, const std::filesystem::path& folder, std::string_view name,
                 const xtalmath::UnitCell& cell, const std::function<void(std::string_view)>& window,
                 RtensorResult& res) {
  res = RtensorResult{};
  const Say say{window};
  say("");
  say("");
  say(" +----------------------------------------------------------------------------+");
  say(" |                  RT - Anisotropic validation criterion                     |");
  say(" |        Anisotropic expansion of global scalar validation statistics        |");
  say(" +----------------------------------------------------------------------------+");
  say("");
  // The reciprocal cell as the program has always worked it out (pi to single precision).
  const Reciprocal rc = reciprocal_of(cell);
  FirstPass first;
  // This pass may run with an invalid cell, because Fo and Fc do not depend on it; the cell is
  // judged only after a file without reflections has been reported.
  if (!each_reflection(fcf, [&](const List4Record& r) {
        const Derived d = derive(r, rc);
        first.sum_fo += d.fo;
        first.sum_delta += std::abs(d.fo - d.fc);
        ++first.n;
      })) {
    say(" Cannot open FCF file");
    return false;
  }
  const int n = first.n;
  if (n == 0) {
    say(" No reflections read from FCF file !");
    return false;
  }
  // Both conditions guard divisions further on: the reciprocal cell enters s, and the sum of Fo is
  // the divisor of Rcryst.
  if (!rc.valid || !(first.sum_fo > 0)) {
    say(rc.valid ? " The FCF file holds no observed amplitude: no R tensor" : " The cell has no volume: no R tensor");
    return false;
  }
  res.n = n;
  res.mean_fo = first.sum_fo / n;
  // Summed misfits of 50 over summed amplitudes of 1000 give 0.05.
  res.rcryst = first.sum_delta / first.sum_fo;
  const double rcryst = res.rcryst;
  const std::optional<std::array<double, 6>> t = fit_tensor(fcf, rc, res.mean_fo, rcryst);
  if (!t) {
    say(" The reflections do not determine the R tensor (too few or coplanar directions)");
    return false;
  }
  res.t = *t;
  const std::filesystem::path work = scratch_file(folder, "rt013.tmp");
  const double mean_rh = write_work_file(fcf, rc, res.t, work) / n;
  // The mean is the divisor of Reff. A negative mean is let through, zero and NaN are not, and the
  // work file is removed before leaving.
  if (!(std::abs(mean_rh) > 0)) {
    std::filesystem::remove(work);
    say(" The mean of the tensor's values is zero: no effective R");
    return false;
  }
  // write_reff widens the extremes from here, so this must come before it; Rcryst then lies
  // between the two.
  res.highest = res.lowest = rcryst;
  try {
    syskit::AtomicWriter cif(folder / "RT.CIF");
    cif << "#\n# h,k,l, Fc^2, Fo^2, sig(Fo^2), Rhkl\n#\ndata_" << name
        << "\nloop_\n _refln_index_h\n _refln_index_k\n _refln_index_l\n _refln_F_squared_calc\n"
           " _refln_F_squared_meas\n _refln_F_squared_sigma\n _refln_F_squared_Rhkl\n";
    std::ifstream in(work);
    write_reff(in, rcryst, mean_rh, n, cif, res);
    // Closed before the removal, since some systems do not delete a file that is still open.
    in.close();
    std::filesystem::remove(work);
    const std::string lst = rt_listing(rcryst, res);
    // RT.LST is written before RT.CIF is committed, so a failure here leaves an earlier RT.CIF in
    // place.
    syskit::write_file_atomic(folder / "RT.LST", lst);
    cif.commit();
    std::size_t start = 0;
    // The eight lines are the empty first one and the seven values; the closing empty line is not
    // shown. An empty row has no leading blank to cut and is handled apart.
    for (int i = 0; i < 8; ++i) {
      const std::size_t end = lst.find('\n', start);
      const std::string row = lst.substr(start, end - start);
      say(fortio::formatted(fortio::Format("(1X,A70)"), row.empty() ? std::string() : row.substr(1)));
      start = end + 1;
    }
  } catch (const std::exception& e) {
    // The streams of the try block are already closed here, so the work file can go in this case
    // too.
    std::filesystem::remove(work);
    say(std::string(" Cannot write the results: ") + e.what());
    return false;
  }
  say_tensor(say, n, res);
  return true;
}

}  // namespace orvex
