// Triplet reliabilities under pseudo-translation: a structure built from sucrose's published atoms with
// the first twelve of them repeated by a/2 (so h = 2n is the strong class) goes through %data, %normal
// with the pseudo-translation search and %invariants. The cosines of the triplets' phase sums are worked
// out from the model's own structure factors (gemmi's IT92 factors, P21 operators), independent of the
// program, and the pseudo-translation reliability must rank them better than the plain E1 E2 E3 / sqrt(N).
#include <gtest/gtest.h>

#include <gemmi/symmetry.hpp>
#include <gemmi/unitcell.hpp>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <fstream>
#include <numbers>
#include <sstream>

#include "job_helpers.hpp"
#include "normal_models.hpp"
#include "wkob92/data.hpp"
#include "wkob92/invariants.hpp"
#include "wkob92/lists.hpp"
#include "wkob92/normal.hpp"
#include "wkob92/pseudo_reliabilities.hpp"
#include "wkob92/triplets.hpp"

namespace {

constexpr std::size_t repeated_atoms = 12;

struct PseudoModel {
  xtalmath::UnitCell cell;
  std::vector<ModelAtom> atoms;
  std::string content;
  gemmi::GroupOps ops = gemmi::find_spacegroup_by_name("P 1 21 1")->operations();
  gemmi::UnitCell uc;

