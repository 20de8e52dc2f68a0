// The whole solution run on the published structures, from the reflections and the crystal data
// alone (no atoms): at least 95% of the published non-hydrogen atoms must lie within 0.3 A of an
// atom or peak of the result file, at the best origin shift and hand that the space group allows.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <map>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core_fixture.hpp"
#include "kernel_sets.hpp"
#include "orvex_test/one_cpu.hpp"
#include "orvex_test/structure_match.hpp"

namespace orvex::core_test {
namespace {

class SolutionRun : public SolverFolder {
 protected:
  void solves(std::initializer_list<const char*> names);
  // A run of a published structure with cards of its own, and the listing and result file it wrote.
  struct Case {
    const char* name;
    const char* cards;   // before the method card
    const char* method;  // in place of TREF
    const char* marks;   // a line of the listing that shows the path was taken
  };
  std::pair<std::string, std::string> run_case(const Case& c, unsigned threads);
  // sucrose phases acentric, p21c and alert centric; MORE 2 lists the figures of every trial after every
  // cycle, those of the trials the filter drops included; PATT takes p21c through Patterson superposition maps.
  static constexpr const char* EXPANDED = "Phase sets expanded:";
  static constexpr Case RUNS[] = {{"sucrose", "", "TREF", EXPANDED},
                                  {"p21c", "", "TREF", EXPANDED},
                                  {"alert", "", "TREF", EXPANDED},
                                  {"sucrose", "MORE 2\n", "TREF", " Phase annealing cycle:"},
                                  {"p21c", "", "PATT", " Patt. sup. on vector"}};
};

std::pair<std::string, std::string> SolutionRun::run_case(const Case& c, unsigned threads) {
  fs::remove_all(folder);
  fs::create_directories(folder);
  job = SolverJobControl{};
  make_state("test");
  st->host.threads = threads;
  std::string ins = ins_from_res(testdata(c.name, ".res"));
  ins.replace(ins.find("TREF\n"), 5, std::string(c.cards) + c.method + "\n");
  write_ins(ins);
  fs::copy_file(testdata(c.name, ".hkl"), folder / "test.hkl");
  run_shelxs(*st, {});
  return std::make_pair(read_file(folder / "shelxs.lst"), read_file(folder / "test.res"));
}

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

// The atoms of a result file by element (its peaks, named Q, left out), as the published model's
// reader reads them: the scattering weight of each is its atomic number.
std::map<int, std::vector<std::array<double, 3>>> result_atoms_by_z(const fs::path& res) {
  std::map<int, std::vector<std::array<double, 3>>> out;
  for (const match_test::Atom& a : match_test::read_res(res).atoms)
    if (std::toupper(static_cast<unsigned char>(a.name[0])) != 'Q')
      out[static_cast<int>(std::lround(a.weight))].push_back({a.x[0], a.x[1], a.x[2]});
  return out;
}

// The solution is a model the next steps can use: the peaks of sucrose's E-map named by element from
// their heights and the cell contents, 12 C and 11 O, each on a published atom of its element; the
// weak peaks behind them stay Q peaks after the atoms.
TEST_F(SolutionRun, SucrosePeaksAreNamedByElement) {
  // The default trials, and the 50 that AUTO-START asks for (another phase set, other heights).
  for (const char* trials : {"TREF\n", "TREF 50\n"}) {
    SCOPED_TRACE(trials);
    fs::remove_all(folder);
    fs::create_directories(folder);
    job = SolverJobControl{};
    make_state("test");
    std::string ins = ins_from_res(testdata("sucrose", ".res"));
    ins.replace(ins.find("TREF\n"), 5, trials);
    write_ins(ins);
    fs::copy_file(testdata("sucrose", ".hkl"), folder / "test.hkl");
    run_shelxs(*st, {});
    const auto by_z = result_atoms_by_z(folder / "test.res");
    ASSERT_EQ(by_z.count(6), 1u);
    ASSERT_EQ(by_z.count(8), 1u);
    EXPECT_EQ(by_z.at(6).size(), 12u);
    EXPECT_EQ(by_z.at(8).size(), 11u);
    EXPECT_EQ(by_z.size(), 2u);
    const auto published = match_test::read_res(testdata("sucrose", ".res"));
    for (const int z : {6, 8}) {
      SCOPED_TRACE(z);
      match_test::Structure element = published;
      std::erase_if(element.atoms, [&](const match_test::Atom& a) { return std::lround(a.weight) != z; });
      EXPECT_EQ(match_test::matched_fraction(element, by_z.at(z)), 1.0);
    }
    // Atoms first, then the peaks; each atom line "C1    1 ..." of its SFAC type, the peaks of type 1
    // with their heights.
    const auto res = lines_of(read_file(folder / "test.res"));
    bool peaks = false;
    for (const std::string& l : res) {
      if (l.size() < 4 || l[0] == ' ' || l.starts_with("HKLF") || l.starts_with("END")) continue;
      std::istringstream in(l);
      std::vector<std::string> tok;
      for (std::string t; in >> t;) tok.push_back(t);
      if (tok.size() < 7 || !match_test::is_number(tok[2]) || tok[1].find('.') != std::string::npos) continue;
      if (tok[0][0] == 'Q') {
        peaks = true;
        EXPECT_EQ(tok[1], "1") << l;
        EXPECT_EQ(tok.size(), 8u) << l;
      } else {
        EXPECT_FALSE(peaks) << "atom after the peaks: " << l;
        EXPECT_EQ(tok[1], tok[0][0] == 'C' ? "1" : "3") << l;  // SFAC C H O
      }
    }
    const auto lst = listing();
    EXPECT_TRUE(std::any_of(lst.begin(), lst.end(), [](const std::string& l) {
      return l.starts_with(" Peaks named by element from their heights and the cell contents: 12 C, 11 O");
    }));
  }
}

// p21c (P2(1)/c, Ga and Al with 76 atoms in the asymmetric unit, published as 104 sites because 28
// of them are split into the two halves of 50/50 disordered OC(CF3)3 groups) cannot reach 95% at
// the default peak count: PLAN defaults to 83 peaks here (0.28 x 2V / W / 2N + 5 with V = 4493.05),
// and even an error-free map of the published model at the resolution of the data puts its 83
// highest peaks within 0.3 A of only 98 of the 104 sites (94.2%). The default run also ranks a
// false trial first: about 180 of the 256 trials reach the published phases except for five
// low-order reflections (1 3 2, 3 7 8, 0 2 0, -2 0 2, -1 7 2) whose triplets point the way the Ga/Al
// part of Fc does, not the whole structure (88 of the 101 triplets of 1 3 2 contradict its
// published phase); 1 3 2 lies in 243 of the 2340 negative quartets, so these trials report Nqual
// +0.02 (the published phases give -0.33, see relations_published_test.cpp) and CFOM 0.446 despite
// the lowest Ralpha (0.143), and a false trial wins with CFOM 0.320. Both figures are the combined
// figure of merit with its default weight: wn = max(min(-2 Q (30 - 10), -0.2), -0.95) = -0.527 with
// Q = S15^2 / (S1^3 U) = 0.01316 from the UNIT card (S1 = 2512, S15 = 7222.7, U = 1/4), so Nqual
// +0.023 adds (0.023 + 0.527)^2 = 0.302 to Ralpha 0.143, while code 1303673 (Ralpha 0.212, Nqual
// -0.198) adds 0.108; Sigma-1 adds nothing (its weight is 0 with tangent refinement cycles).
// What the method does deliver is checked instead: rerunning one of those trials (its code from the
// default run's table) gives an E-map whose peaks hold every ordered atom.
TEST_F(SolutionRun, P21cPhasedTrialFindsEveryOrderedAtom) {
  make_state("test");
  std::string ins = ins_from_res(testdata("p21c", ".res"));
  ins.replace(ins.find("TREF\n"), 5, "TREF -1420309\n");
  write_ins(ins);
  fs::copy_file(testdata("p21c", ".hkl"), folder / "test.hkl");
  run_shelxs(*st, {});
  auto ordered = match_test::read_res(testdata("p21c", ".res"));
  std::erase_if(ordered.atoms, [](const match_test::Atom& a) { return a.occupancy < 0.99; });
  ASSERT_EQ(ordered.atoms.size(), 48u);
  const auto sites = match_test::read_result_sites(folder / "test.res");
  EXPECT_EQ(match_test::matched_fraction(ordered, sites), 1.0);
}

// The default run ranks a false p21c trial first by CFOM, but most trials reach one phase set: the run
// expands the sets of lowest CFOM and that one, keeps the one whose E-maps fit the E values best, says
// so in the listing, and its result holds at least 95 % of the ordered atoms.
TEST_F(SolutionRun, P21cDefaultRunExpandsTheMostFrequentPhaseSetAndFindsTheOrderedAtoms) {
  write_ins(ins_from_res(testdata("p21c", ".res")));
  fs::copy_file(testdata("p21c", ".hkl"), folder / "test.hkl");
  run_shelxs(*st, {});
  const auto lst = listing();
  // The Nqual weight worked out above from the cell contents.
  EXPECT_TRUE(std::any_of(lst.begin(), lst.end(), [](const std::string& l) {
    return l.starts_with(" TREF  np      256.") && l.ends_with("wn -0.527");
  }));
  const auto head =
      std::find_if(lst.begin(), lst.end(), [](const std::string& l) { return l.starts_with(" Phase sets expanded:"); });
  ASSERT_NE(head, lst.end());
  // The table: one set a line after its heading and an empty line; the kept one is the most frequent.
  const auto table = std::find(head, lst.end(), "       Code  Trials    CFOM      RE  Bonded");
  ASSERT_NE(table, lst.end());
  int kept_times = 0;
  bool lowest_cfom_listed = false;
  for (auto it = table + 1; it != lst.end() && !it->empty(); ++it) {
    std::istringstream in(*it);
    double code = 0;
    int times = 0;
    in >> code >> times;
    lowest_cfom_listed = lowest_cfom_listed || it->find("lowest CFOM") != std::string::npos;
    // No set gives a convincing E-map before the others are expanded: every one has its RE.
    EXPECT_EQ(it->find("not expanded"), std::string::npos) << *it;
    if (it->find("<- kept") != std::string::npos) {
      kept_times = times;
      EXPECT_NE(it->find("most trials"), std::string::npos) << *it;
    }
  }
  EXPECT_TRUE(lowest_cfom_listed);
  EXPECT_GE(kept_times, 128);  // at least half the 256 trials
  // The expansions ran in copies of the run on the run's clock: its total time is that of a few seconds'
  // run, not a day more for a clock that seemed to pass midnight.
  const auto finished = std::find_if(lst.begin(), lst.end(), [](const std::string& l) {
    return l.find(" finished at ") != std::string::npos && l.find("Total CPU time:") != std::string::npos;
  });
  ASSERT_NE(finished, lst.end());
  EXPECT_LT(std::stod(finished->substr(finished->find("Total CPU time:") + 15)), 3600.0) << *finished;
  auto ordered = match_test::read_res(testdata("p21c", ".res"));
  std::erase_if(ordered.atoms, [](const match_test::Atom& a) { return a.occupancy < 0.99; });
  ASSERT_EQ(ordered.atoms.size(), 48u);
  const auto sites = match_test::read_result_sites(folder / "test.res");
  const double found = match_test::matched_fraction(ordered, sites);
  RecordProperty("p21c_ordered_matched_percent", std::to_string(100.0 * found));
  EXPECT_GE(found, 0.95);
}

// The three sets of lowest CFOM of sucrose all give one structure (RE 0.196, 0.196 and 0.195 when each
// is expanded): the set of lowest CFOM gives a convincing E-map (RE below 0.25), so the others are not
// expanded, and the listing says so.
TEST_F(SolutionRun, SucroseExpandsOnePhaseSetWhenItsEMapConvinces) {
  write_ins(ins_from_res(testdata("sucrose", ".res")));
  fs::copy_file(testdata("sucrose", ".hkl"), folder / "test.hkl");
  run_shelxs(*st, {});
  const auto lst = listing();
  const auto table = std::find(lst.begin(), lst.end(), "       Code  Trials    CFOM      RE  Bonded");
  ASSERT_NE(table, lst.end());
  EXPECT_TRUE(std::any_of(lst.begin(), table, [](const std::string& l) {
    return l.starts_with(" the others are not expanded when the set of lowest CFOM");
  }));
  int expanded = 0, left = 0;
  for (auto it = table + 1; it != lst.end() && !it->empty(); ++it) {
    if (it->find("not expanded") != std::string::npos) {
      ++left;
      continue;
    }
    ++expanded;
    EXPECT_NE(it->find("lowest CFOM"), std::string::npos) << *it;
    EXPECT_NE(it->find("<- kept"), std::string::npos) << *it;
    std::istringstream in(*it);
    double code = 0, cfom = 0, re = 1;
    int times = 0;
    in >> code >> times >> cfom >> re;
    EXPECT_LE(re, 0.25) << *it;
  }
  EXPECT_EQ(expanded, 1);
  EXPECT_EQ(left, 2);
}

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
      if (l.find("CPU time") == std::string::npos && l.find("time") == std::string::npos) kept.push_back(l);
    return kept;
  };
  const auto first = run_once();
  const auto second = run_once();
  EXPECT_EQ(first, second);
}

