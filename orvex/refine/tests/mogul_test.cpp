// Mogul's molecule file and script: sucrose's result file without its refinement instructions, its atoms
// against the published CIF (read with gemmi), and the run with stand-ins for PARST, Mogul and GEOMCHECK.
#include "orvex/refine/mogul.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <thread>

#include "parst_project.hpp"
#include "parst_published.hpp"
#include "xtalmath/text.hpp"

namespace orvex {
namespace {

using test::lines_of;
namespace fs = std::filesystem;
using orvex_test::read_file;

TEST(MogulMolecule, KeepsTheModelAndDropsTheInstructions) {
  const published::Structure cif = published::read("sucrose");
  const std::optional<std::string> text = mogul_res_text(read_file(orvex_test::structure_file("sucrose", "res")));
  ASSERT_TRUE(text);
  const std::vector<std::string> lines = lines_of(*text);
  for (const std::string& line : lines) {
    if (line == "END") continue;
    EXPECT_EQ(line.size(), 80u) << line;
    for (const char* dropped : {"AFIX", "REM ", "L.S.", "HTAB", "EQIV", "WGHT", "PLAN", "TEMP", "BOND"})
      EXPECT_NE(line.substr(0, 4), dropped);
  }
  EXPECT_EQ(lines.back(), "END");
  EXPECT_EQ(lines[lines.size() - 2].substr(0, 4), "HKLF");
  EXPECT_EQ(lines[0].substr(0, 4), "TITL");
  // Every published site: its atom line with coordinates, and for anisotropic sites the continuation
  // with the last Uij.
  for (const published::Site& site : cif.sites) {
    std::size_t at = 0;
    while (at < lines.size() && lines[at].substr(0, lines[at].find(' ')) != site.label) ++at;
    ASSERT_LT(at, lines.size()) << site.label;
    std::istringstream in(lines[at]);
    std::string label;
    int type = 0;
    double xyz[3];
    in >> label >> type >> xyz[0] >> xyz[1] >> xyz[2];
    for (int k = 0; k < 3; ++k) EXPECT_TRUE(published::same(xyz[k], site.xyz[k], 6)) << lines[at];
    if (site.u) {
      ASSERT_NE(lines[at].find('='), std::string::npos);
      std::istringstream more(lines[at + 1]);
      double u33 = 0;
      more >> u33;
      EXPECT_TRUE(published::same(u33, (*site.u)[2], 5)) << lines[at + 1];
    }
  }
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.substr(0, 5) == "CELL "; }),
            1);
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.substr(0, 5) == "SYMM "; }),
            1);

  EXPECT_EQ(mogul_res_text("TITL t\nC1 1 0.1 0.2 0.3 11 0.02 0.03 =\n"), std::nullopt);
  EXPECT_EQ(mogul_res_text("TITL t\nREM x\nC1 1 0.1 0.2 0.3 11 0.05\n"),
            std::string("TITL t").append(74, ' ') + "\n" + std::string("C1 1 0.1 0.2 0.3 11 0.05").append(56, ' ') +
                "\nEND\n");
}

