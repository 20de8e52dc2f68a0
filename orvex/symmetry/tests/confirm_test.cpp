// Confirming a space group in its dialog, and the rewriting of the symmetry cards of an instruction file,
// also on the "UPDATE_SPACE_GROUP" message of the hkl program.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "gui/driver.hpp"
#include "orvex/model/spacegroups.hpp"
#include "orvex/model/structure_model.hpp"
#include "orvex/core/file_names.hpp"
#include "orvex/core/messages.hpp"
#include "orvex/core/project_state.hpp"
#include "orvex/symmetry/confirm.hpp"
#include "orvex/symmetry/confirm_dialog.hpp"

namespace orvex {
namespace {

namespace fs = std::filesystem;

const std::vector<std::string> p21c_cards = {"LATT 1", "SYMM -X, 1/2+Y, 1/2-Z"};

TEST(SymmetryCards, ReplacedJustBeforeSfac) {
  const std::vector<std::string> ins = {"TITL test in P-1", "CELL 0.71073 10 11 12 90 100 90   ", "ZERR 4 0 0 0 0 0 0",
                                        "LATT 1", "", "symm -x, y, z", "  ", "Sfac C H O", "UNIT 4 8 2", "latt -2",
                                        "HKLF 4", "END"};
  SymmetryCardsStatus status;
  EXPECT_EQ(replace_symmetry_cards(ins, p21c_cards, status),
            (std::vector<std::string>{"TITL test in P-1", "CELL 0.71073 10 11 12 90 100 90", "ZERR 4 0 0 0 0 0 0",
                                      "LATT 1", "SYMM -X, 1/2+Y, 1/2-Z", "Sfac C H O", "UNIT 4 8 2", "HKLF 4", "END"}));
  EXPECT_EQ(status, SymmetryCardsStatus::written);
}

TEST(SymmetryCards, WithoutSfacBeforeUnitOrNowhere) {
  SymmetryCardsStatus status;
  EXPECT_EQ(replace_symmetry_cards({"TITL t", "CELL 1 2 3 4 90 90 90", "LATT -1", "UNIT 4", "END"}, p21c_cards, status),
            (std::vector<std::string>{"TITL t", "CELL 1 2 3 4 90 90 90", "LATT 1", "SYMM -X, 1/2+Y, 1/2-Z", "UNIT 4",
                                      "END"}));
  EXPECT_EQ(status, SymmetryCardsStatus::before_unit);
  replace_symmetry_cards({"TITL t", "LATT -1", "END"}, p21c_cards, status);
  EXPECT_EQ(status, SymmetryCardsStatus::no_place);
}

class Confirm : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    ASSERT_EQ(load_sginfo(ORVEX_DATA_DIR "/sginfo.dat", SPACEGROUP_TABLE), SginfoStatus::ok);
  }
  void SetUp() override {
    gui::driver().clear();
    gui::driver().set_timeout(5000);
    std::string pattern = (fs::temp_directory_path() / "orvex-confirm-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    saved_state_ = PROJECT_STATE;
    saved_names_ = FILE_NAME_TABLE;
  }
  void TearDown() override {
    EXPECT_TRUE(gui::driver().take_errors().empty());
    PROJECT_STATE = saved_state_;
    FILE_NAME_TABLE = saved_names_;
    CRYSTAL_INFO = CrystalInfo{};
    std::error_code ec;
    fs::remove_all(folder_, ec);
  }

  fs::path write_ins(const std::string& name, const std::string& text) {
    const fs::path p = folder_ / name;
    std::ofstream(p) << text;
    return p;
  }
  static std::vector<std::string> lines_of(const fs::path& p) {
    std::vector<std::string> lines;
    std::ifstream in(p);
    for (std::string s; std::getline(in, s);) lines.push_back(s);
    return lines;
  }

  fs::path folder_;
  ProjectState saved_state_;
  FileNameTable saved_names_;
  std::vector<std::string> boxes_;
  ScopedMessageObserver observer_{[this](char, std::string_view text) {
    boxes_.emplace_back(text);
    return 1;
  }};
};

TEST_F(Confirm, ATypedSymbolIsWrittenTheSuitesWay) {
  gui::driver().wait_for("Confirm SpaceGroup").type(gui::FieldKind::Text, 1, "p 21/C").press("&OK");
  std::string symbol = "P 1";
  int update = 7;
  OVXCONFIRMSPACEGROUP(symbol, update, ask_space_group_confirmation);
  EXPECT_EQ(symbol, "P 21/c");
  EXPECT_EQ(update, 0);
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(Confirm, AnUnknownSymbolIsRefusedAndShownAgain) {
  gui::driver().wait_for("Confirm SpaceGroup").type(gui::FieldKind::Text, 1, "P 99").press("&OK");
  gui::driver().wait_for("Confirm SpaceGroup").expect(gui::FieldKind::Text, 1, "P 99").press("&Cancel");
  std::string symbol = "P 21/c";
  int update = 0;
  OVXCONFIRMSPACEGROUP(symbol, update, ask_space_group_confirmation);
  EXPECT_EQ(boxes_, std::vector<std::string>{"Unrecognised space group : P 99"});
  EXPECT_EQ(symbol, "unknown");
}

TEST_F(Confirm, CancelForgetsTheTickedBox) {
  gui::driver().wait_for("Confirm SpaceGroup").toggle("Check box to update space group in INS file").press("&Cancel");
  std::string symbol = "P 21/c";
  int update = 0;
  OVXCONFIRMSPACEGROUP(symbol, update, ask_space_group_confirmation);
  EXPECT_EQ(symbol, "unknown");
  EXPECT_EQ(update, 0);
}

TEST_F(Confirm, CharactersAfterTheTenthStay) {
  gui::driver().wait_for("Confirm SpaceGroup").toggle("Check box to update space group in INS file").press("&OK");
  std::string symbol = "P 21 21 21XY";  // 12 characters as the message handler holds them
  int update = 0;
  OVXCONFIRMSPACEGROUP(symbol, update, ask_space_group_confirmation);
  EXPECT_EQ(symbol, "P 21 21 21XY");
  EXPECT_EQ(update, 1);
}

TEST_F(Confirm, BrowsingWithoutAChoiceLeavesTheField) {
  gui::driver().wait_for("Confirm SpaceGroup").press("Browse...");
  gui::driver().wait_for("Select Space Group").press("&Cancel");
  gui::driver().wait_for("Confirm SpaceGroup").expect(gui::FieldKind::Text, 1, "C 2/c").press("&OK");
  std::string symbol = "C 2/c";
  int update = 0;
  OVXCONFIRMSPACEGROUP(symbol, update, ask_space_group_confirmation);
  EXPECT_EQ(symbol, "C 2/c");
}

TEST_F(Confirm, TheInstructionFileIsRewrittenInPlace) {
  const fs::path ins = write_ins("x.ins", "TITL x\nCELL 0.7 5 6 7 90 95 90\nLATT -1\nSYMM -X, Y, -Z\n\nSFAC C\nUNIT 8\nEND\n");
  EXPECT_TRUE(OVXUPDATESPACEGROUPINS("P 21/c", ins.string()));
  EXPECT_EQ(lines_of(ins), (std::vector<std::string>{"TITL x", "CELL 0.7 5 6 7 90 95 90", "LATT   1",
                                                     "SYMM  -X,1/2+Y,1/2-Z", "SFAC C", "UNIT 8", "END"}));
  // No stray files beside it.
  int files = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(folder_)) ++files;
  EXPECT_EQ(files, 1);
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(Confirm, WhatTheUpdateRefuses) {
  const std::string text = "TITL x\nLATT -1\nEND\n";
  const fs::path ins = write_ins("y.ins", text);
  EXPECT_FALSE(OVXUPDATESPACEGROUPINS("unknown", ins.string()));
  EXPECT_FALSE(OVXUPDATESPACEGROUPINS("   ", ins.string()));
  EXPECT_TRUE(boxes_.empty());
  EXPECT_FALSE(OVXUPDATESPACEGROUPINS("P 99", ins.string()));
  EXPECT_FALSE(OVXUPDATESPACEGROUPINS("P 21/c", ins.string()));  // neither SFAC nor UNIT
  EXPECT_FALSE(OVXUPDATESPACEGROUPINS("P 21/c", (folder_ / "missing.ins").string()));
  ASSERT_EQ(boxes_.size(), 3u);
  EXPECT_EQ(boxes_[0], "Cannot interpret symbol : P 99");
  EXPECT_EQ(boxes_[1],
            "Cannot update the space group of y.ins: it has no SFAC or UNIT instruction to place the LATT and SYMM "
            "cards before");
  EXPECT_NE(boxes_[2].find("missing.ins does not exist"), std::string::npos) << boxes_[2];
  std::ifstream in(ins);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), text);
}

TEST_F(Confirm, TheHklProgramsMessage) {
  PROJECT_STATE.structure_folder = folder_.string();
  PROJECT_STATE.structure_name = "z";
  OVXFILESETUP();
  const fs::path ins = write_ins("z.ins", "TITL z\nSFAC C\nUNIT 8\nEND\n");
  gui::driver()
      .wait_for("Confirm SpaceGroup")
      .expect(gui::FieldKind::Text, 1, "P 21/c")
      .toggle("Check box to update space group in INS file")
      .press("&OK");
  std::string message = "UPDATE_SPACE_GROUP P 21/c";
  message.resize(80, ' ');
  UPDATE_SPACE_GROUP(message, ask_space_group_confirmation);
  EXPECT_EQ(CRYSTAL_INFO.space_group, "P 21/c");
  EXPECT_EQ(lines_of(ins),
            (std::vector<std::string>{"TITL z", "LATT   1", "SYMM  -X,1/2+Y,1/2-Z", "SFAC C", "UNIT 8", "END"}));
}

}  // namespace
}  // namespace orvex
