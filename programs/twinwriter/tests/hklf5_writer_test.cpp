// The HKLF 5 writer against hand-made records and against p21c's published reflections twinned by a
// twofold about a*, whose law and overlaps are worked out here in double precision from gemmi's cell.
#include "twinwriter/hklf5_writer.hpp"

#include <gtest/gtest.h>

#include <gemmi/unitcell.hpp>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "orvex/reflections/hkl_records.hpp"
#include "orvex_test/temp_folder.hpp"
#include "xtalmath/api.hpp"
#include "orvex_test/test_data.hpp"

namespace twinwriter {
namespace {

Mat3f diagonal(float x, float y, float z) {
  Mat3f m{};
  el(m, 1, 1) = x;
  el(m, 2, 2) = y;
  el(m, 3, 3) = z;
  return m;
}

Hklf5Settings cubic(const Mat3f& twin, LatticeType lattice = 1) {
  Hklf5Settings s;
  s.twin = twin;
  s.g_star = diagonal(0.01f, 0.01f, 0.01f);  // a = b = c = 10
  s.lattice = lattice;
  return s;
}

struct Written {
  std::optional<Hklf5Counts> counts;
  std::string text;
};

Written run_writer(const std::string& input, const Hklf5Settings& s) {
  orvex_test::TempFolder dir("twin");
  dir.write("in.hkl", input);
  Written r;
  r.counts = write_hklf5(dir / "in.hkl", dir / "out.hkl", s);
  r.text = dir.read("out.hkl");
  return r;
}

TEST(Hklf5Writer, GroupsSinglesAndTheEndRecord) {
  const std::string input =
      "   1   2   3  100.00    2.00   1  0.1 0.2\n"  // batch and cosines left behind
      "   1   1   1   12345    1.00\n"               // no point: 123.45
      "   0   0   0    0.00    0.00\n"
      "   4   4   4   99.00    9.00\n";  // after the end: not read, carried along as it stands
  struct Case {
    const char* name;
    Mat3f twin;
    LatticeType lattice;
    const char* expected;
  } cases[] = {
      {"inversion, P", diagonal(-1, -1, -1), 1,
       "  -1  -2  -3  100.00    2.00  -2\n   1   2   3  100.00    2.00   1\n"
       "  -1  -1  -1  123.45    1.00  -2\n   1   1   1  123.45    1.00   1\n   0   0   0    0.00    0.00\n"
       "   4   4   4   99.00    9.00\n"},
      {"inversion, I: h+k+l odd alone", diagonal(-1, -1, -1), 2,
       "  -1  -2  -3  100.00    2.00  -2\n   1   2   3  100.00    2.00   1\n"
       "   1   1   1  123.45    1.00   1\n   0   0   0    0.00    0.00\n   4   4   4   99.00    9.00\n"},
      {"identity", diagonal(1, 1, 1), 1,
       "   1   2   3  100.00    2.00  -2\n   1   2   3  100.00    2.00   1\n"
       "   1   1   1  123.45    1.00  -2\n   1   1   1  123.45    1.00   1\n   0   0   0    0.00    0.00\n"
       "   4   4   4   99.00    9.00\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Written r = run_writer(input, cubic(c.twin, c.lattice));
    ASSERT_TRUE(r.counts);
    EXPECT_EQ(r.counts->read, 2);
    EXPECT_EQ(r.counts->written, 2);
    EXPECT_EQ(r.counts->omitted, 0);
    EXPECT_EQ(r.text, c.expected);
  }
}

TEST(Hklf5Writer, OverlapRadiiDecideGroupsOmissionsAndSingles) {
  // h' = (0.5 h, k, l): distance from the nearest point 0, 0.5 or 0 for h = 2, 1 (and 3), 4.
  Mat3f half = diagonal(0.5f, 1, 1);
  Hklf5Settings s = cubic(half);
  const std::string input =
      "   2   0   1   10.00    1.00\n   1   0   1   20.00    1.00\n   4   0   1   30.00    1.00\n";
  struct Case {
    float r1, r2;
    long written, omitted;
    const char* expected;
  } cases[] = {
      // 0.5 lies between the radii: left out.
      {0.15f, 0.6f, 2, 1,
       "   1   0   1   10.00    1.00  -2\n   2   0   1   10.00    1.00   1\n"
       "   2   0   1   30.00    1.00  -2\n   4   0   1   30.00    1.00   1\n   0   0   0    0.00    0.00\n"},
      // df equal to R2 counts as no overlap.
      {0.15f, 0.5f, 3, 0,
       "   1   0   1   10.00    1.00  -2\n   2   0   1   10.00    1.00   1\n   1   0   1   20.00    1.00   1\n"
       "   2   0   1   30.00    1.00  -2\n   4   0   1   30.00    1.00   1\n   0   0   0    0.00    0.00\n"},
      // df equal to R1 counts as overlap (0.5 rounds away from zero to 1).
      {0.5f, 0.6f, 3, 0,
       "   1   0   1   10.00    1.00  -2\n   2   0   1   10.00    1.00   1\n"
       "   1   0   1   20.00    1.00  -2\n   1   0   1   20.00    1.00   1\n"
       "   2   0   1   30.00    1.00  -2\n   4   0   1   30.00    1.00   1\n   0   0   0    0.00    0.00\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.r1 << " " << c.r2);
    s.r1 = c.r1;
    s.r2 = c.r2;
    const Written r = run_writer(input, s);
    ASSERT_TRUE(r.counts);
    EXPECT_EQ(r.counts->read, 3);
    EXPECT_EQ(r.counts->written, c.written);
    EXPECT_EQ(r.counts->omitted, c.omitted);
    EXPECT_EQ(r.text, c.expected);
  }
}

TEST(Hklf5Writer, LargeValuesAndTheOriginTwin) {
  // I above 99999.99 takes whole numbers on both lines of the reflection.
  Written r = run_writer("   1   0   0123456.70  345.60\n", cubic(diagonal(-1, -1, -1)));
  EXPECT_EQ(r.text,
            "  -1   0   0  123457     346  -2\n   1   0   0  123457     346   1\n   0   0   0    0.00    0.00\n");
  // A twin point at the origin would end the file early: the reflection stays alone.
  r = run_writer("   1   0   0   10.00    1.00\n", cubic(diagonal(0.2f, 1, 1)));
  EXPECT_EQ(r.text, "   1   0   0   10.00    1.00   1\n   0   0   0    0.00    0.00\n");
}

TEST(Hklf5Writer, EmptyInputsUnreadableRecordsAndRefusals) {
  // An empty input gives no file (nor an empty one that would pass for a result).
  Written r = run_writer("", cubic(diagonal(-1, -1, -1)));
  EXPECT_FALSE(r.counts);
  EXPECT_EQ(r.text, "");

  orvex_test::TempFolder dir("twin");
  std::string why;
  EXPECT_FALSE(write_hklf5(dir / "missing.hkl", dir / "out.hkl", cubic(diagonal(1, 1, 1)), &why));
  EXPECT_FALSE(std::filesystem::exists(dir / "out.hkl"));
  const std::string raw = "   1   0   0   10.00    1.00\n";
  dir.write("raw.hkl", raw);
  EXPECT_FALSE(write_hklf5(dir / "raw.hkl", dir / "raw.hkl", cubic(diagonal(1, 1, 1)), &why));
  EXPECT_EQ(dir.read("raw.hkl"), raw);
  EXPECT_FALSE(write_hklf5(dir / "raw.hkl", dir / "no" / "out.hkl", cubic(diagonal(1, 1, 1)), &why));

  // Numbers no HKLF 5 record can carry (an exponent beyond float, an intensity over I8: 1.0E+8 takes nine
  // digits): the record is left out and named, the others turned.
  for (const char* damaged : {"   2   0   0  1.0E99    1.00\n", "   2   0   0 1.00E09    1.00\n",
                              "   2   0   0  1.0E+8    1.00\n", "9E99   0   0    1.00    1.00\n"}) {
    SCOPED_TRACE(damaged);
    dir.write("bad.hkl", raw + damaged + "   0   0   0    0.00    0.00\n");
    const auto n = write_hklf5(dir / "bad.hkl", dir / "out.hkl", cubic(diagonal(-1, -1, -1)), &why);
    ASSERT_TRUE(n) << why;
    EXPECT_EQ(n->read, 1);
    EXPECT_EQ(n->refused, 1);
    ASSERT_EQ(n->left_out.size(), 2u);
    EXPECT_EQ(n->left_out[0].rfind("bad.hkl line 2: ", 0), 0u) << n->left_out[0];
    EXPECT_EQ(dir.read("out.hkl"),
              "  -1   0   0   10.00    1.00  -2\n   1   0   0   10.00    1.00   1\n   0   0   0    0.00    0.00\n");
  }

  dir.write("out.hkl", "kept\n");
  // A twin law that is no number, or sends 1 0 0 beyond the four columns of an index: refused before a
  // field of asterisks is written, the earlier output kept.
  const struct {
    float element;
    const char* said;
  } laws[] = {{NAN, "the twin law holds an element that is no number"},
              {1e30f, "raw.hkl line 1: "},
              {1000.0f, "has a twin component beyond the indices a reflection file can carry (-999 to 999)"}};
  for (const auto& law : laws) {
    SCOPED_TRACE(law.element);
    why.clear();
    EXPECT_FALSE(write_hklf5(dir / "raw.hkl", dir / "out.hkl", cubic(diagonal(law.element, -1, -1)), &why));
    EXPECT_NE(why.find(law.said), std::string::npos) << why;
    EXPECT_EQ(dir.read("out.hkl"), "kept\n");
  }
  // An input without a reflection record makes no file that would pass for a result.
  for (const char* nothing : {"", "   0   0   0    0.00    0.00\n"}) {
    SCOPED_TRACE(nothing);
    dir.write("none.hkl", nothing);
    why.clear();
    EXPECT_FALSE(write_hklf5(dir / "none.hkl", dir / "out.hkl", cubic(diagonal(-1, -1, -1)), &why));
    EXPECT_NE(why.find("none.hkl holds no reflection record; nothing was written"), std::string::npos) << why;
    EXPECT_EQ(dir.read("out.hkl"), "kept\n");
  }
  // Nothing but records that cannot be used: no file, and the reason names them.
  dir.write("none.hkl", "no record at all\n   2   0   0     NaN    1.00\n");
  why.clear();
  EXPECT_FALSE(write_hklf5(dir / "none.hkl", dir / "out.hkl", cubic(diagonal(-1, -1, -1)), &why));
  EXPECT_NE(why.find("none.hkl holds no reflection record; nothing was written\nnone.hkl line 1: "), std::string::npos)
      << why;
  EXPECT_NE(why.find("\nnone.hkl line 2: the intensity \"     NaN\" is not a finite number\n"), std::string::npos)
      << why;
  EXPECT_NE(why.find("2 records of none.hkl could not be used and were left out"), std::string::npos) << why;
  EXPECT_EQ(dir.read("out.hkl"), "kept\n");
  // 999 still fits.
  const auto wide = write_hklf5(dir / "raw.hkl", dir / "out.hkl", cubic(diagonal(999, -1, -1)), &why);
  ASSERT_TRUE(wide) << why;
  EXPECT_EQ(dir.read("out.hkl").substr(0, 32), " 999   0   0   10.00    1.00  -2");
}

// A record that cannot be used (I or sigma no finite number or beyond the columns, a line that does not
// read, an index beyond I4) is named with file and line, left out and counted, and the reflections after
// it are still turned; the counts stop at the end record, and what follows it goes along byte for byte.
TEST(Hklf5Writer, BadRecordsAreNamedLeftOutAndCounted) {
  const std::string good1 = "   1   0   0   10.00    1.00\n", good2 = "   0   1   0    5.00    0.50\n";
  const std::string end = "   0   0   0    0.00    0.00\n";
  // Under the inversion law each good record is a group of two lines.
  const std::string turned1 = "  -1   0   0   10.00    1.00  -2\n   1   0   0   10.00    1.00   1\n";
  const std::string turned2 = "   0  -1   0    5.00    0.50  -2\n   0   1   0    5.00    0.50   1\n";
  const std::string tail = "   7   7   7 1.0E+30     NaN\ngarbage after the end\r\nno line end";
  std::string twelve;  // twelve damaged lines: ten named, all counted
  for (int i = 0; i < 12; ++i) twelve += "   2   0   0     nan    1.00\n";
  struct Case {
    const char* name;
    std::string input, expected;
    long read, refused;
    std::vector<std::string> named;  // beginnings of the named lines, then the count line
  } cases[] = {
      {"nan intensity",
       good1 + "   2   0   0     nan    1.00\n" + good2 + end,
       turned1 + turned2 + end,
       2,
       1,
       {"in.hkl line 2: the intensity \"     nan\" is not a finite number",
        "1 record of in.hkl could not be used and was left out"}},
      {"1e30 sigma",
       good1 + "   2   0   0    1.00 1.0E+30\n" + good2 + end,
       turned1 + turned2 + end,
       2,
       1,
       {"in.hkl line 2: the sigma \" 1.0E+30\" does not fit the record's columns (-9999999 to 99999999)",
        "1 record of in.hkl could not be used and was left out"}},
      {"garbage and a blank line mid-file",
       good1 + "garbage line\n\n" + good2 + end,
       turned1 + turned2 + end,
       2,
       1,
       {"in.hkl line 2: ", "1 record of in.hkl could not be used and was left out",
        "in.hkl line 3 is blank: it was passed over and the reflections after it read"}},
      {"index beyond I4",
       good1 + "1000   0   0    1.00    1.00\n" + good2 + end,
       turned1 + turned2 + end,
       2,
       1,
       {"in.hkl line 2: the index \"1000\" is beyond", "1 record of in.hkl could not be used and was left out"}},
      {"text after the end record", good1 + end + tail, turned1 + end + tail, 1, 0, {}},
      {"all of them",
       good1 + "   2   0   0     nan    1.00\nno record\n   3   0   0 1.00E30    1.00\n" + good2 + end + tail,
       turned1 + turned2 + end + tail,
       2,
       3,
       {"in.hkl line 2: the intensity", "in.hkl line 3: ", "in.hkl line 4: the intensity \" 1.00E30\" does not fit",
        "3 records of in.hkl could not be used and were left out"}},
      {"twelve damaged lines",
       good1 + twelve + good2 + end,
       turned1 + turned2 + end,
       2,
       12,
       {"in.hkl line 2: ", "in.hkl line 3: ", "in.hkl line 4: ", "in.hkl line 5: ", "in.hkl line 6: ",
        "in.hkl line 7: ", "in.hkl line 8: ", "in.hkl line 9: ", "in.hkl line 10: ", "in.hkl line 11: ",
        "12 records of in.hkl could not be used and were left out"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Written r = run_writer(c.input, cubic(diagonal(-1, -1, -1)));
    ASSERT_TRUE(r.counts);
    EXPECT_EQ(r.counts->read, c.read);
    EXPECT_EQ(r.counts->written, c.read);
    EXPECT_EQ(r.counts->refused, c.refused);
    EXPECT_EQ(r.text, c.expected);
    ASSERT_EQ(r.counts->left_out.size(), c.named.size());
    for (std::size_t i = 0; i < c.named.size(); ++i)
      EXPECT_EQ(r.counts->left_out[i].rfind(c.named[i], 0), 0u) << r.counts->left_out[i];
  }
}

TEST(Hklf5Writer, LatticeAbsences) {
  struct Case {
    LatticeType lattice;
    int h, k, l;
    bool absent;
  } cases[] = {{1, 1, 0, 0, false},  {2, 1, 1, 1, true}, {2, 1, 1, 0, false}, {3, 1, 0, 0, true},
               {3, -1, 1, 1, false}, {4, 1, 1, 0, true}, {4, 1, 1, 1, false}, {5, 0, 1, 0, true},
               {6, 1, 0, 0, true},   {7, 1, 0, 0, true}, {7, 1, 1, 0, false}, {9, 1, 0, 0, false}};
  for (const Case& c : cases)
    EXPECT_EQ(lattice_absent(float(c.h), float(c.k), float(c.l), c.lattice), c.absent)
        << c.lattice << ": " << c.h << " " << c.k << " " << c.l;
}

// p21c twinned by a twofold about a*. For a twofold about the direction u (in direct fractional
// coordinates), indices go as h' = R^T h with R = 2 u (G u)^T / (u G u) - 1; for u along a*, u = G* e1,
// so row 1 of the law is (1, 2 G*12 / G*11, 2 G*13 / G*11) and rows 2 and 3 are -e2 and -e3.
TEST(Hklf5Writer, TwofoldAboutAStarOnP21c) {
  const gemmi::UnitCell cell(10.5086, 20.9035, 20.5072, 90, 94.13, 90);
  const gemmi::UnitCell rec = cell.reciprocal();
  const double gs11 = rec.a * rec.a;
  const double gs12 = rec.a * rec.b * std::cos(gemmi::rad(rec.gamma));
  const double gs13 = rec.a * rec.c * std::cos(gemmi::rad(rec.beta));
  const double gs23 = rec.b * rec.c * std::cos(gemmi::rad(rec.alpha));
  // Column by column (the law's first row is its only row off the diagonal).
  const xtalmath::Mat3 gs{gs11, gs12, gs13, gs12, rec.b * rec.b, gs23, gs13, gs23, rec.c * rec.c};
  const xtalmath::Mat3 law{1, 0, 0, 2 * gs12 / gs11, -1, 0, 2 * gs13 / gs11, 0, -1};

  Hklf5Settings s;
  for (std::size_t i = 0; i < 9; ++i) {
    s.twin[i] = static_cast<float>(law[i]);
    s.g_star[i] = static_cast<float>(gs[i]);
  }
  s.r1 = 0.05f;
  s.r2 = 0.15f;

  orvex_test::TempFolder dir("twin");
  const auto counts = write_hklf5(orvex_test::structure_file("p21c", "hkl"), dir / "hklf5.hkl", s);
  ASSERT_TRUE(counts);

  // The expected file, reflection by reflection, with the suite's reader on both sides.
  std::vector<orvex::HklRecord> source, written;
  for (auto [path, list] :
       {std::pair{orvex_test::structure_file("p21c", "hkl"), &source}, std::pair{dir / "hklf5.hkl", &written}}) {
    orvex::HklRecordReader in(path, {orvex::HklFields::batch});
    for (orvex::HklRecord r; in.next(r) == orvex::HklLine::record;) list->push_back(r);
  }
  ASSERT_EQ(counts->read, static_cast<long>(source.size()));
  std::size_t at = 0, groups = 0, singles = 0, omitted = 0, borderline = 0;
  for (const orvex::HklRecord& r : source) {
    const double hkl[3] = {double(r.h), double(r.k), double(r.l)};
    double twin[3], point[3], df2 = 0;
    for (int i = 0; i < 3; ++i) {
      twin[i] = xtalmath::el(law, i + 1, 1) * hkl[0] + xtalmath::el(law, i + 1, 2) * hkl[1] +
                xtalmath::el(law, i + 1, 3) * hkl[2];
      point[i] = std::round(twin[i]);
      df2 += (twin[i] - point[i]) * (twin[i] - point[i]);
    }
    const double df = std::sqrt(df2);
    // Values within single-precision reach of a radius may go either way.
    const bool near_radius = std::fabs(df - 0.05) < 1e-4 || std::fabs(df - 0.15) < 1e-4;
    ASSERT_LT(at, written.size());
    const bool grouped = written[at].batch == -2;
    if (near_radius) {
      ++borderline;
      at += grouped ? 2 : (written[at].h == r.h && written[at].k == r.k && written[at].l == r.l ? 1 : 0);
      continue;
    }
    if (df <= 0.05) {
      ++groups;
      ASSERT_TRUE(grouped) << r.h << " " << r.k << " " << r.l;
      EXPECT_EQ(written[at].h, int(point[0]));
      EXPECT_EQ(written[at].k, int(point[1]));
      EXPECT_EQ(written[at].l, int(point[2]));
      EXPECT_EQ(written[at + 1].batch, 1);
      EXPECT_EQ(written[at + 1].h, r.h);
      EXPECT_NEAR(written[at].intensity, r.intensity, 0.006);
      EXPECT_NEAR(written[at + 1].sigma, r.sigma, 0.006);
      at += 2;
    } else if (df < 0.15) {
      ++omitted;
    } else {
      ++singles;
      ASSERT_EQ(written[at].batch, 1);
      EXPECT_EQ(written[at].h, r.h);
      EXPECT_EQ(written[at].l, r.l);
      at += 1;
    }
  }
  EXPECT_EQ(at, written.size());
  EXPECT_EQ(counts->read, counts->written + counts->omitted);
  EXPECT_LE(borderline, 5u);
  // Every kind occurs, so the check covers each rule.
  EXPECT_GT(groups, 1000u);
  EXPECT_GT(singles, 1000u);
  EXPECT_GT(omitted, 1000u);
  if (borderline == 0) {
    EXPECT_EQ(static_cast<std::size_t>(counts->omitted), omitted);
  }
}

}  // namespace
}  // namespace twinwriter
