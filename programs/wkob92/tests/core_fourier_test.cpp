// The map commands on sucrose, read and normalised by the program's own %data and %normal: the E-map of
// a phase set holding the published model's phases, the map phased by a fragment of the published atoms,
// and the Patterson, whose vectors are checked against the interatomic vectors of the published model.
// Atoms are matched by the suite's own matcher (symmetry equivalents and permissible origins allowed).
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <fstream>
#include <memory>
#include <numbers>
#include <regex>
#include <sstream>

#include "fourier_model.hpp"
#include "job_helpers.hpp"
#include "wkob92/data.hpp"
#include "wkob92/fourier.hpp"
#include "wkob92/lists.hpp"
#include "wkob92/normal.hpp"
#include "wkob92/patterson.hpp"

namespace {

using fourier_test::Structure;

std::pair<int, std::string> run_maps(const std::string& commands, const orvex_test::TempFolder& tmp) {
  return run_job(commands, tmp,
                 {{wkob92::cmd_data, wkob92::DATAKOB},
                  {wkob92::cmd_normal, wkob92::NORMAL},
                  {wkob92::cmd_fourier, wkob92::FOURIE},
                  {wkob92::cmd_patterson, wkob92::PATTER}});
}

// The peaks of a map command's listing: x, y, z and height of each line of the peak list.
struct ListedPeak {
  std::array<double, 3> x{};
  double height = 0.0;
};
std::vector<ListedPeak> listed_peaks(const std::string& listing) {
  std::vector<ListedPeak> out;
  const auto at = listing.rfind("  peak  height     x      y      z    occ. ");
  if (at == std::string::npos) return out;
  std::istringstream in(listing.substr(at));
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) {
    std::istringstream l(line);
    int n = 0;
    ListedPeak p;
    double occ = 0.0;
    if (!(l >> n >> p.height >> p.x[0] >> p.x[1] >> p.x[2] >> occ)) break;
    out.push_back(p);
  }
  return out;
}

// The atoms (peaks given a species) of list 15 in the folder's sucrose.bin.
std::vector<std::array<double, 3>> atom_sites(const orvex_test::TempFolder& tmp) {
  wkob92::StructureFile file;
  open_existing(file, tmp / "sucrose.bin");
  std::vector<std::array<double, 3>> sites;
  for (const auto& a : wkob92::SFL15(file).atoms)
    if (a.species > 0) sites.push_back({a.xyz[0], a.xyz[1], a.xyz[2]});
  return sites;
}

class SucroseMaps : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = std::make_unique<orvex_test::TempFolder>();
    const auto cell = res_cell(orvex_test::structure_file("sucrose", "res"));
    std::ostringstream commands;
    commands << "%structure sucrose\n%data\ncell";
    for (double v : cell.parameters()) commands << ' ' << v;
    commands << "\nspacegroup p 21\ncontent c 24 h 44 o 22\nreflections "
             << orvex_test::structure_file("sucrose", "hkl").string() << "\nformat (3i4,2f8.2)\nfosq\n%normal\n%end\n";
    const auto [status, listing] = run_maps(commands.str(), *folder_);
    ASSERT_EQ(status, 0) << listing;
    model_ = fourier_test::published("sucrose");
  }
  static void TearDownTestSuite() { folder_.reset(); }

  // A copy of the prepared structure file in a folder of the test's own.
  static void copy_structure(const orvex_test::TempFolder& to) {
    std::filesystem::copy_file(*folder_ / "sucrose.bin", to / "sucrose.bin");
  }

  static std::unique_ptr<orvex_test::TempFolder> folder_;
  static Structure model_;
};
std::unique_ptr<orvex_test::TempFolder> SucroseMaps::folder_;
Structure SucroseMaps::model_;

