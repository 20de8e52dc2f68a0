// The reflection-file utilities, the conversion input file and the small input files of the outside
// programs, against hand-worked records and cells of known geometry.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>

#include "ccdpanel/cell_math.hpp"
#include "ccdpanel/framesrv_ins.hpp"
#include "ccdpanel/help_pages.hpp"
#include "ccdpanel/reflection_files.hpp"
#include "orvex_test/temp_folder.hpp"

namespace ccdpanel {
namespace {

namespace fs = std::filesystem;
using orvex_test::TempFolder;

// Without a line break find gives npos, and substr then returns the whole text.
std::string first_line(const std::string& text) { return text.substr(0, text.find('\n')); }

// The source is read by columns: indices of 4, intensity and sigma of 8, batch of 4, cosines of 8
// each. In the third record l and the intensity touch, so splitting at blanks would misread it.
TEST(ReflectionFiles, ShelxRecordsBecomeUnimergeRecordsWithTheCosinesRegrouped) {
  TempFolder dir;
  dir.write("nanny.hkl",
            "   1   2   3  123.45    4.56   1 0.12345-0.23456 0.34567 0.45678-0.56789 0.67890\n"
            "   2   0   0 1500000    12.0   2\n"
            "   3   0   0999999.5    12.0   2\n"
            "not a record\n"
            "   0   0   0    0.00    0.00   0\n"
            "   4   0   0   10.00    1.00   3\n");
  // Three records count: the text line is skipped, and the 0 0 0 record ends the data, so (400)
  // behind it is not converted.
  EXPECT_EQ(convert_shelx_to_unimerge(dir / "nanny.hkl", dir / "nanny_hkl.unimerge"), 3);
  // The cosines stand in the order 1, 3, 5, 2, 4, 6 of the source, and absent ones are written as
  // zeros. The decimals shrink so that the intensity keeps its column: 999999.5 still has two,
  // 1500000 only one, and sigma takes the same number as its intensity.
  EXPECT_EQ(dir.read("nanny_hkl.unimerge"),
            "    1    2    3    123.45      4.56    1  0.12345  0.34567 -0.56789 -0.23456  0.45678  0.67890\n"
            "    2    0    0 1500000.0      12.0    2  0.00000  0.00000  0.00000  0.00000  0.00000  0.00000\n"
            "    3    0    0 999999.50     12.00    2  0.00000  0.00000  0.00000  0.00000  0.00000  0.00000\n");
  EXPECT_EQ(convert_shelx_to_unimerge(dir / "missing.hkl", dir / "x.unimerge"), 0);
}

TEST(ReflectionFiles, BatchesAndCosinesOfAUnimergeFile) {
  TempFolder dir;
  // Each batch number becomes one 40-character record without cosines; only the batch differs
  // between records.
  const auto records = [](std::initializer_list<int> batches) {
    std::string out;
    for (int b : batches) {
      char line[64];
      std::snprintf(line, sizeof line, "%5d%5d%5d%10.2f%10.2f%5d\n", 1, 2, 3, 10.0, 1.0, b);
      out += line;
    }
    return out;
  };
  dir.write("one.unimerge", records({1, 1, 1}));
  dir.write("many.unimerge", records({3, 24, 7}));
  dir.write("wide.unimerge", records({1, 601}));
  // The result is the highest batch number, not the number of different batches: 3, 24, 7 gives
  // 24. A file with batch 1 alone gives 0, and so do one that reaches batch 601 and a missing one.
  EXPECT_EQ(scale_factor_count_of(dir / "one.unimerge"), 0);
  EXPECT_EQ(scale_factor_count_of(dir / "many.unimerge"), 24);
  EXPECT_EQ(scale_factor_count_of(dir / "wide.unimerge"), 0);
  EXPECT_EQ(scale_factor_count_of(dir / "missing.unimerge"), 0);

  // The first record has zero indices and no cosine columns, and the second has a nonzero value in
  // its last cosine only. The search must therefore go past the first record and look at all six
  // columns.
  dir.write("cos.unimerge",
            "    0    0    0      0.00      0.00    1\n"
            "    1    0    0     10.00      1.00    1  0.00000  0.00000  0.00000  0.00000  0.00000  0.10000\n");
  EXPECT_TRUE(has_direction_cosines(dir / "cos.unimerge"));
  EXPECT_FALSE(has_direction_cosines(dir / "many.unimerge"));
  EXPECT_FALSE(has_direction_cosines(dir / "missing.unimerge"));
}

TEST(ReflectionFiles, SavedRunsTakeTheNextFreePrefix) {
  // Prefix 01 has only its .cif and still counts as taken, so the next free one is 03.
  TempFolder dir;
  dir.write("unimerge01.cif", "");
  dir.write("unimerge02.cif", "old cif");
  dir.write("unimerge02.lst", "old lst");
  EXPECT_EQ(next_save_prefix(dir.path()), "unimerge03");
  dir.write("unimerge.cif", "cif");
  dir.write("unimerge.lst", "lst");
  // Saving under a taken prefix with true leaves both old files alone, and the source remains for
  // the save that follows.
  save_unimerge_files(dir.path(), "unimerge02", true);
  EXPECT_EQ(dir.read("unimerge02.cif"), "old cif");
  EXPECT_EQ(dir.read("unimerge02.lst"), "old lst");
  EXPECT_TRUE(fs::exists(dir / "unimerge.cif"));
  // The blanks after the prefix are dropped; otherwise they would become part of the file names
  // read below.
  save_unimerge_files(dir.path(), "unimerge03  ", false);
  EXPECT_EQ(dir.read("unimerge03.cif"), "cif");
  EXPECT_EQ(dir.read("unimerge03.lst"), "lst");
}

TEST(Concatenate, EntriesKeepTheirLimitsInOrder) {
  std::vector<ConcatEntry> list;
  // The limits come in pairs, and the first pair is given the wrong way round: 0.6, 0.2 is stored
  // as minimum 0.2 and maximum 0.6.
  EXPECT_TRUE(add_concat_entry(list, "/data/a_hkl.unimerge", {0.6, 0.2, -5, 5, 0, 1}));
  // A name already in the list is refused even with other limits, and so is a blank name. Neither
  // changes the list.
  EXPECT_FALSE(add_concat_entry(list, "/data/a_hkl.unimerge", {0, 1, 0, 1, 0, 1}));
  EXPECT_FALSE(add_concat_entry(list, "  ", {0, 1, 0, 1, 0, 1}));
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].short_name, "a_hkl.unimerge");
  EXPECT_DOUBLE_EQ(list[0].stl_min, 0.2);
  EXPECT_DOUBLE_EQ(list[0].stl_max, 0.6);
  // One entry is there already, so the 49 names f2 to f50 fill the list to its limit of 50, and
  // f51 is refused.
  for (int i = 2; i <= 50; ++i) EXPECT_TRUE(add_concat_entry(list, "f" + std::to_string(i), {0, 1, 0, 1, 0, 1}));
  EXPECT_FALSE(add_concat_entry(list, "f51", {0, 1, 0, 1, 0, 1}));
}

