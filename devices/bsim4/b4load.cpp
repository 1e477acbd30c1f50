// BSIM4 load: bias selection, bypass, limiting, the junction diodes, the
// device equations and intrinsic charges (b4eval.cpp), the NQS, junction and
// overlap charges, their integration and the stamps of the companion model,
// every term times the instance multiplier m.
#include <algorithm>
#include <cmath>
#include <complex>
#include <initializer_list>

#include "devices/bsim4/b4defs.h"
#include "kernel/circuit.h"
#include "kernel/devsup.h"
#include "kernel/errors.h"
#include "kernel/integrate.h"

namespace {

// Reference for the junction limiter alone. The diode currents use the model's own vtm, so this
// constant shapes how an iteration moves and not the current that the diode equations give at a
// bias.
constexpr double kLimitVt = 0.02586418638455146;  // thermal voltage at 300.15 K

// The ten bias values of one evaluation (n-channel sense).
struct Biases {
  // Voltages are taken from the internal source node, so a drain-referred value such as vbd is
  // formed as vbs - vds. qdef is the value of the charge node. The order matters: the state read
  // and the bypass fill this struct by position.
  double vds, vgs, vbs, vges, vgms, vdbs, vsbs, vses, vdes, qdef;
};

// The source (source = true) or drain junction of an instance.
B4diodeSide diode(const BSIM4model* m, const BSIM4instance* h, bool source) {
  // Chooses the source or drain parameters once, so both junctions go through the same diode
  // equations.
  const double area = source ? h->Aseff : h->Adeff, perim = source ? h->Pseff : h->Pdeff;
  // Bottom, sidewall and gate-edge components add up, the last over the effective width of all nf
  // fingers. With neither area nor perimeter the gate-edge part is dropped too and a fixed 1e-14
  // keeps the saturation current above zero.
  const double isat =
      area > 0.0 || perim > 0.0
          ? area * (source ? m->SjctTempSatCurDensity : m->DjctTempSatCurDensity) +
                perim * (source ? m->SjctSidewallTempSatCurDensity : m->DjctSidewallTempSatCurDensity) +
                h->pParam->weffCJ * h->nf *
                    (source ? m->SjctGateSidewallTempSatCurDensity : m->DjctGateSidewallTempSatCurDensity)
          : 1.0e-14;
  // Both returns fill B4diodeSide by position, so a change to its field order must be made in the
  // two lists alike.
  if (source) {
    return {isat,       m->vtm * m->njs, m->bvs,      m->xjbvs,   h->XExpBVS, h->vjsmFwd,
            h->vjsmRev, h->IVjsmFwd,     h->IVjsmRev, h->SslpFwd, h->SslpRev};
  }
  return {isat,       m->vtm * m->njd, m->bvd,      m->xjbvd,   h->XExpBVD, h->vjdmFwd,
          h->vjdmRev, h->IVjdmFwd,     h->IVjdmRev, h->DslpFwd, h->DslpRev};
}

}  // namespace

// Extrapolates the stored terminal currents to new biases to first order. A "tot" value is the
// current at the stored point; its "hat" partner adds conductance times voltage change. The bypass
// test compares the pairs, which costs far less than a new evaluation. With mode 1, Idtot = 1e-3,
// gds = 1e-5 and vds up by 1e-3, the other conductances being zero, cdhat is 1e-3 + 1e-8. Nothing
// in the instance is modified.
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
  // The bias-dependent end resistances: the stored current is conductance times the old drop, and
  // the prediction adds both the change of the drop and the change of the conductance with vds,
  // vgs and vbs.
  r.Isestot = h->gstot * oldVses;
  r.cseshat = r.Isestot + h->gstot * d.vses + h->gstotd * d.vds + h->gstotg * d.vgs + h->gstotb * d.vbs;
  r.Idedtot = h->gdtot * oldVded;
  r.cdedhat = r.Idedtot + h->gdtot * d.vded + h->gdtotd * d.vds + h->gdtotg * d.vgs + h->gdtotb * d.vbs;
  return r;
}

