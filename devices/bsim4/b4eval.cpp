// BSIM4 load, the device equations of one evaluation: orientation, threshold,
// effective overdrive, mobility, saturation and drain current, substrate
// current, GIDL and GISL, the gate tunnelling currents and the bias-dependent
// series conductances. Every quantity of the oriented frame carries its
// partials with respect to Vgs, Vds and Vbs of that frame (BSIMdual); the
// rules that deliberately depart from the exact derivative are written out
// where they apply.
#include <cmath>

#include "devices/bsim4/b4defs.h"
#include "devices/bsim_shared/dual.h"

namespace {

// Equal to exp(34), so the upper clip used by expclip meets the exponential without a step in
// value at x = 34. Only the slope breaks there, dropping to zero.
constexpr double kMaxExp = 5.834617425e14;
constexpr double kMinExp = kB4MinExp;
// ln(1 + MIN_EXP), the logarithm of 1 + MIN_EXP as a double (1 + 2^-49):
// 1.7764e-15, the value ln(1 + exp(x)) also takes just above x = -34.
const double kLog1pMinExp = std::log(1.0000000000000018);
constexpr double kInvMaxExpM2 = 1.7139084316226671e-15;  // 1 / (MAX_EXP - 2)

using D = BSIMdual;

// exp(x) clipped to MIN_EXP / MAX_EXP beyond -34 / +34, slope 0 there.
D expclip(const D& x) { return expClipped(x, kB4ExpThreshold, kMinExp, kMaxExp); }

// scale * ln(1 + exp(x / scale)) with its two clipped ends: x itself above
// +34 and scale * ln(1 + MIN_EXP) below -34.
D softplus(const D& x, const D& scale) {
  // Both ends are cut off because exp(r) overflows for large r, and above 34 the exact result
  // differs from x by less than a double can resolve. At the lower end the partials of x vanish,
  // but those of scale survive because scale still multiplies the constant.
  const D r = x / scale;
  if (r > kB4ExpThreshold) return x;
  if (r < -kB4ExpThreshold) return scale * kLog1pMinExp;
  return scale * log(1.0 + exp(r));
}

// The smooth floor of a positive factor: (lo + 3x)/(hi + 8x)-style forms of
// the model, (a + b x) / (c + d x).
D ratio(double a, double b, double c, double d, const D& x) { return (a + b * x) / (c + d * x); }

// e / ((e - 1)^2 + 2 e MIN_EXP) with e = exp(arg); the constant 1/(MAX_EXP - 2)
// with zero slope once arg reaches 34.
D shortChannelFactor(const D& arg) {
  // The term 2 e MIN_EXP keeps the denominator above zero at arg = 0, where (e - 1)^2 vanishes and
  // the result is the finite 1 / (2 MIN_EXP). For large arg the factor falls off like exp(-arg),
  // so a longer channel makes it negligible.
  if (arg < kB4ExpThreshold) {
    const D e = exp(arg);
    const D em1 = e - 1.0;
    return e / (em1 * em1 + 2.0 * kMinExp * e);
  }
  return D(kInvMaxExpM2);
}

// x * exp(-b / x), or x * 3.720075976e-44 once b / x reaches 100.
D gidlCore(const D& x, double b) {
  // Needs x > 0: side() in BSIM4evaluate returns early for T1 <= 0, which keeps the division
  // defined. The constant in the tail is exp(-100), so the value has no step where the forms meet.
  const D t2 = b / x;
  if (t2 < 100.0) return x * exp(-t2);
  return x * 3.720075976e-44;
}

// The intrinsic charges of the charge model and their capacitances (oriented
// frame; the partials are those of the charges through Vgs_eff, Vbseff,
// VgsteffCV, AbulkCV and VdseffCV).
struct B4cvInputs {
  // BSIM4evaluate fills this struct by position. The nine D fields share one type, so reordering
  // them here without changing the initialiser there still compiles and silently mixes up the
  // quantities. The plain vds is the oriented drain voltage, used for the exact test against zero.
  D Vgs_eff, Vbseff, Vbs, Vds, Phis, sqrtPhis, Vth, n, Abulk0;
  double vds;
};

// The effective drain voltage of the charge model: 0 at Vds = 0 with only its
// drain partial kept.
D vdseffCV(const D& VdsatCV, const D& Vds, double vds) {
  const D T0 = VdsatCV - Vds - 0.02;
  const D T1 = sqrt(T0 * T0 + 0.08 * VdsatCV);
  // Both forms are the same smooth minimum of VdsatCV and Vds. Since T1^2 - T0^2 = 0.08 VdsatCV,
  // the second avoids subtracting nearly equal numbers when T0 is negative. With VdsatCV = 1, Vds
  // = 0.5 gives about 0.481 and Vds = 3 gives about 0.990.
  D r = T0 >= 0.0 ? VdsatCV - 0.5 * (T0 + T1) : VdsatCV * (1.0 - 0.04 / (T1 - T0));
  // At Vds = 0, T1 equals VdsatCV + 0.02, so the formula gives 0 for every VdsatCV. The gate and
  // body partials are therefore zero in exact arithmetic too, and this line only removes rounding
  // residue.
  if (vds == 0.0) r = onlyDrain(withValue(r, 0.0));
  return r;
}

void intrinsicCharges(const BSIM4model* model, BSIM4instance* here, const B4cvInputs& in) {
  const BSIM4SizeDependParam* p = here->pParam;
  const double vtm = model->vtm, coxe = model->coxe;
  // The finger count is already included here, so the charges and capacitances must stay out of
  // the list that BSIM4evaluate multiplies by nf at its end.
  const double CoxWL = coxe * p->weffCV * p->leffCV * here->nf;
  const double xpart = model->xpart;
  const double k1ox = p->k1ox;
  D qgate, qbulk, qdrn, qsrc;
  if (model->capmod == 0) {
    // In forward bias phi - Phis works out to phi Vbseff / (phi + Vbseff), which stays below phi
    // however large Vbseff gets. With phi = 0.8 and Vbseff = 0.2, Phis is 0.64 and the result
    // 0.16.
    const D VbseffCV = in.Vbseff < 0.0 ? in.Vbs : p->phi - in.Phis;
    const double Vfb = p->vfbcv;
    const D Vth = Vfb + p->phi + k1ox * in.sqrtPhis;
    const D Vgst = in.Vgs_eff - Vth;
    const D Arg1 = in.Vgs_eff - VbseffCV - Vfb;
    // Three gate regions follow: accumulation while Arg1 <= 0, depletion while Vgst <= 0, then
    // inversion. In the first two there is no channel charge, so the bulk mirrors the gate exactly
    // and the drain gets nothing.
    if (Arg1 <= 0.0) {
      qgate = CoxWL * Arg1;
      qbulk = -qgate;
      qdrn = 0.0;
    } else if (Vgst <= 0.0) {
      // Solves the quadratic for the depletion charge. At Arg1 = 0 the root equals T1 and the
      // charge is zero, which joins the accumulation branch without a step.
      const double T1 = 0.5 * k1ox;
      const D T2 = sqrt(T1 * T1 + Arg1);
      qgate = CoxWL * k1ox * (T2 - T1);
      qbulk = -qgate;
      qdrn = 0.0;
    } else {
      const D AbulkCV = in.Abulk0 * p->abulkCVfactor;
      const D Vdsat = Vgst / AbulkCV;
      if (in.Vds >= Vdsat) {
        qgate = CoxWL * (in.Vgs_eff - Vfb - p->phi - Vdsat / 3.0);
        // T2 is the whole channel charge in saturation, negative and independent of Vds. The value
        // of xpart sets the drain's share: none above 0.5, 40 percent below 0.5 and half at
        // exactly 0.5. The bulk charge takes what balances gate and channel.
        const D T2 = -(2.0 / 3.0) * CoxWL * Vgst;
        qbulk = -(qgate + T2);
        qdrn = xpart > 0.5 ? D(0.0) : (xpart < 0.5 ? 0.4 * T2 : 0.5 * T2);
      } else {
        const D Alphaz = Vgst / Vdsat;
        // The linear region meets saturation at Vds = Vdsat. There T1 = Vdsat, T2 = 1/3 and T3 =
        // Vdsat / 3, so the gate term 0.5 (Vds - T3) becomes Vdsat / 3 and the drain charge
        // becomes 0, 0.4 or 0.5 of the saturated channel charge. A change to one branch must
        // preserve this match.
        const D T1 = 2.0 * Vdsat - in.Vds;
        const D T2 = in.Vds / (3.0 * T1);
        const D T3 = T2 * in.Vds;
        const D T4 = 0.25 * CoxWL * Alphaz;
        qgate = CoxWL * (in.Vgs_eff - Vfb - p->phi - 0.5 * (in.Vds - T3));
        if (xpart > 0.5) {
          qdrn = T4 * (2.0 * in.Vds - T1 - 3.0 * T3);
          qbulk = -(qgate + qdrn + T4 * (T3 - T1 - 2.0 * in.Vds));
        } else if (xpart < 0.5) {
          const D T6 = 8.0 * Vdsat * Vdsat - 6.0 * Vdsat * in.Vds + 1.2 * in.Vds * in.Vds;
          qdrn = T4 * (in.Vds - T1 - (T2 / T1) * T6);
          qbulk = -(qgate - 2.0 * T4 * (T1 + T3));
        } else {
          qdrn = -T4 * (T1 + T3);
          qbulk = -(qgate + 2.0 * qdrn);
        }
      }
    }
  } else {
    const D VbseffCV = in.Vbseff < 0.0 ? in.Vbseff : p->phi - in.Phis;
    const D nVtmCV = vtm * (in.n * p->noff);
    const D VgsteffCV = softplus(in.Vgs_eff - in.Vth - p->voffcv, nVtmCV);
    const double vfbzb = p->vfbzb;
    const D V3 = vfbzb - in.Vgs_eff + VbseffCV - 0.02;
    // Smooth minimum of vfbzb and Vgs_eff - VbseffCV. It never exceeds vfbzb, so Qac0 below is not
    // positive. The absolute value keeps the radicand from going negative when vfbzb is below
    // zero.
    const D Vfbeff = vfbzb - 0.5 * (V3 + sqrt(V3 * V3 + 0.08 * std::fabs(vfbzb)));
    const D T3sub = in.Vgs_eff - Vfbeff - VbseffCV - VgsteffCV;
    D Tsub = 0.0;
    // Below T3sub = 0 the root is replaced by its tangent: value k1ox / 2 and slope 1 / k1ox agree
    // at the join, and the radicand cannot turn negative. A zero k1ox is skipped because the
    // tangent divides by it.
    if (k1ox != 0.0) Tsub = T3sub < 0.0 ? k1ox / 2.0 + T3sub / k1ox : sqrt(k1ox * k1ox / 4.0 + T3sub);
    const D AbulkCV = in.Abulk0 * p->abulkCVfactor;
    if (model->capmod == 1) {
      const D Qac0 = CoxWL * (Vfbeff - vfbzb);
      const D Qsub0 = CoxWL * k1ox * (Tsub - k1ox / 2.0);
      const D VdsatCV = VgsteffCV / AbulkCV;
      const D VdseffCV = vdseffCV(VdsatCV, in.Vds, in.vds);
      const D T0 = AbulkCV * VdseffCV;
      // The 1e-20 keeps the divisor from being zero when the overdrive and the drain term both
      // vanish.
      const D T1 = 12.0 * (VgsteffCV - 0.5 * T0 + 1e-20);
      qgate = CoxWL * (VgsteffCV - 0.5 * VdseffCV + T0 * VdseffCV / T1);
      qbulk = CoxWL * (1.0 - AbulkCV) * (0.5 * VdseffCV - T0 * VdseffCV / T1);
      if (xpart > 0.5) {
        qsrc = -CoxWL * (0.5 * VgsteffCV + 0.25 * T0 - T0 * T0 / (2.0 * T1));
      } else if (xpart < 0.5) {
        const D T2 = T1 / 12.0;
        qsrc = -(0.5 * CoxWL / (T2 * T2)) *
               (VgsteffCV * (2.0 * T0 * T0 / 3.0 + VgsteffCV * (VgsteffCV - 4.0 * T0 / 3.0)) -
                2.0 * T0 * T0 * T0 / 15.0);
      } else {
        qsrc = -0.5 * (qgate + qbulk);
      }
      qgate += Qac0 + Qsub0;
      qbulk -= Qac0 + Qsub0;
      qdrn = -(qgate + qbulk + qsrc);
    } else {
      // Charge-thickness model: the centroid of the accumulation and
      // depletion charge, then that of the inversion charge.
      const double Tox = 1.0e8 * model->toxp;
      const D tmp = (in.Vgs_eff - VbseffCV - vfbzb) / Tox * p->acde;
      D Tcen = p->ldeb * (tmp >= kB4ExpThreshold    ? D(kMaxExp)
                          : tmp <= -kB4ExpThreshold ? D(kMinExp)
                                                    : exp(tmp));
      const double LINK = 1.0e-3 * model->toxp;
      const D V3c = p->ldeb - Tcen - LINK;
      // Caps the centroid smoothly at ldeb; otherwise the clipped exponential could make it as
      // large as MAX_EXP * ldeb. Well below the cap the result is close to Tcen + LINK.
      Tcen = p->ldeb - 0.5 * (V3c + sqrt(V3c * V3c + 4.0 * LINK * p->ldeb));
      // Puts the oxide capacitance in series with that of a layer tcen thick, then rescales CoxWL
      // to match. It is used twice, first with the accumulation and depletion centroid and later
      // with the inversion one, so Qac0 and Qsub0 must be formed before CoxWLcen is overwritten.
      const auto coxWLcen = [&](const D& tcen) {
        const D Ccen = kB4EpsSi / tcen;
        return CoxWL * (model->coxp * Ccen / (model->coxp + Ccen)) / coxe;
      };
      D CoxWLcen = coxWLcen(Tcen);
      const D Qac0 = CoxWLcen * (Vfbeff - vfbzb);
      const D Qsub0 = CoxWLcen * k1ox * (Tsub - k1ox / 2.0);
      double Denomi, T0phi;
      // With k1ox at zero the usual denominator would be zero and the logarithm for DeltaPhi
      // undefined, so a form without k1ox takes over.
      if (k1ox <= 0.0) {
        Denomi = 0.25 * p->moin * vtm;
        T0phi = 0.5 * p->sqrtPhi;
      } else {
        Denomi = p->moin * vtm * k1ox * k1ox;
        T0phi = k1ox * p->sqrtPhi;
      }
      const D DeltaPhi = vtm * log(1.0 + (2.0 * T0phi + VgsteffCV) * VgsteffCV / Denomi);
      const D T0c = (VgsteffCV + p->vtfbphi2) / (2.0 * Tox);
      CoxWLcen = coxWLcen(1.9e-9 / (1.0 + pow(T0c, 0.7)));
      const D VgDP = VgsteffCV - DeltaPhi;
      const D VdsatCV = VgDP / AbulkCV;
      const D VdseffCV = vdseffCV(VdsatCV, in.Vds, in.vds);
      const D T0 = AbulkCV * VdseffCV;
      const D T1 = VgDP;
      const D T2 = 12.0 * (T1 - 0.5 * T0 + 1e-20);
      const D T3 = T0 / T2;
      qgate = CoxWLcen * (T1 - T0 * (0.5 - T3));
      qbulk = CoxWLcen * (1.0 - AbulkCV) * (0.5 * VdseffCV - T0 * VdseffCV / T2);
      if (xpart > 0.5) {
        qsrc = -CoxWLcen * (T1 / 2.0 + T0 / 4.0 - 0.5 * T0 * T0 / T2);
      } else if (xpart < 0.5) {
        const D T2b = T2 / 12.0;
        qsrc = -(0.5 * CoxWLcen / (T2b * T2b)) *
               (T1 * (2.0 * T0 * T0 / 3.0 + T1 * (T1 - 4.0 * T0 / 3.0)) - 2.0 * T0 * T0 * T0 / 15.0);
      } else {
        // At this point qgate holds only the counterpart of the channel charge. The split must
        // therefore happen before the accumulation, depletion and bulk parts are added to it
        // below.
        qsrc = -0.5 * qgate;
      }
      // Must run before qbulk is updated on the next line. In the reverse order Qac0 + Qsub0 would
      // enter the gate charge twice, and the drain charge obtained by closure would be wrong.
      qgate += Qac0 + Qsub0 - qbulk;
      qbulk -= Qac0 + Qsub0;
      qdrn = -(qgate + qbulk + qsrc);
    }
  }
  // Bulk-referenced capacitances from the source-referenced partials.
  const auto terminalCaps = [](const D& q, double* cg, double* cd, double* cs) {
    *cg = q.dg, *cd = q.dd, *cs = -(q.dg + q.dd + q.db);
  };
  // Only voltage differences matter, so the source column is minus the sum of the other three
  // partials. The source row then follows from the four charges adding up to zero, and the body
  // column from each row adding up to zero. The three rows here must be complete before those sums
  // are taken.
  terminalCaps(qgate, &here->cggb, &here->cgdb, &here->cgsb);
  terminalCaps(qbulk, &here->cbgb, &here->cbdb, &here->cbsb);
  terminalCaps(qdrn, &here->cdgb, &here->cddb, &here->cdsb);
  here->csgb = -(here->cggb + here->cdgb + here->cbgb);
  here->csdb = -(here->cgdb + here->cddb + here->cbdb);
  here->cssb = -(here->cgsb + here->cdsb + here->cbsb);
  here->cgbb = -(here->cgdb + here->cggb + here->cgsb);
  here->cdbb = -(here->cddb + here->cdgb + here->cdsb);
  here->cbbb = -(here->cbgb + here->cbdb + here->cbsb);
  here->csbb = -(here->cgbb + here->cdbb + here->cbbb);
  here->qgate = qgate.v, here->qbulk = qbulk.v, here->qdrn = qdrn.v;
  here->qsrc = -(qgate.v + qbulk.v + qdrn.v);
}

}  // namespace

