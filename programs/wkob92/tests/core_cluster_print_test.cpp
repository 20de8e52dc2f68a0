// The printed cluster projection plots. The principal axes of sucrose's published atoms are checked
// against a Jacobi diagonalisation of their Cartesian second moments (gemmi's orthogonalisation), the
// pictures of point sets laid out in a known Cartesian frame against columns and lines worked out by hand,
// the label layout of one line against hand-made cases, and the overall plot of the interpreted sucrose by
// reading the peak numbers back from the printed grid.
#include <gtest/gtest.h>

#include <gemmi/elem.hpp>
#include <gemmi/unitcell.hpp>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "cell_of.hpp"
#include "cluster_print_sucrose.hpp"
#include "job_helpers.hpp"
#include "normal_models.hpp"
#include "orvex_test/test_data.hpp"
#include "wkob92/cluster_axes.hpp"
#include "wkob92/cluster_print.hpp"
#include "wkob92/interp.hpp"
#include "wkob92/symbols.hpp"

namespace wkob92 {
namespace {

using xtalmath::Mat3;
// Element (i, j) from 0 of a matrix, column by column as xtalmath keeps it.
double& at(Mat3& m, std::size_t i, std::size_t j) { return m[i + 3 * j]; }

// Eigenvalues (ascending) and unit eigenvectors (columns of v) of a symmetric matrix by cyclic Jacobi
// rotations.
void jacobi(Mat3 a, std::array<double, 3>& values, Mat3& v) {
  v = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  for (int sweep = 0; sweep < 50; ++sweep) {
    const double off = at(a, 0, 1) * at(a, 0, 1) + at(a, 0, 2) * at(a, 0, 2) + at(a, 1, 2) * at(a, 1, 2);
    if (off < 1e-30) break;
    for (std::size_t p = 0; p < 2; ++p)
      for (std::size_t q = p + 1; q < 3; ++q) {
        if (std::abs(at(a, p, q)) < 1e-300) continue;
        const double theta = (at(a, q, q) - at(a, p, p)) / (2.0 * at(a, p, q));
        const double t = (theta >= 0 ? 1.0 : -1.0) / (std::abs(theta) + std::sqrt(theta * theta + 1.0));
        const double c = 1.0 / std::sqrt(t * t + 1.0), s = t * c;
        for (std::size_t k = 0; k < 3; ++k) {  // A J
          const double akp = at(a, k, p), akq = at(a, k, q);
          at(a, k, p) = c * akp - s * akq;
          at(a, k, q) = s * akp + c * akq;
        }
        for (std::size_t k = 0; k < 3; ++k) {  // Jᵀ A
          const double apk = at(a, p, k), aqk = at(a, q, k);
          at(a, p, k) = c * apk - s * aqk;
          at(a, q, k) = s * apk + c * aqk;
        }
        for (std::size_t k = 0; k < 3; ++k) {
          const double vkp = at(v, k, p), vkq = at(v, k, q);
          at(v, k, p) = c * vkp - s * vkq;
          at(v, k, q) = s * vkp + c * vkq;
        }
      }
  }
  std::array<std::size_t, 3> order{0, 1, 2};
  std::sort(order.begin(), order.end(), [&](std::size_t i, std::size_t j) { return at(a, i, i) < at(a, j, j); });
  Mat3 sorted{};
  for (std::size_t k = 0; k < 3; ++k) {
    values[k] = at(a, order[k], order[k]);
    for (std::size_t i = 0; i < 3; ++i) at(sorted, i, k) = at(v, i, order[k]);
  }
  v = sorted;
}

Mat3 metric_of(const gemmi::UnitCell& uc) {
  Mat3 g{};
  const gemmi::Mat33& o = uc.orth.mat;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) at(g, i, j) += o[k][i] * o[k][j];
  return g;
}

struct SucroseAtoms {
  xtalmath::UnitCell cell = res_cell(orvex_test::structure_file("sucrose", "res"));
  gemmi::UnitCell uc{cell.a(), cell.b(), cell.c(), cell.alpha(), cell.beta(), cell.gamma()};
  std::vector<ClusterPoint> points;
  SucroseAtoms() {
    for (const ModelAtom& m : res_atoms(orvex_test::structure_file("sucrose", "res")))
      points.push_back({m.xyz, static_cast<int>(points.size() + 1)});
  }
};

TEST(ClusterAxes, SucroseEigenvaluesAndAxesAgreeWithAJacobiDiagonalisation) {
  const SucroseAtoms s;
  ASSERT_EQ(s.points.size(), 23u);
  std::vector<gemmi::Position> cart;
  gemmi::Position mean(0, 0, 0);
  for (const ClusterPoint& p : s.points) {
    cart.push_back(s.uc.orthogonalize(gemmi::Fractional(p.x[0], p.x[1], p.x[2])));
    mean += cart.back() / 23.0;
  }
  Mat3 m{};
  for (const gemmi::Position& c : cart) {
    const gemmi::Position d = c - mean;
    const double v[3] = {d.x, d.y, d.z};
    for (std::size_t i = 0; i < 3; ++i)
      for (std::size_t j = 0; j < 3; ++j) at(m, i, j) += v[i] * v[j];
  }
  std::array<double, 3> values{};
  Mat3 vectors{};
  jacobi(m, values, vectors);
  const ClusterAxes axes = principal_axes(s.points, metric_of(s.uc));
  for (std::size_t k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    EXPECT_NEAR(axes.eigenvalues[k], values[k], 1e-8 * values[2]);
    // The fractional eigenvector, orthogonalised, is the Cartesian axis (either sense), 1 Å long.
    const gemmi::Position e =
        s.uc.orthogonalize_difference(gemmi::Fractional(axes.vectors[k][0], axes.vectors[k][1], axes.vectors[k][2]));
    EXPECT_NEAR(e.length(), 1.0, 1e-9);
    EXPECT_NEAR(std::abs(e.x * at(vectors, 0, k) + e.y * at(vectors, 1, k) + e.z * at(vectors, 2, k)), 1.0, 1e-9);
  }
  // The projections are the Cartesian components along the axes, their squares adding up to the distance.
  const ClusterProjection p = project_cluster(s.points, metric_of(s.uc));
  for (std::size_t i = 0; i < cart.size(); ++i) {
    const auto& v = p.projected[i];
    EXPECT_NEAR(v[0] * v[0] + v[1] * v[1] + v[2] * v[2], (cart[i] - mean).length_sq(), 1e-9);
  }
}

// Points (s, t) in the plane of two orthonormal Cartesian directions at an odd angle to the axes of a
// monoclinic cell, with the peak numbers given.
struct PlanarSet {
  gemmi::UnitCell uc{10, 12, 14, 90, 105, 90};
  std::vector<ClusterPoint> points;
  PlanarSet(std::initializer_list<std::array<double, 3>> st) {  // s, t, serial
    const double u[3] = {0.48, 0.60, 0.64}, v[3] = {0.8, 0.0, -0.6};
    for (const auto& [a, b, serial] : st) {
      const gemmi::Position at(3 + a * u[0] + b * v[0], 4 + a * u[1] + b * v[1], 5 + a * u[2] + b * v[2]);
      const gemmi::Fractional f = uc.fractionalize(at);
      points.push_back({{f.x, f.y, f.z}, static_cast<int>(serial)});
    }
  }
  Mat3 g() const { return metric_of(uc); }
};

// The printed picture: the grid lines between the three spacers after the scale line and the two at the
// end, each as the 78 cells after the leading blank.
struct Picture {
  std::string heading, scale_line;
  std::vector<std::string> rows;
  std::string before;  // what came before the heading
};

std::vector<Picture> pictures(const std::string& listing) {
  std::vector<std::string> lines;
  std::istringstream in(listing);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::vector<Picture> out;
  std::string before;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].find("plot of the structure") == std::string::npos &&
        lines[i].find("partial plot for") == std::string::npos) {
      before += lines[i] + '\n';
      continue;
    }
    Picture p;
    p.before = before;
    before.clear();
    p.heading = lines[i];
    p.scale_line = lines.at(i + 1);
    std::size_t r = i + 5;
    for (; r < lines.size() && lines[r] != "  "; ++r) p.rows.push_back(lines[r].substr(1));
    EXPECT_EQ(lines.at(r + 1), "  ");
    out.push_back(p);
    i = r + 1;
  }
  return out;
}

