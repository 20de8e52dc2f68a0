// Option T on the published CIFs with the installed format files: the table file in the structure
// folder, its tables in order and numbered on, and nothing written when a step fails or is cancelled.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "orvex/cif/tables_writer.hpp"
#include "orvex/core/project_state.hpp"
#include "orvex_test/cif_block.hpp"
#include "orvex_test/message_boxes.hpp"
#include "orvex_test/temp_folder.hpp"
#include "orvex_test/test_data.hpp"
#include "tables_test_project.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace orvex::cif_tables {
namespace {

namespace fs = std::filesystem;

class TablesFile : public test::TablesProject {};

TEST_F(TablesFile, EveryFormatWritesTheTablesOfEachPublishedCif) {
  for (const char* name : {"sucrose", "alert", "p21c"}) {
    for (const char* format : {"def", "rta", "rtm"}) {
      SCOPED_TRACE(std::string(name) + " " + format);
      TablesSettings settings = settings_for(name);
      settings.next_table = 4;
      TableOptions options = every_table_of(name);
      options[format_rtf_angstrom] = format == std::string("rta");
      options[format_rtf_pm] = format == std::string("rtm");
      options[format_plain] = format == std::string("def");
      orvex_test::MessageBoxes boxes(1);
      ASSERT_EQ(run_tables(settings, std::string(name) + ".cif", options, no_answer()), TablesResult::written) << boxes;
      const std::string text = folder_.read(std::string(name) + ".tex");
      const orvex_test::CifBlock block = orvex_test::read_cif_file(orvex_test::structure_file(name, "cif")).at(0);
      // The crystal-data table and its cell, as the CIF writes it.
      EXPECT_THAT(text, testing::HasSubstr("Table 4 Crystal data and structure refinement for " + std::string(name)));
      EXPECT_THAT(text, testing::HasSubstr(*block.value("_cell_length_a")));
      EXPECT_THAT(text, testing::HasSubstr(*block.value("_cell_volume")));
      // One table number per table after the first.
      const int tables = static_cast<int>(std::count(options.begin(), options.begin() + format_rtf_angstrom, 1));
      EXPECT_EQ(settings.next_table, 4 + tables);
      if (format == std::string("def")) {
        EXPECT_EQ(text.find('{'), std::string::npos);
      } else {
        EXPECT_EQ(text.rfind("{\\rtf1", 0), 0u);
        EXPECT_EQ(std::count(text.begin(), text.end(), '{'), std::count(text.begin(), text.end(), '}'));
        EXPECT_EQ(text.find('\0'), std::string::npos);
      }
    }
  }
}

TEST_F(TablesFile, AtomRowsScaledForPublicationAndHydrogensApart) {
  TablesSettings settings = settings_for("sucrose");
  TableOptions options{};
  options[atom_coordinates] = 1;
  options[hydrogen_atoms] = 1;
  options[format_plain] = 1;
  orvex_test::MessageBoxes boxes(1);
  ASSERT_EQ(run_tables(settings, "sucrose.cif", options, no_answer()), TablesResult::written) << boxes;
  const std::string text = folder_.read("sucrose.tex");
  // O1 0.36906(4) 0.53931(3) 0.37832(2) 0.00733(3): x 10^4, U x 10^3, point aligned.
  EXPECT_THAT(text, testing::HasSubstr("  O(1)        3690.6(4)  5393.1(3)  3783.2(2)     7.33(3) \n"));
  // H1 0.538448 0.683332 0.327374 0.008, riding, only in the hydrogen table after the others.
  const std::size_t h1 = text.find("  H(1)        5384.48    6833.32    3273.74       8 \n");
  ASSERT_NE(h1, std::string::npos) << text;
  EXPECT_GT(h1, text.find("Hydrogen coordinates"));
  EXPECT_EQ(text.find("H(1)"), h1 + 2);
}

TEST_F(TablesFile, FailuresAndCancelWriteNothing) {
  folder_.write("sucrose.tex", "earlier tables\n");
  {
    // Block choice cancelled.
    orvex_test::MessageBoxes boxes(3);
    TablesSettings settings = settings_for("sucrose");
    EXPECT_EQ(run_tables(settings, "sucrose.cif", default_table_options(), no_answer()), TablesResult::cancelled);
  }
  {
    // No format file anywhere: the full name asked for, "?" kept, nothing opened; the name typed is said with
    // the folder where it was looked for.
    orvex_test::MessageBoxes boxes(1);
    TablesSettings settings = settings_for("sucrose");
    settings.format_folder = (folder_ / "nowhere").string() + "/";
    std::vector<std::string> asked;
    const AskText ask = [&](std::string_view prompt, std::string preset) {
      asked.emplace_back(prompt);
      return preset;
    };
    EXPECT_EQ(run_tables(settings, "sucrose.cif", default_table_options(), ask), TablesResult::failed);
    EXPECT_THAT(asked, testing::ElementsAre("Enter FULL name of format file:"));
    EXPECT_THAT(boxes.texts(), testing::ElementsAre("Select data from  : data_DK_zucker2_0m",
                                                    "Cannot open file " + settings.format_folder + "voveri.def",
                                                    "Cannot open file ?: there is no ? in " + folder_.path().string()));
  }
  {
    // A hydrogen-bond table that alert does not hold stops the run.
    orvex_test::MessageBoxes boxes(1);
    TablesSettings settings = settings_for("alert");
    TableOptions options = default_table_options();
    options[hydrogen_bonds] = 1;
    EXPECT_EQ(run_tables(settings, "alert.cif", options, no_answer()), TablesResult::failed);
    EXPECT_TRUE(boxes.has("Loop mismatch or items missing")) << boxes;
    EXPECT_FALSE(fs::exists(folder_ / "alert.tex"));
  }
  {
    // A table file that cannot be written (a folder in its way, as a read-only or full disk refuses it) is
    // named with the system's reason.
    orvex_test::MessageBoxes boxes(1);
    TablesSettings settings = settings_for("alert");
    fs::create_directory(folder_ / "alert.tex");
    EXPECT_EQ(run_tables(settings, "alert.cif", default_table_options(), no_answer()), TablesResult::failed);
    EXPECT_TRUE(fs::is_directory(folder_ / "alert.tex"));
    fs::remove(folder_ / "alert.tex");
    ASSERT_FALSE(boxes.empty());
    EXPECT_THAT(boxes.back().text, testing::StartsWith("Cannot open file alert.tex%nl"));
    EXPECT_THAT(boxes.back().text, testing::HasSubstr(std::strerror(EISDIR)));
  }
  {
    orvex_test::MessageBoxes boxes(1);
    TablesSettings settings = settings_for("sucrose");
    EXPECT_EQ(run_tables(settings, "missing.cif", default_table_options(), no_answer()), TablesResult::failed);
    // The file a failed ARCHIVE left unmade is looked for in vain: named, with the folder where it was looked for.
    EXPECT_THAT(boxes.texts(), testing::ElementsAre("Cannot open file missing.cif: there is no missing.cif in " +
                                                    folder_.path().string()));
  }
  {
    // A name left blank is said to be one.
    orvex_test::MessageBoxes boxes(1);
    TablesSettings settings = settings_for("sucrose");
    EXPECT_EQ(run_tables(settings, "  ", default_table_options(), no_answer()), TablesResult::failed);
    EXPECT_THAT(boxes.texts(), testing::ElementsAre("Cannot open file: no name is given for the CIF to read"));
  }
  EXPECT_EQ(folder_.read("sucrose.tex"), "earlier tables\n");
}

}  // namespace
}  // namespace orvex::cif_tables
