// BSIM3 load: bias selection, bypass, limiting, the junction diodes, the
// channel and substrate currents, the junction charges, and the stamps of the
// currents (every term times the instance multiplier m). The charge model and
// its integration are not part of this routine yet: the charge coefficients
// of the stamps are zero, and a transient or small-signal analysis is refused
// at its first load.
#include <algorithm>
#include <cmath>

#include "devices/bsim3/b3defs.h"
#include "devices/bsim3/b3eval.h"
#include "devices/bsim_shared/guard.h"
#include "kernel/circuit.h"
#include "kernel/devsup.h"
#include "kernel/stamp.h"

namespace {

constexpr double kLimitVt = 0.02586418638455146;

struct Junction {
  double i, g;
};

// One source/drain diode at voltage v.
Junction diode(double is, double v, double nvtm, double ijth, double vjm, double IsEvjm, double gmin) {
  if (is <= 0.0) return {gmin * v, gmin};
  if (ijth == 0.0 || v < vjm) {
    const double e = std::exp(v / nvtm);
    return {is * (e - 1.0) + gmin * v, is * e / nvtm + gmin};
  }
  const double T0 = IsEvjm / nvtm;
  return {IsEvjm - is + T0 * (v - vjm) + gmin * v, T0 + gmin};
}

// A junction's charge and capacitance (three components: bottom, sidewall,
// gate-side sidewall).
void junctionCharge(const BSIM3model* m, double v, double cz, double czsw, double czswg, double* q, double* cap) {
  if (v == 0.0) {
    *q = 0.0;
    *cap = cz + czsw + czswg;
  } else if (v < 0.0) {
    *q = 0.0;
    *cap = 0.0;
    const double C[3] = {cz, czsw, czswg};
    const double Phi[3] = {m->PhiB, m->PhiBSW, m->PhiBSWG};
    const double M[3] = {m->mj, m->mjsw, m->mjswg};
    for (int k = 0; k < 3; ++k) {
      if (C[k] <= 0.0) continue;
      const double arg = 1.0 - v / Phi[k];
      const double sarg = M[k] == 0.5 ? 1.0 / std::sqrt(arg) : std::exp(-M[k] * std::log(arg));
      *q += Phi[k] * C[k] * (1.0 - arg * sarg) / (1.0 - M[k]);
      *cap += C[k] * sarg;
    }
  } else {
    const double T0 = cz + czsw + czswg;
    const double T1 = v * (cz * m->mj / m->PhiB + czsw * m->mjsw / m->PhiBSW + czswg * m->mjswg / m->PhiBSWG);
    *q = v * (T0 + 0.5 * T1);
    *cap = T0 + T1;
  }
}

void junctionCharges(const BSIM3model* m, BSIM3instance* h, double vbs, double vbd, double* s0) {
  const double weff = h->pParam->weff;
  const auto sidewalls = [m, weff](double perim, double* sw, double* swg) {
    if (perim < weff) {
      *swg = m->unitLengthGateSidewallJctCap * perim;
      *sw = 0.0;
    } else {
      *sw = m->unitLengthSidewallJctCap * (perim - weff);
      *swg = m->unitLengthGateSidewallJctCap * weff;
    }
  };
  double czbdsw, czbdswg, czbssw, czbsswg;
  sidewalls(h->pd, &czbdsw, &czbdswg);
  sidewalls(h->ps, &czbssw, &czbsswg);
  junctionCharge(m, vbs, m->unitAreaJctCap * h->as, czbssw, czbsswg, &s0[B3qbs], &h->capbs);
  junctionCharge(m, vbd, m->unitAreaJctCap * h->ad, czbdsw, czbdswg, &s0[B3qbd], &h->capbd);
}

// The stamps of the currents (the charge coefficients are zero here).
void stamp(EngineCircuit* ckt, const BSIM3model* model, BSIM3instance* h, double Ids, double vbs, double vbd,
           double vgs, double vds, double vgd, double qdef) {
  const double type = model->type;
  double Gm, Gmbs, FwdSum, RevSum, cdreq, ceqbd, ceqbs;
  double gbbdp, gbbsp, gbdpg, gbdpdp, gbdpb, gbdpsp, gbspg, gbspdp, gbspb, gbspsp;
  if (h->mode >= 0) {
    Gm = h->gm;
    Gmbs = h->gmbs;
    FwdSum = Gm + Gmbs;
    RevSum = 0.0;
    cdreq = type * (Ids - h->gds * vds - Gm * vgs - Gmbs * vbs);
    ceqbd = -type * (h->isub - h->gbds * vds - h->gbgs * vgs - h->gbbs * vbs);
    ceqbs = 0.0;
    gbbdp = -h->gbds;
    gbbsp = h->gbds + h->gbgs + h->gbbs;
    gbdpg = h->gbgs;
    gbdpdp = h->gbds;
    gbdpb = h->gbbs;
    gbdpsp = -(gbdpg + gbdpdp + gbdpb);
    gbspg = gbspdp = gbspb = gbspsp = 0.0;
  } else {
    Gm = -h->gm;
    Gmbs = -h->gmbs;
    FwdSum = 0.0;
    RevSum = -(Gm + Gmbs);
    cdreq = -type * (Ids + h->gds * vds + Gm * vgd + Gmbs * vbd);
    ceqbs = -type * (h->isub + h->gbds * vds - h->gbgs * vgd - h->gbbs * vbd);
    ceqbd = 0.0;
    gbbsp = -h->gbds;
    gbbdp = h->gbds + h->gbgs + h->gbbs;
    gbdpg = gbdpdp = gbdpb = gbdpsp = 0.0;
    gbspg = h->gbgs;
    gbspsp = h->gbds;
    gbspb = h->gbbs;
    gbspdp = -(gbspg + gbspsp + gbspb);
  }
  if (type > 0) {
    ceqbs += h->ibs - h->gbs * vbs;
    ceqbd += h->ibd - h->gbd * vbd;
  } else {
    ceqbs -= h->ibs - h->gbs * vbs;
    ceqbd -= h->ibd - h->gbd * vbd;
  }

  // Charge-node terms: relaxation only, no charge coefficients.
  const double dxpart = h->mode > 0 ? 0.4 : 0.6, sxpart = 1.0 - dxpart;
  h->gtau = h->nqsmod != 0 ? 16.0 * h->pParam->u0temp * model->vtm / h->pParam->leffCV / h->pParam->leffCV * 1e-9
                           : 0.0;
  const double T1 = qdef * h->gtau;
  (void)T1;  // multiplies the partition derivatives, all zero here

  const double m = h->m;
  double* rhs = ckt->rhs;
  const int G = h->terminals[1], B = h->terminals[3], DP = h->dNodePrime, SP = h->sNodePrime;
  rhs[B] -= m * (ceqbs + ceqbd);
  rhs[DP] += m * (ceqbd - cdreq);
  rhs[SP] += m * (cdreq + ceqbs);
  (void)G;

  const double gdpr = h->drainConductance, gspr = h->sourceConductance;
  *h->DdPtr += m * gdpr;
  *h->SsPtr += m * gspr;
  *h->BbPtr += m * (h->gbd + h->gbs - h->gbbs);
  *h->DPdpPtr += m * (gdpr + h->gds + h->gbd + RevSum + gbdpdp);
  *h->SPspPtr += m * (gspr + h->gds + h->gbs + FwdSum + gbspsp);
  *h->DdpPtr -= m * gdpr;
  *h->SspPtr -= m * gspr;
  *h->BgPtr -= m * h->gbgs;
  *h->BdpPtr += m * (-h->gbd + gbbdp);
  *h->BspPtr += m * (-h->gbs + gbbsp);
  *h->DPdPtr -= m * gdpr;
  *h->DPgPtr += m * (Gm + gbdpg);
  *h->DPbPtr -= m * (h->gbd - Gmbs - gbdpb);
  *h->DPspPtr -= m * (h->gds + FwdSum - gbdpsp);
  *h->SPgPtr += m * (-Gm + gbspg);
  *h->SPsPtr -= m * gspr;
  *h->SPbPtr -= m * (h->gbs + Gmbs - gbspb);
  *h->SPdpPtr -= m * (h->gds + RevSum - gbspdp);
  if (h->nqsmod != 0) {
    *h->QqPtr += m * h->gtau;
    *h->DPqPtr += m * dxpart * h->gtau;
    *h->SPqPtr += m * sxpart * h->gtau;
    *h->GqPtr -= m * h->gtau;
  }
}

}  // namespace

