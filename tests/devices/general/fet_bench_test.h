// Helpers shared by the JFET and MESFET tests: a device whose drain and gate
// are held by voltage sources (source grounded), the operating-point answers
// against independently solved currents, a gate ramp whose sense current is
// checked against the charge law, a noise job with a unit transfer from the
// drain, the first iterations' convergence count, the refusals in the AC
// kind, and the pole-zero stamps at s = j omega against the AC stamps.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <string>
#include <vector>

#include "devices/general/vsrc/vsrcdefs.h"
#include "kernel/anparams.h"
#include "kernel/errors.h"
#include "kernel/noise.h"
#include "tests/devices/general/junction_bench_test.h"

namespace fet_test {

// One three-terminal FET type: its device and the names and channel-type
// flags the fixture gives it.
struct Kind {
  const char* device;    // "JFET"
  const char* instance;  // "j1"
  const char* model;     // "jmod"
  const char* nType;     // the keyword of the n-channel flag, "njf"
  int nTypeId;           // model parameter ids of the two flags
  int pTypeId;
};

// Drain and gate forced by sources vd and vg, source grounded; `type` is
// the channel type's keyword.
struct ForcedBias {
  ForcedBias(const Kind& kind, double vgs, double vds, const char* type) {
    d = b.node("d");
    g = b.node("g");
    vd = b.add("Vsource", "vd", {d, 0});
    vg = b.add("Vsource", "vg", {g, 0});
    dev = b.add(kind.device, kind.instance, {d, g, 0}, kind.model);
    model = b.model(kind.device, kind.model);
    EXPECT_EQ(b.set(vd, VSRC_DC, vds), OK);
    EXPECT_EQ(b.set(vg, VSRC_DC, vgs), OK);
    ParamValue flag;
    flag.iValue = 1;
    EXPECT_EQ(CKTsetModelParam(b.circuit(), model, std::string(type) == kind.nType ? kind.nTypeId : kind.pTypeId,
                               &flag),
              OK);
  }
  double ask(int id) {
    double out = 0.0;
    EXPECT_EQ(b.ask(dev, id, &out), OK) << id;
    return out;
  }
  // Prepares the circuit and solves its operating point with tight tolerances.
  int solve() {
    if (const int rc = b.prepare()) return rc;
    junction_test::tighten(b);
    return junction_test::operatingPoint(b);
  }
  lin::Bench b;
  int d = 0, g = 0;
  InstanceRecord* vd = nullptr;
  InstanceRecord* vg = nullptr;
  InstanceRecord* dev = nullptr;
  ModelRecord* model = nullptr;
};

// The ids of a type's operating-point answers.
struct Answers {
  int cd, cg, cs, gm, gds;
};

// The drain, gate and source currents (channel orientation; the drain
// source carries `type` times the drain current) and the conductances of a
// solved operating point against the expected ones; gm and gds within
// `gTol` siemens.
inline void expectOperatingPoint(ForcedBias& f, const Answers& ids, double type, double id, double ig, double gm,
                                 double gds, double gTol, const std::string& what) {
  EXPECT_NEAR(f.ask(ids.cd), id, std::fabs(id) * 1e-9 + 1e-18) << what;
  EXPECT_NEAR(f.ask(ids.cg), ig, std::fabs(ig) * 1e-9 + 1e-18) << what;
  EXPECT_NEAR(-f.b.v(f.b.branch("vd")), type * id, std::fabs(id) * 1e-9 + 1e-18) << what;
  EXPECT_NEAR(f.ask(ids.gm), gm, gTol) << what;
  EXPECT_NEAR(f.ask(ids.gds), gds, gTol) << what;
  EXPECT_NEAR(f.ask(ids.cs), -(id + ig), std::fabs(id) * 1e-9 + 1e-18) << what;
}

// Drain and source grounded, the gate ramps from -3 V to 0 over 3 ms
// through a 0 V sense source with gate capacitances of 1 nF: over the
// middle of the ramp the sense current is `expected(v)` at gate voltage v,
// within 0.5 % and `floor` amperes.
inline void expectRampGateCurrent(const Kind& kind, int cgsId, int cgdId, const std::function<double(double)>& expected,
                                  double floor) {
  lin::Bench b;
  const int in = b.node("in"), g = b.node("g");
  ASSERT_EQ(b.setList(b.add("Vsource", "vin", {in, 0}), VSRC_PWL, {0.0, -3.0, 3e-3, 0.0}), OK);
  ASSERT_EQ(b.set(b.add("Vsource", "vsense", {in, g}), VSRC_DC, 0.0), OK);
  b.add(kind.device, kind.instance, {0, g, 0}, kind.model);
  ModelRecord* m = b.model(kind.device, kind.model);
  ASSERT_EQ(b.setModel(m, cgsId, 1e-9), OK);
  ASSERT_EQ(b.setModel(m, cgdId, 1e-9), OK);
  ASSERT_EQ(b.prepare(), OK);
  ASSERT_EQ(b.runTran(20e-6, 3e-3, false, 20e-6), OK);
  const lin::Plot& p = b.plots.at(0);
  int checked = 0;
  for (std::size_t k = 0; k < p.real.size(); ++k) {
    const double t = p.scale[k];
    if (t < 0.2e-3 || t > 2.8e-3) continue;
    const double current = expected(-3.0 + t / 1e-3);
    EXPECT_NEAR(p.real[k][p.column("vsense#branch")], current, std::fabs(current) * 5e-3 + floor) << t;
    ++checked;
  }
  EXPECT_GT(checked, 50);
}

// A gate capacitance of 2 F (capId) between gate and grounded source and
// drain, driven through 10 ohms by a 1 MHz sine of 0.3 V about -0.5 V, over
// 1 us in steps of 5 ns. The 20 s time constant holds the gate within
// nanovolts of -0.5 V, so the source current is -0.03 sin(wt) A. The charge
// near a coulomb moves by about 1e-16 C on the first short steps: the run
// must still grow its step and end, with a modest number of points.
inline void expectFaradGateFollowsTheSine(const Kind& kind, int capId) {
  lin::Bench b;
  const int src = b.node("src"), in = b.node("in");
  InstanceRecord* vin = b.add("Vsource", "vin", {src, 0});
  ASSERT_EQ(b.set(vin, VSRC_DC, -0.5), OK);
  ASSERT_EQ(b.setList(vin, VSRC_SINE, {-0.5, 0.3, 1e6}), OK);
  ASSERT_EQ(b.set(b.add("Resistor", "rsrc", {src, in}), 1, 10.0), OK);
  b.add(kind.device, kind.instance, {0, in, 0}, kind.model);
  ASSERT_EQ(b.setModel(b.model(kind.device, kind.model), capId, 2.0), OK);
  ASSERT_EQ(b.prepare(), OK);
  ASSERT_EQ(b.runTran(5e-9, 1e-6, false), OK);
  const lin::Plot& p = b.plots.at(0);
  ASSERT_TRUE(p.ended);
  EXPECT_NEAR(p.scale.back(), 1e-6, 1e-15);
  EXPECT_LT(p.scale.size(), 2000u);
  for (std::size_t k = 0; k < p.scale.size(); ++k) {
    const double expected = -0.03 * std::sin(2 * M_PI * 1e6 * p.scale[k]);
    EXPECT_NEAR(p.real[k][p.column("vin#branch")], expected, 1e-7) << p.scale[k];
  }
}

// A noise job on the device's circuit at 100 Hz (taken off again at the
// end) with the adjoint solution a unit transfer from the drain.
struct DrainNoise {
  explicit DrainNoise(ForcedBias& f) : job(f.b.circuit(), 100.0) { junction_test::unitTransfer(f.b.circuit(), f.d, 2); }
  junction_test::NoiseJob job;
};

// The first iterations at vgs 0 and the given vds: INIT_JUNCTION starts
// both gate junctions from -1 V (0 when the device is off) and always
// counts as not converged; INIT_FIX, with the iterate at the forced bias
// far from that start, leaves an off device out of the count so the fixed
// iterations can end.
inline void expectFirstIterations(const Kind& kind, double vds, int offId, int vgsId, int vgdId) {
  for (const bool off : {false, true}) {
    ForcedBias f(kind, 0.0, vds, kind.nType);
    if (off) {
      ASSERT_EQ(junction_test::setFlag(f.b, f.dev, offId, 1), OK);
    }
    ASSERT_EQ(f.b.prepare(), OK);
    f.b.circuit()->nonConvergence = 0;
    ASSERT_EQ(f.b.load(RUN_DCOP | INIT_JUNCTION), OK);
    EXPECT_EQ(f.b.circuit()->nonConvergence, 1) << off;
    EXPECT_EQ(f.ask(vgsId), off ? 0.0 : -1.0);
    EXPECT_EQ(f.ask(vgdId), off ? 0.0 : -1.0);
    f.b.circuit()->solution[f.d] = vds;
    f.b.circuit()->nonConvergence = 0;
    ASSERT_EQ(f.b.load(RUN_DCOP | INIT_FIX), OK);
    EXPECT_EQ(f.b.circuit()->nonConvergence, off ? 0 : 1) << off;
  }
}

// In the AC kind the source current and the power are refused, by the
// type's ask routine, and the power answers 0.
inline void expectAcRefusesCurrentAndPower(ForcedBias& f, int csId, int powerId, const char* routine) {
  f.b.circuit()->analysisKind = KIND_AC;
  double v = 1.0;
  EXPECT_EQ(f.b.ask(f.dev, csId, &v), ERR_NO_AC_CURRENT);
  EXPECT_STREQ(engineErrorRoutine, routine);
  EXPECT_EQ(f.b.ask(f.dev, powerId, &v), ERR_NO_AC_POWER);
  EXPECT_EQ(v, 0.0);
}

// At vgs -0.5 V, vds 3 V with cgs 2 pF, cgd 1 pF, rd 50 and rs 20 ohm, the
// pole-zero load at s = j omega writes into every element slot what the AC
// load writes at omega.
template <class Instance>
void expectPoleZeroStampsMatchAc(const Kind& kind, int cgsId, int cgdId, int rdId, int rsId) {
  ForcedBias f(kind, -0.5, 3.0, kind.nType);
  for (auto [id, value] : {std::pair{cgsId, 2e-12}, {cgdId, 1e-12}, {rdId, 50.0}, {rsId, 20.0}}) {
    ASSERT_EQ(f.b.setModel(f.model, id, value), OK);
  }
  ASSERT_EQ(f.solve(), OK);
  ASSERT_EQ(junction_test::smallSignalLoad(f.b), OK);
  auto* here = static_cast<Instance*>(f.dev);
  double* const slots[] = {
      here->drainDrainPrime,       here->gateDrainPrime,        here->gateSourcePrime, here->sourceSourcePrime,
      here->drainPrimeDrain,       here->drainPrimeGate,        here->drainPrimeSourcePrime,
      here->sourcePrimeGate,       here->sourcePrimeSource,     here->sourcePrimeDrainPrime,
      here->drainDrain,            here->gateGate,              here->sourceSource,
      here->drainPrimeDrainPrime,  here->sourcePrimeSourcePrime};
  const double omega = 2 * M_PI * 1e8;
  ASSERT_EQ(f.b.acLoad(omega), OK);
  std::vector<std::complex<double>> ac;
  for (const double* slot : slots) ac.emplace_back(slot[0], slot[1]);
  EXPECT_GT(ac[11].imag(), 0.0);  // the gate capacitances show
  for (double* slot : slots) slot[0] = slot[1] = 0.0;
  const std::complex<double> s(0.0, omega);
  ASSERT_EQ(CKTpzLoadPass(f.b.circuit(), &s), OK);
  for (std::size_t i = 0; i < ac.size(); ++i) {
    EXPECT_NEAR(slots[i][0], ac[i].real(), std::fabs(ac[i].real()) * 1e-12 + 1e-20) << i;
    EXPECT_NEAR(slots[i][1], ac[i].imag(), std::fabs(ac[i].imag()) * 1e-12 + 1e-20) << i;
  }
}

}  // namespace fet_test
