// Figures of merit of phase sets on a small phasing set whose phases are chosen by hand: the negative
// triplet test against the Bessel ratio of its reliability, and the figures that must vanish when their
// relationships or weak reflections are absent.
#include <gtest/gtest.h>

#include <cmath>

#include "wkob92/fom.hpp"
#include "wkob92/weighted_tangent.hpp"

namespace {

using namespace wkob92;

// Four reflections with the triplets 1 + 2 - 3 and 1 + 3 - 4 and the given phases.
struct Small {
  PhasingProblem pb;
  std::vector<int> phase;
  std::vector<float> weight;
  explicit Small(std::vector<int> phases, bool centro = false) : phase(std::move(phases)) {
    for (int i = 1; i <= 4; ++i) {
      TangentReflection r;
      r.e = 2.5f;
      r.restriction = centro ? 13 : 1;
      pb.reflections.push_back(r);
      pb.order.push_back(i);
    }
    pb.relations = {{{1, 2, -3, 0}, 2.0f, 0}, {{1, 3, -4, 0}, 2.0f, 0}};
    pb.kappa = 0.3f;
    pb.centrosymmetric = centro;
    weight.assign(4, 1.0f);
  }
  SetFigures score() {
    const SolvedIndex solved = build_solved_index(pb.size(), pb.relations);
    const ExpectedAlphas ex = expected_alphas(pb, solved);
    return score_phase_set(pb, solved, ex, TangentSettings{}, phase, weight, 1);
  }
};

double bessel_ratio(double x) { return std::cyl_bessel_i(1.0, x) / std::cyl_bessel_i(0.0, x); }

TEST(FiguresOfMerit, NegativeTripletScoresByItsBesselRatio) {
  // The negative triplet 1 + 2 + 4 is expected near 180 degrees.
  const double t = bessel_ratio(2.0);
  struct Case {
    std::vector<int> phases;
    double ntr;  // C3 / T3 = -G cos(sum) / (t(G) G)
  };
  const Case cases[] = {{{30, 60, 90, 90}, 1.0 / t},
                        {{30, 60, 90, 270}, -1.0 / t},
                        {{30, 60, 90, 360}, 0.0}};  // 360 is the phase 0; 0 would mean none
  for (const Case& c : cases) {
    Small s(c.phases);
    s.pb.negative_triplets = {{{1, 2, 4, 0}, 2.0f, 0}};
    const SetFigures f = s.score();
    EXPECT_NEAR(f.components[8], c.ntr, 0.01);
    // CPHASE' maps 1/t >= 1.2 onto 1, and below onto exp(-(1.2 - x)^1.5); a CPHASE of 0 stays 0.
    const double expect = c.ntr == 0.0 ? 0.0 : c.ntr >= 1.2 ? 1.0 : std::exp(-std::pow(1.2 - c.ntr, 1.5));
    EXPECT_NEAR(f.row.cphase, expect, 0.01);
    const double wn = std::sqrt(t);  // the negative-relationship weight of the one triplet
    EXPECT_NEAR(f.row.cfom, (expect * wn + f.row.alcomb) / (wn + 1.0), 0.01);
  }
}

TEST(FiguresOfMerit, AbsentTestsScoreNothing) {
  Small s({30, 60, 90, 120});
  const SetFigures f = s.score();
  EXPECT_EQ(f.row.pscomb, 0.0f);  // no weak reflections
  for (std::size_t i = 9; i <= 12; ++i) EXPECT_EQ(f.components[i], 0.0) << i;
  EXPECT_EQ(f.row.cphase, 0.0f);  // no seminvariant or negative relationship
  EXPECT_FLOAT_EQ(f.row.cfom, f.row.alcomb);
  // Both triplets hold exactly: 30 + 60 - 90 = 0 and 30 + 90 - 120 = 0, so every observed resultant
  // is the sum of its kappas and the ratio to the expected ones is the same for all.
  EXPECT_GT(f.row.mabs, 0.0f);

  Small centric({180, 180, 360, 180}, true);
  centric.pb.enantiomorph_triplets = {{{1, 2, 3, 0}, 1.0f, 0}};
  EXPECT_EQ(centric.score().row.enantiomorph, 0.0f);
}

TEST(FiguresOfMerit, HalfThePhasesUndeterminedScoresZero) {
  Small s({30, 60, 90, 120});
  s.weight = {1.0f, 0.05f, 0.05f, 1.0f};
  const SetFigures f = s.score();
  EXPECT_EQ(f.row.undetermined, 2);
  EXPECT_EQ(f.row.cfom, 0.0f);
  EXPECT_EQ(s.phase[1], 0);  // cleared with its weight
  EXPECT_EQ(s.weight[2], 0.0f);
}

TEST(FiguresOfMerit, EnantiomorphFigureIsTheMeanSineOfTheSensitiveRelationships) {
  Small s({30, 60, 90, 120});
  // Sums of 90 and 0 degrees: mean |sin| 0.5, arcsin 30 degrees.
  s.pb.enantiomorph_triplets = {{{1, 2, 0, 0}, 1.0f, 0}, {{1, 2, -3, 0}, 1.0f, 0}};
  EXPECT_NEAR(s.score().row.enantiomorph, 30.0, 1e-3);
}

}  // namespace
