// DODUVU's .res: the H atoms of low enough energy join the atom list before HKLF (or END), the copy of the
// instruction file is tidied line by line, a single hole is written like any other, and the old .res is
// kept as a numbered backup while the new one replaces it whole.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "orvex/hydex/res_writer.hpp"
#include "orvex_test/temp_folder.hpp"
#include "orvex_test/test_data.hpp"

namespace orvex::hydex {
namespace {

namespace fs = std::filesystem;

TEST(HydexRes, TheHydrogenTypeIsTheLastHOrANewOne) {
  const std::vector<std::string> with_h = {"C", "H", "O", "H"}, without = {"C", "O", "N"};
  EXPECT_EQ(hydrogen_type(with_h), 4);
  EXPECT_EQ(hydrogen_type(without), 4);
  EXPECT_EQ(hydrogen_type({}), 1);
}

TEST(HydexRes, LowEnergyHolesJoinTheAtomListBeforeHklf) {
  const std::string ins =
      "titl test\n\nCELL 0.71073 10 10 10 90 90 90\nsfac C O\nFe1   1  0.1 0.2 0.3 11.0 0.02\n"
      "   \n"
      "hklf 4\nEND\n";
  const std::vector<Hole> holes = {{{0.1, 0.2, 0.3}, 4.2}, {{0.4, 0.5, 0.6}, 12.0}, {{-0.25, 0.5, 1.0}, 9.9}};
  int written = 0;
  const std::string res = res_with_hydrogens(ins, holes, 10.0, 3, written);
  EXPECT_EQ(written, 2);
  EXPECT_EQ(res,
            "TITL test\n"
            "CELL 0.71073 10 10 10 90 90 90\n"
            "SFAC C O\n"
            "FE1   1  0.1 0.2 0.3 11.0 0.02\n"
            "H1      3   0.10000   0.20000   0.30000  11.00000   0.05000\n"
            "H2      3  -0.25000   0.50000   1.00000  11.00000   0.05000\n"
            "HKLF 4\n"
            "END\n");
}

TEST(HydexRes, FilesWithoutHklfOrEndAndASingleHole) {
  const std::vector<Hole> one = {{{0.5, 0.5, 0.5}, 1.0}};
  const struct {
    std::string ins, res;
  } cases[] = {
      {"TITL a\nC1 1 0 0 0\nEND\nafter the end\n",
       "TITL a\nC1 1 0 0 0\nH1      2   0.50000   0.50000   0.50000  11.00000   0.05000\nEND\n"},
      {"TITL a\nC1 1 0 0 0\n",
       "TITL a\nC1 1 0 0 0\nH1      2   0.50000   0.50000   0.50000  11.00000   0.05000\nEND\n"},
      {"TITL a\nENDLESS\nHKLF 4\n",
       "TITL a\nENDLESS\nH1      2   0.50000   0.50000   0.50000  11.00000   0.05000\nHKLF 4\nEND\n"},
  };
  for (const auto& c : cases) {
    int written = 0;
    EXPECT_EQ(res_with_hydrogens(c.ins, one, 10.0, 2, written), c.res) << c.ins;
    EXPECT_EQ(written, 1);
  }
  int written = 0;
  EXPECT_EQ(res_with_hydrogens("TITL a\nHKLF 4\nEND\n", {{{0, 0, 0}, 50.0}}, 10.0, 2, written),
            "TITL a\nHKLF 4\nEND\n");
  EXPECT_EQ(written, 0);
}

TEST(HydexRes, TheOldResIsKeptAndTheNewOneWrittenWhole) {
  orvex_test::TempFolder folder("orvex-hydex");
  const fs::path ins = folder.write("sucrose.ins", orvex_test::read_file(orvex_test::structure_file("sucrose", "res")));
  const fs::path res = folder.write("sucrose.res", "old result\n");
  int written = 0;
  const fs::path backup = write_res_with_hydrogens(ins, res, {{{0.1, 0.2, 0.3}, 0.5}}, 10.0, 2, written);
  EXPECT_EQ(backup, folder / "sucrose-hydex001.res");
  EXPECT_EQ(folder.read("sucrose-hydex001.res"), "old result\n");
  const std::string text = folder.read("sucrose.res");
  const auto h1 = text.find("\nH1      2   0.10000");
  const auto hklf = text.find("\nHKLF");
  ASSERT_NE(h1, std::string::npos);
  ASSERT_NE(hklf, std::string::npos);
  EXPECT_LT(h1, hklf);
  EXPECT_EQ(text.substr(text.size() - 4), "END\n");
  // A second run keeps the first run's result too.
  write_res_with_hydrogens(ins, res, {{{0.1, 0.2, 0.3}, 0.5}}, 10.0, 2, written);
  EXPECT_TRUE(fs::exists(folder / "sucrose-hydex002.res"));
  // Without the instruction file nothing is touched.
  EXPECT_ANY_THROW(write_res_with_hydrogens(folder / "missing.ins", res, {}, 10.0, 2, written));
  EXPECT_EQ(folder.read("sucrose.res"), text);
}

}  // namespace
}  // namespace orvex::hydex
