// JFET load (gate diodes, drain current with the doping-tail term, gate
// charges, limiting, bypass, its own convergence count and the companion
// stamps), truncation-error step limit and destroy.
#include "devices/general/jfet/jfetdefs.h"

#include <algorithm>
#include <cmath>

#include "kernel/devsup.h"
#include "kernel/integrate.h"
#include "kernel/stamp.h"

namespace {

// Current and conductance of one gate diode at v, gmin across it.
void gateDiode(double v, double csat, double vt, double gmin, double* g, double* c) {
  if (v > -5 * vt) {
    const double ev = std::exp(v / vt);
    *g = csat * ev / vt + gmin;
    *c = csat * (ev - 1) + gmin * v;
  } else {
    *g = -csat / v + gmin;
    *c = *g * v;
  }
}

// Depletion charge and capacitance of one gate junction (zero-bias
// capacitance cz), extrapolated above the depletion limit.
void gateCharge(const JFETmodel* model, const JFETinstance* here, double v, double cz, double* q, double* cap) {
  const double pot = here->tGatePot;
  const double twop = pot + pot;
  const double fcpb = here->corDepCap;
  *q = 0.0;
  *cap = 0.0;
  // A gate potential that is not positive describes no depletion layer:
  // the junction then has no charge (the law would take a negative root).
  if (cz == 0.0 || !(pot > 0.0)) return;
  if (v < fcpb) {
    const double sarg = std::sqrt(1 - v / pot);
    *q = twop * cz * (1 - sarg);
    *cap = cz / sarg;
    return;
  }
  const double czof2 = cz / model->f2;
  *q = cz * here->f1 + czof2 * ((v * v - fcpb * fcpb) / (twop + twop) + model->f3 * (v - fcpb));
  *cap = czof2 * (model->f3 + v / twop);
}

// Drain current, transconductance and output conductance of the channel at
// vgs, vgd (channel orientation), with beta already scaled by the area.
void JFETchannel(const JFETmodel* model, double betaArea, double vgs, double vgd, double* cdrain, double* gm,
                 double* gds) {
  const double vds = vgs - vgd;
  const double b = model->b;
  const double bfac = model->bFac;
  const double lambda = model->lambda;
  *cdrain = 0.0;
  *gm = 0.0;
  *gds = 0.0;
  if (vds >= 0) {
    const double vgst = vgs - model->vto;
    if (vgst <= 0) return;
    const double betap = betaArea * (1 + lambda * vds);
    if (vgst >= vds) {  // linear region
      const double apart = 2 * b + 3 * bfac * (vgst - vds);
      const double cpart = vds * (vds * (bfac * vds - b) + vgst * apart);
      *cdrain = betap * cpart;
      *gm = betap * vds * (apart + 3 * bfac * vgst);
      *gds = betap * (vgst - vds) * apart + betaArea * lambda * cpart;
    } else {  // saturation
      const double bv = vgst * bfac;
      *gm = betap * vgst * (2 * b + 3 * bv);
      const double cpart = vgst * vgst * (b + bv);
      *cdrain = betap * cpart;
      *gds = lambda * betaArea * cpart;
    }
    return;
  }
  // Inverse mode: drain and source exchange roles.
  const double vgdt = vgd - model->vto;
  if (vgdt <= 0) return;
  const double betap = betaArea * (1 - lambda * vds);
  if (vgdt + vds >= 0) {  // linear region
    const double apart = 2 * b + 3 * bfac * (vgdt + vds);
    const double cpart = vds * (-vds * (-bfac * vds - b) + vgdt * apart);
    *cdrain = betap * cpart;
    *gm = betap * vds * (apart + 3 * bfac * vgdt);
    *gds = betap * (vgdt + vds) * apart - betaArea * lambda * cpart - *gm;
  } else {  // saturation
    const double bv = vgdt * bfac;
    *gm = -betap * vgdt * (2 * b + 3 * bv);
    const double cpart = vgdt * vgdt * (b + bv);
    *cdrain = -betap * cpart;
    *gds = lambda * betaArea * cpart - *gm;
  }
}

}  // namespace

