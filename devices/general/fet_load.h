// Large-signal load pieces shared by the junction and Schottky-gate FETs
// (JFET and MESFET): the choice of junction voltages for an iteration, the
// gate diodes, bypass and limiting, the convergence count with the state
// write, and the companion stamps. Both devices keep their first nine state
// entries in the order below and name their element slots alike; the channel
// current and the gate charge differ and stay with each device.
#pragma once

#include <algorithm>
#include <cmath>
#include <limits>

#include "kernel/devsup.h"
#include "kernel/integrate.h"
#include "kernel/stamp.h"

// State entries common to both devices, relative to the state offset.
inline constexpr int FET_STATE_VGS = 0;
inline constexpr int FET_STATE_VGD = 1;
inline constexpr int FET_STATE_CG = 2;   // gate current
inline constexpr int FET_STATE_CD = 3;   // drain current
inline constexpr int FET_STATE_CGD = 4;  // gate-drain current
inline constexpr int FET_STATE_GM = 5;
inline constexpr int FET_STATE_GDS = 6;
inline constexpr int FET_STATE_GGS = 7;
inline constexpr int FET_STATE_GGD = 8;
inline constexpr int FET_STATE_QGS = 9;  // G-S charge; its capacitance after a small-signal load
inline constexpr int FET_STATE_CQGS = 10;
inline constexpr int FET_STATE_QGD = 11;  // G-D charge; its capacitance after a small-signal load
inline constexpr int FET_STATE_CQGD = 12;

// Junction voltages, currents and conductances of one load, in channel
// orientation.
struct FETpoint {
  double vgs = 0.0;
  double vgd = 0.0;
  double cg = 0.0;
  double cd = 0.0;
  double cgd = 0.0;
  double gm = 0.0;
  double gds = 0.0;
  double ggs = 0.0;
  double ggd = 0.0;
};

// Current and conductance of one gate diode at v, gmin across it.
inline void FETgateDiode(double v, double csat, double vt, double gmin, double* g, double* c) {
  if (v > -5 * vt) {
    const double ev = std::exp(v / vt);
    *g = csat * ev / vt + gmin;
    *c = csat * (ev - 1) + gmin * v;
  } else {
    *g = -csat / v + gmin;
    *c = *g * v;
  }
}

// Sets p->vgs, p->vgd for this iteration from the mode: the stored point,
// the initial conditions, the junction start values or the solution (or its
// prediction). Returns true for the last, where bypass and limiting apply.
template <class Instance>
bool FETjunctionVoltages(EngineCircuit* circuit, const Instance* here, double* s0, const double* s1, double type,
                         bool off, double icVgs, double icVds, FETpoint* p) {
  const int mode = circuit->mode;
  if (mode & INIT_SMALLSIG) {
    p->vgs = s0[FET_STATE_VGS];
    p->vgd = s0[FET_STATE_VGD];
  } else if ((mode & INIT_TRAN) && s1 != nullptr) {
    p->vgs = s1[FET_STATE_VGS];
    p->vgd = s1[FET_STATE_VGD];
  } else if ((mode & INIT_JUNCTION) && (mode & RUN_TRANOP) && (mode & RUN_UIC)) {
    const double vds = type * icVds;
    p->vgs = type * icVgs;
    p->vgd = p->vgs - vds;
  } else if ((mode & INIT_JUNCTION) && !off) {
    p->vgs = -1.0;
    p->vgd = -1.0;
  } else if ((mode & INIT_JUNCTION) || ((mode & INIT_FIX) && off)) {
    p->vgs = 0.0;
    p->vgd = 0.0;
  } else {
    if ((mode & INIT_PREDICT) && s1 != nullptr && circuit->states[2] != nullptr) {
      for (int k = FET_STATE_VGS; k <= FET_STATE_GGD; ++k) s0[k] = s1[k];
      p->vgs = DEVpredictState(circuit, here->stateOffset + FET_STATE_VGS);
      p->vgd = DEVpredictState(circuit, here->stateOffset + FET_STATE_VGD);
    } else {
      p->vgs = type * DEVvoltage(circuit, here->terminals[1], here->sourcePrime);
      p->vgd = type * DEVvoltage(circuit, here->terminals[1], here->drainPrime);
    }
    return true;
  }
  return false;
}

