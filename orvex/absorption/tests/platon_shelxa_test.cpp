// The PLATON input cards and the SHELXA front end's files and command line.
#include <gtest/gtest.h>

#include <string>

#include "orvex/absorption/platon_input.hpp"
#include "orvex/absorption/shelxa.hpp"
#include "orvex_test/temp_folder.hpp"

namespace {

// Cards keep the file's order. The keyword is taken in either case, commas separate like blanks
// and text after the distance is ignored. Dropped are the face without a distance, the one with
// index 1.5 and the one whose keyword does not start in column 1.
TEST(PlatonInput, FaceCardsFromFacesDef) {
  orvex_test::TempFolder folder;
  folder.write("faces.def",
               "TITL crystal\n"
               "face 1 0 0 0.125\n"
               "FACE -1,0,0 0.12 extra fields\n"
               "FACE 0 1 0\n"
               "FACE 0 1.5 0 0.2\n"
               " FACE 0 0 1 0.3\n"
               "\n"
               "FACE 0 0 -1 0.3\n");
  EXPECT_EQ(orvex::platon_face_cards(folder / "faces.def"),
            "FACE      1    0    0   0.12500\n"
            "FACE     -1    0    0   0.12000\n"
            "FACE      0    0   -1   0.30000\n");
  EXPECT_EQ(orvex::platon_face_cards(folder / "missing.def"), "");
}

TEST(PlatonInput, CorrectionCards) {
  orvex::PlatonAbsorptionValues v;
  v.mu = 1.2345;
  v.radius = 0.15;
  v.min_size = 0.1;
  v.max_size = 0.3;
  // Only mu reaches this card, although the radius and sizes are already set; 1.2345 must print as
  // 1.234, not 1.235.
  EXPECT_EQ(orvex::platon_correction_cards(10, v), "ABSG      1.234            \nEND\n");
  v.check = 0;
  EXPECT_EQ(orvex::platon_correction_cards(11, v), "ABST      1.234 NOCHECK    \nEND\n");
  // The orders, like the radius and sizes, show only on card 12; NOCHECK stays because v still has
  // check = 0.
  v.l0 = 6;
  v.l1 = 12;
  EXPECT_EQ(orvex::platon_correction_cards(12, v), "MULABS     1.234   0.150   0.100   0.300  6 12 NOCHECK    \nEND\n");
}

TEST(Shelxa, ArgumentTextAndArguments) {
  orvex::ShelxaOptions o;
  const std::string job = orvex::shelxa_job_name("abc");
  EXPECT_EQ(job, "abc     ");
  // Six blanks follow abc: five pad the name to eight columns, one separates it from shelxa.
  std::string expected = " -t5.00  -u0.000  -e6  -o3  abc      shelxa";
  expected.resize(80, ' ');
  EXPECT_EQ(orvex::shelxa_argument_text(o, job), expected);
  o.threshold = 12.5;
  o.u_fix = 0.05;
  o.even_order = 0;
  o.odd_order = 0;
  // The 13-character name is cut to eight, and zero orders are still passed.
  EXPECT_EQ(orvex::shelxa_arguments(o, orvex::shelxa_job_name("longstructure")),
            (std::vector<std::string>{"-t12.50", "-u0.050", "-e0", "-o0", "longstru", "shelxa"}));
}

TEST(Shelxa, LogFile) {
  const std::string text = orvex::shelxlog_text("abc", 1.5, 0.225);
  // The second record takes 26 characters: numbers 12 and 13 wide, then the line end.
  ASSERT_EQ(text.size(), 81u + 26u);
  EXPECT_EQ(text.substr(0, 3), "abc");
  EXPECT_EQ(text.substr(81), "     1.50000      0.22500\n");
}

}  // namespace
