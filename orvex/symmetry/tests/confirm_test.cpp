// Confirming a space group with the dialog's answers given as a function or left to their defaults, and the
// rewriting of the symmetry cards of an instruction file, also on the "UPDATE_SPACE_GROUP" message of the
// hkl program.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "confirm_fixture.hpp"
#include "orvex/symmetry/confirm.hpp"

namespace orvex {
namespace {

using namespace confirm_test;

const std::vector<std::string> p21c_cards = {"LATT 1", "SYMM -X, 1/2+Y, 1/2-Z"};

TEST(SymmetryCards, ReplacedJustBeforeSfac) {
  const std::vector<std::string> ins = {"TITL test in P-1",
                                        "CELL 0.71073 10 11 12 90 100 90   ",
                                        "ZERR 4 0 0 0 0 0 0",
                                        "LATT 1",
                                        "",
                                        "symm -x, y, z",
                                        "  ",
                                        "Sfac C H O",
                                        "UNIT 4 8 2",
                                        "latt -2",
                                        "HKLF 4",
                                        "END"};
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

class Confirm : public ConfirmProject {};

// The dialog's answers, one showing after another, and what becomes of the symbol; without a dialog the
// symbol stands as shown.
TEST_F(Confirm, WhatTheAnswersMakeOfTheSymbol) {
  struct Answer {
    const char* typed;  // nullptr: the field left as shown
    int button;         // 1 OK, 2 Cancel
    int ticked;         // the update box
  };
  struct Case {
    const char* symbol;
    bool dialog;
    std::vector<Answer> answers;
    std::vector<std::string> shown;  // the field at each showing
    const char* result;
    int update;
    std::vector<std::string> boxes;
  };
  const Case cases[] = {
      {"P 1", true, {{"p 21/C", 1, 0}}, {"P 1       "}, "P 21/c", 0, {}},
      {"P 21/c",
       true,
       {{"P 99", 1, 1}, {nullptr, 2, 1}},
       {"P 21/c    ", "P 99      "},
       "unknown",
       0,
       {"Unrecognised space group : P 99"}},
      {"P 21/c", true, {{nullptr, 2, 1}}, {"P 21/c    "}, "unknown", 0, {}},
      // 12 characters as the message handler holds them: those after the tenth stay.
      {"P 21 21 21XY", true, {{nullptr, 1, 1}}, {"P 21 21 21"}, "P 21 21 21XY", 1, {}},
      {"p 21/C", false, {}, {}, "P 21/c", 0, {}},
      {"P 99", false, {}, {}, "unknown", 0, {"Unrecognised space group : P 99"}},
      // The assignment found no group: OK on "unknown" accepts that (once, without a box), as does OK after
      // typing it back over a symbol that was not recognised; the update box counts for nothing then.
      {"unknown", true, {{nullptr, 1, 1}}, {"unknown   "}, "unknown", 0, {}},
      {"unknown",
       true,
       {{"P 99", 1, 0}, {" Unknown", 1, 1}},
       {"unknown   ", "P 99      "},
       "unknown",
       0,
       {"Unrecognised space group : P 99"}},
      {"unknown", false, {}, {}, "unknown", 0, {}},
  };
  for (const Case& c : cases) {
    boxes_.clear();
    std::deque<Answer> answers(c.answers.begin(), c.answers.end());
    std::vector<std::string> shown;
    const SpaceGroupConfirmation dialog = [&](std::string& symbol, int& update) {
      shown.push_back(symbol);
      if (answers.empty()) {
        ADD_FAILURE() << "shown once more than answered: " << c.symbol;
        return 2;
      }
      const Answer a = answers.front();
      answers.pop_front();
      if (a.typed) symbol = a.typed;
      update = a.ticked;
      return a.button;
    };
    std::string symbol = c.symbol;
    int update = 7;
    OVXCONFIRMSPACEGROUP(symbol, update, c.dialog ? dialog : SpaceGroupConfirmation{});
    EXPECT_EQ(symbol, c.result) << c.symbol;
    EXPECT_EQ(update, c.update) << c.symbol;
    EXPECT_EQ(shown, c.shown) << c.symbol;
    EXPECT_TRUE(answers.empty()) << c.symbol;
    EXPECT_EQ(boxes_.texts(), c.boxes) << c.symbol;
  }
}

TEST_F(Confirm, TheInstructionFileIsRewrittenInPlaceAndTheOldOneKeptNumbered) {
  const std::string text = "TITL x\nCELL 0.7 5 6 7 90 95 90\nLATT -1\nSYMM -X, Y, -Z\n\nSFAC C\nUNIT 8\nEND\n";
  const fs::path ins = write_ins("x.ins", text);
  std::string note;
  EXPECT_TRUE(OVXUPDATESPACEGROUPINS("P 21/c", ins.string(), &note));
  EXPECT_EQ(lines_of(ins), (std::vector<std::string>{"TITL x", "CELL 0.7 5 6 7 90 95 90", "LATT   1",
                                                     "SYMM  -X,1/2+Y,1/2-Z", "SFAC C", "UNIT 8", "END"}));
  EXPECT_EQ(orvex_test::read_file(folder_ / "x001.ins"), text);
  EXPECT_EQ(note, " x.ins now holds the space group P 21/c; the previous version is kept as x001.ins");
  // A second update keeps the first backup and numbers the next.
  EXPECT_TRUE(OVXUPDATESPACEGROUPINS("P 1", ins.string(), &note));
  EXPECT_EQ(orvex_test::read_file(folder_ / "x001.ins"), text);
  EXPECT_EQ(lines_of(folder_ / "x002.ins")[2], "LATT   1");
  // No stray files beside them.
  int files = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(folder_)) ++files;
  EXPECT_EQ(files, 3);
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
  EXPECT_EQ(boxes_[0].text, "Cannot interpret symbol : P 99");
  EXPECT_EQ(boxes_[1].text,
            "Cannot update the space group of y.ins: it has no SFAC or UNIT instruction to place the LATT and SYMM "
            "cards before");
  EXPECT_NE(boxes_[2].text.find("missing.ins does not exist"), std::string::npos) << boxes_[2];
  EXPECT_EQ(orvex_test::read_file(ins), text);
}

TEST_F(Confirm, TheHklProgramsMessageWithAndWithoutTheDialog) {
  PROJECT_STATE.structure_folder = folder_.string();
  PROJECT_STATE.structure_name = "z";
  OVXFILESETUP();
  const std::string text = "TITL z\nSFAC C\nUNIT 8\nEND\n";
  std::string message = "UPDATE_SPACE_GROUP P 21/c";
  message.resize(80, ' ');

  const fs::path ins = write_ins("z.ins", text);
  UPDATE_SPACE_GROUP(message, {});
  EXPECT_EQ(CRYSTAL_INFO.space_group, "P 21/c");
  EXPECT_EQ(lines_of(ins), lines_of(write_ins("plain.ins", text)));  // no update without one asked for

  CRYSTAL_INFO = CrystalInfo{};
  std::string shown;
  UPDATE_SPACE_GROUP(message, [&](std::string& symbol, int& update) {
    shown = symbol;
    update = 1;
    return 1;
  });
  EXPECT_EQ(shown, "P 21/c    ");
  EXPECT_EQ(CRYSTAL_INFO.space_group, "P 21/c");
  EXPECT_EQ(lines_of(ins),
            (std::vector<std::string>{"TITL z", "LATT   1", "SYMM  -X,1/2+Y,1/2-Z", "SFAC C", "UNIT 8", "END"}));
  EXPECT_TRUE(boxes_.empty());
}

}  // namespace
}  // namespace orvex
