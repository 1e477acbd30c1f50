// BSIM4 linearised network: the conductance terms of an operating point, the
// capacitance set, the charge partition of the NQS charge node and the one
// routine that adds all of them to the matrix as G + s C. The load uses it
// with s = ag0 (the companion model of a time step), the small-signal routine
// with s = j omega and the pole-zero routine with the complex frequency s.
// Also the truncation routine.
#include <cmath>
#include <complex>

#include "devices/bsim4/b4defs.h"
#include "kernel/circuit.h"
#include "kernel/errors.h"
#include "kernel/integrate.h"

using cplx = std::complex<double>;

// The initialiser is positional, so its order must match the members of B4intrinsic. The fourth to
// sixth entries form the source row from charge conservation: each column over drain, gate, source
// and bulk sums to zero. With cddb = 3, cgdb = -1 and cbdb = -1, the source entry is -1.
B4intrinsic BSIM4quasiStatic(const BSIM4instance* h) {
  return {h->cddb,
          h->cdgb,
          h->cdsb,
          -(h->cddb + h->cgdb + h->cbdb),
          -(h->cdgb + h->cggb + h->cbgb),
          -(h->cdsb + h->cgsb + h->cbsb),
          h->cgdb,
          h->cggb,
          h->cgsb,
          h->cbgb,
          h->cbdb,
          h->cbsb};
}

