// The tangent stage on the three published structures: normalised, their triplets formed, then many
// random starting sets refined; the set ranked first by CFOM is compared with the phases gemmi computes
// from the published model at the largest E, over the origins the group permits and both enantiomorphs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <sstream>

#include "invariants_fixture.hpp"
#include "wkob92/fom.hpp"
#include "wkob92/tangen.hpp"
#include "wkob92/weighted_tangent.hpp"

namespace {

using namespace wkob92;

struct Origins {
  std::string name;
  bool centrosymmetric;
  bool polar_b;  // the origin floats along b
};

// The phasing set of the structure as the lists left it, with its first half as random symbols.
struct Phasing {
  PhasingProblem problem;
  TangentSettings settings;
};

Phasing prepare(const std::string& name, const orvex_test::TempFolder& tmp, bool centrosymmetric) {
  const auto [status, listing] = invariants_test::run(name, tmp, "%invariants\n");
  EXPECT_EQ(status, 0) << listing;
  StructureFile file;
  open_existing(file, tmp / (name + ".bin"));
  const ReflectionList list7 = read_reflections(file);
  const RelationshipList list8 = SFLXX(file, 8);
  const RelationshipList list9 = SFLXX(file, 9);
  const int n = std::min({list7.header.largest_e_count, list8.p[1], 500});
  Phasing ph{problem_from_lists(list7, list8, &list9, n, centrosymmetric), TangentSettings{}};
  ph.settings.random_mode = true;
  ph.settings.random_phases = n / 2;
  ph.settings.max_trials = 60;
  ph.settings.sets_to_store = 10;
  ph.settings.cfom_limit = 2.0f;  // every trial runs
  for (int i = 1; i <= n; ++i) {
    TangentReflection& r = ph.problem.reflections[static_cast<std::size_t>(i - 1)];
    const bool symbol = i <= ph.settings.random_phases;
    r.start_code = symbol ? -1 : -100;
    r.z = symbol ? -1.0f : 0.0f;
  }
  return ph;
}

// The mean phase difference between a set and the model over the first count reflections that the set
// phases, at the best permitted origin and enantiomorph.
double best_mean_error(const PhasingProblem& pb, const StoredSet& set, const invariants_test::ModelPhases& model,
                       int count, bool centrosymmetric, bool polar_b) {
  std::vector<std::pair<Hkl, double>> pairs;
  std::vector<double> set_phase, model_phase;
  for (int i = 0; i < std::min(count, pb.size()); ++i) {
    if (set.weight[static_cast<std::size_t>(i)] <= 0.01f || set.phase[static_cast<std::size_t>(i)] == 0) continue;
    pairs.push_back({pb.reflections[static_cast<std::size_t>(i)].hkl, 0.0});
    set_phase.push_back(set.phase[static_cast<std::size_t>(i)]);
    model_phase.push_back(model.phase(pb.reflections[static_cast<std::size_t>(i)].hkl));
  }
  if (pairs.size() < static_cast<std::size_t>(count) / 2) return 180.0;
  double best = 1e9;
  const int ysteps = polar_b ? 360 : 2;
  for (int ox = 0; ox < 2; ++ox)
    for (int oz = 0; oz < 2; ++oz)
      for (int oy = 0; oy < ysteps; ++oy)
        for (int sign : {1, -1}) {
          if (centrosymmetric && sign < 0) continue;
          const double sx = 0.5 * ox, sz = 0.5 * oz, sy = polar_b ? static_cast<double>(oy) / ysteps : 0.5 * oy;
          double sum = 0.0;
          for (std::size_t k = 0; k < pairs.size(); ++k) {
            const Hkl& h = pairs[k].first;
            const double shifted = sign * set_phase[k] - 360.0 * (h.h * sx + h.k * sy + h.l * sz);
            double d = std::fmod(std::fabs(shifted - model_phase[k]), 360.0);
            sum += std::min(d, 360.0 - d);
          }
          best = std::min(best, sum / static_cast<double>(pairs.size()));
        }
  return best;
}

TEST(TangentStructures, BestRankedSetMatchesThePublishedPhases) {
  const Origins cases[] = {{"sucrose", false, true}, {"alert", true, false}, {"p21c", true, false}};
  for (const Origins& c : cases) {
    SCOPED_TRACE(c.name);
    orvex_test::TempFolder tmp;
    Phasing ph = prepare(c.name, tmp, c.centrosymmetric);
    ASSERT_GT(ph.problem.size(), 50);
    ASSERT_FALSE(ph.problem.relations.empty());
    StructureFile file;
    open_existing(file, tmp / (c.name + ".bin"));
    std::ostringstream out;
    const TangentOutcome outcome = TANGEN(out, file, ph.problem, ph.settings, CheckReflections{});
    ASSERT_EQ(outcome.status, 0) << out.str();
    ASSERT_FALSE(outcome.slot_by_rank.empty());
    const PhaseSetList list = PhaseSetList::open(file);
    const StoredSet best = list.read_set(outcome.slot_by_rank[0]);
    const invariants_test::ModelPhases model(c.name);
    const double error = best_mean_error(ph.problem, best, model, 300, c.centrosymmetric, c.polar_b);
    EXPECT_LT(error, 25.0) << out.str();
  }
}

}  // namespace

