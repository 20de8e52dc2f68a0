// The builder's merge into temp.cif: a published CIF split into its refinement part and a STRUCT.CIF of
// the crystal data comes back item by item (gemmi's reading of the sources against its reading of
// temp.cif), text fields byte for byte; the questions about SHELXL-97 values; the faults that end it.
#include <gtest/gtest.h>

#include <gemmi/cif.hpp>
#include <gemmi/to_cif.hpp>

#include <sstream>
#include <string>
#include <vector>

#include "build_test_support.hpp"
#include "ciftbx/syntax.hpp"
#include "orvex/cif/build_merge.hpp"
#include "orvex_test/test_data.hpp"

namespace orvex::cif_build {
namespace {

namespace cif = gemmi::cif;

class CifMerge : public test::BuilderFolder {
 protected:
  // The published CIF in two files: struct.cif with the crystal data, the project CIF with the rest.
  void split_published() {
    cif::Document doc = cif::read_file(orvex_test::structure_file("sucrose", "cif").string());
    const cif::Block& source = doc.blocks.at(0);
    cif::Document refinement, crystal;
    refinement.blocks.emplace_back("sucrose_refinement");
    crystal.blocks.emplace_back("struct");
    for (const cif::Item& item : source.items) {
      std::string tag = item.type == cif::ItemType::Pair   ? item.pair[0]
                        : item.type == cif::ItemType::Loop ? item.loop.tags.at(0)
                                                           : std::string();
      if (tag.empty()) continue;
      const bool crystal_data = tag.rfind("_cell_", 0) == 0 || tag.rfind("_exptl_crystal_", 0) == 0 ||
                                tag.rfind("_space_group_", 0) == 0 || tag.rfind("_chemical_formula", 0) == 0;
      (crystal_data ? crystal : refinement).blocks[0].items.push_back(item);
    }
    // A text field with what a line copier must not lose: "#" lines, blank lines, a line of 150 columns.
    refinement.blocks[0].set_pair(
        "_publ_section_comment",
        ";\n# not a comment: part of the text\n\n   indented line\n" + std::string(150, 'x') + "\n;");
    std::ostringstream r, c;
    cif::write_cif_to_stream(r, refinement, cif::Style::Simple);
    cif::write_cif_to_stream(c, crystal, cif::Style::Simple);
    // Comments and blank lines between items, which the merge leaves out.
    folder_.write("sucrose.cif", "# the refinement CIF\n\n" + r.str());
    folder_.write("struct.cif", "\n#\n" + c.str());
  }
};

void expect_block_equal(const cif::Block& source, const cif::Block& merged) {
  for (const cif::Item& item : source.items) {
    if (item.type == cif::ItemType::Pair) {
      const std::string* value = merged.find_value(item.pair[0]);
      ASSERT_NE(value, nullptr) << item.pair[0];
      EXPECT_EQ(*value, item.pair[1]) << item.pair[0];
    } else if (item.type == cif::ItemType::Loop) {
      const cif::Item* found = merged.find_loop_item(gemmi::to_lower(item.loop.tags.at(0)));
      const cif::Loop* loop = found ? &found->loop : nullptr;
      ASSERT_NE(loop, nullptr) << item.loop.tags[0];
      EXPECT_EQ(loop->tags, item.loop.tags);
      EXPECT_EQ(loop->values, item.loop.values) << item.loop.tags[0];
    }
  }
}

TEST_F(CifMerge, EveryItemOfBothSourcesComesBackUnchanged) {
  split_published();
  const std::vector<std::string> sources{folder_.file("sucrose.cif"), folder_.file("struct.cif")};
  std::string temp;
  ASSERT_TRUE(merge_sources(sources, folder_.file("sucrose.cif"), temp)) << boxes_;
  EXPECT_TRUE(boxes_.empty()) << boxes_;

  const cif::Document merged = cif::read_string(temp);
  ASSERT_EQ(merged.blocks.size(), 2u);
  EXPECT_EQ(merged.blocks[0].name, "sucrose");
  EXPECT_EQ(merged.blocks[1].name, "struct");
  const cif::Document refinement = cif::read_file(folder_.file("sucrose.cif"));
  const cif::Document crystal = cif::read_file(folder_.file("struct.cif"));
  expect_block_equal(refinement.blocks.at(0), merged.blocks[0]);
  expect_block_equal(crystal.blocks.at(0), merged.blocks[1]);
  EXPECT_NE(temp.find("\n# not a comment: part of the text\n\n   indented line\n" + std::string(150, 'x') + "\n"),
            std::string::npos);
  // Outside text fields the comments and blank lines are gone.
  EXPECT_EQ(temp.find("# the refinement CIF"), std::string::npos);
  EXPECT_EQ(ciftbx::check_cif_text(temp, "temp.cif").errors.size(), 0u);
  // Both sources went through the checker, each by its full path.
  const std::string args = folder_.read("vcifs-args.txt");
  EXPECT_NE(args.find(folder_.file("sucrose.cif")), std::string::npos) << args;
  EXPECT_NE(args.find(folder_.file("struct.cif")), std::string::npos) << args;
}

TEST_F(CifMerge, FaultsEndTheMergeWithTheirMessage) {
  struct Case {
    const char* content;  // nullptr: the file is missing
    const char* message;
  };
  const Case cases[] = {
      {"data_a\n_cell_length_a 5 @syntax-error@\n",
       "other.cif has syntax errors. Use CIF SYNTAX to locate these errors"},
      {nullptr, "Cannot open other.cif"},
      {"_cell_length_a 5\ndata_a\n", "Initial data_ statement missing in other.cif"},
  };
  folder_.write("sucrose.cif", "data_x\n_cell_length_a 5\n");
  for (const Case& c : cases) {
    std::filesystem::remove(folder_ / "other.cif");
    if (c.content) folder_.write("other.cif", c.content);
    boxes_.clear();
    std::string temp;
    EXPECT_FALSE(
        merge_sources({folder_.file("sucrose.cif"), folder_.file("other.cif")}, folder_.file("sucrose.cif"), temp));
    EXPECT_EQ(boxes_.texts(), std::vector<std::string>{c.message});
  }
}

TEST_F(CifMerge, ZeroRintAndTransmissionOfShelxl97GiveWayToTheMergingProgram) {
  folder_.write("sucrose.cif",
                "data_sucrose\n_audit_creation_method 'SHELXL-97'\n_diffrn_reflns_av_R_equivalents 0.0000\n"
                "_diffrn_reflns_limit_h_min -9\n_exptl_absorpt_correction_T_min 0.95\n"
                "_exptl_absorpt_correction_T_max 0.98\n_diffrn_reflns_number 1200\n");
  folder_.write("unimerge.cif", "data_unimerge\n_diffrn_reflns_av_R_equivalents 0.031\n");
  std::string temp;
  ASSERT_TRUE(
      merge_sources({folder_.file("sucrose.cif"), folder_.file("unimerge.cif")}, folder_.file("sucrose.cif"), temp));
  // Yes to both questions: the transmission question is asked once for its two lines.
  EXPECT_EQ(boxes_.count('Q'), 2u) << boxes_;
  const cif::Document merged = cif::read_string(temp);
  const cif::Block& first = merged.blocks.at(0);
  EXPECT_EQ(*first.find_value("_diffrn_reflns_av_R_equivalents"), "?");
  EXPECT_EQ(*first.find_value("_diffrn_reflns_limit_h_min"), "?");
  EXPECT_EQ(*first.find_value("_exptl_absorpt_correction_T_min"), "?");
  EXPECT_EQ(*first.find_value("_exptl_absorpt_correction_T_max"), "?");
  EXPECT_EQ(*first.find_value("_diffrn_reflns_number"), "1200");
  EXPECT_EQ(*merged.blocks.at(1).find_value("_diffrn_reflns_av_R_equivalents"), "0.031");
  EXPECT_NE(temp.find("\n_diffrn_reflns_av_R_equivalents   ?\n"), std::string::npos) << temp;  // "?" in column 35

  // With the project CIF as a secondary CIF nothing is asked and nothing replaced.
  boxes_.clear();
  ASSERT_TRUE(
      merge_sources({folder_.file("unimerge.cif"), folder_.file("sucrose.cif")}, folder_.file("sucrose.cif"), temp));
  EXPECT_TRUE(boxes_.empty()) << boxes_;
  EXPECT_EQ(*cif::read_string(temp).blocks.at(1).find_value("_diffrn_reflns_av_R_equivalents"), "0.0000");
}

TEST(CifMergeLines, AbsoluteConfigurationCodeInColumn38) {
  const std::string line = absolute_configuration_line("rmad");
  EXPECT_EQ(line.find("rmad"), 37u);
  EXPECT_EQ(line.rfind("_chemical_absolute_configuration", 0), 0u);
}

// The chosen code ends up once, in the primary block, whatever the merged CIFs held: the two values a
// current refinement CIF writes, the item in a secondary CIF only, an older CIF without it, and the
// forms a value may take (next line, text field). gemmi reads the result as valid CIF.
TEST(CifMergeLines, TheChosenAbsoluteConfigurationStandsOnceInThePrimaryBlock) {
  struct Case {
    const char* what;
    std::string temp;
  };
  const std::string secondary = "data_struct\n_exptl_crystal_colour colourless\n";
  const Case cases[] = {
      {"primary holds ?",
       "data_sucrose\n_cell_length_a 7.716\n_chemical_absolute_configuration ?\n_cell_length_b 8.66\n"},
      {"primary holds ad", "data_sucrose\n_chemical_absolute_configuration ad\n_cell_length_a 7.716\n" + secondary},
      {"secondary holds it",
       "data_sucrose\n_cell_length_a 7.716\ndata_struct\n_chemical_absolute_configuration   syn\n"},
      {"older CIF without it", "data_sucrose\n_cell_length_a 7.716\n" + secondary},
      {"value on the next line", "data_sucrose\n_chemical_absolute_configuration\n   ad\n_cell_length_a 7.716\n"},
      {"value as a text field", "data_sucrose\n_CHEMICAL_absolute_configuration\n;\nad\n;\n_cell_length_a 7.716\n"},
      {"both blocks",
       "data_sucrose\n_chemical_absolute_configuration ?\n_cell_length_a "
       "7.716\ndata_struct\n_chemical_absolute_configuration ad\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string temp = c.temp;
    set_absolute_configuration(temp, "rmad");
    std::size_t count = 0;
    for (std::size_t at = temp.find("_chemical_absolute_configuration"); at != std::string::npos;
         at = temp.find("_chemical_absolute_configuration", at + 1))
      ++count;
    EXPECT_EQ(count, 1u) << temp;
    const cif::Document doc = cif::read_string(temp);
    ASSERT_FALSE(doc.blocks.empty());
    const std::string* value = doc.blocks[0].find_value("_chemical_absolute_configuration");
    ASSERT_NE(value, nullptr) << temp;
    EXPECT_EQ(*value, "rmad");
    EXPECT_EQ(*doc.blocks[0].find_value("_cell_length_a"), "7.716") << temp;
  }
}

// A merged CIF that names its group by the Hall symbol alone (sucrose's published CIF as STRUCT.CIF) gets the
// model's Hermann-Mauguin symbol in its primary block, under the name the options choose; one that names it
// already, in any block, is left as it is.
TEST(CifMergeLines, TheSpaceGroupIsNamedByItsHermannMauguinSymbolToo) {
  struct Case {
    const char* what;
    std::string temp;
    bool new_names;
    const char* name;  // the item that names the symbol afterwards; null: nothing added
  } cases[] = {
      {"Hall alone, new names", "data_sucrose\n_cell_length_a 7.716\ndata_struct\n_space_group_name_Hall 'P 2yb'\n",
       true, "_space_group_name_H-M_alt"},
      {"Hall alone, old names", "data_sucrose\n_symmetry_space_group_name_Hall 'P 2yb'\n", false,
       "_symmetry_space_group_name_H-M"},
      {"an H-M symbol on the next line", "data_sucrose\n_space_group_name_H-M_alt\n 'P 21'\n", true, nullptr},
      {"an old H-M symbol in a later block",
       "data_sucrose\n_cell_length_a 7.716\ndata_shelx\n"
       "_symmetry_space_group_name_H-M 'P 21'\n",
       true, nullptr},
      {"an H-M symbol that is not known", "data_sucrose\n_space_group_name_H-M_alt ?\n_cell_length_a 7.716\n", false,
       "_space_group_name_H-M_alt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string temp = c.temp;
    add_space_group_name(temp, "P 1 21 1", c.new_names);
    const cif::Document doc = cif::read_string(temp);
    if (!c.name) {
      EXPECT_EQ(temp, c.temp);
      continue;
    }
    const std::string* value = doc.blocks.at(0).find_value(c.name);
    ASSERT_NE(value, nullptr) << temp;
    EXPECT_EQ(cif::as_string(*value), "P 1 21 1");
    EXPECT_EQ(temp.find(c.name), temp.rfind(c.name)) << temp;  // named once
    EXPECT_EQ(temp.rfind("data_sucrose\n", 0), 0u);
  }
  std::string temp = "data_x\n_space_group_name_Hall 'P 2yb'\n";
  add_space_group_name(temp, "unknown", true);
  EXPECT_EQ(temp, "data_x\n_space_group_name_Hall 'P 2yb'\n");
}

}  // namespace
}  // namespace orvex::cif_build