// Subtracts the voltage lost in the gate depletion layer and returns the derivative with it;
// outside the doping window, or for vg <= phi, the voltage passes through with slope 1. The
// callers pass vfb + phi as phi.
int BSIM4gateDepletion(double phi, double ngate, double coxe, double vg, double* vgEff, double* dvgEffDvg) {
  if (ngate > 1.0e18 && ngate < 1.0e25 && vg > phi) {
    const double t1 = ngate * 1.6597745732920003e-23 / (coxe * coxe);
    const double T8 = vg - phi;
    const double T4 = std::sqrt(1.0 + 2.0 * T8 / t1);
    // Equal to t1 * (T4 - 1), written as a quotient so that no digits are lost when T8 is small.
    const double T2 = 2.0 * T8 / (T4 + 1.0);
    const double T3 = 0.5 * T2 * T2 / t1;
    const double T7 = 1.12 - T3 - 0.05;
    const double T6 = std::sqrt(T7 * T7 + 0.224);
    // Limits the loss smoothly to below 1.12. The constant 0.224 is 4 * 0.05 * 1.12, which makes
    // T5 exactly zero for T3 = 0: T7 = 1.07, T6 = 1.17 and 1.12 - 0.5 * 2.24 = 0. The corrected
    // voltage is thus continuous at vg = phi.
    const double T5 = 1.12 - 0.5 * (T7 + T6);
    *vgEff = vg - T5;
    *dvgEffDvg = 1.0 - (0.5 - 0.5 / T4) * (1.0 + T7 / T6);
  } else {
    *vgEff = vg;
    *dvgEffDvg = 1.0;
  }
  return 0;
}

