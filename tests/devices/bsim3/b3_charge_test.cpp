// BSIM3 intrinsic charges: the nine capacitances of every charge model and
// partition against central differences of the model's own charges over the
// operating regions, the fixed drain shares of the saturated long-channel
// model, and the charges without a channel or at zero drain voltage.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>

#include "devices/bsim3/b3defs.h"
#include "devices/bsim3/b3eval.h"
#include "kernel/circuit.h"
#include "tests/devices/bsim_harness_test.h"

namespace {

// A prepared n-channel device (l = 1u, w = 10u) with the charge model and
// partition given.
struct ChargeDevice {
  ChargeDevice(int capmod, double xpart, double ngate = 0.0) {
    dev.flag(B3_MOD_NMOS, 1);
    dev.flag(101, capmod);
    EXPECT_EQ(dev.model(655, xpart), OK);
    EXPECT_EQ(dev.model(146, 0.6), OK);  // vth0
    if (ngate > 0.0) {
      EXPECT_EQ(dev.model(120, ngate), OK);
    }
    dev.instance(B3_L, 1e-6);
    dev.instance(B3_W, 1e-5);
    EXPECT_EQ(dev.prepare(), OK);
    model = static_cast<const BSIM3model*>(dev.mod);
    here = static_cast<const BSIM3instance*>(dev.inst);
  }
  BSIM3channel channel(double vgs, double vds, double vbs) {
    BSIM3channel c{};
    BSIM3evalChannel(model, here->pParam, vds, vgs, vbs, dev.b.circuit()->temperature, &c);
    return c;
  }
  // The charges at an oriented bias (Vds >= 0).
  BSIM3charges at(double vgs, double vds, double vbs) {
    const BSIM3channel c = channel(vgs, vds, vbs);
    BSIM3charges q{};
    EXPECT_TRUE(BSIM3evalCharges(model, here->pParam, vds, vbs, c, &q));
    return q;
  }
  bsimh::Device dev{"BSIM3v3.2.4"};
  const BSIM3model* model = nullptr;
  const BSIM3instance* here = nullptr;
};

struct Region {
  const char* name;
  double vgs, vds, vbs;
};

const Region kRegions[] = {
    {"accumulation", -1.0, 0.5, 0.0},  {"depletion", 0.3, 0.5, 0.0},   {"subthreshold", 0.5, 1.0, -0.5},
    {"linear", 2.0, 0.2, 0.0},         {"saturation", 2.0, 2.5, -0.5}, {"forward body", 1.2, 1.0, 0.3},
};

// Each capacitance against the central difference of its charge with
// respect to a terminal voltage (bulk reference: moving the source moves
// Vgs, Vds and Vbs together), over regions x charge model x partition. The
// long-channel model takes its body slope without dVbseff/dVbs, which is 1
// to within far less than the tolerance at these body biases.
TEST(Bsim3Charges, CapacitancesAreTheSlopesOfTheCharges) {
  for (const int capmod : {0, 1, 2, 3}) {
    for (const double xpart : {1.0, 0.5, 0.0}) {
      ChargeDevice x(capmod, xpart);
      const double coxwl = x.model->cox * x.here->pParam->weffCV * x.here->pParam->leffCV;
      for (const Region& r : kRegions) {
        SCOPED_TRACE(std::string(r.name) + " capmod " + std::to_string(capmod) + " xpart " + std::to_string(xpart));
        const BSIM3charges q = x.at(r.vgs, r.vds, r.vbs);
        const double h = 1e-5;
        const auto diff = [&](double dg, double dd, double ds, int which) {
          const BSIM3charges p = x.at(r.vgs + dg - ds, r.vds + dd - ds, r.vbs - ds);
          const BSIM3charges m = x.at(r.vgs - dg + ds, r.vds - dd + ds, r.vbs + ds);
          const double qp = which == 0 ? p.qgate : which == 1 ? p.qbulk : p.qdrn;
          const double qm = which == 0 ? m.qgate : which == 1 ? m.qbulk : m.qdrn;
          return (qp - qm) / (2 * h);
        };
        const double caps[3][3] = {{q.cggb, q.cgdb, q.cgsb}, {q.cbgb, q.cbdb, q.cbsb}, {q.cdgb, q.cddb, q.cdsb}};
        for (int which = 0; which < 3; ++which) {
          EXPECT_NEAR(caps[which][0], diff(h, 0, 0, which), 1e-4 * coxwl) << "gate of charge " << which;
          EXPECT_NEAR(caps[which][1], diff(0, h, 0, which), 1e-4 * coxwl) << "drain of charge " << which;
          EXPECT_NEAR(caps[which][2], diff(0, 0, h, which), 1e-4 * coxwl) << "source of charge " << which;
        }
        // In strong inversion the gate holds a charge of the order of CoxWL
        // and the channel the electrons' negative charge.
        if (r.vgs >= 1.5 && (capmod > 0 || r.vbs == 0.0)) {
          EXPECT_GT(q.qgate, 0.2 * coxwl);
          EXPECT_LT(q.qinv, -0.2 * coxwl);
        }
      }
    }
  }
}

// The saturated long-channel model: the channel charge -2/3 CoxWL Vgst0 is
// shared with the drain as 0 (0/100), 40 % or 50 %, and its gate
// capacitance (no poly depletion) is 2/3 CoxWL plus the body-effect part.
TEST(Bsim3Charges, SaturatedLongChannelDrainShares) {
  const std::map<double, double> share = {{1.0, 0.0}, {0.0, 0.4}, {0.5, 0.5}, {0.2, 0.4}, {0.7, 0.0}};
  for (const auto& [xpart, fraction] : share) {
    ChargeDevice x(0, xpart);
    const BSIM3charges q = x.at(2.0, 3.0, 0.0);
    const double qch = -(q.qgate + q.qbulk);  // qdrn + qsrc
    EXPECT_LT(qch, 0.0);
    EXPECT_NEAR(q.qdrn, fraction * qch, 1e-12 * std::fabs(qch)) << xpart;
    EXPECT_EQ(q.cddb, 0.0);  // saturated: no drain dependence
  }
}

// With poly depletion the long-channel model's saturated gate capacitance
// is (CoxWL/3)(3 - s/AbulkCV) s, s = dVgs_eff/dVg, rather than the slope of
// its gate charge, CoxWL (1 - 1/(3 AbulkCV)) s: the saturation voltage's
// gate slope is taken as s/AbulkCV.
TEST(Bsim3Charges, LongChannelGateCapacitanceWithPolyDepletion) {
  ChargeDevice x(0, 0.0, 3e19);
  const BSIM3channel c = x.channel(2.5, 3.0, 0.0);
  const double s = c.Vgs_eff.dg, abulkCV = c.Abulk0.v * x.here->pParam->abulkCVfactor;
  ASSERT_LT(s, 0.99);  // the gate is depleted
  const double coxwl = x.model->cox * x.here->pParam->weffCV * x.here->pParam->leffCV;
  const BSIM3charges q = x.at(2.5, 3.0, 0.0);
  EXPECT_NEAR(q.cggb, coxwl / 3 * (3 - s / abulkCV) * s, 1e-9 * coxwl);
  const double h = 1e-6;
  const double slope = (x.at(2.5 + h, 3.0, 0.0).qgate - x.at(2.5 - h, 3.0, 0.0).qgate) / (2 * h);
  EXPECT_NEAR(slope, coxwl * (1 - 1 / (3 * abulkCV)) * s, 1e-5 * coxwl);
}

// Accumulation and depletion under the long-channel model leave no channel
// charge; at Vds = 0 the smoothed models keep only the drain partial of the
// effective drain voltage, which is zero, so the charges are symmetric.
TEST(Bsim3Charges, NoChannelBelowThresholdAndSymmetricAtZeroDrainVoltage) {
  ChargeDevice x0(0, 0.0);
  for (const double vgs : {-1.0, 0.3}) {
    const BSIM3charges q = x0.at(vgs, 0.5, 0.0);
    EXPECT_EQ(q.qdrn, 0.0);
    EXPECT_EQ(q.qinv, 0.0);
    EXPECT_NEAR(q.qgate, -q.qbulk, 1e-30);
  }
  for (const int capmod : {2, 3}) {
    ChargeDevice x(capmod, 0.5);
    const BSIM3charges q = x.at(2.0, 0.0, 0.0);
    const double qsrc = -(q.qgate + q.qbulk + q.qdrn);
    EXPECT_NEAR(q.qdrn, qsrc, 1e-6 * std::fabs(qsrc)) << capmod;  // 50/50 at Vds = 0
  }
}

}  // namespace
