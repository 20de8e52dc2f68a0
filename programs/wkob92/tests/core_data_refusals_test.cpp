// Numbers no crystal has, and reflection files cut short: %data refuses them with a message that names
// what is wrong (and where), ends the job in error and leaves the structure file as it was.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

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
};

Outcome run_data(const std::string& commands, const orvex_test::TempFolder& tmp) {
  std::istringstream in(commands);
  std::ostringstream listing;
  wkob92::Run run(in, listing, tmp.path());
  run.set_input_name("kob92.ins");
  run.form_dat = orvex_test::data_file("form.dat");
  run.install(wkob92::cmd_data, wkob92::DATAKOB);
  const int status = run.KOB92();
  return {status, listing.str(), run.first_fault()};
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
    const char* message;  // the reason in the listing, after " *** error ***  "
  };
  const Case cases[] = {
      {"cell 7.7 -8.6 10.8 90 200 90", "cell edge b =      -8.600 A is impossible"},
      {"cell 7.7 8.6 10.8 90 200 90", "cell angle beta =   200.00 is impossible"},
      {"cell 7.7 8.6 10.8 90 180 90", "cell angle beta =   180.00 is impossible"},
      {"cell 0 0 0 0 0 0", "cell edge a =       0.000 A is impossible"},
      {"cell 7.67 860614 0.812 90 90 90",
       "cell edge b =  860614.000 A is impossible: an edge must be above 0 and at most 1000 A"},
      {"cell 1000.1 10 10 90 90 90", "cell edge a =    1000.100 A is impossible"},
      // Below 1.5 the angles are cosines: -90 typed for an angle is no cosine.
      {"cell 5 5 5 -90 90 90", "cosine of alpha = -90.0000 is impossible"},
      {"cell 5 5 5 0.5 0.5 1.2", "cosine of gamma =   1.2000 is impossible"},
      // Angles that close no volume: 1 - cos²a - cos²b - cos²g + 2 cos a cos b cos g <= 0.
      {"cell 5 5 5 60 60 150", "cell angles   60.00   60.00  150.00 are impossible: they enclose no volume"},
      {"cell 5 5 5 120 120 120", "cell angles  120.00  120.00  120.00 are impossible: they enclose no volume"},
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
    EXPECT_TRUE(o.fault.starts_with(std::string("kob92.ins, line 2: ") + c.message)) << o.fault;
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

TEST(DataRefusals, AReflectionFileThatEndsEarlyIsNamedWithItsLastLine) {
  struct Case {
    const char* file;     // the reflection file's text ("" for an empty file)
    const char* message;  // what the listing and the closing message say
  };
  const Case cases[] = {
      {"   1   0   0    4.00    1.00\n   1   2   3   16.00    2.00\n   0   1   1    0.50    1.00\n",
       "refl.hkl ends after line 3 without the end record \"0 0 0\" of the reflections"},
      {"", "refl.hkl holds no reflections and no end record \"0 0 0\""},
      {"   1   0   0    4.00    1.00\n   1   2   x   16.00    2.00\n   0   0   0    0.00    0.00\n",
       "refl.hkl, line 2: not a reflection record of the format (3i4,2f8.2)"},
      {"   1   0   0    4.00    1.00\n   1   2   3   16.00   -2.00\n   0   0   0    0.00    0.00\n",
       "refl.hkl, line 2: sigma(F) is negative"},
      // 9.9E+99 is beyond single precision: it would read as infinity.
      {"   1   0   0    4.00    1.00\n   1   2   3 9.9E+99    2.00\n   0   0   0    0.00    0.00\n",
       "refl.hkl, line 2: a number beyond any intensity"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    orvex_test::TempFolder tmp;
    tmp.write("refl.hkl", c.file);
    const Outcome o =
        run_data("%data\ncell 5 6 7 90 100 90\nspac p 21/c\ncont c 8 o 4\nrefl refl.hkl\nfosq\n%end\n", tmp);
    EXPECT_EQ(o.status, -1);
    EXPECT_NE(o.listing.find(c.message), std::string::npos) << o.listing;
    EXPECT_EQ(o.fault, c.message);
    EXPECT_EQ(tmp.read("refl.hkl"), c.file);
  }
  // Reflections in the command file are found by the command file's own line numbers.
  orvex_test::TempFolder tmp;
  const Outcome o = run_data(
      "%data\ncell 5 6 7 90 100 90\nspac p 21/c\ncont c 8 o 4\nrefl follow\n%end\n"
      "   1   0   0    4.00    1.00\n   1   2   3   16.00    2.00\n",
      tmp);
  EXPECT_EQ(o.status, -1);
  EXPECT_NE(o.listing.find("kob92.ins ends after line 8 without the end record \"0 0 0\""), std::string::npos)
      << o.listing;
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
