// The restart command continuing the Fourier recycling of sucrose: from a partial model that a short
// %fourier left, and from a model whose species and atoms the user edited. Results are compared with
// the published atoms by the suite's own matcher (symmetry equivalents and permissible origins allowed).
#include <gtest/gtest.h>

#include <cmath>

#include "fourier_model.hpp"
#include "job_helpers.hpp"
#include "wkob92/data.hpp"
#include "wkob92/fourier.hpp"
#include "wkob92/lists.hpp"
#include "wkob92/normal.hpp"
#include "wkob92/recycling_restart.hpp"
#include "wkob92/restart.hpp"

namespace {

using orvex::match_test::matched_fraction;

int atomic_number_of(const orvex::match_test::Atom& a) { return static_cast<int>(std::lround(a.weight / a.occupancy)); }

class RestartedRecycling : public ::testing::Test {
 protected:
  // The sucrose data; the content names nitrogen too, so that an atom can be renamed to it.
  void SetUp() override {
    const auto [status, listing] = run_job(
        published_data_commands("sucrose", "p 21", {{"c", 24}, {"h", 44}, {"n", 2}, {"o", 22}}) + "%normal\n%end\n",
        tmp, {{wkob92::cmd_data, wkob92::DATAKOB}, {wkob92::cmd_normal, wkob92::NORMAL}});
    ASSERT_EQ(status, 0) << listing;
    model = fourier_test::published("sucrose");
    wkob92::StructureFile file;
    open_existing(file, tmp / "sucrose.bin");
    for (const auto& s : wkob92::YFL03(file.SLDL(3))) z.push_back(s.atomic_number);
  }

  int species_of(int atomic_number) const {
    for (std::size_t k = 0; k < z.size(); ++k)
      if (z[k] == atomic_number) return static_cast<int>(k) + 1;
    return 0;
  }

  // List 15 from the published atoms that `keep` selects, heavier atoms higher, in decreasing height.
  template <typename Keep>
  void store_atoms(Keep keep, const std::vector<wkob92::Atom>& extra = {}) {
    wkob92::AtomSet set;
    for (int pass = 0; pass < 2; ++pass)
      for (std::size_t i = 0; i < model.atoms.size(); ++i) {
        const auto& a = model.atoms[i];
        const int az = atomic_number_of(a);
        if (!keep(i) || (pass == 0) != (az == 8)) continue;
        wkob92::Atom atom;
        atom.species = species_of(az);
        atom.serial = static_cast<int>(set.atoms.size()) + 1;
        atom.xyz = {static_cast<float>(a.x[0]), static_cast<float>(a.x[1]), static_cast<float>(a.x[2])};
        atom.occupancy = 12.0f * static_cast<float>(az);
        atom.weight = static_cast<float>(a.occupancy);
        set.atoms.push_back(atom);
      }
    set.atoms.insert(set.atoms.end(), extra.begin(), extra.end());
    set.phase_set = 1;
    wkob92::StructureFile file;
    open_existing(file, tmp / "sucrose.bin");
    wkob92::FRM15(file, set);
  }

  wkob92::AtomSet stored() const {
    wkob92::StructureFile file;
    open_existing(file, tmp / "sucrose.bin");
    return wkob92::SFL15(file);
  }

  static std::vector<std::array<double, 3>> sites(const wkob92::AtomSet& set) {
    std::vector<std::array<double, 3>> out;
    for (const auto& a : set.atoms)
      if (a.species > 0) out.push_back({a.xyz[0], a.xyz[1], a.xyz[2]});
    return out;
  }

  std::pair<int, std::string> run(const std::string& commands) {
    return run_job("%structure sucrose\n" + commands + "%end\n", tmp,
                   {{wkob92::cmd_fourier, wkob92::FOURIE}, {wkob92::cmd_restart, [](wkob92::Run& r, int& status) {
                                                              wkob92::RESTAR(r, status, wkob92::fourier_recycling(r));
                                                            }}});
  }

