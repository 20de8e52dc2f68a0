// The seminvariants command: directive handling, a hand-worked one-phase estimate in P-1, and the
// estimates on two published centrosymmetric structures checked against the phases of the published
// model, which gemmi computes here from the atoms of the .res file. The phases of structure
// seminvariants do not depend on the origin the group allows, so the model's phases can be used as
// they come.
#include <gtest/gtest.h>

#include <gemmi/elem.hpp>
#include <gemmi/it92.hpp>
#include <gemmi/sfcalc.hpp>
#include <gemmi/small.hpp>
#include <gemmi/symmetry.hpp>
#include <gemmi/unitcell.hpp>

#include <cmath>
#include <complex>
#include <fstream>
#include <sstream>

#include "job_helpers.hpp"
#include "orvex_test/temp_folder.hpp"
#include "orvex_test/test_data.hpp"
#include "wkob92/crystal.hpp"
#include "wkob92/data.hpp"
#include "wkob92/job.hpp"
#include "wkob92/lists.hpp"
#include "wkob92/normal.hpp"
#include "wkob92/seminv_estimate.hpp"
#include "wkob92/symbols.hpp"

namespace {

std::pair<int, std::string> run_seminv(const std::string& commands, const orvex_test::TempFolder& tmp) {
  return run_job(commands, tmp,
                 {{wkob92::cmd_data, wkob92::DATAKOB},
                  {wkob92::cmd_normal, wkob92::NORMAL},
                  {wkob92::cmd_seminvariants, wkob92::SEMINV}});
}

// A structure file holding only a space group and a normalised list 7 of the given reflections.
void write_lists(const std::filesystem::path& path, const char* symbol, const std::vector<wkob92::Reflection>& records,
                 float sigma_ratio, int strong) {
  wkob92::StructureFile file;
  std::string reason, title = wkob92::default_title();
  ASSERT_TRUE(file.open(path, reason)) << reason;
  file.set_up(title, true);
  const auto group = wkob92::INSYM(symbol, std::nullopt);
  ASSERT_TRUE(group.has_value());
  std::vector<wkob92::Word> l2 = wkob92::YFRM02(*group);
  file.SFRML(2, l2);
  wkob92::ReflectionList list;
  list.records = records;
  for (const auto& r : records) {
    list.header.largest[0] = std::max(list.header.largest[0], std::abs(r.hkl.h));
    list.header.largest[1] = std::max(list.header.largest[1], std::abs(r.hkl.k));
    list.header.largest[2] = std::max(list.header.largest[2], std::abs(r.hkl.l));
  }
  list.header.absolute_scale = 1.0f;
  list.header.sigma_ratio = sigma_ratio;
  list.header.largest_e_count = strong;
  wkob92::write_reflections(file, list);
  file.close();
}

wkob92::Reflection reflection(int h, int k, int l, float e, int code) {
  wkob92::Reflection r;
  r.hkl = {h, k, l};
  r.key = e;
  r.f = 10.0f;
  r.sigma = 1.0f;
  r.phase_word = code;
  return r;
}

std::vector<wkob92::OnePhaseWord> list26(const std::filesystem::path& path) {
  wkob92::StructureFile file;
  open_existing(file, path);
  std::vector<wkob92::OnePhaseWord> out;
  if (!file.SRLIN(26)) return out;
  const auto l = wkob92::SFLXX(file, 26);
  for (int r = 0; r < l.count; ++r)
    out.push_back(wkob92::UNPK1(static_cast<std::int32_t>(l.array[static_cast<std::size_t>(r)])));
  return out;
}

TEST(SeminvariantCommand, DirectivesAreReadAndBadOnesStopTheJob) {
  struct Case {
    const char* directives;
    int status;
    const char* message;
  };
  const Case cases[] = {
      {"end\nend\n", 0, " The following routines will be executed:"},
      {"nrs1\n", -1, " error in directive : nrs1"},
      {"nss1 3\n", -1, " error in directive : nss1 3"},
      {"fred 3\n", -1, " wrong directive on following line:\nfred 3"},
      {"prin 2\nnss2\n", 0, ">One-phase seminvariants routine"},
  };
  const std::vector<wkob92::Reflection> records = {reflection(2, 0, 0, 2.5f, 13), reflection(1, 0, 0, 2.0f, 13),
                                                   reflection(0, 1, 0, 0.3f, 13)};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.directives);
    orvex_test::TempFolder tmp;
    write_lists(tmp / "t.bin", "p -1", records, 0.5f, 3);
    const auto [status, listing] =
        run_seminv(std::string("%structure t\n%seminvariants\n") + c.directives + "%end\n", tmp);
    EXPECT_EQ(status, c.status) << listing;
    EXPECT_NE(listing.find(c.message), std::string::npos) << listing;
  }
  const auto settings = wkob92::DIRSEM({"prin 2", "code 12 40", "firs", "glim 1.5", "nrs1 30"}, std::cout);
  ASSERT_TRUE(settings.has_value());
  EXPECT_TRUE(settings->both);
  EXPECT_EQ(settings->formula, 1);
  EXPECT_EQ(settings->trace, (std::array<int, 2>{12, 40}));
  EXPECT_FLOAT_EQ(settings->glim, 1.5f);
  EXPECT_EQ(settings->nrs1, 30);
  EXPECT_FLOAT_EQ(settings->emin1, 1.4f);
}

