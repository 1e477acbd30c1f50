// MESFET load (gate diodes, drain current with the doping-tail term and the
// cubic approximation below saturation, smoothed gate charge, limiting,
// bypass, its own convergence count and the companion stamps),
// truncation-error step limit and destroy.
#include "devices/general/mes/mesdefs.h"

#include <algorithm>
#include <cmath>

#include "kernel/devsup.h"
#include "kernel/integrate.h"
#include "kernel/stamp.h"

double MESgateCharge(double vgs, double vgd, double phib, double vcap, double vto, double cgs, double cgd,
                     double* capgs, double* capgd) {
  const double vds = vgs - vgd;
  const double s = std::sqrt(vds * vds + vcap * vcap);
  const double veff1 = 0.5 * (vgs + vgd + s);
  const double veff2 = veff1 - s;
  const double r = std::sqrt((veff1 - vto) * (veff1 - vto) + 0.04000000000000001);
  double vnew = 0.5 * (veff1 + vto + r);
  double ext = 0.0;
  if (vnew >= 0.5) {
    ext = (vnew - 0.5) / std::sqrt(1 - 0.5 / phib);
    vnew = 0.5;
  }
  const double q = std::sqrt(1 - vnew / phib);
  const double par1 = 0.5 * (1 + vds / s);
  const double par2 = par1 - vds / s;
  const double cfact = cgs / q * (1 + (veff1 - vto) / r) / 2;
  *capgs = par1 * cfact + par2 * cgd;
  *capgd = par2 * cfact + par1 * cgd;
  return cgs * (2 * phib * (1 - q) + ext) + cgd * veff2;
}

namespace {

// Current and conductance of one gate diode at v, gmin across it.
void gateDiode(double v, double csat, double gmin, double* g, double* c) {
  const double vt = kMesThermalVoltage;
  if (v > -5 * vt) {
    const double e = std::exp(v / vt);
    *g = csat * e / vt + gmin;
    *c = csat * (e - 1) + gmin * v;
  } else {
    *g = gmin - csat / v;
    *c = *g * v;
  }
}

// Drain current, transconductance and output conductance at vgs, vgd
// (n-channel orientation), beta already scaled by the area.
void channel(const MESmodel* model, double betaArea, double vgs, double vgd, double* cdrain, double* gm,
             double* gds) {
  const double vds = vgs - vgd;
  const double alpha = model->alpha;
  const double lambda = model->lambda;
  *cdrain = 0.0;
  *gm = 0.0;
  *gds = 0.0;
  if (vds >= 0) {
    const double vgst = vgs - model->vto;
    if (vgst <= 0) return;
    const double prod = 1 + lambda * vds;
    const double betap = betaArea * prod;
    const double denom = 1 + model->b * vgst;
    const double invdenom = 1 / denom;
    if (vds < 3 / alpha) {
      const double afact = 1 - alpha * vds / 3;
      const double lfact = 1 - afact * afact * afact;
      *cdrain = betap * vgst * vgst * invdenom * lfact;
      *gm = lfact * betap * vgst * (1 + denom) * invdenom * invdenom;
      *gds = betaArea * vgst * vgst * invdenom * (lambda * lfact + prod * alpha * afact * afact);
    } else {
      *cdrain = betap * vgst * vgst * invdenom;
      *gm = betap * vgst * (1 + denom) * invdenom * invdenom;
      *gds = lambda * betaArea * vgst * vgst * invdenom;
    }
    return;
  }
  // Inverse mode: drain and source exchange roles.
  const double vgst = vgd - model->vto;
  if (vgst <= 0) return;
  const double prod = 1 - lambda * vds;
  const double betap = betaArea * prod;
  const double denom = 1 + model->b * vgst;
  const double invdenom = 1 / denom;
  if (-vds >= 3 / alpha) {
    *cdrain = -betap * vgst * vgst * invdenom;
    *gm = -betap * vgst * (1 + denom) * invdenom * invdenom;
    *gds = lambda * betaArea * vgst * vgst * invdenom - *gm;
  } else {
    const double afact = 1 + alpha * vds / 3;
    const double lfact = 1 - afact * afact * afact;
    *cdrain = -betap * vgst * vgst * invdenom * lfact;
    *gm = -lfact * betap * vgst * (1 + denom) * invdenom * invdenom;
    *gds = betaArea * vgst * vgst * invdenom * (lambda * lfact + prod * alpha * afact * afact) - *gm;
  }
}

}  // namespace

