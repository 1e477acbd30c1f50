// BSIM1 channel evaluation: drain current and conductances (strong inversion
// with gate- and drain-field mobility reduction and velocity saturation, plus
// a subthreshold exponential limited near threshold), and the charge model
// (accumulation, depletion, linear and saturated inversion with a 40/60 or
// 0/100 channel-charge partition) with its nine capacitance coefficients.
#include <algorithm>
#include <cmath>

#include "devices/mos/bsim1/bsim1defs.h"
#include "kernel/circuit.h"

namespace {

// A result that is not positive, or not a number, is 0.
double positive(double v) { return v > 0 ? v : 0.0; }

}  // namespace

void BSIM1eval(double vds, double vbs, double vgs, const BSIM1instance* here, const BSIM1model* model,
               QMOSeval* out, const EngineCircuit* circuit) {
  *out = QMOSeval{};
  const bool charges = QMOSchargesNeeded(circuit->mode);
  const double vdd = model->p(BSIM1_MOD_VDD);
  const double dl = model->p(BSIM1_MOD_DL);
  const double dw = model->p(BSIM1_MOD_DW);
  const double leff = here->l * 1e6 - dl;  // micrometres
  const double vt = kQmosVt;

  // Gate-field mobility term.
  double ugs = here->ugs + here->ugsB * vbs;
  double dUgsdVbs = here->ugsB;
  if (ugs <= 0) {
    ugs = 0;
    dUgsdVbs = 0;
  }
  // Velocity saturation.
  double uds = here->uds + here->udsB * vbs + here->udsD * (vds - vdd);
  double dUdsdVbs = 0, dUdsdVds = 0;
  if (uds > 0) {
    uds /= leff;
    dUdsdVbs = here->udsB / leff;
    dUdsdVds = here->udsD / leff;
  } else {
    uds = 0;
  }
  // Drain-induced barrier lowering.
  double eta = here->eta + here->etaB * vbs + here->etaD * (vds - vdd);
  double dEtadVbs = here->etaB, dEtadVds = here->etaD;
  if (eta <= 0) {
    eta = 0;
    dEtadVbs = dEtadVds = 0;
  } else if (eta > 1) {
    eta = 1;
    dEtadVbs = dEtadVds = 0;
  }

  const double phi = here->phi;
  const double k1 = here->k1;
  const double vpb = vbs < 0 ? phi - vbs : phi;
  const double sqrtVpb = std::sqrt(vpb);
  const double vth = here->vfb + phi + k1 * sqrtVpb - here->k2 * vpb - eta * vds;
  const double dVthdVds = -eta - dEtadVds * vds;
  const double dVthdVbs = here->k2 - 0.5 * k1 / sqrtVpb - dEtadVbs * vds;
  const double vgsVth = vgs - vth;

  // Bulk-charge factor.
  const double g = 1 - 1 / (1.744 + 0.8364 * vpb);
  const double a = std::max(1 + 0.5 * g * k1 / sqrtVpb, 1.0);
  const double dAdVbs = 0.25 * k1 / sqrtVpb * (2 * -0.8364 * (1 - g) * (1 - g) + g / vpb);
  const double arg = std::max(1 + ugs * vgsVth, 1.0);

  double id = 0, gm = 0, gds = 0, gmbs = 0, vdsat = 0;
  if (vgsVth >= 0) {
    // Mobility: a quadratic in vds up to vdd, its tangent beyond.
    const double beta0 = here->betaZero + here->betaZeroB * vbs;
    const double betaVdd = here->betaVdd + here->betaVddB * vbs;
    const double dBetaVdddVds = std::max(here->betaVddD, 0.0);
    double beta, dBetadVds, dBetadVbs;
    if (vds <= vdd && vdd > 0) {
      // (A supply of 0 has no quadratic: both parts meet at vds = vdd.)
      const double c1 = 2 * (betaVdd - beta0) / vdd - dBetaVdddVds;
      const double c2 = (beta0 - betaVdd + dBetaVdddVds * vdd) / (vdd * vdd);
      beta = beta0 + c1 * vds + c2 * vds * vds;
      dBetadVds = c1 + 2 * c2 * vds;
      dBetadVbs = here->betaZeroB + (here->betaZeroB - here->betaVddB) * (vds * vds - 2 * vdd * vds) / (vdd * vdd);
    } else {
      beta = betaVdd + dBetaVdddVds * (vds - vdd);
      dBetadVds = dBetaVdddVds;
      dBetadVbs = here->betaVddB;
    }
    beta /= arg;
    const double dBetadVgs = -beta * ugs / arg;
    dBetadVds = dBetadVds / arg - dBetadVgs * dVthdVds;
    dBetadVbs = dBetadVbs / arg + beta * ugs * dVthdVbs / arg - beta * vgsVth * dUgsdVbs / arg;

    // Saturation voltage.
    const double vc = std::max(uds * vgsVth / a, 0.0);
    const double term1 = std::sqrt(1 + 2 * vc);
    const double k = 0.5 * (1 + vc + term1);
    vdsat = positive(vgsVth / (a * std::sqrt(k)));

    if (vds < vdsat) {
      const double argl1 = std::max(1 + uds * vds, 1.0);
      const double argl2 = vgsVth - 0.5 * a * vds;
      id = beta * argl2 * vds / argl1;
      gm = (dBetadVgs * argl2 * vds + beta * vds) / argl1;
      gds = (dBetadVds * argl2 * vds + beta * (vgsVth - vds * dVthdVds - a * vds) - (vds * dUdsdVds + uds) * id) /
            argl1;
      gmbs = (dBetadVbs * argl2 * vds - beta * vds * (dVthdVbs + 0.5 * vds * dAdVbs) - id * vds * dUdsdVbs) / argl1;
    } else {
      const double args1 = 0.5 * (1 + 1 / term1);
      const double s = vgsVth / (a * k);
      id = 0.5 * beta * vgsVth * s;
      gm = 0.5 * dBetadVgs * vgsVth * s + beta * s - args1 * (uds / a) * id / k;
      gds = 0.5 * dBetadVds * vgsVth * s - dVthdVds * beta * s -
            args1 * id * (vgsVth * dUdsdVds / a - (uds / a) * dVthdVds) / k;
      gmbs = 0.5 * dBetadVbs * vgsVth * s - dVthdVbs * beta * s -
             id * (dAdVbs / a + args1 * (vgsVth * dUdsdVbs - (vgsVth * dAdVbs / a + dVthdVbs) * uds) / (a * k));
    }
  }

  // Subthreshold current: the gate exponential, limited to a fraction of the
  // current at threshold, times the drain factor 1 - exp(-vds / vt). (Limiting
  // the product instead would step the current by that limit within
  // nanovolts of vds = 0 in strong inversion, where no Newton step can follow
  // it: a CMOS output resting at a rail would have no operating point.)
  if (here->subthSlope < 200) {
    const double n = std::max(here->subthSlope + here->subthSlopeB * vbs + here->subthSlopeD * vds, 0.5);
    const double warg1 = std::exp(-vds / vt);
    const double wds = 1 - warg1;
    const double warg2 = 0.004046950496227577 * here->betaZero;  // 6.04965 vt^2 betaZero
    const double ilimit = 0.0030103026180066774 * here->betaZero;  // 4.5 vt^2 betaZero
    const double x = warg2 * std::exp(vgsVth / (n * vt));
    if (!std::isfinite(x)) {
      // Far above threshold the limited exponential is the limit itself.
      id += ilimit * wds;
      gds += ilimit * warg1 / vt;
    } else if (ilimit + x > 0) {
      const double r = ilimit / (ilimit + x);
      const double limited = r * x;
      const double slope = r * r * x / (n * vt);  // d limited / d vgs
      id += wds * limited;
      gm += wds * slope;
      gds += warg1 / vt * limited - wds * slope * (dVthdVds + vgsVth * here->subthSlopeD / n);
      gmbs -= wds * slope * (dVthdVbs + vgsVth * here->subthSlopeB / n);
    }
  }

  out->cdrain = positive(id);
  out->gm = positive(gm);
  out->gds = positive(gds);
  out->gmbs = positive(gmbs);
  out->von = vth;
  out->vdsat = vdsat;
  if (!charges) return;

  // Charges.
  const double wlCox = (here->l - dl * 1e-6) * (here->w - dw * 1e-6) * model->cox * 1e4;
  const double vfb = here->vfb;
  const double phiQ = std::max(phi, 0.1);
  const double vth0 = vfb + phiQ + k1 * sqrtVpb;
  const double vgsVth0 = vgs - vth0;
  const double arg1 = a * vds;
  double arg2 = vgsVth0 - 0.5 * arg1;
  if (arg2 <= 1e-8) arg2 = 1e-8;
  const double dVth0dVbs = -0.5 * k1 / sqrtVpb;
  const double dAq = 0.5 * k1 * (0.5 * g / vpb - 0.8364 * (1 - g) * (1 - g)) / sqrtVpb;
  const double dArg2dVbs = -dVth0dVbs - 0.5 * vds * dAq;
  const double vdsPinchoff = positive(vgsVth0 / a);
  const double vgbVfb = vgs - vbs - vfb;
  const bool partition40 = model->p(BSIM1_MOD_XPART) < 1;
  QMOSeval& q = *out;

  if (vgbVfb < 0) {
    // Accumulation: the oxide capacitance between gate and bulk.
    q.qg = wlCox * vgbVfb;
    q.qb = -q.qg;
    q.cggb = wlCox;
    q.cbgb = -wlCox;
  } else if (vgs < vth0) {
    // Depletion. 0.5 k1^2 (sqrt(T) - 1) written as 2 vgbVfb / (1 + sqrt(T)),
    // which holds its limit 0 when there is no body effect (k1 = 0).
    const double sqrtT = k1 > 0 ? std::sqrt(1 + 4 * vgbVfb / (k1 * k1)) : HUGE_VAL;
    q.qg = wlCox * 2 * vgbVfb / (1 + sqrtT);
    q.qb = -q.qg;
    q.cggb = wlCox / sqrtT;
    q.cbgb = -q.cggb;
  } else if (vds < vdsPinchoff) {
    const double ent = 12 * arg2 * arg2;
    const double r = arg2 > 1e-8 ? arg1 / arg2 : 2.0;
    q.qg = wlCox * (vgs - vfb - phiQ - 0.5 * vds + vds * r / 12);
    q.qb = wlCox * (0.5 * (vds - arg1) - vth0 + vfb + phiQ - (vds - arg1) * r / 12);
    q.cggb = wlCox * (1 - arg1 * vds / ent);
    q.cgdb = wlCox * (arg1 / (6 * arg2) - 0.5 + 0.5 * a * arg1 * vds / ent);
    q.cgsb = -(wlCox * (dAq * vds * vds * arg2 - arg1 * vds * dArg2dVbs) / ent + q.cggb + q.cgdb);
    q.cbgb = wlCox * (1 - a) * arg1 * vds / ent;
    q.cbdb = wlCox * (1 - a) * (0.5 - arg1 / (6 * arg2) - 0.5 * a * arg1 * vds / ent);
    q.cbsb = wlCox * (dVth0dVbs + 0.5 * vds * dAq +
                      ((1 - 2 * a) * dAq * arg2 - (1 - a) * a * dArg2dVbs) * vds * vds / ent) -
             q.cbgb - q.cbdb;
    if (partition40) {
      const double arg3 = vgsVth0 * vgsVth0 / 6 - arg1 * vgsVth0 / 8 + 0.025 * arg1 * arg1;
      const double p = arg3 / (arg2 * arg2 * arg2);
      const double s3 = arg2 > 1e-8 ? arg3 / (arg2 * arg2) : 0.26666666666666666;
      q.qd = -wlCox * (0.5 * (vgsVth0 - arg1) + arg1 * s3);
      q.cdgb = -wlCox * ((4 * vgsVth0 - 1.5 * arg1) * arg1 / ent + 0.5 - 2 * arg1 * p);
      q.cddb = wlCox * (0.5 * a - a * arg1 * p -
                        a * (2 * vgsVth0 * vgsVth0 - 3 * arg1 * vgsVth0 + 0.9 * arg1 * arg1) / ent);
      const double x = 0.5 * dVth0dVbs + 0.5 * vds * dAq + 2 * arg1 * dArg2dVbs * p -
                       vds *
                           (0.9 * arg1 * arg1 * dAq + 1.5 * a * arg1 * dVth0dVbs + 2 * vgsVth0 * vgsVth0 * dAq -
                            4 * a * vgsVth0 * dVth0dVbs - 3 * arg1 * vgsVth0 * dAq) /
                           ent;
      q.cdsb = -(wlCox * x + q.cdgb + q.cddb);
    } else {
      const double qq = 0.125 * r * r;
      q.qd = -wlCox * (0.5 * vgsVth0 - 0.75 * arg1 + 0.125 * arg1 * r);
      q.cdgb = -wlCox * (0.5 - qq);
      q.cddb = wlCox * a * (0.75 - 0.5 * qq - 0.25 * arg1 / arg2);
      q.cdsb = -(wlCox * (0.5 * dVth0dVbs + (0.75 - 0.25 * r) * vds * dAq + qq * dArg2dVbs) + q.cdgb + q.cddb);
    }
  } else {
    // Saturation.
    const double t3 = 1 / (3 * a);
    q.qg = wlCox * (vgs - vfb - phiQ - vgsVth0 * t3);
    q.qb = wlCox * (vfb + phiQ - vth0 + (1 - a) * vgsVth0 * t3);
    q.cggb = wlCox * (1 - t3);
    q.cgsb = -(wlCox * t3 * (vgsVth0 * dAq / a + dVth0dVbs) + q.cggb);
    q.cbgb = wlCox * (t3 - 1.0 / 3.0);
    q.cbsb = wlCox * ((t3 + 2.0 / 3.0) * dVth0dVbs + dAq * vgsVth0 * t3 / a) - q.cbgb;
    if (partition40) {
      q.cdgb = -0.26666666666666666 * wlCox;
      q.qd = q.cdgb * vgsVth0;
      q.cdsb = 0.26666666666666666 * wlCox * (1 - dVth0dVbs);
    }
  }
}