// List 16 with one set holding the published model's phases for the strong reflections of list 7,
// laid out as the phasing command stores it.
void store_model_phases(wkob92::StructureFile& file, const Structure& model) {
  const wkob92::ReflectionList list = wkob92::read_reflections(file);
  const int nph = list.header.largest_e_count;
  const int nset = 2;
  std::vector<wkob92::Word> w = wkob92::StructureFile::XCLN(16);
  w.resize(15 + 2 * nset, 0);
  w[5] = wkob92::word_of_int(11);
  w[6] = wkob92::word_of_int(1);
  w[7] = wkob92::word_of_int(nph);
  w[8] = wkob92::word_of_int(15);
  w[9] = wkob92::word_of_int(15 + 2 * nset);
  w[10] = wkob92::word_of_int(nset);
  w[15] = wkob92::word_of(0.9f);  // ranking position 1: slot 2, the model's phases
  w[16] = wkob92::word_of(0.2f);  // position 2: slot 1, zero phases
  w[17] = 2;
  w[18] = 1;
  for (int slot = 1; slot <= nset; ++slot) {
    // mabs, alcomb, R(x,y), cphase and cfom first.
    const std::array<float, 5> figures = slot == 2 ? std::array<float, 5>{1.0123f, 0.5f, 0.25f, 0.125f, 0.9f}
                                                   : std::array<float, 5>{0.0f, 0.0f, 0.0f, 0.0f, 0.2f};
    for (std::size_t i = 0; i < 11; ++i) w.push_back(wkob92::word_of(i < 5 ? figures[i] : 0.0f));
    for (int i = 0; i < nph; ++i) {
      const auto& r = list.records[static_cast<std::size_t>(i)];
      int phase = 0;
      if (slot == 2) {
        const double phi = orvex::match_test::calc_phase(model, r.hkl.h, r.hkl.k, r.hkl.l) * 180.0 / std::numbers::pi;
        phase = static_cast<int>(std::lround(phi + 360.0)) % 360;
      }
      w.push_back(static_cast<wkob92::Word>(1000000 * 512 + phase));
    }
  }
  file.SFRML(16, w);
}

TEST_F(SucroseMaps, TheEMapOfTheModelPhasesShowsThePublishedAtoms) {
  orvex_test::TempFolder tmp;
  copy_structure(tmp);
  {
    wkob92::StructureFile file;
    open_existing(file, tmp / "sucrose.bin");
    store_model_phases(file, model_);
  }
  const auto [status, listing] = run_maps("%structure sucrose\n%fourier\nrec 0\n%end\n", tmp);
  ASSERT_EQ(status, 0) << listing;
  EXPECT_NE(listing.find(" fourier routine"), std::string::npos);
  EXPECT_NE(listing.find("***   E-map interpretation  ***"), std::string::npos);
  EXPECT_NE(listing.find("i  Grid spacing (in angstrom) is approximately  i     0.333"), std::string::npos);
  // The figures of merit of the set the map was computed from, before the grid box.
  const std::size_t figures =
      listing.find("      i      1    i  1.0123  i  0.5000  i  0.2500  i  0.1250  i  0.9000  i\n");
  ASSERT_NE(figures, std::string::npos) << listing.substr(0, 4000);
  EXPECT_LT(figures, listing.find("Space group symbol"));
  EXPECT_NE(listing.find("      i           i        F i g u r e s      o f      m e r i t         i\n"),
            std::string::npos);
  const auto peaks = listed_peaks(listing);
  ASSERT_GE(peaks.size(), 23u);
  std::vector<std::array<double, 3>> sites;
  for (const auto& p : peaks) sites.push_back(p.x);
  // Exact phases, but only the 499 strongest reflections: a few atoms stay weak in such a map (here
  // 20 of the 23 lie within 0.3 Å of a peak).
  EXPECT_GE(orvex::match_test::matched_fraction(model_, sites, 0.3), 0.85);

  // The peaks are list 15; the best set was taken, and a second map without a request takes the other.
  wkob92::StructureFile file;
  open_existing(file, tmp / "sucrose.bin");
  const wkob92::AtomSet set = wkob92::SFL15(file);
  EXPECT_EQ(set.atoms.size(), peaks.size());
  EXPECT_EQ(set.phase_set, 1);
  std::ostringstream out;
  const auto next = wkob92::read_phase_set(file, 0, out);
  ASSERT_TRUE(next);
  EXPECT_EQ(next->number, 2);
  EXPECT_EQ(next->phases[0], 0);
  std::ostringstream none;
  EXPECT_FALSE(wkob92::read_phase_set(file, 3, none));
  EXPECT_NE(
      none.str().find(" *** error ***  set   3 has been required\n                but only   2 sets are available"),
      std::string::npos);
}

