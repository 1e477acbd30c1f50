// BSIM3 load: bias selection, bypass, limiting, the junction diodes, the
// channel and substrate currents, the junction charges, and the stamps of the
// currents, the intrinsic, overlap and junction charges with their
// integration and the non-quasi-static charge node, and the stamps (every term
// times the instance multiplier m).
#include <algorithm>
#include <cmath>

#include "devices/bsim3/b3defs.h"
#include "devices/bsim3/b3eval.h"
#include "kernel/circuit.h"
#include "kernel/devsup.h"
#include "kernel/integrate.h"
#include "kernel/stamp.h"

namespace {

// Fixed voltage scale handed to DEVlimitJunction for both junctions. It does not follow
// model->vtm, so limiting does not change with temperature through it, while the diode equations
// below do use vtm.
constexpr double kLimitVt = 0.02586418638455146;

struct Junction {
  // Current and its derivative with respect to the diode voltage. Both must include the same gmin
  // term, because stamp() builds the equivalent source as i - g * v.
  double i, g;
};

// One source/drain diode at voltage v.
Junction diode(double is, double v, double nvtm, double ijth, double vjm, double IsEvjm, double gmin) {
  // With no saturation current the diode is reduced to the gmin conductance, which still ties the
  // bulk to the drain or source node.
  if (is <= 0.0) return {gmin * v, gmin};
  // An ijth of exactly zero turns the linear extension off, so the exponential then holds at every
  // voltage. Otherwise it holds only below vjm.
  if (ijth == 0.0 || v < vjm) {
    const double e = std::exp(v / nvtm);
    return {is * (e - 1.0) + gmin * v, is * e / nvtm + gmin};
  }
  // Above vjm the current goes on as a straight line with slope IsEvjm / nvtm, which stops the
  // exponential from overflowing. When IsEvjm equals is * exp(vjm / nvtm), value and slope both
  // meet the exponential at vjm: the current there is IsEvjm - is in either form.
  const double T0 = IsEvjm / nvtm;
  return {IsEvjm - is + T0 * (v - vjm) + gmin * v, T0 + gmin};
}

// A junction's charge and capacitance (three components: bottom, sidewall,
// gate-side sidewall).
void junctionCharge(const BSIM3model* m, double v, double cz, double czsw, double czswg, double* q, double* cap) {
  // Zero bias has a closed result, so the powers and logarithms are skipped: no charge, and the
  // capacitance is the plain sum of the three parts.
  if (v == 0.0) {
    *q = 0.0;
    *cap = cz + czsw + czswg;
  } else if (v < 0.0) {
    *q = 0.0;
    *cap = 0.0;
    // Reverse bias sums the three components, each with its own potential and grading exponent.
    // The three arrays must keep the same order.
    const double C[3] = {cz, czsw, czswg};
    const double Phi[3] = {m->PhiB, m->PhiBSW, m->PhiBSWG};
    const double M[3] = {m->mj, m->mjsw, m->mjswg};
    for (int k = 0; k < 3; ++k) {
      // A component without capacitance adds nothing, and skipping it also keeps its potential and
      // exponent out of the arithmetic.
      if (C[k] <= 0.0) continue;
      // With v negative and a positive potential arg is above 1, so the root and the logarithm are
      // defined. For C = 1, Phi = 1, M = 0.5 and v = -3, arg is 4 and sarg is 0.5, which gives a
      // charge of -2 and a capacitance of 0.5.
      const double arg = 1.0 - v / Phi[k];
      // The square root is a shortcut for the common exponent 0.5 and gives the same power as the
      // general form, arg to the power -M.
      const double sarg = M[k] == 0.5 ? 1.0 / std::sqrt(arg) : std::exp(-M[k] * std::log(arg));
      *q += Phi[k] * C[k] * (1.0 - arg * sarg) / (1.0 - M[k]);
      *cap += C[k] * sarg;
    }
  } else {
    // Forward bias uses a first-order expansion about zero instead of the power law, whose arg
    // would reach zero at v = Phi. Value and slope of the capacitance match the reverse branch at
    // v = 0.
    const double T0 = cz + czsw + czswg;
    // T1 is the linear part of the capacitance, and the charge takes half of it because charge is
    // the integral over v. With cz = 1, mj = 0.5, PhiB = 1, no sidewalls and v = 0.5, T1 is 0.25,
    // the capacitance 1.25 and the charge 0.5625.
    const double T1 = v * (cz * m->mj / m->PhiB + czsw * m->mjsw / m->PhiBSW + czswg * m->mjswg / m->PhiBSWG);
    *q = v * (T0 + 0.5 * T1);
    *cap = T0 + T1;
  }
}

// Puts the two junction charges into the state vector and the capacitances into the instance. It
// has to run before chargeTerms(), which reads capbs and capbd, and before the load adds qbs and
// qbd to the terminal charges.
void junctionCharges(const BSIM3model* m, BSIM3instance* h, double vbs, double vbd, double* s0) {
  const double weff = h->pParam->weff;
  // Splits a junction perimeter between the gate edge and the outer sidewall. The gate edge takes
  // at most weff: with weff = 10, a perimeter of 25 gives 10 to the gate side and 15 to the
  // sidewall, and a perimeter of 8 goes entirely to the gate side.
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
  // The source junction takes as and ps, the drain junction below takes ad and pd. Each call fills
  // one charge slot and one capacitance.
  junctionCharge(m, vbs, m->unitAreaJctCap * h->as, czbssw, czbsswg, &s0[B3qbs], &h->capbs);
  junctionCharge(m, vbd, m->unitAreaJctCap * h->ad, czbdsw, czbdswg, &s0[B3qbd], &h->capbd);
}

// The charge terms of the stamp: capacitance coefficients (times ag0), the
// charge-node conductances and (the base) the drain/source shares of the
// channel charge.
struct ChargeTerms : BSIM3shares {
  // The base is filled by position, so this list depends on the field order of BSIM3shares. The
  // two shares are only starting values, since chargeTerms() and noChargeTerms() both set them
  // again by mode. The zero derivatives stay in force for a quasi-static device.
  ChargeTerms() : BSIM3shares{0.4, 0.6, 0, 0, 0, 0, 0, 0, 0, 0} {}
  // In gcXYb, X names the terminal whose charge is differentiated and Y the terminal whose voltage
  // to bulk varies. The terms refer to the physical drain and source, so chargeTerms() has already
  // done the exchange for reverse mode.
  double gcggb = 0, gcgdb = 0, gcgsb = 0, gcdgb = 0, gcddb = 0, gcdsb = 0;
  double gcsgb = 0, gcsdb = 0, gcssb = 0, gcbgb = 0, gcbdb = 0, gcbsb = 0;
  // Derivatives of the relaxation current qdef * gtau with respect to the terminal voltages. They
  // stay zero unless nqsmod is set.
  double ggtg = 0, ggtd = 0, ggts = 0, ggtb = 0;
  // Coefficients of the charge node: gqdef for its own scaled charge, and the gcq terms for the
  // quasi-static channel charge that it follows.
  double gqdef = 0, gcqgb = 0, gcqdb = 0, gcqsb = 0, gcqbb = 0;
  // Equivalent charge currents.
  double ceqqg = 0, ceqqb = 0, ceqqd = 0, cqcheq = 0, cqdef = 0;
};

// Overlap capacitances and charges of one side (vgx the gate voltage over
// that side, c0 the set's constant overlap, cxl the bias-dependent one).
void overlap(int capmod, double vgx, double c0, double weffCV, double cxl, double ckappa, double* cap, double* q) {
  // capmod 0 has no bias-dependent overlap, so cxl and ckappa are not used.
  if (capmod == 0) {
    *cap = c0;
    *q = c0 * vgx;
  } else if (capmod == 1) {
    // For negative vgx the bias-dependent part falls off with the square root. At vgx = 0, T1 is
    // 1, so both branches give the capacitance c0 + weffCV * cxl and zero charge and join without
    // a step.
    if (vgx < 0.0) {
      const double T1 = std::sqrt(1.0 - 4.0 * vgx / ckappa);
      *cap = c0 + weffCV * cxl / T1;
      *q = c0 * vgx - weffCV * 0.5 * cxl * ckappa * (T1 - 1.0);
    } else {
      *cap = c0 + weffCV * cxl;
      *q = (weffCV * cxl + c0) * vgx;
    }
  } else {
    // The remaining capmods replace the branch at zero by a smooth formula. T2 follows T0 when vgx
    // is strongly negative and tends to zero when it is strongly positive; at vgx = -0.02, T0 is
    // 0, T1 about 0.283 and T2 about -0.141.
    const double T0 = vgx + 0.02;
    const double T1 = std::sqrt(T0 * T0 + 0.08);
    const double T2 = 0.5 * (T0 - T1);
    const double T3 = weffCV * cxl;
    // T2 is never positive, so with a positive ckappa the root's argument is at least 1. The
    // capacitance below is the exact derivative of the charge; a change to one must be carried
    // into the other or the Newton iteration gets a wrong slope.
    const double T4 = std::sqrt(1.0 - 4.0 * T2 / ckappa);
    *cap = c0 + T3 - T3 * (1.0 - 1.0 / T4) * (0.5 - 0.5 * T0 / T1);
    *q = (c0 + T3) * vgx - T3 * (T2 + 0.5 * ckappa * (T4 - 1.0));
  }
}

}  // namespace