TEST(Concatenate, FilesAreJoinedWithinTheirLimits) {
  TempFolder dir;
  // Cubic 10 A: sin(theta)/lambda of (h00) is h/20.
  const xtalmath::UnitCell cell{10, 10, 10, 90, 90, 90};
  // The last three values are cosines, so zeros mean right angles. For (111) the squared length is
  // 3 x 0.01 = 0.03, and sin(theta)/lambda is half its root, about 0.0866.
  ReciprocalCell rc{0.1, 0.1, 0.1, 0, 0, 0};
  EXPECT_NEAR(sin_theta_over_lambda(4, 0, 0, rc), 0.2, 1e-12);
  EXPECT_NEAR(sin_theta_over_lambda(1, 1, 1, rc), 0.5 * std::sqrt(0.03), 1e-12);
  // The five columns of a UNIMERGE index hold 99999, whose square is beyond an int.
  EXPECT_NEAR(sin_theta_over_lambda(99999, 0, -99999, rc), 0.5 * std::sqrt(2.0) * 9999.9, 1e-6);
  dir.write("a_hkl.unimerge",
            "    1    0    0      5.00      0.00    7  0.10000  0.20000  0.30000  0.40000  0.50000  0.60000\n"
            "    9    0    0     50.00      1.00    7  0.10000  0.20000  0.30000  0.40000  0.50000  0.60000\n"
            "    0    0    0      0.00      0.00    0\n");
  // The blank first line must not end the reading. In the last record the intensity fills its ten
  // columns and touches l, so this file too has to be read by columns.
  dir.write("b_hkl.unimerge",
            "\n"
            "    2    0    0 2500000.0    1200.5    3\n"
            "    3    0    025000000.4      12.6    3\n");
  dir.write("c_hkl.unimerge", "    1    1    1     10.00      1.00    1\n");
  std::vector<ConcatEntry> list;
  add_concat_entry(list, (dir / "a_hkl.unimerge").string(), {0, 0.3, -1e6, 1e6, -20, 1e4});
  // The wider limits let the large intensities through: 25000000.4 lies below 1e8, and its I/sigma
  // of about 1.98e6 below 1e7. The limits of the first file would drop both records.
  add_concat_entry(list, (dir / "b_hkl.unimerge").string(), {0, 10, -1e6, 1e8, -20, 1e7});
  add_concat_entry(list, (dir / "c_hkl.unimerge").string(), {0, 10, -1e6, 1e6, -20, 1e4});
  // An entry without its tick stays in the list but adds nothing to the output; (111) is absent
  // below.
  list[2].ticked = false;
  ASSERT_TRUE(concatenate(list, dir / "concat_hkl.unimerge", cell, true).written);
  // (900) lies at 0.45, beyond 0.3; sigma 0 counts as 0.001, so I/sigma 5000 passes.
  EXPECT_EQ(dir.read("concat_hkl.unimerge"),
            "    1    0    0      5.00      0.00    1  0.10000  0.20000  0.30000  0.40000  0.50000  0.60000\n"
            "    2    0    0 2500000.0    1200.5    2\n"
            "    3    0    0  25000000        13    2\n");
  // Without a cell sin(theta)/lambda has no value to compare with its limits, so nothing is
  // joined.
  EXPECT_FALSE(concatenate(list, dir / "x_hkl.unimerge", no_cell, true).written);
  // A ticked file that is missing makes the whole run fail, and no partly joined output is left
  // behind.
  list[2].ticked = true;
  list[2].full_name = (dir / "gone").string();
  EXPECT_FALSE(concatenate(list, dir / "y_hkl.unimerge", cell, false).written);
  EXPECT_FALSE(fs::exists(dir / "y_hkl.unimerge"));
}