// Stored derivatives belong to the oriented device, whose drain and source are exchanged when mode
// is negative; this routine maps them to the physical terminals. It does not write T1, inPhase,
// chargeNode, gtau, the partition or the charge node terms, so the callers start from a zeroed
// B4network.
void BSIM4conductances(const BSIM4model* model, const BSIM4instance* h, double T0g, B4network* n) {
  const bool fwd = h->mode >= 0;
  if (fwd) {
    // FwdSum and RevSum place gm + gmbs in the source or the drain column, and the other is 0. In
    // reverse Gm and Gmbs are negated, so the minus sign of RevSum makes it positive again.
    n->Gm = h->gm, n->Gmbs = h->gmbs, n->FwdSum = n->Gm + n->Gmbs, n->RevSum = 0.0;
    n->gbbdp = -h->gbds, n->gbbsp = h->gbds + h->gbgs + h->gbbs;
    // The source entry is minus the sum of the other three, so a common shift of the terminal
    // voltages changes no substrate current. In reverse the same terms move to the source row.
    n->gbdpg = h->gbgs, n->gbdpdp = h->gbds, n->gbdpb = h->gbbs, n->gbdpsp = -(h->gbgs + h->gbds + h->gbbs);
    n->gbspg = n->gbspdp = n->gbspb = n->gbspsp = 0.0;
  } else {
    n->Gm = -h->gm, n->Gmbs = -h->gmbs, n->FwdSum = 0.0, n->RevSum = -(n->Gm + n->Gmbs);
    n->gbbsp = -h->gbds, n->gbbdp = h->gbds + h->gbgs + h->gbbs;
    n->gbdpg = n->gbdpsp = n->gbdpb = n->gbdpdp = 0.0;
    n->gbspg = h->gbgs, n->gbspsp = h->gbds, n->gbspb = h->gbbs, n->gbspdp = -(h->gbgs + h->gbds + h->gbbs);
  }
  n->gds = h->gds;
  // Clearing first means that a gate current model switched off adds nothing to the sums further
  // down.
  n->gIstotg = n->gIstotd = n->gIstots = n->gIstotb = 0.0;
  n->gIdtotg = n->gIdtotd = n->gIdtots = n->gIdtotb = 0.0;
  n->gIbtotg = n->gIbtotd = n->gIbtots = n->gIbtotb = 0.0;
  if (model->igcmod != 0) {
    if (fwd) {
      n->gIstotg = h->gIgsg + h->gIgcsg, n->gIstotd = h->gIgcsd, n->gIstots = h->gIgss + h->gIgcss;
      n->gIstotb = h->gIgcsb;
      n->gIdtotg = h->gIgdg + h->gIgcdg, n->gIdtotd = h->gIgdd + h->gIgcdd, n->gIdtots = h->gIgcds;
      n->gIdtotb = h->gIgcdb;
    } else {
      // In reverse the gIgcs and gIgcd groups exchange roles, as do their drain and source
      // derivatives. The gIgs and gIgd groups stay with their physical terminals and are not
      // exchanged.
      n->gIstotg = h->gIgsg + h->gIgcdg, n->gIstotd = h->gIgcds, n->gIstots = h->gIgss + h->gIgcdd;
      n->gIstotb = h->gIgcdb;
      n->gIdtotg = h->gIgdg + h->gIgcsg, n->gIdtotd = h->gIgdd + h->gIgcss, n->gIdtots = h->gIgcsd;
      n->gIdtotb = h->gIgcsb;
    }
  }
  if (model->igbmod != 0) {
    n->gIbtotg = h->gIgbg, n->gIbtotb = h->gIgbb;
    n->gIbtotd = fwd ? h->gIgbd : h->gIgbs;
    n->gIbtots = fwd ? h->gIgbs : h->gIgbd;
  }
  // The gate row collects the source, drain and bulk shares, so this must follow both gate current
  // blocks.
  n->gIgtotg = n->gIstotg + n->gIdtotg + n->gIbtotg;
  n->gIgtotd = n->gIstotd + n->gIdtotd + n->gIbtotd;
  n->gIgtots = n->gIstots + n->gIdtots + n->gIbtots;
  n->gIgtotb = n->gIstotb + n->gIdtotb + n->gIbtotb;
  n->gcrg = n->gcrgg = n->gcrgd = n->gcrgs = n->gcrgb = 0.0;
  if (h->rgatemod > 1) {
    n->gcrg = h->gcrg;
    // The resistor current is gcrg times the bias T0g, and T0g falls as the inner gate voltage
    // rises. The derivative to that voltage is therefore gcrgg * T0g - gcrg, while the other
    // columns have just the T0g part.
    n->gcrgg = h->gcrgg * T0g - h->gcrg;
    n->gcrgb = h->gcrgb * T0g;
    n->gcrgd = (fwd ? h->gcrgd : h->gcrgs) * T0g;
    n->gcrgs = (fwd ? h->gcrgs : h->gcrgd) * T0g;
  }
  n->gstot = n->gstotd = n->gstotg = n->gstots = n->gstotb = 0.0;
  n->gdtot = n->gdtotd = n->gdtotg = n->gdtots = n->gdtotb = 0.0;
  n->gdpr = n->gspr = 0.0;
  n->rdsCoupling = model->rdsmod != 0;
  // With rdsmod 0 the series conductances are fixed. With 1 they depend on bias, and gstot or
  // gdtot is subtracted from the inner node's own derivative because the current is proportional
  // to the drop towards that node. Other values leave both groups at zero.
  if (model->rdsmod == 0) {
    n->gdpr = h->drainConductance, n->gspr = h->sourceConductance;
  } else if (model->rdsmod == 1) {
    n->gstot = h->gstot, n->gstotd = h->gstotd, n->gstotg = h->gstotg, n->gstots = h->gstots - h->gstot;
    n->gstotb = h->gstotb;
    n->gdtot = h->gdtot, n->gdtotd = h->gdtotd - h->gdtot, n->gdtotg = h->gdtotg, n->gdtots = h->gdtots;
    n->gdtotb = h->gdtotb;
  }
  // With a body network the junctions end at their own nodes instead of the inner bulk node. The
  // bulk couplings are then zero here, and BSIM4stampNetwork adds gbd and gbs in its body section.
  n->gjbd = h->rbodymod == 0 ? h->gbd : 0.0;
  n->gjbs = h->rbodymod == 0 ? h->gbs : 0.0;
}