int MESload(ModelRecord* models, EngineCircuit* circuit) {
  const int mode = circuit->mode;
  const double gmin = circuit->gmin;
  const double vt = kMesThermalVoltage;
  for (ModelRecord* mr = models; mr != nullptr; mr = mr->nextModel) {
    auto* model = static_cast<MESmodel*>(mr);
    const double type = model->type;
    for (InstanceRecord* ir = model->instances; ir != nullptr; ir = ir->nextInstance) {
      auto* here = static_cast<MESinstance*>(ir);
      double* s0 = circuit->states[0] + here->stateOffset;
      double* s1 = circuit->states[1] != nullptr ? circuit->states[1] + here->stateOffset : nullptr;
      const double area = here->area * here->m;
      const double betaArea = model->beta * area;
      const double gdpr = model->drainConductance * area;
      const double gspr = model->sourceConductance * area;
      const double csat = model->is * area;
      const bool off = here->off != 0;

      double vgs = 0.0;
      double vgd = 0.0;
      double cg = 0.0, cd = 0.0, cgd = 0.0, gm = 0.0, gds = 0.0, ggs = 0.0, ggd = 0.0;
      // Every path that does not limit counts as not converged, so the
      // Newton iteration never stops on an iterate the device did not see.
      int limited = 1;
      bool bypassed = false;
      bool fromSolution = false;
      if (mode & INIT_SMALLSIG) {
        vgs = s0[MES_STATE_VGS];
        vgd = s0[MES_STATE_VGD];
      } else if ((mode & INIT_TRAN) && s1 != nullptr) {
        vgs = s1[MES_STATE_VGS];
        vgd = s1[MES_STATE_VGD];
      } else if ((mode & INIT_JUNCTION) && (mode & RUN_TRANOP) && (mode & RUN_UIC)) {
        vgs = type * here->icVgs;
        vgd = vgs - type * here->icVds;
      } else if ((mode & INIT_JUNCTION) && !off) {
        vgs = -1.0;
        vgd = -1.0;
      } else if ((mode & INIT_JUNCTION) || ((mode & INIT_FIX) && off)) {
        vgs = 0.0;
        vgd = 0.0;
      } else {
        fromSolution = true;
        if ((mode & INIT_PREDICT) && s1 != nullptr && circuit->states[2] != nullptr) {
          for (int k = MES_STATE_VGS; k <= MES_STATE_GGD; ++k) s0[k] = s1[k];
          vgs = DEVpredictState(circuit, here->stateOffset + MES_STATE_VGS);
          vgd = DEVpredictState(circuit, here->stateOffset + MES_STATE_VGD);
        } else {
          vgs = type * DEVvoltage(circuit, here->terminals[1], here->sourcePrime);
          vgd = type * DEVvoltage(circuit, here->terminals[1], here->drainPrime);
        }
      }

      // The currents the last linearisation predicts at these voltages:
      // the convergence count compares them with the new ones on every path.
      const double delvgs = vgs - s0[MES_STATE_VGS];
      const double delvgd = vgd - s0[MES_STATE_VGD];
      const double cghat = s0[MES_STATE_CG] + s0[MES_STATE_GGD] * delvgd + s0[MES_STATE_GGS] * delvgs;
      const double cdhat = s0[MES_STATE_CD] + s0[MES_STATE_GM] * delvgs + s0[MES_STATE_GDS] * (delvgs - delvgd) -
                           s0[MES_STATE_GGD] * delvgd;

      if (fromSolution) {
        const double reltol = circuit->reltol;
        if (circuit->bypass != 0 && !(mode & INIT_PREDICT) &&
            std::fabs(delvgs) < reltol * std::max(std::fabs(vgs), std::fabs(s0[MES_STATE_VGS])) + circuit->vntol &&
            std::fabs(delvgd) < reltol * std::max(std::fabs(vgd), std::fabs(s0[MES_STATE_VGD])) + circuit->vntol &&
            std::fabs(cghat - s0[MES_STATE_CG]) <
                reltol * std::max(std::fabs(cghat), std::fabs(s0[MES_STATE_CG])) + circuit->abstol &&
            std::fabs(cdhat - s0[MES_STATE_CD]) <
                reltol * std::max(std::fabs(cdhat), std::fabs(s0[MES_STATE_CD])) + circuit->abstol) {
          vgs = s0[MES_STATE_VGS];
          vgd = s0[MES_STATE_VGD];
          cg = s0[MES_STATE_CG];
          cd = s0[MES_STATE_CD];
          cgd = s0[MES_STATE_CGD];
          gm = s0[MES_STATE_GM];
          gds = s0[MES_STATE_GDS];
          ggs = s0[MES_STATE_GGS];
          ggd = s0[MES_STATE_GGD];
          bypassed = true;
        } else {
          int second = 0;
          vgs = DEVlimitJunction(vgs, s0[MES_STATE_VGS], vt, model->vcrit, &limited);
          vgd = DEVlimitJunction(vgd, s0[MES_STATE_VGD], vt, model->vcrit, &second);
          if (second) limited = 1;
          vgs = DEVlimitGate(vgs, s0[MES_STATE_VGS], model->vto);
          vgd = DEVlimitGate(vgd, s0[MES_STATE_VGD], model->vto);
        }
      }

      const double vds = vgs - vgd;
      if (!bypassed) {
        double cgsDiode = 0.0;
        gateDiode(vgs, csat, gmin, &ggs, &cgsDiode);
        gateDiode(vgd, csat, gmin, &ggd, &cgd);
        cg = cgsDiode + cgd;
        double cdrain = 0.0;
        channel(model, betaArea, vgs, vgd, &cdrain, &gm, &gds);
        cd = cdrain - cgd;

        if ((mode & (RUN_TRAN | INIT_SMALLSIG)) || ((mode & RUN_TRANOP) && (mode & RUN_UIC))) {
          const double czgs = model->cgs * area;
          const double czgd = model->cgd * area;
          const double vcap = 1 / model->alpha;
          const double pb = model->pb;
          const double vto = model->vto;
          // The charge is split between the two junctions by the changes of
          // vgs and vgd since the last accepted point.
          const double vgs1 = s1 != nullptr ? s1[MES_STATE_VGS] : vgs;
          const double vgd1 = s1 != nullptr ? s1[MES_STATE_VGD] : vgd;
          double capgs = 0.0, capgd = 0.0, unusedGs = 0.0, unusedGd = 0.0;
          const double qa = MESgateCharge(vgs, vgd, pb, vcap, vto, czgs, czgd, &capgs, &capgd);
          const double qb = MESgateCharge(vgs1, vgd, pb, vcap, vto, czgs, czgd, &unusedGs, &unusedGd);
          const double qc = MESgateCharge(vgs, vgd1, pb, vcap, vto, czgs, czgd, &unusedGs, &unusedGd);
          const double qd = MESgateCharge(vgs1, vgd1, pb, vcap, vto, czgs, czgd, &unusedGs, &unusedGd);
          if ((mode & INIT_TRAN) && s1 != nullptr) {
            s1[MES_STATE_QGS] = qa;
            s1[MES_STATE_QGD] = qa;
          }
          const double q1gs = s1 != nullptr ? s1[MES_STATE_QGS] : 0.0;
          const double q1gd = s1 != nullptr ? s1[MES_STATE_QGD] : 0.0;
          s0[MES_STATE_QGS] = q1gs + 0.5 * (qa - qb + qc - qd);
          s0[MES_STATE_QGD] = q1gd + 0.5 * (qa - qc + qb - qd);
          if (!((mode & RUN_TRANOP) && (mode & RUN_UIC))) {
            if (mode & INIT_SMALLSIG) {
              s0[MES_STATE_QGS] = capgs;
              s0[MES_STATE_QGD] = capgd;
              continue;  // small-signal values only: no count, no state write, no stamps
            }
            if ((mode & INIT_TRAN) && s1 != nullptr) {
              s1[MES_STATE_QGS] = s0[MES_STATE_QGS];
              s1[MES_STATE_QGD] = s0[MES_STATE_QGD];
            }
            double geq = 0.0, ceq = 0.0;
            if (const int rc = NIintegrateState(circuit, &geq, &ceq, capgs, here->stateOffset + MES_STATE_QGS)) {
              return rc;
            }
            ggs += geq;
            cg += s0[MES_STATE_CQGS];
            if (const int rc = NIintegrateState(circuit, &geq, &ceq, capgd, here->stateOffset + MES_STATE_QGD)) {
              return rc;
            }
            ggd += geq;
            cg += s0[MES_STATE_CQGD];
            cd -= s0[MES_STATE_CQGD];
            cgd += s0[MES_STATE_CQGD];
            if ((mode & INIT_TRAN) && s1 != nullptr) {
              s1[MES_STATE_CQGS] = s0[MES_STATE_CQGS];
              s1[MES_STATE_CQGD] = s0[MES_STATE_CQGD];
            }
          }
        }

        // An instance held off during INIT_FIX is left out of the count, so
        // the fixed iterations can end.
        const double reltol = circuit->reltol;
        if (!((mode & INIT_FIX) && off) &&
            (limited == 1 ||
             std::fabs(cghat - cg) >= reltol * std::max(std::fabs(cg), std::fabs(cghat)) + circuit->abstol ||
             std::fabs(cdhat - cd) > reltol * std::max(std::fabs(cd), std::fabs(cdhat)) + circuit->abstol)) {
          ++circuit->nonConvergence;
          circuit->troubleInstance = here;
        }
        s0[MES_STATE_VGS] = vgs;
        s0[MES_STATE_VGD] = vgd;
        s0[MES_STATE_CG] = cg;
        s0[MES_STATE_CD] = cd;
        s0[MES_STATE_CGD] = cgd;
        s0[MES_STATE_GM] = gm;
        s0[MES_STATE_GDS] = gds;
        s0[MES_STATE_GGS] = ggs;
        s0[MES_STATE_GGD] = ggd;
      }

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
      *here->drainPrimeSourcePrime += -gds - gm;
      *here->sourcePrimeGate += -ggs - gm;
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

int MEStrunc(ModelRecord* models, EngineCircuit* circuit, double* timeStep) {
  return DEVforEach<MESinstance>(models, [&](MESinstance* here) -> int {
    CKTtruncError(here->stateOffset + MES_STATE_QGS, circuit, timeStep);
    CKTtruncError(here->stateOffset + MES_STATE_QGD, circuit, timeStep);
    return OK;
  });
}

void MESdestroy(ModelRecord** models) { DEVdestroyList(models); }