// Shared with the small-signal stamps: the mode's channel terms and the
// channel-charge shares of a non-quasi-static device.

BSIM3modeTerms BSIM3channelTerms(const BSIM3instance* h) {
  // Value initialisation matters here: each branch sets only the substrate terms of the node
  // acting as drain, and those of the other node must remain zero.
  BSIM3modeTerms k{};
  // Substrate-current conductances are derivatives with respect to voltages referred to the
  // channel's source. That source node therefore gets minus the sum of the other three, so that
  // shifting all voltages together changes no current.
  const double gbsum = h->gbds + h->gbgs + h->gbbs;
  if (h->mode >= 0) {
    // Forward mode: the gain terms act between gate or bulk and the source, so FwdSum enters the
    // source column and RevSum is zero.
    k.Gm = h->gm, k.Gmbs = h->gmbs, k.FwdSum = k.Gm + k.Gmbs, k.RevSum = 0.0;
    k.gbbdp = -h->gbds, k.gbbsp = gbsum;
    // The substrate current leaves the drain row here. The four entries add up to zero, as a
    // matrix row of a floating device must.
    k.gbdpg = h->gbgs, k.gbdpdp = h->gbds, k.gbdpb = h->gbbs, k.gbdpsp = -gbsum;
  } else {
    // Reverse mode: the channel's source is the physical drain node. The gains change sign because
    // the channel current runs the other way, and their sum moves to RevSum, which belongs to the
    // drain column.
    k.Gm = -h->gm, k.Gmbs = -h->gmbs, k.FwdSum = 0.0, k.RevSum = -(k.Gm + k.Gmbs);
    k.gbbsp = -h->gbds, k.gbbdp = gbsum;
    // The same four substrate entries as in forward mode, now in the source row, with the drain
    // column taking the negative sum.
    k.gbspg = h->gbgs, k.gbspsp = h->gbds, k.gbspb = h->gbbs, k.gbspdp = -gbsum;
  }
  return k;
}

// Gives the fraction of the channel charge that belongs to the channel's drain, and its
// derivatives with respect to drain, gate and source voltage in channel orientation.
// BSIM3setShares() then maps them to the physical nodes.
void BSIM3nqsPartition(const BSIM3model* model, const BSIM3instance* h, double qdrn, double qcheq, double* share,
                       double* D1, double* D2, double* D3) {
  const BSIM3sizeDependParam* p = h->pParam;
  const double CoxWL = model->cox * p->weffCV * p->leffCV;
  // The share is a ratio with qcheq below the line, so when the channel charge is tiny against
  // CoxWL a constant share is used with zero derivatives. An xpart below 0.5 gives 0.4, above 0.5
  // gives 0, and exactly 0.5 gives 0.5.
  if (std::fabs(qcheq) <= 1.0e-5 * CoxWL) {
    *share = model->xpart < 0.5 ? 0.4 : model->xpart > 0.5 ? 0.0 : 0.5;
    *D1 = *D2 = *D3 = 0.0;
    return;
  }
  // The derivatives follow the quotient rule, (dqdrn - s * dqcheq) / qcheq. Since qcheq is -(qgate
  // + qbulk), its derivative is written as the drain term minus the sum of gate, drain and bulk
  // terms, in which the drain term cancels.
  const double s = qdrn / qcheq;
  *share = s;
  *D1 = (h->cddb - s * (h->cddb - (h->cgdb + h->cddb + h->cbdb))) / qcheq;
  *D2 = (h->cdgb - s * (h->cdgb - (h->cggb + h->cdgb + h->cbgb))) / qcheq;
  *D3 = (h->cdsb - s * (h->cdsb - (h->cgsb + h->cdsb + h->cbsb))) / qcheq;
}

