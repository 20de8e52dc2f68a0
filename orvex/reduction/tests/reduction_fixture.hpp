// The sucrose CAD4 file of the reduction tests (tools/cad4_data), made once per test program: the 300
// unique reflections of lowest theta of the published data, with three shadowed reflections, a Renninger
// pair and a pair that agrees, and standards every 40 reflections on a crystal that loses 0.4 % each time.
#pragma once

#include <cmath>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "cad4_data.hpp"
#include "orvex/model/structure_model.hpp"
#include "orvex/reduction/cad4_file.hpp"
#include "orvex_test/test_data.hpp"
#include "project_folder_fixture.hpp"

namespace reduction_test {

inline const cad4_data::Source& sucrose_source() {
  static const cad4_data::Source source = cad4_data::merged_source(
      orvex_test::structure_file("sucrose", "cif"), orvex_test::structure_file("sucrose", "hkl"), 30, 300);
  return source;
}

inline const cad4_data::Cad4File& sucrose_file() {
  static const cad4_data::Cad4File file = cad4_data::make_cad4_file(sucrose_source(), {});
  return file;
}

// Sucrose's unique reflections out to sin(theta)/lambda 0.63 (theta 76 degrees at Cu), every fifth of them: the
// same crystal for every tube, out to angles where Cu's doublet lies some 25 steps apart in a scan.
inline const cad4_data::Source& sucrose_to_high_angles() {
  static const cad4_data::Source source = [] {
    cad4_data::Source s = cad4_data::merged_source(orvex_test::structure_file("sucrose", "cif"),
                                                   orvex_test::structure_file("sucrose", "hkl"), 90);
    s = cad4_data::at_wavelength(s, s.wavelength, std::asin(0.63 * s.wavelength) * 180 / std::numbers::pi);
    std::vector<cad4_data::SourceReflection> kept;
    for (std::size_t i = 0; i < s.reflections.size(); i += 5) kept.push_back(s.reflections[i]);
    s.reflections = std::move(kept);
    return s;
  }();
  return source;
}

// The same measurements with their 96-step scan profiles.
inline const cad4_data::Cad4File& sucrose_profile_file() {
  static const cad4_data::Cad4File file = [] {
    cad4_data::Options o;
    o.profiles = true;
    return cad4_data::make_cad4_file(sucrose_source(), o);
  }();
  return file;
}

inline orvex::xcad4::Cad4Data read_text(const std::string& text, const std::string& name = "sucrose.dat") {
  std::istringstream in(text);
  return orvex::xcad4::read_cad4_data(in, name);
}

// A throw-away project "sucrose" with nothing in it, the current folder while a test runs; the model is
// empty before and after.
class SucroseProject : public orvex::test::ProjectFolder {
 protected:
  void SetUp() override {
    ProjectFolder::SetUp();
    orvex::PROJECT_STATE.structure_name = "sucrose";
    orvex::OVXFILESETUP();
    orvex::STRUCTURE_MODEL.reset();
  }
  void TearDown() override {
    orvex::STRUCTURE_MODEL.reset();
    ProjectFolder::TearDown();
  }
  void put(const std::string& name, const std::string& text) const { write(folder_ / name, text); }
  std::string read(const std::string& name) const { return orvex_test::read_file(folder_ / name); }
};

}  // namespace reduction_test
