// BSIM3 stamps: KCL and the multiplier of the transient stamp with charges,
// and the truncation limit of its charges;
// the small-signal stamps: the AC admittance against the transient stamp
// of the same operating point (conductances and capacitance coefficients
// over ag0), the pole-zero stamp at s = j omega against the AC one, the
// multiplier, and a common-source stage's gain; and its noise: the channel
// thermal and flicker densities of each noise model against their formulas.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <map>
#include <string>

#include "devices/bsim3/b3defs.h"
#include "kernel/circuit.h"
#include "kernel/matrix.h"
#include "tests/devices/bsim_harness_test.h"
#include "tests/devices/mos/mos_bench_test.h"

namespace {

using Entries = std::map<std::pair<int, int>, std::complex<double>>;

// A biased device with internal drain and source nodes and junctions.
struct SmallSignal {
  SmallSignal(int capmod, int nqs, double m = 1.0) {
    dev.flag(B3_MOD_NMOS, 1);
    dev.flag(101, capmod);
    dev.model(146, 0.6);   // vth0
    dev.model(656, 50.0);  // rsh
    dev.model(655, 0.0);   // xpart: 40/60
    dev.instance(B3_L, 1e-6);
    dev.instance(B3_W, 1e-5);
    dev.instance(B3_NRD, 1.0);
    dev.instance(B3_NRS, 1.0);
    dev.instance(B3_AD, 1e-11);
    dev.instance(B3_AS, 1e-11);
    dev.instance(B3_PD, 2.4e-5);
    dev.instance(B3_PS, 2.4e-5);
    dev.instance(B3_M, m);
    ParamValue pv;
    pv.iValue = nqs;
    EXPECT_EQ(CKTsetInstParam(dev.b.circuit(), dev.inst, B3_NQSMOD, &pv, nullptr), OK);
    EXPECT_EQ(dev.prepare(), OK);
  }
  const BSIM3instance* h() const { return static_cast<const BSIM3instance*>(dev.inst); }
  // Loads at the bias in a transient with the integration coefficient ag0.
  Entries transient(const std::array<double, 4>& v, double ag0) {
    EngineCircuit* c = dev.b.circuit();
    c->ag[0] = ag0;
    std::map<int, double> internal;
    internal[h()->dNodePrime] = v[0];
    internal[h()->sNodePrime] = v[2];
    if (h()->nqsmod != 0) internal[h()->qNode] = 2e-3;
    EXPECT_EQ(dev.bias(v, RUN_TRAN | INIT_FLOAT, 40, internal), OK);
    Entries out;
    for (const auto& [rc, g] : dev.stamps()) out[rc] = g;
    return out;
  }
  Entries read() {
    Entries out;
    const int n = dev.size();
    for (int r = 1; r <= n; ++r) {
      for (int col = 1; col <= n; ++col) {
        if (dev.b.has(r, col)) out[{r, col}] = {dev.b.at(r, col), dev.b.atImag(r, col)};
      }
    }
    return out;
  }
  // The stored small-signal operating point, then the AC stamp at omega.
  Entries ac(double omega) {
    EXPECT_EQ(dev.b.load(RUN_AC | INIT_SMALLSIG), OK);
    EXPECT_EQ(dev.b.acLoad(omega), OK);
    return read();
  }
  Entries pz(std::complex<double> s) {
    EngineCircuit* c = dev.b.circuit();
    MATclearComplex(c->matrix);
    EXPECT_EQ(CKTpzLoadPass(c, &s), OK);
    return read();
  }
  bsimh::Device dev{"BSIM3v3.2.4"};
};

double largest(const Entries& e) {
  double big = 0.0;
  for (const auto& [rc, v] : e) big = std::max(big, std::abs(v));
  return big;
}

// The loaded transient stamp conserves charge and current: every column of
// the device's rows (the charge node's own row excluded) sums to zero, in
// forward and reverse mode, each charge model, with and without the charge
// node; without it the gate's own entry holds ag0 times the gate
// capacitance; and m = 2 doubles every entry.
TEST(Bsim3SmallSignal, TransientStampColumnsSumToZero) {
  for (const int capmod : {0, 1, 2, 3}) {
    for (const int nqs : {0, 1}) {
      for (const double vd : {2.0, -1.0}) {
        SCOPED_TRACE("capmod " + std::to_string(capmod) + " nqsmod " + std::to_string(nqs) + " vd " +
                     std::to_string(vd));
        const std::array<double, 4> bias = {vd, 1.5, 0.0, -0.5};
        SmallSignal x(capmod, nqs);
        const Entries st = x.transient(bias, 1e9);
        EXPECT_EQ(x.h()->mode, vd > 0 ? 1 : -1);
        std::map<int, double> sums;
        const double scale = largest(st);
        for (const auto& [rc, v] : st) {
          if (nqs && rc.first == x.h()->qNode) continue;
          sums[rc.second] += v.real();
        }
        for (const auto& [col, sum] : sums) EXPECT_NEAR(sum, 0.0, 1e-12 * scale) << "column " << col;
        if (nqs == 0) {
          EXPECT_GT(st.at({x.dev.g, x.dev.g}).real(), 1e9 * 1e-15);
        }
        SmallSignal twice(capmod, nqs, 2.0);
        const Entries st2 = twice.transient(bias, 1e9);
        for (const auto& [rc, v] : st) EXPECT_NEAR(st2.at(rc).real(), 2 * v.real(), 1e-9 * scale);
      }
    }
  }
}

// The time-step limit follows the bulk, gate and drain charges: a charge
// that bends over the last points lowers it, one of the non-quasi-static
// slots does not.
TEST(Bsim3SmallSignal, TruncationFollowsTheTerminalChargesOnly) {
  SmallSignal x(3, 1);
  EngineCircuit* c = x.dev.b.circuit();
  c->order = 1;
  c->step = 1e-9;
  c->stepHistory[0] = c->stepHistory[1] = 1e-9;
  const int base = x.h()->stateOffset;
  const auto limitWith = [&](int slot) {
    for (int k = 0; k < 3; ++k) {
      for (int i = 0; i < B3numStates; ++i) c->states[k][base + i] = 0.0;
    }
    c->states[0][base + slot] = 1e-12;  // a kink of 1 pC over the last two steps
    double limit = 1.0;
    EXPECT_EQ(BSIM3trunc(c->models[CKTdeviceIndex("BSIM3v3.2.4")], c, &limit), OK);
    return limit;
  };
  for (const int slot : {B3qb, B3qg, B3qd}) EXPECT_LT(limitWith(slot), 1e-6) << slot;
  for (const int slot : {B3qcheq, B3qcdump, B3qbs, B3qbd}) EXPECT_EQ(limitWith(slot), 1.0) << slot;
}

// The AC admittance is the transient stamp's: its real parts the stamp at
// ag0 = 0, its imaginary parts omega times the capacitance coefficients
// (the stamp's growth per unit ag0), in forward and reverse mode, every
// charge model, with and without the charge node. The pole-zero stamp at
// s = j omega is the AC stamp, and at s = sigma its capacitances go to the
// real parts. m = 2 doubles every entry, the charge node's included.
TEST(Bsim3SmallSignal, AcIsTheTransientStampAndPoleZeroAgrees) {
  const double omega = 2 * M_PI * 1e8, ag0 = 1e10;
  for (const int capmod : {0, 1, 2, 3}) {
    for (const int nqs : {0, 1}) {
      for (const double vd : {2.0, -1.5}) {
        SCOPED_TRACE("capmod " + std::to_string(capmod) + " nqsmod " + std::to_string(nqs) + " vd " +
                     std::to_string(vd));
        const std::array<double, 4> bias = {vd, 1.6, 0.0, -0.3};
        SmallSignal x(capmod, nqs);
        const Entries withCaps = x.transient(bias, ag0);
        const Entries dc = x.transient(bias, 0.0);
        const Entries ac = x.ac(omega);
        const double gscale = largest(dc), cscale = largest(withCaps) / ag0;
        for (const auto& [rc, y] : ac) {
          const double g = dc.count(rc) ? dc.at(rc).real() : 0.0;
          const double c = ((withCaps.count(rc) ? withCaps.at(rc).real() : 0.0) - g) / ag0;
          EXPECT_NEAR(y.real(), g, 1e-9 * gscale) << rc.first << "," << rc.second;
          EXPECT_NEAR(y.imag(), omega * c, 1e-7 * omega * cscale) << rc.first << "," << rc.second;
        }
        EXPECT_GT(cscale, 1e-15);
        const Entries jw = x.pz({0.0, omega});
        for (const auto& [rc, y] : ac) {
          EXPECT_NEAR(jw.at(rc).real(), y.real(), 1e-12 * gscale);
          EXPECT_NEAR(jw.at(rc).imag(), y.imag(), 1e-12 * std::abs(y) + 1e-30);
        }
        const double sigma = 1e7;
        const Entries real = x.pz({sigma, 0.0});
        for (const auto& [rc, y] : ac) {
          EXPECT_NEAR(real.at(rc).real(), y.real() + sigma * y.imag() / omega, 1e-9 * gscale);
          EXPECT_EQ(real.at(rc).imag(), 0.0);
        }
        EXPECT_EQ(x.h()->mode, vd > 0 ? 1 : -1);
        SmallSignal twice(capmod, nqs, 2.0);
        (void)twice.transient(bias, 0.0);
        const Entries ac2 = twice.ac(omega);
        for (const auto& [rc, y] : ac) {
          EXPECT_NEAR(ac2.at(rc).real(), 2 * y.real(), 1e-9 * gscale);
          EXPECT_NEAR(ac2.at(rc).imag(), 2 * y.imag(), 1e-7 * omega * cscale);
        }
      }
    }
  }
}

// A common-source stage: at low frequency the gain is -gm / (1/RL + gds)
// from the operating point's conductances; near 200 MHz the 1 pF load
// dominates the output node, and the gain's magnitude is gm / |G + j omega
// 1 pF| to within what the device's own few femtofarads change (under 2 %).
TEST(Bsim3SmallSignal, CommonSourceStageGain) {
  mos_test::Deck deck("BSIM3 common source\nvdd vdd 0 3.3\nvin in 0 1.2 ac 1\nrl vdd out 10k\n"
                      "m1 out in 0 0 nch w=10u l=1u\ncl out 0 1p\n"
                      ".model nch nmos level=8 vth0=0.6 u0=0.04 k3=0 cgdo=3e-10 cgso=3e-10\n"
                      ".ac dec 10 1k 1g\n.end\n");
  ASSERT_NE(deck.circuit, nullptr);
  ASSERT_EQ(deck.run(), OK);
  const lin::Plot* p = nullptr;
  for (const lin::Plot& q : deck.b.plots) {
    if (!q.complex.empty() && q.column("out") >= 0) p = &q;
  }
  ASSERT_NE(p, nullptr);
  EngineCircuit* e = deck.circuit->engine_circuit;
  const auto* h = static_cast<const BSIM3instance*>(e->models[CKTdeviceIndex("BSIM3v3.2.4")]->instances);
  ASSERT_EQ(h->mode, 1);
  const double G = 1 / 10e3 + h->gds;
  const double gain = -h->gm / G;
  EXPECT_LT(gain, -1.0);
  const int col = p->column("out");
  EXPECT_NEAR(p->complex.front()[col].real(), gain, 1e-4 * std::fabs(gain));
  std::size_t k = 0;
  while (k + 1 < p->scale.size() && p->scale[k] < 2e8 * 0.99) ++k;
  const double omega = 2 * M_PI * p->scale[k];
  const double loadOnly = h->gm / std::abs(std::complex<double>(G, omega * 1e-12));
  EXPECT_NEAR(std::abs(p->complex[k][col]), loadOnly, 0.02 * loadOnly);
  EXPECT_LT(std::abs(p->complex[k][col]), 0.2 * std::fabs(gain));
}

// The pole-zero analysis of the common-source stage (input source shorted
// for the poles): its slowest pole is the output node's, -(1/RL + gds) /
// 1 pF to within the device's own few femtofarads, with and without the
// charge node (whose own pole lies far above).
TEST(Bsim3SmallSignal, CommonSourceStageDominantPole) {
  for (const char* nqs : {"", " nqsmod=1"}) {
    SCOPED_TRACE(nqs);
    mos_test::Deck deck(std::string("BSIM3 pz\nvdd vdd 0 3.3\nvin in 0 1.2 ac 1\nrl vdd out 10k\n"
                                    "m1 out in 0 0 nch w=10u l=1u") + nqs + "\ncl out 0 1p\n"
                        ".model nch nmos level=8 vth0=0.6 u0=0.04 k3=0 cgdo=3e-10 cgso=3e-10\n"
                        ".pz in 0 out 0 vol pz\n.end\n");
    ASSERT_NE(deck.circuit, nullptr);
    ASSERT_EQ(deck.run(), OK);
    const lin::Plot* p = mos_test::plotWith(deck.b, "pole(1)");
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(p->complex.size(), 1u);
    // The slowest pole (the charge node adds a far faster one).
    double slowest = -1e300;
    for (std::size_t c = 0; c < p->names.size(); ++c) {
      if (p->names[c].rfind("pole(", 0) == 0) slowest = std::max(slowest, p->complex.front()[c].real());
    }
    EngineCircuit* e = deck.circuit->engine_circuit;
    const auto* h = static_cast<const BSIM3instance*>(e->models[CKTdeviceIndex("BSIM3v3.2.4")]->instances);
    const double expected = -(1 / 10e3 + h->gds) / 1e-12;
    EXPECT_NEAR(slowest, expected, 0.02 * std::fabs(expected));
  }
}

// The oxide-trap flicker density (noise models 2 and 3) of a device from
// its stored operating point, as the unified flicker model gives it.
double oxideTrapDensity(const BSIM3model* mod, const BSIM3instance* h, double vds, double f, double T) {
  const BSIM3sizeDependParam* p = h->pParam;
  const double q = 1.6021918e-19, kOverQ = 8.62e-5;
  const double cd = std::fabs(h->cd), leff = p->leff, cox = mod->cox;
  const double esat = 2 * p->vsattemp / h->ueff;
  const double delClm =
      mod->em > 0 ? p->litl * std::log(std::max(((vds - h->Vdseff) / p->litl + mod->em) / esat, 1e-38)) : 0.0;
  const double fe = std::pow(f, mod->ef);
  const double n0 = cox * h->Vgsteff / q;
  const double nl = cox * h->Vgsteff * (1 - h->AbovVgst2Vtm * h->Vdseff) / q;
  const double a = mod->noia, b = mod->noib, c = mod->noic;
  const double ssi = q * q * kOverQ * cd * T * h->ueff / (1e8 * fe * h->Abulk * cox * leff * leff) *
                         (a * std::log((n0 + 2e14) / (nl + 2e14)) + b * (n0 - nl) + c * (n0 * n0 - nl * nl) / 2) +
                     kOverQ * T * cd * cd / (1e8 * fe * leff * leff * p->weff) * delClm *
                         (a + b * nl + c * nl * nl) / ((nl + 2e14) * (nl + 2e14));
  const double swi = a * kOverQ * T / (p->weff * leff * fe * 4e36) * cd * cd;
  return ssi * swi / (ssi + swi);
}

// A common-source stage without series resistances, the output at the
// drain: at 10 Hz the capacitances are negligible, so a current source
// between drain and source reaches the output through Z = 1/(1/RL + gds).
// The channel source's density is 4 k T Z^2 times (2/3)|gm + gds + gmbs|
// (noise models 1 and 3) or ueff |qinv| / (leff^2 + ueff |qinv| rds) (2
// and 4); the flicker density is Z^2 times kf |Id|^af / (f^ef leff^2 cox)
// (1 and 4) or the oxide-trap density (2 and 3). The total adds the sources.
TEST(Bsim3Noise, ChannelAndFlickerDensitiesOfEachNoiseModel) {
  for (const int noimod : {1, 2, 3, 4}) {
    SCOPED_TRACE("noimod " + std::to_string(noimod));
    mos_test::Deck deck("BSIM3 noise\nvdd vdd 0 3.3\nvin in 0 1.2 ac 1\nrl vdd out 10k\n"
                        "m1 out in 0 0 nch w=10u l=1u\n"
                        ".model nch nmos level=8 vth0=0.6 u0=0.04 k3=0 kf=1e-26 af=1.2 ef=1.1 noimod=" +
                        std::to_string(noimod) + "\n.noise v(out) vin dec 10 10 1k 1\n.end\n");
    ASSERT_NE(deck.circuit, nullptr);
    ASSERT_EQ(deck.run(), OK);
    const lin::Plot* p = mos_test::plotWith(deck.b, "onoise.m1.id");
    ASSERT_NE(p, nullptr);
    for (const char* name : {"onoise.m1.rd", "onoise.m1.rs", "onoise.m1.1overf", "onoise.m1"}) {
      EXPECT_GE(p->column(name), 0) << name;
    }
    EXPECT_NE(mos_test::plotWith(deck.b, "inoise_total.m1.id"), nullptr);
    EngineCircuit* e = deck.circuit->engine_circuit;
    const auto* mod = static_cast<const BSIM3model*>(e->models[CKTdeviceIndex("BSIM3v3.2.4")]);
    const auto* h = static_cast<const BSIM3instance*>(mod->instances);
    const double T = e->temperature, f = p->scale.front();
    const double Z = 1 / (1 / 10e3 + h->gds);
    const double fourKT = 4 * 1.3806226e-23 * T;
    double channel;
    if (noimod == 1 || noimod == 3) {
      channel = fourKT * (2.0 / 3.0) * std::fabs(h->gm + h->gds + h->gmbs);
    } else {
      const double t0 = h->ueff * std::fabs(h->qinv);
      EXPECT_GT(t0, 0.0);
      channel = fourKT * t0 / (h->pParam->leff * h->pParam->leff + t0 * h->rds);
    }
    double flicker;
    if (noimod == 1 || noimod == 4) {
      const double leff = h->pParam->leff;
      flicker = 1e-26 * std::pow(std::fabs(h->cd), 1.2) / (std::pow(f, 1.1) * leff * leff * mod->cox);
    } else {
      const double vds = std::fabs(e->states[0][h->stateOffset + B3vds]);
      flicker = oxideTrapDensity(mod, h, vds, f, T);
    }
    EXPECT_GT(flicker, 1e-3 * channel);
    const auto& row = p->real.front();
    EXPECT_NEAR(row[p->column("onoise.m1.id")], channel * Z * Z, 1e-3 * channel * Z * Z);
    EXPECT_NEAR(row[p->column("onoise.m1.1overf")], flicker * Z * Z, 1e-3 * flicker * Z * Z);
    EXPECT_EQ(row[p->column("onoise.m1.rd")], 0.0);
    EXPECT_NEAR(row[p->column("onoise.m1")], (channel + flicker) * Z * Z, 1e-3 * (channel + flicker) * Z * Z);
  }
}

// Without summary points the noise analysis runs but names no per-device
// outputs.
TEST(Bsim3Noise, NoDeviceOutputsWithoutSummaries) {
  mos_test::Deck deck("BSIM3 noise\nvdd vdd 0 3.3\nvin in 0 1.2 ac 1\nrl vdd out 10k\n"
                      "m1 out in 0 0 nch w=10u l=1u\n"
                      ".model nch nmos level=8 vth0=0.6 u0=0.04 k3=0 kf=1e-26\n"
                      ".noise v(out) vin dec 10 10 1k\n.end\n");
  ASSERT_NE(deck.circuit, nullptr);
  ASSERT_EQ(deck.run(), OK);
  EXPECT_EQ(mos_test::plotWith(deck.b, "onoise.m1.id"), nullptr);
  EXPECT_EQ(mos_test::plotWith(deck.b, "onoise_total.m1"), nullptr);
  EXPECT_FALSE(deck.b.plots.empty());
}

}  // namespace
