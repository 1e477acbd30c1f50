// JFET load (gate diodes, drain current with the doping-tail term, gate
// charges, limiting, bypass, its own convergence count and the companion
// stamps), truncation-error step limit and destroy.
#include "devices/general/jfet/jfetdefs.h"

#include "devices/general/fet_load.h"

#include <algorithm>
#include <cmath>

#include "kernel/devsup.h"
#include "kernel/integrate.h"
#include "kernel/stamp.h"

static_assert(JFET_STATE_VGS == FET_STATE_VGS && JFET_STATE_VGD == FET_STATE_VGD && JFET_STATE_CG == FET_STATE_CG &&
              JFET_STATE_CD == FET_STATE_CD && JFET_STATE_CGD == FET_STATE_CGD && JFET_STATE_GM == FET_STATE_GM &&
              JFET_STATE_GDS == FET_STATE_GDS && JFET_STATE_GGS == FET_STATE_GGS && JFET_STATE_GGD == FET_STATE_GGD &&
              JFET_STATE_QGS == FET_STATE_QGS && JFET_STATE_CQGS == FET_STATE_CQGS &&
              JFET_STATE_QGD == FET_STATE_QGD && JFET_STATE_CQGD == FET_STATE_CQGD,
              "the JFET state layout is the shared FET one");

namespace {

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

      FETpoint p;
      // Every path that does not limit counts as not converged, so the
      // Newton iteration never stops on an iterate the device did not see.
      int limited = 1;
      bool bypassed = false;
      const bool fromSolution =
          FETjunctionVoltages(circuit, here, s0, s1, type, off, here->icVgs, here->icVds, &p);

      // The currents the last linearisation predicts at these voltages:
      // the convergence count compares them with the new ones on every path.
      double cghat = 0.0, cdhat = 0.0;
      FETpredictedCurrents(s0, p, &cghat, &cdhat);
      if (fromSolution) {
        bypassed = FETbypassOrLimit(circuit, s0, cghat, cdhat, vt, here->vcrit, model->vto, &p, &limited);
      }

      if (!bypassed) {
        const double vgs = p.vgs;
        const double vgd = p.vgd;
        double cgsDiode = 0.0;
        FETgateDiode(vgs, csat, vt, gmin, &p.ggs, &cgsDiode);
        FETgateDiode(vgd, csat, vt, gmin, &p.ggd, &p.cgd);
        p.cg = cgsDiode + p.cgd;
        double cdrain = 0.0;
        JFETchannel(model, betaArea, vgs, vgd, &cdrain, &p.gm, &p.gds);
        p.cd = cdrain - p.cgd;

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
            if (const int rc = FETintegrateGateCharges(circuit, here->stateOffset, s0, s1, capgs, capgd, &p)) {
              return rc;
            }
          }
        }
        FETcountAndStore(circuit, here, off, limited, cghat, cdhat, p, s0);
      }
      FETstampCompanion(circuit, here, type, p, gdpr, gspr);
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