// The intrinsic set c arrives in the oriented frame, while the overlap and junction capacitances
// already belong to physical terminals. c is therefore turned first and the others are added
// without exchange.
void BSIM4capacitances(const BSIM4instance* h, const B4intrinsic& c, B4network* n) {
  const double cgdo = h->cgdo, cgso = h->cgso, cgbo = h->pParam->cgbo;
  const bool fwd = h->mode >= 0;
  // The intrinsic terms of the physical drain and source.
  const double Cgd = fwd ? c.Cgd : c.Cgs, Cgs = fwd ? c.Cgs : c.Cgd;
  const double Cdg = fwd ? c.Cdg : c.Csg, Csg = fwd ? c.Csg : c.Cdg;
  const double Cdd = fwd ? c.Cdd : c.Css, Cds = fwd ? c.Cds : c.Csd;
  const double Csd = fwd ? c.Csd : c.Cds, Css = fwd ? c.Css : c.Cdd;
  const double cbd = fwd ? c.cbdb : c.cbsb, cbs = fwd ? c.cbsb : c.cbdb;
  // With rgatemod 3 the overlaps attach to the middle gate node and the inner gate keeps the
  // intrinsic part. Otherwise they join the inner gate row and the middle-node terms are zero, so
  // no overlap is counted twice.
  if (h->rgatemod == 3) {
    n->cggb = c.Cgg, n->cgdb = Cgd, n->cgsb = Cgs, n->cdgb = Cdg, n->csgb = Csg, n->cbgb = c.cbgb;
    n->cgmgmb = cgdo + cgso + cgbo, n->cgmdb = -cgdo, n->cgmsb = -cgso, n->cgmbb = -cgbo;
    n->cdgmb = -cgdo, n->csgmb = -cgso, n->cbgmb = -cgbo;
  } else {
    n->cggb = c.Cgg + cgdo + cgso + cgbo, n->cgdb = Cgd - cgdo, n->cgsb = Cgs - cgso;
    n->cdgb = Cdg - cgdo, n->csgb = Csg - cgso, n->cbgb = c.cbgb - cgbo;
    n->cgmgmb = n->cgmdb = n->cgmsb = n->cgmbb = 0.0;
    n->cdgmb = n->csgmb = n->cbgmb = 0.0;
  }
  // The bulk entry makes the row sum to zero. For the inner gate the overlap terms cancel in this
  // sum except cgbo, which ends up here as -cgbo when rgatemod is not 3.
  n->cgbb = -(n->cggb + n->cgdb + n->cgsb);
  n->cddb = Cdd + h->capbd + cgdo;
  n->cdsb = Cds;
  n->csdb = Csd;
  n->cssb = h->capbs + cgso + Css;
  if (h->rbodymod == 0) {
    // cdgmb and csgmb belong in these sums: with rgatemod 3 they hold the overlap that cdgb and
    // csgb then lack, and without them the rows would not sum to zero.
    n->cdbb = -(n->cdgb + n->cddb + n->cdsb + n->cdgmb);
    n->csbb = -(n->csgb + n->csdb + n->cssb + n->csgmb);
    n->cbdb = cbd - h->capbd;
    n->cbsb = cbs - h->capbs;
    n->cdbdb = n->csbsb = 0.0;
  } else {
    // With a body network the junction capacitance must not appear in the inner bulk column. The
    // oriented drain uses its intrinsic row directly; the other side adds capbd or capbs back to
    // cancel the one inside the row sum.
    const double Cdb = -(c.Cdd + c.Cdg + c.Cds);  // of the oriented drain
    if (fwd) {
      n->cdbb = Cdb;
      n->csbb = -(n->csgb + n->csdb + n->cssb + n->csgmb) + h->capbs;
    } else {
      n->cdbb = -(n->cdgb + n->cddb + n->cdsb + n->cdgmb) + h->capbd;
      n->csbb = Cdb;
    }
    n->cbdb = cbd;
    n->cbsb = cbs;
    // The junction capacitances now couple the inner drain and source to the body nodes. The
    // negative sign suits the off-diagonal entries, and the stamp negates it for the diagonals of
    // those nodes.
    n->cdbdb = -h->capbd;
    n->csbsb = -h->capbs;
  }
  n->cbbb = -(n->cbdb + n->cbgb + n->cbsb + n->cbgmb);
}

