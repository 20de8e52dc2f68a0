// The binary map file: its box, its records, its atoms, reading it back and naming it.
#include "orvex/maps/map_file.hpp"

#include <cstdio>
#include <cstring>
#include <fstream>

#include <gtest/gtest.h>

#include "orvex_test/temp_folder.hpp"

namespace orvex::maps {
namespace {

SpaceGroupOps p1bar() {
  std::vector<SymOp> ops(2);
  ops[0].rot = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
  ops[1].rot = {{{-1, 0, 0}, {0, -1, 0}, {0, 0, -1}}};
  return SpaceGroupOps(ops, true);
}

// A map whose value at (u, v, w) is 100 u + 10 v + w, so that every point names itself.
DensityMap numbered_map() {
  DensityMap map({10, 8, 6}, xtalmath::UnitCell(10, 8, 6, 90, 95, 90));
  for (int w = 0; w < 6; ++w)
    for (int v = 0; v < 8; ++v)
      for (int u = 0; u < 10; ++u) map.values()[map.index(u, v, w)] = 100 * u + 10 * v + w;
  return map;
}

TEST(MapFileBox, PointsAxesAndValuesOnStepsOfTheMaximum) {
  const DensityMap map = numbered_map();  // maximum 975
  std::string error;
  MapBox box;
  box.minimum = {0.8, 0, 0.5};  // x limits in reverse order count as 0.2 .. 0.8
  box.maximum = {0.2, 0.5, 0.5};
  box.section_axis = 1;  // sections across y: file x = cell x, file y = cell z
  const MapFile f = three_dimensional_map_file(map, box, {}, p1bar(), error);
  ASSERT_EQ(f.nx, 7) << error;  // u = 2 .. 8
  EXPECT_EQ(f.ny, 1);           // w = 3
  EXPECT_EQ(f.nz, 5);           // v = 0 .. 4
  EXPECT_FLOAT_EQ(f.step[0], 0.1f);
  EXPECT_FLOAT_EQ(f.step[1], 1.0f / 6);
  EXPECT_FLOAT_EQ(f.step[2], 0.125f);
  EXPECT_FLOAT_EQ(f.origin[0], 0.2f);
  EXPECT_FLOAT_EQ(f.origin[1], 0.5f);
  EXPECT_FLOAT_EQ(f.origin[2], 0.0f);
  EXPECT_EQ(f.section_axis, 2);
  const double unit = 975.0 / 999;
  // Section k = v, row i = u - 2, column j = 0 (w = 3).
  for (int k = 0; k < 5; ++k)
    for (int i = 0; i < 7; ++i) {
      const double raw = 100 * (i + 2) + 10 * k + 3;
      EXPECT_FLOAT_EQ(f.at(i, 0, k), static_cast<float>(std::round(raw / unit) * unit));
    }
  EXPECT_FLOAT_EQ(f.maximum, f.at(6, 0, 4));
}

TEST(MapFileBox, AtomsInsideTheBoxOncePerOperator) {
  const DensityMap map = numbered_map();
  std::string error;
  MapBox box;
  box.minimum = {0.2, 0, 0};
  box.maximum = {0.8, 1, 1};
  const std::vector<MapFileAtom> atoms{{"C1", {0.3f, 0.1f, 0.2f}},      // and its inverse at 0.7
                                       {"O1long", {0.1f, 0.5f, 0.5f}},  // 0.1 and 0.9: outside
                                       {"N1", {0.5f, 0.5f, 0.5f}}};     // on the centre: twice
  const MapFile f = three_dimensional_map_file(map, box, atoms, p1bar(), error);
  ASSERT_EQ(f.atoms.size(), 4u);
  EXPECT_EQ(f.atoms[0].label, "C1");
  EXPECT_NEAR(f.atoms[1].xyz[0], 0.7, 1e-6);
  EXPECT_NEAR(f.atoms[1].xyz[1], 0.9, 1e-6);
  EXPECT_EQ(f.atoms[2].label, "N1");
  EXPECT_EQ(f.atoms[3].label, "N1");
  for (const MapFileAtom& a : f.atoms) {
    EXPECT_GE(a.xyz[0], 0.2f - 1e-6f);
    EXPECT_LE(a.xyz[0], 0.8f + 1e-6f);
  }
}

TEST(MapFileRecords, WrittenReadBackAndCheckedOnTheWayIn) {
  orvex_test::TempFolder folder("maps");
  const DensityMap map = numbered_map();
  std::string error;
  MapBox box;
  box.minimum = {0, 0, 0.5};
  box.maximum = {0.5, 0.5, 0.5};
  const MapFile f = three_dimensional_map_file(map, box, {{"Ga1abcde", {0.25f, 0.25f, 0.5f}}}, p1bar(), error);
  const auto path = folder / "four001.mpf";
  ASSERT_TRUE(write_map_file(path, f, error)) << error;
  EXPECT_FALSE(std::filesystem::exists(folder / "four001.mpf.tmp"));
  const std::string bytes = orvex_test::read_file(path);
  ASSERT_EQ(bytes.size(), (19 + 6 * 5 * 1 + 1 + 5) * 4u);
  // Record 1 (nx) little-endian; record 6, the section step of a single section, is 1/6.
  EXPECT_EQ(static_cast<unsigned char>(bytes[0]), 6u);
  float step6 = 0;
  std::memcpy(&step6, bytes.data() + 20, 4);
  EXPECT_FLOAT_EQ(step6, 1.0f / 6);
  EXPECT_EQ(bytes.substr((20 + 30) * 4, 8), "Ga1abcde");

  const auto back = read_map_file(path, error);
  ASSERT_TRUE(back) << error;
  EXPECT_EQ(back->values, f.values);
  EXPECT_EQ(back->nx, 6);
  EXPECT_EQ(back->ny, 5);
  EXPECT_EQ(back->nz, 1);
  ASSERT_EQ(back->atoms.size(), 1u);
  EXPECT_EQ(back->atoms[0].label, "Ga1abcde");
  EXPECT_FLOAT_EQ(back->atoms[0].xyz[2], 0.5f);

  // Cut short, or with counts that do not fit the file: refused with the reader's message.
  std::ofstream(folder / "short.mpf", std::ios::binary) << bytes.substr(0, 100 * 4 / 2);
  EXPECT_FALSE(read_map_file(folder / "short.mpf", error));
  EXPECT_EQ(error, "Read error - MapFile corrupted");
  std::string huge = bytes;
  huge[2] = '\x7f';
  std::ofstream(folder / "huge.mpf", std::ios::binary) << huge;
  EXPECT_FALSE(read_map_file(folder / "huge.mpf", error));

  // A map with no point is not written, and an earlier file stays.
  MapFile empty;
  EXPECT_FALSE(write_map_file(path, empty, error));
  EXPECT_EQ(orvex_test::read_file(path), bytes);
}

TEST(MapFileNames, NumberedFromOneAndOnPast999) {
  orvex_test::TempFolder folder("maps");
  EXPECT_EQ(next_map_file_name(folder.path(), "four"), folder / "four001.mpf");
  folder.write("four001.mpf", "x");
  EXPECT_EQ(next_map_file_name(folder.path(), "four"), folder / "four002.mpf");
  EXPECT_EQ(next_map_file_name(folder.path(), "slant"), folder / "slant001.mpf");
  for (int i = 2; i <= 999; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "four%03d.mpf", i);
    folder.write(name, "x");
  }
  EXPECT_EQ(next_map_file_name(folder.path(), "four"), folder / "four1000.mpf");
}

}  // namespace
}  // namespace orvex::maps
