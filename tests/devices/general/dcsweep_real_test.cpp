// The DC transfer curve over the built-in independent sources: the sweep
// reaches their DC values through the access the device installer gives it,
// and puts back each value and its "given" flag afterwards.
#include <gtest/gtest.h>

#include "devices/general/isrc/isrcdefs.h"
#include "devices/general/vsrc/vsrcdefs.h"
#include "kernel/anparams.h"
#include "kernel/dctrcurv.h"
#include "kernel/errors.h"
#include "tests/devices/general/linear_bench_test.h"

namespace {

// 1 kOhm from a to b, 3 kOhm from b to ground, v1 at a and a current source
// from ground into b: V(b) = (v / 1k + i) x 750 Ohm.
TEST(DcSweepRealSources, SweepsAndRestoresValuesAndGivenFlags) {
  lin::Bench b;
  const int a = b.node("a");
  const int n = b.node("b");
  InstanceRecord* v1 = b.add("Vsource", "v1", {a, 0});
  ASSERT_EQ(b.set(v1, VSRC_DC, 5.0), OK);
  ASSERT_EQ(b.set(b.add("Resistor", "r1", {a, n}), 1, 1e3), OK);
  ASSERT_EQ(b.set(b.add("Resistor", "r2", {n, 0}), 1, 3e3), OK);
  InstanceRecord* i1 = b.add("Isource", "i1", {0, n});   // no DC value given
  ASSERT_EQ(b.prepare(), OK);

  DCjob job{};
  job.type = ANALYSIS_DC;
  job.name = b.store("dc1");
  job.sourceName[0] = v1->name;
  job.start[0] = 0.0;
  job.stop[0] = 2.0;
  job.step[0] = 1.0;
  job.sourceName[1] = i1->name;
  job.start[1] = 0.0;
  job.stop[1] = 1e-3;
  job.step[1] = 1e-3;
  job.nestLevel = 1;
  b.circuit()->currentJob = &job;
  ASSERT_EQ(DCtrCurv(b.circuit(), 1), OK);
  b.circuit()->currentJob = nullptr;

  ASSERT_EQ(b.plots.size(), 1u);
  const lin::Plot& p = b.plots[0];
  ASSERT_EQ(p.real.size(), 6u);
  for (int k = 0; k < 6; ++k) {
    const double v = k % 3, i = 1e-3 * (k / 3);
    EXPECT_NEAR(p.scale[k], v, 1e-12);
    EXPECT_NEAR(p.real[k][p.column("b")], (v / 1e3 + i) * 750.0, 1e-9) << k;
  }
  EXPECT_TRUE(p.ended);

  const auto* vs = static_cast<VSRCinstance*>(v1);
  const auto* is = static_cast<ISRCinstance*>(i1);
  EXPECT_EQ(vs->src.dcValue, 5.0);
  EXPECT_NE(vs->src.given & SRC_GIVEN_DC, 0u);
  EXPECT_EQ(is->src.dcValue, 0.0);
  EXPECT_EQ(is->src.given & SRC_GIVEN_DC, 0u);
}

}  // namespace