// P-1 with N = 4 atoms in the cell (q = 0.5): a first-rank seminvariant h = 2k has the single solution
// k = h/2, and with the first formula alpha = w (E_k^2 - 1) E_h / (2 sqrt N), w = 1/2 for k = h/2.
//   (2,0,0), E 2.5, k = (1,0,0) E 2.0:  0.5 x 3 x 2.5 / 4 = 0.9375, phase 0
//   (0,2,0), E 2.2, k = (0,1,0) E 0.3:  0.5 x -0.91 x 2.2 / 4 = -0.25025, phase 180
//   (0,0,2), E 1.5, k = (0,0,1) absent: no estimate
TEST(SeminvariantCommand, HandWorkedOnePhaseEstimatesInPMinus1) {
  orvex_test::TempFolder tmp;
  write_lists(tmp / "t.bin", "p -1",
              {reflection(2, 0, 0, 2.5f, 13), reflection(0, 2, 0, 2.2f, 13), reflection(1, 0, 0, 2.0f, 13),
               reflection(0, 0, 2, 1.5f, 13), reflection(1, 1, 0, 1.1f, 13), reflection(0, 1, 0, 0.3f, 13)},
              0.5f, 6);
  const auto [status, listing] = run_seminv("%structure t\n%seminvariants\nfirst\nnss2\n%end\n", tmp);
  ASSERT_EQ(status, 0) << listing;
  const auto words = list26(tmp / "t.bin");
  ASSERT_EQ(words.size(), 2u) << listing;
  EXPECT_EQ(words[0].key, 1);
  EXPECT_FLOAT_EQ(words[0].alpha, 0.93f);
  EXPECT_EQ(words[0].phase, 0);
  EXPECT_EQ(words[1].key, 2);
  EXPECT_FLOAT_EQ(words[1].alpha, 0.25f);
  EXPECT_EQ(words[1].phase, 180);
  EXPECT_NE(listing.find("     one-phase seminvariants           3       2"), std::string::npos) << listing;
}

