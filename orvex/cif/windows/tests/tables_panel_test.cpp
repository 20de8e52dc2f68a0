// Publish > "CIF TABLES" run as the menu runs it, driven through its windows: Cancel writes nothing, the
// crystal/atom tables and the structure-factor dialog, the prompts of the panel's settings.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "gui/driver.hpp"
#include "orvex/cif/tables_panel.hpp"
#include "orvex/core/file_names.hpp"
#include "orvex/core/project_state.hpp"
#include "orvex_test/test_data.hpp"
#include "project_folder_fixture.hpp"

#include <filesystem>
#include <optional>
#include <sstream>

namespace orvex {
namespace {

namespace fs = std::filesystem;

// Drives the tables job through its windows and judges it by the files left in a project folder
// and the message boxes recorded. A test first queues its window steps on the shared
// gui::driver(), then calls RUN_VOVERI(), which opens the windows those steps answer, so the
// script must be complete before the call. The fixture prepares a project named sucrose with two
// identical CIFs, sucrose.cif and archive.cif. A step that went wrong surfaces only in TearDown,
// through the driver's error list. The last test needs no folder and calls tables_structure_code
// directly.
class TablesPanel : public test::ProjectFolder {
 protected:
  void SetUp() override {
    ProjectFolder::SetUp();
    PROJECT_STATE.structure_name = "sucrose";
    // The name and the system folder must be in PROJECT_STATE before OVXFILESETUP, which builds
    // the file-name table from that state.
    PROJECT_STATE.system_files_folder = orvex_test::data_dir().string() + "/";
    OVXFILESETUP();
    fs::copy_file(orvex_test::structure_file("sucrose", "cif"), folder_ / "sucrose.cif");
    write(folder_ / "archive.cif", read_file(folder_ / "sucrose.cif"));
    // The driver is shared between tests, so steps left over from an earlier one are dropped
    // before new ones are queued.
    gui::driver().clear();
    gui::driver().set_timeout(5000);
    boxes_.answer = 1;
  }
  void TearDown() override {
    // An expected window that never came or a field with another value is recorded by the driver,
    // not thrown into the test; without this check such a test could pass on its file checks
    // alone.
    EXPECT_TRUE(gui::driver().take_errors().empty());
    ProjectFolder::TearDown();
  }
  static std::string read_file(const fs::path& p) { return orvex_test::read_file(p); }
  std::vector<std::string> files() const {
    std::vector<std::string> names;
    // The project log records the job; every other file is the tables'.
    for (const auto& e : fs::directory_iterator(folder_))
      if (e.path().filename() != "orvex.log") names.push_back(e.path().filename().string());
    // directory_iterator gives names in no fixed order, while ElementsAre compares position by
    // position.
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(TablesPanel, CancelInThePanelWritesNothing) {
  // Kept from before the run because the list of names alone would not show a CIF rewritten in
  // place.
  const std::string before = read_file(folder_ / "sucrose.cif");
  gui::driver().wait_for("CIF TABLES Control Panel").press("&Cancel");
  RUN_VOVERI();
  EXPECT_THAT(files(), testing::ElementsAre("archive.cif", "sucrose.cif"));
  EXPECT_EQ(read_file(folder_ / "sucrose.cif"), before);
}

TEST_F(TablesPanel, CancelInEveryDialogOfTheOptionsWritesNothing) {
  // Each Cancel has to lead back to the control panel, since the next step waits for that caption.
  // Four dialogs are cancelled before the crystal and atom tables are taken with OK, so a setting
  // wrongly kept from a cancelled one would show in the files or in the table text.
  gui::driver()
      .wait_for("CIF TABLES Control Panel")
      .toggle("Crystal/atom tables from .CIF")
      .press("&OK")
      .wait_for("Crystal Data & Atoms Tables")
      .press("&Cancel")
      .wait_for("CIF TABLES Control Panel")
      .toggle("Structure factor tables from .FCF")
      .press("&OK")
      .wait_for("Structure Factor Tables")
      .press("&Cancel")
      .wait_for("CIF TABLES Control Panel")
      .toggle("Use another CIF to resolve ? item")
      .press("&OK")
      .wait_for("VOVERI Query")
      .press("&Cancel")
      .wait_for("CIF TABLES Control Panel")
      .toggle("Change structure code")
      .press("&OK")
      .wait_for("VOVERI Query")
      .press("&Cancel")
      .wait_for("CIF TABLES Control Panel")
      .toggle("Crystal/atom tables from .CIF")
      .press("&OK")
      .wait_for("Crystal Data & Atoms Tables")
      .press("&OK")
      .wait_for("CIF TABLES Control Panel")
      .press("&Cancel");
  RUN_VOVERI();
  // Only the last choice, taken with OK, writes the tables: the code kept after the cancelled prompt.
  EXPECT_THAT(files(), testing::ElementsAre("archive.cif", "sucrose.cif", "sucrose.tex"));
  const std::string tex = read_file(folder_ / "sucrose.tex");
  EXPECT_THAT(tex, testing::HasSubstr("Table 1 Crystal data and structure refinement for sucrose"));
  EXPECT_THAT(tex, testing::HasSubstr("7.716(3)"));
  // The tables are headed by the structure name, but the data come from a block with a different
  // name, which the job announces in a box.
  EXPECT_TRUE(boxes_.has("Select data from  : data_DK_zucker2_0m")) << boxes_;
}

// Table 1 of a CIF with unknown items (sucrose's: no crystal size, no absorption correction, no extinction
// refined, and here no Flack parameter either): one rule in every row. An unknown value ("?") shows as its "?",
// whichever row it is in; a value that does not apply (".") leaves its row out, as an item the CIF lacks does.
TEST_F(TablesPanel, TableOneShowsEveryUnknownValueAlike) {
  std::string cif = read_file(folder_ / "sucrose.cif");
  const std::string flack = "_refine_ls_abs_structure_Flack    0.06(6)";
  // Stops here if the test data no longer hold this exact text, spacing included: find would then
  // give npos and replace would throw.
  ASSERT_NE(cif.find(flack), std::string::npos);
  // Only archive.cif gets the unknown Flack value. The dialog is then told to read that file,
  // while the tables still go to sucrose.tex, named after the structure and not after the CIF.
  write(folder_ / "archive.cif", cif.replace(cif.find(flack), flack.size(), "_refine_ls_abs_structure_Flack    ?"));
  gui::driver()
      .wait_for("CIF TABLES Control Panel")
      .toggle("Crystal/atom tables from .CIF")
      .press("&OK")
      .wait_for("Crystal Data & Atoms Tables")
      .type(gui::FieldKind::Text, 1, "archive.cif")
      .press("&OK")
      .wait_for("CIF TABLES Control Panel")
      .press("&Cancel");
  RUN_VOVERI();
  const std::string tex = read_file(folder_ / "sucrose.tex");
  // The value of a row of table 1, as the reader sees it: what stands after its label, blanks run together.
  const auto row = [&](const std::string& label) -> std::optional<std::string> {
    std::istringstream in(tex);
    // A row is recognised by exactly one blank before its label; the same blank is the + 1 in the
    // substr below.
    for (std::string line; std::getline(in, line);)
      if (line.starts_with(" " + label)) {
        std::string value;
        // A blank is added only after a non-blank, which drops leading blanks and shortens runs to
        // one: "   ?  x ?" becomes "? x ?". At most one blank can then remain at the end, removed
        // by the next loop.
        for (char c : line.substr(label.size() + 1))
          if (c != ' ' || (!value.empty() && value.back() != ' ')) value += c;
        while (!value.empty() && value.back() == ' ') value.pop_back();
        return value;
      }
    return std::nullopt;
  };
  const struct {
    const char* label;
    std::optional<std::string> value;
  } rows[] = {
      {"Crystal size", "? x ? x ? mm"},          {"Absorption correction", "?"},
      {"Max. and min. transmission", "? and ?"}, {"Flack parameter", "?"},
      {"Extinction coefficient", std::nullopt},  // "." in the CIF: none was refined
      {"Completeness (theta full)", "0.999"},
  };
  // EXPECT rather than ASSERT, so one run reports each row that differs, with its label and the
  // whole table.
  for (const auto& r : rows) EXPECT_EQ(row(r.label), r.value) << r.label << "\n" << tex;
}

TEST_F(TablesPanel, PaperSizeSetsTheLinesAndAMissingFcfIsReported) {
  // The lines field starts at 93, the European A4 value, falls to 87 for US A4 and must return to
  // 93 when the choice is reversed. OK then starts the job without an .fcf in the folder, which
  // has to end in a box and leave no sft.lst.
  gui::driver()
      .wait_for("CIF TABLES Control Panel")
      .toggle("Structure factor tables from .FCF")
      .press("&OK")
      .wait_for("Structure Factor Tables")
      .expect(gui::FieldKind::Integer, 1, "93")
      .toggle("US A4")
      .expect(gui::FieldKind::Integer, 1, "87")
      .toggle("European A4")
      .expect(gui::FieldKind::Integer, 1, "93")
      .press("&OK")
      .wait_for("CIF TABLES Control Panel")
      .press("&Cancel");
  RUN_VOVERI();
  EXPECT_TRUE(boxes_.has("Cannot open file sucrose.fcf: there is no sucrose.fcf in " + folder_.string() +
                         ", nor does sucrose.cif hold a copy of it (_shelx_fcf_file)"))
      << boxes_;
  EXPECT_FALSE(fs::exists(folder_ / "sft.lst"));
}

TEST_F(TablesPanel, TableNumberPromptRepeatsOnALetterAndNumbersTheTables) {
  // The letter is refused by showing the prompt again with 0 in the field, not the rejected text.
  // Once 12 is accepted the panel has the crystal and atom tables chosen already, so OK is pressed
  // without a toggle.
  gui::driver()
      .wait_for("CIF TABLES Control Panel")
      .toggle("Set next table number")
      .press("&OK")
      .wait_for("VOVERI Query")
      .type(gui::FieldKind::Text, 1, "x")
      .press("&OK")
      .wait_for("VOVERI Query")
      .expect(gui::FieldKind::Text, 1, "0")
      .type(gui::FieldKind::Text, 1, "12")
      .press("&OK")
      .wait_for("CIF TABLES Control Panel")
      .press("&OK")  // the panel offers the tables after the number
      .wait_for("Crystal Data & Atoms Tables")
      .press("&OK")
      .wait_for("CIF TABLES Control Panel")
      .press("&Cancel");
  RUN_VOVERI();
  const std::string tex = read_file(folder_ / "sucrose.tex");
  // The number goes up by one per table: 12 for the crystal data, 13 for the coordinates.
  EXPECT_THAT(tex, testing::HasSubstr("Table 12 Crystal data"));
  EXPECT_THAT(tex, testing::HasSubstr("Table 13 Atomic coordinates"));
}

TEST_F(TablesPanel, EveryDialogShowsItsTextsInFull) {
  const std::vector<std::pair<std::string, std::string>> dialogs = {
      {"Crystal/atom tables from .CIF", "Crystal Data & Atoms Tables"},
      {"Structure factor tables from .FCF", "Structure Factor Tables"},
      {"Set compound name for tables", "VOVERI Query"},
  };
  gui::Driver& driver = gui::driver();
  for (const auto& [option, caption] : dialogs) {
    // The picture is named after the first word of the caption, giving Crystal.png, Structure.png
    // and VOVERI.png. A dialog added to the list needs a different first word, or its picture
    // replaces another's. They go to root_, not to the structure folder.
    const fs::path png = root_ / (caption.substr(0, caption.find(' ')) + ".png");
    // This loop only queues steps; no window is open until RUN_VOVERI below. Each dialog is
    // cancelled so that the panel returns for the next.
    driver.wait_for("CIF TABLES Control Panel").toggle(option).press("&OK").wait_for(caption).expect_unclipped();
    driver.grab(png.string()).press("&Cancel");
  }
  driver.wait_for("CIF TABLES Control Panel").press("&Cancel");
  RUN_VOVERI();
  for (const auto& [option, caption] : dialogs) {
    const fs::path png = root_ / (caption.substr(0, caption.find(' ')) + ".png");
    EXPECT_TRUE(fs::exists(png)) << caption;
    // The variable is a path prefix, not a folder: "/tmp/run" gives "/tmp/run_Crystal.png".
    // Overwriting is allowed because copy_file would otherwise fail on the pictures of an earlier
    // run.
    if (const char* keep = std::getenv("ORVEX_KEEP_PNG"); keep && fs::exists(png))
      fs::copy_file(png, std::string(keep) + "_" + png.filename().string(), fs::copy_options::overwrite_existing);
  }
}

TEST(TablesStructureCode, FromTheLastWordOfTheStructureName) {
  EXPECT_EQ(tables_structure_code("sucrose"), "sucrose");
  EXPECT_EQ(tables_structure_code("my sucrose"), "sucrose");
  EXPECT_EQ(tables_structure_code("abcd"), "abcd");
  // With no word in the name there is no code, and nullopt says so instead of an empty string.
  EXPECT_EQ(tables_structure_code("   "), std::nullopt);
  EXPECT_EQ(tables_structure_code("test VOVERI"), std::nullopt);
  // A last word that merely ends in voveri is refused too, in either case of letters, not just the
  // word standing alone.
  EXPECT_EQ(tables_structure_code("myvoveri"), std::nullopt);
}

}  // namespace
}  // namespace orvex
