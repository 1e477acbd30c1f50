// BSIM3 small-signal and pole-zero stamps: the admittance of every instance
// at the operating point its last load stored, conductances to the real parts
// and each capacitance times the complex frequency (j omega in the AC stamp),
// every entry times the instance multiplier m.
#include <complex>

#include "devices/bsim3/b3defs.h"
#include "kernel/circuit.h"
#include "kernel/stamp.h"

namespace {

// Adds the linearized transistor to the complex matrix. The AC and pole-zero entry points differ
// only in the frequency they pass to one walk over models and instances, which calls this routine
// for each instance that has size-dependent parameters. It first turns the stored derivatives to
// the physical drain and source, then adds overlap and junction capacitances, and last writes the
// entries. It reads stored results and evaluates no device equations, so a load must have come
// first.
void stampInstance(const EngineCircuit* ckt, const BSIM3model* model, BSIM3instance* h, std::complex<double> s) {
  const bool forward = h->mode >= 0;
  const BSIM3modeTerms k = BSIM3channelTerms(h);
  const double Gm = k.Gm, Gmbs = k.Gmbs, FwdSum = k.FwdSum, RevSum = k.RevSum;

  // Intrinsic capacitances in the orientation of the stamp.
  double cggb = h->cggb, cbgb = h->cbgb, cgdb, cgsb, cbdb, cbsb, cdgb, cdsb, cddb;
  if (forward) {
    cgdb = h->cgdb, cgsb = h->cgsb, cbdb = h->cbdb, cbsb = h->cbsb;
    cdgb = h->cdgb, cdsb = h->cdsb, cddb = h->cddb;
  } else {
    cgdb = h->cgsb, cgsb = h->cgdb, cbdb = h->cbsb, cbsb = h->cbdb;
    // In reverse mode the physical drain carries the channel's source charge. That charge is minus
    // the sum of gate, bulk and drain charge, so its derivatives are minus the column sums.
    cdgb = -(h->cdgb + h->cggb + h->cbgb);
    cdsb = -(h->cddb + h->cgdb + h->cbdb);
    cddb = -(h->cdsb + h->cgsb + h->cbsb);
  }
  double xgtg = 0, xgtd = 0, xgts = 0, xgtb = 0, xcqgb = 0, xcqdb = 0, xcqsb = 0, xcqbb = 0, T1 = 0;
  BSIM3shares sh{};
  // These shares matter only as a start value: without nqsmod the xgt terms and T1 stay 0, and the
  // shares multiply nothing else.
  BSIM3setShares(forward, 0.4, 0.0, 0.0, 0.0, &sh);  // drain 0.4 forward, 0.6 reverse
  const bool nqs = h->nqsmod != 0;
  if (nqs) {
    // With nqsmod the channel charge has its own node, so the quasi-static capacitances are
    // cleared or the charge would count twice. Overlap and junction capacitances remain.
    cggb = cbgb = cgdb = cgsb = cbdb = cbsb = cdgb = cdsb = cddb = 0.0;
    xgtg = h->gtg, xgtb = h->gtb;
    xgtd = forward ? h->gtd : h->gts;
    xgts = forward ? h->gts : h->gtd;
    xcqgb = h->cqgb, xcqbb = h->cqbb;
    xcqdb = forward ? h->cqdb : h->cqsb;
    xcqsb = forward ? h->cqsb : h->cqdb;
    const double qcheq = -(h->qgate + h->qbulk);
    double share, D1, D2, D3;
    BSIM3nqsPartition(model, h, h->qdrn, qcheq, &share, &D1, &D2, &D3);
    BSIM3setShares(forward, share, D1, D2, D3, &sh);
    T1 = h->gtau * ckt->states[0][h->stateOffset + B3qdef];
  }
  const double GDo = h->cgdo, GSo = h->cgso, GBo = h->pParam->cgbo;
  const double xcggb = cggb + GDo + GSo + GBo, xcgdb = cgdb - GDo, xcgsb = cgsb - GSo;
  const double xcdgb = cdgb - GDo, xcddb = cddb + h->capbd + GDo, xcdsb = cdsb;
  // The source row is minus the sum of the other rows, overlaps included, so each column of
  // capacitances adds up to zero and charge is conserved.
  const double xcsgb = -(cggb + cbgb + cdgb + GSo), xcsdb = -(cgdb + cbdb + cddb);
  const double xcssb = h->capbs + GSo - (cgsb + cbsb + cdsb);
  const double xcbgb = cbgb - GBo, xcbdb = cbdb - h->capbd, xcbsb = cbsb - h->capbs;

  const double m = h->m;
  // Matrix elements are pairs of real and imaginary part. With m = 2, G = 1e-3, C = 1e-12 and s =
  // j1e9, both parts grow by 2e-3. A pole-zero s with a real part also sends capacitance into the
  // real entry.
  const auto add = [m, s](double* e, double G, double C) {
    const std::complex<double> y = m * (G + C * s);
    e[0] += y.real();
    e[1] += y.imag();
  };
  const double gdpr = h->drainConductance, gspr = h->sourceConductance;
  add(h->DdPtr, gdpr, 0.0);
  add(h->SsPtr, gspr, 0.0);
  add(h->DdpPtr, -gdpr, 0.0);
  add(h->DPdPtr, -gdpr, 0.0);
  add(h->SspPtr, -gspr, 0.0);
  add(h->SPsPtr, -gspr, 0.0);
  add(h->GgPtr, -xgtg, xcggb);
  // The bulk column is minus the sum of the gate, drain and source entries in its row, so a
  // voltage common to all terminals drives no current.
  add(h->GbPtr, -xgtb, -(xcggb + xcgdb + xcgsb));
  add(h->GdpPtr, -xgtd, xcgdb);
  add(h->GspPtr, -xgts, xcgsb);
  add(h->BbPtr, h->gbd + h->gbs - h->gbbs, -(xcbgb + xcbdb + xcbsb));
  add(h->BgPtr, -h->gbgs, xcbgb);
  add(h->BdpPtr, -(h->gbd - k.gbbdp), xcbdb);
  add(h->BspPtr, -(h->gbs - k.gbbsp), xcbsb);
  add(h->DPdpPtr, gdpr + h->gds + h->gbd + RevSum + sh.dxpart * xgtd + T1 * sh.ddxpart_dVd + k.gbdpdp, xcddb);
  add(h->DPgPtr, Gm + sh.dxpart * xgtg + T1 * sh.ddxpart_dVg + k.gbdpg, xcdgb);
  add(h->DPbPtr, -(h->gbd - Gmbs - sh.dxpart * xgtb - T1 * sh.ddxpart_dVb - k.gbdpb), -(xcdgb + xcddb + xcdsb));
  add(h->DPspPtr, -(h->gds + FwdSum - sh.dxpart * xgts - T1 * sh.ddxpart_dVs - k.gbdpsp), xcdsb);
  add(h->SPspPtr, gspr + h->gds + h->gbs + FwdSum + sh.sxpart * xgts + T1 * sh.dsxpart_dVs + k.gbspsp, xcssb);
  add(h->SPgPtr, -(Gm - sh.sxpart * xgtg - T1 * sh.dsxpart_dVg - k.gbspg), xcsgb);
  add(h->SPbPtr, -(h->gbs + Gmbs - sh.sxpart * xgtb - T1 * sh.dsxpart_dVb - k.gbspb), -(xcsgb + xcsdb + xcssb));
  add(h->SPdpPtr, -(h->gds + RevSum - sh.sxpart * xgtd - T1 * sh.dsxpart_dVd - k.gbspdp), xcsdb);
  if (nqs) {
    add(h->QqPtr, h->gtau, 1e-9);
    add(h->QgPtr, xgtg, -xcqgb);
    add(h->QdpPtr, xgtd, -xcqdb);
    add(h->QspPtr, xgts, -xcqsb);
    add(h->QbPtr, xgtb, -xcqbb);
    // The charge node's current leaves through the gate row as -gtau and enters drain and source
    // by their shares.
    add(h->DPqPtr, sh.dxpart * h->gtau, 0.0);
    add(h->SPqPtr, sh.sxpart * h->gtau, 0.0);
    add(h->GqPtr, -h->gtau, 0.0);
  }
}

int stampAll(ModelRecord* models, EngineCircuit* ckt, std::complex<double> s) {
  for (ModelRecord* mr = models; mr != nullptr; mr = mr->nextModel) {
    const auto* model = static_cast<const BSIM3model*>(mr);
    for (InstanceRecord* ir = mr->instances; ir != nullptr; ir = ir->nextInstance) {
      auto* h = static_cast<BSIM3instance*>(ir);
      // Instances without size-dependent parameters are skipped, because the stamp reads cgbo
      // through this pointer.
      if (h->pParam != nullptr) stampInstance(ckt, model, h, s);
    }
  }
  return OK;
}

}  // namespace

int BSIM3acLoad(ModelRecord* models, EngineCircuit* ckt) { return stampAll(models, ckt, {0.0, ckt->omega}); }

int BSIM3pzLoad(ModelRecord* models, EngineCircuit* ckt, const std::complex<double>* s) {
  return stampAll(models, ckt, *s);
}
