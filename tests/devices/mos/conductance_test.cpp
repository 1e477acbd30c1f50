// The slopes every classic MOSFET level puts in the Newton matrix are the
// derivatives of the drain current it stamps: over a seeded random sweep of
// model parameters, temperatures, geometries and biases (both orientations,
// every region, forward-biased bulk, velocity saturation, weak inversion)
// they match central differences of the evaluated current. Newton's
// iteration converges only on a consistent linearisation; levels 2 and 3
// keep their own small-signal formulas (level 2's are off by up to 60 % in
// its linear region) for the small-signal analyses and the reported values.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "devices/devlist.h"
#include "devices/mos/mos1/mos1defs.h"
#include "devices/mos/mos2/mos2defs.h"
#include "devices/mos/mos3/mos3defs.h"
#include "devices/mos/mos6/mos6defs.h"
#include "kernel/circuit.h"
#include "tests/devices/mos/mos_bench_test.h"

namespace {

#if defined(NDEBUG) && !defined(__SANITIZE_ADDRESS__)
constexpr int kModels = 40;
constexpr int kBiases = 400;
#else
constexpr int kModels = 8;
constexpr int kBiases = 120;
#endif

using Params = std::vector<std::pair<std::string, double>>;

// One transistor of a level, prepared (set-up and temperature pass) at a
// temperature, whose channel equations are called directly.
struct Device {
  Device(const char* type, MOSevalFn fn, int typeFlag, const Params& params, double w, double l, double kelvin)
      : fn(fn) {
    const int d = b.node("d"), g = b.node("g"), s = b.node("s"), bulk = b.node("b");
    m = b.add(type, "m1", {d, g, s, bulk}, "mm");
    model = b.model(type, "mm");
    ParamValue flag;
    flag.iValue = 1;
    EXPECT_EQ(CKTsetModelParam(b.circuit(), model, typeFlag, &flag), OK);
    const DeviceDescriptor* dd = DEVices[model->deviceIndex];
    for (const auto& [keyword, value] : params) {
      const int id = mos_test::idOf(dd->modelParams, dd->modelParamCount, keyword);
      EXPECT_GE(id, 0) << keyword;
      EXPECT_EQ(b.setModel(model, id, value), OK) << keyword;
    }
    EXPECT_EQ(b.set(m, MOS_W, w), OK);
    EXPECT_EQ(b.set(m, MOS_L, l), OK);
    b.circuit()->temperature = kelvin;
    ok = b.prepare() == OK;
    vt = static_cast<MOSinstance*>(m)->temp * mos_test::kKoverQ;
  }
  // The channel in the device's own frame (vds >= 0) at vgs, vds, vbs,
  // reached through the terminals in normal (mode 1) or reverse (-1)
  // orientation.
  MOSchannel eval(double vgs, double vds, double vbs, int mode) {
    const MOSbias bias = mode > 0 ? MOSbias{vbs, vbs - vds, vgs, vgs - vds, vds, 1, vt}
                                  : MOSbias{vbs - vds, vbs, vgs - vds, vgs, -vds, -1, vt};
    MOSchannel c{};
    fn(b.circuit(), static_cast<const MOSmodel*>(model), static_cast<const MOSinstance*>(m), bias, &c);
    return c;
  }
  lin::Bench b;
  MOSevalFn fn;
  InstanceRecord* m = nullptr;
  ModelRecord* model = nullptr;
  double vt = 0.0;
  bool ok = false;
};

struct Level {
  const char* name;
  const char* type;
  MOSevalFn fn;
  int nmos, pmos;
  Params (*params)(std::mt19937&, int polarity);
  bool newtonSlopes;  // gives the matrix's slopes apart from gm, gds, gmbs
};

double uniform(std::mt19937& rng, double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); }
double logUniform(std::mt19937& rng, double lo, double hi) {
  return std::exp(uniform(rng, std::log(lo), std::log(hi)));
}
// Either 0 or a value in [lo, hi], each half the time.
double maybe(std::mt19937& rng, double lo, double hi) { return uniform(rng, 0, 1) < 0.5 ? 0.0 : uniform(rng, lo, hi); }

