// The DDL1 dictionary check: what a CIF read with a dictionary in force is told about its items.
#include "ciftbx/ciftbx.hpp"
#include "ciftbx/dictionary.hpp"
#include "orvex_test/temp_folder.hpp"
#include "orvex_test/test_data.hpp"

#include <gtest/gtest.h>

using namespace ciftbx;

namespace {

// ORVEX_TEST_DIR comes from the build. The expected version, count and limits in these tests are
// those of this file, so an edit to it has to be matched here.
const std::string kDictionary = std::string(ORVEX_TEST_DIR) + "/tests/data/mini_core.dic";

// Both texts must stand in the same message: a line number in one and the finding in another do
// not count.
bool any_contains(const std::vector<std::string>& lines, const std::string& a, const std::string& b) {
  for (const std::string& l : lines)
    if (l.find(a) != std::string::npos && l.find(b) != std::string::npos) return true;
  return false;
}

}  // namespace

TEST(Dictionary, ReadsDefinitions) {
  Dictionary d = Dictionary::load(kDictionary);
  EXPECT_EQ(d.name(), "mini_core.dic");
  EXPECT_EQ(d.version(), "2.3");
  EXPECT_EQ(d.size(), 8u);  // three lengths share one definition block
  // Asked for in capitals on purpose: the lookup ignores case.
  const Definition* b = d.find("_CELL_LENGTH_B");
  ASSERT_TRUE(b);
  EXPECT_EQ(b->type, "numb");
  EXPECT_TRUE(b->su_allowed);
  // A lower limit of 0 is a limit, different from none at all, which is what the maximum shows in
  // the next line.
  EXPECT_EQ(b->minimum, 0.0);
  EXPECT_FALSE(b->maximum);
  const Definition* t = d.find("_exptl_absorpt_correction_type");
  ASSERT_TRUE(t);
  EXPECT_EQ(t->enumeration, (std::vector<std::string>{"analytical", "multi-scan", "none"}));
  EXPECT_EQ(d.find("_symmetry_cell_setting")->list, "no");
  // The start of a defined name is not itself defined; the lookup takes whole names.
  EXPECT_FALSE(d.find("_cell_length"));
}

TEST(Dictionary, ChecksValues) {
  Dictionary d = Dictionary::load(kDictionary);
  // Dereferenced without a test, so these three names must stay in the test dictionary.
  const Definition& a = *d.find("_cell_length_a");
  const Definition& z = *d.find("_cell_formula_units_Z");
  const Definition& abs = *d.find("_exptl_absorpt_correction_type");
  struct Case {
    const Definition* def;
    const char* raw;
    const char* problem;  // empty: passes
  } cases[] = {
      {&a, "10.5(3)", ""},
      {&a, "?", ""},
      {&a, "abc", "not a number"},
      {&a, "'10.5'", "not a number"},
      {&a, "-1.0", "out of the range"},
      {&z, "4", ""},
      {&z, "4(1)", "s.u."},
      {&z, "0", "out of the range"},
      {&abs, "Multi-Scan", ""},
      {&abs, "gaussian", "not one of the values"},
      {&abs, ".", ""},
  };
  // Values go in as written in the CIF, which is why '10.5' in quotes fails as a number while a
  // bare 10.5(3) passes. For a failing value, the expected words must be in the first problem
  // returned.
  for (const Case& c : cases) {
    std::vector<std::string> p = Dictionary::check_value(*c.def, c.raw);
    if (std::string(c.problem).empty())
      EXPECT_TRUE(p.empty()) << c.raw;
    else
      EXPECT_TRUE(!p.empty() && p.front().find(c.problem) != std::string::npos) << c.raw;
  }
}

TEST(Dictionary, CheckOfTheInputCifThroughTheToolbox) {
  orvex_test::TempFolder tmp;
  const std::string cif = tmp.write("checked.cif",
                                    "data_c\n"
                                    "_cell_length_a 10.5(3)\n"                       // 2 passes
                                    "_cell_length_b abc\n"                           // 3 not a number
                                    "_cell_formula_units_Z 0\n"                      // 4 out of range
                                    "_exptl_absorpt_correction_type gaussian\n"      // 5 not enumerated
                                    "_unknown_item 1\n"                              // 6 not in the dictionary
                                    "loop_\n_symmetry_cell_setting\nmonoclinic\n");  // 7 looped
  CIFTBX_INIT();
  std::vector<std::string> told;
  toolbox().set_message_sink([&](std::string_view m) { told.emplace_back(m); });
  ASSERT_TRUE(INIT_(11, 12, 13, 14));
  ASSERT_TRUE(DICT_(kDictionary, "valid"));
  // Drops whatever loading the dictionary said, so the count below covers the opening of the CIF
  // alone.
  told.clear();
  ASSERT_TRUE(OCIF_(cif));
  EXPECT_FALSE(LSTOP_());  // findings are warnings
  EXPECT_EQ(told.size(), 5u);
  EXPECT_TRUE(any_contains(told, "line 3", "_cell_length_b is not a number"));
  EXPECT_TRUE(any_contains(told, "line 4", "out of the range"));
  EXPECT_TRUE(any_contains(told, "line 5", "not one of the values"));
  EXPECT_TRUE(any_contains(told, "line 6", "_unknown_item is not in the dictionary"));
  EXPECT_TRUE(any_contains(told, "line 7", "is looped"));

  // Reset: the same CIF opens without findings.
  EXPECT_TRUE(DICT_(" ", "reset"));
  EXPECT_FALSE(toolbox().dictionary_loaded());
  told.clear();
  // The file is unchanged, so the silence can only come from the dictionary being gone.
  ASSERT_TRUE(OCIF_(cif));
  EXPECT_TRUE(told.empty());
  // The sink holds a reference to told, which ends with this test, while the toolbox is used by
  // other tests too.
  toolbox().set_message_sink({});
}

TEST(Dictionary, NotLoadedWhenMissingOrNotADictionary) {
  orvex_test::TempFolder tmp;
  CIFTBX_INIT();
  EXPECT_FALSE(DICT_(tmp.file("cif_core.dic"), "valid"));
  EXPECT_FALSE(toolbox().dictionary_loaded());
  EXPECT_FALSE(LSTOP_());
  // The second way to fail: the file exists and reads as a CIF, yet it is refused as a dictionary.
  EXPECT_FALSE(
      DICT_(orvex_test::structure_file("sucrose", "cif").string(), "valid"));  // a CIF with data, but no definitions
  EXPECT_FALSE(toolbox().dictionary_loaded());
  // With message unit 0 nothing reaches the sink, but the finding is kept.
  EXPECT_FALSE(toolbox().messages().empty());
}
