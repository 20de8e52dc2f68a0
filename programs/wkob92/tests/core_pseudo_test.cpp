// Pseudo-translation: a structure built from sucrose's published atoms, half of them repeated by a/2,
// has its intensities computed here (gemmi's IT92 factors, the P21 operators); the analysis must find
// h = 2n, estimate the repeated part's share of the scattering power as the model gives it, and
// renormalise the two classes back to <E²> = 1. The published structures show no pseudo-translation.
#include <gtest/gtest.h>

#include <gemmi/elem.hpp>
#include <gemmi/it92.hpp>
#include <gemmi/symmetry.hpp>
#include <gemmi/unitcell.hpp>
#include <cmath>
#include <complex>
#include <fstream>
#include <functional>
#include <numbers>
#include <sstream>

#include "job_helpers.hpp"
#include "normal_models.hpp"
#include "wkob92/crystal.hpp"
#include "wkob92/data.hpp"
#include "wkob92/lists.hpp"
#include "wkob92/normal.hpp"
#include "wkob92/pseudo.hpp"

namespace {

struct Generated {
  xtalmath::UnitCell cell;
  int carbons = 0, oxygens = 0;
  double outside_share = 0.0;  // scattering power of the atoms that are not repeated, over the whole
};

// Sucrose's cell and P21; the first `repeated` atoms of the model also appear shifted by a/2. Writes the
// unique reflections to sin(theta)/lambda 0.55 as F² with B = 2.5.
Generated write_pseudo_sucrose(const std::filesystem::path& hkl, std::size_t repeated) {
  Generated g;
  g.cell = res_cell(orvex_test::structure_file("sucrose", "res"));
  const std::vector<ModelAtom> base = res_atoms(orvex_test::structure_file("sucrose", "res"));
  EXPECT_EQ(base.size(), 23u);
  std::vector<ModelAtom> atoms = base;
  for (std::size_t i = 0; i < repeated; ++i) {
    ModelAtom copy = base[i];
    copy.xyz[0] += 0.5;
    atoms.push_back(copy);
  }
  for (const ModelAtom& a : atoms) (a.element == gemmi::El::C ? g.carbons : g.oxygens) += 2;
  const gemmi::UnitCell uc(g.cell.a(), g.cell.b(), g.cell.c(), g.cell.alpha(), g.cell.beta(), g.cell.gamma());
  const gemmi::SpaceGroup* sg = gemmi::find_spacegroup_by_name("P 1 21 1");
  const gemmi::GroupOps ops = sg->operations();
  const gemmi::ReciprocalAsu asu(sg);
  auto f0 = [](gemmi::El el, double s2) { return gemmi::IT92<double>::get(el).calculate_sf(s2); };
  // Share of the scattering power outside the repeated part, at mid resolution.
  double outside = 0.0, total = 0.0;
  for (std::size_t i = 0; i < atoms.size(); ++i) {
    const double f = f0(atoms[i].element, 0.07);
    total += f * f;
    if (i >= repeated && i < base.size()) outside += f * f;
  }
  g.outside_share = outside / total;

  struct Row {
    int h, k, l;
    double i;
  };
  std::vector<Row> rows;
  double largest = 0.0;
  const double limit = 0.55 * 0.55;
  for (int h = -9; h <= 9; ++h)
    for (int k = -10; k <= 10; ++k)
      for (int l = -12; l <= 12; ++l) {
        const gemmi::Miller m{{h, k, l}};
        if ((h == 0 && k == 0 && l == 0) || !asu.is_in(m) || ops.is_systematically_absent(m)) continue;
        const double s2 = uc.calculate_1_d2(m) / 4.0;
        if (s2 > limit) continue;
        const std::complex<double> f = model_f(atoms, atoms.size(), ops, h, k, l, s2, 2.5);
        rows.push_back({h, k, l, std::norm(f)});
        largest = std::max(largest, std::norm(f));
      }
  std::ofstream out(hkl);
  for (const Row& r : rows) {
    const double i = 90000.0 * r.i / largest;
    char line[64];
    std::snprintf(line, sizeof line, "%4d%4d%4d%8.2f%8.2f\n", r.h, r.k, r.l, i, 0.02 * i + 0.5);
    out << line;
  }
  out << "   0   0   0\n";
  return g;
}

std::pair<int, std::string> run_normal(const std::string& commands, const orvex_test::TempFolder& tmp) {
  return run_job(commands, tmp, {{wkob92::cmd_data, wkob92::DATAKOB}, {wkob92::cmd_normal, wkob92::NORMAL}});
}

std::string data_job(const std::string& name, const xtalmath::UnitCell& cell, const std::string& group,
                     const std::string& content, const std::filesystem::path& hkl) {
  std::ostringstream c;
  c << "%structure " << name << "\n%data\ncell";
  for (double v : cell.parameters()) c << ' ' << v;
  c << "\nspacegroup " << group << "\ncontent " << content << "\nreflections " << hkl.string()
    << "\nformat (3i4,2f8.2)\nfosq\n";
  return c.str();
}

// Weighted <E²> of the reflections with h even and with h odd, of the list's E and of its second E value.
struct ClassMeans {
  double even = 0.0, odd = 0.0, even_before = 0.0, odd_before = 0.0;
};
ClassMeans class_means(wkob92::StructureFile& file) {
  const wkob92::ReflectionList list = wkob92::read_reflections(file);
  const auto terms = wkob92::normal_terms(list.records, wkob92::YFL01(file.SLDL(1)), wkob92::YFL02(file.SLDL(2)),
                                          wkob92::YFL03(file.SLDL(3)));
  double w[2]{}, e2[2]{}, before[2]{};
  for (std::size_t i = 0; i < list.records.size(); ++i) {
    const auto& r = list.records[i];
    const std::size_t c = (r.hkl.h % 2 == 0) ? 0 : 1;
    const double second = std::fmod(static_cast<double>(r.packed_ab), 32768.0) * 0.001;
    w[c] += terms[i].weight;
    e2[c] += terms[i].weight * double(r.key) * r.key;
    before[c] += terms[i].weight * second * second;
  }
  return {e2[0] / w[0], e2[1] / w[1], before[0] / w[0], before[1] / w[1]};
}

TEST(PseudoTranslation, HalfOfSucroseRepeatedByHalfAIsFoundAndRenormalised) {
  struct Case {
    const char* directive;
    bool accepted;
  };
  const Case cases[] = {{"pseu\n", true}, {"pseudo 2\n", true}, {"pseu 1 0 0 2\n", true}, {"", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.directive);
    orvex_test::TempFolder tmp;
    const Generated g = write_pseudo_sucrose(tmp / "ps.hkl", 12);
    const std::string content = "c " + std::to_string(g.carbons) + " o " + std::to_string(g.oxygens);
    const auto [status, listing] =
        run_normal(data_job("ps", g.cell, "p 21", content, tmp / "ps.hkl") + "%normal\n" + c.directive + "%end\n", tmp);
    ASSERT_EQ(status, 0) << listing;

    // The class line: the condition, and the repeated part's share of the scattering power in per cent.
    const auto at = listing.find("                              h = 2n   ");
    ASSERT_NE(at, std::string::npos) << listing;
    const std::string line = listing.substr(at, listing.find('\n', at) - at);
    const int percent = std::stoi(line.substr(line.size() - 7, 5));
    EXPECT_NEAR(percent, 100.0 * (1.0 - g.outside_share), 4.0) << line;

    wkob92::StructureFile file;
    open_existing(file, tmp / "ps.bin");
    const ClassMeans means = class_means(file);
    // Before renormalisation the odd class carries only the atoms that are not repeated.
    EXPECT_NEAR(means.odd_before, g.outside_share, 0.05);
    EXPECT_NEAR(means.even_before, 2.0 - g.outside_share, 0.08);
    const wkob92::ReflectionList list = wkob92::read_reflections(file);
    if (c.accepted) {
      EXPECT_NE(listing.find(" class has been selected as the most probable one;"), std::string::npos);
      EXPECT_NE(listing.find("pseudo-translation statistic after renormalization"), std::string::npos);
      EXPECT_NEAR(means.even, 1.0, 0.1);
      EXPECT_NEAR(means.odd, 1.0, 0.1);
      EXPECT_EQ(list.header.pseudo_translations, 1);
      wkob92::PseudoList l19;
      l19.table.fill(-7);
      wkob92::SFL19(file, l19);
      EXPECT_EQ(l19.table, (std::array<int, 12>{1, 0, 0, 2, 1, 1, 1, 1, 1, 1, 1, 1}));
      // The fitted fraction outside the repeated part, at s² = 0.07 from slope and intercept.
      const double x = wkob92::real_of(l19.slope) * 0.07 + wkob92::real_of(l19.intercept);
      EXPECT_NEAR(x, g.outside_share, 0.08);
      // A normalised list marked by a pseudo-translation is not normalised again.
      const auto again = run_normal("%structure ps\n%normal\n%end\n", tmp);
      EXPECT_LT(again.first, 0);
      EXPECT_NE(again.second.find(" *** error ***  PARTIAL or PSEUDO have been used"), std::string::npos);
    } else {
      EXPECT_NE(listing.find("*** pseudotranslational symmetry will be neglected in subsequent steps ***"),
                std::string::npos);
      EXPECT_FALSE(file.SRLIN(19).has_value());
      EXPECT_EQ(list.header.pseudo_translations, 0);
      EXPECT_NEAR(means.odd, g.outside_share, 0.05);
    }
  }
}

TEST(PseudoTranslation, PublishedStructuresHaveNone) {
  struct Published {
    const char* name;
    const char* group;
    const char* content;
  };
  for (const Published& p :
       {Published{"sucrose", "p 21", "c 24 h 44 o 22"}, Published{"alert", "p -1", "c 44 h 46 n 2"},
        Published{"p21c", "p 21/c", "c 136 h 96 o 16 f 144 al 4 ga 4"}}) {
    SCOPED_TRACE(p.name);
    orvex_test::TempFolder tmp;
    const auto cell = res_cell(orvex_test::structure_file(p.name, "res"));
    const auto [status, listing] = run_normal(
        data_job(p.name, cell, p.group, p.content, orvex_test::structure_file(p.name, "hkl")) + "%normal\npseu\n%end\n",
        tmp);
    ASSERT_EQ(status, 0) << listing;
    EXPECT_NE(listing.find("***  no pseudo-translational symmetry has been found   ***"), std::string::npos) << listing;
    wkob92::StructureFile file;
    open_existing(file, tmp / (std::string(p.name) + ".bin"));
    EXPECT_FALSE(file.SRLIN(19).has_value());
    EXPECT_EQ(wkob92::read_reflections(file).header.pseudo_translations, 0);
  }
}

TEST(PseudoTranslation, ConditionTextsAndRequests) {
  EXPECT_EQ(wkob92::pseudo_condition_text(wkob92::pseudo_class(16)), std::string(25, ' ') + "h+k+2l = 3n");
  EXPECT_EQ(wkob92::pseudo_condition_text(wkob92::pseudo_class(59)), std::string(26, ' ') + "4k+3l =12n");
  EXPECT_EQ(wkob92::pseudo_condition_text(wkob92::pseudo_class(72)),
            std::string(10, ' ') + "h = 2n &  k = 2n &  l = 2n");
  wkob92::PseudoClass given;
  given.count = 1;
  given.conditions[0] = {-1, 12, 0, 4};
  EXPECT_EQ(wkob92::pseudo_condition_text(given), std::string(25, ' ') + "-1h+*k = 4n");
  // Tetragonal: h = 2n stands for k = 2n.
  EXPECT_EQ(wkob92::pseudo_representative(4, 3), 2);
  EXPECT_EQ(wkob92::pseudo_representative(1, 3), 3);

  struct Request {
    std::vector<double> numbers;
    bool ok;
    int mode, count;
  };
  const Request requests[] = {{{}, true, 0, 0},
                              {{1}, false, 0, 0},
                              {{73}, false, 0, 0},
                              {{2}, true, 2, 0},
                              {{72}, true, 72, 0},
                              {{1, 0, 0, 2}, true, 74, 1},
                              {{1, 0, 0, 0}, false, 0, 0},
                              {{1, 0, 0, 0, 0, 1, 0, 3}, true, 74, 1}};
  for (const Request& r : requests) {
    wkob92::PseudoRequest q;
    ASSERT_EQ(wkob92::read_pseudo_request(r.numbers, q), r.ok) << r.numbers.size();
    if (!r.ok) continue;
    EXPECT_EQ(q.mode, r.mode);
    EXPECT_EQ(q.count, r.count);
  }
  // A condition after an empty one is moved to the front.
  wkob92::PseudoRequest q;
  ASSERT_TRUE(wkob92::read_pseudo_request({1, 0, 0, 0, 0, 1, 0, 3}, q));
  EXPECT_EQ(q.table, (std::array<int, 12>{0, 1, 0, 3, 1, 1, 1, 1, 1, 1, 1, 1}));
}

// Strong reflections of a made-up set: every strong one obeys the conditions, the weak ones fill the rest.
std::vector<wkob92::PseudoReflection> obeying(const std::function<bool(int, int, int)>& strong) {
  std::vector<wkob92::PseudoReflection> out;
  for (int h = -6; h <= 6; ++h)
    for (int k = 0; k <= 6; ++k)
      for (int l = 0; l <= 6; ++l) {
        if (h == 0 && k == 0 && l == 0) continue;
        wkob92::PseudoReflection r;
        r.hkl = {h, k, l};
        r.e2 = strong(h, k, l) ? 2.5f : 0.2f;
        out.push_back(r);
      }
  return out;
}

TEST(PseudoTranslation, SearchFindsTheConditionsOfTheStrongReflections) {
  std::ostringstream listing;
  const auto l2 =
      wkob92::search_pseudo_conditions(listing, obeying([](int, int, int l) { return l % 2 == 0; }), 1, 1.2f);
  EXPECT_EQ(l2[0], (wkob92::PseudoCondition{0, 0, 1, 2}));
  EXPECT_EQ(l2[1].n, 0);
  EXPECT_NE(listing.str().find("*** program searched for pseudo-translational symmetry ***"), std::string::npos);
  const auto k3 =
      wkob92::search_pseudo_conditions(listing, obeying([](int, int k, int) { return k % 3 == 0; }), 1, 1.2f);
  EXPECT_EQ(k3[0], (wkob92::PseudoCondition{0, 1, 0, 3}));
  // Nothing strong, nothing found.
  const auto none = wkob92::search_pseudo_conditions(listing, obeying([](int, int, int) { return false; }), 1, 1.2f);
  for (const auto& c : none) EXPECT_EQ(c.n, 0);
}

}  // namespace