// Writes its results into the instance. The channel current, its conductances and the charges
// belong to the oriented frame, so a reader must consult here->mode to know which physical
// terminal acts as drain. The steps depend on each other in the order given, and locals such as
// Vgsteff, Ids and Vdseff feed several later ones.
void BSIM4evaluate(const BSIM4model* model, BSIM4instance* here, const B4bias& b, double temp) {
  const BSIM4SizeDependParam* p = here->pParam;
  const double type = model->type;
  const double vtm = model->vtm, coxe = model->coxe, toxe = model->toxe;
  const double Leff = p->leff;
  const double nf = here->nf;

  // 1. Orientation.
  double vdsO, vbsO;
  // Drain and source swap roles for negative vds, so the equations below see vds >= 0. For vds =
  // -0.3 the oriented drain voltage is 0.3 and the body voltage is b.vbd; zero counts as forward.
  if (b.vds >= 0.0) {
    here->mode = 1, vdsO = b.vds, vbsO = b.vbs;
  } else {
    here->mode = -1, vdsO = -b.vds, vbsO = b.vbd;
  }
  // Slots 1 and 2 are the drain and body partials. The gate is not seeded here: its partial enters
  // with Vgs_eff through the depletion derivative.
  const D Vds = D::var(vdsO, 1), Vbs = D::var(vbsO, 2);

  // 2. Effective body bias; raising it to Vbs keeps its partials.
  D Vbseff;
  {
    const D T0 = Vbs - p->vbsc - 0.001;
    const D T1 = sqrt(T0 * T0 - 0.004 * p->vbsc);
    // Smooth lower bound of Vbs at vbsc, which must not be positive or the radicand could turn
    // negative. The two forms are algebraically equal; the second avoids cancellation for negative
    // T0.
    if (T0 >= 0.0) {
      Vbseff = p->vbsc + 0.5 * (T0 + T1);
    } else {
      const D T2 = -0.002 / (T1 - T0);
      Vbseff = p->vbsc * (1.0 + T2);
    }
    // For positive Vbs the smoothing lands slightly too low. With vbsc = -30 and Vbs = 0.5 it
    // gives about 0.49998, which is raised to 0.5.
    if (Vbseff.v < vbsO) Vbseff = withValue(Vbseff, vbsO);
  }
  D Phis, sqrtPhis;
  if (Vbseff > 0.0) {
    // The plain phi - Vbseff would reach zero once Vbseff equals phi. This form stays positive and
    // still equals phi at Vbseff = 0.
    Phis = p->phi * p->phi / (p->phi + Vbseff);
    sqrtPhis = p->phis3 / (p->phi + 0.5 * Vbseff);
  } else {
    Phis = p->phi - Vbseff;
    sqrtPhis = sqrt(Phis);
  }
  const D Xdep = p->Xdep0 * sqrtPhis / p->sqrtPhi;

  // 3. Threshold voltage.
  const D sqrtXdep = sqrt(Xdep);
  const auto bodyFactor = [&](double dvt2) {
    const D T0 = dvt2 * Vbseff;
    // The ratio meets 1 + T0 at -0.5 in value and slope: (1 - 1.5) / (3 - 4) = 0.5. It then
    // flattens towards 3/8, so the factor stays positive for strongly negative T0. The swing
    // factor below uses the same floor.
    return T0 < -0.5 ? ratio(1.0, 3.0, 3.0, 8.0, T0) : 1.0 + T0;
  };
  const D lt1 = model->factor1 * sqrtXdep * bodyFactor(p->dvt2);
  const D ltw = model->factor1 * sqrtXdep * bodyFactor(p->dvt2w);
  const D Theta0 = shortChannelFactor(p->dvt1 * Leff / lt1);
  here->thetavth = p->dvt0 * Theta0.v;
  const double V0 = p->vbi - p->phi;
  const D DeltVth = p->dvt0 * Theta0 * V0;
  const D narrowShift = p->dvt0w * shortChannelFactor(p->dvt1w * p->weff * Leff / ltw) * V0;
  const double TempRatio = temp / model->tnom - 1.0;
  // The first part, with lpe0, does not depend on temperature and remains at temp = tnom; only the
  // kt group vanishes there.
  const D tempTerm = p->k1ox * (std::sqrt(1.0 + p->lpe0 / Leff) - 1.0) * p->sqrtPhi +
                     (p->kt1 + p->kt1l / Leff + p->kt2 * Vbseff) * TempRatio;
  const double VthNarrowW = toxe * p->phi / (p->weff + p->w0);
  D T3dibl = p->eta0 + p->etab * Vbseff;
  // Continues the line below 1e-4 with matching value and slope and levels off at 5e-5, so the
  // drain coefficient cannot change sign.
  if (T3dibl < 1.0e-4) T3dibl = (2.0e-4 - T3dibl) / (3.0 - 2.0e4 * T3dibl);
  const D DIBL_Sft = T3dibl * p->theta0vb0 * Vds;
  const double LpeVb = std::sqrt(1.0 + p->lpeb / Leff);
  D Vth = type * p->vth0 + (p->k1ox * sqrtPhis - p->k1 * p->sqrtPhi) * LpeVb - p->k2ox * Vbseff - DeltVth -
          narrowShift + (p->k3 + p->k3b * Vbseff) * VthNarrowW + tempTerm - DIBL_Sft;

  // Swing factor.
  here->nstar = vtm / kB4Q * (coxe + kB4EpsSi / Xdep.v + p->cit);
  const D tmp4 = (p->nfactor * kB4EpsSi / Xdep + (p->cdsc + p->cdscb * Vbseff + p->cdscd * Vds) * Theta0 + p->cit) /
                 coxe;
  const D n = tmp4 < -0.5 ? ratio(1.0, 3.0, 3.0, 8.0, tmp4) : 1.0 + tmp4;

  // Pocket implant.
  if (p->dvtp0 > 0.0) {
    const D T0 = -p->dvtp1 * Vds;
    const D T2 = T0 < -kB4ExpThreshold ? D(kMinExp) : exp(T0);
    // The logarithm is negative, so this raises Vth. For positive dvtp1 the rise shrinks with Vds
    // as T2 falls from 1 towards zero. It needs n, and must come before von and the overdrive are
    // taken from Vth.
    Vth -= n * vtm * log(Leff / (Leff + p->dvtp0 * (1.0 + T2)));
  }
  here->von = Vth.v;

  // 4. Poly depletion of both gate voltages (unoriented).
  BSIM4gateDepletion(p->vfb + p->phi, p->ngate, coxe, b.vgs, &here->vgs_eff, &here->dvgs_eff_dvg);
  BSIM4gateDepletion(p->vfb + p->phi, p->ngate, coxe, b.vgd, &here->vgd_eff, &here->dvgd_eff_dvg);
  const D Vgs_eff = here->mode > 0 ? D(here->vgs_eff, here->dvgs_eff_dvg, 0.0, 0.0)
                                   : D(here->vgd_eff, here->dvgd_eff_dvg, 0.0, 0.0);

  // 5. Effective gate overdrive.
  const D Vgst = Vgs_eff - Vth;
  const D nVtm = n * vtm;
  D numer;
  {
    const D x = p->mstar * Vgst / nVtm;
    if (x > kB4ExpThreshold) numer = p->mstar * Vgst;
    else if (x < -kB4ExpThreshold) numer = nVtm * kLog1pMinExp;
    else numer = nVtm * log(1.0 + exp(x));
  }
  // Far below threshold the numerator follows exp(mstar Vgst / nVtm) and the denominator exp(-(1 -
  // mstar) Vgst / nVtm), so their quotient follows exp(Vgst / nVtm). Far above threshold, with
  // mstar below 1, the exponential dies out and mstar cancels, leaving Vgst.
  const D y = (p->voffcbn - (1.0 - p->mstar) * Vgst) / nVtm;
  const D denom = p->mstar + n * coxe * expclip(y) / p->cdep0;
  const D Vgsteff = numer / denom;
  here->Vgsteff = Vgsteff.v;

  // 6. Effective width and series resistance.
  const D dSqrtPhis = sqrtPhis - p->sqrtPhi;
  D Weff = p->weff - 2.0 * (p->dwg * Vgsteff + p->dwb * dSqrtPhis);
  // Keeps the width above 1e-8 while matching value and slope at 2e-8. A computed 1e-8 becomes
  // 2e-8 * 3e-8 / 4e-8 = 1.5e-8.
  if (Weff < 2.0e-8) Weff = 2.0e-8 * (4.0e-8 - Weff) / (6.0e-8 - 2.0 * Weff);
  D Rds = 0.0;
  // With rdsmod 1 the channel equations see Rds = 0 and grdsw is left untouched; the resistance
  // then appears in the series conductances of step 12 instead.
  if (model->rdsmod != 1) {
    const D T2 = 1.0 / (1.0 + p->prwg * Vgsteff) + p->prwb * dSqrtPhis;
    Rds = p->rdswmin + 0.5 * p->rds0 * (T2 + sqrt(T2 * T2 + 0.01));
    here->grdsw = Rds > 0.0 ? 1.0 / Rds.v : 0.0;
  }

  // 7. Bulk charge factor.
  D Abulk0, Abulk;
  {
    const D T1 = 0.5 * p->k1ox * LpeVb / sqrtPhis + p->k2ox - p->k3b * VthNarrowW;
    const D T5 = Leff / (Leff + 2.0 * sqrt(p->xj * Xdep));
    const D T2 = p->a0 * T5 + p->b0 / (p->weff + p->b1);
    Abulk0 = 1.0 + T1 * T2;
    Abulk = Abulk0 - T1 * p->ags * p->a0 * T5 * T5 * T5 * Vgsteff;
    if (Abulk0 < 0.1) Abulk0 = ratio(0.2, -1.0, 3.0, -20.0, Abulk0);
    if (Abulk < 0.1) Abulk = ratio(0.2, -1.0, 3.0, -20.0, Abulk);
    // Stored before the keta factor is applied, whereas AbovVgst2Vtm below is built from the value
    // after it.
    here->Abulk = Abulk.v;
    const D T2k = p->keta * Vbseff;
    // The reciprocal would blow up at T2k = -1. From -0.9 on, where both forms give 10 with equal
    // slope, the ratio takes over and stays below 20.
    const D f = T2k < -0.9 ? ratio(17.0, 20.0, 0.8, 1.0, T2k) : 1.0 / (1.0 + T2k);
    Abulk = Abulk * f;
    Abulk0 = Abulk0 * f;
  }

  // 8. Mobility.
  D T5mob;
  if (model->mobmod == 0) {
    const D T3 = (Vgsteff + 2.0 * Vth) / toxe;
    T5mob = T3 * (p->ua + p->uc * Vbseff + p->ub * T3);
  } else if (model->mobmod == 1) {
    const D T3 = (Vgsteff + 2.0 * Vth) / toxe;
    T5mob = T3 * (p->ua + p->ub * T3) * (1.0 + p->uc * Vbseff);
  } else {
    T5mob = pow((Vgsteff + p->vtfbphi1) / toxe, p->eu) * (p->ua + p->uc * Vbseff);
  }
  // Both forms give 0.2 at T5mob = -0.8, and the ratio then tends to 0.1, so the mobility stays
  // below ten times u0temp.
  const D Denomi = T5mob < -0.8 ? ratio(0.6, 1.0, 7.0, 10.0, T5mob) : 1.0 + T5mob;
  const D ueff = p->u0temp / Denomi;
  here->ueff = ueff.v;

  // 9. Saturation voltage and drain current.
  const D WVCox = Weff * p->vsattemp * coxe;
  const D WVCoxRds = WVCox * Rds;
  const D Esat = 2.0 * p->vsattemp / ueff;
  const D EsatL = Esat * Leff;
  here->EsatL = EsatL.v;
  D Lambda;
  // A positive a1 raises Lambda from a2 with a smooth ceiling at 1; a negative one lowers it with
  // a smooth floor at 0. For a2 = 0.8, a1 = 0.1 and Vgsteff = 1 the result is about 0.8999.
  if (p->a1 == 0.0) {
    Lambda = p->a2;
  } else if (p->a1 > 0.0) {
    const double T0 = 1.0 - p->a2;
    const D T1 = T0 - p->a1 * Vgsteff - 0.0001;
    Lambda = p->a2 + T0 - 0.5 * (T1 + sqrt(T1 * T1 + 0.0004 * T0));
  } else {
    const D T1 = p->a2 + p->a1 * Vgsteff - 0.0001;
    Lambda = 0.5 * (T1 + sqrt(T1 * T1 + 0.0004 * p->a2));
  }
  const D Vgst2Vtm = Vgsteff + 2.0 * vtm;
  D Vdsat;
  // In exactly this case the quadratic coefficient T0 below is zero and its root formula would
  // divide by zero, so the linear solution is used.
  if (Rds == 0.0 && Lambda == 1.0) {
    Vdsat = EsatL * Vgst2Vtm / (Abulk * EsatL + Vgst2Vtm);
  } else {
    const D T9 = Abulk * WVCoxRds;
    const D T0 = 2.0 * Abulk * (T9 - 1.0 + 1.0 / Lambda);
    const D T1 = Vgst2Vtm * (2.0 / Lambda - 1.0) + Abulk * EsatL + 3.0 * Vgst2Vtm * T9;
    const D T2 = Vgst2Vtm * (EsatL + 2.0 * Vgst2Vtm * WVCoxRds);
    Vdsat = (T1 - sqrt(T1 * T1 - 2.0 * T0 * T2)) / T0;
  }
  here->vdsat = Vdsat.v;

  D Vdseff;
  {
    // Same smoothing as vdseffCV with delta in place of 0.02, so it too gives zero at Vds = 0. For
    // Vdsat = 0.5, Vds = 1 and delta = 0.01 it yields about 0.4904. The later cap at Vds keeps
    // diffVds from going negative.
    const D T1 = Vdsat - Vds - p->delta;
    const D T2 = sqrt(T1 * T1 + 4.0 * p->delta * Vdsat);
    Vdseff = T1 >= 0.0 ? Vdsat - 0.5 * (T1 + T2) : Vdsat * (1.0 - 2.0 * p->delta / (T2 - T1));
    // At Vds = 0 the value is 0 and only the drain partial is kept.
    if (vdsO == 0.0) Vdseff = onlyDrain(withValue(Vdseff, 0.0));
    // Lowered to Vds with its partials kept.
    if (Vdseff.v > vdsO) Vdseff = withValue(Vdseff, vdsO);
  }
  const D diffVds = Vds - Vdseff;
  here->Vdseff = Vdseff.v;

  const D Vasat = (EsatL + Vdsat + 2.0 * WVCoxRds * Vgsteff * (1.0 - 0.5 * Abulk * Vdsat / Vgst2Vtm)) /
                  (2.0 / Lambda - 1.0 + WVCoxRds * Abulk);

  // Effective oxide capacitance from the charge centroid.
  D Coxeff;
  {
    const D T0 = (Vgsteff + p->vtfbphi2) / (2.0e8 * model->toxp);
    const D Tcen = 1.9e-9 / (1.0 + pow(T0, 0.7));
    Coxeff = kB4EpsSi * model->coxp / (kB4EpsSi + model->coxp * Tcen);
  }
  const D beta = ueff * Coxeff * Weff / Leff;
  const D AbovVgst2Vtm = Abulk / Vgst2Vtm;
  here->AbovVgst2Vtm = AbovVgst2Vtm.v;
  const D gche = beta * Vgsteff * (1.0 - 0.5 * Vdseff * AbovVgst2Vtm) / (1.0 + Vdseff / EsatL);
  // Current divided by Vdseff, not a current: the multiplication follows only in cdrain. This
  // keeps IdovVds well defined at Vds = 0, where the current itself is zero.
  const D Idl = gche / (1.0 + gche * Rds);

  const D FP = p->fprout > 0.0 ? 1.0 / (1.0 + p->fprout * std::sqrt(Leff) / Vgst2Vtm) : D(1.0);
  D PvagTerm;
  {
    const D T9 = p->pvag * Vgsteff / EsatL;
    PvagTerm = T9 > -0.9 ? 1.0 + T9 : ratio(0.8, 1.0, 17.0, 20.0, T9);
  }
  // The Early voltages that do not apply are the constant MAX_EXP.
  D Cclm = kMaxExp, VACLM = kMaxExp;
  if (p->pclm > 0.0 && diffVds > 1.0e-10) {
    Cclm = FP * PvagTerm * (1.0 + Rds * Idl) * (Leff + Vdsat / Esat) / (p->pclm * p->litl);
    VACLM = Cclm * diffVds;
  }
  D VADIBL = kMaxExp;
  if (p->thetaRout > 0.0) {
    const D T8 = Abulk * Vdsat;
    VADIBL = (Vgst2Vtm - Vgst2Vtm * T8 / (Vgst2Vtm + T8)) / p->thetaRout;
    const D T7 = p->pdiblcb * Vbseff;
    VADIBL = VADIBL * (T7 < -0.9 ? ratio(17.0, 20.0, 0.8, 1.0, T7) : 1.0 / (1.0 + T7));
    VADIBL = VADIBL * PvagTerm;
  }
  D VADITS = kMaxExp;
  if (p->pdits > 0.0) {
    const D arg = p->pditsd * Vds;
    const D T1 = arg > kB4ExpThreshold ? D(kMaxExp) : exp(arg);
    VADITS = FP * (1.0 + (1.0 + model->pditsl * Leff) * T1) / p->pdits;
  }
  D VASCBE = kMaxExp;
  if (p->pscbe2 > 0.0) {
    // Where the exponent would exceed 34 it is held there, so both branches agree at the switch.
    // This also avoids dividing by diffVds when it is zero.
    if (diffVds > p->pscbe1 * p->litl / kB4ExpThreshold) VASCBE = Leff * exp(p->pscbe1 * p->litl / diffVds) / p->pscbe2;
    else VASCBE = kMaxExp * Leff / p->pscbe2;
  }
  // An Early voltage left at MAX_EXP makes its factor practically 1. For the logarithmic term with
  // Vasat = 1, that is 34 / 5.8e14, about 6e-14.
  const D Idsa =
      Idl * (1.0 + diffVds / VADIBL) * (1.0 + diffVds / VADITS) * (1.0 + log((Vasat + VACLM) / Vasat) / Cclm);
  const D Ids = Idsa * (1.0 + diffVds / VASCBE);
  const D cdrain = Ids * Vdseff;
  here->cd = cdrain.v, here->gm = cdrain.dg, here->gds = cdrain.dd, here->gmbs = cdrain.db;
  here->IdovVds = Ids.v;

  // 10. Substrate current.
  {
    const double tmp = p->alpha0 + p->alpha1 * Leff;
    if (tmp <= 0.0 || p->beta0 <= 0.0) {
      here->csub = here->gbgs = here->gbds = here->gbbs = 0.0;
    } else {
      const double T2 = tmp / Leff;
      // At diffVds = 0 the comparison fails and the second form returns zero without a division.
      const D T1 = diffVds > p->beta0 / kB4ExpThreshold ? T2 * diffVds * exp(-p->beta0 / diffVds)
                                                         : T2 * kMinExp * diffVds;
      // Built from Idsa, the current before the VASCBE factor, not from the final Ids.
      const D csub = T1 * Idsa * Vdseff;
      here->csub = csub.v, here->gbgs = csub.dg, here->gbds = csub.dd, here->gbbs = csub.db;
    }
  }

  // 11. Channel-reflected gate conductance.
  if (here->rgatemod > 1 || here->trnqsmod != 0 || here->acnqsmod != 0) {
    D gcrg = p->xrcrg1 * (p->xrcrg2 * vtm * beta + Ids);
    // Scaled by nf at once because the series combination with grgeltd needs the value for all
    // fingers. The gcrg fields must therefore stay out of the final scaling list.
    if (nf != 1.0) gcrg = gcrg * nf;
    if (here->rgatemod == 2) {
      const double g = here->grgeltd;
      // Derivative of g G / (g + G) with respect to G is s squared. For g = 3 and G = 1 the series
      // value is 0.75 and each partial is multiplied by 0.5625.
      const double s = g / (g + gcrg.v);
      gcrg = D(g * gcrg.v / (g + gcrg.v), gcrg.dg * s * s, gcrg.dd * s * s, gcrg.db * s * s);
    }
    here->gcrg = gcrg.v, here->gcrgg = gcrg.dg, here->gcrgd = gcrg.dd, here->gcrgb = gcrg.db;
    here->gcrgs = -(here->gcrgg + here->gcrgd + here->gcrgb);
  }

  // 12. Bias-dependent series conductances (unoriented biases).
  if (model->rdsmod == 0) {
    here->gstot = here->gstotd = here->gstotg = here->gstots = here->gstotb = 0.0;
    here->gdtot = here->gdtotd = here->gdtotg = here->gdtots = here->gdtotb = 0.0;
  } else {
    const auto series = [p](double vg, double vb, double rmin, double r0, double g0) {
      const D Vg = D::var(vg, 0), Vb = D::var(vb, 2);
      const D T0 = Vg - p->vfbsd;
      const D vgEff = 0.5 * (T0 + sqrt(T0 * T0 + 1.0e-4));
      const D T2 = 1.0 / (1.0 + p->prwg * vgEff) - p->prwb * Vb;
      const D R = rmin + 0.5 * r0 * (T2 + sqrt(T2 * T2 + 0.01));
      return g0 / (1.0 + g0 * R);
    };
    const D gs = series(b.vgs, b.vbs, p->rswmin, p->rs0, here->sourceConductance);
    here->gstot = gs.v;
    here->gstotd = 0.0;
    // The partials are multiplied by the voltage across the resistance, giving the sensitivity of
    // the current gstot * vses rather than of the conductance. The source entry closes the sum
    // because only vgs and vbs act on this side; the drain side closes on its own terminal in the
    // same way.
    here->gstotg = b.vses * gs.dg;
    here->gstotb = b.vses * gs.db;
    here->gstots = -(here->gstotg + here->gstotb);
    const D gd = series(b.vgd, b.vbd, p->rdwmin, p->rd0, here->drainConductance);
    const double vded = b.vdes - b.vds;
    here->gdtot = gd.v;
    here->gdtotg = vded * gd.dg;
    here->gdtotb = vded * gd.db;
    here->gdtots = 0.0;
    here->gdtotd = -(here->gdtotg + here->gdtotb);
  }

  // 13. GIDL at the drain and GISL at the source: the same form, each in the
  // frame of its own side (GIDL source-referenced: gate vgs, drain vds, body
  // vbs; GISL drain-referenced: gate vgd, source vsd, body vbd).
  {
    const double T0 = 3.0 * toxe;
    const bool off = p->agidl <= 0.0 || p->bgidl <= 0.0 || p->cgidl <= 0.0;
    const auto side = [&](double vOwn, double vBody, double vgEff, double dvgEff) {
      const D own = D::var(vOwn, 1), body = D::var(vBody, 2);
      const D T1 = (own - D(vgEff, dvgEff, 0.0, 0.0) - p->egidl) / T0;
      const D junction = body - own;  // the far side's body voltage
      // The test on off guarantees cgidl > 0, so the quotient below is defined and zero when
      // junction is zero. A forward-biased junction gives no current. With own = 1, body = 0 and
      // cgidl = 0.5, T5 = 1 and the quotient is 2/3.
      if (off || T1 <= 0.0 || junction > 0.0) return D(0.0);
      const D T5 = -(junction * junction * junction);
      return p->agidl * p->weffCJ * gidlCore(T1, p->bgidl) * T5 / (p->cgidl + T5);
    };
    const D Igidl = side(b.vds, b.vbs, here->vgs_eff, here->dvgs_eff_dvg);
    here->Igidl = Igidl.v, here->ggidlg = Igidl.dg, here->ggidld = Igidl.dd, here->ggidlb = Igidl.db;
    const D Igisl = side(-b.vds, b.vbd, here->vgd_eff, here->dvgd_eff_dvg);
    here->Igisl = Igisl.v, here->ggislg = Igisl.dg, here->ggisls = Igisl.dd, here->ggislb = Igisl.db;
  }

  // 14. Gate tunnelling currents.
  D Voxacc, Voxdepinv;
  if (model->igcmod != 0 || model->igbmod != 0) {
    const double Vfb = p->vfbzb;
    const D V3 = Vfb - Vgs_eff + Vbseff - 0.02;
    // The two branches subtract or add the product so that the radicand stays nonnegative for
    // either sign of Vfb.
    const D T0 = Vfb > 0.0 ? sqrt(V3 * V3 + 0.08 * Vfb) : sqrt(V3 * V3 - 0.08 * Vfb);
    const D Vfbeff = Vfb - 0.5 * (V3 + T0);
    Voxacc = Vfb - Vfbeff;
    if (Voxacc < 0.0) Voxacc = 0.0;
    const D T3 = Vgs_eff - Vfbeff - Vbseff - Vgsteff;
    if (p->k1ox == 0.0) Voxdepinv = 0.0;
    else if (T3 < 0.0) Voxdepinv = -T3;
    else Voxdepinv = p->k1ox * (sqrt(p->k1ox * p->k1ox / 4.0 + T3) - p->k1ox / 2.0);
    Voxdepinv += Vgsteff;
  }
  if (model->igcmod == 0) {
    here->Igcs = here->gIgcsg = here->gIgcsd = here->gIgcsb = 0.0;
    here->Igcd = here->gIgcdg = here->gIgcdd = here->gIgcdb = 0.0;
    here->Igs = here->gIgsg = here->gIgss = 0.0;
    here->Igd = here->gIgdg = here->gIgdd = 0.0;
  } else {
    const D Vaux = softplus(Vgs_eff - type * p->vth0, D(vtm * p->nigc));
    const D Igc = p->Aechvb * Vgs_eff * Vaux *
                  expclip(p->Bechvb * (p->aigc + (p->aigc * p->cigc - p->bigc) * Voxdepinv -
                                       p->bigc * p->cigc * Voxdepinv * Voxdepinv));
    D Pigcd;
    if (model->pigcdGiven) {
      Pigcd = p->pigcd;
    } else {
      const D T12 = Vgsteff + 1.0e-20;
      Pigcd = p->Bechvb * toxe / (T12 * T12) * (1.0 - 0.5 * Vdseff / T12);
    }
    const D T7 = -Pigcd * Vdseff;
    // The small offsets avoid 0/0 at Vdseff = 0: T7 = 0 and T9 = 1 give both shares 1e-4 / 2e-4,
    // an even split of Igc. For T7 = -1 the source share is about 0.368 and the drain share about
    // 0.264.
    const D T8 = T7 * T7 + 2.0e-4;
    const D T9 = expclip(T7);
    const D Igcs = Igc * (T9 - 1.0 + 1.0e-4 - T7) / T8;
    const D Igcd = Igc * (T7 * T9 - (T9 - 1.0 - 1.0e-4)) / T8;
    here->Igcs = Igcs.v, here->gIgcsg = Igcs.dg, here->gIgcsd = Igcs.dd, here->gIgcsb = Igcs.db;
    here->Igcd = Igcd.v, here->gIgcdg = Igcd.dg, here->gIgcdd = Igcd.dd, here->gIgcdb = Igcd.db;
    const auto edge = [p](double vg) {
      const D V = D::var(vg, 0);
      const D T0 = V - p->vfbsd;
      const D ve = sqrt(T0 * T0 + 1.0e-4);
      return p->AechvbEdge * V * ve *
             expclip(p->BechvbEdge *
                     (p->aigsd + (p->aigsd * p->cigsd - p->bigsd) * ve - p->bigsd * p->cigsd * ve * ve));
    };
    const D Igs = edge(b.vgs), Igd = edge(b.vgd);
    // The edge current depends on vgs alone, so the source partial is the negative of the gate
    // partial; the drain edge does the same with vgd.
    here->Igs = Igs.v, here->gIgsg = Igs.dg, here->gIgss = -Igs.dg;
    here->Igd = Igd.v, here->gIgdg = Igd.dg, here->gIgdd = -Igd.dg;
  }
  if (model->igbmod == 0) {
    here->Igb = here->gIgbg = here->gIgbd = here->gIgbb = 0.0;
  } else {
    const double Vfb = p->vfbzb;
    const D VgB = Vgs_eff - Vbseff;
    const double T11 = 4.97232e-7 * p->weff * p->leff * p->ToxRatio;
    const double T12 = -7.45669e11 * toxe;
    const D VauxAcc = softplus(-Vgs_eff + Vbseff + Vfb, D(vtm * p->nigbacc));
    const D Igbacc = T11 * VgB * VauxAcc *
                     expclip(T12 * (p->aigbacc + (p->aigbacc * p->cigbacc - p->bigbacc) * Voxacc -
                                    p->bigbacc * p->cigbacc * Voxacc * Voxacc));
    const D VauxInv = softplus(Voxdepinv - p->eigbinv, D(vtm * p->nigbinv));
    const D Igbinv = (T11 * 0.7561) * VgB * VauxInv *
                     expclip((T12 * 1.31724) * (p->aigbinv + (p->aigbinv * p->cigbinv - p->bigbinv) * Voxdepinv -
                                                p->bigbinv * p->cigbinv * Voxdepinv * Voxdepinv));
    // The accumulation part is controlled by Voxacc and the inversion part by Voxdepinv. The block
    // ahead of step 14's branches sets both whenever igbmod is nonzero.
    const D Igb = Igbinv + Igbacc;
    here->Igb = Igb.v, here->gIgbg = Igb.dg, here->gIgbd = Igb.dd, here->gIgbb = Igb.db;
  }

  // 15. Fingers and the sums.
  if (nf != 1.0) {
    // Everything here was computed for one finger. A new current or partial of that kind must be
    // added to the list, while quantities that already contain nf must not. The closing partials
    // are summed afterwards and so inherit the scaling.
    double* scaled[] = {&here->cd,     &here->gds,    &here->gm,     &here->gmbs,   &here->IdovVds, &here->gbbs,
                        &here->gbgs,   &here->gbds,   &here->csub,   &here->Igidl,  &here->ggidld,  &here->ggidlg,
                        &here->ggidlb, &here->Igisl,  &here->ggisls, &here->ggislg, &here->ggislb,  &here->Igcs,
                        &here->gIgcsg, &here->gIgcsd, &here->gIgcsb, &here->Igcd,   &here->gIgcdg,  &here->gIgcdd,
                        &here->gIgcdb, &here->Igs,    &here->gIgsg,  &here->gIgss,  &here->Igd,     &here->gIgdg,
                        &here->gIgdd,  &here->Igb,    &here->gIgbg,  &here->gIgbd,  &here->gIgbb};
    for (double* x : scaled) *x *= nf;
  }
  here->ggidls = -(here->ggidld + here->ggidlg + here->ggidlb);
  here->ggisld = -(here->ggisls + here->ggislg + here->ggislb);
  here->gIgbs = -(here->gIgbg + here->gIgbd + here->gIgbb);
  here->gIgcss = -(here->gIgcsg + here->gIgcsd + here->gIgcsb);
  here->gIgcds = -(here->gIgcdg + here->gIgcdd + here->gIgcdb);

  // Intrinsic charges.
  if (b.charges && model->xpart >= 0.0) {
    intrinsicCharges(model, here, {Vgs_eff, Vbseff, Vbs, Vds, Phis, sqrtPhis, Vth, n, Abulk0, vdsO});
  } else {
    here->qgate = here->qbulk = here->qdrn = here->qsrc = 0.0;
    double* caps[] = {&here->cggb, &here->cgdb, &here->cgsb, &here->cbgb, &here->cbdb, &here->cbsb,
                      &here->cdgb, &here->cddb, &here->cdsb, &here->csgb, &here->csdb, &here->cssb,
                      &here->cgbb, &here->cdbb, &here->csbb, &here->cbbb};
    for (double* c : caps) *c = 0.0;
  }

  // 16. Inversion charge (for the thermal noise model 0).
  if (model->tnoimod == 0) {
    // Computed apart from intrinsicCharges, without partials and from Vgsteff, so it is available
    // even when charges are not requested. At Vds = 0 it reduces to Coxeff * weffCV * leffCV * nf
    // * Vgsteff.
    const double AbulkCV = Abulk0.v * p->abulkCVfactor;
    const double VdsatCV = Vgsteff.v / AbulkCV;
    const double T0 = VdsatCV - vdsO - 0.02;
    const double T1 = std::sqrt(T0 * T0 + 0.08 * VdsatCV);
    double VdseffCV = T0 >= 0.0 ? VdsatCV - 0.5 * (T0 + T1) : VdsatCV * (1.0 - 0.04 / (T1 - T0));
    if (vdsO == 0.0) VdseffCV = 0.0;
    const double T0b = AbulkCV * VdseffCV;
    here->qinv = Coxeff.v * p->weffCV * nf * p->leffCV *
                 (Vgsteff.v - 0.5 * T0b + AbulkCV * T0b * VdseffCV / (12.0 * (Vgsteff.v - 0.5 * T0b + 1.0e-20)));
  }
}