Params level1(std::mt19937& rng, int polarity) {
  return {{"vto", polarity * uniform(rng, 0.3, 1.2)}, {"kp", uniform(rng, 2e-5, 1e-4)},
          {"gamma", uniform(rng, 0, 1)},              {"phi", uniform(rng, 0.5, 0.9)},
          {"lambda", uniform(rng, 0, 0.1)}};
}

Params level2(std::mt19937& rng, int polarity) {
  Params p = {{"vto", polarity * uniform(rng, 0.4, 1.2)}, {"tox", uniform(rng, 1.5e-8, 5e-8)},
              {"nsub", logUniform(rng, 1e15, 1e17)},       {"uo", uniform(rng, 300, 1200)},
              {"gamma", uniform(rng, 0.2, 1.2)},           {"phi", uniform(rng, 0.3, 0.9)},
              {"uexp", maybe(rng, 0.02, 0.3)},             {"ucrit", logUniform(rng, 1e4, 1e6)},
              {"vmax", maybe(rng, 5e4, 3e5)},              {"xj", maybe(rng, 1e-7, 1e-6)},
              {"delta", maybe(rng, 0.1, 1.5)},             {"nfs", maybe(rng, 1e11, 5e12)},
              {"neff", uniform(rng, 0.5, 5)},              {"ld", uniform(rng, 0, 0.1e-6)}};
  // A lambda given replaces the channel shortening computed from the doping.
  if (uniform(rng, 0, 1) < 0.25) p.emplace_back("lambda", uniform(rng, 0.01, 0.05));
  return p;
}

Params level3(std::mt19937& rng, int polarity) {
  return {{"vto", polarity * uniform(rng, 0.5, 1.3)}, {"tox", uniform(rng, 1.5e-8, 5e-8)},
          {"nsub", logUniform(rng, 3e15, 2e17)},       {"uo", uniform(rng, 300, 900)},
          {"gamma", uniform(rng, 0.3, 1.8)},           {"phi", uniform(rng, 0.5, 1.2)},
          {"theta", maybe(rng, 0.02, 0.2)},            {"kappa", uniform(rng, 0.01, 0.5)},
          {"vmax", maybe(rng, 5e4, 3e5)},              {"eta", maybe(rng, 0.05, 1.6)},
          {"xj", maybe(rng, 1e-7, 5e-7)},              {"delta", maybe(rng, 0.1, 1.5)},
          {"nfs", maybe(rng, 1e11, 3e12)},             {"ld", uniform(rng, 0, 0.1e-6)}};
}

Params level6(std::mt19937& rng, int polarity) {
  return {{"vto", polarity * uniform(rng, 0.4, 1.2)}, {"kc", uniform(rng, 2e-5, 1e-4)},
          {"nc", uniform(rng, 1.0, 2.0)},             {"kv", uniform(rng, 0.5, 2.0)},
          {"nv", uniform(rng, 0.5, 1.2)},             {"gamma", uniform(rng, 0, 0.8)},
          {"gamma1", uniform(rng, 0, 0.1)},           {"sigma", uniform(rng, 0, 0.05)},
          {"phi", uniform(rng, 0.5, 0.9)},            {"lambda0", uniform(rng, 0, 0.05)},
          {"lambda1", uniform(rng, 0, 0.02)}};
}

const Level kLevels[] = {
    {"level 1", "Mos1", MOS1evaluate, MOS1_MOD_NMOS, MOS1_MOD_PMOS, level1, false},
    {"level 2", "Mos2", MOS2evaluate, MOS2_MOD_NMOS, MOS2_MOD_PMOS, level2, true},
    {"level 3", "Mos3", MOS3evaluate, MOS3_MOD_NMOS, MOS3_MOD_PMOS, level3, true},
    {"level 6", "Mos6", MOS6evaluate, MOS6_MOD_NMOS, MOS6_MOD_PMOS, level6, false},
};

