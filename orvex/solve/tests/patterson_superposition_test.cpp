// The origin-shift search on its own: runs that cannot be interpreted end with their message.
#include <gtest/gtest.h>

#include "map_fixture.hpp"
#include "orvex/solve/patterson_phases.hpp"

namespace orvex::map_test {
namespace {

struct EndCase {
  const char* structure;  // published structure, or "" for the P2(1)2(1)2(1) cards below
  int peaks;              // superposition peaks placed behind the list head
  const char* message;
};

const char* const P212121 =
    "TITL p212121\nCELL 0.71073 5.0 6.0 7.0 90 90 90\nZERR 4 0.001 0.001 0.001 0 0 0\nLATT -1\n"
    "SYMM 1/2-X, -Y, 1/2+Z\nSYMM -X, 1/2+Y, 1/2-Z\nSYMM 1/2+X, 1/2-Y, -Z\nSFAC C BR\nUNIT 16 4\nTREF\nHKLF 4\nEND\n";

class SuperpositionEnd : public MapRun, public ::testing::WithParamInterface<EndCase> {};

TEST_P(SuperpositionEnd, EndsTheRunWithItsMessage) {
  const EndCase& c = GetParam();
  if (*c.structure) {
    phase1(c.structure);
  } else {
    ASSERT_TRUE(run_phase1(P212121));
    st->open_listing(folder / "maps.lst");
  }
  SolverControl& ctl = st->ctl;
  const int head = ctl.list_pointer(6);
  for (int p = 1; p <= c.peaks; ++p) {
    const int at = head + 8 * p;
    SXPS_S97(st->D(at), "Q");
    st->D(at + 2) = 0.1f * p;
    st->D(at + 3) = 0.05f * p;
    st->D(at + 4) = 0.07f * p;
    st->D(at + 6) = 100.0f / p;
  }
  ctl.method_switch() = head + 8 * c.peaks;
  EXPECT_THROW(SX2I(*st), SolverRunEnded);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], c.message);
}

// p21c is centrosymmetric (any peaks are interpreted); P2(1)2(1)2(1) reverses every axis, a
// non-centrosymmetric class this program does not interpret.
INSTANTIATE_TEST_SUITE_P(Cases, SuperpositionEnd,
                         ::testing::Values(EndCase{"p21c", 0, "NO SUPERPOSITION PEAKS FOUND"},
                                           EndCase{"", 3, "PATTERSON SUPERPOSITION (PATT) IS NOT AVAILABLE - USE TREF"}));

}  // namespace
}  // namespace orvex::map_test
