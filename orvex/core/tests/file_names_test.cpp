/*
 * Checks how the names of a project's files are built and joined to their folders. The tests set
 * fields of the global PROJECT_STATE, call a function, and read back its result, the table of
 * names by slot, or the working folder of the process. OVXFILESETUP derives the table from
 * structure folder and name, while the path functions work on one name at a time. The last test
 * uses real folders made by the ProjectFolder fixture, whose boxes_ collects the messages raised.
 */
#include "orvex/core/file_names.hpp"
#include "orvex/core/hooks.hpp"
#include "orvex/core/paths.hpp"
#include "project_folder_fixture.hpp"

#include <array>

namespace orvex {
namespace {

using test::ProjectFolder;

class FileNames : public ProjectFolder {};

TEST_F(FileNames, SetupFillsEverySlotFromFolderNameAndExtension) {
  PROJECT_STATE.structure_folder = "/data/abc";
  PROJECT_STATE.structure_name = "abc";
  std::vector<StatusBox> redrawn;
  // The redraw hook is global and the lambda refers to a local vector, so the previous hook has to
  // be put back before the test ends.
  auto previous = set_status_redraw([&](StatusBox box) { redrawn.push_back(box); });
  OVXFILESETUP();
  set_status_redraw(previous);

  // The table of extensions by slot, as the suite has always numbered them.
  const std::array<const char*, 48> expected = {
      nullptr, "dat",   "out", "hkl", "in",  "ma",  "ins", "res", "fou", "dt1", "lst", "lps",
      "st",    "fo",    "omx", "unc", "kob", "hkd", "hkp", "par", "dcf", "fcf", "ncf", "dt2",
      "xr",    nullptr, "bak", "cif", "hks", "mod", "mx",  "sup", "tb",  "spf", "psi", "prs",
      "bin",   nullptr, "abs", "xpr", "p4p", "p4t", "fin", "pat", "rep", "ras", "tif", "eld"};
  // Slots count from 1, so entry 0 of the array is filler. Entries 25 and 37 are null and need
  // branches of their own, because a null pointer must not be appended to a std::string.
  for (int slot = 1; slot <= 47; ++slot) {
    SCOPED_TRACE(slot);
    if (slot == 25) {
      // Slot 25 starts out with the same path as slot 3, the project's own hkl file.
      EXPECT_EQ(FILE_NAME_TABLE[25], "/data/abc/abc.hkl");
    } else if (slot == 37) {
      EXPECT_EQ(FILE_NAME_TABLE[37], "");
    } else {
      EXPECT_EQ(FILE_NAME_TABLE[slot], std::string("/data/abc/abc.") + expected[static_cast<std::size_t>(slot)]);
    }
  }
  EXPECT_EQ(FILE_NAME_TABLE[file_slot::fin], "/data/abc/abc.fin");
  EXPECT_EQ(PROJECT_STATE.hkl_file_text, "abc");
  EXPECT_EQ(redrawn, std::vector<StatusBox>{StatusBox::hkl_file});
  EXPECT_THROW(FILE_NAME_TABLE[0], std::out_of_range);
  EXPECT_THROW(FILE_NAME_TABLE[48], std::out_of_range);
}

TEST_F(FileNames, HklStatusTextIsTheLowerCaseShortNameBeforeHkl) {
  EXPECT_EQ(hkl_status_text("/data/abc/ABC_Merged.HKL"), "abc_merged");
  EXPECT_EQ(hkl_status_text("/data/abc/twin5.hkl"), "twin5");
  // Only the hkl extension is dropped; a different one stays part of the text.
  EXPECT_EQ(hkl_status_text("/data/abc/data.raw"), "data.raw");
  EXPECT_EQ(hkl_status_text(""), "");
}

// One row feeds the same folder and name to FULLPATH and EXEPATH, which differ over a doubled
// slash, leading blanks and ".exe".
struct PathCase {
  const char* folder;
  const char* name;
  const char* full;
  const char* exe;
};

TEST_F(FileNames, PathFunctionsJoinFolderAndName) {
  const PathCase cases[] = {
      {"/data/abc", "abc.ins", "/data/abc/abc.ins", "/data/abc/abc.ins"},
      {"", "abc.ins", "abc.ins", "abc.ins"},                           // blank folder: the name alone
      {"/data/abc", "", "", ""},                                       // blank name: blank
      {"/data/abc/", "x.lst", "/data/abc//x.lst", "/data/abc/x.lst"},  // FULLPATH always adds one
      {"/opt/orvex/bin/", "  editor", "/opt/orvex/bin//  editor", "/opt/orvex/bin/editor"},
      {"/opt/orvex/bin", "platon.exe", "/opt/orvex/bin/platon.exe", "/opt/orvex/bin/platon"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.folder) + " + " + c.name);
    // Every folder gets the row's value, so the result does not depend on which of them a function
    // reads.
    PROJECT_STATE.structure_folder = c.folder;
    PROJECT_STATE.programs_folder = c.folder;
    PROJECT_STATE.system_files_folder = c.folder;
    PROJECT_STATE.manuals_folder = c.folder;
    PROJECT_STATE.documents_folder = c.folder;
    EXPECT_EQ(FULLPATH(c.name), c.full);
    EXPECT_EQ(EXEPATH(c.name), c.exe);
  }
  // A name stored as a full path (the current reflection file, a map file) stays where it is.
  PROJECT_STATE.structure_folder = "/data/abc";
  EXPECT_EQ(FULLPATH("/data/abc/abc.hkl"), "/data/abc/abc.hkl");
  EXPECT_EQ(FULLPATH("/elsewhere/import01.hkl  "), "/elsewhere/import01.hkl");
  PROJECT_STATE.system_files_folder = "/opt/orvex/files/";
  PROJECT_STATE.manuals_folder = "/opt/orvex/hlp/manuals/";
  PROJECT_STATE.documents_folder = "/opt/orvex/hlp/docs";
  // The leading blank goes, and no second slash is added to a folder that already ends in one.
  EXPECT_EQ(FILEPATH(" rgbcols.dat"), "/opt/orvex/files/rgbcols.dat");
  EXPECT_EQ(FILEPATH("orvex.exe"), "/opt/orvex/files/orvex.exe");  // only program names lose ".exe"
  EXPECT_EQ(MANUALPATH("shelxl.pdf"), "/opt/orvex/hlp/manuals/shelxl.pdf");
  EXPECT_EQ(DOCUMENTPATH("intro.pdf"), "/opt/orvex/hlp/docs/intro.pdf");
}

TEST_F(FileNames, DisplayedFolderKeepsItsCaseAndIsCutAfter54Characters) {
  std::string folder = "/Data/" + std::string(50, 'x');  // 56 characters
  ASSERT_EQ(folder.size(), 56u);
  PROJECT_STATE.structure_folder = folder;
  OVXUPDATEDIRECTORY();
  EXPECT_EQ(PROJECT_STATE.displayed_folder, "/Data/" + std::string(48, 'x') + " ...");
  // At 55 characters the folder is still shown whole, while 56 are cut to the first 54 (6 + 48)
  // and " ..." is added.
  PROJECT_STATE.structure_folder = folder.substr(0, 55);
  OVXUPDATEDIRECTORY();
  EXPECT_EQ(PROJECT_STATE.displayed_folder, "/Data/" + std::string(49, 'x'));
}

TEST_F(FileNames, CheckDirLeavesTheStructureFolderCurrent) {
  std::filesystem::create_directories(root_ / "other");
  EXPECT_TRUE(OVXCHECKDIR((root_ / "other").string()));
  EXPECT_EQ(std::filesystem::current_path(), folder_);
  EXPECT_FALSE(OVXCHECKDIR((root_ / "missing").string()));
  EXPECT_FALSE(OVXCHECKDIR("   "));
  EXPECT_EQ(std::filesystem::current_path(), folder_);

  int ierr = -1;
  // Unlike OVXCHECKDIR, this call does move the process; OVXRESETDIRECTORY then goes back to the
  // structure folder.
  ATTACHTODIRECTORY((root_ / "other").string(), ierr);
  EXPECT_EQ(ierr, 0);
  EXPECT_EQ(std::filesystem::current_path(), root_ / "other");
  OVXRESETDIRECTORY();
  EXPECT_EQ(std::filesystem::current_path(), folder_);
  EXPECT_TRUE(boxes_.empty());

  // With the structure folder gone there is nowhere to return to, and one warning box tells the
  // user.
  PROJECT_STATE.structure_folder = (root_ / "gone").string();
  OVXRESETDIRECTORY();
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text, "Warning from RESET DIRECTORY");
}

}  // namespace
}  // namespace orvex
