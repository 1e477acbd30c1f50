// BSIM3 intrinsic charge models (capmod 0 to 3) and their channel-charge
// partitions, evaluated with the shared derivative type: the partials with
// respect to Vgs, Vds and the body variable give the nine capacitances.
#include <cmath>

#include "devices/bsim3/b3eval.h"

namespace {

using D = BSIMdual;

// Computes the gate, bulk and drain charges of the channel together with their derivatives. The
// entry point picks the unsmoothed model for capmod 0 and a common routine for 1 to 3, and both
// work on values that carry partials for gate, drain and body, so no derivative is coded by hand
// except where a slope is overridden. The source charge is whatever balances the other three. At
// the end the partials become capacitances, with the body partial converted to Vbs.
constexpr double kMinExp = 1.713908431e-15;
constexpr double kMaxExp = 5.834617425e14;
constexpr double kEpsSi = 1.03594e-10;

enum class Partition { k0_100, k40_60, k50_50 };

// Only exactly 0.5 selects the even split: 1 gives 0/100 and 0 gives 40/60, the drain's share
// being named first.
Partition partitionOf(double xpart) {
  if (xpart > 0.5) return Partition::k0_100;
  if (xpart < 0.5) return Partition::k40_60;
  return Partition::k50_50;
}

// Gate, bulk and drain charges as derivative values of one model.
struct Q {
  // The source charge is not kept, being minus the sum of these three. inv is a plain value and
  // carries no partials.
  D g, b, d;
  double inv;
};

// The long-channel model without smoothing. Its body partials are taken with
// respect to Vbs directly, and its gate capacitances in inversion treat the
// saturation voltage's gate slope as (dVgs_eff/dVg)/AbulkCV.
Q capmod0(const BSIM3model* model, const BSIM3sizeDependParam* p, const D& Vd, double Vbs, const BSIM3channel& c,
          Partition part) {
  const double CoxWL = model->cox * p->weffCV * p->leffCV;
  const D Vb0 = c.Vbseff < 0.0 ? D(Vbs, 0.0, 0.0, 1.0) : p->phi - c.Phis;
  const double Vfb = p->vfbcv;
  const D Vth0 = Vfb + p->phi + p->k1ox * c.sqrtPhis;
  const D Vgst0 = c.Vgs_eff - Vth0;
  const D Arg1 = c.Vgs_eff - Vb0 - Vfb;
  Q q;
  // Accumulation: the bulk mirrors the gate charge and the channel holds none.
  if (Arg1.v <= 0.0) {
    q.g = CoxWL * Arg1;
    q.b = -q.g;
    q.d = D(0.0);
    q.inv = 0.0;
    return q;
  }
  // Depletion: the square root form gives 0 at Arg1 = 0, as the accumulation form does, so the
  // charge is continuous there.
  if (Vgst0.v <= 0.0) {
    const double T1 = 0.5 * p->k1ox;
    q.g = CoxWL * p->k1ox * (sqrt(T1 * T1 + Arg1) - T1);
    q.b = -q.g;
    q.d = D(0.0);
    q.inv = 0.0;
    return q;
  }
  // Inversion: the gate variable is Vgs_eff itself (slope 1), the result's
  // gate partials are multiplied by dVgs_eff/dVg at the end.
  const double dVgsEff = c.Vgs_eff.dg;
  const D Vg(c.Vgs_eff.v, 1.0, 0.0, 0.0);
  const D Vgst = Vg - Vth0;
  const D AbulkCV = c.Abulk0 * p->abulkCVfactor;
  D Vdsat0 = Vgst / AbulkCV;
  Vdsat0.dg *= dVgsEff;
  if (Vdsat0.v <= Vd.v) {
    q.g = CoxWL * (Vg - Vfb - p->phi - Vdsat0 / 3.0);
    const D T2 = -(2.0 / 3.0) * CoxWL * Vgst;
    q.b = -(q.g + T2);
    // T2 is the whole channel charge. With T2 = -3e-15 the 40/60 split gives the drain -1.2e-15,
    // and the source is left with -1.8e-15.
    q.d = part == Partition::k0_100 ? D(0.0) : part == Partition::k40_60 ? 0.4 * T2 : 0.5 * T2;
  } else {
    const D Alphaz = Vgst / Vdsat0;
    // This branch has Vdsat0 above Vd, so T1 is larger than Vdsat0. At Vd = Vdsat0, T3 becomes
    // Vd/3 and the gate charge meets the saturated form.
    const D T1 = 2.0 * Vdsat0 - Vd;
    const D T2 = Vd / (3.0 * T1);
    const D T3 = T2 * Vd;
    const D T4 = 0.25 * CoxWL * Alphaz;
    q.g = CoxWL * (Vg - Vfb - p->phi - 0.5 * (Vd - T3));
    if (part == Partition::k0_100) {
      q.d = T4 * (2.0 * Vd - T1 - 3.0 * T3);
      q.b = -(q.g + q.d + T4 * (T3 - T1 - 2.0 * Vd));
    } else if (part == Partition::k40_60) {
      const D T6 = 8.0 * Vdsat0 * Vdsat0 - 6.0 * Vdsat0 * Vd + 1.2 * Vd * Vd;
      q.d = T4 * (Vd - T1 - (T2 / T1) * T6);
      q.b = -(q.g - 2.0 * T4 * (T1 + T3));
    } else {
      q.d = -T4 * (T1 + T3);
      q.b = -(q.g + 2.0 * q.d);
    }
  }
  q.inv = -(q.g.v + q.b.v);
  // The loop goes over pointers so that it changes the members of q and not copies.
  for (D* x : {&q.g, &q.b, &q.d}) x->dg *= dVgsEff;
  return q;
}

// The source charge of the linear-region forms of models 1 to 3 by the
// partition: T0 = AbulkCV Vdseff, T1 the overdrive and T2 = 12 (T1 - T0/2).
D sourceCharge(Partition part, double CoxWL, const D& Vgst, const D& T0, const D& T2, const D& qinoi) {
  // At Vds = 0, T0 is 0 and all three cases give -CoxWL * Vgst / 2 apart from the tiny offset in
  // T2: drain and source then share the channel equally whatever the partition.
  switch (part) {
    case Partition::k0_100:
      return -CoxWL * (0.5 * Vgst + 0.25 * T0 - T0 * T0 / (2.0 * T2));
    case Partition::k40_60: {
      const D T1 = T2 / 12.0;
      return -(0.5 * CoxWL / (T1 * T1)) *
             (Vgst * (2.0 * T0 * T0 / 3.0 + Vgst * (Vgst - 4.0 * T0 / 3.0)) - 2.0 * T0 * T0 * T0 / 15.0);
    }
    case Partition::k50_50:
      break;
  }
  return -0.5 * qinoi;
}

// The smoothed drain voltage of models 2 and 3 (zero, with only its drain
// partial, at Vds = 0).
D drainSmoothing(const D& VdsatCV, const D& Vd) {
  const D V4 = VdsatCV - Vd - 0.02;
  const D VdseffCV = VdsatCV - 0.5 * (V4 + sqrt(V4 * V4 + 0.08 * VdsatCV));
  // The formula already gives zero at Vds = 0: with VdsatCV = 1 the root is 1.02 and 1 - 0.5 *
  // (0.98 + 1.02) = 0. Setting it explicitly removes the rounding residue.
  return Vd.v == 0.0 ? onlyDrain(withValue(VdseffCV, 0.0)) : VdseffCV;
}

// Flat-band smoothing (models 2 and 3): Vfbeff.
D flatBand(const BSIM3sizeDependParam* p, const D& Vgs_eff, const D& VbseffCV) {
  const D V3 = p->vfbzb - Vgs_eff + VbseffCV - 0.02;
  // The sign of the added term follows vfbzb, so the value under the root cannot become negative.
  // The result is a smooth minimum of vfbzb and the gate-to-body voltage.
  const D T0 = p->vfbzb > 0.0 ? sqrt(V3 * V3 + 0.08 * p->vfbzb) : sqrt(V3 * V3 - 0.08 * p->vfbzb);
  return p->vfbzb - 0.5 * (V3 + T0);
}

// The depletion charge factor T1 - T0 of models 2 and 3.
D depletion(const BSIM3sizeDependParam* p, const D& T3) {
  const double T0 = 0.5 * p->k1ox;
  D T1;
  if (p->k1ox == 0.0) {
    T1 = D(0.0);
  } else if (T3.v < 0.0) {
    // The linear branch meets the square root at T3 = 0 in value and in slope, 1/k1ox on both
    // sides. The test for a zero k1ox above must come first because of this division.
    T1 = T0 + T3 / p->k1ox;
  } else {
    T1 = sqrt(T0 * T0 + T3);
  }
  return T1 - T0;
}

Q capmod123(const BSIM3model* model, const BSIM3sizeDependParam* p, const D& Vd, const BSIM3channel& c,
            Partition part) {
  const double CoxWL = model->cox * p->weffCV * p->leffCV;
  // The body variable here is Vbseff itself with slope 1; BSIM3evalCharges multiplies by
  // dVbseff_dVb afterwards.
  const D Vbseff(c.Vbseff, 0.0, 0.0, 1.0);
  const D VbseffCV = c.Vbseff < 0.0 ? Vbseff : p->phi - c.Phis;
  const D Vgst = c.Vgs_eff - c.Vth;
  const D T0n = model->vtm * (c.n * p->noff);
  const D VgstNVt = (Vgst - p->voffcv) / T0n;
  D VgsteffCV;
  // Beyond 34 the logarithm equals its argument to almost double precision, and skipping exp
  // avoids overflow. Below -34 the logarithm is held constant and the gate slope is set to zero.
  if (VgstNVt.v > 34.0) {
    VgsteffCV = Vgst - p->voffcv;
  } else if (VgstNVt.v < -34.0) {
    VgsteffCV = T0n * std::log(1.0 + kMinExp);
    VgsteffCV.dg = 0.0;
  } else {
    VgsteffCV = T0n * log(1.0 + exp(VgstNVt));
  }
  const D AbulkCV = c.Abulk0 * p->abulkCVfactor;
  Q q;

  if (model->capmod == 1) {
    const D Arg1 = c.Vgs_eff - VbseffCV - p->vfbzb - VgsteffCV;
    if (Arg1.v <= 0.0) {
      q.g = CoxWL * Arg1;
    } else {
      const double T0 = 0.5 * p->k1ox;
      q.g = CoxWL * p->k1ox * (sqrt(T0 * T0 + Arg1) - T0);
    }
    q.b = -q.g;
    const D VdsatCV = VgsteffCV / AbulkCV;
    D qsrc;
    if (VdsatCV.v < Vd.v) {
      q.g += CoxWL * (VgsteffCV - VdsatCV / 3.0);
      q.b += (CoxWL / 3.0) * (VdsatCV - VgsteffCV);
      // Factors of the source charge: two thirds of CoxWL * VgsteffCV is the channel charge, so
      // the 40/60 case gives the source 0.6 * 2/3 = 0.4.
      const double f = part == Partition::k0_100 ? -2.0 / 3.0 : part == Partition::k40_60 ? -0.4 : -1.0 / 3.0;
      qsrc = f * CoxWL * VgsteffCV;
    } else {
      const D T0 = AbulkCV * Vd;
      const D T1 = 12.0 * (VgsteffCV - 0.5 * T0 + 1e-20);
      const D T3 = T0 * (Vd / T1);
      q.g += CoxWL * (VgsteffCV - 0.5 * Vd + T3);
      q.b += CoxWL * (1.0 - AbulkCV) * (0.5 * Vd - T3);
      // The accumulation and depletion parts are opposite in q.g and q.b, so their sum passes on
      // the channel part alone.
      qsrc = sourceCharge(part, CoxWL, VgsteffCV, T0, T1, q.g + q.b);
    }
    q.d = -(q.g + q.b + qsrc);
    q.inv = -(q.g.v + q.b.v);
    return q;
  }

  const D Vfbeff = flatBand(p, c.Vgs_eff, VbseffCV);
  const D Tdep = c.Vgs_eff - Vfbeff - VbseffCV - VgsteffCV;

  if (model->capmod == 2) {
    const D Qac0 = CoxWL * (Vfbeff - p->vfbzb);
    const D Qsub0 = CoxWL * p->k1ox * depletion(p, Tdep);
    const D VdseffCV = drainSmoothing(VgsteffCV / AbulkCV, Vd);
    const D T0 = AbulkCV * VdseffCV;
    // The 1e-20 keeps the divisor from becoming zero when the overdrive and T0 vanish together.
    const D T1 = 12.0 * (VgsteffCV - 0.5 * T0 + 1e-20);
    const D T3 = T0 * (VdseffCV / T1);
    q.g = CoxWL * (VgsteffCV - 0.5 * VdseffCV + T3);
    q.b = CoxWL * (1.0 - AbulkCV) * (0.5 * VdseffCV - T3);
    q.inv = -CoxWL * (VgsteffCV.v - 0.5 * T0.v + AbulkCV.v * T3.v);
    const D qsrc = sourceCharge(part, CoxWL, VgsteffCV, T0, T1, q.g + q.b);
    // Added to the gate and taken from the bulk in equal amounts, so the drain and source charges
    // do not change.
    q.g += Qac0 + Qsub0;
    q.b -= Qac0 + Qsub0;
    q.d = -(q.g + q.b + qsrc);
    return q;
  }

  // Model 3: the charge-centroid thickness.
  const double Tox = 1.0e8 * model->tox;
  D CoxWLcen;
  {
    const D tmp = p->acde * (c.Vgs_eff - VbseffCV - p->vfbzb) / Tox;
    D Tcen;
    if (tmp.v > -34.0 && tmp.v < 34.0) {
      Tcen = p->ldeb * exp(tmp);
    } else {
      Tcen = D(p->ldeb * (tmp.v >= 34.0 ? kMaxExp : kMinExp));
    }
    const double LINK = 1.0e-3 * model->tox;
    const D V3 = p->ldeb - Tcen - LINK;
    // Smoothly limits the centroid thickness to at most about ldeb.
    Tcen = p->ldeb - 0.5 * (V3 + sqrt(V3 * V3 + 4.0 * LINK * p->ldeb));
    const D Ccen = kEpsSi / Tcen;
    // Oxide and centroid layer act as capacitors in series, so two equal ones give half. This
    // first CoxWLcen serves Qac0 and Qsub0, which must be formed before it is overwritten with the
    // inversion value below.
    const D Coxeff = model->cox * Ccen / (model->cox + Ccen);
    CoxWLcen = CoxWL * Coxeff / model->cox;
  }
  const D Qac0 = CoxWLcen * (Vfbeff - p->vfbzb);
  const D Qsub0 = CoxWLcen * p->k1ox * depletion(p, Tdep);

  D DeltaPhi;
  {
    double Denomi, T0;
    // A k1ox of zero would make the usual denominator zero, so this case uses one without k1ox.
    if (p->k1ox <= 0.0) {
      Denomi = 0.25 * p->moin * model->vtm;
      T0 = 0.5 * p->sqrtPhi;
    } else {
      Denomi = p->moin * model->vtm * p->k1ox * p->k1ox;
      T0 = p->k1ox * p->sqrtPhi;
    }
    const D T1 = 2.0 * T0 + VgsteffCV;
    DeltaPhi = model->vtm * log(1.0 + T1 * VgsteffCV / Denomi);
  }
  {
    const D T3 = 4.0 * (c.Vth - p->vfbzb - p->phi);
    // A negative T3 is left out and 1e-20 added instead, which keeps the argument of the logarithm
    // above zero.
    const D T0 = T3.v >= 0.0 ? (VgsteffCV + T3) / (2.0 * Tox) : (VgsteffCV + 1e-20) / (2.0 * Tox);
    const D tmp = exp(0.7 * log(T0));
    const D Tcen = 1.9e-9 / (1.0 + tmp);
    const D Ccen = kEpsSi / Tcen;
    const D Coxeff = model->cox * Ccen / (model->cox + Ccen);
    CoxWLcen = CoxWL * Coxeff / model->cox;
  }
  const D VdseffCV = drainSmoothing((VgsteffCV - DeltaPhi) / AbulkCV, Vd);
  const D T0 = AbulkCV * VdseffCV;
  const D T1 = VgsteffCV - DeltaPhi;
  const D T2 = 12.0 * (T1 - 0.5 * T0 + 1e-20);
  const D T3 = T0 / T2;
  const D qinoi = CoxWLcen * (T1 - T0 * (0.5 - T3));
  q.b = CoxWLcen * (1.0 - AbulkCV) * (0.5 * VdseffCV - T0 * VdseffCV / T2);
  D qsrc;
  switch (part) {
    case Partition::k0_100:
      qsrc = -CoxWLcen * (T1 / 2.0 + T0 / 4.0 - 0.5 * T0 * T0 / T2);
      break;
    case Partition::k40_60: {
      const D T2s = T2 / 12.0;
      qsrc = -(0.5 * CoxWLcen / (T2s * T2s)) *
             (T1 * (2.0 * T0 * T0 / 3.0 + T1 * (T1 - 4.0 * T0 / 3.0)) - 2.0 * T0 * T0 * T0 / 15.0);
      break;
    }
    case Partition::k50_50:
      qsrc = -0.5 * qinoi;
      break;
  }
  // q.b still holds only its inversion part here, so q.g + q.b comes to qinoi after the next line.
  // Swapping the two lines would count Qac0 and Qsub0 twice in the gate.
  q.g = qinoi + Qac0 + Qsub0 - q.b;
  q.b -= Qac0 + Qsub0;
  q.d = -(q.g + q.b + qsrc);
  q.inv = -qinoi.v;
  return q;
}

}  // namespace

