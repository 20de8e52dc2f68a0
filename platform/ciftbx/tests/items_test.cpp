// CIF items scanned as CIF 1.1 reads them: values on their own lines, quoted or in text fields, loop packets,
// and a file with faults read past them. Each case is checked against gemmi's reading of the same text where
// the text is valid CIF.
#include "ciftbx/items.hpp"

#include <gtest/gtest.h>

#include <gemmi/cif.hpp>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Own copies of the strings, so the results can be compared after the scan is over.
struct Seen {
  std::string name, text;
  long line;
  // 0 for a single item, 1 for the first loop. Rows count from 0, and single items have row 0 as
  // well.
  int loop;
  std::size_t row;
};

std::vector<Seen> scanned(std::string_view cif) {
  std::vector<Seen> out;
  ciftbx::scan_items(cif, [&](const ciftbx::ItemValue& v) {
    // item_text turns the value as written into plain text, without quotes or semicolons; the true
    // returned below asks for the next value.
    out.push_back({std::string(v.name), ciftbx::item_text(v.raw), v.line, v.loop, v.row});
    return true;
  });
  return out;
}

TEST(CifItems, ValuesWhereverCifPutsThemAsGemmiReadsThem) {
  const std::string cif =
      "data_p21c\n"
      "_chemical_formula_sum\n"
      " 'C34 H24 Al F36 Ga O4' \n"
      "_exptl_crystal_colour   \"pale yellow\"  # a comment\n"
      "_exptl_crystal_description\n"
      ";\n"
      "block,\n"
      "cut from a needle\n"
      ";\n"
      "_exptl_crystal_size_max ?\n"
      "_cell_angle_beta 94.1300(10)\n"
      "loop_\n"
      " _diffrn_radiation_wavelength_id\n"
      " _diffrn_radiation_wavelength\n"
      " _diffrn_radiation_wavelength_wt\n"
      " a 1.54056 1.0\n"
      " b 1.54439 0.5\n"
      "_space_group_name_Hall '-P 2ybc'\n"
      "_publ_contact_author_name 'O'Brien, A.'\n";
  const auto items = scanned(cif);
  // A second, independent reading of the same text. The text field is absent from the names
  // compared below, because its expected text here has the lines joined by a blank.
  const gemmi::cif::Document doc = gemmi::cif::read_string(cif);
  const gemmi::cif::Block& block = doc.blocks.at(0);
  // Every single item as gemmi reads it.
  for (const char* name : {"_chemical_formula_sum", "_exptl_crystal_colour", "_cell_angle_beta",
                           "_space_group_name_Hall", "_publ_contact_author_name"}) {
    const auto it = std::find_if(items.begin(), items.end(), [&](const Seen& s) { return s.name == name; });
    // Must stop the test on failure, since the next line dereferences the iterator.
    ASSERT_NE(it, items.end()) << name;
    EXPECT_EQ(it->text, gemmi::cif::as_string(*block.find_value(name))) << name;
  }
  struct Row {
    std::string name, text;
    long line;
    int loop;
    std::size_t row;
  };
  const Row expected[] = {
      {"_chemical_formula_sum", "C34 H24 Al F36 Ga O4", 3, 0, 0},
      {"_exptl_crystal_colour", "pale yellow", 4, 0, 0},
      {"_exptl_crystal_description", "block, cut from a needle", 6, 0, 0},  // lines joined by a blank
      {"_exptl_crystal_size_max", "", 10, 0, 0},                            // "?" is not known
      {"_cell_angle_beta", "94.1300(10)", 11, 0, 0},
      {"_diffrn_radiation_wavelength_id", "a", 16, 1, 0},
      {"_diffrn_radiation_wavelength", "1.54056", 16, 1, 0},
      {"_diffrn_radiation_wavelength_wt", "1.0", 16, 1, 0},
      {"_diffrn_radiation_wavelength_id", "b", 17, 1, 1},
      {"_diffrn_radiation_wavelength", "1.54439", 17, 1, 1},
      {"_diffrn_radiation_wavelength_wt", "0.5", 17, 1, 1},
      {"_space_group_name_Hall", "-P 2ybc", 18, 0, 0},
      {"_publ_contact_author_name", "O'Brien, A.", 19, 0, 0},  // a quote inside a word does not close
  };
  // Equal sizes are required before the loop below may index expected by the position in items.
  ASSERT_EQ(items.size(), std::size(expected));
  for (std::size_t k = 0; k < items.size(); ++k) {
    SCOPED_TRACE(expected[k].name);
    EXPECT_EQ(items[k].name, expected[k].name);
    EXPECT_EQ(items[k].text, expected[k].text);
    EXPECT_EQ(items[k].line, expected[k].line);
    EXPECT_EQ(items[k].loop, expected[k].loop);
    EXPECT_EQ(items[k].row, expected[k].row);
  }
}

// What a text editor or a careless program leaves: the scan goes past each fault and gives what stands.
TEST(CifItems, FaultsAreReadPastAsFarAsTheyAllow) {
  // The values list names and texts in the order the scan should give them; whatever the fault
  // swallows is simply absent. In the short packet, 1 2 3 under two names, the 3 still comes out
  // as a second _x, and _y gets nothing for that row.
  struct Case {
    const char* what;
    std::string cif;
    std::vector<std::pair<std::string, std::string>> values;
  } cases[] = {
      {"a name without its value", "_a\n_b 2\n", {{"_b", "2"}}},
      {"a quote that the line ends", "_a 'open\n_b 2\n", {{"_a", "open"}, {"_b", "2"}}},
      {"a text field never closed", "_a\n;one\ntwo\n", {{"_a", "one two"}}},
      {"a short last packet", "loop_ _x _y 1 2 3\n_z 4\n", {{"_x", "1"}, {"_y", "2"}, {"_x", "3"}, {"_z", "4"}}},
      {"values with no name", "data_a\n5 6\n_b 7\n", {{"_b", "7"}}},
      {"a semicolon not at a line's start", "_a ;x\n", {{"_a", ";x"}}},
      {"a new block ends a loop", "loop_ _x 1\ndata_b\n2\n_y 3\n", {{"_x", "1"}, {"_y", "3"}}},
      {"an empty file", "", {}},
      {"a name at the end", "_a", {}},
      {"a null quoted is text", "_a '?'\n_b .\n", {{"_a", "?"}, {"_b", ""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto items = scanned(c.cif);
    // A value too many or too few ends the test here, before c.values is indexed out of its range.
    ASSERT_EQ(items.size(), c.values.size());
    for (std::size_t k = 0; k < items.size(); ++k) {
      EXPECT_EQ(items[k].name, c.values[k].first);
      EXPECT_EQ(items[k].text, c.values[k].second);
    }
  }
}

// The callback's return value steers the scan: true goes on, false ends it.
TEST(CifItems, TheScanStopsWhenToldSo) {
  int seen = 0;
  ciftbx::scan_items("_a 1\n_b 2\n_c 3\n", [&](const ciftbx::ItemValue& v) {
    ++seen;
    // False for _b, after it has been counted: _a and _b make 2, and _c is not delivered.
    return v.name != "_b";
  });
  EXPECT_EQ(seen, 2);
}

}  // namespace
