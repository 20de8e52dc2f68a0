// The restart command's edits of the atom list and its cycle range, and the link that turns the
// least-squares program's list 6 into list 7, on a small structure file made here.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "orvex_test/temp_folder.hpp"
#include "orvex_test/test_data.hpp"
#include "wkob92/crystal.hpp"
#include "wkob92/data.hpp"
#include "wkob92/job.hpp"
#include "wkob92/kobref.hpp"
#include "wkob92/lists.hpp"
#include "wkob92/restart.hpp"

namespace {

// ASSERT_TRUE returns only from the function it stands in, so a failed open leaves this helper
// before set_up but does not end the calling test. gtest allows it only where the function returns
// void.
void open_existing(wkob92::StructureFile& file, const orvex_test::TempFolder& tmp) {
  std::string reason, title;
  ASSERT_TRUE(file.open(tmp / "struct.bin", reason)) << reason;
  file.set_up(title, false);
}

// A structure file with the crystal lists of a small P1 cell holding 8 C and 4 O.
void crystal_lists(const orvex_test::TempFolder& tmp, const char* symbol = "p 1") {
  // The contents also hold 2 N, given out of form.dat order: the restart test needs N as species 2
  // for its renamed peak, and the sigma sums of the kobref test count it.
  std::istringstream in(std::string("%data\ncell 5 6 7 90 90 90\nspac ") + symbol + "\ncont o 4 c 8 n 2\n%end\n");
  std::ostringstream listing;
  wkob92::Run run(in, listing, tmp.path());
  run.form_dat = orvex_test::data_file("form.dat");
  run.install(wkob92::cmd_data, wkob92::DATAKOB);
  ASSERT_EQ(run.KOB92(), 0) << listing.str();
}

TEST(RestartCommand, EditsTheAtomListAndRunsTheCycles) {
  orvex_test::TempFolder tmp;
  crystal_lists(tmp);
  {
    // This handle has a block of its own, so it is destroyed before the run below works on the
    // same structure file.
    wkob92::StructureFile file;
    open_existing(file, tmp);
    // Species in form.dat order: C 1, N 2, O 3.
    const auto species = wkob92::YFL03(file.SLDL(3));
    ASSERT_EQ(species.size(), 3u);
    EXPECT_EQ(species[0].label, "C");
    wkob92::AtomSet set;
    // Atoms 1 to 12 become C1 to C12; 13 to 15 get species 0 and serial 0, which the listing shows
    // as Q with the place in the list as its number. The x of 0.01 i marks each atom with its old
    // place, so a move after a deletion can be read from the coordinates.
    for (int i = 1; i <= 15; ++i) {
      wkob92::Atom a;
      a.species = i <= 12 ? 1 : 0;
      a.serial = i <= 12 ? i : 0;
      a.xyz = {0.01f * i, 0.02f * i, 0.03f * i};
      set.atoms.push_back(a);
    }
    set.recycling.cycle = 10;
    set.recycling.residual = 0.25f;
    wkob92::FRM15(file, set);
  }
  // q15 counts in the stored list: it is still found after c12 has gone, although 14 atoms are
  // left by then. The third directive names an absent atom, which earns a line in the listing but
  // leaves the status at 0.
  std::istringstream in("%restart\ndel c12\nren q15 n\ndel o3\n%end\n");
  std::ostringstream listing;
  wkob92::Run run(in, listing, tmp.path());
  std::vector<int> cycles;
  bool stopped = false;
  // These callbacks record what RESTAR asks for and compute nothing. Each call of the second adds
  // one cycle number, so the length of cycles is also the number of calls.
  const wkob92::Recycling recycling{[] { return 244000; },
                                    [&cycles](int& counter, int cycle, int, int&) {
                                      ++counter;
                                      cycles.push_back(cycle);
                                    },
                                    [&stopped](int&) { stopped = true; },
                                    {}};
  // The command holds recycling by reference, and its callbacks hold cycles and stopped the same
  // way, so all three must outlive the KOB92 call.
  run.install(wkob92::cmd_restart, [&recycling](wkob92::Run& r, int& status) { wkob92::RESTAR(r, status, recycling); });
  ASSERT_EQ(run.KOB92(), 0) << listing.str();
  const std::string text = listing.str();
  EXPECT_NE(text.find("     Atom C  12 has been deleted"), std::string::npos) << text;
  EXPECT_NE(text.find("     Atom Q  15 has been renamed as N  15"), std::string::npos);
  EXPECT_NE(text.find(" *** Atom O   3 does not exist. Cannot be deleted"), std::string::npos);
  // Cycle counter 10, continuation 1 after the edits: cycles 12 and 13.
  EXPECT_EQ(cycles, (std::vector<int>{12, 13}));
  EXPECT_TRUE(stopped);

  wkob92::StructureFile file;
  open_existing(file, tmp);
  const auto after = wkob92::SFL15(file);
  ASSERT_EQ(after.atoms.size(), 14u);
  EXPECT_EQ(after.atoms[13].label_code(), 201);  // the former peak is N, serial 1
  // Without C12 the former atom 13 moves up to index 11, with x = 0.01 * 13 = 0.13; the former
  // atom 15 lands on index 13 for the same reason.
  EXPECT_FLOAT_EQ(after.atoms[11].xyz[0], 0.13f);
  EXPECT_EQ(after.recycling.stage, 1);
  EXPECT_TRUE(file.SRLIN(30));
}

TEST(RestartCommand, BadNamesEndTheJob) {
  orvex_test::TempFolder tmp;
  crystal_lists(tmp);
  {
    wkob92::StructureFile file;
    open_existing(file, tmp);
    wkob92::AtomSet set;
    set.atoms.resize(5);
    wkob92::FRM15(file, set);
  }
  // Each directive gets a new Run and listing on the same structure file. xx is none of the
  // species C, N and O, and fly is no directive of the command. Either must end the job with -1,
  // unlike the absent atom in the test above.
  for (const char* directive : {"ren c5 xx", "fly away"}) {
    std::istringstream in(std::string("%restart\n") + directive + "\n%end\n");
    std::ostringstream listing;
    wkob92::Run run(in, listing, tmp.path());
    const wkob92::Recycling none;
    run.install(wkob92::cmd_restart, [&none](wkob92::Run& r, int& status) { wkob92::RESTAR(r, status, none); });
    EXPECT_EQ(run.KOB92(), -1) << directive;
    EXPECT_NE(listing.str().find(" KOB92 ends in error"), std::string::npos);
  }
}

// The failing path: a record of another class in list 6 makes the run report that list, return -1
// and leave no list 7. Successful conversions are checked in the tests that follow.
TEST(KobrefLink, RefinedReflectionsBecomeListSeven) {
  orvex_test::TempFolder tmp;
  crystal_lists(tmp);
  {
    wkob92::StructureFile file;
    open_existing(file, tmp);
    wkob92::write_list6(file, {{{-1, 2, 3}, 0, 10.0f, 0.5f, -30.0f},
                               {{2, 0, 0}, 1, 99.0f, 1.0f, 0.0f},  // another class: passed over
                               {{1, 1, 1}, 0, 20.0f, 0.7f, 12.96f},
                               {{0, 0, 1}, 0, 5.0f, 0.2f, 12.94f}});
  }
  std::istringstream in("%kobref\nknow\n%end\n");
  std::ostringstream listing;
  wkob92::Run run(in, listing, tmp.path());
  run.install(wkob92::cmd_kobref, wkob92::KOBREFM);
  // Four records, one of another class: the fourth read of class 0 meets the end of the list.
  EXPECT_EQ(run.KOB92(), -1);
  EXPECT_NE(listing.str().find(" *** error ***  problems in list number    6"), std::string::npos);
  wkob92::StructureFile file;
  open_existing(file, tmp);
  EXPECT_FALSE(file.SRLIN(7));
}

// Runs %kobref on the folder's structure file; the list 7 it left.
wkob92::ReflectionList kobref_list(const orvex_test::TempFolder& tmp) {
  std::istringstream in("%kobref\n%end\n");
  std::ostringstream listing;
  wkob92::Run run(in, listing, tmp.path());
  run.install(wkob92::cmd_kobref, wkob92::KOBREFM);
  // EXPECT_EQ because this function returns a value, which ASSERT_EQ does not allow; after a
  // failed run the reading below still takes place.
  EXPECT_EQ(run.KOB92(), 0) << listing.str();
  wkob92::StructureFile file;
  open_existing(file, tmp);
  return wkob92::read_reflections(file);
}

TEST(KobrefLink, PhasesAndStandardIndices) {
  orvex_test::TempFolder tmp;
  crystal_lists(tmp);
  {
    wkob92::StructureFile file;
    open_existing(file, tmp);
    wkob92::write_list6(file, {{{-1, 2, 3}, 0, 10.0f, 0.5f, -30.0f},
                               {{1, 1, 1}, 0, 20.0f, 0.7f, 12.96f},
                               {{0, 0, 1}, 0, 5.0f, 0.2f, 12.94f}});
  }
  const auto list = kobref_list(tmp);
  ASSERT_EQ(list.records.size(), 3u);
  EXPECT_EQ(list.records[0].hkl, (wkob92::Hkl{1, -2, -3}));
  // The Friedel mate of (-1 2 3) at -30 degrees has the phase +30.
  EXPECT_EQ(list.records[0].phase(), 30);
  // 12.96 gives 13 but 12.94 gives 12, so the conversion to whole degrees is neither plain
  // truncation nor rounding to the nearest; the border lies between these two values.
  EXPECT_EQ(list.records[1].phase(), 13);
  EXPECT_EQ(list.records[2].phase(), 12);
  EXPECT_EQ(list.header.known_phases, 0);
  EXPECT_EQ(list.header.nzro, 100);
  // 8 C, 4 O and 2 N: sigma2 = 8*36 + 4*64 + 2*49 = 642, sigma3 = 8*216 + 4*512 + 2*343 = 4462.
  EXPECT_NEAR(list.header.sigma_ratio, 4462.0 / std::pow(642.0, 1.5), 1e-5);
}

// k = 1 is odd, which makes the screw shift visible: (1 1 2) must get 50 - 180 = -130, that is
// 230. With the shift left out or taken twice it would come out at 50.
TEST(KobrefLink, APhaseMovedToTheStandardIndexOfP21TakesTheScrewShiftOnce) {
  orvex_test::TempFolder tmp;
  crystal_lists(tmp, "p 21");
  {
    wkob92::StructureFile file;
    open_existing(file, tmp);
    wkob92::write_list6(file, {{{-1, 1, -2}, 0, 10.0f, 0.5f, 50.0f}});
  }
  const auto list = kobref_list(tmp);
  ASSERT_EQ(list.records.size(), 1u);
  // Worked by hand for x' = (-x, y + 1/2, -z): phi(-h, k, -l) = phi(h, k, l) - 180 k, phi(-h) = -phi(h).
  struct Known {
    wkob92::Hkl hkl;
    int phase;
  };
  const Known known[] = {{{-1, 1, -2}, 50}, {{1, 1, 2}, 230}, {{1, -1, 2}, 310}, {{-1, -1, -2}, 130}};
  const auto& r = list.records[0];
  // The choice among the four equivalents is left open; found makes the test fail if the stored
  // index is none of them, since the loop would then check nothing.
  bool found = false;
  for (const Known& k : known)
    if (k.hkl == r.hkl) {
      found = true;
      EXPECT_EQ(r.phase(), k.phase) << r.hkl.h << ' ' << r.hkl.k << ' ' << r.hkl.l;
    }
  EXPECT_TRUE(found);
}

TEST(KobrefLink, WithoutListSixNothingIsFormed) {
  orvex_test::TempFolder tmp;
  crystal_lists(tmp);
  std::istringstream in("%kobref\nknow 3\n%end\n");
  std::ostringstream listing;
  wkob92::Run run(in, listing, tmp.path());
  run.install(wkob92::cmd_kobref, wkob92::KOBREFM);
  EXPECT_EQ(run.KOB92(), -1);
  EXPECT_NE(listing.str().find(" error in directive : know 3"), std::string::npos);
  // A missing list 6 is reported in the listing but is no failure of the job, so the status is 0
  // here, against -1 for the refused directive above.
  std::istringstream in2("%kobref\n%end\n");
  std::ostringstream listing2;
  wkob92::Run run2(in2, listing2, tmp.path());
  run2.install(wkob92::cmd_kobref, wkob92::KOBREFM);
  EXPECT_EQ(run2.KOB92(), 0);
  EXPECT_NE(listing2.str().find(" *** error ***  list number    6 not existent"), std::string::npos);
}

}  // namespace
