// hkl's reading, centring test and Laue-class agreement on the published structures, the R(merge)
// values against a merge done here with gemmi's Laue-group operations in double precision.
#include "hkl/analysis.hpp"

#include <gtest/gtest.h>

#include <gemmi/symmetry.hpp>

#include <cmath>
#include <map>
#include <string>

#include "orvex_test/temp_folder.hpp"
#include "orvex_test/test_data.hpp"

namespace hkl {
namespace {

// R(merge) and N(obs) of the reflections merged under a Laue group given by gemmi.
std::pair<double, long> gemmi_merge(const Reflections& r, const char* laue_group) {
  // The name must be one that gemmi's table knows, with the setting spelled out where the unique
  // axis matters, as in "P 1 2/m 1".
  const gemmi::SpaceGroup* sg = gemmi::find_spacegroup_by_name(laue_group);
  const gemmi::GroupOps ops = sg->operations();
  std::map<gemmi::Op::Miller, std::vector<double>> groups;
  for (std::size_t i = 0; i < r.size(); ++i) {
    gemmi::Op::Miller best{r.h[i], r.k[i], r.l[i]};
    // The sign adds the Friedel mates, so the key is the same whether or not the operations hold
    // the inversion themselves.
    for (const gemmi::Op& op : ops.sym_ops)
      for (int sign : {1, -1}) {
        gemmi::Op::Miller m = op.apply_to_hkl({r.h[i], r.k[i], r.l[i]});
        for (int& x : m) x *= sign;
        best = std::max(best, m);
      }
    // Equivalent reflections share a key, the largest of their index triples in lexicographic
    // order. Under "P 1 2/m 1" the triples of -1 2 3 are also 1 2 -3, 1 -2 -3 and -1 -2 3, so all
    // four are filed under 1 2 -3.
    groups[best].push_back(r.intensity[i]);
  }
  double dev = 0, sum = 0;
  long nobs = 0;
  for (const auto& [key, values] : groups) {
    // A reflection measured once has no deviation from its mean; it is left out of the denominator
    // and of N(obs) as well, not just of the deviations.
    if (values.size() < 2) continue;
    double mean = 0;
    for (double v : values) mean += v;
    mean /= double(values.size());
    for (double v : values) {
      dev += std::fabs(v - mean);
      sum += v;
    }
    nobs += static_cast<long>(values.size());
  }
  // The sum of |I - mean| over the sum of I: values 10, 10 and 13 have mean 11 and give 4/33. When
  // nothing merges this is 0/0, a NaN, and nobs is 0, so callers have to look at nobs first.
  return {dev / sum, nobs};
}

// One published structure and the answers expected for it. The name picks the .res and .hkl files
// of the test data, and also names the test case.
struct Published {
  const char* name;
  Lattice lattice;
  // The code cell_metric_code has to return for the cell, 2 for the two monoclinic structures and
  // 1 for the triclinic one.
  int metric_code;
  const char* laue;        // the published group's Laue class
  const char* laue_group;  // the same for gemmi
};

// Holds no state of its own; both tests below read the files afresh for each structure.
class PublishedData : public testing::TestWithParam<Published> {};

TEST_P(PublishedData, CentringAndLaueClassOfThePublishedGroup) {
  const Published& p = GetParam();
  const auto ins = read_instructions(orvex_test::structure_file(p.name, "res"));
  // Fatal, since the instructions are dereferenced from here on and the cell decides the metric
  // code.
  ASSERT_TRUE(ins && ins->has_cell);
  EXPECT_FALSE(ins->transforms());
  const ReadOutcome read = read_reflections(orvex_test::structure_file(p.name, "hkl"), *ins);
  // Reading stops at a reflection beyond the wavelength's reach, so the counts below would cover
  // part of the file.
  ASSERT_FALSE(read.impossible);
  const Reflections& r = read.reflections;
  // Guards against a reading that ends early, where the comparisons below could agree on a handful
  // of reflections.
  ASSERT_GT(r.size(), 1000u);

  const Centring c = test_centring(r);
  EXPECT_EQ(c.lattice, p.lattice);
  // The C-centring exceptions counted here: h + k odd.
  long odd = 0;
  // Comparing with 0 rather than 1 matters for negative sums: -3 % 2 is -1 in C++, and still
  // counts as odd.
  for (std::size_t i = 0; i < r.size(); ++i) odd += (r.h[i] + r.k[i]) % 2 != 0;
  EXPECT_EQ(std::lround(c.exceptions.count[3]), odd);

  const int code = cell_metric_code(ins->cell);
  EXPECT_EQ(code, p.metric_code);
  // The metric code and the lattice found above go in, as in a run of hkl, so a wrong result of
  // either step can show up here as a wrong class.
  const LaueAgreement a = compare_laue_classes(r, code, c.lattice, Tolerances{}.rmerge);
  EXPECT_EQ(LAUE_CLASSES[a.chosen].name, p.laue);
  const auto [rmerge, nobs] = gemmi_merge(r, p.laue_group);
  // The relative part of the tolerance allows for rounding in the two sums, the absolute part for
  // values close to zero. The number of merged observations is a count and has to agree exactly.
  EXPECT_NEAR(a.merge[a.chosen].rint, rmerge, 2e-4 * rmerge + 1e-6);
  EXPECT_EQ(a.merge[a.chosen].nobs, nobs);
  // The published class agrees better than any higher one.
  for (int k = a.chosen + 1; k <= laue_classes; ++k) {
    // A class without a merged reflection has no R value to compare. Higher means later in the
    // order of LAUE_CLASSES, which is why the loop starts just after the chosen class.
    if (a.merge[k].nind > 0) {
      EXPECT_GT(a.merge[k].rint, a.merge[a.chosen].rint) << LAUE_CLASSES[k].name;
    }
  }
}

// Every class, not only the chosen one, merges as gemmi's operations of that Laue group merge.
TEST_P(PublishedData, EveryLaueClassMergesAsGemmiMerges) {
  const Published& p = GetParam();
  const auto ins = read_instructions(orvex_test::structure_file(p.name, "res"));
  ASSERT_TRUE(ins);
  const Reflections r = read_reflections(orvex_test::structure_file(p.name, "hkl"), *ins).reflections;
  // Indexed by Laue code, so the order must follow LAUE_CLASSES and the empty name fills the place
  // of code 0. Codes 2, 3 and 4 are 2/m with b, a and c as the unique axis, and ":R" asks gemmi
  // for rhombohedral axes.
  static const char* const gemmi_names[laue_classes + 1] = {
      "",         "P -1", "P 1 2/m 1", "P 2/m 1 1", "P 1 1 2/m", "P m m m",   "P 4/m",  "P 4/m m m", "R -3:R",
      "R -3 m:R", "P -3", "P -3 m 1",  "P -3 1 m",  "P 6/m",     "P 6/m m m", "P m -3", "P m -3 m"};
  // The metric code of these cells is 1 or 2, yet the loop below expects merged values for the
  // classes of higher symmetry too: the code must not keep a class from being merged.
  const LaueAgreement a = compare_laue_classes(r, cell_metric_code(ins->cell), Lattice::P, Tolerances{}.rmerge);
  for (int c = 1; c <= laue_classes; ++c) {
    const auto [rmerge, nobs] = gemmi_merge(r, gemmi_names[c]);
    EXPECT_EQ(a.merge[static_cast<std::size_t>(c)].nobs, nobs) << LAUE_CLASSES[static_cast<std::size_t>(c)].name;
    // With nothing merged gemmi_merge returns NaN, which no tolerance accepts.
    if (nobs > 0) {
      EXPECT_NEAR(a.merge[static_cast<std::size_t>(c)].rint, rmerge, 2e-4 * rmerge + 1e-6)
          << LAUE_CLASSES[static_cast<std::size_t>(c)].name;
    }
  }
}

// The last argument makes the structure's name the suffix of the test name, so it must keep to the
// letters, digits and underscores that GoogleTest accepts.
INSTANTIATE_TEST_SUITE_P(Hkl, PublishedData,
                         testing::Values(Published{"sucrose", Lattice::P, 2, "2/m", "P 1 2/m 1"},
                                         Published{"p21c", Lattice::P, 2, "2/m", "P 1 2/m 1"},
                                         Published{"alert", Lattice::P, 1, "-1", "P -1"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Hkl, CellMetricCodes) {
  // 10 and 10.0005 A count as equal axes, giving code 4, and 10 11 10 gives 4 as well although its
  // equal axes are a and c. With one oblique angle the code tells which: 2 for beta, -2 for gamma,
  // -1 for alpha; three oblique and unequal angles give 1.
  const struct {
    xtalmath::UnitCell cell;
    int code;
  } cases[] = {{{10, 10, 10, 90, 90, 90}, 7},   {{10, 10.0005, 15, 90, 90, 90}, 4}, {{10, 11, 10, 90, 90, 90}, 4},
               {{10, 11, 12, 90, 90, 90}, 3},   {{10, 10, 12, 90, 90, 120}, 5},     {{8, 8, 8, 75, 75, 75}, 6},
               {{10, 11, 12, 90, 100, 90}, 2},  {{10, 11, 12, 90, 90, 100}, -2},    {{10, 11, 12, 100, 90, 90}, -1},
               {{10, 11, 12, 100, 101, 102}, 1}};
  for (const auto& c : cases) {
    const auto& p = c.cell.parameters();
    EXPECT_EQ(cell_metric_code(c.cell), c.code)
        << p[0] << " " << p[1] << " " << p[2] << " " << p[3] << " " << p[4] << " " << p[5];
  }
}

TEST(Hkl, ReadingTransformsStopsAndKeepsSigmaPositive) {
  orvex_test::TempFolder dir("hkl");
  // The first record carries a negative sigma, and the 0 0 0 record stands before 3 0 0, which
  // must therefore not be read.
  const std::string records =
      "   1   2   3  100.00   -1.00\n   2   0   0   50.00    2.00\n   0   0   0    0.00    0.00\n"
      "   3   0   0   10.00    1.00\n";
  dir.write("a.hkl", records);
  struct Case {
    const char* ins;
    bool transforms;
    // The indices of the first record, 1 2 3, after the card. In the third case the number after
    // the code 4 is the scale and the rows are 1 0 1, 0 -1 0 and 0 0 -1: h = 1 + 3 = 4, k = -2, l
    // = -3. That case also has its keywords in small letters.
    std::array<int, 3> first;
    const char* fault;  // the words of a card that cannot serve, after "a.ins, line 2, "
  } cases[] = {
      {"CELL 0.71073 10 10 10 90 90 90\nHKLF 4\n", false, {1, 2, 3}, ""},
      {"CELL 0.71073 10 10 10 90 90 90\nHKLF 4 1 0 0 0 0 1 0 0 0 1\n",
       false,
       {1, 2, 3},
       "\"HKLF 4 1 0 0 0 0 1 0 0 0 1\": the index matrix of the HKLF card is singular (its determinant is "
       "below 0.01)"},
      {"cell 0.71073 10 10 10 90 90 90\nhklf 4 1 1 0 1 0 -1 0 0 0 -1\n", true, {4, -2, -3}, ""},
      // Elements that are no number would take the indices nowhere: the card is refused, as the
      // structure solution refuses it, with its file and line.
      {"CELL 0.71073 10 10 10 90 90 90\nHKLF 4 1 1.5x62 0 0 0 1 0 0 0 1\n",
       false,
       {1, 2, 3},
       "\"HKLF 4 1 1.5x62 0 0 0 1 0 0 0 1\": the HKLF card cannot be read as the code and index matrix of the data "
       "(1.5x62 is not a number)"},
      {"CELL 0.71073 10 10 10 90 90 90\nHKLF 4 1 1 0 0 0 nan 0 0 0 1\n",
       false,
       {1, 2, 3},
       "\"HKLF 4 1 1 0 0 0 nan 0 0 0 1\": the HKLF card cannot be read as the code and index matrix of the data "
       "(nan is not a number)"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ins);
    dir.write("a.ins", c.ins);
    const auto ins = read_instructions(dir / "a.ins");
    ASSERT_TRUE(ins && ins->has_cell);
    // An empty fault in the table stands for a card that serves, and then hklf_fault has to be
    // empty too.
    EXPECT_EQ(ins->hklf_fault, *c.fault ? std::string("a.ins, line 2, ") + c.fault : std::string());
    // A refused card ends the case here, so the transforms and first values of those rows are not
    // compared.
    if (*c.fault) continue;
    EXPECT_EQ(ins->transforms(), c.transforms);
    const ReadOutcome read = read_reflections(dir / "a.hkl", *ins);
    ASSERT_EQ(read.reflections.size(), 2u);  // the 0 0 0 record ends the data
    EXPECT_EQ(read.reflections.h[0], c.first[0]);
    EXPECT_EQ(read.reflections.k[0], c.first[1]);
    EXPECT_EQ(read.reflections.l[0], c.first[2]);
    // The sigma of -1.00 comes back as a small positive value; the statistics divide by sigma/I
    // and need it above zero.
    EXPECT_FLOAT_EQ(read.reflections.sigma[0], 0.001f);
    // d is 5 A, so s = 1/(2 d) = 0.1. The matrix of the third case leaves 2 0 0 where it is, so
    // one value serves all cases that get here.
    EXPECT_NEAR(read.reflections.stol[1], 0.1, 1e-6);  // 2 0 0 of a 10 A cube
  }
  // An element beyond 100 (1.5e62 of a mistyped card) is a number, and takes every record between lattice
  // points: the matrix does not fit the data, and nothing is read.
  dir.write("a.ins", "CELL 0.71073 10 10 10 90 90 90\nHKLF 4 1 1.5e62 0 0 0 1 0 0 0 1\n");
  // The card reads as numbers and its determinant is large, so no fault is set; the mismatch can
  // show only once the records are read.
  const auto huge = read_instructions(dir / "a.ins");
  ASSERT_TRUE(huge && huge->hklf_fault.empty()) << huge->hklf_fault;
  const ReadOutcome misread = read_reflections(dir / "a.hkl", *huge);
  // The reading hands back no reflections together with the words of the misfit, and run_hkl looks
  // at the misfit before it looks for an empty set.
  EXPECT_EQ(misread.reflections.size(), 0u);
  EXPECT_NE(misread.misfit.find("the matrix does not fit these data"), std::string::npos) << misread.misfit;
  // A reflection beyond the wavelength's reach stops the reading.
  dir.write("a.ins", "CELL 1.5418 10 10 10 90 90 90\n");
  // For 13 0 0 of a 10 A cube s is 0.65, and 0.65 x 1.5418 = 1.002 is no possible sin(theta). 1 0
  // 0 lies well within reach, so the record reported is the second, and lines count from 1.
  dir.write("b.hkl", "   1   0   0   10.00    1.00\n  13   0   0   10.00    1.00\n");
  const ReadOutcome read = read_reflections(dir / "b.hkl", *read_instructions(dir / "a.ins"));
  ASSERT_TRUE(read.impossible);
  EXPECT_EQ(*read.impossible, (std::array<int, 3>{13, 0, 0}));
  EXPECT_EQ(read.impossible_line, 2);
  // A file that is not there gives an empty optional, not an exception.
  EXPECT_FALSE(read_instructions(dir / "missing.ins"));
}

// Through a matrix of halves, as the solution reads the file: a record between the model's lattice points is
// left out and said; when such records are as strong as the rest the matrix does not fit, and nothing is read.
TEST(Hkl, RecordsBetweenLatticePointsAreLeftOutOrTheMatrixRefused) {
  orvex_test::TempFolder dir("hkl");
  // h is halved: 2 1 0 becomes 1 1 0 and 4 0 1 becomes 2 0 1, while 3 1 0 would become 1.5 1 0,
  // between lattice points. The determinant is 0.5, so the card itself is accepted.
  dir.write("a.ins", "CELL 0.71073 20 10 10 90 90 90\nHKLF 4 1 0.5 0 0 0 1 0 0 0 1\n");
  const auto ins = read_instructions(dir / "a.ins");
  ASSERT_TRUE(ins && ins->hklf_fault.empty());
  dir.write("a.hkl", "   2   1   0  100.00    1.00\n   3   1   0    0.20    1.00\n   4   0   1   60.00    2.00\n");
  const ReadOutcome read = read_reflections(dir / "a.hkl", *ins);
  ASSERT_EQ(read.reflections.size(), 2u);
  // The third record of the file moves up to second place, as the one before it leaves no gap.
  EXPECT_EQ((std::array<int, 3>{read.reflections.h[1], read.reflections.k[1], read.reflections.l[1]}),
            (std::array<int, 3>{2, 0, 1}));
  EXPECT_TRUE(read.misfit.empty());
  // The record left out has I/sigma 0.2 against 100 and 30 for the two that are kept, weak enough
  // for a note instead of a refusal.
  ASSERT_EQ(read.notes.size(), 1u);
  EXPECT_EQ(read.notes[0],
            "1 record of a.hkl (mean I/sigma(I) 0.2) falls between the reciprocal lattice points of the model (no "
            "whole indices there) through the index matrix of the HKLF card of a.ins (line 2) and is left out, as "
            "the structure solution leaves it out");
  // Now the record between the lattice points has I/sigma 80 against 100, as strong as the one
  // that fits.
  dir.write("a.hkl", "   2   1   0  100.00    1.00\n   3   1   0   80.00    1.00\n");
  const ReadOutcome misfit = read_reflections(dir / "a.hkl", *ins);
  EXPECT_EQ(misfit.reflections.size(), 0u);
  EXPECT_NE(misfit.misfit.find("the matrix does not fit these data"), std::string::npos) << misfit.misfit;
}

TEST(Hkl, TolerancesFromTheFileInOrder) {
  orvex_test::TempFolder dir("hkl");
  // Without a file the defaults stand.
  Tolerances t = read_tolerances(dir / "tolerances");
  EXPECT_EQ(t.weak, 3.0f);
  EXPECT_EQ(t.rmerge, 0.12f);
  // The numbers are taken in the order weak, absent, relative, rmerge, with commas or blanks
  // between them. A file that ends early changes only the leading ones, so relative keeps its
  // default of 0.15.
  dir.write("tolerances", "4.0, 2.5\n");
  t = read_tolerances(dir / "tolerances");
  EXPECT_EQ(t.weak, 4.0f);
  EXPECT_EQ(t.absent, 2.5f);
  EXPECT_EQ(t.relative, 0.15f);
  dir.write("tolerances", "1 2 0.1 0.2\n");
  EXPECT_EQ(read_tolerances(dir / "tolerances").rmerge, 0.2f);
}

TEST(Hkl, ListingLines) {
  Instructions ins;
  ins.cell = xtalmath::UnitCell(7.716, 8.6638, 10.8118, 90, 102.982, 90);
  const auto h = header_lines(ins, 5, "x.hkl");
  EXPECT_EQ(h[1], " CELL from INS file :    7.7160   8.6638  10.8118   90.000  102.982   90.000");
  EXPECT_EQ(h[2], "         5 reflections read from file : x.hkl");
  // Three observations 10, 10, 13 of one reflection (with its Friedel mate) in a triclinic cell.
  Reflections r;
  // -1 0 0 is the Friedel mate of 1 0 0, so the three observations merge into one independent
  // reflection under -1.
  for (auto [hh, i] : {std::pair{1, 10.0f}, {1, 10.0f}, {-1, 13.0f}}) {
    r.h.push_back(hh);
    r.k.push_back(0);
    r.l.push_back(0);
    r.intensity.push_back(i);
    r.sigma.push_back(1);
    r.stol.push_back(0.1f);
  }
  const LaueAgreement a = compare_laue_classes(r, 1, Lattice::P, 0.12f);
  // The mean is 11, the deviations are 1, 1 and 2, and the intensities add up to 33.
  EXPECT_NEAR(a.merge[1].rint, 4.0 / 33.0, 1e-6);
  // Here the deviations are weighted by sqrt(n/(n - 1)), which is sqrt(3/2) for three
  // observations: 0.148 instead of 0.121.
  EXPECT_NEAR(a.merge[1].r1, 4.0 * std::sqrt(1.5) / 33.0, 1e-6);
  const auto lines = laue_class_lines(a);
  EXPECT_EQ(lines[0], "   -1             0.121     0.148        3        1");
  // The sixteen class rows fill indices 0 to 15, so the blank line stands at 16 and the summary
  // after it.
  EXPECT_EQ(lines[16], "");
  EXPECT_EQ(lines[17], " Highest diffraction symmetry compatible with cell metrics = -1");
}

TEST(Hkl, IntensityStatisticsInShellsOfEqualPopulation) {
  // 900 reflections at s = 0.001 ... 0.900: nine shells of 100; all with I/sigma 100 but one with I 0
  // and sigma 5 (sigma/I taken as 500).
  Reflections r;
  for (int i = 0; i < 900; ++i) {
    r.h.push_back(i % 7 - 3);
    r.k.push_back(i % 5);
    r.l.push_back(i % 11 - 5);
    // Sigma/I is 1/100 for the ordinary reflections, exactly on the first limit, and so checks
    // that the limit counts as class 0.
    r.intensity.push_back(i == 450 ? 0.0f : 100.0f);
    r.sigma.push_back(i == 450 ? 5.0f : 1.0f);
    r.stol.push_back(static_cast<float>(i + 1) / 1000.0f);
  }
  const auto lines = intensity_statistics_lines(r, 0.71073);
  ASSERT_GE(lines.size(), 14u);
  for (int j = 0; j < 9; ++j) {
    // Five heading lines come before the shell rows.
    const std::string& row = lines[5 + static_cast<std::size_t>(j)];
    // The row format puts two angles of 8 and 10 characters first, so the count fills the 11
    // characters from position 18 and the upper angle the 10 from position 8. The tolerance of
    // 0.051 is just over half of the last printed digit.
    EXPECT_EQ(row.substr(18, 11), "        100") << row;
    // Shell j ends at s = 0.1 (j + 1): theta = asin(s lambda).
    EXPECT_NEAR(std::stod(row.substr(8, 10)), std::asin(0.1 * (j + 1) * 0.71073) * 180 / M_PI, 0.051) << row;
  }
  // The odd reflection has s = 0.451 and lies in the fifth shell. It moves 1 of 100 into the last
  // class and adds only 0.002 to the I/sigma sum, so the mean is 9900.002/100 = 99.00.
  EXPECT_EQ(lines[5 + 4],
            "    16.5      20.8        100    99.0        0.0        0.0        0.0        1.0     99.00");
  // 899 of 900 is 99.9 per cent, and the single one left is 0.1.
  EXPECT_EQ(lines[16], "            Totals:       900    99.9        0.0        0.0        0.0        0.1");
  // s = 0.200 itself is counted, which makes it 200 and not 199.
  EXPECT_EQ(lines.back(), "   Number of reflections with sin(theta)/lambda < 0.2 =  200");
  EXPECT_TRUE(intensity_statistics_lines(Reflections{}, 0.71073).empty());
}

}  // namespace
}  // namespace hkl

namespace hkl {
namespace {

TEST(Hkl, ReportAndMessage) {
  EXPECT_EQ(selection_lines("P 21/c", 14),
            (std::vector<std::string>{std::string(83, '-'), "", "  -->>> Selected space group = P 21/c"}));
  // Group 144 belongs to an enantiomorphic pair and gets a fourth line; group 14 above has three.
  const auto lines = selection_lines("P 31", 144);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[3], "  -->>> This space group is enantiomorphic - choice is arbitary");
  const std::string m = space_group_message("P 21/c");
  // The message has a fixed length, and the symbol's field is filled up with blanks.
  EXPECT_EQ(m.size(), 80u);
  // orvex32 reads the symbol from characters 20 to 31.
  EXPECT_EQ(m.substr(19, 12), "P 21/c      ");
  // The argument is a Laue code: -1, code 1, offers no conditions to choose from, and m-3m, code
  // 16, the last, offers 22.
  EXPECT_TRUE(offered_conditions(1).empty());
  EXPECT_EQ(offered_conditions(9), (std::vector<int>{32, 40}));
  EXPECT_EQ(offered_conditions(16).size(), 22u);
}

}  // namespace
}  // namespace hkl

namespace hkl {
namespace {

TEST(Hkl, CommandLines) {
  struct Case {
    // The arguments follow the program's name, which is not among them; the other members are what
    // the parsed line must hold. An extension is recognised in capitals too, while the matching
    // name made from it ends in small letters: "Abc.HKL" gives "Abc.ins" and "Abc.INS" gives
    // "Abc.hkl".
    std::vector<std::string> args;
    const char* reflections;
    const char* instructions;
    // Set for HKLTOOL.INS, the file that run_hkl deletes after reading it; an instruction file
    // under another name must stay.
    bool remove;
    // The switches are accepted in either case and the unknown "-x" is passed over. In the row
    // with "-AUTO" the "-g" behind the empty argument is not taken.
    bool s, l, r, g, automatic;
  } cases[] = {
      {{"abc.hkl", "abc.ins", "-s", "-l", "-r", "-g"}, "abc.hkl", "abc.ins", false, true, true, true, true, false},
      {{"Abc.HKL"}, "Abc.HKL", "Abc.ins", false, false, false, false, false, false},
      {{"abc.hkl", "HKLTOOL.INS", "-L", "-R", "-x"}, "abc.hkl", "HKLTOOL.INS", true, false, true, true, false, false},
      {{"abc.hkl", "abc.ins", "-AUTO", "", "-g"}, "abc.hkl", "abc.ins", false, false, false, false, false, true},
      {{"data.refl"}, "data.refl", "", false, false, false, false, false, false},
      // An instruction file named alone, the two files the other way round, and the options straight after
      // the reflection file: the same two files.
      {{"sucrose.ins"}, "sucrose.hkl", "sucrose.ins", false, false, false, false, false, false},
      {{"/data/abc/Abc.INS", "-s"}, "/data/abc/Abc.hkl", "/data/abc/Abc.INS", false, true, false, false, false, false},
      {{"abc.ins", "abc.hkl", "-g"}, "abc.hkl", "abc.ins", false, false, false, false, true, false},
      {{"abc.hkl", "-s", "-l", "-r", "-g"}, "abc.hkl", "abc.ins", false, true, true, true, true, false},
      {{"abc.hkl", "-Auto"}, "abc.hkl", "abc.ins", false, false, false, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front());
    const auto line = parse_command_line(c.args);
    ASSERT_TRUE(line);
    EXPECT_EQ(line->reflections, c.reflections);
    EXPECT_EQ(line->instructions, c.instructions);
    EXPECT_EQ(line->delete_instructions, c.remove);
    EXPECT_EQ(line->steps.statistics, c.s);
    EXPECT_EQ(line->steps.lattice, c.l);
    EXPECT_EQ(line->steps.rmerge, c.r);
    EXPECT_EQ(line->steps.groups, c.g);
    EXPECT_EQ(line->steps.automatic, c.automatic);
  }
  EXPECT_FALSE(parse_command_line({}));
  // A blank first argument gives no command line at all, even with an instruction file after it.
  EXPECT_FALSE(parse_command_line({"  ", "abc.ins"}));
}

TEST(Hkl, MenuWindowHeight) {
  orvex_test::TempFolder dir("hkl");
  // 140 is the height used when there is no file.
  EXPECT_EQ(menu_window_height(dir / "orvex.ini"), 140);
  // A value that is no number leaves the 120 read before it, and a line without "=" is passed
  // over.
  dir.write("orvex.ini", "[Window]\nMenuWindowHeight=120\nMenuWindowHeight=abc\nx\n");
  EXPECT_EQ(menu_window_height(dir / "orvex.ini"), 120);
  // Of two readable values the later one holds; the blank after "=" and the carriage return at the
  // line's end do no harm.
  dir.write("orvex.ini", "MenuWindowHeight=120\r\nMenuWindowHeight= 96\r\n");
  EXPECT_EQ(menu_window_height(dir / "orvex.ini"), 96);
}

}  // namespace
}  // namespace hkl
