// The start from a known fragment: triplets combined with the fragment's phases, the Sim-weighted phase
// estimates and their ranking, the choice of the starting set and its symbols, and the sort and error
// statistics it prints, against hand-worked values and the Bessel ratio of the standard library.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <sstream>
#include <vector>

#include "wkob92/partial_start.hpp"
#include "wkob92/phasing_state.hpp"

namespace {

double bessel_ratio(double x) { return std::cyl_bessel_i(1.0, x) / std::cyl_bessel_i(0.0, x); }

// x with I1(x)/I0(x) = r, by bisection.
double inverse_ratio(double r) {
  double lo = 0.0, hi = 50.0;
  for (int i = 0; i < 100; ++i) {
    const double mid = 0.5 * (lo + hi);
    (bessel_ratio(mid) < r ? lo : hi) = mid;
  }
  return 0.5 * (lo + hi);
}

TEST(PartialStart, Sort3OrdersCodesByDecreasingValue) {
  const std::vector<float> values{0.5f, 3.0f, 1.0f, 3.0f, 2.0f, 0.1f, 7.0f};
  std::vector<int> idx{1, 2, 3, 4, 5, 6, 7};
  wkob92::SORT3(values, idx, 7);
  for (std::size_t i = 1; i < idx.size(); ++i)
    EXPECT_GE(values[static_cast<std::size_t>(idx[i - 1] - 1)], values[static_cast<std::size_t>(idx[i] - 1)]);
  EXPECT_EQ(idx.front(), 7);
  EXPECT_EQ(idx.back(), 6);
}

TEST(PartialStart, ErrorStatisticsFoldAboutHalfATurn) {
  // Errors 10, 170 (190 folded) and 0; the fourth entry has no weight.
  const std::vector<int> phi1{10, 200, 90, 45};
  const std::vector<int> phi2{0, 10, 90, 300};
  const std::vector<int> idx{1, 2, 3, 4};
  const std::vector<float> w{1.0f, 1.0f, 0.5f, 0.0f};
  std::ostringstream out;
  wkob92::TSTP(phi1, phi2, idx, w, 4, out);
  const std::string text = out.str();
  EXPECT_NE(text.find("    all    f50   f100   l100    l50"), std::string::npos) << text;
  EXPECT_NE(text.find(" (err)    =   60.0   60.0   60.0   60.0   60.0"), std::string::npos) << text;
  const double rms = std::sqrt((100.0 + 170.0 * 170.0) / 3.0);  // 98.3
  char line[80];
  std::snprintf(line, sizeof line, " (err**2) =%7.1f%7.1f", rms, rms);
  EXPECT_NE(text.find(line), std::string::npos) << text;
  EXPECT_NE(text.find(" no. refl.=      3      3      3      3      3"), std::string::npos) << text;
}

// Three reflections in the triplet (1, 2, -3), phase class 0: phi1 = phi3 - phi2. Reflection 1 has no
// fragment part (ep = 0).
struct Small {
  wkob92::PhasingState st;
  wkob92::RelationTable table;
  Small(int fragment2, int fragment3) {
    st.resize(3);
    st.packing = wkob92::IndexPacking::from_largest({2, 2, 2});
    const float e[] = {2.0f, 2.0f, 2.0f}, ep[] = {0.0f, 1.0f, 0.5f};
    const int phases[] = {0, fragment2, fragment3};
    const wkob92::Hkl hkls[] = {{1, 1, 0}, {0, 1, 1}, {1, 2, 1}};
    for (int i = 0; i < 3; ++i) {
      auto& r = st.reflections[static_cast<std::size_t>(i)];
      r.packed_index = st.packing.pack(hkls[i]);
      r.e = e[i];
      r.ep = ep[i];
      r.fragment_phase = phases[i];
      r.restriction = 1;
    }
    st.sigma_ratio = 0.5f;
    table.add_triplet(1, 2, -3, 150, 0);
    table.build_index(3);
  }
};

TEST(PartialStart, SimAndTripletEstimatesAreCombinedAndRanked) {
  Small s(40, 100);
  std::ostringstream out;
  wkob92::XSIM(s.st, s.table, out);
  EXPECT_NE(out.str().find("partial structure procedure"), std::string::npos);
  // Reflection 1: no Sim term, the triplet gives phi3 - phi2 = 60.
  EXPECT_EQ(s.st.at(1).test_phase, 60);
  // Reflections 2 and 3 meet only reflection 1, whose fragment weight u(0) is 0: their Sim phases stay.
  EXPECT_EQ(s.st.at(2).test_phase, 40);
  EXPECT_EQ(s.st.at(3).test_phase, 100);
  // X = 2 e ep: 0, 4 and 2. Triplet term of 1: u(2.8) u(1.4) (2 - 1)(2 - 0.5) 2 S with
  // u(x) = x (x + 0.4807) / (x (x + 0.8636) + 1.3943): u(2.8) = 0.78834, u(1.4) = 0.57699, S = 0.5:
  // T1 = 0.68229. Q = 6 / 0.68229 = 8.794 > 1: each value is (T + X) Q / (Q + 1) = (T + X) 0.89790.
  EXPECT_NEAR(s.st.at(1).triplet_alpha, 0.68229 * 0.89790, 2e-3);
  EXPECT_NEAR(s.st.at(2).triplet_alpha, 4.0 * 0.89790, 2e-3);
  EXPECT_NEAR(s.st.at(3).triplet_alpha, 2.0 * 0.89790, 2e-3);
  EXPECT_NEAR(s.st.at(1).spread, 0.68229 * 0.89790, 2e-3);
  EXPECT_EQ(s.st.order, (std::vector<int>{2, 3, 1}));
}

TEST(PartialStart, CentricEstimatesTakeTheNearerAllowedPhase) {
  Small s(40, 290);            // raw estimate of 1: 250 degrees
  s.st.at(1).restriction = 7;  // 90 or 270
  std::ostringstream out;
  wkob92::XSIM(s.st, s.table, out);
  EXPECT_EQ(s.st.at(1).test_phase, 270);
}

TEST(PartialStart, TripletsTakeTheFragmentIntoTheirAlphaAndPhase) {
  // Fragment phases 10, 40, 20: Phi = 10 + 40 - 20 = 30. x = 2 e ep = 2 for each member: kappa' is half
  // the inverse Bessel ratio of t(2)^3. Y = kappa' sin 30, Z = kappa' cos 30 + 1.
  wkob92::PhasingState st;
  st.resize(3);
  const int phases[] = {10, 40, 20};
  for (int i = 0; i < 3; ++i) {
    auto& r = st.reflections[static_cast<std::size_t>(i)];
    r.e = 2.0f;
    r.ep = 0.5f;
    r.fragment_phase = phases[i];
  }
  std::vector<wkob92::TripletRecord> triplets{{1, 2, -3, 100, 0}};
  std::ostringstream out;
  const float q = wkob92::modify_triplets_by_fragment(triplets, st, false, 0, out);
  const double kappa = 0.5 * inverse_ratio(std::pow(bessel_ratio(2.0), 3));
  const double pi = std::numbers::pi;
  const double y = kappa * std::sin(pi / 6), z = kappa * std::cos(pi / 6) + 1.0;
  const double alpha = std::hypot(y, z);
  const double phase = std::atan2(y, z) * 180.0 / pi;  // about 8 degrees
  EXPECT_NEAR(triplets[0].alpha_code, 100.0 * alpha, 3.0);
  EXPECT_EQ(triplets[0].phase_class, static_cast<int>(360 - std::lround(phase)) / 15);
  EXPECT_NEAR(q, alpha, 0.03);
}

// Twenty reflections ranked by reliability: 5 4.5 3 2 1.6 1.4 1 ... Fewer than seven reach 4 among the
// first 15 and fewer than seven reach 2.5 among the first 8: the starting set is the first 4 with 1.5.
TEST(PartialStart, StartingSetShrinksWithFewReliableEstimatesAndSymbolsSpreadOverParities) {
  wkob92::PhasingState st;
  st.resize(20);
  st.packing = wkob92::IndexPacking::from_largest({9, 9, 9});
  const float reliability[] = {5.0f, 4.5f, 3.0f, 2.0f, 1.6f, 1.4f, 1.0f, 0.9f, 0.8f, 0.7f,
                               0.6f, 0.5f, 0.4f, 0.3f, 0.2f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f};
  for (int i = 1; i <= 20; ++i) {
    auto& r = st.at(i);
    // Reflections 7 and 8 share the parity class (odd, even, even); 9 is (even, odd, even).
    const wkob92::Hkl h = i == 7   ? wkob92::Hkl{1, 0, 2}
                          : i == 8 ? wkob92::Hkl{3, 2, 0}
                          : i == 9 ? wkob92::Hkl{0, 1, 0}
                                   : wkob92::Hkl{i % 3, 1, 1};
    r.packed_index = st.packing.pack(h);
    r.triplet_alpha = reliability[i - 1];
    r.test_phase = 10 * i;
    r.restriction = 1;
    st.order_at(i) = i;
  }
  // The symbols are picked by spread: 7 then 8 would come first, but 8 shares 7's class.
  for (int i = 1; i <= 20; ++i) st.at(i).spread = i == 7 ? 9.0f : i == 8 ? 8.0f : i == 9 ? 7.0f : 1.0f;
  wkob92::RelationTable table;
  table.build_index(20);
  int norig = 3;
  std::array<int, 3> origin{4, 5, 6};
  int print = 0;
  std::ostringstream out;
  const int size = wkob92::XCON(st, table, true, {0, 0, 2}, norig, origin, print, out);
  EXPECT_EQ(norig, 0);
  EXPECT_EQ(origin, (std::array<int, 3>{}));
  for (int i = 1; i <= 4; ++i) EXPECT_EQ(st.at(i).phase_code, 10 * i * 1000 + 100) << i;
  EXPECT_EQ(st.at(7).phase_code, wkob92::phase_code_symbol);
  EXPECT_EQ(st.at(9).phase_code, wkob92::phase_code_symbol);
  EXPECT_EQ(st.at(8).phase_code, wkob92::phase_code_outside);
  EXPECT_EQ(size, 6);
  EXPECT_EQ(st.starting_set, 6);
  EXPECT_EQ(std::vector<int>(st.order.begin(), st.order.begin() + 7), (std::vector<int>{1, 2, 3, 4, 7, 9, 5}));
  // The reliabilities are back in place after the selection.
  EXPECT_FLOAT_EQ(st.at(1).triplet_alpha, 5.0f);
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Sucrose with half of its non-hydrogen atoms as the known fragment: list 7 is given the fragment's
// normalised amplitudes and phases (gemmi from the published model) and its known phases, and the
// converge-diverge stage must start the phasing from estimates close to the model's phases.
#include <gemmi/it92.hpp>
#include <gemmi/numb.hpp>
#include <gemmi/sfcalc.hpp>
#include <gemmi/small.hpp>

#include <filesystem>

#include "invariants_fixture.hpp"
#include "job_helpers.hpp"
#include "orvex_test/cif_model.hpp"
#include "wkob92/conver.hpp"
#include "wkob92/job.hpp"

namespace {

struct Fragment {
  gemmi::SmallStructure all, part;
  gemmi::GroupOps gops;
};

Fragment sucrose_fragment(std::size_t atoms) {
  Fragment f;
  const gemmi::SpaceGroup* sg = gemmi::find_spacegroup_by_name("P 1 21 1");
  f.all = orvex_test::read_cif_model(orvex_test::structure_file("sucrose", "cif"), sg);
  f.part.cell = f.all.cell;
  f.gops = sg->operations();
  for (const auto& site : f.all.sites)
    if (site.element != gemmi::El::H && f.part.sites.size() < atoms) f.part.sites.push_back(site);
  return f;
}

TEST(PartialStart, SucroseFragmentGivesAStartingSetNearTheModelPhases) {
  const invariants_test::Prepared& prepared = invariants_test::prepared("sucrose");
  ASSERT_EQ(prepared.status, 0) << prepared.listing;
  orvex_test::TempFolder tmp;
  for (const auto& entry : std::filesystem::directory_iterator(prepared.tmp.path()))
    if (entry.is_regular_file()) std::filesystem::copy_file(entry.path(), tmp / entry.path().filename().string());

  const Fragment f = sucrose_fragment(12);
  gemmi::StructureFactorCalculator<gemmi::IT92<double>> calc(f.part.cell);
  std::vector<double> model_phase;
  {
    wkob92::StructureFile file;
    open_existing(file, tmp / "sucrose.bin");
    wkob92::ReflectionList list = wkob92::read_reflections(file);
    list.header.partial_structure = 1;
    list.header.known_phases = 1;
    const int n = std::min<int>(static_cast<int>(list.records.size()), 600);
    for (int i = 0; i < n; ++i) {
      wkob92::Reflection& r = list.records[static_cast<std::size_t>(i)];
      const gemmi::Miller m{r.hkl.h, r.hkl.k, r.hkl.l};
      const double s2 = f.all.cell.calculate_1_d2(m) / 4.0;
      double sigma = 0.0;  // epsilon times the sum of f^2 over the cell, with each atom's damping
      for (const auto& site : f.all.sites) {
        const double fj = gemmi::IT92<double>::get(site.element).calculate_sf(s2) *
                          std::exp(-8.0 * std::numbers::pi * std::numbers::pi * site.u_iso * s2);
        sigma += fj * fj;
      }
      sigma *= static_cast<double>(f.gops.order()) * f.gops.epsilon_factor_without_centering(m);
      const std::complex<double> fragment = calc.calculate_sf_from_small_structure(f.part, m);
      const double ep = std::abs(fragment) / std::sqrt(sigma);
      int fragment_phase = static_cast<int>(std::lround(std::arg(fragment) * 180.0 / std::numbers::pi));
      fragment_phase = ((fragment_phase % 360) + 360) % 360;
      int known = static_cast<int>(std::lround(prepared.model.phase(r.hkl)));
      known = ((known % 360) + 360) % 360;
      model_phase.push_back(known);
      const int e1000 = static_cast<int>(r.key * 1000.0f);
      const int ep1000 = std::min(static_cast<int>(ep * 1000.0), 32767);
      r.packed_ab = static_cast<float>(e1000) * 32768.0f + static_cast<float>(ep1000);
      r.phase_word = fragment_phase * 32768 + known * 32 + r.code();
    }
    wkob92::write_reflections(file, list);
  }
  wkob92::PhaseJob job;
  const auto [status, listing] =
      run_job("%structure sucrose\n%phase\n%end\n", tmp,
              {{wkob92::cmd_phase, [&](wkob92::Run& run, int& st) { wkob92::CONVER(run, job, st); }}});
  ASSERT_EQ(status, 0) << listing;
  EXPECT_NE(listing.find("partial structure procedure"), std::string::npos);
  EXPECT_NE(listing.find("known phases used"), std::string::npos);
  EXPECT_NE(listing.find(" no. refl.="), std::string::npos);
  const wkob92::PhasingState& st = job.state;
  ASSERT_GE(st.starting_set, 4);
  double error_sum = 0.0;
  int estimated = 0;
  for (int pos = 1; pos <= st.starting_set; ++pos) {
    const int code = st.order_at(pos);
    const auto& r = st.at(code);
    if (r.phase_code < 0) continue;  // a symbol
    EXPECT_EQ(r.phase_code % 1000, 100);
    double d = std::fabs(r.phase_code / 1000 - model_phase[static_cast<std::size_t>(code - 1)]);
    d = std::fmod(d, 360.0);
    if (d > 180.0) d = 360.0 - d;
    error_sum += d;
    ++estimated;
  }
  ASSERT_GT(estimated, 0);
  EXPECT_LT(error_sum / estimated, 20.0);
  EXPECT_EQ(job.group.NORIG, 0);  // the fragment fixes the origin
}

}  // namespace