TEST_F(SucroseMaps, AFragmentOfThePublishedAtomsPhasesAMapShowingTheRest) {
  orvex_test::TempFolder tmp;
  copy_structure(tmp);
  // Twelve of the 23 atoms, as element labels; one long label, which stands for carbon.
  std::ostringstream frag;
  int written = 0;
  for (const auto& a : model_.atoms) {
    if (written == 12) break;
    const int z = static_cast<int>(std::lround(a.weight));
    frag << (written == 0 && z == 6 ? "C12"
             : z == 8               ? "o"
                                    : "c")
         << ' ' << a.x[0] << ' ' << a.x[1] << ' ' << a.x[2] << '\n';
    ++written;
  }
  tmp.write("part.frag", frag.str());
  const auto [status, listing] = run_maps("%structure sucrose\n%fourier\nfrag part.frag\n%end\n", tmp);
  ASSERT_EQ(status, 0) << listing;
  EXPECT_NE(listing.find("Fragment : known positions for   12  atoms having multiplicity =  2.0"), std::string::npos);
  // Oxygen is listed before carbon.
  EXPECT_LT(listing.find("O  "), listing.find("C  "));
  // The fragment is completed by recycling: the atoms of the final list.
  EXPECT_GE(orvex::match_test::matched_fraction(model_, atom_sites(tmp), 0.3), 0.95);

  tmp.write("bad.frag", "xx 0.1 0.2 0.3\n");
  const auto [bad_status, bad] = run_maps("%structure sucrose\n%fourier\nfrag bad.frag\n%end\n", tmp);
  EXPECT_NE(bad_status, 0);
  EXPECT_NE(bad.find(" *** error ***  check coordinate file "), std::string::npos);
  const auto [missing_status, missing] = run_maps("%structure sucrose\n%fourier\nfrag nowhere.frag\n%end\n", tmp);
  EXPECT_NE(missing_status, 0);
  EXPECT_NE(missing.find(".  Fragment file name is nowhere.frag"), std::string::npos);
}

TEST_F(SucroseMaps, TheAtomsOfList15PhaseAMapThatReturnsThem) {
  orvex_test::TempFolder tmp;
  copy_structure(tmp);
  {
    // Two thirds of the published atoms as list 15, each with its species.
    wkob92::StructureFile file;
    open_existing(file, tmp / "sucrose.bin");
    const auto species = wkob92::YFL03(file.SLDL(3));
    wkob92::AtomSet set;
    for (std::size_t i = 0; i < model_.atoms.size(); i += (i % 3 == 2 ? 2 : 1)) {
      const auto& a = model_.atoms[i];
      wkob92::Atom atom;
      for (std::size_t k = 0; k < species.size(); ++k)
        if (species[k].atomic_number == static_cast<int>(std::lround(a.weight))) atom.species = static_cast<int>(k) + 1;
      atom.serial = static_cast<int>(i) + 1;
      atom.xyz = {static_cast<float>(a.x[0]), static_cast<float>(a.x[1]), static_cast<float>(a.x[2])};
      atom.weight = 1.0f;
      set.atoms.push_back(atom);
    }
    set.phase_set = 3;
    wkob92::FRM15(file, set);
  }
  const auto [status, listing] = run_maps("%structure sucrose\n%fourier\nrec -2\n%end\n", tmp);
  ASSERT_EQ(status, 0) << listing;
  EXPECT_NE(listing.find("***  fast fourier transform section   ***"), std::string::npos);
  EXPECT_GE(orvex::match_test::matched_fraction(model_, atom_sites(tmp), 0.3), 0.95);
  wkob92::StructureFile file;
  open_existing(file, tmp / "sucrose.bin");
  const auto set = wkob92::SFL15(file);
  EXPECT_EQ(set.phase_set, 3);
}

// Interatomic vectors of the published model between every pair of symmetry images, and the Harker
// vectors (between two images of one atom).
struct Vectors {
  std::vector<std::array<double, 3>> all, harker;
};
Vectors model_vectors(const Structure& s) {
  Vectors v;
  for (std::size_t i = 0; i < s.atoms.size(); ++i)
    for (std::size_t j = 0; j < s.atoms.size(); ++j)
      for (std::size_t a = 0; a < s.ops.size(); ++a)
        for (std::size_t b = 0; b < s.ops.size(); ++b) {
          if (i == j && a == b) continue;
          const auto xi = orvex::match_test::apply(s.ops[a], s.atoms[i].x);
          const auto xj = orvex::match_test::apply(s.ops[b], s.atoms[j].x);
          const std::array<double, 3> d{xi[0] - xj[0], xi[1] - xj[1], xi[2] - xj[2]};
          v.all.push_back(d);
          if (i == j) v.harker.push_back(d);
        }
  return v;
}

