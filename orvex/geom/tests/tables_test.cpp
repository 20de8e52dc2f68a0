// tables.lst from table-file records: pairs, lone last entries, page breaks, supplementary material and
// the squeezed angle entries.
#include "orvex/geom/tables.hpp"

#include <gtest/gtest.h>

namespace orvex::geom {
namespace {

// The search resumes one character after each hit, so overlapping matches count too: "aa" is found
// twice in "aaa".
int count(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

const std::string heading = std::string(8, '\n') + "     SUPPLEMENTARY TABLES for compound no.   1\n";

TEST(GeomTables, AnEmptyTableFileGivesTheHeadingOnly) {
  int page = 55;
  EXPECT_EQ(GEOM_PRNTAB("", {1, 0, 1}, page), heading);
  // The number has a field of three characters: 1 prints as two blanks and a 1, while 1000 does
  // not fit and gives asterisks.
  TableFormat many{1, 0, 1000};
  EXPECT_NE(GEOM_PRNTAB("", many, page).find("no. ***"), std::string::npos);
}

TEST(GeomTables, BondsComeInPairsAndALoneLastEntry) {
  const std::string b1 = " C(1) -  C(2)       1.524(2)", b2 = " C(2) -  C(3)       1.531(2)",
                    b3 = " C(3) -  O(1)       1.428(2)";
  int page = 55;
  const std::string out = GEOM_PRNTAB("Bonds   \n" + b1 + "\n" + b2 + "\n" + b3 + "\nEnd of table\n", {1, 0, 1}, page);
  // Two entries share a line, each padded to 36 characters behind a margin of five blanks; the odd
  // third entry stands alone, padded to 52.
  std::string first = b1, second = b2;
  first.resize(36, ' ');
  second.resize(36, ' ');
  EXPECT_NE(out.find("\n     " + first + second + "\n"), std::string::npos);
  std::string lone = b3;
  lone.resize(52, ' ');
  EXPECT_NE(out.find("\n     " + lone + "\n"), std::string::npos);
  EXPECT_NE(out.find("Complete listing of bond distances (Angstroms)"), std::string::npos);
}

TEST(GeomTables, PagesBreakAtThePageLengthWithoutRepeatingTheHeading) {
  std::string file = "Bonds   \n";
  for (int i = 0; i < 20; ++i) file += " C(1) -  C(2)       1.524(2)\n";
  file += "End of table\n";
  int page = 10;
  // Twenty entries make ten pair lines, so a page length of 10 has to break once within the table.
  const std::string out = GEOM_PRNTAB(file, {1, 0, 1}, page);
  // Heading counts 2; the 8th pair line reaches 10 and breaks the page.
  EXPECT_EQ(count(out, "\f\n"), 2);
  EXPECT_EQ(count(out, "Table 3"), 1);
  const auto second_page = out.find("\f\n", out.find("\f\n") + 1);
  // Up to the second form feed stand eight pair lines of two entries, 16 of the 20; the other two
  // lines follow it.
  EXPECT_EQ(count(out.substr(0, second_page), "1.524(2)"), 16);
  // Supplementary material: 99 lines a page, whatever the panel said.
  page = 10;
  const std::string supplementary = GEOM_PRNTAB(file, {0, 1, 1}, page);
  // `page` is passed by reference, and the supplementary format overwrites the caller's 10. Ten
  // pair lines then fit without a break.
  EXPECT_EQ(page, 99);
  EXPECT_EQ(count(supplementary, "\f\n"), 1);
}

TEST(GeomTables, AngleEntriesAreSqueezed) {
  const ContractedAngle c = GEOM_CONTRACTOR(" C(1)  - C(2)  - C(3)         109.5(3)     ");
  EXPECT_EQ(c.label, "C(1)-C(2)-C(3)            ");
  EXPECT_EQ(c.value, "109.5(3)  ");
  // Without a closing parenthesis every non-blank character of columns 31-40 counts, at most ten.
  std::string open(30, ' ');
  // Eleven characters from column 31 on: the last one, in column 41, is dropped.
  open += "12345678901";
  EXPECT_EQ(GEOM_CONTRACTOR(open).value, "1234567890");
}

TEST(GeomTables, AnUnknownSectionEndsTheTables) {
  int page = 55;
  // "Other" stops the reading, so the Angles section behind it gives no Table 4, while the bonds
  // already read keep their Table 3.
  const std::string out =
      GEOM_PRNTAB("Bonds   \n C(1) -  C(2) 1.5\nEnd of table\nOther\nAngles  \n x\nEnd of table\n", {1, 0, 1}, page);
  EXPECT_NE(out.find("Table 3"), std::string::npos);
  EXPECT_EQ(out.find("Table 4"), std::string::npos);
}

}  // namespace
}  // namespace orvex::geom
