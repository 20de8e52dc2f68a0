// Numbers no crystal has, and reflection files cut short: %data refuses them with a message that names
// what is wrong (and where), ends the job in error and leaves the structure file as it was.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "job_helpers.hpp"
#include "orvex_test/temp_folder.hpp"
#include "wkob92/data.hpp"
#include "wkob92/job.hpp"
#include "wkob92/mapgeom.hpp"

namespace {

struct Outcome {
  int status = 0;
  std::string listing;
  std::string fault;
  std::vector<std::string> notes;  // what the closing message adds
};

Outcome run_data(const std::string& commands, const orvex_test::TempFolder& tmp) {
  std::istringstream in(commands);
  std::ostringstream listing;
  wkob92::Run run(in, listing, tmp.path());
  run.set_input_name("kob92.ins");
  run.form_dat = orvex_test::data_file("form.dat");
  run.install(wkob92::cmd_data, wkob92::DATAKOB);
  const int status = run.KOB92();
  return {status, listing.str(), run.first_fault(), run.closing_notes()};
}

// The lines of a listing with a field too narrow for its number ("*****"); the page rules of 120
// asterisks are no such field.
std::string overflowed_fields(const std::string& listing) {
  std::istringstream in(listing);
  std::string found;
  for (std::string line; std::getline(in, line);)
    if (line.find("*****") != std::string::npos && line.find_first_not_of(" *") != std::string::npos)
      found += line + '\n';
  return found;
}

constexpr const char* good_data = "%data\ncell 5 6 7 90 100 90\nspac p 21/c\ncont c 8 o 4\n%end\n";

TEST(DataRefusals, ImpossibleCellsAndContentsAreRefusedAndChangeNothing) {
  struct Case {
    const char* directive;
    std::string message;  // the reason in the listing, after " *** error ***  "
    bool placed = false;  // the words name the file and the line themselves
  };
  // A cell is refused in the words of every reader of a cell, which name the file and the line themselves.
  const std::string cell_at = "the cell directive of kob92.ins (line 2) gives ";
  const std::string no_cell = cell_at + "no cell (";
  const Case cases[] = {
      {"cell 7.7 -8.6 10.8 90 200 90", no_cell + "a cell edge of 0 or less: b = -8.6)", true},
      {"cell 7.7 8.6 10.8 90 200 90", no_cell + "a cell angle outside 0 to 180 degrees: beta = 200)", true},
      {"cell 7.7 8.6 10.8 90 180 90", no_cell + "a cell angle outside 0 to 180 degrees: beta = 180)", true},
      {"cell 0 0 0 0 0 0", no_cell + "a cell edge of 0 or less: a = 0)", true},
      {"cell 7.67 860614 0.812 90 90 90", no_cell + "a cell edge of 10000 A or more: b = 860614)", true},
      // Beyond what this program phases, though a crystal's cell.
      {"cell 1000.1 10 10 90 90 90",
       cell_at + "the cell edge a =    1000.100 A: this program phases cells with edges "
                 "up to 1000 A",
       true},
      // All three angles as cosines, or all in degrees: -90 typed for an angle is no angle, an alpha of 0 typed
      // for 90 leaves the card in degrees, and a cosine among degrees is a slip.
      {"cell 5 5 5 -90 90 90", no_cell + "a cell angle outside 0 to 180 degrees: alpha = -90)", true},
      {"cell 7.716 8.6638 10.8118 0 102.98 90", no_cell + "a cell angle outside 0 to 180 degrees: alpha = 0)", true},
      {"cell 10 10 10 0.5 90 90", no_cell + "a cell angle given as a cosine, not in degrees: alpha = 0.5)", true},
      {"cell 5 5 5 0.9 0.9 -0.9", no_cell + "cell angles that close no cell: alpha = 0.9, beta = 0.9, gamma = -0.9)",
       true},
      // Angles that close no volume: 1 - cos²a - cos²b - cos²g + 2 cos a cos b cos g <= 0.
      {"cell 5 5 5 60 60 150", no_cell + "cell angles that close no cell: alpha = 60, beta = 60, gamma = 150)", true},
      {"cell 5 5 5 120 120 120", no_cell + "cell angles that close no cell: alpha = 120, beta = 120, gamma = 120)",
       true},
      {"cont c -5 o 4", "number of c atoms in the cell =      -5 is impossible: a count cannot be negative"},
      {"cont c 0 o 0", "the cell content holds no atoms"},
      {"cont c 2400000 o 4",
       "number of c atoms in the cell =    2400000 is impossible: a cell holds at most 999999 atoms"},
      {"cont c 600000 o 600000", "the cell content of 1200000 atoms is impossible: a cell holds at most 999999 atoms"},
      {"cont c 24000000000000000000000000000000000000000 h 44",
       "number of c atoms in the cell = 2147483647 is impossible: a cell holds at most 999999 atoms"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.directive);
    orvex_test::TempFolder tmp;
    ASSERT_EQ(run_data(good_data, tmp).status, 0);
    const std::string before = tmp.read("struct.bin");
    // The faulty directive first, then a good cell, group and content: the command stops at it.
    const Outcome o = run_data(
        std::string("%data\n") + c.directive + "\ncell 5 6 7 90 100 90\nspac p 21/c\ncont c 8 o 4\n%end\n", tmp);
    EXPECT_EQ(o.status, -1);
    EXPECT_NE(o.listing.find(std::string(" *** error ***  ") + c.message), std::string::npos) << o.listing;
    EXPECT_NE(o.listing.find(std::string(" error in directive : ") + c.directive), std::string::npos) << o.listing;
    EXPECT_NE(o.listing.find(" KOB92 ends in error"), std::string::npos);
    EXPECT_EQ(o.listing.find("Volume per atom"), std::string::npos);
    // The closing message names the line of the command file (the directive is its second line).
    EXPECT_TRUE(o.fault.starts_with(c.placed ? c.message : "kob92.ins, line 2: " + c.message)) << o.fault;
    EXPECT_EQ(tmp.read("struct.bin"), before);
  }
  // The largest edge itself, and a cell given by cosines, are crystals' cells.
  for (const char* cell : {"cell 1000 10 10 90 90 90", "cell 5 6 7 0 -0.17365 0"}) {
    SCOPED_TRACE(cell);
    orvex_test::TempFolder tmp;
    const Outcome o = run_data(std::string("%data\n") + cell + "\nspac p 21/c\ncont c 8 o 4\n%end\n", tmp);
    EXPECT_EQ(o.status, 0) << o.listing;
  }
}

TEST(DataRefusals, AMistypedCellIsNoNumberAtAll) {
  // "7.67 8.60614 4.812" typed as "7.67. 860614 ..812": two points make no number.
  orvex_test::TempFolder tmp;
  const Outcome o = run_data("%data\ncell 7.67. 860614 ..812 90 90 90\nspac p 21/c\ncont c 8 o 4\n%end\n", tmp);
  EXPECT_EQ(o.status, -1);
  EXPECT_NE(o.listing.find(" error in directive : cell 7.67. 860614 ..812 90 90 90"), std::string::npos) << o.listing;
}

// Every value of a directive that %data refuses names the command file, the line, the value and the reason
// in the closing message, and the listing gives the reason and the line.
TEST(DataRefusals, EveryRefusedDirectiveNamesFileLineValueAndReason) {
  struct Case {
    const char* directive;  // on line 2, before a good crystal
    std::string fault;      // the closing message's line, after "kob92.ins, line N: "
    bool last = false;      // after the good crystal instead, on line 5
    bool placed = false;    // the words name the file and the line themselves (a cell, a wavelength)
  };
  const std::string not_a_number =
      " is not a number: numbers are written as digits with one point and a leading minus at most (no exponent)";
  const std::string symbol =
      "a symbol is its lattice letter and up to three parts, blanks between them, as in "
      "spac p 21/c";
  const std::vector<Case> cases = {
      // The wording of the impossible cell, which the others follow.
      {"cell -7.716 8.664 10.812 90 102.98 90",
       "the cell directive of kob92.ins (line 2) gives no cell (a cell edge of 0 or less: a = -7.716)", false, true},
      {"cell 1e30 8.664 10.812 90 102.98 90", "cell value 1e30" + not_a_number},
      {"cell 7.716 8.664 10.812 90 nan 90", "cell value nan" + not_a_number},
      {"cell 1e30", "cell value 1e30" + not_a_number},
      {"cell 7.716 8.664 10.812 90 102.98", "cell takes six numbers, a b c alpha beta gamma, not 5 numbers"},
      {"wave 0", "the wavelength 0 A on the wave directive of kob92.ins (line 2) is not above 0 A", false, true},
      {"wave -1.54", "the wavelength -1.54 A on the wave directive of kob92.ins (line 2) is not above 0 A", false,
       true},
      {"wave 1000", "the wavelength 1000 A on the wave directive of kob92.ins (line 2) is beyond 10 A", false, true},
      {"wave nan", "wave value nan" + not_a_number},
      {"wave", "wave takes one number, the wavelength in A, not 0 numbers"},
      {"spac", "spac names no space group (write it as in spac p 21/c)"},
      {"spac %$#!", "space group symbol %$#! cannot be read: " + symbol},
      {"spac q 21/c", "space group symbol q 21/c cannot be read: " + symbol},
      {"spac p 21/c 7 8 9", "space group symbol p 21/c 7 8 9 cannot be read: " + symbol},
      // A symbol read in full that has no group on the cell, found after the directives: its own line.
      {"spac f m 3 m", "the cell does not fit the cubic space group F M 3 M", true},
      {"rhom 1.5", "rhomax =    1.500 is impossible: it lies between 0 and 1"},
      {"shif 0 5 0", "origin shift component = 5 is impossible: it must be 0 or a divisor of 24 (1 2 3 4 6 8 12 24)"},
      {"shif 0 6", "shif takes three numbers, the origin shift in 24ths, not 2 numbers"},
      {"form 3i4,2f8.2", "form needs the reflections' Fortran format in parentheses, as in form (3i4,2f8.2)"},
      {"prin", "prin takes one number, the print level, not 0 numbers"},
      {"know 1", "know takes no numbers, not 1 number"},
      {"volume 500", "volume is not a directive of the %data command"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.directive);
    orvex_test::TempFolder tmp;
    ASSERT_EQ(run_data(good_data, tmp).status, 0);
    const std::string before = tmp.read("struct.bin");
    // The directive first, a good crystal after it: the command stops at the directive.
    const std::string crystal = "cell 5 6 7 90 100 90\nspac p 21/c\ncont c 8 o 4\n";
    const std::string directive = std::string(c.directive) + "\n";
    const std::string commands = "%data\n" + (c.last ? crystal + directive : directive + crystal) + "%end\n";
    const Outcome o = run_data(commands, tmp);
    EXPECT_EQ(o.status, -1);
    const std::string where = "kob92.ins, line " + std::to_string(c.last ? 5 : 2) + ": ";
    EXPECT_TRUE(o.fault.starts_with(c.placed ? c.fault : where + c.fault)) << o.fault;
    EXPECT_NE(o.listing.find(c.directive), std::string::npos) << o.listing;
    EXPECT_NE(o.listing.find(" KOB92 ends in error"), std::string::npos);
    // A refused directive line changes nothing (a group found wrong after the directives is another matter).
    if (!c.last) {
      EXPECT_TRUE(tmp.read("struct.bin") == before);
    }
  }
}

// A reflection file is read to its end, as the suite's other readers read it: without the end record the
// reflections before the end are taken, with a notice (the file may have been cut short); a record that
// cannot be read is named with its line and passed over, and counted in the closing message; a negative
// sigma is taken as positive. Only a file that gives no reflection at all ends the command.
TEST(DataRefusals, AReflectionFileIsReadToItsEnd) {
  const std::string r1 = "   1   0   0    4.00    1.00\n", r2 = "   1   2   3   16.00    2.00\n",
                    r3 = "   0   1   1    0.50    1.00\n", end = "   0   0   0    0.00    0.00\n";
  const std::string no_end = "The reflection file refl.hkl ends without its end record (0 0 0) and may be truncated";
  struct Case {
    const char* name;
    std::string file;
    int status;
    int input;                            // input reflections counted
    std::vector<std::string> lines;       // the listing holds each
    const char* fault = "";               // the closing message's fault ("" for a run without one)
    std::vector<std::string> notes = {};  // and its notes of the reading
  };
  const std::string one_left_out = "1 record of refl.hkl could not be used and was left out";
  const std::string after_last = "refl.hkl line 3 follows the last record and is not a record: it was passed over";
  const Case cases[] = {
      {"no end record", r1 + r2 + r3, 0, 3, {no_end, "(refl.hkl ends after line 3)"}},
      {"last line without its line end", r1 + r2 + "   0   1   1    0.50    1.00", 0, 3, {no_end}},
      // The last line holds two records run together: its first is read, as the columns of the format say.
      {"two records on the last line",
       r1 + r2 + "   0   1   1    0.50    1.00   0   2   2    0.70    1.00\n",
       0,
       3,
       {no_end}},
      // Without an end record, a last line that does not read follows the last record: named once as that,
      // neither a record left out nor a file of another layout.
      {"a broken last record",
       r1 + r2 + "   0   1   x    0.50    1.00\n",
       0,
       2,
       {after_last, no_end},
       "",
       {after_last}},
      // A copy cut short on a full disk leaves a block of zero bytes.
      {"zero bytes at the end", r1 + r2 + std::string(20, '\0'), 0, 2, {after_last, no_end}, "", {after_last}},
      {"a broken record before the end record",
       r1 + "   1   2   3   16.0x    2.00\n" + r3 + end,
       0,
       2,
       {"refl.hkl, line 2, column 13: "},
       "",
       {one_left_out}},
      {"a number beyond any intensity",
       r1 + "   1   2   3 9.9E+99    2.00\n" + r3 + end,
       0,
       2,
       {"refl.hkl, line 2: F or sigma is no number that a reflection record holds (-9999999 to 99999999): the "
        "record is passed over"},
       "",
       {one_left_out}},
      // Finite, but no record's columns hold it; and a sigma that is no number at all.
      {"an intensity beyond the columns and a sigma that is no number",
       r1 + "   1   2   31.00E+30    2.00\n" + "   2   2   3   16.00     nan\n" + r3 + end,
       0,
       2,
       {"refl.hkl, line 2: F or sigma is no number", "refl.hkl, line 3: F or sigma is no number",
        "    2  records that could not be read passed over"},
       "",
       {"2 records of refl.hkl could not be used and were left out"}},
      {"an empty file",
       "",
       -1,
       0,
       {"refl.hkl holds no reflections and no end record \"0 0 0\""},
       "refl.hkl holds no reflections and no end record \"0 0 0\""},
      {"nothing the format reads",
       "h k l F2 sigma\n1 0 0 4.0 1.0\n",
       -1,
       0,
       {"refl.hkl holds no reflection that the format (3i4,2f8.2) reads; the first record: refl.hkl, line 1, column 1: "
        "cannot read \"h k \" as an integer (I4)"},
       "refl.hkl holds no reflection that the format (3i4,2f8.2) reads; the first record: refl.hkl, line 1, column 1: "
       "cannot read \"h k \" as an integer (I4)"},
      // Taken as positive, as every reader of the suite takes it, and counted; the end record's sign is none.
      {"a negative sigma",
       r1 + "   1   2   3   16.00   -2.00\n" + "   0   0   0    0.00   -1.00\n",
       0,
       2,
       {"refl.hkl, line 2: reflection    1   2   3 Fobs =    16.000 has a negative sigma =    -2.000: it is taken as "
        "positive",
        "    1  negative sigma values taken as positive"},
       "",
       {"1 reflection of refl.hkl has a negative sigma, which was taken as positive"}},
      // A file of another layout is refused whole: its first record shows it, or it opens with twenty lines
      // that do not read. After the first record such lines are bad records, however many.
      {"a UNIMERGE file",
       "    1    0    0      4.00      1.00    1\n    1    2    3     16.00      2.00    1\n",
       -1,
       0,
       {},
       "refl.hkl line 1 is a UNIMERGE record (3I5,2F10.0,I5), not a SHELX HKLF 4 record (3I4,2F8.0,I4): the file is "
       "of another layout and was not read"},
      {"twenty lines of text before the records",
       [] {
         std::string text;
         for (int i = 0; i < 20; ++i) text += "Integration summary, line " + std::to_string(i) + "\n";
         return text;
       }() +
           r1 + r3 + end,
       -1,
       0,
       {"lines 1 to 20 of refl.hkl are not SHELX HKLF 4 records"},
       "lines 1 to 20 of refl.hkl are not SHELX HKLF 4 records (3I4,2F8.0,I4): the file is of another layout and was "
       "not read"},
      {"twenty damaged lines among the records",
       r1 +
           [] {
             std::string text;
             for (int i = 0; i < 20; ++i) text += "   1   2   3   x6.00    2.00\n";
             return text;
           }() +
           r3 + end,
       0,
       2,
       {"refl.hkl, line 2, column 13: ", "refl.hkl, line 11, column 13: ", "and  so  on",
        "   20  records that could not be read passed over"},
       "",
       {"20 records of refl.hkl could not be used and were left out"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    orvex_test::TempFolder tmp;
    tmp.write("refl.hkl", c.file);
    const Outcome o =
        run_data("%data\ncell 5 6 7 90 100 90\nspac p 21/c\ncont c 8 o 4\nrefl refl.hkl\nfosq\n%end\n", tmp);
    EXPECT_EQ(o.status, c.status) << o.listing;
    for (const std::string& line : c.lines)
      EXPECT_NE(o.listing.find(line), std::string::npos) << line << '\n' << o.listing;
    if (c.status == 0) {
      EXPECT_NE(o.listing.find(std::string(10, ' ') + "    " + std::to_string(c.input) + "  input reflections"),
                std::string::npos)
          << o.listing;
    }
    EXPECT_EQ(o.fault, c.fault);
    EXPECT_EQ(o.notes, c.notes);
    EXPECT_EQ(tmp.read("refl.hkl"), c.file);
    for (char ch : o.listing) EXPECT_TRUE(ch == '\n' || static_cast<unsigned char>(ch) >= 0x20);
  }
}

// A blank line, or one of tabs, is passed over wherever it stands and the records after it are read, with a
// note naming it in the listing and the closing message; CRLF line ends read as LF ones. Four records in P21/c
// of which (-1 0 0) repeats (1 0 0): 3 independent reflections by hand, whatever the layout of the lines, in
// the reflection file, in the command file (where a command line ends them) and four to a line.
TEST(DataRefusals, BlankLinesArePassedOverAndNoted) {
  const std::string r1 = "   1   0   0    4.00    1.00", r2 = "   1   2   3   16.00    2.00",
                    r3 = "   0   1   1    0.50    1.00", r4 = "  -1   0   0    9.00    1.00",
                    end = "   0   0   0    0.00    0.00";
  const std::string clean = r1 + "\n" + r2 + "\n" + r3 + "\n" + r4 + "\n" + end + "\n";
  const std::string crystal = "%data\ncell 5 6 7 90 100 90\nspac p 21/c\ncont c 8 o 4\nfosq\n";
  const std::string note =
      " is blank: it was passed over and the reflections after it read (a refinement program "
      "may take a blank line for the end of the data)";
  struct Case {
    const char* what;
    std::string file;      // refl.hkl; none for reflections in the command file
    std::string commands;  // after the crystal's directives
    std::string blank;     // the note's start: where the first blank line stands; "" for none
  };
  const Case cases[] = {
      {"clean", clean, "refl refl.hkl\n%end\n", ""},
      {"a blank line", r1 + "\n" + r2 + "\n\n" + r3 + "\n" + r4 + "\n" + end + "\n", "refl refl.hkl\n%end\n",
       "refl.hkl line 3"},
      {"a line of a tab", r1 + "\n\t\n" + r2 + "\n" + r3 + "\n" + r4 + "\n" + end + "\n", "refl refl.hkl\n%end\n",
       "refl.hkl line 2"},
      {"CRLF line ends", r1 + "\r\n" + r2 + "\r\n \t\r\n" + r3 + "\r\n" + r4 + "\r\n" + end + "\r\n",
       "refl refl.hkl\n%end\n", "refl.hkl line 3"},
      // Blank lines after the end record, and between the last record and the end of the file, are no data's.
      {"blank lines after the data", clean + "\n\n", "refl refl.hkl\n%end\n", ""},
      {"no end record, a blank last line", r1 + "\n" + r2 + "\n" + r3 + "\n" + r4 + "\n\n", "refl refl.hkl\n%end\n",
       ""},
      // The command file counts on: %data is line 1, the reflections start on line 8; the blank line after
      // the last of them is none among them.
      {"in the command file", "", "refl follow\n%end\n" + r1 + "\n\n" + r2 + "\n" + r3 + "\n" + r4 + "\n\n",
       "kob92.ins line 9"},
      // Four reflections to a line, the end record closing the second line.
      {"four to a line", r1 + r2 + r3 + r4 + "\n\n" + r1 + end + "\n",
       "refl refl.hkl\nreco 4\nform (4(3i4,2f8.2))\n%end\n", "refl.hkl line 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    orvex_test::TempFolder tmp;
    if (!c.file.empty()) tmp.write("refl.hkl", c.file);
    const Outcome o = run_data(crystal + c.commands, tmp);
    ASSERT_EQ(o.status, 0) << o.listing;
    EXPECT_NE(o.listing.find("        3  independent input reflections"), std::string::npos) << o.listing;
    if (c.blank.empty()) {
      EXPECT_TRUE(o.notes.empty()) << o.notes.front();
      EXPECT_EQ(o.listing.find("blank"), std::string::npos) << o.listing;
    } else {
      EXPECT_EQ(o.notes, std::vector<std::string>{c.blank + note});
      EXPECT_NE(o.listing.find(" *** notice ***  " + c.blank + note), std::string::npos) << o.listing;
      EXPECT_NE(o.listing.find("        1  blank line among the records passed over"), std::string::npos) << o.listing;
    }
  }
}

// The columns of a line tell its layout only to the format of the SHELX record: a format of the user's own
// reads the file it was given for, and a run of lines it cannot read is named with that format.
TEST(DataRefusals, TheLayoutOfAFileIsJudgedByTheFormatsColumns) {
  const std::string unimerge =
      "    1    0    0      4.00      1.00    1\n    1    2    3     16.00      2.00    1\n"
      "    0    0    0      0.00      0.00    0\n";
  const std::string crystal = "%data\ncell 5 6 7 90 100 90\nspac p 21/c\ncont c 8 o 4\nrefl refl.hkl\nfosq\n";
  orvex_test::TempFolder tmp;
  tmp.write("refl.hkl", unimerge);
  const Outcome read = run_data(crystal + "form (3i5,2f10.2)\n%end\n", tmp);
  EXPECT_EQ(read.status, 0) << read.listing;
  EXPECT_NE(read.listing.find("        2  independent input reflections"), std::string::npos) << read.listing;
  std::string garbage;
  for (int i = 0; i < 25; ++i) garbage += "    1    2    3     16.0x      2.00    1\n";
  tmp.write("refl.hkl", garbage);
  const Outcome refused = run_data(crystal + "form (3i5,2f10.2)\n%end\n", tmp);
  EXPECT_EQ(refused.status, -1);
  EXPECT_EQ(refused.fault,
            "lines 1 to 20 of refl.hkl, 20 in a row, cannot be read with the format (3i5,2f10.2): refl.hkl is of "
            "another layout and was not read");
}

// Reflections in the command file end with the file, or at a command line, which then starts the next
// job; they are found by the command file's own line numbers.
TEST(DataRefusals, ReflectionsInTheCommandFileEndWithItOrAtACommand) {
  const std::string data = "%data\ncell 5 6 7 90 100 90\nspac p 21/c\ncont c 8 o 4\nrefl follow\n";
  const std::string reflections = "   1   0   0    4.00    1.00\n   1   2   3   16.00    2.00\n";
  {
    orvex_test::TempFolder tmp;
    const Outcome o = run_data(data + "%end\n" + reflections, tmp);
    EXPECT_EQ(o.status, 0) << o.listing;
    EXPECT_NE(o.listing.find("the reflections in kob92.ins end without their end record (0 0 0)\n"
                             "                 (kob92.ins ends after line 8)"),
              std::string::npos)
        << o.listing;
  }
  orvex_test::TempFolder tmp;
  const Outcome o = run_data(data + "%continue\n" + reflections + "%data\ncell 5 6 7 90 100 90\nspac p 2\n%end\n", tmp);
  EXPECT_EQ(o.status, -1) << o.listing;
  EXPECT_NE(o.listing.find("(a command line follows line 8)"), std::string::npos) << o.listing;
  // The second job ran: its %data has no content, and says so.
  EXPECT_NE(o.listing.find(" *** error *** no cell content supplied"), std::string::npos) << o.listing;
}

TEST(CommandFileFaults, SayWhichLineOfWhichFileCouldNotBeRead) {
  struct Case {
    std::string text;
    const char* message;  // the program's own words
    const char* where;
  };
  static const char random_bytes[] =
      "\x7f"
      "ELF\x02\x01\x01\x00\x00\x1b[2J junk\n%end\n";
  const Case cases[] = {
      // Random bytes: no command, and what is echoed is printable.
      {std::string(random_bytes, sizeof random_bytes - 1), " no command specified for directive ?ELF??????[2J junk",
       "kob92.ins, line 1"},
      {"> a comment\n\n%dta\ncell 5 5 5 90 90 90\n%end\n", " error in command %dta", "kob92.ins, line 3"},
      {"%data\ncell 5 5 5 90 90 90\n", " no   %end or %continue   command specified", "kob92.ins ends after line 2"},
      {"", " no   %end or %continue   command specified", "kob92.ins ends after line 0"},
      {"%structure\n%end\n", " No structure name specified ", "kob92.ins, line 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    orvex_test::TempFolder tmp;
    const Outcome o = run_data(c.text, tmp);
    EXPECT_EQ(o.status, -2);
    EXPECT_NE(o.listing.find(std::string(c.message)), std::string::npos) << o.listing;
    EXPECT_NE(o.listing.find(std::string(" (") + c.where + ")"), std::string::npos) << o.listing;
    EXPECT_TRUE(o.fault.starts_with(std::string(c.where) + ": ")) << o.fault;
    for (char ch : o.listing) EXPECT_TRUE(ch == '\n' || static_cast<unsigned char>(ch) >= 0x20) << o.listing;
  }
}

TEST(CountFields, CountsOfLargeDataSetsPrintWhole) {
  // 120,000 records of one reflection and its equivalents in P -1: far more than five digits hold.
  orvex_test::TempFolder tmp;
  std::string hkl;
  hkl.reserve(120001 * 29);
  for (int i = 0; i < 120000; ++i)
    hkl += (i % 2 == 0) ? "   1   2   3   16.00    2.00\n" : "  -1  -2  -3   16.00    2.00\n";
  hkl += "   0   0   0    0.00    0.00\n";
  tmp.write("big.hkl", hkl);
  const Outcome o = run_data("%data\ncell 5 6 7 90 100 90\nspac p -1\ncont c 8 o 4\nrefl big.hkl\nfosq\n%end\n", tmp);
  ASSERT_EQ(o.status, 0) << o.listing;
  EXPECT_EQ(overflowed_fields(o.listing), "");
  EXPECT_NE(o.listing.find("          120000  input reflections"), std::string::npos) << o.listing;
  EXPECT_NE(o.listing.find("          119999  symmetry equivalent reflections rejected"), std::string::npos)
      << o.listing;
  EXPECT_NE(o.listing.find("               1  independent input reflections"), std::string::npos) << o.listing;
}

TEST(MapGrid, TheGridIsBoundedByMemory) {
  // An ordinary cell keeps the spacing asked for.
  const wkob92::MapGrid small = wkob92::choose_grid({7.716f, 8.664f, 10.812f}, 0.33333334f);
  EXPECT_FALSE(small.memory_bound);
  EXPECT_EQ(small.nx, 24);
  EXPECT_EQ(small.ny, 27);
  EXPECT_EQ(small.nz, 32);
  // b of 860614 A at 1/3 A would be 2.6 million points along b alone: the spacing is raised until
  // the grid fits, in every direction, and each count stays a length the transform takes.
  for (const std::size_t limit : {std::size_t{1} << 20, wkob92::largest_map_points}) {
    SCOPED_TRACE(limit);
    const wkob92::MapGrid g = wkob92::choose_grid({7.67f, 860614.0f, 0.812f}, 0.33333334f, limit);
    EXPECT_TRUE(g.memory_bound);
    EXPECT_LE(static_cast<double>(g.nx) * g.ny * g.nz, static_cast<double>(limit));
    EXPECT_GT(static_cast<double>(g.nx) * g.ny * g.nz, 0.1 * static_cast<double>(limit));
    EXPECT_TRUE(wkob92::fft_length_ok(g.nx) && wkob92::fft_length_ok(g.ny) && wkob92::fft_length_ok(g.nz));
    EXPECT_EQ(g.nz % 2, 0);
  }
  EXPECT_LE(wkob92::map_point_limit(), wkob92::largest_map_points);
  EXPECT_GT(wkob92::map_point_limit(), std::size_t{1} << 20);
}

}  // namespace
