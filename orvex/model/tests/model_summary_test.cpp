// The model summary: the sucrose model and the refinement results of its CIF, values with their
// uncertainties, and a CIF that the checker refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "crystal_data_test_support.hpp"
#include "orvex/core/jobs.hpp"
#include "orvex/core/messages.hpp"
#include "orvex/model/model_summary.hpp"
#include "orvex/model/shelx_reader.hpp"
#include "orvex_test/message_boxes.hpp"

namespace orvex::model_test {
namespace {

// As a CIF writes a value with its s.u.: the s.u. in units of the last decimal, in as many digits as it takes
// and without blanks (704.29(40), never 704.29( 40) or asterisks).
TEST(ValueWithSu, UncertaintyInUnitsOfTheLastDecimalAsACifWritesIt) {
  EXPECT_EQ(value_with_su(10.1234, 0.0012, 4), "10.1234(12)");
  EXPECT_EQ(value_with_su(10.1234, 0.0005, 4), "10.1234(5)");
  EXPECT_EQ(value_with_su(10.1234, 0.0150, 4), "10.1234(150)");
  EXPECT_EQ(value_with_su(704.31, 0.43, 2), "704.31(43)");
  EXPECT_EQ(value_with_su(704.29, 0.40, 2), "704.29(40)");
  // An s.u. below half a unit of the last decimal takes the decimals it needs: it is no s.u. of 0.
  EXPECT_EQ(value_with_su(7.716, 0.00004, 4), "7.71600(4)");
  // Without su (an angle fixed by symmetry, a cell without ZERR) the value stands alone, as a CIF writes it.
  EXPECT_EQ(value_with_su(90.0, 0.0, 3), "90.000");
  EXPECT_EQ(value_with_su(10.5, 0.0, 4), "10.5000");
  // alert's ZERR angles 0.0055 and 0.0065: 6 and 7 thousandths as the decimal texts round (the published CIF's
  // 64.086(6) and 78.354(7)), though the binary 0.0055 lies below the half.
  EXPECT_EQ(value_with_su(64.0859, 0.0055, 3), "64.086(6)");
  EXPECT_EQ(value_with_su(78.3544, 0.0065, 3), "78.354(7)");
  EXPECT_EQ(value_with_su(102.9825, 0.0015, 3), "102.983(2)");
}

class Summary : public CrystalProject {};

// sucrose.cif names its block DK_zucker2_0m: the project carries that name, as the toolbox reads the
// block named after the structure.
TEST_F(Summary, SucroseModelAndItsRefinementResults) {
  sucrose_project("dk_zucker2_0m", true);
  ModelSummaryView v;
  ASSERT_TRUE(gather_model_summary(v));
  EXPECT_EQ(v.caption, "Model Summary for dk_zucker2_0m");
  EXPECT_EQ(v.a, "7.7160(27)");
  EXPECT_EQ(v.beta, "102.982(9)");
  EXPECT_EQ(v.alpha, "90.000");  // ZERR gives 0.000: fixed by the monoclinic symmetry
  EXPECT_EQ(v.gamma, "90.000");
  // V = a b c sin(beta) = 704.294 A^3, its s.u. from ZERR's 0.0027, 0.0024, 0.0037 A and 0.009 degrees:
  // sqrt((V sa/a)^2 + (V sb/b)^2 + (V sc/c)^2 + (V cot(beta) sbeta)^2) = 0.397 (the published 704.3(4)).
  EXPECT_EQ(v.volume, "704.29(40)");
  EXPECT_EQ(v.z, "2");
  EXPECT_EQ(v.f000, "364.0");
  EXPECT_EQ(v.crystal_system, "Monoclinic");
  EXPECT_EQ(v.formula_weight, "342.3");  // published 342.29
  EXPECT_EQ(v.density, "1.61");          // published 1.614
  EXPECT_EQ(v.species, (std::vector<std::string>{"C", "H", "O"}));
  ASSERT_TRUE(v.cif_shown) << v.cif_note;
  EXPECT_EQ(v.r_obs, "0.023");    // R1 = _refine_ls_R_factor_gt 0.0226
  EXPECT_EQ(v.wr2_all, "0.063");  // _refine_ls_wR_factor_ref 0.0630
  EXPECT_EQ(v.goof, "1.080");
  EXPECT_EQ(v.observed, "18043");  // from _reflns_number_gt
  EXPECT_EQ(v.measured, "118996");
  EXPECT_EQ(v.h_range, "-14   17    ");
  EXPECT_EQ(v.theta_max, "55.9");
  EXPECT_EQ(v.extinction, "");  // "." is no number
  EXPECT_EQ(v.rho_min, "-0.241");
}

TEST_F(Summary, ACifWithSyntaxErrorsOrAnotherBlockNameGivesNoResults) {
  sucrose_project("sucrose", false);
  folder_.write("sucrose.cif", "data_sucrose\n_refine_ls_goodness_of_fit_ref 1.080\n_publ_section_title\n;\nopen\n");
  ModelSummaryView v;
  ASSERT_TRUE(gather_model_summary(v));
  EXPECT_FALSE(v.cif_shown);
  EXPECT_EQ(v.cif_note.rfind("CIF not read: ", 0), 0u) << v.cif_note;
  EXPECT_EQ(v.goof, "");

  std::filesystem::copy_file(sucrose_dir / "sucrose.cif", folder_ / "sucrose.cif",
                             std::filesystem::copy_options::overwrite_existing);
  ASSERT_TRUE(gather_model_summary(v));
  EXPECT_TRUE(v.cif_shown);  // the boxes with blank values: no block data_sucrose
  EXPECT_EQ(v.goof, "");

  PROJECT_STATE.programs_folder = (folder_ / "nowhere/").string();
  ASSERT_TRUE(gather_model_summary(v));
  EXPECT_FALSE(v.cif_shown);
  EXPECT_EQ(v.cif_note.rfind("CIF not checked: ", 0), 0u) << v.cif_note;
}

// An instruction file the summary cannot stand on: it says what it could not read, shows no invented cell,
// and leaves the file as it was.
TEST_F(Summary, AnUnreadableInstructionFileOrAMissingCellIsSaid) {
  struct Case {
    const char* what;
    std::string ins;
    bool window;          // the summary is still shown (without a cell)
    const char* message;  // the start of the summary's box
  };
  std::string random(600, '\0');
  unsigned seed = 7;
  for (char& c : random) {
    seed = seed * 1103515245u + 12345u;
    c = static_cast<char>((seed >> 16) & 0xff);
  }
  const Case cases[] = {
      {"random bytes", random, false, "sucrose.ins holds no SHELX instruction that could be read"},
      {"no CELL card", "TITL x\nZERR 2 0 0 0 0 0 0\nLATT -1\nSFAC C O\nUNIT 24 22\nC1 1 0.1 0.2 0.3 11 0.02\nEND\n",
       true, "sucrose.ins has no CELL card: the cell is missing."},
      {"an atom with a broken field",
       "TITL x\nCELL 0.71 7.7 8.7 10.8 90 103 90\nZERR 2 0 0 0 0 0 0\nSFAC C\nUNIT 24\n"
       "C1 1 0.1 0.2 0.3 11 0.02\nC2 1 0.1 x.2 0.3 11 0.02\nEND\n",
       false, "sucrose.ins, line 7: x.2 is not a number (y of atom C2)"},
      {"a cell edge of 0", "TITL x\nCELL 0.71 7.7 0 10.8 90 103 90\nSFAC C\nUNIT 24\nEND\n", false,
       "The CELL card of sucrose.ins (line 2) gives no cell (a cell edge of 0 or less: b = 0)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    use_project("sucrose");
    folder_.write("sucrose.ins", c.ins);
    orvex_test::MessageBoxes boxes;
    ModelSummaryView v;
    EXPECT_EQ(gather_model_summary(v), c.window);
    // The reader's own words come first where it says why it failed, the summary's after them: the fault is
    // said once, in one of the two.
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(std::count_if(boxes.begin(), boxes.end(),
                            [&](const auto& b) { return b.text.find(c.message) != std::string::npos; }),
              1)
        << boxes;
    if (!c.window) {
      EXPECT_NE(boxes.back().text.find("No model summary is shown."), std::string::npos) << boxes;
    }
    EXPECT_EQ(v.a, "");
    EXPECT_EQ(v.volume, "");
    EXPECT_EQ(v.density, "");
    EXPECT_EQ(folder_.read("sucrose.ins"), c.ins);  // read, never written
  }
}

// Each fault of an instruction file is said once, in its own words: the reader's box names the file, the line
// and the fault, and a job that stops at it says what it cannot do, never the fault again nor a broader one
// ("cannot be read as a SHELX instruction file"). In a later job, where the reader says a refused field no
// more, the job's box says it, once.
TEST_F(Summary, EachFaultOfAnInstructionFileIsSaidOnce) {
  const std::string rest = "LATT -1\nSFAC C H O\nUNIT 24 44 22\nC1 1 0.1 0.2 0.3 11 0.02\nEND\n";
  const std::string cell = "CELL 0.71073 7.716 8.6638 10.8118 90 102.982 90\n";
  struct Case {
    const char* what;
    std::string ins;
    const char* fault;  // a text of the fault's own words
    const char* job;    // the job's words, where it stops
  } cases[] = {
      {"a text file", "Dear reader,\nthis is a letter.\n", "holds no SHELX instruction",
       "sucrose.ins gives no cell, and GEOM needs it."},
      {"a CELL card of 3 values", "TITL x\nCELL 0.71073 7.716 8.6638\n" + rest,
       "line 2: the CELL card cannot be read (3 values", "sucrose.ins gives no cell, and GEOM needs it."},
      {"nan on CELL", "TITL x\nCELL 0.71073 nan 8.6638 10.8118 90 102.982 90\n" + rest, "nan",
       "The model of sucrose.ins is not read, and GEOM needs it."},
      {"-7.716 on CELL", "TITL x\nCELL 0.71073 -7.716 8.6638 10.8118 90 102.982 90\n" + rest, "a = -7.716",
       "The model of sucrose.ins is not read, and GEOM needs it."},
      {"0.02 on CELL", "TITL x\nCELL 0.71073 0.02 8.6638 10.8118 90 102.982 90\n" + rest, "a = 0.02",
       "The model of sucrose.ins is not read, and GEOM needs it."},
      {"UNIT against SFAC", "TITL x\n" + cell + "LATT -1\nSFAC C H O\nUNIT 24 44\nEND\n",
       "SFAC and UNIT entries not matched", nullptr},
  };
  const auto count = [](const orvex_test::MessageBoxes& boxes, std::string_view text) {
    return std::count_if(boxes.begin(), boxes.end(), [&](const auto& b) { return b.text.find(text) != b.text.npos; });
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    use_project("sucrose");
    folder_.write("sucrose.ins", c.ins);
    reset_model_file_notices();  // a program that starts anew
    for (int job = 1; job <= 2; ++job) {
      SCOPED_TRACE(job);
      orvex_test::MessageBoxes boxes;
      OVXSTARTJOB("GEOM", 0);
      int mode = 1;
      SXMDLIN(mode);
      if (const std::string missing = missing_cell_message("GEOM"); !missing.empty()) OVXINFOMESSAGE(missing);
      EXPECT_EQ(count(boxes, c.fault), 1) << boxes;
      EXPECT_EQ(count(boxes, "cannot be read as a SHELX instruction file"), 0) << boxes;
      // In the first job the reader's box says the fault; a refused number it says once while the program runs,
      // and the next job's box says it instead.
      if (c.job && (job == 1 || std::string_view(c.job).find("not read") == std::string_view::npos)) {
        ASSERT_FALSE(boxes.empty());
        EXPECT_EQ(boxes.back().text.find(c.job), 0u) << boxes;
      }
      OVXENDJOB(0);
    }
    EXPECT_EQ(folder_.read("sucrose.ins"), c.ins);
  }
}

// A UNIT card that counts no atom, or none at all, gives no formula weight, density, F(000) or absorption:
// the summary names the card and leaves them blank instead of showing 0.00 and 0.0 as the crystal's.
TEST_F(Summary, ACellWithoutAtomsShowsNoDensityOrF000) {
  const std::string head =
      "TITL x\nCELL 0.71073 7.716 8.6638 10.8118 90 102.982 90\nZERR 2 0.0027 0.0024 0.0037 0 0.009 0\n"
      "LATT -1\nSYMM -X, 1/2+Y, -Z\nSFAC C H O\n";
  struct Case {
    const char* what;
    std::string unit;
    const char* said;  // empty: the values are shown
  };
  const Case cases[] = {
      {"UNIT 0 0 0", "UNIT 0 0 0\n",
       "sucrose.ins, line 7: the UNIT card counts no atom in the cell:%nlthe formula weight, density, F(000) and "
       "absorption coefficient are not shown."},
      {"no UNIT card", "",
       "sucrose.ins has no UNIT card that counts the atoms in the cell:%nlthe formula weight, density, F(000) and "
       "absorption coefficient are not shown."},
      {"sucrose's content", "UNIT 24 44 22\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    use_project("sucrose");
    folder_.write("sucrose.ins", head + c.unit + "END\n");
    orvex_test::MessageBoxes boxes;
    ModelSummaryView v;
    EXPECT_TRUE(gather_model_summary(v));
    EXPECT_EQ(v.a, "7.7160(27)");
    if (*c.said == '\0') {
      EXPECT_TRUE(boxes.empty()) << boxes;
      // C12H22O11, Z = 2: F(000) = 2 (12 x 6 + 22 + 11 x 8) = 364; M = 342.30; Dx = 2 M / (N_A V) = 1.614.
      EXPECT_EQ(v.f000, "364.0");
      EXPECT_EQ(v.formula_weight, "342.3");
      EXPECT_EQ(v.density, "1.61");
      continue;
    }
    ASSERT_EQ(boxes.size(), 1u) << boxes;
    EXPECT_EQ(boxes[0].text, c.said);
    EXPECT_EQ(v.density, "");
    EXPECT_EQ(v.f000, "");
    EXPECT_EQ(v.mu, "");
    EXPECT_EQ(v.formula_weight, "");
  }
}

}  // namespace
}  // namespace orvex::model_test
