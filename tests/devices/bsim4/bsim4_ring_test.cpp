// Operating points of BSIM4 inverter rings: every stage at the inverter's
// switching point, also where plain Newton, gmin and source stepping give up.
#include <gtest/gtest.h>

#include "tests/devices/mos/bsim_ring_test.h"

namespace {

TEST(Bsim4Ring, ThirtyOneStagesSitAtTheSwitchingPoint) { ring_test::expectRingAtSwitchingPoint(54, 31, 1e-3); }
TEST(Bsim4Ring, HundredAndOneStagesSitAtTheSwitchingPoint) { ring_test::expectLongRingAtSwitchingPoint(54); }

}  // namespace