// Maps the channel-oriented share to physical drain and source. The two shares add up to 1, so
// their derivatives are opposite in sign; in reverse mode a share of 0.3 gives sxpart 0.3 and
// dxpart 0.7.
void BSIM3setShares(bool forward, double share, double D1, double D2, double D3, BSIM3shares* out) {
  if (forward) {
    out->dxpart = share;
    out->ddxpart_dVd = D1, out->ddxpart_dVg = D2, out->ddxpart_dVs = D3;
    // The bulk derivative is minus the sum of the others, because the share depends only on
    // voltage differences.
    out->ddxpart_dVb = -(D1 + D2 + D3);
    out->sxpart = 1.0 - share;
    out->dsxpart_dVd = -D1, out->dsxpart_dVg = -D2, out->dsxpart_dVs = -D3;
    out->dsxpart_dVb = -out->ddxpart_dVb;
  } else {
    out->sxpart = share;
    // D1 belongs to the channel's drain and D3 to its source, so in reverse mode they change
    // places while the gate derivative D2 stays.
    out->dsxpart_dVs = D1, out->dsxpart_dVg = D2, out->dsxpart_dVd = D3;
    out->dsxpart_dVb = -(D1 + D2 + D3);
    out->dxpart = 1.0 - share;
    out->ddxpart_dVs = -D1, out->ddxpart_dVg = -D2, out->ddxpart_dVd = -D3;
    out->ddxpart_dVb = -out->dsxpart_dVb;
  }
}

