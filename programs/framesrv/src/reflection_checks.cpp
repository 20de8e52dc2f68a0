/*
 * Formats the fixed-column remarks and listing tables of a run, re-indexes reflections by the
 * matrix of their frame, and gives a correction factor for incidence. Text is laid out by
 * Fortran-style formats and handed back or appended to a caller's string; nothing here writes a
 * file. reindex does not call reindexable, so a caller that cares about the size of the new
 * indices has to ask first. SignalClasses gathers counts through add, and report turns them into a
 * table.
 */
#include "framesrv/reflection_checks.hpp"

#include <cmath>
#include <vector>

#include "fortio/format.hpp"
#include "fortio/whole_number.hpp"

namespace framesrv {
namespace {

template <class... Args>
std::string fmt(const char* format, const Args&... args) {
  return fortio::formatted(fortio::Format(format), args...);
}

}  // namespace

// Beyond an int's whole numbers, or no number at all, a value of a damaged file gives 0.
int nearest(float v) { return fortio::whole_number(v).value_or(0); }

// The meaning of v, x and y depends on the label: for RE-INDEX they are the three new indices, for
// SCANEDGE v is printed last but one as a whole number, otherwise it leads with four decimals.
std::string remark_line(std::string_view label, char scan, char kind, float v, int h, int k, int l, float x, int y) {
  std::string out(label.substr(0, 8));
  out.resize(8, ' ');
  out += "  ";
  out += scan;
  out += kind;
  if (label == "SCANEDGE")
    out += fmt("(10X,3I4,F10.2,2I5)", h, k, l, static_cast<double>(x), nearest(v), y);
  else if (label == "RE-INDEX")
    out += fmt("(3X,'Original= ',3I5,'     New= ',3I5)", h, k, l, nearest(v), nearest(x), y);
  else
    out += fmt("(F10.4,3I4,F10.2,I5)", static_cast<double>(v), h, k, l, static_cast<double>(x), y);
  return out + "\n";
}

// A NaN component fails its comparison, so it gives false just as one of 10000 or more does.
bool reindexable(const FrameTable& table, int frame, int h, int k, int l) {
  const Vec3f w = times(table.entry(frame).r, {static_cast<float>(h), static_cast<float>(k), static_cast<float>(l)});
  return std::abs(w[0]) < 10000 && std::abs(w[1]) < 10000 && std::abs(w[2]) < 10000;
}

// Returns false and changes nothing when the frame's matrix equals the identity. Otherwise the
// indices are replaced, and u only if orient is set.
bool reindex(Mat3f& u, const FrameTable& table, int frame, bool orient, int& h, int& k, int& l, int& count,
             std::string& remarks, char scan, char kind) {
  const Mat3f& r = table.entry(frame).r;
  if (matrices_equal(identity(), r)) return false;
  const Vec3f w = times(r, {static_cast<float>(h), static_cast<float>(k), static_cast<float>(l)});
  // Must come before the assignments below, since the remark shows the old indices beside the new
  // ones.
  remarks += remark_line("RE-INDEX", scan, kind, w[0], h, k, l, w[1], nearest(w[2]));
  h = nearest(w[0]);
  k = nearest(w[1]);
  l = nearest(w[2]);
  ++count;
  if (orient) u = multiply(u, r);
  return true;
}

std::string reindexing_report(const FrameTable& table, int frames) {
  std::vector<Mat3f> distinct;
  for (int f = 1; f <= frames; ++f) {
    const Mat3f& r = table.entry(f).r;
    if (matrices_equal(r, identity())) continue;
    bool known = false;
    for (const Mat3f& m : distinct) known = known || matrices_equal(m, r);
    if (known) continue;
    // The list stops growing at 100 matrices; a further distinct one takes the last place.
    if (distinct.size() < 100)
      distinct.push_back(r);
    else
      distinct.back() = r;
  }
  std::string out;
  for (std::size_t t = 0; t < distinct.size(); ++t) {
    out += fmt("('   Re-indexing matrix #',I2)", static_cast<int>(t + 1)) + "\n";
    const Mat3f& r = distinct[t];
    for (int j = 1; j <= 3; ++j)
      out += fmt("(10X,3F10.2)", static_cast<double>(el(r, 1, j)), static_cast<double>(el(r, 2, j)),
                 static_cast<double>(el(r, 3, j))) +
             "\n";
  }
  return out;
}

void SignalClasses::add(float intensity, float sigma) {
  const double r = static_cast<double>(intensity) / static_cast<double>(sigma);
  // Limits descend and are inclusive, so the first one met decides: 4.2 fails 100 to 5, meets 3
  // and counts in class 6. Negative ratios and NaN meet none and go to class 10.
  static constexpr double lower[10] = {100, 50, 30, 20, 10, 5, 3, 2, 1, 0};
  for (std::size_t c = 0; c < 10; ++c)
    if (r >= lower[c]) {
      ++counts[c];
      return;
    }
  ++counts[10];
}

std::string SignalClasses::report() const {
  static constexpr const char* labels[11] = {">100  ", "50-100", "30-50 ", "20-30 ", "10-20 ", "5-10  ",
                                             "3-5   ", "2-3   ", "1-2   ", "0-1   ", "<0    "};
  int total = 0;
  for (int c : counts) total += c;
  // Keeps the division defined when nothing was added; every percentage is then 0.
  if (total < 1) total = 1;
  std::string out = " Statistics :  I/sig(I)     N reflns      Percentage\n " + std::string(51, '-') + "\n";
  double above3 = 0;
  for (std::size_t c = 0; c < 11; ++c) {
    const double percent = 100.0F * static_cast<float>(counts[c]) / static_cast<float>(total);
    out += fmt("(16X,A6,I15,F15.2)", labels[c], counts[c], percent) + "\n";
    // Classes 0 to 6 are those with a ratio of at least 3.
    if (c < 7) above3 += percent;
  }
  out += "\n\n" + fmt("(F6.1,' % of the data have I/sig(I) greater than 3.0')", above3) + "\n\n";
  return out;
}

float incidence_factor(float x, const std::array<float, 5>& c, IncidenceModel model) {
  switch (model) {
  case IncidenceModel::exponential:
    // Defined for 0 < c1 < 1 and a positive cosine; elsewhere no correction.
    if (c[0] <= 0 || c[0] >= 1 || x <= 0) return 1.0F;
    // Equals (1 - c1) / (1 - c1^(1/x)): 1 at x = 1, and for c1 = 0.5, x = 0.5 it is 0.5 / 0.75,
    // about 0.667.
    return (1 - c[0]) / (1 - std::exp(std::log(c[0]) / x));
  case IncidenceModel::polynomial: return c[0] + c[1] * x + c[2] * x * x + c[3] * x * x * x + c[4] * x * x * x * x;
  case IncidenceModel::none: break;
  }
  return 1.0F;
}

}  // namespace framesrv