// The second formula in P-1 (N = 4), worked by hand. h = (8,0,0) E 3, its one solution k = (4,0,0) E 2
// (w = 1/2, W_k = 3, and |k| |h| = 32 > 20 sends it through the free vectors, E >= EFREE = 0.5):
//   j = (1,0,0), E 1.5, W_j = 1.25, q = (2 W_k + 1) w = 3.5, V_j = 4.375:
//     slot +j: h + j = (9,0,0) outside the box, j + k = (5,0,0) E 0.5: V3 = -0.75; the product of the
//              slot's operator and -I gives -j, -j + k = (3,0,0) absent (W 0)
//     slot -j: h - j = (7,0,0) and -j + k = (3,0,0) both absent: nothing
//     T = -(S5 W_j + S3) / 2 = 0.46875, U = (S5 W_j) W_k < 0, so the term is T / N = 0.1171875
//   j = (5,0,0), E 0.5: slot -j meets (1,0,0), stronger than j and EFREE: nothing; slot +j is outside
//   C1 = w W_k = 1.5, C2 = W_k + 0.1171875; alpha = C E_h / (2 sqrt N): 1.125 and 2.3379,
//   P = (1 + tanh alpha) / 2: 0.905 and 0.991.
TEST(SeminvariantCommand, HandWorkedSecondFormulaInPMinus1) {
  orvex_test::TempFolder tmp;
  write_lists(tmp / "t.bin", "p -1",
              {reflection(8, 0, 0, 3.0f, 13), reflection(4, 0, 0, 2.0f, 13), reflection(1, 0, 0, 1.5f, 13),
               reflection(5, 0, 0, 0.5f, 13)},
              0.5f, 4);
  const auto [status, listing] = run_seminv("%structure t\n%seminvariants\nboth\nnss2\n%end\n", tmp);
  ASSERT_EQ(status, 0) << listing;
  EXPECT_NE(listing.find("    1)   8   0   0   3.000 360.0   1  1.1250.905   2.3380.991      0  13"), std::string::npos)
      << listing;
  // One estimate: the second formula's alpha is scaled to the first's sum.
  const auto words = list26(tmp / "t.bin");
  ASSERT_EQ(words.size(), 1u);
  EXPECT_FLOAT_EQ(words[0].alpha, 1.12f);
  EXPECT_EQ(words[0].phase, 0);
}

TEST(SeminvariantCommand, ListWordsPackAndUnpack) {
  struct Case {
    int key;
    float alpha;
    int phase;
    int stored_phase;
    float stored_alpha;
  };
  for (const Case& c :
       {Case{12, 1.234f, 350, 345, 1.23f}, Case{-7, 0.5f, 360, 0, 0.5f}, Case{350, 25.0f, 90, 90, 20.47f}}) {
    const auto w = wkob92::UNPK1(wkob92::JPACK1(c.key, c.alpha, c.phase));
    EXPECT_EQ(w.key, c.key);
    EXPECT_NEAR(w.alpha, c.stored_alpha, 1e-5);
    EXPECT_EQ(w.phase, c.stored_phase);
    const auto p = wkob92::JPACK2(c.key, -c.key - 3, c.alpha, c.phase);
    const auto t = wkob92::UNPK2(p[0], p[1]);
    EXPECT_EQ(t.a, c.key);
    EXPECT_EQ(t.b, -c.key - 3);
    EXPECT_NEAR(t.alpha, c.stored_alpha, 1e-5);
    EXPECT_EQ(t.phase, c.stored_phase);
  }
}

// --- The published structures -----------------------------------------------------------------------

struct Published {
  const char* name;
  const char* symbol;
  const char* gemmi_name;
  std::vector<std::pair<const char*, int>> content;
};