// The trials and the expansions of their phase sets spread over threads give the run of one thread:
// the whole listing (its ranked list of phase sets, the statistics of the cycles and the E-maps and
// peak lists of every set expanded included) and the result file, byte for byte.
TEST_F(SolutionRun, SolutionOnSeveralThreadsGivesTheOneThreadRun) {
  for (const Case& c : RUNS) {
    SCOPED_TRACE(std::string(c.name) + " " + c.cards + c.method);
    const auto one = run_case(c, 1);
    ASSERT_NE(one.first.find(c.marks), std::string::npos);
    EXPECT_EQ(one.first.find("NaN"), std::string::npos);
    EXPECT_EQ(one.first.find("nan"), std::string::npos);
    for (unsigned threads : {3u, 8u}) {
      const auto many = run_case(c, threads);
      EXPECT_EQ(one.first, many.first) << threads << " threads";
      EXPECT_EQ(one.second, many.second) << threads << " threads";
    }
  }
}

// Each variant of the kernels that other processors run (AVX2, AVX-512) gives the run of the base instruction
// set's kernels, byte for byte: the listing and the result file of the same runs, on two threads so that the
// workers' kernels are the variant's too. A variant this processor lacks is skipped.
class SolutionOnKernels : public SolutionRun, public testing::WithParamInterface<solve::KernelSet> {};