void BSIM4partition(const BSIM4model* model, const BSIM4instance* h, double qcheq, double qdrn, B4network* n) {
  const BSIM4SizeDependParam* p = h->pParam;
  const double CoxWL = model->coxe * p->weffCV * h->nf * p->leffCV;
  double part, dd = 0.0, dg = 0.0, ds = 0.0, db = 0.0;
  // Near zero channel charge the quotient qdrn / qcheq is meaningless, so xpart picks a fixed
  // drain share: 0.4 below 0.5, 0 above it and 0.5 at exactly 0.5. The derivatives then stay at
  // zero.
  if (std::fabs(qcheq) <= 1.0e-5 * CoxWL) {
    part = model->xpart < 0.5 ? 0.4 : (model->xpart > 0.5 ? 0.0 : 0.5);
  } else {
    part = qdrn / qcheq;
    // This is the quotient rule for qdrn / qcheq, where c1 + c2 is the derivative of the whole
    // channel charge. With part = 0.4, qcheq = 10, c1 = 3 and c2 = 1 it gives (3 - 1.6) / 10 =
    // 0.14.
    const auto slope = [&](double c1, double c2) { return (c1 - part * (c1 + c2)) / qcheq; };
    dd = slope(h->cddb, -(h->cgdb + h->cddb + h->cbdb));
    dg = slope(h->cdgb, -(h->cggb + h->cdgb + h->cbgb));
    ds = slope(h->cdsb, -(h->cgsb + h->cdsb + h->cbsb));
    // The share depends on voltage differences, so its four derivatives sum to zero.
    db = -(dd + dg + ds);
  }
  if (h->mode > 0) {
    n->dxpart = part, n->sxpart = 1.0 - part;
    n->ddxpart_dVd = dd, n->ddxpart_dVg = dg, n->ddxpart_dVs = ds, n->ddxpart_dVb = db;
  } else {
    // In reverse the computed share belongs to the physical source, so the drain gets the rest:
    // 0.4 becomes 0.6. Its derivatives change sign for that reason, and the drain and source
    // columns are exchanged as well.
    n->sxpart = part, n->dxpart = 1.0 - part;
    n->ddxpart_dVd = -ds, n->ddxpart_dVg = -dg, n->ddxpart_dVs = -dd, n->ddxpart_dVb = -db;
  }
  // The two shares sum to 1, so their derivatives are opposite.
  n->dsxpart_dVd = -n->ddxpart_dVd, n->dsxpart_dVg = -n->ddxpart_dVg;
  n->dsxpart_dVs = -n->ddxpart_dVs, n->dsxpart_dVb = -n->ddxpart_dVb;
}

// The charge node terms are turned to the physical terminals, and the partition is taken from the
// given channel charge and the stored qdrn. The caller still has to set chargeNode, gtau and T1.
void BSIM4chargeNodeTerms(const BSIM4model* model, const BSIM4instance* h, double qcheq, B4network* n) {
  const bool fwd = h->mode >= 0;
  n->ggtg = h->gtg, n->ggtb = h->gtb;
  n->ggtd = fwd ? h->gtd : h->gts;
  n->ggts = fwd ? h->gts : h->gtd;
  n->cqgb = h->cqgb, n->cqbb = h->cqbb;
  n->cqdb = fwd ? h->cqdb : h->cqsb;
  n->cqsb = fwd ? h->cqsb : h->cqdb;
  BSIM4partition(model, h, qcheq, h->qdrn, n);
}