  orvex_test::TempFolder tmp;
  orvex::match_test::Structure model;
  std::vector<int> z;
};

TEST_F(RestartedRecycling, ContinuesAShortFourierRecyclingToTheWholeStructure) {
  store_atoms([](std::size_t i) { return i % 2 == 0; });
  const auto [status, listing] = run("%fourier\nrec -1\n");
  ASSERT_EQ(status, 0) << listing;
  const wkob92::AtomSet after_fourier = stored();
  // One cycle of %fourier leaves the structure unfinished.
  ASSERT_LT(matched_fraction(model, sites(after_fourier), 0.3), 0.8);

  const auto [status2, listing2] = run("%restart\ncom\n");
  ASSERT_EQ(status2, 0) << listing2;
  EXPECT_NE(listing2.find(" Restart routine"), std::string::npos);
  EXPECT_NE(listing2.find("***   Final interpretation  ***"), std::string::npos);
  EXPECT_NE(listing2.find("***   Output section  ***"), std::string::npos);
  EXPECT_EQ(listing2.find("need the %fourier command"), std::string::npos);
  const wkob92::AtomSet after_restart = stored();
  const auto found = sites(after_restart);
  EXPECT_LE(found.size(), model.atoms.size() + model.atoms.size() / 5);
  EXPECT_GE(matched_fraction(model, found, 0.3), 0.95) << listing2;
  EXPECT_LT(after_restart.recycling.residual, after_fourier.recycling.residual);
  EXPECT_GT(after_restart.recycling.cycle, after_fourier.recycling.cycle);
}

// What a %fourier leaves in list 15 asks for no continuation: a %restart after it applies its edits
// (here none) and runs its two cycles after the last one of the recycling.
TEST_F(RestartedRecycling, AfterFourierTheRestartRunsItsTwoCycles) {
  store_atoms([](std::size_t i) { return i % 2 == 0; });
  ASSERT_EQ(run("%fourier\nrec -2\n").first, 0);
  const int done = stored().recycling.cycle;
  std::vector<int> cycles;
  bool stopped = false;
  const wkob92::Recycling recording{[] { return 160000; },
                                    [&cycles](int& counter, int cycle, int, int&) {
                                      ++counter;
                                      cycles.push_back(cycle);
                                    },
                                    [&stopped](int&) { stopped = true; },
                                    {}};
  const auto [status, listing] =
      run_job("%structure sucrose\n%restart\n%end\n", tmp,
              {{wkob92::cmd_restart, [&recording](wkob92::Run& r, int& s) { wkob92::RESTAR(r, s, recording); }}});
  ASSERT_EQ(status, 0) << listing;
  EXPECT_NE(listing.find(" *** warning *** No changes applied to atom list"), std::string::npos) << listing;
  EXPECT_EQ(cycles, (std::vector<int>{done + 2, done + 3}));
  EXPECT_TRUE(stopped);
}

// The continuation the stored list asks for: the molecular display's refine (1) and complete (2) run
// two and up to 49 cycles on the list as the display left it; any other value, such as the stage
// counter the recycling leaves, asks for none, so the (here empty) edits are checked and two cycles run.
TEST_F(RestartedRecycling, TheStoredStageChoosesTheContinuation) {
  struct Case {
    int stage;
    std::size_t cycles;
    bool edits_checked;
  };
  for (const Case& c :
       {Case{1, 2, false}, Case{2, 49, false}, Case{0, 2, true}, Case{2000, 2, true}, Case{-3, 2, true}}) {
    store_atoms([](std::size_t) { return true; });
    {
      wkob92::StructureFile file;
      open_existing(file, tmp / "sucrose.bin");
      auto set = wkob92::SFL15(file);
      set.recycling.stage = c.stage;
      set.recycling.cycle = 7;
      wkob92::FRM15(file, set);
    }
    std::vector<int> cycles;
    const wkob92::Recycling recording{[] { return 160000; },
                                      [&cycles](int& counter, int cycle, int, int&) {
                                        ++counter;
                                        cycles.push_back(cycle);
                                      },
                                      [](int&) {},
                                      {}};
    const auto [status, listing] =
        run_job("%structure sucrose\n%restart\n%end\n", tmp,
                {{wkob92::cmd_restart, [&recording](wkob92::Run& r, int& s) { wkob92::RESTAR(r, s, recording); }}});
    ASSERT_EQ(status, 0) << listing;
    ASSERT_EQ(cycles.size(), c.cycles) << c.stage;
    EXPECT_EQ(cycles.front(), 9) << c.stage;
    EXPECT_EQ(listing.find("No changes applied to atom list") != std::string::npos, c.edits_checked) << c.stage;
  }
}

// Distance in Å from x to the nearest image of the published atom (any operator, nearby cells).
double distance_to(const orvex::match_test::Structure& s, const std::array<double, 3>& x,
                   const orvex::match_test::Atom& a) {
  const gemmi::UnitCell uc = fourier_test::unit_cell(s);
  double best = 1e9;
  for (const auto& op : s.ops) {
    const auto y = orvex::match_test::apply(op, a.x);
    std::array<double, 3> d{};
    for (int c = 0; c < 3; ++c)
      d[static_cast<std::size_t>(c)] = x[static_cast<std::size_t>(c)] - y[static_cast<std::size_t>(c)];
    for (auto& v : d) v -= std::round(v);
    for (int i = -1; i <= 1; ++i)
      for (int j = -1; j <= 1; ++j)
        for (int k = -1; k <= 1; ++k) {
          const gemmi::Position p = uc.orthogonalize(gemmi::Fractional(d[0] + i, d[1] + j, d[2] + k));
          best = std::min(best, p.length());
        }
  }
  return best;
}

// The edits of a %restart on a finished model: an oxygen renamed nitrogen and a wrong atom, placed in
// the emptiest spot of the cell, deleted. The recycling that follows keeps the nitrogen where the
// oxygen was, does not bring the wrong atom back, and still holds the whole structure.
TEST_F(RestartedRecycling, KeepsTheEditedSpeciesAndLeavesTheDeletedAtomOut) {
  std::array<double, 3> empty{};
  double room = 0.0;
  for (int i = 0; i < 10; ++i)
    for (int j = 0; j < 10; ++j)
      for (int k = 0; k < 10; ++k) {
        const std::array<double, 3> x{0.1 * i, 0.1 * j, 0.1 * k};
        double nearest = 1e9;
        for (const auto& a : model.atoms) nearest = std::min(nearest, distance_to(model, x, a));
        if (nearest > room) {
          room = nearest;
          empty = x;
        }
      }
  ASSERT_GT(room, 2.0);
  wkob92::Atom wrong;
  wrong.species = species_of(6);
  wrong.serial = 1;
  wrong.xyz = {static_cast<float>(empty[0]), static_cast<float>(empty[1]), static_cast<float>(empty[2])};
  wrong.occupancy = 50.0f;
  store_atoms([](std::size_t) { return true; }, {wrong});
  const wkob92::AtomSet start = stored();
  ASSERT_EQ(start.atoms.size(), model.atoms.size() + 1);
  // The oxygens come first; the wrong carbon is the last entry.
  const auto renamed = start.atoms[2].xyz;
  const std::string last = std::to_string(start.atoms.size());

  const auto [status, listing] = run("%restart\npri\nren o3 n\ndel c" + last + "\n");
  ASSERT_EQ(status, 0) << listing;
  EXPECT_NE(listing.find("     Atom O   3 has been renamed as N   3"), std::string::npos) << listing;
  EXPECT_NE(listing.find("     Atom C  " + last + " has been deleted"), std::string::npos);
  EXPECT_NE(listing.find("***   Fourier recycling restarted  ***"), std::string::npos);
  // "pri" lists the weights of the edited model's atoms: the nitrogen third, at or before the cut.
  EXPECT_NE(listing.find("   3)  N   "), std::string::npos);

  const wkob92::AtomSet after = stored();
  const std::array<double, 3> site{renamed[0], renamed[1], renamed[2]};
  int nitrogens = 0;
  for (const auto& a : after.atoms) {
    if (a.species <= 0) continue;
    const std::array<double, 3> x{a.xyz[0], a.xyz[1], a.xyz[2]};
    orvex::match_test::Atom at;
    at.x[0] = site[0], at.x[1] = site[1], at.x[2] = site[2];
    if (a.species == species_of(7)) {
      ++nitrogens;
      EXPECT_LT(distance_to(model, x, at), 0.3);
    }
    at.x[0] = empty[0], at.x[1] = empty[1], at.x[2] = empty[2];
    EXPECT_GT(distance_to(model, x, at), 1.0) << "an atom came back where the deleted one was";
  }
  EXPECT_EQ(nitrogens, 1);
  EXPECT_GE(matched_fraction(model, sites(after), 0.3), 0.95);
}

}  // namespace