// The atoms of a .res file as gemmi sites: SFAC names, coordinates (free-variable tens taken off),
// isotropic U (the mean of U11, U22, U33 for anisotropic atoms, 1.2 U of the atom before for riding ones).
gemmi::SmallStructure res_model(const std::filesystem::path& res, const char* gemmi_name) {
  gemmi::SmallStructure small;
  std::ifstream in(res);
  std::string line, pending;
  std::vector<std::string> sfac;
  double last_u = 0.03;
  const auto strip_tens = [](double v) {
    while (v > 5.0) v -= 10.0;
    while (v < -5.0) v += 10.0;
    return v;
  };
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!pending.empty()) {
      line = pending + " " + line;
      pending.clear();
    }
    if (!line.empty() && line.back() == '=') {
      pending = line.substr(0, line.size() - 1);
      continue;
    }
    std::istringstream s(line);
    std::string head;
    if (!(s >> head)) continue;
    std::string upper = head;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (upper == "CELL") {
      double w, a, b, c, al, be, ga;
      s >> w >> a >> b >> c >> al >> be >> ga;
      small.cell.set(a, b, c, al, be, ga);
      continue;
    }
    if (upper == "SFAC") {
      std::string e;
      while (s >> e) sfac.push_back(e);
      continue;
    }
    if (upper == "HKLF" || upper == "END") break;
    std::vector<double> v;
    double x;
    while (s >> x) v.push_back(x);
    if (v.size() < 5 || sfac.empty() || upper.size() > 4 + 2) continue;
    const int type = static_cast<int>(v[0]);
    if (type < 1 || type > static_cast<int>(sfac.size()) || v[0] != type) continue;
    static const char* const keywords[] = {"AFIX", "HFIX", "PART", "RESI", "MOLE", "DFIX", "SADI", "FVAR", "WGHT",
                                           "UNIT", "LATT", "SYMM", "L.S.", "ACTA", "BOND", "FMAP", "PLAN", "TEMP",
                                           "SIZE", "CONF", "OMIT", "EXTI", "SWAT", "DELU", "SIMU", "RIGU", "ISOR",
                                           "EADP", "EXYZ", "FLAT", "SAME", "SUMP", "CONN", "HTAB", "EQIV", "MPLA",
                                           "REM",  "ZERR", "TITL", "LIST", "MERG", "DAMP", "SHEL", "BASF", "TWIN"};
    bool keyword = false;
    for (const char* k : keywords) keyword = keyword || upper == k;
    if (keyword) continue;
    gemmi::SmallStructure::Site site;
    site.label = head;
    site.type_symbol = sfac[static_cast<std::size_t>(type - 1)];
    site.element = gemmi::Element(site.type_symbol);
    site.fract = gemmi::Fractional(strip_tens(v[1]), strip_tens(v[2]), strip_tens(v[3]));
    site.occ = std::abs(strip_tens(v[4]));
    if (v.size() >= 10)
      last_u = (v[5] + v[6] + v[7]) / 3.0;
    else if (v.size() >= 6)
      last_u = v[5] < 0.0 ? -v[5] * last_u : v[5];
    site.u_iso = last_u;
    small.sites.push_back(site);
  }
  const gemmi::SpaceGroup* group = gemmi::find_spacegroup_by_name(gemmi_name);
  small.cell.set_cell_images_from_spacegroup(group);
  small.spacegroup_hm = group->hm;
  return small;
}

struct ModelPhases {
  gemmi::SmallStructure small;
  gemmi::StructureFactorCalculator<gemmi::IT92<double>> calc;
  explicit ModelPhases(const Published& p)
      : small(res_model(orvex_test::structure_file(p.name, "res"), p.gemmi_name)), calc(small.cell) {}
  double phase(const wkob92::Hkl& h) {
    const std::complex<double> f = calc.calculate_sf_from_small_structure(small, {h.h, h.k, h.l});
    return std::arg(f) * 180.0 / 3.14159265358979;
  }
};

