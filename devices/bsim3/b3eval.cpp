// BSIM3 channel and substrate currents at one oriented bias (Vds >= 0), with
// their exact partial derivatives carried by the shared derivative type. The
// body partial is taken with respect to Vbseff and multiplied by
// dVbseff/dVbs at the end.
#include <cmath>

#include "devices/bsim3/b3eval.h"
#include "devices/bsim_shared/dual.h"

namespace {

// The two limits below are exp(-34) and exp(34), so a branch that switches to a constant at this
// threshold meets the exponential without a jump.
constexpr double kExpThreshold = 34.0;
constexpr double kMinExp = 1.713908431e-15;
constexpr double kMaxExp = 5.834617425e14;
constexpr double kEpsSi = 1.03594e-10;

using D = BSIMdual;

// The short-channel roll-off T1 (1 + 2 T1), T1 = exp(arg), with the floor
// below the exponent threshold (no derivative there).
D rolloff(const D& arg) {
  if (arg.v > -kExpThreshold) {
    const D e = exp(arg);
    return e * (1.0 + 2.0 * e);
  }
  return D(kMinExp * (1.0 + 2.0 * kMinExp));
}

// x when x >= limit, else the smooth continuation (1 + 3x) / (3 + 8x).
D smoothFloor(const D& x, double limit) { return x.v >= limit ? 1.0 + x : (1.0 + 3.0 * x) / (3.0 + 8.0 * x); }

}  // namespace