int BSIM3load(ModelRecord* models, EngineCircuit* ckt) {
  if (models == nullptr) return OK;
  if (const int rc = BSIMrefuseChargeAnalyses(ckt, models, DEVices[models->deviceIndex]->name)) return rc;
  const int cmode = ckt->mode;
  const bool chargesNeeded =
      (cmode & (RUN_TRAN | RUN_AC | INIT_SMALLSIG)) || ((cmode & RUN_TRANOP) && (cmode & RUN_UIC));
  for (ModelRecord* mr = models; mr != nullptr; mr = mr->nextModel) {
    auto* model = static_cast<BSIM3model*>(mr);
    const double type = model->type;
    for (InstanceRecord* ir = model->instances; ir != nullptr; ir = ir->nextInstance) {
      auto* h = static_cast<BSIM3instance*>(ir);
      const BSIM3sizeDependParam* p = h->pParam;
      if (p == nullptr) continue;  // no valid set: the temperature pass failed
      double* s0 = ckt->states[0] + h->stateOffset;
      int changed = 1;
      double vbs, vgs, vds, qdef;
      bool fromSolution = false;

      // Bias selection.
      if (cmode & INIT_SMALLSIG) {
        vbs = s0[B3vbs], vgs = s0[B3vgs], vds = s0[B3vds], qdef = s0[B3qdef];
      } else if (cmode & INIT_TRAN) {
        const double* s1 = ckt->states[1] + h->stateOffset;
        vbs = s1[B3vbs], vgs = s1[B3vgs], vds = s1[B3vds], qdef = s1[B3qdef];
      } else if ((cmode & INIT_JUNCTION) && !h->off) {
        vds = type * h->icVDS, vgs = type * h->icVGS, vbs = type * h->icVBS, qdef = 0.0;
        if (vds == 0.0 && vgs == 0.0 && vbs == 0.0 &&
            ((cmode & (RUN_TRAN | RUN_AC | RUN_DCOP | RUN_DCSWEEP)) || !(cmode & RUN_UIC))) {
          vbs = 0.0;
          vgs = type * p->vth0 + 0.1;
          vds = 0.1;
        }
      } else if ((cmode & (INIT_JUNCTION | INIT_FIX)) && h->off) {
        vbs = vgs = vds = qdef = 0.0;
      } else {
        fromSolution = true;
        if (cmode & INIT_PREDICT) {
          const double* s1 = ckt->states[1] + h->stateOffset;
          const double* s2 = ckt->states[2] + h->stateOffset;
          // No previous step (a DC sweep's first points): no extrapolation.
          const double xfact = ckt->stepHistory[1] != 0.0 ? ckt->step / ckt->stepHistory[1] : 0.0;
          const auto predict = [&](int slot) {
            s0[slot] = s1[slot];
            return (1.0 + xfact) * s1[slot] - xfact * s2[slot];
          };
          vbs = predict(B3vbs);
          vgs = predict(B3vgs);
          vds = predict(B3vds);
          qdef = predict(B3qdef);
          s0[B3vbd] = s0[B3vbs] - s0[B3vds];
        } else {
          const double* v = ckt->solution;
          vbs = type * (v[h->terminals[3]] - v[h->sNodePrime]);
          vgs = type * (v[h->terminals[1]] - v[h->sNodePrime]);
          vds = type * (v[h->dNodePrime] - v[h->sNodePrime]);
          qdef = type * v[h->qNode];
        }
      }

      double vbd, vgd, vgb;
      bool bypassed = false;
      if (fromSolution) {
        vbd = vbs - vds;
        vgd = vgs - vds;
        const double vgdo = s0[B3vgs] - s0[B3vds];
        const double delvbs = vbs - s0[B3vbs], delvbd = vbd - s0[B3vbd], delvgs = vgs - s0[B3vgs];
        const double delvds = vds - s0[B3vds], delvgd = vgd - vgdo;
        if (!(cmode & INIT_PREDICT) && ckt->bypass) {
          double Idtot, cdhat, cbhat;
          const double Ibtot = h->ibs + h->ibd - h->isub;
          if (h->mode >= 0) {
            Idtot = h->cd + h->isub - h->ibd;
            cdhat = Idtot - h->gbd * delvbd + (h->gmbs + h->gbbs) * delvbs + (h->gm + h->gbgs) * delvgs +
                    (h->gds + h->gbds) * delvds;
            cbhat = Ibtot + h->gbd * delvbd + (h->gbs - h->gbbs) * delvbs - h->gbgs * delvgs - h->gbds * delvds;
          } else {
            Idtot = h->cd - h->ibd;
            cdhat = Idtot - (h->gbd - h->gmbs) * delvbd + h->gm * delvgd - h->gds * delvds;
            cbhat = Ibtot + h->gbs * delvbs + (h->gbd - h->gbbs) * delvbd - h->gbgs * delvgd + h->gbds * delvds;
          }
          const double rt = ckt->reltol, vn = ckt->vntol, at = ckt->abstol;
          const auto close = [rt, vn](double d, double a, double b) {
            return std::fabs(d) < rt * std::max(std::fabs(a), std::fabs(b)) + vn;
          };
          if (close(delvbs, vbs, s0[B3vbs]) && close(delvbd, vbd, s0[B3vbd]) && close(delvgs, vgs, s0[B3vgs]) &&
              close(delvds, vds, s0[B3vds]) &&
              std::fabs(cdhat - Idtot) < rt * std::max(std::fabs(cdhat), std::fabs(Idtot)) + at &&
              std::fabs(cbhat - Ibtot) < rt * (std::max(std::fabs(cbhat), std::fabs(Ibtot)) + at)) {
            bypassed = true;
          }
        }
        if (bypassed) {
          vbs = s0[B3vbs], vbd = s0[B3vbd], vgs = s0[B3vgs], vds = s0[B3vds], qdef = s0[B3qdef];
          vgd = vgs - vds;
          // Without a charge model the bypass of a transient or small-signal
          // pass goes the same way as that of a DC pass.
          stamp(ckt, model, h, h->cd, vbs, vbd, vgs, vds, vgd, qdef);
          continue;
        }
        // Limiting.
        const double von = h->vth;
        if (s0[B3vds] >= 0.0) {
          vgs = DEVlimitGate(vgs, s0[B3vgs], von);
          vds = vgs - vgd;
          vds = DEVlimitVds(vds, s0[B3vds]);
          vgd = vgs - vds;
        } else {
          vgd = DEVlimitGate(vgd, vgdo, von);
          vds = vgs - vgd;
          vds = -DEVlimitVds(-vds, -s0[B3vds]);
          vgs = vgd + vds;
        }
        if (vds >= 0.0) {
          vbs = DEVlimitJunction(vbs, s0[B3vbs], kLimitVt, model->vcrit, &changed);
        } else {
          vbd = DEVlimitJunction(vbd, s0[B3vbd], kLimitVt, model->vcrit, &changed);
          vbs = vbd + vds;
        }
      }
      vbd = vbs - vds;
      vgd = vgs - vds;
      vgb = vgs - vbs;
      (void)vgb;

      // Junction currents.
      const double nvtm = model->vtm * model->nj;
      const double isS = h->as > 0.0 || h->ps > 0.0
                             ? h->as * model->jctTempSatCurDensity + h->ps * model->jctSidewallTempSatCurDensity
                             : 1.0e-14;
      const double isD = h->ad > 0.0 || h->pd > 0.0
                             ? h->ad * model->jctTempSatCurDensity + h->pd * model->jctSidewallTempSatCurDensity
                             : 1.0e-14;
      const Junction js = diode(isS, vbs, nvtm, model->ijth, h->vjsm, h->IsEvjsm, ckt->gmin);
      const Junction jd = diode(isD, vbd, nvtm, model->ijth, h->vjdm, h->IsEvjdm, ckt->gmin);
      h->ibs = js.i, h->gbs = js.g, h->ibd = jd.i, h->gbd = jd.g;

      // Operating mode and channel.
      double Vds, Vgs, Vbs;
      if (vds >= 0.0) {
        h->mode = 1, Vds = vds, Vgs = vgs, Vbs = vbs;
      } else {
        h->mode = -1, Vds = -vds, Vgs = vgd, Vbs = vbd;
      }
      BSIM3channel c{};
      BSIM3evalChannel(model, p, Vds, Vgs, Vbs, ckt->temperature, &c);
      h->vth = c.Vth, h->thetavth = c.thetavth, h->ueff = c.ueff, h->vdsat = c.Vdsat, h->rds = c.Rds;
      h->Vgsteff = c.Vgsteff, h->Vdseff = c.Vdseff, h->Abulk = c.Abulk, h->AbovVgst2Vtm = c.AbovVgst2Vtm;
      h->gm = c.gm, h->gds = c.gds, h->gmbs = c.gmbs;
      h->isub = c.isub, h->gbgs = c.gbgs, h->gbds = c.gbds, h->gbbs = c.gbbs;

      // Intrinsic charges: none yet.
      h->qgate = h->qbulk = h->qdrn = 0.0;
      h->cggb = h->cgsb = h->cgdb = h->cdgb = h->cdsb = h->cddb = h->cbgb = h->cbsb = h->cbdb = 0.0;
      h->cqdb = h->cqsb = h->cqgb = h->cqbb = h->gtau = 0.0;
      h->cd = c.Ids;
      if (chargesNeeded) junctionCharges(model, h, vbs, vbd, s0);

      // Convergence flag and state stores.
      if ((!h->off || !(cmode & INIT_FIX)) && changed == 1) ckt->nonConvergence++;
      s0[B3vbs] = vbs;
      s0[B3vbd] = vbd;
      s0[B3vgs] = vgs;
      s0[B3vds] = vds;
      s0[B3qdef] = qdef;

      if (chargesNeeded) {
        s0[B3qg] = 0.0;
        s0[B3qd] = -s0[B3qbd];
        s0[B3qb] = s0[B3qbd] + s0[B3qbs];
        if (cmode & INIT_SMALLSIG) continue;  // the small-signal routines use the stored values
      }
      stamp(ckt, model, h, c.Ids, vbs, vbd, vgs, vds, vgd, qdef);
    }
  }
  return OK;
}
