// BSIM4 load: bias selection, bypass, limiting, the junction diodes, the
// device equations (b4eval.cpp) and the stamps of the currents, every term
// times the instance multiplier m. The charge model is not part of this
// routine yet: every charge coefficient of the stamps is zero, and a
// transient run (its operating point included) stops at the first load with
// a message naming the instance. The small-signal slot refuses the same way,
// so AC, noise and pole-zero analyses stop after their operating point.
#include <algorithm>
#include <cmath>
#include <complex>

#include "devices/bsim4/b4defs.h"
#include "devices/bsim_shared/messages.h"
#include "kernel/circuit.h"
#include "kernel/devsup.h"
#include "kernel/errors.h"
#include "kernel/frontend_iface.h"

namespace {

constexpr double kLimitVt = 0.02586418638455146;  // thermal voltage at 300.15 K

int refuse(ModelRecord* models, const char* what) {
  for (ModelRecord* m = models; m; m = m->nextModel) {
    if (!m->instances) continue;
    const char* names[] = {m->instances->name, "BSIM4.2", what};
    BSIMengineMessage(MSG_FATAL,
                      "%s: the device type %s has a DC model only (no charges yet) - the %s analysis cannot be run.",
                      names);
    return ERR_UNSUPPORTED;
  }
  return OK;
}

// The ten bias values of one evaluation (n-channel sense).
struct Biases {
  double vds, vgs, vbs, vges, vgms, vdbs, vsbs, vses, vdes, qdef;
};

// The source (source = true) or drain junction of an instance.
B4diodeSide diode(const BSIM4model* m, const BSIM4instance* h, bool source) {
  const double area = source ? h->Aseff : h->Adeff, perim = source ? h->Pseff : h->Pdeff;
  const double isat =
      area > 0.0 || perim > 0.0
          ? area * (source ? m->SjctTempSatCurDensity : m->DjctTempSatCurDensity) +
                perim * (source ? m->SjctSidewallTempSatCurDensity : m->DjctSidewallTempSatCurDensity) +
                h->pParam->weffCJ * h->nf *
                    (source ? m->SjctGateSidewallTempSatCurDensity : m->DjctGateSidewallTempSatCurDensity)
          : 1.0e-14;
  if (source) {
    return {isat,       m->vtm * m->njs, m->bvs,      m->xjbvs,   h->XExpBVS, h->vjsmFwd,
            h->vjsmRev, h->IVjsmFwd,     h->IVjsmRev, h->SslpFwd, h->SslpRev};
  }
  return {isat,       m->vtm * m->njd, m->bvd,      m->xjbvd,   h->XExpBVD, h->vjdmFwd,
          h->vjdmRev, h->IVjdmFwd,     h->IVjdmRev, h->DslpFwd, h->DslpRev};
}

}  // namespace

B4predicted BSIM4predict(const BSIM4instance* h, double oldVses, double oldVded, const B4deltas& d) {
  B4predicted r{};
  r.Ibtot = h->cbs + h->cbd - h->Igidl - h->Igisl - h->csub;
  r.Igbtot = h->Igb;
  if (h->mode >= 0) {
    r.Idtot = h->cd + h->csub - h->cbd + h->Igidl;
    r.cdhat = r.Idtot - h->gbd * d.vbdJct + (h->gmbs + h->gbbs + h->ggidlb) * d.vbs +
              (h->gm + h->gbgs + h->ggidlg) * d.vgs + (h->gds + h->gbds + h->ggidld) * d.vds;
    r.cbhat = r.Ibtot + h->gbd * d.vbdJct + h->gbs * d.vbsJct - (h->gbbs + h->ggidlb) * d.vbs -
              (h->gbgs + h->ggidlg) * d.vgs - (h->gbds + h->ggidld - h->ggisls) * d.vds - h->ggislg * d.vgd -
              h->ggislb * d.vbd;
    r.Igstot = h->Igs + h->Igcs;
    r.cgshat = r.Igstot + (h->gIgsg + h->gIgcsg) * d.vgs + h->gIgcsd * d.vds + h->gIgcsb * d.vbs;
    r.Igdtot = h->Igd + h->Igcd;
    r.cgdhat = r.Igdtot + h->gIgdg * d.vgd + h->gIgcdg * d.vgs + h->gIgcdd * d.vds + h->gIgcdb * d.vbs;
    r.cgbhat = r.Igbtot + h->gIgbg * d.vgs + h->gIgbd * d.vds + h->gIgbb * d.vbs;
  } else {
    r.Idtot = h->cd + h->cbd - h->Igisl;
    r.cdhat = r.Idtot + h->gbd * d.vbdJct + h->gmbs * d.vbd + h->gm * d.vgd - h->gds * d.vds - h->ggislg * d.vgd -
              h->ggislb * d.vbd + h->ggisls * d.vds;
    r.cbhat = r.Ibtot + h->gbs * d.vbsJct + h->gbd * d.vbdJct - (h->gbbs + h->ggidlb) * d.vbd -
              (h->gbgs + h->ggidlg) * d.vgd + (h->gbds + h->ggidld) * d.vds - h->ggislg * d.vgs -
              h->ggislb * d.vbs + h->ggisls * d.vds;
    r.Igstot = h->Igs + h->Igcd;
    r.cgshat = r.Igstot + h->gIgsg * d.vgs + h->gIgcdg * d.vgd - h->gIgcdd * d.vds + h->gIgcdb * d.vbd;
    r.Igdtot = h->Igd + h->Igcs;
    r.cgdhat = r.Igdtot + (h->gIgdg + h->gIgcsg) * d.vgd - h->gIgcsd * d.vds + h->gIgcsb * d.vbd;
    r.cgbhat = r.Igbtot + h->gIgbg * d.vgd - h->gIgbd * d.vds + h->gIgbb * d.vbd;
  }
  r.Isestot = h->gstot * oldVses;
  r.cseshat = r.Isestot + h->gstot * d.vses + h->gstotd * d.vds + h->gstotg * d.vgs + h->gstotb * d.vbs;
  r.Idedtot = h->gdtot * oldVded;
  r.cdedhat = r.Idedtot + h->gdtot * d.vded + h->gdtotd * d.vds + h->gdtotg * d.vgs + h->gdtotb * d.vbs;
  return r;
}