TEST(OutsideInputs, FilterAndDataQualityFiles) {
  TempFolder dir;
  ASSERT_TRUE(write_filter_ins(dir.path(), xtalmath::UnitCell(10, 11, 12, 90, 100.5, 90)));
  EXPECT_EQ(dir.read("filter.ins"), "   10.0000   11.0000   12.0000   90.0000  100.5000   90.0000\n");

  for (const char* f : {"framesrv_hkl.unimerge", "xd.hkl", "ABC.HKL", "frame1.raw", "notes.txt"}) dir.write(f, "");
  // The names come back in lower case; xd.hkl and the text file are left out.
  EXPECT_EQ(data_quality_files(dir.path()),
            (std::vector<std::string>{"framesrv_hkl.unimerge", "abc.hkl", "frame1.raw"}));

  DataQualityChoice c;
  c.file = "ABC.HKL";
  c.variant = 'B';
  c.random_subsets = false;
  c.laue_class = 5;
  c.high_limit = 0.8;
  c.low_limit = 25.0;
  const std::string text = rmergea_ins_text(c, xtalmath::UnitCell(10, 11, 12, 90, 100.5, 90));
  // The name is put in lower case and padded to 255 characters, 7 + 248. The cell has nine columns
  // and three decimals a value here, against ten and four in filter.ins, and the low limit is
  // written before the high one.
  EXPECT_EQ(text, "abc.hkl" + std::string(248, ' ') +
                      "\nBS\n         5\n   10.000   11.000   12.000   90.000  100.500   90.000\n"
                      "   25.000    0.800\n");

  // With no plot file the result is empty. Later plotf002 is chosen although plotf007 was written
  // first, so the name decides and not the order of writing.
  EXPECT_FALSE(first_plot_file(dir.path()));
  dir.write("plotf007.plf", "");
  dir.write("plotf002.plf", "");
  EXPECT_EQ(first_plot_file(dir.path()), "plotf002.plf");
}