int JFETload(ModelRecord* models, EngineCircuit* circuit) {
  const int mode = circuit->mode;
  const double gmin = circuit->gmin;
  for (ModelRecord* mr = models; mr != nullptr; mr = mr->nextModel) {
    auto* model = static_cast<JFETmodel*>(mr);
    const double type = model->type;
    for (InstanceRecord* ir = model->instances; ir != nullptr; ir = ir->nextInstance) {
      auto* here = static_cast<JFETinstance*>(ir);
      double* s0 = circuit->states[0] + here->stateOffset;
      double* s1 = circuit->states[1] != nullptr ? circuit->states[1] + here->stateOffset : nullptr;
      const double area = here->area * here->multiplier;
      const double betaArea = model->beta * area;
      const double gdpr = model->drainConductance * area;
      const double gspr = model->sourceConductance * area;
      const double csat = here->tSatCur * area;
      const double vt = here->temperature * kBoltzmannOverCharge;
      const bool off = (here->flags & JFET_OFF_FLAG) != 0;

      double vgs = 0.0;
      double vgd = 0.0;
      double cg = 0.0, cd = 0.0, cgd = 0.0, gm = 0.0, gds = 0.0, ggs = 0.0, ggd = 0.0;
      // Every path that does not limit counts as not converged, so the
      // Newton iteration never stops on an iterate the device did not see.
      int limited = 1;
      bool bypassed = false;
      bool fromSolution = false;
      if (mode & INIT_SMALLSIG) {
        vgs = s0[JFET_STATE_VGS];
        vgd = s0[JFET_STATE_VGD];
      } else if ((mode & INIT_TRAN) && s1 != nullptr) {
        vgs = s1[JFET_STATE_VGS];
        vgd = s1[JFET_STATE_VGD];
      } else if ((mode & INIT_JUNCTION) && (mode & RUN_TRANOP) && (mode & RUN_UIC)) {
        const double vds = type * here->icVds;
        vgs = type * here->icVgs;
        vgd = vgs - vds;
      } else if ((mode & INIT_JUNCTION) && !off) {
        vgs = -1.0;
        vgd = -1.0;
      } else if ((mode & INIT_JUNCTION) || ((mode & INIT_FIX) && off)) {
        vgs = 0.0;
        vgd = 0.0;
      } else {
        fromSolution = true;
        if ((mode & INIT_PREDICT) && s1 != nullptr && circuit->states[2] != nullptr) {
          for (int k = JFET_STATE_VGS; k <= JFET_STATE_GGD; ++k) s0[k] = s1[k];
          vgs = DEVpredictState(circuit, here->stateOffset + JFET_STATE_VGS);
          vgd = DEVpredictState(circuit, here->stateOffset + JFET_STATE_VGD);
        } else {
          vgs = type * DEVvoltage(circuit, here->terminals[1], here->sourcePrime);
          vgd = type * DEVvoltage(circuit, here->terminals[1], here->drainPrime);
        }
      }

      // The currents the last linearisation predicts at these voltages:
      // the convergence count compares them with the new ones on every path.
      const double delvgs = vgs - s0[JFET_STATE_VGS];
      const double delvgd = vgd - s0[JFET_STATE_VGD];
      const double delvds = delvgs - delvgd;
      const double cghat = s0[JFET_STATE_CG] + s0[JFET_STATE_GGD] * delvgd + s0[JFET_STATE_GGS] * delvgs;
      const double cdhat = s0[JFET_STATE_CD] + s0[JFET_STATE_GM] * delvgs + s0[JFET_STATE_GDS] * delvds -
                           s0[JFET_STATE_GGD] * delvgd;

      if (fromSolution) {
        const double reltol = circuit->reltol;
        if (circuit->bypass != 0 && !(mode & INIT_PREDICT) &&
            std::fabs(delvgs) < reltol * std::max(std::fabs(vgs), std::fabs(s0[JFET_STATE_VGS])) + circuit->vntol &&
            std::fabs(delvgd) < reltol * std::max(std::fabs(vgd), std::fabs(s0[JFET_STATE_VGD])) + circuit->vntol &&
            std::fabs(cghat - s0[JFET_STATE_CG]) <
                reltol * std::max(std::fabs(cghat), std::fabs(s0[JFET_STATE_CG])) + circuit->abstol &&
            std::fabs(cdhat - s0[JFET_STATE_CD]) <
                reltol * std::max(std::fabs(cdhat), std::fabs(s0[JFET_STATE_CD])) + circuit->abstol) {
          vgs = s0[JFET_STATE_VGS];
          vgd = s0[JFET_STATE_VGD];
          cg = s0[JFET_STATE_CG];
          cd = s0[JFET_STATE_CD];
          cgd = s0[JFET_STATE_CGD];
          gm = s0[JFET_STATE_GM];
          gds = s0[JFET_STATE_GDS];
          ggs = s0[JFET_STATE_GGS];
          ggd = s0[JFET_STATE_GGD];
          bypassed = true;
        } else {
          int second = 0;
          vgs = DEVlimitJunction(vgs, s0[JFET_STATE_VGS], vt, here->vcrit, &limited);
          vgd = DEVlimitJunction(vgd, s0[JFET_STATE_VGD], vt, here->vcrit, &second);
          if (second) limited = 1;
          vgs = DEVlimitGate(vgs, s0[JFET_STATE_VGS], model->vto);
          vgd = DEVlimitGate(vgd, s0[JFET_STATE_VGD], model->vto);
        }
      }

      const double vds = vgs - vgd;
      if (!bypassed) {
        double cgsDiode = 0.0;
        gateDiode(vgs, csat, vt, gmin, &ggs, &cgsDiode);
        gateDiode(vgd, csat, vt, gmin, &ggd, &cgd);
        cg = cgsDiode + cgd;
        double cdrain = 0.0;
        JFETchannel(model, betaArea, vgs, vgd, &cdrain, &gm, &gds);
        cd = cdrain - cgd;

        if ((mode & (RUN_TRAN | RUN_AC | INIT_SMALLSIG)) || ((mode & RUN_TRANOP) && (mode & RUN_UIC))) {
          double qgs = 0.0, capgs = 0.0, qgd = 0.0, capgd = 0.0;
          gateCharge(model, here, vgs, here->tCGS * area, &qgs, &capgs);
          gateCharge(model, here, vgd, here->tCGD * area, &qgd, &capgd);
          s0[JFET_STATE_QGS] = qgs;
          s0[JFET_STATE_QGD] = qgd;
          if (!((mode & RUN_TRANOP) && (mode & RUN_UIC))) {
            if (mode & INIT_SMALLSIG) {
              s0[JFET_STATE_QGS] = capgs;
              s0[JFET_STATE_QGD] = capgd;
              continue;  // small-signal values only: no count, no state write, no stamps
            }
            if ((mode & INIT_TRAN) && s1 != nullptr) {
              s1[JFET_STATE_QGS] = s0[JFET_STATE_QGS];
              s1[JFET_STATE_QGD] = s0[JFET_STATE_QGD];
            }
            double geq = 0.0, ceq = 0.0;
            if (const int rc = NIintegrateState(circuit, &geq, &ceq, capgs, here->stateOffset + JFET_STATE_QGS)) {
              return rc;
            }
            ggs += geq;
            cg += s0[JFET_STATE_CQGS];
            if (const int rc = NIintegrateState(circuit, &geq, &ceq, capgd, here->stateOffset + JFET_STATE_QGD)) {
              return rc;
            }
            ggd += geq;
            cg += s0[JFET_STATE_CQGD];
            cd -= s0[JFET_STATE_CQGD];
            cgd += s0[JFET_STATE_CQGD];
            if ((mode & INIT_TRAN) && s1 != nullptr) {
              s1[JFET_STATE_CQGS] = s0[JFET_STATE_CQGS];
              s1[JFET_STATE_CQGD] = s0[JFET_STATE_CQGD];
            }
          }
        }

        // An instance held off during INIT_FIX is left out of the count, as
        // the diode and the bipolar transistor do, so INIT_FIX can end.
        const double reltol = circuit->reltol;
        if (!((mode & INIT_FIX) && off) &&
            (limited == 1 ||
             std::fabs(cghat - cg) >= reltol * std::max(std::fabs(cghat), std::fabs(cg)) + circuit->abstol ||
             std::fabs(cdhat - cd) > reltol * std::max(std::fabs(cdhat), std::fabs(cd)) + circuit->abstol)) {
          ++circuit->nonConvergence;
          circuit->troubleInstance = here;
        }
        s0[JFET_STATE_VGS] = vgs;
        s0[JFET_STATE_VGD] = vgd;
        s0[JFET_STATE_CG] = cg;
        s0[JFET_STATE_CD] = cd;
        s0[JFET_STATE_CGD] = cgd;
        s0[JFET_STATE_GM] = gm;
        s0[JFET_STATE_GDS] = gds;
        s0[JFET_STATE_GGS] = ggs;
        s0[JFET_STATE_GGD] = ggd;
      }

      // Companion stamps: the gate diodes and the channel as conductances
      // with their equivalent currents, the series resistances as gdpr, gspr.
      const double ceqgd = type * (cgd - ggd * vgd);
      const double ceqgs = type * ((cg - cgd) - ggs * vgs);
      const double cdreq = type * ((cd + cgd) - gds * vds - gm * vgs);
      circuit->rhs[here->terminals[1]] += -ceqgs - ceqgd;
      circuit->rhs[here->drainPrime] += -cdreq + ceqgd;
      circuit->rhs[here->sourcePrime] += cdreq + ceqgs;
      *here->drainDrainPrime -= gdpr;
      *here->gateDrainPrime -= ggd;
      *here->gateSourcePrime -= ggs;
      *here->sourceSourcePrime -= gspr;
      *here->drainPrimeDrain -= gdpr;
      *here->drainPrimeGate += gm - ggd;
      *here->drainPrimeSourcePrime -= gds + gm;
      *here->sourcePrimeGate -= ggs + gm;
      *here->sourcePrimeSource -= gspr;
      *here->sourcePrimeDrainPrime -= gds;
      *here->drainDrain += gdpr;
      *here->gateGate += ggd + ggs;
      *here->sourceSource += gspr;
      *here->drainPrimeDrainPrime += gdpr + gds + ggd;
      *here->sourcePrimeSourcePrime += gspr + gds + gm + ggs;
    }
  }
  return OK;
}

int JFETtrunc(ModelRecord* models, EngineCircuit* circuit, double* timeStep) {
  return DEVforEach<JFETinstance>(models, [&](JFETinstance* here) -> int {
    CKTtruncError(here->stateOffset + JFET_STATE_QGS, circuit, timeStep);
    CKTtruncError(here->stateOffset + JFET_STATE_QGD, circuit, timeStep);
    return OK;
  });
}

void JFETdestroy(ModelRecord** models) { DEVdestroyList(models); }
