// The settings read from orvex.ini, the status region and the merge of the cell cards into the
// results file.
#include <gtest/gtest.h>

#include <fstream>

#include "orvex_test/temp_folder.hpp"
#include "wkob92/shell.hpp"
#include "wkob92/units.hpp"

namespace {

TEST(Shell, SettingsKeepCaseAndLength) {
  orvex_test::TempFolder tmp;
  const auto system = tmp / "Orvex System Files With A Rather Long Name That Goes On And On Past Sixty Characters";
  std::filesystem::create_directories(system);
  orvex_test::TempFolder home;
  home.write("orvex.ini", "[Paths]\nSystemFilesDirectory=" + system.string() + "\nStructureName=Abc123\n"
             "  StructureDirectory=/ignored\nKobScreenFont=Courier New\n");
  EXPECT_FALSE(wkob92::KOB_FILE_SETUP(home.path().string(), {}));  // no form.dat yet
  std::ofstream(system / "form.dat") << "92.11\n";
  const auto s = wkob92::KOB_FILE_SETUP(home.path().string(), {});
  ASSERT_TRUE(s);
  EXPECT_EQ(s->form_dat, system / "form.dat");
  EXPECT_EQ(s->structure_name, "Abc123");
  EXPECT_EQ(s->screen_font, "Courier New");
  EXPECT_TRUE(s->structure_folder.empty());  // a key preceded by blanks is not recognised
  EXPECT_EQ(wkob92::closing_first_line(s->structure_name), "KOB92 finished. Results in SHELX file ABC123.RES");
  orvex_test::TempFolder empty_home;
  EXPECT_FALSE(wkob92::KOB_FILE_SETUP(empty_home.path().string(), {}));  // orvex.ini missing
  EXPECT_TRUE(wkob92::KOB_FILE_SETUP("", system));                       // no home: the default folder
}

TEST(Shell, StatusRegion) {
  const wkob92::Region r = wkob92::status_region(1024, 768);
  EXPECT_EQ(r.width, 942);
  EXPECT_EQ(r.height, 707);
  EXPECT_NEAR(r.x_scale, 1.471875f, 1e-6);
  EXPECT_NEAR(r.y_scale, 1.4729167f, 1e-6);
}

TEST(Shell, CellCardsOfTheInstructionFileReplaceThoseOfTheResults) {
  orvex_test::TempFolder tmp;
  EXPECT_FALSE(wkob92::WRITESHELXFILE(tmp.path(), "demo"));  // no files: nothing happens
  tmp.write("demo.ins", "TITL x\ncell 0.71073 5 6 7 90 90 90\n  ZERR 4 0.001 0.001 0.001 0 0 0\n");
  tmp.write("demo.res", "TITL y\nCELL 0.71073 1 1 1 90 90 90\nZERR 1 0 0 0 0 0 0\n  C1 1 0.1 0.2 0.3 11 0.05\nEND\n");
  ASSERT_TRUE(wkob92::WRITESHELXFILE(tmp.path(), "demo"));
  EXPECT_EQ(tmp.read("demo.res"),
            "TITL y\nCELL 0.71073 5 6 7 90 90 90\nZERR 4 0.001 0.001 0.001 0 0 0\nC1 1 0.1 0.2 0.3 11 0.05\nEND\n");
  tmp.write("kob92_unit31.tmp", "");
  tmp.write("kob92_unit33.tmp", "");
  tmp.write("x.tmp", "");  // another program's file
  tmp.write("keep.tmpx", "");
  wkob92::DELETE_TMP_FILES(tmp.path());
  EXPECT_FALSE(std::filesystem::exists(tmp / "kob92_unit31.tmp"));
  EXPECT_FALSE(std::filesystem::exists(tmp / "kob92_unit33.tmp"));
  EXPECT_TRUE(std::filesystem::exists(tmp / "x.tmp"));
  EXPECT_TRUE(std::filesystem::exists(tmp / "keep.tmpx"));
}

TEST(Shell, CommandLineFiles) {
  const auto none = wkob92::run_files({});
  EXPECT_EQ(none.input, "kob92.ins");
  EXPECT_EQ(none.listing, "kob92.lst");
  const auto con = wkob92::run_files({"CONSOLE", "Con.lst"});
  EXPECT_TRUE(con.input_is_console);
  EXPECT_FALSE(con.listing_is_console);
  EXPECT_EQ(wkob92::KOBTIME().size(), 12u);
  EXPECT_TRUE(wkob92::KOBTIME().starts_with("At "));
  EXPECT_NE(wkob92::KOBDATE().find(" at "), std::string::npos);
}

}  // namespace