void BSIM4stampNetwork(BSIM4instance* h, const B4network& n, cplx s, bool complexMatrix) {
  const double m = h->m;
  // An element is a real and imaginary pair, and contributions accumulate. With s = j 1e9, g = 2
  // and c = 3e-12, m * 2 goes to the real part and m * 3e-3 to the imaginary part. A complex s or
  // g can feed both. With complexMatrix false the second slot is not touched.
  const auto add = [&](double* e, cplx g, double c) {
    const cplx v = m * (g + s * c);
    e[0] += v.real();
    if (complexMatrix) e[1] += v.imag();
  };
  const double geltd = h->grgeltd;
  const double T1 = n.T1;
  // Rows 0 to 2 are drain, source and gate; columns 0 to 3 are drain, gate, source and bulk.
  const double(&ip)[3][4] = n.inPhase;

  // Gate network.
  double gpg = n.gIgtotg - n.ggtg, gpd = n.gIgtotd - n.ggtd, gps = n.gIgtots - n.ggts, gpb = n.gIgtotb - n.ggtb;
  // Mode 1 is a fixed resistor between the outer and inner gate, mode 2 a bias-dependent one. Mode
  // 3 puts both in series with the middle node between them.
  if (h->rgatemod == 1) {
    add(h->GEgeElem, geltd, 0.0);
    add(h->GPgeElem, -geltd, 0.0);
    add(h->GEgpElem, -geltd, 0.0);
    gpg += geltd;
  } else if (h->rgatemod == 2 || h->rgatemod == 3) {
    if (h->rgatemod == 2) {
      add(h->GEgeElem, n.gcrg, 0.0);
      add(h->GEgpElem, n.gcrgg, 0.0);
      add(h->GEdpElem, n.gcrgd, 0.0);
      add(h->GEspElem, n.gcrgs, 0.0);
      add(h->GEbpElem, n.gcrgb, 0.0);
      add(h->GPgeElem, -n.gcrg, 0.0);
    } else {
      add(h->GEgeElem, geltd, 0.0);
      add(h->GEgmElem, -geltd, 0.0);
      add(h->GMgeElem, -geltd, 0.0);
      add(h->GMgmElem, geltd + n.gcrg, n.cgmgmb);
      add(h->GMdpElem, n.gcrgd, n.cgmdb);
      add(h->GMgpElem, n.gcrgg, 0.0);
      add(h->GMspElem, n.gcrgs, n.cgmsb);
      add(h->GMbpElem, n.gcrgb, n.cgmbb);
      add(h->DPgmElem, 0.0, n.cdgmb);
      add(h->GPgmElem, -n.gcrg, 0.0);
      add(h->SPgmElem, 0.0, n.csgmb);
      add(h->BPgmElem, 0.0, n.cbgmb);
    }
    // The current entering the outer or middle gate row leaves through the inner gate row, so the
    // same derivatives are subtracted here for modes 2 and 3.
    gpg -= n.gcrgg, gpd -= n.gcrgd, gps -= n.gcrgs, gpb -= n.gcrgb;
  }
  add(h->GPgpElem, gpg + ip[2][1], n.cggb);
  add(h->GPdpElem, gpd + ip[2][0], n.cgdb);
  add(h->GPspElem, gps + ip[2][2], n.cgsb);
  add(h->GPbpElem, gpb + ip[2][3], n.cgbb);

  // Series-resistance coupling.
  if (n.rdsCoupling) {
    // These positions couple the outer drain and source to the other inner nodes and carry values
    // just for bias-dependent series resistance. With rdsmod 0 they are skipped.
    add(h->DgpElem, n.gdtotg, 0.0);
    add(h->DspElem, n.gdtots, 0.0);
    add(h->DbpElem, n.gdtotb, 0.0);
    add(h->SdpElem, n.gstotd, 0.0);
    add(h->SgpElem, n.gstotg, 0.0);
    add(h->SbpElem, n.gstotb, 0.0);
  }

  // Drain prime, drain, source prime, source and bulk prime rows.
  add(h->DPdpElem,
      n.gdpr + n.gds + h->gbd + T1 * n.ddxpart_dVd - n.gdtotd + n.RevSum + n.gbdpdp + n.dxpart * n.ggtd -
          n.gIdtotd + ip[0][0],
      n.cddb);
  add(h->DPdElem, -(n.gdpr + n.gdtot), 0.0);
  // T1 times a partition derivative accounts for the drain's share of the charge node current
  // changing with bias. The source row uses the dsxpart terms, so the two changes cancel.
  add(h->DPgpElem,
      n.Gm - n.gdtotg + n.gbdpg - n.gIdtotg + n.dxpart * n.ggtg + T1 * n.ddxpart_dVg + ip[0][1], n.cdgb);
  add(h->DPspElem,
      -(n.gds + n.gdtots - n.dxpart * n.ggts + n.gIdtots - T1 * n.ddxpart_dVs + n.FwdSum - n.gbdpsp) + ip[0][2],
      n.cdsb);
  add(h->DPbpElem,
      -(n.gjbd + n.gdtotb - n.Gmbs - n.gbdpb + n.gIdtotb - T1 * n.ddxpart_dVb - n.dxpart * n.ggtb) + ip[0][3],
      n.cdbb);
  add(h->DdpElem, -(n.gdpr - n.gdtotd), 0.0);
  add(h->DdElem, n.gdpr + n.gdtot, 0.0);

  add(h->SPdpElem,
      -(n.gds + n.gstotd + n.RevSum - n.gbspdp - T1 * n.dsxpart_dVd - n.sxpart * n.ggtd + n.gIstotd) + ip[1][0],
      n.csdb);
  add(h->SPgpElem,
      -n.Gm - n.gstotg + n.gbspg + n.sxpart * n.ggtg + T1 * n.dsxpart_dVg - n.gIstotg + ip[1][1], n.csgb);
  add(h->SPspElem,
      n.gspr + n.gds + h->gbs + T1 * n.dsxpart_dVs - n.gstots + n.FwdSum + n.gbspsp + n.sxpart * n.ggts -
          n.gIstots + ip[1][2],
      n.cssb);
  add(h->SPsElem, -(n.gspr + n.gstot), 0.0);
  add(h->SPbpElem,
      -(n.gjbs + n.gstotb + n.Gmbs - n.gbspb - n.sxpart * n.ggtb - T1 * n.dsxpart_dVb + n.gIstotb) + ip[1][3],
      n.csbb);
  add(h->SspElem, -(n.gspr - n.gstots), 0.0);
  add(h->SsElem, n.gspr + n.gstot, 0.0);

  // gjbd and gjbs are zero with a body network, so the junction conductances leave this row and
  // reappear on the body nodes below.
  add(h->BPdpElem, -n.gjbd + n.gbbdp - n.gIbtotd, n.cbdb);
  add(h->BPgpElem, -h->gbgs - n.gIbtotg, n.cbgb);
  add(h->BPspElem, -n.gjbs + n.gbbsp - n.gIbtots, n.cbsb);
  add(h->BPbpElem, n.gjbd + n.gjbs - h->gbbs - n.gIbtotb, n.cbbb);

  // GIDL and GISL.
  const double ggidls = h->ggidlg + h->ggidld + h->ggidlb, ggisld = h->ggisls + h->ggislg + h->ggislb;
  // The GIDL current flows between inner drain and bulk, so the bulk row repeats the drain row
  // with opposite signs. The source column takes minus the sum of the other three: derivatives of
  // 2, 1 and 0.5 give -3.5 there.
  add(h->DPdpElem, h->ggidld, 0.0);
  add(h->DPgpElem, h->ggidlg, 0.0);
  add(h->DPspElem, -ggidls, 0.0);
  add(h->DPbpElem, h->ggidlb, 0.0);
  add(h->BPdpElem, -h->ggidld, 0.0);
  add(h->BPgpElem, -h->ggidlg, 0.0);
  add(h->BPspElem, ggidls, 0.0);
  add(h->BPbpElem, -h->ggidlb, 0.0);
  // GISL mirrors this between source and bulk, with the drain column as the balancing one. Neither
  // group is exchanged in reverse mode.
  add(h->SPdpElem, -ggisld, 0.0);
  add(h->SPgpElem, h->ggislg, 0.0);
  add(h->SPspElem, h->ggisls, 0.0);
  add(h->SPbpElem, h->ggislb, 0.0);
  add(h->BPdpElem, ggisld, 0.0);
  add(h->BPgpElem, -h->ggislg, 0.0);
  add(h->BPspElem, -h->ggisls, 0.0);
  add(h->BPbpElem, -h->ggislb, 0.0);

  // Body network.
  if (h->rbodymod != 0) {
    add(h->DPdbElem, -h->gbd, n.cdbdb);
    add(h->SPsbElem, -h->gbs, n.csbsb);
    add(h->DBdpElem, -h->gbd, n.cdbdb);
    // The diagonal holds the junction plus the two resistors that meet at this node, so the
    // conductances of the row sum to zero with the three off-diagonal entries. The other body rows
    // are built the same way.
    add(h->DBdbElem, h->gbd + h->grbpd + h->grbdb, -n.cdbdb);
    add(h->DBbpElem, -h->grbpd, 0.0);
    add(h->DBbElem, -h->grbdb, 0.0);
    add(h->BPdbElem, -h->grbpd, 0.0);
    add(h->BPbElem, -h->grbpb, 0.0);
    add(h->BPsbElem, -h->grbps, 0.0);
    add(h->BPbpElem, h->grbpd + h->grbps + h->grbpb, 0.0);
    add(h->SBspElem, -h->gbs, n.csbsb);
    add(h->SBbpElem, -h->grbps, 0.0);
    add(h->SBbElem, -h->grbsb, 0.0);
    add(h->SBsbElem, h->gbs + h->grbps + h->grbsb, -n.csbsb);
    add(h->BdbElem, -h->grbdb, 0.0);
    add(h->BbpElem, -h->grbpb, 0.0);
    add(h->BsbElem, -h->grbsb, 0.0);
    add(h->BbElem, h->grbsb + h->grbdb + h->grbpb, 0.0);
  }

  // Charge node.
  if (n.chargeNode) {
    add(h->QqElem, n.gtau, 1.0e-9);
    add(h->QgpElem, n.ggtg, -n.cqgb);
    add(h->QdpElem, n.ggtd, -n.cqdb);
    add(h->QspElem, n.ggts, -n.cqsb);
    add(h->QbpElem, n.ggtb, -n.cqbb);
    // The charge node current is shared between drain and source and taken from the gate. Because
    // dxpart + sxpart is 1, the column entries of these three rows sum to zero.
    add(h->DPqElem, n.dxpart * n.gtau, 0.0);
    add(h->SPqElem, n.sxpart * n.gtau, 0.0);
    add(h->GPqElem, -n.gtau, 0.0);
  }
}

