// The %phase command on the three published structures, from the reflection file to list 16: the set
// ranked first by CFOM is compared with the phases gemmi computes from the published model for the 300
// largest E, at the best of the origins the group permits and of the two enantiomorphs.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "invariants_fixture.hpp"
#include "wkob92/phase_cmd.hpp"
#include "wkob92/phaseset.hpp"
#include "wkob92/tangen.hpp"

namespace {

using namespace wkob92;

struct Case {
  std::string name;
  bool centrosymmetric;
  bool polar_b;  // P21: the origin floats along b
  std::string directives;
};

// %data, %normal and %invariants on the structure's files, then %phase with the directives given.
std::pair<int, std::string> run_phase(const std::string& name, const orvex_test::TempFolder& tmp,
                                      const std::string& directives) {
  const auto prepared = invariants_test::run(name, tmp, "%invariants\n");
  if (prepared.first != 0) return prepared;
  return run_job("%structure " + name + "\n%phase\n" + directives + "%end\n", tmp, {{cmd_phase, CONTAN}});
}

// Mean phase difference of the phased reflections among the first count, minimised over the origin
// shifts (0 or 1/2 along each axis, any along a polar b) and, for an acentric group, the enantiomorph.
double best_mean_error(const std::vector<Hkl>& hkl, const StoredSet& set, const invariants_test::ModelPhases& model,
                       int count, const Case& c, int& phased) {
  std::vector<Hkl> h;
  std::vector<double> mine, theirs;
  for (int i = 0; i < std::min<int>(count, static_cast<int>(set.phase.size())); ++i) {
    if (set.weight[static_cast<std::size_t>(i)] <= 0.01f || set.phase[static_cast<std::size_t>(i)] == 0) continue;
    h.push_back(hkl[static_cast<std::size_t>(i)]);
    mine.push_back(set.phase[static_cast<std::size_t>(i)]);
    theirs.push_back(model.phase(hkl[static_cast<std::size_t>(i)]));
  }
  phased = static_cast<int>(h.size());
  double best = 1e9;
  const int ysteps = c.polar_b ? 360 : 2;
  for (int ox = 0; ox < 2; ++ox)
    for (int oz = 0; oz < 2; ++oz)
      for (int oy = 0; oy < ysteps; ++oy)
        for (int sign : {1, -1}) {
          if (c.centrosymmetric && sign < 0) continue;
          const double sx = 0.5 * ox, sz = 0.5 * oz, sy = static_cast<double>(oy) / ysteps;
          double sum = 0.0;
          for (std::size_t k = 0; k < h.size(); ++k) {
            const double shifted = sign * mine[k] - 360.0 * (h[k].h * sx + h[k].k * sy + h[k].l * sz);
            const double d = std::fmod(std::fabs(shifted - theirs[k]), 360.0);
            sum += std::min(d, 360.0 - d);
          }
          if (!h.empty()) best = std::min(best, sum / static_cast<double>(h.size()));
        }
  return best;
}

TEST(PhaseCommand, BestRankedSetOfThePublishedStructuresHasTheirPhases) {
  const Case cases[] = {{"sucrose", false, true, ""}, {"alert", true, false, ""}, {"p21c", true, false, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    orvex_test::TempFolder tmp;
    const auto [status, listing] = run_phase(c.name, tmp, c.directives);
    ASSERT_EQ(status, 0) << listing;
    EXPECT_NE(listing.find("***   tangent formula section   ***"), std::string::npos);
    EXPECT_NE(listing.find("+++++++++++++  figures  of  merit  ++++++++++++"), std::string::npos);

    StructureFile file;
    open_existing(file, tmp / (c.name + ".bin"));
    const ReflectionList list7 = read_reflections(file);
    std::vector<Hkl> hkl;
    for (const Reflection& r : list7.records) hkl.push_back(r.hkl);
    const PhaseSetList list = PhaseSetList::open(file);
    std::vector<float> ranking;
    std::vector<int> records;
    list.read_header(ranking, records);
    ASSERT_FALSE(records.empty());
    for (std::size_t i = 1; i < ranking.size(); ++i) EXPECT_GE(ranking[i - 1], ranking[i]);
    const StoredSet best = list.read_set(records[0]);
    const invariants_test::ModelPhases model(c.name);
    int phased = 0;
    const double error = best_mean_error(hkl, best, model, 300, c, phased);
    EXPECT_GT(phased, std::min(150, list.phases() / 2));
    EXPECT_LT(error, 25.0) << listing.substr(listing.find("tangent formula section"));
  }
}

}  // namespace

namespace {

TEST(PhaseCommand, DirectivesListTheTrialsTheirCyclesAndFigures) {
  orvex_test::TempFolder tmp;
  const auto [status, listing] = run_phase("sucrose", tmp, "all\nset 2\ntria 1\nprin 2\nminf 2.0 5\n");
  ASSERT_EQ(status, 0) << listing;
  for (const char* text :
       {" nant=", "  contenuto  vettore  iorde  ", "  icont =", "trial no.   1   starting set phases",
        " undetermined phases =", "numerators and denominators of phase dependant foms",
        "++++++++++  figures  of  merit  ++++++++++", " ncycl=", " code,jcris =", "   code    h   k  l  phi alpha",
        "the maximum number of sets stored will be    5"})
    EXPECT_NE(listing.find(text), std::string::npos) << text;
}

TEST(PhaseCommand, RandomTrialsAdvanceTheSeedKeptInListSeven) {
  orvex_test::TempFolder tmp;
  const auto [status, listing] = run_phase("alert", tmp, "rand\ntest\nmaxt 5\nnore\n");
  ASSERT_EQ(status, 0) << listing;
  const std::string key = "the number of random phases is";
  const std::size_t at = listing.find(key);
  ASSERT_NE(at, std::string::npos) << listing;
  const int drawn = std::stoi(listing.substr(at + key.size(), 5));
  EXPECT_NE(listing.find("the total number of trials will be    5"), std::string::npos);
  EXPECT_EQ(listing.find("equivalent sets rejected"), std::string::npos);
  StructureFile file;
  open_existing(file, tmp / "alert.bin");
  // Five trials, each drawing one number per random phase from the fixed test seed.
  EXPECT_EQ(read_reflections(file).header.seed, RANDU_ahead(67543, 5u * static_cast<unsigned>(drawn)));
}

}  // namespace

namespace {

struct TrialRecorder : wkob92::StatusDisplay {
  struct Seen {
    int trial, trials;
    float cfom, best;
  };
  std::vector<Seen> seen;
  void phase_trial(int trial, int trials, float cfom, float best) override {
    seen.push_back({trial, trials, cfom, best});
  }
};

TEST(PhaseCommand, TheStatusWindowHearsOfEveryTrialInOrder) {
  orvex_test::TempFolder tmp("phase_progress");
  ASSERT_EQ(invariants_test::run("sucrose", tmp, "%invariants\n").first, 0);
  std::istringstream in("%structure sucrose\n%phase\n%end\n");
  std::ostringstream listing;
  wkob92::Run run(in, listing, tmp.path());
  run.form_dat = orvex_test::data_file("form.dat");
  run.install(wkob92::cmd_phase, wkob92::CONTAN);
  TrialRecorder recorder;
  run.set_display(&recorder);
  ASSERT_EQ(run.KOB92(), 0) << listing.str();
  ASSERT_FALSE(recorder.seen.empty());
  float best = 0.0f;
  for (std::size_t i = 0; i < recorder.seen.size(); ++i) {
    const auto& s = recorder.seen[i];
    EXPECT_EQ(s.trial, static_cast<int>(i) + 1);
    EXPECT_EQ(s.trials, recorder.seen.front().trials);
    best = std::max(best, s.cfom);
    EXPECT_FLOAT_EQ(s.best, best);
  }
  EXPECT_LE(static_cast<int>(recorder.seen.size()), recorder.seen.front().trials);
  // The listing's table ranks the same best figure first.
  EXPECT_NE(listing.str().find(" figures  of  merit "), std::string::npos);
}

}  // namespace