  PseudoModel() {
    const auto res = orvex_test::structure_file("sucrose", "res");
    cell = res_cell(res);
    uc = gemmi::UnitCell(cell.a(), cell.b(), cell.c(), cell.alpha(), cell.beta(), cell.gamma());
    atoms = res_atoms(res);
    const std::size_t base = atoms.size();
    for (std::size_t i = 0; i < repeated_atoms && i < base; ++i) {
      ModelAtom copy = atoms[i];
      copy.xyz[0] += 0.5;
      atoms.push_back(copy);
    }
    int c = 0, o = 0;
    for (const ModelAtom& a : atoms) (a.element == gemmi::El::C ? c : o) += 2;
    content = "c " + std::to_string(c) + " o " + std::to_string(o);
  }
  std::complex<double> f(const wkob92::Hkl& h) const {
    return model_f(atoms, atoms.size(), ops, h.h, h.k, h.l, uc.calculate_1_d2(gemmi::Miller{{h.h, h.k, h.l}}) / 4.0,
                   2.5);
  }
  // F² of the unique reflections to sin(theta)/lambda 0.55, with sigmas as a diffractometer gives them.
  // With phases, each record also carries the model's phase in degrees (F8.2).
  void write_hkl(const std::filesystem::path& path, bool phases = false) const {
    const gemmi::ReciprocalAsu asu(gemmi::find_spacegroup_by_name("P 1 21 1"));
    std::vector<std::pair<wkob92::Hkl, double>> rows;
    double largest = 0.0;
    for (int h = -9; h <= 9; ++h)
      for (int k = -10; k <= 10; ++k)
        for (int l = -12; l <= 12; ++l) {
          const gemmi::Miller m{{h, k, l}};
          if ((h == 0 && k == 0 && l == 0) || !asu.is_in(m) || ops.is_systematically_absent(m)) continue;
          if (uc.calculate_1_d2(m) / 4.0 > 0.55 * 0.55) continue;
          const double i = std::norm(f({h, k, l}));
          rows.push_back({{h, k, l}, i});
          largest = std::max(largest, i);
        }
    std::ofstream out(path);
    for (const auto& [h, i0] : rows) {
      const double i = 90000.0 * i0 / largest;
      char line[64];
      std::snprintf(line, sizeof line, "%4d%4d%4d%8.2f%8.2f", h.h, h.k, h.l, i, 0.02 * i + 0.5);
      out << line;
      if (phases) {
        double degrees = std::arg(f(h)) * 180.0 / std::numbers::pi;
        if (degrees < 0.0) degrees += 360.0;
        std::snprintf(line, sizeof line, "%8.2f", degrees);
        out << line;
      }
      out << '\n';
    }
    out << "   0   0   0\n";
  }
};

std::string job(const PseudoModel& m, const std::filesystem::path& hkl, const std::string& normal_directives,
                bool known_phases = false) {
  std::ostringstream c;
  c << "%structure ps\n%data\ncell";
  for (double v : m.cell.parameters()) c << ' ' << v;
  c << "\nspacegroup p 21\ncontent " << m.content << "\nreflections " << hkl.string()
    << (known_phases ? "\nformat (3i4,3f8.2)\nknown" : "\nformat (3i4,2f8.2)") << "\nfosq\n%normal\n"
    << normal_directives << "%invariants\n%end\n";
  return c.str();
}

std::pair<int, std::string> run_commands(const std::string& commands, const orvex_test::TempFolder& tmp) {
  return run_job(commands, tmp,
                 {{wkob92::cmd_data, wkob92::DATAKOB},
                  {wkob92::cmd_normal, wkob92::NORMAL},
                  {wkob92::cmd_invariants, wkob92::INVAR}});
}

struct Triplet {
  double g = 0.0;       // as stored
  double plain = 0.0;   // 2 f E1 E2 E3
  double cosine = 0.0;  // of the model's phase sum
  std::array<wkob92::Hkl, 3> used{};
};

struct Outcome {
  int status = -1;
  std::string listing;
  std::vector<Triplet> triplets;  // list 8 in its order
  wkob92::ReflectionHeader header;
};

Outcome run_and_read(const PseudoModel& m, const std::string& normal_directives) {
  Outcome o;
  orvex_test::TempFolder tmp;
  m.write_hkl(tmp / "ps.hkl");
  std::tie(o.status, o.listing) = run_commands(job(m, tmp / "ps.hkl", normal_directives), tmp);
  if (o.status != 0) return o;
  wkob92::StructureFile file;
  open_existing(file, tmp / "ps.bin");
  const wkob92::SymmetryData sym = wkob92::YFL02(file.SLDL(2));
  const wkob92::ReflectionList list = wkob92::read_reflections(file);
  o.header = list.header;
  const wkob92::RelationshipList l8 = wkob92::SFLXX(file, 8);
  for (int t = 0; t < l8.p[0]; ++t) {
    const wkob92::TripletTerms tr = wkob92::unpack_triplet({static_cast<std::int32_t>(l8.array[3 * t]),
                                                            static_cast<std::int32_t>(l8.array[3 * t + 1]),
                                                            static_cast<std::int32_t>(l8.array[3 * t + 2])});
    const auto& r1 = list.records[static_cast<std::size_t>(tr.r - 1)];
    const auto& r2 = list.records[static_cast<std::size_t>(tr.j - 1)];
    const auto& r3 = list.records[static_cast<std::size_t>(tr.r3 - 1)];
    Triplet x;
    const wkob92::Hkl h2 = wkob92::rotate(r2.hkl, sym.operators[static_cast<std::size_t>(tr.s - 1)]);
    const wkob92::Hkl h3 = wkob92::rotate(r3.hkl, sym.operators[static_cast<std::size_t>(tr.s3op - 1)]);
    x.used = {
        r1.hkl, {tr.sigma * h2.h, tr.sigma * h2.k, tr.sigma * h2.l}, {-tr.s3 * h3.h, -tr.s3 * h3.k, -tr.s3 * h3.l}};
    EXPECT_EQ(x.used[0].h + x.used[1].h + x.used[2].h, 0);
    EXPECT_EQ(x.used[0].k + x.used[1].k + x.used[2].k, 0);
    EXPECT_EQ(x.used[0].l + x.used[1].l + x.used[2].l, 0);
    x.g = tr.estimate100 / 100.0;
    x.plain = 2.0 * list.header.sigma_ratio * r1.key * r2.key * r3.key;
    x.cosine = std::cos(std::arg(m.f(x.used[0])) + std::arg(m.f(x.used[1])) + std::arg(m.f(x.used[2])));
    o.triplets.push_back(x);
  }
  return o;
}

double mean_cos_of_top(std::vector<Triplet> t, std::size_t n, double Triplet::*key) {
  std::stable_sort(t.begin(), t.end(), [&](const Triplet& a, const Triplet& b) { return a.*key > b.*key; });
  double sum = 0.0;
  n = std::min(n, t.size());
  for (std::size_t i = 0; i < n; ++i) sum += t[i].cosine;
  return sum / static_cast<double>(n);
}

TEST(PseudoTriplets, HalfRepeatedSucroseTripletsAreRankedByThePseudoTranslationReliability) {
  const PseudoModel m;
  const Outcome pseudo = run_and_read(m, "pseu\n");
  ASSERT_EQ(pseudo.status, 0) << pseudo.listing;
  ASSERT_EQ(pseudo.header.pseudo_translations, 1);
  EXPECT_NE(pseudo.listing.find(std::string(45, ' ') + "1 pseudo-translation(s) provided"), std::string::npos)
      << pseudo.listing;
  EXPECT_NE(pseudo.listing.find(std::string(54, ' ') + "1h+0k+0l= 2n"), std::string::npos);
  EXPECT_NE(pseudo.listing.find("< E**2 > computed through least squares straight line"), std::string::npos);
  // Only carbon and oxygen: the heaviest species fills the motif, so the suggested coefficient is 0.
  EXPECT_NE(pseudo.listing.find(" subgested coeff. for w-w-w triplets =   0.000"), std::string::npos);
  EXPECT_NE(pseudo.listing.find(" triplets have been estimated using p-3 formula"), std::string::npos);
  ASSERT_GE(pseudo.triplets.size(), 300u);

  const Outcome plain = run_and_read(m, "");
  ASSERT_EQ(plain.status, 0) << plain.listing;
  ASSERT_EQ(plain.header.pseudo_translations, 0);
  ASSERT_GE(plain.triplets.size(), 300u);

  const double with_pseudt = mean_cos_of_top(pseudo.triplets, 100, &Triplet::g);
  const double plain_same = mean_cos_of_top(pseudo.triplets, 100, &Triplet::plain);
  // Ranked by the plain reliability the renormalised E values put mixed-class triplets on top; the
  // pseudo-translation reliability lifts the ones that the repeated part makes sure.
  EXPECT_GT(with_pseudt, 0.75);
  EXPECT_GT(with_pseudt, plain_same + 0.1) << plain_same;
  // Only with the pseudo-translation do the triplets reach the weak class at all, and there they still
  // carry the phases.
  const auto mixed = [](const std::vector<Triplet>& all) {
    std::vector<Triplet> out;
    for (const Triplet& t : all)
      if (t.used[0].h % 2 != 0 || t.used[1].h % 2 != 0 || t.used[2].h % 2 != 0) out.push_back(t);
    return out;
  };
  const std::vector<Triplet> reaching = mixed(pseudo.triplets);
  EXPECT_GT(reaching.size(), pseudo.triplets.size() / 4);
  EXPECT_GT(mean_cos_of_top(reaching, 300, &Triplet::g), 0.3);
  EXPECT_LT(mixed(plain.triplets).size(), reaching.size() / 10);
}

// With known phases the sigma2 triplets are also counted against them by pseudo class (the alphas of their
// three reflections and beta): the first class's table of correct signs and mean phase errors follows the
// count of the triplets. The stronger the triplets the more of them agree with the model's phases.
TEST(PseudoTriplets, KnownPhasesGiveThePseudoClassStatistics) {
  const PseudoModel m;
  const std::string table_head =
      " number of relationships(nr), percentages(%) of correct signs\n average errors in relationships\n";
  for (const bool known : {false, true}) {
    SCOPED_TRACE(known);
    orvex_test::TempFolder tmp;
    m.write_hkl(tmp / "ps.hkl", known);
    const auto [status, listing] = run_commands(job(m, tmp / "ps.hkl", "pseu\n", known), tmp);
    ASSERT_EQ(status, 0) << listing;
    const std::size_t sigma2 = listing.find(" Sigma2 relationships estimated among the");
    ASSERT_NE(sigma2, std::string::npos);
    // Before the statistics of the P10 estimates that follow.
    const std::size_t p10 = listing.find("Triplets statistic", sigma2);
    std::size_t table = listing.find(table_head, sigma2);
    if (table > p10) table = std::string::npos;
    EXPECT_EQ(table != std::string::npos, known);
    if (!known) continue;
    // The row of g >= 2.0: number, percentage correct and mean error of the positive relationships.
    std::istringstream rows(listing.substr(table));
    std::string line;
    double low_percent = -1.0, high_percent = -1.0;
    int high_count = 0;
    while (std::getline(rows, line)) {
      std::istringstream f(line);
      double g = 0.0, percent = 0.0, error = 0.0;
      int n = 0;
      if (!(f >> g >> n >> percent >> error)) continue;
      if (g == 0.0) low_percent = percent;
      if (std::abs(g - 2.0) < 1e-6) {
        high_percent = percent;
        high_count = n;
      }
    }
    ASSERT_GT(high_count, 20) << listing.substr(table, 2000);
    EXPECT_GT(high_percent, 80.0);
    EXPECT_GE(high_percent, low_percent);
  }
}

TEST(PseudoTriplets, AHeaderCountingConditionsThatNoListHoldsStopsTheCommand) {
  const PseudoModel m;
  orvex_test::TempFolder tmp;
  m.write_hkl(tmp / "ps.hkl");
  ASSERT_EQ(run_commands(job(m, tmp / "ps.hkl", "pseu\n"), tmp).first, 0);
  {
    wkob92::StructureFile file;
    open_existing(file, tmp / "ps.bin");
    ASSERT_TRUE(file.SRLIN(8).has_value());
    file.CANCELLA(19);
    file.XDUMP();
  }
  const auto [status, listing] = run_commands("%structure ps\n%invariants\n%end\n", tmp);
  EXPECT_LT(status, 0);
  EXPECT_NE(listing.find(" *** error *** the pseudo-translation conditions (list 19) are missing"), std::string::npos)
      << listing;
}

wkob92::SymOp op(wkob92::SymOp::Rot rotation, wkob92::SymOp::Tran translation = {}) { return {rotation, translation}; }
const wkob92::SymOp identity = op({{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}});
const wkob92::SymOp two_fold_b = op({{{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}}}, {0, 12, 0});

// s² = 0.01 (h² + k² + l²), fraction outside the repeated part = s² + 0.3, sqrt(N) = 10.
wkob92::PseudoTriplets model(int modulus, std::vector<wkob92::SymOp> ops, float corr) {
  wkob92::PseudoTriplets p;
  p.conditions.count = 1;
  p.conditions.conditions[0] = {1, 0, 0, modulus};
  p.slope = 1.0f;
  p.intercept = 0.3f;
  p.volume = modulus;
  p.npos = static_cast<int>(ops.size());
  p.operators = std::move(ops);
  p.sqrt_atoms = 10.0f;
  p.corr = corr;
  p.crystal.s2_coefficients = {0.01f, 0.01f, 0.01f, 0.0f, 0.0f, 0.0f};
  return p;
}

TEST(PseudoTriplets, ReliabilityOfEachMixOfClassesWorkedByHand) {
  struct Case {
    const char* what;
    wkob92::PseudoTriplets p;
    std::array<wkob92::Hkl, 3> hkl;
    std::array<int, 3> alpha1000;
    int beta;
    double g;
  };
  // G = E1 E2 E3 (A beta V² / Npos + [two weak] C + ([three weak] corr + 1) B) / sqrt(prod((1 - w) alpha + w)),
  // A = 0.7 / 10, B = 0.3 / 10, C = (V - 1)(mean w - 0.3) / (10 V), E = 2 each; worked on paper.
  const Case cases[] = {
      {"three strong, P21, h = 2n",
       model(2, {identity, two_fold_b}, 0.0f),
       {{{2, 1, 0}, {-2, 0, 1}, {0, -1, -1}}},
       {2000, 2000, 2000},
       2,
       1.159613},
      {"two weak, P21, h = 2n",
       model(2, {identity, two_fold_b}, 0.0f),
       {{{1, 0, 0}, {1, 1, 0}, {-2, -1, 0}}},
       {0, 0, 2000},
       0,
       0.619582},
      {"three weak, P1, h = 3n, corr -0.5",
       model(3, {identity}, -0.5f),
       {{{1, 0, 0}, {1, 1, 0}, {-2, -1, 0}}},
       {0, 0, 0},
       0,
       0.644008},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::array<wkob92::PseudoTerm, 3> terms{};
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(wkob92::pseudo_alpha1000(c.p, c.hkl[i]), c.alpha1000[i]);
      terms[i] = {c.hkl[i], 2.0f, c.alpha1000[i]};
    }
    // The third reflection enters negated and the second as given: sigma = +1, s3 = -1, so the indices
    // are passed as they close; and once more with the third as its Friedel mate under s3 = +1.
    const wkob92::PseudoReliability r = wkob92::PSEUDT(c.p, terms, 1, -1, identity, identity);
    EXPECT_EQ(r.beta1000, 1000 * c.beta);
    EXPECT_NEAR(r.g, c.g, 2e-5);
    std::array<wkob92::PseudoTerm, 3> mate = terms;
    mate[2].hkl = {-c.hkl[2].h, -c.hkl[2].k, -c.hkl[2].l};
    EXPECT_NEAR(wkob92::PSEUDT(c.p, mate, 1, 1, identity, identity).g, c.g, 2e-5);
  }
  // Indices that do not close stop the program with the internal-check code.
  const wkob92::PseudoTriplets p = model(2, {identity, two_fold_b}, 0.0f);
  const std::array<wkob92::PseudoTerm, 3> open{wkob92::PseudoTerm{{1, 0, 0}, 2.0f, 0},
                                               wkob92::PseudoTerm{{1, 0, 0}, 2.0f, 0},
                                               wkob92::PseudoTerm{{1, 0, 0}, 2.0f, 0}};
  try {
    (void)wkob92::PSEUDT(p, open, 1, -1, identity, identity);
    ADD_FAILURE() << "no stop";
  } catch (const wkob92::StructureFileError& e) {
    EXPECT_EQ(e.stop_code(), 1234);
    EXPECT_NE(std::string(e.what()).find("****  programming  error  ****"), std::string::npos);
  }
}

TEST(PseudoTriplets, SuggestedCoefficientFromTheHeaviestSpeciesThatFillTheMotif) {
  const auto species = [](std::vector<std::pair<int, int>> z_and_count) {
    std::vector<wkob92::Species> out;
    for (const auto& [z, n] : z_and_count) {
      wkob92::Species s;
      s.atomic_number = z;
      s.in_cell = n;
      out.push_back(s);
    }
    return out;
  };
  // p21c's content, four positions, two-fold motif: Ga (4) then Al (4) fill the eight sites.
  EXPECT_NEAR(
      wkob92::suggested_www_coefficient(species({{6, 136}, {1, 96}, {8, 16}, {9, 144}, {13, 4}, {31, 4}}), 4, 2),
      -((31.0 - 13.0) / 31.0) / 2.0, 1e-6);
  // Sucrose: oxygen alone fills them.
  EXPECT_EQ(wkob92::suggested_www_coefficient(species({{6, 24}, {1, 44}, {8, 22}}), 2, 2), 0.0f);
  // A species with nothing in the cell ends the count.
  EXPECT_NEAR(wkob92::suggested_www_coefficient(species({{31, 2}, {13, 0}, {6, 40}}), 4, 2), 0.0, 1e-6);
}

}  // namespace
