// Open items of a CIF filled from a reference CIF: one-line values in place of the "?", quoted when they
// hold blanks, text fields as text fields; loops, quoted question marks and other blocks untouched.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "orvex/cif/tables_resolve.hpp"
#include "orvex/core/project_state.hpp"
#include "orvex_test/message_boxes.hpp"
#include "orvex_test/temp_folder.hpp"

namespace orvex::cif_tables {
namespace {

const char* const kReference =
    "data_archive\n_exptl_crystal_colour 'pale yellow'\n_exptl_crystal_description plate\n"
    "_note done\n_refine_special_details\n;\nH atoms riding.\n;\n"
    "_atom_site_fract_x 0.5\n_exptl_crystal_size_max 0.3\n";

const char* const kTarget =
    "data_first\n_exptl_crystal_colour ?\n"
    "data_t\n"
    "_exptl_crystal_colour ?\n"
    "_exptl_crystal_description\n    ?\n"
    "_note '?'\n"
    "_exptl_crystal_size_max ?   # measured later\n"
    "loop_\n_atom_site_label\n_atom_site_fract_x\nC1 ?\n"
    "_refine_special_details ?\n"
    "_other ?\n";

class ResolveOpenItems : public testing::Test {
 protected:
  void SetUp() override {
    saved_ = PROJECT_STATE.structure_folder;
    PROJECT_STATE.structure_folder = folder_.path().string();
    folder_.write("archive.cif", kReference);
    folder_.write("t.cif", kTarget);
    settings_.structure_code = "t";
  }
  void TearDown() override { PROJECT_STATE.structure_folder = saved_; }

  orvex_test::TempFolder folder_{"resolve"};
  TablesSettings settings_;
  std::string saved_;
  AskText keep_ = [](std::string_view, std::string preset) { return preset; };
};

TEST_F(ResolveOpenItems, ValuesFromTheReferenceInTheChosenBlock) {
  // Yes to the reference's block, No to the first block of the CIF to change, Yes to the second.
  int asked = 0;
  std::vector<std::string> questions;
  ScopedMessageObserver answers([&](char, std::string_view text) {
    questions.emplace_back(text);
    return ++asked == 2 ? 2 : 1;
  });
  ASSERT_TRUE(resolve_open_items(settings_, keep_));
  EXPECT_THAT(questions, testing::ElementsAre("Select data from  : data_archive", "Select data from  :  data_first",
                                              "Select data from  :  data_t"));
  EXPECT_EQ(folder_.read("t.cif"),
            "data_first\n_exptl_crystal_colour ?\n"
            "data_t\n"
            "_exptl_crystal_colour 'pale yellow'\n"
            "_exptl_crystal_description\n    plate\n"
            "_note '?'\n"
            "_exptl_crystal_size_max 0.3   # measured later\n"
            "loop_\n_atom_site_label\n_atom_site_fract_x\nC1 ?\n"
            "_refine_special_details\n;\nH atoms riding.\n;\n"
            "_other ?\n");
  // The CIF is the project's own: what it held before stays in a numbered copy beside it.
  EXPECT_EQ(folder_.read("t001.cif"), kTarget);
}

// A block with nothing to fill leaves the CIF as it was, and makes no copy of it.
TEST_F(ResolveOpenItems, NothingToFillWritesNothing) {
  folder_.write("t.cif", "data_t\n_exptl_crystal_colour red\n");
  ScopedMessageObserver yes([](char, std::string_view) { return 1; });
  ASSERT_TRUE(resolve_open_items(settings_, keep_));
  EXPECT_EQ(folder_.read("t.cif"), "data_t\n_exptl_crystal_colour red\n");
  EXPECT_FALSE(std::filesystem::exists(folder_.path() / "t001.cif"));
}

TEST_F(ResolveOpenItems, NothingChangesWithoutAnAcceptedBlockOrAReadableFile) {
  {
    // The reference accepted, both blocks of the CIF to change declined.
    int asked = 0;
    std::vector<std::string> infos;
    ScopedMessageObserver answers([&](char kind, std::string_view text) {
      if (kind == 'I') infos.emplace_back(text);
      return ++asked == 1 ? 1 : 2;
    });
    EXPECT_FALSE(resolve_open_items(settings_, keep_));
    EXPECT_THAT(infos, testing::ElementsAre("(Next) data_ not found before EOF"));
  }
  EXPECT_EQ(folder_.read("t.cif"), kTarget);
  {
    // The CIF to be modified named blank, named and not there, and named and no CIF: each said with its name.
    const std::string folder = folder_.path().string();
    folder_.write("bad.cif", "data_bad\n_cell_length_a\n");
    const struct {
      std::string typed, said;
    } rows[] = {
        {"", "Cannot open CIF file: no name is given for the CIF to be modified"},
        {"gone.cif", "Cannot open CIF file gone.cif: there is no gone.cif in " + folder},
        {"bad.cif", "Cannot open CIF file bad.cif%nldata name _cell_length_a has no value (line 2, data_bad)"},
    };
    for (const auto& row : rows) {
      SCOPED_TRACE(row.typed);
      orvex_test::MessageBoxes boxes(1);
      AskText ask = [&row](std::string_view prompt, std::string preset) {
        return prompt == "Name of CIF file to be modified" ? std::optional<std::string>(row.typed) : preset;
      };
      EXPECT_FALSE(resolve_open_items(settings_, ask));
      EXPECT_TRUE(boxes.has(row.said)) << boxes;
    }
  }
  {
    // Cancel at the reference's block.
    orvex_test::MessageBoxes boxes(3);
    EXPECT_FALSE(resolve_open_items(settings_, keep_));
    EXPECT_EQ(boxes.size(), 1u);
  }
  EXPECT_EQ(folder_.read("t.cif"), kTarget);
}

}  // namespace
}  // namespace orvex::cif_tables