namespace {

// The gate resistance bias of the stored operating point.
double gateBias(const BSIM4instance* h, const double* s0) {
  // The bias is the drop across the bias-dependent gate resistor, from the outer gate in mode 2
  // and from the middle gate in mode 3. Other modes return 0, and BSIM4conductances does not read
  // it there.
  if (h->rgatemod == 2) return s0[B4_S_VGES] - s0[B4_S_VGS];
  if (h->rgatemod == 3) return s0[B4_S_VGMS] - s0[B4_S_VGS];
  return 0.0;
}

template <class F>
void forEach(ModelRecord* models, F&& f) {
  for (ModelRecord* mr = models; mr != nullptr; mr = mr->nextModel) {
    auto* model = static_cast<BSIM4model*>(mr);
    for (InstanceRecord* ir = model->instances; ir != nullptr; ir = ir->nextInstance) {
      auto* h = static_cast<BSIM4instance*>(ir);
      // Instances without a size-dependent set are passed over, because the routines below read
      // through pParam.
      if (h->pParam != nullptr) f(model, h);
    }
  }
}

}  // namespace

int BSIM4acLoad(ModelRecord* models, EngineCircuit* ckt) {
  const double omega = ckt->omega;
  forEach(models, [&](BSIM4model* model, BSIM4instance* h) {
    const double* s0 = ckt->states[0] + h->stateOffset;
    // Zeroing the network leaves chargeNode false and T1, gtau and inPhase at zero, so an instance
    // without the relaxation form stamps just conductances and capacitances.
    B4network net{};
    BSIM4conductances(model, h, gateBias(h, s0), &net);
    B4intrinsic in = BSIM4quasiStatic(h);
    if (h->acnqsmod != 0) {
      // Relaxation-time form: the channel responds through 1 / (1 + j omega tau).
      const double T0 = omega * h->taunet;
      // T2 and T3 are the real part and the negated imaginary part of 1 / (1 + j T0). For omega *
      // taunet = 1 both are 0.5 and f is 0.5 - 0.5j; at low frequency f tends to 1.
      const double T2 = 1.0 / (1.0 + T0 * T0), T3 = T0 * T2;
      const cplx f(T2, -T3);
      net.Gm *= f, net.Gmbs *= f, net.FwdSum *= f, net.RevSum *= f, net.gds *= f;
      // The unscaled values are kept because the in-phase terms below are built from them after in
      // has been overwritten.
      const B4intrinsic qs = in;
      in.Cdd = qs.Cdd * T2, in.Cdg = qs.Cdg * T2, in.Cds = qs.Cds * T2;
      in.Csd = qs.Csd * T2, in.Csg = qs.Csg * T2, in.Css = qs.Css * T2;
      // The bulk charges do not relax, so the gate row is formed again from the reduced drain and
      // source rows and the full bulk terms. Scaling the gate directly would break the column
      // sums.
      in.Cgd = -(in.Cdd + in.Csd + qs.cbdb);
      in.Cgg = -(in.Cdg + in.Csg + qs.cbgb);
      in.Cgs = -(in.Cds + in.Css + qs.cbsb);
      // j omega C times f splits into j omega C T2 and the real part omega C T3. The first stays a
      // capacitance in in; the second becomes the conductance collected in inPhase.
      const double w = T3 * omega;
      const double Cddi = qs.Cdd * w, Cdgi = qs.Cdg * w, Cdsi = qs.Cds * w, Cdbi = -(Cddi + Cdgi + Cdsi);
      const double Csdi = qs.Csd * w, Csgi = qs.Csg * w, Cssi = qs.Css * w, Csbi = -(Csdi + Csgi + Cssi);
      // The bulk has no in-phase part, so the gate alone balances the drain and source rows.
      const double Cgdi = -(Cddi + Csdi), Cggi = -(Cdgi + Csgi), Cgsi = -(Cdsi + Cssi);
      const double Cgbi = -(Cgdi + Cggi + Cgsi);
      if (h->mode >= 0) {
        net.inPhase[0][0] = Cddi, net.inPhase[0][1] = Cdgi, net.inPhase[0][2] = Cdsi, net.inPhase[0][3] = Cdbi;
        net.inPhase[1][0] = Csdi, net.inPhase[1][1] = Csgi, net.inPhase[1][2] = Cssi, net.inPhase[1][3] = Csbi;
        net.inPhase[2][0] = Cgdi, net.inPhase[2][2] = Cgsi;
      } else {
        // In reverse both rows and columns exchange drain and source. The gate-to-gate and
        // gate-to-bulk terms do not depend on orientation and are set once below.
        net.inPhase[0][0] = Cssi, net.inPhase[0][1] = Csgi, net.inPhase[0][2] = Csdi, net.inPhase[0][3] = Csbi;
        net.inPhase[1][0] = Cdsi, net.inPhase[1][1] = Cdgi, net.inPhase[1][2] = Cddi, net.inPhase[1][3] = Cdbi;
        net.inPhase[2][0] = Cgsi, net.inPhase[2][2] = Cgdi;
      }
      net.inPhase[2][1] = Cggi, net.inPhase[2][3] = Cgbi;
    }
    BSIM4capacitances(h, in, &net);
    // The partition multiplies T1 and the charge node terms, which are zero in this analysis, so
    // these shares do not alter the stamped values.
    net.dxpart = h->mode >= 0 ? 0.4 : 0.6;
    net.sxpart = 1.0 - net.dxpart;
    BSIM4stampNetwork(h, net, cplx(0.0, omega), true);
    // The charge node carries nothing in this analysis: a unit diagonal keeps
    // the matrix regular.
    if (h->trnqsmod != 0) *h->QqElem += 1.0;
  });
  return OK;
}