// The gate and drain currents the last linearisation (in s0) predicts at
// p->vgs, p->vgd.
inline void FETpredictedCurrents(const double* s0, const FETpoint& p, double* cghat, double* cdhat) {
  const double delvgs = p.vgs - s0[FET_STATE_VGS];
  const double delvgd = p.vgd - s0[FET_STATE_VGD];
  const double delvds = delvgs - delvgd;
  *cghat = s0[FET_STATE_CG] + s0[FET_STATE_GGD] * delvgd + s0[FET_STATE_GGS] * delvgs;
  *cdhat = s0[FET_STATE_CD] + s0[FET_STATE_GM] * delvgs + s0[FET_STATE_GDS] * delvds - s0[FET_STATE_GGD] * delvgd;
}

// On a voltage taken from the solution: when bypass is on and neither the
// voltages nor the predicted currents have moved, takes the whole stored
// point and returns true; otherwise limits both junction voltages (junction
// step, then the gate step about vto), setting *limited when either junction
// step limited, and returns false.
inline bool FETbypassOrLimit(const EngineCircuit* circuit, const double* s0, double cghat, double cdhat, double vt,
                             double vcrit, double vto, FETpoint* p, int* limited) {
  const double reltol = circuit->reltol;
  const double delvgs = p->vgs - s0[FET_STATE_VGS];
  const double delvgd = p->vgd - s0[FET_STATE_VGD];
  if (circuit->bypass != 0 && !(circuit->mode & INIT_PREDICT) &&
      std::fabs(delvgs) < reltol * std::max(std::fabs(p->vgs), std::fabs(s0[FET_STATE_VGS])) + circuit->vntol &&
      std::fabs(delvgd) < reltol * std::max(std::fabs(p->vgd), std::fabs(s0[FET_STATE_VGD])) + circuit->vntol &&
      std::fabs(cghat - s0[FET_STATE_CG]) <
          reltol * std::max(std::fabs(cghat), std::fabs(s0[FET_STATE_CG])) + circuit->abstol &&
      std::fabs(cdhat - s0[FET_STATE_CD]) <
          reltol * std::max(std::fabs(cdhat), std::fabs(s0[FET_STATE_CD])) + circuit->abstol) {
    p->vgs = s0[FET_STATE_VGS];
    p->vgd = s0[FET_STATE_VGD];
    p->cg = s0[FET_STATE_CG];
    p->cd = s0[FET_STATE_CD];
    p->cgd = s0[FET_STATE_CGD];
    p->gm = s0[FET_STATE_GM];
    p->gds = s0[FET_STATE_GDS];
    p->ggs = s0[FET_STATE_GGS];
    p->ggd = s0[FET_STATE_GGD];
    return true;
  }
  int second = 0;
  p->vgs = DEVlimitJunction(p->vgs, s0[FET_STATE_VGS], vt, vcrit, limited);
  p->vgd = DEVlimitJunction(p->vgd, s0[FET_STATE_VGD], vt, vcrit, &second);
  if (second) *limited = 1;
  p->vgs = DEVlimitGate(p->vgs, s0[FET_STATE_VGS], vto);
  p->vgd = DEVlimitGate(p->vgd, s0[FET_STATE_VGD], vto);
  return false;
}

// Integrates the two gate charges stored in s0 with their capacitances
// capgs, capgd and adds the companion conductances and charging currents to
// the point. On the first transient step the charges also become the
// previous point's, as do their currents after integration.
inline int FETintegrateGateCharges(EngineCircuit* circuit, int stateOffset, double* s0, double* s1, double capgs,
                                   double capgd, FETpoint* p) {
  const bool first = (circuit->mode & INIT_TRAN) && s1 != nullptr;
  if (first) {
    s1[FET_STATE_QGS] = s0[FET_STATE_QGS];
    s1[FET_STATE_QGD] = s0[FET_STATE_QGD];
  }
  double geq = 0.0, ceq = 0.0;
  if (const int rc = NIintegrateState(circuit, &geq, &ceq, capgs, stateOffset + FET_STATE_QGS)) return rc;
  p->ggs += geq;
  p->cg += s0[FET_STATE_CQGS];
  if (const int rc = NIintegrateState(circuit, &geq, &ceq, capgd, stateOffset + FET_STATE_QGD)) return rc;
  p->ggd += geq;
  p->cg += s0[FET_STATE_CQGD];
  p->cd -= s0[FET_STATE_CQGD];
  p->cgd += s0[FET_STATE_CQGD];
  if (first) {
    s1[FET_STATE_CQGS] = s0[FET_STATE_CQGS];
    s1[FET_STATE_CQGD] = s0[FET_STATE_CQGD];
  }
  return OK;
}