INSTANTIATE_TEST_SUITE_P(Variants, SolutionOnKernels, testing::Values(solve::KernelSet::avx2, solve::KernelSet::avx512),
                         solve::kernel_set_test_name);

TEST_P(SolutionOnKernels, GivesTheRunOfTheScalarKernels) {
  if (!solve::kernels_runnable(GetParam()))
    GTEST_SKIP() << "this processor lacks the " << solve::kernel_set_name(GetParam()) << " kernels";
  for (const Case& c : RUNS) {
    SCOPED_TRACE(std::string(c.name) + " " + c.cards + c.method);
    const auto run_as = [&](solve::KernelSet set) {
      const solve::KernelsAs kernels(set);
      EXPECT_TRUE(kernels.runnable());
      return run_case(c, 2);
    };
    const auto scalar = run_as(solve::KernelSet::scalar);
    ASSERT_NE(scalar.first.find(c.marks), std::string::npos);
    const auto variant = run_as(GetParam());
    EXPECT_EQ(scalar.first, variant.first);
    EXPECT_EQ(scalar.second, variant.second);
  }
}

// A run bound to one CPU (taskset, a batch system's binding) starts no threads beside its own and gives the
// run of one thread set by the host, byte for byte.
TEST_F(SolutionRun, DefaultRunOnOneCpuStartsNoThreads) {
  const auto run_with = [&](unsigned threads, std::size_t* tasks) {
    fs::remove_all(folder);
    fs::create_directories(folder);
    job = SolverJobControl{};
    make_state("test");
    st->host.threads = threads;
    write_ins(ins_from_res(testdata("sucrose", ".res")));
    fs::copy_file(testdata("sucrose", ".hkl"), folder / "test.hkl");
    // On a thread of its own, whose pool starts empty and ends with it.
    std::thread runner([&] {
      const orvex_test::OnOneCpu one;
      ASSERT_TRUE(one.bound());
      run_shelxs(*st, {});
      if (tasks)
        *tasks = static_cast<std::size_t>(
            std::distance(fs::directory_iterator("/proc/self/task"), fs::directory_iterator{}));
    });
    runner.join();
    return std::make_pair(read_file(folder / "shelxs.lst"), read_file(folder / "test.res"));
  };
  const auto before =
      static_cast<std::size_t>(std::distance(fs::directory_iterator("/proc/self/task"), fs::directory_iterator{}));
  std::size_t during = 0;
  const auto by_default = run_with(0, &during);
  EXPECT_EQ(during, before + 1);
  const auto one = run_with(1, nullptr);
  EXPECT_EQ(by_default.first, one.first);
  EXPECT_EQ(by_default.second, one.second);
}

}  // namespace
}  // namespace orvex::core_test
