// Run-time routines of the solver: packing, the record sort, clock, Stop poll, banners,
// termination, the job name and the in-memory scratch units.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core_fixture.hpp"
#include "syskit/clock.hpp"

namespace orvex::core_test {
namespace {

TEST(PackedIndex, UnpacksAsThePackingWasDone) {
  struct Case {
    int h, k, l;
  };
  const Case cases[] = {{-3, 5, 2}, {0, 0, 1}, {99, -99, 0}, {-99, 99, 99}, {1, 0, 0}, {0, -1, 1}, {-1, 0, 0}};
  for (const Case& c : cases) {
    const double p = c.h + 200.0 * c.k + 40000.0 * c.l;
    int h, k, l;
    SXH2(p, h, k, l);
    EXPECT_EQ(h, c.h) << p;
    EXPECT_EQ(k, c.k) << p;
    EXPECT_EQ(l, c.l) << p;
    double dh, dk, dl;
    SXH2(static_cast<float>(p), dh, dk, dl);  // as a single-precision word holds it
    EXPECT_EQ(dh, c.h);
    EXPECT_EQ(dk, c.k);
    EXPECT_EQ(dl, c.l);
  }
}

// The unpacking by whole numbers against the unpacking by the floating-point steps that define it, over
// every whole word a run can hold and beyond, halves and signs of zero included; words with a fraction
// take the steps themselves.
TEST(PackedIndex, WholeWordsUnpackAsTheFloatingPointStepsDo) {
  const auto defined = [](double p, double& h, double& k, double& l) {
    l = std::trunc(p / 40000.0 + 0.5);
    const double r = nint(p - 40000.0 * l);
    k = nint(r / 200.0);
    h = nint(r - 200.0 * k);
  };
  const auto same = [](double a, double b) { return a == b && std::signbit(a) == std::signbit(b); };
  long long mismatches = 0;
  const auto check = [&](double p) {
    double h, k, l, eh, ek, el;
    SXH2(p, h, k, l);
    defined(p, eh, ek, el);
    int hi, ki, li;
    SXH2(p, hi, ki, li);
    if (!same(h, eh) || !same(k, ek) || !same(l, el) || hi != static_cast<int>(eh) || ki != static_cast<int>(ek) ||
        li != static_cast<int>(el)) {
      if (++mismatches <= 5) ADD_FAILURE() << "p = " << p;
    }
  };
  for (int q = -4100000; q <= 4100000; ++q) check(q);
  for (const double p : {-60000.0, -59999.0, -20000.0, -20001.0, -19999.0, 20000.0, 19999.0, 100.0, -100.0, 99.5, -99.5,
                         0.25, -0.25, 1e9, -1e9, 123456789.0, 3e12, -0.0})
    check(p);
  EXPECT_EQ(mismatches, 0);
  double h, k, l;
  SXH2(-30000.0, h, k, l);  // trunc(-0.25): the level is -0, as the steps give it
  EXPECT_TRUE(std::signbit(l));
}

TEST(PackedIndex, NintRoundsHalvesAwayFromZero) {
  EXPECT_EQ(nint(2.5), 3);
  EXPECT_EQ(nint(-2.5), -3);
  EXPECT_EQ(nint(2.49), 2);
  EXPECT_EQ(nint(-0.5), -1);
}

// Records (key, id); the orders were worked by hand through the passes with gaps 4 and 1,
// moving a record only past a strictly larger (ascending) or smaller (descending) key.
TEST(RecordSort, ShellSortWithItsTieOrder) {
  const float keys[] = {3, 1, 3, 1, 2};
  const auto run = [&](int m) {
    std::vector<SolverWord> a;
    for (int i = 0; i < 5; ++i) {
      a.push_back(static_cast<float>(100 + i));  // id a..e = 100..104
      a.push_back(keys[i]);
    }
    SXQS(10, 1, m, a.data());
    std::vector<int> ids;
    for (int i = 0; i < 5; ++i) ids.push_back(static_cast<int>(a[2 * i]) - 100);
    return ids;
  };
  EXPECT_EQ(run(2), (std::vector<int>{1, 3, 4, 2, 0}));   // b d e c a
  EXPECT_EQ(run(-2), (std::vector<int>{0, 2, 4, 1, 3}));  // a c e b d
}

TEST(RecordSort, SortsLongRecordsByTheirKeyWord) {
  std::vector<SolverWord> a;
  const int n = 200;
  for (int i = 0; i < n; ++i) {
    const float key = static_cast<float>((i * 37) % n);
    a.insert(a.end(), {key * 2, -1.0f, key});
  }
  SXQS(3 * n, 2, 3, a.data());
  for (int i = 0; i < n; ++i) {
    EXPECT_EQ(a[3 * i + 2], static_cast<float>(i));
    EXPECT_EQ(a[3 * i], 2.0f * i);
  }
}

TEST(Packing, NamesInWords) {
  SolverWord w;
  SXPS_S97(w, "C1A");
  EXPECT_EQ(SXUS_S97(w), "C1A ");
  SXPS_S97(w, "CL");
  EXPECT_EQ(SXUS_S97(w), "CL  ");
  const struct {
    int n;
    const char* text;
  } numbers[] = {{7, "7   "}, {-42, "42  "}, {1234, "1234"}, {12345, "****"}, {0, "0   "}};
  for (const auto& c : numbers) {
    SXPN_S97(w, c.n);
    EXPECT_EQ(SXUS_S97(w), c.text) << c.n;
  }
  char c = 'q';
  SXUC_S97(c);
  EXPECT_EQ(c, 'Q');
  c = '1';
  SXUC_S97(c);
  EXPECT_EQ(c, '1');
}

TEST(WordRoutines, CopyAscendingAndClear) {
  SolverWord a[6] = {1, 2, 3, 4, 5, 6};
  SXCA_S97(a, a + 2, 4);  // overlapping copy upwards repeats the first words
  EXPECT_EQ(std::vector<float>(a, a + 6), (std::vector<float>{1, 2, 1, 2, 1, 2}));
  SolverWord b[6] = {1, 2, 3, 4, 5, 6};
  SXCA_S97(b + 2, b, 4);  // downwards: exact
  EXPECT_EQ(std::vector<float>(b, b + 6), (std::vector<float>{3, 4, 5, 6, 5, 6}));
  SXZA_S97(b, 3);
  EXPECT_EQ(std::vector<float>(b, b + 6), (std::vector<float>{0, 0, 0, 6, 5, 6}));
  SXZA_S97(b, 0);
  SXCA_S97(a, b, -1);
  EXPECT_EQ(b[3], 6);
}

TEST(ScratchUnit, BehavesAsASequentialFile) {
  ScratchFile f;
  const std::vector<SolverWord> r1{1, 2, 3}, r2{4, 5}, r3{9};
  f.reserve(64);  // room ahead: still an empty file
  EXPECT_EQ(f.record_count(), 0u);
  std::vector<SolverWord> none(1, -1);
  EXPECT_FALSE(f.read(none));
  f.write(r1);
  f.write(r2);
  f.rewind();
  std::vector<SolverWord> buf(3, -1);
  ASSERT_TRUE(f.read(buf));
  EXPECT_EQ(buf, r1);
  ASSERT_TRUE(f.read(buf));
  EXPECT_EQ(buf, (std::vector<SolverWord>{4, 5, 3}));  // a short record leaves the rest
  EXPECT_FALSE(f.read(buf));
  f.rewind();
  ASSERT_TRUE(f.read(buf));
  f.write(r3);  // writing ends the file here
  f.rewind();
  EXPECT_EQ(f.record_count(), 2u);
  ASSERT_TRUE(f.read(buf));
  ASSERT_TRUE(f.read(buf));
  EXPECT_EQ(buf[0], 9);
  EXPECT_FALSE(f.read(buf));
}

// A copy of a scratch unit (a copy of the run for a phase set) reads the records it was made with,
// whatever either writes afterwards: a write ends only the file that makes it.
TEST(ScratchUnit, CopiesKeepTheirRecordsWhenEitherWrites) {
  ScratchFile f;
  const std::vector<SolverWord> r1{1, 2}, r2{3, 4}, r3{7, 8};
  f.write(r1);
  f.write(r2);
  f.rewind();
  ScratchFile copy = f;
  f.reserve(1000);  // room taken ahead changes neither the file nor its copy
  EXPECT_EQ(f.record_count(), 2u);
  std::vector<SolverWord> buf(2);
  ASSERT_TRUE(copy.read(buf));
  copy.reserve(1000);
  copy.write(r3);  // the copy: r1, r3
  f.write(r3);     // the file, rewound: r3 alone
  f.rewind();
  copy.rewind();
  EXPECT_EQ(f.record_count(), 1u);
  ASSERT_TRUE(f.read(buf));
  EXPECT_EQ(buf, r3);
  EXPECT_FALSE(f.read(buf));
  EXPECT_EQ(copy.record_count(), 2u);
  ASSERT_TRUE(copy.read(buf));
  EXPECT_EQ(buf, r1);
  ASSERT_TRUE(copy.read(buf));
  EXPECT_EQ(buf, r3);
  ScratchFile third = copy;
  copy.clear();  // emptying one leaves the other's records
  EXPECT_EQ(copy.record_count(), 0u);
  EXPECT_EQ(third.record_count(), 2u);
}

// A copy of a word area takes the words up to the last one that is not zero, a negative zero
// included; the words past it stay zero as in a new area.
TEST(WordAreas, CopyTakesTheWordsInUse) {
  WordArea a(SOLVER_WORK_SIZE);
  EXPECT_EQ(a.last_used(), 0);
  a(1) = 2.5f;
  a(70000) = -0.0f;
  EXPECT_EQ(a.last_used(), 70000);
  a(SOLVER_WORK_SIZE) = 1.0f;
  EXPECT_EQ(a.last_used(), SOLVER_WORK_SIZE);
  a(SOLVER_WORK_SIZE) = 0.0f;
  WordArea b(SOLVER_WORK_SIZE);
  b.copy_used_from(a);
  EXPECT_EQ(b(1), 2.5f);
  EXPECT_TRUE(std::signbit(b(70000)));
  EXPECT_EQ(b.last_used(), 70000);
  EXPECT_TRUE(std::equal(a.all().begin(), a.all().end(), b.all().begin(),
                         [](float x, float y) { return std::memcmp(&x, &y, sizeof x) == 0; }));
  // Pages handed back read as zeros: the words in use are those written since, whether the pages past
  // them were read, written with zeros or never touched.
  a.clear();
  EXPECT_EQ(a.last_used(), 0);
  a(3) = 1.0f;
  EXPECT_EQ(a.last_used(), 3);
  EXPECT_EQ(a(900000), 0.0f);
  a(500000) = 0.0f;
  EXPECT_EQ(a.last_used(), 3);
  a(1025) = -2.0f;
  a(1024) = 5.0f;
  EXPECT_EQ(a.last_used(), 1025);
}

// An area to be written whole (the trials' columns), small or large, below and above a huge page: zeros
// at first, every word kept, and the same words in use whether it lies in huge pages or not.
TEST(WordAreas, AnAreaWrittenWholeKeepsItsWords) {
  for (const int size : {1000, 40000, 70000, 524288, 600000, 1600000}) {
    SCOPED_TRACE(size);
    WordArea a(size, WordArea::Use::whole);
    ASSERT_EQ(a.size(), size);
    EXPECT_EQ(a.last_used(), 0);
    EXPECT_TRUE(std::all_of(a.all().begin(), a.all().end(), [](float w) { return w == 0.0f && !std::signbit(w); }));
    for (int i = 1; i <= size; ++i) a(i) = static_cast<float>(i % 1000) - 0.5f;
    EXPECT_EQ(a.last_used(), size);
    WordArea b(1);
    b = std::move(a);  // the area changes hands: given back once, by its last holder
    int wrong = 0;
    for (int i = 1; i <= size; ++i) wrong += b(i) != static_cast<float>(i % 1000) - 0.5f;
    EXPECT_EQ(wrong, 0);
    b.clear();
    EXPECT_EQ(b.last_used(), 0);
    b(size / 2 + 1) = -0.0f;
    EXPECT_EQ(b.last_used(), size / 2 + 1);
  }
}

using Runtime = SolverFolder;

// The project's files carry its whole name: "-alert x" writes "-alert x.res", never "-alertx.res".
TEST_F(Runtime, JobNameIsTheWholeProjectName) {
  make_state("my crystal ");
  SXNM_S97(*st);
  EXPECT_EQ(st->text.job_name, "my crystal");
  EXPECT_EQ(st->ctl.job_name_length(), 10);
  EXPECT_EQ(SXGETARG(*st, 4), "my c");
}

TEST_F(Runtime, EmptyJobNameEndsTheRun) {
  make_state("   ");
  EXPECT_THROW(SXNM_S97(*st), SolverRunEnded);
  EXPECT_TRUE(contains_line(window, " ** BAD COMMAND LINE **"));
  EXPECT_EQ(job.stop, 1);
}

TEST_F(Runtime, ClockCountsFromTheJobStartAndPassesMidnight) {
  job.start_clock = 40.0;
  clock_now = 42.5;
  float t[2] = {7, 7};
  EXPECT_DOUBLE_EQ(ETIME_S97(*st, t), 2.5);
  EXPECT_EQ(t[0], 0);
  EXPECT_EQ(t[1], 0);
  // A day clock that starts again at 0: the reading keeps growing.
  job.start_clock = 0;
  clock_now = 86390;
  EXPECT_DOUBLE_EQ(SXTI_S97(*st), 86390);
  clock_now = 5;
  EXPECT_DOUBLE_EQ(SXTI_S97(*st), 86405);
  clock_now = 6;
  EXPECT_DOUBLE_EQ(SXTI_S97(*st), 86406);
}

// Without a host clock the times are the process's CPU time: a pause adds nothing, work does.
TEST(RuntimeClock, DefaultClockIsTheProcessCpuTime) {
  SolverJobControl job;
  SolverHost h;
  h.job = &job;
  SolverState st(std::move(h));
  job.start_clock = syskit::cpu_seconds();
  syskit::sleep_seconds(0.3);
  EXPECT_LT(ETIME_S97(st), 0.1);
  volatile double sink = 0;
  const double work_start = syskit::cpu_seconds();
  while (syskit::cpu_seconds() - work_start < 0.15)
    for (int i = 0; i < 10000; ++i) sink = sink + std::sqrt(static_cast<double>(i));
  EXPECT_GE(ETIME_S97(st), 0.14);
}

TEST_F(Runtime, TimeLineToTheWindow) {
  job.start_clock = 0;
  clock_now = 12.34;
  double t = 10.0;
  SXTM(*st, t, UNIT_WINDOW);
  ASSERT_EQ(window.size(), 2u);
  EXPECT_EQ(window[0], "");
  EXPECT_EQ(window[1], "       2.3 seconds CPU time");
  EXPECT_DOUBLE_EQ(t, 12.34);
}

TEST_F(Runtime, StopButtonTwiceGivesOneMessage) {
  int yields = 0;
  st->host.yield = [&]() {
    ++yields;
    job.esc_request = 1;  // pressed while the window system works
  };
  st->ctl.time_limit = 9999999.0;
  clock_now = 0;
  SXCC_S97(*st);
  EXPECT_EQ(st->ctl.time_limit, -2.0);
  clock_now = 0.2;
  SXCC_S97(*st);
  EXPECT_EQ(st->ctl.time_limit, -2.0);
  EXPECT_EQ(job.esc_request, 0);
  int messages = 0;
  for (const auto& l : window)
    if (l == "   ** Stop Button pressed - finishing off **") ++messages;
  EXPECT_EQ(messages, 1);
  EXPECT_EQ(yields, 2);
}

TEST_F(Runtime, StopPollYieldsAtMostEvery50ms) {
  int yields = 0;
  st->host.yield = [&]() { ++yields; };
  const double times[] = {0.0, 0.01, 0.02, 0.049, 0.051, 0.06, 0.2, 0.2, 0.26};
  for (double t : times) {
    clock_now = t;
    SXCC_S97(*st);
  }
  EXPECT_EQ(yields, 4);  // 0, 0.051, 0.2, 0.26
}

TEST_F(Runtime, ZeroClearsTheEscRequestAndTheSharedList) {
  int cleared = 0;
  st->host.clear_shared = [&]() { ++cleared; };
  job.esc_request = 1;
  st->D(SOLVER_DATA_SIZE) = 5;
  st->W(1) = 3;
  st->ctl.list_pointer(6) = 9;
  st->text.title = "x";
  st->esel.emin = 1.2f;
  st->relations.beta0 = 3.0f;
  ZERO_SXS97(*st);
  EXPECT_EQ(job.esc_request, 0);
  EXPECT_EQ(cleared, 1);
  EXPECT_EQ(st->D(SOLVER_DATA_SIZE), 0);
  EXPECT_EQ(st->W(1), 0);
  EXPECT_EQ(st->ctl.list_pointer(6), 0);
  EXPECT_TRUE(st->text.title.empty());
  EXPECT_EQ(st->esel.emin, 0);
  EXPECT_EQ(st->relations.beta0, 0);
}

// A trial copy goes on from the run's parameters, and the run that adopts it goes on from the
// copy's: the phases after the trials read both the lists and the named parameters.
TEST_F(Runtime, TrialCopiesCarryTheParametersBothWays) {
  st->cell = xtalmath::UnitCell(7.716f, 8.6638f, 10.8118f, 90, 102.982f, 90);
  st->cellsym.sin2_terms[2] = 0.25f;
  st->fmap.fmap_code = 8.0f;
  st->patt.kapscal() = -0.75f;
  st->relations.quartet_start = 1234.0f;
  st->D(SOLVER_DATA_SIZE) = 5;
  const std::unique_ptr<SolverState> copy = st->trial_copy(1);
  EXPECT_EQ(copy->cell, st->cell);
  EXPECT_EQ(copy->cellsym.sin2_terms[2], 0.25f);
  EXPECT_EQ(copy->fmap.fmap_code, 8.0f);
  EXPECT_EQ(copy->patt.kapscal(), -0.75f);
  EXPECT_EQ(copy->relations.quartet_start, 1234.0f);
  EXPECT_EQ(copy->D(SOLVER_DATA_SIZE), 5);
  copy->fmap.fmap_code = 7.0f;  // lowered by a peak-list optimisation in the copy
  copy->esel.texp_na = 0.0f;    // the trials are over
  st->adopt(std::move(*copy));
  EXPECT_EQ(st->fmap.fmap_code, 7.0f);
  EXPECT_EQ(st->esel.texp_na, 0.0f);
  EXPECT_EQ(st->patt.kapscal(), -0.75f);
}

TEST_F(Runtime, StopFileOfTheJobIsTakenAway) {
  st->text.job_name = "mycrystal";
  EXPECT_EQ(SXFN_S97(*st), 0);
  write_text(folder / "mycrystal.fin", "Program finishes\n");
  EXPECT_EQ(SXFN_S97(*st), -1);
  EXPECT_FALSE(fs::exists(folder / "mycrystal.fin"));
}

TEST_F(Runtime, BannersAndErrorExit) {
  st->text.job_name = "sucrose";
  st->open_listing(folder / "shelxs.lst");
  st->ctl.listing_unit() = 10;
  job.start_clock = 0;
  clock_now = 1.0;
  st->ctl.start_clock = SXTI_S97(*st);
  SXTL_S97(*st);
  clock_now = 13.5;
  EXPECT_THROW(SXER_S97(*st, "BAD SYMM"), SolverRunEnded);
  EXPECT_EQ(job.stop, 1);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], "BAD SYMM");
  const auto l = listing();
  ASSERT_GE(l.size(), 14u);
  EXPECT_EQ(l[0], "");
  EXPECT_EQ(l[1], "");
  EXPECT_EQ(l[2], " " + std::string(63, '+'));
  EXPECT_EQ(l[3], " +  SHELXS-97  -  CRYSTAL STRUCTURE SOLUTION  - Orvex VERSION  +");
  EXPECT_EQ(l[4].size(), 64u);
  EXPECT_EQ(l[4].substr(l[4].size() - 15), "Release 97-2  +");
  EXPECT_EQ(l[5], " +  sucrose                started at 19:13:05 on 12 Dec 2026  +");
  EXPECT_EQ(l[6], l[2]);
  EXPECT_EQ(l[7], "");
  EXPECT_EQ(l[8], "");
  EXPECT_EQ(l[9], " ** BAD SYMM **");
  EXPECT_EQ(l[10], "");
  EXPECT_EQ(l[11], "");
  EXPECT_EQ(l[12], " " + std::string(77, '+'));
  EXPECT_EQ(l[13], " +  sucrose           finished at 19:13:05   Total CPU time:      12.5 secs  +");
  EXPECT_EQ(l[13].size(), 78u);
  // The end banner also goes to the window; the start banner too outside an automatic run.
  EXPECT_TRUE(contains_line(window, l[13]));
  EXPECT_TRUE(contains_line(window, l[5]));
}

TEST_F(Runtime, AutomaticRunKeepsTheBannerOutOfTheWindow) {
  job.automatic_run = 1;
  st->text.job_name = "x";
  SXTL_S97(*st);
  EXPECT_TRUE(window.empty());
}

TEST_F(Runtime, PageBreak) {
  SXPG_S97(*st, UNIT_WINDOW);
  ASSERT_EQ(window.size(), 1u);
  EXPECT_EQ(window[0], " \f");
}

}  // namespace
}  // namespace orvex::core_test
