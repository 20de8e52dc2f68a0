// The origin-shift search on its own: runs that cannot be interpreted end with their message.
#include <gtest/gtest.h>

#include "map_fixture.hpp"
#include "orvex/solve/patterson_phases.hpp"

namespace orvex::map_test {
namespace {

struct EndCase {
  const char* structure;  // published structure, or "" for the cards below
  const char* cards;
  int peaks;  // superposition peaks placed behind the list head
  const char* message;
};

// A mirror normal to z alone: no operator moves the plane while it keeps z.
const char* const MIRROR_NORMAL_TO_Z =
    "TITL pm\nCELL 0.71073 5.0 6.0 7.0 90 90 90\nZERR 2 0.001 0.001 0.001 0.01 0.01 0.01\nLATT -1\n"
    "SYMM X, Y, -Z\nSFAC C BR\nUNIT 16 4\nTREF\nHKLF 4\nEND\n";

// R3m on rhombohedral axes: six operators, none of them a two-fold that reverses the diagonal.
const char* const R3M =
    "TITL r3m\nCELL 0.71073 6.0 6.0 6.0 80 80 80\nZERR 3 0.001 0.001 0.001 0.01 0.01 0.01\nLATT -1\n"
    "SYMM Z, X, Y\nSYMM Y, Z, X\nSYMM Y, X, Z\nSYMM X, Z, Y\nSYMM Z, Y, X\nSFAC C BR\nUNIT 18 6\nTREF\nHKLF 4\nEND\n";

class SuperpositionEnd : public MapRun, public ::testing::WithParamInterface<EndCase> {};

TEST_P(SuperpositionEnd, EndsTheRunWithItsMessage) {
  const EndCase& c = GetParam();
  if (*c.structure) {
    phase1(c.structure);
  } else {
    ASSERT_TRUE(run_phase1(c.cards));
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

// p21c is centrosymmetric (any peaks are interpreted); R3m on rhombohedral axes lacks the two-fold
// that the interpretation of its class needs, and a mirror normal to z leaves no operator that
// moves the plane.
INSTANTIATE_TEST_SUITE_P(Cases, SuperpositionEnd,
                         ::testing::Values(EndCase{"p21c", nullptr, 0, "NO SUPERPOSITION PEAKS FOUND"},
                                           EndCase{"", R3M, 3, "UNKNOWN SPACE GROUP"},
                                           EndCase{"", MIRROR_NORMAL_TO_Z, 3, "UNKNOWN SPACE GROUP"}));

}  // namespace
}  // namespace orvex::map_test
