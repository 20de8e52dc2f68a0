// The made-up KappaCCD CIF names the radiation of the structure's own wavelength, in Collect's spelling,
// so that an import test catches an import that pairs a Cu wavelength with Mo radiation.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <utility>

#include "import_files.hpp"

namespace import_files {
namespace {

std::string radiation_line(double wavelength) {
  SourceStructure s;
  s.cell = xtalmath::UnitCell(7.716, 8.664, 10.812, 90, 102.982, 90);
  s.wavelength = wavelength;
  s.formula = "C12 H22 O11";
  s.space_group = "P 1 21 1";
  std::ostringstream out;
  write_kappaccd_cif(s, {}, out);
  const std::string text = out.str();
  const auto at = text.find("_diffrn_radiation_type");
  return at == std::string::npos ? "" : text.substr(at, text.find('\n', at) - at);
}

TEST(KappaccdCif, TheRadiationTypeIsThatOfTheWavelength) {
  const std::pair<double, const char*> cases[] = {{0.71073, "'Mo K-alpha'"},
                                                  {1.54178, "'Cu K-alpha'"},
                                                  {1.54184, "'Cu K-alpha'"},
                                                  {0.56087, "'Ag K-alpha'"},
                                                  {0.70000, "synchrotron"}};
  for (const auto& [wavelength, type] : cases)
    EXPECT_EQ(radiation_line(wavelength), std::string("_diffrn_radiation_type            ") + type) << wavelength;
}

}  // namespace
}  // namespace import_files