namespace {

// The per-device charge quantities of an evaluation that the assembly reads.
struct JunctionBias {
  // The Jct values are the voltages across the junction diodes. They equal vbs and vbd without a
  // body network, and use the separate body nodes when rbodymod is set.
  double vbd, vgd, vbsJct, vbdJct;
};

// Junction charge and capacitance of one side at voltage v: three components
// (bottom, sidewall, gate-edge sidewall).
void junctionCharge(double v, const double (&cz)[3], const double (&phi)[3], const double (&mj)[3], double* q,
                    double* cap) {
  // At zero bias the charge is zero and the capacitance is the plain sum, which both other
  // branches also approach, so charge and capacitance are continuous here.
  if (v == 0.0) {
    *q = 0.0;
    *cap = cz[0] + cz[1] + cz[2];
  } else if (v < 0.0) {
    *q = 0.0, *cap = 0.0;
    for (int k = 0; k < 3; ++k) {
      // An absent component is skipped before its phi and mj are used, so their values do not
      // matter then.
      if (cz[k] <= 0.0) continue;
      // Reverse bias makes arg larger than 1 for a positive phi, so root and logarithm are
      // defined. With cz = 1, phi = 1, mj = 0.5 and v = -3, arg is 4 and sarg 0.5, giving a charge
      // of (1 - 2) / 0.5 = -2 and a capacitance of 0.5.
      const double arg = 1.0 - v / phi[k];
      const double sarg = mj[k] == 0.5 ? 1.0 / std::sqrt(arg) : std::exp(-mj[k] * std::log(arg));
      *q += phi[k] * cz[k] * (1.0 - arg * sarg) / (1.0 - mj[k]);
      *cap += cz[k] * sarg;
    }
  } else {
    // Forward bias replaces the power law, which is singular at v = phi, by its tangent at zero.
    // The charge is the exact integral of that line, hence the factor 0.5. With a single component
    // of cz = 1, phi = 1, mj = 0.5 and v = 0.2, T1 is 0.1, the capacitance 1.1 and the charge 0.2
    // * 1.05 = 0.21.
    const double T0 = cz[0] + cz[1] + cz[2];
    const double T1 = v * (cz[0] * mj[0] / phi[0] + cz[1] * mj[1] / phi[1] + cz[2] * mj[2] / phi[2]);
    *q = v * (T0 + 0.5 * T1);
    *cap = T0 + T1;
  }
}

// The overlap charge and capacitance of one side at gate voltage vg.
void overlap(const BSIM4model* model, const BSIM4SizeDependParam* p, double vg, double cgo, double cgl,
             double ckappa, double* c, double* q) {
  // Here the capacitance is constant and the charge linear in vg. The other modes add a part that
  // depends on the bias.
  if (model->capmod == 0) {
    *c = cgo;
    *q = cgo * vg;
    return;
  }
  // T2 is a smooth form of min(vg + 0.02, 0). It stays below zero, so for a positive ckappa the
  // root in T4 has an argument above 1. At large positive vg, T2 tends to 0 and the capacitance to
  // cgo + T3; at large negative vg the T3 part shrinks to T3 / T4. The capacitance is the
  // derivative of the charge, so the two formulas must be changed together.
  const double T0 = vg + 0.02;
  const double T1 = std::sqrt(T0 * T0 + 0.08);
  const double T2 = 0.5 * (T0 - T1);
  const double T3 = p->weffCV * cgl;
  const double T4 = std::sqrt(1.0 - 4.0 * T2 / ckappa);
  *c = cgo + T3 - T3 * (1.0 - 1.0 / T4) * (0.5 - 0.5 * T0 / T1);
  *q = (cgo + T3) * vg - T3 * (T2 + 0.5 * ckappa * (T4 - 1.0));
}

// Integrates the charge slots listed, copying them into states[1] first in
// the first transient pass; the first failure's code.
int integrate(EngineCircuit* ckt, int offset, std::initializer_list<int> slots) {
  for (int slot : slots) {
    // Giving both time points the same charge makes the first step start without a jump in charge,
    // which would otherwise show up as a false current.
    if (ckt->mode & INIT_TRAN) ckt->states[1][offset + slot] = ckt->states[0][offset + slot];
    // The two results are dropped: finish reads the integrated current from the state vector and
    // builds its companion terms from ag0 and the capacitances.
    double geq = 0.0, ceq = 0.0;
    if (const int rc = NIintegrateState(ckt, &geq, &ceq, 0.0, offset + slot)) return rc;
  }
  return OK;
}

// The charge assembly, integration and the stamps of one evaluation (or of
// the stored one on a bypass). `charges` says whether the charges were
// computed; INIT_SMALLSIG ends after storing them.
int finish(EngineCircuit* ckt, const BSIM4model* model, BSIM4instance* h, const Biases& b, const JunctionBias& j,
           bool charges, bool bypassed) {
  // Uses results held in the instance by the junction, channel and overlap steps, so these must
  // have run for the biases in b, or on a bypass for the stored ones. Beyond the stamps it writes
  // the charge slots and, for some modes, gtau and the gt terms of the instance.
  const int cmode = ckt->mode;
  const double type = model->type;
  const double vds = b.vds, vgs = b.vgs, vbs = b.vbs, vbd = j.vbd, vgd = j.vgd;
  const BSIM4SizeDependParam* p = h->pParam;
  double* s0 = ckt->states[0] + h->stateOffset;
  const int off = h->stateOffset;
  const bool rg3 = h->rgatemod == 3, rbody = h->rbodymod != 0, nqs = h->trnqsmod != 0;

  B4network net{};
  // The last voltage argument is the drop across the bias-dependent gate resistance: from the
  // outer gate with rgatemod 2, otherwise from the mid-gate node.
  BSIM4conductances(model, h, h->rgatemod == 2 ? b.vges - vgs : b.vgms - vgs, &net);
  net.chargeNode = nqs;
  double ceqqg = 0, ceqqd = 0, ceqqb = 0, ceqqgmid = 0, ceqqjs = 0, ceqqjd = 0, cqdef = 0, cqcheq = 0;
  // Remains zero when no charges are computed, and this zero is then what the matrix stamp
  // receives as its frequency factor.
  double ag0 = 0.0;

  if (charges) {
    ag0 = ckt->ag[0];
    const double vgb = vgs - vbs, vgmb = b.vgms - vbs;
    const double cgbo = p->cgbo;
    double qgate = h->qgate, qbulk = h->qbulk, qdrn = h->qdrn, qsrc = 0.0, qgmid = 0.0;
    const double qgdo = h->qgdo, qgso = h->qgso, qgb = cgbo * vgb, qgmb = cgbo * vgmb;
    B4intrinsic in{};
    if (!nqs) {
      in = BSIM4quasiStatic(h);
      // The intrinsic qdrn belongs to the end that acts as drain. In reverse operation that is the
      // source node, so it is moved to qsrc and takes the source overlap.
      if (h->mode > 0) {
        qdrn -= qgdo;
      } else {
        qsrc = qdrn - qgso;
      }
      // With a mid-gate node the overlap and gate-bulk charges sit on that node and the intrinsic
      // gate charge stays on the inner gate. Without it one gate node carries both.
      if (rg3) {
        qgmid = qgdo + qgso + qgmb;
        qbulk -= qgmb;
      } else {
        qgate += qgdo + qgso + qgb;
        qbulk -= qgb;
      }
      // The last terminal charge is found from neutrality and not from its own formula, so the
      // four, plus the mid-gate one, add up to zero. With qgate = 5, qbulk = -2, qdrn = -1 and no
      // qgmid, qsrc becomes -2. This must follow the overlap additions above.
      if (h->mode > 0) {
        qsrc = -(qgate + qgmid + qbulk + qdrn);
      } else {
        qdrn = -(qgate + qgmid + qbulk + qsrc);
      }
      // A 40/60 split of the channel charge: the end acting as drain gets 0.4, so the drain node's
      // share becomes 0.6 once the device is reversed.
      net.dxpart = h->mode > 0 ? 0.4 : 0.6;
      net.sxpart = 1.0 - net.dxpart;
    } else {
      // With the NQS model the channel charge lives on the charge node. The terminals keep just
      // their overlap and gate-bulk charges here, and the channel part reaches them through the
      // charge node terms.
      const double CoxWL = model->coxe * p->weffCV * h->nf * p->leffCV;
      const double T0 = b.qdef * 1.0e-9 / CoxWL;
      h->gtg = T0 * h->gcrgg, h->gtd = T0 * h->gcrgd, h->gts = T0 * h->gcrgs, h->gtb = T0 * h->gcrgb;
      BSIM4chargeNodeTerms(model, h, h->qchqs, &net);
      if (rg3) {
        qgmid = qgdo + qgso + qgmb;
        qgate = 0.0;
        qbulk = -qgmb;
      } else {
        qgate = qgdo + qgso + qgb;
        qbulk = -qgb;
      }
      qdrn = -qgdo;
      qsrc = -qgso;
    }
    BSIM4capacitances(h, in, &net);
    net.gtau = h->gtau;
    net.T1 = b.qdef * h->gtau;

    if (nqs) {
      // The charge node works in units of 1e-9 so that its unknown has a size comparable to the
      // voltages; the state holds the real charge.
      s0[B4_S_QCDUMP] = b.qdef * 1.0e-9;
      if (!bypassed) {
        if (const int rc = integrate(ckt, off, {B4_S_QCDUMP})) return rc;
      }
    }
    if (!bypassed) {
      s0[B4_S_QG] = qgate;
      // The junction charges leave the drain and source charges here and enter the bulk charge
      // below, or stay in slots of their own with a body network. They must therefore have been
      // stored before this point.
      s0[B4_S_QD] = qdrn - s0[B4_S_QBD];
      s0[B4_S_QS] = qsrc - s0[B4_S_QBS];
      if (rg3) s0[B4_S_QGMID] = qgmid;
      s0[B4_S_QB] = rbody ? qbulk : qbulk + s0[B4_S_QBD] + s0[B4_S_QBS];
      // A small-signal setup needs the stored charges and capacitances and no transient companion
      // model, so it leaves before integration and stamping.
      if (cmode & INIT_SMALLSIG) return OK;
      // The source charge is not integrated. Its current is recovered on the right-hand side as
      // the negative sum of the others.
      if (const int rc = integrate(ckt, off, {B4_S_QB, B4_S_QG, B4_S_QD})) return rc;
      if (rg3) {
        if (const int rc = integrate(ckt, off, {B4_S_QGMID})) return rc;
      }
      if (rbody) {
        if (const int rc = integrate(ckt, off, {B4_S_QBS, B4_S_QBD})) return rc;
      }
    }

    // Equivalent charge currents.
    const auto gc = [ag0](double c) { return c * ag0; };
    // Each current source is the integrated current less the part the matrix supplies at this
    // bias. The capacitances at drain and source multiply vdb and vsb, which are -vbd and -vbs,
    // and this turns their minus into a plus.
    ceqqg = s0[B4_S_CQG] - gc(net.cggb) * vgb + gc(net.cgdb) * vbd + gc(net.cgsb) * vbs;
    ceqqd = s0[B4_S_CQD] - gc(net.cdgb) * vgb - gc(net.cdgmb) * vgmb + gc(net.cddb + net.cdbdb) * vbd -
            gc(net.cdbdb) * j.vbdJct + gc(net.cdsb) * vbs;
    ceqqb = s0[B4_S_CQB] - gc(net.cbgb) * vgb - gc(net.cbgmb) * vgmb + gc(net.cbdb) * vbd + gc(net.cbsb) * vbs;
    if (rg3) {
      ceqqgmid = s0[B4_S_CQGMID] + gc(net.cgmdb) * vbd + gc(net.cgmsb) * vbs - gc(net.cgmgmb) * vgmb;
    }
    if (rbody) {
      ceqqjs = s0[B4_S_CQBS] + gc(net.csbsb) * j.vbsJct;
      ceqqjd = s0[B4_S_CQBD] + gc(net.cdbdb) * j.vbdJct;
    }
    if (nqs) {
      // The exchange between channel and charge node depends on the terminal voltages as well as
      // on qdef. These terms take the linear part out of the sources, the drain getting its dxpart
      // share and the change of that share with bias.
      const double T0 = net.ggtg * vgb - net.ggtd * vbd - net.ggts * vbs;
      ceqqg += T0;
      const double T1 = b.qdef * h->gtau;
      ceqqd -= net.dxpart * T0 + T1 * (net.ddxpart_dVg * vgb - net.ddxpart_dVd * vbd - net.ddxpart_dVs * vbs);
      cqdef = s0[B4_S_CQCDUMP] - 1.0e-9 * ag0 * b.qdef;
      cqcheq = s0[B4_S_CQCHEQ] - (gc(net.cqgb) * vgb - gc(net.cqdb) * vbd - gc(net.cqsb) * vbs) + T0;
    }
    // The first transient step has no earlier currents, so the present ones are copied back as
    // history for an integration formula that reads the previous derivative.
    if (cmode & INIT_TRAN) {
      double* s1 = ckt->states[1] + off;
      s1[B4_S_CQB] = s0[B4_S_CQB], s1[B4_S_CQG] = s0[B4_S_CQG], s1[B4_S_CQD] = s0[B4_S_CQD];
      if (rg3) s1[B4_S_CQGMID] = s0[B4_S_CQGMID];
      if (rbody) s1[B4_S_CQBS] = s0[B4_S_CQBS], s1[B4_S_CQBD] = s0[B4_S_CQBD];
    }
  } else {
    // No charges: the charge node only relaxes.
    net.dxpart = h->mode > 0 ? 0.4 : 0.6;
    net.sxpart = 1.0 - net.dxpart;
    // BSIM4load sets gtau to zero when no charges are needed, so it is computed again here;
    // otherwise an NQS charge node would have no relaxation term in a DC solution.
    h->gtau = nqs ? h->gcrg / (model->coxe * p->weffCV * h->nf * p->leffCV) * 1e-9 : 0.0;
    net.gtau = h->gtau;
    net.T1 = b.qdef * h->gtau;
  }

  // Equivalent currents of the linearised conductances.
  double ceqdrn, ceqbd, ceqbs, Istoteq = 0, Idtoteq = 0, Ibtoteq = 0, ceqgcrg = 0;
  // The DC sources use the real parts, as the transconductances of the network are complex.
  const double Gm = net.Gm.real(), Gmbs = net.Gmbs.real();
  // Each source is the current minus conductance times voltage, that is the tangent's value at
  // zero bias. For type 1 with cd = 1e-3, gds = 1e-4, vds = 2, Gm = 2e-3, vgs = 1 and Gmbs = 0,
  // ceqdrn is 1e-3 - 2e-4 - 2e-3 = -1.2e-3. The reverse branch works from vgd and vbd because the
  // drain node then acts as source.
  if (h->mode >= 0) {
    ceqdrn = type * (h->cd - h->gds * vds - Gm * vgs - Gmbs * vbs);
    ceqbd = type * (h->csub + h->Igidl - (h->gbds + h->ggidld) * vds - (h->gbgs + h->ggidlg) * vgs -
                    (h->gbbs + h->ggidlb) * vbs);
    ceqbs = type * (h->Igisl + h->ggisls * vds - h->ggislg * vgd - h->ggislb * vbd);
    if (model->igcmod != 0) {
      Istoteq = type * (h->Igs + h->Igcs - net.gIstotg * vgs - h->gIgcsd * vds - h->gIgcsb * vbs);
      Idtoteq = type * (h->Igd + h->Igcd - h->gIgdg * vgd - h->gIgcdg * vgs - h->gIgcdd * vds - h->gIgcdb * vbs);
    }
    if (model->igbmod != 0) Ibtoteq = type * (h->Igb - h->gIgbg * vgs - h->gIgbd * vds - h->gIgbb * vbs);
    if (h->rgatemod > 1) ceqgcrg = -(net.gcrgd * vds + (net.gcrgg + net.gcrg) * vgs + net.gcrgb * vbs);
  } else {
    ceqdrn = -type * (h->cd + h->gds * vds + Gm * vgd + Gmbs * vbd);
    ceqbs = type * (h->csub + h->Igisl + (h->gbds + h->ggisls) * vds - (h->gbgs + h->ggislg) * vgd -
                    (h->gbbs + h->ggislb) * vbd);
    ceqbd = type * (h->Igidl - h->ggidld * vds - h->ggidlg * vgs - h->ggidlb * vbs);
    if (model->igcmod != 0) {
      Istoteq = type * (h->Igs + h->Igcd - h->gIgsg * vgs - h->gIgcdg * vgd + h->gIgcdd * vds - h->gIgcdb * vbd);
      Idtoteq = type * (h->Igd + h->Igcs - (h->gIgdg + h->gIgcsg) * vgd + h->gIgcsd * vds - h->gIgcsb * vbd);
    }
    if (model->igbmod != 0) Ibtoteq = type * (h->Igb - h->gIgbg * vgd + h->gIgbd * vds - h->gIgbb * vbd);
    if (h->rgatemod > 1) ceqgcrg = -((net.gcrgg + net.gcrg) * vgd - net.gcrgs * vds + net.gcrgb * vbd);
  }
  const double Igtoteq = Istoteq + Idtoteq + Ibtoteq;
  double ceqgstot = 0, ceqgdtot = 0;
  if (model->rdsmod == 1) {
    ceqgstot = type * (h->gstotd * vds + h->gstotg * vgs + h->gstotb * vbs);
    ceqgdtot = -type * (h->gdtotd * vds + h->gdtotg * vgs + h->gdtotb * vbs);
  }
  double ceqjs = h->cbs - h->gbs * j.vbsJct, ceqjd = h->cbd - h->gbd * j.vbdJct;
  // These sources were built in the n-channel sense without the factor type, so a p-channel device
  // flips them here. The ones above that already carry type must not be flipped again.
  if (type < 0) {
    ceqjs = -ceqjs, ceqjd = -ceqjd, ceqgcrg = -ceqgcrg;
    ceqqg = -ceqqg, ceqqd = -ceqqd, ceqqb = -ceqqb;
    cqdef = -cqdef, cqcheq = -cqcheq, ceqqjs = -ceqqjs, ceqqjd = -ceqqjd, ceqqgmid = -ceqqgmid;
  }

  // Right-hand side.
  const double m = h->m;
  double* rhs = ckt->rhs;
  const int DP = h->drainNodePrime, GP = h->gateNodePrime, GM = h->gateNodeMid, SP = h->sourceNodePrime;
  const int BP = h->bulkNodePrime, DB = h->drainBodyNode, SB = h->sourceBodyNode;
  // A source enters one row with each sign, so over all rows of the device they cancel and no net
  // current is injected. A term added to one row needs its counterpart in another.
  rhs[DP] += m * (ceqjd - ceqbd + ceqgdtot - ceqdrn - ceqqd + Idtoteq);
  rhs[GP] -= m * (ceqqg - ceqgcrg + Igtoteq);
  if (h->rgatemod == 2) rhs[h->gateNode()] -= m * ceqgcrg;
  if (rg3) rhs[GM] -= m * (ceqqgmid + ceqgcrg);
  if (!rbody) {
    rhs[BP] += m * (ceqbd + ceqbs - ceqjd - ceqjs - ceqqb + Ibtoteq);
    // The source row collects the displacement currents of the other terminals with opposite sign,
    // which stands in for the source charge that was not integrated.
    rhs[SP] += m * (ceqdrn - ceqbs + ceqjs + ceqqg + ceqqb + ceqqd + ceqqgmid - ceqgstot + Istoteq);
  } else {
    // With a body network the junction currents enter at the body nodes and no longer at the
    // internal bulk node, and their charge currents are returned through the source row.
    rhs[DB] -= m * (ceqjd + ceqqjd);
    rhs[BP] += m * (ceqbd + ceqbs - ceqqb + Ibtoteq);
    rhs[SB] -= m * (ceqjs + ceqqjs);
    rhs[SP] += m * (ceqdrn - ceqbs + ceqjs + ceqqd + ceqqg + ceqqb + ceqqjd + ceqqjs + ceqqgmid - ceqgstot +
                    Istoteq);
  }
  if (model->rdsmod != 0) {
    rhs[h->drainNode()] -= m * ceqgdtot;
    rhs[h->sourceNode()] += m * ceqgstot;
  }
  if (nqs) rhs[h->chargeNode] += m * (cqcheq - cqdef);

  // Matrix.
  BSIM4stampNetwork(h, net, std::complex<double>(ag0, 0.0), false);
  return OK;
}

}  // namespace