namespace {

// The stamps of the currents (DC: every charge term is zero).
void stamp(EngineCircuit* ckt, const BSIM4model* model, BSIM4instance* h, const Biases& b, double vbd, double vgd,
           double vbsJct, double vbdJct) {
  const double type = model->type;
  const double vds = b.vds, vgs = b.vgs, vbs = b.vbs;
  double Gm, Gmbs, FwdSum, RevSum, ceqdrn, ceqbd, ceqbs;
  double gbbdp, gbbsp, gbdpg, gbdpdp, gbdpb, gbdpsp, gbspg, gbspdp, gbspb, gbspsp;
  double gIstotg = 0, gIstotd = 0, gIstots = 0, gIstotb = 0, Istoteq = 0;
  double gIdtotg = 0, gIdtotd = 0, gIdtots = 0, gIdtotb = 0, Idtoteq = 0;
  double gIbtotg = 0, gIbtotd = 0, gIbtots = 0, gIbtotb = 0, Ibtoteq = 0;
  double gcrg = 0, gcrgg = 0, gcrgd = 0, gcrgs = 0, gcrgb = 0, ceqgcrg = 0;
  const double T0g = h->rgatemod == 2 ? b.vges - vgs : b.vgms - vgs;
  if (h->mode >= 0) {
    Gm = h->gm, Gmbs = h->gmbs, FwdSum = Gm + Gmbs, RevSum = 0.0;
    ceqdrn = type * (h->cd - h->gds * vds - Gm * vgs - Gmbs * vbs);
    ceqbd = type * (h->csub + h->Igidl - (h->gbds + h->ggidld) * vds - (h->gbgs + h->ggidlg) * vgs -
                    (h->gbbs + h->ggidlb) * vbs);
    ceqbs = type * (h->Igisl + h->ggisls * vds - h->ggislg * vgd - h->ggislb * vbd);
    gbbdp = -h->gbds;
    gbbsp = h->gbds + h->gbgs + h->gbbs;
    gbdpg = h->gbgs, gbdpdp = h->gbds, gbdpb = h->gbbs;
    gbdpsp = -(gbdpg + gbdpdp + gbdpb);
    gbspg = gbspdp = gbspb = gbspsp = 0.0;
    if (model->igcmod != 0) {
      gIstotg = h->gIgsg + h->gIgcsg, gIstotd = h->gIgcsd, gIstots = h->gIgss + h->gIgcss, gIstotb = h->gIgcsb;
      Istoteq = type * (h->Igs + h->Igcs - gIstotg * vgs - h->gIgcsd * vds - h->gIgcsb * vbs);
      gIdtotg = h->gIgdg + h->gIgcdg, gIdtotd = h->gIgdd + h->gIgcdd, gIdtots = h->gIgcds, gIdtotb = h->gIgcdb;
      Idtoteq = type * (h->Igd + h->Igcd - h->gIgdg * vgd - h->gIgcdg * vgs - h->gIgcdd * vds - h->gIgcdb * vbs);
    }
    if (model->igbmod != 0) {
      gIbtotg = h->gIgbg, gIbtotd = h->gIgbd, gIbtots = h->gIgbs, gIbtotb = h->gIgbb;
      Ibtoteq = type * (h->Igb - h->gIgbg * vgs - h->gIgbd * vds - h->gIgbb * vbs);
    }
    if (h->rgatemod > 1) {
      gcrgd = h->gcrgd * T0g, gcrgg = h->gcrgg * T0g, gcrgs = h->gcrgs * T0g, gcrgb = h->gcrgb * T0g;
      ceqgcrg = -(gcrgd * vds + gcrgg * vgs + gcrgb * vbs);
      gcrgg -= h->gcrg;
      gcrg = h->gcrg;
    }
  } else {
    Gm = -h->gm, Gmbs = -h->gmbs, FwdSum = 0.0, RevSum = -(Gm + Gmbs);
    ceqdrn = -type * (h->cd + h->gds * vds + Gm * vgd + Gmbs * vbd);
    ceqbs = type * (h->csub + h->Igisl + (h->gbds + h->ggisls) * vds - (h->gbgs + h->ggislg) * vgd -
                    (h->gbbs + h->ggislb) * vbd);
    ceqbd = type * (h->Igidl - h->ggidld * vds - h->ggidlg * vgs - h->ggidlb * vbs);
    gbbsp = -h->gbds;
    gbbdp = h->gbds + h->gbgs + h->gbbs;
    gbdpg = gbdpsp = gbdpb = gbdpdp = 0.0;
    gbspg = h->gbgs, gbspsp = h->gbds, gbspb = h->gbbs;
    gbspdp = -(gbspg + gbspsp + gbspb);
    if (model->igcmod != 0) {
      gIstotg = h->gIgsg + h->gIgcdg, gIstotd = h->gIgcds, gIstots = h->gIgss + h->gIgcdd, gIstotb = h->gIgcdb;
      Istoteq = type * (h->Igs + h->Igcd - h->gIgsg * vgs - h->gIgcdg * vgd + h->gIgcdd * vds - h->gIgcdb * vbd);
      gIdtotg = h->gIgdg + h->gIgcsg, gIdtotd = h->gIgdd + h->gIgcss, gIdtots = h->gIgcsd, gIdtotb = h->gIgcsb;
      Idtoteq = type * (h->Igd + h->Igcs - (h->gIgdg + h->gIgcsg) * vgd + h->gIgcsd * vds - h->gIgcsb * vbd);
    }
    if (model->igbmod != 0) {
      gIbtotg = h->gIgbg, gIbtotd = h->gIgbs, gIbtots = h->gIgbd, gIbtotb = h->gIgbb;
      Ibtoteq = type * (h->Igb - h->gIgbg * vgd + h->gIgbd * vds - h->gIgbb * vbd);
    }
    if (h->rgatemod > 1) {
      gcrgd = h->gcrgs * T0g, gcrgg = h->gcrgg * T0g, gcrgs = h->gcrgd * T0g, gcrgb = h->gcrgb * T0g;
      ceqgcrg = -(gcrgg * vgd - gcrgs * vds + gcrgb * vbd);
      gcrgg -= h->gcrg;
      gcrg = h->gcrg;
    }
  }
  const double gIgtotg = gIstotg + gIdtotg + gIbtotg, gIgtotd = gIstotd + gIdtotd + gIbtotd;
  const double gIgtots = gIstots + gIdtots + gIbtots, gIgtotb = gIstotb + gIdtotb + gIbtotb;
  const double Igtoteq = Istoteq + Idtoteq + Ibtoteq;

  double ceqgstot = 0, gstot = 0, gstotd = 0, gstotg = 0, gstots = 0, gstotb = 0;
  double ceqgdtot = 0, gdtot = 0, gdtotd = 0, gdtotg = 0, gdtots = 0, gdtotb = 0;
  if (model->rdsmod == 1) {
    ceqgstot = type * (h->gstotd * vds + h->gstotg * vgs + h->gstotb * vbs);
    gstot = h->gstot, gstotd = h->gstotd, gstotg = h->gstotg, gstots = h->gstots - gstot, gstotb = h->gstotb;
    ceqgdtot = -type * (h->gdtotd * vds + h->gdtotg * vgs + h->gdtotb * vbs);
    gdtot = h->gdtot, gdtotd = h->gdtotd - gdtot, gdtotg = h->gdtotg, gdtots = h->gdtots, gdtotb = h->gdtotb;
  }

  double ceqjs = h->cbs - h->gbs * vbsJct, ceqjd = h->cbd - h->gbd * vbdJct;
  if (type < 0) {
    ceqjs = -ceqjs, ceqjd = -ceqjd, ceqgcrg = -ceqgcrg;
  }

  // No charges: the partition of the charge node's relaxation current.
  const double dxpart = h->mode > 0 ? 0.4 : 0.6, sxpart = 1.0 - dxpart;
  const BSIM4SizeDependParam* p = h->pParam;
  h->gtau = h->trnqsmod != 0 ? h->gcrg / (model->coxe * p->weffCV * h->nf * p->leffCV) * 1e-9 : 0.0;

  const double m = h->m;
  double* rhs = ckt->rhs;
  const int DP = h->drainNodePrime, GP = h->gateNodePrime, GM = h->gateNodeMid, SP = h->sourceNodePrime;
  const int BP = h->bulkNodePrime, DB = h->drainBodyNode, SB = h->sourceBodyNode;
  rhs[DP] += m * (ceqjd - ceqbd + ceqgdtot - ceqdrn + Idtoteq);
  rhs[GP] -= m * (-ceqgcrg + Igtoteq);
  if (h->rgatemod == 2) rhs[h->gateNode()] -= m * ceqgcrg;
  if (h->rgatemod == 3) rhs[GM] -= m * ceqgcrg;
  if (h->rbodymod == 0) {
    rhs[BP] += m * (ceqbd + ceqbs - ceqjd - ceqjs + Ibtoteq);
    rhs[SP] += m * (ceqdrn - ceqbs + ceqjs - ceqgstot + Istoteq);
  } else {
    rhs[DB] -= m * ceqjd;
    rhs[BP] += m * (ceqbd + ceqbs + Ibtoteq);
    rhs[SB] -= m * ceqjs;
    rhs[SP] += m * (ceqdrn - ceqbs + ceqjs - ceqgstot + Istoteq);
  }
  if (model->rdsmod != 0) {
    rhs[h->drainNode()] -= m * ceqgdtot;
    rhs[h->sourceNode()] += m * ceqgstot;
  }

  const double gjbd = h->rbodymod == 0 ? h->gbd : 0.0, gjbs = h->rbodymod == 0 ? h->gbs : 0.0;
  const double gdpr = model->rdsmod == 0 ? h->drainConductance : 0.0;
  const double gspr = model->rdsmod == 0 ? h->sourceConductance : 0.0;
  const double geltd = h->grgeltd;

  // Gate network.
  if (h->rgatemod == 1) {
    *h->GEgeElem += m * geltd;
    *h->GPgeElem -= m * geltd;
    *h->GEgpElem -= m * geltd;
    *h->GPgpElem += m * (geltd + gIgtotg);
    *h->GPdpElem += m * gIgtotd;
    *h->GPspElem += m * gIgtots;
    *h->GPbpElem += m * gIgtotb;
  } else if (h->rgatemod == 2 || h->rgatemod == 3) {
    if (h->rgatemod == 2) {
      *h->GEgeElem += m * gcrg;
      *h->GEgpElem += m * gcrgg;
      *h->GEdpElem += m * gcrgd;
      *h->GEspElem += m * gcrgs;
      *h->GEbpElem += m * gcrgb;
      *h->GPgeElem -= m * gcrg;
    } else {
      *h->GEgeElem += m * geltd;
      *h->GEgmElem -= m * geltd;
      *h->GMgeElem -= m * geltd;
      *h->GMgmElem += m * (geltd + gcrg);
      *h->GMdpElem += m * gcrgd;
      *h->GMgpElem += m * gcrgg;
      *h->GMspElem += m * gcrgs;
      *h->GMbpElem += m * gcrgb;
      *h->GPgmElem -= m * gcrg;
    }
    *h->GPgpElem += m * (-gcrgg + gIgtotg);
    *h->GPdpElem += m * (-gcrgd + gIgtotd);
    *h->GPspElem += m * (-gcrgs + gIgtots);
    *h->GPbpElem += m * (-gcrgb + gIgtotb);
  } else {
    *h->GPgpElem += m * gIgtotg;
    *h->GPdpElem += m * gIgtotd;
    *h->GPspElem += m * gIgtots;
    *h->GPbpElem += m * gIgtotb;
  }

  // Series-resistance coupling.
  if (model->rdsmod != 0) {
    *h->DgpElem += m * gdtotg;
    *h->DspElem += m * gdtots;
    *h->DbpElem += m * gdtotb;
    *h->SdpElem += m * gstotd;
    *h->SgpElem += m * gstotg;
    *h->SbpElem += m * gstotb;
  }

  *h->DPdpElem += m * (gdpr + h->gds + h->gbd - gdtotd + RevSum + gbdpdp - gIdtotd);
  *h->DPdElem -= m * (gdpr + gdtot);
  *h->DPgpElem += m * (Gm - gdtotg + gbdpg - gIdtotg);
  *h->DPspElem -= m * (h->gds + gdtots + gIdtots + FwdSum - gbdpsp);
  *h->DPbpElem -= m * (gjbd + gdtotb - Gmbs - gbdpb + gIdtotb);

  *h->DdpElem -= m * (gdpr - gdtotd);
  *h->DdElem += m * (gdpr + gdtot);

  *h->SPdpElem -= m * (h->gds + gstotd + RevSum - gbspdp + gIstotd);
  *h->SPgpElem += m * (-Gm - gstotg + gbspg - gIstotg);
  *h->SPspElem += m * (gspr + h->gds + h->gbs - gstots + FwdSum + gbspsp - gIstots);
  *h->SPsElem -= m * (gspr + gstot);
  *h->SPbpElem -= m * (gjbs + gstotb + Gmbs - gbspb + gIstotb);

  *h->SspElem -= m * (gspr - gstots);
  *h->SsElem += m * (gspr + gstot);

  *h->BPdpElem += m * (-gjbd + gbbdp - gIbtotd);
  *h->BPgpElem += m * (-h->gbgs - gIbtotg);
  *h->BPspElem += m * (-gjbs + gbbsp - gIbtots);
  *h->BPbpElem += m * (gjbd + gjbs - h->gbbs - gIbtotb);

  // GIDL and GISL.
  *h->DPdpElem += m * h->ggidld;
  *h->DPgpElem += m * h->ggidlg;
  *h->DPspElem -= m * (h->ggidlg + h->ggidld + h->ggidlb);
  *h->DPbpElem += m * h->ggidlb;
  *h->BPdpElem -= m * h->ggidld;
  *h->BPgpElem -= m * h->ggidlg;
  *h->BPspElem += m * (h->ggidlg + h->ggidld + h->ggidlb);
  *h->BPbpElem -= m * h->ggidlb;
  *h->SPdpElem -= m * (h->ggisls + h->ggislg + h->ggislb);
  *h->SPgpElem += m * h->ggislg;
  *h->SPspElem += m * h->ggisls;
  *h->SPbpElem += m * h->ggislb;
  *h->BPdpElem += m * (h->ggislg + h->ggisls + h->ggislb);
  *h->BPgpElem -= m * h->ggislg;
  *h->BPspElem -= m * h->ggisls;
  *h->BPbpElem -= m * h->ggislb;

  // Body network.
  if (h->rbodymod != 0) {
    *h->DPdbElem += m * (-h->gbd);
    *h->SPsbElem -= m * h->gbs;
    *h->DBdpElem += m * (-h->gbd);
    *h->DBdbElem += m * (h->gbd + h->grbpd + h->grbdb);
    *h->DBbpElem -= m * h->grbpd;
    *h->DBbElem -= m * h->grbdb;
    *h->BPdbElem -= m * h->grbpd;
    *h->BPbElem -= m * h->grbpb;
    *h->BPsbElem -= m * h->grbps;
    *h->BPbpElem += m * (h->grbpd + h->grbps + h->grbpb);
    *h->SBspElem += m * (-h->gbs);
    *h->SBbpElem -= m * h->grbps;
    *h->SBbElem -= m * h->grbsb;
    *h->SBsbElem += m * (h->gbs + h->grbps + h->grbsb);
    *h->BdbElem -= m * h->grbdb;
    *h->BbpElem -= m * h->grbpb;
    *h->BsbElem -= m * h->grbsb;
    *h->BbElem += m * (h->grbsb + h->grbdb + h->grbpb);
  }

  // Charge node: the relaxation conductance only.
  if (h->trnqsmod != 0) {
    *h->QqElem += m * h->gtau;
    *h->DPqElem += m * dxpart * h->gtau;
    *h->SPqElem += m * sxpart * h->gtau;
    *h->GPqElem -= m * h->gtau;
  }
}

}  // namespace