bool BSIM3evalCharges(const BSIM3model* model, const BSIM3sizeDependParam* p, double Vds, double Vbs,
                      const BSIM3channel& c, BSIM3charges* out) {
  // An unknown capmod returns false before anything is written, so out keeps its old contents.
  if (model->capmod < 0 || model->capmod > 3) return false;
  const Partition part = partitionOf(model->xpart);
  const D Vd = D::var(Vds, 1);
  Q q;
  double bodyFactor;
  if (model->capmod == 0) {
    q = capmod0(model, p, Vd, Vbs, c, part);
    // Model 0 already takes its body partials with respect to Vbs, so they need no conversion.
    bodyFactor = 1.0;
  } else {
    q = capmod123(model, p, Vd, c, part);
    bodyFactor = c.dVbseff_dVb;
  }
  // Terminal derivatives with the bulk as reference: Vgs, Vds and Vbs all
  // move with the source.
  const auto caps = [bodyFactor](const D& x, double* g, double* d, double* s) {
    *g = x.dg;
    *d = x.dd;
    *s = -(x.dg + x.dd + x.db * bodyFactor);
  };
  out->qgate = q.g.v;
  out->qbulk = q.b.v;
  out->qdrn = q.d.v;
  out->qinv = q.inv;
  caps(q.g, &out->cggb, &out->cgdb, &out->cgsb);
  caps(q.b, &out->cbgb, &out->cbdb, &out->cbsb);
  caps(q.d, &out->cdgb, &out->cddb, &out->cdsb);
  return true;
}
