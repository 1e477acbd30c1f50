// BSIM3 convergence test, initial conditions and truncation limit.
#include <algorithm>
#include <cmath>

#include "devices/bsim3/b3defs.h"
#include "kernel/circuit.h"
#include "kernel/integrate.h"
#include "kernel/stamp.h"

// Extrapolates to first order: cd and cb are rebuilt from the currents stored in the instance,
// then each bias change times its stored conductance is added to give cdhat and cbhat. It reads
// nothing but stored values, so a load must have filled the instance first.
BSIM3prediction BSIM3predictCurrents(const BSIM3instance* h, double delvbs, double delvbd, double delvgs,
                                     double delvds, double delvgd) {
  BSIM3prediction p;
  p.cd = h->cd - h->ibd;
  p.cb = h->ibs + h->ibd - h->isub;
  if (h->mode >= 0) {
    p.cd += h->isub;
    p.cdhat = p.cd - h->gbd * delvbd + (h->gmbs + h->gbbs) * delvbs + (h->gm + h->gbgs) * delvgs +
              (h->gds + h->gbds) * delvds;
    p.cbhat = p.cb + h->gbd * delvbd + (h->gbs - h->gbbs) * delvbs - h->gbgs * delvgs - h->gbds * delvds;
  } else {
    p.cdhat = p.cd + (h->gmbs - h->gbd) * delvbd + h->gm * delvgd - h->gds * delvds;
    // In reverse the substrate current was evaluated with drain and source exchanged, so its gate
    // and body partials go with delvgd and delvbd, and its drain term changes sign because the
    // oriented Vds is -vds.
    p.cbhat = p.cb + h->gbs * delvbs + (h->gbd - h->gbbs) * delvbd - h->gbgs * delvgd + h->gbds * delvds;
  }
  return p;
}

// Failure is reported through nonConvergence and troubleInstance, while the return value stays OK.
// The walk ends at the first failing device, so one call adds at most 1 to the count.
int BSIM3convTest(ModelRecord* models, EngineCircuit* ckt) {
  for (ModelRecord* mr = models; mr != nullptr; mr = mr->nextModel) {
    const auto* model = static_cast<const BSIM3model*>(mr);
    const double type = model->type;
    for (InstanceRecord* ir = model->instances; ir != nullptr; ir = ir->nextInstance) {
      const auto* h = static_cast<const BSIM3instance*>(ir);
      const double* v = ckt->solution;
      const double* s0 = ckt->states[0] + h->stateOffset;
      const double vbs = type * (v[h->terminals[3]] - v[h->sNodePrime]);
      const double vgs = type * (v[h->terminals[1]] - v[h->sNodePrime]);
      const double vds = type * (v[h->dNodePrime] - v[h->sNodePrime]);
      const double vbd = vbs - vds, vgd = vgs - vds;
      const double delvbs = vbs - s0[B3vbs], delvbd = vbd - s0[B3vbd], delvgs = vgs - s0[B3vgs];
      // No slot holds vgd, so its old value is rebuilt as stored vgs minus stored vds.
      const double delvds = vds - s0[B3vds], delvgd = vgd - (s0[B3vgs] - s0[B3vds]);
      const BSIM3prediction p = BSIM3predictCurrents(h, delvbs, delvbd, delvgs, delvds, delvgd);
      if (h->off && (ckt->mode & INIT_FIX)) continue;
      // With reltol = 1e-3, abstol = 1e-12, cd = 1e-3 and cdhat = 1.0005e-3, tol is about 1.0e-6
      // and the difference of 5e-7 passes.
      double tol = ckt->reltol * std::max(std::fabs(p.cdhat), std::fabs(p.cd)) + ckt->abstol;
      if (std::fabs(p.cdhat - p.cd) >= tol) {
        ckt->nonConvergence++;
        ckt->troubleInstance = const_cast<BSIM3instance*>(h);
        return OK;
      }
      tol = ckt->reltol * std::max(std::fabs(p.cbhat), std::fabs(p.cb)) + ckt->abstol;
      if (std::fabs(p.cbhat - p.cb) > tol) {
        ckt->nonConvergence++;
        ckt->troubleInstance = const_cast<BSIM3instance*>(h);
        return OK;
      }
    }
  }
  return OK;
}

int BSIM3getic(ModelRecord* models, EngineCircuit* ckt) {
  for (ModelRecord* mr = models; mr != nullptr; mr = mr->nextModel) {
    for (InstanceRecord* ir = mr->instances; ir != nullptr; ir = ir->nextInstance) {
      auto* h = static_cast<BSIM3instance*>(ir);
      const double* r = ckt->rhs;
      const int D = h->terminals[0], G = h->terminals[1], S = h->terminals[2], B = h->terminals[3];
      // Missing values come from node voltages relative to the external source. The Given flags
      // stay unset, so another call refreshes these values, while user-given ones are kept.
      if (!h->icVBSGiven) h->icVBS = r[B] - r[S];
      if (!h->icVDSGiven) h->icVDS = r[D] - r[S];
      if (!h->icVGSGiven) h->icVGS = r[G] - r[S];
    }
  }
  return OK;
}

// The time-step limit of the bulk, gate and drain charges (the
// non-quasi-static charges take no part).
int BSIM3trunc(ModelRecord* models, EngineCircuit* ckt, double* timeStep) {
  for (ModelRecord* mr = models; mr != nullptr; mr = mr->nextModel) {
    for (InstanceRecord* ir = mr->instances; ir != nullptr; ir = ir->nextInstance) {
      for (const int slot : {B3qb, B3qg, B3qd}) CKTtruncError(ir->stateOffset + slot, ckt, timeStep);
    }
  }
  return OK;
}