int BSIM4load(ModelRecord* models, EngineCircuit* ckt) {
  const int cmode = ckt->mode;
  if (cmode & (RUN_TRAN | RUN_TRANOP)) return refuse(models, "transient");
  const bool chargesNeeded = (cmode & (RUN_AC | INIT_SMALLSIG)) != 0;
  for (ModelRecord* mr = models; mr != nullptr; mr = mr->nextModel) {
    auto* model = static_cast<BSIM4model*>(mr);
    const double type = model->type;
    for (InstanceRecord* ir = model->instances; ir != nullptr; ir = ir->nextInstance) {
      auto* h = static_cast<BSIM4instance*>(ir);
      const BSIM4SizeDependParam* p = h->pParam;
      if (p == nullptr) continue;  // no valid set: the temperature pass failed
      double* s0 = ckt->states[0] + h->stateOffset;
      int Check = 1, Check1 = 1, Check2 = 1;
      Biases b{};
      bool fromSolution = false;

      // 1. Bias selection.
      const auto fromState = [&b](const double* s) {
        b = {s[B4_S_VDS],  s[B4_S_VGS],  s[B4_S_VBS],  s[B4_S_VGES], s[B4_S_VGMS],
             s[B4_S_VDBS], s[B4_S_VSBS], s[B4_S_VSES], s[B4_S_VDES], s[B4_S_QDEF]};
      };
      if (cmode & INIT_SMALLSIG) {
        fromState(s0);
      } else if (cmode & INIT_TRAN) {
        fromState(ckt->states[1] + h->stateOffset);
      } else if ((cmode & INIT_JUNCTION) && !h->off) {
        b.vds = type * h->icVDS;
        b.vgs = b.vges = b.vgms = type * h->icVGS;
        b.vbs = b.vdbs = b.vsbs = type * h->icVBS;
        if (b.vds > 0.0) b.vdes = b.vds + 0.01, b.vses = -0.01;
        else if (b.vds < 0.0) b.vdes = b.vds - 0.01, b.vses = 0.01;
        b.qdef = 0.0;
        if (b.vds == 0.0 && b.vgs == 0.0 && b.vbs == 0.0 &&
            ((cmode & (RUN_TRAN | RUN_AC | RUN_DCOP | RUN_DCSWEEP)) || !(cmode & RUN_UIC))) {
          b.vds = 0.1, b.vdes = 0.11, b.vses = -0.01;
          b.vgs = b.vges = b.vgms = type * p->vth0 + 0.1;
          b.vbs = b.vdbs = b.vsbs = 0.0;
        }
      } else if ((cmode & (INIT_JUNCTION | INIT_FIX)) && h->off) {
        b = {};
      } else {
        fromSolution = true;
        if (cmode & INIT_PREDICT) {
          const double* s1 = ckt->states[1] + h->stateOffset;
          const double* s2 = ckt->states[2] + h->stateOffset;
          const double xfact = ckt->stepHistory[0] / ckt->stepHistory[1];
          const auto predict = [&](int slot) {
            s0[slot] = s1[slot];
            return (1.0 + xfact) * s1[slot] - xfact * s2[slot];
          };
          b.vds = predict(B4_S_VDS);
          b.vgs = predict(B4_S_VGS);
          b.vges = predict(B4_S_VGES);
          b.vgms = predict(B4_S_VGMS);
          b.vbs = predict(B4_S_VBS);
          s0[B4_S_VBD] = s0[B4_S_VBS] - s0[B4_S_VDS];
          b.vdbs = predict(B4_S_VDBS);
          s0[B4_S_VDBD] = s0[B4_S_VDBS] - s0[B4_S_VDS];
          b.vsbs = predict(B4_S_VSBS);
          b.vses = predict(B4_S_VSES);
          b.vdes = predict(B4_S_VDES);
          b.qdef = predict(B4_S_QDEF);
        } else {
          const double* v = ckt->solution;
          const double vsp = v[h->sourceNodePrime];
          b.vds = type * (v[h->drainNodePrime] - vsp);
          b.vgs = type * (v[h->gateNodePrime] - vsp);
          b.vbs = type * (v[h->bulkNodePrime] - vsp);
          b.vges = type * (v[h->gateNode()] - vsp);
          b.vgms = type * (v[h->gateNodeMid] - vsp);
          b.vdbs = type * (v[h->drainBodyNode] - vsp);
          b.vsbs = type * (v[h->sourceBodyNode] - vsp);
          b.vses = type * (v[h->sourceNode()] - vsp);
          b.vdes = type * (v[h->drainNode()] - vsp);
          b.qdef = type * v[h->chargeNode];
        }
      }

      double vbd, vgd, vdbd;
      if (fromSolution) {
        // 2. Differences against the stored biases.
        vbd = b.vbs - b.vds, vgd = b.vgs - b.vds, vdbd = b.vdbs - b.vds;
        double vged = b.vges - b.vds, vgmd = b.vgms - b.vds;
        const double ovds = s0[B4_S_VDS], ovgs = s0[B4_S_VGS], ovbs = s0[B4_S_VBS];
        const double ovgd = ovgs - ovds, ovged = s0[B4_S_VGES] - ovds, ovgmd = s0[B4_S_VGMS] - ovds;
        const double ovded = s0[B4_S_VDES] - ovds;
        const double delvbd = vbd - s0[B4_S_VBD], delvdbd = vdbd - s0[B4_S_VDBD], delvgd = vgd - ovgd;
        const double delvds = b.vds - ovds, delvgs = b.vgs - ovgs, delvges = b.vges - s0[B4_S_VGES];
        const double delvgms = b.vgms - s0[B4_S_VGMS], delvbs = b.vbs - ovbs, delvdbs = b.vdbs - s0[B4_S_VDBS];
        const double delvsbs = b.vsbs - s0[B4_S_VSBS], delvses = b.vses - s0[B4_S_VSES];
        const double delvdes = b.vdes - s0[B4_S_VDES], delvded = b.vdes - b.vds - ovded;
        const double delvbsJct = h->rbodymod != 0 ? delvsbs : delvbs;
        const double delvbdJct = h->rbodymod != 0 ? delvdbd : delvbd;

        // 3. Bypass.
        if (!(cmode & INIT_PREDICT) && ckt->bypass) {
          const B4deltas dv{delvbd, delvbdJct, delvbsJct, delvgd, delvds, delvgs, delvbs, delvses, delvded};
          const B4predicted r = BSIM4predict(h, s0[B4_S_VSES], ovded, dv);
          const double rt = ckt->reltol, vn = ckt->vntol, at = ckt->abstol;
          const auto vclose = [rt, vn](double d, double a, double o) {
            return std::fabs(d) < rt * std::max(std::fabs(a), std::fabs(o)) + vn;
          };
          const auto iclose = [rt, at](double a, double o) {
            return std::fabs(a - o) < rt * std::max(std::fabs(a), std::fabs(o)) + at;
          };
          bool ok = vclose(delvds, b.vds, ovds) && vclose(delvgs, b.vgs, ovgs) && vclose(delvbs, b.vbs, ovbs) &&
                    vclose(delvbd, vbd, s0[B4_S_VBD]);
          if (ok && h->rgatemod > 1) ok = vclose(delvges, b.vges, s0[B4_S_VGES]);
          if (ok && h->rgatemod == 3) ok = vclose(delvgms, b.vgms, s0[B4_S_VGMS]);
          if (ok && h->rbodymod != 0) {
            ok = vclose(delvdbs, b.vdbs, s0[B4_S_VDBS]) && vclose(delvdbd, vdbd, s0[B4_S_VDBD]) &&
                 vclose(delvsbs, b.vsbs, s0[B4_S_VSBS]);
          }
          if (ok && model->rdsmod != 0) {
            ok = vclose(delvses, b.vses, s0[B4_S_VSES]) && vclose(delvdes, b.vdes, s0[B4_S_VDES]);
          }
          ok = ok && iclose(r.cdhat, r.Idtot) && iclose(r.cbhat, r.Ibtot);
          if (ok && model->igcmod != 0) ok = iclose(r.cgshat, r.Igstot) && iclose(r.cgdhat, r.Igdtot);
          if (ok && model->igbmod != 0) ok = iclose(r.cgbhat, r.Igbtot);
          if (ok && model->rdsmod != 0) ok = iclose(r.cseshat, r.Isestot) && iclose(r.cdedhat, r.Idedtot);
          if (ok) {
            // The stored operating point is reused at the stored biases.
            Biases o{ovds, ovgs, ovbs, s0[B4_S_VGES], s0[B4_S_VGMS], b.vdbs, b.vsbs, b.vses, b.vdes, s0[B4_S_QDEF]};
            const double ovbd = s0[B4_S_VBD];
            const double jS = h->rbodymod != 0 ? s0[B4_S_VSBS] : ovbs;
            const double jD = h->rbodymod != 0 ? s0[B4_S_VDBD] : ovbd;
            if (chargesNeeded) continue;  // the small-signal routines use the stored values
            stamp(ckt, model, h, o, ovbd, ovgs - ovds, jS, jD);
            continue;
          }
        }

        // 4. Limiting.
        const double von = h->von;
        if (ovds >= 0.0) {
          b.vgs = DEVlimitGate(b.vgs, ovgs, von);
          b.vds = b.vgs - vgd;
          b.vds = DEVlimitVds(b.vds, ovds);
          vgd = b.vgs - b.vds;
          if (h->rgatemod == 3) {
            b.vges = DEVlimitGate(b.vges, s0[B4_S_VGES], von);
            b.vgms = DEVlimitGate(b.vgms, s0[B4_S_VGMS], von);
          } else if (h->rgatemod == 1 || h->rgatemod == 2) {
            b.vges = DEVlimitGate(b.vges, s0[B4_S_VGES], von);
          }
          if (model->rdsmod != 0) {
            b.vdes = DEVlimitVds(b.vdes, s0[B4_S_VDES]);
            b.vses = -DEVlimitVds(-b.vses, -s0[B4_S_VSES]);
          }
        } else {
          vgd = DEVlimitGate(vgd, ovgd, von);
          b.vds = b.vgs - vgd;
          b.vds = -DEVlimitVds(-b.vds, -ovds);
          b.vgs = vgd + b.vds;
          if (h->rgatemod == 3) {
            vged = DEVlimitGate(vged, ovged, von);
            b.vges = vged + b.vds;
            vgmd = DEVlimitGate(vgmd, ovgmd, von);
            b.vgms = vgmd + b.vds;
          }
          if (h->rgatemod == 1 || h->rgatemod == 2) {
            vged = DEVlimitGate(vged, ovged, von);
            b.vges = vged + b.vds;
          }
          if (model->rdsmod != 0) {
            b.vdes = -DEVlimitVds(-b.vdes, -s0[B4_S_VDES]);
            b.vses = DEVlimitVds(b.vses, s0[B4_S_VSES]);
          }
        }
        const double vcrit = model->vcrit;
        if (b.vds >= 0.0) {
          b.vbs = DEVlimitJunction(b.vbs, ovbs, kLimitVt, vcrit, &Check);
          if (h->rbodymod != 0) {
            b.vdbs = DEVlimitJunction(b.vdbs, s0[B4_S_VDBS], kLimitVt, vcrit, &Check1);
            b.vsbs = DEVlimitJunction(b.vsbs, s0[B4_S_VSBS], kLimitVt, vcrit, &Check2);
            Check = (Check1 == 0 && Check2 == 0) ? 0 : 1;
          }
        } else {
          vbd = b.vbs - b.vds;
          vbd = DEVlimitJunction(vbd, s0[B4_S_VBD], kLimitVt, vcrit, &Check);
          b.vbs = vbd + b.vds;
          if (h->rbodymod != 0) {
            vdbd = DEVlimitJunction(vdbd, s0[B4_S_VDBD], kLimitVt, vcrit, &Check1);
            b.vdbs = vdbd + b.vds;
            const double vsbd =
                DEVlimitJunction(b.vsbs - b.vds, s0[B4_S_VSBS] - ovds, kLimitVt, vcrit, &Check2);
            b.vsbs = vsbd + b.vds;
            Check = (Check1 == 0 && Check2 == 0) ? 0 : 1;
          }
        }
      }

      // 5. Voltages after limiting.
      vbd = b.vbs - b.vds;
      vgd = b.vgs - b.vds;
      vdbd = b.vdbs - b.vds;
      const double vbsJct = h->rbodymod != 0 ? b.vsbs : b.vbs;
      const double vbdJct = h->rbodymod != 0 ? vdbd : vbd;

      // 6. Junction diodes.
      const B4junction js = BSIM4junction(model->diomod, diode(model, h, true), vbsJct, ckt->gmin);
      const B4junction jd = BSIM4junction(model->diomod, diode(model, h, false), vbdJct, ckt->gmin);
      h->cbs = js.i, h->gbs = js.g, h->cbd = jd.i, h->gbd = jd.g;

      // The channel and the other currents.
      BSIM4evaluate(model, h, {b.vds, b.vgs, b.vbs, vbd, vgd, b.vses, b.vdes}, ckt->temperature);

      // Convergence flag and the bias store.
      if ((!h->off || !(cmode & INIT_FIX)) && Check == 1) {
        ckt->nonConvergence++;
        ckt->troubleInstance = h;
      }
      s0[B4_S_VDS] = b.vds;
      s0[B4_S_VGS] = b.vgs;
      s0[B4_S_VBS] = b.vbs;
      s0[B4_S_VBD] = vbd;
      s0[B4_S_VGES] = b.vges;
      s0[B4_S_VGMS] = b.vgms;
      s0[B4_S_VDBS] = b.vdbs;
      s0[B4_S_VDBD] = vdbd;
      s0[B4_S_VSBS] = b.vsbs;
      s0[B4_S_VSES] = b.vses;
      s0[B4_S_VDES] = b.vdes;
      s0[B4_S_QDEF] = b.qdef;
      if (chargesNeeded) continue;  // the small-signal routines use the stored values
      stamp(ckt, model, h, b, vbd, vgd, vbsJct, vbdJct);
    }
  }
  return OK;
}

int BSIM4acLoad(ModelRecord* models, EngineCircuit*) { return refuse(models, "small-signal"); }

int BSIM4pzLoad(ModelRecord* models, EngineCircuit*, const std::complex<double>*) {
  return refuse(models, "pole-zero");
}
