// Rings of BSIM3 or BSIM4 inverters on a fixed supply (0.18 um-like cards)
// and the inverter's own switching point: an odd ring of identical
// inverters has one DC solution, every stage at the point where the
// inverter's output equals its input.
#pragma once

#include <string>
#include <vector>

#include "tests/devices/mos/mos_bench_test.h"

namespace ring_test {

inline constexpr double kSupply = 1.8;

// The n- and p-channel cards at the given level (8 or 54).
inline std::string models(int level) {
  const std::string lvl = " level=" + std::to_string(level) + (level == 8 ? " version=3.2.4" : "");
  return ".model nch nmos" + lvl +
         " tnom=27 tox=4.1e-9 xj=1e-7 nch=2.3e17\n"
         "+ vth0=0.37 k1=0.58 k2=0.002 k3=1e-3 k3b=2 w0=2.5e-6 nlx=1.7e-7 dvt0w=0 dvt1w=0 dvt2w=0\n"
         "+ dvt0=1.5 dvt1=0.45 dvt2=0.03 u0=270 ua=-1.3e-9 ub=2.3e-18 uc=5e-11 vsat=1e5 a0=1.8 ags=0.4\n"
         "+ b0=0 b1=0 keta=-0.01 a1=0 a2=1 rdsw=105 prwg=0.5 prwb=-0.2 wr=1 wint=8e-9 lint=1.5e-8\n"
         "+ dwg=0 dwb=0 voff=-0.09 nfactor=2.2 cit=0 cdsc=2.4e-4 cdscd=0 cdscb=0 eta0=3e-3 etab=0\n"
         "+ dsub=0.02 pclm=0.7 pdiblc1=0.2 pdiblc2=2e-3 pdiblcb=-0.1 drout=0.8 pscbe1=6e8 pscbe2=3e-5\n"
         "+ pvag=0.5 delta=0.01 mobmod=1 capmod=3 xpart=0.5 cgso=7.9e-10 cgdo=7.9e-10 cgbo=1e-12\n"
         "+ cj=9.6e-4 pb=0.8 mj=0.38 cjsw=2.5e-10 pbsw=0.8 mjsw=0.1 cjswg=3.3e-10 pbswg=0.8 mjswg=0.1\n"
         "+ js=1e-6 jsw=0 cf=0 rsh=6.8\n"
         ".model pch pmos" + lvl +
         " tnom=27 tox=4.1e-9 xj=1e-7 nch=4.1e17\n"
         "+ vth0=-0.39 k1=0.56 k2=0.03 k3=0 k3b=5 w0=1e-6 nlx=1.2e-7 dvt0w=0 dvt1w=0 dvt2w=0\n"
         "+ dvt0=0.6 dvt1=0.25 dvt2=0.1 u0=100 ua=1.2e-9 ub=1e-21 uc=-1e-10 vsat=1.2e5 a0=1.6 ags=0.35\n"
         "+ b0=0 b1=0 keta=0.02 a1=0.5 a2=0.5 rdsw=300 prwg=0.3 prwb=0 wr=1 wint=7e-9 lint=2e-8\n"
         "+ dwg=0 dwb=0 voff=-0.1 nfactor=2 cit=0 cdsc=2.4e-4 cdscd=0 cdscb=0 eta0=0.2 etab=-0.07\n"
         "+ dsub=0.8 pclm=1.8 pdiblc1=4e-3 pdiblc2=1e-5 pdiblcb=-1e-3 drout=0.1 pscbe1=5e9 pscbe2=5e-10\n"
         "+ pvag=8 delta=0.01 mobmod=1 capmod=3 xpart=0.5 cgso=6.6e-10 cgdo=6.6e-10 cgbo=1e-12\n"
         "+ cj=1.15e-3 pb=0.85 mj=0.41 cjsw=2.3e-10 pbsw=0.85 mjsw=0.33 cjswg=4.2e-10 pbswg=0.85 mjswg=0.33\n"
         "+ js=1e-6 jsw=0 cf=0 rsh=7.5\n";
}

// One inverter stage from node `in` to node `out`, loaded by 2 fF.
inline std::string stage(const std::string& k, const std::string& in, const std::string& out) {
  return "mn" + k + " " + out + " " + in + " 0 0 nch w=1u l=0.18u ad=0.48p as=0.48p pd=2.96u ps=2.96u\n" +
         "mp" + k + " " + out + " " + in + " vdd vdd pch w=2u l=0.18u ad=0.96p as=0.96p pd=4.96u ps=4.96u\n" +
         "c" + k + " " + out + " 0 2f\n";
}

// A ring of `stages` inverters, nodes n1 .. n<stages>, with an operating point.
inline std::string ring(int level, int stages) {
  std::string deck = "inverter ring\nvdd vdd 0 1.8\n";
  for (int k = 1; k <= stages; ++k) {
    deck += stage(std::to_string(k), "n" + std::to_string(k), "n" + std::to_string(k % stages + 1));
  }
  return deck + models(level) + ".op\n.end\n";
}

// Where one inverter's output equals its input, from its own transfer curve
// (swept in 1 mV steps and interpolated); -1 when the curve does not cross.
inline double switchingPoint(int level) {
  const std::string deck = "inverter\nvdd vdd 0 1.8\nvin in 0 0\n" + stage("1", "in", "out") + models(level) +
                           ".dc vin 0.4 1.2 0.001\n.end\n";
  const std::vector<double> out = mos_test::runColumn(deck, "out");
  for (std::size_t i = 1; i < out.size(); ++i) {
    const double a = out[i - 1] - (0.4 + 0.001 * (i - 1));
    const double b = out[i] - (0.4 + 0.001 * i);
    if (a >= 0 && b < 0) return 0.4 + 0.001 * (i - 1 + a / (a - b));
  }
  return -1.0;
}

// Runs the ring's operating point; every stage's voltage, in ring order
// (empty when the run fails).
inline std::vector<double> ringVoltages(int level, int stages) {
  mos_test::Deck deck(ring(level, stages));
  std::vector<double> v;
  EXPECT_NE(deck.circuit, nullptr);
  if (deck.circuit == nullptr) return v;
  EXPECT_EQ(deck.run(), OK);
  const lin::Plot* p = mos_test::plotWith(deck.b, "n1");
  if (p == nullptr || p->real.empty()) return v;
  for (int k = 1; k <= stages; ++k) v.push_back(p->real[0][p->column("n" + std::to_string(k))]);
  return v;
}

// Every stage of the ring within `tolerance` of the inverter's switching point.
inline void expectRingAtSwitchingPoint(int level, int stages, double tolerance) {
  const double vm = switchingPoint(level);
  ASSERT_GT(vm, 0.4);
  const std::vector<double> v = ringVoltages(level, stages);
  ASSERT_EQ(v.size(), static_cast<std::size_t>(stages));
  for (int k = 0; k < stages; ++k) EXPECT_NEAR(v[k], vm, tolerance) << "stage " << k + 1;
}

// The same for 101 stages. Slow under the sanitizers (some ten seconds),
// so it runs in optimised builds only.
inline void expectLongRingAtSwitchingPoint(int level) {
#ifndef NDEBUG
  GTEST_SKIP() << "runs in optimised builds";
#endif
  expectRingAtSwitchingPoint(level, 101, 1e-3);
}

}  // namespace ring_test
