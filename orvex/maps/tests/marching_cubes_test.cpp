// The marching-cubes file: its blocks, their counts against the map's, and the atoms it lists.
#include "orvex/maps/marching_cubes.hpp"

#include <sstream>

#include <gtest/gtest.h>

#include "maps_test_support.hpp"
#include "orvex_test/temp_folder.hpp"

namespace orvex::maps {
namespace {

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// A 3-D map of 3 x 2 points in 4 sections, 0 to 0.5 along x of a 10 Å cell, with one atom of the model.
MapFile small_map() {
  MapFile f;
  f.nx = 3;
  f.ny = 2;
  f.nz = 4;
  f.step = {0.25f, 0.5f, 0.25f};
  f.cell = {10, 8, 6, 90, 90, 90};
  f.origin = {0, 0, 0.25f};
  for (int i = 0; i < 24; ++i) f.values.push_back(0.5f * i);
  f.atoms.push_back({"C1", {0.25f, 0.5f, 0.5f}});
  return f;
}

TEST(MarchingCubesFile, BlocksHoldEveryPointOfTheMapAndTheBoxIsCentred) {
  maps_test::load_published_model("alert");  // has an atom C1 of type C
  orvex_test::TempFolder folder("maps");
  const MapFile map = small_map();
  std::string error;
  ASSERT_TRUE(write_marching_cubes_file(folder / "t.fou", map, STRUCTURE_MODEL, error)) << error;
  const auto lines = lines_of(folder.read("t.fou"));
  ASSERT_EQ(lines[0], "INFO  DOWN, ACROSS AND SECTION");
  EXPECT_EQ(lines[1], "TRAN");
  EXPECT_EQ(lines[14], "CELL");
  EXPECT_EQ(lines[18], "     1.57079635");
  EXPECT_EQ(lines[21], "L14");
  // x: 0 to 0.5 of 10 Å centred on its middle; y: 0 to 4 Å; z: 1.5 to 6 Å.
  const char* l14[12] = {"    -2.50000000", "     2.50000000", "     2.50000000", "     1.00000000",
                         "    -2.00000000", "     4.00000000", "     2.00000000", "     1.00000000",
                         "    -2.25000000", "     1.50000000", "     2.25000000", "     1.00000000"};
  for (int i = 0; i < 12; ++i) EXPECT_EQ(lines[22 + i], l14[i]) << i;
  EXPECT_EQ(lines[34], "SIZE");
  EXPECT_EQ(lines[35], "       3");
  EXPECT_EQ(lines[37], "       4");

  // Counted independently: a BLOCK line, its count and then its values, for each section.
  std::size_t at = 38, values = 0;
  int blocks = 0;
  while (at < lines.size() && lines[at] == "BLOCK") {
    const int n = std::stoi(lines[at + 1]);
    EXPECT_EQ(n, map.nx * map.ny);
    for (int i = 0; i < n; ++i) EXPECT_NEAR(std::stod(lines[at + 2 + i]), map.values[values + i], 1e-7);
    values += n;
    at += 2 + n;
    ++blocks;
  }
  EXPECT_EQ(blocks, map.nz);
  EXPECT_EQ(values, map.values.size());

  ASSERT_EQ(lines[at], "LIST5");
  EXPECT_EQ(lines[at + 1], "       1");
  EXPECT_EQ(lines[at + 2], "      14");
  EXPECT_EQ(lines[at + 3], std::string("C   ") + '\0');
  EXPECT_EQ(lines[at + 4], "     1.00000000");
  // Cartesian 2.5 4 3 less the box centre 2.5 2 3.75.
  EXPECT_EQ(lines[at + 7], "     0.00000000");
  EXPECT_EQ(lines[at + 8], "     2.00000000");
  EXPECT_EQ(lines[at + 9], "    -0.75000000");
  // Per atom 14 items: the symbol line and 13 numbers.
  EXPECT_EQ(lines.size(), at + 3 + 1 + 13);
}

TEST(MarchingCubesFile, AnAtomWithoutAModelAtomWritesNoFile) {
  maps_test::load_published_model("alert");
  orvex_test::TempFolder folder("maps");
  MapFile map = small_map();
  map.atoms.push_back({"Xx9", {0, 0, 0}});
  std::string error;
  EXPECT_FALSE(write_marching_cubes_file(folder / "t.fou", map, STRUCTURE_MODEL, error));
  EXPECT_EQ(error, "Atom not found Xx9");
  EXPECT_FALSE(std::filesystem::exists(folder / "t.fou"));
}

}  // namespace
}  // namespace orvex::maps
