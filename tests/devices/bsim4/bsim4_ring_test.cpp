// Operating points of BSIM4 inverter rings: every stage at the inverter's
// switching point, also where plain Newton, gmin and source stepping give up.
#include <gtest/gtest.h>

#include "tests/devices/mos/bsim_ring_test.h"

namespace {

TEST(Bsim4Ring, ThirtyOneStagesSitAtTheSwitchingPoint) { ring_test::expectRingAtSwitchingPoint(54, 31, 1e-3); }

// Slow under the sanitizers (some ten seconds): run in optimised builds.
TEST(Bsim4Ring, HundredAndOneStagesSitAtTheSwitchingPoint) {
#ifndef NDEBUG
  GTEST_SKIP() << "runs in optimised builds";
#endif
  ring_test::expectRingAtSwitchingPoint(54, 101, 1e-3);
}

}  // namespace