double nearest(const Structure& s, const std::vector<std::array<double, 3>>& vectors, const std::array<double, 3>& p) {
  double best = 1e9;
  for (const auto& u : vectors)
    for (int sign : {1, -1}) {
      double d[3];
      for (int c = 0; c < 3; ++c)
        d[c] = std::remainder(p[static_cast<std::size_t>(c)] - sign * u[static_cast<std::size_t>(c)], 1.0);
      best = std::min(best, std::sqrt(orvex::match_test::dist2(s.cell, d)));
    }
  return best;
}

TEST_F(SucroseMaps, ThePattersonHasItsOriginAndTheModelsVectors) {
  orvex_test::TempFolder tmp;
  copy_structure(tmp);
  const auto [status, listing] = run_maps("%structure sucrose\n%patterson\n%end\n", tmp);
  ASSERT_EQ(status, 0) << listing;
  EXPECT_NE(listing.find(" /E/**2 coefficients "), std::string::npos);
  EXPECT_NE(listing.find(" Laue class:  2/m "), std::string::npos);
  const auto peaks = listed_peaks(listing);
  ASSERT_GE(peaks.size(), 11u);
  // The origin peak first, far above the rest.
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(std::remainder(peaks[0].x[static_cast<std::size_t>(c)], 1.0), 0.0, 0.01);
  EXPECT_GT(peaks[0].height, 2.0 * peaks[1].height);
  const Vectors v = model_vectors(model_);
  // The highest vector peaks lie on the model's vectors; the same positions moved off by a fixed amount
  // mostly do not, which shows how much a chance hit could count.
  int on = 0, control = 0;
  for (std::size_t i = 1; i <= 10; ++i) {
    on += nearest(model_, v.all, peaks[i].x) < 0.3 ? 1 : 0;
    const std::array<double, 3> off{peaks[i].x[0] + 0.137, peaks[i].x[1] + 0.291, peaks[i].x[2] + 0.413};
    control += nearest(model_, v.all, off) < 0.3 ? 1 : 0;
  }
  EXPECT_GE(on, 9);
  EXPECT_LE(control, on - 4);
  // Every peak on the Harker section v = 1/2 lies near a Harker vector (2x, 1/2, 2z) of the model.
  for (const auto& p : peaks)
    if (std::fabs(std::remainder(p.x[1] - 0.5, 1.0)) < 0.01) {
      EXPECT_LT(nearest(model_, v.harker, p.x), 0.5);
    }

  const auto [bad_status, bad] = run_maps("%structure sucrose\n%patterson\ne*ex\n%end\n", tmp);
  EXPECT_NE(bad_status, 0);
  EXPECT_NE(bad.find(" wrong directive on following line:\ne*ex"), std::string::npos);
}

TEST(PattersonLaueClass, FromFamilyAndSymbol) {
  EXPECT_EQ(wkob92::LAUE("p -1", 1), " -1  ");
  EXPECT_EQ(wkob92::LAUE("p 21/c", 2), " 2/m ");
  EXPECT_EQ(wkob92::LAUE("p 21 21 21", 3), " mmm ");
  EXPECT_EQ(wkob92::LAUE("p 4/m", 4), " 4/m ");
  EXPECT_EQ(wkob92::LAUE("p 4/m m m", 4), "4/mmm");
  EXPECT_EQ(wkob92::LAUE("r -3", 5), "  -3 ");
  EXPECT_EQ(wkob92::LAUE("p -3 m 1", 5), " -3m ");
  EXPECT_EQ(wkob92::LAUE("p 63/m m c", 5), "6/mmm");
  EXPECT_EQ(wkob92::LAUE("p 21 3", 6), " m-3 ");
  EXPECT_EQ(wkob92::LAUE("f m 3 m", 6), " m-3m");
}

}  // namespace