// This builds the same network as the small-signal routine but evaluates it at a general complex
// s, so a capacitance can add to the real part as well. Conductances come from the operating point
// in states[0].
int BSIM4pzLoad(ModelRecord* models, EngineCircuit* ckt, const std::complex<double>* s) {
  forEach(models, [&](BSIM4model* model, BSIM4instance* h) {
    const double* s0 = ckt->states[0] + h->stateOffset;
    B4network net{};
    BSIM4conductances(model, h, gateBias(h, s0), &net);
    net.dxpart = h->mode >= 0 ? 0.4 : 0.6;
    net.sxpart = 1.0 - net.dxpart;
    if (h->acnqsmod == 0) {
      BSIM4capacitances(h, BSIM4quasiStatic(h), &net);
    } else {
      // Every capacitance moves to the charge node.
      net.chargeNode = true;
      // Charge neutrality gives the channel charge as minus the sum of gate and bulk charge. The
      // call also replaces the fixed shares set above with those of BSIM4partition.
      BSIM4chargeNodeTerms(model, h, -(h->qgate + h->qbulk), &net);
      net.gtau = h->gtau;
      // T1 is the charge node current at the operating point. It weights the partition derivatives
      // in the drain and source rows.
      net.T1 = h->gtau * s0[B4_S_QDEF];
    }
    BSIM4stampNetwork(h, net, *s, true);
    // A charge node the quasi-static form leaves unused gets the unit
    // diagonal of the small-signal routine: an empty row would make the
    // matrix singular, and a constant diagonal adds no pole or zero.
    if (h->acnqsmod == 0 && h->trnqsmod != 0) *h->QqElem += 1.0;
  });
  return OK;
}

// Each call passes a charge's state index and the shared timeStep to the kernel's error estimate.
// Charges of optional nodes are included just when the matching mode is on: the NQS charge, the
// two body junction charges and the middle gate charge.
int BSIM4trunc(ModelRecord* models, EngineCircuit* ckt, double* timeStep) {
  forEach(models, [&](BSIM4model*, BSIM4instance* h) {
    const int q = h->stateOffset;
    CKTtruncError(q + B4_S_QB, ckt, timeStep);
    CKTtruncError(q + B4_S_QG, ckt, timeStep);
    CKTtruncError(q + B4_S_QD, ckt, timeStep);
    if (h->trnqsmod != 0) CKTtruncError(q + B4_S_QCDUMP, ckt, timeStep);
    if (h->rbodymod != 0) {
      CKTtruncError(q + B4_S_QBS, ckt, timeStep);
      CKTtruncError(q + B4_S_QBD, ckt, timeStep);
    }
    if (h->rgatemod == 3) CKTtruncError(q + B4_S_QGMID, ckt, timeStep);
  });
  return OK;
}