TEST(HelpPages, TopicsAreFoundAndCut) {
  TempFolder dir;
  // The blanks after HEADER= are not part of the topic. Its 45 lines exceed both page lengths, so
  // the two reads below are cut at 20 and 40.
  std::string text = "HEADER=Other\nnot this\nHEADER=   Using Unimerge\n";
  for (int i = 1; i <= 45; ++i) text += "line " + std::to_string(i) + "\n";
  // The blanks at the end of the line do not count for the width: 44 characters would give 33
  // instead of 31. ENDFILE closes the topic, so "after" is not in it.
  text += "HEADER=Short\n" + std::string(41, 'x') + "   \nENDFILE\nafter\n";
  dir.write("kappaccd.inf", text);
  const auto plain = read_help_topic(dir / "kappaccd.inf", "Using Unimerge", help_page);
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->lines.size(), 20u);
  EXPECT_EQ(plain->lines.front(), "line 1");
  const auto longer = read_help_topic(dir / "kappaccd.inf", "Using Unimerge", long_help_page);
  ASSERT_TRUE(longer);
  EXPECT_EQ(longer->lines.size(), 40u);
  const auto s = read_help_topic(dir / "kappaccd.inf", "Short", help_page);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->lines.size(), 1u);
  EXPECT_EQ(s->width, 31);  // 41 x 0.75 = 30.75
  // Topics are compared with their capitals. A blank topic or a missing file gives no page either.
  EXPECT_FALSE(read_help_topic(dir / "kappaccd.inf", "using unimerge", help_page));
  EXPECT_FALSE(read_help_topic(dir / "kappaccd.inf", " ", help_page));
  EXPECT_FALSE(read_help_topic(dir / "none.inf", "Short", help_page));
}

// The cards of framesrv.ins for a cell of known reciprocal geometry.
TEST(FramesrvIns, CardsFollowThePanelAndTheFirstDenzoFile) {
  TempFolder dir;
  fs::create_directory(dir / "denzo");
  dir.write("denzo/s01f0001.x", "header\ny scale   -1.0\n");
  CcdPanelSettings s = initial_settings("ABC");
  s.denzo_folder = (dir / "denzo").string() + "/";
  s.cell = xtalmath::UnitCell(10, 10, 10, 90, 90, 90);
  s.conversion.stl_min = 0.05;
  s.conversion.batch_numbering = BatchNumbering::single;
  s.conversion.batch_number = 1000;
  s.scan_sets = {{"s01f###", true}};
  // An empty string means success; any other result is the message for the user. The settings are
  // passed in to be changed as well, since a cell and matrix that are found are stored in them.
  ASSERT_EQ(write_framesrv_ins(dir.path(), s), "");
  const std::string ins = dir.read("framesrv.ins");
  EXPECT_EQ(first_line(ins), "DCELL   10.00000 10.00000 10.00000  90.0000  90.0000  90.0000");
  EXPECT_NE(ins.find("\nRCELL    0.10000  0.10000  0.10000   0.0000   0.0000   0.0000\n"), std::string::npos);
  EXPECT_NE(ins.find("\nBMAT1   0.1000000  0.0000000  0.0000000\n"), std::string::npos);
  EXPECT_NE(ins.find("\nBMAT3   0.0000000  0.0000000  0.1000000\n"), std::string::npos);
  EXPECT_NE(ins.find("\nALPHAK  50.00000\n"), std::string::npos);
  // STLMIN has one decimal, so 0.05 appears as 0.1. Batch number 1000 does not fit the three
  // columns of BATCHN, which are filled with asterisks.
  EXPECT_NE(ins.find("\nINVERT  no\nDIRCOS  no\nORIENT  yes\nSCALEF  no \nSUMPAR  yes\nREJECT  yes\nREINDX  yes\n"
                     "BATCHN ***\nMAXINC   0.70\nSTLMAX  10.0\nSTLMIN   0.1\nCHISQR  10.0\nSCANSET  s01f###\n"),
            std::string::npos);

  // A folder typed without its separator finds its files all the same.
  s.denzo_folder = (dir / "denzo").string();
  dir.write("denzo/s01f0001.x", "y scale   -1.0\n goniostat nonius kappa\n");
  s.conversion.invert_indices = true;
  s.conversion.allow_reorientation = false;
  ASSERT_EQ(write_framesrv_ins(dir.path(), s), "");
  EXPECT_NE(dir.read("framesrv.ins").find("\nINVERT  yes\nDIRCOS  yes\nORIENT  no\n"), std::string::npos);
  // The folder gets its missing separator and is padded with blanks to 255 characters.
  ASSERT_TRUE(write_framesrvdir_dat(dir.path(), s));
  const std::string named = (dir / "denzo").string() + "/";
  EXPECT_EQ(dir.read("framesrvdir.dat"), named + std::string(255 - named.size(), ' ') + "\n");
}