// Rounding floor of the charging currents, in units in the last place of the
// gate charges (see FETcountAndStore).
inline constexpr double kFETchargeRoundingUlps = 64.0;

// Counts the instance as not converged when it limited or its currents moved
// from the predicted ones, then stores the point in s0. An instance held off
// during INIT_FIX is left out of the count, so the fixed iterations can end.
//
// In a transient the gate and drain currents hold the charging currents,
// ag0 times differences of the gate charges. A junction of very large
// capacitance (farads) holds a charge near a coulomb that a short step moves
// by only a few units in its last place: the charging currents then carry a
// rounding error of about ag0 times a few ulps of the charges, whatever the
// iterate. The currents are compared within that floor as well, or Newton
// never converges and the step is cut without end. For ordinary junctions
// the floor is far below abstol.
inline void FETcountAndStore(EngineCircuit* circuit, InstanceRecord* here, bool off, int limited, double cghat,
                             double cdhat, const FETpoint& p, double* s0) {
  const double reltol = circuit->reltol;
  const double rounding =
      (circuit->mode & RUN_TRAN)
          ? std::fabs(circuit->ag[0]) * kFETchargeRoundingUlps * std::numeric_limits<double>::epsilon() *
                (std::fabs(s0[FET_STATE_QGS]) + std::fabs(s0[FET_STATE_QGD]))
          : 0.0;
  const double abstol = circuit->abstol + rounding;
  if (!((circuit->mode & INIT_FIX) && off) &&
      (limited == 1 || std::fabs(cghat - p.cg) >= reltol * std::max(std::fabs(cghat), std::fabs(p.cg)) + abstol ||
       std::fabs(cdhat - p.cd) > reltol * std::max(std::fabs(cdhat), std::fabs(p.cd)) + abstol)) {
    ++circuit->nonConvergence;
    circuit->troubleInstance = here;
  }
  s0[FET_STATE_VGS] = p.vgs;
  s0[FET_STATE_VGD] = p.vgd;
  s0[FET_STATE_CG] = p.cg;
  s0[FET_STATE_CD] = p.cd;
  s0[FET_STATE_CGD] = p.cgd;
  s0[FET_STATE_GM] = p.gm;
  s0[FET_STATE_GDS] = p.gds;
  s0[FET_STATE_GGS] = p.ggs;
  s0[FET_STATE_GGD] = p.ggd;
}

// Companion stamps: the gate diodes and the channel as conductances with
// their equivalent currents (type turns them back to terminal orientation),
// the series resistances as gdpr, gspr.
template <class Instance>
void FETstampCompanion(EngineCircuit* circuit, Instance* here, double type, const FETpoint& p, double gdpr,
                       double gspr) {
  const double vds = p.vgs - p.vgd;
  const double ceqgd = type * (p.cgd - p.ggd * p.vgd);
  const double ceqgs = type * ((p.cg - p.cgd) - p.ggs * p.vgs);
  const double cdreq = type * ((p.cd + p.cgd) - p.gds * vds - p.gm * p.vgs);
  circuit->rhs[here->terminals[1]] += -ceqgs - ceqgd;
  circuit->rhs[here->drainPrime] += -cdreq + ceqgd;
  circuit->rhs[here->sourcePrime] += cdreq + ceqgs;
  *here->drainDrainPrime -= gdpr;
  *here->gateDrainPrime -= p.ggd;
  *here->gateSourcePrime -= p.ggs;
  *here->sourceSourcePrime -= gspr;
  *here->drainPrimeDrain -= gdpr;
  *here->drainPrimeGate += p.gm - p.ggd;
  *here->drainPrimeSourcePrime -= p.gds + p.gm;
  *here->sourcePrimeGate -= p.ggs + p.gm;
  *here->sourcePrimeSource -= gspr;
  *here->sourcePrimeDrainPrime -= p.gds;
  *here->drainDrain += gdpr;
  *here->gateGate += p.ggd + p.ggs;
  *here->sourceSource += gspr;
  *here->drainPrimeDrainPrime += gdpr + p.gds + p.ggd;
  *here->sourcePrimeSourcePrime += gspr + p.gds + p.gm + p.ggs;
}
