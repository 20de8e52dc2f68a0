// The IUCr core dictionary of the data files (data/cif_core.dic): the toolbox loads it, it defines the
// data names a crystallographer's CIF holds with their types, s.u. and ranges as the dictionary gives
// them, and a published CIF (sucrose, SHELXL-2018) passes its value checks.
#include <gtest/gtest.h>

#include <gemmi/cif.hpp>

#include <string>
#include <vector>

#include "ciftbx/dictionary.hpp"
#include "orvex_test/test_data.hpp"

namespace orvex {
namespace {

TEST(CoreDictionary, LoadsWithTheDefinitionsOfVersion245) {
  const ciftbx::Dictionary dict = ciftbx::Dictionary::load(orvex_test::data_file("cif_core.dic"));
  EXPECT_EQ(dict.name(), "cif_core.dic");
  EXPECT_EQ(dict.version(), "2.4.5");
  EXPECT_GT(dict.size(), 700u);

  const ciftbx::Definition* a = dict.find("_CELL_LENGTH_A");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->type, "numb");
  EXPECT_TRUE(a->su_allowed);
  ASSERT_TRUE(a->minimum.has_value());
  EXPECT_EQ(*a->minimum, 0.0);
  EXPECT_FALSE(a->maximum.has_value());

  const ciftbx::Definition* theta = dict.find("_cell_measurement_theta_min");
  ASSERT_NE(theta, nullptr);
  EXPECT_FALSE(theta->su_allowed);
  EXPECT_EQ(theta->maximum.value_or(0), 90.0);

  const ciftbx::Definition* absorption = dict.find("_exptl_absorpt_correction_type");
  ASSERT_NE(absorption, nullptr);
  EXPECT_EQ(absorption->enumeration.size(), 11u);
  EXPECT_TRUE(ciftbx::Dictionary::check_value(*absorption, "multi-scan").empty());
  EXPECT_FALSE(ciftbx::Dictionary::check_value(*absorption, "guessed").empty());

  const ciftbx::Definition* decay = dict.find("_diffrn_standards_decay_%");
  ASSERT_NE(decay, nullptr);
  EXPECT_FALSE(decay->minimum.has_value());
  EXPECT_EQ(decay->maximum.value_or(0), 100.0);

  for (const char* name : {"_symmetry_cell_setting", "_space_group_crystal_system", "_refln_include_status",
                           "_diffrn_reflns_av_unetI/netI", "_refine_ls_shift/su_max", "_journal_paper_doi",
                           "_valence_ref_reference", "_publ_section_keywords", "_atom_site_aniso_U_23"})
    EXPECT_NE(dict.find(name), nullptr) << name;
  EXPECT_EQ(dict.find("_orvex_own_item"), nullptr);
}

TEST(CoreDictionary, APublishedCifPassesTheValueChecks) {
  const ciftbx::Dictionary dict = ciftbx::Dictionary::load(orvex_test::data_file("cif_core.dic"));
  gemmi::cif::Document doc = gemmi::cif::read_file(orvex_test::structure_file("sucrose", "cif").string());
  std::vector<std::string> problems;
  int known = 0;
  for (const gemmi::cif::Item& item : doc.blocks.at(0).items) {
    if (item.type != gemmi::cif::ItemType::Pair) continue;
    const ciftbx::Definition* def = dict.find(item.pair[0]);
    if (!def) continue;  // SHELXL's own items (_shelx_...) are not core items
    ++known;
    for (const std::string& p : ciftbx::Dictionary::check_value(*def, item.pair[1])) problems.push_back(p);
  }
  EXPECT_GT(known, 60);
  EXPECT_TRUE(problems.empty()) << problems.front();
}

}  // namespace
}  // namespace orvex