// Every run of digits in the picture with the column (1-based) of its last digit.
std::multimap<int, int> numbers_in(const std::vector<std::string>& rows) {
  std::multimap<int, int> out;  // serial -> column
  for (const std::string& row : rows)
    for (std::size_t i = 0; i < row.size();) {
      if (!std::isdigit(static_cast<unsigned char>(row[i]))) {
        ++i;
        continue;
      }
      std::size_t end = i;
      while (end < row.size() && std::isdigit(static_cast<unsigned char>(row[end]))) ++end;
      out.insert({std::stoi(row.substr(i, end - i)), static_cast<int>(end)});
      i = end;
    }
  return out;
}

TEST(ClusterPlot, FramesAndScalesTheCloudsOfKnownShape) {
  struct Case {
    const char* name;
    PlanarSet set;
    int fragment_in, fragment_out;
    const char* scale;
    // Per printed row, the columns that end a label (in either sense of the axes).
    std::vector<std::vector<int>> columns;
  };
  // A 12 x 2 Å rectangle with its centre: the long axis runs down the page; the 2 Å side sets the scale, at
  // most 9.8425 columns per Å (2.50 cm/Å), so no partial plots follow. Margin (78 - 2 x 9.8425) / 2 + 1.5:
  // columns 30 and 50 for the corners, 40 for the centre; three rows (lines 0, 35 and 71 apart).
  // A 20 x 16 Å rectangle: 78 / 16 columns per Å (1.24 cm/Å); margin 1.5 + (78 - 20 x 4.875) / 2 on the
  // long axis across: columns 1 and 78 (held within the grid), centre 40; rows at 0, 23 and 47.
  // Five peaks 1 Å apart on a line: no plane, axes any that fit; one row with columns 20 to 60.
  // Four peaks on one spot: nothing to scale; the labels crowd to the left of column 40.
  std::vector<Case> cases;
  cases.push_back({"12 A",
                   PlanarSet{{-6, -1, 1}, {-6, 1, 2}, {0, 0, 3}, {6, -1, 4}, {6, 1, 5}},
                   0,
                   -1,
                   "  2.50",
                   {{30, 50}, {40}, {30, 50}}});
  cases.push_back({"20 A",
                   PlanarSet{{-10, -8, 1}, {-10, 8, 2}, {0, 0, 3}, {10, -8, 4}, {10, 8, 5}},
                   0,
                   0,
                   "  1.24",
                   {{1, 78}, {40}, {1, 78}}});
  cases.push_back({"line",
                   PlanarSet{{-2, 0, 1}, {-1, 0, 2}, {0, 0, 3}, {1, 0, 4}, {2, 0, 5}},
                   3,
                   3,
                   "  2.50",
                   {{20, 30, 40, 50, 60}}});
  cases.push_back({"spot", PlanarSet{{1, 1, 1}, {1, 1, 2}, {1, 1, 3}, {1, 1, 4}}, 2, 2, "  2.50", {{40}}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ostringstream listing;
    EXPECT_EQ(print_cluster_plot(listing, c.set.points, c.set.g(), c.fragment_in, 5), c.fragment_out);
    for (const char* bad : {"nan", "NaN", "Inf"})
      EXPECT_EQ(listing.str().find(bad), std::string::npos) << listing.str();
    const std::vector<Picture> pics = pictures(listing.str());
    ASSERT_EQ(pics.size(), 1u);
    const Picture& p = pics[0];
    EXPECT_EQ(p.scale_line,
              " ------------ projection on l.s.q. plane ---- scale :" + std::string(c.scale) + " cms/a  ------------");
    ASSERT_EQ(p.rows.size(), c.columns.size());
    for (std::size_t r = 0; r < p.rows.size(); ++r) {
      EXPECT_EQ(p.rows[r].size(), 78u);
      std::vector<int> ends;
      for (const auto& [serial, column] : numbers_in({p.rows[r]})) ends.push_back(column);
      std::sort(ends.begin(), ends.end());
      EXPECT_EQ(ends, c.columns[r]) << p.rows[r];
    }
  }
}

TEST(ClusterPlot, CornersKeepTheirRowsAndTheCentreItsColumn) {
  const PlanarSet set{{-6, -1, 1}, {-6, 1, 2}, {0, 0, 3}, {6, -1, 4}, {6, 1, 5}};
  std::ostringstream listing;
  print_cluster_plot(listing, set.points, set.g(), 0, 0);
  const std::vector<Picture> pics = pictures(listing.str());
  ASSERT_EQ(pics.size(), 1u);
  ASSERT_EQ(pics[0].rows.size(), 3u);
  const auto row_of = [&](std::size_t r) {
    std::vector<int> serials;
    for (const auto& [serial, column] : numbers_in({pics[0].rows[r]})) serials.push_back(serial);
    return serials;
  };
  EXPECT_EQ(row_of(1), std::vector<int>{3});
  const std::vector<int> top = row_of(0), bottom = row_of(2);
  EXPECT_TRUE((top == std::vector<int>{1, 2} && bottom == std::vector<int>{4, 5}) ||
              (top == std::vector<int>{4, 5} && bottom == std::vector<int>{1, 2}));
  EXPECT_EQ(pics[0].heading, " --------------------- overall plot of the structure  -------------------------");
  // A partial plot carries its fragment number; at print level 0 no axes are listed.
  std::ostringstream partial;
  EXPECT_EQ(print_cluster_plot(partial, set.points, set.g(), 7, 0), 7);
  EXPECT_EQ(pictures(partial.str()).at(0).heading,
            " ---------------------  partial plot for fragment   7 -------------------------");
  EXPECT_EQ(pictures(partial.str()).at(0).before, "\n\n");
}

TEST(ClusterPlot, BondPointsAreStarsOnlyOnALargeScaleAndThreePeaksAreNoPicture) {
  // A 1.5 Å square of peaks with points along its sides: 2.50 cm/Å, the overall plot stops the partial ones.
  PlanarSet small{{0, 0, 1},    {1.5, 0, 2},    {1.5, 1.5, 3},  {0, 1.5, 4},
                  {0.75, 0, 0}, {1.5, 0.75, 0}, {0.75, 1.5, 0}, {0, 0.75, 0}};
  std::ostringstream listing;
  EXPECT_EQ(print_cluster_plot(listing, small.points, small.g(), 0, 0), -1);
  std::string grid;
  const std::vector<Picture> small_pics = pictures(listing.str());
  for (const std::string& row : small_pics.at(0).rows) grid += row;
  EXPECT_EQ(std::count(grid.begin(), grid.end(), '*'), 4);
  // 20 x 16 Å: 1.24 cm/Å, the bond points are blanks.
  PlanarSet big{{-10, -8, 1}, {-10, 8, 2}, {10, -8, 3}, {10, 8, 4}, {0, -8, 0}, {0, 8, 0}};
  std::ostringstream wide;
  EXPECT_EQ(print_cluster_plot(wide, big.points, big.g(), 0, 0), 0);
  grid.clear();
  const std::vector<Picture> wide_pics = pictures(wide.str());
  for (const std::string& row : wide_pics.at(0).rows) grid += row;
  EXPECT_EQ(std::count(grid.begin(), grid.end(), '*'), 0);
  // Three peaks, however many bond points: nothing at all.
  PlanarSet three{{0, 0, 1}, {1.5, 0, 2}, {0, 1.5, 3}, {0.5, 0, 0}, {1.0, 0, 0}, {0, 0.5, 0}, {0, 1.0, 0}};
  std::ostringstream none;
  EXPECT_EQ(print_cluster_plot(none, three.points, three.g(), 0, 5), 0);
  EXPECT_EQ(none.str(), "");
}

TEST(ClusterPlot, LabelsOfOneLine) {
  struct Case {
    const char* name;
    std::vector<PlotEntry> entries;
    bool marked;
    std::map<int, std::string> expected;  // text starting at a column; every other cell blank
  };
  std::vector<PlotEntry> full;
  for (int serial = 10; serial <= 49; ++serial) full.push_back({78, 100.0 - serial, serial});
  std::string crowded;
  for (int serial = 48; serial >= 10; --serial) crowded += std::to_string(serial);
  const std::vector<Case> cases = {
      {"one, two and three digits end at their columns",
       {{20, 0, 5}, {40, 0, 12}, {60, 0, 105}},
       false,
       {{20, "5"}, {39, "12"}, {58, "105"}}},
      {"same cell: the right one stays, the left one moves left", {{40, 0.9, 12}, {40, 1.0, 7}}, false, {{38, "127"}}},
      {"a label at the left edge moves right", {{2, 0, 105}}, false, {{2, "105"}}},
      {"crowded at the left edge: the labels to its right make room", {{1, 1.0, 5}, {1, 0.5, 23}}, false, {{1, "235"}}},
      {"a full line leaves out the label without room", full, false, {{1, crowded}}},
      {"bond points: stars on a large scale",
       {{10, 0, 0}, {30, 0, 3}, {50, 0, 0}},
       true,
       {{10, "*"}, {30, "3"}, {50, "*"}}},
      {"bond points: blanks, yet they take their cell", {{30, 1.0, 0}, {30, 0.5, 4}}, false, {{29, "4"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string want(78, ' ');
    for (const auto& [column, text] : c.expected) want.replace(static_cast<std::size_t>(column - 1), text.size(), text);
    EXPECT_EQ(plot_line(c.entries, c.marked), want);
  }
}

TEST(ClusterPlot, AxesListingAtPrintLevelFive) {
  const SucroseAtoms s;
  std::ostringstream listing;
  const ClusterAxes axes = principal_axes(s.points, metric_of(s.uc));
  print_principal_axes(listing, axes);
  std::vector<std::string> lines;
  std::istringstream in(listing.str());
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 5u + 9u + 4u);
  EXPECT_EQ(lines[0], "               normal equat. matrix          ");
  EXPECT_EQ(lines[4], "");
  for (std::size_t k = 0; k < 3; ++k) {
    EXPECT_EQ(lines[5 + 3 * k], "");
    EXPECT_EQ(lines[6 + 3 * k], "eigenvalue     real eigenvectors     dual eigenvectors");
    const std::string& row = lines[7 + 3 * k];
    ASSERT_EQ(row.size(), 5u + 5u + 2u + 7u * 9u);
    EXPECT_EQ(std::stoi(row.substr(5, 5)), static_cast<int>(k + 1));
    EXPECT_NEAR(std::stod(row.substr(12, 9)), axes.eigenvalues[k], 1e-4);
  }
  EXPECT_EQ(lines[15], "     indici di confidenza ");
  const double l1 = std::stod(lines[7].substr(12, 9)), l2 = std::stod(lines[10].substr(12, 9)),
               l3 = std::stod(lines[13].substr(12, 9));
  EXPECT_NEAR(std::stod(lines[16].substr(5, 8)), l3 / l2, 0.01);
  EXPECT_NEAR(std::stod(lines[16].substr(15, 8)), l3 / l1, 0.01);
  EXPECT_NEAR(std::stod(lines[16].substr(25, 8)), l2 / l1, 0.01);
  EXPECT_EQ(lines[17], "");
  // The rows of the moment matrix: N = S·G, whose trace is the Cartesian spread (Å²).
  double trace = 0.0;
  for (std::size_t i = 0; i < 3; ++i) trace += std::stod(lines[1 + i].substr(10 + 10 * i, 10));
  EXPECT_NEAR(trace, l1 + l2 + l3, 1e-3);
}

TEST(ClusterPlot, InterpretedSucroseShowsEveryAtomOnceInTheOverallPlot) {
  const InterpretedSucrose s;
  ASSERT_EQ(s.result.fragments, 1);
  const std::vector<Picture> pics = pictures(s.listing);
  // The molecule is under 78 / 9.8425 Å across its second axis, so the scale is held at 2.50 cm/Å, above
  // 2.0: the overall plot alone, no partial plot of its one fragment after it.
  ASSERT_EQ(pics.size(), 1u);
  EXPECT_NE(pics[0].heading.find("overall plot of the structure"), std::string::npos);
  EXPECT_NE(pics[0].scale_line.find("scale :  2.50 cms/a"), std::string::npos);
  std::vector<int> seen;
  for (const auto& [serial, column] : numbers_in(pics[0].rows)) seen.push_back(serial);
  std::vector<int> every(23);
  for (int i = 0; i < 23; ++i) every[static_cast<std::size_t>(i)] = i + 1;
  EXPECT_EQ(seen, every) << s.listing;
}

}  // namespace
}  // namespace wkob92

namespace wkob92 {
namespace {

// Four benzene-like rings of carbon (1.40 Å) at the corners of a 12 Å square in a 30 Å P1 cell: four
// fragments of six peaks, a picture 14.8 Å wide on both axes (78 / 14.8 columns per Å, 1.34 cm/Å), so
// each fragment gets its partial plot after the overall one.
TEST(ClusterPlot, RingsFarApartGetAPartialPlotEach) {
  const CrystalData crystal = cell_of({30.0f, 30.0f, 30.0f, 90.0f, 90.0f, 90.0f});
  const SymmetryData symmetry = *INSYM("p 1", std::nullopt);
  const std::vector<Species> species = read_species(orvex_test::data_file("form.dat"), {{"c", 24}}).species;
  AtomSet table;
  for (const auto& [cx, cy] : {std::pair{0.0, 0.0}, std::pair{12.0, 0.0}, std::pair{0.0, 12.0}, std::pair{12.0, 12.0}})
    for (int k = 0; k < 6; ++k) {
      Atom a;
      const double angle = k * std::numbers::pi / 3.0;
      a.xyz = {static_cast<float>((8.0 + cx + 1.4 * std::cos(angle)) / 30.0),
               static_cast<float>((8.0 + cy + 1.4 * std::sin(angle)) / 30.0), 0.5f};
      a.weight = 600.0f;
      table.atoms.push_back(a);
    }
  int mode = 2;
  std::ostringstream out;
  const Interpretation result = MAINCL(table, mode, 0, {crystal, symmetry, species}, {}, out);
  ASSERT_EQ(result.fragments, 4);
  const std::vector<Picture> pics = pictures(out.str());
  ASSERT_EQ(pics.size(), 5u) << out.str();
  EXPECT_NE(pics[0].scale_line.find("scale :  1.34 cms/a"), std::string::npos) << pics[0].scale_line;
  std::vector<int> every;
  for (const auto& [serial, column] : numbers_in(pics[0].rows)) every.push_back(serial);
  EXPECT_EQ(every.size(), 24u);
  for (int k = 1; k <= 4; ++k) {
    SCOPED_TRACE(k);
    const Picture& p = pics[static_cast<std::size_t>(k)];
    EXPECT_EQ(p.heading, " ---------------------  partial plot for fragment   " + std::to_string(k) +
                             " -------------------------");
    EXPECT_NE(p.scale_line.find("scale :  2.50 cms/a"), std::string::npos) << p.scale_line;
    std::vector<int> shown, members;
    for (const auto& [serial, column] : numbers_in(p.rows)) shown.push_back(serial);
    for (std::size_t i = 0; i < result.labels.size(); ++i)
      if (std::abs(result.labels[i]) % 100 == k) members.push_back(static_cast<int>(i + 1));
    EXPECT_EQ(shown, members);
    EXPECT_EQ(members.size(), 6u);
  }
}

}  // namespace
}  // namespace wkob92
