// Confirming a space group in its dialog, driven headless, also on the "UPDATE_SPACE_GROUP" message of the
// hkl program.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "confirm_fixture.hpp"
#include "gui/driver.hpp"
#include "orvex/core/routines.hpp"
#include "orvex/symmetry/confirm.hpp"
#include "orvex/symmetry/confirm_dialog.hpp"
#include "orvex/symmetry/install.hpp"

namespace orvex {
namespace {

using namespace confirm_test;

// Scripts the user's steps, runs the confirmation and checks the symbol and the update flag it
// hands back, along with any message boxes caught on the way. Steps are queued in the order the
// windows appear, so a dialog that opens again or opens another needs its own wait. The last test
// takes the whole route, from a padded message through the installed routine to the cards in the
// instruction file.
class Confirm : public ConfirmProject {
 protected:
  void SetUp() override {
    gui::driver().clear();
    gui::driver().set_timeout(5000);
    ConfirmProject::SetUp();
  }
  void TearDown() override {
    EXPECT_TRUE(gui::driver().take_errors().empty());
    ConfirmProject::TearDown();
  }
};

TEST_F(Confirm, ATypedSymbolIsWrittenTheSuitesWay) {
  gui::driver().wait_for("Confirm SpaceGroup").type(gui::FieldKind::Text, 1, "p 21/C").press("&OK");
  std::string symbol = "P 1";
  // Neither 0 nor 1, so the 0 checked below shows that the call wrote the flag for an unticked
  // box.
  int update = 7;
  OVXCONFIRMSPACEGROUP(symbol, update, ask_space_group_confirmation);
  EXPECT_EQ(symbol, "P 21/c");
  EXPECT_EQ(update, 0);
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(Confirm, AnUnknownSymbolIsRefusedAndShownAgain) {
  gui::driver().wait_for("Confirm SpaceGroup").type(gui::FieldKind::Text, 1, "P 99").press("&OK");
  // The refusal brings the same window back with the typed text still in its field; without this
  // second step nothing would close it.
  gui::driver().wait_for("Confirm SpaceGroup").expect(gui::FieldKind::Text, 1, "P 99").press("&Cancel");
  std::string symbol = "P 21/c";
  int update = 0;
  OVXCONFIRMSPACEGROUP(symbol, update, ask_space_group_confirmation);
  EXPECT_EQ(boxes_.texts(), std::vector<std::string>{"Unrecognised space group : P 99"});
  // Cancel gives "unknown", not the P 21/c that was passed in.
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
  // "P 21 21 21" fills exactly ten characters, so X and Y are the 11th and 12th, beyond what the
  // dialog replaces on OK.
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
  // The blanks must not reach the symbol: the dialog is expected to show "P 21/c" and the stored
  // space group to equal it.
  message.resize(80, ' ');
  // As the main window passes it on: through the message routine that install_symmetry() sets.
  install_symmetry();
  const MessageRoutine* found = find_message_routine("UPDATE_SPACE_GROUP");
  // Copied before the entry is cleared below, because the pointer refers to the registered routine
  // itself.
  const MessageRoutine routine = found ? *found : MessageRoutine{};
  // The routines are global to the test program, so they are taken out again before the ASSERT,
  // which would leave the test early on failure.
  set_message_routine("UPDATE_SPACE_GROUP", nullptr);
  set_menu_routine("RUN_LAUE", nullptr);
  set_menu_routine("RUN_LEPAGE", nullptr);
  ASSERT_TRUE(routine);
  routine(message);
  EXPECT_EQ(CRYSTAL_INFO.space_group, "P 21/c");
  // P 21/c has four operators, yet one SYMM card is enough: the identity is implied and the
  // positive LATT adds the inversion. Both cards go in ahead of SFAC.
  EXPECT_EQ(lines_of(ins),
            (std::vector<std::string>{"TITL z", "LATT   1", "SYMM  -X,1/2+Y,1/2-Z", "SFAC C", "UNIT 8", "END"}));
}

}  // namespace
}  // namespace orvex
