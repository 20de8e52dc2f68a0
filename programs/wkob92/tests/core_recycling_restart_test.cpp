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
    const auto [status, listing] =
        run_job(published_data_commands("sucrose", "p 21", {{"c", 24}, {"h", 44}, {"n", 2}, {"o", 22}}) + "%normal\n%end\n", tmp,
                {{wkob92::cmd_data, wkob92::DATAKOB}, {wkob92::cmd_normal, wkob92::NORMAL}});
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
                   {{wkob92::cmd_fourier, wkob92::FOURIE},
                    {wkob92::cmd_restart, [](wkob92::Run& r, int& status) { wkob92::RESTAR(r, status, wkob92::fourier_recycling(r)); }}});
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

}  // namespace