namespace {

// Charge-node and overlap terms (from the intrinsic charges of this
// evaluation or of a bypassed one): the coefficients, and the total gate,
// bulk and drain charges in *qg, *qb, *qd.
void chargeTerms(const BSIM3model* model, BSIM3instance* h, double ag0, double vgs, double vgd, double vgb,
                 double qdef, ChargeTerms* t, double* qg, double* qb, double* qd, double* qcheqOut) {
  const BSIM3sizeDependParam* p = h->pParam;
  // These are the charges stored by the last full evaluation, which is why the same function can
  // serve a bypassed instance.
  const double qgate = h->qgate, qbulk = h->qbulk, qdrn = h->qdrn;
  double qcheq = 0.0;
  if (h->nqsmod != 0) {
    // Charge neutrality gives the channel charge as minus gate plus bulk charge. The cq
    // derivatives below are formed in the same way from the stored capacitances, and cqbb closes
    // their sum to zero.
    qcheq = -(qbulk + qgate);
    h->cqgb = -(h->cggb + h->cbgb);
    h->cqdb = -(h->cgdb + h->cbdb);
    h->cqsb = -(h->cgsb + h->cbsb);
    h->cqbb = -(h->cqgb + h->cqdb + h->cqsb);
    // Relaxation conductance of the charge node: a fixed part from mobility and channel length,
    // plus a part that grows with the size of the channel charge. The factor 1e-9 is the same
    // scale that qcdump and gqdef use, so it has to change in all of these places together.
    h->gtau = 16.0 * p->u0temp * model->vtm / (p->leffCV * p->leffCV) * 1e-9 + std::fabs(p->tconst * qcheq) * 1e-9;
  }
  *qcheqOut = qcheq;

  double cgdo, qgdo, cgso, qgso;
  // Gate-drain overlap uses vgd and the drain set, gate-source overlap uses vgs and the source
  // set. These are physical sides, so no exchange for reverse mode is needed.
  overlap(model->capmod, vgd, p->cgdo, p->weffCV, p->cgdl, p->ckappa, &cgdo, &qgdo);
  overlap(model->capmod, vgs, p->cgso, p->weffCV, p->cgsl, p->ckappa, &cgso, &qgso);
  h->cgdo = cgdo;
  h->cgso = cgso;
  const double cgbo = p->cgbo;
  // The load sets mode to 1 or -1 only, so this test agrees with the mode >= 0 tests elsewhere.
  const bool forward = h->mode > 0;

  // Quasi-static case: intrinsic, overlap and junction capacitances go straight into the terminal
  // coefficients.
  if (h->nqsmod == 0) {
    // The gate and bulk charges respond to the gate voltage in the same way in both modes, so
    // these two terms are set before the branch.
    t->gcggb = (h->cggb + cgdo + cgso + cgbo) * ag0;
    t->gcbgb = (h->cbgb - cgbo) * ag0;
    if (forward) {
      t->gcgdb = (h->cgdb - cgdo) * ag0;
      t->gcgsb = (h->cgsb - cgso) * ag0;
      t->gcdgb = (h->cdgb - cgdo) * ag0;
      t->gcddb = (h->cddb + h->capbd + cgdo) * ag0;
      t->gcdsb = h->cdsb * ag0;
      // The source row is minus the sum of the gate, bulk and drain rows, so each column adds up
      // to zero and no charge is created. The gate-drain and gate-bulk overlaps cancel in that
      // sum, which leaves only cgso here.
      t->gcsgb = -(h->cggb + h->cbgb + h->cdgb + cgso) * ag0;
      t->gcsdb = -(h->cgdb + h->cbdb + h->cddb) * ag0;
      t->gcssb = (h->capbs + cgso - (h->cgsb + h->cbsb + h->cdsb)) * ag0;
      t->gcbdb = (h->cbdb - h->capbd) * ag0;
      t->gcbsb = (h->cbsb - h->capbs) * ag0;
    } else {
      // In reverse mode the stored capacitances are still in channel orientation: those with
      // respect to the channel's source now belong to the physical drain, and the other way round.
      // Overlap and junction capacitances keep their physical side.
      t->gcgdb = (h->cgsb - cgdo) * ag0;
      t->gcgsb = (h->cgdb - cgso) * ag0;
      // The physical drain is the channel's source in this mode, so the drain row is now the one
      // found as the negative sum.
      t->gcdgb = -(h->cggb + h->cbgb + h->cdgb + cgdo) * ag0;
      t->gcddb = (h->capbd + cgdo - (h->cgsb + h->cbsb + h->cdsb)) * ag0;
      t->gcdsb = -(h->cgdb + h->cbdb + h->cddb) * ag0;
      t->gcsgb = (h->cdgb - cgso) * ag0;
      t->gcsdb = h->cdsb * ag0;
      t->gcssb = (h->cddb + h->capbs + cgso) * ag0;
      t->gcbdb = (h->cbsb - h->capbd) * ag0;
      t->gcbsb = (h->cbdb - h->capbs) * ag0;
    }
    *qg = qgate + qgdo + qgso + cgbo * vgb;
    *qb = qbulk - cgbo * vgb;
    // qdrn is the charge at the channel's drain, which is the physical drain only in forward mode.
    if (forward) {
      *qd = qdrn - qgdo;
    } else {
      // In reverse mode qdrn belongs to the source node. The drain charge is what remains when all
      // four terminal charges add up to zero, so *qg and *qb must be set first.
      const double qsrc = qdrn - qgso;
      *qd = -(*qg + *qb + qsrc);
    }
    // The shares have no effect on a quasi-static stamp, because there they multiply only zero ggt
    // terms or are used under nqsmod.
    t->dxpart = forward ? 0.4 : 0.6;
    t->sxpart = 1.0 - t->dxpart;
    return;
  }

  // T0 is the derivative of qdef * gtau with respect to the channel charge. The sign of qcheq
  // comes from differentiating the absolute value in gtau, and multiplying by the cq terms gives
  // the derivatives for each terminal.
  const double T0 = (qcheq > 0.0 ? 1.0 : -1.0) * p->tconst * qdef * 1e-9;
  h->gtg = T0 * h->cqgb;
  h->gtd = T0 * h->cqdb;
  h->gts = T0 * h->cqsb;
  h->gtb = T0 * h->cqbb;
  t->ggtg = h->gtg;
  t->ggtb = h->gtb;
  // The instance keeps gtd and gts in channel orientation, while the stamp terms refer to physical
  // nodes, so reverse mode exchanges them here.
  t->ggtd = forward ? h->gtd : h->gts;
  t->ggts = forward ? h->gts : h->gtd;
  t->gqdef = 1e-9 * ag0;
  t->gcqgb = h->cqgb * ag0;
  t->gcqbb = h->cqbb * ag0;
  t->gcqdb = (forward ? h->cqdb : h->cqsb) * ag0;
  t->gcqsb = (forward ? h->cqsb : h->cqdb) * ag0;
  // With the charge node active the terminal coefficients hold only overlap and junction parts.
  // The channel charge reaches the terminals through qdef and gtau instead, and adding the
  // intrinsic capacitances here would count it twice.
  t->gcggb = (cgdo + cgso + cgbo) * ag0;
  t->gcgdb = t->gcdgb = -cgdo * ag0;
  t->gcgsb = t->gcsgb = -cgso * ag0;
  t->gcddb = (h->capbd + cgdo) * ag0;
  t->gcssb = (h->capbs + cgso) * ag0;
  t->gcdsb = t->gcsdb = 0.0;
  t->gcbgb = -cgbo * ag0;
  t->gcbdb = -h->capbd * ag0;
  t->gcbsb = -h->capbs * ag0;
  *qg = qgdo + qgso + cgbo * vgb;
  *qb = -cgbo * vgb;
  *qd = -qgdo;
  double share, D1, D2, D3;
  // The shares come last because they use the stored capacitances and the qcheq found above. The
  // partition works in channel orientation and the second call turns it to the physical nodes.
  BSIM3nqsPartition(model, h, qdrn, qcheq, &share, &D1, &D2, &D3);
  BSIM3setShares(forward, share, D1, D2, D3, t);
}

// The equivalent charge currents from the integrated charge currents.
void chargeCurrents(const BSIM3instance* h, const double* s0, double vgb, double vbd, double vbs, double qdef,
                    ChargeTerms* t) {
  // Each equivalent current is the integrated current less the part that the matrix coefficients
  // already supply at this bias. The coefficients refer to vdb and vsb, which are -vbd and -vbs,
  // hence the plus signs.
  t->ceqqg = s0[B3cqg] - t->gcggb * vgb + t->gcgdb * vbd + t->gcgsb * vbs;
  t->ceqqb = s0[B3cqb] - t->gcbgb * vgb + t->gcbdb * vbd + t->gcbsb * vbs;
  t->ceqqd = s0[B3cqd] - t->gcdgb * vgb + t->gcddb * vbd + t->gcdsb * vbs;
  if (h->nqsmod != 0) {
    // Linear part of the relaxation current in the terminal voltages. The gate takes it whole, and
    // the drain takes its share dxpart.
    const double T0 = t->ggtg * vgb - t->ggtd * vbd - t->ggts * vbs;
    t->ceqqg += T0;
    const double T1 = qdef * h->gtau;
    // The drain current from the charge node is dxpart * qdef * gtau, so the product rule adds a
    // second part in which the share itself varies with bias.
    t->ceqqd -= t->dxpart * T0 + T1 * (t->ddxpart_dVg * vgb - t->ddxpart_dVd * vbd - t->ddxpart_dVs * vbs);
    // cqdef is the residue of the charge node's own stored charge and cqcheq that of the channel
    // charge it follows. The stamp puts their difference on the node's right-hand side.
    t->cqdef = s0[B3cqcdump] - t->gqdef * qdef;
    t->cqcheq = s0[B3cqcheq] - (t->gcqgb * vgb - t->gcqdb * vbd - t->gcqsb * vbs) + T0;
  }
}

// The instance's stamp: currents, charge currents and their coefficients,
// every term times m.
void stamp(EngineCircuit* ckt, const BSIM3model* model, BSIM3instance* h, double Ids, double vbs, double vbd,
           double vgs, double vds, double vgd, double qdef, ChargeTerms t) {
  const double type = model->type;
  const BSIM3modeTerms k = BSIM3channelTerms(h);
  const double Gm = k.Gm, Gmbs = k.Gmbs, FwdSum = k.FwdSum, RevSum = k.RevSum;
  double cdreq, ceqbd, ceqbs;
  // cdreq is the channel current less its linear part at this bias. In forward mode the substrate
  // current runs between drain and bulk, so its residue goes to ceqbd alone.
  if (h->mode >= 0) {
    cdreq = type * (Ids - h->gds * vds - Gm * vgs - Gmbs * vbs);
    ceqbd = -type * (h->isub - h->gbds * vds - h->gbgs * vgs - h->gbbs * vbs);
    ceqbs = 0.0;
  } else {
    // Ids was evaluated with Vds = -vds, Vgs = vgd and Vbs = vbd, so its linear part is written in
    // those voltages, which turns the gds term to a plus. The whole is negated because the current
    // flows the other way.
    cdreq = -type * (Ids + h->gds * vds + Gm * vgd + Gmbs * vbd);
    ceqbs = -type * (h->isub + h->gbds * vds - h->gbgs * vgd - h->gbbs * vbd);
    ceqbd = 0.0;
  }
  // The load multiplies the node voltages by type, so currents must be turned back before they
  // reach the right-hand side. Conductances do not need this, as the two sign changes cancel in
  // them.
  if (type > 0) {
    ceqbs += h->ibs - h->gbs * vbs;
    ceqbd += h->ibd - h->gbd * vbd;
  } else {
    ceqbs -= h->ibs - h->gbs * vbs;
    ceqbd -= h->ibd - h->gbd * vbd;
    // The charge terms were passed by value, so changing their signs here does not touch the
    // caller's copy.
    t.ceqqg = -t.ceqqg, t.ceqqb = -t.ceqqb, t.ceqqd = -t.ceqqd;
    t.cqdef = -t.cqdef, t.cqcheq = -t.cqcheq;
  }

  const double m = h->m;
  double* rhs = ckt->rhs;
  const int G = h->terminals[1], B = h->terminals[3], DP = h->dNodePrime, SP = h->sNodePrime;
  // The entries for gate, bulk, drain and source add up to zero. When a term is added to one of
  // these lines, its counterpart must go into another.
  rhs[G] -= m * t.ceqqg;
  rhs[B] -= m * (ceqbs + ceqbd + t.ceqqb);
  rhs[DP] += m * (ceqbd - cdreq - t.ceqqd);
  // The source takes the negative sum of the other charge currents, which is why no separate
  // source charge is integrated.
  rhs[SP] += m * (cdreq + ceqbs + t.ceqqg + t.ceqqb + t.ceqqd);
  if (h->nqsmod != 0) rhs[h->qNode] += m * (t.cqcheq - t.cqdef);

  // Current of the charge node at the present qdef. It multiplies the derivatives of the drain and
  // source shares in the matrix entries below.
  const double T1 = qdef * h->gtau;
  // The series conductances join the external drain and source nodes to the inner ones. The
  // channel and the junctions connect only to the inner nodes.
  const double gdpr = h->drainConductance, gspr = h->sourceConductance;
  *h->DdPtr += m * gdpr;
  *h->GgPtr += m * (t.gcggb - t.ggtg);
  *h->SsPtr += m * gspr;
  *h->BbPtr += m * (h->gbd + h->gbs - t.gcbgb - t.gcbdb - t.gcbsb - h->gbbs);
  *h->DPdpPtr += m * (gdpr + h->gds + h->gbd + RevSum + t.gcddb + t.dxpart * t.ggtd + T1 * t.ddxpart_dVd + k.gbdpdp);
  *h->SPspPtr += m * (gspr + h->gds + h->gbs + FwdSum + t.gcssb + t.sxpart * t.ggts + T1 * t.dsxpart_dVs + k.gbspsp);
  *h->DdpPtr -= m * gdpr;
  *h->GbPtr -= m * (t.gcggb + t.gcgdb + t.gcgsb + t.ggtb);
  *h->GdpPtr += m * (t.gcgdb - t.ggtd);
  *h->GspPtr += m * (t.gcgsb - t.ggts);
  *h->SspPtr -= m * gspr;
  *h->BgPtr += m * (t.gcbgb - h->gbgs);
  *h->BdpPtr += m * (t.gcbdb - h->gbd + k.gbbdp);
  *h->BspPtr += m * (t.gcbsb - h->gbs + k.gbbsp);
  *h->DPdPtr -= m * gdpr;
  *h->DPgPtr += m * (Gm + t.gcdgb + t.dxpart * t.ggtg + T1 * t.ddxpart_dVg + k.gbdpg);
  *h->DPbPtr -= m * (h->gbd - Gmbs + t.gcdgb + t.gcddb + t.gcdsb - t.dxpart * t.ggtb - T1 * t.ddxpart_dVb - k.gbdpb);
  *h->DPspPtr -= m * (h->gds + FwdSum - t.gcdsb - t.dxpart * t.ggts - T1 * t.ddxpart_dVs - k.gbdpsp);
  *h->SPgPtr += m * (t.gcsgb - Gm + t.sxpart * t.ggtg + T1 * t.dsxpart_dVg + k.gbspg);
  *h->SPsPtr -= m * gspr;
  *h->SPbPtr -= m * (h->gbs + Gmbs + t.gcsgb + t.gcsdb + t.gcssb - t.sxpart * t.ggtb - T1 * t.dsxpart_dVb - k.gbspb);
  *h->SPdpPtr -= m * (h->gds + RevSum - t.gcsdb - t.sxpart * t.ggtd - T1 * t.dsxpart_dVd - k.gbspdp);
  // Row and column of the charge node, stamped only for a non-quasi-static device. The gate column
  // entry is the counterpart of the two share entries, since dxpart and sxpart add up to 1.
  if (h->nqsmod != 0) {
    *h->QqPtr += m * (t.gqdef + h->gtau);
    *h->DPqPtr += m * t.dxpart * h->gtau;
    *h->SPqPtr += m * t.sxpart * h->gtau;
    *h->GqPtr -= m * h->gtau;
    *h->QgPtr += m * (t.ggtg - t.gcqgb);
    *h->QdpPtr += m * (t.ggtd - t.gcqdb);
    *h->QspPtr += m * (t.ggts - t.gcqsb);
    *h->QbPtr += m * (t.ggtb - t.gcqbb);
  }
}

// No charge terms: the shares by mode and the bare relaxation conductance.
ChargeTerms noChargeTerms(const BSIM3model* model, BSIM3instance* h) {
  // Used when no charges are wanted. All capacitance coefficients stay zero, so the stamp holds
  // only the static currents.
  ChargeTerms t;
  t.dxpart = h->mode > 0 ? 0.4 : 0.6;
  t.sxpart = 1.0 - t.dxpart;
  const BSIM3sizeDependParam* p = h->pParam;
  // For a non-quasi-static device gtau keeps its fixed part. With every other charge-node term
  // zero, that node's equation becomes gtau times qdef equals zero, which keeps the matrix row
  // from being empty and holds qdef at zero.
  h->gtau = h->nqsmod != 0 ? 16.0 * p->u0temp * model->vtm / p->leffCV / p->leffCV * 1e-9 : 0.0;
  return t;
}

}  // namespace