namespace {

// Everything a run leaves: the ranked rows and every stored set, word for word.
std::vector<Word> run_words(const Phasing& base, int threads, const std::string& name) {
  orvex_test::TempFolder tmp;
  StructureFile file;
  std::string reason, title = "threads";
  EXPECT_TRUE(file.open(tmp / (name + ".bin"), reason));
  file.set_up(title, true);
  Phasing ph = base;
  ph.settings.threads = threads;
  std::ostringstream out;
  const TangentOutcome outcome = TANGEN(out, file, ph.problem, ph.settings, CheckReflections{{1, 5, 9, 12}});
  std::vector<Word> words{static_cast<Word>(outcome.status), static_cast<Word>(outcome.trials)};
  for (const FomRow& r : outcome.rows_by_rank) {
    const auto w = r.record_words();
    words.insert(words.end(), w.begin(), w.end());
    words.push_back(word_of(r.pscomb));
  }
  if (!file.SRLIN(16)) return words;  // a run that kept nothing has no list 16
  const PhaseSetList list = PhaseSetList::open(file);
  for (int s = 1; s <= list.capacity(); ++s) {
    const StoredSet set = list.read_set(s);
    words.insert(words.end(), set.figures.begin(), set.figures.end());
    for (std::size_t i = 0; i < set.phase.size(); ++i) {
      words.push_back(static_cast<Word>(set.phase[i]));
      words.push_back(word_of(set.weight[i]));
    }
  }
  words.push_back(static_cast<Word>(ph.settings.seed));
  return words;
}

TEST(TangentStructures, TrialsOnManyThreadsGiveTheOneThreadResult) {
  orvex_test::TempFolder tmp;
  Phasing ph = prepare("p21c", tmp, true);
  ph.settings.max_trials = 40;
  const std::vector<Word> one = run_words(ph, 1, "one");
  EXPECT_EQ(run_words(ph, 3, "three"), one);
  EXPECT_EQ(run_words(ph, 8, "eight"), one);

  // Magic-integer mode on a set small enough for the psi-zero correction from the first cycle: six
  // two-valued symbols, 64 trials. Too few phases are determined for a set to be kept, so what is
  // compared is every trial's undetermined count and figures.
  Phasing small = ph;
  small.settings.random_mode = false;
  small.problem.reflections.resize(100);
  small.problem.order.resize(100);
  std::erase_if(small.problem.relations, [](const PhaseRelation& r) {
    return std::any_of(r.terms.begin(), r.terms.end(), [](int t) { return std::abs(t) > 100; });
  });
  for (WeakReflection& w : small.problem.weak)
    std::erase_if(w.pairs, [](const PsiZeroPair& p) { return std::abs(p.a) > 100 || std::abs(p.b) > 100; });
  for (int i = 1; i <= 100; ++i) {
    TangentReflection& r = small.problem.reflections[static_cast<std::size_t>(i - 1)];
    r.start_code = i <= 6 ? -1 : -100;
    r.z = i <= 6 ? -1.0f : 0.0f;
    r.weight = 0.0f;
  }
  ASSERT_FALSE(small.problem.weak.empty());
  const std::vector<Word> magic_one = run_words(small, 1, "magic_one");
  EXPECT_EQ(run_words(small, 8, "magic_eight"), magic_one);
}

}  // namespace