TEST(SeminvariantCommand, PublishedCentrosymmetricStructuresGetTheModelsSeminvariantPhases) {
  const Published structures[] = {
      {"alert", "p -1", "P -1", {{"c", 44}, {"h", 46}, {"n", 2}}},
      {"p21c", "p 21/c", "P 1 21/c 1", {{"c", 136}, {"h", 96}, {"o", 16}, {"f", 144}, {"al", 4}, {"ga", 4}}},
      {"sucrose", "p 21", "P 1 21 1", {{"c", 24}, {"h", 44}, {"o", 22}}},
  };
  for (const Published& st : structures) {
    SCOPED_TRACE(st.name);
    orvex_test::TempFolder tmp;
    const auto [status, listing] =
        run_seminv(published_data_commands(st.name, st.symbol, st.content) + "%normal\n%seminvariants\n%end\n", tmp);
    ASSERT_EQ(status, 0) << listing;

    wkob92::StructureFile file;
    open_existing(file, tmp / (std::string(st.name) + ".bin"));
    const wkob92::ReflectionList list = wkob92::read_reflections(file);
    ModelPhases model(st);
    const auto hkl_of = [&](int serial) { return list.records.at(static_cast<std::size_t>(serial - 1)).hkl; };

    ASSERT_TRUE(file.SRLIN(26));
    const auto l26 = wkob92::SFLXX(file, 26);
    int right = 0, counted = 0;
    for (int r = 0; r < l26.count; ++r) {
      const auto w = wkob92::UNPK1(static_cast<std::int32_t>(l26.array[static_cast<std::size_t>(r)]));
      const double truth = model.phase(hkl_of(std::abs(w.key)));
      const bool ok = std::cos((truth - w.phase) * 3.14159265358979 / 180.0) > 0.0;
      if (w.alpha >= 0.1f) {
        ++counted;
        right += ok ? 1 : 0;
      }
    }
    EXPECT_GE(counted, 5);
    EXPECT_GE(right, 0.9 * counted) << right << " of " << counted;

    ASSERT_TRUE(file.SRLIN(27));
    const auto l27 = wkob92::SFLXX(file, 27);
    int right2 = 0, counted2 = 0;
    for (int r = 0; r < l27.count; ++r) {
      const auto w = wkob92::UNPK2(static_cast<std::int32_t>(l27.array[static_cast<std::size_t>(3 * r)]),
                                   static_cast<std::int32_t>(l27.array[static_cast<std::size_t>(3 * r + 1)]));
      const double truth = (w.a < 0 ? -1 : 1) * model.phase(hkl_of(std::abs(w.a))) +
                           (w.b < 0 ? -1 : 1) * model.phase(hkl_of(std::abs(w.b)));
      const bool ok = std::cos((truth - w.phase) * 3.14159265358979 / 180.0) > 0.0;
      if (r < 30) {
        ++counted2;
        right2 += ok ? 1 : 0;
      }
    }
    EXPECT_GE(counted2, 5);
    EXPECT_GE(right2, 0.9 * counted2) << right2 << " of " << counted2;

    // The trace of the strongest pair, named in either order, shows its estimate.
    if (std::string(st.name) == "alert") {
      const auto w = wkob92::UNPK2(static_cast<std::int32_t>(l27.array[0]), static_cast<std::int32_t>(l27.array[1]));
      file.close();
      const auto [again, traced] =
          run_seminv("%structure alert\n%seminvariants\nnss1\ncode " + std::to_string(std::abs(w.b)) + " " +
                         std::to_string(std::abs(w.a)) + "\n%end\n",
                     tmp);
      ASSERT_EQ(again, 0) << traced;
      char pair[40];
      std::snprintf(pair, sizeof pair, " *** code *** %6d%6d", w.a, w.b);
      EXPECT_NE(traced.find(pair), std::string::npos) << traced;
      EXPECT_NE(traced.find("0  qj, deltaj "), std::string::npos);
    }
  }
}

TEST(SeminvariantCommand, DataItCannotUseAreRefusedAndTheJobGoesOn) {
  struct Case {
    const char* symbol;
    float scale;
    int largest;  // indices of a third reflection
    const char* message;
  };
  const Case cases[] = {
      {"p 1", 1.0f, 1, "**** warning ****  no seminvariants are estimated when the space group is p 1"},
      {"p -1", -99.9f, 1, "**** warning ****  no seminvariants are estimated before the reflections are normalised"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    orvex_test::TempFolder tmp;
    write_lists(tmp / "t.bin", c.symbol,
                {reflection(2, 0, 0, 2.5f, 13), reflection(1, 0, 0, 2.0f, 13),
                 reflection(c.largest, c.largest, c.largest, 1.0f, 13)},
                0.5f, 2);
    if (c.scale < 0.0f) {
      wkob92::StructureFile file;
      open_existing(file, tmp / "t.bin");
      auto list = wkob92::read_reflections(file);
      list.header.absolute_scale = c.scale;
      wkob92::write_reflections(file, list);
    }
    const auto [status, listing] = run_seminv("%structure t\n%seminvariants\n%end\n", tmp);
    EXPECT_EQ(status, 0) << listing;
    EXPECT_NE(listing.find(c.message), std::string::npos) << listing;
    wkob92::StructureFile file;
    open_existing(file, tmp / "t.bin");
    EXPECT_FALSE(file.SRLIN(26).has_value());
    EXPECT_FALSE(file.SRLIN(27).has_value());
  }
}

// The |E| table takes the index box the reflections need: a box of 40 (40 x 81 x 81 + 40 x 81 + 40 = 265720
// words, once more than the program's fixed table held) is estimated like any other.
TEST(SeminvariantCommand, ALargeIndexBoxIsEstimated) {
  orvex_test::TempFolder tmp;
  write_lists(tmp / "t.bin", "p -1",
              {reflection(2, 0, 0, 2.5f, 13), reflection(1, 0, 0, 2.0f, 13), reflection(40, 40, 40, 1.0f, 13)}, 0.5f,
              2);
  const auto [status, listing] = run_seminv("%structure t\n%seminvariants\n%end\n", tmp);
  EXPECT_EQ(status, 0) << listing;
  EXPECT_EQ(listing.find("seminvariants cannot be estimated"), std::string::npos) << listing;
  EXPECT_NE(listing.find("List of one-phase structure seminvariants estimated"), std::string::npos) << listing;
  wkob92::StructureFile file;
  open_existing(file, tmp / "t.bin");
  EXPECT_TRUE(file.SRLIN(26).has_value());
}

}  // namespace

