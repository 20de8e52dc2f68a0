// The phase relations of phase 4 on published structures, checked against the phases calculated
// from the published atoms: the triplets of the R(alpha) file must hold (cosine of the relation
// clearly positive), the negative quartets of the quartet file must lean the other way (cosine below 0),
// and the triplet-quartet agreement that the phasing reports as Nqual must be clearly negative
// for the published phases. Triplet and quartet sums are invariants: the origin and setting of
// the published atoms do not matter.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <map>
#include <numbers>
#include <string>
#include <vector>

#include "core_fixture.hpp"
#include "orvex/solve/phases.hpp"
#include "orvex_test/structure_match.hpp"

namespace orvex::core_test {
namespace {

using cd = std::complex<double>;
constexpr double TWO_PI = 2.0 * std::numbers::pi;

struct RelationCheck {
  double triplet_cos = 0;  // weighted mean cos of φ(h) - (±φ(k) ± φ(m) + shift)
  double quartet_cos = 0;  // weighted mean cos of φ(o) ± φ(1) ± φ(2) ± φ(3) - shift
  double nqual = 0;        // Σ T·Q / Σ |T||Q| over the owners of the R(alpha) file
  int quartets = 0;        // entries of the quartet file
};

class RelationsOnData : public SolverFolder {
 protected:
  // Phases 1 to 4 on a published structure; with `tref` also phase 5 (the multi-trial phasing),
  // whose best phases then replace the published ones for the reflections it phased.
  RelationCheck check(const std::string& name, const std::string& tref = "") {
    run_to_relations(name, tref);

    const auto published = match_test::read_res(testdata(name, ".res"));
    const bool centro = st->cellsym.noncentrosymmetric < 0.5f;
    const int P = st->ctl.list_pointer(6);
    const int n_all = (static_cast<int>(st->relations.triplet_end) - P - 4) / 4;
    std::vector<double> phi(static_cast<std::size_t>(n_all) + 1), e(phi.size());
    for (int s = 1; s <= n_all; ++s) {
      int h, k, l;
      SXH2(std::fabs(st->D(P + 4 + 4 * s)), h, k, l);
      phi[static_cast<std::size_t>(s)] = match_test::calc_phase(published, h, k, l);
      e[static_cast<std::size_t>(s)] = std::fmod(st->D(P + 4 + 4 * s + 1), 10.0f);
    }
    if (!tref.empty()) {
      std::map<int, int> serial_of;
      for (int s = 1; s <= n_all; ++s) serial_of[static_cast<int>(std::fabs(st->D(P + 4 + 4 * s)))] = s;
      SX2E(*st);
      for (int r = P + 8; r <= st->ctl.list_pointer(4); r += 4)
        phi[static_cast<std::size_t>(serial_of.at(static_cast<int>(std::fabs(st->D(r)))))] =
            st->D(r + 2) * std::numbers::pi / 180.0;
    }
    // Phase shift of a code in cycles: 0 or 1/2 with a centre of symmetry, else twelfths.
    auto shift = [&](double code) { return centro ? (code > 0.25 ? 0.5 : 0.0) : std::trunc(12.0 * code) / 12.0; };
    auto x = [&](float word) {  // E exp(±iφ) of a signed reflection number
      const auto s = static_cast<std::size_t>(std::fabs(word));
      return std::polar(e[s], word < 0 ? -phi[s] : phi[s]);
    };

    // The quartet file on unit C, grouped by owner.
    RelationCheck out;
    std::map<int, cd> q_of;
    double qc = 0, qw = 0;
    {
      ScratchFile& c = st->scratch(st->ctl.scratch_unit_c());
      c.rewind();
      std::vector<SolverWord> rec(SOLVER_VECTOR_SIZE);
      bool end = false;
      while (!end && c.read(rec)) {
        for (std::size_t i = 0; i + 3 < rec.size(); i += 4) {
          const float o = rec[i];
          const int owner = static_cast<int>(o);
          if (owner == 0) {
            end = true;
            break;
          }
          const double s = shift(o - owner);
          const double u = std::fabs(rec[i + 1]) - std::trunc(std::fabs(rec[i + 1]));
          const cd p = x(rec[i + 1]) * x(rec[i + 2]) * x(rec[i + 3]);
          q_of[owner] += u * std::polar(1.0, TWO_PI * s) * std::conj(p);
          qc += u * std::cos(phi[static_cast<std::size_t>(owner)] + std::arg(p) - TWO_PI * s);
          qw += u;
          ++out.quartets;
        }
      }
      c.rewind();
    }
    out.quartet_cos = qc / qw;

    // The R(alpha) file on unit A: T of each owner, its agreement with the owner's phase and
    // with the owner's quartet sum Q.
    double tc = 0, tw = 0, dot = 0, mag = 0;
    {
      ScratchFile& a = st->scratch(st->ctl.scratch_unit_a());
      a.rewind();
      std::vector<SolverWord> rec(SOLVER_VECTOR_SIZE);
      std::vector<cd> group;  // the terms v E(k) E(m) exp(i(±φ(k) ± φ(m) + shift)) of one owner
      bool end = false;
      while (!end && a.read(rec)) {
        for (std::size_t i = 0; i + 1 < rec.size(); i += 2) {
          const float wa = rec[i], wb = rec[i + 1];
          const double fa = std::fabs(wa), fb = std::fabs(wb);
          if (std::trunc(fa) != 0) {
            const double v = 10.0 * (fa - std::trunc(fa));
            group.push_back(v * x(wa) * x(wb) * std::polar(1.0, TWO_PI * shift(fb - std::trunc(fb))));
            continue;
          }
          const int owner = static_cast<int>(fb);
          if (owner == 0) {
            end = true;
            break;
          }
          cd t;
          for (const cd& term : group) {
            t += term;
            tc += std::abs(term) * std::cos(phi[static_cast<std::size_t>(owner)] - std::arg(term));
            tw += std::abs(term);
          }
          group.clear();
          const auto q = q_of.find(owner);
          if (q != q_of.end()) {
            dot += t.real() * q->second.real() + t.imag() * q->second.imag();
            mag += std::abs(t) * std::abs(q->second);
          }
        }
      }
      a.rewind();
    }
    out.triplet_cos = tc / tw;
    out.nqual = dot / mag;
    st->close_listing();
    st->discard_result();
    return out;
  }
};

TEST_F(RelationsOnData, TripletsHoldAndNegativeQuartetsLeanNegativeForThePublishedPhases) {
  // Random phases give cosines near 0 and Nqual near 0.
  for (const char* name : {"sucrose", "alert", "p21c"}) {
    SCOPED_TRACE(name);
    fs::remove_all(folder);
    fs::create_directories(folder);
    job = SolverJobControl{};
    make_state("test");
    const RelationCheck r = check(name);
    std::printf("%s: triplets %.3f, quartets %.3f (%d entries), Nqual %.3f\n", name, r.triplet_cos, r.quartet_cos,
                r.quartets, r.nqual);
    EXPECT_GT(r.quartets, 1000);
    EXPECT_GT(r.triplet_cos, 0.4);
    EXPECT_LT(r.quartet_cos, -0.08);
    EXPECT_LT(r.nqual, -0.25);
  }
}

// The Nqual figure of the trial table is the triplet-quartet agreement of the trial's own final
// phases (taken during the last refinement cycle, so that it may differ a little from the sum
// over the phases left at its end).
TEST_F(RelationsOnData, NqualOfTheTrialTableFollowsFromTheTrialPhases) {
  struct Case {
    const char* name;
    const char* tref;
    const char* code;
  };
  for (const Case& c : {Case{"sucrose", "TREF -1767049", " 1767049."}, Case{"alert", "TREF -1799255", " 1799255."}}) {
    SCOPED_TRACE(c.name);
    fs::remove_all(folder);
    fs::create_directories(folder);
    job = SolverJobControl{};
    make_state("test");
    const RelationCheck r = check(c.name, c.tref);
    double listed = 99;
    for (const auto& l : listing())
      if (l.rfind(c.code, 0) == 0) listed = std::stod(l.substr(15, 7));  // code F9.0, Ralpha F6.3, Nqual F7.3
    std::printf("%s: Nqual listed %.3f, from the trial's phases %.3f\n", c.name, listed, r.nqual);
    EXPECT_NEAR(r.nqual, listed, 0.05);
  }
}

}  // namespace
}  // namespace orvex::core_test
