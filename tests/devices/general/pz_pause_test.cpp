// Pole-zero analysis paused during its search: the run ends with -1 and a
// warning naming the trials and roots so far, the devices are back on the
// circuit's own matrix, and a continued run starts again and finds the root.
#include <gtest/gtest.h>

#include "devices/general/res/resdefs.h"
#include "devices/general/vsrc/vsrcdefs.h"
#include "kernel/anparams.h"
#include "kernel/errors.h"
#include "kernel/matrix.h"
#include "kernel/pzan.h"
#include "tests/devices/general/linear_bench_test.h"

namespace {

TEST(PoleZeroPause, PausedSearchStartsAgainWhenContinued) {
  lin::Bench b;
  const int in = b.node("in");
  const int out = b.node("out");
  EXPECT_EQ(b.set(b.add("Vsource", "v1", {in, 0}), VSRC_AC_MAG, 1.0), OK);
  InstanceRecord* r1 = b.add("Resistor", "r1", {in, out});
  EXPECT_EQ(b.set(r1, RES_RESIST, 1e3), OK);
  EXPECT_EQ(b.set(b.add("Capacitor", "c1", {out, 0}), 1, 1e-6), OK);
  ASSERT_EQ(b.prepare(), OK);
  b.circuit()->optionFlags = 0;   // no operating-point plot before the roots

  PZjob job{};
  job.type = ANALYSIS_PZ;
  job.name = b.store("pz1");
  job.inputNode = in;
  job.outputNode = out;
  job.inputKind = PZ_INPUT_VOLTAGE;
  job.which = PZ_POLES;
  b.circuit()->currentJob = &job;
  b.pauseAt = 3;
  EXPECT_EQ(PZan(b.circuit(), 1), ERR_PAUSE);
  EXPECT_TRUE(b.saw("Warning: Pole-Zero analysis interrupted; 4 trials, 0 roots\n")) << b.messages.size();
  EXPECT_TRUE(b.plots.empty());
  const auto* r = static_cast<RESinstance*>(r1);
  EXPECT_EQ(r->slots.ab, MATfindElement(b.circuit()->matrix, in, out));

  EXPECT_EQ(PZan(b.circuit(), 0), OK);
  b.circuit()->currentJob = nullptr;
  ASSERT_EQ(b.plots.size(), 1u);
  ASSERT_EQ(b.plots[0].names, std::vector<std::string>{"pole(1)"});
  EXPECT_NEAR(std::abs(b.plots[0].complex[0][0] - std::complex<double>(-1e3, 0.0)), 0.0, 1e-6);
}

}  // namespace

namespace {

TEST(PoleZeroRefusal, TransmissionLinesAreNotSupported) {
  for (const char* type : {"Tranline", "LTRA"}) {
    lin::Bench b;
    const int in = b.node("in");
    EXPECT_EQ(b.set(b.add("Resistor", "r1", {in, 0}), RES_RESIST, 1e3), OK);
    ASSERT_NE(b.model(type), nullptr) << type;
    PZjob job{};
    job.type = ANALYSIS_PZ;
    job.name = b.store("pz1");
    job.inputNode = in;
    job.outputNode = in;
    job.inputKind = PZ_INPUT_CURRENT;
    job.which = PZ_BOTH;
    b.circuit()->currentJob = &job;
    EXPECT_EQ(PZan(b.circuit(), 1), ERR_PZ_LINES) << type;
    b.circuit()->currentJob = nullptr;
    EXPECT_TRUE(b.plots.empty());
  }
}

}  // namespace
