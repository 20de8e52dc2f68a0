// Phases 1 to 4 on published structures: the E statistics of the general reflections fall on the
// centric value (0.968) for the centrosymmetric structures and on the acentric one (0.736) for
// sucrose in P2(1), and the phase relations are found.
#include <gtest/gtest.h>

#include <cmath>

#include "core_fixture.hpp"

namespace orvex::core_test {
namespace {

struct Published {
  const char* name;
  bool centric;
};

class PublishedStatistics : public SolverFolder, public ::testing::WithParamInterface<Published> {};

TEST_P(PublishedStatistics, MeanAbsE2Minus1AndRelations) {
  const Published p = GetParam();
  const fs::path res = testdata(p.name, ".res"), hkl = testdata(p.name, ".hkl");
  if (!fs::exists(hkl)) GTEST_SKIP() << "test data missing: " << hkl;
  make_state(p.name);
  fs::copy_file(hkl, folder / "data.hkl");
  st->host.reflection_file = folder / "data.hkl";
  write_ins(ins_from_res(res));
  ZERO_SXS97(*st);
  SHELXS97(*st);
  EXPECT_EQ(job.stop, 1);
  const auto lines = listing();

  // " Mean Abs(E*E-1)    0.968    0.736" then 0kl, h0l, hk0 and the general reflections (F9.3).
  const std::string head = " Mean Abs(E*E-1)    0.968    0.736";
  const auto stats =
      std::find_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(head); });
  ASSERT_NE(stats, lines.end());
  ASSERT_EQ(stats->size(), head.size() + 36);
  const double general = std::stod(stats->substr(head.size() + 27, 9));
  if (p.centric) {
    EXPECT_NEAR(general, 0.968, 0.07) << *stats;
  } else {
    EXPECT_NEAR(general, 0.736, 0.07) << *stats;
  }
  EXPECT_TRUE(contains_line(lines, "                   Centric Acentric    0kl      h0l      hk0      Rest"));
  auto has = [&](std::string_view tail) {
    return std::any_of(window.begin(), window.end(), [&](const std::string& l) { return l.ends_with(tail); });
  };
  EXPECT_TRUE(has(" unique TPR for phase annealing"));
  EXPECT_TRUE(has(" unique TPR for R(alpha)"));
  EXPECT_TRUE(has(" used for phase refinement"));
}

INSTANTIATE_TEST_SUITE_P(Structures, PublishedStatistics,
                         ::testing::Values(Published{"p21c", true}, Published{"alert", true},
                                           Published{"sucrose", false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvex::core_test
