// Fourier recycling: the peak labelling rules on small hand-built tables, and the completion of the
// published structures from half of their atoms. Completed models are compared with the published
// atoms by the suite's own matcher (symmetry equivalents and permissible origins allowed).
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <sstream>

#include "fourier_model.hpp"
#include "job_helpers.hpp"
#include "peak_tables.hpp"
#include "wkob92/data.hpp"
#include "wkob92/fourier.hpp"
#include "wkob92/invariants.hpp"
#include "wkob92/lists.hpp"
#include "wkob92/normal.hpp"
#include "wkob92/phase_cmd.hpp"
#include "wkob92/recycling.hpp"
#include "wkob92/symbols.hpp"

namespace {

using peak_tables::cubic_cell;
using peak_tables::species;

wkob92::Atom peak(float height, std::array<float, 3> xyz, int species_number = 1, int serial = 1) {
  return peak_tables::table_entry(height, xyz, species_number, serial);
}

TEST(RecyclingLabels, ExpectedCountMultiplicityAndCut) {
  const std::vector<wkob92::Species> content{species("h", 8, 1, 0.3f), species("c", 8, 6, 0.77f),
                                             species("o", 4, 8, 0.66f)};
  EXPECT_EQ(wkob92::first_heavy_species(content), 2);
  EXPECT_EQ(wkob92::expected_atom_count(content), 12);
  const auto p21c = wkob92::INSYM("p 21/c", std::nullopt);
  ASSERT_TRUE(p21c);
  EXPECT_EQ(wkob92::cell_multiplicity(*p21c), 4);
  // Four atoms of a general position fill 12 places after three of them (3 x 4 = 12).
  std::vector<wkob92::Atom> table;
  for (int i = 0; i < 5; ++i)
    table.push_back(peak(100.0f - static_cast<float>(i), {0.1f * static_cast<float>(i), 0, 0}));
  EXPECT_EQ(wkob92::cut_position(table, 4, 12, false), 3);
  // A first peak that already overfills the cell is the cut.
  EXPECT_EQ(wkob92::cut_position(table, 4, 2, false), 1);
  // Unlabelled peaks are passed over when only labelled ones count.
  table[1].species = 0;
  EXPECT_EQ(wkob92::cut_position(table, 4, 12, true), 4);
}

TEST(RecyclingLabels, SpeciesByHeightAndWhatIsLeftOfTheContent) {
  // One iron (z 26) and three carbons in P1: the first peak is the iron, and a carbon's expected height
  // is 6/26 of it. The second peak starts as iron, so that a peak left unlabelled is seen to keep it.
  const std::vector<wkob92::Species> content{species("c", 3, 6, 0.77f), species("fe", 1, 26, 1.2f)};
  // Oxygen and carbon: a peak three times a carbon's height.
  const std::vector<wkob92::Species> light{species("c", 4, 6, 0.77f), species("o", 1, 8, 0.66f)};
  struct Case {
    const std::vector<wkob92::Species>* content;
    float first, second;
    float residual;
    int second_species;
  };
  const Case cases[] = {
      {&content, 260.0f, 60.0f, 0.3f, 1},   // exactly a carbon's height
      {&content, 260.0f, 180.0f, 0.3f, 2},  // iron used up, too high for carbon: unchanged
      {&content, 260.0f, 234.0f, 0.1f, 1},  // iron used up, the wide band of a low R takes carbon
      {&light, 100.0f, 225.0f, 0.2f, 2},    // 3 x 75: outside 0.6 to 1.4 at R = 0.2
      {&light, 100.0f, 225.0f, 0.19f, 1},   // inside 0.4 to 10000 below it
  };
  for (const Case& c : cases) {
    std::vector<wkob92::Atom> table{peak(c.first, {0, 0, 0}, 2), peak(c.second, {0.5f, 0, 0}, 2)};
    wkob92::label_by_height(table, 2, *c.content, 1, c.residual);
    EXPECT_EQ(table[0].species, 2) << c.second << ' ' << c.residual;
    EXPECT_EQ(table[1].species, c.second_species) << c.second << ' ' << c.residual;
  }
}

TEST(RecyclingLabels, CloseNeighboursAreDroppedByBondRadii) {
  const std::vector<wkob92::Species> content{species("c", 8, 6, 0.77f)};
  const auto p1 = wkob92::INSYM("p 1", std::nullopt);
  ASSERT_TRUE(p1);
  const auto cell = cubic_cell(10.0f);
  // Carbon radius 0.77: the limit is 1.04 Å.
  for (const auto& [apart, dropped] : {std::pair{1.0f, true}, std::pair{1.1f, false}}) {
    std::vector<wkob92::Atom> table{peak(100, {0.2f, 0.2f, 0.2f}), peak(90, {0.2f + apart / 10.0f, 0.2f, 0.2f}),
                                    peak(80, {0.6f, 0.6f, 0.6f})};
    EXPECT_EQ(wkob92::drop_close_peaks(table, content, cell, *p1), dropped ? 1 : 0) << apart;
    EXPECT_EQ(table[1].species, dropped ? 0 : 1) << apart;
    EXPECT_EQ(table[2].species, 1);
  }
  // Two peaks 7 Å apart whose images under the inversion of P-1 lie 0.9 Å apart across the cell edge.
  for (const auto& [symbol, dropped] : {std::pair{"p 1", 0}, std::pair{"p -1", 1}}) {
    const auto group = wkob92::INSYM(symbol, std::nullopt);
    ASSERT_TRUE(group);
    std::vector<wkob92::Atom> table{peak(100, {0.045f, 0.25f, 0.25f}), peak(90, {0.045f, 0.75f, 0.75f})};
    EXPECT_EQ(wkob92::drop_close_peaks(table, content, cell, *group), dropped) << symbol;
  }
}

TEST(RecyclingLabels, PeaksOnTheSavedModelTakeItsPlace) {
  const auto p1 = wkob92::INSYM("p 1", std::nullopt);
  ASSERT_TRUE(p1);
  const auto cell = cubic_cell(10.0f);
  for (const auto& [apart, moved] : {std::pair{0.59f, true}, std::pair{0.61f, false}}) {
    std::vector<wkob92::Atom> saved{peak(100, {0.3f, 0.3f, 0.3f})};
    saved[0].b = 2.5f;
    saved[0].weight = 0.5f;
    std::vector<wkob92::Atom> table{peak(100, {0.3f, 0.3f, 0.3f + apart / 10.0f})};
    EXPECT_EQ(wkob92::assign_to_saved(table, saved, cell, *p1, 4.0f), moved ? 1 : 0);
    EXPECT_NEAR(table[0].xyz[2], moved ? 0.3f : 0.3f + apart / 10.0f, 1e-6f);
    EXPECT_FLOAT_EQ(table[0].b, moved ? 2.5f : 4.0f);
    EXPECT_FLOAT_EQ(table[0].weight, moved ? 0.5f : 1.0f);
  }
  // Saved atoms are served in order: the first takes the peak even though the second lies closer to it.
  std::vector<wkob92::Atom> saved{peak(100, {0.3f, 0.3f, 0.3f}), peak(100, {0.3f, 0.3f, 0.33f})};
  std::vector<wkob92::Atom> table{peak(100, {0.3f, 0.3f, 0.335f}), peak(50, {0.7f, 0.7f, 0.7f})};
  EXPECT_EQ(wkob92::assign_to_saved(table, saved, cell, *p1, 4.0f), 1);
  EXPECT_NEAR(table[0].xyz[2], 0.3f, 1e-6f);
  EXPECT_NEAR(table[1].xyz[2], 0.7f, 1e-6f);
}

// The measure of a solution with a disordered structure: p21c's 104 non-H entries are 48 ordered atoms and
// 28 sites taken by two rotamers each (PART 1 and PART 2), 9 of whose pairs lie within 0.3 Å of each other.
// One rotamer's atoms find every position but only 48 + 28 + 9 of the 104 entries.
TEST(SolutionMeasure, OneAlternativeOfEachDisorderedSiteFindsItsPosition) {
  const auto model = fourier_test::published("p21c");
  ASSERT_EQ(model.atoms.size(), 104u);
  std::vector<std::array<double, 3>> first_rotamer;
  for (const auto& a : model.atoms)
    if (a.part != 2) first_rotamer.push_back({a.x[0], a.x[1], a.x[2]});
  EXPECT_DOUBLE_EQ(orvex::match_test::matched_fraction(model, first_rotamer, 0.3), 85.0 / 104.0);
  EXPECT_DOUBLE_EQ(orvex::match_test::matched_position_fraction(model, first_rotamer, 0.3), 1.0);
  // Without the ordered atoms, only the 28 disordered positions are found.
  std::vector<std::array<double, 3>> disordered;
  for (const auto& a : model.atoms)
    if (a.part == 1) disordered.push_back({a.x[0], a.x[1], a.x[2]});
  EXPECT_NEAR(orvex::match_test::matched_position_fraction(model, disordered, 0.3), 28.0 / 76.0, 1e-12);
}

// Completion of a published structure.
struct Published {
  const char* name;
  const char* symbol;
  std::vector<std::pair<const char*, int>> content;
  // Of the published atoms, the fraction that must come out within 0.3 Å; of those of the heaviest
  // element, the fraction that must come out with its species.
  double found;
  double heaviest_right;
  bool one_molecule = false;  // the asymmetric unit holds one connected molecule
};

// Each case starts from the structure file that %data and %normal make of the published data.
class Completion : public ::testing::TestWithParam<Published> {
 protected:
  void SetUp() override;
  std::filesystem::path structure() const { return tmp / (std::string(GetParam().name) + ".bin"); }
  // The atoms (entries with a species) of list 15.
  std::vector<wkob92::Atom> final_atoms() const {
    wkob92::StructureFile file;
    open_existing(file, structure());
    auto atoms = wkob92::SFL15(file).atoms;
    std::erase_if(atoms, [](const wkob92::Atom& a) { return a.species <= 0; });
    return atoms;
  }
  static std::array<double, 3> site(const wkob92::Atom& a) { return {a.xyz[0], a.xyz[1], a.xyz[2]}; }
  orvex_test::TempFolder tmp;
  orvex::match_test::Structure model;
};

std::pair<int, std::string> run_maps(const std::string& commands, const orvex_test::TempFolder& tmp) {
  return run_job(commands, tmp,
                 {{wkob92::cmd_data, wkob92::DATAKOB},
                  {wkob92::cmd_normal, wkob92::NORMAL},
                  {wkob92::cmd_fourier, wkob92::FOURIE}});
}

int atomic_number_of(const orvex::match_test::Atom& a) { return static_cast<int>(std::lround(a.weight / a.occupancy)); }

void Completion::SetUp() {
  const Published& c = GetParam();
  const auto [status, listing] =
      run_maps(published_data_commands(c.name, c.symbol, c.content) + "%normal\n%end\n", tmp);
  ASSERT_EQ(status, 0) << listing;
  model = fourier_test::published(c.name);
}

TEST_P(Completion, HalfOfThePublishedAtomsGrowIntoTheWholeStructure) {
  const Published& c = GetParam();
  int heaviest = 0;
  for (const auto& a : model.atoms) heaviest = std::max(heaviest, atomic_number_of(a));
  std::vector<int> species_z;
  {
    wkob92::StructureFile file;
    open_existing(file, structure());
    const auto species = wkob92::YFL03(file.SLDL(3));
    for (const auto& s : species) species_z.push_back(s.atomic_number);
    // Every other published atom, with its species; the heaviest are always among them.
    wkob92::AtomSet set;
    for (std::size_t i = 0; i < model.atoms.size(); ++i) {
      const auto& a = model.atoms[i];
      const int z = atomic_number_of(a);
      if (i % 2 == 1 && z != heaviest) continue;
      wkob92::Atom atom;
      for (std::size_t k = 0; k < species.size(); ++k)
        if (species[k].atomic_number == z) atom.species = static_cast<int>(k) + 1;
      atom.serial = static_cast<int>(set.atoms.size()) + 1;
      atom.xyz = {static_cast<float>(a.x[0]), static_cast<float>(a.x[1]), static_cast<float>(a.x[2])};
      atom.occupancy = 100.0f;
      atom.weight = static_cast<float>(a.occupancy);
      set.atoms.push_back(atom);
    }
    set.phase_set = 1;
    wkob92::FRM15(file, set);
  }
  const auto [status, listing] = run_maps(std::string("%structure ") + c.name + "\n%fourier\nrec -30\n%end\n", tmp);
  ASSERT_EQ(status, 0) << listing;
  EXPECT_NE(listing.find("***   Fourier recycling section  ***"), std::string::npos);
  EXPECT_NE(listing.find("***   Output section  ***"), std::string::npos);

  std::vector<std::array<double, 3>> sites, heavy_sites;
  for (const auto& a : final_atoms()) {
    sites.push_back(site(a));
    if (species_z[static_cast<std::size_t>(a.species - 1)] == heaviest) heavy_sites.push_back(site(a));
  }
  // The model holds about as many atoms as the structure, and they are its atoms.
  EXPECT_LE(sites.size(), model.atoms.size() + model.atoms.size() / 5);
  EXPECT_GE(orvex::match_test::matched_fraction(model, sites, 0.3), c.found);
  auto heavy_model = model;
  std::erase_if(heavy_model.atoms, [&](const auto& a) { return atomic_number_of(a) != heaviest; });
  EXPECT_GE(orvex::match_test::matched_fraction(heavy_model, heavy_sites, 0.3), c.heaviest_right);
}

// List 16 with one phase set: the published model's phases, each off by a random error of 30° r.m.s.,
// for the strongest 300 reflections of list 7; the rest of the set carries no weight.
void store_phases_with_errors(wkob92::StructureFile& file, const orvex::match_test::Structure& model) {
  const wkob92::ReflectionList list = wkob92::read_reflections(file);
  const int nph = list.header.largest_e_count;
  std::vector<wkob92::Word> w = wkob92::StructureFile::XCLN(16);
  w.resize(17, 0);
  w[5] = wkob92::word_of_int(11);
  w[6] = wkob92::word_of_int(1);
  w[7] = wkob92::word_of_int(nph);
  w[8] = wkob92::word_of_int(15);
  w[9] = wkob92::word_of_int(17);
  w[10] = wkob92::word_of_int(1);
  w[15] = wkob92::word_of(0.9f);
  w[16] = 1;
  for (int i = 0; i < 11; ++i) w.push_back(wkob92::word_of(i == 4 ? 0.9f : 0.0f));
  std::mt19937 random(57);
  std::normal_distribution<double> error(0.0, 30.0);
  for (int i = 0; i < nph; ++i) {
    const auto& r = list.records[static_cast<std::size_t>(i)];
    const double phi =
        orvex::match_test::calc_phase(model, r.hkl.h, r.hkl.k, r.hkl.l) * 180.0 / std::numbers::pi + error(random);
    const int phase = static_cast<int>(std::lround(phi + 3600.0)) % 360;
    w.push_back(static_cast<wkob92::Word>((i < 300 ? 1000000 : 0) * 512 + phase));
  }
  file.SFRML(16, w);
}

TEST_P(Completion, AnEMapOfPhasesWithErrorsGrowsIntoTheWholeStructure) {
  const Published& c = GetParam();
  {
    wkob92::StructureFile file;
    open_existing(file, structure());
    store_phases_with_errors(file, model);
  }
  const auto [status, listing] = run_maps(std::string("%structure ") + c.name + "\n%fourier\n%end\n", tmp);
  ASSERT_EQ(status, 0) << listing;
  EXPECT_NE(listing.find("***   E-map interpretation  ***"), std::string::npos);
  std::vector<std::array<double, 3>> sites;
  for (const auto& a : final_atoms()) sites.push_back(site(a));
  EXPECT_LE(sites.size(), model.atoms.size() + model.atoms.size() / 5);
  EXPECT_GE(orvex::match_test::matched_fraction(model, sites, 0.3), c.found) << listing;
}

// The whole program on the published data alone: the invariants, the phasing and the E-map with its
// recycling, as a default job runs them after %data and %normal.
TEST_P(Completion, TheProgramSolvesThePublishedDataAlone) {
  const Published& c = GetParam();
  const auto [status, listing] =
      run_job(std::string("%structure ") + c.name + "\n%invariants\n%phase\n%fourier\n%end\n", tmp,
              {{wkob92::cmd_invariants, wkob92::INVAR},
               {wkob92::cmd_phase, wkob92::CONTAN},
               {wkob92::cmd_fourier, wkob92::FOURIE}});
  ASSERT_EQ(status, 0) << listing;
  int heaviest = 0;
  for (const auto& a : model.atoms) heaviest = std::max(heaviest, atomic_number_of(a));
  std::vector<int> species_z;
  {
    wkob92::StructureFile file;
    open_existing(file, structure());
    for (const auto& s : wkob92::YFL03(file.SLDL(3))) species_z.push_back(s.atomic_number);
  }
  std::vector<std::array<double, 3>> sites, heavy_sites;
  for (const auto& a : final_atoms()) {
    sites.push_back(site(a));
    if (species_z[static_cast<std::size_t>(a.species - 1)] == heaviest) heavy_sites.push_back(site(a));
  }
  EXPECT_LE(sites.size(), model.atoms.size() + model.atoms.size() / 5);
  EXPECT_GE(orvex::match_test::matched_fraction(model, sites, 0.3), c.found)
      << listing.substr(listing.size() > 6000 ? listing.size() - 6000 : 0);
  // Every atomic position of the structure is found; of a disordered site (p21c's rotamers of its
  // C(CF3)3 groups, half occupied each, 0.3 to 1.2 Å apart) one alternative is enough.
  EXPECT_GE(orvex::match_test::matched_position_fraction(model, sites, 0.3), 0.95);
  auto heavy_model = model;
  std::erase_if(heavy_model.atoms, [&](const auto& a) { return atomic_number_of(a) != heaviest; });
  EXPECT_GE(orvex::match_test::matched_fraction(heavy_model, heavy_sites, 0.3), c.heaviest_right);
  // A structure of one molecule comes out as one fragment: every atom's serial is fragment 1.
  if (c.one_molecule) {
    for (const auto& a : final_atoms()) EXPECT_EQ(a.serial, 1) << a.xyz[0] << ' ' << a.xyz[1] << ' ' << a.xyz[2];
  }
  // Every atom of an element from sodium on carries its own species (p21c's gallium and aluminium).
  for (std::size_t s = 0; s < species_z.size(); ++s) {
    if (species_z[s] < 11) continue;
    auto element = model;
    std::erase_if(element.atoms, [&](const auto& a) { return atomic_number_of(a) != species_z[s]; });
    std::vector<std::array<double, 3>> labelled;
    for (const auto& a : final_atoms())
      if (a.species == static_cast<int>(s) + 1) labelled.push_back(site(a));
    EXPECT_EQ(labelled.size(), element.atoms.size()) << "Z " << species_z[s];
    EXPECT_EQ(orvex::match_test::matched_fraction(element, labelled, 0.3), 1.0) << "Z " << species_z[s];
  }
}

INSTANTIATE_TEST_SUITE_P(
    Published, Completion,
    ::testing::Values(
        Published{"sucrose", "p 21", {{"c", 24}, {"h", 44}, {"o", 22}}, 0.95, 0.7, true},
        Published{"alert", "p -1", {{"c", 44}, {"h", 46}, {"n", 2}}, 0.95, 0.0, true},
        Published{"p21c", "p 21/c", {{"c", 136}, {"h", 96}, {"o", 16}, {"f", 144}, {"al", 4}, {"ga", 4}}, 0.9, 1.0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
