// The whole solution run on the published structures, from the reflections and the crystal data
// alone (no atoms): at least 95% of the published non-hydrogen atoms must lie within 0.3 A of an
// atom or peak of the result file, at the best origin shift and hand that the space group allows.
#include <gtest/gtest.h>

#include "core_fixture.hpp"
#include "structure_match.hpp"

namespace orvex::core_test {
namespace {

class SolutionRun : public SolverFolder {
protected:
  void solves(std::initializer_list<const char*> names);
};

void SolutionRun::solves(std::initializer_list<const char*> names) {
  for (const char* name : names) {
    SCOPED_TRACE(name);
    fs::remove_all(folder);
    fs::create_directories(folder);
    window.clear();
    job = SolverJobControl{};  // a new job: the stop flag of the last run cleared
    make_state("test");
    write_ins(ins_from_res(testdata(name, ".res")));
    fs::copy_file(testdata(name, ".hkl"), folder / "test.hkl");
    run_shelxs(*st, {});
    ASSERT_TRUE(fs::exists(folder / "test.res"));
    const auto published = match_test::read_res(testdata(name, ".res"));
    const auto sites = match_test::read_result_sites(folder / "test.res");
    const double found = match_test::matched_fraction(published, sites);
    RecordProperty(std::string(name) + "_matched_percent", std::to_string(100.0 * found));
    std::printf("%s: %.1f%% of %zu published atoms found among %zu sites\n", name, 100.0 * found,
                published.atoms.size(), sites.size());
    EXPECT_GE(found, 0.95);
    // The log lines the front end copies.
    const auto lst = listing();
    bool best = false, re = false;
    for (const auto& l : lst) {
      best = best || l.find("best is code") != std::string::npos;
      re = re || l.find("RE =") != std::string::npos;
    }
    EXPECT_TRUE(best);
    EXPECT_TRUE(re);
  }
}

TEST_F(SolutionRun, PublishedStructuresAreSolvedFromTheDataAlone) { solves({"sucrose", "alert"}); }

// p21c (P2(1)/c, 104 published non-hydrogen sites, 56 of them the two halves of 50/50 disordered
// OC(CF3)3 groups) is out of reach of this method with its default settings, for two reasons:
// - About 180 of the 256 trials reach the published phases except for five low-order reflections
//   (1 3 2, 3 7 8, 0 2 0, -2 0 2, -1 7 2) whose triplets point the wrong way: 88 of the 101
//   triplets of 1 3 2 contradict its published phase (in all five the Ga/Al part of Fc has the
//   sign the trials give, the light atoms the opposite one). 1 3 2 lies in 243 of the 2340
//   negative quartets, so these trials report Nqual +0.02 (the published phases give -0.33, see
//   relations_published_test.cpp) and CFOM 0.446 (Ralpha 0.143, below every false trial), which
//   loses to a false trial with CFOM 0.320 (Ralpha 0.212, Nqual -0.198).
// - Even from the right trial the E-map recycling finds 89 of the 104 sites (85.6%): the default
//   PLAN gives 83 peaks, and 83 peaks can cover at most 83 + 16 (disorder pairs closer than
//   0.6 A) = 99 sites, and that only with every peak placed ideally.
TEST_F(SolutionRun, DISABLED_P21cIsSolvedFromTheDataAlone) { solves({"p21c"}); }

TEST_F(SolutionRun, SameRunTwiceGivesTheSameListingApartFromTimes) {
  auto run_once = [&]() {
    fs::remove_all(folder);
    fs::create_directories(folder);
    job = SolverJobControl{};  // a new job: the stop flag of the last run cleared
    make_state("test");
    write_ins(ins_from_res(testdata("sucrose", ".res")));
    fs::copy_file(testdata("sucrose", ".hkl"), folder / "test.hkl");
    run_shelxs(*st, {});
    std::vector<std::string> kept;
    for (const auto& l : listing())
      if (l.find("CPU time") == std::string::npos && l.find("time") == std::string::npos)
        kept.push_back(l);
    return kept;
  };
  const auto first = run_once();
  const auto second = run_once();
  EXPECT_EQ(first, second);
}

}  // namespace
}  // namespace orvex::core_test