// Central difference of the current in one own-frame voltage (0 vgs, 1 vds,
// 2 vbs) with step h.
double centralSlope(Device& dev, double vgs, double vds, double vbs, int mode, int which, double h) {
  double lo[3] = {vgs, vds, vbs}, hi[3] = {vgs, vds, vbs};
  lo[which] -= h;
  hi[which] += h;
  return (dev.eval(hi[0], hi[1], hi[2], mode).cdrain - dev.eval(lo[0], lo[1], lo[2], mode).cdrain) / (2 * h);
}

TEST(MosConductances, NewtonSlopesAreTheDerivativesOfTheStampedCurrent) {
  for (const Level& level : kLevels) {
    SCOPED_TRACE(level.name);
    std::mt19937 rng(20261216);
    int checked = 0, nearKink = 0, conducting = 0, wrong = 0;
    for (int k = 0; k < kModels; ++k) {
      const int polarity = k % 2 == 0 ? 1 : -1;
      const Params params = level.params(rng, polarity);
      const double w = uniform(rng, 2e-6, 50e-6), l = uniform(rng, 1e-6, 5e-6), kelvin = uniform(rng, 250, 420);
      Device dev(level.type, level.fn, polarity > 0 ? level.nmos : level.pmos, params, w, l, kelvin);
      ASSERT_TRUE(dev.ok);
      for (int i = 0; i < kBiases; ++i) {
        const int mode = uniform(rng, 0, 1) < 0.5 ? 1 : -1;
        const double vgs = uniform(rng, -1, 5), vds = uniform(rng, 1e-4, 5), vbs = uniform(rng, -3, 0.6);
        const MOSchannel c = dev.eval(vgs, vds, vbs, mode);
        const double analytic[3] = {level.newtonSlopes ? c.jgm : c.gm, level.newtonSlopes ? c.jgds : c.gds,
                                    level.newtonSlopes ? c.jgmbs : c.gmbs};
        double fd[3], scale = 0.0;
        bool kink = false;
        for (int which = 0; which < 3; ++which) {
          fd[which] = centralSlope(dev, vgs, vds, vbs, mode, which, 1e-6);
          const double finer = centralSlope(dev, vgs, vds, vbs, mode, which, 2.5e-7);
          // Where the step straddles a region boundary (a kink of the
          // current) the differences depend on the step: no derivative to
          // compare with.
          kink |= std::fabs(fd[which] - finer) > 1e-4 * std::fabs(fd[which]) + 1e-9 * std::fabs(c.cdrain) + 1e-20;
          scale += std::fabs(fd[which]);
        }
        if (kink) {
          ++nearKink;
          continue;
        }
        ++checked;
        if (c.cdrain != 0) ++conducting;
        for (int which = 0; which < 3; ++which) {
          if (std::fabs(analytic[which] - fd[which]) <= 2e-5 * scale + 1e-9 * std::fabs(c.cdrain) + 1e-20) continue;
          // The first few mismatches in full, then only their count.
          if (++wrong <= 3) {
            ADD_FAILURE() << "slope " << which << " (0 gm, 1 gds, 2 gmbs): " << analytic[which]
                          << " against " << fd[which] << "; model " << k << " T " << kelvin << " mode " << mode
                          << " vgs " << vgs << " vds " << vds << " vbs " << vbs << " id " << c.cdrain << " von "
                          << c.von << " vdsat " << c.vdsat;
          }
        }
      }
    }
    EXPECT_EQ(wrong, 0);
    // The boundaries are a thin set: nearly every point is compared, and
    // most of them conduct.
    EXPECT_LT(nearKink, (checked + nearKink) / 50);
    EXPECT_GT(conducting, checked / 2);
  }
}

}  // namespace