int BSIM4load(ModelRecord* models, EngineCircuit* ckt) {
  const int cmode = ckt->mode;
  // An operating point before a transient needs charges when it starts from user initial
  // conditions.
  const bool chargesNeeded =
      (cmode & (RUN_TRAN | RUN_AC | INIT_SMALLSIG)) != 0 || ((cmode & RUN_TRANOP) && (cmode & RUN_UIC));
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
        // The first iteration starts from the instance's initial conditions, turned into the
        // n-channel sense. The outer drain and source are placed 10 mV beyond the inner ones so
        // that the end resistances see a small drop of the right sign.
        b.vds = type * h->icVDS;
        b.vgs = b.vges = b.vgms = type * h->icVGS;
        b.vbs = b.vdbs = b.vsbs = type * h->icVBS;
        if (b.vds > 0.0) b.vdes = b.vds + 0.01, b.vses = -0.01;
        else if (b.vds < 0.0) b.vdes = b.vds - 0.01, b.vses = 0.01;
        b.qdef = 0.0;
        // With all three conditions zero the device would start cut off and give the solver little
        // slope, so it starts just above threshold. For an n-channel vth0 of 0.4 V, or a p-channel
        // one of -0.4 V, vgs becomes 0.5 V.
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
          const auto predict = [&](int slot) {
            // The previous time point's value is copied before extrapolating, so the later
            // differences and limits are taken against that point. VBD and VDBD are rebuilt from
            // the copied slots to keep the stored set consistent.
            s0[slot] = s1[slot];
            return DEVpredictState(ckt, h->stateOffset + slot);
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
        // The diodes see the body nodes when there is a body network, so their predicted currents
        // need those differences.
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
          // The cheap voltage tests come first and an unused node is not tested. With reltol 1e-3
          // and vntol 1e-6, a move from 1.0 to 1.0005 V passes, as 5e-4 is below about 1.0015e-3.
          // Small voltage changes can still move a steep current, so the predicted currents must
          // agree as well.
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
            if (const int rc = finish(ckt, model, h, o, {ovbd, ovgs - ovds, jS, jD}, chargesNeeded, true)) {
              return rc;
            }
            continue;
          }
        }

        // 4. Limiting.
        const double von = h->von;
        // The old vds decides which end acts as source and hence which gate voltage is limited.
        // After vgs is cut, vds is rebuilt with vgd held: vgs cut from 5 to 2 with vgd = 1 takes
        // vds from 4 to 1 before its own limit applies.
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
          // The mirror image for a reversed device: vgd is limited, vds is limited with its sign
          // turned, and the source-referred gate voltages are rebuilt from the new vds.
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
        // Here the limited vds decides, as the junction at the end now acting as source is the one
        // more likely to be forward biased. With a body network, a limit on either body diode
        // marks the iteration as not converged.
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
      BSIM4evaluate(model, h, {b.vds, b.vgs, b.vbs, vbd, vgd, b.vses, b.vdes, chargesNeeded}, ckt->temperature);

      // The NQS channel charge.
      if (chargesNeeded && model->xpart >= 0.0) {
        // The channel charge follows from neutrality, and cqbb closes its row so that an equal
        // shift of all voltages changes nothing. gtau carries the same 1e-9 as the charge node:
        // with T1 = 1e11, taunet is 1e-11 and gtau is 100.
        if (h->trnqsmod != 0 || h->acnqsmod != 0) {
          const double qcheq = -(h->qbulk + h->qgate);
          h->qchqs = qcheq;
          h->cqgb = -(h->cggb + h->cbgb);
          h->cqdb = -(h->cgdb + h->cbdb);
          h->cqsb = -(h->cgsb + h->cbsb);
          h->cqbb = -(h->cqgb + h->cqdb + h->cqsb);
          const double T1 = h->gcrg / (model->coxe * p->weffCV * h->nf * p->leffCV);
          h->gtau = T1 * 1e-9;
          if (h->acnqsmod != 0) h->taunet = 1.0 / T1;
          s0[B4_S_QCHEQ] = qcheq;
          if (cmode & INIT_TRAN) ckt->states[1][h->stateOffset + B4_S_QCHEQ] = qcheq;
          if (h->trnqsmod != 0) {
            double geq = 0.0, ceq = 0.0;
            if (const int rc = NIintegrateState(ckt, &geq, &ceq, 0.0, h->stateOffset + B4_S_QCHEQ)) return rc;
          }
        }
      } else {
        h->cqgb = h->cqdb = h->cqsb = h->cqbb = h->gtau = 0.0;
      }

      // Junction charges.
      if (chargesNeeded) {
        const double wj = p->weffCJ * h->nf;
        junctionCharge(vbsJct, {model->SunitAreaTempJctCap * h->Aseff, model->SunitLengthSidewallTempJctCap * h->Pseff,
                                model->SunitLengthGateSidewallTempJctCap * wj},
                       {model->PhiBS, model->PhiBSWS, model->PhiBSWGS}, {model->mjs, model->mjsws, model->mjswgs},
                       &s0[B4_S_QBS], &h->capbs);
        junctionCharge(vbdJct, {model->DunitAreaTempJctCap * h->Adeff, model->DunitLengthSidewallTempJctCap * h->Pdeff,
                                model->DunitLengthGateSidewallTempJctCap * wj},
                       {model->PhiBD, model->PhiBSWD, model->PhiBSWGD}, {model->mjd, model->mjswd, model->mjswgd},
                       &s0[B4_S_QBD], &h->capbd);
      }

      // Convergence flag and the bias store.
      if ((!h->off || !(cmode & INIT_FIX)) && Check == 1) {
        ckt->nonConvergence++;
        ckt->troubleInstance = h;
      }
      // The limited biases are stored, not the raw solution, since the currents were evaluated at
      // them. The next iteration limits and tests its bypass against these values.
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
      if (chargesNeeded) {
        // Overlap charges.
        // With the mid-gate node the overlaps hang on it: their charges are
        // those of the mid-gate voltages, as the stamps have them.
        const bool mid = h->rgatemod == 3;
        overlap(model, p, mid ? b.vgms - b.vds : vgd, p->cgdo, p->cgdl, p->ckappad, &h->cgdo, &h->qgdo);
        overlap(model, p, mid ? b.vgms : b.vgs, p->cgso, p->cgsl, p->ckappas, &h->cgso, &h->qgso);
        // The overlap results are for one finger, so capacitance and charge are scaled together by
        // the finger count.
        if (h->nf != 1.0) h->cgdo *= h->nf, h->qgdo *= h->nf, h->cgso *= h->nf, h->qgso *= h->nf;
      }
      if (const int rc = finish(ckt, model, h, b, {vbd, vgd, vbsJct, vbdJct}, chargesNeeded, false)) return rc;
    }
  }
  return OK;
}


