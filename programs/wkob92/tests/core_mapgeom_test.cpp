// The fragment file: element labels turned into species, site occupancies, the order of the atoms
// (heaviest element first) and the faults that stop it.
#include <gtest/gtest.h>

#include <optional>
#include <sstream>

#include "cell_of.hpp"
#include "orvex_test/test_data.hpp"
#include "wkob92/mapgeom.hpp"

namespace {

struct FragmentCase : ::testing::Test {
  wkob92::CrystalData crystal = cell_of({9.0f, 10.0f, 11.0f, 90.0f, 100.0f, 90.0f});
  wkob92::SymmetryData symmetry = *wkob92::INSYM("p 2", std::nullopt);
  std::vector<wkob92::Species> species =
      wkob92::read_species(orvex_test::data_file("form.dat"), {{"c", 8}, {"h", 8}, {"cl", 2}, {"fe", 2}}).species;
  int index_of(int z) const {
    for (std::size_t i = 0; i < species.size(); ++i)
      if (species[i].atomic_number == z) return static_cast<int>(i) + 1;
    return 0;
  }
  wkob92::FragmentResult read(const std::string& text) const {
    std::istringstream in(text);
    return wkob92::read_fragment(in, species, crystal, symmetry);
  }
};

TEST_F(FragmentCase, LabelsBecomeSpeciesHeaviestFirstWithTheirSiteOccupancy) {
  ASSERT_EQ(species.size(), 4u);
  const auto r = read("C 0.1 0.2 0.3\nCl 0.15 0.25 0.35 9 9\nC12 0.3 0.1 0.2\nfe 0.0 0.4 0.5\n");
  ASSERT_TRUE(r.error.empty()) << r.error;
  ASSERT_EQ(r.atoms.size(), 4u);
  EXPECT_EQ(r.atoms[0].species, index_of(26));  // Fe
  EXPECT_FLOAT_EQ(r.atoms[0].occupancy, 0.5f);  // on the twofold axis x = 0, z = 1/2
  EXPECT_EQ(r.atoms[1].species, index_of(17));  // Cl, on a general position
  EXPECT_FLOAT_EQ(r.atoms[1].occupancy, 1.0f);
  EXPECT_EQ(r.atoms[2].species, index_of(6));
  EXPECT_EQ(r.atoms[3].species, index_of(6));  // "C12" is carbon
  EXPECT_FLOAT_EQ(r.atoms[3].xyz[0], 0.3f);    // equal keys keep the file's order
  EXPECT_NE(r.listing.find("Fragment : known positions for    4  atoms having multiplicity =  2.0"), std::string::npos);
  EXPECT_NE(r.listing.find("Fe         0.0000         0.4000         0.5000         0.5000"), std::string::npos);
}

TEST_F(FragmentCase, UnknownLabelsEmptyLinesAndMissingCoordinatesStopIt) {
  for (const char* text : {"n 0.1 0.2 0.3\n", "c 0.1 0.2 0.3\n\nc 0.2 0.3 0.4\n", "c 0.1 0.2\n", "c 0.1 x 0.3\n", ""}) {
    const auto r = read(text);
    EXPECT_NE(r.error.find(" *** error ***  check coordinate file "), std::string::npos) << text;
    EXPECT_TRUE(r.atoms.empty());
  }
}

}  // namespace