// Walks every instance of every model. For each one it selects a bias, tries to bypass the
// evaluation, limits the voltage steps, evaluates currents and charges, saves the state,
// integrates the charges and stamps. Those steps depend on each other in this order. An error from
// the integration ends the load at once, with the earlier instances already stamped.
int BSIM3load(ModelRecord* models, EngineCircuit* ckt) {
  if (models == nullptr) return OK;
  const int cmode = ckt->mode;
  // Charges are evaluated only for transient, AC and small-signal passes, and for a transient
  // operating point that starts from given initial conditions. Other passes use noChargeTerms().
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
      // Starts at 1 and is handed to DEVlimitJunction. A pass that takes its bias from anywhere
      // but the solution does not call the limiter, so it keeps the 1 and is counted as not
      // converged further down.
      int changed = 1;
      double vbs, vgs, vds, qdef;
      bool fromSolution = false;

      // Bias selection.
      if (cmode & INIT_SMALLSIG) {
        // The small-signal pass works at the operating point already stored, with no limiting and
        // no bypass.
        vbs = s0[B3vbs], vgs = s0[B3vgs], vds = s0[B3vds], qdef = s0[B3qdef];
      } else if (cmode & INIT_TRAN) {
        // The first transient evaluation starts from the previous state vector, where the
        // operating point was kept.
        const double* s1 = ckt->states[1] + h->stateOffset;
        vbs = s1[B3vbs], vgs = s1[B3vgs], vds = s1[B3vds], qdef = s1[B3qdef];
      } else if ((cmode & INIT_JUNCTION) && !h->off) {
        // The given initial voltages are multiplied by type, so that from here on all voltages
        // have the same sense for both polarities.
        vds = type * h->icVDS, vgs = type * h->icVGS, vbs = type * h->icVBS, qdef = 0.0;
        // The default guess applies only if all three initial voltages are zero; a single nonzero
        // one keeps them all. A pass with RUN_UIC set and none of the listed analysis bits also
        // keeps the zeros.
        if (vds == 0.0 && vgs == 0.0 && vbs == 0.0 &&
            ((cmode & (RUN_TRAN | RUN_AC | RUN_DCOP | RUN_DCSWEEP)) || !(cmode & RUN_UIC))) {
          vbs = 0.0;
          // The guess starts the channel slightly above threshold, where the conductances are not
          // vanishing. For type = -1 and vth0 = -0.5 it gives vgs = 0.6.
          vgs = type * p->vth0 + 0.1;
          vds = 0.1;
        }
      } else if ((cmode & (INIT_JUNCTION | INIT_FIX)) && h->off) {
        // A device marked off starts with no bias in the first passes, while the rest of the
        // circuit settles.
        vbs = vgs = vds = qdef = 0.0;
      } else {
        fromSolution = true;
        if (cmode & INIT_PREDICT) {
          const double* s1 = ckt->states[1] + h->stateOffset;
          const double* s2 = ckt->states[2] + h->stateOffset;
          // No previous step (a DC sweep's first points): no extrapolation.
          const double xfact = ckt->stepHistory[1] != 0.0 ? ckt->step / ckt->stepHistory[1] : 0.0;
          // Extrapolates linearly from the last two accepted points. With equal steps xfact is 1,
          // so values of 0.8 and then 1.0 predict 1.2; with xfact 0 the last value is returned. It
          // also copies that last value into the current state, where the limiting below looks for
          // the old bias.
          const auto predict = [&](int slot) {
            s0[slot] = s1[slot];
            return (1.0 + xfact) * s1[slot] - xfact * s2[slot];
          };
          vbs = predict(B3vbs);
          vgs = predict(B3vgs);
          vds = predict(B3vds);
          qdef = predict(B3qdef);
          // vbd is not predicted but formed from the two slots just copied, so this line must
          // follow the predictions of vbs and vds.
          s0[B3vbd] = s0[B3vbs] - s0[B3vds];
        } else {
          const double* v = ckt->solution;
          // Voltages are taken at the inner source and drain nodes, so the drop over the series
          // resistances is already excluded.
          vbs = type * (v[h->terminals[3]] - v[h->sNodePrime]);
          vgs = type * (v[h->terminals[1]] - v[h->sNodePrime]);
          vds = type * (v[h->dNodePrime] - v[h->sNodePrime]);
          qdef = type * v[h->qNode];
        }
      }

      double vbd, vgd, vgb;
      bool bypassed = false;
      // Bypass and limiting compare against an earlier iteration, so they apply only to a bias
      // that came from the solution or the predictor.
      if (fromSolution) {
        vbd = vbs - vds;
        vgd = vgs - vds;
        // The old vgd has no slot of its own among those used here and is rebuilt from the stored
        // vgs and vds.
        const double vgdo = s0[B3vgs] - s0[B3vds];
        const double delvbs = vbs - s0[B3vbs], delvbd = vbd - s0[B3vbd], delvgs = vgs - s0[B3vgs];
        const double delvds = vds - s0[B3vds], delvgd = vgd - vgdo;
        // A predictor pass is never bypassed, since it opens a new time point.
        if (!(cmode & INIT_PREDICT) && ckt->bypass) {
          const BSIM3prediction pc = BSIM3predictCurrents(h, delvbs, delvbd, delvgs, delvds, delvgd);
          const double rt = ckt->reltol, vn = ckt->vntol, at = ckt->abstol;
          // Two voltages count as equal if they differ by less than reltol times the larger one
          // plus vntol. With reltol = 0.001, a step from 1.0 to 1.0005 passes and a step to 1.002
          // does not.
          const auto close = [rt, vn](double d, double a, double b) {
            return std::fabs(d) < rt * std::max(std::fabs(a), std::fabs(b)) + vn;
          };
          // All four voltages must have settled, and the drain and bulk currents predicted from
          // the stored conductances must agree with the present ones. The current tests catch
          // steep regions, where a small voltage change still moves the current.
          if (close(delvbs, vbs, s0[B3vbs]) && close(delvbd, vbd, s0[B3vbd]) && close(delvgs, vgs, s0[B3vgs]) &&
              close(delvds, vds, s0[B3vds]) &&
              std::fabs(pc.cdhat - pc.cd) < rt * std::max(std::fabs(pc.cdhat), std::fabs(pc.cd)) + at &&
              std::fabs(pc.cbhat - pc.cb) < rt * (std::max(std::fabs(pc.cbhat), std::fabs(pc.cb)) + at)) {
            bypassed = true;
          }
        }
        if (bypassed) {
          // The stored bias replaces the new one, because the stored currents and conductances
          // belong to it. Mixing the new voltages with the old conductances would give wrong
          // equivalent currents.
          vbs = s0[B3vbs], vbd = s0[B3vbd], vgs = s0[B3vgs], vds = s0[B3vds], qdef = s0[B3qdef];
          vgd = vgs - vds;
          const double vgbBypass = vgs - vbs;
          // The stored charges with the present coefficients and the stored
          // charge currents, nothing integrated.
          ChargeTerms t = noChargeTerms(model, h);
          if (chargesNeeded) {  // never a small-signal pass here: that takes the stored bias
            double qg, qb, qd, qcheq;
            t = ChargeTerms{};
            // Only the coefficients in t are needed from this call. The total charges go into
            // local variables and the state vector is left as it was.
            chargeTerms(model, h, ckt->ag[0], vgs, vgd, vgbBypass, qdef, &t, &qg, &qb, &qd, &qcheq);
            chargeCurrents(h, s0, vgbBypass, vbd, vbs, qdef, &t);
          }
          // h->cd still holds the channel current of the last full evaluation, which matches the
          // restored bias.
          stamp(ckt, model, h, h->cd, vbs, vbd, vgs, vds, vgd, qdef, t);
          continue;
        }
        // Limiting.
        const double von = h->vth;
        // The gate is limited against the channel's source, chosen by the sign of the old vds. In
        // forward mode vgs is limited first while vgd is held: if vgs is cut from 5 to 3 with vgd
        // at 1, vds becomes 2. Then vds is limited and vgd follows.
        if (s0[B3vds] >= 0.0) {
          vgs = DEVlimitGate(vgs, s0[B3vgs], von);
          vds = vgs - vgd;
          vds = DEVlimitVds(vds, s0[B3vds]);
          vgd = vgs - vds;
        } else {
          // Mirror image for reverse mode: vgd is limited with vgs held, and vds is limited with
          // its sign turned so that the limiter sees positive values.
          vgd = DEVlimitGate(vgd, vgdo, von);
          vds = vgs - vgd;
          vds = -DEVlimitVds(-vds, -s0[B3vds]);
          vgs = vgd + vds;
        }
        // Only the junction at the channel's source is limited directly, and the other one follows
        // through vds. The sign tested here is that of the already limited vds.
        if (vds >= 0.0) {
          vbs = DEVlimitJunction(vbs, s0[B3vbs], kLimitVt, model->vcrit, &changed);
        } else {
          vbd = DEVlimitJunction(vbd, s0[B3vbd], kLimitVt, model->vcrit, &changed);
          vbs = vbd + vds;
        }
      }
      // Limiting may have changed any of the three base voltages, so the dependent ones are formed
      // again. For the bias cases that skip the block above, this is where they are first set.
      vbd = vbs - vds;
      vgd = vgs - vds;
      vgb = vgs - vbs;

      // Junction currents.
      const double nvtm = model->vtm * model->nj;
      // Saturation currents are worked out from each side's own area and perimeter, so source and
      // drain diodes may differ.
      const double isS = model->junctionSatCurrent(h->as, h->ps);
      const double isD = model->junctionSatCurrent(h->ad, h->pd);
      const Junction js = diode(isS, vbs, nvtm, model->ijth, h->vjsm, h->IsEvjsm, ckt->gmin);
      const Junction jd = diode(isD, vbd, nvtm, model->ijth, h->vjdm, h->IsEvjdm, ckt->gmin);
      // Kept in the instance because a bypassed pass stamps these values again without evaluating
      // the diodes.
      h->ibs = js.i, h->gbs = js.g, h->ibd = jd.i, h->gbd = jd.g;

      // Operating mode and channel.
      double Vds, Vgs, Vbs;
      // The channel model always sees a drain voltage that is not negative. If vds is negative,
      // drain and source exchange roles: vds = -1, vgs = 2 and vbs = 0 become Vds = 1, Vgs = 3 and
      // Vbs = 1 with mode -1.
      if (vds >= 0.0) {
        h->mode = 1, Vds = vds, Vgs = vgs, Vbs = vbs;
      } else {
        h->mode = -1, Vds = -vds, Vgs = vgd, Vbs = vbd;
      }
      BSIM3channel c{};
      BSIM3evalChannel(model, p, Vds, Vgs, Vbs, ckt->temperature, &c);
      // Saved for later use: vth for the next limiting step, and ueff, rds, Vgsteff, Vdseff, Abulk
      // and AbovVgst2Vtm for the noise calculation.
      h->vth = c.Vth.v, h->thetavth = c.thetavth, h->ueff = c.ueff, h->vdsat = c.Vdsat, h->rds = c.Rds;
      h->Vgsteff = c.Vgsteff, h->Vdseff = c.Vdseff, h->Abulk = c.Abulk, h->AbovVgst2Vtm = c.AbovVgst2Vtm;
      h->gm = c.gm, h->gds = c.gds, h->gmbs = c.gmbs;
      h->isub = c.isub, h->gbgs = c.gbgs, h->gbds = c.gbds, h->gbbs = c.gbbs;

      // Intrinsic charges and capacitances (none for a negative xpart, and
      // none for a capmod outside 0 to 3, which has no charge model).
      // A negative xpart still takes the inversion charge of its charge model,
      // which the channel noise reads, rather than keep a stale one.
      BSIM3charges q{};
      // The tests run from left to right, so the charge model is called here only if charges are
      // needed and xpart is not negative. A false return is handled like the other two cases.
      if (model->xpart < 0.0 || !chargesNeeded || !BSIM3evalCharges(model, p, Vds, Vbs, c, &q)) {
        double qinv = h->qinv;
        // With no new charge evaluation the inversion charge of the last one is kept; a negative
        // xpart evaluates the model just to refresh it.
        if (chargesNeeded && model->xpart < 0.0 && BSIM3evalCharges(model, p, Vds, Vbs, c, &q)) qinv = q.qinv;
        // The call above may have filled q, so it is cleared before qinv is put back. Without this
        // a negative xpart would still stamp intrinsic charges.
        q = BSIM3charges{};
        q.qinv = qinv;
        h->cqdb = h->cqsb = h->cqgb = h->cqbb = h->gtau = 0.0;
      }
      h->qgate = q.qgate, h->qbulk = q.qbulk, h->qdrn = q.qdrn, h->qinv = q.qinv;
      h->cggb = q.cggb, h->cgdb = q.cgdb, h->cgsb = q.cgsb;
      h->cbgb = q.cbgb, h->cbdb = q.cbdb, h->cbsb = q.cbsb;
      h->cdgb = q.cdgb, h->cddb = q.cddb, h->cdsb = q.cdsb;
      // The channel current alone, without junction or substrate currents, in channel orientation.
      // Bypass and noise read it.
      h->cd = c.Ids;
      // Uses the limited junction voltages, and must come before chargeTerms() and the charge
      // stores below.
      if (chargesNeeded) junctionCharges(model, h, vbs, vbd, s0);

      // Convergence flag and state stores.
      if ((!h->off || !(cmode & INIT_FIX)) && changed == 1) ckt->nonConvergence++;
      // The limited voltages are stored, not those of the solution. They are the old bias for the
      // next iteration's bypass and limiting, and they match the conductances now in the instance.
      s0[B3vbs] = vbs;
      s0[B3vbd] = vbd;
      s0[B3vgs] = vgs;
      s0[B3vds] = vds;
      s0[B3qdef] = qdef;

      if (!chargesNeeded) {
        // Without charges the work ends here: the static currents are stamped and nothing is
        // integrated.
        stamp(ckt, model, h, c.Ids, vbs, vbd, vgs, vds, vgd, qdef, noChargeTerms(model, h));
        continue;
      }

      // Charge-node and overlap terms, the state stores and the integration.
      ChargeTerms t;
      double qg, qb, qd, qcheq;
      chargeTerms(model, h, ckt->ag[0], vgs, vgd, vgb, qdef, &t, &qg, &qb, &qd, &qcheq);
      s0[B3qg] = qg;
      // The junction charges are counted on the bulk side, so qbd is taken from the drain and
      // added to the bulk together with qbs. The source charge is not stored, as it follows from
      // the other three.
      s0[B3qd] = qd - s0[B3qbd];
      s0[B3qb] = qb + s0[B3qbd] + s0[B3qbs];
      if (h->nqsmod != 0) {
        // qdef is stored as a charge with the scale 1e-9, which matches the gqdef coefficient in
        // chargeTerms().
        s0[B3qcdump] = qdef * 1e-9;
        s0[B3qcheq] = qcheq;
      }
      // The small-signal pass ends before integration and stamping; its purpose was to refresh the
      // charges, capacitances and conductances in the instance.
      if (cmode & INIT_SMALLSIG) continue;  // the small-signal routines use the stored values
      const int base = h->stateOffset;
      const bool nqs = h->nqsmod != 0;
      // On the first transient pass the previous charges are set equal to the present ones, so the
      // integration sees no jump. This has to be done before the loop below.
      if (cmode & INIT_TRAN) {
        double* s1 = ckt->states[1] + base;
        s1[B3qb] = s0[B3qb], s1[B3qg] = s0[B3qg], s1[B3qd] = s0[B3qd];
        if (nqs) s1[B3qcheq] = s0[B3qcheq], s1[B3qcdump] = s0[B3qcdump];
      }
      for (const int slot : {B3qb, B3qg, B3qd, B3qcdump, B3qcheq}) {
        // The two charge-node slots are integrated only for a non-quasi-static device.
        if (!nqs && (slot == B3qcdump || slot == B3qcheq)) continue;
        double geq, ceq;
        // The capacitance is passed as zero and geq and ceq are not used, because the coefficients
        // were already formed with ag0 in chargeTerms(). What counts is the current that the
        // integration leaves in the state vector.
        if (const int rc = NIintegrateState(ckt, &geq, &ceq, 0.0, base + slot)) return rc;
      }
      // Reads the integrated currents from s0, so it can only run after the loop above.
      chargeCurrents(h, s0, vgb, vbd, vbs, qdef, &t);
      if (cmode & INIT_TRAN) {
        // The charge currents are copied back as well, so that an integration rule using the
        // previous current finds a consistent start.
        double* s1 = ckt->states[1] + base;
        s1[B3cqb] = s0[B3cqb], s1[B3cqg] = s0[B3cqg], s1[B3cqd] = s0[B3cqd];
        if (nqs) s1[B3cqcheq] = s0[B3cqcheq], s1[B3cqcdump] = s0[B3cqcdump];
      }
      stamp(ckt, model, h, c.Ids, vbs, vbd, vgs, vds, vgd, qdef, t);
    }
  }
  return OK;
}