// Returns the junction current and its derivative with respect to v, each including gmin. Without
// a saturation current only the gmin part remains, and nvtm is never used as a divisor.
B4junction BSIM4junction(int diomod, const B4diodeSide& d, double v, double gmin) {
  if (d.isat <= 0.0) return {gmin * v, gmin};
  const double Nvtm = d.nvtm, Isat = d.isat;
  if (diomod == 0) {
    const double ev = std::exp(v / Nvtm);
    // Reverse breakdown term, growing as v falls below -bv. Apart from rounding, the current
    // passes through zero at v = 0 only if xExpBV equals xjbv * exp(-bv / nvtm).
    const double T1 = d.xjbv * std::exp(-(d.bv + v) / Nvtm);
    return {Isat * (ev + d.xExpBV - T1 - 1.0) + gmin * v, Isat * (ev + T1) / Nvtm + gmin};
  }
  if (diomod == 1) {
    if (v / Nvtm < -kB4ExpThreshold) return {Isat * (kMinExp - 1.0) + gmin * v, gmin};
    if (v <= d.vjmFwd) {
      const double ev = std::exp(v / Nvtm);
      return {Isat * (ev - 1.0) + gmin * v, Isat * ev / Nvtm + gmin};
    }
    // Beyond vjmFwd the exponential is replaced by its tangent. Here ivjmFwd must be the bare
    // exponential part, Isat * exp(vjmFwd / nvtm), because Isat is subtracted separately. The last
    // return of this function uses ivjmFwd as the full current, so the side data must be prepared
    // for the same diomod.
    const double T0 = d.ivjmFwd / Nvtm;
    return {d.ivjmFwd - Isat + T0 * (v - d.vjmFwd) + gmin * v, T0 + gmin};
  }
  double ev, dev;
  if (v / Nvtm < -kB4ExpThreshold) {
    ev = kMinExp, dev = 0.0;
  } else {
    ev = std::exp(v / Nvtm), dev = ev / Nvtm;
  }
  if (v < d.vjmRev) {
    // Below vjmRev the breakdown exponential gives way to a straight line multiplied by ev - 1,
    // and the conductance follows from the product rule.
    const double T1 = ev - 1.0;
    const double T2 = d.ivjmRev + d.slpRev * (v - d.vjmRev);
    return {T1 * T2 + gmin * v, dev * T2 + T1 * d.slpRev + gmin};
  }
  if (v <= d.vjmFwd) {
    const double T1 = (d.bv + v) / Nvtm;
    double T2, T3;
    if (T1 > kB4ExpThreshold) {
      T2 = kMinExp, T3 = 0.0;
    } else {
      T2 = std::exp(-T1), T3 = -T2 / Nvtm;
    }
    return {Isat * (ev + d.xExpBV - 1.0 - d.xjbv * T2) + gmin * v, Isat * (dev - d.xjbv * T3) + gmin};
  }
  return {d.ivjmFwd + d.slpFwd * (v - d.vjmFwd) + gmin * v, d.slpFwd + gmin};
}