// Computes the bias in numbered stages, each feeding the next: body bias, threshold, gate
// overdrive, resistance and mobility, saturation and Early voltages, then the two currents.
// Partials with respect to Vgs, Vds and Vbseff travel inside each D value, so the conductances are
// read off the finished currents instead of being derived by hand. A change to any formula
// therefore carries into gm, gds and gmbs by itself, provided the arithmetic stays in D.
void BSIM3evalChannel(const BSIM3model* model, const BSIM3sizeDependParam* p, double Vds, double Vgs, double Vbs,
                      double temperature, BSIM3channel* out) {
  // 7.1 Effective body bias.
  double Vbseff, dVbseff_dVb;
  {
    // Smoothly keeps Vbseff above vbsc, which must be negative for the root to stay real. With
    // vbsc = -10, Vbs = 0 gives T0 = 9.999, T1 = 10.001 and Vbseff = 0, while Vbs = -30 gives
    // about -9.9995.
    const double T0 = Vbs - p->vbsc - 0.001;
    const double T1 = std::sqrt(T0 * T0 - 0.004 * p->vbsc);
    Vbseff = p->vbsc + 0.5 * (T0 + T1);
    dVbseff_dVb = 0.5 * (1.0 + T0 / T1);
    // For Vbs above zero the smooth form falls slightly below Vbs, so Vbs itself is taken.
    if (Vbseff < Vbs) Vbseff = Vbs;
  }
  const D Vg = D::var(Vgs, 0), Vd = D::var(Vds, 1), Vb = D::var(Vbseff, 2);
  const double Leff = p->leff, Vtm = model->vtm, cox = model->cox;

  // 7.2 Surface potential.
  D Phis, sqrtPhis;
  // In forward body bias phi - Vb would reach zero at Vb = phi. This form stays positive: phi =
  // 0.8 and Vb = 0.8 give 0.4.
  if (Vb.v > 0.0) {
    const D T0 = p->phi / (p->phi + Vb);
    Phis = p->phi * T0;
    sqrtPhis = p->phis3 / (p->phi + 0.5 * Vb);
  } else {
    Phis = p->phi - Vb;
    sqrtPhis = sqrt(Phis);
  }
  const D Xdep = p->Xdep0 * sqrtPhis / p->sqrtPhi;

  // 7.3 Threshold voltage.
  const D T3x = sqrt(Xdep);
  const double V0 = p->vbi - p->phi;
  // smoothFloor returns 1 + x down to the limit. At x = -0.5 both forms give 0.5 with slope 1, and
  // at x = -1 the continuation gives 0.4, so the length stays positive.
  const D lt1 = model->factor1 * T3x * smoothFloor(p->dvt2 * Vb, -0.5);
  const D ltw = model->factor1 * T3x * smoothFloor(p->dvt2w * Vb, -0.5);
  const D Theta0 = rolloff(-0.5 * p->dvt1 * Leff / lt1);
  const D thetavth = p->dvt0 * Theta0;
  const D Delt_vth = thetavth * V0;
  const D T2w = p->dvt0w * rolloff(-0.5 * p->dvt1w * p->weff * Leff / ltw) * V0;
  const double TempRatio = temperature / model->tnom - 1.0;
  const double sqrtNlx = std::sqrt(1.0 + p->nlx / Leff);
  const D T1t = p->k1ox * (sqrtNlx - 1.0) * p->sqrtPhi + (p->kt1 + p->kt1l / Leff + p->kt2 * Vb) * TempRatio;
  const double tmp2v = model->tox * p->phi / (p->weff + p->w0);
  D T3e = p->eta0 + p->etab * Vb;
  // Joins at 1e-4, where the quotient is 1e-4 / 1, and stays above 5e-5 however negative the input
  // gets.
  if (T3e.v < 1.0e-4) T3e = (2.0e-4 - T3e) / (3.0 - 2.0e4 * T3e);
  const D DIBL_Sft = T3e * p->theta0vb0 * Vd;
  // The type factor turns vth0 into the n-channel sense, which the other terms already use.
  const D Vth = model->type * p->vth0 - p->k1 * p->sqrtPhi + p->k1ox * sqrtPhis - p->k2ox * Vb - Delt_vth - T2w +
                (p->k3 + p->k3b * Vb) * tmp2v + T1t - DIBL_Sft;

  // 7.4 Subthreshold swing factor.
  const D tmp2 = p->nfactor * kEpsSi / Xdep;
  const D tmp3 = p->cdsc + p->cdscb * Vb + p->cdscd * Vd;
  const D tmp4 = (tmp2 + tmp3 * Theta0 + p->cit) / cox;
  const D n = smoothFloor(tmp4, -0.5);

  // 7.5 Poly-gate depletion.
  D Vgs_eff = Vg;
  {
    const double T0 = p->vfb + p->phi;
    if (p->ngate > 1.0e18 && p->ngate < 1.0e25 && Vgs > T0) {
      const double T1 = 1.6597727086e-23 * p->ngate / (cox * cox);
      const D T4 = sqrt(1.0 + 2.0 * (Vg - T0) / T1);
      const D T2 = T1 * (T4 - 1.0);
      const D T3 = 0.5 * T2 * T2 / T1;
      const D T7 = 1.12 - T3 - 0.05;
      const D T6 = sqrt(T7 * T7 + 0.224);
      // Limits the gate voltage drop to below 1.12. With no drop, T7 = 1.07 and T6 = 1.17, so T5 =
      // 0; as T3 grows, T5 approaches 1.12.
      const D T5 = 1.12 - 0.5 * (T7 + T6);
      Vgs_eff = Vg - T5;
    }
  }

  // 7.6 Effective gate overdrive.
  const D Vgst = Vgs_eff - Vth;
  const D T10 = 2.0 * n * Vtm;
  const D VgstNVt = Vgst / T10;
  const D ExpArg = (2.0 * p->voff - Vgst) / T10;
  D Vgsteff;
  // Far above threshold the general form below tends to Vgst itself, so taking it directly also
  // keeps the exponential from overflowing.
  if (VgstNVt.v > kExpThreshold) {
    Vgsteff = Vgst;
  } else if (ExpArg.v > kExpThreshold) {
    const D T0 = (Vgst - p->voff) / (n * Vtm);
    Vgsteff = Vtm * p->cdep0 / cox * exp(T0);
  } else {
    const D T1 = T10 * log(1.0 + exp(VgstNVt));
    const D dT2_dVg = -cox / (Vtm * p->cdep0) * exp(ExpArg);
    const D T2 = 1.0 - T10 * dT2_dVg;
    Vgsteff = T1 / T2;
  }

  // 7.7 Effective width and series resistance.
  const D T9s = sqrtPhis - p->sqrtPhi;
  D Weff = p->weff - 2.0 * (p->dwg * Vgsteff + p->dwb * T9s);
  // Continuous at 2e-8 and always above 1e-8: a Weff of 0 becomes 1.33e-8.
  if (Weff.v < 2.0e-8) Weff = 2.0e-8 * (4.0e-8 - Weff) / (6.0e-8 - 2.0 * Weff);
  D Rds;
  {
    const D T0 = p->prwg * Vgsteff + p->prwb * T9s;
    // Both forms give 0.1 at T0 = -0.9, and the second stays above 0.05, so Rds keeps the sign of
    // rds0.
    Rds = T0.v >= -0.9 ? p->rds0 * (1.0 + T0) : p->rds0 * (0.8 + T0) / (17.0 + 20.0 * T0);
  }

  // 7.8 Bulk-charge factor.
  D Abulk0, Abulk;
  {
    const D T1 = 0.5 * p->k1ox / sqrtPhis;
    const D T9 = sqrt(p->xj * Xdep);
    const D T5 = Leff / (Leff + 2.0 * T9);
    const D T2 = p->a0 * T5 + p->b0 / (p->weff + p->b1);
    Abulk0 = 1.0 + T1 * T2;
    const D T8 = p->ags * p->a0 * T5 * T5 * T5;
    const D dAbulk_dVg = -T1 * T8;
    Abulk = Abulk0 + dAbulk_dVg * Vgsteff;
    if (Abulk0.v < 0.1) Abulk0 = (0.2 - Abulk0) / (3.0 - 20.0 * Abulk0);
    if (Abulk.v < 0.1) Abulk = (0.2 - Abulk) / (3.0 - 20.0 * Abulk);
  }
  // Stored before the keta factor, whereas the Abulk0 handed out and AbovVgst2Vtm include it.
  out->Abulk = Abulk.v;
  {
    const D T2 = p->keta * Vb;
    const D T0 = T2.v >= -0.9 ? 1.0 / (1.0 + T2) : (17.0 + 20.0 * T2) / (0.8 + T2);
    Abulk *= T0;
    Abulk0 *= T0;
  }

  // 7.9 Mobility.
  D T5m;
  if (model->mobmod == 1) {
    const D T3 = (Vgsteff + 2.0 * Vth) / model->tox;
    T5m = T3 * (p->ua + p->uc * Vb + p->ub * T3);
  } else if (model->mobmod == 2) {
    T5m = Vgsteff / model->tox * (p->ua + p->uc * Vb + p->ub * Vgsteff / model->tox);
  } else {
    const D T3 = (Vgsteff + 2.0 * Vth) / model->tox;
    T5m = T3 * (p->ua + p->ub * T3) * (1.0 + p->uc * Vb);
  }
  // Both forms give 0.2 at T5m = -0.8. The second stays above 0.1, which holds ueff below ten
  // times u0temp.
  const D Denomi = T5m.v >= -0.8 ? 1.0 + T5m : (0.6 + T5m) / (7.0 + 10.0 * T5m);
  const D ueff = p->u0temp / Denomi;

  // 7.10 Saturation voltage.
  const D WVCoxRds = Weff * p->vsattemp * cox * Rds;
  const D Esat = 2.0 * p->vsattemp / ueff;
  const D EsatL = Esat * Leff;
  D Lambda;
  if (p->a1 == 0.0) {
    Lambda = D(p->a2);
  } else if (p->a1 > 0.0) {
    const double T0 = 1.0 - p->a2;
    const D T1 = T0 - p->a1 * Vgsteff - 0.0001;
    const D T2 = sqrt(T1 * T1 + 0.0004 * T0);
    // Approaches 1 from below as Vgsteff rises, and equals a2 at Vgsteff = 0, where T1 + T2 is 2 *
    // T0.
    Lambda = p->a2 + T0 - 0.5 * (T1 + T2);
  } else {
    const D T1 = p->a2 + p->a1 * Vgsteff - 0.0001;
    const D T2 = sqrt(T1 * T1 + 0.0004 * p->a2);
    Lambda = 0.5 * (T1 + T2);
  }
  const D Vgst2Vtm = Vgsteff + 2.0 * Vtm;
  out->AbovVgst2Vtm = (Abulk / Vgst2Vtm).v;
  D Vdsat;
  // With Rds = 0 and Lambda = 1, the general form has T0 = 0 and T3 = T1, so its quotient would be
  // 0 / 0.
  if (Rds.v == 0.0 && Lambda.v == 1.0) {
    Vdsat = EsatL * Vgst2Vtm / (Abulk * EsatL + Vgst2Vtm);
  } else {
    const D T9 = Abulk * WVCoxRds;
    const D T7 = Vgst2Vtm * T9;
    const D T6 = Vgst2Vtm * WVCoxRds;
    const D T0 = 2.0 * Abulk * (T9 - 1.0 + 1.0 / Lambda);
    const D T1 = Vgst2Vtm * (2.0 / Lambda - 1.0) + Abulk * EsatL + 3.0 * T7;
    const D T2 = Vgst2Vtm * (EsatL + 2.0 * T6);
    const D T3 = sqrt(T1 * T1 - 2.0 * T0 * T2);
    Vdsat = (T1 - T3) / T0;
  }

  // 7.11 Effective drain voltage.
  D Vdseff;
  {
    // A smooth minimum of Vds and Vdsat, with delta setting the width of the bend. For Vdsat =
    // 0.5, delta = 0.01 and Vds = 0, T1 = 0.49 and T2 = 0.51 give 0; the test on Vds makes that
    // zero exact despite rounding.
    const D T1 = Vdsat - Vd - p->delta;
    const D T2 = sqrt(T1 * T1 + 4.0 * p->delta * Vdsat);
    Vdseff = Vdsat - 0.5 * (T1 + T2);
    if (Vds == 0.0) Vdseff = onlyDrain(D(0.0, Vdseff.dg, Vdseff.dd, Vdseff.db));
  }

  // 7.12 Early voltages.
  const D tmp4a = 1.0 - 0.5 * Abulk * Vdsat / Vgst2Vtm;
  const D Vasat = (EsatL + Vdsat + 2.0 * WVCoxRds * Vgsteff * tmp4a) / (2.0 / Lambda - 1.0 + WVCoxRds * Abulk);
  // Must come before diffVds, which has to be non-negative for the tests and divisions that
  // follow.
  if (Vdseff.v > Vds) Vdseff = withValue(Vdseff, Vds);
  const D diffVds = Vd - Vdseff;
  // The huge default means no effect: in the product over sum below, a huge VACLM leaves
  // practically VADIBL alone, and the reverse.
  D VACLM(kMaxExp);
  if (p->pclm > 0.0 && diffVds.v > 1.0e-10) {
    VACLM = Leff * (Abulk + Vgsteff / EsatL) * diffVds / (p->pclm * Abulk * p->litl);
  }
  D VADIBL(kMaxExp);
  if (p->thetaRout > 0.0) {
    const D T8 = Abulk * Vdsat;
    VADIBL = (Vgst2Vtm - Vgst2Vtm * T8 / (Vgst2Vtm + T8)) / p->thetaRout;
    const D T7 = p->pdiblcb * Vb;
    VADIBL *= T7.v >= -0.9 ? 1.0 / (1.0 + T7) : (17.0 + 20.0 * T7) / (0.8 + T7);
  }
  D Va;
  {
    const D T9 = p->pvag * Vgsteff / EsatL;
    const D T0 = T9.v > -0.9 ? 1.0 + T9 : (0.8 + T9) / (17.0 + 20.0 * T9);
    Va = Vasat + T0 * VACLM * VADIBL / (VACLM + VADIBL);
  }
  D VASCBE(kMaxExp);
  if (p->pscbe2 > 0.0) {
    // Holds the exponent below 34 and avoids dividing by a zero diffVds. The other branch uses the
    // value reached at that boundary.
    if (diffVds.v > p->pscbe1 * p->litl / kExpThreshold) {
      VASCBE = Leff * exp(p->pscbe1 * p->litl / diffVds) / p->pscbe2;
    } else {
      VASCBE = D(kMaxExp * Leff / p->pscbe2);
    }
  }

  // 7.13 Drain current.
  const D beta = ueff * cox * Weff / Leff;
  const D fgche1 = Vgsteff * (1.0 - 0.5 * Abulk * Vdseff / Vgst2Vtm);
  const D fgche2 = 1.0 + Vdseff / EsatL;
  const D gche = beta * fgche1 / fgche2;
  // Series resistance lowers the current: gche = 1e-3, Vdseff = 0.1 and Rds = 100 give 1e-4 / 1.1,
  // about 9.1e-5.
  const D Idl = gche * Vdseff / (1.0 + gche * Rds);
  const D Idsa = Idl * (1.0 + diffVds / Va);
  const D Ids = Idsa * (1.0 + diffVds / VASCBE);

  // 7.14 Substrate current.
  D Isub(0.0);
  const double tmp = p->alpha0 + p->alpha1 * Leff;
  if (tmp > 0.0 && p->beta0 > 0.0) {
    const double T2 = tmp / Leff;
    // At diffVds = 0 the second form applies, giving zero current without a division.
    const D T1 = diffVds.v > p->beta0 / kExpThreshold ? T2 * diffVds * exp(-p->beta0 / diffVds)
                                                       : T2 * kMinExp * diffVds;
    Isub = T1 * Idsa;
  }

  out->Phis = Phis;
  out->sqrtPhis = sqrtPhis;
  out->Vth = Vth;
  out->n = n;
  out->Vgs_eff = Vgs_eff;
  out->Abulk0 = Abulk0;
  out->Vbseff = Vbseff;
  out->dVbseff_dVb = dVbseff_dVb;
  out->thetavth = thetavth.v;
  out->ueff = ueff.v;
  out->Vdsat = Vdsat.v;
  out->Rds = Rds.v;
  out->Vgsteff = Vgsteff.v;
  out->Vdseff = Vdseff.v;
  out->Ids = Ids.v;
  out->gm = Ids.dg;
  out->gds = Ids.dd;
  // Chain rule: Vbseff depends on Vbs alone, so just the body partials need this factor. The D
  // values handed out above keep theirs with respect to Vbseff.
  out->gmbs = Ids.db * dVbseff_dVb;
  out->isub = Isub.v;
  out->gbgs = Isub.dg;
  out->gbds = Isub.dd;
  out->gbbs = Isub.db * dVbseff_dVb;
}
