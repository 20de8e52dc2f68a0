// Analyse > TLS Analysis with stand-ins for the TLS programs: thma.inp from the model and thmagui started
// for THMA11, an earlier thma11.ins run at once on Yes, too few anisotropic atoms stopping before any
// start, and the advice without the programs.
#include "orvex/refine/tls_windows.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "gui/driver.hpp"
#include "parst_pictures.hpp"
#include "orvex/refine/tls.hpp"

namespace orvex {
namespace {

using test::appears;
using test::lines_of;
using test::numbers_after;
namespace fs = std::filesystem;
using orvex_test::read_file;

class TlsWindows : public test::FrontEndWindows {
 protected:
  void SetUp() override {
    FrontEndWindows::SetUp();
    use_structure("sucrose");
  }
};

TEST_F(TlsWindows, Thma11FromTheModel) {
  RUN_THMA(11);
  EXPECT_TRUE(boxes_.has("No shelxl.lst file ! No errors on Uij's can be obtained")) << boxes_;
  // Fatal on failure, because the next line reads this record.
  ASSERT_TRUE(appears(folder_ / "thmagui-args.txt"));
  EXPECT_EQ(test::standin_record(folder_ / "thmagui-args.txt"), (std::vector<std::string>{folder_.string(), "11"}));
  // The last digits show the source: the model gives 0.369057 here, while the CIF test below
  // expects 0.369060.
  EXPECT_NE(read_file(folder_ / "thma.inp").find("\nO1      0.369057"), std::string::npos);

  // An earlier thma11.ins: Yes runs THMA11 on it at once.
  write(folder_ / "thma11.ins", "earlier\n");
  // Left by the first run; unless it is removed, the check that the second run writes none could
  // not hold.
  fs::remove(folder_ / "thma.inp");
  boxes_.answer = 1;
  RUN_THMA(11);
  EXPECT_TRUE(appears(folder_ / "thma11-args.txt"));
  EXPECT_FALSE(fs::exists(folder_ / "thma.inp"));
}

TEST_F(TlsWindows, CifInputTakesTheChosenDataBlock) {
  std::string cif = orvex_test::read_file(orvex_test::structure_file("sucrose", "cif"));
  // A block with nothing but a cell length goes in front, so the sucrose data are the second block
  // and must be chosen.
  write(folder_ / "two.cif", "data_first\n_cell_length_a 5\n\n" + cif);
  // Both dialogs get their answers before RUN_THMA, the call that brings them up.
  gui::driver().wait_for("Input File Name").type(gui::FieldKind::Text, 1, "two.cif").press("OK");
  test::shown_in_full(gui::driver().wait_for("Select Data Block to Process"), "tls_blocks").select(1, 2).press("&OK");
  RUN_THMA(0);
  EXPECT_TRUE(boxes_.empty()) << boxes_;
  ASSERT_TRUE(appears(folder_ / "thmagui-args.txt"));
  EXPECT_EQ(test::standin_record(folder_ / "thmagui-args.txt"), std::vector<std::string>{folder_.string()});
  const std::string inp = read_file(folder_ / "thma.inp");
  // The text has 66 characters and the six blanks fill it to 72, so the padding is compared too.
  EXPECT_EQ(inp.substr(0, 72),
            "Coordinates and Uij's from : two.cif     data_ block dk_zucker2_0m" + std::string(6, ' '));
  EXPECT_NE(inp.find("\nO1      0.369060"), std::string::npos) << inp.substr(0, 300);
}

TEST_F(TlsWindows, TooFewAnisotropicAtomsStartNothing) {
  // C1 carries six Uij values and C2 a single U of 0.05, which leaves one anisotropic atom.
  write(folder_ / "abc.ins",
        "TITL t\nCELL 0.71073 10 10 10 90 90 90\nZERR 1 0 0 0 0 0 0\nLATT 1\nSFAC C\nUNIT 4\n"
        "C1 1 0.1 0.1 0.1 11 0.02 0.02 0.02 0 0 0\nC2 1 0.2 0.1 0.1 11 0.05\nHKLF 4\nEND\n");
  RUN_THMA(14);
  EXPECT_TRUE(boxes_.has(std::string(tls_too_few_atoms))) << boxes_;
  EXPECT_FALSE(fs::exists(folder_ / "thma.inp"));
  // A started program writes its record in its own time, so absence is checked only after a pause.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(fs::exists(folder_ / "thmagui-args.txt"));
}

TEST_F(TlsWindows, WithoutTheProgramsTheAdviceComesAndNothingIsWritten) {
  fs::remove(root_ / "bin" / "thmagui");
  RUN_THMA(11);
  // Exactly one box, which also makes front() valid below.
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_THAT(boxes_.front().text, ::testing::StartsWith("Program THMAGUI not available"));
  EXPECT_FALSE(fs::exists(folder_ / "thma.inp"));
}

}  // namespace
}  // namespace orvex
