// The check of an operating point against the circuit's equations on a
// circuit whose right point it once refused: a fourth-order low-pass filter
// of two op-amp macromodels, whose input nodes carry tens of picoamperes
// beside the models' 2e4 A transconductance terms. The first point Newton
// iteration finds holds to the rounding of those terms; it stands, with no
// note or warning, and agrees with the filter's closed form.
#include <gtest/gtest.h>

#include <string>

#include "tests/tools/smallsig_fixture.h"

namespace {

using smallsig::Deck;

const char* const kFilter = R"(fourth-order op-amp low-pass filter: operating point
V2 0 2 15
R1 3 4 20K
R2 4 6 20K
C1 6 0 .005U
C2 4 5 .01U
R3 5 9 20K
R4 9 11 20K
C3 11 0 .005U
C4 9 20 .01U
X4 5 6 5 1 2 OPAMP#0
X5 20 11 20 1 2 OPAMP#0
V4 3 0 0
V1 1 0 15
.op
.SUBCKT OPAMP#0 2    3  6   7   4
RP 4 7 10K
IB 3 90 1.0000N
VIB 90 4 0
IO 3 2 500.00N
RIP 3 4 1G
CIP 3 4 1.4PF
FIBN 2 4 VIB 1
RIN 2 4 1G
CIN 2 4 1.4PF
VOFST 2 10 1.0000M
RID 10 3 1G
EA 11 4 10 3 1
R1 11 12 5K
R2 12 13 50K
C1 12 4 13.000P
GA 4 14 4 13 1.3500K
C2 13 14 2.7000P
RO 14 4A 75
EBAL 4A 4 2A 4 1
RBAL1 7 2A 1MEG
RBAL2 2A 4 1MEG
L 14 6 30.000U
RL 14 6 1000
CL 6 4 3PF
D1 6 70 DN
VSAT 70 7 -2.5
D2 40 6 DN
VSAT2 40 4 2.5
.MODEL DN D
.ENDS
.END
)";

// In DC each stage is a follower whose non-inverting input draws from the
// 40 kohm of its two resistors the model's bias current (1 nA), its offset
// current (500 nA) and (v + 15) / 1 Gohm into the negative rail; its output
// stands 1 mV (the offset source) above that input, to the model's finite
// gain (some 2e-7 V here):
//   v6 = -40k (501 nA + (v6 + 15) / 1G),  v5 = v6 + 1 mV,
//   v11 = v5 - 40k (501 nA + (v11 + 15) / 1G),  v20 = v11 + 1 mV.
TEST(OpCheck, RightPointOfAnOpAmpFilterStandsWithoutNoteOrWarning) {
  Deck d(kFilter);
  ASSERT_EQ(d.run(), 0) << d.log;
  EXPECT_EQ(d.log.find("does not satisfy"), std::string::npos) << d.log;
  EXPECT_EQ(d.log.find("strict pivoting"), std::string::npos) << d.log;
  EXPECT_EQ(d.log.find("Warning: Operating point"), std::string::npos) << d.log;
  const DataPlot* p = d.plot("OP");
  ASSERT_NE(p, nullptr);
  const double kIn = 40e3, kBias = 501e-9, kRail = 15.0, kLeak = 1e9, kOffset = 1e-3;
  // The inputs to 1e-9 V (the 1 Gohm between the input and the offset
  // source carries femtoamperes), the second from the first stage's output
  // as found; the outputs to the gain error.
  const double v6 = -kIn * (kBias + kRail / kLeak) / (1.0 + kIn / kLeak);
  const double v5 = Deck::real(p, "5");
  const double v11 = (v5 - kIn * (kBias + kRail / kLeak)) / (1.0 + kIn / kLeak);
  EXPECT_NEAR(Deck::real(p, "6"), v6, 1e-9);
  EXPECT_NEAR(Deck::real(p, "11"), v11, 1e-9);
  EXPECT_NEAR(v5, v6 + kOffset, 1e-6);
  EXPECT_NEAR(Deck::real(p, "20"), v11 + kOffset, 1e-6);
}

}  // namespace