namespace {

TEST_F(SucroseMaps, DirectivesAreCheckedAndThePrintedMapKeepsItsLimits) {
  orvex_test::TempFolder tmp;
  copy_structure(tmp);
  {
    wkob92::StructureFile file;
    open_existing(file, tmp / "sucrose.bin");
    store_model_phases(file, model_);
  }
  struct Bad {
    const char* directive;
    const char* message;
  };
  for (const Bad& b :
       {Bad{"radi xx 1.2", " Element xx not present in the declared content"},
        Bad{"coor c 1.2 1.6 7", " coordination type =     7  not expected"},
        Bad{"peak 3 4", " error in directive : peak 3 4"}, Bad{"limi 1 1", " error in directive : limi 1 1"},
        Bad{"grid x", " error in directive : grid x"}, Bad{"colour 3", " wrong directive on following line:\ncolour 3"},
        Bad{"colour red", " error in directive : colour red"},  // the numbers are read first
        Bad{"coor zz 1.2 1.6",
            " Element zz not present in the declared content\n error in directive : coor zz 1.2 1.6"}}) {
    const auto [status, listing] =
        run_maps(std::string("%structure sucrose\n%fourier\n") + b.directive + "\n%end\n", tmp);
    EXPECT_NE(status, 0) << b.directive;
    EXPECT_NE(listing.find(b.message), std::string::npos)
        << b.directive << "\n"
        << listing.substr(listing.size() > 600 ? listing.size() - 600 : 0);
  }
  // A coordination entry whose limits are no range is dropped with a warning; the map is printed once,
  // x cut at half the cell: points 1 to 24/2 + 1 = 13 of each row.
  const auto [status, listing] =
      run_maps("%structure sucrose\n%fourier\ncoor c 1.5 1.5\nlimi 0.5 1 1\nmap\nrec 0\n%end\n", tmp);
  ASSERT_EQ(status, 0) << listing;
  EXPECT_NE(
      listing.find(
          " *** warning ***  minimum and maximum are zero or wrong\n                  in directive coor c 1.5 1.5"),
      std::string::npos);
  EXPECT_NE(listing.find("default values for element c  will be used"), std::string::npos);
  const auto first_row = listing.find("\n z =   0 *  ");
  ASSERT_NE(first_row, std::string::npos);
  const auto row_end = listing.find('\n', first_row + 1);
  EXPECT_EQ(row_end - first_row - 1, 12u + 13u * 3u);
  EXPECT_NE(listing.find("section  y =   0"), std::string::npos);
  std::size_t sections = 0;
  for (auto at = listing.find("section  y ="); at != std::string::npos; at = listing.find("section  y =", at + 1))
    ++sections;
  EXPECT_EQ(sections, 27u);  // every section once (NY = 27), one column group each
}

// The independent reflections of a group, expanded to the hemisphere, give the map of the whole sphere.
class Expansion : public ::testing::TestWithParam<std::pair<const char*, const char*>> {};

TEST_P(Expansion, IndependentReflectionsGiveTheMapOfTheWholeHemisphere) {
  const auto [name, symbol] = GetParam();
  Structure s = fourier_test::published(name);
  std::erase_if(s.atoms, [](const auto& a) { return a.occupancy < 0.99; });
  const auto symmetry = wkob92::INSYM(symbol, std::nullopt);
  ASSERT_TRUE(symmetry);
  const auto grid = wkob92::choose_grid(
      {static_cast<float>(s.cell[0]), static_cast<float>(s.cell[1]), static_cast<float>(s.cell[2])}, 1.0f / 3.0f);
  const auto all = fourier_test::model_coefficients(s, 1.2, 2.0);
  // gemmi's asymmetric unit of the group picks one reflection of each set of equivalents.
  const gemmi::SpaceGroup* sg = gemmi::find_spacegroup_by_ops(gemmi::split_centering_vectors(s.ops));
  ASSERT_NE(sg, nullptr);
  const gemmi::ReciprocalAsu asu(sg);
  std::vector<wkob92::PhasedCoefficient> independent;
  for (const auto& c : all)
    if (asu.is_in({c.h, c.k, c.l})) independent.push_back({{c.h, c.k, c.l}, c.a, c.b});
  ASSERT_LE(independent.size(), all.size());
  const auto hemisphere = wkob92::expand_to_hemisphere(independent, *symmetry, grid);
  wkob92::MapTransform t(grid.nx, grid.ny, grid.nz);
  wkob92::DensityMap expanded, direct;
  t.transform(hemisphere.coefficients, expanded);
  t.transform(all, direct);
  float top = 0.0f, worst = 0.0f;
  for (std::size_t i = 0; i < direct.values.size(); ++i) {
    top = std::max(top, std::fabs(direct.values[i]));
    worst = std::max(worst, std::fabs(direct.values[i] - expanded.values[i]));
  }
  EXPECT_LT(worst, 1e-4f * top);
}

INSTANTIATE_TEST_SUITE_P(Published, Expansion,
                         ::testing::Values(std::pair{"sucrose", "p 21"}, std::pair{"p21c", "p 21/c"},
                                           std::pair{"alert", "p -1"}));

}  // namespace
