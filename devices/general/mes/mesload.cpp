// MESFET load (gate diodes, drain current with the doping-tail term and the
// cubic approximation below saturation, smoothed gate charge, limiting,
// bypass, its own convergence count and the companion stamps),
// truncation-error step limit and destroy.
#include "devices/general/mes/mesdefs.h"

#include "devices/general/fet_load.h"

#include <algorithm>
#include <cmath>

#include "kernel/devsup.h"
#include "kernel/integrate.h"
#include "kernel/stamp.h"

// Evaluates the MESFET at its junction voltages and stamps the linearised result. For each
// instance MESload obtains vgs and vgd, predicts the currents, then bypasses or limits; without a
// bypass it recomputes the gate diodes, the channel current and, in modes that need them, the gate
// charges. MESgateCharge gives one joint gate charge, which MESload splits between two state
// entries by its change since the last accepted point. MEStrunc later limits the time step from
// those same two entries.
double MESgateCharge(double vgs, double vgd, double phib, double vcap, double vto, double cgs, double cgd,
                     double* capgs, double* capgd) {
  const double vds = vgs - vgd;
  // Smooths the switch between junctions: veff1 is a rounded maximum of vgs and vgd, veff2 a
  // rounded minimum. With vgs = 0, vgd = -0.3 and vcap = 0.4, s is 0.5, veff1 0.1 and veff2 -0.4.
  const double s = std::sqrt(vds * vds + vcap * vcap);
  const double veff1 = 0.5 * (vgs + vgd + s);
  const double veff2 = veff1 - s;
  const double r = std::sqrt((veff1 - vto) * (veff1 - vto) + 0.04000000000000001);
  double vnew = 0.5 * (veff1 + vto + r);
  double ext = 0.0;
  // Above 0.5 V the charge continues as a straight line with the slope reached there, which avoids
  // the singularity at vnew = phib. This branch needs phib above 0.5.
  if (vnew >= 0.5) {
    ext = (vnew - 0.5) / std::sqrt(1 - 0.5 / phib);
    vnew = 0.5;
  }
  const double q = std::sqrt(1 - vnew / phib);
  // par1 and par2 are the derivatives of veff1 by vgs and vgd and add up to 1; for veff2 they
  // swap. With vds = 0.3 and s = 0.5 they are 0.8 and 0.2.
  const double par1 = 0.5 * (1 + vds / s);
  const double par2 = par1 - vds / s;
  const double cfact = cgs / q * (1 + (veff1 - vto) / r) / 2;
  *capgs = par1 * cfact + par2 * cgd;
  *capgd = par2 * cfact + par1 * cgd;
  return cgs * (2 * phib * (1 - q) + ext) + cgd * veff2;
}

// The helpers from fet_load.h work on the same state vector through the FET_STATE ids, so a
// differing order would mix up entries without any other error.
static_assert(MES_STATE_VGS == FET_STATE_VGS && MES_STATE_VGD == FET_STATE_VGD && MES_STATE_CG == FET_STATE_CG &&
              MES_STATE_CD == FET_STATE_CD && MES_STATE_CGD == FET_STATE_CGD && MES_STATE_GM == FET_STATE_GM &&
              MES_STATE_GDS == FET_STATE_GDS && MES_STATE_GGS == FET_STATE_GGS && MES_STATE_GGD == FET_STATE_GGD &&
              MES_STATE_QGS == FET_STATE_QGS && MES_STATE_CQGS == FET_STATE_CQGS &&
              MES_STATE_QGD == FET_STATE_QGD && MES_STATE_CQGD == FET_STATE_CQGD,
              "the MESFET state layout is the shared FET one");

namespace {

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
    // The cubic meets saturation at vds = 3 / alpha with equal current and slope. For alpha = 2
    // that is 1.5 V; at 0.75 V afact is 0.5 and lfact 0.875.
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
  // The current is negative here, and so is gm. Since vgd = vgs - vds, a change of vds at fixed
  // vgs also moves vgst, which is why gds includes -gm.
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
      // Without a previous state vector the present voltages stand in for the old ones, so all
      // charge changes below come out as zero.
      double* s1 = circuit->states[1] != nullptr ? circuit->states[1] + here->stateOffset : nullptr;
      const double area = here->area * here->m;
      const double betaArea = model->beta * area;
      const double gdpr = model->drainConductance * area;
      const double gspr = model->sourceConductance * area;
      const double csat = model->is * area;
      const bool off = here->off != 0;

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
      // Must precede FETcountAndStore, which replaces the stored values this prediction starts
      // from.
      FETpredictedCurrents(s0, p, &cghat, &cdhat);
      if (fromSolution) {
        bypassed = FETbypassOrLimit(circuit, s0, cghat, cdhat, vt, model->vcrit, model->vto, &p, &limited);
      }

      if (!bypassed) {
        const double vgs = p.vgs;
        const double vgd = p.vgd;
        double cgsDiode = 0.0;
        FETgateDiode(vgs, csat, vt, gmin, &p.ggs, &cgsDiode);
        FETgateDiode(vgd, csat, vt, gmin, &p.ggd, &p.cgd);
        p.cg = cgsDiode + p.cgd;
        double cdrain = 0.0;
        channel(model, betaArea, vgs, vgd, &cdrain, &p.gm, &p.gds);
        // The gate-drain diode current leaves through the drain, so it is subtracted from the
        // channel current.
        p.cd = cdrain - p.cgd;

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
          // The four corners of new and old vgs and vgd. Each junction gets the mean of its two
          // possible changes: with qa = 10, qb = 7, qc = 8, qd = 6, gate-source gains 2.5 and
          // gate-drain 1.5, together qa - qd = 4.
          const double qa = MESgateCharge(vgs, vgd, pb, vcap, vto, czgs, czgd, &capgs, &capgd);
          const double qb = MESgateCharge(vgs1, vgd, pb, vcap, vto, czgs, czgd, &unusedGs, &unusedGd);
          const double qc = MESgateCharge(vgs, vgd1, pb, vcap, vto, czgs, czgd, &unusedGs, &unusedGd);
          const double qd = MESgateCharge(vgs1, vgd1, pb, vcap, vto, czgs, czgd, &unusedGs, &unusedGd);
          // Both entries start from the same total qa; only the changes added below tell them
          // apart.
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
              // Capacitances replace the charges here because MESacLoad and MESpzLoad multiply
              // these entries by omega or s.
              s0[MES_STATE_QGS] = capgs;
              s0[MES_STATE_QGD] = capgd;
              continue;  // small-signal values only: no count, no state write, no stamps
            }
            if (const int rc = FETintegrateGateCharges(circuit, here->stateOffset, s0, s1, capgs, capgd, &p)) {
              return rc;
            }
          }
        }
        FETcountAndStore(circuit, here, off, limited, cghat, cdhat, p, s0);
      }
      // Runs after a bypass too: the device must still contribute its stamps, taken from p.
      FETstampCompanion(circuit, here, type, p, gdpr, gspr);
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