namespace {

// With the model's phases read as known phases, the command marks its wrong estimates itself, lists its
// statistics, and the known sums it stores in list 27 are those of the model.
TEST(SeminvariantCommand, KnownPhasesAreComparedAndStoredWithThePairs) {
  const Published alert{"alert", "p -1", "P -1", {{"c", 44}, {"h", 46}, {"n", 2}}};
  orvex_test::TempFolder tmp;
  ModelPhases model(alert);
  {
    std::ifstream in(orvex_test::structure_file("alert", "hkl"));
    std::ofstream phased(tmp / "phased.hkl");
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream s(line.substr(0, 12));
      wkob92::Hkl h;
      s >> h.h >> h.k >> h.l;
      char phase[16];
      std::snprintf(phase, sizeof phase, "%8.1f", (h.h == 0 && h.k == 0 && h.l == 0) ? 0.0 : model.phase(h));
      phased << line.substr(0, 28) << phase << '\n';
    }
  }
  std::string commands = published_data_commands("alert", "p -1", alert.content);
  commands.replace(commands.find(orvex_test::structure_file("alert", "hkl").string()),
                   orvex_test::structure_file("alert", "hkl").string().size(), (tmp / "phased.hkl").string());
  commands.replace(commands.find("(3i4,2f8.2)"), 11, "(3i4,2f8.2,f8.1)\nknown");
  const auto [status, listing] = run_seminv(commands + "%normal\n%seminvariants\nprin 1\n%end\n", tmp);
  ASSERT_EQ(status, 0) << listing;
  EXPECT_NE(listing.find("reflections marked with  *  are wrongly estimated"), std::string::npos);
  EXPECT_NE(listing.find("seminvariants marked with * are wrongly estimated"), std::string::npos);
  EXPECT_NE(listing.find("foms2 = "), std::string::npos);
  EXPECT_NE(listing.find("serial number of the first wrong relationship ="), std::string::npos);

  wkob92::StructureFile file;
  open_existing(file, tmp / "alert.bin");
  const wkob92::ReflectionList list = wkob92::read_reflections(file);
  const auto l27 = wkob92::SFLXX(file, 27);
  ASSERT_GT(l27.count, 0);
  for (int r = 0; r < l27.count; ++r) {
    const auto w = wkob92::UNPK2(static_cast<std::int32_t>(l27.array[static_cast<std::size_t>(3 * r)]),
                                 static_cast<std::int32_t>(l27.array[static_cast<std::size_t>(3 * r + 1)]));
    const double truth = model.phase(list.records.at(static_cast<std::size_t>(std::abs(w.a) - 1)).hkl) +
                         model.phase(list.records.at(static_cast<std::size_t>(std::abs(w.b) - 1)).hkl);
    const auto known = static_cast<std::int32_t>(l27.array[static_cast<std::size_t>(3 * r + 2)]);
    ASSERT_GE(known, 1);
    ASSERT_LE(known, 360);
    EXPECT_GT(std::cos((truth - known) * 3.14159265358979 / 180.0), 0.99) << r << ": " << truth << " " << known;
  }
}

}  // namespace
