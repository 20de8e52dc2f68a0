// Density, formula weight and title of loaded published models, against the numbers of their CIFs.
#include "orvex/model/model_helpers.hpp"
#include "orvex/model/shelx_reader.hpp"
#include "orvex/model/structure_model.hpp"
#include "shelx_test_support.hpp"

#include <gtest/gtest.h>

namespace orvex {
namespace {

struct Published {
  const char* name;
  double formula_weight;  // _chemical_formula_weight
  double density;         // _exptl_crystal_density_diffrn
};

class ModelHelpers : public ::testing::TestWithParam<Published> {};

TEST_P(ModelHelpers, DensityAndFormulaWeightAgreeWithTheCif) {
  model_test::load_elements();
  orvex_test::MessageBoxes boxes;
  const Published p = GetParam();
  const auto res = orvex_test::structure_file(p.name, "res");
  int mode = 1;
  STRUCTURE_MODEL.quiet = 1;
  load_shelx_model(mode, {res, res, {}});
  ASSERT_EQ(STRUCTURE_MODEL.reader_error, 0);
  double density = 0, fw = 0;
  GET_DENSITY_FORMULAWT(density, fw);
  // The atomic weights of the element table are older than the CIFs' by up to 0.01 per atom.
  EXPECT_NEAR(fw, p.formula_weight, 0.05);
  EXPECT_NEAR(density, p.density, 0.0015);
}

INSTANTIATE_TEST_SUITE_P(Published, ModelHelpers,
                         ::testing::Values(Published{"sucrose", 342.29, 1.614}, Published{"p21c", 1277.23, 1.888},
                                           Published{"alert", 301.41, 1.171}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ModelHelpersEdges, NothingWithoutScatteringTypesOrVolume) {
  STRUCTURE_MODEL.reset();
  STRUCTURE_MODEL.title = std::string(80, 'T');
  double density = -1, fw = -1;
  GET_DENSITY_FORMULAWT(density, fw);
  EXPECT_EQ(density, 0);
  EXPECT_EQ(fw, 0);
  std::string title;
  GETJOBTITLE(title);
  EXPECT_EQ(title, std::string(72, 'T'));
}

}  // namespace
}  // namespace orvex
