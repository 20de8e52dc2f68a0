// The space-group table, symbol lookup, group descriptions and the model's symmetry. Reference
// values: International Tables Vol. A (numbers, general positions, Wyckoff multiplicities) and
// the Hall symbols of the published CIFs in the shared test data.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "orvex/model/element_table.hpp"
#include "orvex/model/shelx_reader.hpp"
#include "orvex/model/spacegroups.hpp"
#include "orvex/model/structure_model.hpp"
#include "orvex_test/message_boxes.hpp"
#include "orvex_test/temp_folder.hpp"
#include "orvex_test/test_data.hpp"
#include "symkit/gsp.hpp"
#include "symkit/triplet.hpp"

namespace {

namespace fs = std::filesystem;

// SPACEGROUP_TABLE from the repository's data folder, loaded once.
const orvex::SpaceGroupTable& table() {
  static const bool loaded = [] {
    return orvex::load_sginfo(orvex_test::data_file("sginfo.dat"), orvex::SPACEGROUP_TABLE) == orvex::SginfoStatus::ok;
  }();
  EXPECT_TRUE(loaded);
  return orvex::SPACEGROUP_TABLE;
}

// One fixed-column line of the table file: widths 4, 8, 8, 11, 9, 11, 17 and 3, 71 characters in
// all. The name goes into both symbol columns. The widths pad but do not cut, so a name over 11
// characters or a Hall symbol over 17 would push the later columns out of place.
std::string entry_line(int number, const std::string& name, const std::string& hall, int order) {
  char buf[100];
  std::snprintf(buf, sizeof buf, "%4d%-8s%-8s%-11s%9s%-11s%-17s%3d", number, "", "", name.c_str(), "", name.c_str(),
                hall.c_str(), order);
  return buf;
}

TEST(Sginfo, TheInstalledTable) {
  const orvex::SpaceGroupTable& t = table();
  EXPECT_EQ(t.count(), 559);  // every setting of gemmi 0.5.7's table
  EXPECT_LE(t.count(), orvex::SPACEGROUP_TABLE_CAPACITY);
  const orvex::SpaceGroupEntry& first = t.entries.front();
  EXPECT_EQ(first.number, 1);
  EXPECT_EQ(first.symbol, "P1");
  EXPECT_EQ(first.hall, "P 1");
  EXPECT_EQ(first.entry_integer, 1);
  // Every number of International Tables is there.
  std::vector<bool> seen(231, false);
  for (const orvex::SpaceGroupEntry& e : t.entries) {
    // The two range checks must be ASSERTs, as the number is used as an index right after them.
    ASSERT_GE(e.number, 1);
    ASSERT_LE(e.number, 230);
    seen[static_cast<size_t>(e.number)] = true;
  }
  for (int n = 1; n <= 230; ++n) EXPECT_TRUE(seen[static_cast<size_t>(n)]) << n;
}

TEST(Sginfo, ReadingTheFile) {
  // Comments, empty lines and lines of blanks are skipped without becoming entries, so two entries
  // are left from this text.
  std::string body = "# a comment\n\n" + entry_line(14, "P21/c", "-P 2ybc", 4) + "\r\n   \n" +
                     entry_line(19, "P212121", "P 2ac 2ab", 4);  // CRLF and no final newline
  const orvex_test::TempFolder dir;
  orvex::SpaceGroupTable t;
  ASSERT_EQ(orvex::load_sginfo(dir.write("sginfo.dat", body), t), orvex::SginfoStatus::ok);
  ASSERT_EQ(t.count(), 2);
  EXPECT_EQ(t.entries[0].number, 14);
  EXPECT_EQ(t.entries[0].hall, "-P 2ybc");
  EXPECT_EQ(t.entries[1].symbol, "P212121");
  EXPECT_EQ(t.entries[1].entry_integer, 4);

  std::string many;
  // The remainder keeps the group numbers within 1 to 230 while the file grows to 705 lines.
  // Reading stops adding at 700 entries and still reports ok, so an overlong file is cut without
  // an error.
  for (int k = 0; k < 705; ++k) many += entry_line(1 + k % 230, "P1", "P 1", 1) + "\n";
  ASSERT_EQ(orvex::load_sginfo(dir.write("big.dat", many), t), orvex::SginfoStatus::ok);
  EXPECT_EQ(t.count(), 700);

  // The second line gets "  1x" in place of its four-character number; substr(4) drops the
  // original number so that the columns behind it stay aligned.
  const fs::path bad = dir.write(
      "bad.dat", entry_line(14, "P21/c", "-P 2ybc", 4) + "\n" + "  1x" + entry_line(1, "P1", "P 1", 1).substr(4));
  long line = 0;
  EXPECT_EQ(orvex::load_sginfo(bad, t, &line), orvex::SginfoStatus::bad_line);
  EXPECT_EQ(line, 2);
  // A bad line empties the table, including the good entry read before it and the 700 from the
  // previous load. A caller never sees a half-read file.
  EXPECT_EQ(t.count(), 0);
  EXPECT_EQ(orvex::load_sginfo("/nonexistent/sginfo.dat", t, &line), orvex::SginfoStatus::cannot_open);
}

struct LookupCase {
  const char* request;
  int number;
  const char* symbol;  // as SYMMPOS returns it
  int entry_integer;   // general positions per cell (ITA)
  const char* tail;    // setting code
};

// Requests may differ from the table in case, blanks, brackets around a screw axis and the mark
// before a setting suffix. The number of general positions counts the centring: R-3 has 18 on
// hexagonal axes (6 operations times 3 lattice points) but 6 on rhombohedral ones.
TEST(Symmpos, Lookups) {
  table();
  const LookupCase cases[] = {
      {"P 21/c", 14, "P21/c", 4, "b1"},
      {"p21/c", 14, "P21/c", 4, "b1"},
      {"P2(1)/c", 14, "P21/c", 4, "b1"},
      {"P 1 21/c 1", 14, "P21/c", 4, "b1"},  // the second symbol, as GS_SUB1 returns it
      {"P21/n", 14, "P21/n", 4, "b2"},
      {"P 21 21 21", 19, "P212121", 4, ""},
      {"PNMA", 62, "Pnma", 8, ""},
      {"C 2/c", 15, "C2/c", 8, "b1"},
      {"C 1 2/c 1", 15, "C2/c", 8, "b1"},
      {"Cmce", 64, "Cmca", 16, ""},  // the "e" symbol as the alternative name
      {"Fm-3m", 225, "Fm-3m", 192, ""},
      {"F d -3 m", 227, "Fd-3m", 192, "2"},  // without suffix: origin choice 2
      {"Fd-3m:1", 227, "Fd-3m:1", 192, "1"},
      {"Fd-3m;1", 227, "Fd-3m:1", 192, "1"},
      {"R -3", 148, "R-3", 18, "H"},  // hexagonal axes
      {"R-3:R", 148, "R-3:r", 6, "R"},
      {"H3", 146, "R3", 9, "H"},
      {"P 63/m m c", 194, "P63/mmc", 24, ""},
      {"I a -3 d", 230, "Ia-3d", 96, ""},
      {"P 21212(a)", 18, "P21212a", 4, ""},  // a setting of gemmi's with brackets in its name
  };
  for (const LookupCase& c : cases) {
    SCOPED_TRACE(c.request);
    // A fresh copy, because the lookup overwrites its argument with the symbol of the table.
    std::string symbol = c.request;
    orvex::SpaceGroupMatch m = orvex::SYMMPOS(symbol);
    EXPECT_EQ(m.number, c.number);
    EXPECT_EQ(symbol, c.symbol);
    EXPECT_EQ(m.symbol, c.symbol);
    EXPECT_EQ(m.entry_integer, c.entry_integer);
    EXPECT_EQ(m.setting_code1_tail, c.tail);
  }
  std::string p21c = "P 21/c";
  orvex::SpaceGroupMatch m = orvex::SYMMPOS(p21c);
  EXPECT_EQ(m.number, 14);
  EXPECT_EQ(m.hall, "-P 2ybc");
  EXPECT_EQ(m.second_symbol, "P 1 21/c 1");
}

// A failed lookup gives number 0 and blanks the caller's string, so a caller who still needs the
// request must keep a copy. The match retains its first 10 characters: "P 21/c 1 1 1 1 1" leaves
// "P 21/c 1 1".
TEST(Symmpos, UnknownSymbols) {
  table();
  for (const char* request : {"X 99", "", "P 21/q", "P 21/c 1 1 1 1 1"}) {
    SCOPED_TRACE(request);
    std::string symbol = request;
    orvex::SpaceGroupMatch m = orvex::SYMMPOS(symbol);
    EXPECT_EQ(m.number, 0);
    EXPECT_EQ(m.entry_integer, 0);
    EXPECT_EQ(symbol, "");
    EXPECT_EQ(m.hall, "");
    EXPECT_EQ(m.second_symbol, std::string(request).substr(0, 10));
  }
}

// Every entry is found by its own name, and its blank-separated symbol leads to the same group.
TEST(Symmpos, EveryEntryIsFoundByItsNames) {
  const orvex::SpaceGroupTable& t = table();
  for (int k = 0; k < t.count(); ++k) {
    const orvex::SpaceGroupEntry& e = t.entries[static_cast<size_t>(k)];
    SCOPED_TRACE(e.symbol);
    // An equals sign separates a name from its alternative. Without one, find returns npos and
    // substr takes the whole symbol.
    std::string name = e.symbol.substr(0, e.symbol.find('='));
    // The entry's own names must lead to exactly this index, that is, to the same setting. For the
    // blank-separated symbol further down the group number is enough.
    EXPECT_EQ(orvex::find_spacegroup_symbol(name, t).index, k);
    if (e.symbol.find('=') != std::string::npos) {
      EXPECT_EQ(orvex::find_spacegroup_symbol(e.symbol.substr(e.symbol.find('=') + 1), t).index, k);
    }
    orvex::SpaceGroupMatch second = orvex::find_spacegroup_symbol(e.second_symbol, t);
    EXPECT_EQ(second.number, e.number);
  }
}

struct ClassCase {
  int number;
  const char* system;
  const char* laue;
  const char* point_group;
};

// The samples include the last group of the tetragonal, trigonal, hexagonal and cubic ranges (142,
// 167, 194, 230), where an error by one would show. Trigonal groups also need the direction of
// their mirrors or axes: 150 belongs to -3m1 but 157 to -31m.
TEST(CrystalClass, ByNumber) {
  const ClassCase cases[] = {
      {1, "Triclinic", "-1", "1"},          {2, "Triclinic", "-1", "-1"},          {4, "Monoclinic", "2/m", "2"},
      {9, "Monoclinic", "2/m", "m"},        {14, "Monoclinic", "2/m", "2/m"},      {19, "Orthorhombic", "mmm", "222"},
      {33, "Orthorhombic", "mmm", "mm2"},   {62, "Orthorhombic", "mmm", "mmm"},    {81, "Tetragonal", "4/m", "-4"},
      {122, "Tetragonal", "4/mmm", "-42m"}, {142, "Tetragonal", "4/mmm", "4/mmm"}, {148, "Trigonal", "-3", "-3"},
      {150, "Trigonal", "-3m1", "321"},     {157, "Trigonal", "-31m", "31m"},      {163, "Trigonal", "-31m", "-31m"},
      {167, "Trigonal", "-3m1", "-3m1"},    {174, "Hexagonal", "6/m", "-6"},       {176, "Hexagonal", "6/m", "6/m"},
      {187, "Hexagonal", "6/mmm", "-6m2"},  {194, "Hexagonal", "6/mmm", "6/mmm"},  {198, "Cubic", "m-3", "23"},
      {206, "Cubic", "m-3", "m-3"},         {213, "Cubic", "m-3m", "432"},         {220, "Cubic", "m-3m", "-43m"},
      {230, "Cubic", "m-3m", "m-3m"},
  };
  for (const ClassCase& c : cases) {
    SCOPED_TRACE(c.number);
    std::string system, laue, pg;
    orvex::crystal_class_of(c.number, system, laue, pg);
    EXPECT_EQ(system, c.system);
    EXPECT_EQ(laue, c.laue);
    EXPECT_EQ(pg, c.point_group);
  }
}

TEST(Getsginfo, P21c) {
  table();
  std::string symbol = "P 21/c";
  orvex::SpaceGroupInfo info;
  orvex::GETSGINFO(symbol, info, true);
  EXPECT_EQ(symbol, "P21/c");
  EXPECT_EQ(info.number(), 14);
  EXPECT_EQ(info.match.hall, "-P 2ybc");
  // A positive LATT stands for the inversion and one SYMM card for the screw axis. With the
  // identity that makes 2 times 2, the 4 operators expected on the next line.
  EXPECT_EQ(info.shelx_cards, (std::vector<std::string>{"LATT   1", "SYMM  -X,1/2+Y,1/2-Z"}));
  EXPECT_EQ(info.operators.size(), 4u);
  EXPECT_EQ(info.crystal_system, "Monoclinic");
  EXPECT_EQ(info.laue_class, "2/m");
  EXPECT_EQ(info.point_group, "2/m");
  EXPECT_EQ(info.lattice, 'P');
  EXPECT_EQ(info.centricity, 'C');
  EXPECT_EQ(info.centring, (std::vector<std::array<double, 3>>{{0, 0, 0}}));
  // ITA: 2a-2d, the inversion centres, each of multiplicity 2 of the 4 general positions.
  ASSERT_EQ(info.special_positions.size(), 4u);
  // A fixed-column line of 56 characters: the coordinates in 34, the multiplicity right-aligned in
  // 5, 10 blanks, and the site symmetry left-aligned in 7. Code that cuts these lines by column
  // depends on the widths.
  const std::string& first = info.special_positions[0];
  EXPECT_EQ(first.size(), 56u);
  EXPECT_EQ(first.substr(0, 34), "0,0,0" + std::string(29, ' '));
  EXPECT_EQ(first.substr(34, 5), "    2");
  EXPECT_EQ(first.substr(39, 10), std::string(10, ' '));
  EXPECT_EQ(first.substr(49, 7), "-1     ");
}

TEST(Getsginfo, SpecialPositionLinesInLowerCase) {
  table();
  std::string symbol = "Fm-3m";
  orvex::SpaceGroupInfo info;
  orvex::GETSGINFO(symbol, info, true);
  ASSERT_EQ(info.number(), 225);
  ASSERT_EQ(info.special_positions.size(), 11u);  // ITA: 4a ... 96k
  EXPECT_EQ(info.special_positions[0].substr(34, 5), "    4");
  EXPECT_EQ(info.special_positions[0].substr(49, 7), "m-3m   ");
  EXPECT_EQ(info.centring.size(), 4u);
  // The operators include the inversion but not the centring: 48 times the 4 centring vectors
  // gives the 192 general positions of the group.
  EXPECT_EQ(info.operators.size(), 48u);
  std::string again = "Fm-3m";
  // The same info object is used again with the flag off. The 11 lines from the first call must
  // disappear and not linger beside the new result.
  orvex::GETSGINFO(again, info, false);
  EXPECT_TRUE(info.special_positions.empty());
}

// Two ways to end with number 0: a symbol the table does not have, and a symbol it has but whose
// Hall symbol cannot be turned into a group. The second one is announced in a message box.
TEST(Getsginfo, UnknownSymbolAndRejectedHall) {
  table();
  std::string symbol = "Q 42";
  orvex::SpaceGroupInfo info;
  orvex::GETSGINFO(symbol, info, true);
  EXPECT_EQ(info.number(), 0);
  EXPECT_TRUE(info.shelx_cards.empty());
  EXPECT_EQ(info.crystal_system, "");

  // The global table is replaced for this part. It has to be put back by hand, because table()
  // loads the file just once per run and later tests would go on with the single broken entry.
  orvex::SpaceGroupTable saved = orvex::SPACEGROUP_TABLE;
  const orvex_test::TempFolder dir;
  ASSERT_EQ(orvex::load_sginfo(dir.write("sginfo.dat", entry_line(14, "P21/c", "-P 2ybq", 4) + "\n"),
                               orvex::SPACEGROUP_TABLE),
            orvex::SginfoStatus::ok);
  const orvex_test::MessageBoxes boxes;
  symbol = "P21/c";
  orvex::GETSGINFO(symbol, info, true);
  // Restored before the results are checked, as nothing below needs the broken table.
  orvex::SPACEGROUP_TABLE = saved;
  EXPECT_EQ(info.number(), 0);
  EXPECT_EQ(boxes.texts(), (std::vector<std::string>{"Serious problem in GETSPEC"}));
}

TEST(Getsginfo, Wrappers) {
  table();
  std::string symbol = "P 21/c";
  std::vector<std::string> cards;
  EXPECT_EQ(orvex::GETSPGRPOSNS(symbol, cards), 14);
  EXPECT_EQ(cards, (std::vector<std::string>{"LATT   1", "SYMM  -X,1/2+Y,1/2-Z"}));
  symbol = "nonsense";
  EXPECT_EQ(orvex::GETSPGRPOSNS(symbol, cards), 0);
  // The cards of the successful call before are cleared, so an unknown symbol cannot be taken for
  // the previous group.
  EXPECT_TRUE(cards.empty());

  symbol = "F m -3 m";
  int points = 0;
  EXPECT_EQ(orvex::GETSPGRMATRICES(symbol, points), 225);
  EXPECT_EQ(points, 4);
  // The group stays current for the callers that read its matrices next.
  EXPECT_EQ(symkit::GSPNSYM(), 48);
  EXPECT_EQ(symkit::GSPNLATT(), 4);
  symbol = "R 3";
  EXPECT_EQ(orvex::GETSPGRMATRICES(symbol, points), 146);
  // Without a suffix the symbol means the setting on hexagonal axes, which has three lattice
  // points; on rhombohedral axes it would be one.
  EXPECT_EQ(points, 3);
}

// The result depends on the group and not on how it was written: case, outer blanks and the choice
// of generators all disappear. Text that gives no group empties the output, which still held the
// symbol from the call before.
TEST(GsSub2, NormalisesToTheTableForm) {
  table();
  std::string out;
  orvex::GS_SUB2("-P 2ybc", out);
  EXPECT_EQ(out, "-P 2ybc");
  orvex::GS_SUB2("  -p 2YBC ", out);
  EXPECT_EQ(out, "-P 2ybc");
  // The same group from other generators: the screw axis and the inversion at the origin.
  orvex::GS_SUB2("P 2ybc -1", out);
  EXPECT_EQ(out, "-P 2ybc");
  orvex::GS_SUB2("garbage", out);
  EXPECT_EQ(out, "");
}

// Puts the operators of SHELX cards into STRUCTURE_MODEL as the instruction-file reader does.
void set_model(const std::vector<std::string>& cards) {
  orvex::StructureModel& m = orvex::STRUCTURE_MODEL;
  m.reset();
  // Cutting the four letters leaves the number with its blanks and sign, which stoi accepts. The
  // sign then gives the centre of symmetry and the absolute value the lattice type.
  int latt = std::stoi(cards.at(0).substr(4));
  m.acentric = latt > 0 ? 0 : 1;
  // Indexed by the lattice type, 1 to 7 for P, I, R, F, A, B and C; the empty entry at 0 keeps the
  // numbers and the indices the same. The R vectors are those of the obverse setting on hexagonal
  // axes.
  static const std::vector<std::vector<std::array<double, 3>>> centring{
      {},
      {{0, 0, 0}},
      {{0, 0, 0}, {0.5, 0.5, 0.5}},
      {{0, 0, 0}, {1. / 3, 2. / 3, 2. / 3}, {2. / 3, 1. / 3, 1. / 3}},
      {{0, 0, 0}, {0, 0.5, 0.5}, {0.5, 0, 0.5}, {0.5, 0.5, 0}},
      {{0, 0, 0}, {0, 0.5, 0.5}},
      {{0, 0, 0}, {0.5, 0, 0.5}},
      {{0, 0, 0}, {0.5, 0.5, 0}}};
  const auto& lattice = centring.at(static_cast<size_t>(std::abs(latt)));
  m.lattice_point_count = static_cast<int>(lattice.size());
  for (size_t k = 0; k < lattice.size(); ++k) m.lattice_translations[k] = lattice[k];
  // Slot 0 is the identity, which has no card. The SYMM operators follow from slot 1.
  m.operator_count = 1;
  for (size_t k = 1; k < cards.size(); ++k) {
    xtalmath::RealSymOp op;
    // ASSERT needs a function that returns void, and it leaves this function alone: after a card
    // that does not parse, the calling test goes on with the operators stored so far.
    ASSERT_TRUE(symkit::parse_triplet(cards[k].substr(6), op)) << cards[k];
    m.operators[static_cast<size_t>(m.operator_count++)] = op;
  }
}

// The acceptance check of the whole chain: the SHELX cards of every tabulated setting, read
// back as a model, identify the setting again.
TEST(ModelSymmetry, EverySettingIsIdentifiedFromItsCards) {
  const orvex::SpaceGroupTable& t = table();
  for (const orvex::SpaceGroupEntry& e : t.entries) {
    SCOPED_TRACE(e.symbol);
    std::string symbol = e.symbol.substr(0, e.symbol.find('='));
    std::vector<std::string> cards;
    ASSERT_EQ(orvex::GETSPGRPOSNS(symbol, cards), e.number);
    set_model(cards);
    std::string hall, hm;
    int number = 0;
    orvex::identify_model_symmetry(hall, hm, number);
    EXPECT_EQ(hall, e.hall);
    EXPECT_EQ(number, e.number);
  }
  orvex::STRUCTURE_MODEL.reset();
}

// The same through the instruction-file reader: the cards written into a .ins, the model loaded
// from it, the setting identified.
TEST(ModelSymmetry, CardsReadBackThroughTheInstructionFile) {
  const orvex::SpaceGroupTable& t = table();
  // The reader needs the element table for the SFAC card of the files written below.
  orvex::READPROPERTIESFILE(orvex_test::data_dir().string());
  const orvex_test::MessageBoxes boxes;
  const orvex_test::TempFolder dir;
  int checked = 0;
  for (const orvex::SpaceGroupEntry& e : t.entries) {
    SCOPED_TRACE(e.symbol);
    std::string symbol = e.symbol.substr(0, e.symbol.find('='));
    std::vector<std::string> cards;
    ASSERT_EQ(orvex::GETSPGRPOSNS(symbol, cards), e.number);
    // The same cell serves every setting, even the cubic ones whose axes it does not fit. The
    // identification has to rest on the operators and the lattice, not on the cell.
    std::string ins = "TITL test\nCELL 0.71073 10 11 12 90 100 90\nZERR 4 0.001 0.001 0.001 0 0.01 0\n";
    for (const std::string& card : cards) ins += card + "\n";
    // The 11.0 of the atom is an occupancy of 1 held fixed, by the SHELX rule of adding 10 to a
    // fixed value.
    ins += "SFAC C\nUNIT 4\nC1 1 0.1 0.2 0.3 11.0 0.05\nHKLF 4\nEND\n";
    int mode = 1;
    orvex::load_shelx_model(mode, orvex::ShelxFiles{dir.write("test.ins", ins), {}, {}});
    ASSERT_EQ(orvex::STRUCTURE_MODEL.reader_error, 0);
    std::string hall, hm;
    int number = 0;
    orvex::identify_model_symmetry(hall, hm, number);
    EXPECT_EQ(hall, e.hall);
    EXPECT_EQ(number, e.number);
    ++checked;
  }
  EXPECT_EQ(checked, t.count());
  EXPECT_TRUE(boxes.empty()) << boxes;
  orvex::STRUCTURE_MODEL.reset();
}

// The published structures: the Hall symbols of their CIFs.
TEST(ModelSymmetry, PublishedStructures) {
  table();
  struct Case {
    const char* name;
    const char* hall;
    int number;
    const char* symbol;
  };
  const Case cases[] = {
      {"alert", "-P 1", 2, "P -1"}, {"p21c", "-P 2ybc", 14, "P 1 21/c 1"}, {"sucrose", "P 2yb", 4, "P 1 21 1"}};
  orvex::READPROPERTIESFILE(orvex_test::data_dir().string());
  const orvex_test::MessageBoxes quiet;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path res = orvex_test::structure_file(c.name, "res");
    // Missing data ends the whole test as skipped, not just this structure.
    if (!fs::exists(res)) GTEST_SKIP() << "shared test data not present: " << res;
    int mode = 1;
    // The .res file is passed in the place of the instruction file, since mode 1 reads that one.
    orvex::load_shelx_model(mode, orvex::ShelxFiles{res, {}, {}});
    ASSERT_EQ(orvex::STRUCTURE_MODEL.reader_error, 0);
    std::string hall, hm;
    int number = 0;
    orvex::identify_model_symmetry(hall, hm, number);
    EXPECT_EQ(hall, c.hall);
    EXPECT_EQ(number, c.number);
    EXPECT_EQ(hm, c.symbol);
    // The full symbol found from the operators must itself be a valid request. It is copied
    // because the lookup rewrites its argument.
    std::string lookup = hm;
    EXPECT_EQ(orvex::SYMMPOS(lookup).number, c.number);
  }
  orvex::STRUCTURE_MODEL.reset();
}

TEST(ModelSymmetry, NothingFoundStaysUnknown) {
  table();
  orvex::StructureModel& m = orvex::STRUCTURE_MODEL;
  m.reset();
  m.acentric = 1;
  m.operator_count = 2;
  // A twofold axis along b, but at x = 1/8: the point (1/8, y, 0) maps onto itself. The group type
  // is an ordinary one, so this checks that a shifted origin is not silently accepted as a
  // tabulated setting.
  m.operators[1] =
      xtalmath::RealSymOp::from_rows({{{-1, 0, 0, 0.25}, {0, 1, 0, 0}, {0, 0, -1, 0}}});  // an origin no setting has
  std::string hall, hm;
  // Starts at -1 so that the 0 expected below must have been written by the call.
  int number = -1;
  orvex::identify_model_symmetry(hall, hm, number);
  EXPECT_EQ(hall, "unknown");
  EXPECT_EQ(hm, "unknown");
  EXPECT_EQ(number, 0);
  m.reset();
}

}  // namespace
