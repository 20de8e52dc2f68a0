// The published structures as the map tests use them: the model read by the suite's own reader, its
// reflections merged and phased, loaded once per test program.
#pragma once

#include <map>
#include <string>

#include <gtest/gtest.h>

#include "orvex/maps/reflections.hpp"
#include "orvex/maps/slant_plane.hpp"
#include "orvex/model/element_table.hpp"
#include "orvex/model/shelx_reader.hpp"
#include "orvex_test/test_data.hpp"

namespace orvex::maps_test {

// Loads STRUCTURE_MODEL from the published .res.
inline void load_published_model(const std::string& name) {
  static const bool tables = [] {
    READPROPERTIESFILE(orvex_test::data_dir().string());
    return true;
  }();
  (void)tables;
  ShelxFiles files;
  files.res = orvex_test::structure_file(name, "res");
  int mode = 2;
  STRUCTURE_MODEL.quiet = 1;
  load_shelx_model(mode, files);
  EXPECT_EQ(STRUCTURE_MODEL.reader_error, 0) << name;
}

// The model (left in STRUCTURE_MODEL) and its phased reflections.
inline const maps::MapInput& published(const std::string& name) {
  load_published_model(name);
  static std::map<std::string, maps::MapInput> cache;
  if (auto found = cache.find(name); found != cache.end()) return found->second;
  std::string error;
  auto input = maps::map_input_from_hkl(STRUCTURE_MODEL, orvex_test::structure_file(name, "hkl"), error);
  EXPECT_TRUE(input) << error;
  return cache.emplace(name, std::move(*input)).first->second;
}

// The five atoms of the furanose ring of sucrose.
inline constexpr const char* furanose_ring[] = {"O3", "C8", "C9", "C10", "C11"};

// The Fo slant-plane map of sucrose through its furanose ring (the default box: -3 to 3 Å at 0.1 Å, one
// section), with every model atom in its atom list; nx 0 with `error` set when it cannot be made.
inline maps::MapFile furanose_slant_map(std::string& error) {
  const maps::MapInput& input = published("sucrose");
  std::vector<maps::Fractional> ring_xyz;
  std::vector<maps::MapFileAtom> atoms;
  for (int a = 0; a < STRUCTURE_MODEL.atom_count; ++a) {
    const auto& x = STRUCTURE_MODEL.xyz[a];
    atoms.push_back(
        {STRUCTURE_MODEL.labels[a], {static_cast<float>(x[0]), static_cast<float>(x[1]), static_cast<float>(x[2])}});
    for (const char* label : furanose_ring)
      if (STRUCTURE_MODEL.labels[a] == label) ring_xyz.push_back(x);
  }
  maps::SlantPlane plane;
  if (ring_xyz.size() != 5 || !maps::plane_through(ring_xyz, input.cell, plane, error)) return {};
  const maps::CoefficientSet set = maps::map_coefficients(input.reflections, maps::CoefficientKind::observed,
                                                          input.group, input.cell, {}, input.f000);
  const maps::FourierSeries series(set, input.group, input.cell);
  return maps::slant_map_file(series, plane, maps::SlantBox{}, input.cell, atoms, error);
}

}  // namespace orvex::maps_test
