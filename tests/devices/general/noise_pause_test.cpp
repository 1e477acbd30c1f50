// Noise analysis paused and continued on the built-in devices: the continued
// sweep gives the same spectral points and the same integrals as one run
// straight through.
#include <gtest/gtest.h>

#include "devices/general/vsrc/vsrcdefs.h"
#include "kernel/anparams.h"
#include "kernel/circuit.h"
#include "kernel/errors.h"
#include "kernel/noisean.h"
#include "tests/devices/general/linear_bench_test.h"

namespace {

struct RcNoise {
  lin::Bench b;
  NOISEjob job{};
  RcNoise() {
    const int in = b.node("in");
    const int out = b.node("out");
    InstanceRecord* v1 = b.add("Vsource", "v1", {in, 0});
    EXPECT_EQ(b.set(v1, VSRC_AC_MAG, 1.0), OK);
    EXPECT_EQ(b.set(b.add("Resistor", "r1", {in, out}), 1, 1e3), OK);
    EXPECT_EQ(b.set(b.add("Capacitor", "c1", {out, 0}), 1, 1e-6), OK);
    EXPECT_EQ(b.prepare(), OK);
    job.type = ANALYSIS_NOISE;
    job.name = b.store("noise1");
    job.outputName = b.store("out");
    CircuitNode* ground = nullptr;
    EXPECT_EQ(CKTgroundNode(b.circuit(), &ground, b.store("0")), OK);
    ground->owned = 1;   // the bench has no symbol table to hold the named ground
    job.outputRefName = ground->name;
    job.inputSourceName = v1->name;
    job.startFreq = 10.0;
    job.stopFreq = 1e5;
    job.stepKind = AC_STEP_DECADE;
    job.numPoints = 5;
  }
  int run(int restart) {
    b.circuit()->currentJob = &job;
    const int rc = NOISEan(b.circuit(), restart);
    b.circuit()->currentJob = nullptr;
    return rc;
  }
};

TEST(NoisePause, ContinuedSweepMatchesAnUninterruptedOne) {
  RcNoise straight;
  ASSERT_EQ(straight.run(1), OK);
  ASSERT_EQ(straight.b.plots.size(), 2u);

  RcNoise paused;
  paused.b.pauseAt = 8;   // before the eighth frequency
  ASSERT_EQ(paused.run(1), ERR_PAUSE);
  ASSERT_EQ(paused.b.plots.size(), 1u);
  EXPECT_EQ(paused.b.plots[0].real.size(), 7u);
  EXPECT_FALSE(paused.b.plots[0].ended);
  ASSERT_EQ(paused.run(0), OK);
  ASSERT_EQ(paused.b.plots.size(), 2u);

  const lin::Plot& a = straight.b.plots[0];
  const lin::Plot& p = paused.b.plots[0];
  ASSERT_EQ(p.real.size(), a.real.size());
  EXPECT_EQ(a.real.size(), 21u);
  for (std::size_t i = 0; i < a.real.size(); ++i) {
    // The continued sweep computes its frequency from the start (not by
    // repeated multiplication): equal to rounding.
    EXPECT_NEAR(p.scale[i], a.scale[i], 1e-12 * a.scale[i]) << i;
    const double d = a.real[i][a.column("onoise_spectrum")];
    EXPECT_NEAR(p.real[i][p.column("onoise_spectrum")], d, 1e-12 * d) << i;
  }
  const lin::Plot& ta = straight.b.plots[1];
  const lin::Plot& tp = paused.b.plots[1];
  const double out = ta.real[0][ta.column("onoise_total")], in = ta.real[0][ta.column("inoise_total")];
  EXPECT_NEAR(tp.real[0][tp.column("onoise_total")], out, 1e-10 * out);
  EXPECT_NEAR(tp.real[0][tp.column("inoise_total")], in, 1e-10 * in);
}

}  // namespace