// Cards over three lines go whole into the molecule file, record by record, and an instruction left out
// takes all its continuation lines with it (a line that begins in column 1 after the first continuation
// line is a card of its own).
TEST(MogulMolecule, CardsContinuedOverThreeLines) {
  struct Case {
    std::string ins;
    std::vector<std::string> written;  // without END
  };
  const Case cases[] = {
      {"TITL t\nSFAC C =\n H =\n O\nUNIT 24 =\n 44 =\n 22\nC1 1 0.1 0.2 0.3 11 0.05\nHKLF 4 1 =\n 1 0 0 =\n 0 1 0 0 0 "
       "1\n",
       {"TITL t", "SFAC C =", " H =", " O", "UNIT 24 =", " 44 =", " 22", "C1 1 0.1 0.2 0.3 11 0.05",
        "HKLF 4 1 =", " 1 0 0 =", " 0 1 0 0 0 1"}},
      {"TITL t\nDFIX 1.5 C1 C2 =\n C3 C4 =\n C5 C6\nC1 1 0.1 0.2 0.3 11 0.05\nHKLF 4\n",
       {"TITL t", "C1 1 0.1 0.2 0.3 11 0.05", "HKLF 4"}},
      {"TITL t\nREM a =\nb =\nC1 1 0.1 0.2 0.3 11 0.05\nHKLF 4\n", {"TITL t", "C1 1 0.1 0.2 0.3 11 0.05", "HKLF 4"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ins);
    const std::optional<std::string> text = mogul_res_text(c.ins);
    ASSERT_TRUE(text);
    std::vector<std::string> expected;
    for (const std::string& line : c.written) expected.push_back(xtalmath::padded(line, 80));
    expected.push_back("END");
    EXPECT_EQ(lines_of(*text), expected);
  }
}

TEST(MogulScript, ThreeLinesForTheGuiTenForTheCheck) {
  const std::vector<std::string> gui = lines_of(mogul_ins_text(1, "/p/mogul.res", "/p/mogul.out"));
  ASSERT_EQ(gui.size(), 3u);
  EXPECT_EQ(gui[0], "# MOGUL instruction file from Orvex");
  EXPECT_EQ(gui[1].size(), 20u + 255u);
  EXPECT_EQ(gui[1].substr(0, 32), "MOGUL MOLECULE FILE /p/mogul.res");
  const std::vector<std::string> check = lines_of(mogul_ins_text(2, "/p/mogul.res", "/p/mogul.out"));
  ASSERT_EQ(check.size(), 10u);
  EXPECT_EQ(check[9], "TORSION ALL");
}

class MogulRun : public test::FrontEndProject {};

TEST_F(MogulRun, AdvisesWithoutMogulAndRunsTheCheckWithIt) {
  use_structure("sucrose");
  RUN_MOGUL(2);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_THAT(boxes_.front().text, ::testing::HasSubstr("Program Mogul not available"));
  EXPECT_FALSE(fs::exists(folder_ / "parst.ins"));
  EXPECT_FALSE(fs::exists(folder_ / "mogul.ins"));
  boxes_.clear();

  EXTERNAL_PROGRAM_TABLE[program_slot::Mogul] = (root_ / "bin" / "mogul").string();
  RUN_MOGUL(2);
  EXPECT_TRUE(boxes_.empty()) << boxes_;
  EXPECT_EQ(test::standin_record(folder_ / "mogul-args.txt"),
            (std::vector<std::string>{folder_.string(), "-ins", "mogul.ins"}));
  EXPECT_EQ(read_file(folder_ / "mogul.out"), "stand-in Mogul results\n");
  const fs::path viewer = folder_ / "geomcheck-args.txt";
  test::appears(viewer);
  EXPECT_TRUE(fs::exists(viewer));
  EXPECT_TRUE(fs::exists(folder_ / "parst.ins"));
  EXPECT_EQ(lines_of(read_file(folder_ / "mogul.ins")).size(), 10u);

  // An earlier search kept: GEOMCHECK at once, Mogul not run.
  fs::remove(folder_ / "mogul-args.txt");
  fs::remove(viewer);
  boxes_.answer = 1;
  RUN_MOGUL(2);
  EXPECT_TRUE(boxes_.has("Use current MOGUL search ?"));
  test::appears(viewer);
  EXPECT_TRUE(fs::exists(viewer));
  EXPECT_FALSE(fs::exists(folder_ / "mogul-args.txt"));

  // Without Mogul the earlier search is still shown with GEOMCHECK, when the user wants it.
  fs::remove(viewer);
  EXTERNAL_PROGRAM_TABLE[program_slot::Mogul].clear();
  boxes_.clear();
  boxes_.answer = 1;
  RUN_MOGUL(2);
  EXPECT_TRUE(boxes_.contains("Mogul is not installed here")) << boxes_;
  test::appears(viewer);
  EXPECT_TRUE(fs::exists(viewer));
  EXPECT_FALSE(fs::exists(folder_ / "mogul-args.txt"));
}

}  // namespace
}  // namespace orvex