// Sucrose's monoclinic cell; its B matrix worked from a* = 1/(a sin beta), c* = 1/(c sin beta),
// cos beta* = -cos beta, turned 90 degrees about z as the instrument's UB.
TEST(FramesrvIns, CellAndTransposedUbComeFromImportCif) {
  TempFolder dir;
  fs::create_directories(dir / "denzo" / "maxus");
  const double a = 7.716, b = 8.664, c = 10.812, beta = 102.982 * M_PI / 180.0;
  const double as = 1 / (a * std::sin(beta)), bs = 1 / b, cs = 1 / (c * std::sin(beta));
  // Column by column: B has a*, b*, c* in its columns; UB's rows are -(row 2), row 1 and row 3 of B.
  const Mat3 B{as, 0, 0, 0, bs, 0, cs * -std::cos(beta), 0, 1 / c};
  Mat3 UB{};
  // The turn takes (x, y, z) to (-y, x, z). It leaves lengths and angles alone, so UB still
  // describes the same cell: UB(1,2) is -b*, about -0.1154, and UB(2,1) is a*, about 0.1330.
  for (int j = 1; j <= 3; ++j) el(UB, 1, j) = -el(B, 2, j), el(UB, 2, j) = el(B, 1, j), el(UB, 3, j) = el(B, 3, j);
  std::string cif =
      "data_x\n_cell_length_a 7.716(2)\n_cell_length_b 8.664(2)\n_cell_length_c 10.812(3)\n"
      "_cell_angle_alpha 90\n_cell_angle_beta 102.982(5)\n_cell_angle_gamma 90\n";
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 3; ++j) {
      char line[80];
      // Stored transposed: element (i,j) under the name of (j,i).
      std::snprintf(line, sizeof line, "_diffrn_orient_matrix_UB_%d%d %.8f\n", j, i, el(UB, i, j));
      cif += line;
    }
  dir.write("denzo/maxus/import.cif", cif);
  CcdPanelSettings s = initial_settings("ABC");
  s.denzo_folder = (dir / "denzo").string() + "/";
  s.conversion.allow_reorientation = false;
  s.scan_sets = {{"s01f###", true}};
  ASSERT_EQ(write_framesrv_ins(dir.path(), s), "");
  // The uncertainty in brackets is dropped: 102.982(5) is read as 102.982.
  EXPECT_DOUBLE_EQ(s.cell.beta(), 102.982);
  // The CIF holds eight decimals, so rounding stays well inside 1e-7. A matrix taken without
  // transposing it back would fail here, because UB is not symmetric.
  for (std::size_t i = 0; i < 9; ++i) EXPECT_NEAR(s.ub[i], UB[i], 1e-7);
  EXPECT_NEAR(s.reciprocal.a, as, 1e-6);
  EXPECT_NEAR(s.reciprocal.cos_beta, -std::cos(beta), 1e-6);
  const std::string ins = dir.read("framesrv.ins");
  // ORIENT is yes although reorientation was switched off above; without an import.cif the same
  // setting gives no.
  EXPECT_NE(ins.find("\nORIENT  yes\n"), std::string::npos);
  EXPECT_NE(ins.find("DCELL    7.71600  8.66400 10.81200  90.0000 102.9820  90.0000"), std::string::npos);

  // A cell that the matrix does not give, either way round.
  dir.write("denzo/maxus/import.cif", cif.replace(cif.find("7.716(2)"), 8, "7.9"));
  // A successful call leaves its cell in the settings, which would hide a missing one later. Each
  // failure case therefore starts from new settings that carry over only the folder.
  const auto fresh = [&] {
    CcdPanelSettings t = initial_settings("ABC");
    t.denzo_folder = s.denzo_folder;
    return t;
  };
  // This text shows that a refused run leaves an existing framesrv.ins as it was.
  dir.write("framesrv.ins", "kept\n");
  CcdPanelSettings t = fresh();
  EXPECT_EQ(write_framesrv_ins(dir.path(), t), "Cell and UB matrix inconsistent");
  EXPECT_EQ(dir.read("framesrv.ins"), "kept\n");
  dir.write("denzo/maxus/import.cif", "data_x\n_cell_length_a 7.9\n");
  t = fresh();
  EXPECT_EQ(write_framesrv_ins(dir.path(), t), "Cell and/or UB matrix not found");
  fs::remove(dir / "denzo/maxus/import.cif");
  t = fresh();
  EXPECT_EQ(write_framesrv_ins(dir.path(), t), "No cell found - Cannot run FRAMESRV");
}

}  // namespace
}  // namespace ccdpanel
